// A widget in the logic library: must not compile.
#include <QWidget>

#include "safetyguard.h"
