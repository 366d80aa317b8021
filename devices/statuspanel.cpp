/*
 * Puts the run state and the STARS link state into labels of the panel's form, each text as given;
 * the colour setters change only the palette of the one label they touch.
 */
#include "statuspanel.h"
#include "ui_statuspanel.h"

#include <QPalette>

StatusPanel::StatusPanel(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::StatusPanel)
{
    ui->setupUi(this);
}

StatusPanel::~StatusPanel()
{
    delete ui;
}

void StatusPanel::setStatus(const QString &text)
{
    ui->Status->setText(text);
}

void StatusPanel::setStatusColour(const QColor &colour)
{
    QPalette palette = ui->Status->palette();
    // An invalid colour takes the text colour of the label's parent, so passing QColor() undoes an
    // earlier colour.
    palette.setColor(QPalette::WindowText,
                     colour.isValid() ? colour : ui->Status->parentWidget()->palette().color(QPalette::WindowText));
    ui->Status->setPalette(palette);
}

void StatusPanel::setStarsStatus(const QString &text)
{
    ui->StarsStatus->setText(text);
}

void StatusPanel::setStarsState(const QString &text, Tone tone, const QString &detail)
{
    // Starts from the parent's palette, not the label's, so Plain falls back to the parent's text
    // colour instead of keeping the last tone.
    QPalette palette = ui->StarsStatus->parentWidget()->palette();
    switch (tone) {
    case Tone::Good:
        palette.setColor(QPalette::WindowText, QColor(0x1b, 0x7a, 0x1b));
        break;
    case Tone::Waiting:
        palette.setColor(QPalette::WindowText, QColor(0xa8, 0x62, 0x00));
        break;
    case Tone::Bad:
        palette.setColor(QPalette::WindowText, QColor(0xc0, 0x10, 0x10));
        break;
    case Tone::Plain:
        break;
    }
    ui->StarsStatus->setPalette(palette);
    ui->StarsStatus->setText(text);
    ui->StarsStatus->setToolTip(detail);
}

void StatusPanel::setStarsRetry(const QString &text)
{
    ui->StarsRetry->setText(text);
}
