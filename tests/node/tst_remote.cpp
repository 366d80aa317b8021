// Ostrelle as a STARS node, the whole program against the in-process simulator: scripts follow and
// drive a run, an interlock stops it, and every refusal is checked against what the controllers got.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

#include "condition.h"
#include "gaslinesetup.h"
#include "kofloc8500.h"
#include "core.h"
#include "mainwindow.h"
#include "modalanswer.h"
#include "nodeservice.h"
#include "options.h"
#include "scriptclient.h"
#include "simfixture.h"
#include "safeonloss.h"
#include "simulatedbreaker.h"
#include "simulatedflowcontroller.h"
#include "starssimulator.h"
#include "windowfiles.h"

namespace {

// Ostrelle with "Script" allowed to drive, started and settled, and two scripts logged in: Script,
// which may drive, and Beamline, which may not.
struct Rig
{
    SimFixture fixture;
    std::unique_ptr<CoreUnderTest> core;
    MainWindow *w = nullptr;
    std::unique_ptr<ScriptClient> script;
    std::unique_ptr<ScriptClient> beamline;

    // `remoteOption`: "--remote-control Script"; without it, the rig's own settings file (empty) holds.
    bool start(bool remoteOption = true)
    {
        if (!fixture.isValid())
            return false;
        fixture.addNode(QStringLiteral("Script"));
        fixture.addNode(QStringLiteral("Beamline"));
        Options options;
        options.remoteControlGiven = remoteOption;
        if (remoteOption)
            options.remoteControl = QStringList{QStringLiteral("Script")};
        else
            options.settingsFile = settingsFile();
        // The breaker's own lines are tst_breaker's; here only the start-up lines are counted.
        options.breaker.clear();
        options.breakerGiven = true;
        options.sessionRecord = false;
        core = startCore(fixture, options);
        w = core->window();
        if (!QTest::qWaitFor([this] { return fixture.lines().size() == 30; }, 5000))
            return false;
        script = std::make_unique<ScriptClient>(QStringLiteral("Script"), SimFixture::keys);
        beamline = std::make_unique<ScriptClient>(QStringLiteral("Beamline"), SimFixture::keys);
        if (!script->login(fixture.port()) || !beamline->login(fixture.port()))
            return false;
        fixture.clearReceived();
        return true;
    }

    QStringList setPoints() const { return fixture.linesWith(QStringLiteral("SetSettingValue")); }
    QString settingsFile() const { return QDir(fixture.dirPath()).filePath(QStringLiteral("rig.ini")); }
};

// What Settings > Remote control… showed, and what it was left with.
struct RemoteForm
{
    bool enabled = false;
    bool editable = false;
    QString nodes;
    QString problem;
    bool okEnabled = false;

    static RemoteForm read(QDialog *d)
    {
        RemoteForm f;
        auto *box = d->findChild<QCheckBox *>(QStringLiteral("enabled"));
        auto *edit = d->findChild<QLineEdit *>(QStringLiteral("nodes"));
        auto *problem = d->findChild<QLabel *>(QStringLiteral("problem"));
        f.enabled = box->isChecked();
        f.editable = box->isEnabled() && edit->isEnabled();
        f.nodes = edit->text();
        f.problem = problem->isHidden() ? QString() : problem->text();
        f.okEnabled = d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->isEnabled();
        return f;
    }
};

// Opens Settings > Remote control…, notes what it showed, then runs `fill` on it and notes the form
// again; OK is pressed if `accept` and it can be.
bool editRemoteControl(MainWindow *w, RemoteForm *shown, RemoteForm *filled,
                       const std::function<void(QCheckBox *, QLineEdit *)> &fill, bool accept = true)
{
    auto opened = actOnDialog([&](QDialog *d) {
        *shown = RemoteForm::read(d);
        fill(d->findChild<QCheckBox *>(QStringLiteral("enabled")), d->findChild<QLineEdit *>(QStringLiteral("nodes")));
        *filled = RemoteForm::read(d);
        if (accept && filled->okEnabled)
            d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    windowAction(*w, "actionRemoteControl")->trigger();
    return *opened;
}

} // namespace

class tst_Remote : public QObject
{
    Q_OBJECT

private slots:
    void init() { stopAnsweringBoxes(); }
    void scriptsDriveAndFollowATwoLoopRun();
    void anyNodeStopsOnlyListedNodesDrive();
    void stopIsAnsweredOnceTheSafeStateSettled();
    void refusalsSendNothing_data();
    void refusalsSendNothing();
    void requestsDuringModalBoxes();
    void floodKeepsTheWindowResponsive();
    void documentedExampleRuns();
    void twoRigsOnOneServerKeepApart();
    void remoteControlFromSettings();
    void remoteControlFormUnderTheOption();
    void safeOnLossFollowsTheBreaker();
};

void tst_Remote::scriptsDriveAndFollowATwoLoopRun()
{
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.fixture.errorString()));
    QCOMPARE(labelText(*rig.w, "remoteControl"), QStringLiteral("Remote control: Script"));
    // The beamline only listens: it follows the run by events alone.
    QVERIFY(rig.beamline->listenTo(QStringLiteral("Ostrelle")));

