/*
 * Checks every gas command before it is sent, against what the controllers last reported and what
 * was last sent to them. Callers feed it reports (setOnline, setSettingValue, setPresentValue and
 * their unreadable forms) and commands (noteSent, then setConfirmed or dropSent). From these, each
 * line's flow is Flowing, Closed or Unknown, and a closing records when the purge began. The check
 * functions return a GuardResult with a rule, a message and the table cell to point at, and an
 * empty result means no refusal. checkStart vets a whole plan once and hands back its steps.
 * checkStep vets each step as it is sent, checkManual vets one typed set value, and checkSafeState
 * vets sending the safe state.
 */
#include "safetyguard.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cmath>

namespace {

// Free functions outside a QObject have no tr(), so translations are looked up under the
// "SafetyGuard" context.
QString tr(const char *text)
{
    return QCoreApplication::translate("SafetyGuard", text);
}

// The pair that must never meet. Each rule is checked both ways round.
constexpr Gas reactivePair[2][2] = {{Gas::H2, Gas::O2}, {Gas::O2, Gas::H2}};

// The interlock over every row, used or not, reads a flow as the row itself shows it: a text that is
// no number counts as 0, so it checks the same values the table shows as numbers.
double lenientFlow(const QString &text)
{
    // Unlike parseFlow, this never refuses: "abc" gives 0, and a text that parses to infinity or
    // NaN is also taken as 0, so a bad entry cannot hide an H2 and O2 pair from the interlock.
    const double value = text.toDouble();
    return std::isfinite(value) ? value : 0.0;
}

QString sccm(double value)
{
    // Six significant digits: 2.5 prints "2.5" and 1234567 prints "1.23457e+06".
    return QString::number(value, 'g', 6);
}

// Row 0 with NoColumn means the refusal is not tied to a table cell, as for manual set values.
GuardResult refuse(GuardResult::Rule rule, const QString &message, int row = 0,
                   int column = GuardResult::NoColumn)
{
    GuardResult result;
    result.rule = rule;
    result.message = message;
    result.row = row;
    result.column = column;
    return result;
}

GuardResult interlockRefusal(int row)
{
    // The interlock refusal points at the O2 column of the row.
    return refuse(GuardResult::Interlock,
                  tr("Row %1 sets both H2 and O2/He above 0. Hydrogen and oxygen must never flow "
                     "together: set one of them to 0.")
                      .arg(row),
                  row, GuardResult::flowColumn(Gas::O2));
}

const QString purgeAdvice()
{
    return tr("Put a purge row between them, with neither H2 nor O2/He and at least one minute long.");
}

} // namespace

SafetyGuard::SafetyGuard()
{
    // A full scale of 0 means none is known: checkFlows then skips the limit, and checkManual
    // falls back to CeilingSccm.
    m_fullScale.fill(0.0);
    // Every line starts with unknown values, so nothing can open until each controller reports.
    forgetAllValues();
}

void SafetyGuard::setFullScale(Gas gas, double sccm)
{
    m_fullScale[gasIndex(gas)] = sccm;
}

double SafetyGuard::fullScale(Gas gas) const
{
    return m_fullScale[gasIndex(gas)];
}

void SafetyGuard::setLinkUp(bool up)
{
    m_linkUp = up;
}

void SafetyGuard::setOnline(Gas gas, bool online, const QString &reason)
{
    LineState &state = m_lines[gasIndex(gas)];
    state.online = online;
    // The reason is kept only while the line is offline, so a stale reason never shows after it
    // comes back.
    state.offlineReason = online ? QString() : reason;
}

void SafetyGuard::setSettingValue(Gas gas, double sccm)
{
    LineState &state = m_lines[gasIndex(gas)];
    state.settingValue = sccm;
    state.settingError.clear();
    // Each fresh report clears the error and stamps reportedAt, which flow() compares with
    // StaleMs.
    state.reportedAt = now();
    // Found open (set before this session, or by someone else): closing it starts a purge.
    if (sccm > 0.0)
        state.open = true;
}

void SafetyGuard::setPresentValue(Gas gas, double sccm)
{
    LineState &state = m_lines[gasIndex(gas)];
    state.presentValue = sccm;
    state.presentError.clear();
    state.reportedAt = now();
}

