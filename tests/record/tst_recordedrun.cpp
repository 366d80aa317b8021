// The window, as Core wires it, recording against the in-process simulator.

#include <QtTest>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>

#include <qwt_plot_curve.h>

#include "condition.h"
#include "core.h"
#include "kofloc8500.h"
#include "fakeclock.h"
#include "mainwindow.h"
#include "modalanswer.h"
#include "recordoptions.h"
#include "runengine.h"
#include "runprogressbar.h"
#include "runrecorder.h"
#include "simfixture.h"
#include "simulatedflowcontroller.h"
#include "starssimulator.h"
#include "windowfiles.h"
#include "trendswindow.h"

class tst_RecordedRun : public QObject
{
    Q_OBJECT

private slots:
    void stuckControllerRaisesTheAlarm();
    void trendsWindowFromTheViewMenu();
    void loopCountIsCheckedAtExecute_data();
    void loopCountIsCheckedAtExecute();
    void twoLoopRunLeavesACsvOfEveryRow();
    void pauseHoldsTheRowAcrossItsEnd();
    void stopWhilePaused();
    void logFailureIsShownAndTheRunGoesOn_data();
    void logFailureIsShownAndTheRunGoesOn();
    void thousandsOfShortRows();
    void aRunShorterThanASecondOpensAsAPlot();
    void typedSetValueIsLogged();
    void closingLogsTheAnswer_data();
    void closingLogsTheAnswer();
    void linkEventsAreLogged();
};

namespace {

// A second passes, and the recorder takes its sample.
void tick(FakeClock &clock, RunRecorder *recorder)
{
    clock.advanceSeconds(1);
    recorder->tick();
}

bool panelsFilled(MainWindow *w)
{
    for (const char *panel : {"H2", "NO", "CO", "C3H6", "O2", "He"}) {
        if (panelField(*w, panel, "PV")->text().isEmpty())
            return false;
    }
    return true;
}

QColor labelColour(MainWindow *w, const char *name)
{
    return w->findChild<QLabel *>(QLatin1String(name))->palette().color(QPalette::WindowText);
}

// The program against the simulator, with its run log in a folder of the test and every clock in
// the test's hand: the recorder's second, and the engine's idea of now. Rows move on when the test
// says so (what the row timer would do), after checking the timer's interval.
struct Rig
{
    // Before the program, which reads it until it ends.
    FakeClock clock;
    SimFixture fixture;
    std::unique_ptr<CoreUnderTest> core;
    MainWindow *w = nullptr;
    QTemporaryDir logs;

    bool start()
    {
        if (!fixture.isValid() || !logs.isValid())
            return false;
        core = startCore(fixture);
        w = core->window();
        if (!QTest::qWaitFor([this] { return panelsFilled(w); }, 10000))
            return false;
        RecordOptions options;
        options.logFolder = logs.path();
        w->setRecordOptions(options);
        w->setClock(&clock);
        w->runEngine()->setEndAction(RunEngine::EndAction::HoldLastRow);
        return true;
    }

    RunEngine *engine() const { return w->runEngine(); }
    RunRecorder *recorder() const { return w->runRecorder(); }

    void fill(const QVector<QStringList> &rows)
    {
        for (int i = 0; i < rows.size(); ++i)
            setRow(*w, i + 1, rows.at(i));
    }

    std::shared_ptr<SeenBox> execute(const QString &loops)
    {
        w->findChild<QLineEdit *>(QStringLiteral("lineEdit"))->setText(loops);
        auto box = answerBox(QMessageBox::Ok);
        windowAction(*w, "actionExecute")->trigger();
        return box;
    }

