#ifndef RUNLOGGING_H
#define RUNLOGGING_H

#include <QLoggingCategory>

// Output of the run and of what the operator does to the table: each step sent (debug, off unless
// QT_LOGGING_RULES="ostrelle.run.debug=true") and what could not be read or written (warnings, always
// shown). Beside ostrelle.stars, the link's own.
Q_DECLARE_LOGGING_CATEGORY(lcRun)

#endif // RUNLOGGING_H
