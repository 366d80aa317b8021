/*
 * Shows a run's progress as text and a bar. The widget stays hidden until showProgress, and clear
 * empties both and hides it again.
 */
#include "runprogressbar.h"
#include "ui_runprogressbar.h"

#include <cmath>

RunProgressBar::RunProgressBar(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::RunProgressBar)
{
    ui->setupUi(this);
    hide();
}

RunProgressBar::~RunProgressBar()
{
    delete ui;
}

void RunProgressBar::showProgress(double done, const QString &text)
{
    // NaN or infinity counts as 0, and other values are clamped to 0..1 before scaling; with a
    // maximum of 1000, 0.4567 rounds to 457.
    const double clamped = std::isfinite(done) ? qBound(0.0, done, 1.0) : 0.0;
    ui->progressBar->setValue(int(std::lround(clamped * ui->progressBar->maximum())));
    ui->progressText->setText(text);
    show();
}

void RunProgressBar::clear()
{
    ui->progressText->clear();
    ui->progressBar->setValue(0);
    hide();
}

QString RunProgressBar::text() const
{
    return ui->progressText->text();
}

int RunProgressBar::permille() const
{
    return ui->progressBar->value();
}
