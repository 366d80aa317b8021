/*
 * Tests of RunLogFile, which reads a run log CSV back into a TrendStore and writes one from a
 * TrendStore. initTestCase records one 200-second run through RunRecorder with a FakeClock and
 * keeps the log's path and the recorder's trend. The other tests read that file whole, read cut or
 * damaged copies of its bytes through a QBuffer, or read paths that are not regular files. They
 * compare the store with the live trend through checkSamples and markers. Each read returns a
 * Result: ok, an error for refusals, a note for reads that stopped early, and the number of lines
 * read.
 */
#include <QtTest>

#include <QBuffer>
#include <QTemporaryDir>

#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

#include "fakeclock.h"
#include "recordoptions.h"
#include "runlog.h"
#include "runlogfile.h"
#include "runrecorder.h"
#include "trendstore.h"

class tst_RunLogFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsBackWhatARunWrote();
    void aSingleEventLineIsARun();
    void badContent_data();
    void badContent();
    void refusesWhatIsNoRegularFileOrTooLarge_data();
    void refusesWhatIsNoRegularFileOrTooLarge();
    void exportReadsBackTheSame_data();
    void exportReadsBackTheSame();

private:
    // Shared by every test; it is removed with the test object.
    QTemporaryDir logDir;
    QString runLog;       // a run log written by the recorder
    TrendStore liveTrend; // what the recorder's trend held at the end of it
};

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Wraps bytes in a read-only QBuffer so content tests need no file; maxBytes defaults to the
// reader's own cap.
RunLogFile::Result readBytes(const QByteArray &bytes, TrendStore *store, qint64 maxBytes = RunLogFile::defaultMaxBytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return RunLogFile::read(&buffer, store, maxBytes);
}

bool sameValues(const TrendStore::Sample &a, const TrendStore::Sample &b)
{
    for (int g = 0; g < GasCount; ++g) {
        for (TrendStore::Kind kind : {TrendStore::Present, TrendStore::Setting}) {
            const float x = a.value(gasAt(g), kind);
            const float y = b.value(gasAt(g), kind);
            // NaN never equals NaN, so two unknowns are matched explicitly; any other pair must be
            // equal exactly as floats.
            if (!((std::isnan(x) && std::isnan(y)) || x == y))
                return false;
        }
    }
    return true;
}

// Every line of `file` read into `read` is a sample at its time: a once-a-second line as `live` had that
// second (from its sample `firstLive` on), and an event line with the values as they stood when it was
// written, which are those of the sample before it; the first line's are `start`'s. Empty when so,
// else what differs.
QString checkSamples(const TrendStore &read, const QByteArray &file, const TrendStore &live, int firstLive,
                     const TrendStore::Sample &start)
{
    QList<QByteArray> lines = file.split('\n');
    lines.removeFirst(); // the header
    // Drops empty items, such as the one after the final '\n', so the lines pair one to one with
    // the store's samples.
    lines.removeAll(QByteArray());
    if (read.size() != lines.size())
        return QStringLiteral("%1 samples for %2 lines").arg(read.size()).arg(lines.size());
    int second = firstLive;
    for (int i = 0; i < read.size(); ++i) {
        // Field 4 is the event; a plain once-a-second line leaves it empty.
        const bool event = !lines.at(i).split(',').at(4).isEmpty();
        // An event line carries the values of the sample read just before it, or start's for the
        // first line. A plain line takes the live trend's next second, so second only advances on
        // plain lines.
        const TrendStore::Sample &expected = event ? (i == 0 ? start : read.at(i - 1)) : live.at(second++);
        // Only plain lines are checked for time; event lines are checked for their values only.
        if (!event && read.at(i).time != expected.time)
            return QStringLiteral("line %1 at %2, not %3").arg(i + 2).arg(read.at(i).time).arg(expected.time);
        if (!sameValues(read.at(i), expected))
            return QStringLiteral("line %1 (%2) holds other values").arg(i + 2).arg(QString::fromUtf8(lines.at(i)));
    }
    return QString();
}

