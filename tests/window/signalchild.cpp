// The program as it runs for an operator (Core, the window, the stop signals), started by
// tst_endbysignal against its simulator: once every line has reported, it starts a run of one row
// (O2/He 5) without asking, says "running" on stdout, and waits to be ended.
//   signalchild PORT KEYFILE LOGDIR
#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "core.h"
#include "mainwindow.h"
#include "recordoptions.h"
#include "stopsignals.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    Core core(quint16(args.at(1).toUInt()), args.at(2));
    RecordOptions options;
    options.logFolder = args.at(3);
    core.mainWindow->setRecordOptions(options);
    if (!endOnStopSignals(&core, core.mainWindow))
        return 3;

    auto *poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [&core, poll] {
        SafetyGuard &guard = core.mainWindow->safetyGuard();
        for (int i = 0; i < GasCount; ++i) {
            if (guard.flow(gasAt(i)) == LineFlow::Unknown)
                return;
        }
        poll->stop();
        PlanRow row = PlanRow::fromParameters(1, {"1", "1:00", "0", "0", "0", "0", "5", "95"});
        const GuardResult started = core.mainWindow->runEngine()->start({row});
        std::printf("%s\n", started.ok() ? "running" : qPrintable(started.message));
        std::fflush(stdout);
    });
    poll->start(20);
    return app.exec();
}
