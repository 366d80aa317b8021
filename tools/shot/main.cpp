// ostrelle-shot [--run] [--trends TRENDS.png] [--past-run PAST.png] [--week WEEK.png] [--gas-lines LINES.png]
// [--composition HELPER.png] [--screen SCREEN.png] OUT.png: shows the main window as an operator sees it once connected. It
// starts the simulator in-process on a free loopback port, runs Core against it with a throw-away key list
// and settings of its own, fills a few rows of the table, waits until every panel shows its present and set
// value and saves the window. With --run (or --trends) it runs that table twice on a clock of its own: the
// controllers follow their set values with a lag, except O2/He, which is stuck, so its alarm shows. The
// main window is saved during the second loop, once every panel shows the row's set values as the
// controllers read them back, and with --trends the Trends window as well. --past-run PNG then opens that
// run's log with File › Open run log… and saves its window. --week PNG plays a week of a catalyst test
// through the recorder on a clock of its own (no run, the controllers untouched) and saves the Trends
// window showing the whole session. --gas-lines and --composition save those dialogs, filled as the guide
// describes them. --screen PNG saves the whole screen last, once View › Trends has opened the Trends
// window where it first opens (and, after a run, File › Open run log… its log beside it): run under
// Xvfb with a screen of the lab's size to see what fits. tools/pictures.sh makes every picture in docs/
// with it.

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QFile>
#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <cstdio>

#include "compositiondialog.h"
#include "condition.h"
#include "core.h"
#include "fakeclock.h"
#include "feedsession.h"
#include "gaslinesdialog.h"
#include "keyfile.h"
#include "kofloc8500.h"
#include "mainwindow.h"
#include "runengine.h"
#include "recordoptions.h"
#include "runrecorder.h"
#include "safetyguard.h"
#include "simulatedflowcontroller.h"
#include "stars.h"
#include "starssimulator.h"
#include "trendswindow.h"

namespace {

int fail(const QString &text)
{
    std::fprintf(stderr, "ostrelle-shot: %s\n", qPrintable(text));
    return 1;
}

bool panelsShowValues(MainWindow *window)
{
    const QList<Kofloc8500 *> panels = window->findChildren<Kofloc8500 *>();
    if (panels.size() != 6)
        return false;
    for (Kofloc8500 *panel : panels) {
        for (const char *name : {"PV", "SV"}) {
            if (panel->findChild<QLineEdit *>(QLatin1String(name))->text().isEmpty())
                return false;
        }
    }
    return true;
}

// Every panel shows these set values, as read back from its controller, and none is greyed as stale.
bool panelsShowSetValues(MainWindow *window, const Flows &flows)
{
    const QStringList names = {"H2", "NO", "CO", "C3H6", "O2", "He"};
    for (int g = 0; g < GasCount; ++g) {
        auto *panel = window->findChild<Kofloc8500 *>(names.at(g));
        const QLineEdit *sv = panel ? panel->findChild<QLineEdit *>(QStringLiteral("SV")) : nullptr;
        bool ok = false;
        if (!sv || sv->text().toDouble(&ok) != flows[std::size_t(g)] || !ok)
            return false;
    }
    return true;
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// A session on a clock of its own: every simulated second the controllers move by one second of lag,
// their reports reach the window through the socket, and the recorder takes its sample.
class Session
{
public:
    Session(StarsSimulator *simulator, MainWindow *window)
        : m_simulator(simulator), m_window(window)
    {
        m_window->setClock(&m_clock);
    }

    // Execute with the loop count given, answering "Are you ready?" with Ok.
    bool execute(const QString &loops)
    {
        m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit"))->setText(loops);
        QTimer::singleShot(0, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Ok)->click();
        });
        m_window->findChild<QAction *>(QStringLiteral("actionExecute"))->trigger();
        return m_window->runEngine()->isActive() && rowArrived();
    }

    // Simulated seconds of the run: the row moves on when its time is up, as its timer would.
    bool run(int seconds)
    {
        RunEngine *engine = m_window->runEngine();
        for (int t = 0; t < seconds; ++t) {
            if (!second())
                return false;
            if (engine->isActive() && engine->remainingInRowMs() <= 0) {
                engine->advance();
                if (engine->isActive() && !rowArrived())
                    return false;
            }
        }
        return true;
    }

