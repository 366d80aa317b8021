/*
 * Gives the machine's clocks: steady milliseconds from the standard steady clock, wall time from
 * Qt, shared through one static instance.
 */
#include "clock.h"

#include <chrono>

qint64 Clock::steadyMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QDateTime Clock::wall() const
{
    return QDateTime::currentDateTime();
}

const Clock &Clock::system()
{
    static const Clock clock;
    return clock;
}
