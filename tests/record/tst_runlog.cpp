/*
 * Tests of RunLog, which writes one CSV per run and a copy of the run's parameter table beside it.
 * Each test points a RunLog at a temporary folder with setFolder, calls start with a time and the
 * table, calls write for each line, then calls finish; the checks read the files back from disk.
 * Full disks are simulated through setOpener, which replaces how the log opens its file. A
 * QSignalSpy on failed counts the error reports. The helpers at the top give fixed times, a table
 * and a line reader shared by the tests.
 */
#include <QtTest>

#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <unistd.h>

#include "runlog.h"

class tst_RunLog : public QObject
{
    Q_OBJECT

private slots:
    void writesWhatARunDid();
    void eachLineIsOnDiskAtOnce();
    void neverOverwritesAnEarlierRun();
    void defaultFolderKeepsTestsOutOfTheDocuments();
    void failureIsReportedOnceAndTheRunGoesOn_data();
    void failureIsReportedOnceAndTheRunGoesOn();
};

namespace {

// NaN marks a present value not yet reported; the log writes it as an empty field.
const double unknown = std::numeric_limits<double>::quiet_NaN();

// One hour east of UTC, so the offset shows in the file.
QDateTime at(int seconds)
{
    // A fixed local time with a one-hour offset plus the given seconds, so file names and the
    // stamp on each line can be compared exactly.
    return QDateTime(QDate(2026, 12, 15), QTime(9, 30, 0), Qt::OffsetFromUTC, 3600).addSecs(seconds);
}

// Two rows of values and thirteen empty rows, fifteen lines in all; the .par copy must match it
// line for line.
const QStringList table = {"1,0:01,10,0,0,0,0,90", "1,0:02,0,0,0,0,5,95",
                           ",,,,,,,", ",,,,,,,", ",,,,,,,", ",,,,,,,", ",,,,,,,", ",,,,,,,",
                           ",,,,,,,", ",,,,,,,", ",,,,,,,", ",,,,,,,", ",,,,,,,", ",,,,,,,", ",,,,,,,"};

QStringList readLines(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives a single marker line, which fails any count or content
    // check with a readable message.
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<cannot read %1>").arg(path)};
    // Splitting at '\n' leaves an empty last item when the file ends in a line end. That item is
    // dropped so the list holds only the lines.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// A disk that fills up: takes `room` bytes, then refuses like a full file system. What it took
// outlives the device, which the log deletes when it gives up.
class FillingDevice : public QIODevice
{
public:
    // The test holds the shared buffer as well, so the bytes stay readable after the log has
    // deleted the device.
    FillingDevice(qint64 room, std::shared_ptr<QByteArray> written) : m_room(room), m_written(std::move(written)) {}

protected:
    // The device is write-only; every read fails.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // A write that does not fit whole is refused whole, so the buffer never holds part of a
        // write.
        if (size > m_room) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        m_room -= size;
        m_written->append(data, int(size));
        return size;
    }

private:
    qint64 m_room;
    std::shared_ptr<QByteArray> m_written;
};

} // namespace

