#ifndef FEEDSESSION_H
#define FEEDSESSION_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "clock.h"
#include "controllerprotocol.h"
#include "gas.h"
#include "runengine.h"
#include "safetyguard.h"
#include "setpointtracker.h"

class GasLineSetup;
class LinkLiveness;
class QTimer;
class RunRecorder;
class SafeOnLoss;
class StarsMessage;
struct LossReport;

// The feed as the program knows it, without a widget: the guard, the run engine, what became of
// each set-point, the link's signs of life, the recorder and the one clock they all read. What
// arrives from the link comes in here, and what is known of the six lines is kept here once (in the
// guard). Every line to a controller leaves from here (lineDue), worded by ControllerProtocol; a
// set-point is decided here and noted as sent before it leaves. The window only shows.
class FeedSession : public QObject
{
    Q_OBJECT

public:
    // `lines` names each line's controller; it must outlive the session.
    explicit FeedSession(const GasLineSetup *lines, QObject *parent = nullptr);
    ~FeedSession() override;

    // The one clock of the run: row timing, the purge, deadlines, the alarm rule and every time of
    // day shown or logged. Tests hand in their own; it must outlive the session.
    void setClock(const Clock *clock);
    const Clock &clock() const { return *m_clock; }

    SafetyGuard &guard() { return m_guard; }
    const SafetyGuard &guard() const { return m_guard; }
    RunEngine *engine() const { return m_engine; }
    SetPointTracker *tracker() const { return m_tracker; }
    LinkLiveness *liveness() const { return m_liveness; }
    RunRecorder *recorder() const { return m_recorder; }
    // Asks every controller there for its values again, so none grows stale while nothing changes.
    QTimer *refreshTimer() const { return m_refresh; }

    // What is known of a line: online, its values reported and sent, their age.
    const LineState &line(Gas gas) const { return m_guard.line(gas); }
    bool isOnline(Gas gas) const { return m_guard.line(gas).online; }

    // The safe state: 0 to H2, NO/He, CO/He, C3H6/He and O2/He (those whose controller is there).
    // Returns the id that the tracker's safeStateSettled() carries once every line is confirmed at 0
    // or has failed. Nothing sent (refused, no link) is reported the same way, as failed.
    int goToSafeState();
    // 0 once more to those of `lines` still on the server; the id of the new watch.
    int closeAgain(const QVector<Gas> &lines);
    // The id of the last safe state asked for.
    int lastSafeStateWatch() const { return m_lastSafeStateWatch; }
    // What became of the last safe state asked for; safeStateOutcomeChanged() tells each change.
    const SafeStateOutcome &safeStateOutcome() const { return m_outcome; }

    // A value typed for `gas`: the refusal's text, or empty when it may go.
    QString checkTyped(Gas gas, double value);
    // Sends a typed value that passed checkTyped(), in hundredths as the operator confirmed it, now or
    // once the link has shown life, if the guard still lets it go; it counts as sent from then on.
    // `after` runs then, sent or refused (the panel shows a refusal); not when the link showed no life.
    void sendTyped(Gas gas, double value, const std::function<void()> &after);

    // A line moved to another controller: nothing known of the old one counts, and on a live link the
    // new one is asked as at start-up.
    void controllerChanged(Gas gas);
    // The safe state as the breaker holds it, from the line setup: one line a controller.
    QStringList safeStateCommands() const;

    // The table as its lines, for the head of a run's log; asked when a run starts.
    void setTableLines(const std::function<QStringList()> &lines) { m_tableLines = lines; }
    // Execute once confirmed: the plan of rows and the loop count to the engine, through the guard.
    GuardResult startRun(const QVector<PlanRow> &plan, int loops);
    // What "Are you ready?" says of such a run: rows, loops, time and end; empty when the guard would
    // refuse it (the refusal itself follows Ok).
    QString startSummary(const QVector<PlanRow> &plan, int loops) const;
    // Execute during a run: on to the next row, through the guard (a skip may not shorten the purge).
    GuardResult skip();
    // Pause and Resume: the refusal's text ("No run is going on."), or empty once done.
    QString pause();
    QString resume();
    // The length of the running run (every row of every loop), and how much of it is done (0 … 1).
    qint64 runTotalMs() const { return m_runTotalMs; }
    double runDone() const;
    // Stop, from the operator or from node `by`: the run ends (idle, the safe state goes out all the
    // same) and what became of the safe state is told by stopSettled().
    void stop(const QString &by = QString());
    // A value typed into a line's panel left as `text`.
    void recordManualSet(Gas gas, const QString &text);