    ScriptClient &s = *rig.script;
    QCOMPARE(s.request("Ostrelle", "hello"), QStringLiteral("nice to meet you."));
    QCOMPARE(s.request("Ostrelle", "SetRow 1 1,0:10,0,0,0,0,5,95"), QStringLiteral("Ok:"));
    QCOMPARE(s.request("Ostrelle", "SetRow 2 1,0:20,0,0,0,0,0,100"), QStringLiteral("Ok:"));
    QCOMPARE(s.request("Ostrelle", "SetLoops 2"), QStringLiteral("Ok:"));
    QCOMPARE(s.request("Ostrelle", "GetTable").section(' ', 0, 1),
             QStringLiteral("1,0:10,0,0,0,0,5,95 1,0:20,0,0,0,0,0,100"));
    QCOMPARE(s.request("Ostrelle", "Execute"), QStringLiteral("Ok:"));
    QCOMPARE(rig.w->statusBar()->currentMessage(), QStringLiteral("Started by Script."));
    QCOMPARE(rig.setPoints(), QStringList({"H2_8500.1 SetSettingValue 0", "NO_8500.1 SetSettingValue 0",
                                           "CO_8500.1 SetSettingValue 0", "C3H6_8500.1 SetSettingValue 0",
                                           "O2_8500.1 SetSettingValue 5", "He_8500.1 SetSettingValue 95"}));
    QCOMPARE(s.request("Ostrelle", "IsBusy"), QStringLiteral("1"));
    QCOMPARE(s.request("Ostrelle", "GetRow"), QStringLiteral("1 2"));
    QCOMPARE(s.request("Ostrelle", "GetLoop"), QStringLiteral("1 2"));
    QCOMPARE(s.request("Ostrelle", "GetRemaining"), QStringLiteral("600 3600"));
    QCOMPARE(s.request("Ostrelle", "GetFlows"), QStringLiteral("0 0 0 0 5 95"));
    QTRY_COMPARE(s.request("Ostrelle", "GetPresentValues"), QStringLiteral("0 0 0 0 5 95"));
    // A locked row stays as it is.
    QCOMPARE(s.request("Ostrelle", "SetRow 2 1,0:20,0,0,0,0,9,91"), QStringLiteral("Er: Row 2 is locked while the table runs."));

    QVERIFY(rig.beamline->waitForEvent("Ostrelle _ChangedRow 1 1"));
    rig.w->runEngine()->advance();
    QVERIFY(rig.beamline->waitForEvent("Ostrelle _ChangedRow 2 1"));
    QCOMPARE(s.request("Ostrelle", "Pause"), QStringLiteral("Ok:"));
    QCOMPARE(s.request("Ostrelle", "GetRunState"), QStringLiteral("Paused"));
    QCOMPARE(s.request("Ostrelle", "Resume"), QStringLiteral("Ok:"));
    rig.w->runEngine()->advance();
    rig.w->runEngine()->advance();
    auto finished = answerBox(QMessageBox::Ok);
    rig.w->runEngine()->advance();
    QCOMPARE(finished->text, QStringLiteral("Finished!"));
    QVERIFY(rig.beamline->waitForEvent("Ostrelle _Finished"));
    QCOMPARE(rig.beamline->events(),
             QStringList({"Ostrelle _ChangedIsBusy 1", "Ostrelle _ChangedRunState Running",
                          "Ostrelle _ChangedRow 1 1", "Ostrelle _ChangedRow 2 1", "Ostrelle _ChangedRunState Paused",
                          "Ostrelle _ChangedRunState Running", "Ostrelle _ChangedRow 1 2", "Ostrelle _ChangedRow 2 2",
                          "Ostrelle _ChangedIsBusy 0", "Ostrelle _ChangedRunState Idle", "Ostrelle _Finished"}));
    QCOMPARE(s.request("Ostrelle", "GetRow"), QStringLiteral("0 0"));
    // The script that drove heard nothing: events go to those who asked for them.
    QCOMPARE(s.events(), QStringList());
}

void tst_Remote::anyNodeStopsOnlyListedNodesDrive()
{
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.fixture.errorString()));
    QVERIFY(rig.beamline->listenTo(QStringLiteral("Ostrelle")));
    QCOMPARE(rig.beamline->request("Ostrelle", "SetRow 1 1,0:10,10,0,0,0,0,90"),
             QStringLiteral("Er: Beamline may not control Ostrelle."));
    QCOMPARE(rig.beamline->request("Ostrelle", "Execute"), QStringLiteral("Er: Beamline may not control Ostrelle."));
    QCOMPARE(rig.setPoints(), QStringList());

    QCOMPARE(rig.script->request("Ostrelle", "SetRow 1 1,0:10,10,0,0,0,0,90"), QStringLiteral("Ok:"));
    QCOMPARE(rig.script->request("Ostrelle", "Execute"), QStringLiteral("Ok:"));
    QTRY_COMPARE(rig.fixture.sim()->flowController("H2_8500")->settingValue(), 10.0);
    QCOMPARE(rig.beamline->request("Ostrelle", "Pause"), QStringLiteral("Er: Beamline may not control Ostrelle."));

    // The interlock is on no list, and its Stop is the Stop button.
    rig.fixture.clearReceived();
    QCOMPARE(rig.beamline->request("Ostrelle", "Stop"), QStringLiteral("Ok:"));
    QTRY_COMPARE(rig.setPoints(), safeStateLines());
    QCOMPARE(rig.fixture.sim()->flowController("H2_8500")->settingValue(), 0.0);
    QCOMPARE(rig.fixture.sim()->flowController("He_8500")->settingValue(), 90.0);
    QVERIFY(!rig.w->runEngine()->isActive());
    QVERIFY(rig.beamline->waitForEvent("Ostrelle _Stopped Remote Beamline"));
    QTRY_COMPARE(rig.w->statusBar()->currentMessage(), QStringLiteral("Stopped at row 1 by Beamline. Safe state confirmed."));
    // Stop when nothing runs still closes the lines.
    rig.fixture.clearReceived();
    QCOMPARE(rig.beamline->request("Ostrelle", "Stop"), QStringLiteral("Ok:"));
    QTRY_COMPARE(rig.setPoints(), safeStateLines());
}

