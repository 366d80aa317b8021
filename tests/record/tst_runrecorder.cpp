/*
 * Tests of RunRecorder, which takes the set values sent and the present values reported per gas.
 * On each tick() it adds a sample to its trend and, during a run, a line to its log; events go to
 * both. Each test gives the recorder a FakeClock so ticks land on exact seconds, and gives a
 * folder through setOptions. A run goes through beginRun, then setPosition, event, setPointSent,
 * presentValueReported and tick, then endRun, after which the log is closed and read back with
 * csvLines.
 */
#include <QtTest>

#include <QTemporaryDir>

#include <cmath>

#include "fakeclock.h"
#include "runrecorder.h"

// Gas travels in the alarm signals' arguments; the declaration and registration let QSignalSpy
// hold it and value<Gas>() read it back.
Q_DECLARE_METATYPE(Gas)

class tst_RunRecorder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recordsTheSetValuesThatLeave_data();
    void recordsTheSetValuesThatLeave();
    void stuckLineRaisesAnAlarmInLogAndTrend();
    void runGoesOnWhenTheLogCannot();
    void thousandsOfShortRowsKeepMemoryFlat();
    void markersCarryTheirWords_data();
    void markersCarryTheirWords();
};

namespace {

QStringList csvLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Empty lines are dropped, so the list holds only lines of text.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString eventOf(const QString &line)
{
    // Field 4 is the event, found only while the earlier fields hold no quoted comma.
    return line.section(QLatin1Char(','), 4, 4);
}

RecordOptions optionsFor(const QString &folder)
{
    RecordOptions options;
    options.logFolder = folder;
    return options;
}

// Fifteen empty table rows for beginRun.
const QStringList table = QVector<QString>(15, QStringLiteral(",,,,,,,")).toList();

} // namespace

void tst_RunRecorder::initTestCase()
{
    qRegisterMetaType<Gas>();
}

void tst_RunRecorder::recordsTheSetValuesThatLeave_data()
{
    QTest::addColumn<int>("gas");
    QTest::addColumn<double>("commanded");

    QTest::newRow("H2") << gasIndex(Gas::H2) << 10.0;
    QTest::newRow("O2/He, a fraction") << gasIndex(Gas::O2) << 4.5;
    QTest::newRow("He, closed") << gasIndex(Gas::He) << 0.0;
}

void tst_RunRecorder::recordsTheSetValuesThatLeave()
{
    QFETCH(int, gas);
    QFETCH(double, commanded);

    RunRecorder recorder;
    FakeClock clock;
    recorder.setClock(&clock);
    // No run is begun; tick still samples the trend.
    recorder.setPointSent(gasAt(gas), commanded);
    recorder.tick();
    for (int i = 0; i < GasCount; ++i) {
        // Only the commanded gas has a value; the others were never sent and stay NaN.
        const double expected = i == gas ? commanded : std::nan("");
        const double got = recorder.commandedValues()[std::size_t(i)];
        QVERIFY2(std::isnan(expected) ? std::isnan(got) : got == expected, qPrintable(QString::number(got)));
        // The trend's SV is what was sent.
        const float sampled = recorder.trend().newest().value(gasAt(i), TrendBuffer::Setting);
        QVERIFY(std::isnan(expected) ? std::isnan(sampled) : sampled == float(expected));
    }

    // The line's controller gone: the trend breaks both of its lines, the log keeps what was sent.
    recorder.presentValueReported(gasAt(gas), commanded);
    // The present value reported just before is dropped as well as the set value.
    recorder.valuesLost(gasAt(gas));
    clock.stepWall(1000);
    recorder.tick();
    QVERIFY(std::isnan(recorder.trend().newest().value(gasAt(gas), TrendBuffer::Present)));
    QVERIFY(std::isnan(recorder.trend().newest().value(gasAt(gas), TrendBuffer::Setting)));
    // commandedValues still holds what was sent after the loss.
    QCOMPARE(recorder.commandedValues()[std::size_t(gas)], commanded);
}

