#include "simulatedflowcontroller.h"

#include <QMetaObject>
#include <QtMath>

#include <cmath>

namespace {

// Reads a set command's argument: one plain, finite, non-negative number.
bool readAmount(const QString &arguments, double &value)
{
    if (arguments.isEmpty() || arguments.contains(QLatin1Char(' ')))
        return false;
    bool ok = false;
    const double v = arguments.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0.0)
        return false;
    value = v;
    return true;
}

bool readState(const QString &arguments, int &value)
{
    bool ok = false;
    const int v = arguments.toInt(&ok);
    if (!ok || v < 0)
        return false;
    value = v;
    return true;
}

QString badValue(const QString &arguments)
{
    return arguments.isEmpty() ? QStringLiteral("Er: Missing value") : QStringLiteral("Er: Bad value ") + arguments;
}

} // namespace

SimulatedFlowController::SimulatedFlowController(const QString &node, QObject *parent)
    : QObject(parent), m_node(node)
{
    m_timer.setInterval(200);
    connect(&m_timer, &QTimer::timeout, this, &SimulatedFlowController::tick);
    m_clock.start();
}

void SimulatedFlowController::setTimeConstant(double seconds)
{
    m_tau = seconds > 0.0 ? seconds : 0.0;
}

void SimulatedFlowController::setUpdatePeriod(int milliseconds)
{
    m_timer.setInterval(qMax(1, milliseconds));
}

QString SimulatedFlowController::formatValue(double value)
{
    return QString::number(value, 'g', 6);
}

QString SimulatedFlowController::handleCommand(const QString &command, const QString &arguments)
{
    if (command.isEmpty() || command.startsWith(QLatin1Char('@')) || command.startsWith(QLatin1Char('_')))
        return QString();

    const QString reply = QLatin1Char('@') + command + QLatin1Char(' ');
    const QString ok = reply + QStringLiteral("Ok:");
    double amount = 0.0;
    int state = 0;

    if (!m_queryError.isEmpty()
        && (command.startsWith(QLatin1String("Get")) || command == QLatin1String("IsBusy")
            || command == QLatin1String("SetAutoUpdate")))
        return reply + QStringLiteral("Er: ") + m_queryError;

    if (command == QLatin1String("GetPresentValue") || command == QLatin1String("GetValue"))
        return reply + formatValue(m_present);
    if (command == QLatin1String("GetSettingValue"))
        return reply + formatValue(m_setting);
    if (command == QLatin1String("IsBusy"))
        return reply + (isMoving() ? QLatin1String("1") : QLatin1String("0"));
    if (command == QLatin1String("GetIntegratedValue"))
        return reply + formatValue(integratedValue());
    if (command == QLatin1String("GetVersion"))
        return reply + QStringLiteral("1.0");
    if (command == QLatin1String("GetPattern"))
        return reply + QStringLiteral("0");
    if (command == QLatin1String("GetMode"))
        return reply + QString::number(m_control);
    if (command == QLatin1String("GetAutoUpdate"))
        return reply + (m_autoUpdate ? QLatin1String("1") : QLatin1String("2"));

    if (command == QLatin1String("SetSettingValue")) {
        if (!readAmount(arguments, amount))
            return reply + badValue(arguments);
        if (!m_refusal.isEmpty() && (!m_refuseZeroOnly || amount == 0.0))
            return reply + QStringLiteral("Er: ") + m_refusal;
        if (!std::isnan(m_takesInstead))
            amount = m_takesInstead;
        accountIdleFlow();
        m_setting = amount;
        if (m_stuck) {
            // Takes the value, goes nowhere.
        } else if (m_tau <= 0.0) {
            m_present = m_setting;
            // The event follows the acknowledgement, as it would from a real controller.
            QMetaObject::invokeMethod(this, &SimulatedFlowController::publish, Qt::QueuedConnection);
        } else if (m_present != m_setting) {
            startMoving();
        }
        return ok;
    }
    if (command == QLatin1String("ResetIntegratedValue")) {
        accountIdleFlow();
        m_integral = 0.0;
        return ok;
    }

    struct AmountSetter { const char *word; double SimulatedFlowController::*member; };
    static const AmountSetter amountSetters[] = {
        {"SetMaximumRateDisplay", &SimulatedFlowController::m_maximumRateDisplay},
        {"SetMaximumIntegratedDisplay", &SimulatedFlowController::m_maximumIntegratedDisplay},
        {"SetUpperLimit", &SimulatedFlowController::m_upperLimit},
        {"SetLowerLimit", &SimulatedFlowController::m_lowerLimit},
    };
    for (const AmountSetter &s : amountSetters) {
        if (command == QLatin1String(s.word)) {
            if (!readAmount(arguments, amount))
                return reply + badValue(arguments);
            this->*s.member = amount;
            return ok;
        }
    }

    if (command == QLatin1String("SetValveControl") || command == QLatin1String("SetControl")) {
        if (!readState(arguments, state))
            return reply + badValue(arguments);
        (command == QLatin1String("SetControl") ? m_control : m_valveControl) = state;
        return ok;
    }
    if (command == QLatin1String("SetAutoUpdate")) {
        if (arguments != QLatin1String("1") && arguments != QLatin1String("2"))
            return reply + badValue(arguments);
        const bool on = arguments == QLatin1String("1");
        // Listeners learn of changes from now on; the value they already asked for is not repeated.
        if (on && !m_autoUpdate)
            m_lastReported = formatValue(m_present);
        m_autoUpdate = on;
        return ok;
    }

    return reply + QStringLiteral("Er: Unknown command");
}

