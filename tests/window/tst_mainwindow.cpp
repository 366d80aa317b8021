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
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>

#include "filesizelimit.h"
#endif

#include "condition.h"
#include "kofloc8500.h"
#include "linkliveness.h"
#include "feedsession.h"
#include "mainwindow.h"
#include "modalanswer.h"
#include "windowfiles.h"
#include "starsmessage.h"
#include "version.h"

namespace {

// Returns the text of the line edit with this object name inside the panel. The name must exist
// there, such as "PV" or "SV", because the lookup result is used directly.
QString field(Kofloc8500 *p, const char *name)
{
    return p->findChild<QLineEdit *>(QLatin1String(name))->text();
}

// Reads the label named "Status", which the tests compare against "Idle" and "Running".
QString statusText(MainWindow &w)
{
    return w.findChild<QLabel *>(QStringLiteral("Status"))->text();
}

// Reads the label named "StarsStatus", which shows the link state: "Unknown" before any state
// arrives, then "Connected", "Disconnected" and so on.
QString starsStatusText(MainWindow &w)
{
    return w.findChild<QLabel *>(QStringLiteral("StarsStatus"))->text();
}

// Started as if the link were up: every line reports closed, the link counts as alive throughout, and
// the confirmation deadline never comes (no controller answers here; the tests against the simulator
// cover what they answer).
void initialize(MainWindow &w, bool reportClosed = true)
{
    // With reportClosed false nothing is reported, so every panel field starts empty. routing()
    // relies on this to tell the one field a message wrote from all the others. A failed QVERIFY
    // here returns only from this helper, but the failure is still recorded for the test.
    if (reportClosed)
        QVERIFY(initializeReportingClosed(w));
    else
        w.initialize();
}

void step(MainWindow &w)
{
    // Advances the run by one row, in place of the run timer's timeout. This lets tests step
    // through rows of any duration without waiting.
    w.runEngine()->advance();
}

QStringList lines(const QSignalSpy &spy, int from = 0)
{
    // Collects the first argument of each captured lineDue emission, as a string, from index
    // "from" to the end.
    QStringList out;
    for (int i = from; i < spy.count(); ++i)
        out << spy.at(i).at(0).toString();
    return out;
}

// The set-points among the lines sent, skipping the read-back that follows each.
QStringList setPointLines(const QSignalSpy &spy, int from = 0)
{
    // The filter needs the spaces around " SetSettingValue " so that "GetSettingValue" read-backs
    // never match. "from" is applied after filtering, so setPointLines(sent, 6) skips the first
    // six set-points (one row's six gases), not the first six lines.
    QStringList out;
    for (const QString &line : lines(spy)) {
        if (line.contains(QLatin1String(" SetSettingValue ")))
            out << line;
    }
    return out.mid(from);
}

// The controllers' answers to these set-point lines: "Ok:", then the value read back.
void confirm(MainWindow &w, const QStringList &setPointLines)
{
    // For a line "H2_8500.1 SetSettingValue 10", node is "H2_8500.1" (the first word). section('
    // ', 2) is "10" (the third word onward). The two replies are therefore "H2_8500.1>Ostrelle
    // @SetSettingValue Ok:" and "H2_8500.1>Ostrelle @GetSettingValue 10".
    for (const QString &line : setPointLines) {
        const QString node = line.section(QLatin1Char(' '), 0, 0);
        // One message object is parsed twice per line; each parse replaces what the previous one
        // read.
        StarsMessage reply;
        reply.parse(node + QStringLiteral(">Ostrelle @SetSettingValue Ok:"));
        // The Ok answer is delivered before the read-back, the same order in which the controller
        // answers.
        w.feedSession()->setPointAnswered(reply);
        reply.parse(node + QStringLiteral(">Ostrelle @GetSettingValue ") + line.section(QLatin1Char(' '), 2));
        w.feedSession()->settingValueArrived(reply);
    }
}

// Uses the time field of each of the 15 rows as the sign of a locked table. It returns true only
// if every one of them is read-only.
bool rowsLocked(MainWindow &w)
{
    for (int n = 1; n <= 15; ++n) {
        if (!tableRow(w, n)->findChild<QLineEdit *>(QStringLiteral("time"))->isReadOnly())
            return false;
    }
    return true;
}

// What an untouched row writes to a parameter file: eight comma-separated fields and a line feed.
// The file comparisons below repeat it for blank rows.
const QByteArray defaultLine("0,00:00,0,0,0,0,0,0\n");

} // namespace

// The slots run in the declared order. The panels, link, run, close, file and focus checks all
// share the one temporary folder below.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase runs once before all tests; init runs before each one.
    void initTestCase();
    void init();

    void form();
    void fitsTheScreen();
    void actionsBeforeAndAfterTheLink();
    void quitBeforeTheLink();
    void startupLinesInPanelOrder();

    void routing_data();
    void routing();

    void linkStates_data();
    void linkStates();
    void reconnectCountdown();
    void newLinkSendsOnlyStartupLines();
    void errorReplies_data();
    void errorReplies();
    void controllerLeavesAndReturns();

    void runOfTwoRows();
    void runTimer_data();
    void runTimer();
    void refusedStart_data();
    void refusedStart();
    void executeDuringRunSkipsToNextRow();
    void fullTableEndsAfterFifteenthRow();

    void stopMidRunAndIdle();
    void endOfRunChoiceIsKept();
    void closeDuringRun_data();
    void closeDuringRun();
    void closeWhenIdleAsksNothing();
    void openRefusedDuringRun();
    void refusedEntryMovesFocus_data();
    void refusedEntryMovesFocus();
    void typingAcceptsOnlyWhatCanBeValid_data();
    void typingAcceptsOnlyWhatCanBeValid();
    void staleConfirmation();
    void returnOnAreYouReadyCancels();
    void lostLinkStopsRun();
    void errorReplyStopsRun();
    void manualSetPointGuarded();
    void unexpectedSetValuesShareOneBox();
    void tooLargeFileRefused();
    void onlyRegularFilesOpen_data();
    void onlyRegularFilesOpen();

    void roundTripIsByteExact();
    void dialogsBeforeInitialize();
    void failedWriteKeepsEarlierFile();
    void refusedFile_data();
    void refusedFile();
    void acceptedFile_data();
    void acceptedFile();

private:
    // One folder for the whole test class, so files left by one test are still there for the next.
    // Tests use their own file names, or remove what they made.
    QTemporaryDir dir;
};

void tst_MainWindow::initTestCase()
{
    // The end-of-run choice is kept in the user's settings; tests keep theirs apart.
    QStandardPaths::setTestModeEnabled(true);
}

