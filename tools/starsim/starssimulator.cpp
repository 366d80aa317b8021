/*
 * Runs a STARS-style TCP server in-process. acceptConnections() sends each socket a numeric
 * challenge, and readFrom() cuts the incoming bytes into bounded lines. handleLine() passes each
 * line to authenticate() until the node logs in with the key the challenge selects, and then to
 * route(). route() delivers the line to System, the breaker, a simulated flow controller or
 * another logged-in client. m_clients holds every connection and m_loggedIn the logged-in ones by
 * node name; drop() removes a client from both and announcePresence() tells subscribers and the
 * breaker. control() and fault() let a console drop, restore, cut, mute or misconfigure nodes, and
 * while muted nothing is accepted, read or sent.
 */
#include "starssimulator.h"

#include "keyfile.h"
#include "simulatedbreaker.h"
#include "simulatedflowcontroller.h"

#include <QTimer>
#include "starstext.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>

namespace {

// The server's own node name; it can be neither a client login nor a controller.
const QByteArray systemNode = QByteArrayLiteral("System");

// Trims and turns inner runs of blanks, tabs and line ends into one blank. Only ASCII whitespace counts:
// the bytes of UTF-8 text (0x85, 0xA0 inside a character) must pass untouched.
QByteArray simplify(const QByteArray &line)
{
    // Example: "  a\t\tb  " becomes "a b". A trailing run is dropped because a pending blank is
    // written only before a following byte.
    QByteArray out;
    out.reserve(line.size());
    bool pendingBlank = false;
    for (const char c : line) {
        if (isStarsBlank(c)) {
            // Blanks before the first byte are skipped, since out is still empty.
            pendingBlank = !out.isEmpty();
            continue;
        }
        if (pendingBlank)
            out += ' ';
        pendingBlank = false;
        out += c;
    }
    return out;
}

// Splits a simplified text at its first blank.
void splitFirst(const QByteArray &text, QByteArray &first, QByteArray &rest)
{
    // "H2_8500 GetValue 1" gives "H2_8500" and "GetValue 1"; without a blank, rest is empty.
    const int blank = text.indexOf(' ');
    first = blank < 0 ? text : text.left(blank);
    rest = blank < 0 ? QByteArray() : text.mid(blank + 1);
}

QByteArray nodePart(const QByteArray &name)
{
    // "H2_8500.1" gives "H2_8500"; a name without a dot is returned whole.
    const int dot = name.indexOf('.');
    return dot < 0 ? name : name.left(dot);
}

} // namespace

class StarsSimulator::Client : public QObject
{
public:
    // Challenged until authenticate() accepts, LoggedIn while lines are routed, and Closing once
    // refused or dropped; send() writes nothing to a Closing client and readFrom() stops reading
    // from it.
    enum State { Challenged, LoggedIn, Closing };

    Client(QTcpSocket *s, QObject *parent) : QObject(parent), socket(s)
    {
        // The client becomes the socket's parent, so deleting the client deletes its socket too.
        socket->setParent(this);
        peer = socket->peerAddress().toString().toLatin1() + ':' + QByteArray::number(socket->peerPort());
    }

    QTcpSocket *socket;
    QByteArray peer;
    State state = Challenged;
    int challenge = 0;
    QByteArray node;            // empty until the key exchange succeeded
    QByteArray buffer;          // the start of a line whose end has not arrived
    bool discarding = false;    // inside a line that was too long, up to its end
    // The key is the bare node and the value the name, possibly with a sub-name, that the node's
    // events are reported as coming from.
    QHash<QByteArray, QByteArray> listening; // node part -> the name this client subscribed with
    QSet<QByteArray> presence;               // bare node names whose coming and going it hears of
};

StarsSimulator::StarsSimulator(QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &StarsSimulator::acceptConnections);
    for (const QString &node : flowControllerNodes())
        addFlowController(node);
    setBreakerEnabled(true);
}

void StarsSimulator::addFlowController(const QString &node)
{
    auto *controller = new SimulatedFlowController(node, this);
    const QByteArray name = node.toLatin1();
    m_controllers.insert(name, controller);
    // The name is captured by value, and the lambda goes away with the controller when the
    // controller is deleted.
    connect(controller, &SimulatedFlowController::eventRaised, this, [this, name](const QString &event) {
        // An absent controller, or a hung server, tells nobody anything.
        if (!m_absent.contains(name) && !m_muted)
            passEvent(name, QByteArray(), event.toLatin1());
    });
}

