// The node's requests, replies and events, against a feed that records what it was asked to do.

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "fakeclock.h"
#include "feedcontrol.h"
#include "nodeservice.h"
#include "version.h"

namespace {

// Records every operation; refuses with `refusal` when one is set.
struct FakeFeed : FeedControl
{
    // Left as constructed, it reads as idle: in replies_data GetRow answers "0 0" and IsBusy "0".
    // allowListChanges sets its state to Paused or Idle to decide whether the node sees a run.
    Progress progress;
    // The six set flows in the order GetFlows writes them, H2 first and He last. The 99.5 shows
    // that a fraction goes out as it is.
    Flows setValues {1, 0, 0, 0, 0, 99.5};
    // The leading NaN is an unknown present value, and GetPresentValues writes it as "nan". The
    // 99.25 checks that two decimals survive.
    Flows present {qQNaN(), 0, 0, 0, 0, 99.25};
    QStringList table;
    // Each acting operation appends "<node> <word> ..." here. A refused request must leave it
    // empty, which proves that nothing reached the feed.
    QStringList calls;
    // Empty means every operation goes through. A non-empty text is returned by every operation
    // alike, and the node answers with it after "Er: " (see the Stop in helpCoversTheTable).
    QString refusal;
    // What GetSafeState and feedSafeState report. As constructed it reads "None" until a Stop
    // acts; stopWaitsForItsSafeState also writes its failures and state directly to stand for a
    // settling.
    SafeStateOutcome safeState;
    // What a Stop that acted leaves the safe state as: settled at once unless a test says otherwise.
    SafeStateOutcome afterStop{SafeStateOutcome::Confirmed, QString()};

    Progress feedProgress() const override { return progress; }
    SafeStateOutcome feedSafeState() const override { return safeState; }
    Flows feedSetValues() const override { return setValues; }
    Flows feedPresentValues() const override { return present; }
    QStringList feedTable() const override { return table; }
    // Every operation goes through here, so the one refusal field refuses all of them, and each
    // attempt is recorded even when it is refused.
    QString act(const QString &what)
    {
        calls << what;
        return refusal;
    }
    // Only an accepted Stop moves the safe state to afterStop. A refused Stop leaves it as it was,
    // so a refused Stop has nothing to wait for.
    QString feedStop(const QString &node) override
    {
        const QString refused = act(node + " Stop");
        if (refused.isEmpty())
            safeState = afterStop;
        return refused;
    }
    QString feedExecute(const QString &node) override { return act(node + " Execute"); }
    QString feedPause(const QString &node) override { return act(node + " Pause"); }
    QString feedResume(const QString &node) override { return act(node + " Resume"); }
    // The fields are joined with commas again, so the recorded call reads like the request, e.g.
    // "Script SetRow 15 1,0:05,0,0,0,0,5.5,94.5".
    QString feedSetRow(const QString &node, int row, const QStringList &fields) override
    {
        return act(QStringLiteral("%1 SetRow %2 %3").arg(node).arg(row).arg(fields.join(',')));
    }
    QString feedSetLoops(const QString &node, int loops) override
    {
        return act(QStringLiteral("%1 SetLoops %2").arg(node).arg(loops));
    }
};

// The breaker's list: five gases to 0, with He not among them. It is both what SafeOnLoss is given
// and, joined with spaces, what a matching listcmd answer echoes.
QStringList safeLines()
{
    return {"H2_8500.1 SetSettingValue 0", "NO_8500.1 SetSettingValue 0", "CO_8500.1 SetSettingValue 0",
            "C3H6_8500.1 SetSettingValue 0", "O2_8500.1 SetSettingValue 0"};
}

// Parses a whole "from>to words" line the way one arrives from the server.
// repliesAndBadLinesGetNoAnswer also feeds it a line with no sender part, and handleRequest must
// ignore what comes of that.
StarsMessage request(const QString &line)
{
    StarsMessage m;
    m.parse(line);
    return m;
}

} // namespace