void SafetyGuard::setSettingValueUnreadable(Gas gas, const QString &answer)
{
    LineState &state = m_lines[gasIndex(gas)];
    // A NaN set value makes flow() Unknown unless the line counts as flowing by another value, and
    // unknownText shows the answer text.
    state.settingValue = qQNaN();
    state.settingError = answer;
}

void SafetyGuard::setPresentValueUnreadable(Gas gas, const QString &answer)
{
    LineState &state = m_lines[gasIndex(gas)];
    state.presentValue = qQNaN();
    state.presentError = answer;
}

void SafetyGuard::forgetValues(Gas gas)
{
    LineState &state = m_lines[gasIndex(gas)];
    // open and closedAt are left untouched, so a purge already counting survives a loss of values.
    state.settingValue = qQNaN();
    state.presentValue = qQNaN();
    state.settingError.clear();
    state.presentError.clear();
    state.reportedAt = LineState::Never;
    // unknownSince is wall time, for the "has not reported since" message.
    state.unknownSince = m_clock->wall();
}

void SafetyGuard::forgetAllValues()
{
    for (int i = 0; i < GasCount; ++i)
        forgetValues(gasAt(i));
}

void SafetyGuard::noteSent(Gas gas, double sccm)
{
    // The commanded value counts as flowing in isFlowing from the moment it is sent, before any
    // answer.
    LineState &state = m_lines[gasIndex(gas)];
    state.sentValue = sccm;
    state.sentAt = now();
    if (sccm > 0.0) {
        state.open = true;
        // Opening the line cancels any purge counted from its earlier closing.
        state.closedAt = LineState::Never;
    }
}

void SafetyGuard::setConfirmed(Gas gas, double sccm)
{
    LineState &state = m_lines[gasIndex(gas)];
    // The purge counts from when the action that closed the line began, not from its answer.
    if (sccm == 0.0 && state.open && state.sentValue == 0.0) {
        state.open = false;
        state.closedAt = state.sentAt;
    }
    // Only a matching confirmation clears the pending command; a different value leaves it pending
    // and still counting.
    if (state.sentValue == sccm)
        state.sentValue = qQNaN();
}

void SafetyGuard::dropSent(Gas gas)
{
    // Forgets a command that got no usable answer, so it no longer counts as flowing.
    m_lines[gasIndex(gas)].sentValue = qQNaN();
}

bool SafetyGuard::isFlowing(Gas gas) const
{
    const LineState &state = line(gas);
    // NaN compares false, so unknown values never count as flowing here; flow() reports them as
    // Unknown instead.
    return state.settingValue > 0.0 || state.sentValue > 0.0 || state.presentValue >= FlowingPresentValue;
}

LineFlow SafetyGuard::flow(Gas gas) const
{
    // Flowing wins: whatever else is unknown, a line seen flowing is flowing.
    if (isFlowing(gas))
        return LineFlow::Flowing;
    const LineState &state = line(gas);
    // The checks run in this order: flowing, then offline or unread, then stale.
    if (!state.online || std::isnan(state.settingValue) || std::isnan(state.presentValue))
        return LineFlow::Unknown;
    // Staleness is judged only while the link is up; with the link down, the values are simply the
    // last ones known.
    if (m_linkUp && now() - state.reportedAt > StaleMs)
        return LineFlow::Unknown;
    return LineFlow::Closed;
}

QString SafetyGuard::unknownText(Gas gas) const
{
    // The causes are given in the same order as the Unknown checks in flow(): offline, an error
    // answer, no value, then stale.
    const LineState &state = line(gas);
    const QString name = gasLabel(gas);
    if (!state.online)
        return tr("The %1 controller is down%2").arg(name, state.offlineReason.isEmpty()
                                                               ? QStringLiteral(".")
                                                               : QStringLiteral(": ") + state.offlineReason);
    if (!state.settingError.isEmpty())
        return tr("%1 answered \"%2\" instead of its set value.").arg(name, state.settingError);
    if (!state.presentError.isEmpty())
        return tr("%1 answered \"%2\" instead of its present value.").arg(name, state.presentError);
    if (std::isnan(state.settingValue) || std::isnan(state.presentValue))
        return tr("%1 has not reported a value since %2.")
            .arg(name, state.unknownSince.toString(QStringLiteral("HH:mm:ss")));
    // Turns the clock reading reportedAt into wall time by its offset from now: reported 12 s ago
    // means the wall time minus 12 s.
    const QDateTime last = m_clock->wall().addMSecs(state.reportedAt - now());
    return tr("%1 has not reported a value since %2, more than %3 s ago.")
        .arg(name, last.toString(QStringLiteral("HH:mm:ss")))
        .arg(StaleMs / 1000);
}

