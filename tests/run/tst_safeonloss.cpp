// SafeOnLoss without a server: the breaker's answers are fed as records, the lines it sends are read
// from its signal, and its answer timer is stepped.

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "safeonloss.h"

namespace {

// The safe state used throughout: five lines that each set one controller's setting value to 0,
// given to setSafeState and expected back from the breaker's listcmd.
const QStringList safeLines = {"H2_8500.1 SetSettingValue 0", "NO_8500.1 SetSettingValue 0",
                               "CO_8500.1 SetSettingValue 0", "C3H6_8500.1 SetSettingValue 0",
                               "O2_8500.1 SetSettingValue 0"};
// The entries joined by the two characters backslash and t, the form in which setcmd carries them;
// the tests accept listcmd answers in this form and in the blank-joined form.
const QString safeList = safeLines.join(QStringLiteral("\\t"));
// A marker that no reply in these tests uses; Breaker::answer treats it as silence and lets the
// answer timer run out instead of feeding a record.
const QString noAnswer = QStringLiteral("<no answer>");

// Parses one raw server line into the StarsMessage that handleMessage takes, so each reply enters
// exactly as it would from the link.
StarsMessage record(const QString &line)
{
    StarsMessage m;
    m.parse(line);
    return m;
}

// A breaker that answers as the STARS distribution's does, unless told otherwise.
struct Breaker
{
    // The spy is attached on construction, so lines sends only what went out after the Breaker was
    // made, or after a later sent.clear().
    explicit Breaker(SafeOnLoss &s) : safe(s), sent(&s, &SafeOnLoss::sendMessageToStars) {}

    // The last line sent, or an empty text when nothing new went out.
    QString lastSent() const { return sent.isEmpty() ? QString() : sent.last().at(0).toString(); }

    // Answers the request just sent with `result`; noAnswer lets its timer run out.
    void answer(const QString &result)
    {
        // The request is the last sent line without its first word, the node name. For example,
        // "breaker setcmd X" gives "setcmd X", and the reply becomes "breaker>Ostrelle @setcmd X
        // Ok:".
        const QString request = lastSent().section(QLatin1Char(' '), 1);
        if (result == noAnswer) {
            // Silence only makes sense while a request is waiting; if the timer is idle, QVERIFY
            // fails the test and returns from answer.
            QVERIFY(safe.answerTimer()->isActive());
            // Restarting with interval 0 makes the timeout due at the next event-loop pass, so no
            // test waits the real 2 or 3 s. This overwrites the interval, so the tests check the
            // interval before calling answer.
            safe.answerTimer()->start(0);
            // QTRY_VERIFY spins the event loop until the timeout has been handled and the timer
            // has stopped.
            QTRY_VERIFY(!safe.answerTimer()->isActive());
            return;
        }
        // The sender is always written as "breaker", so this helper only fits the default breaker
        // node; leavesAndComesBack types its brk2 records by hand.
        safe.handleMessage(record(QStringLiteral("breaker>Ostrelle @") + request + QLatin1Char(' ') + result));
    }

    // Runs a whole successful handshake: linkUp sends hello, and the three answers meet hello,
    // setcmd and listcmd in turn. The listcmd answer is the blank-joined form of the list.
    void arm()
    {
        safe.linkUp();
        answer(QStringLiteral("nice to meet you."));
        answer(QStringLiteral("Ok:"));
        answer(safeLines.join(QLatin1Char(' ')));
        QCOMPARE(safe.state(), SafeOnLoss::State::Armed);
    }

    QStringList lines() const
    {
        QStringList out;
        for (const auto &args : sent)
            out << args.at(0).toString();
        return out;
    }

    SafeOnLoss &safe;
    QSignalSpy sent;
};

} // namespace

class tst_SafeOnLoss : public QObject
{
    Q_OBJECT

private slots:
    void armsWithTheSafeState();
    void answers_data();
    void answers();
    void nodeNames_data();
    void nodeNames();
    void off();
    void leavesAndComesBack();
    void lostLinkFiresAndTheNextLoginReports();
    void uncleanEndFromTheRecord_data();
    void uncleanEndFromTheRecord();
    void disarm_data();
    void disarm();
};

