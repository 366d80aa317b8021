// The run engine without a window: what it asks to send and when, stepped by hand, with its own clock.

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "plans.h"
#include "fakeclock.h"
#include "runengine.h"

namespace {

// Everything the engine said, in order, as short words a test can compare in one go.
class Recorder : public QObject
{
public:
    explicit Recorder(RunEngine *engine)
    {
        connect(engine, &RunEngine::setPointsDue, this, [this](int row, const Flows &flows) {
            QStringList values;
            for (double v : flows)
                values << QString::number(v);
            events << QStringLiteral("send %1: %2").arg(row).arg(values.join(QLatin1Char(' ')));
        });
        connect(engine, &RunEngine::safeStateDue, this, [this] { events << QStringLiteral("safe"); });
        connect(engine, &RunEngine::rowStarted, this,
                [this](int row, int loop) { events << QStringLiteral("row %1 loop %2").arg(row).arg(loop); });
        connect(engine, &RunEngine::stateChanged, this, [this](RunEngine::State state) {
            events << QStringLiteral("state ") + QLatin1String(QMetaEnum::fromType<RunEngine::State>().valueToKey(int(state)));
        });
        connect(engine, &RunEngine::stopped, this, [this](RunEngine::StopReason reason, int row, const QString &m) {
            events << QStringLiteral("stopped %1 at %2").arg(QLatin1String(
                          QMetaEnum::fromType<RunEngine::StopReason>().valueToKey(int(reason)))).arg(row);
            lastMessage = m;
        });
        connect(engine, &RunEngine::finished, this, [this](int row) { events << QStringLiteral("finished %1").arg(row); });
    }
    QStringList take()
    {
        const QStringList out = events;
        events.clear();
        return out;
    }
    QStringList events;
    QString lastMessage;
};

struct Rig
{
    Rig()
        : engine(&guard)
        , recorder(&engine)
    {
        guard.setLinkUp(true);
        engine.setClock(&clock);
        guard.setClock(&clock);
        // The controllers report every line closed, and confirm each set-point at once.
        for (int i = 0; i < GasCount; ++i) {
            guard.setSettingValue(gasAt(i), 0);
            guard.setPresentValue(gasAt(i), 0);
        }
        QObject::connect(&engine, &RunEngine::setPointsDue, &engine, [this](int, const Flows &flows) {
            for (int i = 0; i < GasCount; ++i) {
                guard.noteSent(gasAt(i), flows[i]);
                guard.setConfirmed(gasAt(i), flows[i]);
                guard.setSettingValue(gasAt(i), flows[i]);
                guard.setPresentValue(gasAt(i), flows[i]);
            }
        });
    }
    // The row's time is up, as the row timer would say.
    void finishRow()
    {
        clock.now += engine.remainingInRowMs();
        engine.advance();
    }
    // The wall clock reads the steady milliseconds as a time since the epoch, until a test sets it.
    FakeClock clock{QDateTime::fromMSecsSinceEpoch(1'000'000'000'000), 1'000'000'000'000};
    SafetyGuard guard;
    RunEngine engine;
    Recorder recorder;
};

const QStringList threeRows = {"1,0:10,10,0,0,0,0,90", "1,0:01,0,0,0,0,0,100", "1,1:30,0,0,0,0,5,95"};

} // namespace

class tst_RunEngine : public QObject
{
    Q_OBJECT

private slots:
    void runsRowsInOrder();
    void loops();
    void pauseFreezesRemainingTime();
    void progress();
    void stopSendsSafeState();
    void abortSendsNothing();
    void endAction();
    void rowRefusedAsItStarts();
    void refusedStartChangesNothing();
    void nothingRunnable();
    void revisionMovesWithTheRun();
    void skipKeepsThePurge();
    void rowsTimedOnTheSteadyClock();
    void wallClockStepMovesNoDuration_data();
    void wallClockStepMovesNoDuration();
};

