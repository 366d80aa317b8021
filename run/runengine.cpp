#include "runengine.h"

#include <QTimer>

#include <limits>

namespace {

// The clock counts whole milliseconds: a row read as starting at 1000 may have started at 1000.9, and
// a line written to the socket reaches the server a little later when the machine is busy. Ten more
// than its duration make sure that all of it has passed on any finer clock, such as the time between
// two set-points on the wire.
constexpr qint64 clockSlackMs = 10;

} // namespace

RunEngine::RunEngine(SafetyGuard *guard, QObject *parent)
    : QObject(parent)
    , m_guard(guard)
    , m_timer(new QTimer(this))
{
    qRegisterMetaType<Flows>("Flows");
    qRegisterMetaType<RunEngine::State>("RunEngine::State");
    qRegisterMetaType<RunEngine::StopReason>("RunEngine::StopReason");
    // A coarse timer of 20 s or more is rounded to whole seconds and may fire early: a 0:01 purge
    // lasted 59.8 s. A precise one keeps to the millisecond, and rowTimeUp() never ends a row early.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &RunEngine::rowTimeUp);
}

void RunEngine::rowTimeUp()
{
    if (m_state != State::Running)
        return;
    // A row of no time has nothing to make sure of.
    const qint64 slack = m_steps.at(m_index).durationMs > 0 ? clockSlackMs : 0;
    const qint64 left = m_rowEndsAt + slack - m_clock->steadyMs();
    if (left > 0) {
        m_timer->start(int(qMin<qint64>(left, std::numeric_limits<int>::max())));
        return;
    }
    advance();
}

GuardResult RunEngine::start(const QVector<PlanRow> &plan, int loops)
{
    if (isActive()) {
        GuardResult busy;
        busy.rule = GuardResult::Sequence;
        busy.message = tr("A run is already going on.");
        return busy;
    }
    QVector<RunStep> steps;
    const GuardResult checked = m_guard->checkStart(plan, loops, &steps);
    if (!checked.ok())
        return checked;

    m_steps = steps;
    m_loops = loops;
    ++m_revision;
    if (m_steps.isEmpty()) {
        emit finished(0);
        return checked;
    }
    m_loop = 1;
    setState(State::Running);
    startStep(0);
    return checked;
}

void RunEngine::startStep(int index)
{
    const RunStep &step = m_steps.at(index);
    // The table passed as a whole; this catches what changed since: a value that arrived, a controller
    // that went away, a limit that was lowered.
    const GuardResult checked = m_guard->checkStep(step);
    if (!checked.ok()) {
        m_index = index;
        const int row = step.row;
        end();
        emit safeStateDue();
        emit stateChanged(m_state);
        emit stopped(StopReason::Refused, row, checked.message);
        return;
    }

    m_index = index;
    ++m_revision;
    const qint64 now = m_clock->steadyMs();
    m_timer->start(step.durationMs);
    m_rowEndsAt = now + step.durationMs;
    const quint64 revision = m_revision;
    const qint64 durationMs = step.durationMs;
    emit rowStarted(step.row, m_loop);
    emit setPointsDue(step.row, step.flows);
    // The row lasts from when its set-points left, not from before the log and the view took their
    // turn: on a busy machine that was milliseconds, and a purge row measured 59.998 s on the wire.
    if (m_revision == revision && m_state == State::Running)
        m_rowEndsAt = m_clock->steadyMs() + durationMs;
}

int RunEngine::nextIndex(int *loop) const
{
    *loop = m_loop;
    if (m_index + 1 < m_steps.size())
        return m_index + 1;
    if (m_loop >= m_loops)
        return -1;
    *loop = m_loop + 1;
    return 0;
}

GuardResult RunEngine::skip()
{
    GuardResult result;
    if (!isActive()) {
        result.rule = GuardResult::Sequence;
        result.message = tr("No run is going on.");
        return result;
    }
    int loop = 0;
    const int next = nextIndex(&loop);
    if (next >= 0) {
        // The purge minute holds on every path; a skip refused for it leaves the run as it is.
        const RunStep &step = m_steps.at(next);
        result = m_guard->checkPurgeFor(step.flows, step.row);
        if (!result.ok())
            return result;
    }
    advance();
    return result;
}

void RunEngine::advance()
{
    if (!isActive())
        return;
    int loop = 0;
    const int next = nextIndex(&loop);
    if (next < 0) {
        const int row = currentRow();
        end();
        if (m_endAction == EndAction::SafeState)
            emit safeStateDue();
        emit stateChanged(m_state);
        emit finished(row);
        return;
    }
    m_loop = loop;
    if (m_state == State::Paused)
        setState(State::Running);
    startStep(next);
}

void RunEngine::stop(StopReason reason)
{
    if (isActive()) {
        const int row = currentRow();
        end();
        emit safeStateDue();
        emit stateChanged(m_state);
        emit stopped(reason, row, QString());
        return;
    }
    emit safeStateDue();
}

void RunEngine::abort(StopReason reason, const QString &detail)
{
    if (!isActive())
        return;
    const int row = currentRow();
    end();
    emit stateChanged(m_state);
    emit stopped(reason, row, detail);
}

void RunEngine::fail(StopReason reason, const QString &detail)
{
    if (!isActive())
        return;
    const int row = currentRow();
    end();
    emit safeStateDue();
    emit stateChanged(m_state);
    emit stopped(reason, row, detail);
}

bool RunEngine::pause()
{
    if (m_state != State::Running)
        return false;
    m_pausedLeft = remainingInRowMs();
    m_timer->stop();
    setState(State::Paused);
    return true;
}

bool RunEngine::resume()
{
    if (m_state != State::Paused)
        return false;
    m_timer->start(int(m_pausedLeft));
    m_rowEndsAt = m_clock->steadyMs() + m_pausedLeft;
    setState(State::Running);
    return true;
}

// Leaves the engine idle without telling anyone; the callers say why, after the state is consistent,
// so whatever they trigger (a box with its own event loop) sees an idle engine.
void RunEngine::end()
{
    m_timer->stop();
    m_state = State::Idle;
    m_index = -1;
    m_loop = 0;
    m_pausedLeft = 0;
    ++m_revision;
}

void RunEngine::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    ++m_revision;
    emit stateChanged(state);
}

int RunEngine::currentRow() const
{
    return isActive() && m_index >= 0 && m_index < m_steps.size() ? m_steps.at(m_index).row : 0;
}

qint64 RunEngine::remainingInRowMs() const
{
    switch (m_state) {
    case State::Idle:
        return 0;
    case State::Paused:
        return m_pausedLeft;
    case State::Running:
        break;
    }
    return qMax<qint64>(0, m_rowEndsAt - m_clock->steadyMs());
}

qint64 RunEngine::totalRemainingMs() const
{
    if (!isActive())
        return 0;
    qint64 perLoop = 0;
    qint64 restOfLoop = 0;
    for (int i = 0; i < m_steps.size(); ++i) {
        perLoop += m_steps.at(i).durationMs;
        if (i > m_index)
            restOfLoop += m_steps.at(i).durationMs;
    }
    return remainingInRowMs() + restOfLoop + perLoop * (m_loops - m_loop);
}

QDateTime RunEngine::expectedEnd() const
{
    if (m_state != State::Running)
        return QDateTime();
    return m_clock->wall().addMSecs(totalRemainingMs());
}
