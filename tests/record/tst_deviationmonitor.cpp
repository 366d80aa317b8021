/*
 * Tests a monitor that, per gas line, raises an alarm only after a settling time following a
 * setting-value change and then a hold time spent continuously outside a band around that setting.
 * The tests feed setting and present values, then advance time by calling check with millisecond
 * timestamps, usually once a second through firstAlarm. QSignalSpy records the raise and clear
 * signals to prove each fires once per event and carries the right gas and values. A second line
 * kept in band throughout checks that each gas is judged on its own.
 */
#include <QtTest>

#include "deviationmonitor.h"

// Gas travels in signal arguments, so it must be a metatype for QSignalSpy to store it and for
// value<Gas>() to read it back.
Q_DECLARE_METATYPE(Gas)

class tst_DeviationMonitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void alarmTime_data();
    void alarmTime();
    void leavingTheBandLateCountsFromThen();
    void aBreakInBandStartsTheCountAgain();
    void clearsInBandAndNewSettingWaitsAgain();
    void unknownPresentValueIsNotJudged();
};

namespace {

// All monitor timestamps are milliseconds; tests count in seconds and scale by this.
constexpr qint64 second = 1000;

// Checks once a second from `from` to `to` (inclusive) and returns the second of the first alarm on
// `gas`, or -1.
qint64 firstAlarm(DeviationMonitor &monitor, Gas gas, qint64 from, qint64 to)
{
    // The bound is inclusive, and the result is in seconds: an alarm seen at 50000 ms returns 50.
    for (qint64 t = from; t <= to; t += second) {
        monitor.check(t);
        if (monitor.isAlarmed(gas))
            return t / second;
    }
    return -1;
}

} // namespace

void tst_DeviationMonitor::initTestCase()
{
    qRegisterMetaType<Gas>();
}

void tst_DeviationMonitor::alarmTime_data()
{
    QTest::addColumn<double>("setting");
    QTest::addColumn<double>("present");
    QTest::addColumn<qint64>("holdS");
    QTest::addColumn<qint64>("settleS");
    QTest::addColumn<qint64>("alarmAt"); // seconds after the SV changed; -1: never

    // Defaults: 30 s to settle, then 20 s outside the band.
    QTest::newRow("stuck at 0") << 10.0 << 0.0 << 20LL << 30LL << 50LL;
    // 9.6 is 4 % off 10, inside the 5 % band, so it never alarms.
    QTest::newRow("inside 5 %") << 10.0 << 9.6 << 20LL << 30LL << -1LL;
    QTest::newRow("above, outside 5 %") << 100.0 << 105.1 << 20LL << 30LL << 50LL;
    QTest::newRow("below, outside 5 %") << 100.0 << 94.9 << 20LL << 30LL << 50LL;
    // 5 % of 2 is only 0.1, so the 0.5 floor sets the band: 0.45 off stays quiet, 0.6 off alarms.
    QTest::newRow("inside the 0.5 sccm floor") << 2.0 << 2.45 << 20LL << 30LL << -1LL;
    QTest::newRow("outside the 0.5 sccm floor") << 2.0 << 2.6 << 20LL << 30LL << 50LL;
    // With SV 0 the band is the floor alone, so 0.4 is tolerated and 0.6 is not.
    QTest::newRow("SV 0, a little flow") << 0.0 << 0.4 << 20LL << 30LL << -1LL;
    QTest::newRow("SV 0, flow goes on") << 0.0 << 0.6 << 20LL << 30LL << 50LL;
    // No settling and a 5 s hold: out of band from 0, so the alarm comes at 5.
    QTest::newRow("other thresholds") << 10.0 << 0.0 << 5LL << 0LL << 5LL;
}

void tst_DeviationMonitor::alarmTime()
{
    QFETCH(double, setting);
    QFETCH(double, present);
    QFETCH(qint64, holdS);
    QFETCH(qint64, settleS);
    QFETCH(qint64, alarmAt);

    DeviationMonitor monitor;
    DeviationRules rules;
    rules.holdMs = holdS * second;
    rules.settleMs = settleS * second;
    monitor.setRules(rules);
    QSignalSpy raised(&monitor, &DeviationMonitor::alarmRaised);

    // Some other line in band all along must stay quiet.
    monitor.setSettingValue(Gas::He, 50, 0);
    monitor.setPresentValue(Gas::He, 50);
    monitor.setSettingValue(Gas::CO, setting, 0);
    monitor.setPresentValue(Gas::CO, present);

    QCOMPARE(firstAlarm(monitor, Gas::CO, 0, 120 * second), alarmAt);
    // Checking on to 199 s lets a repeated emission show up in the count.
    for (qint64 t = 121; t < 200; ++t)
        monitor.check(t * second);
    QCOMPARE(raised.count(), alarmAt < 0 ? 0 : 1); // once, not every second
    if (alarmAt >= 0) {
        QCOMPARE(raised.at(0).at(0).value<Gas>(), Gas::CO);
        // Signal arguments come in the order gas, present value, setting value.
        QCOMPARE(raised.at(0).at(1).toDouble(), present);
        QCOMPARE(raised.at(0).at(2).toDouble(), setting);
    }
    QVERIFY(!monitor.isAlarmed(Gas::He));
}