void tst_RunLog::writesWhatARunDid()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RunLog log;
    // Two folder levels that do not exist yet; start must create both.
    log.setFolder(dir.filePath(QStringLiteral("logs/new"))); // made when missing
    QSignalSpy failed(&log, &RunLog::failed);

    QVERIFY(log.start(at(0), table));
    QVERIFY(log.isOpen());
    // The name comes from the start time to the second, with .csv for the log and .par for the
    // table copy.
    QCOMPARE(QFileInfo(log.filePath()).fileName(), QStringLiteral("ostrelle-run-20261215-093000.csv"));
    QCOMPARE(QFileInfo(log.tablePath()).fileName(), QStringLiteral("ostrelle-run-20261215-093000.par"));

    const RunLog::Values sv{10, 0, 0, 0, 0, 90};
    // Every present value is unknown on the start line, so its six PV fields are empty.
    RunLog::Values pv{unknown, unknown, unknown, unknown, unknown, unknown};
    log.write(at(0), 1, 1, QStringLiteral("start"), sv, pv);
    // 9.87654321 is expected back as 9.87654, six significant digits.
    pv = {9.87654321, 0, 0, 0, 0, 90};
    log.write(at(1), 1, 1, QString(), sv, pv);
    // 250 ms after second 1 gives elapsed 1.250: elapsed is seconds since start, with three
    // decimals.
    log.write(at(1).addMSecs(250), 1, 2, QStringLiteral("alarm: O2/He PV 0, SV 5"), sv, pv);
    log.write(at(2), 1, 2, QStringLiteral("=HYPERLINK(\"x\")"), sv, pv);
    log.finish();
    QVERIFY(!log.isOpen());
    QCOMPARE(failed.count(), 0);

    const QStringList lines = readLines(log.filePath());
    // The header plus the four lines written.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0), QStringLiteral("time,elapsed_s,loop,row,event,"
                                         "SV H2 (sccm),SV NO/He (sccm),SV CO/He (sccm),SV C3H6/He (sccm),"
                                         "SV O2/He (sccm),SV He (sccm),"
                                         "PV H2 (sccm),PV NO/He (sccm),PV CO/He (sccm),PV C3H6/He (sccm),"
                                         "PV O2/He (sccm),PV He (sccm)"));
    // Not yet reported is an empty field, not a zero.
    QCOMPARE(lines.at(1), QStringLiteral("2026-12-15T09:30:00+01:00,0.000,1,1,start,10,0,0,0,0,90,,,,,,"));
    QCOMPARE(lines.at(2), QStringLiteral("2026-12-15T09:30:01+01:00,1.000,1,1,,10,0,0,0,0,90,9.87654,0,0,0,0,90"));
    // Text with a separator is quoted; text that a spreadsheet would run as a formula is not a formula.
    QCOMPARE(lines.at(3).section(QLatin1Char(','), 1, 5),
             QStringLiteral("1.250,1,2,\"alarm: O2/He PV 0, SV 5\""));
    // Field 4 is the event. This line has no comma before it, so splitting on commas finds it.
    QCOMPARE(lines.at(4).section(QLatin1Char(','), 4, 4), QStringLiteral("\"'=HYPERLINK(\"\"x\"\")\""));
    // The two lines without quoted text have 17 fields, 5 fixed plus 6 SV and 6 PV, so they hold
    // 16 commas.
    for (const QString &line : lines.mid(1, 2))
        QCOMPARE(line.count(QLatin1Char(',')), 16);

    // The table that was run, in the parameter file format, beside the log.
    QCOMPARE(readLines(log.tablePath()), table);
}

void tst_RunLog::eachLineIsOnDiskAtOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RunLog log;
    log.setFolder(dir.path());
    // start writes the header, which is the first of the 3001 lines counted at the end.
    QVERIFY(log.start(at(0), table));
    const RunLog::Values v{1, 2, 3, 4, 5, 6};

    // Read back through another handle while the log is still open: nothing waits in a buffer.
    for (int row = 1; row <= 3000; ++row) {
        log.write(at(row), 1, row, QStringLiteral("row"), v, v);
        // Checked right after the first and the last write: row + 1 lines, the header and each row
        // so far.
        if (row == 1 || row == 3000) {
            const QStringList lines = readLines(log.filePath());
            QCOMPARE(lines.size(), row + 1);
            QVERIFY(lines.constLast().contains(QStringLiteral(",1,%1,row,").arg(row)));
        }
    }
    // 3000 rows plus the header.
    QCOMPARE(log.linesWritten(), 3001);
}

void tst_RunLog::neverOverwritesAnEarlierRun()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RunLog first;
    first.setFolder(dir.path());
    QVERIFY(first.start(at(0), table));
    // Empty Values are accepted for a line.
    first.write(at(0), 1, 1, QStringLiteral("start"), {}, {});
    first.finish();

    RunLog second;
    second.setFolder(dir.path());
    // The same start second gives the same name, so both files of the second run get a -2 suffix.
    QVERIFY(second.start(at(0), table)); // the same second
    QCOMPARE(QFileInfo(second.filePath()).fileName(), QStringLiteral("ostrelle-run-20261215-093000-2.csv"));
    QCOMPARE(QFileInfo(second.tablePath()).fileName(), QStringLiteral("ostrelle-run-20261215-093000-2.par"));
    // The first run's header and start line are still there.
    QCOMPARE(readLines(first.filePath()).size(), 2);
}

