/*
 * Tests how SetPointTracker judges each set-point sent to a gas line: confirmed, refused,
 * unanswered, or lost with the link. A helper turns a short text script for the H2 line into calls
 * on the tracker and records the confirmed and unconfirmed signals as strings. The test moves time
 * by adding to a fake clock and then calling checkDeadlines itself, so no timer has to fire. The
 * table-driven cases cover one line at a time. The other tests cover the single safeStateSettled
 * report for a group of lines, the clearing done by lostAll, and a mismatching read-back after a
 * reconnect, which is reported once.
 */
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "fakeclock.h"
#include "setpointtracker.h"

// QSignalSpy stores signal arguments as QVariant, so Gas must be a declared metatype; initTestCase
// also registers it at runtime.
Q_DECLARE_METATYPE(Gas)

class tst_SetPointTracker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<Gas>("Gas"); }
    void oneLine_data();
    void oneLine();
    void safeState();
    void lostLinkLeavesNothingPending();
    void unexpectedValueAfterReconnect();
};

namespace {

// Plays one line's traffic: "sent V", "reply TEXT", "report V", "unreadable TEXT", "step MS"; returns
// what the tracker said, as "confirmed V" and "unconfirmed V: ANSWER".
QStringList play(SetPointTracker &tracker, qint64 &clock, const QStringList &script)
{
    QStringList said;
    // The connections are tied to this local object, so they end when play returns; the lambdas
    // capture `said` by reference and never outlive it.
    QObject context;
    QObject::connect(&tracker, &SetPointTracker::confirmed, &context,
                     [&](Gas, double v) { said << QStringLiteral("confirmed %1").arg(v); });
    QObject::connect(&tracker, &SetPointTracker::unconfirmed, &context, [&](Gas, double v, const QString &answer) {
        said << QStringLiteral("unconfirmed %1: %2").arg(v).arg(answer);
    });
    for (const QString &step : script) {
        // The first word picks the call; `rest` keeps everything after the first space, so "reply
        // Er: Valve stuck." passes its inner spaces through.
        const QString word = step.section(QLatin1Char(' '), 0, 0);
        const QString rest = step.section(QLatin1Char(' '), 1);
        if (word == QLatin1String("sent"))
            tracker.sent(Gas::H2, rest.toDouble());
        else if (word == QLatin1String("reply"))
            tracker.setReplied(Gas::H2, rest);
        else if (word == QLatin1String("report"))
            tracker.settingValueReported(Gas::H2, rest.toDouble());
        else if (word == QLatin1String("unreadable"))
            tracker.settingValueUnreadable(Gas::H2, rest);
        else if (word == QLatin1String("step")) {
            // The tracker only sees the new time when checkDeadlines runs, so each step checks at
            // once. For example, "step 2999" then "step 1" reaches 3000 ms, the moment the silent
            // case expects.
            clock += rest.toLongLong();
            tracker.checkDeadlines();
        }
    }
    // A word the script does not know is skipped without effect.
    return said;
}

} // namespace

void tst_SetPointTracker::oneLine_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<bool>("pendingAfter");

    QTest::newRow("Ok and the read-back agree")
        << QStringList{"sent 0", "reply Ok:", "report 0"} << QStringList{"confirmed 0"} << false;
    // A read-back of 12.35 for 12.345 counts as agreeing, and the signal carries the value sent,
    // not the value read back.
    QTest::newRow("read-back within the display precision")
        << QStringList{"sent 12.345", "reply Ok:", "report 12.35"} << QStringList{"confirmed 12.345"} << false;
    QTest::newRow("refused")
        << QStringList{"sent 0", "reply Er: Valve stuck.", "report 10"}
        << QStringList{"unconfirmed 0: Er: Valve stuck."} << false;
    QTest::newRow("Ok, but another value")
        << QStringList{"sent 0", "reply Ok:", "report 7.5"}
        << QStringList{"unconfirmed 0: reports a set value of 7.5 sccm"} << false;
    // A report that arrives before the reply is ignored; only the read-back after "Ok:" decides.
    QTest::newRow("a report asked for before the set-point does not count")
        << QStringList{"sent 0", "report 10", "reply Ok:", "report 0"} << QStringList{"confirmed 0"} << false;
    QTest::newRow("Ok stands when the read-back cannot be had")
        << QStringList{"sent 0", "reply Ok:", "unreadable Er: Busy."} << QStringList{"confirmed 0"} << false;
    QTest::newRow("silent: still waiting just before the deadline")
        << QStringList{"sent 0", "step 2999"} << QStringList{} << true;
    // The deadline is 3000 ms and is reached at exactly 3000: 2999 ms is still pending, and one
    // more millisecond gives the unconfirmed.
    QTest::newRow("silent: unconfirmed at the deadline")
        << QStringList{"sent 0", "step 2999", "step 1"} << QStringList{"unconfirmed 0: no answer within 3 s"} << false;
    QTest::newRow("late answer after the deadline is no confirmation")
        << QStringList{"sent 0", "step 3000", "reply Ok:", "report 0"}
        << QStringList{"unconfirmed 0: no answer within 3 s"} << false;
    // An "Ok:" with no read-back by the deadline still counts as confirmed.
    QTest::newRow("Ok without read-back by the deadline stands")
        << QStringList{"sent 0", "reply Ok:", "step 3000"} << QStringList{"confirmed 0"} << false;
    // Replies and reports are matched to set-points in the order they were sent: the first "Ok:"
    // and report belong to 10, and the error belongs to 0.
    QTest::newRow("two in a row, answered in order")
        << QStringList{"sent 10", "sent 0", "reply Ok:", "report 10", "reply Er: Valve stuck."}
        << QStringList{"confirmed 10", "unconfirmed 0: Er: Valve stuck."} << false;
}

