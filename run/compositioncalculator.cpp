/*
 * Turns a total flow and a wanted concentration for each gas into a flow for each line, with He
 * taking the balance. compute checks every input first and returns an empty result with only its
 * problems while any remain. Flows are then counted in whole steps of the resolution, so He gets
 * exactly the steps the other gases leave. Full-scale overruns are reported alongside the flows,
 * and the concentrations the rounded flows actually give are worked out last.
 */
#include "compositioncalculator.h"

#include <cmath>

namespace {

// Equal within rounding noise; flows are whole steps of at least a thousandth of a sccm.
constexpr double tolerance = 1e-9;

// Below 10000 ppm (1 %) the text stays in ppm, so 5000 reads "5000 ppm" and 25000 reads "2.5 %".
QString ppmText(double ppm)
{
    // Small shares read better in ppm, large ones in %.
    if (ppm < 10000.0)
        return QString::number(ppm, 'g', 6) + QStringLiteral(" ppm");
    return QString::number(ppm / 10000.0, 'g', 6) + QStringLiteral(" %");
}

} // namespace

// A resolution that is zero, negative or not finite falls back to 0.01 sccm, so the divisions by
// step below never see zero.
CompositionCalculator::CompositionCalculator(const GasLineSetup &lineSetup, double resolution)
    : setup(lineSetup)
    , step(resolution > 0.0 && std::isfinite(resolution) ? resolution : 0.01)
{
}

QString CompositionCalculator::flowText(double sccm)
{
    return QString::number(sccm, 'g', 10);
}

CompositionResult CompositionCalculator::compute(double total,
                                                 const std::array<Concentration, GasCount> &wanted) const
{
    CompositionResult result;
    QStringList &problems = result.problems;

    if (!std::isfinite(total) || total <= 0.0) {
        problems << tr("The total flow must be above 0 sccm.");
        return result;
    }
    // The total in whole steps: 100 sccm at a step of 0.01 is 10000 steps, and a total under half
    // a step rounds to none.
    const long long totalSteps = std::llround(total / step);
    if (totalSteps <= 0) {
        problems << tr("The total flow must be at least %1 sccm.").arg(flowText(step));
        return result;
    }

    std::array<double, GasCount> raw{};
    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        if (gas == Gas::He)
            continue;
        const QString label = gasLabel(gas);
        const double ppm = wanted[size_t(i)].ppm();
        if (!std::isfinite(ppm) || ppm < 0.0 || ppm > 1e6) {
            problems << tr("%1: %2 is not a concentration (0 to 100 %, or 0 to 1000000 ppm).")
                            .arg(label, wanted[size_t(i)].toString());
            continue;
        }
        if (ppm == 0.0)
            continue;
        const GasLine &line = setup.line(gas);
        const double cylinder = line.cylinder.ppm();
        if (!(cylinder > 0.0)) {
            problems << tr("%1: the cylinder's concentration is not set (Settings > Gas lines…).").arg(label);
            continue;
        }
        // The line's flow is the total scaled by the cylinder's dilution: 1000 ppm wanted from a
        // 10000 ppm cylinder at 100 sccm needs 10 sccm.
        raw[size_t(i)] = total * ppm / cylinder;
        if (raw[size_t(i)] > total * (1.0 + tolerance))
            problems << tr("%1: %2 from a cylinder of %3 needs %4 sccm, more than the total of %5 sccm.")
                            .arg(label, ppmText(ppm), line.cylinder.toString(),
                                 QString::number(raw[size_t(i)], 'g', 6), flowText(total));
    }
    if (wanted[size_t(gasIndex(Gas::H2))].ppm() > 0.0 && wanted[size_t(gasIndex(Gas::O2))].ppm() > 0.0)
        problems << tr("H2 and O2 must never flow together.");
    if (!problems.isEmpty())
        return result;

    // Whole steps from here on, so the balance and the sums carry no rounding noise of their own.
    std::array<long long, GasCount> steps{};
    long long used = 0;
    for (int i = 0; i < GasCount; ++i) {
        if (gasAt(i) == Gas::He || raw[size_t(i)] == 0.0)
            continue;
        // Rounded to the nearest step; a flow under half a step becomes zero and is reported
        // rather than dropped silently.
        steps[size_t(i)] = std::llround(raw[size_t(i)] / step);
        used += steps[size_t(i)];
        if (steps[size_t(i)] == 0)
            problems << tr("%1: %2 needs %3 sccm, less than the smallest step of %4 sccm.")
                            .arg(gasLabel(gasAt(i)), ppmText(wanted[size_t(i)].ppm()),
                                 QString::number(raw[size_t(i)], 'g', 3), flowText(step));
    }
    // He takes whatever steps remain: in the example above, 10000 - 1000 = 9000 steps, or 90 sccm.
    // A negative balance means the other gases already exceed the total.
    const long long balance = totalSteps - used;
    if (balance < 0)
        problems << tr("The gases need %1 sccm together, more than the total of %2 sccm: the He balance "
                       "would be %3 sccm.")
                        .arg(flowText(used * step), flowText(total), flowText(balance * step));
    steps[size_t(gasIndex(Gas::He))] = balance;
    if (!problems.isEmpty())
        return result;

    for (int i = 0; i < GasCount; ++i)
        result.flows[size_t(i)] = steps[size_t(i)] * step;

    for (int i = 0; i < GasCount; ++i) {
        const GasLine &line = setup.line(gasAt(i));
        // Full-scale overruns do not stop the result: flows and concentrations are still filled in
        // alongside these problems.
        if (line.hasFullScale() && result.flows[size_t(i)] > line.fullScale * (1.0 + tolerance))
            problems << tr("%1: %2 sccm is above the line's full scale of %3 sccm.")
                            .arg(gasLabel(gasAt(i)), flowText(result.flows[size_t(i)]), flowText(line.fullScale));
    }

    result.total = totalSteps * step;
    double otherGases = 0.0;
    for (int i = 0; i < GasCount; ++i) {
        if (gasAt(i) == Gas::He)
            continue;
        const double gasFlow = result.flows[size_t(i)] * setup.line(gasAt(i)).cylinder.fraction();
        result.finalPpm[size_t(i)] = gasFlow / result.total * 1e6;
        otherGases += gasFlow;
    }
    // He's share is what the other gases' actual amounts leave of the total, not a wanted value,
    // so any rounding of the other flows shows up here.
    result.finalPpm[size_t(gasIndex(Gas::He))] = (result.total - otherGases) / result.total * 1e6;
    return result;
}
