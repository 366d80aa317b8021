// How long the window's thread goes without turning its event loop while something heavy happens beside
// it: the longest time in which it could not repaint, take a click, move a run on or answer a node.
//
//   BM_FloodStall   a node sends 10,000 requests in one burst; every one is answered, in order. The
//                   window turns a 2 ms timer meanwhile; the longest gap between two turns is its stall.
//
// The simulator and the flooding node live in a thread of their own, so that what the window's thread
// measures is its own stall only. Run docs/performance.md's commands (QT_QPA_PLATFORM=offscreen where
// there is no display); --benchmark_repetitions=5 gives median, min and max.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core.h"
#include "mainwindow.h"
#include "scriptclient.h"
#include "simfixture.h"
#include "starssimulator.h"

namespace {

double minimum(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

double maximum(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

[[noreturn]] void fail(const char *why)
{
    std::fprintf(stderr, "bench_stall: %s\n", why);
    std::exit(1);
}

// The window's event loop, watched: a precise 2 ms timer notes the longest gap between two of its turns.
class StallWatch
{
public:
    StallWatch()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(2);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_tick.start();
    }
    // The longest gap since start(), in ms.
    double stop()
    {
        m_tick.stop();
        return m_longest / 1e6;
    }

private:
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The simulator and a node that floods Ostrelle with requests, each burst when asked for.
class FloodThread : public QThread
{
public:
    static constexpr int Requests = 10000;

    std::atomic<quint16> port{0};
    std::atomic<int> asked{0};    // bursts asked for by the window's side
    std::atomic<int> answered{0}; // bursts whose every reply came, in order
    std::atomic<bool> quit{false};
    std::atomic<bool> failed{false};

protected:
    void run() override
    {
        StarsSimulator sim;
        sim.setKeys(QStringLiteral("Ostrelle"), SimFixture::keys);
        sim.setKeys(QStringLiteral("Flood"), SimFixture::keys);
        if (!sim.listen(QHostAddress::LocalHost, 0)) {
            failed = true;
            return;
        }
        port = sim.serverPort();
        ScriptClient flood(QStringLiteral("Flood"), SimFixture::keys);
        if (!flood.login(port)) {
            failed = true;
            return;
        }
        QByteArray burst;
        for (int i = 0; i < Requests; ++i)
            burst += "Ostrelle GetRunState\n";
        burst += "Ostrelle hello";
        while (!quit) {
            const int done = answered;
            if (!QTest::qWaitFor([&] { return quit || asked > done; }, 600000) || quit)
                return;
            const int from = flood.replies().size();
            flood.send(QString::fromLatin1(burst));
            if (!QTest::qWaitFor([&] { return flood.replies().size() >= from + Requests + 1; }, 120000)) {
                failed = true;
                return;
            }
            for (int i = from; i < from + Requests; ++i) {
                if (flood.replies().at(i) != QLatin1String("Ostrelle @GetRunState Idle"))
                    failed = true;
            }
            if (flood.replies().at(from + Requests) != QLatin1String("Ostrelle @hello nice to meet you."))
                failed = true;
            answered = done + 1;
        }
    }
};

void BM_FloodStall(benchmark::State &state)
{
    SimFixture keys; // its folder and key file
    FloodThread flood;
    flood.start();
    while (flood.port == 0 && !flood.failed)
        QThread::msleep(1);
    if (flood.failed)
        fail("the flood's simulator or node did not start");
    CoreUnderTest core(new Core(flood.port, keys.keyFile()));
    if (!QTest::qWaitFor([&] { return core.window()->findChild<QLabel *>(QStringLiteral("StarsStatus"))->text()
                                      == QLatin1String("Connected"); }, 10000))
        fail("Ostrelle did not log in");
    QTest::qWait(500); // the panels' start-up exchange is over

    StallWatch watch;
    std::vector<double> stalls;
    for (auto _ : state) {
        QElapsedTimer wall;
        watch.start();
        wall.start();
        const int target = flood.answered + 1;
        flood.asked = target;
        while (flood.answered < target && !flood.failed)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(wall.nsecsElapsed() / 1e9);
        stalls.push_back(watch.stop());
        if (flood.failed) {
            state.SkipWithError("a request was not answered, or not in order");
            break;
        }
    }
    flood.quit = true;
    flood.wait();
    std::sort(stalls.begin(), stalls.end());
    state.counters["longest_stall_ms"] = stalls.empty() ? 0.0 : stalls.back();
    state.SetItemsProcessed(state.iterations() * (FloodThread::Requests + 1));
}
BENCHMARK(BM_FloodStall)->Iterations(3)
    ->UseManualTime()
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
