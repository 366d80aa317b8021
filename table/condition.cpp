#include "condition.h"
#include "ui_condition.h"

#include <QTime>

Condition::Condition(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::Condition)
{
    ui->setupUi(this);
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

double Condition::getTime()
{
    // An invalid time gives secsTo() == 0, so an unreadable duration holds the row for no time at all.
    const QTime parsed = QTime::fromString(ui->time->text(), QStringLiteral("H:mm"));
    return double(QTime(0, 0, 0, 0).secsTo(parsed));
}

double Condition::getH2()
{
    return ui->h2->text().toDouble();
}

double Condition::getNO()
{
    return ui->no->text().toDouble();
}

double Condition::getCO()
{
    return ui->co->text().toDouble();
}

double Condition::getC3H6()
{
    return ui->c3h6->text().toDouble();
}

double Condition::getO2()
{
    return ui->o2->text().toDouble();
}

double Condition::getHe()
{
    return ui->he->text().toDouble();
}

bool Condition::getIsSafe()
{
    // Hydrogen and oxygen must never flow together; a field that does not convert reads as 0 and so
    // cannot make a row unsafe.
    const double h2 = ui->h2->text().toDouble();
    if (!(h2 > 0.0))
        return true;
    const double o2 = ui->o2->text().toDouble();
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
    if (fields.size() < 8)
        return;

    ui->useButton->setChecked(fields.at(0) == QLatin1String("1"));
    ui->time->setText(fields.at(1));
    ui->h2->setText(fields.at(2));
    ui->no->setText(fields.at(3));
    ui->co->setText(fields.at(4));
    ui->c3h6->setText(fields.at(5));
    ui->o2->setText(fields.at(6));
    ui->he->setText(fields.at(7));
}