bool StarsSimulator::setFlowControllerNodes(const QStringList &nodes, QString *error)
{
    QSet<QString> seen;
    QString why;
    if (nodes.isEmpty())
        why = QStringLiteral("no controller named");
    for (const QString &node : nodes) {
        if (!why.isEmpty())
            break;
        // Controller names follow the login rules and may not carry a sub-name.
        if (!isValidNodeName(node.toLatin1()) || node.toLatin1() == systemNode || node.contains(QLatin1Char('.')))
            why = QStringLiteral("\"%1\" is no controller node name").arg(node);
        else if (seen.contains(node))
            why = QStringLiteral("%1 is named twice").arg(node);
        else if (m_keys.contains(node.toLatin1()))
            why = QStringLiteral("%1 is a client's node").arg(node);
        seen.insert(node);
    }
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    // The new controllers move as the old ones did.
    const bool hadControllers = !m_controllers.isEmpty();
    // Taken from whichever controller the hash yields first; the controllers agree only if they
    // were all set alike.
    const double tau = hadControllers ? (*m_controllers.cbegin())->timeConstant() : 0.0;
    const int period = hadControllers ? (*m_controllers.cbegin())->updatePeriod() : 0;
    // m_absent is cleared because every new controller starts present.
    qDeleteAll(m_controllers);
    m_controllers.clear();
    m_absent.clear();
    for (const QString &node : nodes) {
        addFlowController(node);
        if (hadControllers) {
            m_controllers.value(node.toLatin1())->setTimeConstant(tau);
            m_controllers.value(node.toLatin1())->setUpdatePeriod(period);
        }
    }
    return true;
}

QStringList StarsSimulator::simulatedControllerNodes() const
{
    QStringList nodes;
    for (auto it = m_controllers.cbegin(); it != m_controllers.cend(); ++it)
        nodes << QString::fromLatin1(it.key());
    nodes.sort();
    return nodes;
}

StarsSimulator::~StarsSimulator()
{
    m_server->close();
    // Both containers are emptied first, so any drop() reached while clients are deleted returns
    // at once.
    const QList<Client *> clients = m_clients;
    m_clients.clear();
    m_loggedIn.clear();
    qDeleteAll(clients);
}

QStringList StarsSimulator::flowControllerNodes()
{
    return {QStringLiteral("H2_8500"), QStringLiteral("NO_8500"), QStringLiteral("CO_8500"),
            QStringLiteral("C3H6_8500"), QStringLiteral("O2_8500"), QStringLiteral("He_8500")};
}

bool StarsSimulator::listen(const QHostAddress &address, quint16 port)
{
    return m_server->listen(address, port);
}

void StarsSimulator::close()
{
    m_server->close();
}

quint16 StarsSimulator::serverPort() const
{
    return m_server->serverPort();
}

QHostAddress StarsSimulator::serverAddress() const
{
    return m_server->serverAddress();
}

QString StarsSimulator::errorString() const
{
    return m_server->errorString();
}

void StarsSimulator::setKeys(const QString &node, const QStringList &keys)
{
    QList<QByteArray> list;
    for (const QString &key : keys)
        list << key.toLatin1();
    // Replaces any keys the node had before.
    m_keys.insert(node.toLatin1(), list);
}

bool StarsSimulator::loadKeyDirectory(const QString &path, QString *error, QStringList *warnings)
{
    const QDir dir(path);
    if (!dir.exists() || !dir.isReadable()) {
        if (error)
            *error = QStringLiteral("Cannot read the key folder %1").arg(path);
        return false;
    }
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.key")}, QDir::Files, QDir::Name);
    for (const QFileInfo &info : files) {
        QString node = info.fileName();
        // Removes ".key", leaving the node name.
        node.chop(4);
        // The same names authenticate() refuses are skipped here with a warning.
        if (!isValidNodeName(node.toLatin1()) || node.toLatin1() == systemNode
            || m_controllers.contains(node.toLatin1())) {
            if (warnings)
                *warnings << QStringLiteral("%1: not a node name a client can log in with").arg(info.fileName());
            continue;
        }
        QStringList keys;
        QString readError;
        if (!KeyFile::read(info.filePath(), keys, &readError)) {
            if (warnings)
                *warnings << readError;
            continue;
        }
        // A node with no keys is still registered, but authenticate() refuses it.
        if (keys.isEmpty() && warnings)
            *warnings << QStringLiteral("%1 holds no keys").arg(info.fileName());
        setKeys(node, keys);
    }
    // Skipped or unreadable files are only warnings; only a missing or unreadable folder returns
    // false.
    return true;
}