    QDateTime now() const { return m_clock.wall(); }

    // Waits until every controller has the current row's set values, and every panel shows them.
    bool rowArrived()
    {
        RunEngine *engine = m_window->runEngine();
        const RunStep step = engine->steps().at(engine->stepIndex());
        const QStringList nodes = StarsSimulator::flowControllerNodes();
        return waitFor([&] {
            for (int g = 0; g < 6; ++g) {
                if (m_simulator->flowController(nodes.at(g))->settingValue() != step.flows[std::size_t(g)])
                    return false;
            }
            return panelsShowSetValues(m_window, step.flows);
        }, 2000);
    }

    // The guard ages every line's value on the session's clock, and a value older than it allows counts
    // as unknown (flowing): so each simulated second the controllers are asked again, and the second
    // ends only once every online line has reported on the new time, as it would on the real clock.
    bool second()
    {
        const QStringList nodes = StarsSimulator::flowControllerNodes();
        for (const QString &node : nodes)
            m_simulator->flowController(node)->advance(1.0);
        m_clock.advanceSeconds(1);
        const SafetyGuard &guard = m_window->safetyGuard();
        const qint64 asked = guard.now();
        if (guard.linkUp())
            m_window->feedSession()->refreshValues();
        RunRecorder *recorder = m_window->runRecorder();
        const bool arrived = waitFor([&] {
            for (int i = 0; i < nodes.size(); ++i) {
                const double sent = m_simulator->flowController(nodes.at(i))->presentValue();
                const double seen = recorder->presentValues()[std::size_t(i)];
                if (!(std::fabs(sent - seen) <= 1e-4 * std::max(1.0, std::fabs(sent))))
                    return false;
                const LineState &line = guard.line(gasAt(i));
                if (guard.linkUp() && line.online && line.reportedAt < asked)
                    return false;
            }
            return true;
        }, 2000);
        recorder->tick();
        return arrived;
    }

private:
    StarsSimulator *m_simulator;
    MainWindow *m_window;
    FakeClock m_clock{QDateTime::currentDateTime().addSecs(-3600), 0};
};

