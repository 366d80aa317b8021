// End to end: value lines from a STARS server through a loopback socket, the client and the main window's
// routing into the panels' PV and SV fields, with the window shown and painted (run with
// QT_QPA_PLATFORM=offscreen where there is no display).
//
// The server is the simulator in a process of its own (this program started again with --flood-server),
// so every figure here is the client's alone: its time, its CPU and its memory. The server builds each
// flood before it is timed and then writes it as fast as the socket takes it.
//
//   BM_Flood/N         N value lines of the six controllers; the end is the last value of each of the six
//                      painted in its field. lines/s, CPU s per 100,000 lines, peak RSS during the floods,
//                      and how long after the last line arrived the last field was painted.
//   BM_QuietLatency    one value on a quiet link: from the server being told to write it, and from its
//                      arrival in the client, to the field painted with it.
//   BM_MillionLines    resident memory before and after a flood of 1,000,000 lines.
//   BM_SixValuesASecond/S   CPU used over S seconds while one value a second arrives for each controller.
//
// Run docs/performance.md's commands; --benchmark_repetitions=5 gives median, min and max.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <unistd.h>

#include "core.h"
#include "kofloc8500.h"
#include "mainwindow.h"
#include "stars.h"
#include "starssimulator.h"

namespace {

// Best and worst of the repetitions, beside Google Benchmark's mean and median.
double minimum(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

double maximum(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

const char *const nodes[] = {"H2_8500.1", "NO_8500.1", "CO_8500.1", "C3H6_8500.1", "O2_8500.1", "He_8500.1"};
const char *const panels[] = {"H2", "NO", "CO", "C3H6", "O2", "He"};
const QStringList benchKeys = {QStringLiteral("bench-key-1"), QStringLiteral("bench-key-2")};

[[noreturn]] void fail(const char *why)
{
    std::fprintf(stderr, "bench_endtoend: %s\n", why);
    std::exit(1);
}

// Line i goes to controller i % 6 and is, by i % 3, a present-value reply, a value-change event or a
// set-value reply; as i % 6 fixes i % 3, each controller always feeds the same field. The value is a
// number of six significant digits that the window shows as its four-digit whole part.
int shownNumber(qint64 i)
{
    return 1000 + int(i % 9000);
}

QByteArray valueLine(qint64 i)
{
    const char *word = (i % 3 == 0) ? " @GetPresentValue " : (i % 3 == 1) ? " _ChangedValue " : " @GetSettingValue ";
    return QByteArray(nodes[i % 6]) + ">Ostrelle" + word + QByteArray::number(shownNumber(i)) + ".25\n";
}

bool feedsSettingValue(int controller)
{
    return controller % 3 == 2;
}

// --- The server process --------------------------------------------------------------------------------

// Commands on standard input, one a line; the answers go to standard output:
//   prepare FIRST COUNT   build lines FIRST .. FIRST+COUNT-1        answers "ready"
//   send                  write what was prepared to the client
//   trickle FIRST SECONDS one line every 1/6 s                      answers "done" at the end
int floodServer(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    StarsSimulator sim;
    sim.setKeys(QStringLiteral("Ostrelle"), benchKeys);
    if (!sim.listen(QHostAddress::LocalHost, 0))
        fail("the flood server cannot listen");
    std::printf("%u\n", unsigned(sim.serverPort()));
    std::fflush(stdout);

    QByteArray prepared;
    QByteArray input;
    QTimer trickle;
    qint64 trickleNext = 0;
    qint64 trickleLeft = 0;
    trickle.setTimerType(Qt::PreciseTimer);
    trickle.setInterval(1000 / 6);
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        sim.writeRaw(QStringLiteral("Ostrelle"), valueLine(trickleNext++));
        if (--trickleLeft <= 0) {
            trickle.stop();
            std::printf("done\n");
            std::fflush(stdout);
        }
    });

    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            app.quit();
            return;
        }
        input.append(chunk, int(n));
        int end;
        while ((end = input.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = input.left(end).split(' ');
            input.remove(0, end + 1);
            if (words.value(0) == "prepare" && words.size() == 3) {
                const qint64 first = words.at(1).toLongLong();
                const qint64 count = words.at(2).toLongLong();
                prepared.clear();
                prepared.reserve(int(count * 40));
                for (qint64 i = first; i < first + count; ++i)
                    prepared += valueLine(i);
                std::printf("ready\n");
                std::fflush(stdout);
            } else if (words.value(0) == "send") {
                if (!sim.writeRaw(QStringLiteral("Ostrelle"), prepared))
                    fail("the client is not logged in at the flood server");
                prepared.clear();
            } else if (words.value(0) == "trickle" && words.size() == 3) {
                trickleNext = words.at(1).toLongLong();
                trickleLeft = words.at(2).toLongLong() * 6;
                trickle.start();
            }
        }
    });
    return app.exec();
}

