/*
 * Holds set-points until the link shows life: whenAlive() runs `go` at once on a live link with
 * nothing queued, otherwise queues it, starts the single-shot answer timer and emits helloDue.
 * lineReceived() then releases every queued `go`, while a timeout or linkLost() calls giveUp(),
 * which runs every `fail`.
 */
#include "linkliveness.h"

#include <QTimer>


LinkLiveness::LinkLiveness(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(LifeMs);
    connect(m_timer, &QTimer::timeout, this, &LinkLiveness::giveUp);
}

bool LinkLiveness::isAlive() const
{
    // Starting m_lastLine from min()/2 keeps this subtraction from overflowing, so a link that
    // never answered reads as dead.
    return m_clock->steadyMs() - m_lastLine <= LifeMs;
}

void LinkLiveness::whenAlive(std::function<void()> go, std::function<void()> fail)
{
    if (isAlive() && m_waiting.isEmpty()) {
        go();
        return;
    }
    m_waiting.append({std::move(go), std::move(fail)});
    if (!m_timer->isActive()) {
        m_timer->start();
        emit helloDue();
    }
}

void LinkLiveness::lineReceived()
{
    m_lastLine = m_clock->steadyMs();
    m_timer->stop();
    // What `go` does may ask again; it then finds a live link and goes at once.
    const QVector<Waiting> ready = std::move(m_waiting);
    m_waiting.clear();
    for (const Waiting &w : ready)
        w.go();
}

void LinkLiveness::linkLost()
{
    m_lastLine = std::numeric_limits<qint64>::min() / 2;
    giveUp();
}

void LinkLiveness::giveUp()
{
    m_timer->stop();
    const QVector<Waiting> failed = std::move(m_waiting);
    m_waiting.clear();
    for (const Waiting &w : failed)
        w.fail();
}
