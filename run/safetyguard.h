#ifndef SAFETYGUARD_H
#define SAFETYGUARD_H

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "clock.h"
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

// What the guard knows of one line right now. NaN means nothing known: not reported since the link
// (or the controller) came back, or answered with an error instead of a value.
struct LineState
{
    static constexpr qint64 Never = std::numeric_limits<qint64>::min() / 2;

    double settingValue = qQNaN(); // last set value the controller reported
    double presentValue = qQNaN(); // last present value reported
    double sentValue = qQNaN();    // the newest set value Ostrelle sent that is not confirmed yet
    qint64 sentAt = Never;         // steady ms, when it left
    qint64 reportedAt = Never;     // steady ms of the last value reported
    QDateTime unknownSince;        // when the values were last forgotten (a new link, a controller back)
    QString settingError;          // the error reply that came instead of a set value
    QString presentError;          // the same for the present value
    bool online = true;
    QString offlineReason;
    bool open = false;             // opened by Ostrelle (or found open) and not confirmed closed since
    qint64 closedAt = Never;       // steady ms: when the action that closed it began, once confirmed
};

// Whether a line may be taken as closed. Unknown is never closed.
enum class LineFlow { Closed, Flowing, Unknown };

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
        Unknown,      // a line the action depends on has no trustworthy value
        Purge,        // the other gas of the pair was closed less than a minute ago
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

    // A value older than this, while the link is up, is no longer trusted.
    static constexpr qint64 StaleMs = 60 * 1000;
    // Typed values on a line without a full scale stop here.
    static constexpr double CeilingSccm = 10000.0;

    SafetyGuard();

    // Whose controllers the messages name; the setup must outlive the guard. Until set: the defaults.
    void setGasLines(const GasLineSetup *setup) { m_gasLines = setup ? setup : &GasLineSetup::defaults(); }
    QString gasNode(Gas gas) const { return m_gasLines->node(gas); }
    // Steady milliseconds for ages and the purge, wall time for what the texts say; tests step both.
    // The clock must outlive the guard.
    void setClock(const Clock *clock) { m_clock = clock; }
    const Clock &clock() const { return *m_clock; }
    qint64 now() const { return m_clock->steadyMs(); }

    // The largest set value a line takes, in sccm. 0, a negative value or NaN: no limit.
    void setFullScale(Gas gas, double sccm);
    double fullScale(Gas gas) const;

    void setLinkUp(bool up);
    bool linkUp() const { return m_linkUp; }
    void setOnline(Gas gas, bool online, const QString &reason = QString());
    // What the controller reports.
    void setSettingValue(Gas gas, double sccm);
    void setPresentValue(Gas gas, double sccm);
    // An error reply instead of the set (or present) value: that value is unknown until the next one.
    void setSettingValueUnreadable(Gas gas, const QString &answer);
    void setPresentValueUnreadable(Gas gas, const QString &answer);
    // The link, or the controller, came back or went: nothing reported before counts any more.
    void forgetValues(Gas gas);
    void forgetAllValues();
    // A set value that left. Above 0 the line counts as flowing at once; a 0 closes it only once
    // confirmed (setConfirmed), and the purge minute is counted from when that 0 left.
    void noteSent(Gas gas, double sccm);
    void setConfirmed(Gas gas, double sccm);
    // The controller refused, or reports another value: what was sent is no longer on its way.
    void dropSent(Gas gas);
    const LineState &line(Gas gas) const { return m_lines[gasIndex(gas)]; }
    // Set value (reported or on its way) above 0, or present value at or above FlowingPresentValue.
    bool isFlowing(Gas gas) const;
    LineFlow flow(Gas gas) const;
    // Why a line is unknown, for the operator: "O2/He has not reported a value since 14:02."
    QString unknownText(Gas gas) const;
    // H2 (or O2/He) opening now: refused while its partner was closed less than a minute ago.
    GuardResult checkPurge(Gas opening, int row = 0) const;
    // The same for each gas of the pair that these flows open.
    GuardResult checkPurgeFor(const Flows &flows, int row) const;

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

    bool blocksPartner(Gas gas) const { return flow(gas) != LineFlow::Closed; }
    QString partnerText(Gas gas) const;
    GuardResult checkUnknownUsed(const QVector<RunStep> &steps) const;

    const Clock *m_clock = &Clock::system();
    std::array<double, GasCount> m_fullScale;
    std::array<LineState, GasCount> m_lines;
    bool m_linkUp = false;
    const GasLineSetup *m_gasLines = &GasLineSetup::defaults();
};

#endif // SAFETYGUARD_H