// --- The client: the program as Core builds it ------------------------------------------------------

qint64 cpuNs()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// kB from /proc/self/status, e.g. "VmRSS:" or "VmHWM:".
double statusMB(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QByteArray k(key);
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(k))
            return line.mid(k.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Makes VmHWM start again from the present RSS, so a peak belongs to what runs after this.
void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

class Rig : public QObject
{
public:
    Rig()
    {
        if (!dir.isValid())
            fail("no temporary folder");
        const QString keyFile = dir.filePath(QStringLiteral("Ostrelle.key"));
        QFile f(keyFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(benchKeys.join(QLatin1Char('\n')).toLatin1() + '\n') <= 0)
            fail("cannot write the key file");
        f.close();

        server.setProgram(QCoreApplication::applicationFilePath());
        server.setArguments({QStringLiteral("--flood-server")});
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start();
        const QByteArray port = answer();
        if (port.toUInt() == 0)
            fail("the flood server did not say its port");

        clock.start();
        core = new Core(quint16(port.toUInt()), keyFile);
        QObject::connect(core->stars, &Stars::updatePresentValue, this, [this] { arrived(); });
        QObject::connect(core->stars, &Stars::updateSettingValue, this, [this] { arrived(); });
        for (int c = 0; c < 6; ++c) {
            auto *panel = core->mainWindow->findChild<Kofloc8500 *>(QLatin1String(panels[c]));
            if (!panel)
                fail("a panel is missing");
            field[c] = panel->findChild<QLineEdit *>(feedsSettingValue(c) ? QStringLiteral("SV") : QStringLiteral("PV"));
            field[c]->installEventFilter(this);
        }

        // Start-up: each panel's PV and SV answered by the server; then everything is quiet.
        while (delivered < 12)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        settle(200);
    }

    ~Rig() override
    {
        server.closeWriteChannel();
        server.waitForFinished(5000);
        delete core->mainWindow;
        delete core->stars;
        delete core;
    }

    struct Result
    {
        qint64 wallNs;
        qint64 cpuNs;
        qint64 arrivalToPaintedNs; // from the arrival of the last line
        bool allDelivered;
    };

    // Has the server write lines next .. next+count-1 and runs the event loop until the last value of
    // each controller in them is painted in its field.
    Result flood(qint64 count)
    {
        command("prepare " + QByteArray::number(next) + ' ' + QByteArray::number(count));
        if (answer() != "ready")
            fail("the flood server did not prepare the lines");
        for (int c = 0; c < 6; ++c)
            expected[c].clear();
        for (qint64 i = qMax(next, next + count - 6); i < next + count; ++i)
            expected[i % 6] = QString::number(shownNumber(i));
        const qint64 target = delivered + count;
        next += count;

        const qint64 cpu0 = cpuNs();
        const qint64 t0 = clock.nsecsElapsed();
        command("send");
        while (!lastValuesPainted())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 t1 = clock.nsecsElapsed();
        return {t1 - t0, cpuNs() - cpu0, t1 - lastArrival, delivered == target};
    }

    // Lines of a quiet link: six a second, for the given time. Returns the CPU time used meanwhile.
    qint64 trickle(int seconds, qint64 *wallNs)
    {
        const qint64 cpu0 = cpuNs();
        const qint64 t0 = clock.nsecsElapsed();
        command("trickle " + QByteArray::number(next) + ' ' + QByteArray::number(seconds));
        next += qint64(seconds) * 6;
        // The event loop runs throughout, as in the program; the server's "done" arrives through it too.
        while (!server.canReadLine())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        *wallNs = clock.nsecsElapsed() - t0;
        return cpuNs() - cpu0;
    }

    // Runs the event loop for the given time, doing whatever comes.
    void settle(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    Kofloc8500 *panel(int controller) const
    {
        return core->mainWindow->findChild<Kofloc8500 *>(QLatin1String(panels[controller]));
    }

    // Floods start at a multiple of 6, so line i of a flood goes to controller i % 6 as it does in the
    // server's numbering.
    void alignNext() { next = (next + 5) / 6 * 6; }

    QProcess server;

private:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            for (int c = 0; c < 6; ++c) {
                if (watched == field[c])
                    painted[c] = field[c]->text();
            }
        }
        return false;
    }

    void arrived()
    {
        ++delivered;
        lastArrival = clock.nsecsElapsed();
    }

    bool lastValuesPainted() const
    {
        for (int c = 0; c < 6; ++c) {
            if (!expected[c].isEmpty() && painted[c] != expected[c])
                return false;
        }
        return true;
    }

    void command(const QByteArray &line)
    {
        server.write(line + '\n');
        server.waitForBytesWritten(5000);
    }

    QByteArray answer()
    {
        while (!server.canReadLine()) {
            if (!server.waitForReadyRead(30000))
                fail("no answer from the flood server");
        }
        return server.readLine().trimmed();
    }

    QTemporaryDir dir;
    Core *core = nullptr;
    QElapsedTimer clock;
    QLineEdit *field[6] = {};
    QString painted[6];
    QString expected[6];
    qint64 delivered = 0;
    qint64 lastArrival = 0;
    qint64 next = 6000; // a multiple of 6, so line i goes to controller i % 6 from the start
};

