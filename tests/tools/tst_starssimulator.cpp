/*
 * Tests a StarsSimulator created inside the test process. init builds a fresh server for every
 * test, with keys for several names, a fixed first number of 7, and a listening socket on a free
 * local port; cleanup destroys it so no state carries over between tests. open reads the number,
 * login answers it and expects the exact Ok line, and expectNothingMore sends a request with a
 * known reply that must be the very next line, which shows nothing else was queued. The tests
 * cover key checks, line routing and sender checks, subscriptions and events, limits on line
 * length and pending output, control commands, faults and delayed replies.
 */
#include <QtTest>

#include "files.h"
#include "simulatedflowcontroller.h"
#include "simfixture.h"
#include "starssimulator.h"

#include <memory>

namespace {


// Only '\n' is appended; rows that test CR LF put the '\r' in the line themselves.
void sendLine(QTcpSocket &socket, const QByteArray &line)
{
    socket.write(line + '\n');
}

} // namespace

// The tests below use the public interface of StarsSimulator and its sockets, one fresh server per
// test.
class tst_StarsSimulator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keyExchange_data();
    void keyExchange();
    void keysFromFolder();
    void secondLoginUnderTheSameNameRefused();
    void routing_data();
    void routing();
    void setThenGetSettingValue();
    void changedValueEvents();
    void betweenClients();
    void overlongLines_data();
    void overlongLines();
    void overlongAnswerRefused();
    void clientThatDoesNotReadIsDropped();
    void gettime();
    void controllerLeavesAndReturns();
    void mutedServerAnswersLater();
    void controlCommands_data();
    void controlCommands();
    void faults_data();
    void faults();
    void lateReplies();

private:
    // Connects and reads the number; the caller answers it.
    bool open(QTcpSocket &socket);
    // Returns true only when open sees the number and the reply to the answer is exactly "System>"
    // + node + " Ok:".
    bool login(QTcpSocket &socket, const QByteArray &node, const QByteArray &key);
    // A request whose answer is known: when it comes next, nothing else was sent before it.
    void expectNothingMore(QTcpSocket &socket, const QByteArray &node);

    // Owned by the test object; reset in init and cleanup so each test starts with an untouched
    // server.
    std::unique_ptr<StarsSimulator> sim;
};

void tst_StarsSimulator::init()
{
    sim.reset(new StarsSimulator);
    // Ostrelle has three keys, so the number decides the index. term2 has one, so any number picks
    // it. "empty" has none, so no answer can log in under that name.
    sim->setKeys(QStringLiteral("Ostrelle"), {QStringLiteral("k0"), QStringLiteral("k1"), QStringLiteral("k2")});
    sim->setKeys(QStringLiteral("term2"), {QStringLiteral("t0")});
    sim->setKeys(QStringLiteral("empty"), {});
    // Names a client may not take even with a key.
    sim->setKeys(QStringLiteral("System"), {QStringLiteral("k1")});
    sim->setKeys(QStringLiteral("H2_8500"), {QStringLiteral("k1")});
    // A fixed number lets open compare against "7" and makes the expected key known in advance.
    sim->setChallenge(7);
    QVERIFY2(sim->listen(QHostAddress::LocalHost, 0), qPrintable(sim->errorString()));
}

void tst_StarsSimulator::cleanup()
{
    // Destroying the server closes its listening socket before the next test creates a new one.
    sim.reset();
}

bool tst_StarsSimulator::open(QTcpSocket &socket)
{
    socket.connectToHost(QHostAddress::LocalHost, sim->serverPort());
    return nextLine(socket) == "7";
}

bool tst_StarsSimulator::login(QTcpSocket &socket, const QByteArray &node, const QByteArray &key)
{
    if (!open(socket))
        return false;
    sendLine(socket, node + ' ' + key);
    return nextLine(socket) == "System>" + node + " Ok:";
}

void tst_StarsSimulator::expectNothingMore(QTcpSocket &socket, const QByteArray &node)
{
    // The reply to GetVersion is fixed, so if any other line were pending it would arrive first
    // and the comparison would fail.
    sendLine(socket, "He_8500.9 GetVersion");
    QCOMPARE(nextLine(socket), "He_8500.9>" + node + " @GetVersion 1.0");
}

