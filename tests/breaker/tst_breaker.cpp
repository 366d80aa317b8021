// Ostrelle's own end, against the simulator's breaker, with Ostrelle as a child process that can be
// killed: the child is this executable running the program itself, driven by lines on its stdin
// ("run", "close", "close-leave") and printing what its window shows ("state: …", "report: …").
// What the controllers received is read from the simulator, which runs in this process.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <unistd.h>

#include "condition.h"
#include "mainwindow.h"
#include "modalanswer.h"
#include "ostrelle.h"
#include "simfixture.h"
#include "simulatedbreaker.h"
#include "simulatedflowcontroller.h"
#include "starssimulator.h"

namespace {

const char ChildVar[] = "OSTRELLE_TST_BREAKER_CHILD";
const QStringList closedByBreaker = {"H2_8500.1 SetSettingValue 0", "NO_8500.1 SetSettingValue 0",
                                     "CO_8500.1 SetSettingValue 0", "C3H6_8500.1 SetSettingValue 0",
                                     "O2_8500.1 SetSettingValue 0"};

double setting(const SimFixture &fixture, const char *node)
{
    return fixture.sim()->flowController(QLatin1String(node))->settingValue();
}

// One start of the program, with a settings folder and a log folder that outlive it, so the next
// start finds what this one left.
class Child
{
public:
    Child(const SimFixture &fixture, const QString &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(ChildVar), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(),
                      {"--host", "127.0.0.1", "--port", QString::number(fixture.port()), "--key-file",
                       fixture.keyFile(), "--log-dir", home + QStringLiteral("/logs")});
    }
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Waits until the child has printed `text`.
    bool waitFor(const QString &text, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return output().contains(text); }, timeoutMs);
    }
    QString output()
    {
        seen += QString::fromUtf8(process.readAllStandardOutput());
        return seen;
    }
    bool waitForEnd(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    void say(const char *command) { process.write(QByteArray(command) + '\n'); }
    // Armed, then a run with H2 at 10 and He at 50 that the controllers took.
    bool armThenRun(const SimFixture &fixture)
    {
        if (!waitFor(QStringLiteral("state: Safe on loss: armed [good]")))
            return false;
        say("run");
        return QTest::qWaitFor([&] { return setting(fixture, "H2_8500") == 10.0 && setting(fixture, "He_8500") == 50.0; },
                               10000);
    }

    QProcess process;
    QString seen;
};

QString lastLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<cannot read %1>").arg(path);
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.value(lines.size() - 1);
}

QString onlyRunLog(const QString &folder)
{
    const QStringList logs = QDir(folder).entryList({QStringLiteral("*.csv")}, QDir::Files);
    return logs.size() == 1 ? QDir(folder).filePath(logs.first()) : QString();
}

} // namespace

class tst_Breaker : public QObject
{
    Q_OBJECT

private slots:
    void killedMidRunThenStartedAgain();
    void leaveTheFlows();
    void serverRestarted();
    void noBreaker();
    void refusingBreaker();
};