    // Seconds on the run's one clock. The controllers there kept reporting through them (they report
    // on change, and are asked regularly): without that, a minute's silence would make them unknown.
    void seconds(int n)
    {
        for (int i = 0; i < n; ++i)
            tick(clock, recorder());
        const SafetyGuard &guard = w->safetyGuard();
        if (!guard.linkUp())
            return;
        const qint64 asked = clock.now;
        w->feedSession()->refreshValues();
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         for (int i = 0; i < GasCount; ++i) {
                             if (guard.line(gasAt(i)).online && guard.line(gasAt(i)).reportedAt < asked)
                                 return false;
                         }
                         return true;
                     },
                     5000),
                 "the controllers did not report");
    }

    QAction *action(const char *name) const { return windowAction(*w, name); }
    QString progress() const { return w->findChild<RunProgressBar *>()->text(); }
    QString highlight(int row) const
    {
        return tableRow(*w, row)->property("runHighlight").toString();
    }
    int setPoints() const { return fixture.linesWith(QStringLiteral("SetSettingValue")).size(); }

    // The log's lines split into fields (its event texts hold no separators in these tests).
    QVector<QStringList> csv() const
    {
        QVector<QStringList> rows;
        QFile file(recorder()->log().filePath());
        if (!file.open(QIODevice::ReadOnly))
            return rows;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines)
            rows << line.split(QLatin1Char(','));
        return rows;
    }
    QStringList events() const
    {
        QStringList out;
        const QVector<QStringList> rows = csv();
        for (int i = 1; i < rows.size(); ++i) {
            if (!rows.at(i).value(4).isEmpty())
                out << rows.at(i).value(4);
        }
        return out;
    }
};

} // namespace

void tst_RecordedRun::stuckControllerRaisesTheAlarm()
{
    FakeClock clock; // outlives the program, which reads it until it ends
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    SimulatedFlowController *o2 = fixture.sim()->flowController(QStringLiteral("O2_8500"));
    o2->setStuck(true);
    auto core = startCore(fixture);
    MainWindow *w = core->window();
    QTRY_VERIFY(panelsFilled(w));
    RunRecorder *recorder = w->runRecorder();
    QCOMPARE(recorder->secondTimer()->interval(), 1000);
    QVERIFY(recorder->secondTimer()->isActive());
    w->setClock(&clock);
    QVERIFY(!recorder->secondTimer()->isActive());

    auto *panel = gasPanel(*w, "O2");
    auto *he = gasPanel(*w, "He");
    panel->setSettingValue(QStringLiteral("5"));
    he->setSettingValue(QStringLiteral("20"));
    QTRY_COMPARE(fixture.linesWith(QStringLiteral("SetSettingValue")).size(), 2);
    QTRY_COMPARE(panelField(*w, "He", "PV")->text(), QStringLiteral("20")); // a healthy line follows

    for (int s = 1; s < 50; ++s)
        tick(clock, recorder);
    QVERIFY(!panel->isAlarmed());
    tick(clock, recorder);
    QVERIFY(panel->isAlarmed());
    QVERIFY(!he->isAlarmed());
    QCOMPARE(panelField(*w, "O2", "PV")->text(), QStringLiteral("0"));
    const QString message = w->statusBar()->currentMessage();
    QVERIFY2(message.contains(QLatin1String("O2/He")) && message.contains(QLatin1String("does not follow")),
             qPrintable(message));

    // Freed, the controller gets there; the red goes at the next tick.
    o2->setStuck(false);
    QTRY_COMPARE(panelField(*w, "O2", "PV")->text(), QStringLiteral("5"));
    QVERIFY(panel->isAlarmed());
    tick(clock, recorder);
    QVERIFY(!panel->isAlarmed());
}

void tst_RecordedRun::trendsWindowFromTheViewMenu()
{
    FakeClock clock; // outlives the program, which reads it until it ends
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    auto core = startCore(fixture);
    MainWindow *w = core->window();
    QTRY_VERIFY(panelsFilled(w));
    w->setClock(&clock);

    QVERIFY(!w->findChild<TrendsWindow *>()); // made when first asked for
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_T, Qt::ControlModifier);
    TrendsWindow *trends = w->findChild<TrendsWindow *>();
    QVERIFY(trends);
    QCOMPARE(trends, w->trendsWindow());
    QTRY_VERIFY(trends->isVisible());
    // Beside the main window, not in front of it by force: the table stays usable.
    QVERIFY(!trends->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(trends->isWindow());

    gasPanel(*w, "CO")->setSettingValue(QStringLiteral("7.5"));
    QTRY_COMPARE(panelField(*w, "CO", "PV")->text(), QStringLiteral("7.5"));
    for (int s = 0; s < 5; ++s)
        tick(clock, w->runRecorder());
    trends->redraw();
    const QwtPlotCurve *pv = trends->curve(Gas::CO, TrendBuffer::Present);
    const QwtPlotCurve *sv = trends->curve(Gas::CO, TrendBuffer::Setting);
    QCOMPARE(pv->dataSize(), size_t(5));
    QCOMPARE(pv->sample(4).y(), 7.5);
    QCOMPARE(sv->sample(4).y(), 7.5);
}

