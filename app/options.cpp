/*
 * Registers the program's command-line options on a QCommandLineParser and turns what was given
 * into an Options value. addOptions must be called before the parser processes the command line,
 * readOptions after it. readOptions checks every option into a local copy and hands it over only
 * when all pass, so on failure the caller's Options is unchanged and *error, which must not be
 * null, holds the one reason. Options not given keep the struct's defaults, the same ones
 * addOptions quotes in its help texts.
 */
#include "options.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include "nodeservice.h"

#include "safeonloss.h"

namespace {

// Each name serves both to register an option in addOptions and to look it up in readOptions, so
// the two always agree.
const QString hostName = QStringLiteral("host");
const QString portName = QStringLiteral("port");
const QString nodeName = QStringLiteral("node");
const QString keyFileName = QStringLiteral("key-file");
const QString remoteControlName = QStringLiteral("remote-control");
const QString settingsName = QStringLiteral("settings");
const QString breakerName = QStringLiteral("breaker");
const QString noBreakerName = QStringLiteral("no-breaker");

// A node name travels in the key answer and in front of lines: a blank, ">" or "." would change
// what the server reads.
bool isNodeName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        // Everything up to 0x20 (blanks and control characters) and from 0x7f on (DEL and every
        // non-ASCII character) is refused, as are ">" and "."; "rig-1" passes, "rig 1" and "ré" do
        // not.
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == QLatin1Char('>') || c == QLatin1Char('.'))
            return false;
    }
    return true;
}

} // namespace

void addOptions(QCommandLineParser &parser)
{
    // A default-built Options supplies the values the help texts quote, so help always shows the
    // struct's own initialisers.
    const Options defaults;
    parser.addOption({hostName, QCoreApplication::translate("Options", "STARS server to connect to (default %1).")
                                    .arg(defaults.host),
                      QStringLiteral("HOST")});
    parser.addOption({portName, QCoreApplication::translate("Options", "TCP port of the STARS server (default %1).")
                                    .arg(defaults.port),
                      QStringLiteral("PORT")});
    parser.addOption({nodeName, QCoreApplication::translate("Options", "Node name to log in as (default %1).")
                                    .arg(defaults.node),
                      QStringLiteral("NODE")});
    parser.addOption({keyFileName,
                      QCoreApplication::translate("Options", "Key file of the node (default: NODE.key in the "
                                                             "working folder)."),
                      QStringLiteral("FILE")});
    parser.addOption({settingsName,
                      QCoreApplication::translate("Options", "Keep this instance's settings (gas lines and their "
                                                             "controllers, recent files, remote control) in FILE, an "
                                                             "INI file, instead of the user's settings. One file per "
                                                             "rig when several run on one machine."),
                      QStringLiteral("FILE")});
    // Only registered here; readOptions takes it from positionalArguments() and refuses more than
    // one.
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QCoreApplication::translate("Options", "Parameter file to open once connected."),
                                 QStringLiteral("[FILE.par]"));
    parser.addOption({remoteControlName,
                      QCoreApplication::translate("Options", "Let these STARS nodes drive the run (Execute, Pause, "
                                                             "Resume, SetRow, SetLoops) for this session, whatever "
                                                             "Settings > Remote control holds; \"\" turns remote "
                                                             "control off. Any node may always Stop."),
                      QStringLiteral("NODE[,NODE...]")});
    parser.addOption({breakerName,
                      QCoreApplication::translate("Options", "Node of the STARS breaker that gets the safe state "
                                                             "on every login (default %1).")
                          .arg(defaults.breaker),
                      QStringLiteral("NODE")});
    // A flag without a value name: it takes no argument.
    parser.addOption({noBreakerName, QCoreApplication::translate("Options", "Leave no safe state with a breaker: "
                                                                             "if Ostrelle ends without closing, "
                                                                             "the gases keep flowing.")});
}

