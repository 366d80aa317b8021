// Plays a STARS server on loopback that sends an arbitrary byte stream, cut into arbitrary TCP
// writes, to a fresh client, and checks the client as a whole against lines cut independently from
// the stream (linecut.h):
//   - the first line is the server's number: the client answers it with its node name and the key
//     the number picks, and writes nothing else, whatever else arrives;
//   - the second line closes the key exchange: connected() comes once, as soon as it is complete
//     (a second line that refuses the key, "... Er: ...", ends the link instead; inputs that hold one
//     are skipped here, and that path is tested in tst_qstars);
//   - every later non-empty line reaches the dispatch exactly once, in order, as soon as it is
//     complete, with the record that parsing the line gives, and nothing waits in the socket but the
//     unfinished tail.
//
// Input (see linecut.h); the flags are unused. After 64 chunks the rest goes in one write, so an
// input costs a bounded number of round trips.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include "linecut.h"
#include "qstars.h"
#include "starsmessage.h"

namespace {

const QStringList keys = {QStringLiteral("k-alpha"), QStringLiteral("k-beta"), QStringLiteral("k-gamma")};
constexpr int maxChunks = 64;
constexpr int waitMs = 3000;

QCoreApplication *app = nullptr;
QTcpServer *server = nullptr;
QTemporaryDir *folder = nullptr;
QString keyFilePath;

[[noreturn]] void fail(const char *what, long long expected = 1, long long actual = 0)
{
    std::fprintf(stderr, "fuzz_client: %s: expected %lld, got %lld\n", what, expected, actual);
    std::abort();
}

// How the client's dispatch treats a record, written the same way for what the client did and for
// what it should have done.
QString entry(const char *route, const StarsMessage &m)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7").arg(QLatin1String(route), m.from, m.fromNode, m.to, m.command,
                                                     m.arguments, m.argumentList.join(QLatin1Char('|')));
}

QString expectedEntry(const QString &line)
{
    StarsMessage m;
    m.parse(line);
    if (m.type == StarsMessage::Event)
        return entry("event", m);
    if (m.type == StarsMessage::Command) {
        if (m.command == QLatin1String("hello"))
            return entry("askHello", m);
        // The server's answer to the client's keep-alive is taken by the client and goes nowhere.
        if (m.command == QLatin1String("@hello") && m.fromNode == QLatin1String("System"))
            return QString();
        if (m.command == QLatin1String("IsBusy"))
            return entry("askIsBusy", m);
        return entry("command", m);
    }
    return entry("askUnknownCommand", m);
}

class RecordingClient : public QStars
{
public:
    RecordingClient()
    {
        connect(this, &QStars::askHello, [this](const StarsMessage &m) { log << entry("askHello", m); });
        connect(this, &QStars::askIsBusy, [this](const StarsMessage &m) { log << entry("askIsBusy", m); });
        connect(this, &QStars::askHelp, [this](const StarsMessage &m) { log << entry("askHelp", m); });
        connect(this, &QStars::askUnknownCommand,
                [this](const StarsMessage &m) { log << entry("askUnknownCommand", m); });
        connect(this, &QStars::connected, [this] { ++connectedCount; });
        connect(this, &QStars::disconnected, [this] { ++disconnectedCount; });
    }

    QStringList log;
    int connectedCount = 0;
    int disconnectedCount = 0;

private:
    void handleMessageFromStars(StarsMessage message) override { log << entry("command", message); }
    void handleEventFromStars(StarsMessage message) override { log << entry("event", message); }
};

// Bytes in the kernel's queue of a socket: still to be read (SIOCINQ) or not sent yet (SIOCOUTQNSD).
int kernelQueue(const QTcpSocket *socket, unsigned long request)
{
    int bytes = 0;
    if (ioctl(int(socket->socketDescriptor()), request, &bytes) != 0)
        fail("cannot look at a socket's kernel queue");
    return bytes;
}

