#ifndef PASTRUNS_H
#define PASTRUNS_H

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QVector>

// The runs a log folder holds, as a list to choose one from: when each started, what it ran and how it
// ended, read from the run log and the table saved beside it. Only a log's first line and its last few
// kilobytes are read, so a folder of month-long logs lists at once. Qt Core only.
class PastRuns
{
    Q_DECLARE_TR_FUNCTIONS(PastRuns)

public:
    struct Run
    {
        QString logPath;
        // The table beside the log; empty when it is not there.
        QString tablePath;
        QDateTime start;
        // The rows the table runs (ticked, with a time, from the top), and the loop count: the one the
        // table carries, or the loop the log reached where that is more (a table saved by an older copy
        // carries none). -1 when the table is not there.
        int rows = -1;
        int loops = -1;
        // "Finished", "Stopped: <why>", "Running", or that no end was written.
        QString ending;
    };

    // The logs a run leaves are at most this many lines from the end apart from their last event.
    static constexpr qint64 tailBytes = 16 * 1024;
    // The newest this many: older runs are still in the folder, and File › Open run log… opens them.
    static constexpr int maxListed = 500;

    // The runs of `folder`, newest first. `running` is the log being written now, if any.
    static QVector<Run> scan(const QString &folder, const QString &running = QString());
    static Run read(const QString &logPath, const QString &running = QString());
    // The words of how a run ended, from the event texts of its log's last lines (oldest first).
    static QString endingOf(const QStringList &events);
};

#endif // PASTRUNS_H
