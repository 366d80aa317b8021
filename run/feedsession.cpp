#include "feedsession.h"

#include <QDir>
#include <QTimer>

#include <cmath>

#include "gaslinesetup.h"
#include "linkliveness.h"
#include "runlog.h"
#include "runlogging.h"
#include "runprogress.h"
#include "runrecorder.h"
#include "safeonloss.h"
#include "setpointtracker.h"
#include "starsmessage.h"

FeedSession::FeedSession(const GasLineSetup *lines, QObject *parent)
    : QObject(parent)
    , m_lines(lines)
{
    m_guard.setGasLines(lines);
    m_engine = new RunEngine(&m_guard, this);
    connect(m_engine, &RunEngine::setPointsDue, this, &FeedSession::sendRow);
    connect(m_engine, &RunEngine::safeStateDue, this, &FeedSession::sendSafeState);
    // After sendRow: the row's line in the log carries the set-points just sent.
    connect(m_engine, &RunEngine::setPointsDue, this, [this](int row) { recordRow(row); });
    connect(m_engine, &RunEngine::stateChanged, this, &FeedSession::runStateChanged);
    connect(m_engine, &RunEngine::stopped, this, &FeedSession::recordStop);
    // Recorded before anything is shown: the log must not wait for the operator. A run that ends with
    // the safe state ends its log with what became of it, as a Stop does.
    connect(m_engine, &RunEngine::finished, this, [this](int row) {
        if (row > 0 && m_engine->endAction() == RunEngine::EndAction::SafeState) {
            m_recorder->event(QStringLiteral("end"));
            m_stopWatch = m_lastSafeStateWatch;
            m_stopRetried = false;
            m_stopWhere = tr("Finished!");
        } else {
            m_recorder->endRun(QStringLiteral("end"));
        }
    });

    m_tracker = new SetPointTracker(this);
    connect(m_tracker, &SetPointTracker::confirmed, this, &FeedSession::setPointConfirmed);
    connect(m_tracker, &SetPointTracker::unconfirmed, this, &FeedSession::setPointUnconfirmed);
    connect(m_tracker, &SetPointTracker::unexpectedSettingValue, this, &FeedSession::settingValueUnexpected);
    connect(m_tracker, &SetPointTracker::safeStateSettled, this, &FeedSession::safeStateSettled);
    m_liveness = new LinkLiveness(this);
    connect(m_liveness, &LinkLiveness::helloDue, this, &FeedSession::helloDue);

    m_recorder = new RunRecorder(this);
    m_recorder->setRecordsConfirmed(true);

    // Controllers report a value only when it changes; asked regularly, none grows stale.
    m_refresh = new QTimer(this);
    m_refresh->setInterval(int(SafetyGuard::StaleMs / 3));
    connect(m_refresh, &QTimer::timeout, this, &FeedSession::refreshValues);
    setClock(m_clock);
}

FeedSession::~FeedSession() = default;

void FeedSession::setClock(const Clock *clock)
{
    m_clock = clock;
    // The guard stamps every value it is told; the others read the clock as they need it.
    m_heldClock.setSource(clock);
    m_guard.setClock(&m_heldClock);
    m_engine->setClock(clock);
    m_tracker->setClock(clock);
    m_liveness->setClock(clock);
    m_recorder->setClock(clock);
}

bool FeedSession::gasForNode(QStringView node, Gas *gas) const
{
    return m_lines->gasForNode(node, gas);
}

QString FeedSession::address(Gas gas) const
{
    return ControllerProtocol::address(m_lines->node(gas));
}

void FeedSession::sendLines(const QStringList &lines)
{
    for (const QString &line : lines)
        emit lineDue(line);
}

void FeedSession::send(Gas gas, double value)
{
    send(gas, value, ControllerProtocol::amount(value));
}

void FeedSession::send(Gas gas, double value, const QString &amount)
{
    m_guard.noteSent(gas, value);
    m_tracker->sent(gas, value);
    m_recorder->setPointSent(gas, value);
    sendLines(ControllerProtocol::setPointLines(address(gas), amount));
}