QStringList markers(const TrendStore &store)
{
    // Each marker becomes "time text", so lists compare directly and can be filtered by time.
    QStringList texts;
    for (int i = 0; i < store.markerCount(); ++i)
        texts << QString::number(store.markerAt(i).time) + QLatin1Char(' ') + store.markerAt(i).text;
    return texts;
}

} // namespace

// A run of 200 seconds as the recorder writes it: rows, a typed value, an alarm and its end, a stop.
void tst_RunLogFile::initTestCase()
{
    QVERIFY(logDir.isValid());
    RunRecorder recorder;
    // Only the wall clock moves: the alarm rule, on the steady one, stays out of this log.
    FakeClock clock;
    recorder.setClock(&clock);
    RecordOptions options;
    options.logFolder = logDir.path();
    recorder.setOptions(options);

    // Only He's PV is known before the run begins, so the start line carries it and nothing else.
    recorder.presentValueReported(Gas::He, 0);
    recorder.beginRun({QStringLiteral("1,0:01,10,0,0,0,0,90")});
    for (int s = 1; s <= 200; ++s) {
        // One second of wall time per step, 200 steps in all.
        clock.stepWall(1000);
        // s = 1, 51, 101 and 151 give rows 1 to 4 through s / 50 + 1. The new H2 set values come
        // from s / 10 in integer division: 0, 5, 10 and 15.
        if (s % 50 == 1) {
            recorder.setPosition(1, s / 50 + 1);
            recorder.event(QStringLiteral("row"), QString::number(s / 50 + 1));
            recorder.setPointSent(Gas::H2, s / 10);
        }
        if (s == 120)
            recorder.event(QStringLiteral("alarm"), QStringLiteral("O2/He does not follow its set value: PV 0, SV 5"));
        if (s == 130)
            recorder.event(QStringLiteral("manual set"), QStringLiteral("He 95"));
        // Every seventh second H2 reports 3.25 * s, otherwise s / 10.0; He cycles through 90, 91
        // and 92.
        recorder.presentValueReported(Gas::H2, s % 7 == 0 ? 3.25 * s : s / 10.0);
        recorder.presentValueReported(Gas::He, 90 + s % 3);
        recorder.tick();
    }
    recorder.endRun(QStringLiteral("stop"), QStringLiteral("Stop pressed at row 4, loop 1"));
    // Kept for the other tests, which read this file and compare with this trend.
    runLog = recorder.log().filePath();
    liveTrend = recorder.trend();
}

void tst_RunLogFile::readsBackWhatARunWrote()
{
    TrendStore store;
    const RunLogFile::Result read = RunLogFile::read(runLog, &store);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.note, QString());
    // The eight events are start, four rows, the alarm, the manual set and the stop.
    QCOMPARE(read.lines, 200 + 8); // a line a second and one for each event

    // Every second as the live trend had it, every event with the values of its moment, its markers and
    // the run's bounds. (The live trend has a sample of the line's values before the run began too:
    // the log starts with the run, when only He's present value was known.)
    TrendStore::Sample start;
    start.present.fill(qQNaN());
    start.setting.fill(qQNaN());
    start.present[std::size_t(gasIndex(Gas::He))] = 0;
    // firstLive = size - 200 skips the live samples from before the run, so the log's first plain
    // line meets the run's first second.
    const QString differs = checkSamples(store, readAll(runLog), liveTrend, liveTrend.size() - 200, start);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    QCOMPARE(markers(store), markers(liveTrend));
    // The alarm marker keeps only the gas name.
    QVERIFY(markers(store).join(QLatin1Char('|')).contains(QLatin1String("alarm O2/He")));
    QCOMPARE(store.runStart(), liveTrend.runStart());
    QCOMPARE(store.runEnd(), liveTrend.runEnd());
}