QStringList StarsSimulator::keyNodes() const
{
    QStringList nodes;
    for (auto it = m_keys.cbegin(); it != m_keys.cend(); ++it)
        nodes << QString::fromLatin1(it.key());
    nodes.sort();
    return nodes;
}

void StarsSimulator::setTimeConstant(double seconds)
{
    for (SimulatedFlowController *controller : qAsConst(m_controllers))
        controller->setTimeConstant(seconds);
}

void StarsSimulator::setUpdatePeriod(int milliseconds)
{
    for (SimulatedFlowController *controller : qAsConst(m_controllers))
        controller->setUpdatePeriod(milliseconds);
}

SimulatedFlowController *StarsSimulator::flowController(const QString &node) const
{
    return m_controllers.value(node.toLatin1());
}

QStringList StarsSimulator::connectedNodes() const
{
    QStringList nodes;
    for (auto it = m_loggedIn.cbegin(); it != m_loggedIn.cend(); ++it)
        nodes << QString::fromLatin1(it.key());
    nodes.sort();
    return nodes;
}

bool StarsSimulator::writeRaw(const QString &node, const QByteArray &bytes)
{
    Client *client = m_loggedIn.value(node.toLatin1());
    // Only a logged-in client counts; a socket still at the challenge is never written to this
    // way.
    if (!client || client->state != Client::LoggedIn)
        return false;
    client->socket->write(bytes);
    client->socket->flush();
    return true;
}

bool StarsSimulator::disconnectNode(const QString &node)
{
    Client *client = m_loggedIn.value(node.toLatin1());
    if (!client || client->state != Client::LoggedIn)
        return false;
    drop(client);
    return true;
}

// A node name must survive routing: no blank (it ends the receiver), no ">" (it ends the sender) and no
// "." (it starts the sub-name).
bool StarsSimulator::isValidNodeName(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Control bytes, blank, DEL, '>' and '.' are refused; bytes above 0x7f pass.
        if (u <= 0x20 || u == 0x7f || c == '>' || c == '.')
            return false;
    }
    return true;
}

bool StarsSimulator::setControllerPresent(const QString &node, bool present)
{
    const QByteArray name = node.toLatin1();
    SimulatedFlowController *controller = m_controllers.value(name);
    if (!controller)
        return false;
    // Already in the requested state: true, and nothing is announced.
    if (present == !m_absent.contains(name))
        return true;
    if (present) {
        m_absent.remove(name);
        // A returning controller has automatic updates switched off, so listeners must switch them
        // on again.
        controller->restart();
    } else {
        m_absent.insert(name);
    }
    log(name + (present ? " is back" : " is gone"));
    // When the controller leaves, this also hands its departure to a breaker that watches it.
    announcePresence(name, present);
    return true;
}

bool StarsSimulator::isControllerPresent(const QString &node) const
{
    return m_controllers.contains(node.toLatin1()) && !m_absent.contains(node.toLatin1());
}

void StarsSimulator::setMuted(bool muted)
{
    if (m_muted == muted)
        return;
    m_muted = muted;
    log(muted ? "muted: nothing is read, accepted or sent" : "speaking again");
    if (muted)
        return;
    // Takes the connections that queued while muted, then reads what waited in each socket. The
    // list is copied and re-checked because reading can drop clients.
    acceptConnections();
    const QList<Client *> clients = m_clients;
    for (Client *client : clients) {
        if (m_clients.contains(client))
            readFrom(client);
    }
}