// Each row is a reply to the number 7 and whether the server must accept it.
void tst_StarsSimulator::keyExchange_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("accepted");

    // The number is 7 and Ostrelle has three keys: 7 modulo 3 picks the second.
    QTest::newRow("right key") << QByteArray("Ostrelle k1") << true;
    // Leading and trailing blanks, tabs between the words, and a trailing CR are all ignored.
    QTest::newRow("CR LF and extra blanks") << QByteArray("  Ostrelle \t k1 \r") << true;
    QTest::newRow("key at another position") << QByteArray("Ostrelle k0") << false;
    QTest::newRow("key of another node") << QByteArray("Ostrelle t0") << false;
    QTest::newRow("unknown node") << QByteArray("nobody k1") << false;
    QTest::newRow("node without keys") << QByteArray("empty k1") << false;
    QTest::newRow("no key") << QByteArray("Ostrelle") << false;
    // The answer must have exactly two words; a third word is refused even after a correct key.
    QTest::newRow("one word too many") << QByteArray("Ostrelle k1 k2") << false;
    QTest::newRow("empty line") << QByteArray("") << false;
    QTest::newRow("the server's own name") << QByteArray("System k1") << false;
    QTest::newRow("a simulated node's name") << QByteArray("H2_8500 k1") << false;
    QTest::newRow("name with a sub-name") << QByteArray("Ostrelle.1 k1") << false;
}

// An accepted answer gives the Ok line, one nodeConnected signal and the node in connectedNodes. A
// refused answer gives an error line with an empty receiver, after which the server closes the
// connection with nothing more to read.
void tst_StarsSimulator::keyExchange()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, accepted);

    QSignalSpy connected(sim.get(), &StarsSimulator::nodeConnected);
    QTcpSocket socket;
    QVERIFY(open(socket));
    sendLine(socket, answer);
    if (accepted) {
        QCOMPARE(nextLine(socket), QByteArray("System>Ostrelle Ok:"));
        QCOMPARE(connected.count(), 1);
        QCOMPARE(sim->connectedNodes(), QStringList{QStringLiteral("Ostrelle")});
        expectNothingMore(socket, "Ostrelle");
    } else {
        QCOMPARE(nextLine(socket), QByteArray("System> Er: Bad node name or key"));
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(socket.bytesAvailable(), qint64(0));
        QCOMPARE(connected.count(), 0);
        QVERIFY(sim->connectedNodes().isEmpty());
    }
}

// Each *.key file names a node by its base name and holds keys separated by any whitespace. A bad
// base name or an empty file gives a warning, and files with other extensions are skipped without
// one.
void tst_StarsSimulator::keysFromFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto write = [&](const QString &name, const QByteArray &text) { QVERIFY(writeFileBytes(dir.filePath(name), text)); };
    // This file holds the four keys a, b, c and d, separated by a newline, a tab, blanks and CR
    // LF.
    write(QStringLiteral("Bench.key"), "a\nb\tc   d\r\n\n");
    write(QStringLiteral("Quiet.key"), " \n");
    // A dot in the base name makes the name invalid: it gets a warning and no node.
    write(QStringLiteral("bad.name.key"), "x");
    // Not a .key file, so it is skipped silently; that is why exactly two warnings are expected.
    write(QStringLiteral("notes.txt"), "y");

    StarsSimulator server;
    QStringList warnings;
    QString error;
    QVERIFY2(server.loadKeyDirectory(dir.path(), &error, &warnings), qPrintable(error));
    // Quiet is listed even though its file is blank; its warning shows it holds no keys.
    QCOMPARE(server.keyNodes(), (QStringList{QStringLiteral("Bench"), QStringLiteral("Quiet")}));
    QCOMPARE(warnings.size(), 2);
    QVERIFY2(warnings.filter(QStringLiteral("bad.name.key")).size() == 1, qPrintable(warnings.join('|')));
    QVERIFY2(warnings.filter(QStringLiteral("Quiet.key holds no keys")).size() == 1, qPrintable(warnings.join('|')));

    // Four keys in the file, whatever separates them: number 5 picks the second.
    server.setChallenge(5);
    QVERIFY(server.listen());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QCOMPARE(nextLine(socket), QByteArray("5"));
    sendLine(socket, "Bench b");
    QCOMPARE(nextLine(socket), QByteArray("System>Bench Ok:"));

    // A missing folder makes loading fail, with the bad path named in the error text.
    QVERIFY(!server.loadKeyDirectory(dir.filePath(QStringLiteral("missing")), &error));
    QVERIFY(error.contains(QLatin1String("missing")));
}

void tst_StarsSimulator::secondLoginUnderTheSameNameRefused()
{
    QSignalSpy disconnected(sim.get(), &StarsSimulator::nodeDisconnected);
    QTcpSocket first;
    QVERIFY(login(first, "Ostrelle", "k1"));

    QTcpSocket second;
    QVERIFY(open(second));
    sendLine(second, "Ostrelle k1");
    // The name is taken while the first connection is alive, so even the right key is refused.
    QCOMPARE(nextLine(second), QByteArray("System> Er: Bad node name or key"));
    QTRY_COMPARE(second.state(), QAbstractSocket::UnconnectedState);

    // The first connection is untouched and keeps its replies.
    expectNothingMore(first, "Ostrelle");
    QCOMPARE(disconnected.count(), 0);

    // Once it has gone, the name is free again.
    first.disconnectFromHost();
    // The disconnect reaches the server only through the event loop, hence QTRY. The signal
    // carries the node name.
    QTRY_COMPARE(disconnected.count(), 1);
    QCOMPARE(disconnected.at(0).at(0).toString(), QStringLiteral("Ostrelle"));
    QTcpSocket third;
    QVERIFY(login(third, "Ostrelle", "k1"));
}

