#include "conditionpanel.h"
#include "ui_conditionpanel.h"

ConditionPanel::ConditionPanel(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::ConditionPanel)
{
    ui->setupUi(this);
}

ConditionPanel::~ConditionPanel()
{
    delete ui;
}
