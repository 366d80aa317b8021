#ifndef NODESERVICE_H
#define NODESERVICE_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include "clock.h"
#include "feedcontrol.h"
#include "gas.h"
#include "runengine.h"
#include "safeonloss.h"
#include "starsmessage.h"

class QSettings;
class QTimer;

// Ostrelle as a STARS node: answers the requests other nodes address to it, and tells every client
// that listens ("System flgon <node>") what the run does. Anyone may read and anyone may Stop (an
// interlock must never be refused a Stop); only the nodes on the allow list may drive the run.
// Replies follow the STARS conventions: "<node>>caller @<request as received> <result>", with
// "Er: <reason>" for a refusal. The requests, their usage and the events live in one table, which
// help is built from. A Stop is answered once its safe state settled ("Ok:" only when the controllers
// confirmed it), or at StopReplyMs with what is known then, so an interlock never waits longer.
class NodeService : public QObject
{
    Q_OBJECT

public:
    // Inside the 5 s an interlock may wait for a Stop's answer, with room for the way back.
    static constexpr int StopReplyMs = 4500;

    explicit NodeService(FeedControl *feed, QObject *parent = nullptr);

    // The Stop replies' deadlines run on its steady milliseconds; must outlive the node.
    void setClock(const Clock *clock) { m_clock = clock; }
    // Fires at the next Stop reply's deadline; tests step their clock and call answerOverdueStops().
    const QTimer *stopReplyTimer() const { return m_stopTimer; }

    // The name this node answers and raises events under.
    void setNodeName(const QString &node) { m_node = node; }
    QString nodeName() const { return m_node; }

    // The nodes that may drive the run; empty turns remote control off.
    void setAllowedNodes(const QStringList &nodes);
    const QStringList &allowedNodes() const { return m_allowed; }
    // Whether --remote-control set the list: then it holds for the whole session.
    void setAllowListFromOption(bool fromOption) { m_allowListFromOption = fromOption; }
    bool allowListFromOption() const { return m_allowListFromOption; }

    // The remembered allow list (the same key --remote-control stands in for). A list that is no
    // longer valid reads as empty: remote control off rather than half on.
    static const QString allowListKey;
    static QStringList storedAllowList(const QSettings &settings);
    // Why the operator may not replace the allow list `current` with `wanted` now, or empty. During a
    // run, nodes may be taken off the list (a script that misbehaves must lose control at once), but
    // none added: a node that was not trusted when the run started does not get to drive it midway.
    static QString allowListChangeRefusal(const QStringList &current, const QStringList &wanted, bool busy,
                                          bool fromOption);
    // The operator's change: checked as above against the run as it is now, remembered in `settings`
    // and in force at once. Returns why not, and then nothing changed.
    QString changeAllowList(const QStringList &wanted, QSettings &settings);

    // The breaker whose state GetSafeOnLoss reports and _ChangedSafeOnLoss announces; null: none.
    void setSafeOnLoss(const SafeOnLoss *breaker);
    // The state as one word a script can parse: Armed only once the breaker confirmed it holds the
    // safe state; Unknown while that is being asked or cannot be; Off, NoBreaker, Refused, Disarmed.
    static QString safeOnLossWord(SafeOnLoss::State state);

    // A node name as the allow list takes it: letters, digits, "_" and "-".
    static bool isNodeName(const QString &name);
    // "NODE[,NODE...]", blanks around the commas allowed; false, with the reason, for an empty entry
    // or one that is no node name.
    static bool parseNodeList(const QString &text, QStringList *nodes, QString *error);

    // The request words in the table's order, the event words, and the one-line usage of either.
    static QStringList commandWords();
    static QStringList eventWords();
    static QString usage(const QString &word);

public slots:
    // A line addressed to this node. Replies (their command starts with "@") are never answered.
    void handleRequest(const StarsMessage &message);

    // What the run does, turned into events.
    void runStateChanged(RunEngine::State state);
    // After the row's set-points went out.
    void rowStarted(int row, int loop);
    void alarmRaised(Gas gas, const QString &text);
    void alarmCleared(Gas gas);
    void finished();
    // `reason` begins with its keyword: Operator, Remote <node>, Refused, LinkLost, ErrorReply, Closed.
    void stopped(const QString &reason);
    // Raises _ChangedSafeOnLoss when the word a script sees changes.
    void safeOnLossChanged(SafeOnLoss::State state);
    // Raises _SafeState once the last safe state settled, and answers the Stops waiting for it.
    void safeStateChanged(const SafeStateOutcome &outcome);
    // Answers the Stops whose deadline passed with what is known of their safe state so far.
    void answerOverdueStops();

signals:
    // A line for the STARS server.
    void send(const QString &line);
    void allowedNodesChanged(const QStringList &nodes);

private:
    struct Command;
    static const Command *commandTable(int *count);
    static const Command *findCommand(const QString &word);

    QString hello(const QStringList &, const QString &);
    QString help(const QStringList &args, const QString &);
    QString version(const QStringList &, const QString &);
    QString isBusy(const QStringList &, const QString &);
    QString runState(const QStringList &, const QString &);
    QString row(const QStringList &, const QString &);
    QString loop(const QStringList &, const QString &);
    QString remaining(const QStringList &, const QString &);
    QString flows(const QStringList &, const QString &);
    QString presentValues(const QStringList &, const QString &);
    QString table(const QStringList &, const QString &);
    QString safeOnLoss(const QStringList &, const QString &);
    QString safeState(const QStringList &, const QString &);
    QString stop(const QStringList &, const QString &caller);
    QString execute(const QStringList &, const QString &caller);
    QString pause(const QStringList &, const QString &caller);
    QString resume(const QStringList &, const QString &caller);
    QString setRow(const QStringList &args, const QString &caller);
    QString setLoops(const QStringList &args, const QString &caller);

    void raise(const QString &event, const QString &arguments = QString());
    void armStopTimer();

    // A Stop's reply still to be sent: its head ("Ostrelle>Beamline @Stop ") and when it is due at the latest.
    struct PendingStop
    {
        QString head;
        qint64 deadline;
    };

    FeedControl *m_feed;
    QString m_node = QStringLiteral("Ostrelle");
    QStringList m_allowed;
    bool m_allowListFromOption = false;
    const SafeOnLoss *m_breaker = nullptr;
    QString m_safeOnLossWord;
    RunEngine::State m_state = RunEngine::State::Idle;
    const Clock *m_clock = &Clock::system();
    QTimer *m_stopTimer;
    QVector<PendingStop> m_pendingStops;
    // Set by a request whose answer follows later (a Stop waiting for its safe state).
    bool m_replyLater = false;
};

#endif // NODESERVICE_H