QString StarsSimulator::control(const QString &command)
{
    const QStringList words = command.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QString();
    const QString verb = words.first();
    if ((verb == QLatin1String("drop") || verb == QLatin1String("return")) && words.size() == 2) {
        const bool present = verb == QLatin1String("return");
        // The breaker's name goes to setBreakerPresent(); the error text lists only the
        // controllers.
        if (!(words.at(1).toLatin1() == SimulatedBreaker::nodeName ? setBreakerPresent(present)
                                                                    : setControllerPresent(words.at(1), present)))
            return QStringLiteral("error: no simulated controller %1 (one of %2)")
                .arg(words.at(1), flowControllerNodes().join(QLatin1Char(' ')));
        return QStringLiteral("%1 %2").arg(words.at(1), present ? QLatin1String("is back") : QLatin1String("is gone"));
    }
    if (verb == QLatin1String("cut") && words.size() == 2) {
        if (!disconnectNode(words.at(1)))
            return QStringLiteral("error: no client %1 is logged in").arg(words.at(1));
        return QStringLiteral("%1 cut off").arg(words.at(1));
    }
    if (verb == QLatin1String("mute") && words.size() == 1) {
        setMuted(true);
        return QStringLiteral("muted");
    }
    if (verb == QLatin1String("unmute") && words.size() == 1) {
        setMuted(false);
        return QStringLiteral("speaking again");
    }
    if (verb == QLatin1String("fault") && words.size() >= 3)
        return fault(words.at(1), words.at(2), QStringList(words.mid(3)).join(QLatin1Char(' ')));
    return QStringLiteral("error: unknown command \"%1\" (drop NODE, return NODE, cut NODE, mute, unmute, fault NODE ...)")
        .arg(command.simplified());
}

QString StarsSimulator::fault(const QString &nodeOrGas, const QString &kind, const QString &argument)
{
    // A bare gas such as "H2" becomes "H2_8500"; a name with '_' is used as it stands.
    const QString node = nodeOrGas.contains(QLatin1Char('_')) ? nodeOrGas : nodeOrGas + QStringLiteral("_8500");
    SimulatedFlowController *controller = flowController(node);
    if (!controller)
        return QStringLiteral("error: no simulated controller %1 (one of %2)")
            .arg(nodeOrGas, flowControllerNodes().join(QLatin1Char(' ')));
    // The default reason for the two refusal kinds.
    const QString reason = argument.isEmpty() ? QStringLiteral("Valve stuck.") : argument;
    bool ok = true;
    if (kind == QLatin1String("query-error")) {
        controller->setQueryError(argument.isEmpty() ? QStringLiteral("Busy.") : argument);
    } else if (kind == QLatin1String("late")) {
        const int ms = argument.toInt(&ok);
        if (!ok || ms < 0)
            return QStringLiteral("error: fault NODE late wants milliseconds, 0 or more");
        controller->setReplyDelay(ms);
    } else if (kind == QLatin1String("refuse")) {
        controller->setSetPointRefusal(reason, false);
    } else if (kind == QLatin1String("refuse-zero")) {
        controller->setSetPointRefusal(reason, true);
    } else if (kind == QLatin1String("takes")) {
        const double value = argument.toDouble(&ok);
        // The negated comparison also rejects NaN, which "value < 0" would let through.
        if (!ok || !(value >= 0.0))
            return QStringLiteral("error: fault NODE takes wants a set value, 0 or more");
        controller->setTakesInstead(value);
    } else if (kind == QLatin1String("clear")) {
        controller->clearFaults();
    } else {
        return QStringLiteral("error: unknown fault \"%1\" (query-error [TEXT], late MS, refuse [TEXT], "
                              "refuse-zero [TEXT], takes VALUE, clear)")
            .arg(kind);
    }
    log(node.toLatin1() + " fault: " + kind.toLatin1() + ' ' + argument.toLatin1());
    // trimmed() removes the trailing blank when there is no argument.
    return QStringLiteral("%1: %2 %3").arg(node, kind, argument).trimmed();
}

void StarsSimulator::acceptConnections()
{
    if (m_muted)
        return; // they wait in the listen queue, as they would for a stopped process
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *client = new Client(socket, this);
        m_clients << client;
        connect(socket, &QTcpSocket::readyRead, client, [this, client] { readFrom(client); });
        connect(socket, &QTcpSocket::disconnected, client, [this, client] { drop(client); });
        // A fixed challenge when m_challenge is 0 or more, otherwise a random one from 0 to 9999.
        client->challenge = m_challenge >= 0 ? m_challenge : int(QRandomGenerator::global()->bounded(10000));
        log("connect " + client->peer);
        socket->write(QByteArray::number(client->challenge) + '\n');
    }
}

