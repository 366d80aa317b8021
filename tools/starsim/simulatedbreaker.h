#ifndef SIMULATEDBREAKER_H
#define SIMULATEDBREAKER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

// The breaker as the STARS distribution ships it, played in-process: any node leaves it a list of
// commands, and when that node disconnects from the server the breaker sends them, one after the
// other, each once its predecessor's reply is in, keeps what it sent and heard as the log and forgets
// the list. It fires once: a node that logs in again must leave its list again. Lists and logs are
// kept per caller, so two nodes never touch each other's.
//
// It knows nothing of sockets: the server hands it the requests and replies addressed to it and the
// news that a caller left, and routes the lines it emits as lines the node "breaker" sent.
class SimulatedBreaker : public QObject
{
    Q_OBJECT

public:
    static const QByteArray nodeName;   // "breaker"
    static const QByteArray version;
    // How long one command of a list waits for its reply before the next one goes.
    static constexpr int ReplyWaitMs = 5000;

    explicit SimulatedBreaker(QObject *parent = nullptr);

    // The result of one request from `caller` (a bare node name): "Ok:", a value, or "Er: reason". The
    // server sends it back as "breaker>caller @<command> <arguments> <result>". `arguments` are as
    // received, tabs kept: a tab separates entries as well as the two characters "\t".
    QByteArray handleRequest(const QByteArray &caller, const QByteArray &command, const QByteArray &arguments);

    // What a line to the breaker carries behind its receiver and command word, as sent: the server
    // simplifies blanks and tabs for everything else, which would run the entries of a list together.
    static QByteArray argumentsOf(const QByteArray &line);
    // A list's entries: split at tabs and at "\t", each trimmed, empty ones dropped.
    static QList<QByteArray> entries(const QByteArray &list);

    // Whether the breaker listens for this node's leaving (it does once a list was set).
    bool watches(const QByteArray &node) const { return m_watched.contains(node); }
    // "<node>>breaker _Disconnected": the node's list is sent now, if it has one.
    void nodeLeft(const QByteArray &node);
    // A reply addressed to the breaker, such as "H2_8500.1>breaker @SetSettingValue 0 Ok:".
    void replyReceived(const QByteArray &line);

    QList<QByteArray> list(const QByteArray &caller) const { return m_lists.value(caller); }
    QList<QByteArray> log(const QByteArray &node) const { return m_logs.value(node); }
    bool isFiring() const { return !m_queue.isEmpty() || m_waiting || m_pause.isActive(); }

    // A breaker that refuses every list ("Er: Refused."), as one with a full table or a policy might.
    void setRefusing(bool refusing) { m_refusing = refusing; }
    // Forgets every list and log, as a restarted breaker does.
    void restart();

signals:
    // A line the breaker sends, "H2_8500.1 SetSettingValue 0" or "System flgon Ostrelle".
    void lineSent(const QByteArray &line);

private:
    struct Step
    {
        QByteArray node;  // whose list this step belongs to
        QByteArray entry; // a command line, or digits for a pause
    };
    void next();
    void finishStep(const QByteArray &reply);

    QHash<QByteArray, QList<QByteArray>> m_lists;
    QHash<QByteArray, QList<QByteArray>> m_logs;
    QHash<QByteArray, QList<QByteArray>> m_firingLogs;
    QSet<QByteArray> m_watched;
    QList<Step> m_queue;
    Step m_current;
    bool m_waiting = false;
    bool m_refusing = false;
    QTimer m_pause;
    QTimer m_replyWait;
};

#endif // SIMULATEDBREAKER_H
