/*
 * Drives the Stars client end to end against a loopback QTcpServer that each test plays by hand:
 * the key exchange, line reading and dispatch to signals, the lines it writes, lost links, retry
 * back-off, keep-alive and the key-file checks. A message handler stays installed for the whole
 * run and collects every logged text into debugLog, which init empties before each test and
 * several tests compare word for word while the "ostrelle.stars.debug" rule is on. Link covers the
 * common path of key file, accept, handshake and drain, and records each signal it sees into its
 * log; Peer plays the exchanges Link does not, such as refused keys, silence and retries.
 * readStarsLine is also driven directly through a QBuffer fed in chunks. Timers are reached
 * through the client's accessors and fired early with start(0) rather than waited out.
 */
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "files.h"
#include "stars.h"
#include "starslog.h"

namespace {

// Every text the program logs during a test lands here, whatever its type or category, because
// captureDebug takes all of them.
QStringList debugLog;
// The handler QtTest had installed, put back by cleanupTestCase.
QtMessageHandler testLibHandler = nullptr;

// Keeps the text only and passes nothing on to the previous handler, so captured messages do not
// show in the test output.
void captureDebug(QtMsgType, const QMessageLogContext &, const QString &text)
{
    debugLog.append(text);
}

// Three keys, one per line; the number the server sends picks one of them.
const QByteArray ThreeKeys = "k-alpha\nk-beta\nk-gamma\n";

// One client against a loopback server that the test plays. Every record the client hands on is
// written to `log`, in the order the signals fired, as "<signal> <fromNode> <command> <arguments>".
class Link
{
public:
    // All recorders are connected before any link exists, so no signal from the key exchange
    // onward escapes the log; both spellings of the unknown-command signal are recorded apart,
    // because rows check which one fired.
    Link()
    {
        client.nodeName = QStringLiteral("Ostrelle");
        client.serverHost = QStringLiteral("127.0.0.1");
        record(&QStars::askHello, "askHello");
        record(&QStars::askIsBusy, "askIsBusy");
        record(&QStars::askHelp, "askHelp");
        record(&QStars::askUnknownCommand, "askUnknownCommand");
        record(&Stars::AskUnknownCommand, "AskUnknownCommand");
        recordValues();
    }

    // Writes the key file, starts the client and accepts its connection.
    bool open(const QByteArray &keyFileBytes)
    {
        // The key file lives in the Link's own temporary folder and goes away with it.
        const QString keyFile = dir.filePath(QStringLiteral("Ostrelle.key"));
        if (!dir.isValid() || !writeFileBytes(keyFile, keyFileBytes))
            return false;
        // Port 0 lets the system pick a free port, which is then read back for the client.
        if (!server.listen(QHostAddress::LocalHost, 0))
            return false;
        client.keyFile = keyFile;
        client.serverPort = server.serverPort();
        client.connectToStars();
        // qWaitFor runs the event loop, which the client needs to connect at all; after 5 s open
        // gives up with false.
        if (!QTest::qWaitFor([this] { return server.hasPendingConnections(); }, 5000))
            return false;
        peer = server.nextPendingConnection();
        // The client's socket is found as its child, for tests that watch its readyRead or its
        // unsent bytes; open fails if either socket is missing.
        socket = client.findChild<QTcpSocket *>();
        return peer && socket;
    }

    // One line the client wrote, line feed included; empty if none came.
    QByteArray readLine()
    {
        // Waits up to 5 s for a whole line.
        if (!QTest::qWaitFor([this] { return peer->canReadLine(); }, 5000))
            return QByteArray();
        return peer->readLine();
    }

    // Plays the usual exchange: sends number 1, takes the key line without checking it, answers
    // "Welcome" and waits until connected has fired exactly once.
    bool handshake(const QByteArray &keyFileBytes = ThreeKeys)
    {
        if (!open(keyFileBytes))
            return false;
        peer->write("1\n");
        if (readLine().isEmpty())
            return false;
        peer->write("Welcome\n");
        return QTest::qWaitFor([this] { return connectedSpy.count() == 1; }, 5000);
    }

    // Writes bytes as a TCP segment of their own and returns once the client has been notified.
    bool writeSegment(const QByteArray &bytes)
    {
        // The spy exists before the write, so a notification that comes at once is not missed;
        // flush pushes the bytes out before the wait, so the next part is written only after this
        // one arrived.
        QSignalSpy ready(socket, &QIODevice::readyRead);
        peer->write(bytes);
        peer->flush();
        return ready.wait(5000);
    }

    // Returns once the client has dispatched everything written so far: a last line that only
    // AskUnknownCommand reports marks the end, and is taken off the log again.
    bool drain()
    {
        // "@End" is a reply no handler knows, so it reaches AskUnknownCommand with empty
        // arguments, hence the trailing blank; the client dispatches in order, so once it is last
        // in the log everything before it has been dispatched. The 20 s allow for floods.
        const QString end = QStringLiteral("AskUnknownCommand End @End ");
        peer->write("End>Ostrelle @End\n");
        if (!QTest::qWaitFor([&] { return !log.isEmpty() && log.constLast() == end; }, 20000))
            return false;
        // The marker is not part of what the test wrote, so comparisons never see it.
        log.removeLast();
        return true;
    }

    QTemporaryDir dir;
    QTcpServer server;
    Stars client;
    // Declared after client, from which it is built; members are built in declaration order, so
    // moving it above client would spy on an object not yet built.
    QSignalSpy connectedSpy{&client, &QStars::connected};
    // Owned by server, as QTcpServer makes the sockets it hands out its children.
    QTcpSocket *peer = nullptr;
    QTcpSocket *socket = nullptr; // the client's
    QStringList log;

private:
    // A value as the line said it: "updatePresentValue H2_8500 _ChangedValue 12.7".
    void recordValues()
    {
        QObject::connect(&client, &Stars::valueReported, [this](const ControllerProtocol::Value &v) {
            // The wire word is rebuilt from the flags: an event is always shown as _ChangedValue,
            // otherwise the setting flag picks the query; QString::number's default six
            // significant digits keep 12.7 as 12.7.
            const char *name = v.setting ? "updateSettingValue" : "updatePresentValue";
            const char *word = v.event ? "_ChangedValue" : v.setting ? "@GetSettingValue" : "@GetPresentValue";
            log.append(QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(name), v.node.toString(), QLatin1String(word),
                                                         QString::number(v.value)));
        });
    }

    template <typename Signal>
    void record(Signal signal, const char *name)
    {
        // Empty arguments still leave the separating blank, which is why many expected entries end
        // in one.
        QObject::connect(&client, signal, [this, name](const StarsMessage &m) {
            log.append(QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(name), m.fromNode, m.command, m.arguments));
        });
    }
};