QString SafetyGuard::partnerText(Gas gas) const
{
    // The partner is described either as possibly flowing, with the reason it is unknown, or as
    // flowing, with its values.
    return flow(gas) == LineFlow::Unknown ? tr("%1 may still flow: %2").arg(gasLabel(gas), unknownText(gas))
                                          : tr("%1 still flows (%2).").arg(gasLabel(gas), flowingText(gas));
}

GuardResult SafetyGuard::checkPurge(Gas opening, int row) const
{
    // A gas outside the reactive pair maps to itself and so needs no purge.
    Gas other = opening;
    for (const auto &pair : reactivePair) {
        if (pair[0] == opening)
            other = pair[1];
    }
    if (other == opening)
        return {};
    const qint64 closedAt = line(other).closedAt;
    const qint64 since = now() - closedAt;
    // A partner never closed in this session, or closed at least PurgeMs ago, does not block.
    if (closedAt == LineState::Never || since >= PurgeMs)
        return {};
    const QDateTime wallNow = m_clock->wall();
    // Both times come from how long ago the closing was: closed 20 s ago with a 60 s purge means
    // opening is allowed 40 s from now.
    const QDateTime closed = wallNow.addMSecs(-since);
    const QDateTime allowed = wallNow.addMSecs(PurgeMs - since);
    // Row 0 means a manual set value: the message names no row and the result points at no column.
    const QString what = row > 0 ? tr("Row %1 cannot open %2").arg(row).arg(gasLabel(opening))
                                 : tr("%1 cannot be opened").arg(gasLabel(opening));
    return refuse(GuardResult::Purge,
                  tr("%1 yet: %2 was closed at %3, and the purge lasts at least a minute. %4 may open from %5 on.")
                      .arg(what, gasLabel(other), closed.toString(QStringLiteral("HH:mm:ss")), gasLabel(opening),
                           allowed.toString(QStringLiteral("HH:mm:ss"))),
                  row, row > 0 ? GuardResult::flowColumn(opening) : GuardResult::NoColumn);
}

GuardResult SafetyGuard::checkPurgeFor(const Flows &flows, int row) const
{
    // Only gases of the pair that this row opens are checked, and the first refusal is returned.
    for (const auto &pair : reactivePair) {
        if (flows[gasIndex(pair[0])] > 0.0) {
            const GuardResult purge = checkPurge(pair[0], row);
            if (!purge.ok())
                return purge;
        }
    }
    return {};
}

GuardResult SafetyGuard::checkUnknownUsed(const QVector<RunStep> &steps) const
{
    // An Unknown line may appear in steps only at 0. The first Unknown gas in gas order is
    // reported at the first step that opens it.
    for (int g = 0; g < GasCount; ++g) {
        const Gas gas = gasAt(g);
        if (flow(gas) != LineFlow::Unknown)
            continue;
        for (const RunStep &step : steps) {
            if (step.flows[g] > 0.0)
                return refuse(GuardResult::Unknown,
                              tr("Row %1 opens %2, whose state is unknown: %3 Wait until it reports again.")
                                  .arg(step.row)
                                  .arg(gasLabel(gas), unknownText(gas)),
                              step.row, GuardResult::flowColumn(gas));
        }
    }
    return {};
}

std::optional<int> SafetyGuard::parseDuration(const QString &text)
{
    // One or two hour digits and exactly two minute digits: "0:00" gives 0 s and "1:30" gives 5400
    // s, while "1:5" and "24:00" are refused.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int hours = match.captured(1).toInt();
    const int minutes = match.captured(2).toInt();
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    return hours * 3600 + minutes * 60;
}

std::optional<double> SafetyGuard::parseFlow(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0.0)
        return std::nullopt;
    return value + 0.0; // -0 becomes 0, so "-0" is never sent
}

GuardResult SafetyGuard::checkControllers(const QString &whatFor) const
{
    // Reports only the first controller down, in gas order, followed by the caller's advice.
    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        const LineState &state = line(gas);
        if (!state.online) {
            QString text = tr("The %1 controller (%2) is down").arg(gasLabel(gas), gasNode(gas));
            if (!state.offlineReason.isEmpty())
                text += QStringLiteral(": ") + state.offlineReason;
            else
                text += QLatin1Char('.');
            return refuse(GuardResult::ControllerDown, text + QLatin1Char(' ') + whatFor);
        }
    }
    return {};
}

