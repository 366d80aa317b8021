/*
 * Answers command words for one simulated controller and moves its present value over time.
 * handleCommand() checks arguments, applies any fault that is set and returns the reply text. A
 * set value that differs from the present value starts the timer. Each tick() turns the clock time
 * since the last account into advance(), which moves the present value toward the set value, adds
 * the flow to the integral and publishes an event. accountIdleFlow() adds the steady flow while
 * the timer is stopped, so the integral covers moving and idle time alike. tick() and
 * accountIdleFlow() share m_lastAccountMs as the point up to which flow has been summed.
 */
#include "simulatedflowcontroller.h"

#include <QMetaObject>
#include <QtMath>

#include <cmath>

#include "controllerprotocol.h"

using ControllerProtocol::Request;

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

// Reads a non-negative whole number for the control states; on failure `value` is left as it was.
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
    // Empty arguments give "Er: Missing value"; anything else is echoed, e.g. "Er: Bad value abc".
    return arguments.isEmpty() ? QStringLiteral("Er: Missing value") : QStringLiteral("Er: Bad value ") + arguments;
}

} // namespace

SimulatedFlowController::SimulatedFlowController(const QString &node, QObject *parent)
    : QObject(parent), m_node(node)
{
    // The default update period; setUpdatePeriod() can change it later.
    m_timer.setInterval(200);
    connect(&m_timer, &QTimer::timeout, this, &SimulatedFlowController::tick);
    // m_lastAccountMs starts at 0, so idle flow is summed from construction on.
    m_clock.start();
}

void SimulatedFlowController::setTimeConstant(double seconds)
{
    // Negative and zero both become 0, which advance() treats as an instant jump.
    m_tau = seconds > 0.0 ? seconds : 0.0;
}

void SimulatedFlowController::setUpdatePeriod(int milliseconds)
{
    // Clamped to 1 ms, so a zero or negative period never leaves the timer with an interval of 0.
    m_timer.setInterval(qMax(1, milliseconds));
}

QString SimulatedFlowController::formatValue(double value)
{
    // For example 12.5 gives "12.5" and 1234567 gives "1.23457e+06".
    return QString::number(value, 'g', 6);
}

QString SimulatedFlowController::handleCommand(const QString &command, const QString &arguments)
{
    // Empty words, replies ("@...") and events ("_...") get an empty text, which the server takes
    // as nothing to send.
    if (command.isEmpty() || command.startsWith(QLatin1Char('@')) || command.startsWith(QLatin1Char('_')))
        return QString();

    const Request request = ControllerProtocol::request(command);
    // A word no controller knows is answered under that very word.
    auto answer = [&](const QString &result) {
        // For a word of type Other such as "Foo", the result "Er: Unknown command" becomes "@Foo
        // Er: Unknown command".
        return request == Request::Other ? QLatin1Char('@') + command + QLatin1Char(' ') + result
                                         : ControllerProtocol::reply(request, result);
    };
    const QString ok = answer(QStringLiteral("Ok:"));
    double amount = 0.0;
    int state = 0;

    // Checked before the switch, so it covers every word starting with "Get", even one that maps
    // to Other, as well as IsBusy and SetAutoUpdate.
    if (!m_queryError.isEmpty()
        && (command.startsWith(QLatin1String("Get")) || request == Request::IsBusy || request == Request::SetAutoUpdate))
        return answer(QStringLiteral("Er: ") + m_queryError);

    // The setters of a display or limit: one amount each.
    double *amountSetting = nullptr;
    // Most cases return here. The four display and limit setters only pick a field and break to
    // the shared parsing below; Other falls through to the unknown-command answer.
    switch (request) {
    case Request::GetPresentValue:
    case Request::GetValue: return answer(formatValue(m_present));
    case Request::GetSettingValue: return answer(formatValue(m_setting));
    case Request::IsBusy: return answer(isMoving() ? QStringLiteral("1") : QStringLiteral("0"));
    case Request::GetIntegratedValue: return answer(formatValue(integratedValue()));
    case Request::GetVersion: return answer(QStringLiteral("1.0"));
    case Request::GetPattern: return answer(QStringLiteral("0"));
    case Request::GetMode: return answer(QString::number(m_control));
    case Request::GetAutoUpdate: return answer(ControllerProtocol::autoUpdateArgument(m_autoUpdate));

    case Request::SetSettingValue:
        if (!readAmount(arguments, amount))
            return answer(badValue(arguments));
        // The argument is parsed first, so a malformed value is answered as bad even while
        // refusals are on. With zeroOnly, only an amount of exactly 0 is refused.
        if (!m_refusal.isEmpty() && (!m_refuseZeroOnly || amount == 0.0))
            return answer(QStringLiteral("Er: ") + m_refusal);
        // The substitute is applied after the refusal check, so a refusal is judged on the value
        // that was asked for.
        if (!std::isnan(m_takesInstead))
            amount = m_takesInstead;
        // Sums the idle flow at the old present value before the set value changes it.
        accountIdleFlow();
        m_setting = amount;
        if (m_stuck) {
            // Takes the value, goes nowhere.
        } else if (m_tau <= 0.0) {
            m_present = m_setting;
            // The event follows the acknowledgement, as it would from a real controller.
            QMetaObject::invokeMethod(this, &SimulatedFlowController::publish, Qt::QueuedConnection);
        } else if (m_present != m_setting) {
            // When the present value already equals the new set value, nothing starts, and a timer
            // that is already running keeps running.
            startMoving();
        }
        return ok;
    case Request::ResetIntegratedValue:
        // Brings the account up to now before zeroing, so time before the reset is not added
        // afterwards.
        accountIdleFlow();
        m_integral = 0.0;
        return ok;

    case Request::SetMaximumRateDisplay: amountSetting = &m_maximumRateDisplay; break;
    case Request::SetMaximumIntegratedDisplay: amountSetting = &m_maximumIntegratedDisplay; break;
    case Request::SetUpperLimit: amountSetting = &m_upperLimit; break;
    case Request::SetLowerLimit: amountSetting = &m_lowerLimit; break;

    case Request::SetValveControl:
    case Request::SetControl:
        if (!readState(arguments, state))
            return answer(badValue(arguments));
        (request == Request::SetControl ? m_control : m_valveControl) = state;
        return ok;
    case Request::SetAutoUpdate: {
        // Only the exact texts for on and off are accepted; anything else is a bad value.
        const bool on = arguments == ControllerProtocol::autoUpdateArgument(true);
        if (!on && arguments != ControllerProtocol::autoUpdateArgument(false))
            return answer(badValue(arguments));
        // Listeners learn of changes from now on; the value they already asked for is not repeated.
        if (on && !m_autoUpdate)
            m_lastReported = formatValue(m_present);
        m_autoUpdate = on;
        return ok;
    }
    case Request::Other: break;
    }

    // The display and limit setters share this parsing and store the amount without any other
    // effect.
    if (amountSetting) {
        if (!readAmount(arguments, amount))
            return answer(badValue(arguments));
        *amountSetting = amount;
        return ok;
    }
    return answer(QStringLiteral("Er: Unknown command"));
}

