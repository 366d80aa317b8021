// The program as Core wires it, against the simulator, through the faults of the link: a server absent at
// start, killed and restarted, refusing the key, dropping the key exchange, accepting and saying nothing,
// flapping, stopped with SIGSTOP, and a controller that leaves and comes back. Timers are stepped, not
// waited for. Exit codes and the stopped server are tried in child processes.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <memory>

#include <csignal>
#include <sys/types.h>

#include "condition.h"
#include "files.h"
#include "core.h"
#include "kofloc8500.h"
#include "mainwindow.h"
#include "modalanswer.h"
#include "options.h"
#include "ostrelle.h"
#include "version.h"
#include "simfixture.h"
#include "simulatedbreaker.h"
#include "simulatedflowcontroller.h"
#include "stars.h"
#include "starssimulator.h"
#include "windowfiles.h"

namespace {

const char ChildVar[] = "OSTRELLE_TST_LINK_CHILD";
const QStringList panelNames = {"H2", "NO", "CO", "C3H6", "O2", "He"};

QStringList startupLines()
{
    QStringList lines;
    for (const QString &name : panelNames) {
        const QString node = name + QStringLiteral("_8500.1");
        lines << QStringLiteral("System flgon ") + node << node + QStringLiteral(" GetPresentValue")
              << node + QStringLiteral(" GetSettingValue") << node + QStringLiteral(" SetAutoUpdate 1");
    }
    for (const QString &name : panelNames)
        lines << QStringLiteral("System flgon ") + name + QStringLiteral("_8500");
    return lines;
}

bool isStale(QLineEdit *edit)
{
    return edit->property("stale").toBool();
}

// Fires a timer now instead of after its interval.
void fire(QTimer *timer)
{
    QVERIFY(timer->isActive());
    timer->start(0);
}

// The keys every server in these tests holds for Ostrelle, in a key file for the program.
struct KeyDir
{
    KeyDir() { writeKeyFile(keyFile(), SimFixture::keys); }
    QString keyFile() const { return dir.filePath(QStringLiteral("Ostrelle.key")); }
    QTemporaryDir dir;
};

} // namespace

class tst_Link : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void serverAbsentAtStart();
    void serverRestartedMidSession();
    void lostLinkBoxAnsweredAfterTheNewLogin();
    void wrongKey();
    void lostDuringKeyExchange();
    void silentServer();
    void flappingServer();
    void stoppedServer();
    void controllerLeavesAndReturns();
    void keyFileEndsTheProgram_data();
    void keyFileEndsTheProgram();
    void options_data();
    void options();
    void optionsChooseTheLink();
};

void tst_Link::initTestCase()
{
    qRegisterMetaType<QStars::LinkState>();
}

void tst_Link::serverAbsentAtStart()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    fixture.stop();

    auto t = startCore(fixture);
    MainWindow *w = t->window();
    Stars *stars = t->core->stars;
    QCOMPARE(w->windowTitle(), QStringLiteral("Ostrelle[*]"));
    QTRY_COMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Unreachable"));
    // The socket's reason, where the operator looks.
    QVERIFY2(w->statusBar()->currentMessage().contains(QLatin1String("refused")),
             qPrintable(w->statusBar()->currentMessage()));
    QCOMPARE(labelText(*w, "StarsRetry"), QStringLiteral("Reconnecting in 1 s"));
    QVERIFY(!windowAction(*w, "actionExecute")->isEnabled());

    // Started later: the next attempt finds it, and the panels start.
    QVERIFY(fixture.restart());
    fire(stars->retryTimer());
    QTRY_COMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Connected"));
    QTRY_COMPARE(fixture.lines(), startupLines());
    QTRY_COMPARE(panelField(*w, "H2", "PV")->text(), QStringLiteral("0"));
    QVERIFY(labelText(*w, "StarsRetry").isEmpty());
    QVERIFY(windowAction(*w, "actionExecute")->isEnabled());
}

