/*
 * Keeps, for each gas line, the latest SV and PV, when the SV last changed and since when the PV
 * has been out of band. The setters only store values. check walks every line, raises an alarm
 * once per excursion and clears it when the PV is back in band. All times passed in must come from
 * one monotonic clock.
 */
#include "deviationmonitor.h"

#include <QtGlobal>

#include <cmath>

double DeviationRules::band(double setting) const
{
    // With the defaults, SV 100 gives max(5, 0.5) = 5 sccm, while SV 4 gives max(0.2, 0.5) = 0.5
    // sccm.
    return qMax(bandFraction * std::fabs(setting), bandMinimum);
}

DeviationMonitor::DeviationMonitor(QObject *parent)
    : QObject(parent)
{
}

void DeviationMonitor::setSettingValue(Gas gas, double value, qint64 now)
{
    // NaN and infinite values are dropped, so the line keeps its last finite SV and settling time.
    if (!std::isfinite(value))
        return;
    Line &line = m_lines[std::size_t(gasIndex(gas))];
    if (line.hasSetting && line.setting == value)
        return;
    line.hasSetting = true;
    line.setting = value;
    line.settingChangedAt = now;
}

void DeviationMonitor::setPresentValue(Gas gas, double value)
{
    if (!std::isfinite(value))
        return;
    Line &line = m_lines[std::size_t(gasIndex(gas))];
    line.hasPresent = true;
    line.present = value;
}

void DeviationMonitor::forgetPresentValue(Gas gas)
{
    Line &line = m_lines[std::size_t(gasIndex(gas))];
    line.hasPresent = false;
    line.outside = false;
}

void DeviationMonitor::check(qint64 now)
{
    for (int i = 0; i < GasCount; ++i) {
        Line &line = m_lines[std::size_t(i)];
        // A missing value restarts the outside timer but leaves an existing alarm set.
        if (!line.hasSetting || !line.hasPresent) {
            line.outside = false;
            continue;
        }
        if (std::fabs(line.present - line.setting) <= m_rules.band(line.setting)) {
            line.outside = false;
            if (line.alarmed) {
                line.alarmed = false;
                emit alarmCleared(gasAt(i));
            }
            continue;
        }
        if (!line.outside) {
            line.outside = true;
            line.outsideSince = now;
        }
        // Worked case with the defaults: the SV changed at 0 s and the PV left the band at 10 s.
        // Counting starts at 30 s, so the alarm is raised on the first check at or after 50 s.
        const qint64 countedFrom = qMax(line.outsideSince, line.settingChangedAt + m_rules.settleMs);
        if (!line.alarmed && now - countedFrom >= m_rules.holdMs) {
            line.alarmed = true;
            emit alarmRaised(gasAt(i), line.present, line.setting);
        }
    }
}
