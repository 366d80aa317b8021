#ifndef PLANS_H
#define PLANS_H

#include <QStringList>
#include <QVector>

#include "safetyguard.h"

// Tables and line states for the run logic without a window.

// A table in the shape the window hands over: fifteen rows, each "use,time,H2,NO,CO,C3H6,O2,He"; rows
// not given are unticked and zero, like a fresh table.
QVector<PlanRow> plan(const QStringList &rows);

// Every line reported closed, as after start-up against quiet controllers.
void reportClosed(SafetyGuard &guard);

#endif // PLANS_H
