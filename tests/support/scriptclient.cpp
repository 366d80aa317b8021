/*
 * Drives a STARS client over a loopback TCP socket, and readLines() is where every incoming line
 * is handled. The first line is the server's challenge number, answered with the node and a key
 * picked by it. A later line ending in "Ok:" marks the login. After that, events go to m_events
 * and @-replies to m_replies. login(), request(), listenTo() and waitForEvent() spin the event
 * loop with qWaitFor until readLines() has added what they look for.
 */
#include "scriptclient.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QtTest>

ScriptClient::ScriptClient(const QString &node, const QStringList &keys, QObject *parent)
    : QObject(parent)
    , m_node(node)
    , m_keys(keys)
    , m_socket(new QTcpSocket(this))
{
    connect(m_socket, &QTcpSocket::readyRead, this, &ScriptClient::readLines);
}

bool ScriptClient::login(quint16 port, int timeoutMs)
{
    m_socket->connectToHost(QHostAddress::LocalHost, port);
    return QTest::qWaitFor([this] { return m_loggedIn; }, timeoutMs);
}

void ScriptClient::send(const QString &line)
{
    m_socket->write(line.toLatin1() + '\n');
}

QString ScriptClient::request(const QString &target, const QString &text, int timeoutMs)
{
    const QString expected = QLatin1Char('@') + text + QLatin1Char(' ');
    // Only replies that come after the send are searched, so an earlier reply to the same request
    // is not taken.
    const int from = m_replies.size();
    send(target + QLatin1Char(' ') + text);
    QString result = QStringLiteral("<no reply>");
    const bool answered = QTest::qWaitFor([&] {
        for (int i = from; i < m_replies.size(); ++i) {
            const QString &reply = m_replies.at(i);
            // The sender is skipped; with no space, indexOf gives -1 and at is 0. For "Ostrelle
            // @hello nice to meet you." and text "hello", expected is "@hello " and the result is
            // "nice to meet you.".
            const int at = reply.indexOf(QLatin1Char(' ')) + 1;
            if (reply.midRef(at).startsWith(expected)) {
                result = reply.mid(at + expected.size());
                return true;
            }
        }
        return false;
    }, timeoutMs);
    Q_UNUSED(answered) // the result says "<no reply>" then
    return result;
}

bool ScriptClient::listenTo(const QString &node, int timeoutMs)
{
    // The server's reply does not repeat the node: "System>Script @flgon Ok:".
    const int from = m_replies.size();
    send(QStringLiteral("System flgon ") + node);
    return QTest::qWaitFor([&] {
        for (int i = from; i < m_replies.size(); ++i) {
            // The first flgon reply decides: true only if it ends in " Ok:", otherwise false at
            // once without waiting on.
            if (m_replies.at(i).startsWith(QLatin1String("System @flgon ")))
                return m_replies.at(i).endsWith(QLatin1String(" Ok:"));
        }
        return false;
    }, timeoutMs);
}

bool ScriptClient::waitForEvent(const QString &prefix, int timeoutMs)
{
    auto found = [&] {
        for (const QString &event : qAsConst(m_events)) {
            if (event.startsWith(prefix))
                return true;
        }
        return false;
    };
    // Events already heard count, so one that came before the call is found at once; clearEvents()
    // makes it wait for a new one.
    return found() || QTest::qWaitFor(found, timeoutMs);
}

void ScriptClient::readLines()
{
    QString line;
    while (readStarsLine(m_socket, line, m_scan)) {
        if (!m_challenged) {
            // The server's number picks the key, as in every STARS client.
            m_challenged = true;
            const int number = line.toInt();
            // The remainder is made non-negative: with three keys and the number -4, (-4 % 3 + 3)
            // % 3 = 2.
            send(m_node + QLatin1Char(' ') + m_keys.at(((number % m_keys.size()) + m_keys.size()) % m_keys.size()));
            continue;
        }
        if (!m_loggedIn) {
            // A line without "Ok:" leaves m_loggedIn false, and the next line is checked the same
            // way.
            m_loggedIn = line.endsWith(QLatin1String("Ok:"));
            continue;
        }
        StarsMessage message;
        message.parse(line);
        // Rebuilt as "<from> <command> [args]" without the receiver, and with no trailing space
        // when there are no arguments.
        const QString text = message.from + QLatin1Char(' ') + message.command
                             + (message.arguments.isEmpty() ? QString() : QLatin1Char(' ') + message.arguments);
        // Lines that are neither events nor @-replies are dropped.
        if (message.type == StarsMessage::Event)
            m_events << text;
        else if (message.command.startsWith(QLatin1Char('@')))
            m_replies << text;
    }
}
