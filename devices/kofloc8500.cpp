#include "kofloc8500.h"
#include "ui_kofloc8500.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QTextDocument>
#include <QTimer>

#include <cmath>

#include "controllerprotocol.h"

using ControllerProtocol::Request;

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
    ui->SV->installEventFilter(this);
    // The same filter as the table's flow fields: digits and one point while typing.
    ui->SV->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), ui->SV));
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
    // The field outlives the form's pointers while the frame dies; its last events are none of ours.
    ui->SV->removeEventFilter(this);
    delete ui;
}

void Kofloc8500::initialize()
{
    // Bound here rather than in the constructor: before start-up the panel has no node to talk to.
    // Unique, so a second start-up cannot make one Enter ask twice.
    connect(ui->SV, &QLineEdit::returnPressed, this, qOverload<>(&Kofloc8500::changeSettingValue),
            Qt::UniqueConnection);
}

void Kofloc8500::setOffline(const QString &reason)
{
    online = false;
    offlineText = reason;
    // Disabled fields read as grey, and nothing can be typed for a controller that is not there.
    ui->PV->setEnabled(false);
    ui->SV->setEnabled(false);
    setToolTip(reason);
    ui->PV->setToolTip(reason);
    ui->SV->setToolTip(reason);
    presentTip = settingTip = true;
    markStale();
}

void Kofloc8500::setOnline()
{
    online = true;
    offlineText.clear();
    ui->PV->setEnabled(true);
    ui->SV->setEnabled(true);
    setToolTip(QString());
    ui->PV->setToolTip(QString());
    ui->SV->setToolTip(QString());
    presentTip = settingTip = false;
}

void Kofloc8500::markStale()
{
    setFieldStale(ui->PV, true);
    setFieldStale(ui->SV, true);
}

void Kofloc8500::markPresentValueStale()
{
    setFieldStale(ui->PV, true);
}

void Kofloc8500::markSettingValueStale()
{
    setFieldStale(ui->SV, true);
}

void Kofloc8500::setFieldStale(QLineEdit *field, bool stale)
{
    bool &known = field == ui->PV ? presentStale : settingStale;
    if (known == stale)
        return;
    known = stale;
    field->setProperty("stale", stale);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, stale ? QColor(Qt::gray) : QApplication::palette(field).color(QPalette::Text));
    field->setPalette(palette);
}

// A value from the controller: fresh again, without the tooltip of an error or of being offline.
void Kofloc8500::noteReported(QLineEdit *field)
{
    setFieldStale(field, false);
    bool &tip = field == ui->PV ? presentTip : settingTip;
    if (online && tip) {
        field->setToolTip(QString());
        tip = false;
    }
}

QString Kofloc8500::Newest::shown() const
{
    return isNumber ? QString::number(number, 'g', 4) : text;
}

QString Kofloc8500::reportedSettingValue() const
{
    return reportedSetting.shown();
}

bool Kofloc8500::eventFilter(QObject *watched, QEvent *event)
{
    // The confirmation box takes the focus while it asks; that is not the operator leaving the field.
    if (watched == ui->SV && event->type() == QEvent::FocusOut && !QApplication::activeModalWidget())
        revertUnconfirmedSettingValue();
    // The field ignores Enter on text its filter rejects (pasted over "?", say): the operator must not
    // be left to guess whether a value went out.
    if (watched == ui->SV && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !ui->SV->hasAcceptableInput())
            emit notice(tr("\"%1\" is not a number of sccm; nothing was sent.").arg(ui->SV->text()));
    }
    return QFrame::eventFilter(watched, event);
}

void Kofloc8500::revertUnconfirmedSettingValue()
{
    const QString reported = reportedSettingValue();
    if (ui->SV->text() != reported)
        showValue(ui->SV, reported);
}

void Kofloc8500::setGasColour(const QColor &colour)
{
    QPalette palette = ui->GasName->palette();
    palette.setColor(QPalette::WindowText, colour);
    ui->GasName->setPalette(palette);
}

// Only the field's colours change, so whatever shows the value (its font, its text) is untouched.
void Kofloc8500::setAlarm(bool on)
{
    if (on == alarm)
        return;
    alarm = on;
    if (on) {
        QPalette palette = ui->PV->palette();
        palette.setColor(QPalette::Base, QColor(0xD0, 0x20, 0x20));
        palette.setColor(QPalette::Text, Qt::white);
        ui->PV->setPalette(palette);
    } else {
        ui->PV->setPalette(QPalette()); // back to what it inherits
    }
}

void Kofloc8500::setGasName(const QString &name)
{
    ui->GasName->setText(name);
}

void Kofloc8500::setLineDescription(const QString &text)
{
    // As plain text: a gas name is the operator's own and must not be read as markup.
    ui->GasName->setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap));
}

void Kofloc8500::getIsBusy()
{
    sendCommand(Request::IsBusy);
}

// The controller's own word for its present value is "GetValue"; "GetPresentValue" is used only at
// start-up.
void Kofloc8500::getPresentValue()
{
    sendCommand(Request::GetValue);
}

void Kofloc8500::getSettingValue()
{
    sendCommand(Request::GetSettingValue);
}

void Kofloc8500::getIntegratedValue()
{
    sendCommand(Request::GetIntegratedValue);
}

void Kofloc8500::getVersion()
{
    sendCommand(Request::GetVersion);
}

void Kofloc8500::getPattern()
{
    sendCommand(Request::GetPattern);
}