// An interlock's Stop is answered with the truth: "Er:" naming H2 while its valve refuses 0, "Ok:"
// only once every line confirmed 0; listeners hear _SafeState, and GetSafeState reads the same.
void tst_Remote::stopIsAnsweredOnceTheSafeStateSettled()
{
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.fixture.errorString()));
    QVERIFY(rig.beamline->listenTo(QStringLiteral("Ostrelle")));
    QCOMPARE(rig.beamline->request("Ostrelle", "GetSafeState"), QStringLiteral("None"));
    QCOMPARE(rig.script->request("Ostrelle", "SetRow 1 1,0:10,10,0,0,0,0,90"), QStringLiteral("Ok:"));
    QCOMPARE(rig.script->request("Ostrelle", "Execute"), QStringLiteral("Ok:"));
    QTRY_COMPARE(rig.fixture.sim()->flowController("H2_8500")->settingValue(), 10.0);

    rig.fixture.sim()->fault(QStringLiteral("H2"), QStringLiteral("refuse-zero"), QStringLiteral("Valve stuck."));
    rig.fixture.clearReceived();
    QCOMPARE(rig.beamline->request("Ostrelle", "Stop"), QStringLiteral("Er: Safe state not confirmed: H2 (Er: Valve stuck.)"));
    // Answered after the safe state and H2's second 0 went out, and with H2 still open.
    QCOMPARE(rig.setPoints(), safeStateLines() << QStringLiteral("H2_8500.1 SetSettingValue 0"));
    QCOMPARE(rig.fixture.sim()->flowController("H2_8500")->settingValue(), 10.0);
    QVERIFY(rig.beamline->waitForEvent("Ostrelle _SafeState NotConfirmed H2 (Er: Valve stuck.)"));
    const QStringList news = rig.beamline->events().filter(QRegularExpression(QStringLiteral("_Stopped|_SafeState")));
    QCOMPARE(news, QStringList({"Ostrelle _Stopped Remote Beamline", "Ostrelle _SafeState NotConfirmed H2 (Er: Valve stuck.)"}));
    QCOMPARE(rig.script->request("Ostrelle", "GetSafeState"), QStringLiteral("NotConfirmed H2 (Er: Valve stuck.)"));

    // A slow valve that takes 0: pending while its answer is on the way, then "Ok:".
    rig.fixture.sim()->fault(QStringLiteral("H2"), QStringLiteral("clear"));
    // Late, but inside the 3 s a confirmation may take; long enough to be seen pending on a busy machine.
    rig.fixture.sim()->fault(QStringLiteral("H2"), QStringLiteral("late"), QStringLiteral("2500"));
    rig.beamline->clearEvents();
    rig.beamline->send(QStringLiteral("Ostrelle Stop"));
    QTRY_COMPARE(rig.script->request("Ostrelle", "GetSafeState"), QStringLiteral("Pending"));
    QVERIFY(!rig.beamline->replies().contains(QStringLiteral("Ostrelle @Stop Ok:")));
    QVERIFY(rig.beamline->waitForEvent("Ostrelle _SafeState Confirmed"));
    QTRY_VERIFY(rig.beamline->replies().contains(QStringLiteral("Ostrelle @Stop Ok:")));
    QCOMPARE(rig.fixture.sim()->flowController("H2_8500")->settingValue(), 0.0);
    QCOMPARE(rig.script->request("Ostrelle", "GetSafeState"), QStringLiteral("Confirmed"));
}

void tst_Remote::refusalsSendNothing_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");

    QTest::newRow("H2 and O2 in one row") << false << "SetRow 2 1,0:10,10,0,0,0,5,85"
                                          << "Ok:"; // the row is taken; Execute is refused below
    QTest::newRow("Execute, interlock") << false << "Execute"
                                        << "Er: Row 2 sets both H2 and O2/He above 0. Hydrogen and oxygen must never "
                                           "flow together: set one of them to 0.";
    QTest::newRow("SetRow, seven fields") << false << "SetRow 3 1,0:10,0,0,0,0,100"
                                          << "Er: A row has eight fields (use,time,H2,NO/He,CO/He,C3H6/He,O2/He,He), not 7.";
    QTest::newRow("SetLoops 0") << false << "SetLoops 0" << "Er: Loop(s) must be a whole number from 1 to 99, not \"0\".";
    QTest::newRow("Pause, idle") << false << "Pause" << "Er: No run is going on.";
    QTest::newRow("Resume, idle") << false << "Resume" << "Er: No run is going on.";
    QTest::newRow("SetRow, locked") << true << "SetRow 1 1,0:10,0,0,0,0,5,95" << "Er: Row 1 is locked while the table runs.";
    QTest::newRow("SetRow, locked unused row") << true << "SetRow 9 1,0:10,0,0,0,0,5,95"
                                               << "Er: Row 9 is locked while the table runs.";
    QTest::newRow("SetLoops, running") << true << "SetLoops 3" << "Er: Loop(s) are locked while the table runs.";
    QTest::newRow("Resume, running") << true << "Resume" << "Er: The run is not paused.";
}