void tst_RecordedRun::loopCountIsCheckedAtExecute_data()
{
    QTest::addColumn<QString>("loops");
    QTest::newRow("0") << "0";
    QTest::newRow("abc") << "abc";
    QTest::newRow("100") << "100";
    QTest::newRow("empty") << "";
    QTest::newRow("2.5") << "2.5";
}

void tst_RecordedRun::loopCountIsCheckedAtExecute()
{
    QFETCH(QString, loops);
    Rig rig;
    QVERIFY(rig.start());
    rig.fill({{"1", "0:01", "0", "0", "5", "0", "0", "95"}});
    rig.fixture.clearReceived();

    auto box = rig.execute(loops);
    // Refused before the question, naming the field; nothing sent, nothing started, nothing logged.
    QVERIFY(box->opened);
    QVERIFY2(box->text.contains(QLatin1String("Loop(s)"))
                 && box->text.contains(QLatin1Char('"') + loops + QLatin1Char('"')),
             qPrintable(box->text));
    QVERIFY(box->text != QLatin1String("Are you ready?"));
    QCOMPARE(rig.setPoints(), 0);
    QVERIFY(!rig.engine()->isActive());
    QCOMPARE(labelText(*rig.w, "Status"), QStringLiteral("Idle"));
    QVERIFY(QDir(rig.logs.path()).entryList(QDir::Files).isEmpty());
}

void tst_RecordedRun::twoLoopRunLeavesACsvOfEveryRow()
{
    Rig rig;
    QVERIFY(rig.start());
    rig.fill({{"1", "0:01", "0", "0", "5", "0", "0", "95"}, {"1", "0:02", "0", "0", "0", "0", "0", "100"}});
    rig.fixture.clearReceived();

    auto ready = rig.execute(QStringLiteral("2"));
    QCOMPARE(ready->text, QStringLiteral("Are you ready?"));
    QVERIFY2(ready->informativeText.startsWith(QLatin1String("2 rows, 2 loops: 0:06:00 in all. The run would end at ")),
             qPrintable(ready->informativeText));
    QVERIFY(rig.engine()->isActive());
    QCOMPARE(rig.engine()->loops(), 2);
    QVERIFY(rig.w->statusBar()->currentMessage().contains(QDir::toNativeSeparators(rig.logs.path())));
    QCOMPARE(labelText(*rig.w, "Status"), QStringLiteral("Running"));
    QVERIFY(rig.w->findChild<QLineEdit *>(QStringLiteral("lineEdit"))->isReadOnly());

    // Every row of both loops: set-points out, the highlight and the progress with it.
    const struct { int row; int loop; int seconds; } steps[] = {{1, 1, 60}, {2, 1, 120}, {1, 2, 60}, {2, 2, 120}};
    int lines = 0;
    for (const auto &step : steps) {
        lines += 6;
        QTRY_COMPARE(rig.setPoints(), lines);
        QCOMPARE(rig.engine()->currentRow(), step.row);
        QCOMPARE(rig.highlight(step.row), QStringLiteral("running"));
        QVERIFY(rig.highlight(3 - step.row).isEmpty());
        QCOMPARE(rig.w->runTimer()->interval(), step.seconds * 1000);
        QTRY_COMPARE(panelField(*rig.w, "CO", "PV")->text(), QLatin1String(step.row == 1 ? "5" : "0"));
        rig.seconds(1);
        const QString expected = QString::fromUtf8("Row %1/2 · loop %2/2 · %3 left in row · run ends ")
                                     .arg(step.row)
                                     .arg(step.loop)
                                     .arg(QLatin1String(step.seconds == 60 ? "0:00:59" : "0:01:59"));
        QVERIFY2(rig.progress().startsWith(expected), qPrintable(rig.progress()));
        rig.seconds(step.seconds - 1);
        if (step.row == 2 && step.loop == 2) {
            auto finished = answerBox(QMessageBox::Ok);
            rig.engine()->advance();
            QCOMPARE(finished->text, QStringLiteral("Finished!"));
        } else {
            rig.engine()->advance();
        }
    }

    QCOMPARE(labelText(*rig.w, "Status"), QStringLiteral("Idle"));
    QVERIFY(rig.highlight(2).isEmpty());
    QVERIFY(!rig.w->findChild<RunProgressBar *>()->isVisibleTo(rig.w));
    QVERIFY(!rig.w->findChild<QLineEdit *>(QStringLiteral("lineEdit"))->isReadOnly());
    QCOMPARE(rig.setPoints(), 24);

    // The log: a line a second, one per row change, the loop, and how it ended.
    QCOMPARE(rig.events(), QStringList({"start", "row: 1", "row: 2", "loop: 2", "row: 1", "row: 2", "end"}));
    const QVector<QStringList> csv = rig.csv();
    QCOMPARE(csv.size(), 1 + 7 + 360);
    for (const QStringList &line : csv)
        QCOMPARE(line.size(), 17);
    // The last second of row 1: CO commanded 5, and the controller reporting 5.
    const QStringList &row1 = csv.at(1 + 2 + 59);
    QCOMPARE(row1.mid(1, 4), QStringList({"60.000", "1", "1", ""}));
    QCOMPARE(row1.at(5 + 2), QStringLiteral("5"));
    QCOMPARE(row1.at(11 + 2), QStringLiteral("5"));
    QCOMPARE(row1.at(11 + 5), QStringLiteral("95"));
    // The table that ran, beside it, with the loop count it ran with.
    QFile par(rig.recorder()->log().tablePath());
    QVERIFY(par.open(QIODevice::ReadOnly));
    QCOMPARE(par.readLine(), QByteArray("1,0:01,0,0,5,0,0,95,loops=2\n"));
}

