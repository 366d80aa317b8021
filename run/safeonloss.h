#ifndef SAFEONLOSS_H
#define SAFEONLOSS_H

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include "starsmessage.h"

class QTimer;

// What the breaker did when this node's link last ended without Ostrelle closing it, for the next
// operator and for the run log that was going then.
struct LossReport
{
    bool previousSession = false; // the process ended (true), or only the link (false)
    bool wasArmed = false;
    QStringList sent;             // "H2_8500.1 SetSettingValue 0: Ok:", one per command
    QString breakerReply;         // listlog's answer as it came, for when it does not read as commands
    QString runLog;               // the CSV of the run that was going, or empty
    QDateTime runStart;

    // "the breaker sent H2_8500.1 SetSettingValue 0 (Ok:), …", or why it sent nothing.
    QString summary() const;
};
Q_DECLARE_METATYPE(LossReport)

// Leaves the STARS breaker the safe state on every login, so the server side closes the gases when
// this node's link ends for whatever reason, the process dying included. The breaker sends a node's
// list once when the server sees that node go; it keys lists by caller, so two Ostrelle nodes never
// touch each other's.
//
// On each login: "hello" (3 s for an answer), then, after an unclean end, "listlog", then "setcmd"
// with the safe state and "listcmd", which must give back exactly that list. Nothing here blocks:
// every step waits on a timer and on the link's records. Qt Core only, fed StarsMessage records, so
// it is tested without a window and moves as it is into whatever owns the session.
//
// It also keeps a small record file (QSaveFile) that says whether the session is still open, armed,
// and which run log is being written, so the next start knows of an end nobody saw.
class SafeOnLoss : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Off,       // switched off by option or setting
        NoLink,    // the link is down: nothing can be armed
        Checking,  // asking the breaker
        Armed,     // the breaker holds exactly the safe state
        NoBreaker, // no breaker answered
        Refused,   // the breaker answered, but does not hold the safe state
        Disarmed,  // cleared on purpose, at closing
    };
    Q_ENUM(State)

    static constexpr int AnswerMs = 3000;
    static constexpr int DisarmMs = 2000;
    static const QString defaultBreakerNode; // "breaker"

    explicit SafeOnLoss(QObject *parent = nullptr);
    ~SafeOnLoss() override;

    // Letters, digits, "_", "-" and "."; no blank, no tab and no "\t", which would split a list entry.
    static bool isNodeName(const QString &name);

    // The breaker's node; empty switches the breaker off. Takes effect at the next login.
    void setBreakerNode(const QString &node);
    QString breakerNode() const { return m_breaker; }
    // This client's own node name: whose log listlog asks for.
    void setOwnNode(const QString &node) { m_ownNode = node; }
    // The safe state as Stop sends it, one line a controller ("H2_8500.1 SetSettingValue 0"). A line
    // that is anything else, or whose node is no node name, is refused with the reason, and no list is
    // armed until a good one is given.
    bool setSafeState(const QStringList &lines, QString *error = nullptr);
    QStringList safeState() const { return m_lines; }
    // The list as setcmd sends it: the entries joined by the two characters "\t", which survive a
    // server that turns tabs into blanks.
    QString list() const;

    State state() const { return m_state; }
    bool isArmed() const { return m_state == State::Armed; }
    // Armed, being asked, or refused after a setcmd that may have left something: the breaker may hold
    // a list that it sends once the link ends.
    bool mayHoldList() const
    {
        return m_state == State::Armed || m_state == State::Checking || m_state == State::Refused;
    }
    // The breaker's reply or the reason behind the state; may be empty.
    QString detail() const { return m_detail; }
    // "Safe on loss: armed" …, with the detail where it says more ("refused: Er: …").
    QString text() const;
    // One sentence on what the state means for the gases.
    QString toolTip() const;

    // The record of this session. Reads what the previous session left first: an end without a
    // clean close is reported (lossReported) at the first login, with the breaker's log if it was
    // armed. Then marks this session open.
    void setRecordFile(const QString &path);
    static QString recordFileFor(const QString &settingsFolder, const QString &node);
    QString recordFile() const { return m_recordPath; }
    // The run log being written, so an end nobody saw can be written into it.
    void runStarted(const QString &logPath, const QDateTime &start);
    void runEnded();
    // Ostrelle closes on purpose: the record says so, and nothing is reported at the next start.
    void closedCleanly();

    // For tests: the timer of the step waiting for an answer; check its interval, fire it with start(0).
    QTimer *answerTimer() const { return m_wait; }

public slots:
    // After the start-up lines of every login.
    void linkUp();
    // The link ended: the server saw this node go, so an armed breaker is sending the safe state now.
    void linkDown();
    // Every reply that reaches the client; what is not the breaker's is ignored.
    void handleMessage(const StarsMessage &message);
    // Presence of the breaker's node (the client hears it once "System flgon <breaker>" was sent).
    void nodeConnected(const QString &node);
    void nodeDisconnected(const QString &node);
    // Clears this node's list ("resetcmd") before a close that leaves the flows as they are; answers
    // with disarmed(). Without a list to clear, answers at once.
    void disarm();
    // Arms again after a disarm that was not followed by a close.
    void rearm();

signals:
    void sendMessageToStars(const QString &line);
    void stateChanged(SafeOnLoss::State state, const QString &text);
    void disarmed(bool ok, const QString &why);
    // The link went while armed: the breaker is closing the gases now.
    void fired();
    // Once per unclean end: what the breaker did then.
    void lossReported(const LossReport &report);

private:
    enum class Step { None, Hello, LastLog, SetList, CheckList, Reset };

    void setState(State state, const QString &detail = QString());
    void ask(Step step, const QString &request, int ms = AnswerMs);
    void timedOut();
    void afterHello();
    void proceed();
    void answered(const QString &result, bool error);
    void report(const QString &breakerReply);
    QStringList readLog(const QString &reply) const;
    void writeRecord();

    QString m_breaker = defaultBreakerNode;
    QString m_ownNode = QStringLiteral("Ostrelle");
    QStringList m_lines;
    QString m_listError;
    State m_state = State::NoLink;
    QString m_detail;
    bool m_linkUp = false;
    Step m_step = Step::None;
    QString m_stepCommand;
    QString m_stepArguments;
    int m_waitMs = AnswerMs;
    QTimer *m_wait;

    // The record file and what an unclean end leaves to report.
    QString m_recordPath;
    QString m_runLog;
    QDateTime m_runStart;
    bool m_reportDue = false;
    LossReport m_pending;
};

#endif // SAFEONLOSS_H
