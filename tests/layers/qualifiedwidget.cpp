// A widget reached through Qt Core's own include folder: must not compile either.
#include <QtWidgets/QWidget>

#include "safetyguard.h"
