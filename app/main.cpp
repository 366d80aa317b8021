#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

#include "ostrelle.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return runOstrelle(app);
}
