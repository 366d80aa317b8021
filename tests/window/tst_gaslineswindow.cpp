// The line setup and the row editing as the operator reaches them in the main window: settings that
// survive a restart or fall back with a note, the two dialogs, the row menu and its shortcuts.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "compositiondialog.h"
#include "condition.h"
#include "gaslinesdialog.h"
#include "kofloc8500.h"
#include "mainwindow.h"
#include "modalanswer.h"
#include "parameterfile.h"
#include "rowediting.h"
#include "simfixture.h"
#include "simulatedflowcontroller.h"
#include "starssimulator.h"
#include "windowfiles.h"

namespace {

// Reads the status bar's current message; tests compare it to an empty string to mean that the
// window left no note.
QString status(MainWindow &w)
{
    return w.statusBar()->currentMessage();
}

// Looks up the Kofloc8500 child named after the panel, then its GasName label, and returns the
// label's tooltip. The tooltip is the text that reflects the gas line setup.
QString caption(MainWindow &w, const char *panel)
{
    return w.findChild<Kofloc8500 *>(QLatin1String(panel))->findChild<QLabel *>(QStringLiteral("GasName"))->toolTip();
}

// Builds an eight-field row: use "1", a duration "0:nn" with n padded to two digits, n in the
// third field and 5 in the last. For example, rowN(2) gives 1,0:02,2,0,0,0,0,5, which is the
// clipboard text checked in copyAndPasteRow.
QStringList rowN(int n)
{
    return {QStringLiteral("1"), QStringLiteral("0:%1").arg(n, 2, 10, QLatin1Char('0')), QString::number(n),
            QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("5")};
}

// Rows 1..filled get rowN(n).
void fill(MainWindow &w, int filled)
{
    // Row numbers here are 1-based, as setRow and tableRow take them. A count of 0 leaves the
    // table untouched.
    for (int n = 1; n <= filled; ++n)
        setRow(w, n, rowN(n));
}

// The table by the H2 field of each row (rowN(n) has n there), 0 for a blank row.
QVector<int> order(MainWindow &w)
{
    // Walks all 15 rows. A blank row reads as 0, so a filled table of n rows reads 1..n followed
    // by zeros, and each move or insert shows as a permutation of those numbers.
    QVector<int> out;
    for (int n = 1; n <= 15; ++n) {
        const QStringList p = tableRow(w, n)->getParameters();
        out << (RowEditing::isBlank(p) ? 0 : p.at(2).toInt());
    }
    return out;
}

// Finds a named child of a dialog. When it is absent, the warning names both the widget and the
// dialog, so a renamed widget is identified in the test log.
template<typename T>
T *in(QWidget *dialog, const QString &name)
{
    T *child = dialog->findChild<T *>(name);
    if (!child)
        qWarning() << "no" << name << "in" << dialog->objectName();
    return child;
}

// Starts from the default setup and edits one line at a time, copying each line out and writing it
// back with setLine. NO/He gets a 1 % cylinder (10000 ppm) and a full scale of 20 sccm, O2 a 10 %
// cylinder, and He a full scale of 200 sccm. Every other line keeps its default. The composition
// arithmetic below depends on these figures.
GasLineSetup rig()
{
    GasLineSetup setup;
    GasLine no = setup.line(Gas::NO);
    no.cylinder = {1, ConcentrationUnit::Percent};
    no.fullScale = 20;
    setup.setLine(Gas::NO, no);
    GasLine o2 = setup.line(Gas::O2);
    o2.cylinder = {10, ConcentrationUnit::Percent};
    setup.setLine(Gas::O2, o2);
    GasLine he = setup.line(Gas::He);
    he.fullScale = 200;
    setup.setLine(Gas::He, he);
    return setup;
}

} // namespace

// Qt Test calls init before each private slot, so every test begins with its own empty settings
// folder.
class tst_GasLinesWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void setupSurvivesRestart();
    void malformedSettingsFallBackWithNote();
    void gasLinesDialogChecksBeforeStoring();
    void compositionFillsRow();
    void compositionRefusalKeepsRow();
    void compositionStartsFromTheRow_data();
    void compositionStartsFromTheRow();

    void rowActions_data();
    void rowActions();
    void edgesAndFullTable();
    void copyAndPasteRow();
    void lockedRowsOfferNothing();
    void contextMenuOnAField();

    void recipeFromCompositionsRuns();
    void fullScaleLoweredRefusedAtExecute();
    void panelValueAboveFullScaleRefused();
    void lineMovesToAnotherControllerOnlyWhenClosed();

private:
    // Owned here and replaced in each init. QTemporaryDir removes its folder when it is destroyed,
    // so the previous test's settings go with it.
    std::unique_ptr<QTemporaryDir> dir;
};