// Each row is one line from Ostrelle and the single reply it must get.
void tst_StarsSimulator::routing_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("present value") << QByteArray("H2_8500.1 GetPresentValue")
                                   << QByteArray("H2_8500.1>Ostrelle @GetPresentValue 0");
    // One row per flow-controller node, built from the server's own list, so every simulated
    // controller is checked for GetSettingValue.
    for (const QString &node : StarsSimulator::flowControllerNodes()) {
        const QByteArray name = node.toLatin1() + ".1";
        QTest::newRow(qPrintable(node)) << name + " GetSettingValue" << name + ">Ostrelle @GetSettingValue 0";
    }
    QTest::newRow("node without sub-name") << QByteArray("CO_8500 GetValue") << QByteArray("CO_8500>Ostrelle @GetValue 0");
    // A client may name itself as sender with a sub-name, and the reply is addressed to that
    // sub-name.
    QTest::newRow("own name as sender, with a sub-name")
        << QByteArray("Ostrelle.2>NO_8500.1 GetValue") << QByteArray("NO_8500.1>Ostrelle.2 @GetValue 0");
    QTest::newRow("CR LF, tabs and blanks") << QByteArray("  O2_8500.1\tGetValue  \r")
                                            << QByteArray("O2_8500.1>Ostrelle @GetValue 0");
    QTest::newRow("unknown word") << QByteArray("H2_8500.1 Frobnicate")
                                  << QByteArray("H2_8500.1>Ostrelle @Frobnicate Er: Unknown command");
    QTest::newRow("absent receiver") << QByteArray("nobody.1 GetValue")
                                     << QByteArray("System>Ostrelle @GetValue Er: nobody.1 is down.");
    // Naming another client as sender is refused by System, and the command is not carried out.
    QTest::newRow("another node as sender") << QByteArray("term2>H2_8500.1 SetSettingValue 5")
                                            << QByteArray("System>Ostrelle @SetSettingValue Er: Bad sender term2.");
    // The sender must equal the client's name exactly; a name that merely starts with it is
    // refused.
    QTest::newRow("sender name that only starts like ours")
        << QByteArray("Ostrelle2>H2_8500.1 SetSettingValue 5")
        << QByteArray("System>Ostrelle @SetSettingValue Er: Bad sender Ostrelle2.");
    QTest::newRow("simulated node as sender") << QByteArray("H2_8500.1>H2_8500.1 SetSettingValue 5")
                                              << QByteArray("System>Ostrelle @SetSettingValue Er: Bad sender H2_8500.1.");
    // With no command word there is no @word to quote, so the error has none.
    QTest::newRow("no command word") << QByteArray("H2_8500.1") << QByteArray("System>Ostrelle Er: Malformed line.");
    QTest::newRow("empty receiver") << QByteArray("Ostrelle> GetValue")
                                    << QByteArray("System>Ostrelle @GetValue Er: Malformed line.");
    QTest::newRow("two senders") << QByteArray("Ostrelle>H2_8500.1>x GetValue")
                                 << QByteArray("System>Ostrelle @GetValue Er: Malformed line.");
    QTest::newRow("subscribe") << QByteArray("System flgon H2_8500.1") << QByteArray("System>Ostrelle @flgon Ok:");
    QTest::newRow("unsubscribe") << QByteArray("System flgoff H2_8500.1") << QByteArray("System>Ostrelle @flgoff Ok:");
    QTest::newRow("subscribe to an absent node") << QByteArray("System flgon nobody")
                                                 << QByteArray("System>Ostrelle @flgon Er: nobody is down.");
    QTest::newRow("subscribe to nothing") << QByteArray("System flgon")
                                          << QByteArray("System>Ostrelle @flgon Er: One node name expected.");
    QTest::newRow("hello") << QByteArray("System hello") << QByteArray("System>Ostrelle @hello Nice to meet you.");
    // The expected list is in byte order and includes the logged-in client as well as the
    // controllers.
    QTest::newRow("listnodes") << QByteArray("System listnodes")
                               << QByteArray("System>Ostrelle @listnodes C3H6_8500 CO_8500 H2_8500 He_8500 NO_8500 "
                                             "O2_8500 Ostrelle");
    QTest::newRow("unknown server word") << QByteArray("System shutdown")
                                         << QByteArray("System>Ostrelle @shutdown Er: Unknown command.");
}

