#ifndef CLOCK_H
#define CLOCK_H

#include <QDateTime>

// Where the run's logic reads the time. Two kinds, never mixed: steady milliseconds (any origin) for
// every duration (a row's length, the purge minute, a reply's deadline, a value's age, the alarm
// rule), and the wall clock for what a person reads (log times, "run ends 14:35"). A wall clock that
// is set by hand, by NTP or for daylight saving moves only the times shown, never a duration.
// The session hands one clock to everything it owns; tests hand in their own and step it.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual qint64 steadyMs() const;
    virtual QDateTime wall() const;

    // The machine's own clocks; lives as long as the program.
    static const Clock &system();
};

// Another clock's time, with one reading kept while held: the lines of one read of the link arrived
// together, so their values are stamped with one reading instead of a reading a line. Held only
// around the stamping itself, never while anything else may run.
class HeldClock : public Clock
{
public:
    explicit HeldClock(const Clock *source = &Clock::system()) : m_source(source) {}
    void setSource(const Clock *source) { m_source = source; }

    qint64 steadyMs() const override { return m_held ? m_heldMs : m_source->steadyMs(); }
    QDateTime wall() const override { return m_source->wall(); }

    void hold(qint64 steadyMs)
    {
        m_heldMs = steadyMs;
        m_held = true;
    }
    void release() { m_held = false; }

private:
    const Clock *m_source;
    bool m_held = false;
    qint64 m_heldMs = 0;
};

#endif // CLOCK_H
