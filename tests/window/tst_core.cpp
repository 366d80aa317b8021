// The program as wired by Core, against the in-process STARS simulator on a free loopback port.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "condition.h"
#include "core.h"
#include "kofloc8500.h"
#include "feedsession.h"
#include "mainwindow.h"
#include "modalanswer.h"
#include "options.h"
#include "simfixture.h"
#include "stars.h"
#include "simulatedflowcontroller.h"
#include "starssimulator.h"
#include "windowfiles.h"

namespace {

const QStringList panelNames = {"H2", "NO", "CO", "C3H6", "O2", "He"};

// The program up against the simulator, its panels started and every line so far arrived, so that
// what a test then finds in the record is what its own actions sent.
struct Connected
{
    SimFixture fixture;
    std::unique_ptr<CoreUnderTest> core;
    MainWindow *w = nullptr;

    bool start()
    {
        if (!fixture.isValid())
            return false;
        core = startCore(fixture);
        w = core->window();
        if (!QTest::qWaitFor([this] { return fixture.lines().size() == 30 && panelText(*w, "He", "SV") == "0"; }, 5000))
            return false;
        fixture.clearReceived();
        return true;
    }

    // Stop sends five lines after everything sent before it; once they are in, so is the rest.
    QStringList setPointsUpToStop()
    {
        const int before = fixture.linesWith(QStringLiteral("SetSettingValue")).size();
        windowAction(*w, "actionStop")->trigger();
        for (int i = 0; i < 500 && fixture.linesWith(QStringLiteral("SetSettingValue")).size() < before + 5; ++i)
            QTest::qWait(10);
        return fixture.linesWith(QStringLiteral("SetSettingValue"));
    }
};

} // namespace

class tst_Core : public QObject
{
    Q_OBJECT

private slots:
    void init() { stopAnsweringBoxes(); }
    void startupValuesRunAndLostLink();
    void keyFileFollowsNodeName();

    void stopMidRun();
    void h2RowThenO2RowRefused();
    void openDuringRunRefused();
    void manualO2WhileH2Flows();
    void serverKilledMidRun();
    void errorReplyStopsRun();
    void closeDuringRunGoesSafe();
    void flowingH2RefusesO2Row();
    void parameterFileArgument_data();
    void parameterFileArgument();
    void parameterFileOpensOnceConnected_data();
    void parameterFileOpensOnceConnected();
    void purgeMeasuredOnTheWire();
};