// Each test builds its own FakeFeed and NodeService, so no state carries from one data row to the
// next.
class tst_NodeService : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void refusalsDoNothing_data();
    void refusalsDoNothing();
    void helpCoversTheTable();
    void repliesAndBadLinesGetNoAnswer();
    void eventsFollowTheRun();
    void stopWaitsForItsSafeState_data();
    void stopWaitsForItsSafeState();
    void nodeLists_data();
    void nodeLists();
    void safeOnLossArmedOnlyOnceConfirmed_data();
    void safeOnLossArmedOnlyOnceConfirmed();
    void allowListChanges_data();
    void allowListChanges();
    void allowListIsRememberedAndShown();
};

// Each row names the caller, the words after "Ostrelle ", the whole reply, and the feed calls it
// must cause. The reply echoes the request after "@", and replies() allows Script and Other.
void tst_NodeService::replies_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("calls");

    const QString version = QStringLiteral(OSTRELLE_VERSION);
    QTest::newRow("hello") << "Script" << "hello" << "Ostrelle>Script @hello nice to meet you." << QStringList();
    // The reply goes back to the full "Script.a", sub-name and all.
    QTest::newRow("sub-name kept") << "Script.a" << "hello" << "Ostrelle>Script.a @hello nice to meet you." << QStringList();
    QTest::newRow("getversion") << "Script" << "getversion" << "Ostrelle>Script @getversion " + version << QStringList();
    QTest::newRow("help word") << "Script" << "help SetLoops"
                               << "Ostrelle>Script @help SetLoops SetLoops <n>: sets the loop count (1 to 99); "
                                  "allowed nodes only, not during a run."
                               << QStringList();
    QTest::newRow("help event") << "Script" << "help _ChangedRow"
                                << "Ostrelle>Script @help _ChangedRow _ChangedRow <row> <loop>: a row started; its "
                                   "set-points went out."
                                << QStringList();
    // An unknown word is echoed with its parameters, and nothing is called.
    QTest::newRow("unknown") << "Script" << "Frobnicate 3" << "Ostrelle>Script @Frobnicate 3 Er: Bad command or parameter."
                             << QStringList();
    // Words are matched by case: "getrow" is unknown although GetRow exists, while hello, help and
    // getversion are themselves lower case.
    QTest::newRow("case matters") << "Script" << "getrow" << "Ostrelle>Script @getrow Er: Bad command or parameter."
                                  << QStringList();
    // GetRow answers the row and then the loop, both 0 while nothing runs.
    QTest::newRow("idle read-outs") << "Script" << "GetRow" << "Ostrelle>Script @GetRow 0 0" << QStringList();
    QTest::newRow("IsBusy idle") << "Script" << "IsBusy" << "Ostrelle>Script @IsBusy 0" << QStringList();
    QTest::newRow("flows") << "Script" << "GetFlows" << "Ostrelle>Script @GetFlows 1 0 0 0 0 99.5" << QStringList();
    QTest::newRow("unknown PV is nan") << "Script" << "GetPresentValues"
                                       << "Ostrelle>Script @GetPresentValues nan 0 0 0 0 99.25" << QStringList();
    // Anyone may stop, listed or not.
    QTest::newRow("Stop, unlisted") << "Interlock" << "Stop" << "Ostrelle>Interlock @Stop Ok:" << QStringList{"Interlock Stop"};
    QTest::newRow("Execute, listed") << "Script" << "Execute" << "Ostrelle>Script @Execute Ok:" << QStringList{"Script Execute"};
    // Row 15 is the highest accepted (16 is refused below), and the fields reach the feed
    // unchanged, decimals included.
    QTest::newRow("SetRow") << "Script" << "SetRow 15 1,0:05,0,0,0,0,5.5,94.5"
                            << "Ostrelle>Script @SetRow 15 1,0:05,0,0,0,0,5.5,94.5 Ok:"
                            << QStringList{"Script SetRow 15 1,0:05,0,0,0,0,5.5,94.5"};
    // 99 is the highest loop count; 100 is refused in refusalsDoNothing_data.
    QTest::newRow("SetLoops") << "Script" << "SetLoops 99" << "Ostrelle>Script @SetLoops 99 Ok:"
                              << QStringList{"Script SetLoops 99"};
}

void tst_NodeService::replies()
{
    QFETCH(QString, caller);
    QFETCH(QString, line);
    QFETCH(QString, reply);
    QFETCH(QStringList, calls);
    FakeFeed feed;
    NodeService node(&feed);
    node.setAllowedNodes({"Script", "Other"});
    QSignalSpy sent(&node, &NodeService::send);
    node.handleRequest(request(caller + ">Ostrelle " + line));
    // Exactly one send per request, whether it acts, reads or is refused.
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toString(), reply);
    QCOMPARE(feed.calls, calls);
}