void tst_DeviationMonitor::leavingTheBandLateCountsFromThen()
{
    DeviationMonitor monitor;
    monitor.setSettingValue(Gas::O2, 10, 0);
    monitor.setPresentValue(Gas::O2, 10);
    QCOMPARE(firstAlarm(monitor, Gas::O2, 0, 100 * second), -1LL);
    monitor.setPresentValue(Gas::O2, 3);
    // Settling ended at 30 s, so the hold counts from 101 s: 101 + 20 = 121.
    QCOMPARE(firstAlarm(monitor, Gas::O2, 101 * second, 200 * second), 121LL);
}

void tst_DeviationMonitor::aBreakInBandStartsTheCountAgain()
{
    DeviationMonitor monitor;
    monitor.setSettingValue(Gas::H2, 10, 0);
    monitor.setPresentValue(Gas::H2, 0);
    // Settling runs to 30 s, and 31 to 45 adds only 15 s of the 20 s hold.
    QCOMPARE(firstAlarm(monitor, Gas::H2, 0, 45 * second), -1LL); // 15 s counted
    monitor.setPresentValue(Gas::H2, 10);
    // One in-band check resets the count, which restarts at 47 s: 47 + 20 = 67.
    monitor.check(46 * second);
    monitor.setPresentValue(Gas::H2, 0);
    QCOMPARE(firstAlarm(monitor, Gas::H2, 47 * second, 100 * second), 67LL);
}

void tst_DeviationMonitor::clearsInBandAndNewSettingWaitsAgain()
{
    DeviationMonitor monitor;
    QSignalSpy cleared(&monitor, &DeviationMonitor::alarmCleared);
    monitor.setSettingValue(Gas::NO, 20, 0);
    monitor.setPresentValue(Gas::NO, 0);
    QCOMPARE(firstAlarm(monitor, Gas::NO, 0, 60 * second), 50LL);

    // 19.5 is within 5 % of 20, so the next check clears the alarm.
    monitor.setPresentValue(Gas::NO, 19.5);
    monitor.check(61 * second);
    QVERIFY(!monitor.isAlarmed(Gas::NO));
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(cleared.at(0).at(0).value<Gas>(), Gas::NO);
    monitor.check(62 * second);
    QCOMPARE(cleared.count(), 1);

    // A new SV gives the controller its settling time again ...
    monitor.setSettingValue(Gas::NO, 40, 100 * second);
    QCOMPARE(firstAlarm(monitor, Gas::NO, 100 * second, 200 * second), 150LL);
    // ... but the same SV sent again does not.
    monitor.setPresentValue(Gas::NO, 40);
    monitor.check(201 * second);
    monitor.setPresentValue(Gas::NO, 0);
    // The SV is unchanged, so settling does not restart; out of band from 202 s gives 222.
    monitor.setSettingValue(Gas::NO, 40, 202 * second);
    QCOMPARE(firstAlarm(monitor, Gas::NO, 202 * second, 300 * second), 222LL);
}

void tst_DeviationMonitor::unknownPresentValueIsNotJudged()
{
    DeviationMonitor monitor;
    // No PV yet: nothing to judge.
    monitor.setSettingValue(Gas::C3H6, 5, 0);
    QCOMPARE(firstAlarm(monitor, Gas::C3H6, 0, 100 * second), -1LL);

    monitor.setPresentValue(Gas::C3H6, 0);
    // Settling from the 0 s setting is long over, so the hold counts from 101 s and ends at 121.
    QCOMPARE(firstAlarm(monitor, Gas::C3H6, 101 * second, 200 * second), 121LL);
    // Link gone: the alarm stays, since nobody saw the line recover; the count stops.
    monitor.forgetPresentValue(Gas::C3H6);
    monitor.check(130 * second);
    QVERIFY(monitor.isAlarmed(Gas::C3H6));
    // A present value back in band is what clears the alarm.
    monitor.setPresentValue(Gas::C3H6, 5);
    monitor.check(131 * second);
    QVERIFY(!monitor.isAlarmed(Gas::C3H6));
}

QTEST_GUILESS_MAIN(tst_DeviationMonitor)
#include "tst_deviationmonitor.moc"