void tst_SetPointTracker::oneLine()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, said);
    QFETCH(bool, pendingAfter);

    FakeClock fake(FakeClock::defaultStart(), 1000);
    // This is a reference to the fake clock's time, so play's additions move the clock the tracker
    // reads.
    qint64 &clock = fake.now;
    SetPointTracker tracker;
    tracker.setClock(&fake);
    QCOMPARE(play(tracker, clock, script), said);
    QCOMPARE(tracker.isPending(Gas::H2), pendingAfter);
    // A line still waiting must have the deadline timer running, so checkDeadlines would also run
    // without the test's steps.
    if (pendingAfter)
        QVERIFY(tracker.deadlineTimer()->isActive());
}

// The safe state's one report: confirmed when every line confirmed its 0, else the lines that did
// not, in the lines' order, with their answers; a line whose 0 never left is named too.
void tst_SetPointTracker::safeState()
{
    FakeClock fake(FakeClock::defaultStart(), 0);
    qint64 &clock = fake.now;
    SetPointTracker tracker;
    tracker.setClock(&fake);
    QSignalSpy settled(&tracker, &SetPointTracker::safeStateSettled);
    const QVector<Gas> lines = {Gas::H2, Gas::NO, Gas::O2};

    // The zeros are sent before watchSafeState, which then watches those pending set-points.
    for (Gas gas : lines)
        tracker.sent(gas, 0);
    int id = tracker.watchSafeState(lines);
    tracker.setReplied(Gas::O2, QStringLiteral("Ok:"));
    tracker.settingValueReported(Gas::O2, 0);
    tracker.setReplied(Gas::H2, QStringLiteral("Er: Valve stuck."));
    tracker.setReplied(Gas::NO, QStringLiteral("Ok:"));
    // No report yet: NO has answered "Ok:" but its read-back is still missing.
    QVERIFY(settled.isEmpty());
    tracker.settingValueReported(Gas::NO, 0);
    QCOMPARE(settled.size(), 1);
    // takeFirst empties the spy, so each later size check counts only the new report.
    SafeStateReport report = settled.takeFirst().at(0).value<SafeStateReport>();
    QCOMPARE(report.id, id);
    QVERIFY(!report.confirmed());
    QCOMPARE(report.failed, QVector<Gas>{Gas::H2});
    QCOMPARE(report.failures(), QStringLiteral("H2 (Er: Valve stuck.)"));

    // Lines that failed alike share their reason, in the lines' order of first naming it.
    for (Gas gas : lines)
        tracker.sent(gas, 0);
    tracker.watchSafeState(lines);
    tracker.setReplied(Gas::H2, QStringLiteral("Er: Valve stuck."));
    tracker.setReplied(Gas::NO, QStringLiteral("Er: Out of range."));
    tracker.setReplied(Gas::O2, QStringLiteral("Er: Valve stuck."));
    // An error reply settles a line without a read-back, so the third reply completes the report.
    QCOMPARE(settled.size(), 1);
    QCOMPARE(settled.takeFirst().at(0).value<SafeStateReport>().failures(),
             QStringLiteral("H2, O2/He (Er: Valve stuck.); NO/He (Er: Out of range.)"));

    // A row's set-point still on its way when the 0 follows is not what is watched.
    tracker.sent(Gas::H2, 10);
    // H2 has 10 and then 0 on their way. The first Ok and report 10 answer the 10, and the second
    // pair answers the watched 0. O2 stays silent, so only the deadline settles the report.
    tracker.sent(Gas::H2, 0);
    tracker.sent(Gas::O2, 0);
    id = tracker.watchSafeState({Gas::H2, Gas::O2});
    tracker.setReplied(Gas::H2, QStringLiteral("Ok:"));
    tracker.settingValueReported(Gas::H2, 10);
    tracker.setReplied(Gas::H2, QStringLiteral("Ok:"));
    tracker.settingValueReported(Gas::H2, 0);
    QVERIFY(settled.isEmpty());
    // Adding exactly ConfirmMs reaches the deadline, as the 3000 ms case in oneLine shows.
    clock += SetPointTracker::ConfirmMs;
    tracker.checkDeadlines();
    QCOMPARE(settled.size(), 1);
    report = settled.takeFirst().at(0).value<SafeStateReport>();
    QCOMPARE(report.id, id);
    QCOMPARE(report.failures(), QStringLiteral("O2/He (no answer within 3 s)"));

    // All confirmed.
    tracker.sent(Gas::H2, 0);
    tracker.watchSafeState({Gas::H2});
    tracker.setReplied(Gas::H2, QStringLiteral("Ok:"));
    tracker.settingValueReported(Gas::H2, 0);
    QCOMPARE(settled.size(), 1);
    QVERIFY(settled.takeFirst().at(0).value<SafeStateReport>().confirmed());

    // Nothing sent (no link): reported from the event loop, failed with the reason given.
    tracker.watchSafeState({Gas::H2, Gas::O2}, QStringLiteral("not sent: no link"));
    QVERIFY(settled.isEmpty());
    QTRY_COMPARE(settled.size(), 1);
    QCOMPARE(settled.takeFirst().at(0).value<SafeStateReport>().failures(),
             QStringLiteral("H2, O2/He (not sent: no link)"));
}