void tst_NodeService::refusalsDoNothing_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("result");

    // The usage of the word follows "Usage: ", so the refusal teaches the right form.
    const QString bad = "Er: Bad command or parameter. Usage: ";
    QTest::newRow("Execute, unlisted") << "Intruder" << "Execute" << "Er: Intruder may not control Ostrelle.";
    QTest::newRow("SetRow, unlisted") << "Intruder" << "SetRow 1 1,0:05,0,0,0,0,0,100" << "Er: Intruder may not control Ostrelle.";
    QTest::newRow("listed only by sub-name") << "Script" << "Pause" << "Ok:"; // fromNode is what counts
    QTest::newRow("extra argument") << "Script" << "Stop now" << bad + NodeService::usage("Stop");
    QTest::newRow("GetRow extra") << "Script" << "GetRow 1" << bad + NodeService::usage("GetRow");
    QTest::newRow("SetLoops missing") << "Script" << "SetLoops" << bad + NodeService::usage("SetLoops");
    QTest::newRow("SetRow missing fields") << "Script" << "SetRow 2" << bad + NodeService::usage("SetRow");
    QTest::newRow("SetRow seven fields") << "Script" << "SetRow 2 1,0:05,0,0,0,0,100"
                                         << "Er: A row has eight fields (use,time,H2,NO/He,CO/He,C3H6/He,O2/He,He), not 7.";
    QTest::newRow("SetRow nine fields") << "Script" << "SetRow 2 1,0:05,0,0,0,0,0,100,1"
                                        << "Er: A row has eight fields (use,time,H2,NO/He,CO/He,C3H6/He,O2/He,He), not 9.";
    // The row must be plain digits from 1 to 15: "+2" is refused although it means 2, and twenty
    // nines are refused and echoed as written rather than wrapped to some number.
    QTest::newRow("row 0") << "Script" << "SetRow 0 1,0:05,0,0,0,0,0,100" << "Er: The row must be a whole number from 1 to 15, not \"0\".";
    QTest::newRow("row 16") << "Script" << "SetRow 16 1,0:05,0,0,0,0,0,100" << "Er: The row must be a whole number from 1 to 15, not \"16\".";
    QTest::newRow("row -1") << "Script" << "SetRow -1 1,0:05,0,0,0,0,0,100" << "Er: The row must be a whole number from 1 to 15, not \"-1\".";
    QTest::newRow("row +2") << "Script" << "SetRow +2 1,0:05,0,0,0,0,0,100" << "Er: The row must be a whole number from 1 to 15, not \"+2\".";
    QTest::newRow("row huge") << "Script" << "SetRow 99999999999999999999 1,0:05,0,0,0,0,0,100"
                              << "Er: The row must be a whole number from 1 to 15, not \"99999999999999999999\".";
    // Use is the first field and takes only 0 or 1.
    QTest::newRow("use 2") << "Script" << "SetRow 1 2,0:05,0,0,0,0,0,100" << "Er: The first field (use) must be 0 or 1, not \"2\".";
    // 23:59 is the longest time, so 24:00 is the first one refused.
    QTest::newRow("time 24:00") << "Script" << "SetRow 1 1,24:00,0,0,0,0,0,100"
                                << "Er: The time \"24:00\" is no duration from 0:00 to 23:59 (H:mm).";
    // The flow is named by its place: fields 3 to 8 are H2, NO/He, CO/He, C3H6/He, O2/He and He.
    // So "-5" in the seventh is O2/He, and "abc" in the sixth is C3H6/He.
    QTest::newRow("flow NaN") << "Script" << "SetRow 1 1,0:05,nan,0,0,0,0,100" << "Er: The H2 flow \"nan\" is not a number of sccm of 0 or more.";
    QTest::newRow("flow negative") << "Script" << "SetRow 1 1,0:05,0,0,0,0,-5,100"
                                   << "Er: The O2/He flow \"-5\" is not a number of sccm of 0 or more.";
    QTest::newRow("flow text") << "Script" << "SetRow 1 1,0:05,0,0,0,abc,0,100"
                               << "Er: The C3H6/He flow \"abc\" is not a number of sccm of 0 or more.";
    // The trailing comma makes eight fields with an empty last one, so the count passes and the He
    // check refuses it.
    QTest::newRow("flow empty") << "Script" << "SetRow 1 1,0:05,0,0,0,0,0," << "Er: The He flow \"\" is not a number of sccm of 0 or more.";
    QTest::newRow("loops 0") << "Script" << "SetLoops 0" << "Er: Loop(s) must be a whole number from 1 to 99, not \"0\".";
    QTest::newRow("loops 100") << "Script" << "SetLoops 100" << "Er: Loop(s) must be a whole number from 1 to 99, not \"100\".";
    // Loops are checked as whole numbers: 2.5 and NaN are refused, and 3000 nines come back in
    // full in the refusal.
    QTest::newRow("loops 2.5") << "Script" << "SetLoops 2.5" << "Er: Loop(s) must be a whole number from 1 to 99, not \"2.5\".";
    QTest::newRow("loops NaN") << "Script" << "SetLoops NaN" << "Er: Loop(s) must be a whole number from 1 to 99, not \"NaN\".";
    QTest::newRow("loops huge") << "Script" << "SetLoops " + QString(3000, '9')
                                << "Er: Loop(s) must be a whole number from 1 to 99, not \"" + QString(3000, '9') + "\".";
}

