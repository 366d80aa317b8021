#ifndef OPTIONS_H
#define OPTIONS_H

#include <QString>
#include <QStringList>

class QCommandLineParser;

// What the command line chooses. The defaults are the lab's: the server on this machine, port 6057,
// the node "Ostrelle" and its key file "<node>.key" in the working folder.
struct Options
{
    QString host = QStringLiteral("localhost");
    quint16 port = 6057;
    QString node = QStringLiteral("Ostrelle");
    QString keyFile; // empty: the node name followed by ".key"
    QString parameterFile; // opened once connected, as Open would; empty: none
    // The nodes that may drive the run (--remote-control); when not given, the remembered setting holds.
    bool remoteControlGiven = false;
    QStringList remoteControl;
    // The STARS breaker that gets the safe state on every login; empty: none. Unless breakerGiven, the
    // setting "stars/breaker" decides, and "breaker" when there is none.
    QString breaker = QStringLiteral("breaker");
    bool breakerGiven = false;
    // Whether this session keeps the record file that tells the next start of an unclean end.
    bool sessionRecord = true;

    QString keyFileOrDefault() const { return keyFile.isEmpty() ? node + QStringLiteral(".key") : keyFile; }
};

// Adds the program's options (besides --help and --version) and its one argument, a parameter file,
// to the parser.
void addOptions(QCommandLineParser &parser);

// Reads the options from a parser that has processed the command line. False, with the reason, when a
// value cannot be used.
bool readOptions(const QCommandLineParser &parser, Options &options, QString *error);

#endif // OPTIONS_H