void tst_RecordedRun::pauseHoldsTheRowAcrossItsEnd()
{
    Rig rig;
    QVERIFY(rig.start());
    rig.fill({{"1", "0:01", "0", "0", "5", "0", "0", "95"}, {"1", "0:01", "0", "0", "0", "0", "0", "100"}});
    rig.fixture.clearReceived();
    QAction *pause = rig.action("actionPause");
    QVERIFY(!pause->isEnabled());
    const QColor idle = labelColour(rig.w, "Status");

    rig.execute(QStringLiteral("1"));
    QTRY_COMPARE(rig.setPoints(), 6);
    QVERIFY(pause->isEnabled());
    const QColor running = labelColour(rig.w, "Status");
    rig.seconds(50);
    pause->trigger();
    QCOMPARE(labelText(*rig.w, "Status"), QStringLiteral("Paused"));
    // Three states, three colours: green runs, amber waits.
    const QColor paused = labelColour(rig.w, "Status");
    QVERIFY(running.green() > running.red() && paused.red() > paused.blue());
    QVERIFY(running != idle && paused != idle && paused != running);
    QCOMPARE(pause->text(), QStringLiteral("Resume"));
    QCOMPARE(rig.highlight(1), QStringLiteral("paused"));
    QVERIFY(!rig.w->runTimer()->isActive());

    // Well past where row 1 would have ended: nothing moves, nothing is sent.
    rig.seconds(300);
    QCOMPARE(rig.engine()->currentRow(), 1);
    QCOMPARE(rig.engine()->remainingInRowMs(), 10000);
    QCOMPARE(rig.progress(), QString::fromUtf8("Row 1/2 · loop 1/1 · 0:00:10 left in row · paused"));
    QCOMPARE(rig.setPoints(), 6);

    pause->trigger();
    QCOMPARE(labelText(*rig.w, "Status"), QStringLiteral("Running"));
    QCOMPARE(pause->text(), QStringLiteral("Pause"));
    QCOMPARE(rig.highlight(1), QStringLiteral("running"));
    QVERIFY(rig.w->runTimer()->isActive());
    QCOMPARE(rig.w->runTimer()->interval(), 10000); // the time that was left, not a fresh minute
    rig.seconds(10);
    rig.engine()->advance();
    QTRY_COMPARE(rig.setPoints(), 12);
    QCOMPARE(rig.engine()->currentRow(), 2);
    QCOMPARE(labelColour(rig.w, "Status"), running);
    QCOMPARE(rig.events(), QStringList({"start", "row: 1", "pause", "resume", "row: 2"}));
    QCOMPARE(rig.csv().size(), 1 + 5 + 360);
}