void tst_NodeService::refusalsDoNothing()
{
    QFETCH(QString, caller);
    QFETCH(QString, line);
    QFETCH(QString, result);
    FakeFeed feed;
    NodeService node(&feed);
    node.setAllowedNodes({"Script"});
    QSignalSpy sent(&node, &NodeService::send);
    node.handleRequest(request(caller + ">Ostrelle " + line));
    QCOMPARE(sent.count(), 1);
    // The reply is the echo, "Ostrelle>" + caller + " @" + line, then a space and the result.
    QCOMPARE(sent.at(0).at(0).toString(), QString("Ostrelle>" + caller + " @" + line + ' ' + result));
    // Only refusals must leave the feed untouched; the Ok: row did act.
    if (result != "Ok:")
        QCOMPARE(feed.calls, QStringList());
}

void tst_NodeService::helpCoversTheTable()
{
    FakeFeed feed;
    // Anyone may send Stop, so with this refusal Stop reaches the feed and returns its text after
    // "Er: ".
    feed.refusal = QStringLiteral("Not connected to the STARS server. The safe state was not sent.");
    NodeService node(&feed);
    // With the node renamed, every reply starts with "RigA>" and the refusal names RigA.
    node.setNodeName("RigA");
    QSignalSpy sent(&node, &NodeService::send);
    node.handleRequest(request("Script>RigA help"));
    // The order of the bare help reply: hello, help and getversion, then the read-outs, Stop, and
    // the commands that change the run.
    const QString words = "IsBusy GetRunState GetRow GetLoop GetRemaining GetFlows GetPresentValues GetTable "
                          "GetSafeOnLoss GetSafeState Stop "
                          "Execute Pause Resume SetRow SetLoops";
    QCOMPARE(sent.at(0).at(0).toString(), "RigA>Script @help hello help getversion " + words);
    // Every word has a usage of one line that begins with the word; so has every event.
    for (const QString &word : NodeService::commandWords() + NodeService::eventWords()) {
        const QString usage = NodeService::usage(word);
        // A command's usage starts with "Word:" or "Word " (as "SetLoops <n>: ..."). An event's
        // usage only has to start with its word (as "_ChangedRow <row> <loop>: ...").
        QVERIFY2(usage.startsWith(word + (word.startsWith('_') ? "" : ":")) || usage.startsWith(word + ' '), qPrintable(usage));
        QVERIFY(!usage.contains('\n'));
    }
    // An unknown word has no usage, and "help" of it is refused by name.
    QCOMPARE(node.usage("nothing"), QString());
    node.handleRequest(request("Script>RigA help nothing"));
    QCOMPARE(sent.at(1).at(0).toString(), QString("RigA>Script @help nothing Er: No command or event \"nothing\"."));
    // The unlisted node is told whose it is; a Stop that sent nothing says so on one line.
    node.handleRequest(request("Script>RigA Execute"));
    QCOMPARE(sent.at(2).at(0).toString(), QString("RigA>Script @Execute Er: Script may not control RigA."));
    node.handleRequest(request("Script>RigA Stop"));
    QCOMPARE(sent.at(3).at(0).toString(),
             QString("RigA>Script @Stop Er: Not connected to the STARS server. The safe state was not sent."));
}