// Shows a Trends window at `size`, brings it up to its store and saves it.
bool saveTrends(TrendsWindow *trends, const QSize &size, const QString &path)
{
    trends->resize(size);
    trends->show();
    // Drawn once laid out at its size (a first show keeps the window within the screen): the
    // markers' labels are grouped by the pixels between them.
    QApplication::processEvents();
    trends->resize(size);
    QApplication::processEvents();
    trends->redraw();
    QApplication::processEvents();
    if (!trends->grab().save(path))
        return false;
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Seven days of a catalyst test, a second at a time, through the recorder as the window feeds it: each
// day a purge, CO oxidation, a purge, a reduction and NO reduction by propene, PV following each set
// value with a lag and a little noise. On the fifth day O2/He sticks for the first hour of each row
// that uses it.
void playWeek(MainWindow *window)
{
    RunRecorder *recorder = window->runRecorder();
    FakeClock clock(QDateTime(QDate::currentDate().addDays(-7), QTime(8, 0)), 0);
    recorder->setClock(&clock);
    struct Row
    {
        int hours;
        std::array<double, 6> flows;
    };
    const Row day[] = {{2, {0, 0, 0, 0, 0, 100}},   {8, {0, 0, 10, 0, 5, 85}},   {2, {0, 0, 0, 0, 0, 100}},
                       {4, {10, 0, 0, 0, 0, 90}},    {2, {0, 0, 0, 0, 0, 100}},   {6, {0, 5, 0, 2.5, 4, 88.5}}};
    std::array<double, 6> present{};
    std::array<double, 6> setting{};
    unsigned noise = 12345;
    int row = 0;
    for (int d = 0; d < 7; ++d) {
        for (const Row &r : day) {
            ++row;
            setting = r.flows;
            for (int g = 0; g < 6; ++g)
                recorder->setPointSent(gasAt(g), setting[std::size_t(g)]);
            recorder->event(QStringLiteral("row"), QString::number((row - 1) % 6 + 1));
            for (int s = 0; s < r.hours * 3600; ++s) {
                for (int g = 0; g < 6; ++g) {
                    const bool stuck = g == 4 && d == 4 && r.flows[4] > 0 && s < 3600;
                    double &pv = present[std::size_t(g)];
                    if (!stuck)
                        pv += (setting[std::size_t(g)] - pv) / 3.0;
                    noise = noise * 1103515245u + 12345u;
                    const double jitter = pv > 0.05 ? (double((noise >> 16) % 1000) / 1000.0 - 0.5) * 0.004 * pv : 0.0;
                    recorder->presentValueReported(gasAt(g), pv + jitter);
                }
                clock.advanceSeconds(1);
                recorder->tick();
            }
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // A picture needs no screen; a platform chosen by the caller still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings of its own: the pictures must not show whatever the caller set up, nor change it.
    QTemporaryDir settingsHome;
    if (!settingsHome.isValid())
        return fail(QStringLiteral("no temporary folder for the settings"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsHome.path()));
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Saves the main window, connected to the simulator, as a PNG."));
    parser.addHelpOption();
    const QCommandLineOption trendsOption(QStringLiteral("trends"),
                                          QStringLiteral("Play a short session first and save the Trends window "
                                                         "to this file as well."),
                                          QStringLiteral("PNG"));
    const QCommandLineOption runOption(QStringLiteral("run"),
                                       QStringLiteral("Save the main window during a two-loop run of the table."));
    const QCommandLineOption pastRunOption(QStringLiteral("past-run"),
                                           QStringLiteral("After the run, open its run log and save that window "
                                                          "to this file."),
                                           QStringLiteral("PNG"));
    const QCommandLineOption weekOption(QStringLiteral("week"),
                                        QStringLiteral("Play a week of a catalyst test through the recorder and save "
                                                       "the Trends window showing it whole to this file."),
                                        QStringLiteral("PNG"));
    const QCommandLineOption linesOption(QStringLiteral("gas-lines"),
                                         QStringLiteral("Save the Gas lines dialog, set up as below, to this file."),
                                         QStringLiteral("PNG"));
    const QCommandLineOption compositionOption(QStringLiteral("composition"),
                                               QStringLiteral("Save the composition helper for row 3, 2 % H2 and "
                                                              "333 ppm NO at 120 sccm, to this file."),
                                               QStringLiteral("PNG"));
    parser.addOption(trendsOption);
    parser.addOption(runOption);
    parser.addOption(pastRunOption);
    parser.addOption(weekOption);
    parser.addOption(linesOption);
    parser.addOption(compositionOption);
    const QCommandLineOption screenOption(QStringLiteral("screen"),
                                          QStringLiteral("Last, open Trends (and the run's log) as the operator would "
                                                         "and save the whole screen to this file."),
                                          QStringLiteral("PNG"));
    parser.addOption(screenOption);
    parser.addPositionalArgument(QStringLiteral("OUT.png"), QStringLiteral("Where to save the main window."));
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        return fail(QStringLiteral("usage: ostrelle-shot [--run] [--trends TRENDS.png] [--past-run PAST.png] "
                                   "[--week WEEK.png] [--gas-lines LINES.png] [--composition HELPER.png] [--screen SCREEN.png] "
                                   "OUT.png"));
    const QString out = parser.positionalArguments().first();
    const QString trendsOut = parser.value(trendsOption);
    const QString pastRunOut = parser.value(pastRunOption);
    const QString weekOut = parser.value(weekOption);

    QTemporaryDir keys;
    QString error;
    const QString keyFile = keys.filePath(QStringLiteral("Ostrelle.key"));
    if (!keys.isValid() || !KeyFile::write(keyFile, 16, &error))
        return fail(QStringLiteral("cannot write a key file: %1").arg(error));

    StarsSimulator simulator;
    if (!simulator.loadKeyDirectory(keys.path(), &error))
        return fail(error);
    const bool session = !trendsOut.isEmpty() || !pastRunOut.isEmpty() || parser.isSet(runOption);
    if (session && !weekOut.isEmpty())
        return fail(QStringLiteral("--week plays a week of its own; it goes with no run"));
    if (session) {
        // Moved only by the session's clock, never by the simulator's own timers.
        simulator.setTimeConstant(6);
        simulator.setUpdatePeriod(1 << 30);
        simulator.flowController(QStringLiteral("O2_8500"))->setStuck(true);
    } else {
        simulator.setTimeConstant(0);
    }
    if (!simulator.listen(QHostAddress::LocalHost, 0))
        return fail(QStringLiteral("cannot listen: %1").arg(simulator.errorString()));

    // The state of the first row of the table below, as if it had just been sent.
    const struct {
        const char *node;
        const char *value;
    } flows[] = {{"H2_8500", "0"}, {"NO_8500", "5"}, {"CO_8500", "10"},
                 {"C3H6_8500", "2.5"}, {"O2_8500", "4"}, {"He_8500", "78.5"}};
    if (!session) {
        for (const auto &flow : flows) {
            simulator.flowController(QLatin1String(flow.node))
                ->handleCommand(QStringLiteral("SetSettingValue"), QLatin1String(flow.value));
        }
    }

    Core core(simulator.serverPort(), keyFile);
    MainWindow *window = core.mainWindow;

    // A run of a catalyst test: purge, CO oxidation, purge, reduction; H2 and O2 never meet.
    const QStringList shownRows[] = {
        {"1", "0:30", "0", "5", "10", "2.5", "4", "78.5"},
        {"1", "1:00", "0", "0", "0", "0", "0", "100"},
        {"1", "2:00", "10", "0", "0", "0", "0", "90"},
        {"1", "0:15", "0", "0", "0", "0", "0", "100"},
    };
    const QStringList runRows[] = {
        {"1", "0:03", "0", "0", "0", "0", "0", "100"},
        {"1", "0:05", "0", "0", "10", "0", "5", "85"},
        {"1", "0:02", "0", "0", "0", "0", "0", "100"},
        {"1", "0:04", "10", "0", "0", "0", "0", "90"},
    };
    for (int i = 0; i < 4; ++i) {
        window->findChild<Condition *>(QStringLiteral("condition_%1").arg(i + 1, 2, 10, QLatin1Char('0')))
            ->setParameters(session ? runRows[i] : shownRows[i]);
    }

    // The lab's lines: what the Gas lines dialog and the composition helper show.
    GasLineSetup lines;
    const struct {
        Gas gas;
        const char *name;
        double concentration;
        ConcentrationUnit unit;
        double fullScale;
    } cylinders[] = {{Gas::H2, "H2", 100, ConcentrationUnit::Percent, 50},
                     {Gas::NO, "NO", 1, ConcentrationUnit::Percent, 20},
                     {Gas::CO, "CO", 10, ConcentrationUnit::Percent, 0},
                     {Gas::C3H6, "C3H6", 5000, ConcentrationUnit::Ppm, 0},
                     {Gas::O2, "O2", 10, ConcentrationUnit::Percent, 20},
                     {Gas::He, "He", 100, ConcentrationUnit::Percent, 200}};
    for (const auto &c : cylinders) {
        GasLine line = GasLineSetup::defaultLine(c.gas);
        line.gas = QLatin1String(c.name);
        line.cylinder = {c.concentration, c.unit};
        line.fullScale = c.fullScale;
        lines.setLine(c.gas, line);
    }
    if (!window->setGasLineSetup(lines, &error))
        return fail(QStringLiteral("cannot set up the gas lines: %1").arg(error));

    if (!waitFor([&] { return panelsShowValues(window); }, 10000))
        return fail(QStringLiteral("the panels did not fill within 10 s"));
    if (!session) {
        Flows shown{};
        for (std::size_t g = 0; g < shown.size(); ++g)
            shown[g] = QString::fromLatin1(flows[g].value).toDouble();
        if (!waitFor([&] { return panelsShowSetValues(window, shown); }, 10000))
            return fail(QStringLiteral("the panels did not show the set values within 10 s"));
    }

    // The session's log goes nowhere that lasts.
    QTemporaryDir logs;
    if (session) {
        RecordOptions options;
        options.logFolder = logs.path();
        window->setRecordOptions(options);
        window->runEngine()->setEndAction(RunEngine::EndAction::HoldLastRow);

        Session s(&simulator, window);
        if (!s.run(60))
            return fail(QStringLiteral("the simulated values did not arrive"));
        if (!s.execute(QStringLiteral("2")))
            return fail(QStringLiteral("the run did not start"));
        // The first loop (14 min), then three minutes into row 2 of the second: O2/He is in alarm.
        if (!s.run(14 * 60 + 3 * 60 + 3 * 60))
            return fail(QStringLiteral("the simulated values did not arrive"));

        if (!trendsOut.isEmpty()) {
            TrendsWindow *trends = window->trendsWindow();
            trends->setSpan(TrendsWindow::WholeSession);
            if (!saveTrends(trends, QSize(900, 560), trendsOut))
                return fail(QStringLiteral("cannot write %1").arg(trendsOut));
            trends->hide();
        }
    }
    if (session) {
        RunEngine *engine = window->runEngine();
        if (!engine->isActive()
            || !waitFor([&] { return panelsShowSetValues(window, engine->steps().at(engine->stepIndex()).flows); },
                        2000))
            return fail(QStringLiteral("the panels do not show the row's set values"));
    }
    if (!weekOut.isEmpty()) {
        playWeek(window);
        TrendsWindow *trends = window->trendsWindow();
        trends->setSpan(TrendsWindow::WholeSession);
        if (!saveTrends(trends, QSize(1200, 600), weekOut))
            return fail(QStringLiteral("cannot write %1").arg(weekOut));
        trends->hide();
    }
    QApplication::processEvents();

    if (!window->grab().save(out))
        return fail(QStringLiteral("cannot write %1").arg(out));
    std::printf("%s\n", qPrintable(out));

    if (!pastRunOut.isEmpty()) {
        // The run goes on; its log holds every second so far, each line on disk as it was written.
        TrendsWindow *past = window->openRunLog(window->runRecorder()->log().filePath());
        if (!past)
            return fail(QStringLiteral("the run log did not open"));
        if (!saveTrends(past, QSize(900, 560), pastRunOut))
            return fail(QStringLiteral("cannot write %1").arg(pastRunOut));
        past->close();
    }
    if (parser.isSet(linesOption)) {
        GasLinesDialog dialog(window->gasLineSetup(), window);
        dialog.show();
        QApplication::processEvents();
        if (!dialog.grab().save(parser.value(linesOption)))
            return fail(QStringLiteral("cannot write %1").arg(parser.value(linesOption)));
        std::printf("%s\n", qPrintable(parser.value(linesOption)));
    }
    if (parser.isSet(compositionOption)) {
        CompositionDialog dialog(window->gasLineSetup(), 3, window);
        dialog.findChild<QLineEdit *>(QStringLiteral("total"))->setText(QStringLiteral("120"));
        dialog.findChild<QLineEdit *>(QStringLiteral("wanted_H2"))->setText(QStringLiteral("2"));
        dialog.findChild<QLineEdit *>(QStringLiteral("wanted_NO"))->setText(QStringLiteral("333"));
        dialog.show();
        QApplication::processEvents();
        if (!dialog.grab().save(parser.value(compositionOption)))
            return fail(QStringLiteral("cannot write %1").arg(parser.value(compositionOption)));
        std::printf("%s\n", qPrintable(parser.value(compositionOption)));
    }

    if (parser.isSet(screenOption)) {
        window->findChild<QAction *>(QStringLiteral("actionTrends"))->trigger();
        TrendsWindow *live = window->trendsWindow();
        live->setSpan(TrendsWindow::WholeSession);
        if (session && !window->openRunLog(window->runRecorder()->log().filePath()))
            return fail(QStringLiteral("the run log did not open"));
        // Laid out, drawn and handed to the display server before the screen is read.
        for (int i = 0; i < 10; ++i) {
            QApplication::processEvents();
            QThread::msleep(50);
        }
        live->redraw();
        QApplication::processEvents();
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen->grabWindow(0).save(parser.value(screenOption)))
            return fail(QStringLiteral("cannot write %1").arg(parser.value(screenOption)));
        std::printf("%s\n", qPrintable(parser.value(screenOption)));
    }

    delete window;
    delete core.stars;
    return 0;
}
