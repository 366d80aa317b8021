#ifndef LINKLIVENESS_H
#define LINKLIVENESS_H

#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <limits>

#include "clock.h"

class QTimer;

// Whether the STARS link has shown life lately, and a gate for set-points that open a line: they leave
// only over a link that answered within LifeMs. A socket that is still open says nothing about a server
// that has stopped: bytes written into it sit in the kernel and arrive whenever the server runs again,
// long after the link was given up for lost. So before such a set-point, a quiet link is asked
// ("System hello") and the set-point waits for any line to arrive, LifeMs at most. Qt Core only; the
// clock is steady and replaceable, and tests fire the answer timer themselves.
class LinkLiveness : public QObject
{
    Q_OBJECT

public:
    static constexpr int LifeMs = 2000;

    explicit LinkLiveness(QObject *parent = nullptr);
    // Its steady milliseconds time the life of the link; must outlive this object.
    void setClock(const Clock *clock) { m_clock = clock; }
    const QTimer *answerTimer() const { return m_timer; }

    // A line arrived within LifeMs.
    bool isAlive() const;
    // Runs `go` at once on a live link; otherwise asks for a sign of life (helloDue) and runs `go`
    // when the next line arrives, or `fail` if none comes within LifeMs or the link goes first.
    void whenAlive(std::function<void()> go, std::function<void()> fail);
    bool isWaiting() const { return !m_waiting.isEmpty(); }

public slots:
    // Any line from the server.
    void lineReceived();
    // The link is down: nothing that waits can go.
    void linkLost();
    void giveUp();

signals:
    // Send "System hello" now.
    void helloDue();

private:
    struct Waiting
    {
        std::function<void()> go;
        std::function<void()> fail;
    };

    const Clock *m_clock = &Clock::system();
    QTimer *m_timer;
    qint64 m_lastLine = std::numeric_limits<qint64>::min() / 2;
    QVector<Waiting> m_waiting;
};

#endif // LINKLIVENESS_H
