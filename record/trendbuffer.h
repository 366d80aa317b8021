#ifndef TRENDBUFFER_H
#define TRENDBUFFER_H

#include <QPointF>
#include <QString>
#include <QVector>

#include <array>
#include <deque>

#include "gas.h"
#include "trendring.h"

// What the six lines did, one sample a second: the newest present and set value of each line as they
// stood when the sample was taken. The receive path only writes the newest values; a one-second tick
// takes the samples. The buffer grows to its capacity (a day by default) and then overwrites its oldest
// samples, so a program left running for a week holds as much as one left running for a day.
class TrendBuffer
{
public:
    enum Kind { Present, Setting };

    struct Sample
    {
        qint64 time = 0; // ms since the epoch
        // Floats: seven digits are more than a flow reading has, and a day of samples stays under 5 MB.
        std::array<float, GasCount> present{};
        std::array<float, GasCount> setting{};

        float value(Gas gas, Kind kind) const
        {
            return (kind == Present ? present : setting)[gasIndex(gas)];
        }
    };

    struct Marker
    {
        qint64 time = 0;
        QString text;
    };

    static constexpr int defaultCapacity = 24 * 60 * 60;

    explicit TrendBuffer(int capacity = defaultCapacity);

    int capacity() const { return m_samples.capacity(); }
    int size() const { return m_samples.size(); }
    bool isEmpty() const { return m_samples.isEmpty(); }

    // The receive path: a store, nothing more. A line without a value yet is NaN and draws nothing.
    void setPresentValue(Gas gas, double value) { m_present[gasIndex(gas)] = float(value); }
    void setSettingValue(Gas gas, double value) { m_setting[gasIndex(gas)] = float(value); }
    double presentValue(Gas gas) const { return m_present[gasIndex(gas)]; }
    double settingValue(Gas gas) const { return m_setting[gasIndex(gas)]; }

    // Takes one sample of the newest values. Times never run backwards in the buffer: a clock set back
    // gives samples at the last time until it catches up, so the searches below stay valid.
    void sample(qint64 time);

    // 0 is the oldest sample still held.
    const Sample &at(int index) const { return m_samples.at(index); }
    const Sample &newest() const { return m_samples.newest(); }
    // Index of the first sample at or after `time`; size() if there is none.
    int indexAtOrAfter(qint64 time) const { return m_samples.indexAtOrAfter(time); }

    // Row changes and events. Markers older than the oldest sample are dropped, and at most
    // markerCapacity are kept, so a run of thousands of short rows holds memory flat as well.
    void addMarker(qint64 time, const QString &text);
    int markerCount() const { return int(m_markers.size()); }
    const Marker &markerAt(int index) const { return m_markers[std::size_t(index)]; }
    int markerCapacity() const { return m_markerCapacity; }
    void setMarkerCapacity(int count);
    // An owner that keeps the time longer than the samples here (the trend store's minute level)
    // turns this off and drops markers itself.
    void setMarkersFollowSamples(bool follow) { m_markersFollowSamples = follow; }
    void dropMarkersBefore(qint64 time);

    // Bytes held for samples; stops growing once the buffer is full.
    std::size_t storageBytes() const { return m_samples.storageBytes(); }

    // Counts every sample and marker added: a plot redraws only when it has moved.
    quint64 revision() const { return m_revision; }

    // One curve from `from` to the newest sample, as (ms since the epoch, value) points. Longer
    // stretches are cut into buckets, each giving its lowest and its highest point, so at most
    // maxPoints come back and a spike survives any zoom. Samples without a value are left out.
    QVector<QPointF> curve(Gas gas, Kind kind, qint64 from, int maxPoints) const;
    // The same up to `to`, folded into columns `width` ms wide (see foldTrend).
    QVector<QPointF> curve(Gas gas, Kind kind, qint64 from, qint64 to, qint64 width) const;

private:
    TrendRing<Sample> m_samples;
    std::array<float, GasCount> m_present;
    std::array<float, GasCount> m_setting;
    std::deque<Marker> m_markers;
    int m_markerCapacity = 10000;
    bool m_markersFollowSamples = true;
    quint64 m_revision = 0;
};

#endif // TRENDBUFFER_H