    // Closing with the safe state: the run stops (or, idle, the safe state goes out) and
    // closeSafeStateSettled() tells what became of it. closing() while that is awaited.
    void closeWithSafeState();
    void closeAgainAfterRefusal();
    // Closing with the flows left as they are: a run going on ends, and its log says so.
    void closeLeavingFlows();
    bool closing() const { return m_closeWatch != 0; }
    // The process is asked to end by signal `name`. False when no run goes on and H2 … O2/He are known
    // to be closed: it may end at once.
    // Otherwise the safe state goes out and signalSafeStateSettled() tells its outcome.
    bool endBySignal(const QString &name);
    // The safe-state lines (H2 … O2/He) that may be flowing: unknown counts as flowing.
    QVector<Gas> linesNotClosed() const;

    // The breaker that closes the gases when the link ends: it learns which run's log to name, and
    // what it did goes into the run's log. It must outlive the session.
    void setSafeOnLoss(SafeOnLoss *breaker);

    // Requests from another STARS node, each the way of its button (the same guard, the same refusal
    // texts), without the operator's question; the node and what became of the request go into the
    // run's record. Each returns the refusal's text, or empty once done.
    QString stopFrom(const QString &node);
    QString executeFrom(const QString &node, const QVector<PlanRow> &plan, int loops);
    QString pauseFrom(const QString &node);
    QString resumeFrom(const QString &node);
    // A remote request the view answered itself, such as a table edit or a refusal of its own:
    // "Script SetRow 3", "Script Execute refused: …".
    void recordRemote(const QString &text);
    // The operator changed which nodes may drive: part of the record of a run going on.
    void recordRemoteControl(const QString &text);

public slots:
    // In from the link, read by ControllerProtocol. Values and replies name their controller node; the
    // session finds the line.
    void valueReported(const ControllerProtocol::Value &value);
    void controllerReported(const ControllerProtocol::Report &report);
    // The same from a message as the router takes it apart, each read as its kind.
    void presentValueArrived(const StarsMessage &message);
    void settingValueArrived(const StarsMessage &message);
    void errorReplyArrived(const StarsMessage &message);
    void setPointAnswered(const StarsMessage &message);
    // A read of the link is starting: every time asked for until linesArrived() is this one. The
    // first value of a read reads the clock, the others take its time.
    void linesArriving();
    // The read is done: lines came.
    void linesArrived();
    void controllerConnected(const QString &node);
    void controllerDisconnected(const QString &node);
    // The link came up the first time, came back, or was lost.
    void linkUp();
    void linkBack();
    void linkLost();
    // Asks the controllers there for their values, unless the link is down.
    void refreshValues();

signals:
    // Send this line to the server now. A set-point in it is already counted as sent.
    void lineDue(const QString &line);
    // Send "System hello": the link has to show life before a set-point opens a line.
    void helloDue();
    // What the view shows of a line. A value that is no finite number arrives as NaN: stale.
    void presentValueChanged(Gas gas, double value);
    void settingValueChanged(Gas gas, double value);
    // The controller answered with an error in place of the value.
    void presentValueUnknown(Gas gas, const QString &why);
    void settingValueUnknown(Gas gas, const QString &why);
    // A set-point was refused: the set value shown is no longer the truth.
    void settingValueStale(Gas gas);
    void controllerOnline(Gas gas);
    void controllerOffline(Gas gas, const QString &reason);
    // Nothing reported so far is true any more (the link was lost).
    void valuesStale();
    // A sentence for the status line.
    void notice(const QString &text);
    // A typed value could not leave; `text` says why.
    void typedValueNotSent(const QString &text);
    // A controller holds a set value Ostrelle did not confirm.
    void unexpectedSettingValue(const QString &text);