void tst_StarsSimulator::routing()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, reply);

    QTcpSocket socket;
    QVERIFY(login(socket, "Ostrelle", "k1"));
    // The spy is attached after login, so only the row's line and the GetVersion request are
    // counted.
    QSignalSpy received(sim.get(), &StarsSimulator::lineReceived);
    sendLine(socket, line);
    QCOMPARE(nextLine(socket), reply);
    expectNothingMore(socket, "Ostrelle");

    // Two lines: the row's line and the GetVersion request from expectNothingMore. The first
    // argument is the sender's name.
    QCOMPARE(received.count(), 2);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("Ostrelle"));
    // No row may reach a controller's set value: a refused line must not have been carried out.
    for (const QString &node : StarsSimulator::flowControllerNodes())
        QCOMPARE(sim->flowController(node)->settingValue(), 0.0);
}

// A valid set value is stored and read back as 12.5. A negative one is refused with "Bad value"
// and leaves the stored value unchanged.
void tst_StarsSimulator::setThenGetSettingValue()
{
    QTcpSocket socket;
    QVERIFY(login(socket, "Ostrelle", "k1"));

    sendLine(socket, "C3H6_8500.1 SetSettingValue 12.5");
    QCOMPARE(nextLine(socket), QByteArray("C3H6_8500.1>Ostrelle @SetSettingValue Ok:"));
    sendLine(socket, "C3H6_8500.1 GetSettingValue");
    QCOMPARE(nextLine(socket), QByteArray("C3H6_8500.1>Ostrelle @GetSettingValue 12.5"));

    sendLine(socket, "C3H6_8500.1 SetSettingValue -3");
    QCOMPARE(nextLine(socket), QByteArray("C3H6_8500.1>Ostrelle @SetSettingValue Er: Bad value -3"));
    sendLine(socket, "C3H6_8500.1 GetSettingValue");
    QCOMPARE(nextLine(socket), QByteArray("C3H6_8500.1>Ostrelle @GetSettingValue 12.5"));
    // Other controllers keep their own values.
    sendLine(socket, "He_8500.1 GetSettingValue");
    QCOMPARE(nextLine(socket), QByteArray("He_8500.1>Ostrelle @GetSettingValue 0"));
}

// A time constant of 0.05 and a 10 ms update period make the present value rise in steps. Each
// step must reach the subscribed client as a strictly larger _ChangedValue until exactly 10
// arrives.
void tst_StarsSimulator::changedValueEvents()
{
    sim->setTimeConstant(0.05);
    sim->setUpdatePeriod(10);
    SimulatedFlowController *h2 = sim->flowController(QStringLiteral("H2_8500"));

    QTcpSocket listener;
    QVERIFY(login(listener, "Ostrelle", "k1"));
    QTcpSocket bystander;
    // The bystander never subscribes and must receive none of the events.
    QVERIFY(login(bystander, "term2", "t0"));

    sendLine(listener, "System flgon H2_8500.1");
    QCOMPARE(nextLine(listener), QByteArray("System>Ostrelle @flgon Ok:"));
    // Events also need SetAutoUpdate 1; controllerLeavesAndReturns shows that no event follows
    // without it.
    sendLine(listener, "H2_8500.1 SetAutoUpdate 1");
    QCOMPARE(nextLine(listener), QByteArray("H2_8500.1>Ostrelle @SetAutoUpdate Ok:"));
    sendLine(listener, "H2_8500.1 SetSettingValue 10");
    QCOMPARE(nextLine(listener), QByteArray("H2_8500.1>Ostrelle @SetSettingValue Ok:"));

    QList<double> values;
    const QByteArray prefix = "H2_8500.1>Ostrelle _ChangedValue ";
    // The loop ends only when a value of exactly 10.0 arrives. Any other kind of line fails the
    // prefix check and stops the test.
    while (values.isEmpty() || values.last() != 10.0) {
        const QByteArray line = nextLine(listener);
        QVERIFY2(line.startsWith(prefix), line.constData());
        bool ok = false;
        values << line.mid(prefix.size()).toDouble(&ok);
        QVERIFY2(ok, line.constData());
        if (values.size() > 1)
            QVERIFY2(values.last() > values.at(values.size() - 2), line.constData());
    }
    // More than two values show intermediate steps rather than a single jump to the set value.
    QVERIFY2(values.size() > 2, "a lag, not a jump");

    // Arrived: the timer is off and no more events follow.
    QVERIFY(!h2->isMoving());
    expectNothingMore(listener, "Ostrelle");
    expectNothingMore(bystander, "term2");

    // Unsubscribed, the next move is not reported.
    sendLine(listener, "System flgoff H2_8500.1");
    QCOMPARE(nextLine(listener), QByteArray("System>Ostrelle @flgoff Ok:"));
    sendLine(listener, "H2_8500.1 SetSettingValue 2");
    QCOMPARE(nextLine(listener), QByteArray("H2_8500.1>Ostrelle @SetSettingValue Ok:"));
    // With no events to read, the controller is polled directly until it stops moving.
    QTRY_VERIFY(!h2->isMoving());
    QCOMPARE(h2->presentValue(), 2.0);
    expectNothingMore(listener, "Ostrelle");
}