void tst_Core::startupValuesRunAndLostLink()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    StarsSimulator *sim = fixture.sim();
    sim->flowController(QStringLiteral("H2_8500"))->handleCommand(QStringLiteral("SetSettingValue"),
                                                                  QStringLiteral("12.3456"));
    sim->flowController(QStringLiteral("He_8500"))->handleCommand(QStringLiteral("SetSettingValue"),
                                                                  QStringLiteral("12346"));
    QSignalSpy received(sim, &StarsSimulator::lineReceived);
    // The node's events ("Ostrelle>System _ChangedRow 1 1") are tested with the node; this test follows
    // the lines to the controllers.
    connect(sim, &StarsSimulator::lineReceived, this, [&received](const QString &, const QString &line) {
        if (line.contains(QLatin1String(">System _")))
            received.removeLast();
    });

    auto t = startCore(fixture);
    MainWindow *w = t->window();
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Ostrelle[*]"));

    // Every panel's first lines reach the server, so each relay was in place before its panel spoke.
    QStringList expected;
    for (const QString &name : panelNames) {
        const QString node = name + QStringLiteral("_8500.1");
        expected << QStringLiteral("System flgon ") + node << node + QStringLiteral(" GetPresentValue")
                 << node + QStringLiteral(" GetSettingValue") << node + QStringLiteral(" SetAutoUpdate 1");
    }
    for (const QString &name : panelNames)
        expected << QStringLiteral("System flgon ") + name + QStringLiteral("_8500");
    QTRY_COMPARE(received.count(), 30);
    QStringList startup;
    for (const QList<QVariant> &args : qAsConst(received)) {
        QCOMPARE(args.at(0).toString(), QStringLiteral("Ostrelle"));
        startup << args.at(1).toString();
    }
    QCOMPARE(startup, expected);
    QCOMPARE(w->windowTitle(), QStringLiteral("Ostrelle[*]"));
    QCOMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Connected"));

    QTRY_COMPARE(panelText(*w, "He", "SV"), QStringLiteral("1.235e+04"));
    QTRY_COMPARE(panelText(*w, "He", "PV"), QStringLiteral("1.235e+04"));
    QTRY_COMPARE(panelText(*w, "H2", "PV"), QStringLiteral("12.35"));
    QTRY_COMPARE(panelText(*w, "H2", "SV"), QStringLiteral("12.35"));
    QTRY_COMPARE(panelText(*w, "O2", "PV"), QStringLiteral("0"));
    QTRY_COMPARE(panelText(*w, "O2", "SV"), QStringLiteral("0"));

    // H2 flows, so a row with O2/He may not start until Stop has closed it, and a minute has passed.
    GuardClock clock(w);
    windowAction(*w, "actionStop")->trigger();
    QTRY_COMPARE(panelText(*w, "H2", "PV"), QStringLiteral("0"));
    QTRY_COMPARE(w->statusBar()->currentMessage(), QStringLiteral("Safe state confirmed."));
    QVERIFY(clock.passMinute());

    // A run: the set-points reach the controllers, and their changes come back into PV.
    setRow(*w, 1, {"1", "1:00", "0", "0", "0", "0", "5", "95"});
    setRow(*w, 2, {"1", "1:00", "0", "0", "0", "0", "0", "100"});
    setRow(*w, 3, {"1", "1:00", "10", "0", "0", "0", "0", "90"});
    received.clear();
    auto box = answerBox(QMessageBox::Ok);
    windowAction(*w, "actionExecute")->trigger();
    QCOMPARE(box->text, QStringLiteral("Are you ready?"));
    // Each set-point is followed by its read-back.
    QTRY_COMPARE(received.count(), 12);
    QCOMPARE(received.at(8).at(1).toString(), QStringLiteral("O2_8500.1 SetSettingValue 5"));
    QCOMPARE(received.at(9).at(1).toString(), QStringLiteral("O2_8500.1 GetSettingValue"));
    QTRY_COMPARE(panelText(*w, "O2", "SV"), QStringLiteral("5"));
    QTRY_COMPARE(panelText(*w, "O2", "PV"), QStringLiteral("5"));
    QTRY_COMPARE(panelText(*w, "H2", "PV"), QStringLiteral("0"));
    QCOMPARE(sim->flowController(QStringLiteral("He_8500"))->settingValue(), 95.0);

    w->runEngine()->advance();
    QTRY_COMPARE(received.count(), 24);
    QCOMPARE(received.at(20).at(1).toString(), QStringLiteral("O2_8500.1 SetSettingValue 0"));
    QTRY_COMPARE(panelText(*w, "O2", "PV"), QStringLiteral("0"));
    // The purge row's minute.
    QVERIFY(clock.passMinute());
    received.clear();
    w->runEngine()->advance();
    QTRY_COMPARE(received.count(), 12);
    // What the row closes goes first.
    QCOMPARE(received.at(8).at(1).toString(), QStringLiteral("H2_8500.1 SetSettingValue 10"));
    QTRY_COMPARE(panelText(*w, "H2", "SV"), QStringLiteral("10"));
    QTRY_COMPARE(panelText(*w, "H2", "PV"), QStringLiteral("10"));
    QTRY_COMPARE(panelText(*w, "O2", "PV"), QStringLiteral("0"));

    box = answerBox(QMessageBox::Ok);
    w->runEngine()->advance();
    QCOMPARE(box->text, QStringLiteral("Finished!"));
    QCOMPARE(labelText(*w, "Status"), QStringLiteral("Idle"));

    // The server goes away: the status panel must stop saying "Connected".
    fixture.stop();
    QTRY_COMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Disconnected"));
    QCOMPARE(labelText(*w, "StarsRetry"), QStringLiteral("Reconnecting in 1 s"));
    QVERIFY(!w->statusBar()->currentMessage().isEmpty());
}

void tst_Core::keyFileFollowsNodeName()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QSignalSpy nodes(fixture.sim(), &StarsSimulator::nodeConnected);

    // Without a key file of its own, Core takes "Ostrelle.key" from the working folder.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(fixture.dirPath()));
    CoreUnderTest t(new Core(fixture.port(), QString()));
    QDir::setCurrent(before);
    QCOMPARE(t.core->stars->nodeName, QStringLiteral("Ostrelle"));
    QCOMPARE(t.core->stars->keyFile, QStringLiteral("Ostrelle.key"));
    QCOMPARE(t.core->stars->serverHost, QStringLiteral("localhost"));
    QTRY_COMPARE(nodes.count(), 1);
    QCOMPARE(nodes.at(0).at(0).toString(), QStringLiteral("Ostrelle"));
    QTRY_COMPARE(t.core->mainWindow->windowTitle(), QStringLiteral("Ostrelle[*]"));
}

