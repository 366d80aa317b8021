#ifndef TRENDFOLD_H
#define TRENDFOLD_H

#include <QPointF>
#include <QVector>
#include <QtGlobal>

#include <cmath>

// The column of `time` when columns are `width` ms wide, counted from the epoch: floor division, so
// a time before the epoch falls into a column of its own too.
inline qint64 foldColumn(qint64 time, qint64 width)
{
    return time >= 0 ? time / width : -((-time + width - 1) / width);
}

// A column's points: its lowest and its highest, in the order they came; one point when they are one.
// Written at `out`, which has room for two; returns the end of what was written.
inline QPointF *putFoldedColumn(QPointF *out, const QPointF &lowPoint, const QPointF &highPoint, bool lowBefore)
{
    *out++ = lowBefore ? lowPoint : highPoint;
    if (lowPoint != highPoint)
        *out++ = lowBefore ? highPoint : lowPoint;
    return out;
}

inline void appendFoldedColumn(QVector<QPointF> &points, const QPointF &lowPoint, const QPointF &highPoint,
                               bool lowBefore)
{
    QPointF column[2];
    const QPointF *end = putFoldedColumn(column, lowPoint, highPoint, lowBefore);
    for (const QPointF *p = column; p != end; ++p)
        points.append(*p);
}

// Folds entries [first, end) of a trend level into columns `width` ms wide, counted from the epoch so a
// column keeps its place while the newest time moves on: each column gives the point of its lowest and
// of its highest value, in the order they came, so a spike is never hidden however far one zooms out.
// `low(e)` and `high(e)` are an entry's lowest and highest value (the same for a single sample; NaN
// when the line had none); `lowFirst(e)` says which of the two came first within the entry. A column
// in which the line had no value at all gives one point of NaN at its first entry's time, where a
// plot breaks the line: drawn straight across, it showed a value for a time nothing was known.
template <typename Level, typename Low, typename High, typename LowFirst>
QVector<QPointF> foldTrend(const Level &level, int first, int end, qint64 width, Low low, High high,
                           LowFirst lowFirst)
{
    QVector<QPointF> points;
    if (first >= end)
        return points;

    width = qMax<qint64>(1, width);
    int i = first;
    while (i < end) {
        const int columnFirst = i;
        // Compared by time, not divided for each entry: a redraw of a week folds 120,000 of them.
        const qint64 nextColumn = (foldColumn(level.at(i).time, width) + 1) * width;
        int lowAt = -1;
        int highAt = -1;
        float lowest = 0;
        float highest = 0;
        for (; i < end && level.at(i).time < nextColumn; ++i) {
            const auto &e = level.at(i);
            const float l = low(e);
            const float h = high(e);
            if (std::isnan(l))
                continue;
            if (lowAt < 0 || l < lowest) {
                lowAt = i;
                lowest = l;
            }
            if (highAt < 0 || h > highest) {
                highAt = i;
                highest = h;
            }
        }
        if (lowAt < 0) {
            points.append(QPointF(double(level.at(columnFirst).time), qQNaN()));
            continue;
        }
        const QPointF lowPoint(double(level.at(lowAt).time), double(lowest));
        const QPointF highPoint(double(level.at(highAt).time), double(highest));
        const bool lowBefore = lowAt != highAt ? lowAt < highAt : lowFirst(level.at(lowAt));
        appendFoldedColumn(points, lowPoint, highPoint, lowBefore);
    }
    return points;
}

// A point on a level stretch between two others of the same value adds nothing to a folded line but
// the time to draw it: a set value held for a day becomes two points, not two per column. Of a break's
// points (NaN) one is enough.
inline void joinLevelStretches(QVector<QPointF> &points)
{
    int kept = 0;
    for (int i = 0; i < points.size(); ++i) {
        const double y = points.at(i).y();
        if (kept >= 1 && std::isnan(y) && std::isnan(points.at(kept - 1).y()))
            continue;
        if (kept >= 2 && points.at(kept - 1).y() == y && points.at(kept - 2).y() == y)
            points[kept - 1] = points.at(i);
        else
            points[kept++] = points.at(i);
    }
    points.resize(kept);
}

#endif // TRENDFOLD_H
