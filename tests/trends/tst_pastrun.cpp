/*
 * Drives a main window through opening a recorded run log. initTestCase records the log once with
 * a RunRecorder on a fake clock. Each later test opens it with MainWindow::openRunLog, which
 * returns a TrendsWindow separate from the live one. The tests cover the whole-run span and its
 * markers, saving the plot in several formats, and the message shown for a file that is not a log.
 * They also cover the note for a truncated log, and the Past runs dialog that opens a plot, loads
 * a table without a file path and shows the log folder. runLog is shared state filled by
 * initTestCase, so that must run first.
 */
#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>

#include <qwt_plot_curve.h>

#include "fakeclock.h"
#include "condition.h"
#include "mainwindow.h"
#include "pastrunsdialog.h"
#include "modalanswer.h"
#include "recordoptions.h"
#include "runrecorder.h"
#include "trendswindow.h"

// A past run, as the operator looks at it: File › Open run log…, the run in a Trends window of its
// own, saved as a picture.
class tst_PastRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void opensARunLogInAWindowOfItsOwn();
    void savesThePlot_data();
    void savesThePlot();
    void saysWhyAFileCannotBeShown();
    void pastRunsOpenThePlotAndLoadTheTable();

private:
    // Lives for the whole test case, so the log written in initTestCase stays on disk for every
    // test; runLog holds its path.
    QTemporaryDir logDir;
    QString runLog;
};

// Three hours of a run, an hour a row.
void tst_PastRun::initTestCase()
{
    QVERIFY(logDir.isValid());
    RunRecorder recorder;
    // A fake clock lets three hours be recorded at once; each loop step moves it on by 1000 ms
    // before tick().
    FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(8, 0), Qt::OffsetFromUTC, 3600), 0);
    recorder.setClock(&clock);
    RecordOptions options;
    options.logFolder = logDir.path();
    recorder.setOptions(options);
    // Begins a run with an empty list of table rows.
    recorder.beginRun({});
    for (int s = 0; s < 3 * 3600; ++s) {
        // Once an hour, at s = 0, 3600 and 7200, this sets rows 1, 2 and 3 with set points 10, 20
        // and 30. Those set points give the CO setting curve's 10 to 30 bounds checked later, and
        // the three row events plus start and end give the five markers.
        if (s % 3600 == 0) {
            recorder.setPosition(1, s / 3600 + 1);
            recorder.event(QStringLiteral("row"), QString::number(s / 3600 + 1));
            recorder.setPointSent(Gas::CO, 10 * (s / 3600 + 1));
        }
        // Reported every second, half a unit under the set point, e.g. 9.5 through the first hour.
        recorder.presentValueReported(Gas::CO, 10 * (s / 3600 + 1) - 0.5);
        // The clock steps before tick(), so each tick lands one second later; 10800 ticks span
        // three hours.
        clock.stepWall(1000);
        recorder.tick();
    }
    recorder.endRun(QStringLiteral("end"));
    // The log's path is read back from the recorder after endRun rather than built here.
    runLog = recorder.log().filePath();
}

void tst_PastRun::opensARunLogInAWindowOfItsOwn()
{
    MainWindow w;
    QAction *open = nullptr;
    // Finds the action by its visible text inside menu_File; it is only checked to exist, and
    // openRunLog is then called directly.
    for (QAction *a : w.findChild<QMenu *>(QStringLiteral("menu_File"))->actions()) {
        if (a->text() == QStringLiteral("Open run log…"))
            open = a;
    }
    QVERIFY(open);

    TrendsWindow *past = w.openRunLog(runLog);
    QVERIFY(past);
    QVERIFY(past->isVisible());
    QVERIFY(past->isWindow());
    QVERIFY(past != w.trendsWindow()); // the live trend is another window
    QCOMPARE(past->windowTitle(), QFileInfo(runLog).fileName() + QStringLiteral(" — Trends"));
    // A past run opens on the whole-run span; redraw() comes before shownFrom and shownTo are
    // read.
    QCOMPARE(past->span(), TrendsWindow::WholeRun);
    past->redraw();
    QCOMPARE(past->shownFrom(), past->store()->runStart());
    QCOMPARE(past->shownTo(), past->store()->runEnd());
    // Three hours in ms: 3 × 3600 × 1000 = 10,800,000.
    QCOMPARE(past->shownTo() - past->shownFrom(), 3 * 3600 * 1000LL);
    const QRectF co = past->curve(Gas::CO, TrendBuffer::Setting)->boundingRect();
    // The setting curve's y extent runs from 10 to 30, the first and last set points.
    QCOMPARE(co.top(), 10.0);
    QCOMPARE(co.bottom(), 30.0);
    QCOMPARE(past->shownMarkerCount(), 5); // start, three rows, end
    QVERIFY(past->note().isEmpty());

    // Closing it lets it go, store and all.
    QPointer<TrendsWindow> gone(past);
    past->close();
    // QTRY_VERIFY spins the event loop, since the window need not be gone when close() returns.
    QTRY_VERIFY(gone.isNull());
}