// Runs the event loop until the condition holds; false if it does not within waitMs.
bool waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick; // wakes the loop now and then, so the clock is looked at
    tick.start(50);
    while (!condition()) {
        if (clock.elapsed() > waitMs)
            return false;
        app->processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    app = new QCoreApplication(*argc, *argv);
    // The client reports its connection and every event on the debug output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    folder = new QTemporaryDir;
    std::atexit([] { delete folder; });
    keyFilePath = folder->filePath(QStringLiteral("Ostrelle.key"));
    QFile keyFile(keyFilePath);
    if (!keyFile.open(QIODevice::WriteOnly) || keyFile.write(keys.join(QLatin1Char('\n')).toLatin1() + '\n') < 0)
        fail("cannot write the key file");
    server = new QTcpServer;
    if (!server->listen(QHostAddress::LocalHost, 0))
        fail("cannot listen on loopback");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    linecut::Input input;
    if (!input.read(data, size))
        return 0;
    const QByteArray &stream = input.stream;

    const QVector<linecut::RawLine> raw = linecut::cutLines(stream);
    if (raw.size() >= 2 && QStars::isRefusal(raw.at(1).text))
        return 0;
    QByteArray expectedAnswer;
    if (!raw.isEmpty()) {
        const int number = raw.first().text.toInt();
        const int index = ((number % keys.size()) + keys.size()) % keys.size();
        expectedAnswer = "Ostrelle " + keys.at(index).toLatin1() + '\n';
    }
    QStringList expectedLog;
    QVector<int> logEnds; // stream offset at which each entry is due
    for (int i = 2; i < raw.size(); ++i) {
        const QString expected = raw.at(i).text.isEmpty() ? QString() : expectedEntry(raw.at(i).text);
        if (!expected.isEmpty()) {
            expectedLog << expected;
            logEnds << raw.at(i).end;
        }
    }

    RecordingClient client;
    client.nodeName = QStringLiteral("Ostrelle");
    client.serverHost = QStringLiteral("127.0.0.1");
    client.serverPort = server->serverPort();
    client.keyFile = keyFilePath;
    client.connectToStars();
    if (!waitFor([] { return server->hasPendingConnections(); }))
        fail("the client did not connect");
    QTcpSocket *peer = server->nextPendingConnection();
    // Each write goes out at once rather than wait for the client's delayed acknowledgement.
    peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto *socket = client.findChild<QTcpSocket *>();
    if (!peer || !socket)
        fail("no connection to play the server on");
    if (!waitFor([socket] { return socket->state() == QAbstractSocket::ConnectedState; }))
        fail("the client's socket did not come up");

    QByteArray answer;
    int fed = 0;
    int chunks = 0;
    int due = 0;
    int rawComplete = 0;
    while (fed < stream.size()) {
        int n = chunks < maxChunks ? input.nextChunk(size_t(chunks), stream.size() - fed) : stream.size() - fed;
        ++chunks;
        if (n == 0)
            continue;
        peer->write(stream.constData() + fed, n);
        peer->flush();
        fed += n;

        while (due < logEnds.size() && logEnds.at(due) <= fed)
            ++due;
        while (rawComplete < raw.size() && raw.at(rawComplete).end <= fed)
            ++rawComplete;
        const int consumed = rawComplete ? raw.at(rawComplete - 1).end : 0;
        // Wait until every byte written has left the kernel for the client's socket, which takes
        // them in and notifies in one go, and the client shows all that the bytes call for. A write
        // that changes nothing the client shows cannot be told from one still on its way, and
        // needs no telling: the next wait covers its bytes as well.
        const int connections = rawComplete >= 2 ? 1 : 0;
        const int answerSize = rawComplete >= 1 ? expectedAnswer.size() : 0;
        const bool settled = waitFor([&] {
            answer += peer->readAll();
            return peer->bytesToWrite() == 0 && kernelQueue(peer, SIOCOUTQNSD) == 0
                   && kernelQueue(socket, SIOCINQ) == 0 && client.log.size() >= due
                   && socket->bytesAvailable() == fed - consumed && client.connectedCount >= connections
                   && answer.size() >= answerSize;
        });
        if (client.log.size() != due)
            fail("records dispatched after a write", due, client.log.size());
        if (client.connectedCount != connections)
            fail("connected() emitted", connections, client.connectedCount);
        if (answer.size() < answerSize)
            fail("bytes of the answer to the number", answerSize, answer.size());
        if (!settled)
            fail("bytes left waiting in the client's socket", fed - consumed, socket->bytesAvailable());
    }

    if (client.log != expectedLog) {
        for (int i = 0; i < qMin(client.log.size(), expectedLog.size()); ++i) {
            if (client.log.at(i) != expectedLog.at(i)) {
                std::fprintf(stderr, "record %d: expected [%s], got [%s]\n", i, qPrintable(expectedLog.at(i)),
                             qPrintable(client.log.at(i)));
                break;
            }
        }
        fail("records dispatched", expectedLog.size(), client.log.size());
    }
    // Whatever arrived, the client answered only the number.
    socket->flush();
    peer->waitForReadyRead(0);
    answer += peer->readAll();
    if (answer != (raw.isEmpty() ? QByteArray() : expectedAnswer)) {
        std::fprintf(stderr, "client wrote [%s], expected [%s]\n", answer.constData(), expectedAnswer.constData());
        fail("bytes the client wrote", expectedAnswer.size(), answer.size());
    }
    if (client.disconnectedCount != 0)
        fail("the client lost the connection", 0, client.disconnectedCount);

    delete peer;
    return 0;
}
