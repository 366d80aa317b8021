#include "statuspanel.h"
#include "ui_statuspanel.h"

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
    palette.setColor(QPalette::WindowText,
                     colour.isValid() ? colour : ui->Status->parentWidget()->palette().color(QPalette::WindowText));
    ui->Status->setPalette(palette);
}

void StatusPanel::setStarsStatus(const QString &text)
{
    ui->StarsStatus->setText(text);
}