// The armed handshake sends exactly four lines in this order: hello, the flgon notice, setcmd with
// the list, then listcmd to read the list back.
void tst_SafeOnLoss::armsWithTheSafeState()
{
    SafeOnLoss safe;
    QVERIFY(safe.setSafeState(safeLines));
    Breaker breaker(safe);
    QSignalSpy changed(&safe, &SafeOnLoss::stateChanged);
    breaker.arm();
    QCOMPARE(breaker.lines(), QStringList({"breaker hello", "System flgon breaker", "breaker setcmd " + safeList,
                                           "breaker listcmd"}));
    // A 3000 ms answer timer, which matches the "within 3 s" texts checked in answers_data.
    QCOMPARE(safe.answerTimer()->interval(), 3000);
    QCOMPARE(safe.text(), QStringLiteral("Safe on loss: armed"));
    // The second argument of stateChanged carries the same text that text() returns.
    QCOMPARE(changed.last().at(1).toString(), QStringLiteral("Safe on loss: armed"));
    // Every new login arms again: the breaker fires once and forgets. (What it did is asked first.)
    safe.linkDown();
    QCOMPARE(safe.state(), SafeOnLoss::State::NoLink);
    // Because the breaker fired on linkDown, the first request after hello asks what it did. "Er:
    // No list." answers that request, and setcmd and listcmd follow, so setcmd goes out twice in
    // all.
    safe.linkUp();
    breaker.answer(QStringLiteral("nice to meet you."));
    breaker.answer(QStringLiteral("Er: No list."));
    breaker.answer(QStringLiteral("Ok:"));
    breaker.answer(safeList);
    QCOMPARE(safe.state(), SafeOnLoss::State::Armed);
    QCOMPARE(breaker.lines().count("breaker setcmd " + safeList), 2);
}

void tst_SafeOnLoss::answers_data()
{
    // Replies are given in order until the code stops asking, so rows that fail early hold fewer
    // replies than three.
    QTest::addColumn<QStringList>("replies"); // to hello, setcmd, listcmd in turn
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");

    const QString hello = QStringLiteral("nice to meet you.");
    const QString blanks = safeLines.join(QLatin1Char(' '));
    QTest::newRow("tabs read as blanks") << QStringList{hello, "Ok:", blanks} << int(SafeOnLoss::State::Armed)
                                         << "Safe on loss: armed";
    QTest::newRow("entries echoed with \\t") << QStringList{hello, "Ok:", safeList} << int(SafeOnLoss::State::Armed)
                                             << "Safe on loss: armed";
    QTest::newRow("hello refused") << QStringList{"Er: breaker is down."} << int(SafeOnLoss::State::NoBreaker)
                                   << "Safe on loss: no breaker on the server";
    QTest::newRow("hello unanswered") << QStringList{noAnswer} << int(SafeOnLoss::State::NoBreaker)
                                      << "Safe on loss: no breaker on the server";
    QTest::newRow("setcmd refused") << QStringList{hello, "Er: Refused."} << int(SafeOnLoss::State::Refused)
                                    << "Safe on loss: refused: Er: Refused.";
    QTest::newRow("setcmd garbage") << QStringList{hello, "what?"} << int(SafeOnLoss::State::Refused)
                                    << "Safe on loss: refused: what?";
    QTest::newRow("setcmd unanswered") << QStringList{hello, noAnswer} << int(SafeOnLoss::State::Refused)
                                       << "Safe on loss: refused: no answer to setcmd within 3 s";
    QTest::newRow("another list") << QStringList{hello, "Ok:", "H2_8500.1 SetSettingValue 0"}
                                  << int(SafeOnLoss::State::Refused)
                                  << "Safe on loss: refused: listcmd gave back \"H2_8500.1 SetSettingValue 0\"";
    QTest::newRow("a list and more") << QStringList{hello, "Ok:", blanks + " He_8500.1 SetSettingValue 0"}
                                     << int(SafeOnLoss::State::Refused)
                                     << "Safe on loss: refused: listcmd gave back \"" + blanks
                                            + " He_8500.1 SetSettingValue 0\"";
    QTest::newRow("no list") << QStringList{hello, "Ok:", "Er: No list."} << int(SafeOnLoss::State::Refused)
                             << "Safe on loss: refused: listcmd gave back \"Er: No list.\"";
    QTest::newRow("listcmd unanswered") << QStringList{hello, "Ok:", noAnswer} << int(SafeOnLoss::State::Refused)
                                        << "Safe on loss: refused: no answer to listcmd within 3 s";
}

