// The feed session without a window: what arrives from the link, what it knows of the lines, and the
// set-points it decides and sends.

#include <QSignalSpy>
#include <cmath>
#include <QtTest>

#include "fakeclock.h"
#include "feedsession.h"
#include "gaslinesetup.h"
#include "linkliveness.h"
#include "recordoptions.h"
#include "runrecorder.h"
#include "safeonloss.h"
#include "setpointtracker.h"
#include "starsmessage.h"

Q_DECLARE_METATYPE(Gas)

namespace {

StarsMessage message(const QString &line)
{
    StarsMessage m;
    m.parse(line);
    return m;
}

QVector<PlanRow> plan(const QStringList &rows)
{
    QVector<PlanRow> out;
    for (int i = 0; i < 15; ++i) {
        const QStringList f = i < rows.size() ? rows.at(i).split(QLatin1Char(','))
                                              : QStringList{"0", "00:00", "0", "0", "0", "0", "0", "0"};
        out << PlanRow::fromParameters(i + 1, f);
    }
    return out;
}

// A session on a live link whose six controllers all reported 0, on the test's clock.
struct Rig
{
    Rig()
        : session(&GasLineSetup::defaults())
    {
        session.setClock(&clock);
        session.linkUp();
        session.linesArrived();
        for (const char *node : {"H2", "NO", "CO", "C3H6", "O2", "He"}) {
            for (const char *query : {"GetSettingValue", "GetPresentValue"}) {
                const StarsMessage m = message(QStringLiteral("%1_8500.1>Ostrelle @%2 0").arg(QLatin1String(node), QLatin1String(query)));
                if (query[3] == 'S')
                    session.settingValueArrived(m);
                else
                    session.presentValueArrived(m);
            }
        }
    }

    FakeClock clock;
    FeedSession session;
};

// The events of the session's run log, in order.
QStringList loggedEvents(FeedSession &session)
{
    QStringList out;
    QFile file(session.recorder()->log().filePath());
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 1; i < lines.size(); ++i) {
        const QString event = lines.at(i).section(QLatin1Char(','), 4, 4);
        if (!event.isEmpty())
            out << event;
    }
    return out;
}

// The session's log goes to `folder`, and a run's head carries `table`.
void logTo(FeedSession &session, const QTemporaryDir &folder, const QStringList &table = {})
{
    RecordOptions options;
    options.logFolder = folder.path();
    session.recorder()->setOptions(options);
    session.setTableLines([table] { return table; });
}

// Every set-point to 0 still waiting is answered and read back, but `silent`'s.
void confirmZeros(FeedSession &session, const QVector<Gas> &silent = {})
{
    for (Gas gas : safeStateGases) {
        if (silent.contains(gas) || session.tracker()->pendingValue(gas) != 0.0)
            continue;
        const QString from = session.line(gas).online ? GasLineSetup::defaults().node(gas) + QStringLiteral(">Ostrelle ")
                                                      : QString();
        session.setPointAnswered(message(from + QStringLiteral("@SetSettingValue Ok:")));
        session.settingValueArrived(message(from + QStringLiteral("@GetSettingValue 0")));
    }
}

// The set-points among the lines sent, as "H2 10", in order; every one followed by its read-back.
QString sent(const QSignalSpy &spy)
{
    QStringList out;
    for (int i = 0; i < spy.size(); ++i) {
        const QStringList words = spy.at(i).at(0).toString().split(QLatin1Char(' '));
        if (words.value(1) != QLatin1String("SetSettingValue"))
            continue;
        Gas gas;
        if (!GasLineSetup::defaults().gasForNode(words.at(0).section(QLatin1Char('.'), 0, 0), &gas))
            return QStringLiteral("a set-point to %1").arg(words.at(0));
        if (spy.value(i + 1).value(0).toString() != words.at(0) + QLatin1String(" GetSettingValue"))
            return QStringLiteral("no read-back after %1").arg(spy.at(i).at(0).toString());
        out << gasLabel(gas) + QLatin1Char(' ') + words.value(2);
    }
    return out.join(QStringLiteral(", "));
}

} // namespace