void tst_RunEngine::runsRowsInOrder()
{
    Rig rig;
    const GuardResult started = rig.engine.start(plan(threeRows));
    QVERIFY2(started.ok(), qPrintable(started.message));
    QCOMPARE(rig.recorder.take(), QStringList({"state Running", "row 1 loop 1", "send 1: 10 0 0 0 0 90"}));
    QCOMPARE(rig.engine.state(), RunEngine::State::Running);
    QCOMPARE(rig.engine.currentRow(), 1);
    QVERIFY(rig.engine.rowTimer()->isActive());
    QCOMPARE(rig.engine.rowTimer()->interval(), 600000);

    rig.finishRow();
    QCOMPARE(rig.recorder.take(), QStringList({"row 2 loop 1", "send 2: 0 0 0 0 0 100"}));
    QCOMPARE(rig.engine.rowTimer()->interval(), 60000);
    rig.finishRow();
    QCOMPARE(rig.recorder.take(), QStringList({"row 3 loop 1", "send 3: 0 0 0 0 5 95"}));
    QCOMPARE(rig.engine.rowTimer()->interval(), 5400000);

    rig.finishRow();
    QCOMPARE(rig.recorder.take(), QStringList({"state Idle", "finished 3"}));
    QVERIFY(!rig.engine.rowTimer()->isActive());
    QCOMPARE(rig.engine.currentRow(), 0);

    // Idle, a stray timeout does nothing.
    rig.finishRow();
    QVERIFY(rig.recorder.take().isEmpty());
}

void tst_RunEngine::loops()
{
    Rig rig;
    QVERIFY(rig.engine.start(plan({"1,0:10,10,0,0,0,0,90", "1,0:01,0,0,0,0,0,100"}), 3).ok());
    QCOMPARE(rig.engine.loops(), 3);
    QStringList rows;
    for (int i = 0; i < 6; ++i) {
        rows << QStringLiteral("%1/%2").arg(rig.engine.currentRow()).arg(rig.engine.loop());
        rig.engine.advance();
    }
    QCOMPARE(rows, QStringList({"1/1", "2/1", "1/2", "2/2", "1/3", "2/3"}));
    QCOMPARE(rig.engine.state(), RunEngine::State::Idle);
    QVERIFY(rig.recorder.events.endsWith(QStringLiteral("finished 2")));
    QCOMPARE(rig.recorder.events.filter(QStringLiteral("send ")).size(), 6);

    // The guard sees the loops: H2 at the end of one loop, O2/He at the start of the next.
    Rig wrap;
    const GuardResult refused = wrap.engine.start(plan({"1,0:10,0,0,0,0,5,95", "1,0:01,0,0,0,0,0,100",
                                                        "1,0:10,10,0,0,0,0,90"}), 2);
    QCOMPARE(refused.rule, GuardResult::BetweenRows);
    QVERIFY(wrap.recorder.events.isEmpty());
}

void tst_RunEngine::pauseFreezesRemainingTime()
{
    Rig rig;
    QVERIFY(rig.engine.start(plan(threeRows)).ok());
    rig.recorder.take();
    rig.clock.now += 4 * 60000;
    QCOMPARE(rig.engine.remainingInRowMs(), 6 * 60000);

    QVERIFY(rig.engine.pause());
    QVERIFY(!rig.engine.pause());
    QCOMPARE(rig.recorder.take(), QStringList({"state Paused"}));
    QVERIFY(!rig.engine.rowTimer()->isActive());
    rig.clock.now += 3600000;
    QCOMPARE(rig.engine.remainingInRowMs(), 6 * 60000);
    QVERIFY(!rig.engine.expectedEnd().isValid());

    QVERIFY(rig.engine.resume());
    QVERIFY(!rig.engine.resume());
    QCOMPARE(rig.recorder.take(), QStringList({"state Running"}));
    QVERIFY(rig.engine.rowTimer()->isActive());
    QCOMPARE(rig.engine.rowTimer()->interval(), 6 * 60000);
    QCOMPARE(rig.engine.currentRow(), 1);
    rig.clock.now += 60000;
    QCOMPARE(rig.engine.remainingInRowMs(), 5 * 60000);

    // The next row gets its full time again; paused, a skip starts it and runs on.
    QVERIFY(rig.engine.pause());
    rig.recorder.take();
    rig.engine.advance();
    QCOMPARE(rig.recorder.take(), QStringList({"state Running", "row 2 loop 1", "send 2: 0 0 0 0 0 100"}));
    QCOMPARE(rig.engine.rowTimer()->interval(), 60000);
    QCOMPARE(rig.engine.remainingInRowMs(), 60000);
}