void tst_MainWindow::init()
{
    // Checked on every test because every file path below is built from this folder.
    QVERIFY(dir.isValid());
    stopAnsweringBoxes();
    // Every test starts from the default end-of-run choice, whatever an earlier one left behind.
    QSettings(QSettings::UserScope, "Ostrelle", "Ostrelle").remove("run/endAction");
    // Cleared so the Save dialog in dialogsBeforeInitialize starts from its default folder, not
    // from one an earlier test saved in.
    QSettings(QSettings::UserScope, "Ostrelle", "Ostrelle").remove("files/lastFolder");
    // A modal box still open from an earlier test would receive this test's input.
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_MainWindow::form()
{
    MainWindow w;
    QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
    // Named from the start, not only once the link is up; the marker shows unsaved edits.
    QCOMPARE(w.windowTitle(), QStringLiteral("Ostrelle[*]"));
    // The form's own size. fitsTheScreen checks how the window behaves when the screen is smaller
    // than this.
    QCOMPARE(w.size(), QSize(960, 800));
    QCOMPARE(w.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QCOMPARE(w.font().family(), QStringLiteral("Arial"));
    QCOMPARE(w.font().pointSize(), 9);

    // The panels stay put above the table, which scrolls under them.
    QStringList top;
    // children() keeps insertion order, so this list also checks the order of the panels.
    // Non-widget children such as the layout are filtered out.
    for (QObject *child : w.centralWidget()->children()) {
        if (child->isWidgetType())
            top << child->objectName();
    }
    QCOMPARE(top, QStringList({"StatusView", "ConditionView", "DeviceView", "tableScroll"}));
    auto *scroll = w.findChild<QScrollArea *>(QStringLiteral("tableScroll"));
    QStringList rows;
    // The scroll area's inner widget holds a header label and then the fifteen rows. arg(n, 2, 10,
    // '0') pads the names, e.g. n = 3 gives "condition_03".
    for (QObject *child : scroll->widget()->children()) {
        if (child->isWidgetType())
            rows << child->objectName();
    }
    QStringList expected = {"Condition_Label"};
    for (int n = 1; n <= 15; ++n)
        expected << QStringLiteral("condition_%1").arg(n, 2, 10, QLatin1Char('0'));
    QCOMPARE(rows, expected);
    QStringList panels;
    // No widget filter here: every child object of DeviceView counts, so the comparison below
    // asserts that DeviceView has exactly the six gas panels as children.
    for (QObject *child : w.findChild<QFrame *>(QStringLiteral("DeviceView"))->children())
        panels << child->objectName();
    QCOMPARE(panels, QStringList({"H2", "NO", "CO", "C3H6", "O2", "He"}));
    // The form's frame settings win over the panels' own.
    QCOMPARE(w.findChild<QFrame *>(QStringLiteral("StatusView"))->frameShadow(), QFrame::Plain);
    QCOMPARE(w.findChild<QFrame *>(QStringLiteral("ConditionView"))->frameShadow(), QFrame::Plain);

    auto *toolBar = w.findChild<QToolBar *>(QStringLiteral("mainToolBar"));
    QVERIFY(!toolBar->isMovable());
    QStringList tools;
    // The toolbar lists five actions with no separators between them.
    for (QAction *a : toolBar->actions())
        tools << a->objectName();
    QCOMPARE(tools, QStringList({"actionExecute", "actionStop", "actionPause", "actionOpen", "actionSave"}));
    QStringList menus;
    for (QAction *a : w.menuBar()->actions())
        menus << a->text();
    QCOMPARE(menus, QStringList({"&File", "&Edit", "&View", "&Run", "&Settings", "&Help"}));
    QStringList fileMenu;
    // Separators in a menu are actions with empty text, so they show as "" in the expected list.
    for (QAction *a : w.findChild<QMenu *>(QStringLiteral("menu_File"))->actions())
        fileMenu << a->text();
    QCOMPARE(fileMenu, QStringList({"Open Parameters", "Open Recent", "Save Parameters", "Save Parameters As…", "",
                                    QStringLiteral("Open run log…"), QStringLiteral("Past runs…"),
                                    "Open log folder", "", "Reconnect now", "Quit"}));

    QVERIFY(!windowAction(w, "actionExecute")->icon().isNull());
    // Checks the resource image at full size, independent of the size at which the toolbar draws
    // it.
    QCOMPARE(QImage(QStringLiteral(":/icons/execute.png")).size(), QSize(512, 512));
    QCOMPARE(windowAction(w, "actionQuit")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    QCOMPARE(windowAction(w, "actionSave")->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(windowAction(w, "actionOpen")->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    // actionTrends sits in no menu or toolbar checked above, yet it still carries its shortcut.
    QCOMPARE(windowAction(w, "actionTrends")->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    QCOMPARE(windowAction(w, "actionSave")->toolTip(), QStringLiteral("Save"));
    QCOMPARE(windowAction(w, "actionOpen")->text(), QStringLiteral("Open Parameters"));
}

namespace {

// Maps the widget's top-left corner into viewport coordinates and asks whether its whole rectangle
// fits in the viewport. A widget that is only partly visible counts as out of view.
bool inView(QScrollArea *scroll, QWidget *widget)
{
    return scroll->viewport()->rect().contains(QRect(widget->mapTo(scroll->viewport(), QPoint()), widget->size()));
}

} // namespace

void tst_MainWindow::fitsTheScreen()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The offscreen screen is 600 px high, lower than the form: the window shrinks into it with the
    // status bar in view, and the table scrolls.
    const QRect free = w.screen()->availableGeometry();
    QVERIFY(free.height() < 800);
    // Both the top-left corner and the bottom edge must lie in the free area, so the frame did not
    // merely move; it shrank to fit.
    QVERIFY(free.contains(w.frameGeometry().topLeft()));
    QVERIFY(w.frameGeometry().bottom() <= free.bottom());
    QVERIFY(w.statusBar()->isVisible());
    QVERIFY(w.rect().contains(w.statusBar()->geometry()));
    auto *scroll = w.findChild<QScrollArea *>(QStringLiteral("tableScroll"));
    QVERIFY(scroll->verticalScrollBar()->isVisible());
    // Before any scrolling, the last row lies below the visible part of the table.
    QVERIFY(!inView(scroll, tableRow(w, 15)));

    // A refusal brings the field it names into view, and so does the row being run.
    initialize(w);
    // Row 15 is not ticked, yet it sets H2 5 and O2/He 5. The refusal checks unused rows too, so
    // this is what names Row 15.
    tableRow(w, 1)->setParameters({"1", "0:01", "0", "0", "0", "0", "0", "100"});
    tableRow(w, 15)->setParameters({"0", "0:01", "5", "0", "0", "0", "5", "90"});
    // The last box seen is the refusal that follows "Are you ready?".
    auto boxes = pressExecute(w);
    QVERIFY(boxes->size() >= 1);
    QVERIFY(boxes->last().text.contains(QLatin1String("Row 15")));
    // The o2 field of row 15 is the one the refusal points at, so it must now be visible.
    QVERIFY(inView(scroll, tableRow(w, 15)->findChild<QLineEdit *>(QStringLiteral("o2"))));

    // Scrolled to the bottom first, so row 1 starts out of view and the run itself has to bring it
    // back.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    for (int n = 1; n <= 15; ++n)
        tableRow(w, n)->setParameters({"1", "0:01", "0", "0", "0", "0", "0", QString::number(n)});
    auto box = answerBox(QMessageBox::Ok);
    windowAction(w, "actionExecute")->trigger();
    QVERIFY(w.runEngine()->isActive());
    QVERIFY(inView(scroll, tableRow(w, 1)));
    // Fourteen steps move the run from row 1 to row 15.
    for (int n = 2; n <= 15; ++n)
        step(w);
    QVERIFY(inView(scroll, tableRow(w, 15)));
    w.feedSession()->stop();
}

void tst_MainWindow::actionsBeforeAndAfterTheLink()
{
    MainWindow w;
    // Host, port and node name given here are only shown in the About box at this point, since no
    // connection is made.
    w.setLinkDetails(QStringLiteral("starsserver.lab"), 6057, QStringLiteral("Ostrelle"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    auto box = answerBox(QMessageBox::Cancel);
    windowAction(w, "actionExecute")->trigger();
    // Processes pending events so that any box Execute might open would open now.
    spinEvents();
    QVERIFY2(!box->opened, "Execute asked before the link was up");
    QVERIFY(!windowAction(w, "actionExecute")->isEnabled());
    QCOMPARE(starsStatusText(w), QStringLiteral("Unknown"));
    // The panel's gas label uses rich text for the subscript.
    QCOMPARE(gasPanel(w, "O2")->findChild<QLabel *>(QStringLiteral("GasName"))->text(), QStringLiteral("O<sub>2</sub>/He"));

    // About works from the start and says what this program talks to.
    box = answerBox(QMessageBox::Ok);
    windowAction(w, "actionAbout")->trigger();
    QVERIFY(box->opened);
    // OSTRELLE_VERSION comes from version.h, so the About text follows the build's version string.
    QVERIFY2(box->text.contains(QStringLiteral("Ostrelle ") + QLatin1String(OSTRELLE_VERSION)), qPrintable(box->text));
    QVERIFY(box->text.contains(QStringLiteral("Qt ") + QLatin1String(qVersion())));
    QVERIFY(box->text.contains(QLatin1String("starsserver.lab")));
    QVERIFY(box->text.contains(QLatin1String("6057")));
    QVERIFY(box->text.contains(QLatin1String("Node: Ostrelle")));

    // After start-up the link label, the run status and Execute all switch to their connected
    // state.
    initialize(w);
    QCOMPARE(starsStatusText(w), QStringLiteral("Connected"));
    QCOMPARE(statusText(w), QStringLiteral("Idle"));
    QVERIFY(windowAction(w, "actionExecute")->isEnabled());

    box = answerBox(QMessageBox::Cancel);
    windowAction(w, "actionExecute")->trigger();
    QVERIFY(box->opened);
    QCOMPARE(box->text, QStringLiteral("Are you ready?"));

    // The earlier question was cancelled, so the window is idle: Stop leaves it open and only
    // changes the flows.
    windowAction(w, "actionStop")->trigger();
    QVERIFY(w.isVisible());
    // The Ctrl+Q shortcut reaches the window only when it is the active window.
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!w.isVisible());
}

void tst_MainWindow::quitBeforeTheLink()
{
    // With no server the program must still end the ordinary way.
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Quit hides the window even though the link never came up.
    windowAction(w, "actionQuit")->trigger();
    QVERIFY(!w.isVisible());
}

void tst_MainWindow::startupLinesInPanelOrder()
{
    MainWindow w;
    QSignalSpy sent(w.feedSession(), &FeedSession::lineDue);
    initialize(w);

    QStringList expected;
    // Four lines per panel, in the panel order of the form: 6 × 4 = 24. The six presence lines
    // that follow bring the total to 30.
    for (const char *node : {"H2", "NO", "CO", "C3H6", "O2", "He"}) {
        // Each controller is addressed with the ".1" sub-name, while presence is registered under
        // the bare name.
        const QString name = QLatin1String(node) + QStringLiteral("_8500.1");
        expected << QStringLiteral("System flgon ") + name << name + QStringLiteral(" GetPresentValue")
                 << name + QStringLiteral(" GetSettingValue") << name + QStringLiteral(" SetAutoUpdate 1");
    }
    // Presence under the bare names comes after the 24 lines, which keep their order.
    for (const char *node : {"H2", "NO", "CO", "C3H6", "O2", "He"})
        expected << QStringLiteral("System flgon %1_8500").arg(QLatin1String(node));
    QCOMPARE(lines(sent), expected);
    QCOMPARE(gasPanel(w, "C3H6")->findChild<QLabel *>(QStringLiteral("GasName"))->text(),
             QStringLiteral("C<sub>3</sub>H<sub>6</sub>/He"));
}

void tst_MainWindow::routing_data()
{
    // Each row gives the incoming line, whether it is a setting rather than a present value, the
    // panel it should reach, and the text shown.
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("setting");
    QTest::addColumn<QString>("target"); // panel name, empty for none
    QTest::addColumn<QString>("shown");

    // Four significant digits, as QString::number(v, 'g', 4) gives them.
    QTest::newRow("rounded") << "H2_8500.1>Ostrelle @GetPresentValue 12.3456" << false << "H2" << "12.35";
    QTest::newRow("whole") << "NO_8500.1>Ostrelle @GetPresentValue 100" << false << "NO" << "100";
    QTest::newRow("fraction") << "CO_8500.1>Ostrelle _ChangedValue 0.5" << false << "CO" << "0.5";
    // 12346 has five digits, more than the precision of 4, so 'g' switches to exponent form:
    // "1.235e+04".
    QTest::newRow("exponent") << "C3H6_8500.1>Ostrelle @GetPresentValue 12346" << false << "C3H6" << "1.235e+04";
    // 12345 lies exactly on a rounding tie. The expectation takes Qt's own result instead of
    // spelling out a digit.
    QTest::newRow("qt rounding") << "He_8500.1>Ostrelle @GetPresentValue 12345" << false << "He"
                                 << QString::number(12345.0, 'g', 4);
    // The sub-name after the dot does not matter: ".2" still reaches the H2 panel.
    QTest::newRow("other sub-name") << "H2_8500.2>Ostrelle @GetPresentValue 3" << false << "H2" << "3";
    // No number is no value: the field keeps what it had, marked stale, rather than show a zero flow.
    QTest::newRow("word") << "O2_8500.1>Ostrelle @GetPresentValue abc" << false << "O2" << "";
    // Two numbers are not one value, so the field is marked stale just as for a word.
    QTest::newRow("two numbers") << "H2_8500.1>Ostrelle @GetPresentValue 1 2" << false << "H2" << "";
    // "inf" parses as a number but is not finite, so it is treated like no number. Because setting
    // is true, it marks SV.
    QTest::newRow("not finite") << "H2_8500.1>Ostrelle @GetSettingValue inf" << true << "H2" << "";
    QTest::newRow("setting") << "O2_8500.1>Ostrelle @GetSettingValue 20" << true << "O2" << "20";
    // Node names match case-sensitively: "h2" reaches no panel, so no field changes and none is
    // marked stale.
    QTest::newRow("lower case") << "h2_8500.1>Ostrelle @GetPresentValue 5" << false << "" << "";
    // An unknown node is ignored, with no panel touched.
    QTest::newRow("other node") << "FP23.1>Ostrelle @GetPresentValue 5" << false << "" << "";
}

void tst_MainWindow::routing()
{
    QFETCH(QString, line);
    QFETCH(bool, setting);
    QFETCH(QString, target);
    QFETCH(QString, shown);

    MainWindow w;
    // No values are reported at start, so every field is empty and only the message under test can
    // change one.
    initialize(w, false);
    StarsMessage message;
    message.parse(line);
    if (setting)
        w.feedSession()->settingValueArrived(message);
    else
        w.feedSession()->presentValueArrived(message);

    for (const char *name : {"H2", "NO", "CO", "C3H6", "O2", "He"}) {
        Kofloc8500 *p = gasPanel(w, name);
        // Without this call the field would still show its earlier text when compared below.
        p->showNewestValues(); // rather than waiting for the end of the event-loop turn
        const bool hit = target == QLatin1String(name);
        // The target panel shows the value only in the field of its kind: PV for present values,
        // SV for settings. Every other field stays empty.
        QCOMPARE(field(p, "PV"), hit && !setting ? shown : QString());
        QCOMPARE(field(p, "SV"), hit && setting ? shown : QString());
        auto *written = p->findChild<QLineEdit *>(setting ? "SV" : "PV");
        // Only the field the message was meant for is marked stale, and only when the line carried
        // no usable number.
        QCOMPARE(written->property("stale").toBool(), hit && shown.isEmpty());
    }
}

void tst_MainWindow::linkStates_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("stale");

    // The label's colours: green for connected, amber for connecting, red for every failure.
    const QColor good(0x1b, 0x7a, 0x1b), waiting(0xa8, 0x62, 0x00), bad(0xc0, 0x10, 0x10);
    using S = QStars::LinkState;
    // Of the six states, only Connecting and Connected leave the values fresh; the four failures
    // mark them stale.
    QTest::newRow("connecting") << int(S::Connecting) << "" << "Connecting" << waiting << false;
    QTest::newRow("connected") << int(S::Connected) << "" << "Connected" << good << false;
    QTest::newRow("key refused") << int(S::KeyRefused) << "System> Er: Bad node name or key" << "Key refused" << bad
                                 << true;
    QTest::newRow("unreachable") << int(S::Unreachable) << "Connection refused" << "Unreachable" << bad << true;
    QTest::newRow("no answer") << int(S::NoAnswer) << "No answer from the STARS server within 10 s." << "No answer"
                               << bad << true;
    QTest::newRow("disconnected") << int(S::Disconnected) << "The remote host closed the connection"
                                  << "Disconnected" << bad << true;
}

void tst_MainWindow::linkStates()
{
    QFETCH(int, state);
    QFETCH(QString, reason);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QFETCH(bool, stale);

    MainWindow w;
    initialize(w);
    // A known value is put in PV first, so the test can see that a failure marks it stale but
    // keeps its text.
    gasPanel(w, "H2")->updatePresentValue(QStringLiteral("5"));
    gasPanel(w, "H2")->showNewestValues(); // the fields change at the end of the turn
    w.showLinkState(QStars::LinkState(state), reason);
    auto *label = w.findChild<QLabel *>(QStringLiteral("StarsStatus"));
    QCOMPARE(label->text(), text);
    QCOMPARE(label->palette().color(QPalette::WindowText), colour);
    // The cause stays at hand in the tool tip and is said once in the status bar.
    QCOMPARE(label->toolTip(), reason);
    QCOMPARE(w.statusBar()->currentMessage(), reason);
    // Execute is enabled only in the Connected state. Connecting disables it too.
    QCOMPARE(windowAction(w, "actionExecute")->isEnabled(), text == QLatin1String("Connected"));
    auto *pv = gasPanel(w, "H2")->findChild<QLineEdit *>(QStringLiteral("PV"));
    QCOMPARE(pv->property("stale").toBool(), stale);
    QCOMPARE(pv->text(), QStringLiteral("5"));
}

void tst_MainWindow::reconnectCountdown()
{
    MainWindow w;
    QSignalSpy asked(&w, &MainWindow::reconnectRequested);
    auto *retry = w.findChild<QLabel *>(QStringLiteral("StarsRetry"));
    // Before any failure there is nothing to reconnect to, so the action starts disabled.
    QVERIFY(!windowAction(w, "actionReconnect")->isEnabled());
    w.showLinkState(QStars::LinkState::Disconnected, QStringLiteral("gone"));
    w.showReconnectIn(3);
    QCOMPARE(starsStatusText(w), QStringLiteral("Disconnected"));
    QCOMPARE(retry->text(), QStringLiteral("Reconnecting in 3 s"));

    QTimer *countdown = w.reconnectCountdown();
    QVERIFY(countdown->isActive());
    // The countdown ticks once a second and updates the label each time.
    QCOMPARE(countdown->interval(), 1000);
    for (const char *expected : {"Reconnecting in 2 s", "Reconnecting in 1 s"}) {
        // Emitting the timer's timeout directly stands for a second passing, with no real wait.
        QVERIFY(QMetaObject::invokeMethod(countdown, "timeout")); // a second passes
        QCOMPARE(retry->text(), QLatin1String(expected));
    }
    // After the tick that shows "Reconnecting in 1 s" the countdown timer is stopped.
    QVERIFY(!countdown->isActive());

    // While a wait is shown, Reconnect is enabled and emits reconnectRequested once per trigger.
    QVERIFY(windowAction(w, "actionReconnect")->isEnabled());
    windowAction(w, "actionReconnect")->trigger();
    QCOMPARE(asked.count(), 1);
    // The attempt itself clears the line.
    w.showLinkState(QStars::LinkState::Connecting, QString());
    QVERIFY(retry->text().isEmpty());
    QVERIFY(!countdown->isActive());
    QVERIFY(!windowAction(w, "actionReconnect")->isEnabled());

    // A wait that arrives once the link is back (a box held the link's signals up) is past.
    w.showLinkState(QStars::LinkState::Connected, QString());
    // A wait that reaches the window while the link is already Connected changes nothing.
    w.showReconnectIn(1);
    QVERIFY(retry->text().isEmpty());
    QVERIFY(!countdown->isActive());
    QVERIFY(!windowAction(w, "actionReconnect")->isEnabled());
}

void tst_MainWindow::newLinkSendsOnlyStartupLines()
{
    MainWindow w;
    QSignalSpy sent(w.feedSession(), &FeedSession::lineDue);
    initialize(w);
    // The 30 start-up lines are the reference that both later start-ups must repeat exactly.
    const QStringList first = lines(sent);

    // Mid-run when the link went: the run's set-points are not sent again.
    tableRow(w, 1)->setParameters({"1", "1:00", "0", "0", "0", "0", "5", "95"});
    auto box = answerBox(QMessageBox::Ok);
    windowAction(w, "actionExecute")->trigger();
    QVERIFY(box->opened);
    QCOMPARE(setPointLines(sent).size(), 6);
    // O2 is marked offline before the link comes back, to show that linkBack puts the panel online
    // again.
    gasPanel(w, "O2")->setOffline(QStringLiteral("Er: O2_8500 is down."));
    sent.clear();

    // linkBack sends only the start-up lines, the same 30 in the same order, with none of the
    // run's six set-points.
    w.feedSession()->linkBack();
    QCOMPARE(lines(sent), first);
    // Present until its own answer says otherwise.
    QVERIFY(gasPanel(w, "O2")->isOnline());

    // Even a second full start-up doubles nothing.
    sent.clear();
    // Calling initialize a second time on a started window sends the same 30 lines once more and
    // nothing extra.
    initialize(w);
    QCOMPARE(lines(sent), first);
}

void tst_MainWindow::errorReplies_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("pvStale");
    QTest::addColumn<bool>("svStale");

    // The server answers for a controller it cannot reach, with "System" as sender. The panel is
    // found from the name in the error text, and both fields go stale.
    QTest::newRow("down, named by server") << "System>Ostrelle @GetPresentValue Er: H2_8500 is down." << "H2" << true
                                           << true << true;
    // A sub-name inside the error text (".1") still leads to the CO panel.
    QTest::newRow("down, with sub-name") << "System>Ostrelle @GetSettingValue Er: CO_8500.1 is down." << "CO" << true
                                         << true << true;
    // The controller itself refuses a read: it stays online, and only PV is marked stale.
    QTest::newRow("present value refused") << "NO_8500.1>Ostrelle @GetPresentValue Er: Busy" << "NO" << false << true
                                           << false;
    // A refused SetSettingValue marks only SV stale, since the set-point did not take.
    QTest::newRow("set-point refused") << "He_8500.1>Ostrelle @SetSettingValue 500 Er: Bad value 500" << "He" << false
                                       << false << true;
}

void tst_MainWindow::errorReplies()
{
    QFETCH(QString, line);
    QFETCH(QString, target);
    QFETCH(bool, offline);
    QFETCH(bool, pvStale);
    QFETCH(bool, svStale);

    MainWindow w;
    initialize(w);
    // The temporary from qPrintable lives until the end of this statement, which is as long as the
    // lookup needs it.
    Kofloc8500 *p = gasPanel(w, qPrintable(target));
    // PV 7 and SV 8 are put on screen first, so the test can see which of them the error changes.
    p->updatePresentValue(QStringLiteral("7"));
    p->updateSettingValue(QStringLiteral("8"));
    p->showNewestValues(); // the fields change at the end of the turn
    StarsMessage message;
    message.parse(line);
    w.feedSession()->errorReplyArrived(message);

    QCOMPARE(!p->isOnline(), offline);
    QCOMPARE(p->findChild<QLineEdit *>(QStringLiteral("PV"))->property("stale").toBool(), pvStale);
    QCOMPARE(p->findChild<QLineEdit *>(QStringLiteral("SV"))->property("stale").toBool(), svStale);
    // An error is never a value: a value that could not be read shows as unknown, the answer as its tooltip.
    const bool unknownPv = line.contains(QLatin1String("@GetPresentValue Er: Busy"));
    QCOMPARE(field(p, "PV"), unknownPv ? QStringLiteral("?") : QStringLiteral("7"));
    if (unknownPv)
        QCOMPARE(p->findChild<QLineEdit *>(QStringLiteral("PV"))->toolTip(),
                 QStringLiteral("NO/He answered GetPresentValue with \"Er: Busy\""));
    QCOMPARE(field(p, "SV"), QStringLiteral("8"));
    QVERIFY(w.statusBar()->currentMessage().startsWith(QLatin1String("Er:")));
    if (offline)
        QCOMPARE(p->toolTip(), w.statusBar()->currentMessage());
}

void tst_MainWindow::controllerLeavesAndReturns()
{
    MainWindow w;
    QSignalSpy sent(w.feedSession(), &FeedSession::lineDue);
    initialize(w);
    sent.clear();

    // A controller leaving sends no line; it only marks the panel offline and says why.
    w.feedSession()->controllerDisconnected(QStringLiteral("He_8500"));
    QVERIFY(!gasPanel(w, "He")->isOnline());
    QVERIFY(w.statusBar()->currentMessage().contains(QLatin1String("He_8500")));
    QCOMPARE(gasPanel(w, "He")->toolTip(), w.statusBar()->currentMessage());
    QCOMPARE(sent.count(), 0);

    // Back: it knows nothing of this client any more, so the panel starts it again.
    w.feedSession()->controllerConnected(QStringLiteral("He_8500"));
    QVERIFY(gasPanel(w, "He")->isOnline());
    QCOMPARE(lines(sent), QStringList({"System flgon He_8500.1", "He_8500.1 GetPresentValue",
                                       "He_8500.1 GetSettingValue", "He_8500.1 SetAutoUpdate 1"}));
}

void tst_MainWindow::runOfTwoRows()
{
    MainWindow w;
    initialize(w);
    QSignalSpy sent(w.feedSession(), &FeedSession::lineDue);
    tableRow(w, 1)->setParameters({"1", "0:00", "10", "0", "0", "0", "0", "90"});
    // Row 2 checks number formatting as the expected list shows it: "1e2" is sent as "100", "-0"
    // as "0", and 0.1234567891234 as "0.1234567891" (ten significant digits). Values such as
    // "12.5" and "0.25" go out as typed.
    tableRow(w, 2)->setParameters({"1", "0:00", "12.5", "0.25", "1e2", "-0", "0", "0.1234567891234"});
    // Row 3 is unused, so the run ends there and row 4 is never sent, even though it is ticked.
    tableRow(w, 4)->setParameters({"0", "0:00", "7", "7", "7", "7", "0", "7"}); // behind an unused row

    auto box = answerBox(QMessageBox::Ok);
    windowAction(w, "actionExecute")->trigger();
    QVERIFY(box->opened);
    QCOMPARE(setPointLines(sent), rowSetPoints({"10", "0", "0", "0", "0", "90"}));
    // Each set-point is read back, so SV shows what the controller took.
    const QStringList all = lines(sent);
    // Twelve lines: six set-points, each followed by its GetSettingValue read-back. The loop below
    // checks each pair.
    QCOMPARE(all.size(), 12);
    for (int i = 0; i < all.size(); i += 2)
        QCOMPARE(all.at(i + 1), all.at(i).section(QLatin1Char(' '), 0, 0) + QStringLiteral(" GetSettingValue"));
    QCOMPARE(statusText(w), QStringLiteral("Running"));
    QVERIFY(tableRow(w, 1)->findChild<QLineEdit *>(QStringLiteral("h2"))->isReadOnly());
    // During a run the whole table is locked, down to the tick box of row 15.
    QVERIFY(!tableRow(w, 15)->findChild<QCheckBox *>(QStringLiteral("useButton"))->isEnabled());
    QVERIFY(w.runTimer()->isActive());
    // The row's time "0:00" gives a zero interval, so the timer fires on the next event-loop turn.
    QCOMPARE(w.runTimer()->interval(), 0);

    step(w);
    // Skipping the first row's six set-points leaves row 2's six.
    QCOMPARE(setPointLines(sent, 6), rowSetPoints({"12.5", "0.25", "100", "0", "0", "0.1234567891"}));
    QCOMPARE(w.currentConditionIndex(), 2);

    box = answerBox(QMessageBox::Ok);
    // The next step finds row 3 unused: the run ends with "Finished!" and sends no further
    // set-points, so 12 remains the count.
    step(w);
    QVERIFY(box->opened);
    QCOMPARE(box->text, QStringLiteral("Finished!"));
    QCOMPARE(setPointLines(sent).size(), 12);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Finished!"));
    QCOMPARE(statusText(w), QStringLiteral("Idle"));
    QVERIFY(!w.runTimer()->isActive());
    // An index of 0 means no row is running; while a run is on, the index is the row number,
    // starting at 1.
    QCOMPARE(w.currentConditionIndex(), 0);
    QVERIFY(!tableRow(w, 1)->findChild<QLineEdit *>(QStringLiteral("h2"))->isReadOnly());
    QVERIFY(tableRow(w, 15)->findChild<QCheckBox *>(QStringLiteral("useButton"))->isEnabled());
}

void tst_MainWindow::runTimer_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("interval");
    // The time is hours:minutes. "1:30" is 1 × 3 600 000 + 30 × 60 000 = 5 400 000 ms, and "23:59"
    // is 82 800 000 + 3 540 000 = 86 340 000 ms.
    QTest::newRow("1:30") << "1:30" << 5400000;
    QTest::newRow("23:59") << "23:59" << 86340000;
    QTest::newRow("0:45") << "0:45" << 2700000;
    // "0:00" and "00:00" both mean zero, with or without a leading zero.
    QTest::newRow("0:00") << "0:00" << 0;
    QTest::newRow("00:00") << "00:00" << 0;
}

void tst_MainWindow::runTimer()
{
    QFETCH(QString, time);
    QFETCH(int, interval);
    MainWindow w;
    initialize(w);
    tableRow(w, 1)->setParameters({"1", time, "0", "0", "0", "0", "0", "0"});
    auto box = answerBox(QMessageBox::Ok);
    windowAction(w, "actionExecute")->trigger();
    QVERIFY(box->opened);
    QVERIFY(w.runTimer()->isActive());
    QCOMPARE(w.runTimer()->interval(), interval);
    // The run timer repeats rather than firing once. Each timeout advances one row and sets the
    // next interval.
    QVERIFY(!w.runTimer()->isSingleShot());
}

void tst_MainWindow::refusedStart_data()
{
    QTest::addColumn<QStringList>("row9");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("warning"); // the refusal box, empty when none comes
    // Row 9 is not ticked but sets H2 5 and O2/He 0.1, so the safety check still refuses it after
    // Ok. The status bar then carries the warning headline.
    QTest::newRow("unsafe unused row") << QStringList{"0", "1:00", "5", "0", "0", "0", "0.1", "0"}
                                       << int(QMessageBox::Ok) << "DANGEROUS! YOU CANNOT MIX H2 AND O2!"
                                       << "Row 9 sets both H2 and O2/He above 0. Hydrogen and oxygen must never "
                                          "flow together: set one of them to 0.";
    // Row 9 is harmless here; Cancel on the question alone refuses the start, with no second box.
    QTest::newRow("cancelled") << QStringList{"0", "1:00", "5", "0", "0", "0", "0", "0"}
                               << int(QMessageBox::Cancel) << "Operation does NOT start." << "";
}

void tst_MainWindow::refusedStart()
{
    QFETCH(QStringList, row9);
    QFETCH(int, answer);
    QFETCH(QString, message);
    QFETCH(QString, warning);
    MainWindow w;
    initialize(w);
    QSignalSpy sent(w.feedSession(), &FeedSession::lineDue);
    tableRow(w, 1)->setParameters({"1", "1:00", "5", "0", "0", "0", "0", "0"});
    tableRow(w, 9)->setParameters(row9);

    // The first answer goes to "Are you ready?" and Ok goes to the warning, if one comes.
    auto boxes = answerBoxes({QMessageBox::StandardButton(answer), QMessageBox::Ok});
    windowAction(w, "actionExecute")->trigger();
    // The boxes open from the event loop, so the check waits until the first has been seen.
    QTRY_VERIFY(!boxes->isEmpty());
    QCOMPARE(boxes->at(0).text, QStringLiteral("Are you ready?"));
    if (!warning.isEmpty()) {
        QCOMPARE(boxes->size(), 2);
        QCOMPARE(boxes->at(1).text, warning);
        QCOMPARE(boxes->at(1).icon, QMessageBox::Warning);
    }
    QCOMPARE(w.statusBar()->currentMessage(), message);
    // A refused start sends no line at all, not even a partial row.
    QCOMPARE(sent.count(), 0);
    QVERIFY(!w.runTimer()->isActive());
    QCOMPARE(statusText(w), QStringLiteral("Idle"));
    QVERIFY(!tableRow(w, 1)->findChild<QLineEdit *>(QStringLiteral("time"))->isReadOnly());

    // The refusal answered the last question: the next "Are you ready?" opens without it.
    QString shownWhileAsked = QStringLiteral("(no box)");
    // A zero-delay timer fires inside the next box's own event loop. It therefore records the
    // status bar while "Are you ready?" is open and before it is answered.
    QTimer::singleShot(0, &w, [&] { shownWhileAsked = w.statusBar()->currentMessage(); });
    auto again = answerBox(QMessageBox::Cancel);
    windowAction(w, "actionExecute")->trigger();
    QVERIFY(again->opened);
    QCOMPARE(shownWhileAsked, QString());
}

void tst_MainWindow::executeDuringRunSkipsToNextRow()
{
    MainWindow w;
    initialize(w);
    QSignalSpy sent(w.feedSession(), &FeedSession::lineDue);
    tableRow(w, 1)->setParameters({"1", "2:00", "1", "0", "0", "0", "0", "0"});
    tableRow(w, 2)->setParameters({"1", "1:30", "2", "0", "0", "0", "0", "0"});
    tableRow(w, 3)->setParameters({"1", "0:10", "3", "0", "0", "0", "0", "0"});

    auto box = answerBox(QMessageBox::Ok);
    windowAction(w, "actionExecute")->trigger();
    QVERIFY(box->opened);
    // The row's time "2:00" gives 2 × 3 600 000 = 7 200 000 ms.
    QCOMPARE(w.runTimer()->interval(), 7200000);

    // Declined during the run: the run goes on untouched.
    box = answerBox(QMessageBox::Cancel);
    windowAction(w, "actionExecute")->trigger();
    QVERIFY(box->opened);
    // A declined Execute sends nothing: still row 1's six set-points, row 1 and its interval.
    QCOMPARE(setPointLines(sent).size(), 6);
    QCOMPARE(w.currentConditionIndex(), 1);
    QCOMPARE(w.runTimer()->interval(), 7200000);

    // Confirmed during the run: the current row is cut short and the next one starts.
    box = answerBox(QMessageBox::Ok);
    windowAction(w, "actionExecute")->trigger();
    QVERIFY(box->opened);
    // Confirming skips to row 2 at once: six more set-points, including H2 2. The interval becomes
    // row 2's "1:30", that is 5 400 000 ms.
    QCOMPARE(setPointLines(sent).size(), 12);
    QVERIFY(setPointLines(sent).mid(6).contains(QStringLiteral("H2_8500.1 SetSettingValue 2")));
    QCOMPARE(w.currentConditionIndex(), 2);
    QCOMPARE(w.runTimer()->interval(), 5400000);
    QCOMPARE(statusText(w), QStringLiteral("Running"));
}

void tst_MainWindow::fullTableEndsAfterFifteenthRow()
{
    MainWindow w;
    initialize(w);
    QSignalSpy sent(w.feedSession(), &FeedSession::lineDue);
    // Every row is ticked, one minute long, with H2 set to the row number.
    for (int n = 1; n <= 15; ++n)
        tableRow(w, n)->setParameters({"1", "0:01", QString::number(n), "0", "0", "0", "0", "0"});

    auto box = answerBox(QMessageBox::Ok);
    windowAction(w, "actionExecute")->trigger();
    // Fourteen steps reach row 15: 15 rows × 6 set-points = 90. The last six, from index 84, are
    // row 15's.
    for (int n = 2; n <= 15; ++n)
        step(w);
    QCOMPARE(setPointLines(sent).size(), 90);
    QCOMPARE(setPointLines(sent).mid(84), rowSetPoints({"15", "0", "0", "0", "0", "0"}));
    // Row 15 is still running, so the timer is still on.
    QVERIFY(w.runTimer()->isActive());

    box = answerBox(QMessageBox::Ok);
    // The step after row 15 ends the run without looking past the table.
    step(w);
    QVERIFY(box->opened);
    QCOMPARE(box->text, QStringLiteral("Finished!"));
    QCOMPARE(setPointLines(sent).size(), 90);
    QCOMPARE(w.currentConditionIndex(), 0);
}

void tst_MainWindow::stopMidRunAndIdle()
{
    MainWindow w;
    initialize(w);
    QSignalSpy sent(w.feedSession(), &FeedSession::lineDue);

    // Idle: Stop asks nothing and closes the reactive lines; He is left as it is.
    windowAction(w, "actionStop")->trigger();
    spinEvents();
    QVERIFY(!QApplication::activeModalWidget());
    // When idle, Stop sends the safe-state set-points straight away, with no box.
    QCOMPARE(setPointLines(sent), safeStateLines());

    tableRow(w, 1)->setParameters({"1", "1:00", "10", "1", "2", "3", "0", "84"});
    tableRow(w, 2)->setParameters({"1", "1:00", "0", "0", "0", "0", "0", "100"});
    auto boxes = pressExecute(w);
    // Only "Are you ready?" opens: both rows pass the checks.
    QCOMPARE(boxes->size(), 1);
    // One step moves the run to row 2, the row that the stop message names.
    step(w);
    QVERIFY(rowsLocked(w));
    sent.clear();

    windowAction(w, "actionStop")->trigger();
    spinEvents();
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(setPointLines(sent), safeStateLines());
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Stopped at row 2."));
    QCOMPARE(statusText(w), QStringLiteral("Idle"));
    QVERIFY(!w.runTimer()->isActive());
    QVERIFY(!rowsLocked(w));
    QCOMPARE(w.currentConditionIndex(), 0);

    // Nothing more runs: a stray timeout finds no run.
    step(w);
    spinEvents();
    // Counted after clearing at the Stop above: five safe-state set-points. The stray step adds
    // none.
    QCOMPARE(setPointLines(sent).size(), 5);
}

void tst_MainWindow::endOfRunChoiceIsKept()
{
    {
        MainWindow w;
        initialize(w);
        // With no stored choice, Hold is the default and Safe is unchecked; the two act as a pair.
        QVERIFY(windowAction(w, "actionEndHold")->isChecked());
        QVERIFY(!windowAction(w, "actionEndSafe")->isChecked());
        QSignalSpy sent(w.feedSession(), &FeedSession::lineDue);
        tableRow(w, 1)->setParameters({"1", "0:01", "10", "0", "0", "0", "0", "90"});
        pressExecute(w);
        auto box = answerBox(QMessageBox::Ok);
        step(w);
        QCOMPARE(box->text, QStringLiteral("Finished!"));
        // Hold sends nothing after "Finished!", so the six lines are row 1's alone.
        QCOMPARE(setPointLines(sent).size(), 6); // the last row holds

        // Choosing Safe is written at once under run/endAction, which the line after the block
        // reads back as "safe".
        windowAction(w, "actionEndSafe")->trigger();
        QVERIFY(windowAction(w, "actionEndSafe")->isChecked());
        QVERIFY(!windowAction(w, "actionEndHold")->isChecked());
    }
    QCOMPARE(QSettings(QSettings::UserScope, "Ostrelle", "Ostrelle").value("run/endAction").toString(),
             QStringLiteral("safe"));

    // A new window (as after a restart) keeps the choice and acts on it.
    MainWindow w;
    initialize(w);
    QVERIFY(windowAction(w, "actionEndSafe")->isChecked());
    QSignalSpy sent(w.feedSession(), &FeedSession::lineDue);
    tableRow(w, 1)->setParameters({"1", "0:01", "10", "0", "0", "0", "0", "90"});
    pressExecute(w);
    auto box = answerBox(QMessageBox::Ok);
    step(w);
    QCOMPARE(box->text, QStringLiteral("Finished!"));
    // With Safe chosen, the run's end sends the safe state right after row 1's six set-points.
    QCOMPARE(setPointLines(sent).mid(6), safeStateLines());

    // Switching back stores "hold", so no later window inherits Safe from this test.
    windowAction(w, "actionEndHold")->trigger();
    QCOMPARE(QSettings(QSettings::UserScope, "Ostrelle", "Ostrelle").value("run/endAction").toString(),
             QStringLiteral("hold"));
}

// The table was edited and not saved: after the run question comes "Save changes", and the flows are
// touched only once both are answered.
void tst_MainWindow::closeDuringRun_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("saveAnswer"); // empty: not asked
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QStringList>("sentOnClose");
    // Stopping sends the safe state, and the window closes only once it is confirmed. Leaving the
    // flows closes at once with nothing sent.
    QTest::newRow("stop") << "Stop the run and go to the safe state" << "Discard" << true << safeStateLines();
    QTest::newRow("leave") << "Leave the flows as they are" << "Discard" << true << QStringList();
    // Cancel on the first question keeps the run going, and "Save changes" is never asked.
    QTest::newRow("cancel") << "Cancel" << QString() << false << QStringList();
    // Cancelling the save question undoes the first answer: no safe state is sent and the run goes
    // on.
    QTest::newRow("stop, then cancel") << "Stop the run and go to the safe state" << "Cancel" << false << QStringList();
    QTest::newRow("leave, then cancel") << "Leave the flows as they are" << "Cancel" << false << QStringList();
}

void tst_MainWindow::closeDuringRun()
{
    QFETCH(QString, answer);
    QFETCH(QString, saveAnswer);
    QFETCH(bool, closed);
    QFETCH(QStringList, sentOnClose);

    MainWindow w;
    // The window must be shown, so that the close can be seen hiding it.
    w.show();
    initialize(w);
    tableRow(w, 1)->setParameters({"1", "1:00", "10", "0", "0", "0", "0", "90"});
    pressExecute(w);
    QVERIFY(w.runEngine()->isActive());
    // The row's set-points are confirmed first, so the only set-points pending after the close are
    // the safe state's.
    confirm(w, rowSetPoints({"10", "0", "0", "0", "0", "90"}));
    // The spy starts only now, so it sees just what the close sends.
    QSignalSpy sent(w.feedSession(), &FeedSession::lineDue);

    // Each answer names the button to press, by its text.
    QList<BoxAnswer> answers{answer};
    if (!saveAnswer.isEmpty())
        answers << saveAnswer;
    auto boxes = answerBoxes(answers);
    w.close();
    QCOMPARE(boxes->size(), answers.size());
    if (!saveAnswer.isEmpty())
        QCOMPARE(boxes->at(1).text, QStringLiteral("Save changes to the table?"));
    // Sorted, so that the comparison ignores the order in which the box lays out its three
    // buttons.
    QStringList buttons = boxes->at(0).buttons;
    buttons.sort();
    QCOMPARE(buttons, QStringList({"Cancel", "Leave the flows as they are", "Stop the run and go to the safe state"}));
    QCOMPARE(setPointLines(sent), sentOnClose);
    // When the close is cancelled, both the run and its timer go on.
    QCOMPARE(w.runEngine()->isActive(), !closed);
    QCOMPARE(w.runTimer()->isActive(), !closed);
    if (!sentOnClose.isEmpty()) {
        // The window stays until the controllers confirm the safe state.
        QVERIFY(w.isVisible());
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Closing the gas lines…"));
        // Confirming the safe-state lines is what lets the window finish closing. QTRY below waits
        // for it to hide.
        confirm(w, sentOnClose);
    }
    QTRY_COMPARE(w.isVisible(), !closed);
}

void tst_MainWindow::closeWhenIdleAsksNothing()
{
    MainWindow w;
    w.show();
    initialize(w);
    QSignalSpy sent(w.feedSession(), &FeedSession::lineDue);
    // Armed only to prove that no box opens on an idle close.
    auto box = answerBox(QMessageBox::Cancel);
    w.close();
    spinEvents();
    QVERIFY(!box->opened);
    QVERIFY(!w.isVisible());
    QCOMPARE(sent.count(), 0);
}

void tst_MainWindow::openRefusedDuringRun()
{
    MainWindow w;
    initialize(w);
    tableRow(w, 1)->setParameters({"1", "1:00", "10", "0", "0", "0", "0", "90"});
    tableRow(w, 2)->setParameters({"1", "1:00", "0", "0", "0", "0", "0", "100"});
    const QString path = dir.filePath(QStringLiteral("mixed.par"));
    // The file's second line would set H2 20 and O2/He 20 together. It must never reach the table.
    QVERIFY(writeFileBytes(path, QByteArray("1,1:00,20,0,0,0,0,80\n1,1:00,20,0,0,0,20,60\n")));
    pressExecute(w);
    // Both rows are running, and this snapshot is what the refused Open must leave unchanged.
    const QStringList before = tableLines(w);

    // No file dialog at all: the box comes first.
    auto dialog = answerFileDialog(path);
    auto boxes = answerBoxes({QMessageBox::Ok});
    windowAction(w, "actionOpen")->trigger();
    // A zero wait processes pending events, so a dialog opened by the action would be seen.
    QTest::qWait(0);
    QVERIFY(!dialog->opened);
    QCOMPARE(boxes->size(), 1);
    QCOMPARE(boxes->at(0).text, QStringLiteral("Stop the run before opening a parameter file."));
    // The function behind it refuses too.
    boxes = answerBoxes({QMessageBox::Ok});
    // Called directly, readParameters shows the same box and returns false, leaving the table as
    // it was.
    QVERIFY(!w.readParameters(path));
    QCOMPARE(boxes->size(), 1);
    QCOMPARE(tableLines(w), before);

    // Save stays allowed.
    const QString saved = dir.filePath(QStringLiteral("during.par"));
    // Writing during a run succeeds, and the file starts with the running row 1.
    QVERIFY(w.writeParameters(saved));
    QVERIFY(fileBytes(saved).startsWith("1,1:00,10,0,0,0,0,90\n"));
}

void tst_MainWindow::refusedEntryMovesFocus_data()
{
    QTest::addColumn<QStringList>("row3");
    QTest::addColumn<QString>("focused"); // object name of the field that gets the cursor in row 3
    QTest::addColumn<QString>("says");
    // Row 2 sets O2/He 5, which is the background for the case where row 3 opens H2 straight after
    // it.
    QTest::newRow("time") << QStringList{"1", "1:5x", "0", "0", "0", "0", "0", "100"} << "time"
                          << "Row 3: the time \"1:5x\" is not a duration";
    QTest::newRow("negative flow") << QStringList{"1", "0:10", "0", "-3", "0", "0", "0", "100"} << "no"
                                   << "Row 3: the NO/He flow \"-3\"";
    QTest::newRow("both gases") << QStringList{"1", "0:10", "5", "0", "0", "0", "5", "90"} << "o2"
                                << "Row 3 sets both H2 and O2/He above 0";
    QTest::newRow("H2 after O2") << QStringList{"1", "0:10", "5", "0", "0", "0", "0", "95"} << "h2"
                                 << "Row 3 opens H2 directly after row 2, which has O2/He.";
    // Row 3's time is empty, so the run ends at row 3. Row 4 is left unused in this case only,
    // which leaves row 5 ticked beyond the end; the cursor goes to row 5's tick box.
    QTest::newRow("ticked after the end") << QStringList{"1", "", "0", "0", "0", "0", "0", "100"} << "useButton"
                                          << "Row 5 is ticked, but the run ends at row 3, which has no time.";
}

void tst_MainWindow::refusedEntryMovesFocus()
{
    QFETCH(QStringList, row3);
    QFETCH(QString, focused);
    QFETCH(QString, says);

    MainWindow w;
    // Showing and activating the window makes it possible for a field to take the focus at all.
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    initialize(w);
    QSignalSpy sent(w.feedSession(), &FeedSession::lineDue);
    tableRow(w, 1)->setParameters({"1", "0:10", "0", "0", "0", "0", "0", "100"});
    tableRow(w, 2)->setParameters({"1", "0:10", "0", "0", "0", "0", "5", "95"});
    tableRow(w, 3)->setParameters(row3);
    tableRow(w, 5)->setParameters({"1", "0:10", "0", "0", "0", "0", "0", "100"});
    // In every other case row 4 is filled, so the ticked rows run on without a gap.
    if (focused != QLatin1String("useButton"))
        tableRow(w, 4)->setParameters({"1", "0:10", "0", "0", "0", "0", "0", "100"});

    auto boxes = pressExecute(w);
    // Two boxes open: "Are you ready?", answered by pressExecute, and then the refusal.
    QCOMPARE(boxes->size(), 2);
    QVERIFY2(boxes->at(1).text.contains(says), qPrintable(boxes->at(1).text));
    QCOMPARE(sent.count(), 0);
    QVERIFY(!rowsLocked(w));
    // Every case puts the cursor in row 3, except the tick-box case, which points at row 5.
    const int focusRow = focused == QLatin1String("useButton") ? 5 : 3;
    QWidget *field = tableRow(w, focusRow)->findChild<QWidget *>(focused);
    QCOMPARE(w.focusWidget(), field);
}

void tst_MainWindow::typingAcceptsOnlyWhatCanBeValid_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // The time field keeps digits and a single colon: "1,5:3a0" loses the comma and the "a",
    // giving "15:30".
    QTest::newRow("time") << "time" << "1,5:3a0" << "15:30";
    QTest::newRow("time, one colon") << "time" << "1::30" << "1:30";
    QTest::newRow("time, minus") << "time" << "-0:10" << "0:10";
    // A flow field takes digits and a single decimal point only. A comma, a minus sign, a second
    // point and letters are dropped; even "e" goes, so "1e2abc" becomes "12".
    QTest::newRow("flow, comma") << "h2" << "1,5" << "15";
    QTest::newRow("flow, one point") << "o2" << "1.2.3" << "1.23";
    QTest::newRow("flow, minus") << "he" << "-3" << "3";
    QTest::newRow("flow, letters") << "co" << "1e2abc" << "12";
}

void tst_MainWindow::typingAcceptsOnlyWhatCanBeValid()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    MainWindow w;
    auto *edit = tableRow(w, 1)->findChild<QLineEdit *>(field);
    // Cleared first, so the field holds exactly the typed characters and no default text.
    edit->clear();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), shown);

    // Saved and opened again, the row keeps its eight fields.
    const QString path = dir.filePath(QStringLiteral("typed.par"));
    // Written and read into a second window, so the filtered text must survive a file.
    QVERIFY(w.writeParameters(path));
    MainWindow other;
    QVERIFY(other.readParameters(path));
    QCOMPARE(tableLines(other), tableLines(w));
}