void tst_RecordedRun::stopWhilePaused()
{
    Rig rig;
    QVERIFY(rig.start());
    rig.fill({{"1", "0:10", "0", "4", "5", "0", "0", "91"}});
    rig.fixture.clearReceived();
    rig.execute(QStringLiteral("3"));
    QTRY_COMPARE(rig.setPoints(), 6);
    rig.seconds(5);
    rig.action("actionPause")->trigger();
    QCOMPARE(labelText(*rig.w, "Status"), QStringLiteral("Paused"));
    rig.fixture.clearReceived();

    const QColor paused = labelColour(rig.w, "Status");
    rig.action("actionStop")->trigger();
    QCOMPARE(labelText(*rig.w, "Status"), QStringLiteral("Idle"));
    QVERIFY(labelColour(rig.w, "Status") != paused);
    QCOMPARE(labelColour(rig.w, "Status"), labelColour(rig.w, "label"));
    QVERIFY(!rig.engine()->isActive());
    // The safe state: every line but He closed.
    QTRY_COMPARE(rig.setPoints(), 5);
    for (const char *node : {"H2", "NO", "CO", "C3H6", "O2"}) {
        QVERIFY(rig.fixture.linesWith(QStringLiteral("SetSettingValue"))
                    .contains(QLatin1String(node) + QStringLiteral("_8500.1 SetSettingValue 0")));
    }
    QVERIFY(rig.highlight(1).isEmpty());
    QVERIFY(!rig.action("actionPause")->isEnabled());
    QCOMPARE(rig.action("actionPause")->text(), QStringLiteral("Pause"));
    QVERIFY(!rig.w->findChild<RunProgressBar *>()->isVisibleTo(rig.w));

    // The log ends once the controllers have confirmed the safe state.
    QTRY_VERIFY(!rig.recorder()->log().isOpen());
    const QStringList events = rig.events();
    QCOMPARE(events.mid(0, 3), QStringList({"start", "row: 1", "pause"}));
    QCOMPARE(events.mid(events.size() - 2),
             QStringList({"stop: stopped by the operator at row 1", "safe state: confirmed"}));
    // The last line carries the safe state as the controllers confirmed it.
    const QStringList last = rig.csv().last();
    QCOMPARE(last.mid(5, 6), QStringList({"0", "0", "0", "0", "0", "91"}));
    QVERIFY(!rig.recorder()->log().isOpen());
    const int lines = rig.csv().size();
    rig.seconds(5);
    QCOMPARE(rig.csv().size(), lines);
}

void tst_RecordedRun::logFailureIsShownAndTheRunGoesOn_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("folder is a file") << "file";
    QTest::newRow("full disk") << "/dev/full";
}