void tst_Link::serverRestartedMidSession()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    fixture.sim()->flowController(QStringLiteral("CO_8500"))->handleCommand(QStringLiteral("SetSettingValue"),
                                                                           QStringLiteral("4"));
    auto t = startCore(fixture);
    MainWindow *w = t->window();
    Stars *stars = t->core->stars;
    QTRY_COMPARE(panelField(*w, "CO", "PV")->text(), QStringLiteral("4"));

    // A run is going when the server dies. CO flows: H2 would keep the O2 row from starting.
    setRow(*w, 1, {"1", "1:00", "0", "0", "0", "0", "5", "95"});
    auto box = answerBox(QMessageBox::Ok);
    windowAction(*w, "actionExecute")->trigger();
    QVERIFY(box->opened);
    QTRY_COMPARE(fixture.linesWith(QStringLiteral("SetSettingValue")).size(), 6);
    QTRY_COMPARE(panelField(*w, "O2", "PV")->text(), QStringLiteral("5"));

    // The run stops with the link and says so in a box.
    auto lost = answerBoxWhenShown(QMessageBox::Ok);
    fixture.stop();
    QTRY_COMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Disconnected"));
    QTRY_VERIFY(lost->opened);
    // The last numbers stay, but not as if live.
    QCOMPARE(panelField(*w, "O2", "PV")->text(), QStringLiteral("5"));
    QVERIFY(isStale(panelField(*w, "O2", "PV")));
    QVERIFY(isStale(panelField(*w, "CO", "PV")));
    QVERIFY(isStale(panelField(*w, "He", "SV")));

    // A set-point while the link is down goes nowhere, and the operator is told which.
    gasPanel(*w, "He")->setSettingValue(QStringLiteral("80"));
    QCOMPARE(w->statusBar()->currentMessage(),
             QStringLiteral("Not sent, the STARS link is down: He_8500.1 SetSettingValue 80"));

    fixture.clearReceived();
    QVERIFY(fixture.restart());
    fixture.sim()->flowController(QStringLiteral("CO_8500"))->handleCommand(QStringLiteral("SetSettingValue"),
                                                                           QStringLiteral("4.5"));
    fire(stars->retryTimer());
    QTRY_COMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Connected"));
    // Back without a touch, with nothing but the start-up lines: no set-point on its own.
    QTRY_COMPARE(panelField(*w, "CO", "PV")->text(), QStringLiteral("4.5"));
    QVERIFY(!isStale(panelField(*w, "CO", "PV")));
    QTRY_VERIFY(!isStale(panelField(*w, "He", "SV")));
    QCOMPARE(fixture.lines(), startupLines());
    QCOMPARE(fixture.linesWith(QStringLiteral("SetSettingValue")), QStringList());
}

// The server cuts Ostrelle off mid-run: the armed breaker closes the gases and the run stops with a
// box. Ostrelle logs in again while the box is open, and the breaker holds its list anew. Answering
// the box then must leave the new link alone: no second loss, no second firing of the breaker.
void tst_Link::lostLinkBoxAnsweredAfterTheNewLogin()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    Options options;
    options.breaker = QStringLiteral("breaker");
    options.breakerGiven = true;
    options.sessionRecord = false;
    auto t = startCore(fixture, options);
    MainWindow *w = t->window();
    Stars *stars = t->core->stars;
    QTRY_COMPARE(labelText(*w, "safeOnLoss"), QStringLiteral("Safe on loss: armed"));
    setRow(*w, 1, {"1", "1:00", "10", "0", "0", "0", "0", "90"});
    auto ready = answerBox(QMessageBox::Ok);
    windowAction(*w, "actionExecute")->trigger();
    QVERIFY(ready->opened);
    QTRY_COMPARE(fixture.sim()->flowController(QStringLiteral("H2_8500"))->settingValue(), 10.0);

    // The box is answered from a timer, since a box may bring an event loop of its own; only once
    // Ostrelle is in again and armed.
    QSignalSpy left(fixture.sim(), &StarsSimulator::nodeDisconnected);
    QString seen;
    bool answered = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (answered || !box || !box->isVisible())
            return;
        if (seen.isEmpty()) {
            seen = box->text();
            stars->retryTimer()->start(0);
        } else if (stars->linkState() == QStars::LinkState::Connected
                   && labelText(*w, "safeOnLoss") == QLatin1String("Safe on loss: armed")) {
            answered = true;
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start();
    QVERIFY(fixture.sim()->disconnectNode(QStringLiteral("Ostrelle")));
    QTRY_VERIFY(answered);
    poll.stop();
    QVERIFY2(seen.startsWith(QStringLiteral("The link to the STARS server was lost. The run stopped at row 1.")), qPrintable(seen));
    QCOMPARE(fixture.linesWith(QStringLiteral("SetSettingValue"), QStringLiteral("breaker")).size(), 5);
    QCOMPARE(fixture.sim()->flowController(QStringLiteral("H2_8500"))->settingValue(), 0.0);

    // The new link carries what Ostrelle sends after the answer, and the server saw Ostrelle leave once.
    fixture.clearReceived();
    w->feedSession()->refreshValues();
    QTRY_VERIFY(fixture.lines().contains(QStringLiteral("H2_8500.1 GetPresentValue")));
    QCOMPARE(stars->linkState(), QStars::LinkState::Connected);
    QCOMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Connected"));
    QCOMPARE(left.count(), 1);
    QVERIFY(fixture.sim()->connectedNodes().contains(QStringLiteral("Ostrelle")));
    QCOMPARE(fixture.linesWith(QStringLiteral("SetSettingValue"), QStringLiteral("breaker")), QStringList());
    QVERIFY(!fixture.sim()->breaker()->isFiring());
}