void tst_MainWindow::staleConfirmation()
{
    MainWindow w;
    initialize(w);
    QSignalSpy sent(w.feedSession(), &FeedSession::lineDue);
    tableRow(w, 1)->setParameters({"1", "1:00", "0", "0", "0", "0", "0", "100"});
    tableRow(w, 2)->setParameters({"1", "1:00", "0", "5", "0", "0", "0", "95"});
    tableRow(w, 3)->setParameters({"1", "1:00", "0", "0", "0", "0", "0", "100"});
    pressExecute(w);
    // Index 1: row 1 is running.
    QCOMPARE(w.currentConditionIndex(), 1);

    // The run moves on to row 2 while "Are you ready?" is open: Ok must not skip row 2.
    std::shared_ptr<QVector<SeenBox>> warning;
    // The timer fires inside the open question's event loop. The run steps to row 2, the warning
    // answerer is armed (because the warning opens from the click), and then Ok is pressed.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        step(w);
        warning = answerBoxes({QMessageBox::Ok});
        box->button(QMessageBox::Ok)->click();
    });
    windowAction(w, "actionExecute")->trigger();
    QTRY_VERIFY(warning && warning->size() == 1);
    QCOMPARE(warning->at(0).text, QStringLiteral("The run moved on to row 2 while \"Are you ready?\" was open. No row "
                                                 "was skipped: press Execute again to skip row 2."));
    // Index 2 and twelve set-points mean rows 1 and 2 ran. The Ok that was answered late did not
    // move on to row 3.
    QCOMPARE(w.currentConditionIndex(), 2);
    QCOMPARE(setPointLines(sent).size(), 12);

    // The run ends (Stop) while it is open: Ok starts no new run.
    warning.reset();
    // This time Stop ends the run while the question is open, and Ok is pressed afterwards.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        windowAction(w, "actionStop")->trigger();
        warning = answerBoxes({QMessageBox::Ok});
        box->button(QMessageBox::Ok)->click();
    });
    windowAction(w, "actionExecute")->trigger();
    QTRY_VERIFY(warning && warning->size() == 1);
    QVERIFY2(warning->at(0).text.startsWith(QStringLiteral("The run ended while \"Are you ready?\" was open. "
                                                           "Nothing was started")),
             qPrintable(warning->at(0).text));
    QVERIFY(!w.runEngine()->isActive());
    // The only set-points after the first twelve are the ones Stop sent; the late Ok added none.
    QCOMPARE(setPointLines(sent).mid(12), safeStateLines());
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Operation does NOT start."));
}