void FeedSession::sendStartupLines(Gas gas)
{
    sendLines(ControllerProtocol::startupLines(address(gas)));
}

void FeedSession::sendPresenceLines()
{
    for (int i = 0; i < GasCount; ++i)
        emit lineDue(ControllerProtocol::presenceLine(m_lines->node(gasAt(i))));
}

QStringList FeedSession::safeStateCommands() const
{
    QStringList nodes;
    for (Gas gas : safeStateGases)
        nodes << address(gas);
    return ControllerProtocol::safeStateList(nodes);
}

void FeedSession::sendRow(int row, const Flows &flows)
{
    // Closing first: at a row change nothing opens before what the row closes has been sent.
    bool opens = false;
    for (int i = 0; i < GasCount; ++i) {
        if (flows[i] > 0.0)
            opens = true;
        else
            send(gasAt(i), flows[i]);
    }
    if (!opens)
        return;
    const quint64 revision = m_engine->revision();
    m_liveness->whenAlive(
        [this, row, flows, revision] {
            // The row may have ended while the link was asked.
            if (m_engine->revision() != revision || m_engine->currentRow() != row)
                return;
            for (int i = 0; i < GasCount; ++i) {
                if (flows[i] > 0.0)
                    send(gasAt(i), flows[i]);
            }
        },
        [this, row, revision] {
            if (m_engine->revision() == revision && m_engine->currentRow() == row)
                m_engine->fail(RunEngine::StopReason::NoAnswer, tr("No answer from the STARS server"));
        });
}

void FeedSession::sendSafeState()
{
    goToSafeState();
}

int FeedSession::goToSafeState()
{
    const GuardResult checked = m_guard.checkSafeState();
    QVector<Gas> lines;
    for (Gas gas : safeStateGases)
        lines << gas;
    if (!checked.ok()) {
        emit notice(checked.message + QLatin1Char(' ') + tr("The safe state was not sent."));
        m_lastSafeStateWatch = m_tracker->watchSafeState(lines, tr("not sent: %1").arg(checked.message));
    } else {
        m_lastSafeStateWatch = closeAgain(lines);
    }
    // Whatever an earlier safe state comes to, this one's outcome is the news from now on.
    m_outcomeWatch = m_lastSafeStateWatch;
    m_outcome = SafeStateOutcome{SafeStateOutcome::Pending, QString()};
    emit safeStateOutcomeChanged(m_outcome);
    return m_lastSafeStateWatch;
}

int FeedSession::closeAgain(const QVector<Gas> &lines)
{
    // A controller that left gets nothing; the lines still there close.
    for (Gas gas : lines) {
        if (isOnline(gas))
            send(gas, 0.0);
    }
    return m_tracker->watchSafeState(lines, tr("not sent: the controller is not on the server"));
}

QString FeedSession::checkTyped(Gas gas, double value)
{
    const GuardResult checked = m_guard.checkManual(gas, value);
    if (!checked.ok())
        emit notice(checked.message);
    return checked.ok() ? QString() : checked.message;
}

void FeedSession::sendTyped(Gas gas, double value, const std::function<void()> &after)
{
    auto go = [this, gas, value, after] {
        // Asked again: the lines may have changed while the link was asked. The panel asks
        // checkTyped() too, to show a refusal; the same guard answers both times.
        if (m_guard.checkManual(gas, value).ok())
            send(gas, value, ControllerProtocol::typedAmount(value));
        after();
    };
    if (!(value > 0.0)) {
        go();
        return;
    }
    m_liveness->whenAlive(go, [this] {
        emit typedValueNotSent(tr("No answer from the STARS server.") + QLatin1Char(' ') + tr("Nothing was sent."));
    });
}

void FeedSession::controllerChanged(Gas gas)
{
    m_guard.setSettingValue(gas, qQNaN());
    m_guard.setPresentValue(gas, qQNaN());
    m_recorder->valuesLost(gas);
    if (m_guard.linkUp()) {
        m_guard.setOnline(gas, true);
        sendStartupLines(gas);
        emit lineDue(ControllerProtocol::presenceLine(m_lines->node(gas)));
    }
}

