#include <QtTest>

#include <QTemporaryDir>

#include "pastruns.h"
#include "runlog.h"

class tst_PastRuns : public QObject
{
    Q_OBJECT

private slots:
    void listsEachRunAndHowItEnded();
};

namespace {

const QDateTime monday(QDate(2026, 12, 14), QTime(9, 30));
const RunLog::Values flows{0, 0, 10, 0, 5, 85};

// A run as the recorder writes it: the table beside the log, a line a second for `seconds`, the
// events at the end.
QString writeRun(const QString &folder, const QDateTime &start, const QStringList &table, int loops, int seconds,
                 const QStringList &events)
{
    RunLog log;
    log.setFolder(folder);
    if (!log.start(start, table))
        return QString();
    log.write(start, 1, 1, QStringLiteral("start"), flows, flows);
    for (int s = 1; s <= seconds; ++s)
        log.write(start.addSecs(s), qMin(loops, 1 + s * loops / qMax(1, seconds)), 1, QString(), flows, flows);
    for (const QString &event : events)
        log.write(start.addSecs(seconds), loops, 1, event, flows, flows);
    log.finish();
    return log.filePath();
}

} // namespace

void tst_PastRuns::listsEachRunAndHowItEnded()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QStringList twoRows = {"1,0:01,0,0,10,0,5,85,loops=2", "1,0:01,0,0,0,0,0,100", "0,00:00,0,0,0,0,0,0"};
    const QStringList oneRow = {"1,0:30,0,0,0,0,0,100", "1,,0,0,0,0,0,100"};

    // Finished after two loops, its end far behind an hour of seconds.
    const QString finished = writeRun(folder, monday, twoRows, 2, 3600, {"end"});
    // Stopped, the safe state confirmed after the stop, a comma in the reason.
    const QString stopped = writeRun(folder, monday.addSecs(3600), oneRow, 1, 10,
                                     {"stop: stopped by Beamline, a node, at row 1", "safe state: confirmed"});
    // Ostrelle died; the breaker's report was added at the next start. Its table is from an older copy,
    // without the loop count, but the log reached loop 3.
    const QString unclean = writeRun(folder, monday.addSecs(7200), oneRow, 3, 30, {});
    QVERIFY(RunLog::appendEvent(unclean, monday.addSecs(7200), monday.addSecs(9000),
                                QStringLiteral("ended uncleanly; the breaker sent H2_8500.1 SetSettingValue 0")));
    // Two runs in one second, the second without its table; and the one being written now.
    const QString sameSecond = writeRun(folder, monday.addSecs(7200), oneRow, 1, 5, {"end"});
    QVERIFY(QFile::remove(sameSecond.chopped(4) + QStringLiteral(".par")));
    const QString running = writeRun(folder, monday.addDays(1), twoRows, 2, 5, {});
    QVERIFY(!finished.isEmpty() && !stopped.isEmpty() && !unclean.isEmpty() && !running.isEmpty());
    QVERIFY(QFileInfo(finished).size() > PastRuns::tailBytes * 10);
    QVERIFY(QFile(dir.filePath(QStringLiteral("notes.csv"))).open(QIODevice::WriteOnly));

    const QVector<PastRuns::Run> runs = PastRuns::scan(folder, running);
    QStringList got;
    for (const PastRuns::Run &run : runs)
        got << QStringLiteral("%1 | %2 rows | %3 loops | %4 | %5")
                   .arg(run.start.toString(QStringLiteral("ddMM hh:mm")))
                   .arg(run.rows)
                   .arg(run.loops)
                   .arg(run.ending, QFileInfo(run.tablePath).fileName());
    QCOMPARE(got, QStringList({
                      "1512 09:30 | 2 rows | 2 loops | Running | ostrelle-run-20261215-093000.par",
                      "1412 11:30 | -1 rows | -1 loops | Finished | ",
                      "1412 11:30 | 1 rows | 3 loops | Ended without closing (Ostrelle did not end the run) | "
                      "ostrelle-run-20261214-113000.par",
                      "1412 10:30 | 1 rows | 1 loops | Stopped: stopped by Beamline, a node, at row 1 | "
                      "ostrelle-run-20261214-103000.par",
                      "1412 09:30 | 2 rows | 2 loops | Finished | ostrelle-run-20261214-093000.par",
                  }));
    QCOMPARE(runs.at(1).logPath, sameSecond);
    QCOMPARE(runs.last().logPath, finished);

    // A log with no end at all: Ostrelle went during the run and nothing reported it.
    QCOMPARE(PastRuns::endingOf({"start", "row: 1"}), QStringLiteral("No end written: Ostrelle ended during the run"));
}

QTEST_GUILESS_MAIN(tst_PastRuns)
#include "tst_pastruns.moc"