// Return answers "Are you ready?" with Cancel every time, also after the mouse chose Ok the time before:
// the box is kept, and the button clicked keeps the focus, so a Return would press it. Focus follows
// clicks only on a desktop platform; ctest runs this under Xvfb where it is installed.
void tst_MainWindow::returnOnAreYouReadyCancels()
{
    // On any platform other than xcb the test is skipped, since clicks there would not move the
    // focus.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs a desktop platform: the offscreen one moves no focus on a click");
    MainWindow w;
    initialize(w);
    QSignalSpy sent(w.feedSession(), &FeedSession::lineDue);
    tableRow(w, 1)->setParameters({"1", "1:00", "0", "0", "0", "0", "0", "100"});
    tableRow(w, 2)->setParameters({"1", "1:00", "0", "5", "0", "0", "0", "95"});
    // Each helper returns a flag that is set once the dialog has been acted on, which the test
    // checks after each Execute.
    auto clickOk = [] {
        return actOnDialog([](QDialog *d) {
            QApplication::setActiveWindow(d);
            QTest::mouseClick(qobject_cast<QMessageBox *>(d)->button(QMessageBox::Ok), Qt::LeftButton);
        });
    };
    // As the keyboard does: to the widget with the focus.
    auto pressReturn = [] {
        return actOnDialog([](QDialog *d) {
            QApplication::setActiveWindow(d);
            // The key goes to the dialog's focus widget, or to the dialog itself when nothing has
            // the focus.
            QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_Return);
        });
    };

    // A mouse click on Ok starts the run, which also leaves the focus on the Ok button for the
    // next question.
    auto shown = clickOk();
    windowAction(w, "actionExecute")->trigger();
    QVERIFY(*shown);
    QVERIFY(w.runEngine()->isActive());
    // During the run, Return skips no row.
    shown = pressReturn();
    windowAction(w, "actionExecute")->trigger();
    QVERIFY(*shown);
    // Return on the question during the run cancels it, so the index stays at row 1.
    QCOMPARE(w.currentConditionIndex(), 1);
    windowAction(w, "actionStop")->trigger();
    QVERIFY(!w.runEngine()->isActive());

    // Idle once more: Return starts nothing, and nothing more than the first row and the Stop was sent.
    const QStringList before = setPointLines(sent);
    shown = pressReturn();
    windowAction(w, "actionExecute")->trigger();
    QVERIFY(*shown);
    QVERIFY(!w.runEngine()->isActive());
    QCOMPARE(setPointLines(sent), before);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Operation does NOT start."));
}

