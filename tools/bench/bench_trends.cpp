// The Trends window through its real code, offscreen, the plot 1200 px wide, with seven days in the
// store (run with QT_QPA_PLATFORM=offscreen where there is no display):
//
//   BM_Redraw/SPAN       one new second and a redraw of the span, painted: the store folded into the
//                        curves and the plot replotted, whether or not a pixel changed.
//   BM_RedrawNewColumn/SPAN  the same after time has moved on by a pixel column (the time axis moves
//                        with it, as in every redraw the window makes on its own for a new column; on
//                        the whole run and session the columns also widen by a second every 1200 s of
//                        session, here every few iterations, and then every column is folded again).
//                        Each span starts from the same seven days; the whole session grows to
//                        eight or nine by the end of its run.
//   BM_FoldWidened/ROWS  the store alone: every minute of the seven days folded into the columns of a
//                        1200 px plot, as the whole session does each time its columns widen.
//   BM_Idle/SPAN         CPU used over IDLE_SECONDS (default 20) while six values a second arrive and
//                        are sampled once a second, as the recorder does, with the window open on the
//                        span; SPAN -1 is the window closed.
//   BM_Memory            resident memory once seven days are in the store and the window has drawn
//                        them, and the store's own bytes.
//
// It builds against the program before the multi-resolution store as well (the store is then the
// one-day trend buffer and the spans are those the window had), for the figures before and after in
// docs/performance.md.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <qwt_plot.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <random>

#include "trendswindow.h"

#if __has_include("trendstore.h")
#include "trendstore.h"
using Store = TrendStore;
constexpr bool multiResolution = true;
#else
#include "trendbuffer.h"
using Store = TrendBuffer;
constexpr bool multiResolution = false;
#endif

namespace {

constexpr qint64 week = 7 * 24 * 3600;

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double rssMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Seven days of a run as the lines do it: a row every `rowMinutes` setting all six lines to new values
// between 0 and 100 sccm, PV following with a little noise, a marker a row. Rows of 20 minutes are a
// busy week: every line jumps 504 times, and every jump is painted.
struct Week
{
    Store store;
    qint64 rowSeconds;
    std::mt19937 random{42};
    qint64 now = QDateTime(QDate(2026, 12, 1), QTime(0, 0)).toMSecsSinceEpoch();
    std::array<double, GasCount> setting{};

    void second()
    {
        const qint64 s = now / 1000;
        if (s % rowSeconds == 0) {
            for (int i = 0; i < GasCount; ++i)
                setting[std::size_t(i)] = std::uniform_int_distribution<int>(0, 20)(random) * 5.0;
            store.addMarker(now, QStringLiteral("row %1").arg(s / rowSeconds % 15 + 1));
        }
        std::normal_distribution<double> noise(0.0, 0.05);
        for (int i = 0; i < GasCount; ++i) {
            store.setSettingValue(gasAt(i), setting[std::size_t(i)]);
            store.setPresentValue(gasAt(i), setting[std::size_t(i)] + noise(random));
        }
        store.sample(now);
        now += 1000;
    }

