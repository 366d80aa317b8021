/*
 * Keeps a fixed number of samples of each gas's present and set values, along with text markers,
 * and turns a time span into the points of a curve. Every change bumps a revision count.
 */
#include "trendbuffer.h"
#include "trendfold.h"

#include <QtGlobal>

#include <cmath>
#include <limits>

TrendBuffer::TrendBuffer(int capacity)
    : m_samples(capacity)
{
    m_present.fill(std::numeric_limits<float>::quiet_NaN());
    m_setting.fill(std::numeric_limits<float>::quiet_NaN());
}

void TrendBuffer::sample(qint64 time)
{
    // Times never go backwards: a time earlier than the newest sample's is raised to it.
    if (!m_samples.isEmpty())
        time = qMax(time, newest().time);

    Sample s;
    s.time = time;
    s.present = m_present;
    s.setting = m_setting;
    const bool full = m_samples.isFull();
    m_samples.push(s);
    // The buffer was full, so the push has taken away the oldest sample. Markers older than the
    // new first sample go with it.
    if (full && m_markersFollowSamples)
        dropMarkersBefore(at(0).time);
    ++m_revision;
}

void TrendBuffer::dropMarkersBefore(qint64 time)
{
    while (!m_markers.empty() && m_markers.front().time < time)
        m_markers.pop_front();
}

void TrendBuffer::addMarker(qint64 time, const QString &text)
{
    m_markers.push_back({time, text});
    while (int(m_markers.size()) > m_markerCapacity)
        m_markers.pop_front();
    ++m_revision;
}

void TrendBuffer::setMarkerCapacity(int count)
{
    m_markerCapacity = qMax(1, count);
    while (int(m_markers.size()) > m_markerCapacity)
        m_markers.pop_front();
}

QVector<QPointF> TrendBuffer::curve(Gas gas, Kind kind, qint64 from, int maxPoints) const
{
    if (isEmpty())
        return {};
    const qint64 to = newest().time;
    const int count = size() - indexAtOrAfter(from);
    // At least 4 points gives at least one column, so the division below never divides by zero.
    maxPoints = qMax(4, maxPoints);
    // Two points a column; one column spare, since columns are counted from the epoch, not from `from`.
    const qint64 columns = maxPoints / 2 - 1;
    // When there are more samples than points, each column spans ceil(span / columns) ms; for
    // example 19900 ms over 199 columns gives 100 ms.
    const qint64 width = count <= maxPoints ? 1 : (to - qMax(from, at(0).time) + columns) / columns;
    return curve(gas, kind, from, to, width);
}

QVector<QPointF> TrendBuffer::curve(Gas gas, Kind kind, qint64 from, qint64 to, qint64 width) const
{
    const int first = indexAtOrAfter(from);
    // Using `to + 1` includes the samples at `to` itself.
    const int end = indexAtOrAfter(to + 1);
    auto value = [gas, kind](const Sample &s) { return s.value(gas, kind); };
    return foldTrend(m_samples, first, end, width, value, value, [](const Sample &) { return true; });
}
