#ifndef KOFLOC8500_H
#define KOFLOC8500_H

#include <QColor>
#include <QElapsedTimer>
#include <QFrame>
#include <QString>

#include <functional>

class QLineEdit;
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
    // The four start-up lines alone, again: after a new link, or when the controller is back.
    void sendStartupLines();
    // Asks the server for the controller's presence events, which it sends only to clients that
    // listen to the bare node name ("System flgon H2_8500").
    void listenForPresence();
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
    // Decides when a value that passed the guard leaves: it calls `send` (now, later or never). Without
    // a gate the value leaves at once.
    using SendGate = std::function<void(double value, std::function<void()> send)>;
    void setSendGate(SendGate gate) { sendGate = std::move(gate); }
    // What a typed set value means: a finite number of sccm, 0 or more; "-0" reads as 0. Anything
    // else is refused with the reason.
    static bool readTypedValue(const QString &text, double *value, QString *why);

    // Shows "?" in place of a value the controller answered with an error, the answer as the tooltip:
    // an unknown value must never read as 0.
    void markPresentValueUnknown(const QString &why);
    void markSettingValueUnknown(const QString &why);
    // Asks for the present value again (it is reported by itself only when it changes), and the set
    // value too if `setting`: a set value arriving while the operator types would replace the text.
    void refreshValues(bool setting);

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
    void setFieldStale(QLineEdit *field, bool stale);
    void markUnknown(QLineEdit *field, const QString &why);
    void sendTypedValue(const QString &text);
    void noteReported(QLineEdit *field, const QString &value);
    void revertUnconfirmedSettingValue();
    void sendCommand(const QString &command);
    void sendCommand(const QString &command, const QString &argument);
    void scheduleDisplay();

    double settingValueFactor;
    SetPointGuard setPointGuard;
    SendGate sendGate;
    bool online = true;
    bool alarm = false;
    QString offlineText;
    // The last set value the controller reported, which an unconfirmed typed value gives way to.
    QString reportedSettingValue;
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