void FeedSession::setPointConfirmed(Gas gas, double value)
{
    m_guard.setConfirmed(gas, value);
    m_recorder->settingConfirmed(gas, value);
}

void FeedSession::setPointUnconfirmed(Gas gas, double value, const QString &answer)
{
    // The controller said no, or says it holds another value: what was sent is not on its way.
    if (answer.startsWith(QLatin1String("Er:")) || answer.startsWith(QLatin1String("reports")))
        m_guard.dropSent(gas);
    const QString detail = tr("%1 sent %2 sccm, not confirmed: %3").arg(gasLabel(gas), QString::number(value, 'g', 6), answer);
    m_recorder->event(QStringLiteral("unconfirmed"), detail);
    emit notice(detail);
    if (m_engine->isActive())
        m_engine->fail(answer.startsWith(QLatin1String("Er:")) ? RunEngine::StopReason::ErrorReply
                                                               : RunEngine::StopReason::Unconfirmed,
                       detail);
}

void FeedSession::settingValueUnexpected(Gas gas, double reported, double confirmed)
{
    const QString text = tr("The %1 controller holds a set value of %2 sccm that Ostrelle did not confirm "
                            "(last confirmed: %3). A set-point may have reached it after the link was lost.")
                             .arg(gasLabel(gas), QString::number(reported, 'g', 6),
                                  std::isnan(confirmed) ? tr("none") : QString::number(confirmed, 'g', 6) + QStringLiteral(" sccm"));
    m_recorder->event(QStringLiteral("unexpected set value"), text);
    emit notice(text);
    emit unexpectedSettingValue(text);
}

void FeedSession::controllerGone(Gas gas, const QString &why)
{
    m_guard.forgetValues(gas);
    m_tracker->lost(gas, why);
    // A run that needs every controller stops at once; the others go to the safe state.
    if (m_engine->isActive())
        m_engine->fail(RunEngine::StopReason::ControllerLeft,
                       tr("The %1 controller (%2) left the server: %3").arg(gasLabel(gas), m_lines->node(gas), why));
}

void FeedSession::valueReported(const ControllerProtocol::Value &value)
{
    Gas gas;
    if (!gasForNode(value.node, &gas))
        return;
    const double v = value.value;
    if (value.setting) {
        emit settingValueChanged(gas, v);
        if (std::isnan(v))
            return;
        stampWithRead();
        m_guard.setSettingValue(gas, v);
        m_heldClock.release();
        m_recorder->settingValueReported(gas, v);
        m_tracker->settingValueReported(gas, v);
        return;
    }
    emit presentValueChanged(gas, v);
    if (std::isnan(v))
        return;
    stampWithRead();
    m_guard.setPresentValue(gas, v);
    m_heldClock.release();
    m_recorder->presentValueReported(gas, v);
}

void FeedSession::stampWithRead()
{
    // Only the stamping sees the read's time: nothing here runs an event loop or calls out.
    if (!m_reading)
        return;
    if (m_readMs < 0)
        m_readMs = m_clock->steadyMs();
    m_heldClock.hold(m_readMs);
}

void FeedSession::controllerReported(const ControllerProtocol::Report &report)
{
    switch (report.kind) {
    case ControllerProtocol::Report::Kind::Error: errorReported(report); break;
    case ControllerProtocol::Report::Kind::SetPointAnswer: {
        Gas gas;
        if (gasForNode(report.node, &gas))
            m_tracker->setReplied(gas, report.text);
        break;
    }
    case ControllerProtocol::Report::Kind::None: break;
    }
}

void FeedSession::presentValueArrived(const StarsMessage &message)
{
    valueReported({message.fromNode, false, message.type == StarsMessage::Event,
                   ControllerProtocol::readNumber(message.arguments)});
}

void FeedSession::settingValueArrived(const StarsMessage &message)
{
    valueReported({message.fromNode, true, false, ControllerProtocol::readNumber(message.arguments)});
}

void FeedSession::errorReplyArrived(const StarsMessage &message)
{
    controllerReported(ControllerProtocol::readReport(message));
}