// The lines a reader takes from the stream arriving in chunks; with a scan, as the client reads, remembering
// how far a waiting line was searched.
QStringList linesOf(const QByteArray &stream, int chunk, bool remember)
{
    // The buffer is opened read-only yet grown through buffer(): QBuffer reads from that array, so
    // appended bytes become readable.
    QBuffer buffer;
    buffer.open(QIODevice::ReadOnly);
    StarsLineScan scan;
    QStringList lines;
    QString line;
    for (int at = 0; at < stream.size(); at += chunk) {
        // Each chunk is appended and every line it completes is read before the next chunk, so an
        // unfinished line waits in the buffer across chunks.
        buffer.buffer().append(stream.mid(at, chunk));
        // remember picks the overload that keeps a StarsLineScan between calls, as the client
        // reads.
        while (remember ? readStarsLine(&buffer, line, scan) : readStarsLine(&buffer, line))
            lines.append(line);
    }
    return lines;
}

} // namespace

class tst_QStars : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void keyExchange_data();
    void keyExchange();
    void connectedOnceAndBufferedLinesFollow();
    void dispatch_data();
    void dispatch();
    void writtenLines_data();
    void writtenLines();
    void lineSplitAcrossWrites_data();
    void lineSplitAcrossWrites();
    void oneWrite_data();
    void oneWrite();
    void readerIgnoresChunking();
    void badInputStream();
    void debugTextsOffByDefault();
    void lostConnection();
    void floodBeforeClose();
    void keyFileError_data();
    void keyFileError();
    void refusedKey();
    void lostDuringKeyExchange();
    void silentServerTimesOut();
    void unreachableBacksOff();
    void keepAlive();
    void reconnectsWithoutLeaks();
    void quietByDefault();
};

void tst_QStars::initTestCase()
{
    // Registered so QSignalSpy can hold these arguments and invokeMethod can pass a StarsMessage
    // by name.
    qRegisterMetaType<StarsMessage>();
    qRegisterMetaType<QStars::LinkState>();
    // The link's debug output is off by default; these tests read it.
    QLoggingCategory::setFilterRules(QStringLiteral("ostrelle.stars.debug=true"));
    // Installed once for the whole run; init only empties what it collects.
    testLibHandler = qInstallMessageHandler(captureDebug);
    // The client's debug texts are checked word for word; they are off unless turned on.
    QLoggingCategory::setFilterRules(QStringLiteral("ostrelle.stars.debug=true"));
}

void tst_QStars::cleanupTestCase()
{
    qInstallMessageHandler(testLibHandler);
}

void tst_QStars::init()
{
    debugLog.clear();
}

void tst_QStars::keyExchange_data()
{
    QTest::addColumn<QByteArray>("keyFile");
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QByteArray>("key");

    // Keys may be separated by blanks, tabs, CR and empty lines alike.
    const QByteArray blanks = "k-alpha k-beta\tk-gamma";
    const QByteArray mixed = "\t k-alpha\r\n\n  k-beta \t\t k-gamma \n\n";

    // The number picks a key modulo the key count: 7 of 3 leaves 1, the second key, and 3 wraps to
    // 0, the first.
    QTest::newRow("7 of 3, one per line") << ThreeKeys << QByteArray("7\n") << QByteArray("k-beta");
    QTest::newRow("7 of 3, blanks and tabs") << blanks << QByteArray("7\n") << QByteArray("k-beta");
    QTest::newRow("7 of 3, mixed, CRLF") << mixed << QByteArray("7\r\n") << QByteArray("k-beta");
    QTest::newRow("2, blanks and tabs") << blanks << QByteArray("2\n") << QByteArray("k-gamma");
    QTest::newRow("3 wraps to the first") << ThreeKeys << QByteArray("3\n") << QByteArray("k-alpha");
    // A number that does not read as a 32-bit integer picks the first key.
    QTest::newRow("non-numeric") << ThreeKeys << QByteArray("abc\n") << QByteArray("k-alpha");
    QTest::newRow("not an integer") << ThreeKeys << QByteArray("7.5\n") << QByteArray("k-alpha");
    QTest::newRow("beyond 32 bits") << ThreeKeys << QByteArray("2147483648\n") << QByteArray("k-alpha");
    // Negative numbers count from the end: -1 is the last key and -2 the second of three;
    // -2147483648 leaves remainder -2 in C++, which is again the second key.
    QTest::newRow("-1") << ThreeKeys << QByteArray("-1\n") << QByteArray("k-gamma");
    QTest::newRow("-2") << ThreeKeys << QByteArray("-2\n") << QByteArray("k-beta");
    QTest::newRow("lowest int") << ThreeKeys << QByteArray("-2147483648\n") << QByteArray("k-beta");
    // With a single key every number picks it.
    QTest::newRow("one key") << QByteArray("k-only\n") << QByteArray("5\n") << QByteArray("k-only");
}

void tst_QStars::keyExchange()
{
    QFETCH(QByteArray, keyFile);
    QFETCH(QByteArray, number);
    QFETCH(QByteArray, key);

    Link link;
    QVERIFY(link.open(keyFile));
    // The key line is "<node> <key>", and connected waits for the server's answer, not for the key
    // being sent.
    link.peer->write(number);
    QCOMPARE(link.readLine(), QByteArray("Ostrelle " + key + "\n"));
    QCOMPARE(link.connectedSpy.count(), 0);

    link.peer->write("Welcome\n");
    QVERIFY(link.connectedSpy.wait());

    // The first debug text names host, port and node as given.
    QCOMPARE(debugLog.value(0), QStringLiteral("Connecting Stars Server [127.0.0.1] [%1] as [Ostrelle]")
                                    .arg(link.server.serverPort()));
    QVERIFY(debugLog.contains(QStringLiteral("Exchaging key [Ostrelle]")));
    // No debug text may carry a key, and every key here starts with "k-".
    for (const QString &message : qAsConst(debugLog))
        QVERIFY2(!message.contains(QLatin1String("k-")), qPrintable(message));
}

void tst_QStars::connectedOnceAndBufferedLinesFollow()
{
    Link link;
    QVERIFY(link.open(ThreeKeys));
    // The key line is only awaited, not checked, here.
    link.peer->write("5\n");
    QVERIFY(!link.readLine().isEmpty());

    int dispatchedWhenConnected = -1;
    // Counts the log entries dispatched by the time connected fires.
    QObject::connect(&link.client, &QStars::connected, [&] { dispatchedWhenConnected = link.log.size(); });

    // The answer to the key looks like a message, but it only closes the exchange.
    link.peer->write("H2_8500.1>Ostrelle @GetPresentValue 9\n"
                     "H2_8500.1>Ostrelle @GetPresentValue 1.5\n"
                     "term2>Ostrelle hello\n");
    // The first line after the key closes the exchange and is not dispatched, though it reads like
    // a value; the two after it are dispatched only after connected, whose slot saw an empty log.
    QVERIFY(link.connectedSpy.wait());
    QCOMPARE(dispatchedWhenConnected, 0);
    // Dispatched within the same notification: no further data arrives to trigger another.
    QCOMPARE(link.log, (QStringList{QStringLiteral("updatePresentValue H2_8500 @GetPresentValue 1.5"),
                                    QStringLiteral("askHello term2 hello ")}));

    // A later "Welcome" is an ordinary unknown command and does not fire connected again.
    link.peer->write("H2_8500.1>Ostrelle _ChangedValue 2\nS>Ostrelle Welcome\n");
    QVERIFY(link.drain());
    QCOMPARE(link.connectedSpy.count(), 1);
    QCOMPARE(link.log.mid(2), (QStringList{QStringLiteral("updatePresentValue H2_8500 _ChangedValue 2"),
                                           QStringLiteral("AskUnknownCommand S Welcome ")}));
}

