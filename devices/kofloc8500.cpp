#include "kofloc8500.h"
#include "ui_kofloc8500.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <cmath>

namespace {

// The point size the form gives the PV and SV fields.
constexpr qreal fieldPointSize = 10.0;
// Below this a value is no easier to read than clipped.
constexpr qreal smallestPointSize = 7.0;

// Shows a value in one of the narrow value fields. A text wider than the field, such as
// "1.235e+04", would scroll so that only its end shows ("235e+04"), which reads as another number;
// such a text is drawn smaller until it fits whole, and a text that fits keeps the form's size.
void showValue(QLineEdit *field, const QString &text)
{
    QFont font = field->font();
    font.setPointSizeF(fieldPointSize);
    const QMargins margins = field->textMargins();
    // QLineEdit keeps two pixels of its own on each side, inside the frame.
    const int room = field->contentsRect().width() - margins.left() - margins.right() - 4;
    const QFontMetrics metrics(font);
    // Measuring a whole text shapes it, as the field does again to show it. The widths of its characters
    // come from the font's cache; with a pixel a character to spare for kerning they tell a text that
    // surely fits, which is nearly every value.
    int bound = text.size();
    for (const QChar c : text)
        bound += metrics.horizontalAdvance(c);
    const int needed = bound <= room ? 0 : metrics.horizontalAdvance(text);
    if (needed > room && needed > 0)
        font.setPointSizeF(qMax(smallestPointSize, std::floor(fieldPointSize * room / needed * 2) / 2));
    // Most values keep the size the last one had; only a new size is worth a font change to the field.
    if (font != field->font())
        field->setFont(font);
    field->setText(text);
    field->setCursorPosition(0);
}

} // namespace

Kofloc8500::Kofloc8500(QWidget *parent)
    : QFrame(parent)
    , settingValueFactor(1.0)
    , ui(new Ui::Kofloc8500)
    , frameTimer(new QTimer(this))
{
    ui->setupUi(this);
    // A field whose value changes should repaint itself alone. Filled with the colour the panel has
    // behind it, the field counts as opaque, so the panel and the window are not painted again below it.
    for (QLineEdit *field : {ui->PV, ui->SV}) {
        field->setBackgroundRole(QPalette::Window);
        field->setAutoFillBackground(true);
    }
    frameTimer->setObjectName(QStringLiteral("frameTimer"));
    frameTimer->setSingleShot(true);
    // A coarse timer may fire a few milliseconds early, which would make frames shorter than a frame.
    frameTimer->setTimerType(Qt::PreciseTimer);
    connect(frameTimer, &QTimer::timeout, this, &Kofloc8500::showNewestValues);
}

Kofloc8500::~Kofloc8500()
{
    delete ui;
}

void Kofloc8500::initialize()
{
    emit sendMessageToStars(QStringLiteral("System flgon ") + nodeName);
    sendCommand(QStringLiteral("GetPresentValue"));
    sendCommand(QStringLiteral("GetSettingValue"));
    sendCommand(QStringLiteral("SetAutoUpdate"), QStringLiteral("1"));
    // Bound here rather than in the constructor: before start-up the panel has no node to talk to.
    // Unique, so a second start-up cannot make one Enter ask twice.
    connect(ui->SV, &QLineEdit::returnPressed, this, qOverload<>(&Kofloc8500::changeSettingValue),
            Qt::UniqueConnection);
}

void Kofloc8500::setOffline(const QString &reason)
{
    online = false;
    offlineText = reason;
}

void Kofloc8500::setOnline()
{
    online = true;
    offlineText.clear();
}

void Kofloc8500::setGasName(const QString &name)
{
    ui->GasName->setText(name);
}

void Kofloc8500::getIsBusy()
{
    sendCommand(QStringLiteral("IsBusy"));
}

// The controller's own word for its present value is "GetValue"; "GetPresentValue" is used only at
// start-up.
void Kofloc8500::getPresentValue()
{
    sendCommand(QStringLiteral("GetValue"));
}

void Kofloc8500::getSettingValue()
{
    sendCommand(QStringLiteral("GetSettingValue"));
}

void Kofloc8500::getIntegratedValue()
{
    sendCommand(QStringLiteral("GetIntegratedValue"));
}

