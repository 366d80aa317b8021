#ifndef SAFETYGUARD_H
#define SAFETYGUARD_H

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <optional>
#include <utility>

#include "gas.h"
#include "gaslinesetup.h"

// One value per gas line, in Gas order.
using Flows = std::array<double, GasCount>;
Q_DECLARE_METATYPE(Flows)

// One row of the condition table as the operator left it: texts, not yet read as numbers, so the guard
// decides what a text means and the run sends exactly what the guard accepted.
struct PlanRow
{
    int row = 0; // table row number, from 1
    bool used = false;
    QString time; // "H:mm"
    std::array<QString, GasCount> flows;

    // A row from its eight parameter fields, as a parameter file or Condition::getParameters() holds
    // them: use flag, time, then the six flows.
    static PlanRow fromParameters(int row, const QStringList &fields)
    {
        PlanRow r;
        r.row = row;
        r.used = fields.value(0) == QLatin1String("1");
        r.time = fields.value(1);
        for (int g = 0; g < GasCount; ++g)
            r.flows[std::size_t(g)] = fields.value(2 + g);
        return r;
    }
};

// A runnable row once its texts have passed: what a run holds and sends.
struct RunStep
{
    int row = 0; // table row number, from 1
    int durationMs = 0;
    Flows flows {};
};

// What the guard knows of one line right now. NaN means nothing known yet.
struct LineState
{
    double settingValue = qQNaN(); // last set value reported by the controller or sent by Ostrelle
    double presentValue = qQNaN(); // last present value reported
    bool online = true;
    QString offlineReason;
};

// The answer of a check. A refusal says what is wrong, where, and what to do, and names the row and
// column the operator has to look at so the window can put the cursor there.
struct GuardResult
{
    enum Rule {
        Allowed,
        Interlock,    // H2 and O2/He both above 0 in one row
        Sequence,     // a ticked row after the row where the run ends
        Entry,        // a time or a flow that is not a valid value
        BetweenRows,  // H2 after O2/He (or the reverse) without a purge row of at least a minute
        LiveState,    // the gas the other would meet is flowing now
        FullScale,    // a flow above its line's full scale
        ControllerDown,
        NoLink,
    };

    static constexpr int NoColumn = -1;
    static constexpr int UseColumn = 0;
    static constexpr int TimeColumn = 1;
    static constexpr int flowColumn(Gas gas) { return 2 + gasIndex(gas); }

    Rule rule = Allowed;
    QString message;
    int row = 0; // table row number, 0 when no row is concerned
    int column = NoColumn;

    bool ok() const { return rule == Allowed; }
};

// The one guard every set-point passes: the rows of a run (at Execute and again as each row starts),
// the safe state, and a value typed into a panel. It holds what is known of the lines (set and
// present values, controller presence, the link, full-scale limits); the window keeps that current.
// Hydrogen and oxygen must never be commanded together, nor one opened while the other still flows.
class SafetyGuard
{
public:
    // A line counts as flowing from this present value on, whatever its set value says.
    static constexpr double FlowingPresentValue = 0.1;
    // The shortest purge between a row with H2 and one with O2/He (or the reverse).
    static constexpr int PurgeMs = 60 * 1000;

    SafetyGuard();

    // Whose controllers the messages name; the setup must outlive the guard. Until set: the defaults.
    void setGasLines(const GasLineSetup *setup) { m_gasLines = setup ? setup : &GasLineSetup::defaults(); }
    QString gasNode(Gas gas) const { return m_gasLines->node(gas); }

    // The largest set value a line takes, in sccm. 0, a negative value or NaN: no limit.
    void setFullScale(Gas gas, double sccm);
    double fullScale(Gas gas) const;

    void setLinkUp(bool up);
    bool linkUp() const { return m_linkUp; }
    void setOnline(Gas gas, bool online, const QString &reason = QString());
    // Both the value a controller reports and the value Ostrelle just sent: the latest one wins.
    void setSettingValue(Gas gas, double sccm);
    void setPresentValue(Gas gas, double sccm);
    const LineState &line(Gas gas) const { return m_lines[gasIndex(gas)]; }
    // Set value above 0, or present value at or above FlowingPresentValue.
    bool isFlowing(Gas gas) const;

    // "H:mm" from 0:00 to 23:59, digits only: the duration in seconds.
    static std::optional<int> parseDuration(const QString &text);
    // A finite number of sccm, 0 or more ("12.5", "1e2"); -0 reads as 0.
    static std::optional<double> parseFlow(const QString &text);

    // Execute: the whole table, the loops (1 to 99) and the live state. On success, the steps to run
    // (runnable rows, in order) are written to `steps`.
    GuardResult checkStart(const QVector<PlanRow> &plan, int loops, QVector<RunStep> *steps = nullptr) const;
    // A row about to start, against the live state, the limits and the controllers.
    GuardResult checkStep(const RunStep &step) const;
    // A set value typed into the panel of `gas`.
    GuardResult checkManual(Gas gas, double sccm) const;
    // The safe state only closes lines; it needs the link and nothing else.
    GuardResult checkSafeState() const;

    static constexpr int MaxLoops = 99;

private:
    GuardResult checkFlows(int row, const Flows &flows) const;
    GuardResult checkControllers(const QString &whatFor) const;
    // The first gas these flows would open while its partner still flows, and that partner.
    std::optional<std::pair<Gas, Gas>> liveConflict(const Flows &flows) const;
    GuardResult checkRowAgainstLive(const RunStep &step) const;
    QString flowingText(Gas gas) const;

    std::array<double, GasCount> m_fullScale;
    std::array<LineState, GasCount> m_lines;
    bool m_linkUp = false;
    const GasLineSetup *m_gasLines = &GasLineSetup::defaults();
};

#endif // SAFETYGUARD_H
