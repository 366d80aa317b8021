// ostrelle-starsim: a STARS message server with six simulated flow controllers, for trying Ostrelle out and
// for tests. See --help.

#include "keyfile.h"
#include "simulatedbreaker.h"
#include "simulatedflowcontroller.h"
#include "starssimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both ends of the socketpair made by watchStopSignals. The signal handler writes to the first end
// and the event loop reads the second. Both stay -1 until then.
int signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    // One byte is enough, because the reader only needs to be woken, and the write result has no
    // use inside a handler.
    const char byte = 1;
    // Only async-signal-safe calls here; the event loop does the rest.
    const ssize_t written = ::write(signalPipe[0], &byte, 1);
    (void)written;
}

// SIGINT and SIGTERM end the event loop, so the program stops the way it does when it returns normally.
bool watchStopSignals(QCoreApplication &app)
{
    // If this fails, no handler is installed and the false return makes main exit with status 1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier, &app] {
        // The notifier is disabled before quitting, so bytes from later signals never call quit a
        // second time. The read only empties the socket.
        notifier->setEnabled(false);
        char byte;
        const ssize_t got = ::read(signalPipe[1], &byte, 1);
        (void)got;
        app.quit();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    // One handler serves both signals. The result is false if either installation fails.
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

// Control commands typed on stdin (or written to a FIFO that stdin is), one a line; each answer goes to
// stdout. End of input just ends the commands.
void watchCommands(QCoreApplication &app, StarsSimulator &simulator)
{
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    // The buffer keeps bytes between reads, since a read can end mid-line or carry several lines.
    // The notifier's destroyed signal frees it, and the notifier is a child of app.
    auto *pending = new QByteArray;
    QObject::connect(notifier, &QSocketNotifier::destroyed, [pending] { delete pending; });
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier, pending, &simulator] {
        char chunk[512];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // End of input or a read error disables the notifier for good. The server keeps running
        // without commands, and a closed stdin never wakes the loop again.
        if (got <= 0) {
            notifier->setEnabled(false);
            return;
        }
        // Once the 4096-byte limit below is passed with no newline, everything buffered so far is
        // thrown away.
        pending->append(chunk, int(got));
        // A line without its end that grows past any command is nonsense; drop it.
        if (pending->size() > 4096 && !pending->contains('\n'))
            pending->clear();
        int lf;
        // Each complete line, without its newline, is taken out and passed to control. A trailing
        // partial line waits for the next read: "drop H2\nret" runs "drop H2" and keeps "ret".
        while ((lf = pending->indexOf('\n')) >= 0) {
            const QString command = QString::fromLocal8Bit(pending->left(lf));
            pending->remove(0, lf + 1);
            const QString answer = simulator.control(command);
            // An empty answer prints nothing. Every answer is flushed at once, so a script reading
            // stdout through a pipe sees it immediately.
            if (!answer.isEmpty()) {
                std::printf("%s\n", qPrintable(answer));
                std::fflush(stdout);
            }
        }
    });
}

// Errors and warnings go to stderr with the program name. This keeps stdout for the "Listening on"
// line and command answers.
void fail(const QString &text)
{
    std::fprintf(stderr, "ostrelle-starsim: %s\n", qPrintable(text));
}

} // namespace