void tst_SafeOnLoss::answers()
{
    QFETCH(QStringList, replies);
    QFETCH(int, state);
    QFETCH(QString, text);

    SafeOnLoss safe;
    QVERIFY(safe.setSafeState(safeLines));
    Breaker breaker(safe);
    safe.linkUp();
    QCOMPARE(safe.state(), SafeOnLoss::State::Checking);
    // Before each real reply, two decoys arrive: an Ok: from H2_8500.1 naming the pending command
    // word (section(' ', 1, 1) gives, say, "setcmd"), and a getversion answer from the breaker
    // itself. Neither may move the state.
    for (const QString &reply : replies) {
        // A reply from another node, or to another request, changes nothing.
        safe.handleMessage(record(QStringLiteral("H2_8500.1>Ostrelle @") + breaker.lastSent().section(' ', 1, 1) + " Ok:"));
        safe.handleMessage(record(QStringLiteral("breaker>Ostrelle @getversion 1.2")));
        breaker.answer(reply);
    }
    QCOMPARE(int(safe.state()), state);
    QCOMPARE(safe.text(), text);
    // Whatever the outcome, the answer timer is stopped, so no late timeout can change the state
    // that was reached.
    QVERIFY(!safe.answerTimer()->isActive());
    QVERIFY(!safe.toolTip().isEmpty());
}

void tst_SafeOnLoss::nodeNames_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("taken");

    QTest::newRow("dots, dashes, underscores") << "C3H6-x_8500.1 SetSettingValue 0" << true;
    QTest::newRow("a tab") << "H2_8500.1\tX SetSettingValue 0" << false;
    QTest::newRow("backslash t") << "H2_8500.1\\tX SetSettingValue 0" << false;
    QTest::newRow("a greater-than") << "Ostrelle>H2_8500.1 SetSettingValue 0" << false;
    QTest::newRow("not 0") << "H2_8500.1 SetSettingValue 5" << false;
    QTest::newRow("another command") << "H2_8500.1 SetValveControl 1" << false;
    QTest::newRow("two blanks") << "H2_8500.1  SetSettingValue 0" << false;
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("H\xc3\xa9_8500.1 SetSettingValue 0") << false;
}

void tst_SafeOnLoss::nodeNames()
{
    QFETCH(QString, line);
    QFETCH(bool, taken);

    SafeOnLoss safe;
    QString why;
    // A list holding one good line and one test line. why is filled only when the list is refused,
    // which the next line checks.
    QCOMPARE(safe.setSafeState({safeLines.first(), line}, &why), taken);
    QCOMPARE(why.isEmpty(), taken);
    Breaker breaker(safe);
    safe.linkUp();
    breaker.answer(QStringLiteral("nice to meet you."));
    if (taken) {
        // Accepted entries reach setcmd joined by backslash-t, the same separator as safeList.
        QCOMPARE(breaker.lastSent(), "breaker setcmd " + safeLines.first() + "\\t" + line);
    } else {
        // Nothing goes in that could be read as another entry or another command.
        QCOMPARE(breaker.lines(), QStringList({"breaker hello", "System flgon breaker"}));
        // A refused list shows up at setcmd time: after hello no setcmd goes out, the state is
        // Refused, and detail carries the reason given by setSafeState.
        QCOMPARE(safe.state(), SafeOnLoss::State::Refused);
        QCOMPARE(safe.detail(), why);
    }
}

void tst_SafeOnLoss::off()
{
    SafeOnLoss safe;
    QVERIFY(safe.setSafeState(safeLines));
    // An empty breaker node turns the feature off: linkUp sends nothing, and disarm reports done
    // at once without asking anything.
    safe.setBreakerNode(QString());
    Breaker breaker(safe);
    safe.linkUp();
    QCOMPARE(safe.text(), QStringLiteral("Safe on loss: off"));
    QVERIFY(breaker.lines().isEmpty());
    QSignalSpy done(&safe, &SafeOnLoss::disarmed);
    safe.disarm();
    QCOMPARE(done.count(), 1);
    QVERIFY(breaker.lines().isEmpty());
}

void tst_SafeOnLoss::leavesAndComesBack()
{
    SafeOnLoss safe;
    safe.setBreakerNode(QStringLiteral("brk2"));
    QVERIFY(safe.setSafeState(safeLines));
    QSignalSpy sent(&safe, &SafeOnLoss::sendMessageToStars);
    safe.linkUp();
    QCOMPARE(sent.last().at(0).toString(), QStringLiteral("brk2 hello"));
    safe.handleMessage(record("brk2>Ostrelle @hello nice to meet you."));
    safe.handleMessage(record("brk2>Ostrelle @setcmd " + safeList + " Ok:"));
    safe.handleMessage(record("brk2>Ostrelle @listcmd " + safeLines.join(' ')));
    QCOMPARE(safe.state(), SafeOnLoss::State::Armed);

    // Losing an unrelated node leaves the breaker armed; only losing the breaker node itself
    // changes the state.
    safe.nodeDisconnected(QStringLiteral("H2_8500"));
    QCOMPARE(safe.state(), SafeOnLoss::State::Armed);
    safe.nodeDisconnected(QStringLiteral("brk2"));
    QCOMPARE(safe.text(), QStringLiteral("Safe on loss: no breaker on the server"));
    sent.clear();
    // When the breaker node comes back, exactly one hello goes out and the handshake starts over.
    safe.nodeConnected(QStringLiteral("brk2"));
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.last().at(0).toString(), QStringLiteral("brk2 hello"));
    safe.handleMessage(record("brk2>Ostrelle @hello nice to meet you."));
    safe.handleMessage(record("brk2>Ostrelle @setcmd " + safeList + " Ok:"));
    // This time listcmd echoes the backslash-t form, which is accepted as well.
    safe.handleMessage(record("brk2>Ostrelle @listcmd " + safeList));
    QCOMPARE(safe.state(), SafeOnLoss::State::Armed);
}