void FeedSession::setPointAnswered(const StarsMessage &message)
{
    controllerReported(ControllerProtocol::readReport(message));
}

void FeedSession::errorReported(const ControllerProtocol::Report &report)
{
    // The server names the node it could not reach ("Er: H2_8500 is down."); a controller may also
    // answer with an error of its own, and then it is the sender.
    Gas gas;
    bool known = gasForNode(report.node, &gas);
    if (!known && !report.downNode.isEmpty())
        known = gasForNode(report.downNode, &gas);
    // The breaker's answers are the breaker's business: "Er: No list." is its everyday answer to
    // being asked what it sent, and its state shows beside the link's.
    if (!known && m_breaker && !m_breaker->breakerNode().isEmpty() && report.node == m_breaker->breakerNode())
        return;
    const QString &text = report.text;
    emit notice(text);
    if (!known)
        return;
    const QString why = tr("%1 answered %2 with \"%3\"").arg(gasLabel(gas), ControllerProtocol::word(report.request), text);
    if (report.isDown()) {
        // Said in answer to a set-point too: the set-point never reached the controller.
        if (report.request == ControllerProtocol::Request::SetSettingValue)
            m_tracker->setReplied(gas, text);
        const bool wasOnline = isOnline(gas);
        emit controllerOffline(gas, text);
        m_guard.setOnline(gas, false, text);
        if (wasOnline)
            controllerGone(gas, text);
    } else if (report.request == ControllerProtocol::Request::GetPresentValue
               || report.request == ControllerProtocol::Request::GetValue
               || report.request == ControllerProtocol::Request::SetAutoUpdate) {
        // Without its present value (or its reports of it) the line is unknown, not closed.
        emit presentValueUnknown(gas, why);
        m_guard.setPresentValueUnreadable(gas, text);
    } else if (report.request == ControllerProtocol::Request::GetSettingValue) {
        emit settingValueUnknown(gas, why);
        m_guard.setSettingValueUnreadable(gas, text);
        m_tracker->settingValueUnreadable(gas, text);
    } else if (report.request == ControllerProtocol::Request::SetSettingValue) {
        // The set-point was not taken: SV no longer shows the truth, and the run stops with it.
        emit settingValueStale(gas);
        m_tracker->setReplied(gas, text);
    }
    // A set-point refused (by the controller, or by the server for a controller that is down) is not
    // confirmed: the tracker says so, and a run stops for it (setPointUnconfirmed).
}

void FeedSession::linesArriving()
{
    m_reading = true;
    m_readMs = -1;
}

void FeedSession::linesArrived()
{
    m_reading = false;
    m_liveness->lineReceived();
}

void FeedSession::controllerConnected(const QString &node)
{
    Gas gas;
    if (!gasForNode(node, &gas))
        return;
    const bool wasOffline = !isOnline(gas);
    emit controllerOnline(gas);
    m_guard.setOnline(gas, true);
    m_guard.forgetValues(gas);
    m_tracker->checkNextReport(gas);
    // A controller that restarted knows nothing of this client: subscribe and ask again.
    sendStartupLines(gas);
    emit notice(tr("%1 is connected.").arg(node));
    if (wasOffline)
        m_recorder->event(QStringLiteral("link back"), tr("%1 is connected.").arg(node));
}

void FeedSession::controllerDisconnected(const QString &node)
{
    Gas gas;
    if (!gasForNode(node, &gas))
        return;
    const QString reason = tr("%1 is disconnected.").arg(node);
    emit controllerOffline(gas, reason);
    m_guard.setOnline(gas, false, reason);
    emit notice(reason);
    m_recorder->valuesLost(gas);
    m_recorder->event(QStringLiteral("link lost"), reason);
    controllerGone(gas, reason);
}

void FeedSession::linkUp()
{
    for (int i = 0; i < GasCount; ++i)
        sendStartupLines(gasAt(i));
    // After the 24 start-up lines, which keep their order.
    sendPresenceLines();
    m_guard.setLinkUp(true);
    m_refresh->start();
}