void tst_Remote::refusalsSendNothing()
{
    QFETCH(bool, running);
    QFETCH(QString, request);
    QFETCH(QString, reply);
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.fixture.errorString()));
    if (running) {
        QCOMPARE(rig.script->request("Ostrelle", "SetRow 1 1,0:10,0,0,0,0,0,100"), QStringLiteral("Ok:"));
        QCOMPARE(rig.script->request("Ostrelle", "Execute"), QStringLiteral("Ok:"));
        QTRY_COMPARE(rig.setPoints().size(), 6);
    } else {
        QCOMPARE(rig.script->request("Ostrelle", "SetRow 1 1,0:10,0,0,0,0,0,100"), QStringLiteral("Ok:"));
        QCOMPARE(rig.script->request("Ostrelle", "SetRow 2 1,0:10,10,0,0,0,5,85"), QStringLiteral("Ok:"));
    }
    const QStringList table = rig.w->feedTable();
    rig.fixture.clearReceived();
    QCOMPARE(rig.script->request("Ostrelle", request), reply);
    // A request that comes after the refusal is answered after it: nothing of the refused one is still on its way.
    QCOMPARE(rig.script->request("Ostrelle", "hello"), QStringLiteral("nice to meet you."));
    QCOMPARE(rig.setPoints(), QStringList());
    if (reply != QLatin1String("Ok:"))
        QCOMPARE(rig.w->feedTable(), table);
}

void tst_Remote::requestsDuringModalBoxes()
{
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.fixture.errorString()));
    setRow(*rig.w, 1, {"1", "0:10", "0", "0", "0", "0", "0", "100"});

    // The operator's "Are you ready?" is open: reads are answered at once, Execute and edits are refused,
    // and a Stop voids the question.
    QString question, state, execute, edit, stop;
    bool stillOpen = false;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        question = box->text();
        state = rig.script->request("Ostrelle", "GetRunState");
        execute = rig.script->request("Ostrelle", "Execute");
        edit = rig.script->request("Ostrelle", "SetRow 1 1,0:10,10,0,0,0,0,90");
        stillOpen = box->isVisible();
        stop = rig.beamline->request("Ostrelle", "Stop");
    });
    windowAction(*rig.w, "actionExecute")->trigger();
    QCOMPARE(question, QStringLiteral("Are you ready?"));
    QCOMPARE(state, QStringLiteral("Idle"));
    QCOMPARE(execute, QStringLiteral("Er: The operator is answering \"Are you ready?\". Nothing was started."));
    QCOMPARE(edit, QStringLiteral("Er: The operator is answering \"Are you ready?\". The table stays as it is."));
    QVERIFY(stillOpen);
    QCOMPARE(stop, QStringLiteral("Ok:"));
    // The box closed without a run: only the safe state went out.
    QVERIFY(!rig.w->runEngine()->isActive());
    QTRY_COMPARE(rig.setPoints(), safeStateLines());

    // A remote Execute that ends the run: the answer leaves before "Finished!" opens, and the box
    // does not hold up the next request either.
    QCOMPARE(rig.script->request("Ostrelle", "Execute"), QStringLiteral("Ok:"));
    QVERIFY(rig.w->runEngine()->isActive());
    QString seen;
    QStringList repliesWhileOpen;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !seen.isEmpty())
            return;
        seen = box->text();
        rig.script->request("Ostrelle", "GetRunState");
        repliesWhileOpen = rig.script->replies();
        box->done(QMessageBox::Ok);
    });
    poll.start();
    QCOMPARE(rig.script->request("Ostrelle", "Execute"), QStringLiteral("Ok:"));
    QTRY_COMPARE(seen, QStringLiteral("Finished!"));
    // Answered while the box was open, and after the Execute that ended the run.
    QCOMPARE(repliesWhileOpen.mid(repliesWhileOpen.size() - 2),
             QStringList({"Ostrelle @Execute Ok:", "Ostrelle @GetRunState Idle"}));
}

namespace {

// The simulator and a flooding script in a thread of their own, so that what the window's thread
// measures is its own stall only.
class FloodThread : public QThread
{
public:
    std::atomic<quint16> port {0};
    std::atomic<bool> go {false};
    std::atomic<bool> done {false};
    std::atomic<bool> release {false};
    QString keysPath;
    QStringList replies; // read after done
    QString failure;