void tst_SafeOnLoss::lostLinkFiresAndTheNextLoginReports()
{
    SafeOnLoss safe;
    QVERIFY(safe.setSafeState(safeLines));
    Breaker breaker(safe);
    QSignalSpy fired(&safe, &SafeOnLoss::fired);
    QSignalSpy reported(&safe, &SafeOnLoss::lossReported);
    breaker.arm();
    // The log path and start time given here come back in the LossReport.
    safe.runStarted(QStringLiteral("/logs/run.csv"), QDateTime(QDate(2024, 5, 1), QTime(9, 0)));

    safe.linkDown();
    // A link loss while armed emits fired exactly once.
    QCOMPARE(fired.count(), 1);
    safe.runEnded(); // the run stops with the link, after the breaker was noted
    breaker.sent.clear();
    safe.linkUp();
    breaker.answer(QStringLiteral("nice to meet you."));
    // What the breaker did is asked before the new list replaces anything.
    QCOMPARE(breaker.lastSent(), QStringLiteral("breaker listlog Ostrelle"));
    QCOMPARE(reported.count(), 0);
    // The listlog answer starts with the client name, then gives pairs of a sent line and the
    // reply to it; the report joins each pair with an arrow.
    breaker.answer("Ostrelle H2_8500.1 SetSettingValue 0 H2_8500.1>breaker @SetSettingValue Ok: "
                   "NO_8500.1 SetSettingValue 0 System>breaker @SetSettingValue Er: NO_8500 is down.");
    QCOMPARE(reported.count(), 1);
    const LossReport report = reported.first().at(0).value<LossReport>();
    // The loss happened in this same object, so it does not come from a previous session.
    QVERIFY(!report.previousSession);
    QVERIFY(report.wasArmed);
    QCOMPARE(report.runLog, QStringLiteral("/logs/run.csv"));
    QCOMPARE(report.sent, QStringList({"H2_8500.1 SetSettingValue 0 → H2_8500.1>breaker @SetSettingValue Ok:",
                                       "NO_8500.1 SetSettingValue 0 → System>breaker @SetSettingValue Er: NO_8500 is down."}));
    QVERIFY(report.summary().startsWith(QStringLiteral("the breaker sent H2_8500.1 SetSettingValue 0 → ")));
    QCOMPARE(breaker.lastSent(), "breaker setcmd " + safeList);

    // Reported once: a loss while not armed fires nothing and asks nothing.
    breaker.answer(QStringLiteral("Ok:"));
    breaker.answer(QStringLiteral("Er: No list."));
    // Refused, because listcmd gave back no list. From here a loss fires nothing, the next login
    // goes straight to setcmd without listlog, and the report count stays at one.
    QCOMPARE(safe.state(), SafeOnLoss::State::Refused);
    safe.linkDown();
    QCOMPARE(fired.count(), 1);
    breaker.sent.clear();
    safe.linkUp();
    breaker.answer(QStringLiteral("nice to meet you."));
    QCOMPARE(breaker.lastSent(), "breaker setcmd " + safeList);
    QCOMPARE(reported.count(), 1);
}

void tst_SafeOnLoss::uncleanEndFromTheRecord_data()
{
    QTest::addColumn<bool>("armed");
    QTest::addColumn<QString>("listlog"); // noAnswer: never answered
    QTest::addColumn<QString>("summary");

    QTest::newRow("armed") << true << "H2_8500.1 SetSettingValue 0\tH2_8500.1>breaker @SetSettingValue Ok:"
                           << "the breaker sent H2_8500.1 SetSettingValue 0 → H2_8500.1>breaker @SetSettingValue Ok:";
    QTest::newRow("armed, breaker restarted since") << true << "Er: No list."
                                                     << "the breaker sent nothing it could report (Er: No list.)";
    QTest::newRow("armed, listlog unanswered") << true << noAnswer
                                                << "the breaker sent something Ostrelle could not learn: listlog "
                                                   "was not answered";
    QTest::newRow("not armed") << false << QString()
                               << "no breaker was armed: the controllers kept the set-points they last received";
}

