/*
 * Turns what QStars receives into typed signals: values go to valueReported, error replies and
 * set-point answers to controllerReported, presence events to nodeConnected or nodeDisconnected,
 * and anything else to AskUnknownCommand unchanged.
 */
#include "stars.h"

#include "starslog.h"

Stars::Stars(QObject *parent)
    : QStars(parent)
{
    // Registered so a Report can travel through queued signal connections.
    qRegisterMetaType<ControllerProtocol::Report>();
}

// Reads a value straight from the raw line, reusing m_nodeScratch for its node; false leaves the
// line unhandled here.
bool Stars::handleLineFromStars(QLatin1String line)
{
    ControllerProtocol::Value value;
    if (!ControllerProtocol::readValueLine(line, m_nodeScratch, value))
        return false;
    if (value.event)
        qCDebug(lcStars).noquote() << QStringLiteral("HandleEvent");
    emit valueReported(value);
    return true;
}

void Stars::handleMessageFromStars(StarsMessage message)
{
    ControllerProtocol::Value value;
    if (ControllerProtocol::readValue(message, value)) {
        emit valueReported(value);
        return;
    }
    // Not a value: the reply is classed as an error, a set-point answer or neither.
    const ControllerProtocol::Report report = ControllerProtocol::readReport(message);
    switch (report.kind) {
    case ControllerProtocol::Report::Kind::Error:
        qCWarning(lcStars).noquote() << QStringLiteral("%1 answered %2 with %3")
                                            .arg(message.from, message.command, message.arguments);
        // errorReply carries the raw message, and controllerReported carries the parsed report.
        emit errorReply(message);
        emit controllerReported(report);
        break;
    case ControllerProtocol::Report::Kind::SetPointAnswer:
        emit controllerReported(report);
        break;
    case ControllerProtocol::Report::Kind::None:
        emit AskUnknownCommand(message);
        break;
    }
}

void Stars::handleEventFromStars(StarsMessage message)
{
    // A value change reaches the session the same way as the answer to a present-value request.
    ControllerProtocol::Value value;
    if (ControllerProtocol::readValue(message, value)) {
        emit valueReported(value);
        return;
    }
    // An event that is neither a value nor a presence change is dropped.
    switch (ControllerProtocol::readPresence(message)) {
    case ControllerProtocol::Presence::Connected: emit nodeConnected(message.from); break;
    case ControllerProtocol::Presence::Disconnected: emit nodeDisconnected(message.from); break;
    case ControllerProtocol::Presence::None: break;
    }
}

void Stars::SendEventToStars(const QString &event)
{
    // Sends the event to System, prefixed with this client's node name.
    sendMessage(nodeName + QLatin1String(">System ") + event);
}
