#ifndef SCRIPTCLIENT_H
#define SCRIPTCLIENT_H

#include <QObject>
#include <QString>
#include <QStringList>

#include "qstars.h"
#include "starsmessage.h"

class QTcpSocket;

// A STARS client as a measurement script or an interlock would be: logs in as a node of its own,
// sends requests, waits for their replies and collects the events it hears. Usable from any thread
// that has an event loop to spin (it waits with QTest::qWaitFor).
class ScriptClient : public QObject
{
    Q_OBJECT

public:
    ScriptClient(const QString &node, const QStringList &keys, QObject *parent = nullptr);

    // Connects to the server on the loopback port and does the key exchange; false once `timeoutMs`
    // passed without "Ok:".
    bool login(quint16 port, int timeoutMs = 5000);
    QString node() const { return m_node; }

    // Writes one line as it is, e.g. "Ostrelle hello" or "System flgon Ostrelle".
    void send(const QString &line);
    // Sends "<target> <request>" and waits for the reply to it: the text after "@<command> [args] ",
    // e.g. "nice to meet you." or "Er: ...". "<no reply>" when none came in time.
    QString request(const QString &target, const QString &request, int timeoutMs = 5000);
    // Subscribes to a node's events and waits for the server's "Ok:".
    bool listenTo(const QString &node, int timeoutMs = 5000);

    // Every event heard, as "<sender> <event> [args]" without the receiver, in order.
    const QStringList &events() const { return m_events; }
    void clearEvents() { m_events.clear(); }
    // Waits for an event that starts with `prefix` ("Ostrelle _ChangedRow 2"); true when one is there.
    bool waitForEvent(const QString &prefix, int timeoutMs = 5000);
    // Every reply heard, as "<sender> @<command> [args] <result>", in order.
    const QStringList &replies() const { return m_replies; }

private:
    void readLines();

    QString m_node;
    QStringList m_keys;
    QTcpSocket *m_socket;
    StarsLineScan m_scan;
    bool m_challenged = false;
    bool m_loggedIn = false;
    QStringList m_events;
    QStringList m_replies;
};

#endif // SCRIPTCLIENT_H
