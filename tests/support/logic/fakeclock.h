#ifndef FAKECLOCK_H
#define FAKECLOCK_H

#include <QDateTime>

#include "clock.h"

// The clock a test holds in its hand: nothing moves until the test moves it. advance() is time
// passing (both clocks move together); stepWall() is the wall clock being set (NTP, daylight saving,
// a hand-set clock), which moves only the time of day.
class FakeClock : public Clock
{
public:
    // 15 Dec 2026, 10:00 at UTC+1: a fixed day, so texts with times of day can be compared.
    static QDateTime defaultStart() { return QDateTime(QDate(2026, 12, 15), QTime(10, 0), Qt::OffsetFromUTC, 3600); }

    // The wall clock reads `wallAtStart` while the steady clock reads `steadyAtStart`.
    explicit FakeClock(const QDateTime &wallAtStart = defaultStart(), qint64 steadyAtStart = 1'000'000)
        : now(steadyAtStart)
        , m_wallOrigin(wallAtStart)
        , m_steadyOrigin(steadyAtStart)
    {
    }

    qint64 steadyMs() const override { return now; }
    QDateTime wall() const override { return m_wallOrigin.addMSecs(now - m_steadyOrigin + m_wallShiftMs); }

    void advance(qint64 ms) { now += ms; }
    void advanceSeconds(int seconds) { now += seconds * 1000LL; }
    void stepWall(qint64 ms) { m_wallShiftMs += ms; }

    // Steady milliseconds; a test may also move it by hand.
    qint64 now;

private:
    QDateTime m_wallOrigin;
    qint64 m_steadyOrigin;
    qint64 m_wallShiftMs = 0;
};

#endif // FAKECLOCK_H