class tst_FeedSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneClockForAll();
    void valuesOfOneReadShareItsTime();
    void rowLeavesAsGasAndValue();
    void errorReplyNamesTheLine_data();
    void errorReplyNamesTheLine();
    void safeStateSkipsAControllerThatLeft();
    void runIsNarratedWithoutAWindow();
    void stopOutcome_data();
    void stopOutcome();
    void closingAndSignalEndTheLog();
    void pauseResumeAndSkip();
    void linesNotClosed_data();
    void linesNotClosed();
    void remoteRequestsGoIntoTheRecord();
    void typedValueRefusedAfterWaitingIsNotCounted();
    void setValueFoundAfterALoss_data();
    void setValueFoundAfterALoss();
};

void tst_FeedSession::initTestCase()
{
    qRegisterMetaType<Gas>();
}

void tst_FeedSession::oneClockForAll()
{
    Rig rig;
    rig.clock.now = 42'000'000;
    QCOMPARE(rig.session.guard().now(), 42'000'000);
    QCOMPARE(rig.session.tracker()->now(), 42'000'000);
    QCOMPARE(rig.session.clock().wall(), rig.clock.wall());
    // The link spoke at the old time: a minute and more later, it has to show life again.
    QVERIFY(!rig.session.liveness()->isAlive());
}

// The values of one read of the link arrived together: one reading of the clock stamps them all. The
// guard reads the time afresh for anything else, within the read too, and outside a read.
void tst_FeedSession::valuesOfOneReadShareItsTime()
{
    Rig rig;
    rig.clock.now = 1000;
    rig.session.linesArriving();
    rig.session.presentValueArrived(message(QStringLiteral("H2_8500.1>Ostrelle @GetPresentValue 1")));
    rig.clock.now = 1500;
    rig.session.presentValueArrived(message(QStringLiteral("NO_8500.1>Ostrelle _ChangedValue 2")));
    rig.session.settingValueArrived(message(QStringLiteral("CO_8500.1>Ostrelle @GetSettingValue 0")));
    QCOMPARE(rig.session.guard().now(), 1500);
    rig.session.linesArrived();
    rig.session.presentValueArrived(message(QStringLiteral("O2_8500.1>Ostrelle @GetPresentValue 0")));
    QCOMPARE(rig.session.line(Gas::H2).reportedAt, 1000);
    QCOMPARE(rig.session.line(Gas::NO).reportedAt, 1000);
    QCOMPARE(rig.session.line(Gas::CO).reportedAt, 1000);
    QCOMPARE(rig.session.line(Gas::O2).reportedAt, 1500);
}

// A row's closings go out first, then its openings; each is counted as sent before it leaves, so
// nothing has to read the line back.
void tst_FeedSession::rowLeavesAsGasAndValue()
{
    Rig rig;
    QSignalSpy due(&rig.session, &FeedSession::lineDue);
    QVERIFY(rig.session.engine()->start(plan({"1,0:10,10,0,0,0,0,90"})).ok());
    QCOMPARE(sent(due), QStringLiteral("NO/He 0, CO/He 0, C3H6/He 0, O2/He 0, H2 10, He 90"));
    QCOMPARE(rig.session.line(Gas::H2).sentValue, 10.0);
    QVERIFY(rig.session.guard().isFlowing(Gas::H2));
    QVERIFY(rig.session.tracker()->isPending(Gas::H2));

    // O2/He typed while H2 flows: refused, and nothing leaves.
    due.clear();
    QVERIFY(!rig.session.checkTyped(Gas::O2, 5).isEmpty());
    QCOMPARE(due.count(), 0);
}

// The server's " is down" names the controller it could not reach; a controller's own error names
// only the value it could not give.
void tst_FeedSession::errorReplyNamesTheLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("offline");      // the line now offline, or empty
    QTest::addColumn<QString>("settingUnknown"); // the line whose set value is now unknown, or empty
    QTest::addColumn<QString>("notice");         // what the status bar says, or empty

    QTest::newRow("server: controller down") << "System>Ostrelle @SetSettingValue Er: H2_8500 is down." << "H2" << ""
                                             << "Er: H2_8500 is down.";
    QTest::newRow("server: channel down") << "System>Ostrelle @GetPresentValue Er: O2_8500.1 is down." << "O2/He" << ""
                                          << "Er: O2_8500.1 is down.";
    QTest::newRow("controller's own error") << "NO_8500.1>Ostrelle @GetSettingValue Er: Busy." << "" << "NO/He"
                                            << "Er: Busy.";
    QTest::newRow("unknown node down") << "System>Ostrelle @GetValue Er: Xyz_8500 is down." << "" << ""
                                       << "Er: Xyz_8500 is down.";
    // Its everyday answer when it sent nothing: the breaker's own state says what matters.
    QTest::newRow("the breaker's answer") << "breaker>Ostrelle @listlog Er: No list." << "" << "" << "";
}

