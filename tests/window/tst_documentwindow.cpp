// The condition table as a document in the main window: the file in the title and the modified
// marker, the question before unsaved edits would go, Save As, Open Recent and files dropped on the
// window. No server: none of this sends anything.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/types.h>
#endif

#include "condition.h"
#include "mainwindow.h"
#include "modalanswer.h"
#include "windowfiles.h"

namespace {

// The title as the window system shows it, the marker resolved.
QString shownTitle(MainWindow &w)
{
    // Before show() there may be no native window, so a placeholder comes back and the comparison
    // fails with a readable value. Otherwise the title is read from the QWindow, where the
    // modified marker has already become "*" or nothing.
    return w.windowHandle() ? w.windowHandle()->title() : QStringLiteral("<no window>");
}

// The entries of Open Recent, as the menu shows them.
QStringList recentMenu(MainWindow &w)
{
    QStringList out;
    // Only actions named actionRecent… count, so separators and actionClearRecent stay out of the
    // list. The entries come back in menu order, with their "&N" mnemonic prefixes.
    for (QAction *a : w.findChild<QMenu *>(QStringLiteral("menu_OpenRecent"))->actions()) {
        if (a->objectName().startsWith(QLatin1String("actionRecent")))
            out << a->text();
    }
    return out;
}

// A drag from a file manager: the files as URLs, and their names as text as well, which a field
// would take if the window let it.
void drop(QWidget *target, const QList<QUrl> &urls, bool *entered = nullptr)
{
    // The text format carries the same URLs one per line. A line edit under the cursor could take
    // that text if the window did not handle the drop itself; drops() checks the field afterwards.
    QMimeData mime;
    mime.setUrls(urls);
    QStringList names;
    for (const QUrl &url : urls)
        names << url.toString();
    mime.setText(names.join(QLatin1Char('\n')));
    const QPoint at = target->rect().center();
    // The enter event's acceptance is reported through entered. The drop is sent whether or not
    // the enter was accepted, so a refusal still reaches the window.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (entered)
        *entered = enter.isAccepted();
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    // The file opens once the drop has returned.
    spinEvents();
}

// Each file line has eight comma-separated fields, like the eight strings of editedRow2.
// recipe.par and other.par each hold a single such line.
const QByteArray recipeBytes("1,0:10,1,0,0,0,0,99\n");
const QByteArray otherBytes("1,0:20,0,0,0,0,0,50\n");
const QStringList editedRow2{"1", "0:30", "3", "0", "0", "0", "0", "97"};

} // namespace

// Every test builds its own MainWindow on the stack. The files in dir and the recent list in the
// settings are reset before each test.
class tst_DocumentWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs once: it fixes both paths inside the temporary folder for the whole run.
    void initTestCase();
    // Runs before every test function and before each data row.
    void init();

    void titleFollowsFileAndEdits();
    void loopCountMarks_data();
    void loopCountMarks();
    void loopCountTravelsWithTheFile();
    void unsavedEditsAsked_data();
    void unsavedEditsAsked();
    void untitledTableAsksForName();
    void saveAsMovesToTheNewFile();
    void openRecentAfterRestart();
    void recentEntryRefused_data();
    void recentEntryRefused();
    void drops_data();
    void drops();

private:
    // Shared by every test; recipe and other live here, and some tests write further files beside
    // them.
    QTemporaryDir dir;
    QString recipe;
    QString other;
};

void tst_DocumentWindow::initTestCase()
{
    // Test mode sends QStandardPaths' writable locations to test folders. Settings therefore
    // cannot reach the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir.isValid());
    recipe = dir.filePath(QStringLiteral("recipe.par"));
    other = dir.filePath(QStringLiteral("other.par"));
}