void tst_RunRecorder::stuckLineRaisesAnAlarmInLogAndTrend()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RunRecorder recorder;
    FakeClock clock;
    recorder.setClock(&clock);
    recorder.setOptions(optionsFor(dir.path()));
    QSignalSpy raised(&recorder, &RunRecorder::alarmRaised);
    QSignalSpy cleared(&recorder, &RunRecorder::alarmCleared);

    recorder.beginRun(table);
    recorder.setPosition(1, 1);
    recorder.event(QStringLiteral("row"), QStringLiteral("1"));
    recorder.setPointSent(Gas::O2, 5);
    recorder.setPointSent(Gas::He, 95);
    recorder.presentValueReported(Gas::O2, 0);   // stuck
    recorder.presentValueReported(Gas::He, 95);  // follows
    int alarmSecond = -1;
    for (int s = 1; s <= 60; ++s) {
        // advanceSeconds moves the clock the alarm rule runs on, unlike stepWall.
        clock.advanceSeconds(1);
        recorder.tick();
        if (alarmSecond < 0 && !raised.isEmpty())
            alarmSecond = s;
    }
    // The alarm is raised at second 50 and once in the 60 seconds.
    QCOMPARE(alarmSecond, 50);
    QCOMPARE(raised.count(), 1);
    QCOMPARE(raised.at(0).at(0).value<Gas>(), Gas::O2);
    QVERIFY(raised.at(0).at(1).toString().contains(QLatin1String("O2/He")));
    QVERIFY(recorder.monitor().isAlarmed(Gas::O2));

    // 4.9 against a set value of 5 is inside the band, so one more tick clears the alarm.
    recorder.presentValueReported(Gas::O2, 4.9);
    clock.advanceSeconds(1);
    recorder.tick();
    QCOMPARE(cleared.count(), 1);
    recorder.endRun(QStringLiteral("end"));
    QVERIFY(!recorder.log().isOpen());

    const QStringList lines = csvLines(recorder.log().filePath());
    // Header, start, row, 60 seconds, the alarm, one more second, the clearing and the end.
    QCOMPARE(lines.size(), 1 + 2 + 60 + 1 + 1 + 1 + 1);
    QCOMPARE(eventOf(lines.at(1)), QStringLiteral("start"));
    // Index 53: the header, start, row and seconds 1 to 50 come before the alarm line.
    const QString alarm = lines.at(3 + 50);
    QVERIFY2(eventOf(alarm).startsWith(QLatin1String("alarm: O2/He")), qPrintable(alarm));
    // Elapsed 50 seconds, loop 1, row 1.
    QCOMPARE(alarm.section(QLatin1Char(','), 1, 3), QStringLiteral("50.000,1,1"));
    // The commanded SVs and the reported PVs beside it.
    QCOMPARE(alarm.section(QLatin1Char(','), -12), QStringLiteral(",,,,5,95,,,,,0,95"));
    // The alarm over line comes just before the end line.
    QVERIFY(eventOf(lines.at(lines.size() - 2)).startsWith(QLatin1String("alarm over")));
    QCOMPARE(eventOf(lines.last()), QStringLiteral("end"));

    // The same events mark the trend.
    // The same events mark the trend, in few words.
    QStringList markers;
    for (int i = 0; i < recorder.trend().markerCount(); ++i)
        markers << recorder.trend().markerAt(i).text;
    // Markers are shortened: row with its number, the alarm with only the gas.
    QCOMPARE(markers, QStringList({"start", "row 1", "alarm O2/He", "alarm over O2/He", "end"}));
}