// The shortest log there is: the run's start and nothing after it, as a crash leaves it.
void tst_RunLogFile::aSingleEventLineIsARun()
{
    const QList<QByteArray> lines = readAll(runLog).split('\n');
    // Index 0 is the header, index 1 the start event.
    QVERIFY(lines.at(1).contains(",start,"));
    TrendStore store;
    // Only the header and the start line, each ended with '\n'.
    const RunLogFile::Result read = readBytes(lines.at(0) + '\n' + lines.at(1) + '\n', &store);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.lines, 1);
    QCOMPARE(store.size(), 1);
    QCOMPARE(store.at(0).time, liveTrend.runStart());
    // Only He was known at the start: its present value is 0 and H2's is NaN.
    QCOMPARE(store.at(0).value(Gas::He, TrendStore::Present), 0.0f);
    QVERIFY(std::isnan(store.at(0).value(Gas::H2, TrendStore::Present)));
    QCOMPARE(markers(store), QStringList(QString::number(liveTrend.runStart()) + QStringLiteral(" start")));
    QVERIFY(store.hasRun());
    // With one line, the run ends where it starts.
    QCOMPARE(store.runEnd(), store.runStart());
}

void tst_RunLogFile::badContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("linesRead"); // -1: refused
    QTest::addColumn<QString>("reason");
    // The byte limit passed to the reader; noCap is the default limit.
    QTest::addColumn<qint64>("cap");
    const qint64 noCap = RunLogFile::defaultMaxBytes;

    // Lines 1 (the header) to 6 of the run log: header, "start", "row: 1", three seconds.
    const QList<QByteArray> lines = readAll(runLog).split('\n');
    const QByteArray header = lines.at(0) + '\n';
    // upTo(n) is the first n lines of the log, each with its '\n'; upTo(1) is the header alone.
    auto upTo = [&lines](int count) {
        QByteArray b;
        for (int i = 0; i < count; ++i)
            b += lines.at(i) + '\n';
        return b;
    };
    // Index 3 is a plain second with all 17 fields, the count that the field rows are measured
    // against.
    QVERIFY(lines.at(3).split(',').size() == 17);

    // Rows with linesRead -1 must be refused with reason as the error; the rest are read, with
    // reason as the note.
    QTest::newRow("empty") << QByteArray() << -1 << "The file is empty." << noCap;
    QTest::newRow("not a run log") << QByteArray("recipe,1,2\n1,0:01,10\n") << -1
                                   << "Line 1 is not the header of an Ostrelle run log." << noCap;
    QTest::newRow("a parameter file") << QByteArray("1,0:01,10,0,0,0,0,90\n") << -1
                                      << "Line 1 is not the header of an Ostrelle run log." << noCap;
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11) << -1
                            << "Line 1 is not the header of an Ostrelle run log." << noCap;
    QTest::newRow("header only") << header << -1 << "The run log holds no values." << noCap;
    // Only 30 bytes of the header, with no '\n' after them.
    QTest::newRow("header cut short") << lines.at(0).left(30) << -1
                                      << "Line 1 is cut short: the file ends in the middle of it." << noCap;
    QTest::newRow("last line cut short, as a crash leaves it")
        << upTo(6) + lines.at(6).left(40) << 5 << "Line 7 is cut short: the file ends in the middle of it. Shown up to line 6." << noCap;
    QTest::newRow("extra column") << upTo(4) + lines.at(4) + ",1\n" + upTo(8).mid(upTo(5).size()) << 3
                                  << "Line 5 has 18 fields, not 17. Shown up to line 4." << noCap;
    // Dropping the last comma and what follows it leaves 16 fields.
    QTest::newRow("a column missing") << upTo(5) + lines.at(5).left(lines.at(5).lastIndexOf(',')) + '\n' << 4
                                      << "Line 6 has 16 fields, not 17. Shown up to line 5." << noCap;
    QByteArray word = lines.at(4);
    // The last field, PV He, is replaced by a word.
    word.replace(word.lastIndexOf(',') + 1, word.size(), "lots");
    QTest::newRow("not a number") << upTo(4) + word + '\n' << 3
                                  << QString::fromUtf8("Line 5: \u201clots\u201d in the column \u201cPV He (sccm)\u201d "
                                                       "is not a number. Shown up to line 4.") << noCap;
    QByteArray infinite = lines.at(4);
    // Infinity is refused with the same message as a word.
    infinite.replace(infinite.lastIndexOf(',') + 1, infinite.size(), "inf");
    QTest::newRow("infinite") << upTo(4) + infinite + '\n' << 3
                              << QString::fromUtf8("Line 5: \u201cinf\u201d in the column \u201cPV He (sccm)\u201d "
                                                   "is not a number. Shown up to line 4.") << noCap;
    // The first field, the time, is replaced.
    QTest::newRow("no time") << upTo(4) + "yesterday" + lines.at(4).mid(lines.at(4).indexOf(',')) + '\n' << 3
                             << QString::fromUtf8("Line 5: \u201cyesterday\u201d is not a date and time. Shown up to line 4.") << noCap;
    // A fault on the first value line refuses the file instead of showing no lines.
    QTest::newRow("a first line of nonsense") << header + "x,y\n" << -1 << "Line 2 has 2 fields, not 17." << noCap;
    // 70000 bytes, more than the 65536 of 64 KiB.
    QTest::newRow("a line longer than 64 KiB") << upTo(4) + QByteArray(70000, 'a') + '\n' << 3
                                               << "Line 5 is longer than 64 KiB. Shown up to line 4." << noCap;
    // The first four fields, then an opening quote that is not closed before the file ends.
    QTest::newRow("a quote that never ends") << upTo(4) + lines.at(4).split(',').mid(0, 4).join(',') + ",\"row: 2\n" << 3
                                             << "Line 5 is cut short: a quoted text does not end. Shown up to line 4." << noCap;
    // After the closing quote around a, a b comes before the comma.
    QTest::newRow("text after a closing quote") << upTo(4) + QByteArray("2026-12-15T10:00:05+01:00,5.000,1,1,\"a\"b,,,,,,,,,,,,\n") << 3
                                                << "Line 5: text after a closing quote. Shown up to line 4." << noCap;
    // An event text that holds a comma, a quote and a line end reads as one line.
    QTest::newRow("quoted event over two lines")
        << upTo(4) + QByteArray("2026-12-15T10:00:03+01:00,3.000,1,1,\"link lost: \"\"H2\"\", gone\nfor now\",,,,,,,,,,,,\n") + lines.at(4) + '\n'
        << 5 << "" << noCap;
    // The cap is 10 bytes past the first four lines. The three value lines read before it are
    // kept, and the note begins with the cap message.
    QTest::newRow("over the cap while read") << upTo(8) << 3 << "The file is larger than" << qint64(upTo(4).size() + 10);
}

