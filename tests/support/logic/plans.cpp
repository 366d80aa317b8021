/*
 * Builds run tables and line states for tests of the run logic without a window.
 */
#include "plans.h"

QVector<PlanRow> plan(const QStringList &rows)
{
    QVector<PlanRow> out;
    // There are always fifteen rows: missing rows get the unticked zero defaults, and given rows
    // past fifteen are ignored.
    for (int i = 0; i < 15; ++i) {
        const QStringList f = i < rows.size() ? rows.at(i).split(QLatin1Char(','), Qt::KeepEmptyParts)
                                              : QStringList{"0", "00:00", "0", "0", "0", "0", "0", "0"};
        out << PlanRow::fromParameters(i + 1, f);
    }
    return out;
}

void reportClosed(SafetyGuard &guard)
{
    for (int i = 0; i < GasCount; ++i) {
        guard.setSettingValue(gasAt(i), 0);
        guard.setPresentValue(gasAt(i), 0);
    }
}