void tst_RecordedRun::logFailureIsShownAndTheRunGoesOn()
{
    QFETCH(QString, fault);
    Rig rig;
    QVERIFY(rig.start());
    if (fault == QLatin1String("file")) {
        const QString file = rig.logs.filePath(QStringLiteral("not-a-folder"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        RecordOptions options;
        options.logFolder = file;
        rig.w->setRecordOptions(options);
    } else {
        if (!QFileInfo::exists(fault))
            QSKIP("no /dev/full here");
        rig.recorder()->log().setOpener([](const QString &, QString *error) -> std::unique_ptr<QIODevice> {
            auto file = std::make_unique<QFile>(QStringLiteral("/dev/full"));
            if (!file->open(QIODevice::WriteOnly)) {
                *error = file->errorString();
                return nullptr;
            }
            return file;
        });
    }
    rig.fill({{"1", "0:01", "0", "0", "5", "0", "0", "95"}, {"1", "0:01", "0", "0", "0", "0", "0", "100"}});
    rig.fixture.clearReceived();

    rig.execute(QStringLiteral("1"));
    QTRY_COMPARE(rig.setPoints(), 6);
    // Shown at once, without holding anything up.
    QMessageBox *box = nullptr;
    for (QMessageBox *b : rig.w->findChildren<QMessageBox *>()) {
        if (b->windowTitle() == QLatin1String("Run log") && b->isVisible())
            box = b;
    }
    QVERIFY(box);
    QVERIFY(!box->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(rig.w->statusBar()->currentMessage().contains(QLatin1String("without a record")));
    if (fault != QLatin1String("file"))
        QVERIFY2(box->text().contains(QLatin1String("No space left on device")), qPrintable(box->text()));

    // The gas goes on.
    rig.seconds(60);
    rig.engine()->advance();
    QTRY_COMPARE(rig.setPoints(), 12);
    QCOMPARE(labelText(*rig.w, "Status"), QStringLiteral("Running"));
    QCOMPARE(rig.recorder()->trend().size(), 60);
}

void tst_RecordedRun::thousandsOfShortRows()
{
    Rig rig;
    QVERIFY(rig.start());
    QVector<QStringList> table;
    for (int i = 0; i < 15; ++i)
        table << QStringList{"1", "0:00", "0", "0", "0", "0", "0", QString::number(90 + i % 2 * 10)};
    rig.fill(table);
    // One short run first, so everything a run makes once (boxes, the log's folder) exists.
    // How long these runs take is the machine's speed: the waits only catch a run that never ends.
    const int hang = 120000;
    rig.execute(QStringLiteral("1"));
    auto done = answerBoxWhenShown(QMessageBox::Ok);
    QTRY_VERIFY_WITH_TIMEOUT(done->opened, hang);
    // Every set-point of that run has reached the simulator before the count starts again; on a slow
    // machine the last row's are still on their way when "Finished!" shows.
    QTRY_COMPARE_WITH_TIMEOUT(rig.setPoints(), 15 * 6, hang);
    const int objects = rig.w->findChildren<QObject *>().size();
    rig.fixture.clearReceived();

    rig.execute(QStringLiteral("99"));
    done = answerBoxWhenShown(QMessageBox::Ok);
    QTRY_VERIFY_WITH_TIMEOUT(done->opened, hang);
    QCOMPARE(done->text, QStringLiteral("Finished!"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.setPoints(), 15 * 99 * 6, hang);

    const QStringList events = rig.events();
    QCOMPARE(events.count(QStringLiteral("row: 1")), 99);
    int rows = 0;
    for (const QString &e : events)
        rows += e.startsWith(QLatin1String("row: "));
    QCOMPARE(rows, 15 * 99);
    QCOMPARE(events.filter(QStringLiteral("loop: ")).size(), 98);
    QCOMPARE(events.last(), QStringLiteral("end"));
    // Nothing piles up per row: no objects left behind, markers held to their cap.
    QCOMPARE(rig.w->findChildren<QObject *>().size(), objects);
    QVERIFY(rig.recorder()->trend().markerCount() <= rig.recorder()->trend().markerCapacity());
}

// A table of one 0:00 row leaves a log of event lines alone, no second having passed; it opens as a plot
// of those lines all the same.
void tst_RecordedRun::aRunShorterThanASecondOpensAsAPlot()
{
    Rig rig;
    QVERIFY(rig.start());
    rig.fill({{"1", "0:00", "0", "0", "5", "0", "0", "95"}});
    rig.execute(QStringLiteral("1"));
    auto done = answerBoxWhenShown(QMessageBox::Ok);
    QTRY_VERIFY(done->opened);
    QCOMPARE(done->text, QStringLiteral("Finished!"));
    QTRY_VERIFY(!rig.recorder()->log().isOpen());
    const QVector<QStringList> csv = rig.csv();
    QCOMPARE(rig.events().size(), csv.size() - 1); // no once-a-second line
    QCOMPARE(rig.events().mid(0, 2), QStringList({"start", "row: 1"}));
    QCOMPARE(rig.events().last(), QStringLiteral("end"));

    BoxAnswerer refusal(QMessageBox::Ok); // a refusal fails the test instead of waiting for an answer
    TrendsWindow *past = rig.w->openRunLog(rig.recorder()->log().filePath());
    QVERIFY2(refusal.seen().isEmpty(), qPrintable(refusal.seen().value(0).text));
    QVERIFY(past);
    QVERIFY(past->note().isEmpty());
    past->redraw();
    const TrendStore *store = past->store();
    QCOMPARE(store->size(), csv.size() - 1);
    for (int i = 0; i < store->size(); ++i) {
        const QStringList &line = csv.at(i + 1);
        QCOMPARE(store->at(i).time, QDateTime::fromString(line.at(0), Qt::ISODate).toMSecsSinceEpoch());
        // CO/He's present value as the line has it (empty until reported).
        const float co = store->at(i).value(Gas::CO, TrendStore::Present);
        QCOMPARE(std::isnan(co) ? QString() : QString::number(co), line.at(11 + 2));
    }
    QCOMPARE(past->shownMarkerCount(), store->size());
    QVERIFY(past->curve(Gas::He, TrendBuffer::Present)->dataSize() > 0);
}

void tst_RecordedRun::typedSetValueIsLogged()
{
    Rig rig;
    QVERIFY(rig.start());
    rig.fill({{"1", "0:10", "0", "0", "5", "0", "0", "95"}});
    rig.execute(QStringLiteral("1"));
    QTRY_COMPARE(rig.setPoints(), 6);

    QLineEdit *sv = panelField(*rig.w, "NO", "SV");
    sv->setText(QStringLiteral("3"));
    auto yes = answerBox(QMessageBox::Yes);
    QTest::keyClick(sv, Qt::Key_Return);
    QVERIFY(yes->opened);
    QTRY_COMPARE(rig.setPoints(), 7);
    rig.seconds(1);
    QCOMPARE(rig.events(), QStringList({"start", "row: 1", "manual set: NO/He 3.00"}));
    // From then on the log's SV column says what was typed.
    QCOMPARE(rig.csv().last().at(5 + 1), QStringLiteral("3"));
}

void tst_RecordedRun::closingLogsTheAnswer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("ending");
    QTest::addColumn<QStringList>("setValues"); // on the last line
    // With the safe state, the window closes, and the log ends, once the controllers confirmed it.
    QTest::newRow("safe state") << "Stop the run and go to the safe state"
                                << QStringList({"stop: window closed with the safe state at row 1",
                                                "safe state: confirmed"})
                                << QStringList({"0", "0", "0", "0", "0", "91"});
    QTest::newRow("leave") << "Leave the flows as they are"
                           << QStringList({"stop: window closed leaving the flows as they are at row 1"})
                           << QStringList({"0", "4", "5", "0", "0", "91"});
}

// A closed window is no Stop press: the log says which answer closed it.
void tst_RecordedRun::closingLogsTheAnswer()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, ending);
    QFETCH(QStringList, setValues);
    Rig rig;
    QVERIFY(rig.start());
    rig.fill({{"1", "0:10", "0", "4", "5", "0", "0", "91"}});
    rig.execute(QStringLiteral("1"));
    QTRY_COMPARE(rig.setPoints(), 6);
    rig.seconds(2);

    // The table was typed in and never saved, so the save question follows the run question.
    auto boxes = answerBoxes({BoxAnswer(answer), BoxAnswer(QMessageBox::Discard)});
    rig.w->close();
    QCOMPARE(boxes->size(), 2);
    QVERIFY(!rig.engine()->isActive());
    QTRY_VERIFY(!rig.w->isVisible());
    QCOMPARE(rig.events(), QStringList({"start", "row: 1"}) + ending);
    QCOMPARE(rig.csv().last().mid(5, 6), setValues);
}

void tst_RecordedRun::linkEventsAreLogged()
{
    Rig rig;
    QVERIFY(rig.start());
    rig.fill({{"1", "0:10", "0", "0", "5", "0", "0", "95"}});
    rig.execute(QStringLiteral("1"));
    QTRY_COMPARE(rig.setPoints(), 6);

    // One controller goes away, as the server's presence events say: the run stops at once, and the
    // others go to the safe state.
    auto box = answerBoxWhenShown(QMessageBox::Ok);
    rig.w->feedSession()->controllerDisconnected(QStringLiteral("CO_8500"));
    QTRY_VERIFY(box->opened);
    QVERIFY2(box->text.contains(QStringLiteral("The CO/He controller (CO_8500) left the server")), qPrintable(box->text));
    QVERIFY(!rig.engine()->isActive());
    rig.seconds(1);
    // Its PV is unknown while it is gone: the log shows an empty field, not the old value.
    QCOMPARE(rig.csv().last().at(11 + 2), QString());
    // It never confirms its 0: the safe state is not confirmed, once sent again, and then said so.
    QTRY_VERIFY(!rig.recorder()->log().isOpen());
    QCOMPARE(rig.events(),
             QStringList({"start", "row: 1", "link lost: CO_8500 is disconnected.",
                          "stop: controller left at row 1 (The CO/He controller (CO_8500) left the server: "
                          "CO_8500 is disconnected.)",
                          "safe state not confirmed: CO/He (not sent: the controller is not on the server); sent again",
                          "safe state not confirmed: CO/He (not sent: the controller is not on the server)"}));
    QVERIFY2(rig.w->safeStateAlarm().contains(QStringLiteral("CO/He")), qPrintable(rig.w->safeStateAlarm()));
    rig.w->feedSession()->controllerConnected(QStringLiteral("CO_8500"));
}

QTEST_MAIN(tst_RecordedRun)
#include "tst_recordedrun.moc"