void tst_Core::stopMidRun()
{
    Connected c;
    QVERIFY2(c.start(), qPrintable(c.fixture.errorString()));
    setRow(*c.w, 1, {"1", "1:00", "10", "1", "2", "3", "0", "84"});
    setRow(*c.w, 2, {"1", "1:00", "0", "0", "0", "0", "0", "100"});
    QCOMPARE(pressExecute(*c.w)->size(), 1);
    QTRY_COMPARE(c.fixture.linesWith("SetSettingValue").size(), 6);
    QTRY_COMPARE(panelText(*c.w, "H2", "PV"), QStringLiteral("10"));

    windowAction(*c.w, "actionStop")->trigger();
    QTRY_COMPARE(c.fixture.linesWith("SetSettingValue").size(), 11);
    QCOMPARE(c.fixture.linesWith("SetSettingValue").mid(6), safeStateLines());
    for (const char *node : {"H2_8500", "NO_8500", "CO_8500", "C3H6_8500", "O2_8500"})
        QCOMPARE(c.fixture.sim()->flowController(QLatin1String(node))->settingValue(), 0.0);
    QCOMPARE(c.fixture.sim()->flowController("He_8500")->settingValue(), 84.0);
    QTRY_COMPARE(panelText(*c.w, "H2", "PV"), QStringLiteral("0"));
    QCOMPARE(labelText(*c.w, "Status"), QStringLiteral("Idle"));
    // Stopped, and then what the controllers said of the safe state.
    QTRY_COMPARE(c.w->statusBar()->currentMessage(), QStringLiteral("Stopped at row 1. Safe state confirmed."));
    QVERIFY(c.w->safeStateAlarm().isEmpty());
    QVERIFY(!c.w->runTimer()->isActive());
}

void tst_Core::h2RowThenO2RowRefused()
{
    Connected c;
    QVERIFY2(c.start(), qPrintable(c.fixture.errorString()));
    setRow(*c.w, 1, {"1", "1:00", "10", "0", "0", "0", "0", "90"});
    setRow(*c.w, 2, {"1", "1:00", "0", "0", "0", "0", "5", "95"});
    auto boxes = pressExecute(*c.w);
    QCOMPARE(boxes->size(), 2);
    QVERIFY2(boxes->at(1).text.startsWith(QStringLiteral("Row 2 opens O2/He directly after row 1, which has H2.")),
             qPrintable(boxes->at(1).text));
    QVERIFY(!c.w->runEngine()->isActive());
    // Not a single set-point of the table reached a controller.
    QCOMPARE(c.setPointsUpToStop(), safeStateLines());
}