    static constexpr int Requests = 10000;

protected:
    void run() override
    {
        StarsSimulator sim;
        sim.setKeys(QStringLiteral("Ostrelle"), SimFixture::keys);
        sim.setKeys(QStringLiteral("Flood"), SimFixture::keys);
        if (!sim.listen(QHostAddress::LocalHost, 0)) {
            failure = sim.errorString();
            done = true;
            return;
        }
        port = sim.serverPort();
        if (!QTest::qWaitFor([this] { return go.load(); }, 20000)) {
            failure = QStringLiteral("never told to go");
            done = true;
            return;
        }
        ScriptClient flood(QStringLiteral("Flood"), SimFixture::keys);
        if (!flood.login(port)) {
            failure = QStringLiteral("Flood cannot log in");
        } else {
            QByteArray burst;
            for (int i = 0; i < Requests; ++i)
                burst += "Ostrelle GetRunState\n";
            burst += "Ostrelle hello\n";
            flood.send(QString::fromLatin1(burst.chopped(1)));
            if (!QTest::qWaitFor([&] { return flood.replies().size() >= Requests + 1; }, 60000))
                failure = QStringLiteral("%1 replies only").arg(flood.replies().size());
            replies = flood.replies();
        }
        done = true;
        // Ostrelle stays connected until the window's side has looked.
        if (!QTest::qWaitFor([this] { return release.load(); }, 20000))
            return;
    }
};

} // namespace

void tst_Remote::floodKeepsTheWindowResponsive()
{
    SimFixture keys; // only for its folder and key file
    QVERIFY2(keys.isValid(), qPrintable(keys.errorString()));
    FloodThread flood;
    flood.start();
    QVERIFY(QTest::qWaitFor([&] { return flood.port.load() != 0 || flood.done.load(); }, 10000));
    QVERIFY2(flood.failure.isEmpty(), qPrintable(flood.failure));
    CoreUnderTest core(new Core(flood.port.load(), keys.keyFile()));
    QTRY_COMPARE(labelText(*core.window(), "StarsStatus"), QStringLiteral("Connected"));
    QTest::qWait(200); // the panels' start-up exchange is over

    // The window's thread turns its event loop every 2 ms while the burst comes in; the longest gap
    // between two turns is the longest time the window could not repaint or take a click.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = qMax(longest, now - last);
        last = now;
    });
    clock.start();
    tick.start();
    flood.go = true;
    QVERIFY(QTest::qWaitFor([&] { return flood.done.load(); }, 90000));
    tick.stop();
    flood.release = true;
    flood.wait();
    QVERIFY2(flood.failure.isEmpty(), qPrintable(flood.failure));
    QCOMPARE(flood.replies.size(), FloodThread::Requests + 1);
    for (int i = 0; i < FloodThread::Requests; ++i)
        QCOMPARE(flood.replies.at(i), QStringLiteral("Ostrelle @GetRunState Idle"));
    QCOMPARE(flood.replies.last(), QStringLiteral("Ostrelle @hello nice to meet you."));
    qInfo("longest stall of the window during the burst: %lld ms", longest);
    // How short the stalls are is a speed, and tools/bench measures it (docs/performance.md). Here the
    // window only has to keep turning: ten seconds without a turn is a hang on any machine, while a
    // sanitized build on two busy cores stalls for a few hundred milliseconds at worst.
    QVERIFY2(longest < 10000, qPrintable(QStringLiteral("%1 ms").arg(longest)));
}

void tst_Remote::documentedExampleRuns()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    // The example is taken from the document itself, so the two cannot part.
    QFile doc(QStringLiteral(SCRIPTING_DOC));
    QVERIFY2(doc.open(QIODevice::ReadOnly), qPrintable(doc.errorString()));
    const QString text = QString::fromUtf8(doc.readAll());
    const int from = text.indexOf(QStringLiteral("```python\n"));
    QVERIFY(from >= 0);
    const int to = text.indexOf(QStringLiteral("```"), from + 10);
    const QString code = text.mid(from + 10, to - from - 10);

    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.fixture.errorString()));
    const QString scriptPath = QDir(rig.fixture.dirPath()).filePath(QStringLiteral("example.py"));
    QFile script(scriptPath);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(code.toUtf8());
    script.close();
    const QString keyFile = rig.fixture.addNode(QStringLiteral("Example"));
    rig.core->core->node->setAllowedNodes({QStringLiteral("Example")});

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(python, {scriptPath, QStringLiteral("--port"), QString::number(rig.fixture.port()),
                           QStringLiteral("--node"), QStringLiteral("Example"), QStringLiteral("--key-file"), keyFile});
    // Row 1 lasts a minute; the test moves the run on instead of waiting for it.
    QVERIFY(QTest::qWaitFor([&] { return rig.w->runEngine()->currentRow() == 1 || process.state() == QProcess::NotRunning; }, 10000));
    rig.w->runEngine()->advance();
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000));
    const QString output = QString::fromUtf8(process.readAll());
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("row 1 (loop 1) started")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("row 2 (loop 1) started")), qPrintable(output));
    QVERIFY2(output.contains(QRegularExpression(QStringLiteral("present values: (\\S+ ){5}\\S+\n"))), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("stopped")), qPrintable(output));
    QVERIFY(!rig.w->runEngine()->isActive());
    QCOMPARE(rig.setPoints().mid(rig.setPoints().size() - 5), safeStateLines());
}