void tst_DocumentWindow::init()
{
    stopAnsweringBoxes();
    // Open Recent starts empty in each test. Tests that count or index its entries depend on that.
    MainWindow::openSettings()->remove(QStringLiteral("files/recent"));
    // Rewritten every time, because Save rows and saveAsMovesToTheNewFile overwrite or compare
    // these files byte for byte.
    QVERIFY(writeFileBytes(recipe, recipeBytes));
    QVERIFY(writeFileBytes(other, otherBytes));
    // A dialog left open by an earlier test would receive this test's input.
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_DocumentWindow::titleFollowsFileAndEdits()
{
    MainWindow w;
    w.show();
    // No file yet: the title is the bare name with no file part, and no marker shows.
    QCOMPARE(shownTitle(w), QStringLiteral("Ostrelle"));
    QVERIFY(!w.isWindowModified());

    // Typing marks the table; typing the value back leaves nothing to save.
    auto *h2 = tableRow(w, 3)->findChild<QLineEdit *>(QStringLiteral("h2"));
    // Typing "5" then deleting it clears the mark again. So modification follows the content, not
    // the keystrokes.
    QTest::keyClicks(h2, QStringLiteral("5"));
    QVERIFY(w.isWindowModified());
    QCOMPARE(shownTitle(w), QStringLiteral("Ostrelle*"));
    QTest::keyClick(h2, Qt::Key_Backspace);
    QVERIFY(!w.isWindowModified());

    QVERIFY(w.readParameters(recipe));
    // Once a file is loaded, its name leads the title. At 148 the "*" sits after the file name,
    // not after the application name.
    QCOMPARE(shownTitle(w), QStringLiteral("recipe.par — Ostrelle"));
    QCOMPARE(w.windowFilePath(), recipe);
    QVERIFY(!w.isWindowModified());

    tableRow(w, 5)->findChild<QCheckBox *>(QStringLiteral("useButton"))->click();
    QCOMPARE(shownTitle(w), QStringLiteral("recipe.par* — Ostrelle"));

    // Save writes the loaded file without asking for a name.
    auto dialog = answerFileDialog(dir.filePath(QStringLiteral("elsewhere.par")));
    windowAction(w, "actionSave")->trigger();
    spinEvents();
    QVERIFY(!dialog->opened);
    QVERIFY(!w.isWindowModified());
    // Index 4 is the fifth file line, row 5 of the table, whose use box was clicked above.
    QCOMPARE(fileBytes(recipe).split('\n').at(4), QByteArray("1,00:00,0,0,0,0,0,0"));

    // Row editing marks the table like typing.
    std::unique_ptr<QMenu> menu(w.createRowMenu(0));
    menu->findChild<QAction *>(QStringLiteral("actionDeleteRow"))->trigger();
    QVERIFY(w.isWindowModified());
}

// The loop count is set up like the table: a change marks the window until it is typed back, or the
// table is saved or opened; a table edit keeps its mark whatever the count does.
void tst_DocumentWindow::loopCountMarks_data()
{
    // then is a space-separated list of steps applied after "3" is typed into the loop count.
    // Modified is the expected mark at the end.
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("modified");
    QTest::newRow("typed") << "" << true;
    QTest::newRow("typed back") << "back" << false;
    // Trace: "3" marks, the row 5 click marks, and Backspace restores the count. The row edit
    // remains, so the window stays modified.
    QTest::newRow("typed, table edited, typed back") << "row back" << true;
    QTest::newRow("typed, saved") << "save" << false;
    QTest::newRow("typed, saved, typed again") << "save type" << true;
    QTest::newRow("typed, opened") << "open" << false;
}

void tst_DocumentWindow::loopCountMarks()
{
    QFETCH(QString, then);
    QFETCH(bool, modified);

    MainWindow w;
    w.show();
    QVERIFY(w.readParameters(recipe));
    auto *loops = w.findChild<QWidget *>(QStringLiteral("ConditionView"))->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
    QTest::keyClicks(loops, QStringLiteral("3"));
    QVERIFY(w.isWindowModified());
    QCOMPARE(shownTitle(w), QStringLiteral("recipe.par* — Ostrelle"));

    // With SkipEmptyParts, the "typed" row with an empty string runs no steps at all.
    for (const QString &step : then.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("back")) {
            QTest::keyClick(loops, Qt::Key_Backspace);
        } else if (step == QLatin1String("type")) {
            QTest::keyClicks(loops, QStringLiteral("0"));
        } else if (step == QLatin1String("row")) {
            tableRow(w, 5)->findChild<QCheckBox *>(QStringLiteral("useButton"))->click();
        } else if (step == QLatin1String("save")) {
            windowAction(w, "actionSave")->trigger();
            spinEvents();
        } else if (step == QLatin1String("open")) {
            QVERIFY(w.readParameters(other));
        }
    }
    QCOMPARE(w.isWindowModified(), modified);
    // The question before the table would go follows the mark.
    auto boxes = answerBoxes({QMessageBox::Cancel});
    QCOMPARE(w.close(), !modified);
    QCOMPARE(boxes->count(), modified ? 1 : 0);
}