void tst_Breaker::killedMidRunThenStartedAgain()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QTemporaryDir home;
    {
        Child ostrelle(fixture, home.path());
        QVERIFY2(ostrelle.armThenRun(fixture), qPrintable(ostrelle.output()));
        QCOMPARE(fixture.sim()->breaker()->list("Ostrelle").size(), 5);

        fixture.clearReceived();
        // When the simulator received each of the breaker's lines, on one steady clock of this process.
        QElapsedTimer clock;
        clock.start();
        QVector<qint64> closedAt;
        QObject listening; // ends the recording with this block
        connect(fixture.sim(), &StarsSimulator::lineReceived, &listening, [&](const QString &node, const QString &) {
            if (node == QLatin1String("breaker"))
                closedAt.append(clock.elapsed());
        });
        const qint64 killedAt = clock.elapsed();
        ::kill(pid_t(ostrelle.process.processId()), SIGKILL);
        // Only a hang waits this long: how soon this process notices the kill is the machine's load.
        QVERIFY(QTest::qWaitFor([&] { return fixture.lines(QStringLiteral("breaker")).size() >= 5
                                             && !fixture.sim()->breaker()->isFiring(); }, 30000));
        QCOMPARE(fixture.lines(QStringLiteral("breaker")), closedByBreaker);
        // Nothing closes before Ostrelle is gone, and once the server saw it go the five 0s follow each
        // other within 2 s. Load cannot break either bound: the first is an order, and the second spans
        // a few turns of this process's event loop, since the simulated controllers answer the breaker at
        // once. Only a list that holds a pause, or a controller left unanswered (the breaker then waits
        // 5 s for it), reaches 2 s.
        QCOMPARE(closedAt.size(), 5);
        QVERIFY(closedAt.first() >= killedAt);
        QVERIFY2(closedAt.last() - closedAt.first() < 2000,
                 qPrintable(QStringLiteral("%1 ms").arg(closedAt.last() - closedAt.first())));
        QCOMPARE(setting(fixture, "H2_8500"), 0.0);
        // He, the carrier, keeps its flow.
        QCOMPARE(setting(fixture, "He_8500"), 50.0);
    }

    // The next start tells the operator what happened, once, and the run log says how it ended.
    const QString log = onlyRunLog(home.filePath(QStringLiteral("logs")));
    QVERIFY(!log.isEmpty());
    Child again(fixture, home.path());
    QVERIFY2(again.waitFor(QStringLiteral("report: Ostrelle ended without closing last time.")), qPrintable(again.output()));
    QVERIFY2(again.output().contains(QStringLiteral("H2_8500.1 SetSettingValue 0 → H2_8500.1>breaker @SetSettingValue Ok:")),
             qPrintable(again.output()));
    QVERIFY2(lastLine(log).contains(QStringLiteral("ended uncleanly; the breaker sent H2_8500.1 SetSettingValue 0 → ")),
             qPrintable(lastLine(log)));
    QVERIFY2(lastLine(log).contains(QStringLiteral("O2_8500.1 SetSettingValue 0 → O2_8500.1>breaker @SetSettingValue Ok:")),
             qPrintable(lastLine(log)));
    QVERIFY(again.waitFor(QStringLiteral("state: Safe on loss: armed [good]")));

    // Closed with nothing flowing: the list is cleared first, so the breaker sends nothing, and the
    // start after that has nothing to report.
    fixture.clearReceived();
    again.say("close");
    // The simulator lives in this process: wait with the event loop running, so it can answer.
    QVERIFY(again.waitForEnd());
    QCOMPARE(again.process.exitCode(), 0);
    QTRY_VERIFY(fixture.sim()->connectedNodes().isEmpty());
    QVERIFY(!fixture.sim()->breaker()->isFiring());
    QCOMPARE(fixture.lines(QStringLiteral("breaker")), QStringList());
    QVERIFY(fixture.lines().contains(QStringLiteral("breaker resetcmd")));
}

void tst_Breaker::leaveTheFlows()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QTemporaryDir home;
    Child ostrelle(fixture, home.path());
    QVERIFY2(ostrelle.armThenRun(fixture), qPrintable(ostrelle.output()));

    fixture.clearReceived();
    ostrelle.say("close-leave");
    QVERIFY(ostrelle.waitForEnd());
    QCOMPARE(ostrelle.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ostrelle.process.exitCode(), 0);
    QVERIFY2(ostrelle.output().contains(QStringLiteral("box: A run is going on (row 1).")), qPrintable(ostrelle.output()));
    QTRY_VERIFY(fixture.sim()->connectedNodes().isEmpty());
    QVERIFY(fixture.linesWith(QStringLiteral("SetSettingValue")).isEmpty());
    QVERIFY(fixture.lines().contains(QStringLiteral("breaker resetcmd")));
    // Nothing reached a controller after the close: H2 flows on, as the operator chose.
    QVERIFY(!fixture.sim()->breaker()->isFiring());
    QCOMPARE(fixture.lines(QStringLiteral("breaker")), QStringList());
    QCOMPARE(setting(fixture, "H2_8500"), 10.0);
    QCOMPARE(fixture.sim()->breaker()->handleRequest("Ostrelle", "listcmd", QByteArray()), QByteArray("Er: No list."));
}

void tst_Breaker::serverRestarted()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QTemporaryDir home;
    Child ostrelle(fixture, home.path());
    QVERIFY2(ostrelle.armThenRun(fixture), qPrintable(ostrelle.output()));

    // A server that dies takes its breaker with it: nothing is sent, and the new one knows nothing.
    fixture.stop();
    QVERIFY2(ostrelle.waitFor(QStringLiteral("state: Safe on loss: no link")), qPrintable(ostrelle.output()));
    const int lost = ostrelle.output().size();
    QVERIFY(fixture.restart());
    QVERIFY2(QTest::qWaitFor([&] { return ostrelle.output().indexOf(QLatin1String("state: Safe on loss: armed [good]"), lost) > 0; },
                             15000),
             qPrintable(ostrelle.output()));
    QList<QByteArray> expected;
    for (const QString &line : closedByBreaker)
        expected << line.toLatin1();
    QCOMPARE(fixture.sim()->breaker()->list("Ostrelle"), expected);
    QVERIFY(ostrelle.waitFor(QStringLiteral("report: The link to the STARS server was lost while the breaker was armed.")));
    QVERIFY2(ostrelle.output().contains(QStringLiteral("| The breaker sent nothing it could report (Er: No list.).")),
             qPrintable(ostrelle.output()));

    // The run log holds the loss, the breaker and what it reported.
    const QString log = onlyRunLog(home.filePath(QStringLiteral("logs")));
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.contains(QStringLiteral("breaker: safe state left with the breaker")), qPrintable(text));
    QVERIFY2(text.indexOf(QLatin1String("safe state left with the breaker")) < text.indexOf(QLatin1String("link lost at row 1")),
             qPrintable(text));
    QVERIFY2(lastLine(log).contains(QStringLiteral("after the link was lost, the breaker sent nothing")), qPrintable(text));
}