void tst_RunEngine::progress()
{
    Rig rig;
    QCOMPARE(rig.engine.totalRemainingMs(), 0);
    QCOMPARE(rig.engine.stepIndex(), -1);
    // A purge row at the end, so the loops may follow each other.
    QVERIFY(rig.engine.start(plan(threeRows + QStringList{"1,0:01,0,0,0,0,0,100"}), 2).ok());
    QCOMPARE(rig.engine.stepCount(), 4);
    QCOMPARE(rig.engine.stepIndex(), 0);
    const qint64 perLoop = (10 + 1 + 90 + 1) * 60000;
    QCOMPARE(rig.engine.totalRemainingMs(), 2 * perLoop);
    QCOMPARE(rig.engine.expectedEnd(), QDateTime::fromMSecsSinceEpoch(rig.clock.now + 2 * perLoop));

    rig.clock.now += 2 * 60000;
    QCOMPARE(rig.engine.totalRemainingMs(), 2 * perLoop - 2 * 60000);
    rig.engine.advance(); // row 1 cut short: its last eight minutes no longer count
    QCOMPARE(rig.engine.stepIndex(), 1);
    QCOMPARE(rig.engine.totalRemainingMs(), (1 + 90 + 1) * 60000 + perLoop);
    rig.finishRow();
    rig.finishRow();
    rig.finishRow();
    QCOMPARE(rig.engine.loop(), 2);
    QCOMPARE(rig.engine.stepIndex(), 0);
    QCOMPARE(rig.engine.totalRemainingMs(), perLoop);
}

void tst_RunEngine::stopSendsSafeState()
{
    Rig rig;
    // Idle: the safe state all the same.
    rig.engine.stop();
    QCOMPARE(rig.recorder.take(), QStringList({"safe"}));

    QVERIFY(rig.engine.start(plan(threeRows)).ok());
    rig.engine.advance();
    rig.recorder.take();
    rig.engine.stop();
    QCOMPARE(rig.recorder.take(), QStringList({"safe", "state Idle", "stopped Operator at 2"}));
    QVERIFY(!rig.engine.rowTimer()->isActive());
    QVERIFY(!rig.engine.isActive());

    // Paused counts as a run too.
    QVERIFY(rig.engine.start(plan(threeRows)).ok());
    QVERIFY(rig.engine.pause());
    rig.recorder.take();
    rig.engine.stop();
    QCOMPARE(rig.recorder.take(), QStringList({"safe", "state Idle", "stopped Operator at 1"}));
}

void tst_RunEngine::abortSendsNothing()
{
    Rig rig;
    rig.engine.abort(RunEngine::StopReason::LinkLost);
    QVERIFY(rig.recorder.take().isEmpty());

    QVERIFY(rig.engine.start(plan(threeRows)).ok());
    rig.recorder.take();
    rig.engine.abort(RunEngine::StopReason::ErrorReply, QStringLiteral("Er: H2_8500 is down."));
    QCOMPARE(rig.recorder.take(), QStringList({"state Idle", "stopped ErrorReply at 1"}));
    QCOMPARE(rig.recorder.lastMessage, QStringLiteral("Er: H2_8500 is down."));
    QVERIFY(!rig.engine.rowTimer()->isActive());
    rig.engine.advance();
    QVERIFY(rig.recorder.take().isEmpty());
}