void tst_RunLogFile::badContent()
{
    const qint64 noCap = RunLogFile::defaultMaxBytes;
    QFETCH(QByteArray, bytes);
    QFETCH(int, linesRead);
    QFETCH(QString, reason);

    QFETCH(qint64, cap);

    TrendStore store;
    const RunLogFile::Result read = readBytes(bytes, &store, cap);
    if (linesRead < 0) {
        QVERIFY(!read.ok);
        QCOMPARE(read.error, reason);
        QVERIFY(store.isEmpty());
        QCOMPARE(store.markerCount(), 0);
    } else {
        QVERIFY2(read.ok, qPrintable(read.error));
        // With a cap, the note holds sizes, so only its start and end are compared.
        if (cap < noCap)
            QVERIFY2(read.note.startsWith(reason) && read.note.endsWith(QLatin1String("Shown up to line 4.")),
                     qPrintable(read.note));
        else
            QCOMPARE(read.note, reason);
        QCOMPARE(read.lines, linesRead);
    }
}

void tst_RunLogFile::refusesWhatIsNoRegularFileOrTooLarge_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing" << "The file does not exist.";
    QTest::newRow("folder") << "folder" << "It is a folder, not a run log.";
    QTest::newRow("fifo") << "fifo" << "It is not a regular file.";
    QTest::newRow("unreadable") << "unreadable" << "There is no permission to read it.";
    // Only the start is fixed; the sizes in the message vary.
    QTest::newRow("over the cap") << "large" << "The file is ";
}

