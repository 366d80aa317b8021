#include "condition.h"
#include "ui_condition.h"

#include <cmath>

#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTime>

#include "parameterfile.h"

Condition::Condition(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::Condition)
{
    ui->setupUi(this);

    // Typing can only produce what may be valid: digits and one ":" for the time, digits and one
    // "." for a flow. A comma, which would shift the fields of a saved row, cannot be typed at all.
    // Texts set by program (an opened file) are not filtered; Execute checks them.
    auto *timeValidator =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}:?[0-9]{0,2}")), this);
    auto *flowValidator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), this);
    ui->time->setValidator(timeValidator);
    for (QLineEdit *flow : {ui->h2, ui->no, ui->co, ui->c3h6, ui->o2, ui->he})
        flow->setValidator(flowValidator);

    auto relay = [this] {
        if (!settingFields)
            emit edited();
    };
    connect(ui->useButton, &QCheckBox::toggled, this, relay);
    for (QLineEdit *edit : {ui->time, ui->h2, ui->no, ui->co, ui->c3h6, ui->o2, ui->he})
        connect(edit, &QLineEdit::textChanged, this, relay);
}

Condition::~Condition()
{
    delete ui;
}

bool Condition::getIsUsed()
{
    return ui->useButton->isChecked();
}

bool Condition::getIsTimeSet()
{
    return !ui->time->text().isEmpty();
}

namespace {

// toDouble also reads "inf" and "nan", and overflows "1e999" to infinity. None of them is a flow:
// sent to a controller they would mean whatever its firmware makes of them, and "nan" would slip
// through the H2/O2 test (it is never greater than zero). They count as 0, like any other text
// that is no number, so the interlock checks exactly the values a run sends.
double flowValue(const QString &text)
{
    const double value = text.toDouble();
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

double Condition::getTime()
{
    // An invalid time gives secsTo() == 0, so an unreadable duration holds the row for no time at all.
    const QTime parsed = QTime::fromString(ui->time->text(), QStringLiteral("H:mm"));
    return double(QTime(0, 0, 0, 0).secsTo(parsed));
}

double Condition::getH2()
{
    return flowValue(ui->h2->text());
}

double Condition::getNO()
{
    return flowValue(ui->no->text());
}

double Condition::getCO()
{
    return flowValue(ui->co->text());
}

double Condition::getC3H6()
{
    return flowValue(ui->c3h6->text());
}

double Condition::getO2()
{
    return flowValue(ui->o2->text());
}

double Condition::getHe()
{
    return flowValue(ui->he->text());
}

bool Condition::getIsSafe()
{
    // Hydrogen and oxygen must never flow together; a field that does not convert reads as 0 and so
    // cannot make a row unsafe.
    const double h2 = flowValue(ui->h2->text());
    if (!(h2 > 0.0))
        return true;
    const double o2 = flowValue(ui->o2->text());
    return !(o2 > 0.0);
}

void Condition::lock()
{
    ui->useButton->setEnabled(false);
    ui->time->setReadOnly(true);
    ui->h2->setReadOnly(true);
    ui->no->setReadOnly(true);
    ui->co->setReadOnly(true);
    ui->c3h6->setReadOnly(true);
    ui->o2->setReadOnly(true);
    ui->he->setReadOnly(true);
}

void Condition::unlock()
{
    ui->useButton->setEnabled(true);
    ui->time->setReadOnly(false);
    ui->h2->setReadOnly(false);
    ui->no->setReadOnly(false);
    ui->co->setReadOnly(false);
    ui->c3h6->setReadOnly(false);
    ui->o2->setReadOnly(false);
    ui->he->setReadOnly(false);
}

bool Condition::getIsLocked() const
{
    return !ui->useButton->isEnabled();
}

QWidget *Condition::fieldAt(int column) const
{
    QWidget *const fields[] = {ui->useButton, ui->time, ui->h2, ui->no, ui->co, ui->c3h6, ui->o2, ui->he};
    return column >= 0 && column < int(std::size(fields)) ? fields[column] : nullptr;
}

void Condition::focusField(int column)
{
    QWidget *field = fieldAt(column);
    if (!field)
        return;
    field->setFocus(Qt::OtherFocusReason);
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        edit->selectAll();
}

QStringList Condition::getParameters()
{
    parameters.clear();
    parameters << (ui->useButton->isChecked() ? QStringLiteral("1") : QStringLiteral("0"))
               << ui->time->text()
               << ui->h2->text()
               << ui->no->text()
               << ui->co->text()
               << ui->c3h6->text()
               << ui->o2->text()
               << ui->he->text();
    return parameters;
}

void Condition::setParameters(QStringList fields)
{
    // A short list comes from a damaged or truncated line; filling only part of the row would leave it
    // mixing values of two tables, so such a list leaves the row as it was.
    if (fields.size() < ParameterFile::FieldCount)
        return;

    const QStringList before = getParameters();
    settingFields = true;
    ui->useButton->setChecked(fields.at(0) == QLatin1String("1"));
    ui->time->setText(fields.at(1));
    ui->h2->setText(fields.at(2));
    ui->no->setText(fields.at(3));
    ui->co->setText(fields.at(4));
    ui->c3h6->setText(fields.at(5));
    ui->o2->setText(fields.at(6));
    ui->he->setText(fields.at(7));
    settingFields = false;
    if (getParameters() != before)
        emit edited();
}