void tst_RunEngine::endAction()
{
    Rig rig;
    QCOMPARE(rig.engine.endAction(), RunEngine::EndAction::HoldLastRow);
    QVERIFY(rig.engine.start(plan({"1,0:01,0,0,0,0,5,95"})).ok());
    rig.recorder.take();
    rig.engine.advance();
    QCOMPARE(rig.recorder.take(), QStringList({"state Idle", "finished 1"}));

    rig.engine.setEndAction(RunEngine::EndAction::SafeState);
    QVERIFY(rig.engine.start(plan({"1,0:01,0,0,0,0,5,95"})).ok());
    rig.recorder.take();
    rig.engine.advance();
    QCOMPARE(rig.recorder.take(), QStringList({"safe", "state Idle", "finished 1"}));
}

// Defence in depth: whatever happened since Execute, a row that would meet the other gas never goes out.
void tst_RunEngine::rowRefusedAsItStarts()
{
    Rig rig;
    QVERIFY(rig.engine.start(plan({"1,0:10,0,0,0,0,0,100", "1,0:10,10,0,0,0,0,90"})).ok());
    rig.recorder.take();
    rig.guard.setSettingValue(Gas::O2, 4); // typed into the O2/He panel during the purge row
    rig.engine.advance();
    QCOMPARE(rig.recorder.take(), QStringList({"safe", "state Idle", "stopped Refused at 2"}));
    QVERIFY2(rig.recorder.lastMessage.startsWith(QStringLiteral("Row 2 cannot open H2: O2/He still flows")),
             qPrintable(rig.recorder.lastMessage));
    QVERIFY(!rig.engine.rowTimer()->isActive());

    // A controller that went away during the run: the same.
    Rig gone;
    QVERIFY(gone.engine.start(plan({"1,0:10,0,0,0,0,0,100", "1,0:10,0,5,0,0,0,95"})).ok());
    gone.recorder.take();
    gone.guard.setOnline(Gas::NO, false, QStringLiteral("NO_8500 is disconnected."));
    gone.engine.advance();
    QCOMPARE(gone.recorder.take(), QStringList({"safe", "state Idle", "stopped Refused at 2"}));
}

void tst_RunEngine::refusedStartChangesNothing()
{
    Rig rig;
    GuardResult result = rig.engine.start(plan({"1,0:10,0,0,0,0,5,95", "1,0:10,10,0,0,0,0,90"}));
    QCOMPARE(result.rule, GuardResult::BetweenRows);
    QVERIFY(rig.recorder.events.isEmpty());
    QCOMPARE(rig.engine.state(), RunEngine::State::Idle);
    QVERIFY(!rig.engine.rowTimer()->isActive());

    rig.guard.setLinkUp(false);
    result = rig.engine.start(plan(threeRows));
    QCOMPARE(result.rule, GuardResult::NoLink);
    QVERIFY(rig.recorder.events.isEmpty());
    rig.guard.setLinkUp(true);

    // A run on: start is no skip.
    QVERIFY(rig.engine.start(plan(threeRows)).ok());
    rig.recorder.take();
    QVERIFY(!rig.engine.start(plan(threeRows)).ok());
    QVERIFY(rig.recorder.events.isEmpty());
    QCOMPARE(rig.engine.currentRow(), 1);
}

void tst_RunEngine::nothingRunnable()
{
    Rig rig;
    QVERIFY(rig.engine.start(plan({"0,0:10,10,0,0,0,0,90"})).ok());
    QCOMPARE(rig.recorder.take(), QStringList({"finished 0"}));
    QCOMPARE(rig.engine.state(), RunEngine::State::Idle);
}