void tst_QStars::dispatch_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("log");
    // handleEvent says whether the "HandleEvent" debug text appears, which it does for each line
    // whose command starts with "_", known or not.
    QTest::addColumn<bool>("handleEvent");

    auto one = [](const char *entry) { return QStringList{QString::fromLatin1(entry)}; };

    QTest::newRow("present value") << QByteArray("H2_8500.1>Ostrelle @GetPresentValue 12.5")
                                   << one("updatePresentValue H2_8500 @GetPresentValue 12.5") << false;
    QTest::newRow("setting value") << QByteArray("H2_8500.1>Ostrelle @GetSettingValue 20")
                                   << one("updateSettingValue H2_8500 @GetSettingValue 20") << false;
    QTest::newRow("value change event") << QByteArray("H2_8500.1>Ostrelle _ChangedValue 12.7")
                                        << one("updatePresentValue H2_8500 _ChangedValue 12.7") << true;
    // Events other than _ChangedValue are dropped without a signal, even one named like the hello
    // request.
    QTest::newRow("other event") << QByteArray("H2_8500.1>Ostrelle _Flowing 1") << QStringList() << true;
    QTest::newRow("event named hello") << QByteArray("term2>Ostrelle _hello") << QStringList() << true;
    QTest::newRow("other reply") << QByteArray("H2_8500.1>Ostrelle @GetValue 12.5")
                                 << one("AskUnknownCommand H2_8500 @GetValue 12.5") << false;
    // hello and IsBusy are matched with their case; help and other spellings reach
    // AskUnknownCommand, so askHelp is not fired for these lines.
    QTest::newRow("hello") << QByteArray("term2>Ostrelle hello") << one("askHello term2 hello ") << false;
    QTest::newRow("IsBusy") << QByteArray("term2>Ostrelle IsBusy 1") << one("askIsBusy term2 IsBusy 1") << false;
    QTest::newRow("help") << QByteArray("term2>Ostrelle help") << one("AskUnknownCommand term2 help ") << false;
    QTest::newRow("Hello") << QByteArray("term2>Ostrelle Hello") << one("AskUnknownCommand term2 Hello ") << false;
    QTest::newRow("isbusy") << QByteArray("term2>Ostrelle isbusy") << one("AskUnknownCommand term2 isbusy ")
                            << false;
    // Without ">", askUnknownCommand gets the whole line as arguments with empty sender and
    // command; with ">" but no blank after it, the sender is set and the command stays empty.
    QTest::newRow("no gt") << QByteArray("no separator here") << one("askUnknownCommand   no separator here")
                           << false;
    QTest::newRow("no blank after gt") << QByteArray("System>Ostrelle")
                                       << one("askUnknownCommand System  System>Ostrelle") << false;
    // Leading, doubled and tab blanks collapse and the CR goes, so the line reads as the plain
    // one.
    QTest::newRow("blanks, tab and CR") << QByteArray("  H2_8500.1>Ostrelle   @GetPresentValue\t12.5 \r")
                                        << one("updatePresentValue H2_8500 @GetPresentValue 12.5") << false;
}

void tst_QStars::dispatch()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, log);
    QFETCH(bool, handleEvent);

    Link link;
    QVERIFY(link.handshake());
    debugLog.clear();

    link.peer->write(QByteArray(line + '\n'));
    QVERIFY(link.drain());
    QCOMPARE(link.log, log);
    QCOMPARE(debugLog.contains(QStringLiteral("HandleEvent")), handleEvent);
    // No request is answered.
    QCOMPARE(link.socket->bytesToWrite(), qint64(0));
    QCOMPARE(link.peer->bytesAvailable(), qint64(0));
}

void tst_QStars::writtenLines_data()
{
    // "call" picks sendMessage, the SendEventToStars slot or replyMessage; "received" is the
    // message replied to, and "debug" the one text the call logs, if any.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("debug");

    QTest::newRow("send") << "send" << QString() << "He_8500.1 GetSettingValue"
                          << QByteArray("He_8500.1 GetSettingValue\n")
                          << "[He_8500.1 GetSettingValue] is being sent to Stars";
    // Text goes out as Latin-1: characters within Latin-1 become single bytes, and every other
    // character becomes one "?", even one outside 16 bits.
    QTest::newRow("send latin-1") << "send" << QString() << QString::fromUtf8("A Note 20\xc2\xb0" "C caf\xc3\xa9")
                                  << QByteArray("A Note 20\xb0" "C caf\xe9\n")
                                  << QString::fromUtf8("[A Note 20\xc2\xb0" "C caf\xc3\xa9] is being sent to Stars");
    // The byte literal is split so that two question marks followed by "!" never stand together in
    // the source, where they would form a trigraph.
    QTest::newRow("send euro, omega") << "send" << QString() << QString::fromUtf8("A Note \xe2\x82\xac\xce\xa9!")
                                      << QByteArray("A Note ?" "?!\n")
                                      << QString::fromUtf8("[A Note \xe2\x82\xac\xce\xa9!] is being sent to Stars");
    QTest::newRow("send beyond 16 bits") << "send" << QString() << QString::fromUtf8("A Note \xf0\x9f\x98\x80!")
                                         << QByteArray("A Note ?!\n")
                                         << QString::fromUtf8("[A Note \xf0\x9f\x98\x80!] is being sent to Stars");
    // Each LF and CR in the text becomes a blank, so one call never writes more than one line.
    QTest::newRow("send line breaks") << "send" << QString() << "A SetFlowRate 1\nSystem x\r"
                                      << QByteArray("A SetFlowRate 1 System x \n")
                                      << "[A SetFlowRate 1 System x ] is being sent to Stars";
    // An event goes out as "Ostrelle>System <text>".
    QTest::newRow("event") << "event" << QString() << "_Started 1" << QByteArray("Ostrelle>System _Started 1\n")
                           << "[Ostrelle>System _Started 1] is being sent to Stars";
    // A reply swaps sender and receiver with their suffixes, puts "@" before the command and the
    // text after the arguments; with no arguments two blanks remain. Replies log nothing.
    QTest::newRow("reply") << "reply" << "term2.1>Ostrelle.x GetValue a b" << "5"
                           << QByteArray("Ostrelle.x>term2.1 @GetValue a b 5\n") << QString();
    QTest::newRow("reply, no arguments") << "reply" << "term2>Ostrelle hello" << "ok"
                                         << QByteArray("Ostrelle>term2 @hello  ok\n") << QString();
}