void tst_SafeOnLoss::uncleanEndFromTheRecord()
{
    QFETCH(bool, armed);
    QFETCH(QString, listlog);
    QFETCH(QString, summary);

    QTemporaryDir dir;
    // The record path is built from a directory and the client name; both sessions below share it.
    const QString path = SafeOnLoss::recordFileFor(dir.path(), QStringLiteral("Ostrelle"));
    const QDateTime start(QDate(2024, 5, 1), QTime(9, 0));
    {
        // This first object is destroyed at the end of the block without closedCleanly, so its
        // record still shows a run in progress.
        SafeOnLoss first;
        QVERIFY(first.setSafeState(safeLines));
        first.setRecordFile(path);
        Breaker breaker(first);
        if (armed)
            breaker.arm();
        first.runStarted(QStringLiteral("/logs/run.csv"), start);
        // Gone here without closedCleanly(), as a killed process goes.
    }
    SafeOnLoss second;
    QVERIFY(second.setSafeState(safeLines));
    second.setRecordFile(path);
    QSignalSpy reported(&second, &SafeOnLoss::lossReported);
    Breaker breaker(second);
    second.linkUp();
    breaker.answer(QStringLiteral("nice to meet you."));
    // listlog is sent only when the record says the breaker was armed; the unarmed row is reported
    // without asking the breaker.
    if (armed) {
        QCOMPARE(breaker.lastSent(), QStringLiteral("breaker listlog Ostrelle"));
        breaker.answer(listlog);
    }
    QCOMPARE(reported.count(), 1);
    const LossReport report = reported.first().at(0).value<LossReport>();
    QVERIFY(report.previousSession);
    QCOMPARE(report.wasArmed, armed);
    QCOMPARE(report.runLog, QStringLiteral("/logs/run.csv"));
    QCOMPARE(report.runStart, start);
    QCOMPARE(report.summary(), summary);
    // After the report, the new list goes out as usual.
    QCOMPARE(breaker.lastSent(), "breaker setcmd " + safeList);

    // Closed cleanly: the third start has nothing to report.
    second.closedCleanly();
    SafeOnLoss third;
    third.setRecordFile(path);
    QSignalSpy none(&third, &SafeOnLoss::lossReported);
    Breaker again(third);
    third.linkUp();
    again.answer(QStringLiteral("nice to meet you."));
    QVERIFY(none.isEmpty());
    QVERIFY(!again.lines().contains(QStringLiteral("breaker listlog Ostrelle")));
}

void tst_SafeOnLoss::disarm_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("ok");

    QTest::newRow("Ok") << "Ok:" << true;
    QTest::newRow("refused") << "Er: Busy." << false;
    QTest::newRow("garbage") << "maybe" << false;
    QTest::newRow("no answer") << noAnswer << false;
}

void tst_SafeOnLoss::disarm()
{
    QFETCH(QString, reply);
    QFETCH(bool, ok);

    SafeOnLoss safe;
    QVERIFY(safe.setSafeState(safeLines));
    Breaker breaker(safe);
    breaker.arm();
    QSignalSpy done(&safe, &SafeOnLoss::disarmed);
    safe.disarm();
    QCOMPARE(breaker.lastSent(), QStringLiteral("breaker resetcmd"));
    // disarm sends resetcmd with a 2000 ms answer timer, shorter than the 3000 ms used for the
    // handshake.
    QCOMPARE(safe.answerTimer()->interval(), 2000);
    QVERIFY(done.isEmpty());
    breaker.answer(reply);
    // disarmed is emitted exactly once, with true only for "Ok:". Only then is the state Disarmed;
    // refusal, garbage or silence leave the breaker not disarmed, and a non-empty reason comes
    // with the signal.
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.first().at(0).toBool(), ok);
    QCOMPARE(safe.state() == SafeOnLoss::State::Disarmed, ok);
    if (!ok) {
        QVERIFY(!done.first().at(1).toString().isEmpty());
        // Cancelled after that: armed again.
        safe.rearm();
        QCOMPARE(breaker.lastSent(), QStringLiteral("breaker hello"));
    }
}

QTEST_GUILESS_MAIN(tst_SafeOnLoss)
#include "tst_safeonloss.moc"