void tst_RunLogFile::refusesWhatIsNoRegularFileOrTooLarge()
{
    QFETCH(QString, what);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString path = dir.filePath(what + QStringLiteral(".csv"));
    qint64 cap = RunLogFile::defaultMaxBytes;
    if (what == QLatin1String("folder")) {
        // A folder that carries the .csv name.
        QVERIFY(QDir(dir.path()).mkdir(what + QStringLiteral(".csv")));
    } else if (what == QLatin1String("fifo")) {
        // Opened, a FIFO with no writer would block the reader for good.
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (what == QLatin1String("unreadable")) {
        // Root is not stopped by the owner permission bits.
        if (geteuid() == 0)
            QSKIP("root reads every file");
        QVERIFY(QFile::copy(runLog, path));
        // Write-only for the owner: the file exists and is regular but cannot be read.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    } else if (what == QLatin1String("large")) {
        QVERIFY(QFile::copy(runLog, path));
        // A cap one byte under the file's size.
        cap = QFileInfo(path).size() - 1;
    }
    TrendStore store;
    const RunLogFile::Result read = RunLogFile::read(path, &store, cap);
    QVERIFY(!read.ok);
    if (what == QLatin1String("large"))
        QVERIFY2(read.error.startsWith(reason) && read.error.endsWith(QLatin1String("a run log may have.")),
                 qPrintable(read.error));
    else
        QCOMPARE(read.error, reason);
    // A refused file leaves the store empty.
    QVERIFY(store.isEmpty());
}

void tst_RunLogFile::exportReadsBackTheSame_data()
{
    QTest::addColumn<qint64>("fromSecond");
    QTest::addColumn<qint64>("toSecond");
    // -10 to 300 seconds covers the whole 200-second run with a margin on both sides.
    QTest::newRow("all of it") << qint64(-10) << qint64(300);
    QTest::newRow("a stretch with the alarm") << qint64(100) << qint64(140);
}

void tst_RunLogFile::exportReadsBackTheSame()
{
    QFETCH(qint64, fromSecond);
    QFETCH(qint64, toSecond);
    const qint64 start = liveTrend.runStart();
    const qint64 from = start + fromSecond * 1000;
    const qint64 to = start + toSecond * 1000;

    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    // write takes the samples and markers from `from` to `to`, both in ms.
    QVERIFY(RunLogFile::write(liveTrend, from, to, &out));
    QVERIFY(bytes.startsWith(RunLog::headerLine().toUtf8() + '\n'));

    TrendStore store;
    const RunLogFile::Result read = readBytes(bytes, &store);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.note, QString());
    // first is the index of the first second at or after from. end is one past the last second at
    // or before to, hence to + 1, since to is included.
    const int first = liveTrend.seconds().indexAtOrAfter(from);
    const int end = liveTrend.seconds().indexAtOrAfter(to + 1);
    // A marker before the first second is written with no values known.
    TrendStore::Sample none;
    none.present.fill(qQNaN());
    none.setting.fill(qQNaN());
    const QString differs = checkSamples(store, bytes, liveTrend, first, none);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    // Besides the markers' event lines, the store holds one sample per second in range.
    QCOMPARE(store.size() - store.markerCount(), end - first);
    QStringList expected;
    for (const QString &m : markers(liveTrend)) {
        const qint64 t = m.section(QLatin1Char(' '), 0, 0).toLongLong();
        // Markers at exactly from and to are both included.
        if (t >= from && t <= to)
            expected << m;
    }
    QCOMPARE(markers(store), expected);
}

QTEST_GUILESS_MAIN(tst_RunLogFile)
#include "tst_runlogfile.moc"