void Kofloc8500::getVersion()
{
    sendCommand(QStringLiteral("GetVersion"));
}

void Kofloc8500::getPattern()
{
    sendCommand(QStringLiteral("GetPattern"));
}

void Kofloc8500::getMode()
{
    sendCommand(QStringLiteral("GetMode"));
}

void Kofloc8500::setSettingValue(const QString &value)
{
    sendCommand(QStringLiteral("SetSettingValue"), value);
}

void Kofloc8500::setResetIntegratedValue()
{
    sendCommand(QStringLiteral("ResetIntegratedValue"));
}

void Kofloc8500::setMaximumRateDisplay(const QString &rate)
{
    sendCommand(QStringLiteral("SetMaximumRateDisplay"), rate);
}

void Kofloc8500::setMaximumIntegratedDisplay(const QString &rate)
{
    sendCommand(QStringLiteral("SetMaximumIntegratedDisplay"), rate);
}

void Kofloc8500::setValveControl(const QString &state)
{
    sendCommand(QStringLiteral("SetValveControl"), state);
}

void Kofloc8500::setUpperLimit(const QString &value)
{
    sendCommand(QStringLiteral("SetUpperLimit"), value);
}

void Kofloc8500::setLowerLimit(const QString &value)
{
    sendCommand(QStringLiteral("SetLowerLimit"), value);
}

void Kofloc8500::setRemoteControl(const QString &state)
{
    sendCommand(QStringLiteral("SetControl"), state);
}

// The controller turns automatic updates off with 2, not 0.
void Kofloc8500::setAutoUpdate(bool value)
{
    sendCommand(QStringLiteral("SetAutoUpdate"), value ? QStringLiteral("1") : QStringLiteral("2"));
}

void Kofloc8500::getAutoUpdate()
{
    sendCommand(QStringLiteral("GetAutoUpdate"));
}

void Kofloc8500::changeSettingValue()
{
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, tr("Confirmation"), tr("Change Setting Value?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes) {
        // The node's reply writes its current set value back over what was typed.
        getSettingValue();
        return;
    }

    // Read only now: values keep arriving while the box is open, and the operator confirmed what the
    // field shows at the moment of answering.
    double value = ui->SV->text().toDouble() * settingValueFactor;
    // toDouble accepts "inf" and "nan" and overflows to infinity; none of these is a flow, so they
    // count as no number, like any other text that does not convert.
    if (!std::isfinite(value))
        value = 0.0;
    setSettingValue(QString::number(value, 'f', 2));
}

void Kofloc8500::updatePresentValue(const QString &value)
{
    newestPresent = value;
    presentPending = true;
    scheduleDisplay();
}

void Kofloc8500::updateSettingValue(const QString &value)
{
    newestSetting = value;
    settingPending = true;
    scheduleDisplay();
}

// The first value after a quiet spell is shown once the turn's reading is done (a zero timer); values that
// come while a frame is still running wait for its end. Later values of the same turn or frame only
// replace the newest one.
void Kofloc8500::scheduleDisplay()
{
    if (frameTimer->isActive())
        return;
    int wait = 0;
    if (lastShown.isValid()) {
        const qint64 sinceNs = lastShown.nsecsElapsed();
        const qint64 frameNs = qint64(frameMilliseconds) * 1000000;
        if (sinceNs < frameNs)
            wait = int((frameNs - sinceNs + 999999) / 1000000);
    }
    frameTimer->start(wait);
}

void Kofloc8500::showNewestValues()
{
    frameTimer->stop();
    // A value equal to what the field shows needs no layout; a text typed over it still differs and is
    // replaced, as an arriving value always replaces it.
    if (presentPending && ui->PV->text() != newestPresent)
        showValue(ui->PV, newestPresent);
    if (settingPending && ui->SV->text() != newestSetting)
        showValue(ui->SV, newestSetting);
    presentPending = false;
    settingPending = false;
    lastShown.start();
}

void Kofloc8500::sendCommand(const QString &command)
{
    emit sendMessageToStars(nodeName + QLatin1Char(' ') + command);
}

void Kofloc8500::sendCommand(const QString &command, const QString &argument)
{
    emit sendMessageToStars(nodeName + QLatin1Char(' ') + command + QLatin1Char(' ') + argument);
}
