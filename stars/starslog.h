#ifndef STARSLOG_H
#define STARSLOG_H

#include <QLoggingCategory>

// Output of the STARS link. Debug (every line sent and received) is off unless
// QT_LOGGING_RULES="ostrelle.stars.debug=true"; warnings (link lost, refused, errors) always show.
Q_DECLARE_LOGGING_CATEGORY(lcStars)

#endif // STARSLOG_H