void SimulatedFlowController::setSetPointRefusal(const QString &reason, bool zeroOnly)
{
    // An empty reason turns refusals off, because handleCommand() refuses only while m_refusal is
    // non-empty.
    m_refusal = reason;
    m_refuseZeroOnly = zeroOnly;
}

void SimulatedFlowController::clearFaults()
{
    m_queryError.clear();
    m_refusal.clear();
    m_refuseZeroOnly = false;
    // NaN means no substitute: handleCommand() keeps the requested amount.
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
    // Runs one tick first, so the way travelled up to now counts at the moving rate.
    if (m_timer.isActive())
        tick(); // the way so far counts, then the present value stops
    // After that tick the account is current; if the timer was idle, this adds the steady flow up
    // to now.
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
    // The old value is kept for the trapezoid sum below.
    const double before = m_present;
    if (m_tau <= 0.0)
        m_present = m_setting;
    else
        m_present = m_setting + (m_present - m_setting) * std::exp(-seconds / m_tau);
    // Close enough counts as there: the lag alone would never arrive, and the timer must stop.
    if (qAbs(m_setting - m_present) <= 1e-4 * qMax(1.0, qAbs(m_setting)))
        m_present = m_setting;
    // Trapezoid rule: (0 + 0.952) / 2 · 0.2 ≈ 0.095 sccm·s for the step above.
    m_integral += (before + m_present) / 2.0 * seconds;

    // Stopping here is what makes isMoving() false once the value has arrived.
    if (m_present == m_setting)
        m_timer.stop();
    // Called on every step; publish() drops anything that would not change the reported text.
    publish();
}

void SimulatedFlowController::tick()
{
    const qint64 now = m_clock.elapsed();
    // The time since the last account, whether that was a tick or accountIdleFlow().
    const double seconds = (now - m_lastAccountMs) / 1000.0;
    m_lastAccountMs = now;
    advance(seconds);
}

void SimulatedFlowController::publish()
{
    if (!m_autoUpdate)
        return;
    const QString value = formatValue(m_present);
    // Changes smaller than the six digits of formatValue() raise no event.
    if (value == m_lastReported)
        return;
    m_lastReported = value;
    emit eventRaised(ControllerProtocol::valueEvent(value));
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
    // m_integral is in sccm·s; dividing by 60 gives scc. For example, 10 sccm for 60 s gives 600 /
    // 60 = 10.
    return m_integral / 60.0;
}
