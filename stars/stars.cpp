#include "stars.h"

#include "starslog.h"

Stars::Stars(QObject *parent)
    : QStars(parent)
{
}

void Stars::handleMessageFromStars(StarsMessage message)
{
    // An error is never a value: read as a number it would show as a real zero flow.
    if (message.command.startsWith(QLatin1Char('@')) && isRefusal(message.arguments)) {
        qCWarning(lcStars).noquote() << QStringLiteral("%1 answered %2 with %3")
                                            .arg(message.from, message.command, message.arguments);
        emit errorReply(message);
    }
    else if (message.command == QLatin1String("@GetPresentValue"))
        emit updatePresentValue(message);
    else if (message.command == QLatin1String("@GetSettingValue"))
        emit updateSettingValue(message);
    else if (message.command == QLatin1String("@SetSettingValue"))
        emit setPointAnswered(message);
    else
        emit AskUnknownCommand(message);
}

void Stars::handleEventFromStars(StarsMessage message)
{
    // A value change reaches the window the same way as the answer to a present-value request.
    if (message.command == QLatin1String("_ChangedValue"))
        emit updatePresentValue(message);
    else if (message.command == QLatin1String("_Connected"))
        emit nodeConnected(message.from);
    else if (message.command == QLatin1String("_Disconnected"))
        emit nodeDisconnected(message.from);
}

void Stars::SendEventToStars(const QString &event)
{
    sendMessage(nodeName + QLatin1String(">System ") + event);
}