void tst_NodeService::repliesAndBadLinesGetNoAnswer()
{
    FakeFeed feed;
    NodeService node(&feed);
    node.setAllowedNodes({"Script"});
    QSignalSpy sent(&node, &NodeService::send);
    // Answering a reply, or an event, could set two nodes answering each other for ever.
    node.handleRequest(request("Script>Ostrelle @hello nice to meet you."));
    node.handleRequest(request("Script>Ostrelle @Stop Er: Bad command or parameter."));
    node.handleRequest(request("Script>Ostrelle _ChangedValue 5"));
    node.handleRequest(request("no sender at all"));
    QCOMPARE(sent.count(), 0);
    QCOMPARE(feed.calls, QStringList());
}

void tst_NodeService::eventsFollowTheRun()
{
    FakeFeed feed;
    NodeService node(&feed);
    QSignalSpy sent(&node, &NodeService::send);
    // Every event goes to System, that is, to every listener. Entering Running sends
    // _ChangedIsBusy 1 before the run state, and Idle sends _ChangedIsBusy 0 before it.
    node.runStateChanged(RunEngine::State::Running);
    node.rowStarted(1, 1);
    // Paused counts as busy: no IsBusy event on the way to or from Paused. A repeated state is
    // sent once.
    node.runStateChanged(RunEngine::State::Paused);
    node.runStateChanged(RunEngine::State::Paused); // said once
    node.runStateChanged(RunEngine::State::Running);
    // The alarm event names the gas by its label, O2/He, followed by the alarm text.
    node.alarmRaised(Gas::O2, QStringLiteral("O2/He: PV 0 differs from SV 5."));
    node.alarmCleared(Gas::O2);
    node.rowStarted(2, 1);
    node.runStateChanged(RunEngine::State::Idle);
    node.finished();
    node.stopped(QStringLiteral("Remote Interlock"));
    QStringList lines;
    for (const auto &args : qAsConst(sent))
        lines << args.at(0).toString();
    QCOMPARE(lines, QStringList({"Ostrelle>System _ChangedIsBusy 1", "Ostrelle>System _ChangedRunState Running",
                                 "Ostrelle>System _ChangedRow 1 1", "Ostrelle>System _ChangedRunState Paused",
                                 "Ostrelle>System _ChangedRunState Running",
                                 "Ostrelle>System _Alarm O2/He O2/He: PV 0 differs from SV 5.",
                                 "Ostrelle>System _AlarmCleared O2/He", "Ostrelle>System _ChangedRow 2 1",
                                 "Ostrelle>System _ChangedIsBusy 0", "Ostrelle>System _ChangedRunState Idle",
                                 "Ostrelle>System _Finished", "Ostrelle>System _Stopped Remote Interlock"}));
    // The second word of each line is the event word, and help must know every one of them.
    for (const QString &line : lines)
        QVERIFY2(NodeService::eventWords().contains(line.section(' ', 1, 1)), qPrintable(line));
}

// A Stop is answered once its safe state settled, "Ok:" only when confirmed, or at its deadline with
// what is known then; _SafeState tells every listener, and GetSafeState reads the same outcome.
void tst_NodeService::stopWaitsForItsSafeState_data()
{
    // The outcome's state is stored as an int in the data column. Pending means the deadline comes
    // first.
    QTest::addColumn<int>("settles"); // how the safe state ends before the deadline; Pending: it does not
    QTest::addColumn<QString>("failures");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("safeState");

    QTest::newRow("confirmed") << int(SafeStateOutcome::Confirmed) << "" << "Ok:" << "_SafeState Confirmed"
                               << "Confirmed";
    QTest::newRow("H2 refuses 0") << int(SafeStateOutcome::NotConfirmed) << "H2 (Er: Valve stuck.)"
                                  << "Er: Safe state not confirmed: H2 (Er: Valve stuck.)"
                                  << "_SafeState NotConfirmed H2 (Er: Valve stuck.)"
                                  << "NotConfirmed H2 (Er: Valve stuck.)";
    // No _SafeState event in this row, since the outcome stays Pending as before. The reply names
    // the failures and that the state was sent again.
    QTest::newRow("H2 silent, sent again") << int(SafeStateOutcome::Pending) << "H2 (no answer within 3 s)"
                                           << "Er: Safe state not confirmed: H2 (no answer within 3 s); sent again, "
                                              "no answer yet."
                                           << "" << "Pending";
}