void tst_MainWindow::lostLinkStopsRun()
{
    MainWindow w;
    initialize(w);
    QSignalSpy sent(w.feedSession(), &FeedSession::lineDue);
    tableRow(w, 1)->setParameters({"1", "1:00", "0", "0", "0", "0", "0", "100"});
    tableRow(w, 2)->setParameters({"1", "1:00", "0", "5", "0", "0", "0", "95"});
    pressExecute(w);
    // One step moves the run to row 2, the row the message names.
    step(w);

    auto boxes = answerBoxes({QMessageBox::Ok});
    w.feedSession()->linkLost();
    // The box opens from the event loop, so the test waits for it.
    QTRY_COMPARE(boxes->size(), 1);
    QCOMPARE(boxes->at(0).text, QStringLiteral("The link to the STARS server was lost. The run stopped at row 2.\n\n"
                                               "The controllers keep the set-points they last received."));
    QVERIFY(!boxes->at(0).text.contains(QStringLiteral("Finished")));
    QCOMPARE(statusText(w), QStringLiteral("Idle"));
    QVERIFY(!rowsLocked(w));
    QVERIFY(!w.runTimer()->isActive());
    // Every line the lost link and its box sent is counted, so the checks below see only what
    // comes after.
    const int before = sent.count();

    // Execute now is refused, and so is Stop's safe state: there is no one to send it to.
    boxes = pressExecute(w);
    // The question is answered and is followed by the refusal: two boxes.
    QCOMPARE(boxes->size(), 2);
    QCOMPARE(boxes->at(1).text, QStringLiteral("Not connected to the STARS server."));
    windowAction(w, "actionStop")->trigger();
    // Stop sends nothing with no link, and says so in the status bar instead.
    QCOMPARE(sent.count(), before);
    QVERIFY(w.statusBar()->currentMessage().startsWith(QStringLiteral("Not connected to the STARS server.")));
}

