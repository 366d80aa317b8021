// The main window without a server: form, two-stage start-up, run engine, value routing and
// parameter files. Outgoing lines are caught on the window's relay signal.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

#include "condition.h"
#include "kofloc8500.h"
#include "mainwindow.h"
#include "modalanswer.h"
#include "starsmessage.h"

namespace {

Condition *row(MainWindow &w, int n)
{
    return w.findChild<Condition *>(QStringLiteral("condition_%1").arg(n, 2, 10, QLatin1Char('0')));
}

Kofloc8500 *panel(MainWindow &w, const char *name)
{
    return w.findChild<Kofloc8500 *>(QLatin1String(name));
}

QString field(Kofloc8500 *p, const char *name)
{
    return p->findChild<QLineEdit *>(QLatin1String(name))->text();
}

QString statusText(MainWindow &w)
{
    return w.findChild<QLabel *>(QStringLiteral("Status"))->text();
}

QString starsStatusText(MainWindow &w)
{
    return w.findChild<QLabel *>(QStringLiteral("StarsStatus"))->text();
}

QAction *action(MainWindow &w, const char *name)
{
    return w.findChild<QAction *>(QLatin1String(name));
}

void initialize(MainWindow &w)
{
    QVERIFY(QMetaObject::invokeMethod(&w, "initialize"));
}

void step(MainWindow &w)
{
    QVERIFY(QMetaObject::invokeMethod(&w, "moveToNextContidion"));
}

QStringList lines(const QSignalSpy &spy, int from = 0)
{
    QStringList out;
    for (int i = from; i < spy.count(); ++i)
        out << spy.at(i).at(0).toString();
    return out;
}

QStringList setPoints(const QStringList &values)
{
    static const char *nodes[] = {"H2", "NO", "CO", "C3H6", "O2", "He"};
    QStringList out;
    for (int i = 0; i < 6; ++i)
        out << QStringLiteral("%1_8500.1 SetSettingValue %2").arg(QLatin1String(nodes[i]), values.at(i));
    return out;
}

// A table read back as text, row by row, for before/after comparisons.
QStringList tableText(MainWindow &w)
{
    QStringList out;
    for (int n = 1; n <= 15; ++n)
        out << row(w, n)->getParameters().join(QLatin1Char(','));
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

const QByteArray defaultLine("0,00:00,0,0,0,0,0,0\n");

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void form();
    void actionsBoundOnlyByInitialize();
    void startupLinesInPanelOrder();

    void routing_data();
    void routing();

    void runOfTwoRows();
    void runTimer_data();
    void runTimer();
    void refusedStart_data();
    void refusedStart();
    void executeDuringRunSkipsToNextRow();
    void fullTableEndsAfterFifteenthRow();

    void roundTripIsByteExact();
    void dialogsBeforeInitialize();
    void failedWriteKeepsEarlierFile();
    void refusedFile_data();
    void refusedFile();
    void acceptedFile_data();
    void acceptedFile();

private:
    QTemporaryDir dir;
};

void TestMainWindow::init()
{
    QVERIFY(dir.isValid());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestMainWindow::form()
{
    MainWindow w;
    QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(w.windowTitle(), QStringLiteral("MainWindow"));
    QCOMPARE(w.size(), QSize(960, 800));
    QCOMPARE(w.minimumSize(), QSize(960, 640));
    QCOMPARE(w.maximumSize(), QSize(960, 800));
    QCOMPARE(w.font().family(), QStringLiteral("Arial"));
    QCOMPARE(w.font().pointSize(), 9);

    // Creation order is also the keyboard focus order.
    QStringList order;
    for (QObject *child : w.centralWidget()->children())
        order << child->objectName();
    QStringList expected = {"DeviceView", "StatusView", "Condition_Label"};
    for (int n = 1; n <= 15; ++n) {
        expected << QStringLiteral("condition_%1").arg(n, 2, 10, QLatin1Char('0'));
        if (n == 5)
            expected << QStringLiteral("ConditionView");
    }
    QCOMPARE(order, expected);
    QStringList panels;
    for (QObject *child : w.findChild<QFrame *>(QStringLiteral("DeviceView"))->children())
        panels << child->objectName();
    QCOMPARE(panels, QStringList({"H2", "NO", "CO", "C3H6", "O2", "He"}));
    QCOMPARE(row(w, 15)->geometry(), QRect(20, 240 + 30 * 14, 920, 30));
    // The form's frame settings win over the panels' own.
    QCOMPARE(w.findChild<QFrame *>(QStringLiteral("StatusView"))->frameShadow(), QFrame::Plain);
    QCOMPARE(w.findChild<QFrame *>(QStringLiteral("ConditionView"))->frameShadow(), QFrame::Plain);

    auto *toolBar = w.findChild<QToolBar *>(QStringLiteral("mainToolBar"));
    QVERIFY(!toolBar->isMovable());
    QStringList tools;
    for (QAction *a : toolBar->actions())
        tools << a->objectName();
    QCOMPARE(tools, QStringList({"actionExecute", "actionStop", "actionOpen", "actionSave"}));
    QStringList menus;
    for (QAction *a : w.menuBar()->actions())
        menus << a->text();
    QCOMPARE(menus, QStringList({"&File", "&Help"}));

    QVERIFY(!action(w, "actionExecute")->icon().isNull());
    QCOMPARE(QImage(QStringLiteral(":/icons/execute.png")).size(), QSize(512, 512));
    QCOMPARE(action(w, "actionQuit")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    QCOMPARE(action(w, "actionSave")->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(action(w, "actionOpen")->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    QCOMPARE(action(w, "actionSave")->toolTip(), QStringLiteral("Save"));
    QCOMPARE(action(w, "actionOpen")->text(), QStringLiteral("Open Parameters"));
}

void TestMainWindow::actionsBoundOnlyByInitialize()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    auto box = answerBox(QMessageBox::Cancel);
    action(w, "actionExecute")->trigger();
    spinEvents();
    QVERIFY2(!box->opened, "Execute asked before the link was up");
    action(w, "actionQuit")->trigger();
    QVERIFY(w.isVisible());
    QCOMPARE(starsStatusText(w), QStringLiteral("Unknown"));

    initialize(w);
    QCOMPARE(w.windowTitle(), QStringLiteral("Ostrelle"));
    QCOMPARE(starsStatusText(w), QStringLiteral("Connected"));
    QCOMPARE(statusText(w), QStringLiteral("Idle"));
    // About is bound but shows nothing.
    action(w, "actionAbout")->trigger();
    spinEvents();
    QVERIFY(!QApplication::activeModalWidget());

    box = answerBox(QMessageBox::Cancel);
    action(w, "actionExecute")->trigger();
    QVERIFY(box->opened);
    QCOMPARE(box->text, QStringLiteral("Are you ready?"));

    action(w, "actionStop")->trigger();
    QVERIFY(w.isVisible());
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!w.isVisible());
}

void TestMainWindow::startupLinesInPanelOrder()
{
    MainWindow w;
    QSignalSpy sent(&w, &MainWindow::sendMessageToStars);
    initialize(w);

    QStringList expected;
    for (const char *node : {"H2", "NO", "CO", "C3H6", "O2", "He"}) {
        const QString name = QLatin1String(node) + QStringLiteral("_8500.1");
        expected << QStringLiteral("System flgon ") + name << name + QStringLiteral(" GetPresentValue")
                 << name + QStringLiteral(" GetSettingValue") << name + QStringLiteral(" SetAutoUpdate 1");
    }
    QCOMPARE(lines(sent), expected);
    QCOMPARE(panel(w, "C3H6")->findChild<QLabel *>(QStringLiteral("GasName"))->text(),
             QStringLiteral("C<sub>3</sub>H<sub>6</sub>/He"));
}

void TestMainWindow::routing_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("setting");
    QTest::addColumn<QString>("target"); // panel name, empty for none
    QTest::addColumn<QString>("shown");

    // Four significant digits, as QString::number(v, 'g', 4) gives them.
    QTest::newRow("rounded") << "H2_8500.1>Ostrelle @GetPresentValue 12.3456" << false << "H2" << "12.35";
    QTest::newRow("whole") << "NO_8500.1>Ostrelle @GetPresentValue 100" << false << "NO" << "100";
    QTest::newRow("fraction") << "CO_8500.1>Ostrelle _ChangedValue 0.5" << false << "CO" << "0.5";
    QTest::newRow("exponent") << "C3H6_8500.1>Ostrelle @GetPresentValue 12346" << false << "C3H6" << "1.235e+04";
    QTest::newRow("qt rounding") << "He_8500.1>Ostrelle @GetPresentValue 12345" << false << "He"
                                 << QString::number(12345.0, 'g', 4);
    QTest::newRow("other sub-name") << "H2_8500.2>Ostrelle @GetPresentValue 3" << false << "H2" << "3";
    QTest::newRow("word") << "O2_8500.1>Ostrelle @GetPresentValue abc" << false << "O2" << "0";
    QTest::newRow("two numbers") << "H2_8500.1>Ostrelle @GetPresentValue 1 2" << false << "H2" << "0";
    QTest::newRow("setting") << "O2_8500.1>Ostrelle @GetSettingValue 20" << true << "O2" << "20";
    QTest::newRow("lower case") << "h2_8500.1>Ostrelle @GetPresentValue 5" << false << "" << "";
    QTest::newRow("other node") << "FP23.1>Ostrelle @GetPresentValue 5" << false << "" << "";
}

void TestMainWindow::routing()
{
    QFETCH(QString, line);
    QFETCH(bool, setting);
    QFETCH(QString, target);
    QFETCH(QString, shown);

    MainWindow w;
    initialize(w);
    StarsMessage message;
    message.parse(line);
    QVERIFY(QMetaObject::invokeMethod(&w, setting ? "updateSettingValue" : "updatePresentValue",
                                      Q_ARG(StarsMessage, message)));

    for (const char *name : {"H2", "NO", "CO", "C3H6", "O2", "He"}) {
        Kofloc8500 *p = panel(w, name);
        p->showNewestValues(); // rather than waiting for the end of the event-loop turn
        const bool hit = target == QLatin1String(name);
        QCOMPARE(field(p, "PV"), hit && !setting ? shown : QString());
        QCOMPARE(field(p, "SV"), hit && setting ? shown : QString());
    }
}

void TestMainWindow::runOfTwoRows()
{
    MainWindow w;
    initialize(w);
    QSignalSpy sent(&w, &MainWindow::sendMessageToStars);
    row(w, 1)->setParameters({"1", "0:00", "10", "0", "0", "0", "0", "90"});
    row(w, 2)->setParameters({"1", "0:00", "12.5", "0.25", "1e2", "abc", "0", "0.1234567891234"});
    row(w, 4)->setParameters({"1", "0:00", "7", "7", "7", "7", "0", "7"}); // behind an unused row

    auto box = answerBox(QMessageBox::Ok);
    action(w, "actionExecute")->trigger();
    QVERIFY(box->opened);
    QCOMPARE(lines(sent), setPoints({"10", "0", "0", "0", "0", "90"}));
    QCOMPARE(statusText(w), QStringLiteral("Running"));
    QVERIFY(row(w, 1)->findChild<QLineEdit *>(QStringLiteral("h2"))->isReadOnly());
    QVERIFY(!row(w, 15)->findChild<QCheckBox *>(QStringLiteral("useButton"))->isEnabled());
    QVERIFY(w.runTimer()->isActive());
    QCOMPARE(w.runTimer()->interval(), 0);

    step(w);
    QCOMPARE(lines(sent, 6), setPoints({"12.5", "0.25", "100", "0", "0", "0.1234567891"}));
    QCOMPARE(w.currentConditionIndex(), 2);

    box = answerBox(QMessageBox::Ok);
    step(w);
    QVERIFY(box->opened);
    QCOMPARE(box->text, QStringLiteral("Finished!"));
    QCOMPARE(sent.count(), 12);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Finished!"));
    QCOMPARE(statusText(w), QStringLiteral("Idle"));
    QVERIFY(!w.runTimer()->isActive());
    QCOMPARE(w.currentConditionIndex(), 0);
    QVERIFY(!row(w, 1)->findChild<QLineEdit *>(QStringLiteral("h2"))->isReadOnly());
    QVERIFY(row(w, 15)->findChild<QCheckBox *>(QStringLiteral("useButton"))->isEnabled());
}

void TestMainWindow::runTimer_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("interval");
    QTest::newRow("1:30") << "1:30" << 5400000;
    QTest::newRow("23:59") << "23:59" << 86340000;
    QTest::newRow("0:45") << "0:45" << 2700000;
    QTest::newRow("24:00") << "24:00" << 0;
    QTest::newRow("letters") << "soon" << 0;
}

void TestMainWindow::runTimer()
{
    QFETCH(QString, time);
    QFETCH(int, interval);
    MainWindow w;
    initialize(w);
    row(w, 1)->setParameters({"1", time, "0", "0", "0", "0", "0", "0"});
    auto box = answerBox(QMessageBox::Ok);
    action(w, "actionExecute")->trigger();
    QVERIFY(box->opened);
    QVERIFY(w.runTimer()->isActive());
    QCOMPARE(w.runTimer()->interval(), interval);
    QVERIFY(!w.runTimer()->isSingleShot());
}

void TestMainWindow::refusedStart_data()
{
    QTest::addColumn<QStringList>("row9");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("message");
    QTest::newRow("unsafe unused row") << QStringList{"0", "1:00", "5", "0", "0", "0", "0.1", "0"}
                                       << int(QMessageBox::Ok) << "DANGEROUS! YOU CANNOT MIX H2 AND O2!";
    QTest::newRow("cancelled") << QStringList{"1", "1:00", "5", "0", "0", "0", "0", "0"}
                               << int(QMessageBox::Cancel) << "Operation does NOT start.";
}

void TestMainWindow::refusedStart()
{
    QFETCH(QStringList, row9);
    QFETCH(int, answer);
    QFETCH(QString, message);
    MainWindow w;
    initialize(w);
    QSignalSpy sent(&w, &MainWindow::sendMessageToStars);
    row(w, 1)->setParameters({"1", "1:00", "5", "0", "0", "0", "0", "0"});
    row(w, 9)->setParameters(row9);

    auto box = answerBox(QMessageBox::StandardButton(answer));
    action(w, "actionExecute")->trigger();
    QVERIFY(box->opened);
    QCOMPARE(w.statusBar()->currentMessage(), message);
    QCOMPARE(sent.count(), 0);
    QVERIFY(!w.runTimer()->isActive());
    QCOMPARE(statusText(w), QStringLiteral("Idle"));
    QVERIFY(!row(w, 1)->findChild<QLineEdit *>(QStringLiteral("time"))->isReadOnly());
}

void TestMainWindow::executeDuringRunSkipsToNextRow()
{
    MainWindow w;
    initialize(w);
    QSignalSpy sent(&w, &MainWindow::sendMessageToStars);
    row(w, 1)->setParameters({"1", "2:00", "1", "0", "0", "0", "0", "0"});
    row(w, 2)->setParameters({"1", "1:30", "2", "0", "0", "0", "0", "0"});
    row(w, 3)->setParameters({"1", "0:10", "3", "0", "0", "0", "0", "0"});

    auto box = answerBox(QMessageBox::Ok);
    action(w, "actionExecute")->trigger();
    QVERIFY(box->opened);
    QCOMPARE(w.runTimer()->interval(), 7200000);

    // Declined during the run: the run goes on untouched.
    box = answerBox(QMessageBox::Cancel);
    action(w, "actionExecute")->trigger();
    QVERIFY(box->opened);
    QCOMPARE(sent.count(), 6);
    QCOMPARE(w.currentConditionIndex(), 1);
    QCOMPARE(w.runTimer()->interval(), 7200000);

    // Confirmed during the run: the current row is cut short and the next one starts.
    box = answerBox(QMessageBox::Ok);
    action(w, "actionExecute")->trigger();
    QVERIFY(box->opened);
    QCOMPARE(sent.count(), 12);
    QCOMPARE(sent.at(6).at(0).toString(), QStringLiteral("H2_8500.1 SetSettingValue 2"));
    QCOMPARE(w.currentConditionIndex(), 2);
    QCOMPARE(w.runTimer()->interval(), 5400000);
    QCOMPARE(statusText(w), QStringLiteral("Running"));
}

void TestMainWindow::fullTableEndsAfterFifteenthRow()
{
    MainWindow w;
    initialize(w);
    QSignalSpy sent(&w, &MainWindow::sendMessageToStars);
    for (int n = 1; n <= 15; ++n)
        row(w, n)->setParameters({"1", "0:01", QString::number(n), "0", "0", "0", "0", "0"});

    auto box = answerBox(QMessageBox::Ok);
    action(w, "actionExecute")->trigger();
    for (int n = 2; n <= 15; ++n)
        step(w);
    QCOMPARE(sent.count(), 90);
    QCOMPARE(sent.at(84).at(0).toString(), QStringLiteral("H2_8500.1 SetSettingValue 15"));
    QVERIFY(w.runTimer()->isActive());

    box = answerBox(QMessageBox::Ok);
    step(w);
    QVERIFY(box->opened);
    QCOMPARE(box->text, QStringLiteral("Finished!"));
    QCOMPARE(sent.count(), 90);
    QCOMPARE(w.currentConditionIndex(), 0);
}

void TestMainWindow::roundTripIsByteExact()
{
    MainWindow w;
    initialize(w);
    row(w, 1)->setParameters({"1", "1:30", "10", " 0.50", "1e2", "007", "", "90"});
    row(w, 15)->setParameters({"0", "23:59", "abc", "0", "0", "0", "3", "-1"});

    const QString path = dir.filePath(QStringLiteral("table.par"));
    QVERIFY(w.writeParameters(path));
    QByteArray expected = "1,1:30,10, 0.50,1e2,007,,90\n" + defaultLine.repeated(13)
                          + "0,23:59,abc,0,0,0,3,-1\n";
    QCOMPARE(readAll(path), expected);

    MainWindow other;
    QVERIFY(other.readParameters(path));
    QCOMPARE(tableText(other), tableText(w));
    const QString again = dir.filePath(QStringLiteral("again.dat"));
    QVERIFY(other.writeParameters(again));
    QCOMPARE(readAll(again), expected);
}

// The table is in the window from the start, so Save and Open work before the link is up.
void TestMainWindow::dialogsBeforeInitialize()
{
    MainWindow w;
    row(w, 2)->setParameters({"1", "0:30", "4", "0", "0", "0", "0", "96"});

    const QString path = dir.filePath(QStringLiteral("early.par"));
    auto dialog = answerFileDialog(path);
    action(w, "actionSave")->trigger();
    QVERIFY(dialog->opened);
    QCOMPARE(dialog->title, QStringLiteral("Save parameters"));
    QCOMPARE(dialog->filters, QStringList{"Parameters (*.par *.dat)"});
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (QDir(desktop).exists())
        QCOMPARE(dialog->directory, QDir(desktop).absolutePath());
    QCOMPARE(readAll(path), defaultLine + "1,0:30,4,0,0,0,0,96\n" + defaultLine.repeated(13));

    MainWindow fresh;
    dialog = answerFileDialog(path);
    action(fresh, "actionOpen")->trigger();
    QVERIFY(dialog->opened);
    QCOMPARE(dialog->title, QStringLiteral("Import parameters"));
    QCOMPARE(tableText(fresh), tableText(w));

    // A cancelled dialog does nothing at all.
    row(fresh, 2)->setParameters({"0", "0:31", "0", "0", "0", "0", "0", "0"});
    dialog = answerFileDialog(QString());
    action(fresh, "actionOpen")->trigger();
    QVERIFY(dialog->opened);
    QCOMPARE(row(fresh, 2)->getParameters().at(1), QStringLiteral("0:31"));

    auto box = answerBox(QMessageBox::Ok);
    QVERIFY(!fresh.readParameters(dir.filePath(QStringLiteral("missing/none.par"))));
    QVERIFY(box->opened);
    QCOMPARE(box->title, QStringLiteral("Error"));
    QCOMPARE(box->text, QStringLiteral("Could not open file."));
    QCOMPARE(row(fresh, 2)->getParameters().at(1), QStringLiteral("0:31"));
}

void TestMainWindow::failedWriteKeepsEarlierFile()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a file size limit to make writing fail");
#else
    MainWindow w;
    QTemporaryDir own;
    const QString path = own.filePath(QStringLiteral("kept.par"));
    const QByteArray earlier = "1,1:00,5,0,0,0,0,95\n";
    QVERIFY(writeBytes(path, earlier));

