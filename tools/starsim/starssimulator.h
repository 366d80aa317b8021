#ifndef STARSSIMULATOR_H
#define STARSSIMULATOR_H

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

class QTcpServer;
class SimulatedBreaker;
class SimulatedFlowController;

// A STARS message server for tests and bench work: the key exchange, routing of lines between clients,
// the server's own node "System" (event subscriptions), and six simulated flow controllers in-process.
// Lines pass through as bytes; names and command words are ASCII.
class StarsSimulator : public QObject
{
    Q_OBJECT

public:
    // Longest line, without its line end, that a client may send. Anything longer is refused whole: a cut
    // line could be a different, valid command.
    static constexpr int maxLineLength = 1024;

    explicit StarsSimulator(QObject *parent = nullptr);
    ~StarsSimulator() override;

    // The six flow controller nodes, as in "H2_8500"; clients address them as e.g. "H2_8500.1".
    static QStringList flowControllerNodes();

    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    void close();
    quint16 serverPort() const;
    QHostAddress serverAddress() const;
    QString errorString() const;

    // Key lists by node. A node without keys cannot log in.
    void setKeys(const QString &node, const QStringList &keys);
    // Reads every NODE.key in the folder; returns false if the folder cannot be read. Files whose name is
    // no valid node name are skipped and listed in warnings.
    bool loadKeyDirectory(const QString &path, QString *error = nullptr, QStringList *warnings = nullptr);
    QStringList keyNodes() const;

    // The number sent at the start of every connection; a negative number means a fresh random one each time.
    void setChallenge(int number) { m_challenge = number; }

    // Lag and update period of every simulated controller.
    void setTimeConstant(double seconds);
    void setUpdatePeriod(int milliseconds);
    SimulatedFlowController *flowController(const QString &node) const;
    // Simulates these controllers instead of the six of flowControllerNodes(), e.g. two rigs' sets;
    // lag and update period stay as they were. False, with the reason, for a name that is no node
    // name, "System" or given twice; nothing changes then. Meant for before clients log in.
    bool setFlowControllerNodes(const QStringList &nodes, QString *error = nullptr);
    // The controllers simulated now, sorted.
    QStringList simulatedControllerNodes() const;

    // A client that stops reading is dropped once this many bytes of output wait for it (default 1 MiB),
    // so one stuck client cannot make the server grow without end.
    void setMaxPendingOutput(qint64 bytes) { m_maxPendingOutput = bytes; }

    // Logs connections and every line received and sent on stderr (keys never).
    void setVerbose(bool verbose) { m_verbose = verbose; }

    QStringList connectedNodes() const;

    // Writes bytes to the connection of a logged-in client as they are (no line end added, nothing
    // logged) and hands them to the network at once, so a test decides where the stream is cut. The
    // output limit above does not apply. Returns false when no client is logged in under that name.
    bool writeRaw(const QString &node, const QByteArray &bytes);

    // Ends the connection of a logged-in client from the server's side, as a broken network or a
    // server that gave up on it would; presence listeners and the breaker hear that it left. Returns
    // false when no client is logged in under that name.
    bool disconnectNode(const QString &node);

    static bool isValidNodeName(const QByteArray &name);

    // Takes a simulated controller off the server, as if its own link went, or brings it back (switched
    // off and on: automatic updates off). Clients that listen to the bare node name ("System flgon
    // H2_8500") hear "_Disconnected" and "_Connected"; commands to an absent controller get
    // "Er: H2_8500 is down.". Returns false for a name that is no simulated controller.
    bool setControllerPresent(const QString &node, bool present);
    bool isControllerPresent(const QString &node) const;

    // A hung server: while muted nothing is read, accepted or sent, as if the process were stopped;
    // what waits is served once it speaks again.
    void setMuted(bool muted);
    bool isMuted() const { return m_muted; }

    // The node "breaker" (on unless switched off): lists of commands that it sends for a node that
    // disconnects. Absent, requests to it get "Er: breaker is down." and its lists are gone when it
    // returns, as with a breaker client that was restarted. Null while switched off.
    void setBreakerEnabled(bool enabled);
    SimulatedBreaker *breaker() const { return m_breakerAbsent ? nullptr : m_breaker; }
    bool setBreakerPresent(bool present);

    // One control command, as typed on stdin by hand: "drop NODE", "return NODE", "cut NODE" (a
    // client's connection), "mute", "unmute", "fault NODE KIND [ARGUMENT]". Returns the answer to print, or an error text beginning with "error:".
    QString control(const QString &command);
    // A fault for one controller (NODE, or its gas as in "H2"): "query-error [TEXT]" (default "Busy."),
    // "late MS", "refuse [TEXT]" or "refuse-zero [TEXT]" (default "Valve stuck."), "takes VALUE", "clear".
    QString fault(const QString &nodeOrGas, const QString &kind, const QString &argument = QString());

signals:
    void nodeConnected(const QString &node);
    void nodeDisconnected(const QString &node);
    // Every line a logged-in client sent, whitespace simplified, before it is routed.
    void lineReceived(const QString &node, const QString &line);

private:
    class Client;

    void acceptConnections();
    void readFrom(Client *client);
    void handleLine(Client *client, const QByteArray &line);
    void authenticate(Client *client, const QByteArray &line);
    void lineTooLong(Client *client);
    void refuse(Client *client, const QByteArray &why);
    void route(Client *client, const QByteArray &line);
    void serveSystem(Client *client, const QByteArray &sender, const QByteArray &command,
                     const QByteArray &arguments);
    void passEvent(const QByteArray &nodePart, const QByteArray &senderName, const QByteArray &event);
    void announcePresence(const QByteArray &node, bool present);
    void send(Client *client, const QByteArray &line);
    void sendError(Client *client, const QByteArray &receiver, const QByteArray &command, const QByteArray &reason);
    void drop(Client *client);
    bool isKnownNode(const QByteArray &nodePart) const;
    void addFlowController(const QString &node);
    void serveBreaker(Client *client, const QByteArray &sender, const QByteArray &command, const QByteArray &line);
    void routeFromBreaker(const QByteArray &line);
    void log(const QByteArray &text) const;

    QTcpServer *m_server;
    QHash<QByteArray, QList<QByteArray>> m_keys;
    QHash<QByteArray, SimulatedFlowController *> m_controllers;
    QList<Client *> m_clients;
    QHash<QByteArray, Client *> m_loggedIn;
    int m_challenge = -1;
    qint64 m_maxPendingOutput = 1 << 20;
    bool m_verbose = false;
    bool m_muted = false;
    QSet<QByteArray> m_absent; // simulated controllers taken off the server
    SimulatedBreaker *m_breaker = nullptr;
    bool m_breakerAbsent = false;
};

#endif // STARSSIMULATOR_H
