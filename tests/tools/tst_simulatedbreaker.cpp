// The simulator's node "breaker" over real loopback connections: its requests and replies, its firing
// once at a caller's disconnect, lists kept per caller, and a breaker that leaves and returns.

#include <QtTest>

#include "simulatedbreaker.h"
#include "simulatedflowcontroller.h"
#include "simfixture.h"
#include "starssimulator.h"

#include <memory>

namespace {


// In the source text, "\\t" is a backslash followed by t, not a tab character. The breaker treats
// it as the separator between two entries, each of which sets a flow controller to 0.
const QByteArray safeList = "H2_8500.1 SetSettingValue 0\\tO2_8500.1 SetSettingValue 0";

} // namespace

class tst_SimulatedBreaker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void requests_data();
    void requests();
    void firesOnceAtDisconnect();
    void listsAreKeptPerCaller();
    void pausesAndAbsentNodes();
    void leavesAndReturns();
    void switchedOff();

private:
    // Logs in to the simulator and returns true only if the handshake completes with the expected
    // replies.
    bool login(QTcpSocket &socket, const QByteArray &node);
    // Sends one line and returns the single reply line that follows it.
    QByteArray ask(QTcpSocket &socket, const QByteArray &line);

    // A fresh simulator for each test, built in init() and destroyed in cleanup(), so no breaker
    // list or log carries over from one test to the next.
    std::unique_ptr<StarsSimulator> sim;
    // Each line the simulator reports through lineReceived, as a pair of node name and line text.
    QList<QPair<QString, QString>> received;
};

void tst_SimulatedBreaker::init()
{
    // Two callers are registered with the same key. The challenge 3 is the first line login()
    // expects to read. Listening on port 0 takes any free port, and login() reads that port back
    // through serverPort().
    sim.reset(new StarsSimulator);
    sim->setKeys(QStringLiteral("Ostrelle"), {QStringLiteral("k0")});
    sim->setKeys(QStringLiteral("Bench2"), {QStringLiteral("k0")});
    sim->setChallenge(3);
    sim->setTimeConstant(0);
    received.clear();
    connect(sim.get(), &StarsSimulator::lineReceived, this,
            [this](const QString &node, const QString &line) { received.append({node, line}); });
    QVERIFY2(sim->listen(QHostAddress::LocalHost, 0), qPrintable(sim->errorString()));
}

void tst_SimulatedBreaker::cleanup()
{
    sim.reset();
}

// The handshake: read the challenge line "3", send the node name with its key, and expect
// "System>NODE Ok:" back. Any other line at either step makes the login fail.
bool tst_SimulatedBreaker::login(QTcpSocket &socket, const QByteArray &node)
{
    socket.connectToHost(QHostAddress::LocalHost, sim->serverPort());
    if (nextLine(socket) != "3")
        return false;
    socket.write(node + " k0\n");
    return nextLine(socket) == "System>" + node + " Ok:";
}

// Assumes every request gets exactly one reply line; a request that gets none leaves ask()
// returning whatever nextLine gives when no line comes.
QByteArray tst_SimulatedBreaker::ask(QTcpSocket &socket, const QByteArray &line)
{
    socket.write(line + '\n');
    return nextLine(socket);
}

