/*
 * Sets up the FP23 panel from its form and defines its slots, none of which touches the form or
 * sends anything.
 */
#include "fp23.h"
#include "ui_fp23.h"

FP23::FP23(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::FP23)
{
    // setupUi builds the form's widgets as children of this frame, so they are destroyed with it;
    // only the Ui object itself needs the delete in the destructor.
    ui->setupUi(this);
}

FP23::~FP23()
{
    delete ui;
}

bool FP23::getIsBusy()
{
    // Fixed at false, whatever the controller's state.
    return false;
}

QString FP23::getPresentValue()
{
    // Every getter with a text result returns an empty QString, as here.
    return QString();
}

QString FP23::getSettingValue()
{
    return QString();
}

QString FP23::getOutputPercentage()
{
    return QString();
}

QString FP23::getUnit()
{
    return QString();
}

QString FP23::getColdJunctionMode()
{
    return QString();
}

QString FP23::getDecimalPoint()
{
    return QString();
}

void FP23::setAutoTuning(const QString &value)
{
    // Each setter takes its value and drops it; Q_UNUSED only keeps the compiler from warning
    // about the unused parameter.
    Q_UNUSED(value)
}

void FP23::setControlMode(const QString &value)
{
    Q_UNUSED(value)
}

void FP23::run()
{
}

void FP23::setFixedSettingValue(const QString &value)
{
    Q_UNUSED(value)
}

QString FP23::getFixedSettingValue()
{
    return QString();
}

void FP23::setRunningMode(const QString &value)
{
    Q_UNUSED(value)
}

QString FP23::getRunningMode()
{
    return QString();
}

void FP23::changeSelectedPattern(const QString &value)
{
    Q_UNUSED(value)
}

void FP23::changeSelectedStep(const QString &value)
{
    Q_UNUSED(value)
}

void FP23::setStartStep(const QString &value)
{
    Q_UNUSED(value)
}

QString FP23::getStartStep()
{
    return QString();
}

void FP23::setTotalSteps(const QString &value)
{
    Q_UNUSED(value)
}

QString FP23::getTotalSteps()
{
    return QString();
}

void FP23::setStartingSettingValue(const QString &value)
{
    Q_UNUSED(value)
}

QString FP23::getStartingSettingValue()
{
    return QString();
}

void FP23::setStartFromPresentValue(const QString &value)
{
    Q_UNUSED(value)
}

QString FP23::getStartFromPresentValue()
{
    return QString();
}

void FP23::setStepSettingValue(const QString &value)
{
    Q_UNUSED(value)
}

QString FP23::getStepSettingValue()
{
    return QString();
}

void FP23::setStepDuration(const QString &value)
{
    Q_UNUSED(value)
}

// Unlike the other getters, this one, getStepPID, getInterval and getAutoUpdate have no result at
// all.
void FP23::getStepDuration()
{
}

void FP23::setStepPID(const QString &value)
{
    Q_UNUSED(value)
}

void FP23::getStepPID()
{
}

void FP23::reset()
{
}

void FP23::setReporting(const QString &value)
{
    Q_UNUSED(value)
}

void FP23::getInterval()
{
}

void FP23::setInterval(const QString &interval)
{
    Q_UNUSED(interval)
}

void FP23::setAutoUpdate(const QString &value)
{
    Q_UNUSED(value)
}

void FP23::getAutoUpdate()
{
}