void tst_SetPointTracker::lostLinkLeavesNothingPending()
{
    SetPointTracker tracker;
    QSignalSpy unconfirmed(&tracker, &SetPointTracker::unconfirmed);
    tracker.sent(Gas::H2, 0);
    tracker.sent(Gas::O2, 5);
    // lostAll emits unconfirmed for each pending line, with the given text as the answer. It then
    // leaves no line pending and stops the deadline timer.
    tracker.lostAll(QStringLiteral("link lost"));
    QCOMPARE(unconfirmed.size(), 2);
    // Entry 1 is the second line's signal; argument 2 is its answer text.
    QCOMPARE(unconfirmed.at(1).at(2).toString(), QStringLiteral("link lost"));
    QVERIFY(!tracker.isPending(Gas::H2) && !tracker.isPending(Gas::O2));
    QVERIFY(!tracker.deadlineTimer()->isActive());
}

// A set-point that reached a controller after the link was given up shows when its value is read
// back on the new link.
void tst_SetPointTracker::unexpectedValueAfterReconnect()
{
    SetPointTracker tracker;
    QSignalSpy unexpected(&tracker, &SetPointTracker::unexpectedSettingValue);
    // This report before any set-point becomes H2's confirmed value.
    tracker.settingValueReported(Gas::H2, 0); // what it held at start-up
    tracker.sent(Gas::H2, 10);
    tracker.lostAll(QStringLiteral("link lost"));
    // The 10 lost with the link never became the confirmed value, so 0 remains.
    QCOMPARE(tracker.confirmedValue(Gas::H2), 0.0);

    // Each line's next report is compared with its confirmed value. O2 has no confirmed value, so
    // its 0 raises nothing.
    tracker.checkNextReport(Gas::H2);
    tracker.checkNextReport(Gas::O2);
    tracker.settingValueReported(Gas::O2, 0); // never confirmed anything, holds 0: nothing to say
    tracker.settingValueReported(Gas::H2, 10);
    QCOMPARE(unexpected.size(), 1);
    // Argument 1 is the value found and argument 2 is the value expected.
    QCOMPARE(unexpected.at(0).at(1).toDouble(), 10.0);
    QCOMPARE(unexpected.at(0).at(2).toDouble(), 0.0);
    tracker.settingValueReported(Gas::H2, 10); // said once
    QCOMPARE(unexpected.size(), 1);
}

// A QCoreApplication supplies the event loop that QTRY_COMPARE and the deadline timer need,
// without a GUI.
QTEST_GUILESS_MAIN(tst_SetPointTracker)
#include "tst_setpointtracker.moc"