void tst_PastRun::savesThePlot_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("begins");
    QTest::newRow("png") << "run.png" << QByteArray("\x89PNG");
    QTest::newRow("svg") << "run.svg" << QByteArray("<?xml");
    QTest::newRow("pdf") << "run.pdf" << QByteArray("%PDF");
    // An empty expected beginning marks a row where saving must fail: an unknown suffix, or a
    // folder that does not exist.
    QTest::newRow("another kind") << "run.txt" << QByteArray();
    QTest::newRow("a folder that is not there") << "nowhere/run.png" << QByteArray();
}

void tst_PastRun::savesThePlot()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, begins);

    MainWindow w;
    TrendsWindow *past = w.openRunLog(runLog);
    QVERIFY(past);
    // A fixed size and an exposed window make the PNG take the plot widget's real size, compared
    // below.
    past->resize(1000, 600);
    QVERIFY(QTest::qWaitForWindowExposed(past));
    past->redraw();

    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QString error;
    const bool saved = past->savePlot(path, &error);
    QFile file(path);
    if (begins.isEmpty()) {
        QVERIFY(!saved);
        QVERIFY(!error.isEmpty());
        QVERIFY(!file.exists());
        // A failed save must leave nothing in the temporary folder, not even a partial file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        return;
    }
    QVERIFY2(saved, qPrintable(error));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith(begins));
    // More than 1000 bytes rules out a file holding little beyond its header.
    QVERIFY(bytes.size() > 1000);
    if (name.endsWith(QLatin1String(".png"))) {
        // The plot as shown, at its size, with the curves in it: CO/He's green is there (blended
        // into the white by the antialiasing of a one-pixel line).
        const QImage image = QImage::fromData(bytes, "PNG");
        const QWidget *plot = past->findChild<QWidget *>(QStringLiteral("plot"));
        QCOMPARE(image.size(), plot->size());
        int green = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Counts pixels whose green clearly exceeds red and blue; the bool adds as 0 or 1.
                green += c.green() > c.red() + 60 && c.green() > c.blue() + 10;
            }
        }
        // More such pixels than the image is wide, more than one per column on average.
        QVERIFY2(green > image.width(), qPrintable(QString::number(green)));
        // When the environment variable is set, copies the PNG to its path to look at by hand,
        // since the temporary folder goes away.
        if (!qEnvironmentVariableIsEmpty("OSTRELLE_KEEP_PLOT"))
            QFile::copy(path, qEnvironmentVariable("OSTRELLE_KEEP_PLOT"));
    }
}

void tst_PastRun::saysWhyAFileCannotBeShown()
{
    MainWindow w;
    // Counts the TrendsWindow children already there, so the failed open can be shown to add none.
    const int windows = w.findChildren<TrendsWindow *>().size();

    QTemporaryDir dir;
    const QString notALog = dir.filePath(QStringLiteral("recipe.csv"));
    QFile file(notALog);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("1,0:01,10,0,0,0,0,90\n");
    file.close();
    // answerBox answers the modal message box with Ok and records whether it opened and its text.
    auto box = answerBox(QMessageBox::Ok);
    QVERIFY(!w.openRunLog(notALog));
    QVERIFY(box->opened);
    QCOMPARE(box->text, QStringLiteral("Cannot show recipe.csv:\nLine 1 is not the header of an Ostrelle run log."));
    QCOMPARE(w.findChildren<TrendsWindow *>().size(), windows);

    // A run log cut short, as a crash leaves it: shown up to its last whole line, and said so.
    QFile log(runLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QByteArray bytes = log.readAll();
    bytes.chop(10);
    const QString cut = dir.filePath(QStringLiteral("cut.csv"));
    QFile cutFile(cut);
    QVERIFY(cutFile.open(QIODevice::WriteOnly));
    cutFile.write(bytes);
    cutFile.close();
    const int lines = bytes.count('\n');
    TrendsWindow *past = w.openRunLog(cut);
    QVERIFY(past);
    const QString note = QStringLiteral("Line %1 is cut short: the file ends in the middle of it. Shown up to line %2.")
                             .arg(lines + 1)
                             .arg(lines);
    QCOMPARE(past->note(), note);
    QVERIFY(past->findChild<QLabel *>(QStringLiteral("note"))->isVisible());
    // The same note goes to the main window's status bar, after the file name.
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("cut.csv: ") + note);
}