void tst_MainWindow::errorReplyStopsRun()
{
    MainWindow w;
    initialize(w);
    QSignalSpy sent(w.feedSession(), &FeedSession::lineDue);
    tableRow(w, 1)->setParameters({"1", "1:00", "5", "0", "0", "0", "0", "95"});
    tableRow(w, 2)->setParameters({"1", "1:00", "0", "0", "0", "0", "0", "100"});
    pressExecute(w);

    StarsMessage reply;
    // The server refuses row 1's H2 set-point for a controller it cannot reach, and the whole run
    // stops.
    reply.parse(QStringLiteral("System>Ostrelle @SetSettingValue 5 Er: H2_8500 is down."));
    auto boxes = answerBoxes({QMessageBox::Ok});
    w.feedSession()->errorReplyArrived(reply);
    QTRY_COMPARE(boxes->size(), 1);
    QVERIFY2(boxes->at(0).text.startsWith(QStringLiteral("A set-point of row 1 was refused: H2 sent 5 sccm, not "
                                                         "confirmed: Er: H2_8500 is down.")),
             qPrintable(boxes->at(0).text));
    QVERIFY(!w.runEngine()->isActive());
    QVERIFY(!w.runTimer()->isActive());
    const int before = sent.count();
    // A stray step after the stop sends nothing.
    step(w);
    QCOMPARE(sent.count(), before);

    // While the controller is known to be down, Execute is refused, naming it.
    boxes = pressExecute(w);
    QCOMPARE(boxes->size(), 2);
    QVERIFY2(boxes->at(1).text.startsWith(QStringLiteral("The H2 controller (H2_8500) is down")),
             qPrintable(boxes->at(1).text));
    QCOMPARE(sent.count(), before);

    // Back again: a run may start once it has reported its values (until then they are unknown).
    w.feedSession()->controllerConnected(QStringLiteral("H2_8500"));
    boxes = pressExecute(w);
    QCOMPARE(boxes->size(), 2);
    QVERIFY2(boxes->at(1).text.startsWith(QStringLiteral("Row 1 opens H2, whose state is unknown: H2 has not reported")),
             qPrintable(boxes->at(1).text));
    StarsMessage value;
    // Both its set value and its present value report 0, so H2 is known to be closed and the run
    // may start with only the question asked.
    value.parse(QStringLiteral("H2_8500.1>Ostrelle @GetSettingValue 0"));
    w.feedSession()->settingValueArrived(value);
    value.parse(QStringLiteral("H2_8500.1>Ostrelle @GetPresentValue 0"));
    w.feedSession()->presentValueArrived(value);
    boxes = pressExecute(w);
    QCOMPARE(boxes->size(), 1);
    QVERIFY(w.runEngine()->isActive());
}