void tst_Link::wrongKey()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    fixture.sim()->setKeys(QStringLiteral("Ostrelle"), {QStringLiteral("not-ours")});
    QSignalSpy connected(fixture.sim(), &StarsSimulator::nodeConnected);

    auto t = startCore(fixture);
    MainWindow *w = t->window();
    QTRY_COMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Key refused"));
    // The server's own answer.
    QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("System> Er: Bad node name or key"));
    QCOMPARE(w->findChild<QLabel *>(QStringLiteral("StarsStatus"))->toolTip(),
             QStringLiteral("System> Er: Bad node name or key"));
    QCOMPARE(connected.count(), 0);
    QVERIFY(fixture.lines().isEmpty());
    QCOMPARE(labelText(*w, "StarsRetry"), QStringLiteral("Reconnecting in 1 s"));

    // Once the server holds the right list, the next attempt gets in.
    fixture.sim()->setKeys(QStringLiteral("Ostrelle"), SimFixture::keys);
    windowAction(*w, "actionReconnect")->trigger();
    QTRY_COMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Connected"));
    QTRY_COMPARE(fixture.lines(), startupLines());
}

void tst_Link::lostDuringKeyExchange()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    fixture.stop();
    // A server that hangs up after reading the key.
    QTcpServer rude;
    QVERIFY(rude.listen(QHostAddress::LocalHost, fixture.port()));

    auto t = startCore(fixture);
    MainWindow *w = t->window();
    Stars *stars = t->core->stars;
    QSignalSpy initialized(stars, &QStars::connected);
    QTRY_VERIFY(rude.hasPendingConnections());
    QTcpSocket *s = rude.nextPendingConnection();
    s->write("1\n");
    QTRY_VERIFY(s->canReadLine());
    s->disconnectFromHost();
    QTRY_COMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Disconnected"));
    QCOMPARE(initialized.count(), 0);
    QVERIFY(!windowAction(*w, "actionExecute")->isEnabled());

    rude.close();
    QVERIFY(fixture.restart());
    fire(stars->retryTimer());
    QTRY_COMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Connected"));
    QTRY_COMPARE(fixture.lines(), startupLines());
}

void tst_Link::silentServer()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    fixture.stop();
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, fixture.port()));

    auto t = startCore(fixture);
    MainWindow *w = t->window();
    Stars *stars = t->core->stars;
    QTRY_VERIFY(silent.hasPendingConnections());
    std::unique_ptr<QTcpSocket> s(silent.nextPendingConnection());
    QTRY_COMPARE(stars->findChild<QTcpSocket *>()->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Connecting"));

    // Ten seconds for the key exchange, then "No answer" and another try.
    QCOMPARE(stars->keyExchangeTimer()->interval(), 10000);
    fire(stars->keyExchangeTimer());
    QTRY_COMPARE(labelText(*w, "StarsStatus"), QStringLiteral("No answer"));
    QTRY_COMPARE(s->state(), QAbstractSocket::UnconnectedState);

    silent.close();
    QVERIFY(fixture.restart());
    fire(stars->retryTimer());
    QTRY_COMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Connected"));
}

// The program's own timers; the status bar's comes and goes with a timed message.
static int ownTimers(QObject *stars, QWidget *w)
{
    int n = stars->findChildren<QTimer *>().size();
    for (QTimer *t : w->findChildren<QTimer *>())
        n += qobject_cast<QStatusBar *>(t->parent()) ? 0 : 1;
    return n;
}