void StarsSimulator::readFrom(Client *client)
{
    if (m_muted)
        return; // left in the socket until the server speaks again
    // Reads in bounded pieces and keeps at most one unfinished line, so a client that never sends a line
    // end cannot make the server grow.
    while (client->state != Client::Closing) {
        // Pieces of at most 4096 bytes, so a single read never grows without bound.
        const QByteArray chunk = client->socket->read(4096);
        if (chunk.isEmpty())
            return;
        int pos = 0;
        while (pos < chunk.size() && client->state != Client::Closing) {
            const int lf = chunk.indexOf('\n', pos);
            // No line end in the rest of the piece: keep it as the start of a line, or ignore it
            // while discarding.
            if (lf < 0) {
                if (!client->discarding) {
                    client->buffer += chunk.mid(pos);
                    // One byte more than the limit may be the CR of a CR LF still to come.
                    if (client->buffer.size() > maxLineLength + 1) {
                        client->buffer.clear();
                        client->discarding = true;
                        // Reported once per overlong line; the bytes up to its line end are thrown
                        // away.
                        lineTooLong(client);
                    }
                }
                break;
            }
            // The line end of a discarded line: skip past it and read normally again.
            if (client->discarding) {
                client->discarding = false;
                pos = lf + 1;
                continue;
            }
            client->buffer += chunk.mid(pos, lf - pos);
            pos = lf + 1;
            QByteArray line;
            // The swap leaves the buffer empty for the next line.
            line.swap(client->buffer);
            if (line.endsWith('\r'))
                line.chop(1);
            handleLine(client, line);
        }
    }
}

void StarsSimulator::handleLine(Client *client, const QByteArray &line)
{
    // Catches a line of L + 1 bytes whose last byte was not a CR.
    if (line.size() > maxLineLength) {
        lineTooLong(client);
        return;
    }
    // Lines from a Closing client are ignored.
    if (client->state == Client::Challenged)
        authenticate(client, line);
    else if (client->state == Client::LoggedIn)
        route(client, line);
}

void StarsSimulator::lineTooLong(Client *client)
{
    // An overlong answer to the challenge ends the connection.
    if (client->state == Client::Challenged) {
        refuse(client, QByteArrayLiteral("an overlong answer"));
        return;
    }
    log(client->node + ": line too long, dropped");
    sendError(client, client->node, QByteArray(), QByteArrayLiteral("Line too long."));
}

void StarsSimulator::authenticate(Client *client, const QByteArray &line)
{
    // The answer holds the key: it is never logged, only the node name is.
    const QList<QByteArray> words = simplify(line).split(' ');
    if (words.size() != 2) {
        refuse(client, QByteArrayLiteral("a malformed answer"));
        return;
    }
    const QByteArray &node = words.at(0);
    const QByteArray &key = words.at(1);
    // Neither System nor a simulated controller can be logged into.
    if (!isValidNodeName(node) || node == systemNode || m_controllers.contains(node)) {
        refuse(client, "the node name " + node);
        return;
    }
    if (m_loggedIn.contains(node)) {
        refuse(client, node + ", already connected");
        return;
    }
    const QList<QByteArray> keys = m_keys.value(node);
    if (keys.isEmpty()) {
        refuse(client, node + ", which has no keys");
        return;
    }
    // The challenge picks the key: challenge 1234 with 10 keys selects key 4.
    if (keys.at(client->challenge % keys.size()) != key) {
        refuse(client, node + " with a wrong key");
        return;
    }
    client->node = node;
    client->state = Client::LoggedIn;
    m_loggedIn.insert(node, client);
    log(client->peer + " logged in as " + node);
    // The client gets its Ok before anyone hears that it connected.
    send(client, "System>" + node + " Ok:");
    announcePresence(node, true);
    emit nodeConnected(QString::fromLatin1(node));
}

void StarsSimulator::refuse(Client *client, const QByteArray &why)
{
    log("refused " + client->peer + ": " + why);
    // Every refusal gives the client the same text; the real reason goes only to the log.
    client->socket->write("System> Er: Bad node name or key\n");
    client->state = Client::Closing;
    // Closes once the line is out; the disconnection then drops the client.
    client->socket->disconnectFromHost();
}