void tst_QStars::writtenLines()
{
    QFETCH(QString, call);
    QFETCH(QString, received);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, debug);

    Link link;
    QVERIFY(link.handshake());
    debugLog.clear();

    if (call == QLatin1String("send")) {
        link.client.sendMessage(text);
    } else if (call == QLatin1String("event")) {
        // Called by name, so these slots must stay reachable through the meta-object; a false
        // return means the name or the argument types no longer match.
        QVERIFY(QMetaObject::invokeMethod(&link.client, "SendEventToStars", Q_ARG(QString, text)));
    } else {
        StarsMessage message;
        message.parse(received);
        QVERIFY(QMetaObject::invokeMethod(&link.client, "replyMessage", Q_ARG(StarsMessage, message),
                                          Q_ARG(QString, text)));
    }

    // Exactly one line is written, and nothing after it.
    QCOMPARE(link.readLine(), bytes);
    QCOMPARE(link.peer->bytesAvailable(), qint64(0));
    QCOMPARE(debugLog, debug.isEmpty() ? QStringList() : QStringList{debug});
}

void tst_QStars::lineSplitAcrossWrites_data()
{
    QTest::addColumn<QByteArrayList>("parts");
    QTest::addColumn<QStringList>("log");

    const QString present = QStringLiteral("updatePresentValue H2_8500 @GetPresentValue 12.5");
    // Cuts fall inside the sender, inside a command word and the number, and between CR and LF;
    // the last row ends one line and starts another in the same write.
    QTest::newRow("inside the sender") << QByteArrayList{"H2_85", "00.1>Ostrelle @GetPresentValue 12.5\n"}
                                       << QStringList{present};
    QTest::newRow("three pieces") << QByteArrayList{"H2_8500.1>Ostrelle @GetPre", "sentValue 12", ".5\n"}
                                  << QStringList{present};
    QTest::newRow("between CR and LF") << QByteArrayList{"H2_8500.1>Ostrelle @GetPresentValue 12.5\r", "\n"}
                                       << QStringList{present};
    QTest::newRow("one line and a half") << QByteArrayList{"A>Ostrelle @GetSettingValue 1\nH2_8", "500.1>Ostrelle "
                                                                                                 "_ChangedValue 3\n"}
                                         << QStringList{QStringLiteral("updateSettingValue A @GetSettingValue 1"),
                                                        QStringLiteral("updatePresentValue H2_8500 _ChangedValue 3")};
}

void tst_QStars::lineSplitAcrossWrites()
{
    QFETCH(QByteArrayList, parts);
    QFETCH(QStringList, log);

    Link link;
    QVERIFY(link.handshake());
    // Each part is written and noticed before the next, so the client must keep an unfinished line
    // between notifications.
    for (const QByteArray &part : qAsConst(parts))
        QVERIFY(link.writeSegment(part));
    QVERIFY(link.drain());
    QCOMPARE(link.log, log);
}

void tst_QStars::oneWrite_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("three lines, in order")
        << QByteArray("H2_8500.1>Ostrelle @GetPresentValue 1\n"
                      "O2_8500.1>Ostrelle @GetSettingValue 2\n"
                      "He_8500.1>Ostrelle _ChangedValue 3\n")
        << QStringList{QStringLiteral("updatePresentValue H2_8500 @GetPresentValue 1"),
                       QStringLiteral("updateSettingValue O2_8500 @GetSettingValue 2"),
                       QStringLiteral("updatePresentValue He_8500 _ChangedValue 3")};
    // Empty and blank-only lines are skipped and must not hold back the lines after them.
    QTest::newRow("empty lines do not stall")
        << QByteArray("\n \t \r\n\nH2_8500.1>Ostrelle @GetPresentValue 4\n\nA>Ostrelle hello\n")
        << QStringList{QStringLiteral("updatePresentValue H2_8500 @GetPresentValue 4"),
                       QStringLiteral("askHello A hello ")};

    const QString unknown = QStringLiteral("askUnknownCommand   ");
    // A line longer than the limit comes out in pieces of StarsMaxLineBytes, here 4095, 4095 and
    // 1810 for 10000 bytes; having no ">", each piece reads as an unknown command.
    QTest::newRow("over-long line in pieces")
        << QByteArray(QByteArray(10000, 'x') + "\nH2_8500.1>Ostrelle @GetPresentValue 5\n")
        << QStringList{unknown + QString(4095, 'x'), unknown + QString(4095, 'x'), unknown + QString(1810, 'x'),
                       QStringLiteral("updatePresentValue H2_8500 @GetPresentValue 5")};

    // A reply the router hands on as it came, so the log shows the whole line.
    QByteArray full = "H2_8500.1>Ostrelle @GetValue 6 ";
    // The padding brings the line to exactly StarsMaxLineBytes before its line feed, the longest
    // line that still reads whole.
    const int padding = StarsMaxLineBytes - full.size();
    full.append(padding, 'p');
    QTest::newRow("4095 bytes and the line feed")
        << QByteArray(full + '\n')
        << QStringList{QStringLiteral("AskUnknownCommand H2_8500 @GetValue 6 ") + QString(padding, 'p')};
}

void tst_QStars::oneWrite()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, log);

    Link link;
    QVERIFY(link.handshake());
    QVERIFY(link.writeSegment(bytes));
    // Everything written has arrived, so nothing more will notify the client: what it has not read by
    // now it would never read.
    QTRY_COMPARE(link.log, log);
    // The drain then brings a notification of its own and shows that nothing further was
    // dispatched.
    QVERIFY(link.drain());
    QCOMPARE(link.log, log);
}

