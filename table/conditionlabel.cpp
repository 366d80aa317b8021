/*
 * Builds the header from its form, which the destructor frees.
 */
#include "conditionlabel.h"
#include "ui_conditionlabel.h"

ConditionLabel::ConditionLabel(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::ConditionLabel)
{
    ui->setupUi(this);
}

ConditionLabel::~ConditionLabel()
{
    delete ui;
}