void tst_StarsSimulator::betweenClients()
{
    QTcpSocket ostrelle;
    QVERIFY(login(ostrelle, "Ostrelle", "k1"));
    QTcpSocket term2;
    QVERIFY(login(term2, "term2", "t0"));

    // A receiver-only line gets the sender's name in front.
    sendLine(ostrelle, "term2 hello 1  2");
    // Runs of blanks inside the line are collapsed, so "1  2" arrives as "1 2".
    QCOMPARE(nextLine(term2), QByteArray("Ostrelle>term2 hello 1 2"));
    sendLine(term2, "Ostrelle.sub Ping");
    // The receiver's sub-name is kept when the line is delivered.
    QCOMPARE(nextLine(ostrelle), QByteArray("term2>Ostrelle.sub Ping"));

    // A line that names its own sender passes as written.
    sendLine(term2, "term2.x>Ostrelle @hello Ok:");
    QCOMPARE(nextLine(ostrelle), QByteArray("term2.x>Ostrelle @hello Ok:"));

    // Speaking as another client is refused, and the other client hears nothing.
    sendLine(term2, "Ostrelle>Ostrelle SetSettingValue 9");
    QCOMPARE(nextLine(term2), QByteArray("System>term2 @SetSettingValue Er: Bad sender Ostrelle."));
    expectNothingMore(ostrelle, "Ostrelle");

    // A client's events reach the clients that subscribed to it.
    sendLine(ostrelle, "System flgon term2");
    QCOMPARE(nextLine(ostrelle), QByteArray("System>Ostrelle @flgon Ok:"));
    // A line starting with '_' sent to System goes to each subscriber, with the receiver rewritten
    // to that subscriber. This works with or without an explicit sender.
    sendLine(term2, "term2>System _Ready 1");
    QCOMPARE(nextLine(ostrelle), QByteArray("term2>Ostrelle _Ready 1"));
    sendLine(term2, "System _Ready 2");
    QCOMPARE(nextLine(ostrelle), QByteArray("term2>Ostrelle _Ready 2"));
    // The sender of the events gets nothing back for them.
    expectNothingMore(term2, "term2");

    // Gone is down, and a client that listens to the bare name hears it go.
    term2.disconnectFromHost();
    QTRY_COMPARE(sim->connectedNodes(), QStringList{QStringLiteral("Ostrelle")});
    // Ostrelle subscribed to the bare name term2, so it hears term2 disconnect.
    QCOMPARE(nextLine(ostrelle), QByteArray("term2>Ostrelle _Disconnected"));
    sendLine(ostrelle, "term2 hello");
    QCOMPARE(nextLine(ostrelle), QByteArray("System>Ostrelle @hello Er: term2 is down."));
}

// maxLineLength is the limit on a line without its terminator. The CR LF row shows that the '\r'
// is not counted.
void tst_StarsSimulator::overlongLines_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("ending");
    QTest::addColumn<bool>("refused");

    QTest::newRow("at the limit") << StarsSimulator::maxLineLength << QByteArray("\n") << false;
    QTest::newRow("at the limit, CR LF") << StarsSimulator::maxLineLength << QByteArray("\r\n") << false;
    QTest::newRow("one byte over") << StarsSimulator::maxLineLength + 1 << QByteArray("\n") << true;
    // 200000 bytes needs several 64 KiB pieces, so the length is checked across many reads.
    QTest::newRow("far over") << 200000 << QByteArray("\n") << true;
}

void tst_StarsSimulator::overlongLines()
{
    QFETCH(int, length);
    QFETCH(QByteArray, ending);
    QFETCH(bool, refused);

    QTcpSocket socket;
    QVERIFY(login(socket, "Ostrelle", "k1"));
    const QByteArray command = "H2_8500.1 GetValue ";
    // The command prefix counts toward the length, so the whole line before its ending is exactly
    // length bytes long.
    const QByteArray line = command + QByteArray(length - command.size(), 'x');
    // In pieces, as a slow client would send it.
    for (int pos = 0; pos < line.size(); pos += 65536) {
        socket.write(line.mid(pos, 65536));
        // Each piece must leave the socket before the next is written, so the server receives the
        // line piece by piece.
        QVERIFY(QTest::qWaitFor([&] { return socket.bytesToWrite() == 0; }, 5000));
    }
    socket.write(ending);
    // The refusal has no @word and comes once, even though the long line arrived in many pieces.
    QCOMPARE(nextLine(socket), refused ? QByteArray("System>Ostrelle Er: Line too long.")
                                       : QByteArray("H2_8500.1>Ostrelle @GetValue 0"));
    // One answer per line, and the connection goes on.
    expectNothingMore(socket, "Ostrelle");
}