void tst_QStars::readerIgnoresChunking()
{
    // The stream mixes LF and CR LF, a line of only CR, doubled blanks and a tab, an over-long
    // line, a NUL inside a line and an unfinished last line.
    QByteArray stream = "A>B C 1\n\r\n  D>E  F\t2 \r\n";
    stream += QByteArray(5000, 'y');
    stream += "\nG>H I";
    stream += '\0';
    stream += "J\nK>L M";
    // The CR-only line reads empty; the 5000 bytes split as 4095 and 905; the NUL ends "G>H I" and
    // the rest up to the line feed is dropped; "K>L M" has no line feed and is not read.
    const QStringList whole{QStringLiteral("A>B C 1"), QString(), QStringLiteral("D>E F 2"), QString(4095, 'y'),
                            QString(905, 'y'), QStringLiteral("G>H I")};

    for (bool remember : {false, true}) {
        // Chunk sizes straddle 256 and the 4095-byte limit, from single bytes to the whole stream
        // at once, each with and without a kept scan.
        for (int chunk : {1, 2, 3, 5, 7, 64, 255, 256, 257, 4094, 4095, 4096, 4097, int(stream.size())})
            QVERIFY2(linesOf(stream, chunk, remember) == whole,
                     qPrintable(QStringLiteral("chunks of %1, %2").arg(chunk).arg(remember ? "scan kept" : "afresh")));
    }

    // A scan that outlived the bytes it searched, as when someone else took them: fewer bytes wait now
    // than were searched, so they are searched again from the start.
    {
        QBuffer buffer;
        buffer.open(QIODevice::ReadOnly);
        StarsLineScan scan;
        QString line;
        buffer.buffer() = QByteArray(300, 'z');
        // 300 bytes and no line feed: the scan now remembers having searched them.
        QVERIFY(!readStarsLine(&buffer, line, scan));
        // Reading the bytes here takes them without the scan knowing.
        buffer.read(300);
        buffer.buffer().append("ab\ncd");
        QVERIFY(readStarsLine(&buffer, line, scan));
        QCOMPARE(line, QStringLiteral("ab"));
    }

    // The unfinished last line stays in the device, and is taken once its line feed comes.
    QBuffer buffer;
    buffer.open(QIODevice::ReadOnly);
    buffer.buffer() = stream;
    QString line;
    while (readStarsLine(&buffer, line)) {
    }
    // Only "K>L M", five bytes, is left.
    QCOMPARE(buffer.bytesAvailable(), qint64(5));
    buffer.buffer().append(" 3\n");
    QVERIFY(readStarsLine(&buffer, line));
    QCOMPARE(line, QStringLiteral("K>L M 3"));
}

void tst_QStars::badInputStream()
{
    Link link;
    QVERIFY(link.handshake());

    qint64 mostBuffered = 0;
    // Records the most bytes waiting at any notification, checked at the end.
    QObject::connect(link.socket, &QIODevice::readyRead,
                     [&] { mostBuffered = qMax(mostBuffered, link.socket->bytesAvailable()); });

    QByteArray stream;
    // Each piece tries one rule: a NUL inside a value line, bytes that are no valid text, a bare
    // CR inside a line, a mebibyte without a line feed, a line with no ">", a line of NULs, then
    // two ordinary value lines that must still read.
    stream += "H2_8500.1>Ostrelle @GetPresentValue 1";
    stream += '\0';
    stream += "junk\n";
    stream += "\xff\xfe\xc3>Ostrelle \x80\x81 \xf0\x9f\n";
    stream += "A>Ostrelle hello\rB>Ostrelle IsBusy\r\n";
    stream += QByteArray(1 << 20, 'z');
    stream += "\n";
    stream += "no separator at all\n";
    stream += QByteArray(3000, '\0') + "\n";
    stream += "H2_8500.1>Ostrelle @GetSettingValue 2\n";
    stream += "H2_8500.1>Ostrelle _ChangedValue 3\n";
    link.peer->write(stream);
    QVERIFY(link.drain());

    QStringList values;
    int pieces = 0;
    for (const QString &entry : qAsConst(link.log)) {
        // Only value signals start with "update"; entries holding "zzz" are the pieces of the
        // mebibyte line.
        if (entry.startsWith(QLatin1String("update")))
            values.append(entry);
        if (entry.contains(QLatin1String("zzz"))) {
            ++pieces;
            // The 20 is the length of "askUnknownCommand   " before each piece.
            QVERIFY(entry.size() <= 20 + StarsMaxLineBytes);
        }
    }
    // The NUL cut the first line short, so its value still reads as 1.
    QCOMPARE(values, (QStringList{QStringLiteral("updatePresentValue H2_8500 @GetPresentValue 1"),
                                  QStringLiteral("updateSettingValue H2_8500 @GetSettingValue 2"),
                                  QStringLiteral("updatePresentValue H2_8500 _ChangedValue 3")}));
    // The mebibyte comes out as whole pieces of StarsMaxLineBytes plus one remainder.
    QCOMPARE(pieces, (1 << 20) / StarsMaxLineBytes + 1);
    // A bare CR inside a line is only a blank, so the IsBusy text stays an argument of hello.
    QVERIFY(link.log.contains(QStringLiteral("askHello A hello B>Ostrelle IsBusy")));
    QVERIFY(link.log.contains(QStringLiteral("askUnknownCommand   no separator at all")));
    // Drained as it came: at most one unfinished line waits after each notification.
    QVERIFY2(mostBuffered < StarsMaxLineBytes, qPrintable(QString::number(mostBuffered)));
}

void tst_QStars::debugTextsOffByDefault()
{
    // With no rules the category's defaults hold; the guard puts the debug rule back even when a
    // check fails, for the tests that follow.
    QLoggingCategory::setFilterRules(QString());
    const auto restore = qScopeGuard(
        [] { QLoggingCategory::setFilterRules(QStringLiteral("ostrelle.stars.debug=true")); });
    // Name, debug off and warnings on are checked before any link exists.
    QCOMPARE(lcStars().categoryName(), "ostrelle.stars");
    QVERIFY(!lcStars().isDebugEnabled());
    QVERIFY(lcStars().isWarningEnabled());

    Link link;
    QVERIFY(link.handshake());
    debugLog.clear();
    link.peer->write("H2_8500.1>Ostrelle _ChangedValue 12.7\n");
    link.client.sendMessage(QStringLiteral("H2_8500.1 GetSettingValue"));
    QVERIFY(link.drain());
    // The value still arrives; only its debug texts are missing.
    QCOMPARE(link.log, QStringList{QStringLiteral("updatePresentValue H2_8500 _ChangedValue 12.7")});
    QCOMPARE(debugLog.filter(QStringLiteral("HandleEvent")), QStringList());
    QCOMPARE(debugLog.filter(QStringLiteral("is being sent to Stars")), QStringList());

    // One rule, as QT_LOGGING_RULES would give it, brings them back.
    QLoggingCategory::setFilterRules(QStringLiteral("ostrelle.stars.debug=true"));
    link.peer->write("H2_8500.1>Ostrelle _ChangedValue 12.8\n");
    QVERIFY(link.drain());
    QCOMPARE(debugLog.filter(QStringLiteral("HandleEvent")), QStringList{QStringLiteral("HandleEvent")});
}

