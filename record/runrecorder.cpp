/*
 * Gathers the values that arrive for each gas, keeps them in the trend store and the deviation
 * monitor, and on each one-second tick samples the trend, writes the run log's line and checks the
 * alarm rule. Run events go both to the log and to the trend as markers. They reach the log only
 * between beginRun() and endRun(). Set values for the log come from set-points sent or confirmed;
 * set values that are only reported reach just the trend and the monitor.
 */
#include "runrecorder.h"


#include <limits>

namespace {

QString flow(double value)
{
    return QString::number(value, 'g', 4);
}

} // namespace

RunRecorder::RunRecorder(QObject *parent)
    : QObject(parent)
{
    // NaN is "not known", so a log line written before any value arrives has empty fields.
    m_commanded.fill(std::numeric_limits<double>::quiet_NaN());
    m_confirmed.fill(std::numeric_limits<double>::quiet_NaN());
    m_present.fill(std::numeric_limits<double>::quiet_NaN());

    connect(&m_monitor, &DeviationMonitor::alarmRaised, this, &RunRecorder::raise);
    connect(&m_monitor, &DeviationMonitor::alarmCleared, this, &RunRecorder::clear);
    connect(&m_log, &RunLog::failed, this, &RunRecorder::logFailed);

    // The timer starts with the system clock. setClock() stops it for any other clock.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &RunRecorder::tick);
    m_timer.start();
}

void RunRecorder::setClock(const Clock *clock)
{
    m_clock = clock;
    if (clock != &Clock::system())
        m_timer.stop();
}

void RunRecorder::setOptions(const RecordOptions &options)
{
    // An empty folder in the options falls back to the default folder.
    m_log.setFolder(options.logFolder.isEmpty() ? RunLog::defaultFolder() : options.logFolder);
    m_monitor.setRules(options.rules);
}

void RunRecorder::presentValueReported(Gas gas, double value)
{
    m_present[std::size_t(gasIndex(gas))] = value;
    m_trend.setPresentValue(gas, value);
    m_monitor.setPresentValue(gas, value);
}

// Goes to the trend and the alarm rule only; the log's set values stay the ones sent or confirmed.
void RunRecorder::settingValueReported(Gas gas, double value)
{
    m_trend.setSettingValue(gas, value);
    m_monitor.setSettingValue(gas, value, m_clock->steadyMs());
}

void RunRecorder::settingConfirmed(Gas gas, double value)
{
    m_confirmed[std::size_t(gasIndex(gas))] = value;
}

void RunRecorder::setPointSent(Gas gas, double value)
{
    m_commanded[std::size_t(gasIndex(gas))] = value;
    m_trend.setSettingValue(gas, value);
    m_monitor.setSettingValue(gas, value, m_clock->steadyMs());
}

// The sent and confirmed set values are left alone, so the log keeps writing them.
void RunRecorder::valuesLost(Gas gas)
{
    m_present[std::size_t(gasIndex(gas))] = std::numeric_limits<double>::quiet_NaN();
    m_trend.setPresentValue(gas, std::numeric_limits<double>::quiet_NaN());
    m_trend.setSettingValue(gas, std::numeric_limits<double>::quiet_NaN());
    m_monitor.forgetPresentValue(gas);
}

// The result of start() is not checked, because a failure arrives through failed() and then
// logFailed(). `m_running` is set first so that the "start" event is written to the log.
void RunRecorder::beginRun(const QStringList &table)
{
    m_running = true;
    m_loop = 1;
    m_row = 0;
    const QDateTime now = m_clock->wall();
    m_log.start(now, table);
    m_trend.beginRun(now.toMSecsSinceEpoch());
    event(QStringLiteral("start"));
}

void RunRecorder::setPosition(int loop, int row)
{
    m_loop = loop;
    m_row = row;
}

void RunRecorder::event(const QString &what, const QString &detail, const QString &marker)
{
    const QString text = detail.isEmpty() ? what : what + QStringLiteral(": ") + detail;
    const QDateTime now = m_clock->wall();
    m_trend.addMarker(now.toMSecsSinceEpoch(), marker.isEmpty() ? markerLabel(what, detail) : marker);
    if (m_running)
        m_log.write(now, m_loop, m_row, text, loggedSettingValues(), m_present);
}

// The closing event is written while `m_running` is still true, so it reaches the log before
// finish() closes it.
void RunRecorder::endRun(const QString &what, const QString &detail)
{
    if (!m_running)
        return;
    event(what, detail);
    m_running = false;
    m_trend.endRun(m_clock->wall().toMSecsSinceEpoch());
    m_log.finish();
}

QString RunRecorder::markerLabel(const QString &what, const QString &detail)
{
    if (detail.isEmpty() || what == QLatin1String("end") || what == QLatin1String("stop"))
        return what;
    // For an alarm the first word of the detail names the line, so "O2/He does not follow…" gives
    // "alarm O2/He".
    if (what == QLatin1String("alarm") || what == QLatin1String("alarm over"))
        return what + QLatin1Char(' ') + detail.section(QLatin1Char(' '), 0, 0);
    // A long text on a plot only hides the curves, yet a marker without its words ("remote") says
    // nothing: the detail's first words, up to its first colon, cut at a word.
    QString words = detail.section(QLatin1Char(':'), 0, 0).simplified();
    if (words.endsWith(QLatin1Char('.')))
        words.chop(1);
    // The cut is made at the last space at or before character 28, or at 28 when there is none,
    // and an ellipsis is added.
    if (words.size() > maxMarkerDetail) {
        const int cut = words.lastIndexOf(QLatin1Char(' '), maxMarkerDetail);
        words = words.left(cut > 0 ? cut : maxMarkerDetail) + QChar(0x2026);
    }
    return words.isEmpty() ? what : what + QLatin1Char(' ') + words;
}

// The trend is sampled on every tick, while the log gets a line only during a run.
void RunRecorder::tick()
{
    const QDateTime now = m_clock->wall();
    m_trend.sample(now.toMSecsSinceEpoch());
    if (m_running)
        m_log.write(now, m_loop, m_row, QString(), loggedSettingValues(), m_present);
    // After the second's line, so an alarm follows the values that raised it.
    m_monitor.check(m_clock->steadyMs());
    emit ticked();
}

void RunRecorder::raise(Gas gas, double present, double setting)
{
    const QString text = tr("%1 does not follow its set value: PV %2 sccm against SV %3 sccm")
                             .arg(gasLabel(gas), flow(present), flow(setting));
    event(QStringLiteral("alarm"), text);
    emit alarmRaised(gas, text);
}

void RunRecorder::clear(Gas gas)
{
    const QString text = tr("%1 follows its set value again").arg(gasLabel(gas));
    event(QStringLiteral("alarm over"), text);
    emit alarmCleared(gas, text);
}