void tst_Core::openDuringRunRefused()
{
    Connected c;
    QVERIFY2(c.start(), qPrintable(c.fixture.errorString()));
    setRow(*c.w, 1, {"1", "1:00", "0", "0", "0", "0", "0", "100"});
    setRow(*c.w, 2, {"1", "1:00", "20", "0", "0", "0", "0", "80"});
    const QString path = QDir(c.fixture.dirPath()).filePath(QStringLiteral("mixed.par"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("1,1:00,0,0,0,0,0,100\n1,1:00,20,0,0,0,20,60\n");
    }
    QCOMPARE(pressExecute(*c.w)->size(), 1);

    auto dialog = answerFileDialog(path);
    auto boxes = answerBoxes({QMessageBox::Ok});
    windowAction(*c.w, "actionOpen")->trigger();
    QTRY_COMPARE(boxes->size(), 1);
    QCOMPARE(boxes->at(0).text, QStringLiteral("Stop the run before opening a parameter file."));
    QVERIFY(!dialog->opened);

    c.w->runEngine()->advance();
    const QStringList sent = c.setPointsUpToStop();
    QCOMPARE(sent, rowSetPoints({"0", "0", "0", "0", "0", "100"}) + rowSetPoints({"20", "0", "0", "0", "0", "80"}) + safeStateLines());
    QVERIFY(!sent.contains(QStringLiteral("O2_8500.1 SetSettingValue 20")));
}

void tst_Core::manualO2WhileH2Flows()
{
    Connected c;
    QVERIFY2(c.start(), qPrintable(c.fixture.errorString()));
    setRow(*c.w, 1, {"1", "1:00", "10", "0", "0", "0", "0", "90"});
    QCOMPARE(pressExecute(*c.w)->size(), 1);
    QTRY_COMPARE(panelText(*c.w, "H2", "PV"), QStringLiteral("10"));

    auto *sv = panelField(*c.w, "O2", "SV");
    sv->setText(QStringLiteral("5"));
    auto boxes = answerBoxes({QMessageBox::Yes, QMessageBox::Ok});
    QTest::keyClick(sv, Qt::Key_Return);
    QTRY_COMPARE(boxes->size(), 2);
    QCOMPARE(boxes->at(1).title, QStringLiteral("Set value refused"));
    QVERIFY2(boxes->at(1).text.contains(QStringLiteral("O2/He cannot be opened: H2 still flows")),
             qPrintable(boxes->at(1).text));
    QCOMPARE(sv->text(), QStringLiteral("0"));

    QCOMPARE(c.setPointsUpToStop(), rowSetPoints({"10", "0", "0", "0", "0", "90"}) + safeStateLines());
    QCOMPARE(c.fixture.sim()->flowController("O2_8500")->settingValue(), 0.0);
}

void tst_Core::serverKilledMidRun()
{
    Connected c;
    QVERIFY2(c.start(), qPrintable(c.fixture.errorString()));
    setRow(*c.w, 1, {"1", "1:00", "10", "0", "0", "0", "0", "90"});
    setRow(*c.w, 2, {"1", "1:00", "0", "0", "0", "0", "0", "100"});
    QCOMPARE(pressExecute(*c.w)->size(), 1);
    QTRY_COMPARE(c.fixture.linesWith("SetSettingValue").size(), 6);

    auto boxes = answerBoxes({QMessageBox::Ok, QMessageBox::Ok});
    c.fixture.stop();
    QTRY_COMPARE(boxes->size(), 1);
    QCOMPARE(boxes->at(0).text, QStringLiteral("The link to the STARS server was lost. The run stopped at row 1.\n\n"
                                               "The controllers keep the set-points they last received."));
    QCOMPARE(labelText(*c.w, "Status"), QStringLiteral("Idle"));
    QVERIFY(!c.w->runTimer()->isActive());
    QVERIFY(!c.w->runEngine()->isActive());
    // No "Finished!": a run that ended blind did not finish.
    QTest::qWait(50);
    QCOMPARE(boxes->size(), 1);
    stopAnsweringBoxes();

    boxes = pressExecute(*c.w);
    QCOMPARE(boxes->size(), 2);
    QCOMPARE(boxes->at(1).text, QStringLiteral("Not connected to the STARS server."));
}

void tst_Core::errorReplyStopsRun()
{
    Connected c;
    QVERIFY2(c.start(), qPrintable(c.fixture.errorString()));
    setRow(*c.w, 1, {"1", "1:00", "5", "0", "0", "0", "0", "95"});
    setRow(*c.w, 2, {"1", "1:00", "0", "3", "0", "0", "0", "97"});
    QCOMPARE(pressExecute(*c.w)->size(), 1);
    QTRY_COMPARE(c.fixture.linesWith("SetSettingValue").size(), 6);

    auto boxes = answerBoxes({QMessageBox::Ok});
    QVERIFY(c.fixture.sim()->writeRaw(QStringLiteral("Ostrelle"),
                                      "System>Ostrelle @SetSettingValue 5 Er: H2_8500 is down.\n"));
    QTRY_COMPARE(boxes->size(), 1);
    QVERIFY2(boxes->at(0).text.contains(QStringLiteral("Er: H2_8500 is down.")), qPrintable(boxes->at(0).text));
    QVERIFY(!c.w->runEngine()->isActive());
    // The run went to the safe state, on the controllers still there.
    QTRY_COMPARE(c.fixture.linesWith("SetSettingValue").size(), 10);
    const QStringList expected = rowSetPoints({"5", "0", "0", "0", "0", "95"}) + safeStateLines().mid(1);
    QCOMPARE(c.fixture.linesWith("SetSettingValue"), expected);

    // Row 2 never goes out, and Execute names the controller that is down.
    c.w->runEngine()->advance();
    boxes = pressExecute(*c.w);
    QCOMPARE(boxes->size(), 2);
    QVERIFY2(boxes->at(1).text.startsWith(QStringLiteral("The H2 controller (H2_8500) is down")),
             qPrintable(boxes->at(1).text));
    QTest::qWait(100);
    QCOMPARE(c.fixture.linesWith("SetSettingValue").size(), 10);
}

void tst_Core::closeDuringRunGoesSafe()
{
    Connected c;
    QVERIFY2(c.start(), qPrintable(c.fixture.errorString()));
    setRow(*c.w, 1, {"1", "1:00", "0", "0", "0", "0", "7", "93"});
    QCOMPARE(pressExecute(*c.w)->size(), 1);
    QTRY_COMPARE(c.fixture.sim()->flowController("O2_8500")->settingValue(), 7.0);

    // The edited table is asked about too, after the run.
    auto boxes = answerBoxes({QStringLiteral("Stop the run and go to the safe state"), QMessageBox::Discard});
    c.w->close();
    QCOMPARE(boxes->size(), 2);
    // Closed once the controllers confirmed the safe state.
    QTRY_VERIFY(!c.w->isVisible());
    QTRY_COMPARE(c.fixture.linesWith("SetSettingValue").size(), 11);
    QCOMPARE(c.fixture.linesWith("SetSettingValue").mid(6), safeStateLines());
    QTRY_COMPARE(c.fixture.sim()->flowController("O2_8500")->settingValue(), 0.0);
}

// H2 already flows when Ostrelle starts (left by an earlier session): a first row with O2/He is refused.
void tst_Core::flowingH2RefusesO2Row()
{
    Connected c;
    c.fixture.sim()->flowController(QStringLiteral("H2_8500"))->handleCommand(QStringLiteral("SetSettingValue"),
                                                                             QStringLiteral("4"));
    QVERIFY2(c.start(), qPrintable(c.fixture.errorString()));
    QTRY_COMPARE(panelText(*c.w, "H2", "PV"), QStringLiteral("4"));
    setRow(*c.w, 1, {"1", "1:00", "0", "0", "0", "0", "5", "95"});
    auto boxes = pressExecute(*c.w);
    QCOMPARE(boxes->size(), 2);
    QVERIFY2(boxes->at(1).text.startsWith(QStringLiteral("Row 1 cannot open O2/He: H2 still flows (set value 4, "
                                                         "present value 4 sccm).")),
             qPrintable(boxes->at(1).text));
    QVERIFY(!c.w->runEngine()->isActive());
    QCOMPARE(c.setPointsUpToStop(), safeStateLines());

    // Stop closed H2; the row may start once the purge minute has passed.
    GuardClock clock(c.w);
    QTRY_COMPARE(panelText(*c.w, "H2", "PV"), QStringLiteral("0"));
    boxes = pressExecute(*c.w);
    QCOMPARE(boxes->size(), 2);
    QVERIFY2(boxes->at(1).text.startsWith(QStringLiteral("Row 1 cannot open O2/He yet: H2 was closed at ")),
             qPrintable(boxes->at(1).text));
    QVERIFY(clock.passMinute());
    QCOMPARE(pressExecute(*c.w)->size(), 1);
    QTRY_COMPARE(c.fixture.sim()->flowController("O2_8500")->settingValue(), 5.0);
}

void tst_Core::parameterFileArgument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file"); // absolute, or empty
    QTest::addColumn<QString>("error");
    const QString absolute = QDir::temp().filePath(QStringLiteral("recipe.par"));
    QTest::newRow("none") << QStringList() << QString() << QString();
    QTest::newRow("relative") << QStringList{"recipe.par"} << QDir::current().absoluteFilePath("recipe.par") << QString();
    QTest::newRow("after options") << QStringList{"--port", "7000", absolute} << absolute << QString();
    QTest::newRow("two files") << QStringList{"a.par", "b.par"} << QString() << "Give at most one parameter file, not 2.";
}

