// A window header in the logic library: must not compile.
#include "safetyguard.h"

#include "mainwindow.h"