namespace {

// Rig B's controllers: each line's default name with "_b" for "_8500".
QString rigBNode(Gas gas)
{
    return defaultGasNode(gas).replace(QStringLiteral("_8500"), QStringLiteral("_b"));
}

// Every set-point line `node` sent, and whether each went to a controller named by `ownNode`.
bool allAddressedTo(const SimFixture &fixture, const QString &node, const std::function<QString(Gas)> &ownNode,
                    QString *stray)
{
    for (const QString &line : fixture.linesWith(QStringLiteral("SetSettingValue"), node)) {
        bool own = false;
        for (int i = 0; i < GasCount; ++i)
            own = own || line.startsWith(ownNode(gasAt(i)) + QLatin1Char('.'));
        if (!own) {
            *stray = line;
            return false;
        }
    }
    return true;
}

} // namespace

void tst_Remote::twoRigsOnOneServerKeepApart()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QStringList controllers;
    for (int i = 0; i < GasCount; ++i)
        controllers << defaultGasNode(gasAt(i)) << rigBNode(gasAt(i));
    QVERIFY(fixture.sim()->setFlowControllerNodes(controllers));
    for (const char *node : {"RigA", "RigB", "ScriptA", "ScriptB", "Interlock"})
        fixture.addNode(QLatin1String(node));

    // Rig B's settings name its own controllers; rig A's file is new, so its lines keep the defaults.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    GasLineSetup setupB;
    for (int i = 0; i < GasCount; ++i) {
        GasLine line = setupB.line(gasAt(i));
        line.node = rigBNode(gasAt(i));
        setupB.setLine(gasAt(i), line);
    }
    {
        QSettings b(dir.filePath(QStringLiteral("rig-b.ini")), QSettings::IniFormat);
        QVERIFY(setupB.save(b));
    }
    auto start = [&](const char *node, const char *settings) {
        Options options;
        options.node = QLatin1String(node);
        options.settingsFile = dir.filePath(QLatin1String(settings));
        options.remoteControlGiven = true;
        options.remoteControl = QStringList{QStringLiteral("ScriptA"), QStringLiteral("ScriptB")};
        // Without a breaker, so that each rig's start-up lines are its controllers' alone.
        options.breaker.clear();
        options.breakerGiven = true;
        options.sessionRecord = false;
        return startCore(fixture, options);
    };
    const std::unique_ptr<CoreUnderTest> rigA = start("RigA", "rig-a.ini");
    const std::unique_ptr<CoreUnderTest> rigB = start("RigB", "rig-b.ini");
    QTRY_COMPARE(fixture.lines(QStringLiteral("RigA")).size(), 30);
    QTRY_COMPARE(fixture.lines(QStringLiteral("RigB")).size(), 30);
    QCOMPARE(rigB->window()->gasNode(Gas::H2), QStringLiteral("H2_b"));
    QCOMPARE(rigA->window()->gasNode(Gas::H2), QStringLiteral("H2_8500"));
    // Each rig subscribed to and asked only its own controllers.
    for (const QString &line : fixture.lines(QStringLiteral("RigB")))
        QVERIFY2(!line.contains(QLatin1String("_8500")), qPrintable(line));
    for (const QString &line : fixture.lines(QStringLiteral("RigA")))
        QVERIFY2(!line.contains(QLatin1String("_b")), qPrintable(line));

    ScriptClient scriptA(QStringLiteral("ScriptA"), SimFixture::keys);
    ScriptClient scriptB(QStringLiteral("ScriptB"), SimFixture::keys);
    ScriptClient interlock(QStringLiteral("Interlock"), SimFixture::keys);
    QVERIFY(scriptA.login(fixture.port()) && scriptB.login(fixture.port()) && interlock.login(fixture.port()));
    QVERIFY(scriptA.listenTo(QStringLiteral("RigA")));
    QVERIFY(scriptB.listenTo(QStringLiteral("RigB")));
    fixture.clearReceived();

    // H2 on rig A and O2 on rig B at the same time: the interlock is each rig's own, so neither refuses.
    QCOMPARE(scriptA.request("RigA", "SetRow 1 1,0:10,10,0,0,0,0,90"), QStringLiteral("Ok:"));
    QCOMPARE(scriptA.request("RigA", "Execute"), QStringLiteral("Ok:"));
    QVERIFY(scriptA.waitForEvent("RigA _ChangedRow 1 1"));
    QTRY_COMPARE(scriptA.request("RigA", "GetPresentValues"), QStringLiteral("10 0 0 0 0 90"));
    QCOMPARE(scriptB.request("RigB", "GetPresentValues"), QStringLiteral("0 0 0 0 0 0"));
    QCOMPARE(fixture.linesWith(QStringLiteral("SetSettingValue"), QStringLiteral("RigB")), QStringList());
    QCOMPARE(scriptB.request("RigB", "SetRow 1 1,0:10,0,0,0,0,5,95"), QStringLiteral("Ok:"));
    QCOMPARE(scriptB.request("RigB", "Execute"), QStringLiteral("Ok:"));
    QVERIFY(scriptB.waitForEvent("RigB _ChangedRow 1 1"));
    QTRY_COMPARE(fixture.sim()->flowController(QStringLiteral("O2_b"))->settingValue(), 5.0);
    QCOMPARE(fixture.sim()->flowController(QStringLiteral("O2_8500"))->settingValue(), 0.0);
    QCOMPARE(fixture.sim()->flowController(QStringLiteral("H2_b"))->settingValue(), 0.0);
    QCOMPARE(fixture.sim()->flowController(QStringLiteral("H2_8500"))->settingValue(), 10.0);

    // An interlock stops rig A: rig A's safe state goes to rig A's controllers only, rig B runs on.
    QCOMPARE(interlock.request("RigA", "Stop"), QStringLiteral("Ok:"));
    QVERIFY(scriptA.waitForEvent("RigA _Stopped Remote Interlock"));
    QTRY_COMPARE(fixture.sim()->flowController(QStringLiteral("H2_8500"))->settingValue(), 0.0);
    QCOMPARE(fixture.sim()->flowController(QStringLiteral("O2_b"))->settingValue(), 5.0);
    QCOMPARE(fixture.sim()->flowController(QStringLiteral("He_b"))->settingValue(), 95.0);
    QCOMPARE(scriptB.request("RigB", "GetRunState"), QStringLiteral("Running"));
    QVERIFY(!rigA->window()->runEngine()->isActive());
    QVERIFY(rigB->window()->runEngine()->isActive());

    QCOMPARE(interlock.request("RigB", "Stop"), QStringLiteral("Ok:"));
    QVERIFY(scriptB.waitForEvent("RigB _Stopped Remote Interlock"));
    QTRY_COMPARE(fixture.sim()->flowController(QStringLiteral("O2_b"))->settingValue(), 0.0);

    // A controller of rig B leaving the server is rig B's news: its panel goes offline, rig A's stays.
    // Rig B is idle by now; while running it would also stop, which tst_failsafe covers.
    QVERIFY(fixture.sim()->setControllerPresent(QStringLiteral("C3H6_b"), false));
    auto c3h6 = [](const std::unique_ptr<CoreUnderTest> &rig) {
        return rig->window()->findChild<Kofloc8500 *>(QStringLiteral("C3H6"));
    };
    QTRY_VERIFY(!c3h6(rigB)->isOnline());
    QVERIFY(c3h6(rigA)->isOnline());

    // What every controller received came from its own rig; each script heard only its own rig.
    QString stray;
    QVERIFY2(allAddressedTo(fixture, QStringLiteral("RigA"), defaultGasNode, &stray), qPrintable(stray));
    QVERIFY2(allAddressedTo(fixture, QStringLiteral("RigB"), rigBNode, &stray), qPrintable(stray));
    QVERIFY(!fixture.linesWith(QStringLiteral("SetSettingValue"), QStringLiteral("RigB")).isEmpty());
    for (const QString &event : scriptA.events())
        QVERIFY2(event.startsWith(QLatin1String("RigA ")), qPrintable(event));
    for (const QString &event : scriptB.events())
        QVERIFY2(event.startsWith(QLatin1String("RigB ")), qPrintable(event));
    QCOMPARE(scriptA.events().filter(QStringLiteral("_Stopped")), QStringList{"RigA _Stopped Remote Interlock"});
    QCOMPARE(scriptB.events().filter(QStringLiteral("_Stopped")), QStringList{"RigB _Stopped Remote Interlock"});
}

