#ifndef STARS_H
#define STARS_H

#include "qstars.h"

// The program's STARS client: turns the replies and events that carry instrument values into
// updatePresentValue and updateSettingValue; what it does not route goes to AskUnknownCommand.
class Stars : public QStars
{
    Q_OBJECT

public:
    explicit Stars(QObject *parent = nullptr);

public slots:
    void handleMessageFromStars(StarsMessage message) override;
    void handleEventFromStars(StarsMessage message) override;

private slots:
    void SendEventToStars(const QString &event);

signals:
    void AskUnknownCommand(StarsMessage message);
    void updatePresentValue(StarsMessage message);
    void updateSettingValue(StarsMessage message);
    // A reply whose text begins with "Er:", e.g. "@SetSettingValue 5 Er: H2_8500 is down.": no value,
    // and for a set-point, something the controller never took.
    void errorReply(StarsMessage message);
    // A controller's "Ok:" to a set-point ("@SetSettingValue Ok:"); its error replies come as errorReply.
    void setPointAnswered(StarsMessage message);
    // Presence of a node whose bare name this client listens to ("H2_8500>Ostrelle _Connected").
    void nodeConnected(const QString &node);
    void nodeDisconnected(const QString &node);
};

#endif // STARS_H
