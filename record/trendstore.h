#ifndef TRENDSTORE_H
#define TRENDSTORE_H

#include <QPointF>
#include <QString>
#include <QVector>

#include <array>

#include "gas.h"
#include "trendbuffer.h"
#include "trendring.h"

// What the six lines did for as long as an experiment runs, at two resolutions: every second for the
// last 24 hours (the trend buffer), and for each minute the lowest, highest and last value of every
// curve for the last 31 days. Both are rings that stop growing once full: a day of seconds is 4.8 MB,
// 31 days of minutes 7.1 MB, the markers at most 20,000 (about 1.5 MB of short texts), so the store
// never holds more than about 14 MB however long the program runs. A plot asks for a span and its width
// in pixels and gets its points from the coarsest level that still has a point per pixel.
class TrendStore
{
public:
    using Kind = TrendBuffer::Kind;
    using Sample = TrendBuffer::Sample;
    using Marker = TrendBuffer::Marker;
    static constexpr Kind Present = TrendBuffer::Present;
    static constexpr Kind Setting = TrendBuffer::Setting;

    // One minute of one curve: its lowest, highest and last value. NaN when the line had no value.
    struct Minute
    {
        qint64 time = 0; // the minute's first millisecond since the epoch
        std::array<float, 2 * GasCount> low{};
        std::array<float, 2 * GasCount> high{};
        std::array<float, 2 * GasCount> last{};
        quint16 lowFirst = 0; // bit per curve: its lowest value came before its highest
    };

    enum Level { Seconds, Minutes };

    static constexpr int minuteMs = 60 * 1000;
    static constexpr int defaultMinuteCapacity = 31 * 24 * 60;
    static constexpr int defaultMarkerCapacity = 20000;
    // A day and a minute, so that the last 24 hours are there whole at one-second resolution.
    static constexpr int defaultSecondCapacity = TrendBuffer::defaultCapacity + 60;

    explicit TrendStore(int secondCapacity = defaultSecondCapacity,
                        int minuteCapacity = defaultMinuteCapacity);

    // The receive path: a store, nothing more.
    void setPresentValue(Gas gas, double value) { m_seconds.setPresentValue(gas, value); }
    void setSettingValue(Gas gas, double value) { m_seconds.setSettingValue(gas, value); }
    // One sample of the newest values, into both levels.
    void sample(qint64 time);
    void addMarker(qint64 time, const QString &text);

    // The run, for the span that shows it whole: begun at `time`, and ended (or still going).
    void beginRun(qint64 time);
    void endRun(qint64 time);
    bool hasRun() const { return m_runStart >= 0; }
    qint64 runStart() const { return m_runStart; }
    // The end of the run, or the newest sample while it goes on.
    qint64 runEnd() const;

    const TrendBuffer &seconds() const { return m_seconds; }
    const TrendRing<Minute> &minutes() const { return m_minutes; }

    // The one-second level, as the trend buffer shows it.
    int capacity() const { return m_seconds.capacity(); }
    int size() const { return m_seconds.size(); }
    bool isEmpty() const { return m_seconds.isEmpty(); }
    const Sample &at(int index) const { return m_seconds.at(index); }
    const Sample &newest() const { return m_seconds.newest(); }
    // The oldest time either level still holds.
    qint64 oldestTime() const;

    int markerCount() const { return m_seconds.markerCount(); }
    const Marker &markerAt(int index) const { return m_seconds.markerAt(index); }
    int markerCapacity() const { return m_seconds.markerCapacity(); }
    void setMarkerCapacity(int count) { m_seconds.setMarkerCapacity(count); }

    // Counts every sample, marker and run change: a plot redraws only when it has moved.
    quint64 revision() const { return m_seconds.revision() + m_runChanges; }
    // Bytes held for samples of both levels; stops growing once both are full.
    std::size_t storageBytes() const { return m_seconds.storageBytes() + m_minutes.storageBytes(); }

    // The level a plot `pixels` wide draws [from, to] from: minutes when they give at least a point per
    // pixel, or when the seconds no longer reach back to `from`; seconds otherwise.
    Level levelFor(qint64 from, qint64 to, int pixels) const;
    // The points of one curve over [from, to] for a plot `pixels` wide, from that level: at most two a
    // pixel column, its lowest and its highest, so a spike of one second is never hidden.
    QVector<QPointF> curve(Gas gas, Kind kind, qint64 from, qint64 to, int pixels) const;
    // The same from a given level, in columns `width` ms wide.
    QVector<QPointF> curve(Gas gas, Kind kind, Level level, qint64 from, qint64 to, qint64 width) const;
    // The raw fold of the entries of a level whose time is in [first, end): columns `width` ms wide
    // counted from the epoch, level stretches not joined. Folds of adjacent ranges that meet at a
    // column's start put together give the fold of both, so a plot can keep the columns that no
    // longer change and fold only the new ones.
    QVector<QPointF> foldEntries(Gas gas, Kind kind, Level level, qint64 first, qint64 end, qint64 width) const;
    // The same for every curve at once, indexed as curveIndex() counts them: the minutes are read in
    // one pass instead of once a curve, which is what a span that grows with the session pays for at
    // each widening of its columns, when all of them are folded again.
    using Folds = std::array<QVector<QPointF>, 2 * GasCount>;
    Folds foldAllEntries(Level level, qint64 first, qint64 end, qint64 width) const;
    static int curveIndex(Gas gas, Kind kind) { return 2 * gasIndex(gas) + (kind == Present ? 0 : 1); }
    // The first entry time a curve over [from, ...] takes: a minute that began before `from` but
    // reaches into it belongs in.
    static qint64 levelStart(Level level, qint64 from);
    // The time of the newest entry of a level (the minute being gathered, for minutes); columns that
    // end at or before its column's start no longer change.
    qint64 newestEntryTime(Level level) const;
    // Whether a curve of that level and column width has its level stretches joined.
    static bool joinsStretches(Level level, qint64 width) { return level == Minutes || width > 1000; }
    // The width of a column in ms for that plot, at least (to - from) / pixels.
    static qint64 columnWidth(qint64 from, qint64 to, int pixels);

private:
    void closeMinute();

    TrendBuffer m_seconds;
    TrendRing<Minute> m_minutes;
    Minute m_open; // the minute being gathered
    bool m_openHasSamples = false;
    bool m_secondsDropped = false; // the one-second ring has overwritten its oldest sample
    qint64 m_runStart = -1;
    qint64 m_runEnd = -1;
    quint64 m_runChanges = 0;
};

#endif // TRENDSTORE_H
