#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

#include "core.h"
#include "mainwindow.h"
#include "recordoptions.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    addRecordOptions(parser);
    parser.process(app);
    RecordOptions recordOptions;
    QString error;
    if (!readRecordOptions(parser, &recordOptions, &error)) {
        std::fprintf(stderr, "ostrelle: %s\n", qPrintable(error));
        return 2;
    }

    Core core;
    core.mainWindow->setRecordOptions(recordOptions);
    return app.exec();
}
