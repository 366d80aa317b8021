#ifndef SIMULATEDFLOWCONTROLLER_H
#define SIMULATEDFLOWCONTROLLER_H

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtNumeric>

// One mass flow controller as the simulator plays it: a set value, a present value that follows it with a
// first-order lag, and the command words the panel sends. It knows nothing of sockets: the server hands it
// a command word and arguments and writes the reply text it returns; events leave through eventRaised().
class SimulatedFlowController : public QObject
{
    Q_OBJECT

public:
    explicit SimulatedFlowController(const QString &node, QObject *parent = nullptr);

    QString node() const { return m_node; }

    // Seconds for the present value to cover 63 % of a step; 0 (or less) makes it jump to the set value.
    void setTimeConstant(double seconds);
    double timeConstant() const { return m_tau; }
    // How often, in milliseconds, the present value is moved while it differs from the set value.
    void setUpdatePeriod(int milliseconds);
    int updatePeriod() const { return m_timer.interval(); }

    double presentValue() const { return m_present; }
    double settingValue() const { return m_setting; }
    bool autoUpdate() const { return m_autoUpdate; }
    // True while the present value is still on its way; the update timer runs exactly then.
    bool isMoving() const { return m_timer.isActive(); }

    // A stuck controller takes set values and reports them back, but its present value stays where it
    // is: the fault a deviation alarm exists for. Freeing it lets the present value move on.
    void setStuck(bool stuck);
    bool isStuck() const { return m_stuck; }

    // Faults, to try what a client does with a controller that misbehaves. Each stays until changed.
    // Queries (every Get… word, and SetAutoUpdate) answered "Er: reason" instead of a value; empty: answered.
    void setQueryError(const QString &reason) { m_queryError = reason; }
    QString queryError() const { return m_queryError; }
    // Every reply leaves this many milliseconds late (the server holds it); 0: at once.
    void setReplyDelay(int milliseconds) { m_replyDelayMs = qMax(0, milliseconds); }
    int replyDelay() const { return m_replyDelayMs; }
    // SetSettingValue answered "Er: reason" and not taken; with zeroOnly, only a set value of 0 is
    // refused (a valve that will not close). An empty reason takes set values again.
    void setSetPointRefusal(const QString &reason, bool zeroOnly = false);
    QString setPointRefusal() const { return m_refusal; }
    // SetSettingValue answered "Ok:", but the controller runs at `value` instead and reports it as its
    // set value. NaN: takes what it is given.
    void setTakesInstead(double value) { m_takesInstead = value; }
    // All of the above off.
    void clearFaults();

    // Answers one command word with the reply text: "@" + word, a blank and a value, "Ok:" or "Er: reason".
    // Replies and events ("@..." and "_...") are not commands and get an empty text: nothing to send.
    QString handleCommand(const QString &command, const QString &arguments);

    // Moves the present value by the given number of seconds of lag and reports the change. The update timer
    // calls it with the time that really passed; tests call it to step without waiting.
    void advance(double seconds);

    // What a controller that was switched off and on again has forgotten: its listeners get no events
    // until automatic updates are switched on again. The set value is kept.
    void restart();

    // Values travel as plain numbers with six significant digits.
    static QString formatValue(double value);

signals:
    // An event for the node's listeners, without sender and receiver, e.g. "_ChangedValue 12.5".
    void eventRaised(const QString &event);

private:
    void tick();
    void publish();
    void startMoving();
    void accountIdleFlow();
    double integratedValue();

    QString m_node;
    QString m_queryError;
    QString m_refusal;
    bool m_refuseZeroOnly = false;
    double m_takesInstead = qQNaN();
    int m_replyDelayMs = 0;
    double m_setting = 0.0;
    double m_present = 0.0;
    double m_tau = 2.0;
    bool m_autoUpdate = false;
    bool m_stuck = false;
    QString m_lastReported;

    // What the set commands other than the set value store; the simulator only remembers them.
    double m_maximumRateDisplay = 0.0;
    double m_maximumIntegratedDisplay = 0.0;
    double m_upperLimit = 0.0;
    double m_lowerLimit = 0.0;
    int m_valveControl = 0;
    int m_control = 0;

    // Flow summed over time, in sccm·s; reported in scc (sccm·min).
    double m_integral = 0.0;
    QElapsedTimer m_clock;
    qint64 m_lastAccountMs = 0;
    QTimer m_timer;
};

#endif // SIMULATEDFLOWCONTROLLER_H
