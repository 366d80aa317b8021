#include "trendstore.h"
#include "trendfold.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float none = std::numeric_limits<float>::quiet_NaN();

// The minutes held and, after them, the one being gathered, as one level to fold.
struct MinutesWithOpen
{
    const TrendRing<TrendStore::Minute> &closed;
    const TrendStore::Minute &open;
    bool hasOpen;

    int size() const { return closed.size() + (hasOpen ? 1 : 0); }
    const TrendStore::Minute &at(int index) const { return index < closed.size() ? closed.at(index) : open; }
    int indexAtOrAfter(qint64 time) const
    {
        const int i = closed.indexAtOrAfter(time);
        return i < closed.size() || !hasOpen || open.time >= time ? i : i + 1;
    }
};

qint64 minuteOf(qint64 time)
{
    const qint64 m = TrendStore::minuteMs;
    return (time >= 0 ? time / m : -((-time + m - 1) / m)) * m;
}

} // namespace

TrendStore::TrendStore(int secondCapacity, int minuteCapacity)
    : m_seconds(secondCapacity)
    , m_minutes(minuteCapacity)
{
    m_seconds.setMarkersFollowSamples(false);
    m_seconds.setMarkerCapacity(defaultMarkerCapacity);
}

void TrendStore::sample(qint64 time)
{
    m_secondsDropped = m_secondsDropped || m_seconds.size() == m_seconds.capacity();
    m_seconds.sample(time);
    const Sample &s = m_seconds.newest(); // its time never runs backwards

    const qint64 minute = minuteOf(s.time);
    if (m_openHasSamples && minute != m_open.time)
        closeMinute();
    if (!m_openHasSamples) {
        m_open.time = minute;
        m_open.low.fill(none);
        m_open.high.fill(none);
        m_open.lowFirst = 0;
        m_openHasSamples = true;
    }
    for (int g = 0; g < GasCount; ++g) {
        for (Kind kind : {Present, Setting}) {
            const int c = curveIndex(gasAt(g), kind);
            const float v = s.value(gasAt(g), kind);
            m_open.last[std::size_t(c)] = v;
            if (std::isnan(v))
                continue;
            float &low = m_open.low[std::size_t(c)];
            float &high = m_open.high[std::size_t(c)];
            const quint16 bit = quint16(1u << c);
            if (std::isnan(low)) {
                low = high = v;
                m_open.lowFirst |= bit;
            } else if (v < low) {
                low = v;
                m_open.lowFirst &= quint16(~bit);
            } else if (v > high) {
                high = v;
                m_open.lowFirst |= bit;
            }
        }
    }
    if (m_secondsDropped || m_minutes.isFull())
        m_seconds.dropMarkersBefore(oldestTime());
}

void TrendStore::closeMinute()
{
    m_minutes.push(m_open);
    m_openHasSamples = false;
}

void TrendStore::addMarker(qint64 time, const QString &text)
{
    m_seconds.addMarker(time, text);
}

void TrendStore::beginRun(qint64 time)
{
    m_runStart = time;
    m_runEnd = -1;
    ++m_runChanges;
}

void TrendStore::endRun(qint64 time)
{
    if (m_runStart < 0)
        return;
    m_runEnd = qMax(time, m_runStart);
    ++m_runChanges;
}

qint64 TrendStore::runEnd() const
{
    if (m_runEnd >= 0)
        return m_runEnd;
    return isEmpty() ? m_runStart : qMax(m_runStart, newest().time);
}

qint64 TrendStore::oldestTime() const
{
    if (isEmpty())
        return 0;
    if (!m_secondsDropped || m_minutes.isEmpty())
        return at(0).time;
    return qMin(at(0).time, m_minutes.at(0).time);
}

qint64 TrendStore::columnWidth(qint64 from, qint64 to, int pixels)
{
    pixels = qMax(1, pixels);
    const qint64 width = qMax<qint64>(1, (qMax<qint64>(0, to - from) + pixels - 1) / pixels);
    // Whole seconds once a column holds more than one: a span that grows with the session (the whole
    // run, the whole session) keeps its columns for many seconds instead of moving them every second.
    return width > 1000 ? (width + 999) / 1000 * 1000 : width;
}

TrendStore::Level TrendStore::levelFor(qint64 from, qint64 to, int pixels) const
{
    if (isEmpty())
        return Seconds;
    const bool secondsReach = !m_secondsDropped || at(0).time <= from;
    if (!secondsReach)
        return Minutes;
    return (to - from) / minuteMs >= qint64(qMax(1, pixels)) ? Minutes : Seconds;
}

QVector<QPointF> TrendStore::curve(Gas gas, Kind kind, qint64 from, qint64 to, int pixels) const
{
    return curve(gas, kind, levelFor(from, to, pixels), from, to, columnWidth(from, to, pixels));
}

QVector<QPointF> TrendStore::curve(Gas gas, Kind kind, Level level, qint64 from, qint64 to, qint64 width) const
{
    QVector<QPointF> points = foldEntries(gas, kind, level, levelStart(level, from), to + 1, width);
    // Where every second is a point of its own, each is drawn as it is.
    if (joinsStretches(level, width))
        joinLevelStretches(points);
    return points;
}

qint64 TrendStore::levelStart(Level level, qint64 from)
{
    return level == Minutes ? minuteOf(from) : from;
}

qint64 TrendStore::newestEntryTime(Level level) const
{
    if (isEmpty())
        return 0;
    return level == Minutes ? minuteOf(newest().time) : newest().time;
}