void tst_Link::flappingServer()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    auto t = startCore(fixture);
    MainWindow *w = t->window();
    Stars *stars = t->core->stars;
    QTRY_COMPARE(fixture.lines(), startupLines());
    QTRY_COMPARE(panelField(*w, "H2", "PV")->text(), QStringLiteral("0"));

    setRow(*w, 1, {"1", "1:00", "0", "0", "0", "0", "5", "95"});
    auto box = answerBox(QMessageBox::Ok);
    windowAction(*w, "actionExecute")->trigger();
    QVERIFY(box->opened);
    QTRY_COMPARE(fixture.linesWith(QStringLiteral("SetSettingValue")).size(), 6);

    int sockets = 0;
    int timers = 0;
    for (int round = 0; round < 10; ++round) {
        // Counted after the first round: Qt makes some timers of its own on first use (the status bar's).
        if (round == 1) {
            sockets = stars->findChildren<QTcpSocket *>().size();
            timers = ownTimers(stars, w);
            QCOMPARE(sockets, 1);
        }
        // The first loss stops the run and says so in a box.
        auto lost = round == 0 ? answerBoxWhenShown(QMessageBox::Ok) : nullptr;
        fixture.stop();
        QTRY_COMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Disconnected"));
        if (lost)
            QTRY_VERIFY(lost->opened);
        fixture.clearReceived();
        QVERIFY(fixture.restart());
        fire(stars->retryTimer());
        QTRY_COMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Connected"));
        // Each connection gets the start-up lines once, and no set-point.
        QTRY_COMPARE(fixture.lines().size(), 30);
        QCOMPARE(fixture.lines(), startupLines());
    }

    // One value line reaches its field once: no relay or reader was doubled on the way.
    QTRY_COMPARE(panelField(*w, "H2", "PV")->text(), QStringLiteral("0"));
    int changes = 0;
    connect(panelField(*w, "H2", "PV"), &QLineEdit::textChanged, this, [&changes] { ++changes; });
    QVERIFY(fixture.sim()->writeRaw(QStringLiteral("Ostrelle"), "H2_8500.1>Ostrelle _ChangedValue 7.5\n"));
    QTRY_COMPARE(panelField(*w, "H2", "PV")->text(), QStringLiteral("7.5"));
    QCOMPARE(changes, 1);

    QCOMPARE(stars->findChildren<QTcpSocket *>().size(), sockets);
    QCOMPARE(ownTimers(stars, w), timers);
}

void tst_Link::stoppedServer()
{
    KeyDir keys;
    QProcess sim;
    sim.setProcessChannelMode(QProcess::SeparateChannels);
    sim.start(QStringLiteral(STARSIM_EXECUTABLE), {"--port", "0", "--keys", keys.dir.path(), "--tau", "0", "--verbose"});
    QVERIFY2(sim.waitForStarted(), qPrintable(sim.errorString()));
    QVERIFY(QTest::qWaitFor([&] { return sim.canReadLine(); }, 10000));
    const QByteArray listening = sim.readLine().trimmed();
    const quint16 port = quint16(listening.mid(listening.lastIndexOf(':') + 1).toUInt());
    QVERIFY2(port != 0, listening.constData());
    const auto stopSim = qScopeGuard([&sim] {
        ::kill(pid_t(sim.processId()), SIGCONT);
        sim.terminate();
        sim.waitForFinished(5000);
    });

    CoreUnderTest t(new Core(port, keys.keyFile()));
    MainWindow *w = t.window();
    Stars *stars = t.core->stars;
    QTRY_COMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Connected"));
    QTRY_COMPARE(panelField(*w, "He", "PV")->text(), QStringLiteral("0"));

    QVERIFY(::kill(pid_t(sim.processId()), SIGSTOP) == 0);
    // Sent while the server hangs: what still waits in the client goes with the link, and nothing of
    // it is sent again on the next one.
    gasPanel(*w, "O2")->setSettingValue(QStringLiteral("7"));
    // Noticed within 15 s of silence: 5 s before asking, 10 s for the answer.
    QVERIFY(stars->keepAliveTimer()->interval() + stars->answerTimer()->interval() <= 15000);
    fire(stars->keepAliveTimer());
    QTRY_VERIFY(stars->answerTimer()->isActive());
    fire(stars->answerTimer());
    QTRY_COMPARE(labelText(*w, "StarsStatus"), QStringLiteral("No answer"));
    QVERIFY(isStale(panelField(*w, "He", "PV")));

    // Still stopped: the kernel takes the connection, nobody speaks; the key exchange gives up too.
    fire(stars->retryTimer());
    QTRY_COMPARE(stars->findChild<QTcpSocket *>()->state(), QAbstractSocket::ConnectedState);
    fire(stars->keyExchangeTimer());
    QTRY_COMPARE(labelText(*w, "StarsStatus"), QStringLiteral("No answer"));

    // Resumed: the next attempt gets in, and the values are live again.
    QVERIFY(::kill(pid_t(sim.processId()), SIGCONT) == 0);
    for (int attempt = 0; attempt < 5 && labelText(*w, "StarsStatus") != QLatin1String("Connected"); ++attempt) {
        // The server may first refuse the name its dead link still holds; the back-off tries again.
        QTRY_VERIFY(stars->retryTimer()->isActive());
        stars->reconnectNow();
        QCOMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Connecting"));
        // Either way is an answer to look at: a refusal tries again, a login ends the loop.
        (void)QTest::qWaitFor([&] { return labelText(*w, "StarsStatus") != QLatin1String("Connecting"); }, 5000);
    }
    QCOMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Connected"));
    QTRY_VERIFY(!isStale(panelField(*w, "He", "PV")));
    const QByteArray log = sim.readAllStandardError();
    const int login = log.lastIndexOf("logged in as Ostrelle");
    QVERIFY(login > 0);
    QVERIFY2(!log.mid(login).contains("SetSettingValue"), log.mid(login).constData());
}