void tst_Remote::remoteControlFromSettings()
{
    Rig rig;
    QVERIFY2(rig.start(false), qPrintable(rig.fixture.errorString()));
    QVERIFY(rig.w->findChild<QLabel *>(QStringLiteral("remoteControl"))->isHidden());
    QCOMPARE(rig.script->request("Ostrelle", "SetRow 1 1,0:10,10,0,0,0,0,90"), QStringLiteral("Er: Script may not control Ostrelle."));

    // Turned on in the form: a name that is none is refused in the form, and OK waits for a good list.
    RemoteForm shown, filled, refused;
    QVERIFY(editRemoteControl(rig.w, &shown, &refused, [](QCheckBox *on, QLineEdit *nodes) {
        on->setChecked(true);
        nodes->setText(QStringLiteral("Script, H2_8500.1"));
    }, false));
    QCOMPARE(shown.enabled, false);
    QCOMPARE(shown.editable, false);
    QCOMPARE(shown.okEnabled, true);
    QCOMPARE(refused.problem, QStringLiteral("\"H2_8500.1\" is no node name (letters, digits, \"_\" and \"-\")."));
    QCOMPARE(refused.okEnabled, false);
    QVERIFY(editRemoteControl(rig.w, &shown, &filled, [](QCheckBox *on, QLineEdit *nodes) {
        on->setChecked(true);
        nodes->setText(QStringLiteral("Script , XAFS-2"));
    }));
    QCOMPARE(filled.problem, QString());
    // At once: the status bar, the remembered setting in the rig's own file, and the node's rights.
    QCOMPARE(labelText(*rig.w, "remoteControl"), QStringLiteral("Remote control: Script, XAFS-2"));
    QCOMPARE(QSettings(rig.settingsFile(), QSettings::IniFormat).value(QStringLiteral("remote/controlNodes")).toString(),
             QStringLiteral("Script,XAFS-2"));
    QCOMPARE(rig.script->request("Ostrelle", "SetRow 1 1,0:10,10,0,0,0,0,90"), QStringLiteral("Ok:"));
    QCOMPARE(rig.script->request("Ostrelle", "Execute"), QStringLiteral("Ok:"));
    QTRY_COMPARE(rig.fixture.sim()->flowController("H2_8500")->settingValue(), 10.0);

    // During the run no node is added; taking control away is allowed, and holds at once.
    QVERIFY(editRemoteControl(rig.w, &shown, &refused, [](QCheckBox *, QLineEdit *nodes) {
        nodes->setText(QStringLiteral("Script, XAFS-2, Beamline"));
    }));
    QCOMPARE(shown.nodes, QStringLiteral("Script, XAFS-2"));
    QCOMPARE(refused.problem, QStringLiteral("While the table runs, nodes can only be taken off the list: Beamline may "
                                             "be added once the run has ended."));
    QCOMPARE(refused.okEnabled, false);
    QCOMPARE(rig.beamline->request("Ostrelle", "Pause"), QStringLiteral("Er: Beamline may not control Ostrelle."));
    QVERIFY(editRemoteControl(rig.w, &shown, &filled, [](QCheckBox *on, QLineEdit *) { on->setChecked(false); }));
    QCOMPARE(filled.okEnabled, true);
    QVERIFY(rig.w->findChild<QLabel *>(QStringLiteral("remoteControl"))->isHidden());
    QVERIFY(!QSettings(rig.settingsFile(), QSettings::IniFormat).contains(QStringLiteral("remote/controlNodes")));
    rig.fixture.clearReceived();
    QCOMPARE(rig.script->request("Ostrelle", "Execute"), QStringLiteral("Er: Script may not control Ostrelle."));
    QCOMPARE(rig.script->request("Ostrelle", "Pause"), QStringLiteral("Er: Script may not control Ostrelle."));
    QCOMPARE(rig.script->request("Ostrelle", "hello"), QStringLiteral("nice to meet you."));
    QCOMPARE(rig.setPoints(), QStringList());
    QCOMPARE(rig.w->runEngine()->state(), RunEngine::State::Running);
    QCOMPARE(rig.w->runEngine()->currentRow(), 1);
    // Stop stays open to all.
    QCOMPARE(rig.script->request("Ostrelle", "Stop"), QStringLiteral("Ok:"));
    QTRY_COMPARE(rig.setPoints(), safeStateLines());
}