void tst_FeedSession::errorReplyNamesTheLine()
{
    QFETCH(QString, line);
    QFETCH(QString, offline);
    QFETCH(QString, settingUnknown);
    QFETCH(QString, notice);
    Rig rig;
    SafeOnLoss breaker;
    breaker.setBreakerNode(SafeOnLoss::defaultBreakerNode);
    rig.session.setSafeOnLoss(&breaker);
    QSignalSpy gone(&rig.session, &FeedSession::controllerOffline);
    QSignalSpy unknown(&rig.session, &FeedSession::settingValueUnknown);
    QSignalSpy said(&rig.session, &FeedSession::notice);
    rig.session.errorReplyArrived(message(line));

    QStringList offlineNow;
    for (int i = 0; i < GasCount; ++i) {
        if (!rig.session.isOnline(gasAt(i)))
            offlineNow << gasLabel(gasAt(i));
    }
    QCOMPARE(offlineNow.join(QLatin1Char(',')), offline);
    QCOMPARE(gone.count(), offline.isEmpty() ? 0 : 1);
    QCOMPARE(unknown.count(), settingUnknown.isEmpty() ? 0 : 1);
    if (!settingUnknown.isEmpty())
        QCOMPARE(gasLabel(unknown.at(0).at(0).value<Gas>()), settingUnknown);
    QCOMPARE(said.isEmpty() ? QString() : said.first().at(0).toString(), notice);
}

// A controller that left gets nothing; the others close, and the one report names the one that could
// not.
void tst_FeedSession::safeStateSkipsAControllerThatLeft()
{
    Rig rig;
    QSignalSpy due(&rig.session, &FeedSession::lineDue);
    QSignalSpy settled(rig.session.tracker(), &SetPointTracker::safeStateSettled);
    rig.session.controllerDisconnected(QStringLiteral("CO_8500"));
    QVERIFY(!rig.session.isOnline(Gas::CO));

    const int id = rig.session.goToSafeState();
    QCOMPARE(sent(due), QStringLiteral("H2 0, NO/He 0, C3H6/He 0, O2/He 0"));
    for (const char *node : {"H2", "NO", "C3H6", "O2"}) {
        const QString from = QLatin1String(node) + QStringLiteral("_8500.1>Ostrelle ");
        rig.session.setPointAnswered(message(from + QStringLiteral("@SetSettingValue Ok:")));
        rig.session.settingValueArrived(message(from + QStringLiteral("@GetSettingValue 0")));
    }
    QCOMPARE(settled.count(), 1);
    const SafeStateReport report = settled.at(0).at(0).value<SafeStateReport>();
    QCOMPARE(report.id, id);
    QCOMPARE(report.failed, QVector<Gas>({Gas::CO}));
}