void Kofloc8500::getMode()
{
    sendCommand(Request::GetMode);
}

void Kofloc8500::setSettingValue(const QString &value)
{
    for (const QString &line : ControllerProtocol::setPointLines(nodeName, value))
        emit sendMessageToStars(line);
}

void Kofloc8500::setResetIntegratedValue()
{
    sendCommand(Request::ResetIntegratedValue);
}

void Kofloc8500::setMaximumRateDisplay(const QString &rate)
{
    sendCommand(Request::SetMaximumRateDisplay, rate);
}

void Kofloc8500::setMaximumIntegratedDisplay(const QString &rate)
{
    sendCommand(Request::SetMaximumIntegratedDisplay, rate);
}

void Kofloc8500::setValveControl(const QString &state)
{
    sendCommand(Request::SetValveControl, state);
}

void Kofloc8500::setUpperLimit(const QString &value)
{
    sendCommand(Request::SetUpperLimit, value);
}

void Kofloc8500::setLowerLimit(const QString &value)
{
    sendCommand(Request::SetLowerLimit, value);
}

void Kofloc8500::setRemoteControl(const QString &state)
{
    sendCommand(Request::SetControl, state);
}

void Kofloc8500::setAutoUpdate(bool value)
{
    sendCommand(Request::SetAutoUpdate, ControllerProtocol::autoUpdateArgument(value));
}

void Kofloc8500::getAutoUpdate()
{
    sendCommand(Request::GetAutoUpdate);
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
    double typed = 0.0;
    QString why;
    if (!readTypedValue(ui->SV->text(), &typed, &why)) {
        showValue(ui->SV, reportedSettingValue());
        QMessageBox::warning(this, tr("Set value refused"), why + QLatin1Char(' ') + tr("Nothing was sent."));
        return;
    }
    sendTypedValue(ControllerProtocol::typedAmount(typed * settingValueFactor));
}

bool Kofloc8500::readTypedValue(const QString &text, double *value, QString *why)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // toDouble also reads "nan" and "inf", and overflows "1e999" to infinity: none of them is a flow.
    if (!ok || !std::isfinite(v) || v < 0.0) {
        *why = tr("\"%1\" is not a number of sccm of 0 or more.").arg(text);
        return false;
    }
    *value = v + 0.0; // -0 is 0
    return true;
}

void Kofloc8500::sendTypedValue(const QString &text)
{
    // The guard judges the value exactly as it would be sent, and again when a gate made it wait.
    auto refused = [this, text] {
        if (!setPointGuard)
            return false;
        const QString refusal = setPointGuard(text.toDouble());
        if (refusal.isEmpty())
            return false;
        showValue(ui->SV, reportedSettingValue());
        // The second judgement comes once the link showed life, from inside the link's handler: a box
        // with an event loop of its own must not open there.
        auto *box = new QMessageBox(QMessageBox::Warning, tr("Set value refused"),
                                    refusal + QLatin1Char(' ') + tr("Nothing was sent."), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return true;
    };
    if (refused())
        return;
    if (!sendGate) {
        setSettingValue(text);
        emit changeSettingValue(text);
        return;
    }
    // Asked again once the gate has decided: what it refused then was not sent.
    sendGate(text.toDouble(), [this, text, refused] {
        if (!refused())
            emit changeSettingValue(text);
    });
}

void Kofloc8500::markUnknown(QLineEdit *field, const QString &why)
{
    setFieldStale(field, true);
    field->setToolTip(why);
    (field == ui->PV ? presentTip : settingTip) = true;
    showValue(field, QStringLiteral("?"));
    if (field == ui->SV) {
        reportedSetting = Newest{QStringLiteral("?")};
        newestSetting.pending = false;
    } else {
        newestPresent.pending = false;
    }
}

void Kofloc8500::markPresentValueUnknown(const QString &why)
{
    markUnknown(ui->PV, why);
}

void Kofloc8500::markSettingValueUnknown(const QString &why)
{
    markUnknown(ui->SV, why);
}

void Kofloc8500::updatePresentValue(const QString &value)
{
    noteReported(ui->PV);
    newestPresent = Newest{value, 0.0, false, true};
    scheduleDisplay();
}

void Kofloc8500::updateSettingValue(const QString &value)
{
    noteReported(ui->SV);
    reportedSetting = Newest{value};
    newestSetting = Newest{value, 0.0, false, true};
    scheduleDisplay();
}

void Kofloc8500::showPresentValue(double sccm)
{
    noteReported(ui->PV);
    newestPresent = Newest{QString(), sccm, true, true};
    scheduleDisplay();
}

void Kofloc8500::showSettingValue(double sccm)
{
    noteReported(ui->SV);
    reportedSetting = Newest{QString(), sccm, true};
    newestSetting = Newest{QString(), sccm, true, true};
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
    if (newestPresent.pending) {
        const QString text = newestPresent.shown();
        if (ui->PV->text() != text)
            showValue(ui->PV, text);
    }
    if (newestSetting.pending) {
        const QString text = newestSetting.shown();
        if (ui->SV->text() != text)
            showValue(ui->SV, text);
    }
    newestPresent.pending = false;
    newestSetting.pending = false;
    lastShown.start();
}

void Kofloc8500::sendCommand(Request request)
{
    emit sendMessageToStars(ControllerProtocol::line(nodeName, request));
}

void Kofloc8500::sendCommand(Request request, const QString &argument)
{
    emit sendMessageToStars(ControllerProtocol::line(nodeName, request, argument));
}
