#ifndef DEVIATIONMONITOR_H
#define DEVIATIONMONITOR_H

#include <QObject>

#include <array>

#include "gas.h"

// When a line is counted as not following its set value: its PV is outside a band around the SV,
// max(bandFraction × SV, bandMinimum), for `holdMs` without a break, where time only counts from
// `settleMs` after the SV last changed (a controller needs a while to get there).
struct DeviationRules
{
    double bandFraction = 0.05;
    double bandMinimum = 0.5; // sccm
    qint64 holdMs = 20000;
    qint64 settleMs = 30000;

    double band(double setting) const;
};

// Watches the six lines for a PV that does not follow its SV. Values are only stored as they come;
// check(), from a once-a-second tick, judges them. Times are monotonic milliseconds passed in, so a
// test can walk through minutes without waiting.
class DeviationMonitor : public QObject
{
    Q_OBJECT

public:
    explicit DeviationMonitor(QObject *parent = nullptr);

    void setRules(const DeviationRules &rules) { m_rules = rules; }
    const DeviationRules &rules() const { return m_rules; }

    // A new SV starts the settling time again; the same SV once more does not.
    void setSettingValue(Gas gas, double value, qint64 now);
    void setPresentValue(Gas gas, double value);
    // The PV is no longer known (the controller or the link went away): nothing is judged on the
    // line until a fresh PV comes. An alarm stays until a PV is seen back in band.
    void forgetPresentValue(Gas gas);

    void check(qint64 now);

    bool isAlarmed(Gas gas) const { return m_lines[std::size_t(gasIndex(gas))].alarmed; }

signals:
    void alarmRaised(Gas gas, double present, double setting);
    void alarmCleared(Gas gas);

private:
    struct Line
    {
        bool hasSetting = false;
        bool hasPresent = false;
        double setting = 0.0;
        double present = 0.0;
        qint64 settingChangedAt = 0;
        bool outside = false;
        qint64 outsideSince = 0;
        bool alarmed = false;
    };

    DeviationRules m_rules;
    std::array<Line, GasCount> m_lines{};
};

#endif // DEVIATIONMONITOR_H