// Saved, the table keeps its loop count; opened, it brings it back, and a file without one is a table
// of one loop.
void tst_DocumentWindow::loopCountTravelsWithTheFile()
{
    MainWindow w;
    w.show();
    QVERIFY(w.readParameters(recipe));
    auto *loops = w.findChild<QWidget *>(QStringLiteral("ConditionView"))->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
    // setText without key events still counts as a change, as the check at 226 shows.
    loops->setText(QStringLiteral("3"));
    const QString looped = dir.filePath(QStringLiteral("looped.par"));
    QVERIFY(w.writeParameters(looped));
    // The loop count rides on the first row as a ninth field, ",loops=3".
    QCOMPARE(fileBytes(looped).split('\n').first(), QByteArray("1,0:10,1,0,0,0,0,99,loops=3"));

    loops->setText(QStringLiteral("5"));
    QVERIFY(w.isWindowModified());
    QVERIFY(w.readParameters(looped));
    QCOMPARE(loops->text(), QStringLiteral("3"));
    QVERIFY(!w.isWindowModified());
    QVERIFY(w.readParameters(other));
    // other.par has no loops field, so loading it resets the count to 1. Loading also clears the
    // mark.
    QCOMPARE(loops->text(), QStringLiteral("1"));
    QVERIFY(!w.isWindowModified());
}

// Every way that would replace the table or close it asks first, and each answer does what it says.
void tst_DocumentWindow::unsavedEditsAsked_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("answer");
    // Five ways times three answers makes 15 rows, named like "open save" or "drop cancel".
    for (const char *way : {"open", "recent", "drop", "close", "logout"}) {
        QTest::newRow(QByteArray(way).append(" save").constData()) << way << int(QMessageBox::Save);
        QTest::newRow(QByteArray(way).append(" discard").constData()) << way << int(QMessageBox::Discard);
        QTest::newRow(QByteArray(way).append(" cancel").constData()) << way << int(QMessageBox::Cancel);
    }
}

void tst_DocumentWindow::unsavedEditsAsked()
{
    QFETCH(QString, way);
    QFETCH(int, answer);

    MainWindow w;
    w.show();
    // Opening other, then recipe, leaves recipe first and other second in Open Recent; 268 relies
    // on that order.
    QVERIFY(w.readParameters(other));
    QVERIFY(w.readParameters(recipe));
    tableRow(w, 2)->setParameters(editedRow2);
    QVERIFY(w.isWindowModified());
    // Captured after the edit, so the Cancel and Discard outcomes can be compared against the
    // edited table.
    const QStringList edited = tableLines(w);

    const bool goesOn = answer != QMessageBox::Cancel;
    auto boxes = answerBoxes({QMessageBox::StandardButton(answer)});
    std::shared_ptr<SeenDialog> dialog;
    if (way == QLatin1String("open")) {
        // Cancelled when it comes though it should not, so the test ends either way.
        dialog = answerFileDialogWhenShown(goesOn ? other : QString());
        windowAction(w, "actionOpen")->trigger();
    } else if (way == QLatin1String("recent")) {
        QCOMPARE(recentMenu(w).value(1), QStringLiteral("&2 other.par"));
        windowAction(w, "actionRecent2")->trigger();
    } else if (way == QLatin1String("drop")) {
        drop(&w, {QUrl::fromLocalFile(other)});
    } else if (way == QLatin1String("logout")) {
        // endForLogout(true) reports whether ending may go on. Only Cancel stops it.
        QCOMPARE(w.endForLogout(true), goesOn);
    } else {
        w.close();
    }
    spinEvents();

    // Exactly one question, naming the loaded file, with three buttons, whatever the way.
    QCOMPARE(boxes->size(), 1);
    QCOMPARE(boxes->at(0).text, QStringLiteral("Save changes to recipe.par?"));
    QCOMPARE(boxes->at(0).buttons.size(), 3);
    if (answer == QMessageBox::Save)
        QCOMPARE(fileBytes(recipe), recipeBytes + "1,0:30,3,0,0,0,0,97\n" + QByteArray("0,00:00,0,0,0,0,0,0\n").repeated(13));
    else
        QCOMPARE(fileBytes(recipe), recipeBytes);

    if (way == QLatin1String("close") || way == QLatin1String("logout")) {
        // Close and logout end here: the window is hidden only when the answer let it go on.
        QCOMPARE(w.isVisible(), !goesOn);
        return;
    }
    if (dialog)
        QCOMPARE(dialog->opened, goesOn);
    QStringList expected = edited;
    if (goesOn)
        expected[0] = QString::fromLatin1(otherBytes.trimmed());
    QCOMPARE(tableLines(w), expected);
    // Going on moves the window to other.par unmodified. Cancel keeps recipe.par and its mark.
    QCOMPARE(w.windowFilePath(), goesOn ? other : recipe);
    QCOMPARE(w.isWindowModified(), !goesOn);
}