// Exit status is 2 for a bad argument or option value, 1 for a failure to write keys, load keys,
// watch signals or listen, and otherwise the event loop's status. Everything is checked and
// configured before listening starts.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ostrelle-starsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A STARS message server for trying Ostrelle out. Clients log in with the key exchange, using the key\n"
        "lists in the key folder (one file per node: NODE.key, whitespace-separated keys). Lines are routed\n"
        "between clients; \"System flgon NODE\" subscribes to a node's events. Six flow controllers are\n"
        "simulated in-process: H2_8500, NO_8500, CO_8500, C3H6_8500, O2_8500 and He_8500 (address them as\n"
        "e.g. H2_8500.1); their present value follows the set value with a first-order lag. The node \"breaker\"\n"
        "keeps a list of commands per node (setcmd, addcmd, resetcmd, listcmd, listlog) and sends it once when\n"
        "that node disconnects."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("TCP port to listen on; 0 picks a free one (default 6057)."),
                                        QStringLiteral("N"), QStringLiteral("6057"));
    const QCommandLineOption listenOption(QStringLiteral("listen"),
                                          QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                          QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption keysOption(QStringLiteral("keys"),
                                        QStringLiteral("Folder of the key files (default: the current folder)."),
                                        QStringLiteral("DIR"), QStringLiteral("."));
    const QCommandLineOption tauOption(QStringLiteral("tau"),
                                       QStringLiteral("Time constant of the flow controllers in seconds; 0 makes "
                                                      "the present value jump (default 2)."),
                                       QStringLiteral("SECONDS"), QStringLiteral("2"));
    const QCommandLineOption periodOption(QStringLiteral("period"),
                                          QStringLiteral("Update period of a moving present value in "
                                                         "milliseconds (default 200)."),
                                          QStringLiteral("MS"), QStringLiteral("200"));
    const QCommandLineOption challengeOption(QStringLiteral("challenge"),
                                             QStringLiteral("Send this number in every key exchange instead of "
                                                            "a random one (for scripted tests)."),
                                             QStringLiteral("N"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"),
                                           QStringLiteral("Log connections and every line on stderr."));
    const QCommandLineOption makeKeyOption(QStringLiteral("make-key-file"),
                                           QStringLiteral("Write a new key file with random keys and exit."),
                                           QStringLiteral("PATH"));
    const QCommandLineOption countOption(QStringLiteral("count"),
                                         QStringLiteral("Number of keys for --make-key-file (default 16)."),
                                         QStringLiteral("N"), QStringLiteral("16"));
    const QCommandLineOption stuckOption(QStringLiteral("stuck"),
                                         QStringLiteral("Make this flow controller stuck: it takes set values, but "
                                                        "its present value stays where it is (e.g. O2_8500; may be "
                                                        "given more than once)."),
                                         QStringLiteral("NODE"));
    const QCommandLineOption commandsOption(
        QStringLiteral("commands"),
        QStringLiteral("Read control commands from stdin, one a line: \"drop NODE\" takes a flow controller (or the "
                       "breaker) off the server, \"return NODE\" brings it back, \"cut NODE\" ends a logged-in client's "
                       "connection, \"mute\" makes the server stop answering, "
                       "\"unmute\" lets it go on, \"fault NODE KIND [ARGUMENT]\" makes a controller misbehave "
                       "(see --fault; \"fault NODE clear\" ends it). (SIGSTOP and SIGCONT stop and resume the whole process.)"));
    const QCommandLineOption refuseZeroOption(
        QStringLiteral("refuse-zero"),
        QStringLiteral("Make this flow controller refuse a set value of 0 with \"Er: Valve stuck.\" (e.g. H2 or "
                       "H2_8500; may be given more than once)."),
        QStringLiteral("NODE"));
    const QCommandLineOption faultOption(
        QStringLiteral("fault"),
        QStringLiteral("A fault, as the control command \"fault\" takes it: \"NODE KIND [ARGUMENT]\" with KIND one "
                       "of query-error [TEXT], late MS, refuse [TEXT], refuse-zero [TEXT], takes VALUE (e.g. "
                       "--fault \"H2 late 4000\"; may be given more than once)."),
        QStringLiteral("FAULT"));
    const QCommandLineOption noBreakerOption(QStringLiteral("no-breaker"),
                                             QStringLiteral("Run without the node \"breaker\", as a lab that does "
                                                            "not run it."));
    const QCommandLineOption refusingBreakerOption(QStringLiteral("breaker-refuses"),
                                                   QStringLiteral("The breaker answers every setcmd and addcmd "
                                                                  "with \"Er: Refused.\"."));
    const QCommandLineOption controllersOption(
        QStringLiteral("controllers"),
        QStringLiteral("Simulate these flow controllers instead of the six above, e.g. two rigs' sets: "
                       "--controllers H2_8500,NO_8500,CO_8500,C3H6_8500,O2_8500,He_8500 "
                       "--controllers H2_b,NO_b,CO_b,C3H6_b,O2_b,He_b (may be given more than once)."),
        QStringLiteral("NODE,NODE,..."));
    parser.addOptions({portOption, listenOption, keysOption, tauOption, periodOption, challengeOption,
                       verboseOption, makeKeyOption, countOption, commandsOption, stuckOption, refuseZeroOption,
                       faultOption, noBreakerOption, refusingBreakerOption, controllersOption});
    // process() answers --help and rejects unknown options by itself, exiting before any of the
    // checks below.
    parser.process(app);

    if (!parser.positionalArguments().isEmpty()) {
        fail(QStringLiteral("unexpected argument %1 (see --help)").arg(parser.positionalArguments().first()));
        return 2;
    }

    // --make-key-file runs on its own. It writes the file and exits without starting a server, and
    // --count is only checked here.
    if (parser.isSet(makeKeyOption)) {
        bool ok = false;
        const int count = parser.value(countOption).toInt(&ok);
        if (!ok || count < 1 || count > 100000) {
            fail(QStringLiteral("--count wants a number from 1 to 100000"));
            return 2;
        }
        QString error;
        if (!KeyFile::write(parser.value(makeKeyOption), count, &error)) {
            fail(error);
            return 1;
        }
        return 0;
    }

    bool ok = false;
    // Port 0 passes the check and lets the system choose a port. The chosen port is printed after
    // listening starts.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        fail(QStringLiteral("--port wants a number from 0 to 65535"));
        return 2;
    }
    QHostAddress address;
    const QString listenText = parser.value(listenOption);
    // "localhost" is accepted as a name for the IPv4 loopback. Any other text must parse as a
    // literal address.
    if (listenText == QLatin1String("localhost"))
        address = QHostAddress::LocalHost;
    else if (!address.setAddress(listenText)) {
        fail(QStringLiteral("--listen wants an IP address, not %1").arg(listenText));
        return 2;
    }
    const double tau = parser.value(tauOption).toDouble(&ok);
    // Written as !(tau >= 0.0) so that NaN fails too, since every comparison with it is false.
    if (!ok || !(tau >= 0.0)) {
        fail(QStringLiteral("--tau wants a number of seconds, 0 or more"));
        return 2;
    }
    const int period = parser.value(periodOption).toInt(&ok);
    if (!ok || period < 1) {
        fail(QStringLiteral("--period wants a number of milliseconds, 1 or more"));
        return 2;
    }
    // The value stays -1 when --challenge is not given.
    int challenge = -1;
    if (parser.isSet(challengeOption)) {
        challenge = parser.value(challengeOption).toInt(&ok);
        if (!ok || challenge < 0 || challenge > 9999) {
            fail(QStringLiteral("--challenge wants a number from 0 to 9999"));
            return 2;
        }
    }

    StarsSimulator simulator;
    // Lists are joined across repeats and split on commas, with empty items skipped:
    // "--controllers A,,B --controllers C" gives A, B, C. This runs first because --stuck and
    // --fault look nodes up among the current controllers.
    if (parser.isSet(controllersOption)) {
        QStringList controllers;
        for (const QString &list : parser.values(controllersOption))
            controllers += list.split(QLatin1Char(','), Qt::SkipEmptyParts);
        QString why;
        if (!simulator.setFlowControllerNodes(controllers, &why)) {
            fail(QStringLiteral("--controllers: %1").arg(why));
            return 2;
        }
    }
    const QStringList stuckNodes = parser.values(stuckOption);
    // Every --stuck name is checked before any is applied. A bad name exits with status 2 before
    // anything is set.
    for (const QString &node : stuckNodes) {
        if (!simulator.flowController(node)) {
            fail(QStringLiteral("--stuck wants one of %1, not %2")
                     .arg(simulator.simulatedControllerNodes().join(QStringLiteral(", ")), node));
            return 2;
        }
    }

    simulator.setVerbose(parser.isSet(verboseOption));
    for (const QString &node : stuckNodes)
        simulator.flowController(node)->setStuck(true);
    // Each --refuse-zero NODE becomes "NODE refuse-zero" and joins the --fault values. All of them
    // go through the "fault" control command, and any answer starting "error:" exits with status
    // 2.
    QStringList faults;
    for (const QString &node : parser.values(refuseZeroOption))
        faults << node + QStringLiteral(" refuse-zero");
    faults << parser.values(faultOption);
    for (const QString &fault : qAsConst(faults)) {
        const QString answer = simulator.control(QStringLiteral("fault ") + fault);
        if (answer.startsWith(QLatin1String("error:"))) {
            fail(answer);
            return 2;
        }
    }
    simulator.setTimeConstant(tau);
    simulator.setUpdatePeriod(period);
    simulator.setChallenge(challenge);
    // With --no-breaker, breaker() stays null, so setRefusing is called only when the breaker
    // exists.
    simulator.setBreakerEnabled(!parser.isSet(noBreakerOption));
    if (simulator.breaker())
        simulator.breaker()->setRefusing(parser.isSet(refusingBreakerOption));

    QString error;
    QStringList warnings;
    // A false return exits with status 1. Warnings are only printed, and the server still starts.
    if (!simulator.loadKeyDirectory(parser.value(keysOption), &error, &warnings)) {
        fail(error);
        return 1;
    }
    for (const QString &warning : qAsConst(warnings))
        fail(warning);
    const QStringList nodes = simulator.keyNodes();
    // Without key files the server still runs, but the message warns that no login can succeed.
    if (nodes.isEmpty())
        fail(QStringLiteral("no key files in %1: no client can log in").arg(parser.value(keysOption)));
    else
        std::fprintf(stderr, "ostrelle-starsim: keys for %s\n", qPrintable(nodes.join(QStringLiteral(", "))));

    if (parser.isSet(commandsOption))
        watchCommands(app, simulator);
    // Command reading and signal watching start before listen. Neither acts until app.exec() runs
    // the event loop.
    if (!watchStopSignals(app)) {
        fail(QStringLiteral("cannot watch SIGINT and SIGTERM"));
        return 1;
    }
    if (!simulator.listen(address, quint16(port))) {
        fail(QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString()).arg(port).arg(simulator.errorString()));
        return 1;
    }

    // Scripts read the chosen port from this line.
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + simulator.serverAddress().toString() + QLatin1Char(']')
        : simulator.serverAddress().toString();
    // serverPort() reports the real port, which matters when 0 was asked. An IPv6 address is
    // printed in brackets so the text before the last colon is the whole host, for example
    // "[::1]:6057".
    std::printf("Listening on %s:%u\n", qPrintable(host), unsigned(simulator.serverPort()));
    std::fflush(stdout);

    // A stop signal ends exec() through quit(), so close() runs just as after a normal return.
    const int status = app.exec();
    simulator.close();
    return status;
}
