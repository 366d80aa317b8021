/*
 * Keeps a fixed-capacity ring of timestamped snapshots of the current present and setting values,
 * plus a bounded list of markers, for trend plots. sample() copies m_present and m_setting into a
 * new entry, overwriting the oldest once full. Logical indices run from oldest to newest through
 * physical(). curve() finds its start by binary search and thins long spans to min/max pairs, and
 * m_revision rises with each sample or marker added.
 */
#include "trendbuffer.h"

#include <QtGlobal>

#include <cmath>
#include <limits>

TrendBuffer::TrendBuffer(int capacity)
    : m_capacity(qMax(1, capacity))
{
    // Values start as NaN, which curve() skips, so a value never set leaves a gap rather than a
    // zero.
    m_present.fill(std::numeric_limits<float>::quiet_NaN());
    m_setting.fill(std::numeric_limits<float>::quiet_NaN());
}

// Once full, m_head is the slot of the oldest sample (before that it stays 0). With 5 slots and
// head 3, index 4 gives 7, so slot 2.
int TrendBuffer::physical(int index) const
{
    const int n = int(m_samples.size());
    const int p = m_head + index;
    return p < n ? p : p - n;
}

const TrendBuffer::Sample &TrendBuffer::at(int index) const
{
    Q_ASSERT(index >= 0 && index < size());
    return m_samples[std::size_t(physical(index))];
}

void TrendBuffer::sample(qint64 time)
{
    // Time never goes backwards, which keeps samples sorted for indexAtOrAfter's binary search.
    if (!m_samples.empty())
        time = qMax(time, newest().time);

    Sample s;
    s.time = time;
    s.present = m_present;
    s.setting = m_setting;
    if (int(m_samples.size()) < m_capacity) {
        m_samples.push_back(s);
    } else {
        m_samples[std::size_t(m_head)] = s;
        m_head = (m_head + 1) % m_capacity;
        // Markers older than the new oldest sample are dropped from the front.
        const qint64 oldest = at(0).time;
        while (!m_markers.empty() && m_markers.front().time < oldest)
            m_markers.pop_front();
    }
    ++m_revision;
}

// Returns size() when every sample is earlier than time.
int TrendBuffer::indexAtOrAfter(qint64 time) const
{
    int low = 0;
    int high = size();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (at(mid).time < time)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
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
    QVector<QPointF> points;
    const int first = indexAtOrAfter(from);
    const int count = size() - first;
    if (count <= 0)
        return points;

    maxPoints = qMax(2, maxPoints);
    if (count <= maxPoints) {
        points.reserve(count);
        for (int i = first; i < size(); ++i) {
            const Sample &s = at(i);
            const float v = s.value(gas, kind);
            if (!std::isnan(v))
                points.append(QPointF(double(s.time), double(v)));
        }
        return points;
    }

    // For example, count 1000 and maxPoints 300 give 150 buckets of width 7, which is 143 buckets
    // and at most 286 points.
    const int buckets = maxPoints / 2;
    const int width = (count + buckets - 1) / buckets;
    points.reserve(2 * buckets);
    for (int start = first; start < size(); start += width) {
        const int end = qMin(size(), start + width);
        int low = -1;
        int high = -1;
        for (int i = start; i < end; ++i) {
            const float v = at(i).value(gas, kind);
            if (std::isnan(v))
                continue;
            if (low < 0 || v < at(low).value(gas, kind))
                low = i;
            if (high < 0 || v > at(high).value(gas, kind))
                high = i;
        }
        if (low < 0)
            continue;
        // The minimum and maximum go out in time order, so peaks and dips stay where they
        // happened.
        const int a = qMin(low, high);
        const int b = qMax(low, high);
        points.append(QPointF(double(at(a).time), double(at(a).value(gas, kind))));
        if (b != a)
            points.append(QPointF(double(at(b).time), double(at(b).value(gas, kind))));
    }
    return points;
}