// A table that never had a file asks for a name; cancelling that keeps the window and the edits.
void tst_DocumentWindow::untitledTableAsksForName()
{
    MainWindow w;
    w.show();
    tableRow(w, 2)->setParameters(editedRow2);

    auto boxes = answerBoxes({QMessageBox::Save});
    auto dialog = answerFileDialogWhenShown(QString());
    w.close();
    spinEvents();
    QCOMPARE(boxes->size(), 1);
    // With no file name, the question speaks of "the table".
    QCOMPARE(boxes->at(0).text, QStringLiteral("Save changes to the table?"));
    // Save on an untitled table opens the Save dialog. Its empty answer cancels, so the window and
    // the mark both stay.
    QVERIFY(dialog->opened);
    QCOMPARE(dialog->title, QStringLiteral("Save parameters"));
    QVERIFY(w.isVisible());
    QVERIFY(w.isWindowModified());

    const QString named = dir.filePath(QStringLiteral("named.par"));
    boxes = answerBoxes({QMessageBox::Save});
    // Second round: a name is given, so the file is written and the window closes.
    dialog = answerFileDialogWhenShown(named);
    w.close();
    spinEvents();
    QVERIFY(dialog->opened);
    QVERIFY(!w.isVisible());
    QVERIFY(fileBytes(named).contains("1,0:30,3,0,0,0,0,97\n"));
}

