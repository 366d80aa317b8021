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

namespace {

void describeProgram(QCommandLineParser &parser)
{
    QCoreApplication::setApplicationName(QStringLiteral("ostrelle"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OSTRELLE_VERSION));
    parser.setApplicationDescription(QCoreApplication::translate(
        "Options", "Ostrelle: gas-feed control through six mass flow controllers on a STARS server."));
    parser.addHelpOption();
    parser.addVersionOption();
    addOptions(parser);
    addRecordOptions(parser);
}

// False, with the reason on stderr, when a value cannot be used.
bool readAll(const QCommandLineParser &parser, Options *options, RecordOptions *recordOptions)
{
    QString error;
    if (!readOptions(parser, *options, &error) || !readRecordOptions(parser, recordOptions, &error)) {
        std::fprintf(stderr, "ostrelle: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

} // namespace

int answerWithoutWindow(int &argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describeProgram(parser);
    // Qt's own options (-platform, -style, …) are known only to QApplication: a command line this parser
    // cannot read is left to the window's parser, which knows them and says what is wrong.
    const bool parsed = parser.parse(arguments);
    if (parser.isSet(QStringLiteral("version")) || parser.isSet(QStringLiteral("help"))) {
        // A core application is enough to print either; both end the process.
        QCoreApplication app(argc, argv);
        if (parser.isSet(QStringLiteral("version")))
            parser.showVersion();
        parser.showHelp(0);
    }
    if (!parsed)
        return -1;
    Options options;
    RecordOptions recordOptions;
    return readAll(parser, &options, &recordOptions) ? -1 : 1;
}

int runOstrelle(QApplication &app)
{
    QCommandLineParser parser;
    describeProgram(parser);
    // Prints help, the version or a bad option and ends the process, the usual way.
    parser.process(app);

    Options options;
    RecordOptions recordOptions;
    if (!readAll(parser, &options, &recordOptions))
        return 1;

    Core core(options);
    if (core.exitCode() != 0)
        return core.exitCode();
    core.mainWindow->setRecordOptions(recordOptions);
    if (!endOnStopSignals(&core, core.mainWindow))
        std::fprintf(stderr, "ostrelle: cannot catch SIGTERM, SIGHUP and SIGINT; they end the program at once\n");
    return app.exec();
}
