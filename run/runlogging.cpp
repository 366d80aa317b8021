/*
 * Defines the run category; debug output stays off by default.
 */
#include "runlogging.h"

Q_LOGGING_CATEGORY(lcRun, "ostrelle.run", QtInfoMsg)