void tst_Breaker::noBreaker()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    fixture.sim()->setBreakerEnabled(false);
    QTemporaryDir home;
    Child ostrelle(fixture, home.path());
    QVERIFY2(ostrelle.waitFor(QStringLiteral("state: Safe on loss: no breaker on the server [waiting]")),
             qPrintable(ostrelle.output()));
    // Execute stays allowed; "Are you ready?" says what is missing.
    ostrelle.say("run");
    QTRY_COMPARE(setting(fixture, "H2_8500"), 10.0);
    QVERIFY(ostrelle.waitFor(QStringLiteral("ready: ")));
    const QString ready = ostrelle.output().mid(ostrelle.output().indexOf(QLatin1String("ready: "))).section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(ready.contains(QStringLiteral("Safe on loss: no breaker on the server")), qPrintable(ready));
}

void tst_Breaker::refusingBreaker()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    fixture.sim()->breaker()->setRefusing(true);
    QTemporaryDir home;
    Child ostrelle(fixture, home.path());
    QVERIFY2(ostrelle.waitFor(QStringLiteral("state: Safe on loss: refused: Er: Refused. [bad]")),
             qPrintable(ostrelle.output()));
    QVERIFY(fixture.sim()->breaker()->list("Ostrelle").isEmpty());
}

namespace {

void print(const QString &text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

MainWindow *programWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget))
            return window;
    }
    return nullptr;
}

// In the child: watches the window and acts on the parent's lines.
void driveProgram(QApplication &app)
{
    auto *watch = new QTimer(&app);
    auto *shown = new QString;
    auto *reported = new bool(false);
    QObject::connect(watch, &QTimer::timeout, &app, [shown, reported] {
        MainWindow *window = programWindow();
        if (!window)
            return;
        if (auto *label = window->findChild<QLabel *>(QStringLiteral("safeOnLoss"))) {
            const QString now = label->text() + QStringLiteral(" [") + label->property("tone").toString() + QLatin1Char(']');
            if (now != *shown) {
                *shown = now;
                print(QStringLiteral("state: ") + now);
            }
        }
        auto *box = window->findChild<QMessageBox *>(QStringLiteral("breakerReport"));
        if (box && box->isVisible() && !*reported) {
            *reported = true;
            print(QStringLiteral("report: ") + box->text() + QStringLiteral(" | ")
                  + box->informativeText().replace(QLatin1Char('\n'), QStringLiteral(" | ")));
        }
    });
    watch->start(20);

    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(input, &QSocketNotifier::activated, &app, [input] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (got <= 0) {
            input->setEnabled(false);
            return;
        }
        MainWindow *window = programWindow();
        const QStringList commands = QString::fromLatin1(buffer, int(got)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &command : commands) {
            if (command == QLatin1String("run")) {
                // H2 at 10 and the carrier at 50 for an hour.
                window->findChild<Condition *>(QStringLiteral("condition_01"))
                    ->setParameters({"1", "1:00", "10", "0", "0", "0", "0", "50"});
                auto seen = answerBox(QMessageBox::Ok);
                window->findChild<QAction *>(QStringLiteral("actionExecute"))->trigger();
                print(QStringLiteral("ready: ") + seen->informativeText.replace(QLatin1Char('\n'), QLatin1Char(' ')));
            } else if (command == QLatin1String("close-leave")) {
                // The typed row makes the table unsaved: that question follows, and is answered Discard.
                auto seen = answerBoxes({"Leave the flows as they are", QMessageBox::Discard});
                window->close();
                print(QStringLiteral("box: ") + seen->value(0).text);
            } else if (command == QLatin1String("close")) {
                answerBoxes({QMessageBox::Discard});
                window->close();
            }
        }
    });
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(ChildVar)) {
        QApplication app(argc, argv);
        driveProgram(app);
        return runOstrelle(app);
    }
    QApplication app(argc, argv);
    tst_Breaker test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_breaker.moc"