void SimulatedFlowController::setSetPointRefusal(const QString &reason, bool zeroOnly)
{
    m_refusal = reason;
    m_refuseZeroOnly = zeroOnly;
}

void SimulatedFlowController::clearFaults()
{
    m_queryError.clear();
    m_refusal.clear();
    m_refuseZeroOnly = false;
    m_takesInstead = qQNaN();
    m_replyDelayMs = 0;
}

void SimulatedFlowController::restart()
{
    m_autoUpdate = false;
}

void SimulatedFlowController::setStuck(bool stuck)
{
    if (stuck == m_stuck)
        return;
    if (m_timer.isActive())
        tick(); // the way so far counts, then the present value stops
    accountIdleFlow();
    m_stuck = stuck;
    if (m_stuck)
        m_timer.stop();
    else if (m_present != m_setting)
        startMoving();
}

void SimulatedFlowController::advance(double seconds)
{
    if (seconds < 0.0)
        seconds = 0.0;
    // A stuck controller's flow is steady, and accountIdleFlow() sums it by the clock.
    if (m_stuck)
        return;
    const double before = m_present;
    if (m_tau <= 0.0)
        m_present = m_setting;
    else
        m_present = m_setting + (m_present - m_setting) * std::exp(-seconds / m_tau);
    // Close enough counts as there: the lag alone would never arrive, and the timer must stop.
    if (qAbs(m_setting - m_present) <= 1e-4 * qMax(1.0, qAbs(m_setting)))
        m_present = m_setting;
    m_integral += (before + m_present) / 2.0 * seconds;

    if (m_present == m_setting)
        m_timer.stop();
    publish();
}

void SimulatedFlowController::tick()
{
    const qint64 now = m_clock.elapsed();
    const double seconds = (now - m_lastAccountMs) / 1000.0;
    m_lastAccountMs = now;
    advance(seconds);
}

void SimulatedFlowController::publish()
{
    if (!m_autoUpdate)
        return;
    const QString value = formatValue(m_present);
    if (value == m_lastReported)
        return;
    m_lastReported = value;
    emit eventRaised(QStringLiteral("_ChangedValue ") + value);
}

void SimulatedFlowController::startMoving()
{
    if (!m_timer.isActive())
        m_timer.start();
}

// While the timer is stopped the flow is steady; sum it up to now before anything changes it.
void SimulatedFlowController::accountIdleFlow()
{
    if (m_timer.isActive())
        return; // the next tick sums the time since the last one
    const qint64 now = m_clock.elapsed();
    m_integral += m_present * (now - m_lastAccountMs) / 1000.0;
    m_lastAccountMs = now;
}

double SimulatedFlowController::integratedValue()
{
    accountIdleFlow();
    return m_integral / 60.0;
}