// The run's log is written by the session alone: its start, rows, loops, pause and resume, and the
// end; progress counts every loop.
void tst_FeedSession::runIsNarratedWithoutAWindow()
{
    Rig rig;
    QTemporaryDir logs;
    const QStringList table{QStringLiteral("1,00:10,0,0,0,0,0,100")};
    logTo(rig.session, logs, table);
    QVERIFY(rig.session.startRun(plan({"1,0:10,0,0,0,0,0,100", "1,0:20,0,0,0,0,0,100"}), 2).ok());
    QCOMPARE(rig.session.runTotalMs(), 2 * 30 * 60'000);
    QCOMPARE(rig.session.runDone(), 0.0);
    rig.clock.advance(6 * 60'000);
    QCOMPARE(rig.session.runDone(), 0.1);

    rig.session.engine()->pause();
    rig.session.engine()->resume();
    for (int i = 0; i < 4; ++i)
        rig.session.engine()->advance();
    QVERIFY(!rig.session.engine()->isActive());
    QCOMPARE(loggedEvents(rig.session), QStringList({"start", "row: 1", "pause", "resume", "row: 2", "loop: 2",
                                                     "row: 1", "row: 2", "end"}));
    QFile saved(rig.session.recorder()->log().tablePath());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(saved.readAll()).contains(table.first()));
}

// What became of a Stop's safe state, or of the one a run ends with: confirmed, or sent once more to
// the lines that did not close and then an alarm; the log ends with it, a node's Stop is named in the
// status text, and the outcome stays pending until the last answer.
void tst_FeedSession::stopOutcome_data()
{
    QTest::addColumn<QString>("by");
    QTest::addColumn<bool>("atTheEnd"); // the run's last row ends with "Go to the safe state" instead
    QTest::addColumn<bool>("h2Answers");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("lastEvent");

    QTest::newRow("confirmed") << "" << false << true << "Stopped at row 1. Safe state confirmed." << "safe state: confirmed";
    QTest::newRow("by a node") << "Script" << false << true << "Stopped at row 1 by Script. Safe state confirmed."
                               << "safe state: confirmed";
    QTest::newRow("H2 silent") << "" << false << false << "Stopped at row 1. Safe state NOT confirmed: H2 (no answer within 3 s) did not close."
                               << "safe state not confirmed: H2 (no answer within 3 s)";
    QTest::newRow("end of the run") << "" << true << true << "Finished! Safe state confirmed." << "safe state: confirmed";
    QTest::newRow("end of the run, H2 silent")
        << "" << true << false << "Finished! Safe state NOT confirmed: H2 (no answer within 3 s) did not close."
        << "safe state not confirmed: H2 (no answer within 3 s)";
}

void tst_FeedSession::stopOutcome()
{
    QFETCH(QString, by);
    QFETCH(bool, atTheEnd);
    QFETCH(bool, h2Answers);
    QFETCH(QString, status);
    QFETCH(QString, lastEvent);
    Rig rig;
    QTemporaryDir logs;
    logTo(rig.session, logs);
    QVERIFY(rig.session.startRun(plan({"1,0:10,10,0,0,0,0,90"}), 1).ok());
    confirmZeros(rig.session);
    rig.session.setPointAnswered(message(QStringLiteral("H2_8500.1>Ostrelle @SetSettingValue Ok:")));
    rig.session.settingValueArrived(message(QStringLiteral("H2_8500.1>Ostrelle @GetSettingValue 10")));

    QSignalSpy stopped(&rig.session, &FeedSession::runStopped);
    QSignalSpy confirmed(&rig.session, &FeedSession::safeStateConfirmed);
    QSignalSpy notConfirmed(&rig.session, &FeedSession::safeStateNotConfirmed);
    QSignalSpy due(&rig.session, &FeedSession::lineDue);
    QCOMPARE(rig.session.safeStateOutcome().state, SafeStateOutcome::None);
    if (atTheEnd) {
        rig.session.engine()->setEndAction(RunEngine::EndAction::SafeState);
        rig.session.engine()->advance();
        QVERIFY(!rig.session.engine()->isActive());
        QCOMPARE(stopped.count(), 0);
    } else {
        rig.session.stop(by);
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(stopped.at(0).at(3).toString(), by.isEmpty() ? QStringLiteral("Operator") : QStringLiteral("Remote ") + by);
    }
    QCOMPARE(sent(due), QStringLiteral("H2 0, NO/He 0, CO/He 0, C3H6/He 0, O2/He 0"));
    QCOMPARE(rig.session.safeStateOutcome().state, SafeStateOutcome::Pending);
    QVERIFY(rig.session.recorder()->isRunning()); // the log waits for the answers

    due.clear();
    confirmZeros(rig.session, h2Answers ? QVector<Gas>() : QVector<Gas>{Gas::H2});
    if (!h2Answers) {
        rig.clock.advance(SetPointTracker::ConfirmMs + 1);
        rig.session.tracker()->checkDeadlines();
        // Once more, to H2 alone; still no answer.
        QCOMPARE(sent(due), QStringLiteral("H2 0"));
        QCOMPARE(notConfirmed.count(), 0);
        QCOMPARE(rig.session.safeStateOutcome().state, SafeStateOutcome::Pending);
        QCOMPARE(rig.session.safeStateOutcome().failures, QStringLiteral("H2 (no answer within 3 s)"));
        rig.clock.advance(SetPointTracker::ConfirmMs + 1);
        rig.session.tracker()->checkDeadlines();
    }
    QCOMPARE(rig.session.safeStateOutcome().state,
             h2Answers ? SafeStateOutcome::Confirmed : SafeStateOutcome::NotConfirmed);
    QCOMPARE(rig.session.safeStateOutcome().failures, h2Answers ? QString() : QStringLiteral("H2 (no answer within 3 s)"));
    QCOMPARE(confirmed.count(), h2Answers ? 1 : 0);
    QCOMPARE(notConfirmed.count(), h2Answers ? 0 : 1);
    QCOMPARE((h2Answers ? confirmed : notConfirmed).at(0).at(0).toString(), status);
    if (!h2Answers)
        QCOMPARE(notConfirmed.at(0).at(1).toString(), QStringLiteral("Safe state NOT confirmed: H2 (no answer within 3 s) did not close."));
    const QStringList events = loggedEvents(rig.session);
    QCOMPARE(events.last(), lastEvent);
    if (atTheEnd)
        QCOMPARE(events.at(events.indexOf(QStringLiteral("row: 1")) + 1), QStringLiteral("end"));
    else
        QVERIFY(events.contains(QStringLiteral("stop: stopped by %1 at row 1").arg(by.isEmpty() ? QStringLiteral("the operator") : by)));
    QCOMPARE(events.contains(QStringLiteral("safe state not confirmed: H2 (no answer within 3 s); sent again")), !h2Answers);
    QVERIFY(!rig.session.recorder()->isRunning());
}

// Closing and a signal wait for their own safe state, and the log's last line says how it ended.
void tst_FeedSession::closingAndSignalEndTheLog()
{
    {
        Rig rig;
        QTemporaryDir logs;
        logTo(rig.session, logs);
        QVERIFY(rig.session.startRun(plan({"1,0:10,0,0,0,0,0,100"}), 1).ok());
        confirmZeros(rig.session);
        QSignalSpy closed(&rig.session, &FeedSession::closeSafeStateSettled);
        rig.session.closeWithSafeState();
        QVERIFY(rig.session.closing());
        confirmZeros(rig.session);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!rig.session.closing());
        QCOMPARE(loggedEvents(rig.session).mid(2),
                 QStringList({"stop: window closed with the safe state at row 1", "safe state: confirmed"}));
    }
    {
        // Idle, a line whose set value could not be read may be open: the safe state goes out first.
        Rig rig;
        rig.session.errorReplyArrived(message(QStringLiteral("CO_8500.1>Ostrelle @GetSettingValue Er: Busy.")));
        QSignalSpy due(&rig.session, &FeedSession::lineDue);
        QVERIFY(rig.session.endBySignal(QStringLiteral("SIGTERM")));
        QVERIFY(sent(due).contains(QStringLiteral("CO/He 0")));
    }
    {
        Rig rig;
        QVERIFY(!rig.session.endBySignal(QStringLiteral("SIGTERM"))); // nothing flows: end at once
        QTemporaryDir logs;
        logTo(rig.session, logs);
        QVERIFY(rig.session.startRun(plan({"1,0:10,0,0,0,0,0,100"}), 1).ok());
        confirmZeros(rig.session);
        QSignalSpy ended(&rig.session, &FeedSession::signalSafeStateSettled);
        QVERIFY(rig.session.endBySignal(QStringLiteral("SIGTERM")));
        confirmZeros(rig.session, {Gas::O2});
        rig.clock.advance(SetPointTracker::ConfirmMs + 1);
        rig.session.tracker()->checkDeadlines();
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.at(0).at(0).toBool(), false);
        QCOMPARE(loggedEvents(rig.session).last(), QStringLiteral("ended by signal SIGTERM; safe state not confirmed: O2/He (no answer within 3 s)"));
    }
}