void tst_Core::parameterFileArgument()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QFETCH(QString, error);
    QCommandLineParser parser;
    addOptions(parser);
    QVERIFY(parser.parse(QStringList{"ostrelle"} + arguments));
    Options options;
    QString why;
    QCOMPARE(readOptions(parser, options, &why), error.isEmpty());
    QCOMPARE(why, error);
    QCOMPARE(options.parameterFile, file);
}

// The file named on the command line opens once the link is up, through Open's checks, and sends
// nothing by itself.
void tst_Core::parameterFileOpensOnceConnected_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("file") << false;
    QTest::newRow("folder") << true;
}

void tst_Core::parameterFileOpensOnceConnected()
{
    QFETCH(bool, folder);
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    const QString path = QDir(fixture.dirPath()).filePath(QStringLiteral("start.par"));
    if (folder) {
        QVERIFY(QDir(fixture.dirPath()).mkdir(QStringLiteral("start.par")));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("1,0:10,7,0,0,0,0,93\n");
    }
    Options options;
    options.port = fixture.port();
    options.keyFile = fixture.keyFile();
    options.parameterFile = path;

    auto boxes = answerBoxes({QMessageBox::Ok});
    CoreUnderTest t(new Core(options));
    MainWindow *w = t.window();
    QSignalSpy sent(w->feedSession(), &FeedSession::lineDue);
    auto *first = tableRow(*w, 1);
    QCOMPARE(first->getParameters().join(','), QStringLiteral("0,00:00,0,0,0,0,0,0"));
    if (folder) {
        QTRY_COMPARE(boxes->size(), 1);
        QCOMPARE(boxes->at(0).text, QStringLiteral("Could not open file."));
        QVERIFY2(boxes->at(0).informativeText.contains(QLatin1String("is a folder")),
                 qPrintable(boxes->at(0).informativeText));
        QCOMPARE(first->getParameters().join(','), QStringLiteral("0,00:00,0,0,0,0,0,0"));
    } else {
        QTRY_COMPARE(first->getParameters().join(','), QStringLiteral("1,0:10,7,0,0,0,0,93"));
        QCOMPARE(w->windowTitle(), QStringLiteral("start.par[*] — Ostrelle"));
        QVERIFY(boxes->isEmpty());
    }
    QCOMPARE(labelText(*w, "StarsStatus"), QStringLiteral("Connected"));
    for (const QList<QVariant> &line : qAsConst(sent))
        QVERIFY2(!line.at(0).toString().contains(QLatin1String("SetSettingValue")), qPrintable(line.at(0).toString()));
}