void tst_Link::controllerLeavesAndReturns()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    auto t = startCore(fixture);
    MainWindow *w = t->window();
    QTRY_COMPARE(fixture.lines(), startupLines());
    QTRY_COMPARE(panelField(*w, "O2", "PV")->text(), QStringLiteral("0"));
    auto *o2 = gasPanel(*w, "O2");

    QVERIFY(fixture.sim()->setControllerPresent(QStringLiteral("O2_8500"), false));
    QTRY_VERIFY(!o2->isOnline());
    QVERIFY(!panelField(*w, "O2", "PV")->isEnabled());
    QVERIFY(isStale(panelField(*w, "O2", "PV")));
    QVERIFY(o2->toolTip().contains(QLatin1String("O2_8500")));
    QCOMPARE(w->statusBar()->currentMessage(), o2->toolTip());

    // Back, switched off and on: the panel starts it again, and its changes come in live.
    fixture.clearReceived();
    QVERIFY(fixture.sim()->setControllerPresent(QStringLiteral("O2_8500"), true));
    QTRY_VERIFY(o2->isOnline());
    QTRY_COMPARE(fixture.lines(), QStringList({"System flgon O2_8500.1", "O2_8500.1 GetPresentValue",
                                               "O2_8500.1 GetSettingValue", "O2_8500.1 SetAutoUpdate 1"}));
    QTRY_VERIFY(!isStale(panelField(*w, "O2", "PV")));
    fixture.sim()->flowController(QStringLiteral("O2_8500"))->handleCommand(QStringLiteral("SetSettingValue"),
                                                                           QStringLiteral("3"));
    QTRY_COMPARE(panelField(*w, "O2", "PV")->text(), QStringLiteral("3"));
    QVERIFY(panelField(*w, "O2", "SV")->isEnabled());

    // A command to an absent controller: its error is no value.
    QVERIFY(fixture.sim()->setControllerPresent(QStringLiteral("O2_8500"), false));
    QTRY_VERIFY(!o2->isOnline());
    o2->setOnline();
    o2->getSettingValue();
    QTRY_VERIFY(!o2->isOnline());
    QCOMPARE(o2->toolTip(), QStringLiteral("Er: O2_8500 is down."));
    QCOMPARE(panelField(*w, "O2", "PV")->text(), QStringLiteral("3"));
}

void tst_Link::keyFileEndsTheProgram_data()
{
    QTest::addColumn<QByteArray>("contents"); // null: no file
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << QByteArray() << false << QStringLiteral("No such file or directory");
    QTest::newRow("a folder") << QByteArray() << true << QString();
    QTest::newRow("empty") << QByteArray("\n \t\n") << false << QStringLiteral("The file holds no key.");
}