// Only what the panels send at start-up: no set-point goes out on its own after a new link, and a run
// stopped by the loss stays stopped.
void FeedSession::linkBack()
{
    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        // Present until the controller's own answer says otherwise.
        emit controllerOnline(gas);
        m_guard.setOnline(gas, true);
        // Nothing known from before the loss counts; what each controller holds now is compared with
        // what it last confirmed, for a set-point that reached it after the link was given up.
        m_guard.forgetValues(gas);
        m_tracker->checkNextReport(gas);
        sendStartupLines(gas);
    }
    sendPresenceLines();
    m_guard.setLinkUp(true);
    m_recorder->event(QStringLiteral("link back"), tr("Connected to the STARS server again."));
}

void FeedSession::linkLost()
{
    // A read that ends with the link ends here.
    m_reading = false;
    // The values stop being trusted, and a run that can no longer reach its controllers stops. Into
    // the log before the run stops for it.
    emit valuesStale();
    for (int i = 0; i < GasCount; ++i)
        m_recorder->valuesLost(gasAt(i));
    m_recorder->event(QStringLiteral("link lost"), tr("Connection to the STARS server lost."));
    // The run stops for the lost link first; what was still unconfirmed then is only recorded.
    m_guard.setLinkUp(false);
    m_engine->abort(RunEngine::StopReason::LinkLost);
    m_guard.forgetAllValues();
    m_tracker->lostAll(tr("the link to the STARS server was lost"));
    m_liveness->linkLost();
}

void FeedSession::refreshValues()
{
    if (!m_guard.linkUp())
        return;
    for (int i = 0; i < GasCount; ++i) {
        // The set value only changes when set, and is read back then; only an unknown one is asked for.
        if (isOnline(gasAt(i)))
            sendLines(ControllerProtocol::refreshLines(address(gasAt(i)), std::isnan(m_guard.line(gasAt(i)).settingValue)));
    }
}

GuardResult FeedSession::startRun(const QVector<PlanRow> &plan, int loops)
{
    return m_engine->start(plan, loops);
}

QString FeedSession::startSummary(const QVector<PlanRow> &plan, int loops) const
{
    QVector<RunStep> steps;
    if (!m_guard.checkStart(plan, loops, &steps).ok())
        return QString();
    qint64 perLoop = 0;
    for (const RunStep &step : qAsConst(steps))
        perLoop += step.durationMs;
    return RunProgress::confirmationText(steps.size(), loops, perLoop * loops, m_clock->wall());
}

void FeedSession::closeLeavingFlows()
{
    m_engine->abort(RunEngine::StopReason::Closed);
}

GuardResult FeedSession::skip()
{
    return m_engine->skip();
}

QString FeedSession::pause()
{
    if (m_engine->state() == RunEngine::State::Idle)
        return tr("No run is going on.");
    if (m_engine->state() == RunEngine::State::Paused)
        return tr("The run is paused already.");
    m_engine->pause();
    return QString();
}

QString FeedSession::resume()
{
    if (m_engine->state() == RunEngine::State::Idle)
        return tr("No run is going on.");
    if (m_engine->state() == RunEngine::State::Running)
        return tr("The run is not paused.");
    m_engine->resume();
    return QString();
}

double FeedSession::runDone() const
{
    return m_runTotalMs > 0 ? 1.0 - double(m_engine->totalRemainingMs()) / double(m_runTotalMs) : 0.0;
}

void FeedSession::runStateChanged(RunEngine::State state)
{
    const RunEngine::State before = m_state;
    m_state = state;
    if (state == RunEngine::State::Running && before == RunEngine::State::Idle) {
        // Before the first row starts, so the log holds the run from its first line.
        m_runTotalMs = 0;
        for (const RunStep &step : m_engine->steps())
            m_runTotalMs += step.durationMs;
        m_runTotalMs *= m_engine->loops();
        // The folder first: a log that fails says so over it.
        emit notice(tr("Run log in %1").arg(QDir::toNativeSeparators(m_recorder->log().folder())));
        m_recorder->beginRun(m_tableLines ? m_tableLines() : QStringList());
        // Should Ostrelle die now, the next start writes what the breaker did into this log.
        if (m_breaker && m_recorder->log().isOpen())
            m_breaker->runStarted(m_recorder->log().filePath(), m_recorder->log().startTime());
    } else if (state == RunEngine::State::Idle) {
        if (m_breaker)
            m_breaker->runEnded();
    } else if (state == RunEngine::State::Running && before == RunEngine::State::Paused) {
        m_recorder->event(QStringLiteral("resume"));
    } else if (state == RunEngine::State::Paused) {
        m_recorder->event(QStringLiteral("pause"));
    }
}

