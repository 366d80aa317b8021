// Qt Gui (a colour, a font, an image) in the logic library: must not compile.
#include <QtGui/QColor>

#include "runengine.h"