void tst_Link::keyFileEndsTheProgram()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, folder);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Ostrelle.key"));
    if (folder)
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Ostrelle.key")));
    if (!contents.isNull())
        QVERIFY(writeFileBytes(path, contents));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    // Relative, from the folder the program is started in: the box names the absolute path.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(ChildVar), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(dir.path());
    child.start(QCoreApplication::applicationFilePath(),
                {"--port", QString::number(server.serverPort()), "--host", "127.0.0.1"});
    QVERIFY2(child.waitForFinished(20000), qPrintable(child.errorString()));

    const QString errors = QString::fromUtf8(child.readAllStandardError());
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 1);
    const QString said = QStringLiteral("Cannot use the key file %1: ").arg(QFileInfo(path).absoluteFilePath());
    QVERIFY2(errors.contains(QStringLiteral("ostrelle: ") + said + reason), qPrintable(errors));
    // The box says the same, and it had to be answered before the end.
    const int at = out.indexOf(QLatin1String("box: "));
    QVERIFY2(at >= 0, qPrintable(out));
    const QString box = out.mid(at + 5).trimmed();
    QVERIFY2(box.startsWith(said) && errors.contains(box), qPrintable(box));
    QVERIFY(!server.hasPendingConnections());
}

void tst_Link::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output"); // on stdout, or on stderr when the status is not 0
    // No QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY, as on a plain terminal or over SSH: nothing here
    // may need a window system. Only an option the program does not know goes on to QApplication,
    // which alone knows Qt's own options (-platform, -style, ...).
    QTest::addColumn<bool>("display");

    QTest::newRow("help") << QStringList{"--help"} << 0 << "--key-file <FILE>" << false;
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "--alarm-hold <SECONDS>" << false;
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << QString(QStringLiteral("ostrelle ") + QLatin1String(OSTRELLE_VERSION)) << false;
    QTest::newRow("port zero") << QStringList{"--port", "0"} << 1 << "--port wants a number from 1 to 65535" << false;
    QTest::newRow("port word") << QStringList{"--port", "six"} << 1 << "--port wants a number" << false;
    QTest::newRow("port too big") << QStringList{"--port", "65536"} << 1 << "--port wants a number" << false;
    QTest::newRow("node with blank") << QStringList{"--node", "Ost relle"} << 1 << "--node wants a node name" << false;
    QTest::newRow("node with sub-name") << QStringList{"--node", "Ostrelle.1"} << 1 << "--node wants a node name"
                                        << false;
    QTest::newRow("empty host") << QStringList{"--host", " "} << 1 << "--host wants" << false;
    QTest::newRow("alarm hold zero") << QStringList{"--alarm-hold", "0"} << 1 << "--alarm-hold" << false;
    QTest::newRow("unknown option") << QStringList{"--colour", "red"} << 1 << "Unknown option" << true;
}

void tst_Link::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(bool, display);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!display) {
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QLatin1String(name));
    }
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(OSTRELLE_EXECUTABLE), arguments);
    QVERIFY2(child.waitForFinished(20000), qPrintable(child.errorString()));
    const QString errors = QString::fromUtf8(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QCOMPARE(child.exitCode(), status);
    const QString text = status == 0 ? QString::fromUtf8(child.readAllStandardOutput()) : errors;
    QVERIFY2(text.contains(output), qPrintable(text));
}

void tst_Link::optionsChooseTheLink()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    fixture.sim()->setKeys(QStringLiteral("Bench2"), SimFixture::keys);

    // Another node with its own key file, on the fixture's port: the lines arrive under that name.
    QProcess child;
    child.start(QStringLiteral(OSTRELLE_EXECUTABLE),
                {"--host", "127.0.0.1", "--port", QString::number(fixture.port()), "--node", "Bench2",
                 "--key-file", fixture.keyFile()});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    const bool arrived = QTest::qWaitFor([&] { return fixture.lines(QStringLiteral("Bench2")).size() >= 30; }, 15000);
    child.kill();
    child.waitForFinished(5000);
    QVERIFY(arrived);
    QCOMPARE(fixture.lines(QStringLiteral("Bench2")).mid(0, 30), startupLines());
    QVERIFY(fixture.lines(QStringLiteral("Ostrelle")).isEmpty());
}

// In the child started by keyFileEndsTheProgram: the program itself, with its box answered and the
// box's text written to stdout for the parent to compare.
static int runAsProgram(int argc, char **argv)
{
    QApplication app(argc, argv);
    auto seen = answerBoxWhenShown(QMessageBox::Ok);
    const int status = runOstrelle(app);
    std::printf("box: %s\n", qPrintable(seen->text));
    return status;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(ChildVar))
        return runAsProgram(argc, argv);
    QApplication app(argc, argv);
    tst_Link test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_link.moc"
