#include "setpointtracker.h"

#include <QTimer>
#include <QtNumeric>

#include <cmath>
#include <limits>

namespace {

QString sccm(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

QString SafeStateReport::failures() const
{
    // Lines that failed for the same reason share it: five lines without a link read as one
    // sentence, not as the same reason five times over in an alarm.
    QStringList reasons;
    QVector<QStringList> lines;
    for (int i = 0; i < failed.size(); ++i) {
        const QString reason = answers.value(i);
        int at = reasons.indexOf(reason);
        if (at < 0) {
            at = reasons.size();
            reasons << reason;
            lines.append(QStringList());
        }
        lines[at] << gasLabel(failed.at(i));
    }
    QStringList parts;
    for (int r = 0; r < reasons.size(); ++r)
        parts << QStringLiteral("%1 (%2)").arg(lines.at(r).join(QStringLiteral(", ")), reasons.at(r));
    return parts.join(QStringLiteral("; "));
}

SetPointTracker::SetPointTracker(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    qRegisterMetaType<SafeStateReport>("SafeStateReport");
    m_timer->setSingleShot(true);
    // A deadline met a few milliseconds early would call a slow controller silent before its time.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &SetPointTracker::checkDeadlines);
}

bool SetPointTracker::sameValue(double a, double b)
{
    // The panel shows four significant digits and a set-point goes out with two decimals at most.
    return std::isfinite(a) && std::isfinite(b) && std::fabs(a - b) <= 0.005 + 5e-4 * std::fabs(a);
}

double SetPointTracker::pendingValue(Gas gas) const
{
    const Line &line = m_lines[gasIndex(gas)];
    return line.queue.isEmpty() ? qQNaN() : line.queue.constLast().value;
}

void SetPointTracker::sent(Gas gas, double value)
{
    Entry entry;
    entry.value = value;
    entry.deadline = now() + ConfirmMs;
    m_lines[gasIndex(gas)].queue << entry;
    armTimer();
}

void SetPointTracker::setReplied(Gas gas, const QString &answer)
{
    Line &line = m_lines[gasIndex(gas)];
    for (int i = 0; i < line.queue.size(); ++i) {
        if (line.queue.at(i).replied)
            continue;
        if (answer.trimmed().startsWith(QLatin1String("Er:"))) {
            resolve(gas, i, false, answer.trimmed());
        } else {
            line.queue[i].replied = true;
            line.queue[i].ok = true;
        }
        return;
    }
}

void SetPointTracker::settingValueReported(Gas gas, double value)
{
    Line &line = m_lines[gasIndex(gas)];
    // The read-back of the oldest set-point that has its reply; a report before that answers a
    // question asked before the set-point left.
    if (!line.queue.isEmpty() && line.queue.constFirst().replied) {
        const double wanted = line.queue.constFirst().value;
        if (sameValue(wanted, value))
            resolve(gas, 0, true, QString());
        else
            resolve(gas, 0, false, tr("reports a set value of %1 sccm").arg(sccm(value)));
        return;
    }
    if (!line.queue.isEmpty())
        return;
    if (line.checkNext) {
        line.checkNext = false;
        const double should = std::isnan(line.expected) ? line.confirmed : line.expected;
        if (!sameValue(should, value) && !(std::isnan(should) && value == 0.0))
            emit unexpectedSettingValue(gas, value, should);
    }
    // Nothing of ours waits: what the controller holds is the truth, set by whoever set it.
    line.confirmed = value;
    line.expected = qQNaN();
}

void SetPointTracker::settingValueUnreadable(Gas gas, const QString &answer)
{
    Line &line = m_lines[gasIndex(gas)];
    if (line.queue.isEmpty() || !line.queue.constFirst().replied)
        return;
    // "Ok:" stands when the value cannot be read back; nothing contradicts it.
    Q_UNUSED(answer)
    resolve(gas, 0, true, QString());
}

void SetPointTracker::lost(Gas gas, const QString &why)
{
    while (isPending(gas))
        resolve(gas, 0, false, why);
}

void SetPointTracker::lostAll(const QString &why)
{
    for (int i = 0; i < GasCount; ++i)
        lost(gasAt(i), why);
}

void SetPointTracker::checkNextReport(Gas gas)
{
    m_lines[gasIndex(gas)].checkNext = true;
}

void SetPointTracker::expect(Gas gas, double value)
{
    // Kept apart: nobody confirmed it, so it must not pass for a confirmed value.
    m_lines[gasIndex(gas)].expected = value;
}

int SetPointTracker::watchSafeState(const QVector<Gas> &lines, const QString &notSent)
{
    Watch watch;
    watch.report.id = m_nextWatch++;
    watch.report.lines = lines;
    for (Gas gas : lines) {
        // Only a 0 that is the newest set-point of its line closes it.
        if (isPending(gas) && pendingValue(gas) == 0.0) {
            watch.waiting << gas;
        } else {
            watch.report.failed << gas;
            watch.report.answers << (notSent.isEmpty() ? tr("no 0 was sent") : notSent);
        }
    }
    const int id = watch.report.id;
    m_watches << watch;
    // Reported from the event loop, so the caller has its id before the report can come.
    QTimer::singleShot(0, this, &SetPointTracker::settleWatches);
    return id;
}

void SetPointTracker::resolve(Gas gas, int index, bool ok, const QString &answer)
{
    Line &line = m_lines[gasIndex(gas)];
    const Entry entry = line.queue.takeAt(index);
    if (ok) {
        line.confirmed = entry.value;
        line.expected = qQNaN();
    }
    noteForWatches(gas, entry.value, ok, answer);
    if (ok)
        emit confirmed(gas, entry.value);
    else
        emit unconfirmed(gas, entry.value, answer);
    settleWatches();
    armTimer();
}

void SetPointTracker::noteForWatches(Gas gas, double value, bool ok, const QString &answer)
{
    for (Watch &watch : m_watches) {
        if (!watch.waiting.contains(gas))
            continue;
        // An earlier set-point of the line (the row the safe state ended) is not the 0 watched for.
        if (value != 0.0 || (isPending(gas) && pendingValue(gas) == 0.0))
            continue;
        watch.waiting.removeAll(gas);
        if (!ok) {
            watch.report.failed << gas;
            watch.report.answers << answer;
        }
    }
}

void SetPointTracker::settleWatches()
{
    for (int i = 0; i < m_watches.size();) {
        if (!m_watches.at(i).waiting.isEmpty()) {
            ++i;
            continue;
        }
        SafeStateReport report = m_watches.takeAt(i).report;
        // In the order of the lines watched, whatever order the answers came in.
        SafeStateReport ordered = report;
        ordered.failed.clear();
        ordered.answers.clear();
        for (Gas gas : report.lines) {
            const int at = report.failed.indexOf(gas);
            if (at >= 0) {
                ordered.failed << gas;
                ordered.answers << report.answers.at(at);
            }
        }
        emit safeStateSettled(ordered);
    }
}

void SetPointTracker::checkDeadlines()
{
    const qint64 t = now();
    for (int g = 0; g < GasCount; ++g) {
        const Gas gas = gasAt(g);
        Line &line = m_lines[g];
        while (!line.queue.isEmpty() && line.queue.constFirst().deadline <= t) {
            // "Ok:" without a read-back stands; silence does not.
            const bool ok = line.queue.constFirst().ok;
            resolve(gas, 0, ok, ok ? QString() : tr("no answer within %1 s").arg(ConfirmMs / 1000));
        }
    }
    armTimer();
}

void SetPointTracker::armTimer()
{
    qint64 next = std::numeric_limits<qint64>::max();
    for (const Line &line : m_lines) {
        for (const Entry &entry : line.queue)
            next = qMin(next, entry.deadline);
    }
    if (next == std::numeric_limits<qint64>::max()) {
        m_timer->stop();
        return;
    }
    m_timer->start(int(qBound<qint64>(0, next - now(), ConfirmMs)));
}
