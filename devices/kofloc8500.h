#ifndef KOFLOC8500_H
#define KOFLOC8500_H

#include <QElapsedTimer>
#include <QFrame>
#include <QString>

class QTimer;

namespace Ui {
class Kofloc8500;
}

// One Kofloc 8500 mass flow controller, a node of the STARS server. The panel shows the node's present
// (PV) and set (SV) values and turns each controller operation into one command line on
// sendMessageToStars; it never touches the network itself.
class Kofloc8500 : public QFrame
{
    Q_OBJECT

public:
    explicit Kofloc8500(QWidget *parent = nullptr);
    ~Kofloc8500() override;

    // Subscribes to the node's events, asks for PV and SV, switches automatic updates on and only
    // then lets Enter in SV send a value. Call once nodeName is set and sendMessageToStars is connected.
    void initialize();
    void setGasName(const QString &name);

    // STARS node name, such as "H2_8500.1"; it begins every line the panel sends.
    QString nodeName;

    // Whether the controller is there to take a set-point: false after the server said it is gone
    // (a "_Disconnected" event, or an error reply such as "Er: H2_8500 is down."), true again once it
    // is back. The reason is the server's own text.
    bool isOnline() const { return online; }
    QString offlineReason() const { return offlineText; }
    void setOffline(const QString &reason);
    void setOnline();

    // Values can arrive far faster than anyone can read them. The display slots below only keep the newest
    // PV and SV; the fields show it at the end of the event-loop turn in which it arrived, and at most once
    // per frame, so a flood costs one text layout per frame instead of one per value. Whatever is newest when
    // the values stop is shown by the frame timer.
    static constexpr int frameMilliseconds = 16;
    // Shows the newest values now instead of at the end of the turn; the frame timer calls it.
    void showNewestValues();

signals:
    void sendMessageToStars(const QString &message);
    // Declared for callers that may want a typed value; nothing emits it.
    void changeSettingValue(const QString &value);

public slots:
    void getIsBusy();
    void getPresentValue();
    void getSettingValue();
    void getIntegratedValue();
    void getVersion();
    void getPattern();
    void getMode();
    void setSettingValue(const QString &value);
    void setResetIntegratedValue();
    void setMaximumRateDisplay(const QString &rate);
    void setMaximumIntegratedDisplay(const QString &rate);
    void setValveControl(const QString &state);
    void setUpperLimit(const QString &value);
    void setLowerLimit(const QString &value);
    void setRemoteControl(const QString &state);
    void setAutoUpdate(bool value);
    void getAutoUpdate();
    void changeSettingValue();
    void updatePresentValue(const QString &value);
    void updateSettingValue(const QString &value);

private:
    void sendCommand(const QString &command);
    void sendCommand(const QString &command, const QString &argument);
    void scheduleDisplay();

    double settingValueFactor;
    bool online = true;
    QString offlineText;
    Ui::Kofloc8500 *ui;

    // The newest values and whether the fields still lack them.
    QString newestPresent;
    QString newestSetting;
    bool presentPending = false;
    bool settingPending = false;
    QTimer *frameTimer;
    QElapsedTimer lastShown;
};

#endif // KOFLOC8500_H