    explicit Week(int rowMinutes)
        : rowSeconds(rowMinutes * 60)
    {
        for (qint64 s = 0; s < week; ++s)
            second();
    }
};

Week &sevenDays(int rowMinutes = 20)
{
    static std::map<int, Week *> weeks;
    Week *&w = weeks[rowMinutes];
    if (!w)
        w = new Week(rowMinutes);
    return *w;
}

// The window as the operator has it, its plot 1200 px wide.
std::unique_ptr<TrendsWindow> openWindow(const Store &store, int span)
{
    auto window = std::make_unique<TrendsWindow>(&store);
    window->setSpan(TrendsWindow::Span(span));
    window->resize(1200, 700);
    window->show();
    QwtPlot *plot = window->findChild<QwtPlot *>();
    // The first window of the process is laid out only once it is exposed.
    QElapsedTimer waited;
    waited.start();
    while (plot->width() != 1200 && waited.elapsed() < 2000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        window->resize(window->width() + 1200 - plot->width(), 700);
    }
    if (plot->width() != 1200)
        std::fprintf(stderr, "bench_trends: the plot is %d px wide, not 1200\n", plot->width());
    return window;
}

// A redraw an iteration, each once `advance` has moved time on for the window (outside the timing
// where that is long: it is not in the counters either way).
template <typename Advance>
void timeRedraws(benchmark::State &state, Advance advance, bool pauseToAdvance)
{
    // A copy, so that every span starts from the same seven days: time moved on by the spans before
    // would have the whole session grow to eleven days, and more steps to paint, by its turn.
    Week w = sevenDays(int(state.range(1)));
    auto window = openWindow(w.store, int(state.range(0)));
    double replot = 0;
    double paint = 0;
    double widenings = 0;
    double widenedCpu = 0;
    for (auto _ : state) {
        if (pauseToAdvance)
            state.PauseTiming();
        advance(w, *window);
        if (pauseToAdvance)
            state.ResumeTiming();
        const double t0 = cpuSeconds();
#if __has_include("trendstore.h")
        // Not the first redraw, which may follow one made before the plot was laid out.
        const qint64 width = replot > 0 ? window->shownColumnWidth() : 0;
        window->replotFromStore();
        const bool widened = width != 0 && window->shownColumnWidth() != width;
#else
        const bool widened = false;
        window->redraw();
#endif
        const double t1 = cpuSeconds();
        QApplication::processEvents(); // the paint
        replot += t1 - t0;
        paint += cpuSeconds() - t1;
        if (widened) {
            widenings += 1;
            widenedCpu += cpuSeconds() - t0;
        }
    }
    // The redraws whose columns widened on their own (on the whole run and session).
    if (widenings > 0) {
        state.counters["widened"] = widenings;
        state.counters["widened_ms"] = widenedCpu * 1000 / widenings;
    }
    // CPU ms per redraw: folding the store into the curves and Qwt's replot, then the paint.
    state.counters["replot_ms"] = replot * 1000 / double(state.iterations());
    state.counters["paint_ms"] = paint * 1000 / double(state.iterations());
    state.counters["plot_px"] = window->findChild<QwtPlot *>()->width();
}

void BM_Redraw(benchmark::State &state)
{
    timeRedraws(state, [](Week &w, TrendsWindow &) { w.second(); }, false);
}

#if __has_include("trendstore.h")
void BM_RedrawNewColumn(benchmark::State &state)
{
    timeRedraws(state, [](Week &w, TrendsWindow &window) {
        for (qint64 s = qMax<qint64>(1, window.shownColumnWidth() / 1000); s > 0; --s)
            w.second();
    }, true);
}
#endif

#if __has_include("trendstore.h")
void BM_FoldWidened(benchmark::State &state)
{
    const Week &w = sevenDays(int(state.range(0)));
    const qint64 from = w.store.oldestTime();
    const qint64 to = w.store.newest().time;
    const qint64 width = TrendStore::columnWidth(from, to, 1200);
    std::size_t points = 0;
    for (auto _ : state) {
        const TrendStore::Folds folds = w.store.foldAllEntries(TrendStore::Minutes, from, to + 1, width);
        points = 0;
        for (const QVector<QPointF> &curve : folds)
            points += std::size_t(curve.size());
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = double(points);
}
#endif

void BM_Idle(benchmark::State &state)
{
    const int seconds = qEnvironmentVariableIsSet("IDLE_SECONDS") ? qEnvironmentVariableIntValue("IDLE_SECONDS") : 20;
    Week &w = sevenDays(int(state.range(1)));
    std::unique_ptr<TrendsWindow> window;
    if (state.range(0) >= 0)
        window = openWindow(w.store, int(state.range(0)));

    for (auto _ : state) {
        // As the program does: values stored as they come, six a second; a sample a second.
        QTimer values;
        values.setTimerType(Qt::PreciseTimer);
        values.setInterval(1000 / 6);
        int line = 0;
        std::normal_distribution<double> noise(0.0, 0.05);
        QObject::connect(&values, &QTimer::timeout, [&] {
            const int i = line++ % GasCount;
            w.store.setPresentValue(gasAt(i), w.setting[std::size_t(i)] + noise(w.random));
        });
        QTimer sampler;
        sampler.setInterval(1000);
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            w.store.sample(w.now);
            w.now += 1000;
        });
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        QElapsedTimer wall;
        const double cpu0 = cpuSeconds();
        wall.start();
        values.start();
        sampler.start();
        loop.exec();
        const double cpu = cpuSeconds() - cpu0;
        state.counters["cpu_percent"] = cpu / (double(wall.elapsed()) / 1000.0) * 100.0;
        state.SetIterationTime(double(wall.elapsed()) / 1000.0);
    }
    if (window)
        state.counters["replots"] = window->replotCount();
}

void BM_Memory(benchmark::State &state)
{
    Week &w = sevenDays();
    auto window = openWindow(w.store, int(TrendsWindow::WholeSession));
    window->redraw();
    QApplication::processEvents();
    for (auto _ : state)
        benchmark::DoNotOptimize(rssMegabytes());
    state.counters["rss_MB"] = rssMegabytes();
    state.counters["store_MB"] = double(w.store.storageBytes()) / 1e6;
    state.counters["samples"] = w.store.size();
}

// Every span of the window, in a busy week (rows of 20 minutes) and a calm one (rows of 4 hours).
void spans(benchmark::internal::Benchmark *b)
{
    for (int rowMinutes : {20, 240}) {
        for (int span = 0; span <= int(TrendsWindow::WholeSession); ++span)
            b->Args({span, rowMinutes});
    }
}

void idleSpans(benchmark::internal::Benchmark *b)
{
    b->Args({-1, 20});
    spans(b);
}

} // namespace

BENCHMARK(BM_Memory)->Iterations(1);
BENCHMARK(BM_Redraw)->Apply(spans)->Unit(benchmark::kMillisecond)->MinTime(1.0);
#if __has_include("trendstore.h")
BENCHMARK(BM_RedrawNewColumn)->Apply(spans)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FoldWidened)->Arg(20)->Arg(240)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_Idle)->Apply(idleSpans)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::printf("store: %s\n", multiResolution ? "seconds for a day, minutes for 31 days" : "one day of seconds");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