// Pause, Resume and skip, the same for the button and for a node: each says why it cannot act.
void tst_FeedSession::pauseResumeAndSkip()
{
    Rig rig;
    const QString noRun = QStringLiteral("No run is going on.");
    QCOMPARE(rig.session.pause(), noRun);
    QCOMPARE(rig.session.resume(), noRun);
    QVERIFY(!rig.session.skip().ok());

    QVERIFY(rig.session.startRun(plan({"1,0:10,0,0,0,0,0,100", "1,0:10,0,0,0,0,0,50"}), 1).ok());
    QCOMPARE(rig.session.resume(), QStringLiteral("The run is not paused."));
    QCOMPARE(rig.session.pause(), QString());
    QCOMPARE(rig.session.engine()->state(), RunEngine::State::Paused);
    QCOMPARE(rig.session.pause(), QStringLiteral("The run is paused already."));
    QCOMPARE(rig.session.resume(), QString());
    QCOMPARE(rig.session.engine()->state(), RunEngine::State::Running);

    QSignalSpy due(&rig.session, &FeedSession::lineDue);
    QVERIFY(rig.session.skip().ok());
    QCOMPARE(rig.session.engine()->currentRow(), 2);
    QVERIFY(sent(due).endsWith(QStringLiteral("He 50")));
}

