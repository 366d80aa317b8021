#ifndef RUNPROGRESS_H
#define RUNPROGRESS_H

#include <QDateTime>
#include <QString>

// The words that tell an operator across the room where a run stands, from plain numbers, so they
// can be checked without a window or a clock.
namespace RunProgress {

// Always H:mm:ss ("0:12:04", "31:00:00"), so a time left is never read as hours:minutes; never negative.
QString duration(qint64 ms);

// "14:35" when `end` falls on the day of `now`, else "Wed 16 Dec 02:10".
QString clockTime(const QDateTime &end, const QDateTime &now);

// "Row 3/7 · loop 1/2 · 0:12:04 left in row · run ends 14:35"; paused, the end is unknown and
// "paused" stands in its place.
QString statusText(int step, int steps, int loop, int loops, qint64 leftInRowMs, const QDateTime &end,
                   const QDateTime &now, bool paused);

// The question before a run: "7 rows, 2 loops: 3:25:00 in all. The run would end at 14:35."
QString confirmationText(int rows, int loops, qint64 totalMs, const QDateTime &now);

} // namespace RunProgress

#endif // RUNPROGRESS_H
