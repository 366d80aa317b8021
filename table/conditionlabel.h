#ifndef CONDITIONLABEL_H
#define CONDITIONLABEL_H

#include <QFrame>

namespace Ui {
class ConditionLabel;
}

// The header above the condition rows: one caption per column of a row, with units.
class ConditionLabel : public QFrame
{
    Q_OBJECT

public:
    explicit ConditionLabel(QWidget *parent = nullptr);
    ~ConditionLabel() override;

private:
    Ui::ConditionLabel *ui;
};

#endif // CONDITIONLABEL_H