void StarsSimulator::route(Client *client, const QByteArray &line)
{
    const QByteArray text = simplify(line);
    // Blank lines are ignored without an answer.
    if (text.isEmpty())
        return;
    log(client->node + " sent: " + text);
    emit lineReceived(QString::fromLatin1(client->node), QString::fromLatin1(text));

    QByteArray head, rest, command, arguments;
    splitFirst(text, head, rest);
    // "H2_8500 SetSettingValue 5" gives the receiver "H2_8500", the command "SetSettingValue" and
    // the arguments "5".
    splitFirst(rest, command, arguments);

    QByteArray sender = client->node;
    QByteArray receiver = head;
    const int gt = head.indexOf('>');
    // "me.sub>H2_8500" gives the sender "me.sub" and the receiver "H2_8500"; without '>' the
    // sender is the client's node.
    if (gt >= 0) {
        sender = head.left(gt);
        receiver = head.mid(gt + 1);
        // A client speaks only for its own node; otherwise any client could give orders as another.
        if (nodePart(sender) != client->node) {
            log(client->node + " named the sender " + sender + ", refused");
            sendError(client, client->node, command, "Bad sender " + sender + '.');
            return;
        }
    }
    // A second '>' in the head or a missing part makes the line malformed.
    if (receiver.isEmpty() || receiver.contains('>') || command.isEmpty() || sender.isEmpty()) {
        sendError(client, client->node, command, QByteArrayLiteral("Malformed line."));
        return;
    }

    const QByteArray target = nodePart(receiver);
    if (target == systemNode) {
        serveSystem(client, sender, command, arguments);
        return;
    }
    if (m_breaker && target == SimulatedBreaker::nodeName) {
        // The breaker gets the raw line, not the simplified text, so the tabs between its list
        // entries survive.
        serveBreaker(client, sender, command, line);
        return;
    }
    if (m_absent.contains(target)) {
        sendError(client, sender, command, target + " is down.");
        return;
    }
    if (SimulatedFlowController *controller = m_controllers.value(target)) {
        const QString reply = controller->handleCommand(QString::fromLatin1(command), QString::fromLatin1(arguments));
        if (reply.isEmpty())
            return;
        // The reply comes from the receiver as addressed, sub-name included, and goes to the
        // sender.
        const QByteArray line = receiver + '>' + sender + ' ' + reply.toLatin1();
        if (controller->replyDelay() > 0) {
            // A slow controller: the reply goes out late, or not at all if the client has left by then.
            QTimer::singleShot(controller->replyDelay(), client, [this, client, line] {
                if (m_clients.contains(client) && !m_muted)
                    send(client, line);
            });
        } else {
            send(client, line);
        }
        return;
    }
    if (Client *peer = m_loggedIn.value(target)) {
        // Forwarded with the simplified command and arguments; the sender keeps its sub-name.
        send(peer, sender + '>' + receiver + ' ' + (arguments.isEmpty() ? command : command + ' ' + arguments));
        return;
    }
    // Neither System, breaker, controller nor logged-in client.
    sendError(client, sender, command, receiver + " is down.");
}

void StarsSimulator::serveSystem(Client *client, const QByteArray &sender, const QByteArray &command,
                                 const QByteArray &arguments)
{
    if (command.startsWith('_')) {
        // An event sent to System goes to everyone listening to the sender's node, under the
        // sender's full name.
        passEvent(nodePart(sender), sender, arguments.isEmpty() ? command : command + ' ' + arguments);
        return;
    }
    if (command.startsWith('@'))
        return; // a reply to the server needs no answer

    if (command == "flgon" || command == "flgoff") {
        if (arguments.isEmpty() || arguments.contains(' ')) {
            sendError(client, sender, command, QByteArrayLiteral("One node name expected."));
            return;
        }
        const QByteArray node = nodePart(arguments);
        // "H2_8500.1" is not bare: its node part is "H2_8500".
        const bool bare = node == arguments;
        if (command == "flgoff") {
            // A bare flgoff ends presence, and ends event listening only if that too was under the
            // bare name; a sub-name ends event listening in any case.
            if (bare)
                client->presence.remove(node);
            if (!bare || client->listening.value(node) == arguments)
                client->listening.remove(node);
        } else if (isKnownNode(node) || m_controllers.contains(node)) {
            // Presence is heard under the bare name only; a bare name does not replace the name that
            // events already come under.
            if (bare)
                client->presence.insert(node);
            // A sub-name always becomes the event name; a bare name is set only when none is there
            // yet.
            if (!bare || !client->listening.contains(node))
                client->listening.insert(node, arguments);
        } else {
            sendError(client, sender, command, arguments + " is down.");
            return;
        }
        send(client, "System>" + sender + " @" + command + " Ok:");
        return;
    }
    if (command == "hello") {
        send(client, "System>" + sender + " @hello Nice to meet you.");
        return;
    }
    if (command == "listnodes") {
        QList<QByteArray> nodes;
        for (auto it = m_controllers.cbegin(); it != m_controllers.cend(); ++it) {
            if (!m_absent.contains(it.key()))
                nodes << it.key();
        }
        // Absent controllers are left out; logged-in clients are added and the whole list is
        // sorted.
        nodes << m_loggedIn.keys();
        std::sort(nodes.begin(), nodes.end());
        send(client, "System>" + sender + " @listnodes " + nodes.join(' '));
        return;
    }
    if (command == "gettime") {
        // The server's local time.
        send(client, "System>" + sender + " @gettime "
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1());
        return;
    }
    sendError(client, sender, command, QByteArrayLiteral("Unknown command."));
}

