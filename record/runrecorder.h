#ifndef RUNRECORDER_H
#define RUNRECORDER_H

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

#include "clock.h"
#include "deviationmonitor.h"
#include "gas.h"
#include "gas.h"
#include "recordoptions.h"
#include "runlog.h"
#include "trendstore.h"

// Everything that watches and keeps what the lines do, behind one face for the window: the newest
// values as they arrive (stored, nothing more), a once-a-second tick that samples the trend, judges
// the deviation rule and writes the run log's line, and the run's events, which become log lines and
// trend markers. The set values it records are the ones that really left the program: it reads the
// SetSettingValue lines on their way to the server, whoever sent them.
class RunRecorder : public QObject
{
    Q_OBJECT

public:
    explicit RunRecorder(QObject *parent = nullptr);

    // Log times on its wall clock, the alarm rule on its steady milliseconds; must outlive the
    // recorder. Any clock but the system's is a test's: the second timer stops, so ticks come only
    // from calls to tick() and time moves only when the test moves it.
    void setClock(const Clock *clock);
    void setOptions(const RecordOptions &options);

    const QTimer *secondTimer() const { return &m_timer; }
    const TrendStore &trend() const { return m_trend; }
    const DeviationMonitor &monitor() const { return m_monitor; }
    RunLog &log() { return m_log; }

    // What the last SetSettingValue line said for each line, and the last reported PV; NaN when none.
    const RunLog::Values &commandedValues() const { return m_commanded; }
    const RunLog::Values &presentValues() const { return m_present; }

    // The value path.
    void presentValueReported(Gas gas, double value);
    void settingValueReported(Gas gas, double value);
    // A set-point that left, whoever sent it: the set value the trend and the alarm rule follow.
    void setPointSent(Gas gas, double value);
    // With confirmations, the log's set values are the ones the controllers confirmed, not the ones
    // sent; the window, which knows them, says so, and marks what was not confirmed with an event.
    void setRecordsConfirmed(bool on) { m_recordsConfirmed = on; }
    void settingConfirmed(Gas gas, double value);
    // What the log writes as set values: confirmed ones, or those sent when nobody confirms.
    const RunLog::Values &loggedSettingValues() const { return m_recordsConfirmed ? m_confirmed : m_commanded; }
    // The controller, or the whole link, is gone: its PV and what it holds as set value are no longer
    // known, and the trend breaks both lines until they are reported again. The log keeps the set
    // values as they were confirmed or sent.
    void valuesLost(Gas gas);

    // A run. beginRun() opens the log (a failure is reported through logFailed() and the run goes
    // on without one) and records "start"; endRun() records how it ended and closes the log.
    void beginRun(const QStringList &table);
    void setPosition(int loop, int row);
    // A log line "what: detail", and a trend marker; the marker says `marker` if given, else `what`
    // and a short detail ("row 3"), since a long text on a plot only hides the curves.
    void event(const QString &what, const QString &detail = QString(), const QString &marker = QString());
    void endRun(const QString &what, const QString &detail = QString());
    // The short text of an event's trend marker: `what` and the detail's first words ("row 3", "remote
    // Beamline SetRow 3"); for an alarm, the line ("alarm O2/He"); the end of a run by its word alone.
    static QString markerLabel(const QString &what, const QString &detail);
    static constexpr int maxMarkerDetail = 28;
    bool isRunning() const { return m_running; }
    int loop() const { return m_loop; }
    int row() const { return m_row; }

public slots:
    void tick();

signals:
    void alarmRaised(Gas gas, const QString &text);
    void alarmCleared(Gas gas, const QString &text);
    void logFailed(const QString &reason);
    // After every tick: what shows the run's progress can follow the second.
    void ticked();

private:
    void raise(Gas gas, double present, double setting);
    void clear(Gas gas);

    const Clock *m_clock = &Clock::system();
    QTimer m_timer;
    TrendStore m_trend;
    DeviationMonitor m_monitor;
    RunLog m_log;
    RunLog::Values m_commanded;
    RunLog::Values m_confirmed;
    bool m_recordsConfirmed = false;
    RunLog::Values m_present;
    bool m_running = false;
    int m_loop = 0;
    int m_row = 0;
};

#endif // RUNRECORDER_H