void tst_DocumentWindow::saveAsMovesToTheNewFile()
{
    MainWindow w;
    w.show();
    QCOMPARE(windowAction(w, "actionSaveAs")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    QVERIFY(w.readParameters(recipe));
    tableRow(w, 2)->setParameters(editedRow2);

    const QString copy = dir.filePath(QStringLiteral("copy.par"));
    auto dialog = answerFileDialog(copy);
    windowAction(w, "actionSaveAs")->trigger();
    QVERIFY(dialog->opened);
    QCOMPARE(dialog->title, QStringLiteral("Save parameters"));
    // The Save As dialog starts in the folder of the file that is open.
    QCOMPARE(dialog->directory, dir.path());
    QVERIFY(fileBytes(copy).contains("1,0:30,3,0,0,0,0,97\n"));
    QCOMPARE(fileBytes(recipe), recipeBytes);
    QCOMPARE(shownTitle(w), QStringLiteral("copy.par — Ostrelle"));
    // The copy goes to the top of Open Recent, and recipe moves to second.
    QCOMPARE(recentMenu(w), QStringList({"&1 copy.par", "&2 recipe.par"}));

    // From now on Save goes to the copy.
    tableRow(w, 3)->setParameters(editedRow2);
    // A staged path that must stay unused: Save now writes copy.par without asking.
    dialog = answerFileDialog(recipe);
    windowAction(w, "actionSave")->trigger();
    spinEvents();
    QVERIFY(!dialog->opened);
    // Index 2 is row 3, edited after the Save As.
    QCOMPARE(fileBytes(copy).split('\n').at(2), QByteArray("1,0:30,3,0,0,0,0,97"));
    QCOMPARE(fileBytes(recipe), recipeBytes);
}

void tst_DocumentWindow::openRecentAfterRestart()
{
    {
        // Reading recipe, other, then recipe again leaves two entries, recipe first; a reopened
        // file moves up rather than repeating. The window is destroyed before the next one is
        // built, so the list must come back from the settings.
        MainWindow first;
        QVERIFY(first.readParameters(recipe));
        QVERIFY(first.readParameters(other));
        QVERIFY(first.readParameters(recipe));
    }
    MainWindow again;
    QCOMPARE(recentMenu(again), QStringList({"&1 recipe.par", "&2 other.par"}));
    // The status tip carries the full native path, while the menu text shows only the file name.
    QCOMPARE(windowAction(again, "actionRecent2")->statusTip(), QDir::toNativeSeparators(other));
    windowAction(again, "actionRecent2")->trigger();
    spinEvents();
    QCOMPARE(tableLines(again).first(), QString::fromLatin1(otherBytes.trimmed()));
    // Opening from the menu moves that entry to the top.
    QCOMPARE(recentMenu(again), QStringList({"&1 other.par", "&2 recipe.par"}));

    // No more than eight, the newest first.
    for (int i = 1; i <= 9; ++i) {
        const QString path = dir.filePath(QStringLiteral("t%1.par").arg(i));
        QVERIFY(writeFileBytes(path, recipeBytes));
        QVERIFY(again.readParameters(path));
    }
    QCOMPARE(recentMenu(again).size(), 8);
    QCOMPARE(recentMenu(again).first(), QStringLiteral("&1 t9.par"));
    QCOMPARE(recentMenu(again).last(), QStringLiteral("&8 t2.par"));

    windowAction(again, "actionClearRecent")->trigger();
    // Clearing disables the submenu. The fresh window at 386 shows the clear was stored in the
    // settings.
    QVERIFY(!again.findChild<QMenu *>(QStringLiteral("menu_OpenRecent"))->isEnabled());
    MainWindow third;
    QVERIFY(recentMenu(third).isEmpty());
}

// An entry that can no longer be opened: a file that has gone leaves the list with a note; anything
// that is there but no readable regular file is refused as Open refuses it, before any question.
void tst_DocumentWindow::recentEntryRefused_data()
{
    QTest::addColumn<QString>("kind");
    // cause must appear in the box's informative text.
    QTest::addColumn<QString>("cause"); // empty: no box, the entry leaves the list
    // For "gone", nothing is created at the path, so the entry points at a missing file.
    QTest::newRow("gone") << "gone" << QString();
    QTest::newRow("folder") << "folder" << "is a folder, not a parameter file.";
#ifdef Q_OS_UNIX
    QTest::newRow("fifo") << "fifo" << "is not a regular file";
    QTest::newRow("unreadable") << "unreadable" << "may not be read";
#endif
}

void tst_DocumentWindow::recentEntryRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, cause);

    // A folder per row, so the folder, fifo or unreadable file at entry.par never meets another
    // row's.
    QTemporaryDir own;
    const QString path = own.filePath(QStringLiteral("entry.par"));
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(own.path()).mkdir(QStringLiteral("entry.par")));
    } else if (kind == QLatin1String("fifo")) {
#ifdef Q_OS_UNIX
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
#endif
    } else if (kind == QLatin1String("unreadable")) {
        QVERIFY(writeFileBytes(path, otherBytes));
        // Only the owner's write bit is left. If the probe can still read the file, the row cannot
        // show a refusal and is skipped.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        QFile probe(path);
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("this user reads files without read permission (root)");
    }
    // Written before the window is built, with the refused path first, so actionRecent1 targets
    // it.
    MainWindow::openSettings()->setValue(QStringLiteral("files/recent"), QStringList{path, recipe});

    MainWindow w;
    w.show();
    // Unsaved edits: a question before the refusal would be one too many.
    tableRow(w, 2)->setParameters(editedRow2);
    const QStringList before = tableLines(w);
    auto boxes = answerBoxes({QMessageBox::Ok});
    windowAction(w, "actionRecent1")->trigger();
    spinEvents();

    // In every row the table is left exactly as it was, edits included.
    QCOMPARE(tableLines(w), before);
    if (cause.isEmpty()) {
        QVERIFY(boxes->isEmpty());
        // A missing file leaves the list and the note goes to the status bar, with no box.
        QCOMPARE(recentMenu(w), QStringList{"&1 recipe.par"});
        QCOMPARE(w.statusBar()->currentMessage(),
                 QStringLiteral("%1 is gone; it was taken off Open Recent.").arg(QDir::toNativeSeparators(path)));
        return;
    }
    QCOMPARE(boxes->size(), 1);
    QCOMPARE(boxes->at(0).title, QStringLiteral("Error"));
    QCOMPARE(boxes->at(0).text, QStringLiteral("Could not open file."));
    QVERIFY2(boxes->at(0).informativeText.contains(cause), qPrintable(boxes->at(0).informativeText));
    // Refused entries that still exist stay in the list.
    QCOMPARE(recentMenu(w).size(), 2);
}