// Set values nobody confirmed, found once the link is back: one box names them all, and a report
// after it was closed opens it again with that report alone.
void tst_MainWindow::unexpectedSetValuesShareOneBox()
{
    MainWindow w;
    initialize(w);
    // A lost link followed by its return makes the set values reported next ones that no run of
    // this window sent.
    w.feedSession()->linkLost();
    w.feedSession()->linkBack();
    StarsMessage value;
    for (const char *line : {"H2_8500.1>Ostrelle @GetSettingValue 7", "O2_8500.1>Ostrelle @GetSettingValue 3"}) {
        value.parse(QString::fromLatin1(line));
        w.feedSession()->settingValueArrived(value);
    }
    // Both reports end up in the one box, found by its object name; the next check confirms it is
    // the window's only message box.
    auto *box = w.findChild<QMessageBox *>(QStringLiteral("unexpectedSetValueBox"));
    QVERIFY(box && box->isVisible());
    QCOMPARE(w.findChildren<QMessageBox *>().size(), 1);
    QCOMPARE(box->windowTitle(), QStringLiteral("Unexpected set value"));
    QVERIFY2(box->text().startsWith(QStringLiteral("The H2 controller holds a set value of 7 sccm")), qPrintable(box->text()));
    QVERIFY2(box->text().contains(QStringLiteral("\n\nThe O2/He controller holds a set value of 3 sccm")), qPrintable(box->text()));

    // Closed, and then another lost link: the next report opens the same box again, holding only
    // itself.
    box->close();
    w.feedSession()->linkLost();
    w.feedSession()->linkBack();
    value.parse(QStringLiteral("NO_8500.1>Ostrelle @GetSettingValue 2"));
    w.feedSession()->settingValueArrived(value);
    QVERIFY(box->isVisible());
    QVERIFY2(box->text().startsWith(QStringLiteral("The NO/He controller holds a set value of 2 sccm")), qPrintable(box->text()));
    QVERIFY(!box->text().contains(QLatin1String("H2")));
}

void tst_MainWindow::manualSetPointGuarded()
{
    MainWindow w;
    initialize(w);
    QSignalSpy sent(w.feedSession(), &FeedSession::lineDue);
    StarsMessage value;
    // O2/He reports a set value of 0 and H2 a present value of 7.5; the guard works on these
    // reported values.
    value.parse(QStringLiteral("O2_8500.1>Ostrelle @GetSettingValue 0"));
    w.feedSession()->settingValueArrived(value);
    value.parse(QStringLiteral("H2_8500.1>Ostrelle _ChangedValue 7.5"));
    w.feedSession()->presentValueArrived(value);

    // H2 reads 7.5: O2/He typed by hand is refused after Yes, and its field shows the reported value again.
    gasPanel(w, "O2")->showNewestValues(); // the reported value is on screen before anything is typed
    auto *sv = gasPanel(w, "O2")->findChild<QLineEdit *>(QStringLiteral("SV"));
    sv->setText(QStringLiteral("5"));
    // Yes answers the question whether to send the value; Ok answers the refusal.
    auto boxes = answerBoxes({QMessageBox::Yes, QMessageBox::Ok});
    QTest::keyClick(sv, Qt::Key_Return);
    QTRY_COMPARE(boxes->size(), 2);
    QCOMPARE(boxes->at(1).title, QStringLiteral("Set value refused"));
    QVERIFY2(boxes->at(1).text.startsWith(QStringLiteral("O2/He cannot be opened: H2 still flows")),
             qPrintable(boxes->at(1).text));
    // The refused field goes back to the last reported value, "0".
    QCOMPARE(sv->text(), QStringLiteral("0"));
    QVERIFY(setPointLines(sent).isEmpty());

    // A run row that sets H2 counts at once, before any value comes back.
    value.parse(QStringLiteral("H2_8500.1>Ostrelle _ChangedValue 0"));
    w.feedSession()->presentValueArrived(value);
    sv->setText(QStringLiteral("5"));
    boxes = answerBoxes({QMessageBox::Yes});
    QTest::keyClick(sv, Qt::Key_Return);
    QTRY_COMPARE(boxes->size(), 1);
    QCOMPARE(setPointLines(sent), QStringList({"O2_8500.1 SetSettingValue 5.00"}));

    // H2 is refused because of the O2/He set value of 5 just sent, although no read-back of it has
    // arrived.
    auto *h2 = gasPanel(w, "H2")->findChild<QLineEdit *>(QStringLiteral("SV"));
    h2->setText(QStringLiteral("1"));
    boxes = answerBoxes({QMessageBox::Yes, QMessageBox::Ok});
    QTest::keyClick(h2, Qt::Key_Return);
    QTRY_COMPARE(boxes->size(), 2);
    QVERIFY2(boxes->at(1).text.startsWith(QStringLiteral("H2 cannot be opened: O2/He still flows (set value 5,")),
             qPrintable(boxes->at(1).text));
    // Still the single O2/He line: the refused H2 sent nothing.
    QCOMPARE(setPointLines(sent).size(), 1);

    // Closing a line is always allowed.
    h2->setText(QStringLiteral("0"));
    boxes = answerBoxes({QMessageBox::Yes});
    QTest::keyClick(h2, Qt::Key_Return);
    QTRY_COMPARE(boxes->size(), 1);
    // Setting 0 passes the guard whatever flows, and is sent as "0.00".
    QCOMPARE(setPointLines(sent).last(), QStringLiteral("H2_8500.1 SetSettingValue 0.00"));

    // Text the field's filter rejects (as pasted over "?"): Enter asks nothing and says why.
    const int before = setPointLines(sent).size();
    // setText puts in text the typing filter would not let through, such as a pasted value.
    h2->setText(QStringLiteral("1,5"));
    // Set to answer No, this records any box that opens; none should open.
    BoxAnswerer answerer(QMessageBox::No);
    QTest::keyClick(h2, Qt::Key_Return);
    spinEvents();
    QCOMPARE(answerer.seen().size(), 0);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("\"1,5\" is not a number of sccm; nothing was sent."));
    QCOMPARE(setPointLines(sent).size(), before);
}

void tst_MainWindow::tooLargeFileRefused()
{
    MainWindow w;
    initialize(w);
    const QStringList before = tableLines(w);

    // Just over the limit, and a sparse gigabyte that must not be read at all.
    for (qint64 size : {qint64(64 * 1024 + 1), qint64(1) << 30}) {
        const QString path = dir.filePath(QStringLiteral("big-%1.par").arg(size));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write("1,0:10,1,0,0,0,0,0\n") > 0);
            QVERIFY(f.resize(size));
        }
        auto box = answerBox(QMessageBox::Ok);
        QVERIFY(!w.readParameters(path));
        QVERIFY(box->opened);
        QCOMPARE(box->text, QStringLiteral("The file is too large to be a parameter file."));
        // The informative text names the refused file's path.
        QVERIFY2(box->informativeText.contains(path), qPrintable(box->informativeText));
        QCOMPARE(tableLines(w), before);
        // Removed straight away, so the large files do not stay in the shared folder.
        QFile::remove(path);
    }

    // At the limit it is read as usual (here: refused for its content, not its size).
    const QString path = dir.filePath(QStringLiteral("limit.par"));
    // 64 × 1024 = 65 536 line feeds, exactly the limit. The file is read, returns true and opens
    // no box.
    QVERIFY(writeFileBytes(path, QByteArray(64 * 1024, '\n')));
    auto box = answerBox(QMessageBox::Ok);
    QVERIFY(w.readParameters(path));
    spinEvents();
    QVERIFY(!box->opened);
}

// Each of these once froze the window for good (a FIFO waits for a writer), Stop included.
void tst_MainWindow::onlyRegularFilesOpen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo" << "is not a regular file";
    QTest::newRow("/dev/zero") << "device" << "is not a regular file";
    QTest::newRow("folder") << "folder" << "is a folder";
}

void tst_MainWindow::onlyRegularFilesOpen()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    MainWindow w;
    initialize(w);
    const QStringList before = tableLines(w);

    const QString path = dir.filePath(kind + QStringLiteral(".par"));
    // A FIFO with owner read and write permission, created with mkfifo from sys/stat.h.
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("device"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else
        QVERIFY(QDir(dir.path()).mkdir(kind + QStringLiteral(".par")));

    auto box = answerBox(QMessageBox::Ok);
    QVERIFY(!w.readParameters(path));
    QVERIFY(box->opened);
    // All three kinds give the same headline. Only the informative text tells them apart, by path
    // and reason.
    QCOMPARE(box->text, QStringLiteral("Could not open file."));
    QVERIFY2(box->informativeText.contains(path) && box->informativeText.contains(reason),
             qPrintable(box->informativeText));
    QCOMPARE(tableLines(w), before);
    // The FIFO and the link are removed as files and the folder with rmdir; either way the shared
    // folder is left clean.
    QVERIFY(QFile::remove(path) || QDir(dir.path()).rmdir(kind + QStringLiteral(".par")));
}