// No newline follows, so the server must refuse the login answer from its length alone and then
// close the connection.
void tst_StarsSimulator::overlongAnswerRefused()
{
    QTcpSocket socket;
    QVERIFY(open(socket));
    socket.write("Ostrelle " + QByteArray(4 * StarsSimulator::maxLineLength, 'k'));
    QCOMPARE(nextLine(socket), QByteArray("System> Er: Bad node name or key"));
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
}

void tst_StarsSimulator::clientThatDoesNotReadIsDropped()
{
    QTcpSocket stuck;
    QVERIFY(login(stuck, "Ostrelle", "k1"));
    QTcpSocket other;
    QVERIFY(login(other, "term2", "t0"));
    QSignalSpy disconnected(sim.get(), &StarsSimulator::nodeDisconnected);

    // Output waits in the server until the event loop sends it; over the limit, the client goes. The
    // error line is 49 bytes, the reply to the other client 32.
    sim->setMaxPendingOutput(40);
    sendLine(stuck, "nobody.1 GetValue");
    QTRY_COMPARE(disconnected.count(), 1);
    QCOMPARE(disconnected.at(0).at(0).toString(), QStringLiteral("Ostrelle"));
    QTRY_COMPARE(stuck.state(), QAbstractSocket::UnconnectedState);
    // Only the dropped client leaves the node list.
    QCOMPARE(sim->connectedNodes(), QStringList{QStringLiteral("term2")});

    // Below the limit, nobody is dropped.
    expectNothingMore(other, "term2");
    QCOMPARE(disconnected.count(), 1);
}