void FeedSession::recordRow(int row)
{
    const int index = m_engine->stepIndex();
    qCDebug(lcRun) << "row" << row << "loop" << m_engine->loop() << "for"
                   << (index >= 0 ? m_engine->steps().at(index).durationMs / 1000 : 0) << "s";
    if (m_engine->loop() != m_recorder->loop() && m_engine->loop() > 1) {
        m_recorder->setPosition(m_engine->loop(), row);
        m_recorder->event(QStringLiteral("loop"), QString::number(m_engine->loop()));
    }
    m_recorder->setPosition(m_engine->loop(), row);
    m_recorder->event(QStringLiteral("row"), QString::number(row));
}

void FeedSession::recordManualSet(Gas gas, const QString &text)
{
    m_recorder->event(QStringLiteral("manual set"), gasLabel(gas) + QLatin1Char(' ') + text);
}

void FeedSession::stop(const QString &by)
{
    m_stopRequestedBy = by;
    m_engine->stop();
    m_stopRequestedBy.clear();
    // Idle, Stop sends the safe state all the same, and says what became of it.
    if (m_stopWatch == 0) {
        m_stopWatch = m_lastSafeStateWatch;
        m_stopRetried = false;
        m_stopWhere.clear();
    }
}

void FeedSession::recordStop(RunEngine::StopReason reason, int row, const QString &message)
{
    const QString &by = m_stopRequestedBy;
    QString why;
    QString keyword;
    switch (reason) {
    case RunEngine::StopReason::Operator:
        why = by.isEmpty() ? QStringLiteral("stopped by the operator") : QStringLiteral("stopped by ") + by;
        keyword = by.isEmpty() ? QStringLiteral("Operator") : QStringLiteral("Remote ") + by;
        break;
    case RunEngine::StopReason::Refused: why = QStringLiteral("row refused"); keyword = QStringLiteral("Refused"); break;
    case RunEngine::StopReason::LinkLost: why = QStringLiteral("link lost"); keyword = QStringLiteral("LinkLost"); break;
    case RunEngine::StopReason::ErrorReply: why = QStringLiteral("error reply"); keyword = QStringLiteral("ErrorReply"); break;
    // Which answer to the closing question: only the log can tell later whether the flows were left.
    case RunEngine::StopReason::Closed:
        why = QStringLiteral("window closed leaving the flows as they are");
        keyword = QStringLiteral("Closed");
        break;
    case RunEngine::StopReason::ClosedSafe:
        why = QStringLiteral("window closed with the safe state");
        keyword = QStringLiteral("Closed");
        break;
    case RunEngine::StopReason::ControllerLeft:
        why = QStringLiteral("controller left");
        keyword = QStringLiteral("ControllerLeft");
        break;
    case RunEngine::StopReason::NoAnswer:
        why = QStringLiteral("no answer from the STARS server");
        keyword = QStringLiteral("NoAnswer");
        break;
    case RunEngine::StopReason::Unconfirmed:
        why = QStringLiteral("set-point not confirmed");
        keyword = QStringLiteral("Unconfirmed");
        break;
    case RunEngine::StopReason::Signal: why = QStringLiteral("ended by signal"); keyword = QStringLiteral("Signal"); break;
    }
    const QString detail = why + QStringLiteral(" at row ") + QString::number(row)
        + (message.isEmpty() ? QString() : QStringLiteral(" (") + message + QLatin1Char(')'));
    // A node's Stop is named, also once the safe state's confirmation is added to the text.
    const QString where = by.isEmpty() ? tr("Stopped at row %1.").arg(row) : tr("Stopped at row %1 by %2.").arg(row).arg(by);
    // With a safe state on its way, the log ends once the controllers have answered it.
    const bool safeStateSent = reason != RunEngine::StopReason::LinkLost && reason != RunEngine::StopReason::Closed;
    if (safeStateSent && m_stopWatch == 0) {
        m_recorder->event(QStringLiteral("stop"), detail);
        m_stopWatch = m_lastSafeStateWatch;
        m_stopRetried = false;
        m_stopWhere = where;
    } else {
        m_recorder->endRun(QStringLiteral("stop"), detail);
    }
    emit runStopped(reason, row, message, keyword, where);
}