// What closing Ostrelle would leave to the breaker: a line counts unless it is known to be closed.
void tst_FeedSession::linesNotClosed_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("lines");

    QTest::newRow("known closed") << "" << "";
    QTest::newRow("offline line") << "offline" << "O2/He";
    QTest::newRow("stale values") << "stale" << "H2, NO/He, CO/He, C3H6/He, O2/He";
    QTest::newRow("set value unread") << "unread" << "CO/He";
    QTest::newRow("flowing") << "flowing" << "H2";
}

void tst_FeedSession::linesNotClosed()
{
    QFETCH(QString, what);
    QFETCH(QString, lines);
    Rig rig;
    if (what == QLatin1String("offline"))
        rig.session.controllerDisconnected(QStringLiteral("O2_8500"));
    else if (what == QLatin1String("stale"))
        rig.clock.advance(SafetyGuard::StaleMs + 1);
    else if (what == QLatin1String("unread"))
        rig.session.errorReplyArrived(message(QStringLiteral("CO_8500.1>Ostrelle @GetSettingValue Er: Busy.")));
    else if (what == QLatin1String("flowing"))
        rig.session.presentValueArrived(message(QStringLiteral("H2_8500.1>Ostrelle @GetPresentValue 5")));
    QStringList names;
    for (Gas gas : rig.session.linesNotClosed())
        names << gasLabel(gas);
    QCOMPARE(names.join(QStringLiteral(", ")), lines);
}

// A node drives the run as the buttons do: the same refusals, nothing sent when refused, and each
// request with its node in the run's log.
void tst_FeedSession::remoteRequestsGoIntoTheRecord()
{
    Rig rig;
    QTemporaryDir logs;
    logTo(rig.session, logs);
    QSignalSpy due(&rig.session, &FeedSession::lineDue);
    const QString script = QStringLiteral("Script");
    QCOMPARE(rig.session.executeFrom(script, plan({"0,0:10,0,0,0,0,0,100"}), 1),
             QStringLiteral("Row 1 is not ticked: there is nothing to run."));
    QVERIFY(rig.session.executeFrom(script, plan({"1,0:10,10,0,0,0,10,0"}), 1).contains(QLatin1String("H2")));
    QCOMPARE(due.count(), 0);
    QVERIFY(!rig.session.engine()->isActive());

    QCOMPARE(rig.session.executeFrom(script, plan({"1,0:10,0,0,0,0,0,100", "1,0:10,0,0,0,0,0,50"}), 1), QString());
    QCOMPARE(rig.session.pauseFrom(script), QString());
    QCOMPARE(rig.session.pauseFrom(script), QStringLiteral("The run is paused already."));
    QCOMPARE(rig.session.resumeFrom(script), QString());
    // During a run Execute skips on, whatever plan comes with it.
    QCOMPARE(rig.session.executeFrom(script, {}, 0), QString());
    QCOMPARE(rig.session.engine()->currentRow(), 2);
    rig.session.recordRemoteControl(QStringLiteral("Remote control is off."));
    QCOMPARE(rig.session.stopFrom(script), QString());
    QVERIFY(!rig.session.engine()->isActive());
    QVERIFY(sent(due).endsWith(QStringLiteral("H2 0, NO/He 0, CO/He 0, C3H6/He 0, O2/He 0")));
    QCOMPARE(loggedEvents(rig.session),
             QStringList({"start", "row: 1", "remote: Script Execute", "pause", "remote: Script Pause",
                          "remote: Script Pause refused", "resume", "remote: Script Resume", "row: 2",
                          "remote: Script Execute", "remote: operator: Remote control is off.",
                          "stop: stopped by Script at row 2", "remote: Script Stop"}));
}

