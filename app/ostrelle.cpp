#include "ostrelle.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

#include "core.h"
#include "mainwindow.h"
#include "options.h"
#include "recordoptions.h"
#include "stopsignals.h"
#include "version.h"

int runOstrelle(QApplication &app)
{
    QApplication::setApplicationName(QStringLiteral("ostrelle"));
    QApplication::setApplicationVersion(QStringLiteral(OSTRELLE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QApplication::translate(
        "Options", "Ostrelle: gas-feed control through six mass flow controllers on a STARS server."));
    parser.addHelpOption();
    parser.addVersionOption();
    addOptions(parser);
    addRecordOptions(parser);
    // Prints help, the version or a bad option and ends the process, the usual way.
    parser.process(app);

    Options options;
    QString error;
    RecordOptions recordOptions;
    if (!readOptions(parser, options, &error) || !readRecordOptions(parser, &recordOptions, &error)) {
        std::fprintf(stderr, "ostrelle: %s\n", qPrintable(error));
        return 1;
    }

    Core core(options);
    if (core.exitCode() != 0)
        return core.exitCode();
    core.mainWindow->setRecordOptions(recordOptions);
    if (!endOnStopSignals(&core, core.mainWindow))
        std::fprintf(stderr, "ostrelle: cannot catch SIGTERM, SIGHUP and SIGINT; they end the program at once\n");
    return app.exec();
}