void tst_QStars::lostConnection()
{
    Link link;
    QVERIFY(link.handshake());
    QSignalSpy lost(&link.client, &QStars::disconnected);
    QSignalSpy states(&link.client, &QStars::linkStateChanged);
    QSignalSpy scheduled(&link.client, &QStars::reconnectScheduled);
    QSignalSpy dropped(&link.client, &QStars::messageDropped);

    // A whole line just before the close still counts; the unfinished one behind it cannot.
    link.peer->write("H2_8500.1>Ostrelle @GetPresentValue 5\nH2_8500.1>Ostrelle @GetPresentValue 7");
    link.peer->disconnectFromHost();
    QVERIFY(lost.wait());
    QCOMPARE(lost.count(), 1);
    // Only the line with its line feed was dispatched.
    QCOMPARE(link.log, QStringList{QStringLiteral("updatePresentValue H2_8500 @GetPresentValue 5")});
    QCOMPARE(link.client.linkState(), QStars::LinkState::Disconnected);
    // One state change only, straight to Disconnected.
    QCOMPARE(states.count(), 1);
    QVERIFY2(!link.client.linkReason().isEmpty(), "the cause is carried");
    // The socket's error text reaches the log.
    QVERIFY(std::any_of(debugLog.cbegin(), debugLog.cend(),
                        [](const QString &m) { return m.contains(QLatin1String("remote host closed")); }));
    // The next attempt is due in 1 s; nothing keeps watching the dead link.
    QCOMPARE(scheduled.count(), 1);
    QCOMPARE(scheduled.at(0).at(0).toInt(), 1);
    QVERIFY(link.client.retryTimer()->isActive());
    QCOMPARE(link.client.retryTimer()->interval(), 1000);
    QVERIFY(!link.client.keepAliveTimer()->isActive());
    QVERIFY(!link.client.answerTimer()->isActive());

    // A line offered now is dropped and said so, never kept for a later link.
    link.client.sendMessage(QStringLiteral("H2_8500.1 SetSettingValue 5"));
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(dropped.at(0).at(0).toString(), QStringLiteral("H2_8500.1 SetSettingValue 5"));
    // Nothing was queued on the socket for later.
    QCOMPARE(link.socket->bytesToWrite(), qint64(0));
    // The dropped send changed neither the connected nor the lost count.
    QCOMPARE(link.connectedSpy.count(), 1);
    QCOMPARE(lost.count(), 1);
}

void tst_QStars::floodBeforeClose()
{
    // Far more than the client's socket takes in at once, cut wherever TCP cuts it, and the server gone
    // right behind it: every line still arrives, in order, before the loss is reported.
    Link link;
    QVERIFY(link.handshake());
    QSignalSpy lost(&link.client, &QStars::disconnected);
    QByteArray flood;
    QStringList expected;
    // Twenty thousand numbered lines, each expected back as a present value in the same order.
    for (int i = 0; i < 20000; ++i) {
        flood += "H2_8500.1>Ostrelle @GetPresentValue " + QByteArray::number(i) + '\n';
        expected << QStringLiteral("updatePresentValue H2_8500 @GetPresentValue %1").arg(i);
    }
    // The server reads what the client says meanwhile (a keep-alive on a slow machine), as a real one
    // does: a socket closed with unread bytes is reset, and the reset throws away what was in flight.
    QObject::connect(link.peer, &QTcpSocket::readyRead, link.peer, [&link] { link.peer->readAll(); });
    // Drops whatever the client had written before, so the server starts with nothing unread.
    link.peer->readAll();
    link.peer->write(flood);
    // The server stops sending once all of it has left, and keeps reading: a full close would answer
    // anything the client still writes (a keep-alive on a slow machine) with a reset, and the reset
    // throws away what was in flight on the client's side, which is TCP's doing, not the client's.
    QVERIFY(QTest::qWaitFor([&link] { return link.peer->bytesToWrite() == 0; }, 20000));
    // SHUT_WR ends the stream after the data while the socket can still read.
    QCOMPARE(::shutdown(int(link.peer->socketDescriptor()), SHUT_WR), 0);
    QVERIFY(lost.wait(20000));
    // Sizes first, so a loss shows as a count before the long list compare.
    QCOMPARE(link.log.size(), expected.size());
    QCOMPARE(link.log, expected);
}

void tst_QStars::keyFileError_data()
{
    QTest::addColumn<QByteArray>("contents"); // null: no file at all
    // What stands at the path instead: "folder", "fifo", "device" (a link to /dev/zero), or "sparse"
    // (a gigabyte of nothing, which must not be read).
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    // The reason for a missing file is the system's own text.
    QTest::newRow("missing") << QByteArray() << "" << QStringLiteral("No such file or directory");
    QTest::newRow("a folder") << QByteArray() << "folder" << QStringLiteral("it is a folder, not a regular file");
    QTest::newRow("no key") << QByteArray(" \n\t\r\n") << "" << QStringLiteral("The file holds no key.");
    // Each of these once hung the program before its window showed, or took gigabytes.
    QTest::newRow("a FIFO") << QByteArray() << "fifo" << QStringLiteral("it is a FIFO, not a regular file");
    QTest::newRow("/dev/zero") << QByteArray() << "device" << QStringLiteral("it is a device, not a regular file");
    // "k0" is written and the file then grown to 1 GiB without writing: the size alone must refuse
    // it.
    QTest::newRow("1 GB sparse") << QByteArray("k0\n") << "sparse" << QStringLiteral("too large: over 64 KiB");
    // One byte past the limit.
    QTest::newRow("just over 64 KiB") << QByteArray(64 * 1024 + 1, 'k') << "" << QStringLiteral("too large: over 64 KiB");
}

void tst_QStars::keyFileError()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Ostrelle.key"));
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Ostrelle.key")));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    if (kind == QLatin1String("device"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    // Contents are null for the folder, FIFO and device kinds, so nothing is written there; their
    // path was made above.
    if (!contents.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        if (kind == QLatin1String("sparse"))
            QVERIFY(file.resize(qint64(1) << 30));
    }
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    Stars client;
    QSignalSpy errors(&client, &QStars::keyFileError);
    QSignalSpy states(&client, &QStars::linkStateChanged);
    client.nodeName = QStringLiteral("Ostrelle");
    client.serverHost = QStringLiteral("127.0.0.1");
    client.serverPort = server.serverPort();
    // Relative to the working folder, reported absolute.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    client.keyFile = QStringLiteral("Ostrelle.key");
    const bool started = client.connectToStars();
    QDir::setCurrent(before);

    // connectToStars fails at once and reports through keyFileError the absolute path and a
    // reason.
    QVERIFY(!started);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QFileInfo(path).absoluteFilePath());
    const QString given = errors.at(0).at(1).toString();
    QCOMPARE(given, reason);
    // The client ends nothing and tries nothing: the owner decides.
    QCOMPARE(states.count(), 0);
    QCOMPARE(client.linkState(), QStars::LinkState::Idle);
    // No connection is attempted within 200 ms.
    QVERIFY(!server.waitForNewConnection(200));
    QVERIFY(!client.retryTimer()->isActive());
}