// A typed value that opens a line waits for the link to show life; should O2/He start flowing
// meanwhile, the H2 value is refused then, and nothing counts it as sent.
void tst_FeedSession::typedValueRefusedAfterWaitingIsNotCounted()
{
    Rig rig;
    rig.clock.advance(LinkLiveness::LifeMs + 1);
    QCOMPARE(rig.session.checkTyped(Gas::H2, 5), QString());
    QSignalSpy due(&rig.session, &FeedSession::lineDue);
    int sends = 0;
    // As the panel does: it asks the guard again, to show a refusal or note the value as sent.
    rig.session.sendTyped(Gas::H2, 5, [&] {
        if (rig.session.checkTyped(Gas::H2, 5).isEmpty())
            ++sends;
    });
    QVERIFY(rig.session.liveness()->isWaiting());
    rig.session.presentValueArrived(message(QStringLiteral("O2_8500.1>Ostrelle @GetPresentValue 5")));
    rig.session.linesArrived();
    QVERIFY(!rig.session.liveness()->isWaiting());
    QCOMPARE(sends, 0);
    QCOMPARE(sent(due), QString());
    QVERIFY(std::isnan(rig.session.line(Gas::H2).sentValue));
    QVERIFY(std::isnan(rig.session.tracker()->pendingValue(Gas::H2)));
    QVERIFY(std::isnan(rig.session.recorder()->commandedValues()[std::size_t(gasIndex(Gas::H2))]));
}

// O2/He was confirmed at 5 when the link went. What its controller holds once the link is back is
// compared with what it should hold: 5, or 0 when an armed breaker closed it meanwhile.
void tst_FeedSession::setValueFoundAfterALoss_data()
{
    QTest::addColumn<bool>("breakerFired");
    QTest::addColumn<QString>("found");
    QTest::addColumn<bool>("warned");

    QTest::newRow("no breaker, unchanged") << false << "5" << false;
    QTest::newRow("no breaker, set to 0 meanwhile") << false << "0" << true;
    QTest::newRow("breaker closed it") << true << "0" << false;
    QTest::newRow("breaker did not close it") << true << "5" << true;
}

void tst_FeedSession::setValueFoundAfterALoss()
{
    QFETCH(bool, breakerFired);
    QFETCH(QString, found);
    QFETCH(bool, warned);
    Rig rig;
    SafeOnLoss breaker;
    rig.session.setSafeOnLoss(&breaker);
    QSignalSpy due(&rig.session, &FeedSession::lineDue);
    rig.session.sendTyped(Gas::O2, 5, [] {});
    // As the operator confirmed it, in hundredths.
    QCOMPARE(sent(due), QStringLiteral("O2/He 5.00"));
    rig.session.setPointAnswered(message(QStringLiteral("O2_8500.1>Ostrelle @SetSettingValue Ok:")));
    rig.session.settingValueArrived(message(QStringLiteral("O2_8500.1>Ostrelle @GetSettingValue 5")));
    QVERIFY(std::isnan(rig.session.tracker()->pendingValue(Gas::O2)));

    QSignalSpy unexpected(&rig.session, &FeedSession::unexpectedSettingValue);
    if (breakerFired)
        emit breaker.fired();
    rig.session.linkLost();
    rig.session.linkBack();
    rig.session.settingValueArrived(message(QStringLiteral("O2_8500.1>Ostrelle @GetSettingValue ") + found));
    QCOMPARE(unexpected.count(), warned ? 1 : 0);
}

QTEST_GUILESS_MAIN(tst_FeedSession)
#include "tst_feedsession.moc"
