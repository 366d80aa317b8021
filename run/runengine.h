#ifndef RUNENGINE_H
#define RUNENGINE_H

#include <QDateTime>
#include <QObject>
#include <QVector>

#include <functional>

#include "clock.h"
#include "safetyguard.h"

class QTimer;

// Walks the runnable rows of the condition table, each for its duration, once per loop. It decides
// nothing about widgets: it says what must be sent (a row's six set-points, the safe state) and what
// happened (a row started, the run stopped or finished), and the window does the sending and showing.
// Every row passes the guard twice: with the whole table at start(), and again as it starts, against
// the live state; a refusal then stops the run and asks for the safe state.
class RunEngine : public QObject
{
    Q_OBJECT

public:
    enum class State { Idle, Running, Paused };
    Q_ENUM(State)

    // Why a run ended before its last row was done.
    enum class StopReason {
        Operator,   // Stop: the safe state goes out
        Refused,    // a row failed the guard as it started: the safe state goes out
        LinkLost,   // the STARS link broke: nothing can be sent, the controllers keep their values
        ErrorReply, // the server refused a set-point: nothing more is sent
        Closed,     // the window closed, leaving the flows as they are
        ClosedSafe, // the window closed with the safe state chosen: it goes out, as for Stop
        ControllerLeft, // a controller left the server: the safe state goes to those still there
        NoAnswer,   // the server gave no sign of life before a set-point: the safe state goes out
        Unconfirmed, // a row's set-point was not confirmed in time: the safe state goes out
        Signal,     // the process was asked to end: the safe state goes out
    };
    Q_ENUM(StopReason)

    // What a run that reaches its end leaves behind.
    enum class EndAction { HoldLastRow, SafeState };
    Q_ENUM(EndAction)

    explicit RunEngine(SafetyGuard *guard, QObject *parent = nullptr);

    // Checks the table with the guard and, if it passes, starts the first runnable row at once. A
    // refusal changes nothing and sends nothing. Refused while a run is active (use advance() to skip).
    // A table whose first row is not runnable finishes at once without sending anything.
    GuardResult start(const QVector<PlanRow> &plan, int loops = 1);

    // Ends an active run and, whether or not one was active, asks for the safe state. `reason` is
    // Operator or ClosedSafe; it only says who asked.
    void stop(StopReason reason = StopReason::Operator);
    // Ends an active run without sending anything (link lost, error reply, closed leaving the flows).
    // `detail` reaches stopped() as its message.
    void abort(StopReason reason, const QString &detail = QString());
    // Ends an active run for `reason` and asks for the safe state; `detail` reaches stopped().
    // Idle, nothing happens.
    void fail(StopReason reason, const QString &detail);

    // Execute during a run: the next row starts now (paused, the run goes on). Refused, sending nothing,
    // when it would open H2 less than a minute after O2/He was closed (or the reverse), by the run or
    // any other path: skipping may not shorten the purge. The next row also passes the row check as it starts.
    GuardResult skip();

    // Holds the current row: its set-points stay, its remaining time is frozen until resume().
    bool pause();
    bool resume();

    void setEndAction(EndAction action) { m_endAction = action; }
    EndAction endAction() const { return m_endAction; }

    // Progress.
    State state() const { return m_state; }
    bool isActive() const { return m_state != State::Idle; }
    int currentRow() const;                       // table row number of the current row, 0 when idle
    int stepIndex() const { return m_index; }     // among the runnable rows, from 0; -1 when idle
    int stepCount() const { return m_steps.size(); } // runnable rows of the active (or last) run
    int loop() const { return m_loop; }           // from 1; 0 when idle
    int loops() const { return m_loops; }
    const QVector<RunStep> &steps() const { return m_steps; }
    qint64 remainingInRowMs() const;
    qint64 totalRemainingMs() const;
    // Invalid while idle or paused: no one knows when a paused run will end.
    QDateTime expectedEnd() const;
    // Grows with every start, row, pause, resume and end: a caller that waited (a modal question) can
    // tell whether the run moved on meanwhile.
    quint64 revision() const { return m_revision; }

    // The row timer, for reading its interval; advance() steps the engine without waiting for it.
    const QTimer *rowTimer() const { return m_timer; }
    // Rows are timed on the clock's steady milliseconds: a wall clock that is set, or jumps for
    // daylight saving, must not lengthen or shorten a row. Its wall time is only for expectedEnd().
    // The clock must outlive the engine.
    void setClock(const Clock *clock) { m_clock = clock; }

public slots:
    // The current row's time is up (the timer), or the operator skips on: the next row starts, the
    // next loop begins, or the run finishes. Paused, it starts the next row and runs on.
    void advance();

signals:
    // The six set-points of a row that passed the guard, to be sent now, in Gas order.
    void setPointsDue(int row, const Flows &flows);
    // H2, NO/He, CO/He, C3H6/He and O2/He to 0; He stays.
    void safeStateDue();
    void rowStarted(int row, int loop);
    void stateChanged(RunEngine::State state);
    // The run ended early at `row`; `message` says why when the reason alone does not.
    void stopped(RunEngine::StopReason reason, int row, const QString &message);
    // The run went past its last row (at `row`, 0 when nothing was runnable).
    void finished(int row);

private slots:
    void rowTimeUp();

private:
    void startStep(int index);
    int nextIndex(int *loop) const;
    void end();
    void setState(State state);

    SafetyGuard *m_guard;
    QTimer *m_timer;
    const Clock *m_clock = &Clock::system();
    QVector<RunStep> m_steps;
    State m_state = State::Idle;
    EndAction m_endAction = EndAction::HoldLastRow;
    int m_index = -1;
    int m_loop = 0;
    int m_loops = 1;
    qint64 m_rowEndsAt = 0;    // while running, on the steady clock
    qint64 m_pausedLeft = 0;   // while paused
    quint64 m_revision = 0;
};

#endif // RUNENGINE_H
