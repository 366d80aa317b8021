#ifndef STARSLOG_H
#define STARSLOG_H

#include <QLoggingCategory>

// The STARS client's own output. Debug texts are off unless QT_LOGGING_RULES turns them on
// ("ostrelle.stars.debug=true"); qCDebug checks that before it builds a text, so a line received while
// they are off costs nothing here.
Q_DECLARE_LOGGING_CATEGORY(lcStars)

#endif // STARSLOG_H
