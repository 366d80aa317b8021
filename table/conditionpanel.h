#ifndef CONDITIONPANEL_H
#define CONDITIONPANEL_H

#include <QFrame>

namespace Ui {
class ConditionPanel;
}

// The loop panel beside the table: a "Loop(s)" caption and a free-text count that nothing reads yet.
class ConditionPanel : public QFrame
{
    Q_OBJECT

public:
    explicit ConditionPanel(QWidget *parent = nullptr);
    ~ConditionPanel() override;

private:
    Ui::ConditionPanel *ui;
};

#endif // CONDITIONPANEL_H