QString SafetyGuard::flowingText(Gas gas) const
{
    const LineState &state = line(gas);
    const QString unknown = tr("unknown");
    // A set value on its way counts as much as one reported.
    const double setting = state.sentValue > 0.0 && !(state.settingValue >= state.sentValue) ? state.sentValue
                                                                                            : state.settingValue;
    return tr("set value %1, present value %2 sccm")
        .arg(std::isnan(setting) ? unknown : sccm(setting),
             std::isnan(state.presentValue) ? unknown : sccm(state.presentValue));
}

GuardResult SafetyGuard::checkFlows(int row, const Flows &flows) const
{
    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        const double value = flows[i];
        // Entry and full-scale checks run for each gas in turn, and only then the H2 and O2
        // interlock across gases.
        if (!std::isfinite(value) || value < 0.0)
            return refuse(GuardResult::Entry,
                          tr("Row %1: the %2 flow %3 is not a number of sccm of 0 or more.")
                              .arg(row).arg(gasLabel(gas), sccm(value)),
                          row, GuardResult::flowColumn(gas));
        const double limit = fullScale(gas);
        // With no full scale known (0), there is no upper limit here.
        if (limit > 0.0 && value > limit)
            return refuse(GuardResult::FullScale,
                          tr("Row %1: the %2 flow of %3 sccm is above the line's full scale of %4 sccm. "
                             "Lower it to %4 or less.")
                              .arg(row).arg(gasLabel(gas), sccm(value), sccm(limit)),
                          row, GuardResult::flowColumn(gas));
    }
    if (flows[gasIndex(Gas::H2)] > 0.0 && flows[gasIndex(Gas::O2)] > 0.0)
        return interlockRefusal(row);
    return {};
}

std::optional<std::pair<Gas, Gas>> SafetyGuard::liveConflict(const Flows &flows) const
{
    for (const auto &pair : reactivePair) {
        // Returns the gas the row would open and the partner blocking it, the first H2 case taking
        // precedence.
        if (flows[gasIndex(pair[0])] > 0.0 && blocksPartner(pair[1]))
            return std::make_pair(pair[0], pair[1]);
    }
    return std::nullopt;
}

GuardResult SafetyGuard::checkRowAgainstLive(const RunStep &step) const
{
    const auto conflict = liveConflict(step.flows);
    if (!conflict)
        return {};
    const Gas opens = conflict->first;
    const Gas other = conflict->second;
    return refuse(GuardResult::LiveState,
                  tr("Row %1 cannot open %2: %3 Set %4 to 0 and wait until it reads below %5 sccm, or begin "
                     "the run with a purge row.")
                      .arg(step.row)
                      .arg(gasLabel(opens), partnerText(other), gasLabel(other), sccm(FlowingPresentValue)),
                  step.row, GuardResult::flowColumn(opens));
}