// gettime answers with the date and time as YYYY-MM-DD HH:MM:SS.
void tst_StarsSimulator::gettime()
{
    QTcpSocket socket;
    QVERIFY(login(socket, "Ostrelle", "k1"));
    sendLine(socket, "System gettime");
    const QByteArray line = nextLine(socket);
    const QRegularExpression form(QStringLiteral("^System>Ostrelle @gettime \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    QVERIFY2(form.match(QString::fromLatin1(line)).hasMatch(), line.constData());
}

void tst_StarsSimulator::controllerLeavesAndReturns()
{
    // A time constant of 0 makes a new set value arrive at once, so SetSettingValue 6 gives
    // exactly one _ChangedValue event.
    sim->setTimeConstant(0);
    QTcpSocket ostrelle, term2;
    QVERIFY(login(ostrelle, "Ostrelle", "k1"));
    QVERIFY(login(term2, "term2", "t0"));
    // Ostrelle subscribes to both the sub-name and the bare name, while term2 subscribes only to
    // the sub-name.
    for (const QByteArray &name : {QByteArray("H2_8500.1"), QByteArray("H2_8500")}) {
        sendLine(ostrelle, "System flgon " + name);
        QCOMPARE(nextLine(ostrelle), QByteArray("System>Ostrelle @flgon Ok:"));
    }
    sendLine(term2, "System flgon H2_8500.1");
    QCOMPARE(nextLine(term2), QByteArray("System>term2 @flgon Ok:"));
    sendLine(ostrelle, "H2_8500.1 SetAutoUpdate 1");
    QCOMPARE(nextLine(ostrelle), QByteArray("H2_8500.1>Ostrelle @SetAutoUpdate Ok:"));

    // Gone: only the client that listens to the bare name hears of it; commands get the server's error.
    QVERIFY(sim->setControllerPresent(QStringLiteral("H2_8500"), false));
    QVERIFY(!sim->isControllerPresent(QStringLiteral("H2_8500")));
    QCOMPARE(nextLine(ostrelle), QByteArray("H2_8500>Ostrelle _Disconnected"));
    expectNothingMore(term2, "term2");
    sendLine(ostrelle, "H2_8500.1 GetPresentValue");
    // While the controller is absent, System answers and names the bare node.
    QCOMPARE(nextLine(ostrelle), QByteArray("System>Ostrelle @GetPresentValue Er: H2_8500 is down."));
    // Still listened to while gone, so its return is heard.
    sendLine(ostrelle, "System flgon H2_8500");
    QCOMPARE(nextLine(ostrelle), QByteArray("System>Ostrelle @flgon Ok:"));
    sendLine(ostrelle, "System listnodes");
    // An absent controller is not in listnodes.
    QVERIFY(!nextLine(ostrelle).contains("H2_8500"));

    // Back, switched off and on: it has forgotten the automatic updates.
    QVERIFY(sim->setControllerPresent(QStringLiteral("H2_8500"), true));
    QCOMPARE(nextLine(ostrelle), QByteArray("H2_8500>Ostrelle _Connected"));
    // Coming back resets the controller, so automatic updates are off again.
    QVERIFY(!sim->flowController(QStringLiteral("H2_8500"))->autoUpdate());
    sendLine(ostrelle, "H2_8500.1 SetSettingValue 5");
    QCOMPARE(nextLine(ostrelle), QByteArray("H2_8500.1>Ostrelle @SetSettingValue Ok:"));
    // With automatic updates off, the set value gives no event.
    expectNothingMore(ostrelle, "Ostrelle");
    sendLine(ostrelle, "H2_8500.1 SetAutoUpdate 1");
    QCOMPARE(nextLine(ostrelle), QByteArray("H2_8500.1>Ostrelle @SetAutoUpdate Ok:"));
    sendLine(ostrelle, "H2_8500.1 SetSettingValue 6");
    QCOMPARE(nextLine(ostrelle), QByteArray("H2_8500.1>Ostrelle @SetSettingValue Ok:"));
    // Once, under the name it was first asked for, however many names listen.
    QCOMPARE(nextLine(ostrelle), QByteArray("H2_8500.1>Ostrelle _ChangedValue 6"));
    expectNothingMore(ostrelle, "Ostrelle");

    // An unknown name returns false.
    QVERIFY(!sim->setControllerPresent(QStringLiteral("nobody"), false));
}

// While muted, the server holds back both the reply to a logged-in client and the first number for
// a new connection. Unmuting delivers both.
void tst_StarsSimulator::mutedServerAnswersLater()
{
    QTcpSocket ostrelle;
    QVERIFY(login(ostrelle, "Ostrelle", "k1"));
    sim->setMuted(true);
    sendLine(ostrelle, "System hello");
    QCOMPARE(nextLine(ostrelle, 300), noLine);
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, sim->serverPort());
    QCOMPARE(nextLine(late, 300), noLine);

    sim->setMuted(false);
    QCOMPARE(nextLine(ostrelle), QByteArray("System>Ostrelle @hello Nice to meet you."));
    QCOMPARE(nextLine(late), QByteArray("7"));
}

// Each row runs the before commands, then the command, and checks the start of the answer and the
// resulting state.
void tst_StarsSimulator::controlCommands_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("answer"); // how the answer begins
    QTest::addColumn<bool>("h2Present");
    QTest::addColumn<bool>("muted");

    const QStringList none;
    QTest::newRow("drop") << none << "drop H2_8500" << "H2_8500 is gone" << false << false;
    // Blanks around and between the words are tolerated.
    QTest::newRow("return") << QStringList{"drop H2_8500"} << " return   H2_8500 " << "H2_8500 is back" << true << false;
    QTest::newRow("mute") << none << "mute" << "muted" << true << true;
    QTest::newRow("unmute") << QStringList{"mute"} << "unmute" << "speaking again" << true << false;
    QTest::newRow("no such node") << none << "drop O3_8500" << "error: no simulated controller O3_8500" << true << false;
    QTest::newRow("cut, nobody logged in") << none << "cut Ostrelle" << "error: no client Ostrelle is logged in" << true << false;
    // drop without a node name gets the general unknown-command answer.
    QTest::newRow("no node") << none << "drop" << "error: unknown command" << true << false;
    QTest::newRow("unknown") << none << "explode" << "error: unknown command" << true << false;
    // A blank command gives an empty answer and changes nothing.
    QTest::newRow("blank") << none << "  " << "" << true << false;
}

void tst_StarsSimulator::controlCommands()
{
    QFETCH(QStringList, before);
    QFETCH(QString, command);
    QFETCH(QString, answer);
    QFETCH(bool, h2Present);
    QFETCH(bool, muted);

    for (const QString &c : before)
        sim->control(c);
    const QString given = sim->control(command);
    // An empty answer passes only when an empty one is expected; otherwise it must start with a
    // non-empty expected text.
    QVERIFY2(given.isEmpty() ? answer.isEmpty() : given.startsWith(answer) && !answer.isEmpty(), qPrintable(given));
    QCOMPARE(sim->isControllerPresent(QStringLiteral("H2_8500")), h2Present);
    QCOMPARE(sim->isMuted(), muted);
}

