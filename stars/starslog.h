#ifndef STARSLOG_H
#define STARSLOG_H

#include <QLoggingCategory>

// Output of the STARS link. Debug (every line sent and received) is off unless
// QT_LOGGING_RULES="ostrelle.stars.debug=true"; qCDebug checks that before it builds a text, so a line
// received while it is off costs nothing here. Warnings (link lost, refused, errors) always show.
Q_DECLARE_LOGGING_CATEGORY(lcStars)

#endif // STARSLOG_H