void tst_RunEngine::revisionMovesWithTheRun()
{
    Rig rig;
    quint64 seen = rig.engine.revision();
    auto moved = [&] {
        const bool changed = rig.engine.revision() != seen;
        seen = rig.engine.revision();
        return changed;
    };
    QVERIFY(rig.engine.start(plan(threeRows)).ok());
    QVERIFY(moved());
    QVERIFY(!moved());
    rig.engine.advance();
    QVERIFY(moved());
    QVERIFY(rig.engine.pause());
    QVERIFY(moved());
    QVERIFY(rig.engine.resume());
    QVERIFY(moved());
    rig.engine.stop();
    QVERIFY(moved());
}

// Execute during a run skips a row, but not the minute of purge between O2/He and H2.
void tst_RunEngine::skipKeepsThePurge()
{
    Rig rig;
    QVERIFY(rig.engine.start(plan({"1,0:10,0,0,0,0,5,95", "1,0:01,0,0,0,0,0,100", "1,0:10,10,0,0,0,0,90",
                                   "1,0:10,0,3,0,0,0,97"}))
                .ok());
    QVERIFY(rig.engine.skip().ok()); // the O2/He row itself may be cut short
    QCOMPARE(rig.engine.currentRow(), 2);
    rig.recorder.take();

    rig.clock.now += 59 * 1000;
    GuardResult refused = rig.engine.skip();
    QCOMPARE(refused.rule, GuardResult::Purge);
    QCOMPARE(refused.row, 3);
    const QString closed = QDateTime::fromMSecsSinceEpoch(rig.clock.now - 59 * 1000).toString(QStringLiteral("HH:mm:ss"));
    const QString allowed = QDateTime::fromMSecsSinceEpoch(rig.clock.now + 1000).toString(QStringLiteral("HH:mm:ss"));
    QCOMPARE(refused.message, QStringLiteral("Row 3 cannot open H2 yet: O2/He was closed at %1, and the purge lasts "
                                             "at least a minute. H2 may open from %2 on.")
                                  .arg(closed, allowed));
    QVERIFY(rig.recorder.take().isEmpty());
    QCOMPARE(rig.engine.currentRow(), 2);

    rig.clock.now += 1000;
    QVERIFY(rig.engine.skip().ok());
    QCOMPARE(rig.engine.currentRow(), 3);
    // H2 to a row without O2/He: nothing to wait for.
    QVERIFY(rig.engine.skip().ok());
    QCOMPARE(rig.engine.currentRow(), 4);
    QVERIFY(rig.engine.skip().ok());
    QCOMPARE(rig.recorder.events.last(), QStringLiteral("finished 4"));
    QVERIFY(!rig.engine.skip().ok());

    // The timer never waits for the purge: the table itself holds it.
    Rig timed;
    QVERIFY(timed.engine.start(plan({"1,0:10,0,0,0,0,5,95", "1,0:01,0,0,0,0,0,100", "1,0:10,10,0,0,0,0,90"})).ok());
    timed.finishRow();
    timed.finishRow();
    QCOMPARE(timed.engine.currentRow(), 3);
}

// A wall clock set during a run (NTP, daylight saving, by hand) moves the time of day shown, never a
// row's length nor the purge minute a skip must respect.
void tst_RunEngine::wallClockStepMovesNoDuration_data()
{
    QTest::addColumn<qint64>("stepMs");
    QTest::newRow("+1 h") << qint64(3600 * 1000);
    QTest::newRow("-1 h") << qint64(-3600 * 1000);
}