void tst_GasLinesWindow::init()
{
    // A fresh settings folder per test: each starts as a first start of the program.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // Points user-scope native settings at the temporary folder, so both MainWindow and
    // MainWindow::openSettings read and write there instead of the real user settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir->path());
    // A modal dialog left open by an earlier test would swallow the dialog handling of the next
    // one.
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_GasLinesWindow::setupSurvivesRestart()
{
    {
        // Built in an inner scope, so this window is destroyed before the second one reads the
        // settings back.
        MainWindow first;
        QVERIFY2(status(first).contains(QStringLiteral("not set up")), qPrintable(status(first)));
        QVERIFY(caption(first, "NO").contains(QStringLiteral("NO/He line: NO in He, concentration not set")));
        QString error;
        // Returns false and fills error when the setup is refused. The message is printed if the
        // check fails.
        QVERIFY2(first.setGasLineSetup(rig(), &error), qPrintable(error));
        // Applied at once, not only after a restart.
        QVERIFY2(caption(first, "NO").contains(QStringLiteral("NO/He line: NO 1 % in He, full scale 20 sccm")),
                 qPrintable(caption(first, "NO")));
    }
    // The settings file exists under the redirected folder, so the first window has written its
    // setup before it was destroyed.
    QVERIFY(QFile::exists(dir->filePath(QStringLiteral("Ostrelle/Ostrelle.conf"))));

    // A second window on the same folder stands for a restart. An empty status means the saved
    // setup loaded without any note.
    MainWindow second;
    QVERIFY(second.gasLineSetup() == rig());
    QCOMPARE(status(second), QString());
    QVERIFY(caption(second, "He").contains(QStringLiteral("He line: He, the balance, full scale 200 sccm")));
    // H2 is not changed by rig, so its caption shows the default line with no full scale.
    QVERIFY(caption(second, "H2").contains(QStringLiteral("H2 line: H2 100 %, no full scale set")));
}

void tst_GasLinesWindow::malformedSettingsFallBackWithNote()
{
    // openSettings is dereferenced, so it returns an owning pointer to the settings object.
    QVERIFY(rig().save(*MainWindow::openSettings()));
    {
        // The inner scope destroys this settings object, which writes its changes to disk, before
        // MainWindow reads them.
        auto s = MainWindow::openSettings();
        // One value becomes unparseable and another key goes missing, so that both kinds of fault
        // are reported in the same status message.
        s->setValue(QStringLiteral("GasLines/NO/fullScale"), QStringLiteral("twenty"));
        s->remove(QStringLiteral("GasLines/O2/concentration"));
    }
    MainWindow w;
    QVERIFY2(status(w).contains(QStringLiteral("NO/fullScale \"twenty\" is not valid")), qPrintable(status(w)));
    QVERIFY2(status(w).contains(QStringLiteral("O2/concentration is missing")), qPrintable(status(w)));
    // The rest of the setup is as saved.
    QCOMPARE(w.gasLineSetup().line(Gas::NO).fullScale, 0.0);
    QCOMPARE(w.gasLineSetup().line(Gas::NO).cylinder.ppm(), 10000.0);
    QCOMPARE(w.gasLineSetup().line(Gas::O2).cylinder.value, 0.0);
    QCOMPARE(w.gasLineSetup().line(Gas::He).fullScale, 200.0);
}

void tst_GasLinesWindow::gasLinesDialogChecksBeforeStoring()
{
    MainWindow w;
    QString stillOpenMessage;
    QString clashMessage;
    // The callback works on the dialog while it is open, and *opened is checked afterwards to
    // prove it ran. The first press of Ok meets three faults at once: 1000 % is over any cylinder,
    // a negative full scale, and a node name that carries a ".1" suffix.
    auto opened = actOnDialog([&](QDialog *d) {
        QCOMPARE(d->objectName(), QStringLiteral("GasLinesDialog"));
        QVERIFY(in<QLineEdit>(d, "gas_He")->isReadOnly());
        in<QLineEdit>(d, "concentration_NO")->setText(QStringLiteral("1000"));
        in<QComboBox>(d, "unit_NO")->setCurrentText(QStringLiteral("%"));
        in<QLineEdit>(d, "fullScale_O2")->setText(QStringLiteral("-5"));
        in<QLineEdit>(d, "node_CO")->setText(QStringLiteral("CO_8500.1"));
        in<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        // Refused: the dialog stays and says what is wrong, line by line.
        QVERIFY(d->isVisible());
        stillOpenMessage = in<QLabel>(d, "message")->text();

        in<QComboBox>(d, "unit_NO")->setCurrentText(QStringLiteral("ppm"));
        in<QLineEdit>(d, "fullScale_O2")->setText(QStringLiteral("30"));
        in<QLineEdit>(d, "fullScale_He")->setText(QString());
        in<QLineEdit>(d, "node_CO")->setText(QStringLiteral(" NO_8500 "));
        in<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        QVERIFY(d->isVisible());
        clashMessage = in<QLabel>(d, "message")->text();

        // The third press is clean, so the dialog stores the setup and closes.
        in<QLineEdit>(d, "node_CO")->setText(QStringLiteral("CO_b"));
        in<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    windowAction(w, "actionGasLines")->trigger();
    QVERIFY(*opened);
    QVERIFY2(stillOpenMessage.contains(QStringLiteral("NO/He: a cylinder concentration of 1000 %")),
             qPrintable(stillOpenMessage));
    QVERIFY2(stillOpenMessage.contains(QStringLiteral("O2/He: a full scale of -5 sccm")), qPrintable(stillOpenMessage));
    QVERIFY2(stillOpenMessage.contains(QStringLiteral("CO/He: the controller node \"CO_8500.1\" is not")),
             qPrintable(stillOpenMessage));
    QCOMPARE(clashMessage, QStringLiteral("NO/He and CO/He: both lines name the controller NO_8500; each line needs its own."));
    QCOMPARE(w.gasLineSetup().node(Gas::CO), QStringLiteral("CO_b"));
    // The panel's node is the line's node with ".1" appended, and the panel takes the new node at
    // once.
    QCOMPARE(gasPanel(w, "CO")->nodeName, QStringLiteral("CO_b.1"));

    QCOMPARE(w.gasLineSetup().line(Gas::NO).cylinder.ppm(), 1000.0);
    QCOMPARE(w.gasLineSetup().line(Gas::O2).fullScale, 30.0);
    QVERIFY(!w.gasLineSetup().line(Gas::He).hasFullScale());
    QCOMPARE(status(w), QStringLiteral("Gas lines saved."));
    GasLineSetup stored;
    // load returns its list of problems, so an empty list means the stored copy is complete and
    // matches the window.
    QCOMPARE(stored.load(*MainWindow::openSettings()), QStringList());
    QVERIFY(stored == w.gasLineSetup());

    // Cancel stores nothing.
    actOnDialog([](QDialog *d) {
        in<QLineEdit>(d, "fullScale_NO")->setText(QStringLiteral("1"));
        d->reject();
    });
    windowAction(w, "actionGasLines")->trigger();
    QVERIFY(!w.gasLineSetup().line(Gas::NO).hasFullScale());
}

void tst_GasLinesWindow::compositionFillsRow()
{
    MainWindow w;
    QVERIFY(w.setGasLineSetup(rig()));
    // Every field holds 7, so the test can see which fields the dialog overwrites and which it
    // keeps.
    setRow(w, 3, {"1", "0:45", "7", "7", "7", "7", "7", "7"});

    QString flowNO, finalNO, flowHe, roundedFinal;
    auto opened = actOnDialog([&](QDialog *d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("Fill row 3 from composition"));
        QPushButton *ok = in<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Ok);
        // OK stays disabled until a total flow is given.
        QVERIFY(!ok->isEnabled());
        // With 100 sccm in total and the NO cylinder at 10000 ppm, 333 ppm needs 100 × 333 / 10000
        // = 3.33 sccm.
        in<QLineEdit>(d, "total")->setText(QStringLiteral("100"));
        in<QComboBox>(d, "unit_NO")->setCurrentText(QStringLiteral("ppm"));
        in<QLineEdit>(d, "wanted_NO")->setText(QStringLiteral("333"));
        roundedFinal = in<QLabel>(d, "final_NO")->text();
        // 0.1 % is the same as 1000 ppm.
        in<QComboBox>(d, "unit_NO")->setCurrentText(QStringLiteral("%"));
        in<QLineEdit>(d, "wanted_NO")->setText(QStringLiteral("0.1"));
        in<QComboBox>(d, "unit_O2")->setCurrentText(QStringLiteral("%"));
        in<QLineEdit>(d, "wanted_O2")->setText(QStringLiteral("0.5"));
        flowNO = in<QLabel>(d, "flow_NO")->text();
        finalNO = in<QLabel>(d, "final_NO")->text();
        flowHe = in<QLabel>(d, "flow_He")->text();
        QVERIFY(ok->isEnabled());
        ok->click();
    });
    // createRowMenu takes a 0-based index, so 2 is row 3, as the window title shows. The caller
    // owns the returned menu, which is why it is held in a unique_ptr.
    std::unique_ptr<QMenu> menu(w.createRowMenu(2));
    menu->findChild<QAction *>(QStringLiteral("actionFillFromComposition"))->trigger();
    QVERIFY(*opened);
    QCOMPARE(flowNO, QStringLiteral("10"));
    QCOMPARE(finalNO, QStringLiteral("0.1 %"));
    QCOMPARE(flowHe, QStringLiteral("85"));
    // 3.33 sccm of 1 % in 100 sccm is 333 ppm; the step of 0.01 sccm is what the figure shows.
    QCOMPARE(roundedFinal, QStringLiteral("333 ppm"));
    // Use and duration stay; the flows are the helper's figures.
    QCOMPARE(tableRow(w, 3)->getParameters(), QStringList({"1", "0:45", "0", "10", "0", "0", "5", "85"}));
    QVERIFY2(status(w).contains(QStringLiteral("Row 3 filled")), qPrintable(status(w)));
}

void tst_GasLinesWindow::compositionRefusalKeepsRow()
{
    MainWindow w;
    QVERIFY(w.setGasLineSetup(rig()));
    // Row 2 is rowN(2): 2 sccm H2 and 5 sccm He, 7 sccm in total. With the H2 cylinder at 100 %,
    // its share is 2/7 of 100 %, and the dialog prefills that figure.
    fill(w, 2);
    const QStringList before = tableRow(w, 2)->getParameters();

    QString message;
    QStringList flows;
    actOnDialog([&](QDialog *d) {
        QPushButton *ok = in<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Ok);
        // The row's own mixture (H2 in He) comes first; this one replaces it.
        QCOMPARE(in<QLineEdit>(d, "wanted_H2")->text(), QString::number(2.0 / 7 * 100, 'g', 6));
        in<QLineEdit>(d, "wanted_H2")->clear();
        in<QLineEdit>(d, "total")->setText(QStringLiteral("300"));
        in<QComboBox>(d, "unit_NO")->setCurrentText(QStringLiteral("ppm"));
        // 300 × 1000 / 10000 = 30 sccm of NO, and the balance He is 300 − 30 = 270. Both are over
        // their full scales, so the message lists both lines and OK stays disabled.
        in<QLineEdit>(d, "wanted_NO")->setText(QStringLiteral("1000"));
        // 30 sccm of NO/He is over its full scale of 20, the He balance of 270 over 200.
        message = in<QLabel>(d, "message")->text();
        flows << in<QLabel>(d, "flow_NO")->text() << in<QLabel>(d, "flow_He")->text();
        QVERIFY(!ok->isEnabled());
        // The second refusal is a different one: H2 and O2 together. The H2 flow then shows no
        // figure at all.
        in<QLineEdit>(d, "total")->setText(QStringLiteral("100"));
        in<QLineEdit>(d, "wanted_H2")->setText(QStringLiteral("1"));
        in<QLineEdit>(d, "wanted_O2")->setText(QStringLiteral("1"));
        QVERIFY(in<QLabel>(d, "message")->text().contains(QStringLiteral("H2 and O2 must never flow together")));
        QVERIFY(in<QLabel>(d, "flow_H2")->text().isEmpty());
        QVERIFY(!ok->isEnabled());
        d->reject();
    });
    // Index 1 is row 2, the row that must come back unchanged after the reject.
    std::unique_ptr<QMenu> menu(w.createRowMenu(1));
    menu->findChild<QAction *>(QStringLiteral("actionFillFromComposition"))->trigger();
    QVERIFY2(message.contains(QStringLiteral("NO/He: 30 sccm is above the line's full scale of 20 sccm")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("He: 270 sccm is above the line's full scale of 200 sccm")), qPrintable(message));
    QCOMPARE(flows, QStringList({"30", "270"}));
    QCOMPARE(tableRow(w, 2)->getParameters(), before);
}