void tst_RunLog::defaultFolderKeepsTestsOutOfTheDocuments()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Outside test mode the default is a folder under the user's documents.
    QCOMPARE(RunLog::defaultFolder(), QDir(documents).filePath(QStringLiteral("Ostrelle")));
    // Test mode moves the QStandardPaths locations, and defaultFolder follows them. It is switched
    // off right after, so the rest of the run sees the normal paths.
    QStandardPaths::setTestModeEnabled(true);
    const QString forTests = RunLog::defaultFolder();
    QStandardPaths::setTestModeEnabled(false);
    QVERIFY2(!forTests.startsWith(documents), qPrintable(forTests));
    QVERIFY(forTests.endsWith(QLatin1String("/Ostrelle")));
}

void tst_RunLog::failureIsReportedOnceAndTheRunGoesOn_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("linesBeforeFailure");
    // linesBeforeFailure is how many value lines fit before the disk refuses; it is 0 for faults
    // that hit at start.
    QTest::newRow("folder is a file") << "file" << 0;
    QTest::newRow("read-only folder") << "read-only" << 0;
    QTest::newRow("full disk") << "/dev/full" << 0;
    QTest::newRow("disk fills during the run") << "fills" << 40;
}

void tst_RunLog::failureIsReportedOnceAndTheRunGoesOn()
{
    QFETCH(QString, fault);
    QFETCH(int, linesBeforeFailure);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RunLog log;
    QString folder = dir.filePath(QStringLiteral("logs"));
    std::shared_ptr<QByteArray> filled;
    if (fault == QLatin1String("file")) {
        // A plain file takes the folder's name, so the folder cannot be made.
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (fault == QLatin1String("read-only")) {
        if (::geteuid() == 0) {
            // Permissions do not stop root; a folder of the kernel's does.
            folder = QStringLiteral("/proc/self");
            if (!QFileInfo(folder).isDir())
                QSKIP("running as root, and no /proc/self to stand for a read-only folder");
        } else {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
    } else if (fault == QLatin1String("/dev/full")) {
        if (!QFileInfo::exists(fault))
            QSKIP("no /dev/full here");
        // Every open goes to /dev/full, which opens but refuses writes with "No space left on
        // device".
        log.setOpener([](const QString &, QString *error) -> std::unique_ptr<QIODevice> {
            auto file = std::make_unique<QFile>(QStringLiteral("/dev/full"));
            if (!file->open(QIODevice::WriteOnly)) {
                *error = file->errorString();
                return nullptr;
            }
            return file;
        });
    } else {
        // Room for the header, the first lines and half of the next.
        const RunLog::Values v{100, 100, 100, 100, 100, 100};
        // The header line plus its '\n'.
        qint64 room = RunLog::headerLine().size() + 1;
        for (int s = 1; s <= linesBeforeFailure; ++s)
            room += RunLog::formatLine(at(s), s * 1000, 1, 1, QString(), v, v).size() + 1;
        room += 40;
        filled = std::make_shared<QByteArray>();
        log.setOpener([filled, room](const QString &, QString *) -> std::unique_ptr<QIODevice> {
            auto device = std::make_unique<FillingDevice>(room, filled);
            device->open(QIODevice::WriteOnly);
            return device;
        });
    }
    log.setFolder(folder);
    QSignalSpy failed(&log, &RunLog::failed);

    // Its result is not checked; 200 lines are written whatever start returned.
    log.start(at(0), table);
    const RunLog::Values v{100, 100, 100, 100, 100, 100};
    for (int s = 1; s <= 200; ++s)
        log.write(at(s), 1, 1, QString(), v, v);
    log.finish();

    // However many writes fail, failed fires once.
    QCOMPARE(failed.count(), 1);
    const QString reason = failed.at(0).at(0).toString();
    // Whichever fault it was, the reason names the folder in native separators.
    QVERIFY2(reason.contains(QDir::toNativeSeparators(folder)), qPrintable(reason));
    QVERIFY(!log.isOpen());
    if (fault == QLatin1String("/dev/full") || fault == QLatin1String("fills"))
        QVERIFY2(reason.contains(QLatin1String("No space left on device")), qPrintable(reason));
    if (filled) {
        // What was written before the disk filled is whole lines, and stays.
        const QStringList kept = QString::fromUtf8(*filled).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The header plus exactly linesBeforeFailure lines, 1 + 40.
        QCOMPARE(kept.size(), 1 + linesBeforeFailure);
        QVERIFY(filled->endsWith('\n'));
    }
    // Write permission is given back so QTemporaryDir can remove the folder. /proc/self lies
    // outside the temporary folder and is left alone.
    if (folder.startsWith(dir.path()))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QTEST_GUILESS_MAIN(tst_RunLog)
#include "tst_runlog.moc"