void FeedSession::settleOutcome(const SafeStateReport &report)
{
    // A later safe state was asked for meanwhile: its outcome is the one that counts.
    if (report.id != m_outcomeWatch)
        return;
    m_outcome.state = report.confirmed() ? SafeStateOutcome::Confirmed : SafeStateOutcome::NotConfirmed;
    m_outcome.failures = report.failures();
    emit safeStateOutcomeChanged(m_outcome);
}

void FeedSession::safeStateSettled(const SafeStateReport &report)
{
    emit safeStateReported(report);
    if (report.id == m_signalWatch) {
        const QString how = report.confirmed() ? QStringLiteral("safe state confirmed") : QStringLiteral("safe state not confirmed");
        m_recorder->endRun(QStringLiteral("ended by signal %1; %2").arg(m_endingSignal, how), report.failures());
        // Before the process is let go.
        settleOutcome(report);
        emit signalSafeStateSettled(report.confirmed());
        return;
    }
    if (report.id == m_closeWatch) {
        settleOutcome(report);
        m_closeWatch = 0;
        // The run has ended; its log ends here, whatever the operator chooses next.
        if (report.confirmed())
            m_recorder->endRun(QStringLiteral("safe state"), QStringLiteral("confirmed"));
        else
            m_recorder->endRun(QStringLiteral("safe state not confirmed"), report.failures());
        emit closeSafeStateSettled(report);
        return;
    }
    const bool ofStop = report.id == m_stopWatch;
    if (report.confirmed()) {
        settleOutcome(report);
        QString status;
        if (ofStop) {
            m_stopWatch = 0;
            status = m_stopWhere.isEmpty() ? tr("Safe state confirmed.") : m_stopWhere + QLatin1Char(' ') + tr("Safe state confirmed.");
            m_recorder->endRun(QStringLiteral("safe state"), QStringLiteral("confirmed"));
        }
        emit safeStateConfirmed(status);
        return;
    }
    const QString failures = report.failures();
    if (ofStop && !m_stopRetried && m_guard.linkUp()) {
        // Once more, for the lines that did not close; a valve that was slow to answer may take it now.
        m_stopRetried = true;
        m_recorder->event(QStringLiteral("safe state not confirmed"), failures + QStringLiteral("; sent again"));
        m_stopWatch = closeAgain(report.failed);
        // Still pending: the retry's report settles it.
        if (report.id == m_outcomeWatch) {
            m_outcomeWatch = m_stopWatch;
            m_outcome.failures = failures;
            emit safeStateOutcomeChanged(m_outcome);
        }
        return;
    }
    settleOutcome(report);
    const QString text = tr("Safe state NOT confirmed: %1 did not close.").arg(failures);
    QString status = text;
    if (ofStop) {
        m_stopWatch = 0;
        m_recorder->endRun(QStringLiteral("safe state not confirmed"), failures);
        if (!m_stopWhere.isEmpty())
            status = m_stopWhere + QLatin1Char(' ') + text;
    } else {
        m_recorder->event(QStringLiteral("safe state not confirmed"), failures);
    }
    emit safeStateNotConfirmed(status, text);
}

void FeedSession::closeWithSafeState()
{
    // The breaker stays armed: should the safe state not arrive, its list sends it once more.
    if (m_engine->isActive())
        m_engine->stop(RunEngine::StopReason::ClosedSafe);
    else
        goToSafeState();
    m_closeWatch = m_lastSafeStateWatch;
    m_stopWatch = 0;
}

void FeedSession::closeAgainAfterRefusal()
{
    m_closeWatch = goToSafeState();
}