void tst_GasLinesWindow::compositionStartsFromTheRow_data()
{
    QTest::addColumn<QStringList>("flows");
    // The flows fill fields 3 to 8 of the row, in the order H2, NO, CO, C3H6, O2, He, as the
    // expected commands in recipeFromCompositionsRuns show. For "filled row", NO 10 of 100 is 1000
    // ppm and O2 5 of 100 is 0.5 % of the 10 % cylinder. For "rounded row", NO 4 of 120 is 333.333
    // ppm and H2 2.4 of 120 is 2 %. A line with no flow reads back empty.
    QTest::addColumn<QStringList>("shown"); // total, NO, O2, H2; all empty: nothing read back

    QTest::newRow("filled row") << QStringList{"0", "10", "0", "0", "5", "85"} << QStringList{"100", "1000", "0.5", ""};
    QTest::newRow("rounded row") << QStringList{"2.4", "4", "0", "0", "0", "113.6"}
                                 << QStringList{"120", "333.333", "", "2"};
    // CO carries gas but its cylinder is not set up: its share cannot be known.
    QTest::newRow("line not set up") << QStringList{"0", "0", "3", "0", "0", "97"} << QStringList{"", "", "", ""};
    QTest::newRow("new row") << QStringList{"0", "0", "0", "0", "0", "0"} << QStringList{"", "", "", ""};
}