void StarsSimulator::passEvent(const QByteArray &node, const QByteArray &senderName, const QByteArray &event)
{
    // Sending may drop a client that stopped reading, so walk a copy.
    const QList<Client *> clients = m_clients;
    for (Client *client : clients) {
        if (client->state != Client::LoggedIn)
            continue;
        const auto it = client->listening.constFind(node);
        if (it == client->listening.cend())
            continue;
        // Controller events carry the name the client subscribed with; events relayed through
        // System keep their sender's name.
        const QByteArray sender = senderName.isEmpty() ? it.value() : senderName;
        send(client, sender + '>' + client->node + ' ' + event);
    }
}

void StarsSimulator::announcePresence(const QByteArray &node, bool present)
{
    const QByteArray event = present ? QByteArrayLiteral("_Connected") : QByteArrayLiteral("_Disconnected");
    const QList<Client *> clients = m_clients;
    for (Client *client : clients) {
        // A node never hears of its own coming or going.
        if (client->state == Client::LoggedIn && client->node != node && client->presence.contains(node))
            send(client, node + '>' + client->node + ' ' + event);
    }
    // The breaker hears only of a leaving node, and only of one it watches.
    if (!present && breaker() && breaker()->watches(node)) {
        log(node + '>' + SimulatedBreaker::nodeName + ' ' + event);
        breaker()->nodeLeft(node);
    }
}

void StarsSimulator::send(Client *client, const QByteArray &line)
{
    if (client->state == Client::Closing || m_muted)
        return;
    log("to " + client->node + ": " + line);
    client->socket->write(line + '\n');
    // A client whose unread output passes m_maxPendingOutput is dropped.
    if (client->socket->bytesToWrite() > m_maxPendingOutput) {
        log(client->node + " reads nothing; dropped");
        drop(client);
    }
}

void StarsSimulator::sendError(Client *client, const QByteArray &receiver, const QByteArray &command,
                               const QByteArray &reason)
{
    // Example: "System>me @foo Er: Unknown command."; without a command the "@..." part is left
    // out.
    QByteArray line = "System>" + receiver + ' ';
    if (!command.isEmpty())
        line += '@' + command + ' ';
    send(client, line + "Er: " + reason);
}

void StarsSimulator::drop(Client *client)
{
    // A second drop() of the same client returns here.
    if (!m_clients.removeOne(client))
        return;
    const bool wasLoggedIn = client->state == Client::LoggedIn;
    client->state = Client::Closing;
    // The name is removed only if it still points to this client.
    if (wasLoggedIn && m_loggedIn.value(client->node) == client)
        m_loggedIn.remove(client->node);
    log("disconnect " + (client->node.isEmpty() ? client->peer : client->node));
    // abort() closes at once and throws away output not yet sent.
    client->socket->abort();
    // The client may be in the middle of its own read loop: it goes when control is back in the event loop.
    client->deleteLater();
    if (wasLoggedIn) {
        // The client is already Closing, so the announcement never goes to it.
        announcePresence(client->node, false);
        emit nodeDisconnected(QString::fromLatin1(client->node));
    }
}

bool StarsSimulator::isKnownNode(const QByteArray &node) const
{
    return m_controllers.contains(node) || m_loggedIn.contains(node)
           || (m_breaker && node == SimulatedBreaker::nodeName);
}

void StarsSimulator::log(const QByteArray &text) const
{
    if (!m_verbose)
        return;
    std::fprintf(stderr, "starsim: %s\n", text.constData());
    std::fflush(stderr);
}
