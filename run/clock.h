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

#endif // CLOCK_H