namespace {

// A server the test plays by hand, for the exchanges Link's happy path does not cover.
struct Peer
{
    // Sets the client up for the loopback server as Link does but connects nothing; the client
    // must outlive the Peer, so tests declare it first.
    explicit Peer(Stars &c) : client(c)
    {
        const QString keyFile = dir.filePath(QStringLiteral("Ostrelle.key"));
        writeFileBytes(keyFile, ThreeKeys);
        server.listen(QHostAddress::LocalHost, 0);
        client.nodeName = QStringLiteral("Ostrelle");
        client.serverHost = QStringLiteral("127.0.0.1");
        client.serverPort = server.serverPort();
        client.keyFile = keyFile;
    }

    QTcpSocket *accept()
    {
        // Spins the event loop: the client's side must run to connect at all.
        if (!QTest::qWaitFor([this] { return server.hasPendingConnections(); }, 5000))
            return nullptr;
        return server.nextPendingConnection();
    }

    // Plays the key exchange up to the server's answer to the key.
    bool exchange(QTcpSocket *s, const QByteArray &answer)
    {
        // Sends "1", waits for the key line and discards it, then sends the answer; returns once
        // the answer is flushed, without waiting for the client to act on it.
        s->write("1\n");
        if (!QTest::qWaitFor([s] { return s->canReadLine(); }, 5000))
            return false;
        s->readLine();
        s->write(answer);
        s->flush();
        return true;
    }

    Stars &client;
    QTemporaryDir dir;
    QTcpServer server;
};

// Needs LinkState registered as a metatype, which initTestCase does.
QList<QStars::LinkState> statesOf(const QSignalSpy &spy)
{
    QList<QStars::LinkState> out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).value<QStars::LinkState>();
    return out;
}

} // namespace

void tst_QStars::refusedKey()
{
    Stars client;
    Peer peer(client);
    QSignalSpy states(&client, &QStars::linkStateChanged);
    QSignalSpy connected(&client, &QStars::connected);
    QVERIFY(client.connectToStars());
    QTcpSocket *s = peer.accept();
    QVERIFY(s);
    // An answer with "Er:" refuses the key.
    QVERIFY(peer.exchange(s, "System> Er: Bad node name or key\n"));

    QTRY_COMPARE(client.linkState(), QStars::LinkState::KeyRefused);
    // The server's own answer is the reason.
    QCOMPARE(client.linkReason(), QStringLiteral("System> Er: Bad node name or key"));
    // Connecting, then KeyRefused, never Connected.
    QCOMPARE(statesOf(states), (QList<QStars::LinkState>{QStars::LinkState::Connecting, QStars::LinkState::KeyRefused}));
    QCOMPARE(connected.count(), 0);
    // A retry is scheduled and the key-exchange wait is stopped.
    QVERIFY(client.retryTimer()->isActive());
    QVERIFY(!client.keyExchangeTimer()->isActive());
    // The client hung up itself.
    QTRY_COMPARE(s->state(), QAbstractSocket::UnconnectedState);
}

void tst_QStars::lostDuringKeyExchange()
{
    Stars client;
    Peer peer(client);
    QSignalSpy connected(&client, &QStars::connected);
    QSignalSpy lost(&client, &QStars::disconnected);
    QVERIFY(client.connectToStars());
    QTcpSocket *s = peer.accept();
    QVERIFY(s);
    s->write("1\n");
    QTRY_VERIFY(s->canReadLine());
    // The server hangs up after the key line, before answering it.
    s->disconnectFromHost();

    QTRY_COMPARE(client.linkState(), QStars::LinkState::Disconnected);
    QCOMPARE(connected.count(), 0);
    // Never up, so not "lost": nothing that depends on a link is told it went.
    QCOMPARE(lost.count(), 0);
    // The first retry comes after 1 s.
    QVERIFY(client.retryTimer()->isActive());
    QCOMPARE(client.retryTimer()->interval(), 1000);
}

void tst_QStars::silentServerTimesOut()
{
    Stars client;
    Peer peer(client);
    QSignalSpy connected(&client, &QStars::connected);
    QVERIFY(client.connectToStars());
    QTcpSocket *silent = peer.accept();
    QVERIFY(silent);
    // The client's own socket must be connected before its wait is looked at.
    QTRY_COMPARE(client.findChild<QTcpSocket *>()->state(), QAbstractSocket::ConnectedState);

    // The server accepted and says nothing: the exchange gets 10 s.
    QTimer *wait = client.keyExchangeTimer();
    QVERIFY(wait->isActive());
    QCOMPARE(wait->interval(), QStars::KeyExchangeMs);
    QCOMPARE(QStars::KeyExchangeMs, 10000);
    // start(0) fires the 10 s wait at once instead of waiting it out.
    wait->start(0);
    QTRY_COMPARE(client.linkState(), QStars::LinkState::NoAnswer);
    QTRY_COMPARE(silent->state(), QAbstractSocket::UnconnectedState);

    // And it tries again, this time to a server that answers.
    QVERIFY(client.retryTimer()->isActive());
    client.retryTimer()->start(0);
    QTcpSocket *s = peer.accept();
    QVERIFY(s);
    // "Ok:" from System ends the exchange as "Welcome" does.
    QVERIFY(peer.exchange(s, "System>Ostrelle Ok:\n"));
    QTRY_COMPARE(connected.count(), 1);
    QVERIFY(!client.keyExchangeTimer()->isActive());
}

void tst_QStars::unreachableBacksOff()
{
    quint16 freePort = 0;
    {
        // The probe takes a free port and closes at the end of the block, so connecting to that
        // port is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        freePort = probe.serverPort();
    }
    Stars client;
    Peer peer(client);
    // Points the client away from the port Peer set up.
    client.serverPort = freePort;
    QSignalSpy scheduled(&client, &QStars::reconnectScheduled);
    QVERIFY(client.connectToStars());
    QTRY_COMPARE(client.linkState(), QStars::LinkState::Unreachable);
    QVERIFY2(client.linkReason().contains(QLatin1String("refused")), qPrintable(client.linkReason()));

    // 1, 2, 4, 8, 16, then every 30 s.
    const QList<int> expected = {1, 2, 4, 8, 16, 30, 30};
    // Each firing fails again and schedules the next, doubling from 1 s up to 30 s while the state
    // stays Unreachable.
    for (int i = 0; i < expected.size(); ++i) {
        QTRY_COMPARE(scheduled.count(), i + 1);
        QCOMPARE(scheduled.at(i).at(0).toInt(), expected.at(i));
        QCOMPARE(client.retryTimer()->interval(), expected.at(i) * 1000);
        QCOMPARE(client.linkState(), QStars::LinkState::Unreachable);
        // The last schedule is left to stand.
        if (i + 1 < expected.size())
            client.retryTimer()->start(0);
    }

    // "Reconnect now" tries at once, and a good link starts the count afresh.
    peer.server.close();
    // A server now listens on the port that refused before.
    QTcpServer again;
    QVERIFY(again.listen(QHostAddress::LocalHost, freePort));
    client.reconnectNow();
    // reconnectNow changes the state at once, before the event loop runs, and stops the retry
    // timer.
    QCOMPARE(client.linkState(), QStars::LinkState::Connecting);
    QVERIFY(!client.retryTimer()->isActive());
    QVERIFY(QTest::qWaitFor([&] { return again.hasPendingConnections(); }, 5000));
    QTcpSocket *s = again.nextPendingConnection();
    QVERIFY(peer.exchange(s, "System>Ostrelle Ok:\n"));
    QTRY_COMPARE(client.linkState(), QStars::LinkState::Connected);
    s->disconnectFromHost();
    // Losing a good link schedules the first retry at 1 s again.
    QTRY_COMPARE(scheduled.count(), expected.size() + 1);
    QCOMPARE(scheduled.constLast().at(0).toInt(), 1);
    client.reconnectNow();
    QCOMPARE(client.linkState(), QStars::LinkState::Connecting);
    // Nothing to hurry while a link is being made: no second connection.
    client.reconnectNow();
    QVERIFY(QTest::qWaitFor([&] { return again.hasPendingConnections(); }, 5000));
    again.nextPendingConnection();
    // 50 ms for a second connection to show up; none may.
    QTest::qWait(50);
    QVERIFY(!again.hasPendingConnections());
}