void tst_NodeService::stopWaitsForItsSafeState()
{
    QFETCH(int, settles);
    QFETCH(QString, failures);
    QFETCH(QString, reply);
    QFETCH(QString, event);
    QFETCH(QString, safeState);
    FakeFeed feed;
    // The accepted Stop leaves the outcome unsettled, so the node must hold its reply.
    feed.afterStop = SafeStateOutcome{SafeStateOutcome::Pending, QString()};
    // The deadline is read from this clock, which the test advances instead of waiting.
    FakeClock clock;
    NodeService node(&feed);
    node.setClock(&clock);
    QSignalSpy sent(&node, &NodeService::send);
    // Drains the spy, so each check sees only what was sent since the last one.
    auto lines = [&sent] {
        QStringList out;
        for (const auto &args : qAsConst(sent))
            out << args.at(0).toString();
        sent.clear();
        return out;
    };

    node.handleRequest(request("Script>Ostrelle GetSafeState"));
    // Before any Stop there is no outcome, and GetSafeState answers None.
    QCOMPARE(lines(), QStringList{"Ostrelle>Script @GetSafeState None"});
    node.handleRequest(request("Interlock>Ostrelle Stop"));
    QCOMPARE(feed.calls, QStringList{"Interlock Stop"});
    node.handleRequest(request("Script>Ostrelle GetSafeState"));
    // Other requests are answered meanwhile; the Stop is not, not even at the deadline's eve.
    QCOMPARE(lines(), QStringList{"Ostrelle>Script @GetSafeState Pending"});
    QVERIFY(node.stopReplyTimer()->isActive());
    // One millisecond short of StopReplyMs, answerOverdueStops sends nothing; the next millisecond
    // reaches the deadline.
    clock.advance(NodeService::StopReplyMs - 1);
    node.answerOverdueStops();
    QCOMPARE(lines(), QStringList());

    // Both paths read the failures, so they are set first.
    feed.safeState.failures = failures;
    // The deadline row: the last millisecond passes and the reply goes out while still pending.
    if (settles == SafeStateOutcome::Pending) {
        clock.advance(1);
        node.answerOverdueStops();
    } else {
        // The settling rows: the outcome changes before the deadline and the node is told at once.
        feed.safeState.state = SafeStateOutcome::State(settles);
        node.safeStateChanged(feed.safeState);
    }
    QStringList expected;
    // The event to all listeners goes out before the answer to the one who stopped.
    if (!event.isEmpty())
        expected << "Ostrelle>System " + event;
    expected << "Ostrelle>Interlock @Stop " + reply;
    QCOMPARE(lines(), expected);
    // No Stop waits any more, so the timer is stopped.
    QVERIFY(!node.stopReplyTimer()->isActive());
    node.handleRequest(request("Script>Ostrelle GetSafeState"));
    QCOMPARE(lines(), QStringList{"Ostrelle>Script @GetSafeState " + safeState});

    // A later outcome is news for the listeners only: the Stop was answered once.
    feed.safeState = SafeStateOutcome{SafeStateOutcome::Confirmed, QString()};
    node.safeStateChanged(feed.safeState);
    QCOMPARE(lines(), QStringList{"Ostrelle>System _SafeState Confirmed"});
}

void tst_NodeService::nodeLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("nodes");
    QTest::addColumn<QString>("error");
    QTest::newRow("one") << "Script" << QStringList{"Script"} << QString();
    // Names are trimmed and a repeat is dropped, keeping the first order. Letters, digits, "_" and
    // "-" are allowed.
    QTest::newRow("several, blanks, repeats") << " Script , beam_line-2,Script" << QStringList{"Script", "beam_line-2"} << QString();
    // One bad entry fails the whole list and leaves nothing read.
    QTest::newRow("empty entry") << "Script,,B" << QStringList() << "An empty node name in \"Script,,B\".";
    QTest::newRow("dot") << "H2_8500.1" << QStringList() << "\"H2_8500.1\" is no node name (letters, digits, \"_\" and \"-\").";
    QTest::newRow("greater-than") << "a>b" << QStringList() << "\"a>b\" is no node name (letters, digits, \"_\" and \"-\").";
}