namespace {

// Takes the file manager's place: what File › Open log folder asked it to show.
class FileManager : public QObject
{
    Q_OBJECT

public:
    // Every URL handed to show(), in order; the test expects the log folder twice.
    QList<QUrl> shown;

public slots:
    // Named as passed to QDesktopServices::setUrlHandler, which calls the slot by that name.
    void show(const QUrl &url) { shown << url; }
};

} // namespace

// File › Past runs… lists the runs of the log folder; a run's plot opens from it, and its table loads
// with the loop count it ran with, belonging to no file so that the record is never saved over.
void tst_PastRun::pastRunsOpenThePlotAndLoadTheTable()
{
    QTemporaryDir folder;
    RunRecorder recorder;
    FakeClock clock(QDateTime(QDate(2026, 12, 16), QTime(9, 0)), 0);
    recorder.setClock(&clock);
    RecordOptions options;
    options.logFolder = folder.path();
    recorder.setOptions(options);
    // Two table rows as text. The first carries loops=2, which the dialog reports as the run's
    // loop count and the loaded table shows in its loop field.
    recorder.beginRun({"1,0:01,0,0,5,0,0,95,loops=2", "1,0:01,0,0,0,0,0,100"});
    for (int s = 0; s < 240; ++s) {
        // Over 240 seconds: position 1 for the first 120, then 2, with the row flipping each
        // minute between 1 and 2; s = 130 gives position 2, row 1.
        recorder.setPosition(1 + s / 120, 1 + s / 60 % 2);
        clock.stepWall(1000);
        recorder.tick();
    }
    // The second argument is the reason, which the dialog shows after "Stopped: ".
    recorder.endRun(QStringLiteral("stop"), QStringLiteral("stopped by the operator at row 2"));

    MainWindow w;
    // Points the main window at the same folder, so Past runs lists this one run.
    w.setRecordOptions(options);
    w.show();
    QAction *list = w.findChild<QAction *>(QStringLiteral("actionPastRuns"));
    QVERIFY(list);
    list->trigger();
    PastRunsDialog *dialog = w.findChild<PastRunsDialog *>();
    // The dialog must be shown and not modal, leaving the main window usable while it is open.
    QVERIFY(dialog && dialog->isVisible() && !dialog->isModal());
    QCOMPARE(dialog->runs().size(), 1);
    const PastRuns::Run run = dialog->runs().first();
    QCOMPARE(run.rows, 2);
    QCOMPARE(run.loops, 2);
    QCOMPARE(run.ending, QStringLiteral("Stopped: stopped by the operator at row 2"));
    QCOMPARE(dialog->current(), 0);

    const QList<TrendsWindow *> before = w.findChildren<TrendsWindow *>();
    dialog->findChild<QPushButton *>(QStringLiteral("openPlot"))->click();
    const QList<TrendsWindow *> after = w.findChildren<TrendsWindow *>();
    QCOMPARE(after.size(), before.size() + 1);
    // Its plot is offered to be saved beside its log, under its name.
    TrendsWindow *past = after.last();
    // answerFileDialog records whether the save dialog opened and the path it offered.
    auto saving = answerFileDialog(QString());
    past->askSavePlot();
    QVERIFY(saving->opened);
    QCOMPARE(saving->offered,
             QDir(folder.path()).filePath(QFileInfo(run.logPath).completeBaseName() + QStringLiteral(".png")));

    dialog->findChild<QPushButton *>(QStringLiteral("loadTable"))->click();
    // The first row's parameters come back without the loops= field; the loop count goes to the
    // line edit checked next.
    QCOMPARE(w.findChild<Condition *>(QStringLiteral("condition_01"))->getParameters(),
             QStringList({"1", "0:01", "0", "0", "5", "0", "0", "95"}));
    QCOMPARE(w.findChild<QWidget *>(QStringLiteral("ConditionView"))->findChild<QLineEdit *>()->text(),
             QStringLiteral("2"));
    // No file path and no modified flag: the loaded table belongs to no file, so a save cannot go
    // over the run's record.
    QVERIFY(w.windowFilePath().isEmpty());
    QVERIFY(!w.isWindowModified());

    FileManager files;
    // Routes file URLs to the fake handler so no real file manager starts; it is unset before the
    // check.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &files, "show");
    dialog->findChild<QPushButton *>(QStringLiteral("openFolder"))->click();
    w.findChild<QAction *>(QStringLiteral("actionOpenLogFolder"))->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // The dialog's button and the menu action each open the log folder once.
    QCOMPARE(files.shown, QList<QUrl>({QUrl::fromLocalFile(folder.path()), QUrl::fromLocalFile(folder.path())}));
}

QTEST_MAIN(tst_PastRun)
#include "tst_pastrun.moc"