void tst_GasLinesWindow::compositionStartsFromTheRow()
{
    QFETCH(QStringList, flows);
    QFETCH(QStringList, shown);

    MainWindow w;
    QVERIFY(w.setGasLineSetup(rig()));
    // Duration 2:00 is kept alongside the flows, so the final comparison also checks that the
    // dialog leaves use and duration alone.
    setRow(w, 5, QStringList{"1", "2:00"} + flows);
    QStringList seen;
    actOnDialog([&](QDialog *d) {
        seen << in<QLineEdit>(d, "total")->text() << in<QLineEdit>(d, "wanted_NO")->text()
             << in<QLineEdit>(d, "wanted_O2")->text() << in<QLineEdit>(d, "wanted_H2")->text();
        QPushButton *ok = in<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Ok);
        // OK is disabled when nothing can be read back, for example when the CO cylinder is
        // unknown or the row is empty. Rejecting in that case must leave the row as it was, just
        // as accepting must.
        if (ok->isEnabled())
            ok->click();
        else
            d->reject();
    });
    // Index 4 is row 5, the row filled above.
    std::unique_ptr<QMenu> menu(w.createRowMenu(4));
    menu->findChild<QAction *>(QStringLiteral("actionFillFromComposition"))->trigger();
    QCOMPARE(seen, shown);
    // Opening and accepting gives the row back as it was.
    QCOMPARE(tableRow(w, 5)->getParameters(), QStringList({"1", "2:00"}) + flows);
}