// Each row sends its lines in order over one login. Only the last reply is compared, and each
// reply is addressed "breaker>CALLER @word".
void tst_SimulatedBreaker::requests_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("lastReply");

    QTest::newRow("hello") << QByteArrayList{"breaker hello"} << QByteArray("breaker>Ostrelle @hello nice to meet you.");
    QTest::newRow("getversion") << QByteArrayList{"breaker getversion"}
                                << QByteArray("breaker>Ostrelle @getversion " + SimulatedBreaker::version);
    QTest::newRow("help") << QByteArrayList{"breaker help"}
                          << QByteArray("breaker>Ostrelle @help hello getversion help setcmd addcmd resetcmd listcmd listlog");
    // The setcmd reply echoes the list exactly as it was sent, escaped "\\t" included, and then
    // adds "Ok:".
    QTest::newRow("setcmd, \\t") << QByteArrayList{"breaker setcmd " + safeList}
                                 << QByteArray("breaker>Ostrelle @setcmd " + safeList + " Ok:");
    // listcmd returns the stored entries joined by real tab characters, even when they were sent
    // separated by "\\t".
    QTest::newRow("listcmd joins by tabs")
        << QByteArrayList{"breaker setcmd " + safeList, "breaker listcmd"}
        << QByteArray("breaker>Ostrelle @listcmd H2_8500.1 SetSettingValue 0\tO2_8500.1 SetSettingValue 0");
    QTest::newRow("a real tab separates too")
        << QByteArrayList{"breaker setcmd H2_8500.1 SetSettingValue 0\tCO_8500.1 SetSettingValue 0", "breaker listcmd"}
        << QByteArray("breaker>Ostrelle @listcmd H2_8500.1 SetSettingValue 0\tCO_8500.1 SetSettingValue 0");
    QTest::newRow("setcmd replaces")
        << QByteArrayList{"breaker setcmd " + safeList, "breaker setcmd He_8500.1 GetValue", "breaker listcmd"}
        << QByteArray("breaker>Ostrelle @listcmd He_8500.1 GetValue");
    // A bare number such as 500 is kept as an entry of its own, between the commands on either
    // side of it.
    QTest::newRow("addcmd appends")
        << QByteArrayList{"breaker setcmd He_8500.1 GetValue", "breaker addcmd 500\\tNO_8500.1 SetSettingValue 0",
                          "breaker listcmd"}
        << QByteArray("breaker>Ostrelle @listcmd He_8500.1 GetValue\t500\tNO_8500.1 SetSettingValue 0");
    // An entry that names a node but gives no command refuses the whole list, and the reply names
    // the bad entry.
    QTest::newRow("an entry without a command")
        << QByteArrayList{"breaker setcmd H2_8500.1 SetSettingValue 0\\tO2_8500.1"}
        << QByteArray("breaker>Ostrelle @setcmd H2_8500.1 SetSettingValue 0\\tO2_8500.1 Er: Command invalid. O2_8500.1");
    QTest::newRow("an invalid list leaves the old one")
        << QByteArrayList{"breaker setcmd He_8500.1 GetValue", "breaker setcmd nonsense", "breaker listcmd"}
        << QByteArray("breaker>Ostrelle @listcmd He_8500.1 GetValue");
    QTest::newRow("resetcmd") << QByteArrayList{"breaker setcmd " + safeList, "breaker resetcmd", "breaker listcmd"}
                              << QByteArray("breaker>Ostrelle @listcmd Er: No list.");
    QTest::newRow("listcmd without a list") << QByteArrayList{"breaker listcmd"}
                                            << QByteArray("breaker>Ostrelle @listcmd Er: No list.");
    QTest::newRow("listlog without a log") << QByteArrayList{"breaker listlog Ostrelle"}
                                           << QByteArray("breaker>Ostrelle @listlog Ostrelle Er: No list.");
    // A line sent under a dotted sub-name of the caller is answered to the caller's base name. The
    // list it sets is the one the following plain listcmd reads back.
    QTest::newRow("sub-name is the same caller")
        << QByteArrayList{"Ostrelle.2>breaker setcmd He_8500.1 GetValue", "breaker listcmd"}
        << QByteArray("breaker>Ostrelle @listcmd He_8500.1 GetValue");
}

// No reply may be noLine; on failure, the line that went unanswered is printed.
void tst_SimulatedBreaker::requests()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, lastReply);

    QTcpSocket socket;
    QVERIFY(login(socket, "Ostrelle"));
    QByteArray reply;
    for (const QByteArray &line : lines) {
        reply = ask(socket, line);
        QVERIFY2(reply != noLine, line.constData());
    }
    QCOMPARE(reply, lastReply);
}