void tst_NodeService::nodeLists()
{
    QFETCH(QString, text);
    QFETCH(QStringList, nodes);
    QFETCH(QString, error);
    QStringList read;
    QString why;
    // True exactly when there is no error; on failure the list stays empty and why holds the
    // reason.
    QCOMPARE(NodeService::parseNodeList(text, &read, &why), error.isEmpty());
    QCOMPARE(read, nodes);
    QCOMPARE(why, error);
}

void tst_NodeService::safeOnLossArmedOnlyOnceConfirmed_data()
{
    QTest::addColumn<QString>("breakerNode");
    // Each answer replies to whatever the breaker last sent, so the list runs hello, setcmd,
    // listcmd for as far as the server got.
    QTest::addColumn<QStringList>("answers"); // to hello, setcmd and listcmd, as far as they go
    QTest::addColumn<QString>("word");

    const QString list = safeLines().join(' ');
    // Armed only when listcmd gives back exactly the five lines joined with spaces.
    QTest::newRow("listcmd matches") << "breaker" << QStringList{"nice to meet you.", "Ok:", list} << "Armed";
    // setcmd's Ok: alone is no proof: until listcmd gave the list back, nothing is confirmed.
    QTest::newRow("listcmd not answered yet") << "breaker" << QStringList{"nice to meet you.", "Ok:"} << "Unknown";
    QTest::newRow("hello not answered yet") << "breaker" << QStringList() << "Unknown";
    // Only the first line comes back, which counts as a refusal, not as unknown.
    QTest::newRow("listcmd differs") << "breaker" << QStringList{"nice to meet you.", "Ok:", safeLines().first()}
                                     << "Refused";
    QTest::newRow("setcmd refused") << "breaker" << QStringList{"nice to meet you.", "Er: Refused."} << "Refused";
    // The error in answer to hello means there is no breaker, not a refusal.
    QTest::newRow("no breaker answers") << "breaker" << QStringList{"Er: breaker is down."} << "NoBreaker";
    // With no breaker node it is Off, and linkUp asks nothing.
    QTest::newRow("switched off") << "" << QStringList() << "Off";
}

void tst_NodeService::safeOnLossArmedOnlyOnceConfirmed()
{
    QFETCH(QString, breakerNode);
    QFETCH(QStringList, answers);
    QFETCH(QString, word);
    FakeFeed feed;
    SafeOnLoss breaker;
    breaker.setBreakerNode(breakerNode);
    QVERIFY(breaker.setSafeState(safeLines()));
    QSignalSpy toBreaker(&breaker, &SafeOnLoss::sendMessageToStars);
    NodeService node(&feed);
    node.setSafeOnLoss(&breaker);
    QSignalSpy sent(&node, &NodeService::send);
    // Without a link it reads Unknown, the same as while still asking.
    const QString before = breakerNode.isEmpty() ? "Off" : "Unknown";
    node.handleRequest(request("Script>Ostrelle GetSafeOnLoss"));
    QCOMPARE(sent.takeFirst().at(0).toString(), "Ostrelle>Script @GetSafeOnLoss " + before);

    breaker.linkUp();
    for (const QString &answer : answers) {
        // Drops the first word of what was sent, keeping the command and its arguments that the
        // reply echoes after "@".
        const QString asked = toBreaker.last().at(0).toString().section(' ', 1);
        breaker.handleMessage(request("breaker>Ostrelle @" + asked + ' ' + answer));
    }
    node.handleRequest(request("Script>Ostrelle GetSafeOnLoss"));
    QCOMPARE(sent.last().at(0).toString(), "Ostrelle>Script @GetSafeOnLoss " + word);
    // One event for each change a script can see: asking is as unknown as having no link.
    QStringList events;
    // Everything but the last send: the first reply was taken out and the last is the second
    // GetSafeOnLoss reply, so what is left are events.
    for (int i = 0; i + 1 < sent.size(); ++i)
        events << sent.at(i).at(0).toString();
    // No event when nothing a script can see changed, as in the rows that stay Unknown.
    QCOMPARE(events, word == before ? QStringList() : QStringList{"Ostrelle>System _ChangedSafeOnLoss " + word});
}

