#ifndef FP23_H
#define FP23_H

#include <QFrame>
#include <QString>

namespace Ui {
class FP23;
}

// Panel for an FP23 temperature controller. Its operations are named after the controller's functions
// but have no behaviour yet: each returns at once, with false or an empty text where it has a result.
// No window places the panel.
class FP23 : public QFrame
{
    Q_OBJECT

public:
    explicit FP23(QWidget *parent = nullptr);
    ~FP23() override;

signals:
    void sendMessageToStars(const QString &message);

private slots:
    bool getIsBusy();
    QString getPresentValue();
    QString getSettingValue();
    QString getOutputPercentage();
    QString getUnit();
    QString getColdJunctionMode();
    QString getDecimalPoint();
    void setAutoTuning(const QString &value);
    void setControlMode(const QString &value);
    void run();
    void setFixedSettingValue(const QString &value);
    QString getFixedSettingValue();
    void setRunningMode(const QString &value);
    QString getRunningMode();
    void changeSelectedPattern(const QString &value);
    void changeSelectedStep(const QString &value);
    void setStartStep(const QString &value);
    QString getStartStep();
    void setTotalSteps(const QString &value);
    QString getTotalSteps();
    void setStartingSettingValue(const QString &value);
    QString getStartingSettingValue();
    void setStartFromPresentValue(const QString &value);
    QString getStartFromPresentValue();
    void setStepSettingValue(const QString &value);
    QString getStepSettingValue();
    void setStepDuration(const QString &value);
    void getStepDuration();
    void setStepPID(const QString &value);
    void getStepPID();
    void reset();
    void setReporting(const QString &value);
    void getInterval();
    void setInterval(const QString &interval);
    void setAutoUpdate(const QString &value);
    void getAutoUpdate();

private:
    Ui::FP23 *ui;
};

#endif // FP23_H