bool FeedSession::endBySignal(const QString &name)
{
    // Unknown counts as flowing, as at closing: a line Ostrelle cannot see may be open.
    const bool mayFlow = m_engine->isActive() || !linesNotClosed().isEmpty();
    if (!mayFlow)
        return false;
    m_endingSignal = name;
    if (m_engine->isActive())
        m_engine->fail(RunEngine::StopReason::Signal, name);
    else
        goToSafeState();
    m_signalWatch = m_lastSafeStateWatch;
    m_stopWatch = 0;
    return true;
}

QVector<Gas> FeedSession::linesNotClosed() const
{
    QVector<Gas> lines;
    for (Gas gas : safeStateGases) {
        // Unknown counts as flowing: a line Ostrelle cannot see may be open.
        if (m_guard.flow(gas) != LineFlow::Closed)
            lines << gas;
    }
    return lines;
}

void FeedSession::setSafeOnLoss(SafeOnLoss *breaker)
{
    m_breaker = breaker;
    connect(breaker, &SafeOnLoss::fired, this, [this] {
        m_recorder->event(QStringLiteral("breaker"), QStringLiteral("safe state left with the breaker"));
        // The breaker sets these to 0 now: a 0 found once the link is back is its doing, while what
        // it failed to close still differs and is reported.
        for (Gas gas : safeStateGases)
            m_tracker->expect(gas, 0.0);
    });
    connect(breaker, &SafeOnLoss::lossReported, this, &FeedSession::recordLoss);
}

void FeedSession::recordLoss(const LossReport &report)
{
    // Into the interrupted run's log: no run log ends without saying how.
    if (report.runLog.isEmpty())
        return;
    const QString line = (report.previousSession ? QStringLiteral("ended uncleanly; ")
                                                 : QStringLiteral("after the link was lost, "))
                         + report.summary();
    QString error;
    if (!RunLog::appendEvent(report.runLog, report.runStart, m_clock->wall(), line, &error))
        emit notice(tr("Cannot write to the run log %1: %2").arg(QDir::toNativeSeparators(report.runLog), error));
}

void FeedSession::recordRemote(const QString &text)
{
    m_recorder->event(QStringLiteral("remote"), text);
}

void FeedSession::recordRemoteControl(const QString &text)
{
    if (m_engine->isActive())
        recordRemote(tr("operator: %1").arg(text));
}

QString FeedSession::stopFrom(const QString &node)
{
    const GuardResult safe = m_guard.checkSafeState();
    stop(node);
    recordRemote(node + QStringLiteral(" Stop"));
    return safe.ok() ? QString() : safe.message + QLatin1Char(' ') + tr("The safe state was not sent.");
}

QString FeedSession::executeFrom(const QString &node, const QVector<PlanRow> &plan, int loops)
{
    QString refused;
    if (m_engine->isActive()) {
        const GuardResult skipped = skip();
        if (!skipped.ok())
            refused = skipped.message;
    } else {
        QVector<RunStep> steps;
        const GuardResult checked = m_guard.checkStart(plan, loops, &steps);
        if (!checked.ok()) {
            refused = checked.message;
        } else if (steps.isEmpty()) {
            // The operator would only read "Finished!"; a node learns why nothing ran.
            refused = tr("Row 1 is not ticked: there is nothing to run.");
        } else {
            const GuardResult started = startRun(plan, loops);
            if (!started.ok())
                refused = started.message;
        }
    }
    recordRemote(node + QStringLiteral(" Execute") + (refused.isEmpty() ? QString() : QStringLiteral(" refused: ") + refused));
    return refused;
}

QString FeedSession::pauseFrom(const QString &node)
{
    const QString refused = pause();
    recordRemote(node + QStringLiteral(" Pause") + (refused.isEmpty() ? QString() : QStringLiteral(" refused")));
    return refused;
}

QString FeedSession::resumeFrom(const QString &node)
{
    const QString refused = resume();
    recordRemote(node + QStringLiteral(" Resume") + (refused.isEmpty() ? QString() : QStringLiteral(" refused")));
    return refused;
}