void tst_NodeService::allowListChanges_data()
{
    QTest::addColumn<QStringList>("current");
    QTest::addColumn<QStringList>("wanted");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("fromOption");
    QTest::addColumn<QString>("refusal");

    const QString option = "--remote-control holds for this session. Start Ostrelle without it to use the "
                           "remembered setting.";
    QTest::newRow("idle: on") << QStringList() << QStringList{"Script"} << false << false << QString();
    QTest::newRow("idle: other nodes") << QStringList{"A"} << QStringList{"B", "C"} << false << false << QString();
    // During a run nodes may be taken off, down to an empty list, which turns remote control off.
    QTest::newRow("run: a node taken off") << QStringList{"A", "B"} << QStringList{"B"} << true << false << QString();
    QTest::newRow("run: off") << QStringList{"A"} << QStringList() << true << false << QString();
    // Additions are refused during a run, and the refusal names them: here B and C.
    QTest::newRow("run: nodes added")
        << QStringList{"A"} << QStringList{"A", "B", "C"} << true << false
        << "While the table runs, nodes can only be taken off the list: B, C may be added once the run has ended.";
    // A list given by --remote-control refuses every change, even when idle.
    QTest::newRow("option, idle") << QStringList{"A"} << QStringList() << false << true << option;
}

void tst_NodeService::allowListChanges()
{
    QFETCH(QStringList, current);
    QFETCH(QStringList, wanted);
    QFETCH(bool, busy);
    QFETCH(bool, fromOption);
    QFETCH(QString, refusal);
    // The static rule is checked first, then the node applying it to the run it sees.
    QCOMPARE(NodeService::allowListChangeRefusal(current, wanted, busy, fromOption), refusal);

    // The node applies the same rule to the run as it is when the change comes.
    QTemporaryDir dir;
    QSettings settings(dir.filePath("rig.ini"), QSettings::IniFormat);
    FakeFeed feed;
    // Paused stands for a busy run, as in eventsFollowTheRun.
    feed.progress.state = busy ? RunEngine::State::Paused : RunEngine::State::Idle;
    NodeService node(&feed);
    node.setAllowedNodes(current);
    node.setAllowListFromOption(fromOption);
    QCOMPARE(node.changeAllowList(wanted, settings), refusal);
    QCOMPARE(node.allowedNodes(), refusal.isEmpty() ? wanted : current);
    // A refused change stores nothing, and an empty list removes the key instead of storing it
    // empty.
    QCOMPARE(settings.contains(NodeService::allowListKey), refusal.isEmpty() && !wanted.isEmpty());
}

void tst_NodeService::allowListIsRememberedAndShown()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("rig.ini"), QSettings::IniFormat);
    FakeFeed feed;
    NodeService node(&feed);
    QSignalSpy changed(&node, &NodeService::allowedNodesChanged);
    // One change gives one allowedNodesChanged carrying the new list.
    QCOMPARE(node.changeAllowList({"Script", "XAFS-2"}, settings), QString());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toStringList(), QStringList({"Script", "XAFS-2"}));
    // Read back through a second QSettings on the same file: the key is remote/controlNodes and
    // the names are joined by commas.
    QCOMPARE(QSettings(dir.filePath("rig.ini"), QSettings::IniFormat).value("remote/controlNodes").toString(),
             QString("Script,XAFS-2"));
    QCOMPARE(NodeService::storedAllowList(settings), QStringList({"Script", "XAFS-2"}));
    // A list spoiled by hand turns remote control off rather than half on.
    settings.setValue(NodeService::allowListKey, "Script,H2_8500.1");
    QCOMPARE(NodeService::storedAllowList(settings), QStringList());
    // Turning off while idle is allowed: the key goes and the signal fires a second time.
    QCOMPARE(node.changeAllowList({}, settings), QString());
    QVERIFY(!settings.contains(NodeService::allowListKey));
    QCOMPARE(changed.count(), 2);
}

// The node service is tested without a window system.
QTEST_GUILESS_MAIN(tst_NodeService)
#include "tst_nodeservice.moc"