GuardResult SafetyGuard::checkStart(const QVector<PlanRow> &plan, int loops, QVector<RunStep> *steps) const
{
    // The checks run in this order: loops, link, controllers, interlock over all rows, row
    // sequence, entries, between rows, unknown lines, then live state and purge for the first
    // step. Steps are written only when all of them pass.
    if (loops < 1 || loops > MaxLoops)
        return refuse(GuardResult::Entry, tr("The loop count %1 is not a whole number from 1 to %2.")
                                              .arg(loops).arg(MaxLoops));
    if (!m_linkUp)
        return refuse(GuardResult::NoLink, tr("Not connected to the STARS server."));
    const GuardResult down = checkControllers(tr("Wait until it is back before starting a run."));
    if (!down.ok())
        return down;

    // Every row, used or not: a row that holds both gases is one tick away from sending them.
    for (const PlanRow &r : plan) {
        // Runs before any entry is parsed, so a row holding both gases is refused as an interlock
        // even if it is unticked or has a bad time.
        if (lenientFlow(r.flows[gasIndex(Gas::H2)]) > 0.0 && lenientFlow(r.flows[gasIndex(Gas::O2)]) > 0.0)
            return interlockRefusal(r.row);
    }

    // The run ends at the first row that is not ticked or has no time; a ticked row behind it would
    // silently never run.
    int end = 0;
    // end is the index of the first row that is unticked or has no time. With rows 1 to 3
    // complete, row 4 ticked without a time and row 5 ticked, end is 3 and row 5 is refused,
    // naming row 4.
    while (end < plan.size() && plan.at(end).used && !plan.at(end).time.isEmpty())
        ++end;
    for (int i = end + 1; i < plan.size(); ++i) {
        if (!plan.at(i).used)
            continue;
        const PlanRow &stop = plan.at(end);
        const QString why = stop.used ? tr("Row %1 is ticked, but the run ends at row %2, which has no time. "
                                           "Give row %2 a time or untick row %1.")
                                      : tr("Row %1 is ticked, but the run ends at row %2, which is not ticked. "
                                           "Tick row %2 or untick row %1.");
        return refuse(GuardResult::Sequence, why.arg(plan.at(i).row).arg(stop.row), plan.at(i).row,
                      GuardResult::UseColumn);
    }

    // Only rows before end become steps. If the first row is unticked, the run is empty and the
    // later checks pass trivially.
    QVector<RunStep> run;
    for (int i = 0; i < end; ++i) {
        const PlanRow &r = plan.at(i);
        RunStep step;
        step.row = r.row;
        const std::optional<int> seconds = parseDuration(r.time);
        if (!seconds)
            return refuse(GuardResult::Entry,
                          tr("Row %1: the time \"%2\" is not a duration from 0:00 to 23:59 (hours:minutes).")
                              .arg(r.row)
                              .arg(r.time),
                          r.row, GuardResult::TimeColumn);
        // Durations go from seconds to milliseconds, so 23:59 gives 86,340,000 ms.
        step.durationMs = *seconds * 1000;
        for (int g = 0; g < GasCount; ++g) {
            const std::optional<double> flow = parseFlow(r.flows[g]);
            if (!flow)
                return refuse(GuardResult::Entry,
                              tr("Row %1: the %2 flow \"%3\" is not a number of sccm of 0 or more.")
                                  .arg(r.row)
                                  .arg(gasLabel(gasAt(g)), r.flows[g]),
                              r.row, GuardResult::flowColumn(gasAt(g)));
            step.flows[g] = *flow;
        }
        const GuardResult values = checkFlows(r.row, step.flows);
        if (!values.ok())
            return values;
        run << step;
    }

    // Between rows: after a row with one gas of the pair, the other may open only once at least a
    // minute of rows with neither has passed. With loops, the last row leads to the first.
    const int n = run.size();
    // With a single loop, the walk back stops at the first row. With more, it wraps round to cover
    // every other row once.
    const bool cyclic = loops > 1;
    for (int j = 0; j < n; ++j) {
        for (const auto &pair : reactivePair) {
            const Gas opens = pair[0];
            const Gas other = pair[1];
            if (!(run.at(j).flows[gasIndex(opens)] > 0.0))
                continue;
            qint64 purgeMs = 0;
            bool wrapped = false;
            // Walks back from row j, adding up the durations of rows that have neither gas, and
            // stops at an earlier row with the same gas, whose own check covers what came before
            // it.
            for (int back = 1; back < (cyclic ? n : j + 1); ++back) {
                int k = j - back;
                if (k < 0) {
                    k += n;
                    wrapped = true;
                }
                const RunStep &before = run.at(k);
                // Example: rows A with H2, B with neither for 0:01 and C with O2. For C, B adds
                // 60,000 ms, then A holds H2 with that much purge, which passes if PurgeMs is a
                // minute; without B, C is refused as "directly after" A.
                if (before.flows[gasIndex(opens)] > 0.0)
                    break;
                if (before.flows[gasIndex(other)] > 0.0) {
                    if (purgeMs >= PurgeMs)
                        break;
                    QString text = back == 1
                        ? tr("Row %1 opens %2 directly after row %3, which has %4.")
                        : tr("Row %1 opens %2 after row %3, which has %4, with less than a minute of purge "
                             "between them.");
                    text = text.arg(run.at(j).row).arg(gasLabel(opens)).arg(before.row).arg(gasLabel(other));
                    // wrapped is set once the walk passes the first row, so the message explains
                    // that the conflict comes at the loop boundary.
                    if (wrapped)
                        text += QLatin1Char(' ') + tr("This happens when one loop ends and the next begins.");
                    return refuse(GuardResult::BetweenRows, text + QLatin1Char(' ') + purgeAdvice(),
                                  run.at(j).row, GuardResult::flowColumn(opens));
                }
                purgeMs += before.durationMs;
            }
        }
    }

    const GuardResult unknown = checkUnknownUsed(run);
    if (!unknown.ok())
        return unknown;
    // Only the first step meets the lines as they are now; later steps follow rows already checked
    // against each other, and checkStep checks each step again when it is sent.
    if (!run.isEmpty()) {
        const GuardResult live = checkRowAgainstLive(run.first());
        if (!live.ok())
            return live;
        const GuardResult purge = checkPurgeFor(run.first().flows, run.first().row);
        if (!purge.ok())
            return purge;
    }

    // A null steps pointer allows a check without keeping the result.
    if (steps)
        *steps = run;
    return {};
}