// A real minute: ctest runs it alone as tst_core_purge_timing (label "timing"), beside the other tests.
void tst_Core::purgeMeasuredOnTheWire()
{
    if (!qEnvironmentVariableIsSet("OSTRELLE_TIMING_TEST"))
        QSKIP("Waits a real minute; run by ctest as tst_core_purge_timing.");
    Connected c;
    QVERIFY2(c.start(), qPrintable(c.fixture.errorString()));
    QElapsedTimer clock;
    clock.start();
    QVector<QPair<qint64, QString>> wire; // ns since the clock started, line as the server read it
    connect(c.fixture.sim(), &StarsSimulator::lineReceived, this,
            [&](const QString &, const QString &line) { wire.append({clock.nsecsElapsed(), line}); });
    auto receivedAt = [&](const QString &line) {
        for (const auto &entry : qAsConst(wire)) {
            if (entry.second == line)
                return entry.first;
        }
        return qint64(-1);
    };

    setRow(*c.w, 1, {"1", "0:01", "0", "0", "0", "0", "5", "95"});
    setRow(*c.w, 2, {"1", "0:01", "0", "0", "0", "0", "0", "100"});
    setRow(*c.w, 3, {"1", "0:01", "10", "0", "0", "0", "0", "90"});
    QCOMPARE(pressExecute(*c.w)->size(), 1);
    QTRY_VERIFY(receivedAt(QStringLiteral("O2_8500.1 SetSettingValue 5")) >= 0);
    // Row 1 skipped at once: the purge row is what is measured, not the O2/He row before it.
    QCOMPARE(pressExecute(*c.w)->size(), 1);
    QTRY_VERIFY(receivedAt(QStringLiteral("O2_8500.1 SetSettingValue 0")) >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(receivedAt(QStringLiteral("H2_8500.1 SetSettingValue 10")) >= 0, 70000);

    const qint64 purgeNs = receivedAt(QStringLiteral("H2_8500.1 SetSettingValue 10"))
                           - receivedAt(QStringLiteral("O2_8500.1 SetSettingValue 0"));
    qInfo("O2/He closed -> H2 opened on the wire: %.3f s", double(purgeNs) / 1e9);
    // Both times are the simulator's receipt. The minute runs on Ostrelle's steady clock from O2/He's 0,
    // which the simulator received before Ostrelle could hear it confirmed, and load only delays what
    // Ostrelle sends: the lower bound holds on any machine. The upper one leaves the purge row's
    // confirmation its 3 s (later, the run stops) and two seconds for a busy machine; a second purge
    // minute, or a row's time counted twice, is far beyond it.
    QVERIFY2(purgeNs >= 60'000'000'000LL, qPrintable(QString::number(purgeNs)));
    QVERIFY2(purgeNs <= 65'000'000'000LL, qPrintable(QString::number(purgeNs)));
    c.setPointsUpToStop();
}

QTEST_MAIN(tst_Core)
#include "tst_core.moc"