// H2 is set to 10 and He to 50. The list names only H2 and O2, so after the caller drops, H2 must
// go to 0 while He stays at 50.
void tst_SimulatedBreaker::firesOnceAtDisconnect()
{
    sim->flowController(QStringLiteral("H2_8500"))->handleCommand(QStringLiteral("SetSettingValue"), QStringLiteral("10"));
    sim->flowController(QStringLiteral("He_8500"))->handleCommand(QStringLiteral("SetSettingValue"), QStringLiteral("50"));
    {
        QTcpSocket socket;
        QVERIFY(login(socket, "Ostrelle"));
        QCOMPARE(ask(socket, "breaker setcmd " + safeList), "breaker>Ostrelle @setcmd " + safeList + " Ok:");
        socket.abort();
    }
    // The list runs asynchronously after the disconnect, so the test waits with QTRY until the
    // value changes and until the breaker has stopped firing.
    QTRY_COMPARE(sim->flowController(QStringLiteral("H2_8500"))->settingValue(), 0.0);
    QTRY_VERIFY(!sim->breaker()->isFiring());
    QCOMPARE(sim->flowController(QStringLiteral("He_8500"))->settingValue(), 50.0);
    QStringList sent;
    // Only lines the breaker node itself sent. The first one is a flgon naming the caller that
    // left, and it comes before the listed commands.
    for (const auto &entry : qAsConst(received)) {
        if (entry.first == QLatin1String("breaker"))
            sent << entry.second;
    }
    QCOMPARE(sent, QStringList({"System flgon Ostrelle", "H2_8500.1 SetSettingValue 0", "O2_8500.1 SetSettingValue 0"}));

    // The log holds each command and its reply; the list is gone, so a second loss sends nothing.
    QTcpSocket again;
    QVERIFY(login(again, "Ostrelle"));
    QCOMPARE(ask(again, "breaker listlog"),
             QByteArray("breaker>Ostrelle @listlog H2_8500.1 SetSettingValue 0\tH2_8500.1>breaker @SetSettingValue Ok:"
                        "\tO2_8500.1 SetSettingValue 0\tO2_8500.1>breaker @SetSettingValue Ok:"));
    // The list was used up when it fired.
    QCOMPARE(ask(again, "breaker listcmd"), QByteArray("breaker>Ostrelle @listcmd Er: No list."));
    // From this point received must stay empty: after the second disconnect, and 50 ms of waiting
    // past the moment no node is connected, the breaker must have sent nothing.
    received.clear();
    again.abort();
    QTRY_VERIFY(sim->connectedNodes().isEmpty());
    QTest::qWait(50);
    QVERIFY2(received.isEmpty(), qPrintable(received.value(0).second));
}

// Lists belong to the caller that set them: a resetcmd from the second caller leaves the first
// caller's list as it was.
void tst_SimulatedBreaker::listsAreKeptPerCaller()
{
    QTcpSocket first, second;
    QVERIFY(login(first, "Ostrelle"));
    QVERIFY(login(second, "Bench2"));
    QCOMPARE(ask(first, "breaker setcmd H2_8500.1 SetSettingValue 0"),
             QByteArray("breaker>Ostrelle @setcmd H2_8500.1 SetSettingValue 0 Ok:"));
    QCOMPARE(ask(second, "breaker setcmd CO_8500.1 SetSettingValue 0"),
             QByteArray("breaker>Bench2 @setcmd CO_8500.1 SetSettingValue 0 Ok:"));
    QCOMPARE(ask(second, "breaker resetcmd"), QByteArray("breaker>Bench2 @resetcmd Ok:"));
    QCOMPARE(ask(first, "breaker listcmd"), QByteArray("breaker>Ostrelle @listcmd H2_8500.1 SetSettingValue 0"));

    // Bench2 leaves with no list: nothing is sent. Ostrelle's list fires only for Ostrelle.
    sim->flowController(QStringLiteral("H2_8500"))->handleCommand(QStringLiteral("SetSettingValue"), QStringLiteral("3"));
    second.abort();
    QTRY_COMPARE(sim->connectedNodes(), QStringList{QStringLiteral("Ostrelle")});
    // The second caller left with no list, so H2 keeps the value 3 it was given.
    QCOMPARE(sim->flowController(QStringLiteral("H2_8500"))->settingValue(), 3.0);
    first.abort();
    // When the first caller leaves, its own list fires and H2 goes to 0.
    QTRY_COMPARE(sim->flowController(QStringLiteral("H2_8500"))->settingValue(), 0.0);
    // The second caller's list never ran, so its log is empty.
    QCOMPARE(sim->breaker()->log("Bench2"), QList<QByteArray>());
}

