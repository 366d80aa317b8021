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

void StatusPanel::setStarsStatus(const QString &text)
{
    ui->StarsStatus->setText(text);
}