Rig *rig = nullptr;

void BM_Flood(benchmark::State &state)
{
    const qint64 lines = state.range(0);
    resetPeakRss();
    qint64 cpu = 0;
    double tailMs = 0;
    for (auto _ : state) {
        rig->alignNext();
        const Rig::Result r = rig->flood(lines);
        if (!r.allDelivered) {
            state.SkipWithError("not every line reached the window's routing");
            break;
        }
        state.SetIterationTime(r.wallNs / 1e9);
        cpu += r.cpuNs;
        tailMs = std::max(tailMs, r.arrivalToPaintedNs / 1e6);
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["cpu_s_per_100k"] = cpu / 1e9 / double(state.iterations() * lines) * 1e5;
    state.counters["peak_rss_MB"] = statusMB("VmHWM:");
    state.counters["max_tail_ms"] = tailMs;
}
BENCHMARK(BM_Flood)->Arg(10000)->Arg(100000)
    ->UseManualTime()
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum)
    ->Unit(benchmark::kMillisecond);

void BM_QuietLatency(benchmark::State &state)
{
    std::vector<double> arrivalMs;
    for (auto _ : state) {
        rig->settle(100); // quiet: the last value is long shown
        const Rig::Result r = rig->flood(1);
        state.SetIterationTime(r.wallNs / 1e9);
        arrivalMs.push_back(r.arrivalToPaintedNs / 1e6);
    }
    std::sort(arrivalMs.begin(), arrivalMs.end());
    state.counters["arrival_to_painted_median_ms"] = arrivalMs.at(arrivalMs.size() / 2);
    state.counters["arrival_to_painted_max_ms"] = arrivalMs.back();
}
BENCHMARK(BM_QuietLatency)->Iterations(20)
    ->UseManualTime()
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum)
    ->Unit(benchmark::kMillisecond);

void BM_MillionLines(benchmark::State &state)
{
    for (auto _ : state) {
        rig->settle(200);
        const double before = statusMB("VmRSS:");
        rig->alignNext();
        const Rig::Result r = rig->flood(1000000);
        rig->settle(500);
        const double after = statusMB("VmRSS:");
        state.SetIterationTime(r.wallNs / 1e9);
        state.counters["rss_before_MB"] = before;
        state.counters["rss_after_MB"] = after;
        state.counters["rss_growth_MB"] = after - before;
        if (!r.allDelivered)
            state.SkipWithError("not every line reached the window's routing");
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_MillionLines)->Iterations(1)
    ->UseManualTime()
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum)
    ->Unit(benchmark::kMillisecond);

void BM_SixValuesASecond(benchmark::State &state)
{
    for (auto _ : state) {
        rig->settle(500);
        qint64 wall = 0;
        const qint64 cpu = rig->trickle(int(state.range(0)), &wall);
        if (rig->server.readLine().trimmed() != "done")
            state.SkipWithError("the flood server did not finish the trickle");
        state.SetIterationTime(wall / 1e9);
        state.counters["cpu_percent"] = 100.0 * double(cpu) / double(wall);
        state.counters["cpu_ms"] = cpu / 1e6;
    }
}
BENCHMARK(BM_SixValuesASecond)->Arg(20)->Iterations(1)
    ->UseManualTime()
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum)
    ->Unit(benchmark::kSecond);

// What showing one new value in a field costs: the text laid out and the field painted, in the shown
// window, without the network.
void BM_ShowValue(benchmark::State &state)
{
    Kofloc8500 *panel = rig->panel(0);
    qint64 i = 0;
    for (auto _ : state) {
        panel->updatePresentValue(QString::number(shownNumber(i++)));
        panel->showNewestValues();
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShowValue)->ComputeStatistics("min", minimum)->ComputeStatistics("max", maximum)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--flood-server") == 0)
        return floodServer(argc, argv);

    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    rig = new Rig;
    benchmark::RunSpecifiedBenchmarks();
    delete rig;
    return 0;
}