    // A file size limit below the table's size makes the write itself fail, as a full disk would.
    rlimit old {};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    auto box = answerBox(QMessageBox::Ok);
    const bool written = w.writeParameters(path);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!written);
    QVERIFY(box->opened);
    QCOMPARE(box->title, QStringLiteral("Error"));
    QCOMPARE(box->text, QStringLiteral("Could not write file."));
    QCOMPARE(readAll(path), earlier);
    QCOMPARE(QDir(own.path()).entryList(QDir::Files), QStringList{"kept.par"});

    box = answerBox(QMessageBox::Ok);
    QVERIFY(!w.writeParameters(own.filePath(QStringLiteral("missing/table.par"))));
    QVERIFY(box->opened);
    QCOMPARE(box->text, QStringLiteral("Could not open file."));
#endif
}

void TestMainWindow::refusedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    const QByteArray good = "1,0:10,1,2,3,4,0,6\n";
    QTest::newRow("short line 4") << good.repeated(3) + "1,0:10,1\n" + good << "Line 4 has fewer than eight fields.";
    QTest::newRow("empty line 2") << good + "\n" + good << "Line 2 has fewer than eight fields.";
    QTest::newRow("sixteen lines") << good.repeated(16) << "The file has more than fifteen lines.";
    QTest::newRow("seven fields") << QByteArray("1,0:10,1,2,3,4,5") << "Line 1 has fewer than eight fields.";
}