void tst_RunEngine::wallClockStepMovesNoDuration()
{
    QFETCH(qint64, stepMs);
    Rig rig;
    QVERIFY(rig.engine.start(plan({"1,0:10,0,0,0,0,5,95", "1,0:01,0,0,0,0,0,100", "1,0:10,10,0,0,0,0,90"})).ok());
    QVERIFY(rig.engine.skip().ok()); // O2/He closes now: the purge row begins
    QCOMPARE(rig.engine.currentRow(), 2);
    const QDateTime endBefore = rig.engine.expectedEnd();

    rig.clock.advance(30'000);
    rig.clock.stepWall(stepMs);
    QCOMPARE(rig.engine.remainingInRowMs(), 30'000);
    QCOMPARE(rig.engine.totalRemainingMs(), 30'000 + 600'000);
    QCOMPARE(rig.engine.expectedEnd(), endBefore.addMSecs(stepMs));
    QCOMPARE(rig.engine.skip().rule, GuardResult::Purge);
    rig.clock.advance(29'999);
    QCOMPARE(rig.engine.skip().rule, GuardResult::Purge);
    QCOMPARE(rig.engine.currentRow(), 2);

    rig.clock.advance(1);
    QVERIFY(rig.engine.skip().ok());
    QCOMPARE(rig.engine.currentRow(), 3);
    rig.clock.stepWall(-stepMs);
    QCOMPARE(rig.engine.remainingInRowMs(), 600'000);
}

// The timer only wakes the engine; the steady clock decides. A timer that fires early (a coarse one
// rounds to whole seconds) must not end a purge early, and one that fires late must not shorten the
// next row.
void tst_RunEngine::rowsTimedOnTheSteadyClock()
{
    Rig rig;
    QCOMPARE(rig.engine.rowTimer()->timerType(), Qt::PreciseTimer);
    auto *timer = const_cast<QTimer *>(rig.engine.rowTimer());
    auto fire = [timer] { QVERIFY(QMetaObject::invokeMethod(timer, "timeout")); };

    QVERIFY(rig.engine.start(plan({"1,0:01,0,0,0,0,5,95", "1,0:01,0,0,0,0,0,100", "1,0:01,10,0,0,0,0,90"})).ok());
    rig.recorder.take();

    // Whole milliseconds and a busy socket: ten more make sure the whole minute has passed on the wire.
    rig.clock.now += 59'990;
    fire();
    QCOMPARE(rig.engine.currentRow(), 1);
    QVERIFY(rig.recorder.take().isEmpty());
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 20);
    rig.clock.now += 10;
    fire();
    QCOMPARE(rig.engine.currentRow(), 1);
    QCOMPARE(timer->interval(), 10);

    rig.clock.now += 10;
    fire();
    QCOMPARE(rig.recorder.take(), QStringList({"row 2 loop 1", "send 2: 0 0 0 0 0 100"}));
    const qint64 purgeBegan = rig.clock.now;

    // Late by 30 ms: the purge lasted 60.03 s, and row 3 still gets its whole minute from its own start.
    rig.clock.now += 1;
    fire();
    QCOMPARE(rig.engine.currentRow(), 2);
    rig.clock.now += 60'029;
    // The controllers kept reporting through the purge; a minute of silence would make them unknown.
    for (int i = 0; i < GasCount; ++i)
        rig.guard.setPresentValue(gasAt(i), rig.guard.line(gasAt(i)).presentValue);
    // Whoever hears of the row first (the log, the view) takes 7 ms before the set-points leave: the
    // row's minute counts from when they left.
    const QMetaObject::Connection slow = connect(&rig.engine, &RunEngine::rowStarted, [&rig] { rig.clock.now += 7; });
    fire();
    disconnect(slow);
    QCOMPARE(rig.recorder.take(), QStringList({"row 3 loop 1", "send 3: 10 0 0 0 0 90"}));
    QVERIFY(rig.clock.now - purgeBegan >= 60'000);
    QCOMPARE(rig.engine.remainingInRowMs(), 60'000);
    QCOMPARE(timer->interval(), 60'000);

    // Paused, a stray timeout moves nothing.
    QVERIFY(rig.engine.pause());
    rig.recorder.take();
    rig.clock.now += 120'000;
    fire();
    QCOMPARE(rig.engine.currentRow(), 3);
    QVERIFY(rig.recorder.take().isEmpty());
}

QTEST_GUILESS_MAIN(tst_RunEngine)
#include "tst_runengine.moc"