void tst_MainWindow::roundTripIsByteExact()
{
    MainWindow w;
    initialize(w);
    // The fields are written as typed and not normalised: " 0.50" keeps its space, "1e2" and "007"
    // stay as they are, an empty field stays empty, and "abc" and "-1" are kept.
    tableRow(w, 1)->setParameters({"1", "1:30", "10", " 0.50", "1e2", "007", "", "90"});
    tableRow(w, 15)->setParameters({"0", "23:59", "abc", "0", "0", "0", "3", "-1"});

    const QString path = dir.filePath(QStringLiteral("table.par"));
    QVERIFY(w.writeParameters(path));
    // Row 1, thirteen blank rows (2 to 14), then row 15: fifteen lines in all.
    QByteArray expected = "1,1:30,10, 0.50,1e2,007,,90\n" + defaultLine.repeated(13)
                          + "0,23:59,abc,0,0,0,3,-1\n";
    QCOMPARE(fileBytes(path), expected);

    MainWindow other;
    QVERIFY(other.readParameters(path));
    QCOMPARE(tableLines(other), tableLines(w));
    // Rewritten from the reopened table under a .dat name, the bytes must match the first file
    // exactly.
    const QString again = dir.filePath(QStringLiteral("again.dat"));
    QVERIFY(other.writeParameters(again));
    QCOMPARE(fileBytes(again), expected);
}

// The table is in the window from the start, so Save and Open work before the link is up.
void tst_MainWindow::dialogsBeforeInitialize()
{
    MainWindow w;
    // No initialize: the table and the file actions work without any link.
    tableRow(w, 2)->setParameters({"1", "0:30", "4", "0", "0", "0", "0", "96"});

    const QString path = dir.filePath(QStringLiteral("early.par"));
    // The file dialog is answered with this path, and what it was shown is recorded.
    auto dialog = answerFileDialog(path);
    windowAction(w, "actionSave")->trigger();
    QVERIFY(dialog->opened);
    QCOMPARE(dialog->title, QStringLiteral("Save parameters"));
    QCOMPARE(dialog->filters, QStringList{"Parameters (*.par *.dat)"});
    // A new table starts in Documents (or the home folder) with a file name, not in the folder Ostrelle
    // runs in (its key file's), nor with a folder's name offered as the file's.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QCOMPARE(QFileInfo(dialog->offered).fileName(), QStringLiteral("parameters.par"));
    QCOMPARE(QFileInfo(dialog->offered).absolutePath(),
             QDir(QFileInfo(documents).isDir() ? documents : QDir::homePath()).absolutePath());
    QVERIFY(dialog->directory != QDir::currentPath());
    // Row 1 blank, row 2 as set, then rows 3 to 15 blank.
    QCOMPARE(fileBytes(path), defaultLine + "1,0:30,4,0,0,0,0,96\n" + defaultLine.repeated(13));

    // Later, Open starts where the last table was saved.
    MainWindow fresh;
    dialog = answerFileDialog(path);
    windowAction(fresh, "actionOpen")->trigger();
    QVERIFY(dialog->opened);
    QCOMPARE(dialog->title, QStringLiteral("Import parameters"));
    QCOMPARE(dialog->directory, dir.path());
    QCOMPARE(tableLines(fresh), tableLines(w));

    // A cancelled dialog does nothing at all, after the edit was kept as it is.
    tableRow(fresh, 2)->setParameters({"0", "0:31", "0", "0", "0", "0", "0", "0"});
    // The edit makes Open ask "Save changes" first; Discard lets it go on to the dialog.
    auto boxes = answerBoxes({QMessageBox::Discard});
    // An empty answer cancels the dialog.
    dialog = answerFileDialogWhenShown(QString());
    windowAction(fresh, "actionOpen")->trigger();
    QCOMPARE(boxes->size(), 1);
    QVERIFY(dialog->opened);
    QCOMPARE(tableRow(fresh, 2)->getParameters().at(1), QStringLiteral("0:31"));

    auto box = answerBox(QMessageBox::Ok);
    // The folder "missing" does not exist, so the open fails with an error box, and the table
    // keeps the unsaved edit "0:31".
    QVERIFY(!fresh.readParameters(dir.filePath(QStringLiteral("missing/none.par"))));
    QVERIFY(box->opened);
    QCOMPARE(box->title, QStringLiteral("Error"));
    QCOMPARE(box->text, QStringLiteral("Could not open file."));
    QCOMPARE(tableRow(fresh, 2)->getParameters().at(1), QStringLiteral("0:31"));
}

void tst_MainWindow::failedWriteKeepsEarlierFile()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a file size limit to make writing fail");
#else
    MainWindow w;
    // The edit marks the window modified before any file exists for it.
    tableRow(w, 3)->setParameters({"1", "0:20", "0", "0", "0", "0", "0", "100"});
    QVERIFY(w.isWindowModified());
    // A folder of this test's own, so the file list below shows only what the write left behind.
    QTemporaryDir own;
    const QString path = own.filePath(QStringLiteral("kept.par"));
    const QByteArray earlier = "1,1:00,5,0,0,0,0,95\n";
    QVERIFY(writeFileBytes(path, earlier));

    // A file size limit below the table's size makes the write itself fail, as a full disk would.
    auto box = answerBox(QMessageBox::Ok);
    bool written = true;
    {
        // 64 bytes is less than the fifteen lines the table writes, so the write fails partway.
        // The limit is held only inside this block.
        const FileSizeLimit limit(64);
        QVERIFY(limit.isActive());
        written = w.writeParameters(path);
    }

    QVERIFY(!written);
    QVERIFY(box->opened);
    QCOMPARE(box->title, QStringLiteral("Error"));
    QCOMPARE(box->text, QStringLiteral("Could not write file."));
    QVERIFY2(box->informativeText.startsWith(path + QStringLiteral(": ")), qPrintable(box->informativeText));
    // The earlier file keeps its bytes, and no other file is left beside it.
    QCOMPARE(fileBytes(path), earlier);
    QCOMPARE(QDir(own.path()).entryList(QDir::Files), QStringList{"kept.par"});
    // Nothing looks saved: the table still differs from a file, and the failed file is not its file.
    QVERIFY(w.isWindowModified());
    QVERIFY(w.windowFilePath().isEmpty());

    box = answerBox(QMessageBox::Ok);
    // A path in a folder that does not exist fails when opened, not when written, and the box says
    // so.
    QVERIFY(!w.writeParameters(own.filePath(QStringLiteral("missing/table.par"))));
    QVERIFY(box->opened);
    QCOMPARE(box->text, QStringLiteral("Could not open file."));
    QVERIFY2(box->informativeText.contains(QStringLiteral("missing/table.par: ")), qPrintable(box->informativeText));
    QVERIFY(w.isWindowModified());
#endif
}

void tst_MainWindow::refusedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    const QByteArray good = "1,0:10,1,2,3,4,0,6\n";
    QTest::newRow("short line 4") << good.repeated(3) + "1,0:10,1\n" + good << "Line 4 has fewer than eight fields.";
    // An empty line between filled ones counts as a short line. Trailing empty lines, by contrast,
    // are accepted (see acceptedFile_data).
    QTest::newRow("empty line 2") << good + "\n" + good << "Line 2 has fewer than eight fields.";
    // Sixteen lines is one more than the table has rows.
    QTest::newRow("sixteen lines") << good.repeated(16) << "The file has more than fifteen lines.";
    // Without a final line feed the single line is still read, and it has seven fields.
    QTest::newRow("seven fields") << QByteArray("1,0:10,1,2,3,4,5") << "Line 1 has fewer than eight fields.";
}

void tst_MainWindow::refusedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    MainWindow w;
    // Row 1 is given distinct values first, so the comparison below would catch any row a refused
    // file changed.
    tableRow(w, 1)->setParameters({"0", "0:05", "9", "9", "9", "9", "0", "9"});
    const QStringList before = tableLines(w);

    const QString path = dir.filePath(QStringLiteral("bad.par"));
    QVERIFY(writeFileBytes(path, content));
    auto box = answerBox(QMessageBox::Ok);
    QVERIFY(!w.readParameters(path));
    QVERIFY(box->opened);
    QCOMPARE(box->title, QStringLiteral("Error"));
    QCOMPARE(box->text, error);
    // Beneath it, which line and why (the causes themselves are tst_parameterfile's).
    QVERIFY2(box->informativeText.contains(QRegularExpression(QStringLiteral("[Ll]ine \\d+"))),
             qPrintable(box->informativeText));
    QCOMPARE(tableLines(w), before);
}

void tst_MainWindow::acceptedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("rows"); // expected first rows; the rest keep their contents
    // An empty file replaces no row, so every row keeps what it had.
    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("three lines") << QByteArray("1,0:10,1,0,0,0,0,0\n0,0:20,2,0,0,0,0,0\n1,0:30,3,0,0,0,0,0\n")
                                 << QStringList{"1,0:10,1,0,0,0,0,0", "0,0:20,2,0,0,0,0,0", "1,0:30,3,0,0,0,0,0"};
    // CR LF line ends give the same rows as LF.
    QTest::newRow("crlf") << QByteArray("1,0:10,1,0,0,0,0,0\r\n1,0:20,2,0,0,0,0,0\r\n")
                          << QStringList{"1,0:10,1,0,0,0,0,0", "1,0:20,2,0,0,0,0,0"};
    QTest::newRow("trailing empty lines") << QByteArray("1,0:10,1,0,0,0,0,0\n\n\n")
                                          << QStringList{"1,0:10,1,0,0,0,0,0"};
    QTest::newRow("no final line feed") << QByteArray("1,0:10,1,0,0,0,0,0") << QStringList{"1,0:10,1,0,0,0,0,0"};
    // A flow typed as 1,5 shifts the later fields; the ninth text is dropped.
    QTest::newRow("nine fields") << QByteArray("1,0:10,1,5,0,0,0,0,7\n") << QStringList{"1,0:10,1,5,0,0,0,0"};
    // Neither " 1" with a leading space nor "yes" counts as ticked: both rows are read with 0 in
    // the use field.
    QTest::newRow("use field") << QByteArray(" 1,0:10,0,0,0,0,0,0\nyes,0:10,0,0,0,0,0,0\n")
                               << QStringList{"0,0:10,0,0,0,0,0,0", "0,0:10,0,0,0,0,0,0"};
    QStringList fifteen;
    for (int n = 0; n < 15; ++n)
        fifteen << QStringLiteral("1,0:01,0,0,0,0,0,0");
    // Fifteen lines followed by a blank line are accepted, while sixteen filled lines are refused.
    QTest::newRow("fifteen lines, blank after") << QByteArray("1,0:01,0,0,0,0,0,0\n").repeated(15) + "\n" << fifteen;
}

void tst_MainWindow::acceptedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, rows);
    MainWindow w;
    // Every row is filled with "9:59" and 8s first, so rows the file does not reach stay
    // recognisable.
    for (int n = 1; n <= 15; ++n)
        tableRow(w, n)->setParameters({"1", "9:59", "8", "8", "8", "8", "0", "8"});
    QStringList expected = tableLines(w);
    // Only the first rows of the expected table come from the file; the rest keep the filled
    // values.
    for (int i = 0; i < rows.size(); ++i)
        expected[i] = rows.at(i);

    const QString path = dir.filePath(QStringLiteral("good.par"));
    QVERIFY(writeFileBytes(path, content));
    auto box = answerBox(QMessageBox::Ok);
    QVERIFY(w.readParameters(path));
    spinEvents();
    QVERIFY(!box->opened);
    QCOMPARE(tableLines(w), expected);
}

// Creates the application object and runs every private slot, with initTestCase and init around
// them.
QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
