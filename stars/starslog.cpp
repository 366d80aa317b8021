#include "starslog.h"

// Defines the STARS log category; only warnings and above show by default.
Q_LOGGING_CATEGORY(lcStars, "ostrelle.stars", QtWarningMsg)