    // A run stopped early: the log has it already. `keyword` names the cause for other nodes
    // (Operator, Remote <node>, Refused, LinkLost, …); `where` is the status text, "Stopped at row 3."
    void runStopped(RunEngine::StopReason reason, int row, const QString &message, const QString &keyword,
                    const QString &where);
    // Every safe state's report, once the session has dealt with it.
    void safeStateReported(const SafeStateReport &report);
    // A safe state was confirmed; `status` is set when it was a Stop's ("Stopped at row 3. Safe state confirmed.").
    void safeStateConfirmed(const QString &status);
    // A safe state was not confirmed: the status text and the alarm's own text.
    void safeStateNotConfirmed(const QString &status, const QString &alarm);
    // The outcome of the safe state that closing or a signal waits for.
    void closeSafeStateSettled(const SafeStateReport &report);
    void signalSafeStateSettled(bool confirmed);
    // The last safe state asked for is now pending, or settled: for every audience that is not the
    // window (another node, whose Stop waits for it).
    void safeStateOutcomeChanged(const SafeStateOutcome &outcome);

private:
    bool gasForNode(QStringView node, Gas *gas) const;
    // The line's controller as the lines address it.
    QString address(Gas gas) const;
    void sendLines(const QStringList &lines);
    // Counts `value` as sent to `gas` (guard, tracker, recorder) and sends it, worded as `amount`.
    void send(Gas gas, double value);
    void send(Gas gas, double value, const QString &amount);
    // Asks this controller again as at start-up; and every controller's presence events.
    void sendStartupLines(Gas gas);
    void sendPresenceLines();
    // Holds the parts' clock at the time of the read of the link going on, if one is.
    void stampWithRead();
    void errorReported(const ControllerProtocol::Report &report);
    void sendRow(int row, const Flows &flows);
    void sendSafeState();
    void setPointConfirmed(Gas gas, double value);
    void setPointUnconfirmed(Gas gas, double value, const QString &answer);
    void settingValueUnexpected(Gas gas, double reported, double confirmed);
    void controllerGone(Gas gas, const QString &why);
    void runStateChanged(RunEngine::State state);
    void recordRow(int row);
    void recordStop(RunEngine::StopReason reason, int row, const QString &message);
    void safeStateSettled(const SafeStateReport &report);
    void recordLoss(const LossReport &report);
    // The last safe state's report came: its outcome is settled, unless a retry follows.
    void settleOutcome(const SafeStateReport &report);

    const GasLineSetup *m_lines;
    const Clock *m_clock = &Clock::system();
    // What the guard reads: m_clock, held while a value is stamped with its read's time.
    HeldClock m_heldClock;
    bool m_reading = false;
    qint64 m_readMs = -1;
    SafetyGuard m_guard;
    RunEngine *m_engine;
    SetPointTracker *m_tracker;
    LinkLiveness *m_liveness;
    RunRecorder *m_recorder;
    SafeOnLoss *m_breaker = nullptr;
    QTimer *m_refresh;
    int m_lastSafeStateWatch = 0;
    // The watch whose report settles m_outcome: the last safe state asked for, or the retry of it.
    int m_outcomeWatch = 0;
    SafeStateOutcome m_outcome;
    std::function<QStringList()> m_tableLines;
    RunEngine::State m_state = RunEngine::State::Idle;
    qint64 m_runTotalMs = 0;
    // The node whose Stop ends the run now; empty for the operator.
    QString m_stopRequestedBy;
    // The safe state of the run that stopped: its report ends the run's log, and one retry is allowed.
    int m_stopWatch = 0;
    bool m_stopRetried = false;
    QString m_stopWhere;
    // The safe states that closing and a signal wait for, and the signal's name.
    int m_closeWatch = 0;
    int m_signalWatch = 0;
    QString m_endingSignal;
};

#endif // FEEDSESSION_H