void tst_GasLinesWindow::rowActions_data()
{
    QTest::addColumn<QString>("actionName");
    // focusRow and focusAfter are 1-based rows whose "co" field has focus before and after the
    // action. For example, moving row 3 up swaps it with row 2 and the focus follows it to row 2.
    // Insert and clear keep the focus on the same row. Delete moves the following rows up and
    // leaves a blank row at 15.
    QTest::addColumn<int>("focusRow");
    QTest::addColumn<QVector<int>>("expected");
    QTest::addColumn<int>("focusAfter");

    QTest::newRow("insert") << "actionInsertRow" << 2 << QVector<int>{1, 0, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << 2;
    QTest::newRow("delete") << "actionDeleteRow" << 2 << QVector<int>{1, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << 2;
    QTest::newRow("up") << "actionMoveRowUp" << 3 << QVector<int>{1, 3, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << 2;
    QTest::newRow("down") << "actionMoveRowDown" << 1 << QVector<int>{2, 1, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << 2;
    QTest::newRow("clear") << "actionClearRow" << 4 << QVector<int>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << 4;
}

void tst_GasLinesWindow::rowActions()
{
    QFETCH(QString, actionName);
    QFETCH(int, focusRow);
    QFETCH(QVector<int>, expected);
    QFETCH(int, focusAfter);

    MainWindow w;
    // Shortcuts only reach the window's actions when it is shown and active, so the test waits for
    // activation before pressing keys.
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    fill(w, 4);
    rowField(w, focusRow, "co")->setFocus();

    // Through the shortcut where there is one, as an operator would.
    QAction *a = windowAction(w, qPrintable(actionName));
    // An action without a shortcut is triggered directly. It still acts on the row that holds the
    // focus.
    if (!a->shortcut().isEmpty())
        QTest::keySequence(&w, a->shortcut());
    else
        a->trigger();
    QCOMPARE(order(w), expected);
    QCOMPARE(w.focusWidget(), rowField(w, focusAfter, "co"));
}

void tst_GasLinesWindow::edgesAndFullTable()
{
    MainWindow w;
    fill(w, 15);
    const QVector<int> full = order(w);

    // A menu opened on the first row offers no move up; on the last, no move down.
    std::unique_ptr<QMenu> first(w.createRowMenu(0));
    QVERIFY(!first->findChild<QAction *>(QStringLiteral("actionMoveRowUp"))->isEnabled());
    QVERIFY(first->findChild<QAction *>(QStringLiteral("actionMoveRowDown"))->isEnabled());
    std::unique_ptr<QMenu> last(w.createRowMenu(14));
    QVERIFY(last->findChild<QAction *>(QStringLiteral("actionMoveRowUp"))->isEnabled());
    QVERIFY(!last->findChild<QAction *>(QStringLiteral("actionMoveRowDown"))->isEnabled());

    // The shortcut still reaches the edge case; it is refused with a reason.
    rowField(w, 15, "h2")->setFocus();
    windowAction(w, "actionMoveRowDown")->trigger();
    QCOMPARE(order(w), full);
    QCOMPARE(status(w), QStringLiteral("Row 15 is already the last."));

    // A full table takes no new row: the fifteenth would be lost.
    first->findChild<QAction *>(QStringLiteral("actionInsertRow"))->trigger();
    QCOMPARE(order(w), full);
    QVERIFY2(status(w).contains(QStringLiteral("The table is full: row 15 would be lost")), qPrintable(status(w)));

    // Deleting the last row of a full table leaves a blank one; then there is room again.
    last->findChild<QAction *>(QStringLiteral("actionDeleteRow"))->trigger();
    QCOMPARE(order(w), (QVector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0}));
    QCOMPARE(tableRow(w, 15)->getParameters(), RowEditing::blankRow());
    first->findChild<QAction *>(QStringLiteral("actionInsertRow"))->trigger();
    QCOMPARE(order(w), (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));

    // With the focus outside the table the row actions say so and do nothing.
    panelField(w, "H2", "SV")->setFocus();
    windowAction(w, "actionDeleteRow")->trigger();
    QCOMPARE(order(w), (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    QCOMPARE(status(w), QStringLiteral("Click into a row of the table first."));
}

void tst_GasLinesWindow::copyAndPasteRow()
{
    MainWindow w;
    fill(w, 3);
    std::unique_ptr<QMenu> menu(w.createRowMenu(1));
    menu->findChild<QAction *>(QStringLiteral("actionCopyRow"))->trigger();
    // The clipboard holds the row as comma-separated text, in the same form as a line of the
    // parameter file.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1,0:02,2,0,0,0,0,5"));

    // Index 9 is row 10.
    std::unique_ptr<QMenu> target(w.createRowMenu(9));
    target->findChild<QAction *>(QStringLiteral("actionPasteRow"))->trigger();
    QCOMPARE(tableRow(w, 10)->getParameters(), rowN(2));

    // Text that is not a row leaves the row as it was.
    QGuiApplication::clipboard()->setText(QStringLiteral("hello"));
    target->findChild<QAction *>(QStringLiteral("actionPasteRow"))->trigger();
    QCOMPARE(tableRow(w, 10)->getParameters(), rowN(2));
    QVERIFY2(status(w).contains(QStringLiteral("does not hold a row")), qPrintable(status(w)));

    // Copy, edit and save keep the file format: a pasted row is saved as the line it came from.
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("t.par"));
    // The saved file is split on newlines. Piece 9 is row 10, the pasted one, and it is written
    // just as it was copied.
    QVERIFY(w.writeParameters(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), 16);
    QCOMPARE(lines.at(9), QByteArray("1,0:02,2,0,0,0,0,5"));
}

void tst_GasLinesWindow::lockedRowsOfferNothing()
{
    MainWindow w;
    fill(w, 5);
    // The clipboard holds a valid row, so the only reason a paste is refused here is the lock.
    QGuiApplication::clipboard()->setText(ParameterFile::rowText(rowN(9)));
    for (int n = 1; n <= 15; ++n)
        tableRow(w, n)->lock();
    const QVector<int> before = order(w);

    std::unique_ptr<QMenu> menu(w.createRowMenu(2));
    // Every entry of the menu must be either a separator or disabled while all rows are locked.
    for (QAction *a : menu->actions()) {
        QVERIFY2(a->isSeparator() || !a->isEnabled(), qPrintable(a->objectName()));
    }
    // Shortcuts reach the slots; the slots refuse.
    rowField(w, 3, "h2")->setFocus();
    // Each action is triggered with the focus on row 3. Each must leave the table unchanged and
    // report the lock on row 3.
    for (const char *name : {"actionInsertRow", "actionDeleteRow", "actionMoveRowUp", "actionMoveRowDown",
                             "actionClearRow", "actionPasteRow", "actionFillFromComposition"}) {
        windowAction(w, name)->trigger();
        QCOMPARE(order(w), before);
        QCOMPARE(status(w), QStringLiteral("Row 3 is locked while the table runs."));
    }
    // No composition dialog was opened for the locked row.
    QVERIFY(!QApplication::activeModalWidget());

    // Unlocked, they work again.
    for (int n = 1; n <= 15; ++n)
        tableRow(w, n)->unlock();
    // After unlocking, the paste goes to row 3, where the focus still is, and the row becomes
    // rowN(9) from the clipboard.
    windowAction(w, "actionPasteRow")->trigger();
    QCOMPARE(tableRow(w, 3)->getParameters(), rowN(9));
}

void tst_GasLinesWindow::contextMenuOnAField()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    fill(w, 3);

    QStringList offered;
    bool textMenu = false;
    // The timer fires inside the event loop the popup runs, so the lambda sees the menu opened by
    // the event below. It records the object names of the plain actions and notes whether there is
    // a submenu titled "Text". It then clears the field's row and closes the menu.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *a : menu->actions()) {
            if (a->menu())
                textMenu = a->text() == QLatin1String("Text");
            else if (!a->isSeparator())
                offered << a->objectName();
        }
        menu->findChild<QAction *>(QStringLiteral("actionClearRow"))->trigger();
        menu->close();
    });
    QLineEdit *field = rowField(w, 2, "no");
    // The event goes straight to a field of row 2, so the menu's actions are bound to row 2. The
    // clear therefore blanks row 2 and leaves rows 1 and 3.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), field->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(field, &event);

    QCOMPARE(offered, QStringList({"actionInsertRow", "actionDeleteRow", "actionMoveRowUp", "actionMoveRowDown",
                                   "actionCopyRow", "actionPasteRow", "actionClearRow", "actionFillFromComposition"}));
    QVERIFY(textMenu);
    // Only row 2 is blank afterwards, which shows that the menu acted on the row of the clicked
    // field.
    QCOMPARE(order(w), (QVector<int>{1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

namespace {

// Holds what an operator types: the total flow, and for each line key a "value unit" string such
// as "333 ppm".
struct Mixture
{
    QString total;
    QVector<QPair<QString, QString>> wanted; // line key, "value unit"
};

// Fills row n through its menu and the composition dialog, as an operator types it.
void fillFromComposition(MainWindow &w, int n, const Mixture &m)
{
    // The value and the unit are split at the space. The unit is chosen before the value is typed,
    // in the same order as the other composition tests use.
    auto opened = actOnDialog([m](QDialog *d) {
        in<QLineEdit>(d, QStringLiteral("total"))->setText(m.total);
        for (const auto &entry : m.wanted) {
            in<QComboBox>(d, QStringLiteral("unit_") + entry.first)->setCurrentText(entry.second.section(' ', 1));
            in<QLineEdit>(d, QStringLiteral("wanted_") + entry.first)->setText(entry.second.section(' ', 0, 0));
        }
        in<QDialogButtonBox>(d, QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
    });
    // n − 1 turns the 1-based row into the menu's 0-based index.
    std::unique_ptr<QMenu> menu(w.createRowMenu(n - 1));
    menu->findChild<QAction *>(QStringLiteral("actionFillFromComposition"))->trigger();
    QVERIFY(*opened);
}

} // namespace

void tst_GasLinesWindow::recipeFromCompositionsRuns()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    auto t = startCore(fixture);
    MainWindow &w = *t->window();
    // The check waits until six SetAutoUpdate commands have gone out, one per gas line, before the
    // setup is changed.
    QTRY_COMPARE(fixture.linesWith(QStringLiteral("SetAutoUpdate")).size(), 6);
    QVERIFY(w.setGasLineSetup(rig()));

    for (int n = 1; n <= 3; ++n)
        setRow(w, n, {"1", "0:10", "0", "0", "0", "0", "0", "0"});
    // Row 1: H2 2 % of 120 is 2.4 sccm, and NO 120 × 333 / 10000 is 3.996, shown as 4. He is 120 −
    // 2.4 − 4 = 113.6. Row 2 is the 10/5/85 mixture. Row 3: 0.05 % is 500 ppm, so NO is 150 × 500
    // / 10000 = 7.5 and He is 142.5.
    fillFromComposition(w, 1, {"120", {{"H2", "2 %"}, {"NO", "333 ppm"}}});
    fillFromComposition(w, 2, {"100", {{"NO", "1000 ppm"}, {"O2", "0.5 %"}}});
    fillFromComposition(w, 3, {"150", {{"NO", "0.05 %"}}});
    // The NO-only row goes between reduction and oxidation, as the purge the guard asks for.
    std::unique_ptr<QMenu> menu(w.createRowMenu(2));
    menu->findChild<QAction *>(QStringLiteral("actionMoveRowUp"))->trigger();

    QCOMPARE(tableRow(w, 1)->getParameters(), QStringList({"1", "0:10", "2.4", "4", "0", "0", "0", "113.6"}));
    QCOMPARE(tableRow(w, 2)->getParameters(), QStringList({"1", "0:10", "0", "7.5", "0", "0", "0", "142.5"}));
    QCOMPARE(tableRow(w, 3)->getParameters(), QStringList({"1", "0:10", "0", "10", "0", "0", "5", "85"}));

    fixture.clearReceived();
    // One box is answered Ok before Execute, and exactly one is expected to appear.
    auto boxes = answerBoxes({QMessageBox::Ok});
    windowAction(w, "actionExecute")->trigger();
    QCOMPARE(boxes->size(), 1);
    QVERIFY2(w.runEngine()->isActive(), qPrintable(status(w)));
    // Each row sends six setpoints, one per line, so 6 and then 12 commands mark the first and
    // second rows.
    QTRY_COMPARE(fixture.linesWith(QStringLiteral("SetSettingValue")).size(), 6);
    w.runEngine()->advance();
    QTRY_COMPARE(fixture.linesWith(QStringLiteral("SetSettingValue")).size(), 12);
    // Hydrogen must be gone, and the purge minute passed, before the oxygen row may start.
    QTRY_COMPARE(panelText(w, "H2", "PV"), QStringLiteral("0"));
    // GuardClock is given the window and must report that a minute has passed before the third row
    // is advanced.
    GuardClock clock(&w);
    QVERIFY(clock.passMinute());
    w.runEngine()->advance();
    // Each row closes lines before it opens any.
    const QStringList expected = {
        "CO_8500.1 SetSettingValue 0", "C3H6_8500.1 SetSettingValue 0", "O2_8500.1 SetSettingValue 0",
        "H2_8500.1 SetSettingValue 2.4", "NO_8500.1 SetSettingValue 4", "He_8500.1 SetSettingValue 113.6",
        "H2_8500.1 SetSettingValue 0", "CO_8500.1 SetSettingValue 0", "C3H6_8500.1 SetSettingValue 0",
        "O2_8500.1 SetSettingValue 0", "NO_8500.1 SetSettingValue 7.5", "He_8500.1 SetSettingValue 142.5",
        "H2_8500.1 SetSettingValue 0", "CO_8500.1 SetSettingValue 0", "C3H6_8500.1 SetSettingValue 0",
        "NO_8500.1 SetSettingValue 10", "O2_8500.1 SetSettingValue 5", "He_8500.1 SetSettingValue 85"};
    QTRY_COMPARE(fixture.linesWith(QStringLiteral("SetSettingValue")), expected);
}

void tst_GasLinesWindow::fullScaleLoweredRefusedAtExecute()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    auto t = startCore(fixture);
    MainWindow &w = *t->window();
    QTRY_COMPARE(fixture.linesWith(QStringLiteral("SetAutoUpdate")).size(), 6);

    // The table was made while the NO/He line had no full scale.
    GasLineSetup setup = rig();
    GasLine no = setup.line(Gas::NO);
    // A full scale of 0 counts as no full scale, so rows with 30 sccm of NO are accepted when they
    // are written.
    no.fullScale = 0;
    setup.setLine(Gas::NO, no);
    QVERIFY(w.setGasLineSetup(setup));
    setRow(w, 1, {"1", "0:10", "0", "10", "0", "0", "0", "90"});
    setRow(w, 2, {"1", "0:10", "0", "30", "0", "0", "0", "70"});
    // The rows are kept as file text, so the later comparison checks exactly what would be saved.
    const QStringList table = {ParameterFile::rowText(tableRow(w, 1)->getParameters()),
                               ParameterFile::rowText(tableRow(w, 2)->getParameters())};

    // Then the full scale is set to 20 through the dialog.
    actOnDialog([](QDialog *d) {
        in<QLineEdit>(d, QStringLiteral("fullScale_NO"))->setText(QStringLiteral("20"));
        in<QDialogButtonBox>(d, QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
    });
    windowAction(w, "actionGasLines")->trigger();
    QCOMPARE(w.gasLineSetup().line(Gas::NO).fullScale, 20.0);

    fixture.clearReceived();
    // Two boxes are answered. The second carries the refusal of row 2 against the new full scale
    // of 20.
    auto boxes = answerBoxes({QMessageBox::Ok, QMessageBox::Ok});
    windowAction(w, "actionExecute")->trigger();
    QTRY_COMPARE(boxes->size(), 2);
    QCOMPARE(boxes->at(1).text, QStringLiteral("Row 2: the NO/He flow of 30 sccm is above the line's full scale "
                                               "of 20 sccm. Lower it to 20 or less."));
    // Pending events are processed so that any queued setpoint would have reached the simulator
    // before the check that none was sent.
    spinEvents();
    QCOMPARE(fixture.linesWith(QStringLiteral("SetSettingValue")), QStringList());
    // Nothing silently rewritten: the table is as the operator left it, and not locked.
    QCOMPARE(ParameterFile::rowText(tableRow(w, 1)->getParameters()), table.at(0));
    QCOMPARE(ParameterFile::rowText(tableRow(w, 2)->getParameters()), table.at(1));
    // The refused run leaves row 2 unlocked, so it can still be edited.
    QVERIFY(!tableRow(w, 2)->getIsLocked());

    // The full scale taken away again: no limit, and the row runs as written.
    QVERIFY(w.setGasLineSetup(setup));
    boxes = answerBoxes({QMessageBox::Ok});
    windowAction(w, "actionExecute")->trigger();
    QCOMPARE(boxes->size(), 1);
    QVERIFY2(w.runEngine()->isActive(), qPrintable(status(w)));
    w.runEngine()->advance();
    QTRY_VERIFY(fixture.linesWith(QStringLiteral("SetSettingValue")).contains(QStringLiteral("NO_8500.1 SetSettingValue 30")));
}

void tst_GasLinesWindow::panelValueAboveFullScaleRefused()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    auto t = startCore(fixture);
    MainWindow &w = *t->window();
    QTRY_COMPARE(fixture.linesWith(QStringLiteral("SetAutoUpdate")).size(), 6);
    QVERIFY(w.setGasLineSetup(rig())); // NO/He full scale 20

    QLineEdit *sv = panelField(w, "NO", "SV");
    fixture.clearReceived();
    sv->setText(QStringLiteral("20.5"));
    // Yes confirms the typed value and Ok closes the refusal. Nothing may be sent for 20.5.
    auto boxes = answerBoxes({QMessageBox::Yes, QMessageBox::Ok});
    QTest::keyClick(sv, Qt::Key_Return);
    QTRY_COMPARE(boxes->size(), 2);
    QVERIFY2(boxes->at(1).text.contains(QStringLiteral("above the line's full scale of 20 sccm")),
             qPrintable(boxes->at(1).text));
    spinEvents();
    QCOMPARE(fixture.linesWith(QStringLiteral("SetSettingValue")), QStringList());

    // At full scale it goes.
    sv->setText(QStringLiteral("20"));
    // The limit is inclusive, so 20 passes. The value goes out with two decimals.
    boxes = answerBoxes({QMessageBox::Yes});
    QTest::keyClick(sv, Qt::Key_Return);
    QTRY_COMPARE(fixture.linesWith(QStringLiteral("SetSettingValue")),
                 QStringList({"NO_8500.1 SetSettingValue 20.00"}));
}

void tst_GasLinesWindow::lineMovesToAnotherControllerOnlyWhenClosed()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QStringList controllers;
    for (int i = 0; i < GasCount; ++i)
        controllers << defaultGasNode(gasAt(i));
    // The simulator gets a controller for each gas's default node plus a seventh, O2_b, for the O2
    // line to move to.
    QVERIFY(fixture.sim()->setFlowControllerNodes(controllers << QStringLiteral("O2_b")));
    auto t = startCore(fixture);
    MainWindow &w = *t->window();
    QTRY_COMPARE(fixture.linesWith(QStringLiteral("SetAutoUpdate")).size(), 6);

    QLineEdit *sv = panelField(w, "O2", "SV");
    // Each call answers one confirmation with Yes for the typed setpoint.
    auto setO2 = [&](const char *value) {
        // Typed over what the field shows: a read-back still waiting for its frame would replace the
        // typed text while the question is open, and the panel sends what the field shows then.
        gasPanel(w, "O2")->showNewestValues();
        sv->setText(QLatin1String(value));
        auto boxes = answerBoxes({QMessageBox::Yes});
        QTest::keyClick(sv, Qt::Key_Return);
    };
    // Opens the gas lines dialog, points the O2 line at O2_b and presses Ok.
    auto moveO2 = [&] {
        actOnDialog([](QDialog *d) {
            in<QLineEdit>(d, "node_O2")->setText(QStringLiteral("O2_b"));
            in<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
        windowAction(w, "actionGasLines")->trigger();
    };

    // O2 flows on its controller: moving the line would leave that controller flowing unwatched.
    setO2("5");
    // The move is tried only after both the controller and the safety guard's present value show
    // O2 at 5, so the refusal rests on a known flow.
    QTRY_COMPARE(fixture.sim()->flowController(QStringLiteral("O2_8500"))->settingValue(), 5.0);
    QTRY_COMPARE(w.safetyGuard().line(Gas::O2).presentValue, 5.0);
    fixture.clearReceived();
    // The one box answered here is the warning. The window's node for O2 stays O2_8500 and no
    // command goes out.
    auto warning = answerBoxes({QMessageBox::Ok});
    moveO2();
    QCOMPARE(warning->size(), 1);
    QCOMPARE(warning->at(0).text, QStringLiteral("The controllers of O2/He (O2_8500) are not known to be closed; set "
                                                 "them to 0 before the line moves to another controller. The gas "
                                                 "lines were not changed."));
    QCOMPARE(w.gasNode(Gas::O2), QStringLiteral("O2_8500"));
    spinEvents();
    QCOMPARE(fixture.lines(), QStringList());

    // Closed and confirmed: the line moves, and its new controller is asked as at start-up.
    setO2("0");
    QTRY_COMPARE(w.safetyGuard().line(Gas::O2).presentValue, 0.0);
    QTRY_COMPARE(w.safetyGuard().line(Gas::O2).settingValue, 0.0);
    fixture.clearReceived();
    moveO2();
    QCOMPARE(w.gasNode(Gas::O2), QStringLiteral("O2_b"));
    // The first five lines after the move are the same queries that a line gets at start-up, now
    // sent to O2_b.
    QTRY_COMPARE(fixture.lines().mid(0, 5),
                 QStringList({"System flgon O2_b.1", "O2_b.1 GetPresentValue", "O2_b.1 GetSettingValue",
                              "O2_b.1 SetAutoUpdate 1", "System flgon O2_b"}));
    QTRY_COMPARE(w.safetyGuard().line(Gas::O2).settingValue, 0.0);
    fixture.clearReceived();
    // The new setpoint reaches only O2_b. The old controller keeps 0 and receives no further
    // command.
    setO2("3");
    QTRY_COMPARE(fixture.sim()->flowController(QStringLiteral("O2_b"))->settingValue(), 3.0);
    QCOMPARE(fixture.linesWith(QStringLiteral("SetSettingValue")), QStringList{"O2_b.1 SetSettingValue 3.00"});
    QCOMPARE(fixture.sim()->flowController(QStringLiteral("O2_8500"))->settingValue(), 0.0);
    QVERIFY(fixture.linesWith(QStringLiteral("O2_8500.1")).isEmpty());
}

QTEST_MAIN(tst_GasLinesWindow)
#include "tst_gaslineswindow.moc"
