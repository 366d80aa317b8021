#include "stars.h"

Stars::Stars(QObject *parent)
    : QStars(parent)
{
}

void Stars::handleMessageFromStars(StarsMessage message)
{
    if (message.command == QLatin1String("@GetPresentValue"))
        emit updatePresentValue(message);
    else if (message.command == QLatin1String("@GetSettingValue"))
        emit updateSettingValue(message);
    else
        emit AskUnknownCommand(message);
}

void Stars::handleEventFromStars(StarsMessage message)
{
    // A value change reaches the window the same way as the answer to a present-value request.
    if (message.command == QLatin1String("_ChangedValue"))
        emit updatePresentValue(message);
}

void Stars::SendEventToStars(const QString &event)
{
    sendMessage(nodeName + QLatin1String(">System ") + event);
}