// With CO_8500 marked absent, the list sets CO, then has the entry 20, then sets NO. The log
// records the system's "is down" error for CO and then goes on to NO, so one failed entry does not
// stop the list. The 20 entry leaves no line in the log.
void tst_SimulatedBreaker::pausesAndAbsentNodes()
{
    QVERIFY(sim->setControllerPresent(QStringLiteral("CO_8500"), false));
    {
        QTcpSocket socket;
        QVERIFY(login(socket, "Ostrelle"));
        QCOMPARE(ask(socket, "breaker setcmd CO_8500.1 SetSettingValue 0\\t20\\tNO_8500.1 SetSettingValue 0"),
                 QByteArray("breaker>Ostrelle @setcmd CO_8500.1 SetSettingValue 0\\t20\\tNO_8500.1 SetSettingValue 0 Ok:"));
        socket.abort();
    }
    // Waiting first for a non-empty log and then for firing to end makes sure the whole list has
    // run before the log is compared.
    QTRY_VERIFY(!sim->breaker()->log("Ostrelle").isEmpty());
    QTRY_VERIFY(!sim->breaker()->isFiring());
    QCOMPARE(sim->breaker()->log("Ostrelle"),
             QList<QByteArray>({"CO_8500.1 SetSettingValue 0", "System>breaker @SetSettingValue Er: CO_8500 is down.",
                                "NO_8500.1 SetSettingValue 0", "NO_8500.1>breaker @SetSettingValue Ok:"}));
}

// The flgon request registers the caller for breaker events. After that, dropping the breaker
// sends the caller _Disconnected and returning it sends _Connected. In between, requests to the
// breaker are answered by System with "breaker is down."
void tst_SimulatedBreaker::leavesAndReturns()
{
    QTcpSocket socket;
    QVERIFY(login(socket, "Ostrelle"));
    QCOMPARE(ask(socket, "System flgon breaker"), QByteArray("System>Ostrelle @flgon Ok:"));
    QCOMPARE(ask(socket, "breaker setcmd " + safeList), "breaker>Ostrelle @setcmd " + safeList + " Ok:");

    QCOMPARE(sim->control(QStringLiteral("drop breaker")), QStringLiteral("breaker is gone"));
    QCOMPARE(nextLine(socket), QByteArray("breaker>Ostrelle _Disconnected"));
    QCOMPARE(ask(socket, "breaker hello"), QByteArray("System>Ostrelle @hello Er: breaker is down."));
    QCOMPARE(sim->control(QStringLiteral("return breaker")), QStringLiteral("breaker is back"));
    QCOMPARE(nextLine(socket), QByteArray("breaker>Ostrelle _Connected"));
    // A new breaker process: the list is gone and has to be set again.
    QCOMPARE(ask(socket, "breaker listcmd"), QByteArray("breaker>Ostrelle @listcmd Er: No list."));
}

// When disabled, breaker() is null and System answers for it. After it is enabled again on the
// same connection, a refusing breaker answers setcmd with "Er: Refused." instead of storing the
// list.
void tst_SimulatedBreaker::switchedOff()
{
    sim->setBreakerEnabled(false);
    QVERIFY(!sim->breaker());
    QTcpSocket socket;
    QVERIFY(login(socket, "Ostrelle"));
    QCOMPARE(ask(socket, "breaker hello"), QByteArray("System>Ostrelle @hello Er: breaker is down."));

    sim->setBreakerEnabled(true);
    sim->breaker()->setRefusing(true);
    QCOMPARE(ask(socket, "breaker setcmd " + safeList), "breaker>Ostrelle @setcmd " + safeList + " Er: Refused.");
}

QTEST_GUILESS_MAIN(tst_SimulatedBreaker)
#include "tst_simulatedbreaker.moc"
