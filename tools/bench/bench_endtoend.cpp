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
//   BM_QuietLatency    one value on a quiet link: from the server being told to write it, and from the
//                      end of the client's read of it, to the field painted with it.
//   BM_MillionLines    resident memory before and after a flood of 1,000,000 lines.
//   BM_SixValuesASecond/S   CPU used over S seconds while one value a second arrives for each controller.
//   BM_PythonFlood/N, BM_PythonSixValuesASecond/S   the same for the Python peer (python_peer.py, a PyQt5
//                      window on a Python STARS client), run beside Ostrelle against the same server: its
//                      CPU and memory are read from /proc of its process.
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

QByteArray valueLine(qint64 i, const QByteArray &to = "Ostrelle")
{
    const char *word = (i % 3 == 0) ? " @GetPresentValue " : (i % 3 == 1) ? " _ChangedValue " : " @GetSettingValue ";
    return QByteArray(nodes[i % 6]) + '>' + to + word + QByteArray::number(shownNumber(i)) + ".25\n";
}

bool feedsSettingValue(int controller)
{
    return controller % 3 == 2;
}

// --- The server process --------------------------------------------------------------------------------

// Commands on standard input, one a line; the answers go to standard output. NODE is the client the lines
// go to, Ostrelle when not given:
//   prepare FIRST COUNT [NODE]   build lines FIRST .. FIRST+COUNT-1          answers "ready"
//   send [NODE]                  write what was prepared to the client
//   trickle FIRST SECONDS [NODE] one line every 1/6 s                        answers "done" at the end
int floodServer(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    StarsSimulator sim;
    sim.setKeys(QStringLiteral("Ostrelle"), benchKeys);
    sim.setKeys(QStringLiteral("Python"), benchKeys);
    // A flood waits whole in the server's output; an answer behind it (to a keep-alive sent while a long
    // flood was being prepared) must not count the client as one that stopped reading.
    sim.setMaxPendingOutput(qint64(1) << 32);
    if (!sim.listen(QHostAddress::LocalHost, 0))
        fail("the flood server cannot listen");
    std::printf("%u\n", unsigned(sim.serverPort()));
    std::fflush(stdout);

    QByteArray prepared;
    QByteArray input;
    QTimer trickle;
    qint64 trickleNext = 0;
    qint64 trickleLeft = 0;
    QString trickleNode;
    trickle.setTimerType(Qt::PreciseTimer);
    trickle.setInterval(1000 / 6);
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        sim.writeRaw(trickleNode, valueLine(trickleNext++, trickleNode.toLatin1()));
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
            if (words.value(0) == "prepare" && words.size() >= 3) {
                const qint64 first = words.at(1).toLongLong();
                const qint64 count = words.at(2).toLongLong();
                const QByteArray to = words.value(3, "Ostrelle");
                prepared.clear();
                prepared.reserve(int(count * 40));
                for (qint64 i = first; i < first + count; ++i)
                    prepared += valueLine(i, to);
                std::printf("ready\n");
                std::fflush(stdout);
            } else if (words.value(0) == "send") {
                if (!sim.writeRaw(QString::fromLatin1(words.value(1, "Ostrelle")), prepared))
                    fail("the client is not logged in at the flood server");
                prepared.clear();
            } else if (words.value(0) == "trickle" && words.size() >= 3) {
                trickleNext = words.at(1).toLongLong();
                trickleLeft = words.at(2).toLongLong() * 6;
                trickleNode = QString::fromLatin1(words.value(3, "Ostrelle"));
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

// kB from a process's status file, /proc/self/status by default, e.g. "VmRSS:" or "VmHWM:".
double statusMB(const char *key, const QString &status = QStringLiteral("/proc/self/status"))
{
    QFile f(status);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QByteArray k(key);
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(k))
            return line.mid(k.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// The Python peer: python_peer.py, from the source tree (OSTRELLE_PYTHON_PEER names it at build time, or
// in the environment for a build of an older tree).
QString pythonPeerScript()
{
    const QByteArray fromEnvironment = qgetenv("OSTRELLE_PYTHON_PEER");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
#ifdef OSTRELLE_PYTHON_PEER
    return QStringLiteral(OSTRELLE_PYTHON_PEER);
#else
    return QString();
#endif
}

// The peer process as the benchmark sees it from outside: its CPU (user + system, every thread) and its
// memory, from /proc.
class PythonPeer
{
public:
    bool start(quint16 port, const QString &keyFile, QString *why)
    {
        const QString script = pythonPeerScript();
        if (script.isEmpty()) {
            *why = QStringLiteral("python_peer.py not given (OSTRELLE_PYTHON_PEER)");
            return false;
        }
        // Debian's own Python, where python3-pyqt5 puts PyQt5, before whatever else PATH finds first.
        QString python = QString::fromLocal8Bit(qgetenv("OSTRELLE_PYTHON"));
        if (python.isEmpty())
            python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                         : QStringLiteral("python3");
        process.setProgram(python);
        process.setArguments({script, QStringLiteral("--port"), QString::number(port), QStringLiteral("--node"),
                              QStringLiteral("Python"), QStringLiteral("--key-file"), keyFile});
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (answer() != "ready") {
            *why = QStringLiteral("the Python peer did not start (is python3-pyqt5 installed?)");
            return false;
        }
        return true;
    }

    ~PythonPeer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.closeWriteChannel();
            if (!process.waitForFinished(5000))
                process.kill();
        }
    }

    bool expect(qint64 lines)
    {
        process.write("expect " + QByteArray::number(lines) + '\n');
        process.waitForBytesWritten(5000);
        return answer() == "ok";
    }

    QByteArray answer(int ms = 120000)
    {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(ms))
                return QByteArray();
        }
        return process.readLine().trimmed();
    }

    // utime + stime of every thread, in nanoseconds (the kernel counts in ticks of 1/CLK_TCK s).
    qint64 cpuNs() const
    {
        QFile f(QStringLiteral("/proc/%1/stat").arg(process.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray stat = f.readAll();
        // The command name may hold blanks; the fields counted here come after its closing bracket.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
        return ticks * 1000000000 / sysconf(_SC_CLK_TCK);
    }

    double statusMB(const char *key) const
    {
        return ::statusMB(key, QStringLiteral("/proc/%1/status").arg(process.processId()));
    }

private:
    QProcess process;
};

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
        serverPort = quint16(port.toUInt());

        clock.start();
        core = new Core(serverPort, keyFile);
        // Counted at the router's way out; the time of arrival is taken once a read, as the client does.
#if __has_include("controllerprotocol.h")
        QObject::connect(core->stars, &Stars::valueReported, this, [this] { ++delivered; });
#else
        QObject::connect(core->stars, &Stars::updatePresentValue, this, [this] { ++delivered; });
        QObject::connect(core->stars, &Stars::updateSettingValue, this, [this] { ++delivered; });
#endif
        QObject::connect(core->stars, &QStars::linesArrived, this, [this] { lastArrival = clock.nsecsElapsed(); });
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
        delete python;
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
        qint64 arrivalToPaintedNs; // from the end of the read that held the last line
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

    // The Python peer, started at its first use; null, with the reason, where it cannot run.
    PythonPeer *pythonPeer(QString *why)
    {
        if (!python && pythonWhy.isEmpty()) {
            python = new PythonPeer;
            if (!python->start(serverPort, dir.filePath(QStringLiteral("Ostrelle.key")), &pythonWhy)) {
                delete python;
                python = nullptr;
            }
        }
        *why = pythonWhy;
        return python;
    }

    // The same flood to the Python peer; the end is the peer saying it has shown (and painted) them all.
    Result pythonFlood(PythonPeer *peer, qint64 count)
    {
        command("prepare " + QByteArray::number(next) + ' ' + QByteArray::number(count) + " Python");
        if (answer() != "ready")
            fail("the flood server did not prepare the lines");
        next += count;
        if (!peer->expect(count))
            fail("the Python peer did not take its count");
        const qint64 cpu0 = peer->cpuNs();
        const qint64 t0 = clock.nsecsElapsed();
        command("send Python");
        const bool done = peer->answer() == "done";
        const qint64 t1 = clock.nsecsElapsed();
        return {t1 - t0, peer->cpuNs() - cpu0, 0, done};
    }

    // Six lines a second to the Python peer for the given time; its CPU time meanwhile.
    qint64 pythonTrickle(PythonPeer *peer, int seconds, qint64 *wallNs)
    {
        const qint64 cpu0 = peer->cpuNs();
        const qint64 t0 = clock.nsecsElapsed();
        command("trickle " + QByteArray::number(next) + ' ' + QByteArray::number(seconds) + " Python");
        next += qint64(seconds) * 6;
        if (answer() != "done")
            fail("the flood server did not finish the trickle");
        *wallNs = clock.nsecsElapsed() - t0;
        return peer->cpuNs() - cpu0;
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
    quint16 serverPort = 0;
    PythonPeer *python = nullptr;
    QString pythonWhy;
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
    state.counters["cpu_us_per_line"] = cpu / 1e3 / double(state.iterations() * lines);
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
        // The per-line budget: the client's CPU for the whole flood, reading to painting.
        state.counters["cpu_us_per_line"] = r.cpuNs / 1e3 / 1e6;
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

void BM_PythonFlood(benchmark::State &state)
{
    QString why;
    PythonPeer *peer = rig->pythonPeer(&why);
    if (!peer) {
        state.SkipWithError(why.toUtf8().constData());
        return;
    }
    const qint64 lines = state.range(0);
    qint64 cpu = 0;
    for (auto _ : state) {
        const Rig::Result r = rig->pythonFlood(peer, lines);
        if (!r.allDelivered) {
            state.SkipWithError("the Python peer did not show every line");
            break;
        }
        state.SetIterationTime(r.wallNs / 1e9);
        cpu += r.cpuNs;
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["cpu_s_per_100k"] = cpu / 1e9 / double(state.iterations() * lines) * 1e5;
    state.counters["cpu_us_per_line"] = cpu / 1e3 / double(state.iterations() * lines);
    state.counters["peak_rss_MB"] = peer->statusMB("VmHWM:");
    state.counters["rss_MB"] = peer->statusMB("VmRSS:");
}
BENCHMARK(BM_PythonFlood)->Arg(10000)->Arg(100000)
    ->UseManualTime()
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum)
    ->Unit(benchmark::kMillisecond);

void BM_PythonSixValuesASecond(benchmark::State &state)
{
    QString why;
    PythonPeer *peer = rig->pythonPeer(&why);
    if (!peer) {
        state.SkipWithError(why.toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        qint64 wall = 0;
        const qint64 cpu = rig->pythonTrickle(peer, int(state.range(0)), &wall);
        state.SetIterationTime(wall / 1e9);
        state.counters["cpu_percent"] = 100.0 * double(cpu) / double(wall);
        state.counters["rss_MB"] = peer->statusMB("VmRSS:");
    }
}
BENCHMARK(BM_PythonSixValuesASecond)->Arg(20)->Iterations(1)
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