void tst_StarsSimulator::faults_data()
{
    QTest::addColumn<QStringList>("faults"); // as the control command takes them
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<QByteArrayList>("replies"); // what follows "H2_8500.1>Ostrelle "

    // "H2" is accepted for H2_8500. query-error makes the gets, SetAutoUpdate and GetValue fail
    // with the given text, while SetSettingValue still succeeds.
    QTest::newRow("queries answered with an error")
        << QStringList{"fault H2 query-error Busy."}
        << QByteArrayList{"GetSettingValue", "GetPresentValue", "SetAutoUpdate 1", "SetSettingValue 3", "GetValue"}
        << QByteArrayList{"@GetSettingValue Er: Busy.", "@GetPresentValue Er: Busy.", "@SetAutoUpdate Er: Busy.",
                          "@SetSettingValue Ok:", "@GetValue Er: Busy."};
    // With no text given, the refusal reads "Valve stuck.", and the value of 10 set before the
    // fault stays.
    QTest::newRow("every set value refused")
        << QStringList{"fault H2_8500 refuse"}
        << QByteArrayList{"SetSettingValue 10", "GetSettingValue"}
        << QByteArrayList{"@SetSettingValue Er: Valve stuck.", "@GetSettingValue 10"};
    // Only the zero set value is refused; 4 is taken.
    QTest::newRow("zero refused, others taken")
        << QStringList{"fault H2 refuse-zero Valve stuck."}
        << QByteArrayList{"SetSettingValue 0", "GetSettingValue", "SetSettingValue 4", "GetSettingValue"}
        << QByteArrayList{"@SetSettingValue Er: Valve stuck.", "@GetSettingValue 10", "@SetSettingValue Ok:",
                          "@GetSettingValue 4"};
    // The set is answered Ok, but the controller stores 7.5 instead of the requested value.
    QTest::newRow("takes another value")
        << QStringList{"fault H2 takes 7.5"}
        << QByteArrayList{"SetSettingValue 0", "GetSettingValue"}
        << QByteArrayList{"@SetSettingValue Ok:", "@GetSettingValue 7.5"};
    // clear removes every earlier fault on the controller, the delay included, so the set is taken
    // normally.
    QTest::newRow("cleared")
        << QStringList{"fault H2 refuse", "fault H2 late 100", "fault H2 clear"}
        << QByteArrayList{"SetSettingValue 0", "GetSettingValue"}
        << QByteArrayList{"@SetSettingValue Ok:", "@GetSettingValue 0"};
}

// What the controller holds, and what it tells the client, with each fault; the other controllers
// go on as before.
void tst_StarsSimulator::faults()
{
    QFETCH(QStringList, faults);
    QFETCH(QByteArrayList, requests);
    QFETCH(QByteArrayList, replies);

    // Sets 10 directly on the controller before the faults, so a refused set can be seen to leave
    // 10 in place.
    sim->flowController(QStringLiteral("H2_8500"))->handleCommand(QStringLiteral("SetSettingValue"), QStringLiteral("10"));
    // No fault command may answer with an error.
    for (const QString &fault : faults)
        QVERIFY2(!sim->control(fault).startsWith(QLatin1String("error:")), qPrintable(fault));
    QTcpSocket socket;
    QVERIFY(login(socket, "Ostrelle", "k1"));
    for (int i = 0; i < requests.size(); ++i) {
        sendLine(socket, "H2_8500.1 " + requests.at(i));
        QCOMPARE(nextLine(socket), QByteArray("H2_8500.1>Ostrelle " + replies.at(i)));
    }
    // O2_8500 has no fault and takes zero normally.
    sendLine(socket, "O2_8500.1 SetSettingValue 0");
    QCOMPARE(nextLine(socket), QByteArray("O2_8500.1>Ostrelle @SetSettingValue Ok:"));
    QVERIFY(sim->control(QStringLiteral("fault O3 refuse")).startsWith(QLatin1String("error: no simulated controller")));
    QVERIFY(sim->control(QStringLiteral("fault H2 melt")).startsWith(QLatin1String("error: unknown fault")));
}

// A late controller answers after the others, in its own time; a client gone meanwhile gets nothing.
void tst_StarsSimulator::lateReplies()
{
    // The answer confirms the fault, naming the full controller name and the delay.
    QVERIFY(sim->control(QStringLiteral("fault H2 late 400")).startsWith(QLatin1String("H2_8500: late 400")));
    QTcpSocket socket;
    QVERIFY(login(socket, "Ostrelle", "k1"));
    QElapsedTimer clock;
    clock.start();
    sendLine(socket, "H2_8500.1 GetSettingValue");
    sendLine(socket, "He_8500.1 GetSettingValue");
    // He's answer overtakes H2's: the lateness holds back the late controller alone. H2's comes no
    // sooner than its 400 ms; load can only make it later, so that bound is the one asserted.
    QCOMPARE(nextLine(socket), QByteArray("He_8500.1>Ostrelle @GetSettingValue 0"));
    QCOMPARE(nextLine(socket), QByteArray("H2_8500.1>Ostrelle @GetSettingValue 0"));
    // The check is 390 instead of 400 to allow for timer granularity.
    QVERIFY2(clock.elapsed() >= 390, qPrintable(QString::number(clock.elapsed())));

    sendLine(socket, "H2_8500.1 GetSettingValue");
    // The wait lets the request reach the server before the socket is aborted.
    QTest::qWait(50);
    socket.abort();
    QTest::qWait(450); // the late reply finds no client and goes nowhere
}

QTEST_GUILESS_MAIN(tst_StarsSimulator)
#include "tst_starssimulator.moc"