void tst_QStars::keepAlive()
{
    Link link;
    QVERIFY(link.handshake());
    QSignalSpy lost(&link.client, &QStars::disconnected);
    QTimer *keepAlive = link.client.keepAliveTimer();
    QTimer *answer = link.client.answerTimer();
    // The keep-alive timer runs every 5 s while connected; the answer timer runs only after a
    // question.
    QVERIFY(keepAlive->isActive());
    QCOMPARE(keepAlive->interval(), 5000);
    QVERIFY(!answer->isActive());

    // Five quiet seconds: the client asks whether the server is still there.
    keepAlive->start(0);
    // The question is "System hello".
    QCOMPARE(link.readLine(), QByteArray("System hello\n"));
    QVERIFY(answer->isActive());
    // Any answer has 10 s to come.
    QCOMPARE(answer->interval(), 10000);

    // The answer proves the link and is nobody else's business.
    QVERIFY(link.writeSegment("System>Ostrelle @hello Nice to meet you.\n"));
    // The keep-alive timer is running again.
    QVERIFY(!answer->isActive());
    QVERIFY(keepAlive->isActive());
    QVERIFY(link.drain());
    // The @hello reply is taken by the client and reaches no signal.
    QCOMPARE(link.log, QStringList());

    // Any line counts as life as well.
    keepAlive->start(0);
    QCOMPARE(link.readLine(), QByteArray("System hello\n"));
    QVERIFY(link.writeSegment("H2_8500.1>Ostrelle _ChangedValue 3\n"));
    // A value event stops the answer timer too.
    QVERIFY(!answer->isActive());

    // No answer at all: the link is given up, with what was waiting to be written.
    keepAlive->start(0);
    QCOMPARE(link.readLine(), QByteArray("System hello\n"));
    // Fires the 10 s wait at once.
    answer->start(0);
    QTRY_COMPARE(link.client.linkState(), QStars::LinkState::NoAnswer);
    // This link was up, so disconnected fires, once.
    QCOMPARE(lost.count(), 1);
    QVERIFY(link.client.linkReason().contains(QLatin1String("No answer")));
    QTRY_COMPARE(link.peer->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(link.client.retryTimer()->isActive());
}

void tst_QStars::reconnectsWithoutLeaks()
{
    Stars client;
    Peer peer(client);
    QSignalSpy connected(&client, &QStars::connected);
    QSignalSpy reconnected(&client, &QStars::reconnected);
    QSignalSpy lost(&client, &QStars::disconnected);
    int values = 0;
    QObject::connect(&client, &Stars::valueReported, [&values] { ++values; });
    QVERIFY(client.connectToStars());
    // The timer count after the first attempt is the baseline every round must keep.
    const int timers = client.findChildren<QTimer *>().size();

    for (int round = 0; round < 10; ++round) {
        QTcpSocket *s = peer.accept();
        QVERIFY(s);
        QVERIFY(peer.exchange(s, "System>Ostrelle Ok:\n"));
        // The first success fires connected, each later one reconnected.
        QTRY_COMPARE(connected.count() + reconnected.count(), round + 1);
        s->write("H2_8500.1>Ostrelle _ChangedValue 1\n");
        s->disconnectFromHost();
        QTRY_COMPARE(lost.count(), round + 1);
        // Read once: a second reader left over from an earlier link would hand it on twice.
        QCOMPARE(values, round + 1);
        QVERIFY(client.retryTimer()->isActive());
        // Fires the retry at once for the next round; the server's socket is then deleted so none
        // is left over.
        client.retryTimer()->start(0);
        delete s;
    }
    // The eleventh attempt is pending.
    QTRY_VERIFY(peer.server.hasPendingConnections());
    QCOMPARE(connected.count(), 1);
    QCOMPARE(reconnected.count(), 9);
    // One socket and the baseline timers: each reconnect replaced its socket and timers rather
    // than adding more.
    QCOMPARE(client.findChildren<QTcpSocket *>().size(), 1);
    QCOMPARE(client.findChildren<QTimer *>().size(), timers);
}

void tst_QStars::quietByDefault()
{
    // As the program runs: no rules set, so the link's debug output is off and its warnings are on.
    QLoggingCategory::setFilterRules(QString());
    const auto restore = qScopeGuard(
        [] { QLoggingCategory::setFilterRules(QStringLiteral("ostrelle.stars.debug=true")); });

    Link link;
    QVERIFY(link.handshake());
    link.peer->write("System>Ostrelle @GetPresentValue Er: H2_8500 is down.\n");
    QVERIFY(link.drain());
    link.peer->disconnectFromHost();
    QTRY_COMPARE(link.client.linkState(), QStars::LinkState::Disconnected);

    // The key-exchange text is debug output and stays out.
    QVERIFY2(!debugLog.contains(QStringLiteral("Exchaging key [Ostrelle]")), qPrintable(debugLog.join('\n')));
    // The server's error reply and the closing of the link still come through under the default
    // rules.
    QVERIFY2(debugLog.contains(QStringLiteral("System answered @GetPresentValue with Er: H2_8500 is down.")),
             qPrintable(debugLog.join('\n')));
    QVERIFY(std::any_of(debugLog.cbegin(), debugLog.cend(),
                        [](const QString &m) { return m.contains(QLatin1String("remote host closed")); }));
}

// Runs a QCoreApplication, whose event loop the sockets and timers need.
QTEST_GUILESS_MAIN(tst_QStars)

#include "tst_qstars.moc"