QVector<QPointF> TrendStore::foldEntries(Gas gas, Kind kind, Level level, qint64 first, qint64 end, qint64 width) const
{
    if (level == Seconds)
        return m_seconds.curve(gas, kind, first, end - 1, width);

    const MinutesWithOpen minutes{m_minutes, m_open, m_openHasSamples};
    const std::size_t c = std::size_t(curveIndex(gas, kind));
    return foldTrend(
        minutes, minutes.indexAtOrAfter(first), minutes.indexAtOrAfter(end), width,
        [c](const Minute &m) { return m.low[c]; }, [c](const Minute &m) { return m.high[c]; },
        [c](const Minute &m) { return (m.lowFirst >> c) & 1u; });
}

TrendStore::Folds TrendStore::foldAllEntries(Level level, qint64 first, qint64 end, qint64 width) const
{
    Folds folds;
    if (level == Seconds) {
        for (int g = 0; g < GasCount; ++g) {
            for (Kind kind : {Present, Setting})
                folds[std::size_t(curveIndex(gasAt(g), kind))] = foldEntries(gasAt(g), kind, level, first, end, width);
        }
        return folds;
    }

    // As foldTrend does for one curve, for all of them in step: the columns' bounds depend on time
    // alone. The fold that a widening of the whole session's columns does again, a week of minutes.
    constexpr int curves = 2 * GasCount;
    const MinutesWithOpen minutes{m_minutes, m_open, m_openHasSamples};
    int i = minutes.indexAtOrAfter(first);
    const int stop = minutes.indexAtOrAfter(end);
    width = qMax<qint64>(1, width);
    // Four curves to a vector register, all twelve in three: the minutes of a week are 120,000 values
    // for each side, and a noisy line sets a new lowest or highest value at random, which a branch
    // would guess wrong half the time. A NaN (no value) is never lower or higher, and the first of
    // equal values stays.
    using Floats = float __attribute__((vector_size(16)));
    using Ints = int __attribute__((vector_size(16)));
    constexpr int lanes = 4;
    constexpr int groups = curves / lanes;
    static_assert(curves % lanes == 0, "the curves fill whole registers");
    constexpr float beyond = std::numeric_limits<float>::infinity();
    if (i >= stop)
        return folds;
    // Room for two points a column (and a column holds at least one minute), written in place
    // instead of appended a point at a time.
    const qint64 columns = qMin<qint64>(stop - i, foldColumn(minutes.at(stop - 1).time, width)
                                                      - foldColumn(minutes.at(i).time, width) + 1);
    std::array<QPointF *, curves> out{};
    for (std::size_t c = 0; c < std::size_t(curves); ++c) {
        folds[c].resize(int(2 * columns));
        out[c] = folds[c].data();
    }
    while (i < stop) {
        const int columnFirst = i;
        const qint64 nextColumn = (foldColumn(minutes.at(i).time, width) + 1) * width;
        Floats lows[groups];
        Floats highs[groups];
        Ints lowsAt[groups];
        Ints highsAt[groups];
        for (int g = 0; g < groups; ++g) {
            lows[g] = Floats{beyond, beyond, beyond, beyond};
            highs[g] = -lows[g];
            lowsAt[g] = highsAt[g] = Ints{-1, -1, -1, -1};
        }
        for (; i < stop && minutes.at(i).time < nextColumn; ++i) {
            const Minute &m = minutes.at(i);
            const Ints at = Ints{i, i, i, i};
            for (int g = 0; g < groups; ++g) {
                Floats l;
                Floats h;
                std::memcpy(&l, m.low.data() + g * lanes, sizeof l);
                std::memcpy(&h, m.high.data() + g * lanes, sizeof h);
                const Ints lower = l < lows[g];
                const Ints higher = h > highs[g];
                lows[g] = lower ? l : lows[g];
                lowsAt[g] = lower ? at : lowsAt[g];
                highs[g] = higher ? h : highs[g];
                highsAt[g] = higher ? at : highsAt[g];
            }
        }
        std::array<int, curves> lowAt;
        std::array<int, curves> highAt;
        std::array<float, curves> lowest;
        std::array<float, curves> highest;
        std::memcpy(lowAt.data(), lowsAt, sizeof lowsAt);
        std::memcpy(highAt.data(), highsAt, sizeof highsAt);
        std::memcpy(lowest.data(), lows, sizeof lows);
        std::memcpy(highest.data(), highs, sizeof highs);
        for (std::size_t c = 0; c < std::size_t(curves); ++c) {
            if (lowAt[c] < 0 && highAt[c] < 0) {
                *out[c]++ = QPointF(double(minutes.at(columnFirst).time), qQNaN());
                continue;
            }
            // A column whose values all stood at an infinity is found by one side alone.
            if (lowAt[c] < 0) {
                lowAt[c] = highAt[c];
                lowest[c] = minutes.at(highAt[c]).low[c];
            } else if (highAt[c] < 0) {
                highAt[c] = lowAt[c];
                highest[c] = minutes.at(lowAt[c]).high[c];
            }
            const QPointF lowPoint(double(minutes.at(lowAt[c]).time), double(lowest[c]));
            const QPointF highPoint(double(minutes.at(highAt[c]).time), double(highest[c]));
            const bool lowBefore = lowAt[c] != highAt[c] ? lowAt[c] < highAt[c]
                                                         : bool((minutes.at(lowAt[c]).lowFirst >> c) & 1u);
            out[c] = putFoldedColumn(out[c], lowPoint, highPoint, lowBefore);
        }
    }
    for (std::size_t c = 0; c < std::size_t(curves); ++c)
        folds[c].resize(int(out[c] - folds[c].constData()));
    return folds;
}
