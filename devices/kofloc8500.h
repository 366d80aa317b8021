#ifndef KOFLOC8500_H
#define KOFLOC8500_H

#include <QColor>
#include <QElapsedTimer>
#include <QFrame>
#include <QString>

#include <functional>

#include "controllerprotocol.h"

class QLineEdit;
class QTimer;

namespace Ui {
class Kofloc8500;
}

// One Kofloc 8500 mass flow controller, a node of the STARS server. The panel shows the node's present
// (PV) and set (SV) values and takes a set value the operator types, which it hands to its send gate.
// Its command slots send one of the controller's other requests, worded by ControllerProtocol, on
// sendMessageToStars; it never touches the network itself, and the run's lines do not pass it.
class Kofloc8500 : public QFrame
{
    Q_OBJECT

public:
    explicit Kofloc8500(QWidget *parent = nullptr);
    ~Kofloc8500() override;

    // Lets Enter in SV send a value, once the link is up: before it there is nothing to send to.
    void initialize();
    // Greys PV and SV until a fresh value arrives: what they show may no longer be true.
    void markStale();
    void markPresentValueStale();
    void markSettingValueStale();
    void setGasName(const QString &name);
    // What the line carries and its full scale, shown as the caption's tooltip.
    void setLineDescription(const QString &text);

    // STARS node name, such as "H2_8500.1"; it begins every line the panel sends.
    QString nodeName;

    // Whether the controller is there to take a set-point: false after the server said it is gone
    // (a "_Disconnected" event, or an error reply such as "Er: H2_8500 is down."), true again once it
    // is back. The reason is the server's own text.
    bool isOnline() const { return online; }
    QString offlineReason() const { return offlineText; }
    void setOffline(const QString &reason);
    void setOnline();

    // Asked with every set value the operator confirms, before anything is sent: an empty text lets
    // it go, any other text is the reason it may not. Refused, nothing is sent, a warning box gives
    // the reason and SV shows the last value the controller reported again.
    using SetPointGuard = std::function<QString(double value)>;
    void setSetPointGuard(SetPointGuard guard) { setPointGuard = std::move(guard); }
    // Sends a value that passed the guard (now, later or never), as the number `value` that its text
    // says, and then calls `after`; the panel asks the guard once more then, to show a refusal. Without
    // a gate the panel sends the value itself, with setSettingValue.
    using SendGate = std::function<void(double value, std::function<void()> after)>;
    void setSendGate(SendGate gate) { sendGate = std::move(gate); }
    // What a typed set value means: a finite number of sccm, 0 or more; "-0" reads as 0. Anything
    // else is refused with the reason.
    static bool readTypedValue(const QString &text, double *value, QString *why);

    // Shows "?" in place of a value the controller answered with an error, the answer as the tooltip:
    // an unknown value must never read as 0.
    void markPresentValueUnknown(const QString &why);
    void markSettingValueUnknown(const QString &why);
    // The colour that stands for this gas line wherever it is drawn (the caption here, the trends).
    void setGasColour(const QColor &colour);
    // A PV that does not follow its SV: the PV field turns red until the line is back in band.
    void setAlarm(bool on);
    bool isAlarmed() const { return alarm; }

    // Values can arrive far faster than anyone can read them. The display slots below only keep the newest
    // PV and SV; the fields show it at the end of the event-loop turn in which it arrived, and at most once
    // per frame, so a flood costs one text layout per frame instead of one per value. Whatever is newest when
    // the values stop is shown by the frame timer.
    static constexpr int frameMilliseconds = 16;
    // Shows the newest values now instead of at the end of the turn; the frame timer calls it.
    void showNewestValues();
    // A value as reported, in sccm; it is worded ("12.35", four significant digits) only if it is still
    // the newest when the field shows it.
    void showPresentValue(double sccm);
    void showSettingValue(double sccm);

signals:
    void sendMessageToStars(const QString &message);
    // A value the operator typed, confirmed and sent (after its SetSettingValue line), as sent.
    void changeSettingValue(const QString &value);
    // A sentence for the status bar: why Enter sent nothing.
    void notice(const QString &text);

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The newest value of a field, a text or a number not yet worded.
    struct Newest
    {
        QString text;
        double number = 0.0;
        bool isNumber = false;
        bool pending = false;
        QString shown() const;
    };

    void setFieldStale(QLineEdit *field, bool stale);
    void markUnknown(QLineEdit *field, const QString &why);
    void sendTypedValue(const QString &text);
    void noteReported(QLineEdit *field);
    QString reportedSettingValue() const;
    void revertUnconfirmedSettingValue();
    void sendCommand(ControllerProtocol::Request request);
    void sendCommand(ControllerProtocol::Request request, const QString &argument);
    void scheduleDisplay();

    double settingValueFactor;
    SetPointGuard setPointGuard;
    SendGate sendGate;
    bool online = true;
    bool alarm = false;
    QString offlineText;
    // The last set value the controller reported, which an unconfirmed typed value gives way to.
    Newest reportedSetting;
    Ui::Kofloc8500 *ui;
    // Kept beside each field's "stale" property, which is read by name: a value must not pay for that.
    bool presentStale = false;
    bool settingStale = false;
    // Whether a field shows a tooltip (an error's or the offline reason) that a fresh value clears.
    bool presentTip = false;
    bool settingTip = false;

    // The newest values and whether the fields still lack them.
    Newest newestPresent;
    Newest newestSetting;
    QTimer *frameTimer;
    QElapsedTimer lastShown;
};

#endif // KOFLOC8500_H