void TestMainWindow::refusedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    MainWindow w;
    row(w, 1)->setParameters({"0", "0:05", "9", "9", "9", "9", "0", "9"});
    const QStringList before = tableText(w);

    const QString path = dir.filePath(QStringLiteral("bad.par"));
    QVERIFY(writeBytes(path, content));
    auto box = answerBox(QMessageBox::Ok);
    QVERIFY(!w.readParameters(path));
    QVERIFY(box->opened);
    QCOMPARE(box->title, QStringLiteral("Error"));
    QCOMPARE(box->text, error);
    QCOMPARE(tableText(w), before);
}

void TestMainWindow::acceptedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("rows"); // expected first rows; the rest keep their contents
    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("three lines") << QByteArray("1,0:10,1,0,0,0,0,0\n0,0:20,2,0,0,0,0,0\n1,0:30,3,0,0,0,0,0\n")
                                 << QStringList{"1,0:10,1,0,0,0,0,0", "0,0:20,2,0,0,0,0,0", "1,0:30,3,0,0,0,0,0"};
    QTest::newRow("crlf") << QByteArray("1,0:10,1,0,0,0,0,0\r\n1,0:20,2,0,0,0,0,0\r\n")
                          << QStringList{"1,0:10,1,0,0,0,0,0", "1,0:20,2,0,0,0,0,0"};
    QTest::newRow("trailing empty lines") << QByteArray("1,0:10,1,0,0,0,0,0\n\n\n")
                                          << QStringList{"1,0:10,1,0,0,0,0,0"};
    QTest::newRow("no final line feed") << QByteArray("1,0:10,1,0,0,0,0,0") << QStringList{"1,0:10,1,0,0,0,0,0"};
    // A flow typed as 1,5 shifts the later fields; the ninth text is dropped.
    QTest::newRow("nine fields") << QByteArray("1,0:10,1,5,0,0,0,0,7\n") << QStringList{"1,0:10,1,5,0,0,0,0"};
    QTest::newRow("use field") << QByteArray(" 1,0:10,0,0,0,0,0,0\nyes,0:10,0,0,0,0,0,0\n")
                               << QStringList{"0,0:10,0,0,0,0,0,0", "0,0:10,0,0,0,0,0,0"};
    QStringList fifteen;
    for (int n = 0; n < 15; ++n)
        fifteen << QStringLiteral("1,0:01,0,0,0,0,0,0");
    QTest::newRow("fifteen lines, blank after") << QByteArray("1,0:01,0,0,0,0,0,0\n").repeated(15) + "\n" << fifteen;
}

void TestMainWindow::acceptedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, rows);
    MainWindow w;
    for (int n = 1; n <= 15; ++n)
        row(w, n)->setParameters({"1", "9:59", "8", "8", "8", "8", "0", "8"});
    QStringList expected = tableText(w);
    for (int i = 0; i < rows.size(); ++i)
        expected[i] = rows.at(i);

    const QString path = dir.filePath(QStringLiteral("good.par"));
    QVERIFY(writeBytes(path, content));
    auto box = answerBox(QMessageBox::Ok);
    QVERIFY(w.readParameters(path));
    spinEvents();
    QVERIFY(!box->opened);
    QCOMPARE(tableText(w), expected);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