GuardResult SafetyGuard::checkStep(const RunStep &step) const
{
    if (!m_linkUp)
        return refuse(GuardResult::NoLink, tr("Not connected to the STARS server."), step.row);
    const GuardResult down = checkControllers(tr("Row %1 cannot be sent.").arg(step.row));
    // The controller refusal is given the step's row but no column, since no cell causes it.
    if (!down.ok())
        return GuardResult {down.rule, down.message, step.row, GuardResult::NoColumn};
    // Steps may come here without checkStart, so the duration is checked again.
    if (step.durationMs < 0)
        return refuse(GuardResult::Entry, tr("Row %1 has a negative duration.").arg(step.row), step.row,
                      GuardResult::TimeColumn);
    const GuardResult values = checkFlows(step.row, step.flows);
    if (!values.ok())
        return values;
    // The braces build a one-step vector, so the plan check is reused for a single step.
    const GuardResult unknown = checkUnknownUsed({step});
    if (!unknown.ok())
        return unknown;
    const GuardResult live = checkRowAgainstLive(step);
    if (!live.ok())
        return live;
    return checkPurgeFor(step.flows, step.row);
}

GuardResult SafetyGuard::checkManual(Gas gas, double value) const
{
    if (!m_linkUp)
        return refuse(GuardResult::NoLink, tr("Not connected to the STARS server."));
    const LineState &state = line(gas);
    if (!state.online)
        return refuse(GuardResult::ControllerDown,
                      tr("The %1 controller (%2) is down%3")
                          .arg(gasLabel(gas), gasNode(gas),
                               state.offlineReason.isEmpty() ? QStringLiteral(".")
                                                             : QStringLiteral(": ") + state.offlineReason));
    if (!std::isfinite(value) || value < 0.0)
        return refuse(GuardResult::Entry,
                      tr("The %1 set value %2 is not a number of sccm of 0 or more.").arg(gasLabel(gas), sccm(value)));
    const double limit = fullScale(gas);
    if (limit > 0.0 && value > limit)
        return refuse(GuardResult::FullScale,
                      tr("The %1 set value of %2 sccm is above the line's full scale of %3 sccm. "
                         "Enter %3 or less.")
                          .arg(gasLabel(gas), sccm(value), sccm(limit)));
    // Without a full scale, CeilingSccm is the only upper limit on manual values.
    if (!(limit > 0.0) && value > CeilingSccm)
        return refuse(GuardResult::FullScale,
                      tr("The %1 set value of %2 sccm is above %3 sccm, more than any line here carries. "
                         "Give the line its full scale (Settings > Gas lines) to go higher.")
                          .arg(gasLabel(gas), sccm(value), sccm(CeilingSccm)));
    // Only the chosen gas is set, so only its partner and its purge are checked. A value of 0
    // opens nothing, so closing a line passes these checks whenever the link is up, the controller
    // online and the value valid.
    Flows flows {};
    flows[gasIndex(gas)] = value;
    if (const auto conflict = liveConflict(flows))
        return refuse(GuardResult::LiveState,
                      tr("%1 cannot be opened: %2 Set %3 to 0 first and wait until it reads below %4 sccm.")
                          .arg(gasLabel(gas), partnerText(conflict->second), gasLabel(conflict->second),
                               sccm(FlowingPresentValue)));
    // Row 0 gives the manual form of a purge refusal.
    return checkPurgeFor(flows, 0);
}

GuardResult SafetyGuard::checkSafeState() const
{
    // Sending the safe state needs only the link: it is allowed even with a controller down or a
    // purge counting.
    if (!m_linkUp)
        return refuse(GuardResult::NoLink, tr("Not connected to the STARS server."));
    return {};
}
