#ifndef COMPOSITIONCALCULATOR_H
#define COMPOSITIONCALCULATOR_H

#include <QCoreApplication>
#include <QStringList>

#include <array>

#include "gas.h"
#include "gaslinesetup.h"

// The flows of one condition row, worked out from the mixture the operator wants.
struct CompositionResult
{
    bool ok() const { return problems.isEmpty(); }

    // Why the mixture cannot be made, one reason per line, naming the gas; empty when it can.
    QStringList problems;
    // sccm per line, rounded to what the table sends; the He line carries the balance.
    std::array<double, GasCount> flows{};
    // What the rounded flows really give: each line's gas in the final mixture, in ppm. For the He
    // line, all the He, the cylinders' balance gas included.
    std::array<double, GasCount> finalPpm{};
    // The sum of the rounded flows.
    double total = 0.0;
};

// Turns "1000 ppm NO, 1 % CO in He at 100 sccm" into sccm per line from each cylinder's concentration,
// with He as the balance. It refuses, saying why, a mixture that cannot be made with the lines as set
// up: more gas than the total, a line above its full scale, H2 with O2, a cylinder not set up.
class CompositionCalculator
{
    Q_DECLARE_TR_FUNCTIONS(CompositionCalculator)

public:
    // Flows are rounded to `resolution` sccm, the finest step worth sending to a controller.
    explicit CompositionCalculator(const GasLineSetup &setup, double resolution = 0.01);

    // `wanted` holds the share of each line's gas in the final mixture; the He entry is ignored, He
    // being whatever is left.
    CompositionResult compute(double totalSccm, const std::array<Concentration, GasCount> &wanted) const;

    double resolution() const { return step; }

    // A flow as the table shows it: "10", "3.33".
    static QString flowText(double sccm);

private:
    GasLineSetup setup;
    double step;
};

#endif // COMPOSITIONCALCULATOR_H