void tst_DocumentWindow::drops_data()
{
    // A name with a ':' is taken as a URL as written; any other name is a file in the row's own
    // folder.
    QTest::addColumn<QStringList>("names"); // files in the test folder, or a URL with a scheme
    QTest::addColumn<bool>("onField");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("refusal"); // empty: the file opens
    QTest::newRow("par") << QStringList{"other.par"} << false << false << QString();
    QTest::newRow("dat") << QStringList{"other.dat"} << false << false << QString();
    QTest::newRow("par on a field") << QStringList{"other.par"} << true << false << QString();
    // Two parameter files are refused together, even though each alone would open.
    QTest::newRow("two files") << QStringList{"other.par", "recipe.par"} << false << false
                               << "2 items were dropped. Drop one parameter file (.par or .dat) at a time.";
    QTest::newRow("folder") << QStringList{"folder.par"} << false << false << "is a folder. Drop one parameter file";
    QTest::newRow("text file") << QStringList{"notes.txt"} << true << false
                               << "notes.txt is not a parameter file. Drop a file ending in .par or .dat.";
    QTest::newRow("web address") << QStringList{"https://example.org/a.par"} << false << false
                                 << "https://example.org/a.par is not a file on this computer.";
#ifdef Q_OS_UNIX
    QTest::newRow("fifo") << QStringList{"pipe.par"} << false << false << "is not a regular file";
#endif
    QTest::newRow("during a run") << QStringList{"other.par"} << false << true
                                  << "Stop the run before opening a parameter file.";
}

void tst_DocumentWindow::drops()
{
    QFETCH(QStringList, names);
    QFETCH(bool, onField);
    QFETCH(bool, running);
    QFETCH(QString, refusal);

    // Every row builds every kind of file, though it drops only the ones in names.
    QTemporaryDir own;
    QVERIFY(writeFileBytes(own.filePath(QStringLiteral("other.par")), otherBytes));
    QVERIFY(writeFileBytes(own.filePath(QStringLiteral("other.dat")), otherBytes));
    QVERIFY(writeFileBytes(own.filePath(QStringLiteral("recipe.par")), recipeBytes));
    QVERIFY(writeFileBytes(own.filePath(QStringLiteral("notes.txt")), otherBytes));
    QVERIFY(QDir(own.path()).mkdir(QStringLiteral("folder.par")));
#ifdef Q_OS_UNIX
    QVERIFY(::mkfifo(QFile::encodeName(own.filePath(QStringLiteral("pipe.par"))).constData(), 0600) == 0);
#endif
    QList<QUrl> urls;
    for (const QString &name : names)
        urls << (name.contains(QLatin1Char(':')) ? QUrl(name) : QUrl::fromLocalFile(own.filePath(name)));

    MainWindow w;
    w.show();
    // For a running table, the run starts on a one-row table and must be active before the drop.
    if (running) {
        QVERIFY(initializeReportingClosed(w));
        tableRow(w, 1)->setParameters({"1", "1:00", "0", "0", "0", "0", "0", "100"});
        auto start = answerBoxes({QMessageBox::Ok});
        windowAction(w, "actionExecute")->trigger();
        QVERIFY(w.runEngine()->isActive());
    }
    const QStringList before = tableLines(w);
    // The field in row 4 serves as a drop target in some rows. It is also checked afterwards, to
    // show the dropped text never landed in it.
    auto *field = tableRow(w, 4)->findChild<QLineEdit *>(QStringLiteral("he"));
    auto boxes = answerBoxes({QMessageBox::Ok});
    bool entered = false;
    // The cast gives both branches of the conditional the same pointer type.
    drop(onField ? static_cast<QWidget *>(field) : &w, urls, &entered);

    // Taken whatever it holds, so that a refusal can say why.
    QVERIFY(entered);
    if (refusal.isEmpty()) {
        QVERIFY(boxes->isEmpty());
        QCOMPARE(tableLines(w).first(), QString::fromLatin1(otherBytes.trimmed()));
        // The window takes the dropped file's path, the .dat one included.
        QCOMPARE(w.windowFilePath(), own.filePath(names.first()));
        QCOMPARE(field->text(), QStringLiteral("0"));
        return;
    }
    QCOMPARE(boxes->size(), 1);
    // The reason may be in the main text or in the informative text, so both are searched. Both
    // are printed on failure.
    QVERIFY2(boxes->at(0).text.contains(refusal) || boxes->at(0).informativeText.contains(refusal),
             qPrintable(boxes->at(0).text + QLatin1Char('|') + boxes->at(0).informativeText));
    QCOMPARE(tableLines(w), before);
    if (running)
        QVERIFY(w.runEngine()->isActive());
}

QTEST_MAIN(tst_DocumentWindow)
#include "tst_documentwindow.moc"
