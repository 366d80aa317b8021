#ifndef STARS_H
#define STARS_H

#include "controllerprotocol.h"
#include "qstars.h"

// The program's STARS client: reads the controllers' replies and events with ControllerProtocol and
// hands them on typed (a value, a set-point's answer, an error, a controller's presence); what it does
// not route goes to AskUnknownCommand as it came.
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
    // A controller's present or set value. The value views the received line: read it in the call.
    void valueReported(const ControllerProtocol::Value &value);
    // A controller's answer to a set-point, or any reply with "Er:" in place of its result.
    void controllerReported(const ControllerProtocol::Report &report);
    // A reply whose text begins with "Er:", e.g. "@SetSettingValue 5 Er: H2_8500 is down.", as it came:
    // also the breaker's and the server's, for whoever asked them.
    void errorReply(StarsMessage message);
    // Presence of a node whose bare name this client listens to ("H2_8500>Ostrelle _Connected").
    void nodeConnected(const QString &node);
    void nodeDisconnected(const QString &node);

protected:
    bool handleLineFromStars(QLatin1String line) override;

private:
    // The node of the value being handed on, so reading one needs no allocation.
    QString m_nodeScratch;
};

#endif // STARS_H
