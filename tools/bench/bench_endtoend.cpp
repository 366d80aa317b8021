// Lines per second from the STARS simulator through a loopback socket, the client, and the main window's
// routing into the panels' PV and SV fields, with the window shown (run with QT_QPA_PLATFORM=offscreen where
// there is no display). Simulator and program share one thread, as the in-process tests do, so the time
// includes the simulator's writing as well.
//
// The client writes "HandleEvent" on the debug output for every event; that goes to stderr as in the
// program, so run with 2>/dev/null to keep the terminal quiet.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include "core.h"
#include "kofloc8500.h"
#include "mainwindow.h"
#include "stars.h"
#include "starssimulator.h"

namespace {

const char *const nodes[] = {"H2_8500.1", "NO_8500.1", "CO_8500.1", "C3H6_8500.1", "O2_8500.1", "He_8500.1"};

// The program as main() builds it, connected to an in-process simulator and past its start-up.
class Rig
{
public:
    Rig()
    {
        if (!dir.isValid())
            fail("no temporary folder");
        const QString keyFile = dir.filePath(QStringLiteral("Ostrelle.key"));
        QFile f(keyFile);
        if (!f.open(QIODevice::WriteOnly) || f.write("bench-key-1 bench-key-2\n") <= 0)
            fail("cannot write the key file");
        f.close();
        sim.setKeys(QStringLiteral("Ostrelle"), {QStringLiteral("bench-key-1"), QStringLiteral("bench-key-2")});
        if (!sim.listen(QHostAddress::LocalHost, 0))
            fail("the simulator cannot listen");
        core = new Core(sim.serverPort(), keyFile);
        QObject::connect(core->stars, &Stars::updatePresentValue, [this] { ++delivered; });
        QObject::connect(core->stars, &Stars::updateSettingValue, [this] { ++delivered; });
        QObject::connect(core->stars, &QStars::askIsBusy, [this] { ++marks; });

        // Start-up is over once a line sent after the panels' 24 lines and six presence subscriptions has
        // come back through.
        int startup = 0;
        const auto counting = QObject::connect(&sim, &StarsSimulator::lineReceived, [&startup] { ++startup; });
        while (startup < 30)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(counting);
        if (!sim.writeRaw(QStringLiteral("Ostrelle"), "Bench>Ostrelle IsBusy\n"))
            fail("the program did not log in");
        while (marks < 1)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    ~Rig()
    {
        delete core->mainWindow;
        delete core->stars;
        delete core;
    }

    // Sends the bytes and runs the event loop until the given number of values has reached the window.
    void push(const QByteArray &bytes, qint64 values)
    {
        const qint64 target = delivered + values;
        sim.writeRaw(QStringLiteral("Ostrelle"), bytes);
        while (delivered < target)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    QString field(const char *panel, const char *name) const
    {
        return core->mainWindow->findChild<Kofloc8500 *>(QLatin1String(panel))
            ->findChild<QLineEdit *>(QLatin1String(name))
            ->text();
    }

    [[noreturn]] static void fail(const char *why)
    {
        std::fprintf(stderr, "bench_endtoend: %s\n", why);
        std::exit(1);
    }

private:
    QTemporaryDir dir;
    StarsSimulator sim;
    Core *core = nullptr;
    qint64 delivered = 0;
    int marks = 0;
};

Rig *rig = nullptr;

// Values as the controllers write them: six significant digits, a different one on every line.
QByteArray value(int i)
{
    return QByteArray::number(10.0 + i * 0.0137, 'g', 6);
}

// Present and set values of all six controllers: replies and events in turn.
QByteArray valueLines(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        const char *word = (i % 3 == 0) ? " @GetPresentValue " : (i % 3 == 1) ? " _ChangedValue " : " @GetSettingValue ";
        bytes += QByteArray(nodes[i % 6]) + ">Ostrelle" + word + value(i) + '\n';
    }
    return bytes;
}

// Arg: lines written at once. One line at a time measures the round through the event loop for each line;
// larger batches are what a busy server's stream looks like to the client.
void BM_EndToEnd(benchmark::State &state)
{
    const int lines = int(state.range(0));
    const QByteArray bytes = valueLines(lines);
    for (auto _ : state)
        rig->push(bytes, lines);
    state.SetItemsProcessed(state.iterations() * lines);

    // He's lines (i = 5, 11, ...) are all set values; the last one must be in its SV field.
    int last = lines - 1;
    while (last >= 0 && last % 6 != 5)
        --last;
    if (last >= 0 && rig->field("He", "SV") != QString::number(value(last).toDouble(), 'g', 4))
        state.SkipWithError("the last He set value did not reach the panel");
}
BENCHMARK(BM_EndToEnd)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    rig = new Rig;
    benchmark::RunSpecifiedBenchmarks();
    delete rig;
    return 0;
}