void tst_RunRecorder::runGoesOnWhenTheLogCannot()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    {
        QFile file(notAFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    RunRecorder recorder;
    FakeClock clock;
    recorder.setClock(&clock);
    recorder.setOptions(optionsFor(notAFolder));
    QSignalSpy failed(&recorder, &RunRecorder::logFailed);

    recorder.beginRun(table);
    // beginRun reports the failure itself, once.
    QCOMPARE(failed.count(), 1);
    QVERIFY(failed.at(0).at(0).toString().contains(notAFolder));
    // The run starts all the same.
    QVERIFY(recorder.isRunning());
    recorder.setPointSent(Gas::H2, 10);
    recorder.presentValueReported(Gas::H2, 0);
    // The spy is attached after beginRun, so it counts only alarms raised by the ticks.
    QSignalSpy raised(&recorder, &RunRecorder::alarmRaised);
    for (int s = 0; s < 60; ++s) {
        clock.advanceSeconds(1);
        recorder.tick();
    }
    // The trend and the alarms go on; the failure is not repeated every second.
    QCOMPARE(recorder.trend().size(), 60);
    // H2 at 0 against 10 for 60 seconds raises one alarm.
    QCOMPARE(raised.count(), 1);
    QCOMPARE(failed.count(), 1);
}

void tst_RunRecorder::thousandsOfShortRowsKeepMemoryFlat()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RunRecorder recorder;
    FakeClock clock;
    recorder.setClock(&clock);
    recorder.setOptions(optionsFor(dir.path()));

    const int rows = 15000; // more than the trend keeps markers for
    recorder.beginRun(table);
    std::size_t bytesAfterFirstThousand = 0;
    for (int r = 1; r <= rows; ++r) {
        // The loop advances every 15 rows, and the row cycles from 1 to 15.
        recorder.setPosition(1 + (r - 1) / 15, 1 + (r - 1) % 15);
        recorder.event(QStringLiteral("row"));
        // He's set value alternates between 90 and 100 from row to row.
        recorder.setPointSent(Gas::He, r % 2 ? 90 : 100);
        clock.advanceSeconds(1);
        recorder.tick();
        if (r == 1000)
            bytesAfterFirstThousand = recorder.trend().storageBytes();
    }
    recorder.endRun(QStringLiteral("end"));

    const QStringList lines = csvLines(recorder.log().filePath());
    int rowEvents = 0;
    for (const QString &line : lines)
        rowEvents += eventOf(line) == QLatin1String("row");
    QCOMPARE(rowEvents, rows);
    // The header, start, a row event and a second's line for each row, and the end: 1 + 1 + 2 ×
    // 15000 + 1 = 30003.
    QCOMPARE(lines.size(), 1 + 1 + 2 * rows + 1);
    QVERIFY(recorder.trend().markerCount() <= recorder.trend().markerCapacity());
    // The buffer grows with the samples it holds, at most to its cap, never with the events.
    QVERIFY(recorder.trend().storageBytes() <= 32 * bytesAfterFirstThousand);
    // At most twice the trend's capacity in samples.
    QVERIFY(recorder.trend().storageBytes()
            <= std::size_t(2 * recorder.trend().capacity()) * sizeof(TrendBuffer::Sample));
}

QTEST_GUILESS_MAIN(tst_RunRecorder)
#include "tst_runrecorder.moc"

void tst_RunRecorder::markersCarryTheirWords_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("marker");
    QTest::newRow("row") << "row" << "3" << "row 3";
    QTest::newRow("remote") << "remote" << "Beamline SetRow 3" << "remote Beamline SetRow 3";
    // The detail is cut at its first colon.
    QTest::newRow("refused, to its colon") << "remote" << "Beamline Execute refused: Row 2 opens H2 directly after row 1."
                                           << "remote Beamline Execute refused";
    // A long detail is cut at a word and ends with an ellipsis.
    QTest::newRow("long, cut at a word") << "unexpected set value"
                                         << "H2 reports 10 sccm where 0 was last sent and confirmed"
                                         << "unexpected set value H2 reports 10 sccm where 0…";
    // The trailing full stop is dropped.
    QTest::newRow("sentence") << "link lost" << "CO_8500 is disconnected." << "link lost CO_8500 is disconnected";
    // An alarm marker keeps only the gas name.
    QTest::newRow("alarm") << "alarm" << "O2/He does not follow its set value: PV 0 sccm" << "alarm O2/He";
    // A stop marker shows no detail.
    QTest::newRow("stop") << "stop" << "stopped by the operator at row 1" << "stop";
}

void tst_RunRecorder::markersCarryTheirWords()
{
    QFETCH(QString, what);
    QFETCH(QString, detail);
    QFETCH(QString, marker);
    // markerLabel is static, so labels are checked without a recorder.
    QCOMPARE(RunRecorder::markerLabel(what, detail), marker);
}