bool readOptions(const QCommandLineParser &parser, Options &options, QString *error)
{
    Options read;
    if (parser.isSet(hostName)) {
        // Trimmed, so a host of only blanks counts as empty and is refused.
        read.host = parser.value(hostName).trimmed();
        if (read.host.isEmpty()) {
            *error = QCoreApplication::translate("Options", "--host wants a host name or address.");
            return false;
        }
    }
    if (parser.isSet(portName)) {
        bool ok = false;
        // toUInt fails on text that is no unsigned number; a number is then held to the TCP range,
        // so "70000" reads but is refused, as is "0".
        const uint port = parser.value(portName).toUInt(&ok);
        if (!ok || port < 1 || port > 65535) {
            *error = QCoreApplication::translate("Options", "--port wants a number from 1 to 65535, not \"%1\".")
                         .arg(parser.value(portName));
            return false;
        }
        // After the range check, narrowing to 16 bits keeps the value exactly.
        read.port = quint16(port);
    }
    if (parser.isSet(nodeName)) {
        // Not trimmed: " rig" keeps its blank and isNodeName refuses it.
        read.node = parser.value(nodeName);
        if (!isNodeName(read.node)) {
            *error = QCoreApplication::translate("Options", "--node wants a node name without blanks, \">\" or "
                                                            "\".\", not \"%1\".")
                         .arg(read.node);
            return false;
        }
    }
    if (parser.isSet(keyFileName)) {
        read.keyFile = parser.value(keyFileName);
        if (read.keyFile.isEmpty()) {
            *error = QCoreApplication::translate("Options", "--key-file wants a file name.");
            return false;
        }
    }
    if (parser.isSet(settingsName)) {
        if (parser.value(settingsName).trimmed().isEmpty()) {
            *error = QCoreApplication::translate("Options", "--settings wants a file name.");
            return false;
        }
        // Absolute: the program never changes its folder, but the name is shown and logged.
        read.settingsFile = QFileInfo(parser.value(settingsName)).absoluteFilePath();
    }
    const QStringList files = parser.positionalArguments();
    // Two files given, say, stop here with "not 2"; none leaves parameterFile empty.
    if (files.size() > 1) {
        *error = QCoreApplication::translate("Options", "Give at most one parameter file, not %1.").arg(files.size());
        return false;
    }
    // Absolute now: the file is opened later, and the name goes into Open Recent.
    if (!files.isEmpty())
        read.parameterFile = QFileInfo(files.first()).absoluteFilePath();
    if (parser.isSet(remoteControlName)) {
        // Set even for blank text, which skips parsing and leaves remoteControl empty: given but
        // empty is how "" turns remote control off.
        read.remoteControlGiven = true;
        const QString text = parser.value(remoteControlName);
        QString why;
        if (!text.trimmed().isEmpty() && !NodeService::parseNodeList(text, &read.remoteControl, &why)) {
            *error = QCoreApplication::translate("Options", "--remote-control: %1").arg(why);
            return false;
        }
    }
    // Checked before either is read, so neither can override the other.
    if (parser.isSet(breakerName) && parser.isSet(noBreakerName)) {
        *error = QCoreApplication::translate("Options", "--breaker and --no-breaker exclude each other.");
        return false;
    }
    if (parser.isSet(breakerName)) {
        read.breaker = parser.value(breakerName);
        // breakerGiven tells Core to use this value instead of the stored setting stars/breaker.
        read.breakerGiven = true;
        // SafeOnLoss's own test, not isNodeName above, judges a breaker name.
        if (!SafeOnLoss::isNodeName(read.breaker)) {
            *error = QCoreApplication::translate("Options", "--breaker wants a node name of letters, digits, \"_\", "
                                                            "\"-\" and \".\", not \"%1\".")
                         .arg(read.breaker);
            return false;
        }
    }
    if (parser.isSet(noBreakerName)) {
        // An empty breaker is the Options meaning of none; breakerGiven keeps Core from falling
        // back to the stored setting.
        read.breaker.clear();
        read.breakerGiven = true;
    }
    options = read;
    return true;
}