void tst_Remote::remoteControlFormUnderTheOption()
{
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.fixture.errorString()));
    RemoteForm shown, filled;
    QVERIFY(editRemoteControl(rig.w, &shown, &filled, [](QCheckBox *, QLineEdit *) {}));
    QCOMPARE(shown.enabled, true);
    QCOMPARE(shown.nodes, QStringLiteral("Script"));
    QCOMPARE(shown.editable, false);
    QCOMPARE(shown.problem, QStringLiteral("--remote-control holds for this session. Start Ostrelle without it to use "
                                           "the remembered setting."));
    QCOMPARE(shown.okEnabled, false);
    QCOMPARE(labelText(*rig.w, "remoteControl"), QStringLiteral("Remote control: Script"));
}

void tst_Remote::safeOnLossFollowsTheBreaker()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    fixture.addNode(QStringLiteral("Beamline"));
    Options options;
    options.sessionRecord = false;
    auto core = startCore(fixture, options);
    ScriptClient beamline(QStringLiteral("Beamline"), SimFixture::keys);
    QVERIFY(beamline.login(fixture.port()));
    QVERIFY(beamline.listenTo(QStringLiteral("Ostrelle")));
    QVERIFY(beamline.waitForEvent(QStringLiteral("Ostrelle _ChangedSafeOnLoss Armed")));
    QCOMPARE(beamline.request("Ostrelle", "GetSafeOnLoss"), QStringLiteral("Armed"));
    QCOMPARE(fixture.sim()->breaker()->list("Ostrelle").size(), 5);

    // The breaker leaves: nothing would close the gases now, and the script hears so.
    QVERIFY(fixture.sim()->setBreakerPresent(false));
    QVERIFY(beamline.waitForEvent(QStringLiteral("Ostrelle _ChangedSafeOnLoss NoBreaker")));
    QCOMPARE(beamline.request("Ostrelle", "GetSafeOnLoss"), QStringLiteral("NoBreaker"));
    beamline.clearEvents();
    // Back, it is asked again (unknown meanwhile), and reported armed once it gave the list back.
    QVERIFY(fixture.sim()->setBreakerPresent(true));
    QVERIFY(beamline.waitForEvent(QStringLiteral("Ostrelle _ChangedSafeOnLoss Armed")));
    QCOMPARE(beamline.events(), QStringList({"Ostrelle _ChangedSafeOnLoss Unknown", "Ostrelle _ChangedSafeOnLoss Armed"}));
    QCOMPARE(fixture.sim()->breaker()->list("Ostrelle").size(), 5);
    QCOMPARE(beamline.request("Ostrelle", "GetSafeOnLoss"), QStringLiteral("Armed"));
}

QTEST_MAIN(tst_Remote)
#include "tst_remote.moc"
