#ifndef CONDITION_H
#define CONDITION_H

#include <QFrame>
#include <QStringList>

namespace Ui {
class Condition;
}

// One row of the condition table: a use box, a duration and six flow set-points in sccm.
// The row keeps no values of its own; every query reads and converts what the fields show right now,
// so a run uses exactly what the operator sees when each row starts.
class Condition : public QFrame
{
    Q_OBJECT

public:
    explicit Condition(QWidget *parent = nullptr);
    ~Condition() override;

    bool getIsUsed();
    bool getIsTimeSet();
    double getTime();
    double getH2();
    double getNO();
    double getCO();
    double getC3H6();
    double getO2();
    double getHe();
    bool getIsSafe();

    void lock();
    void unlock();
    // True between lock() and unlock(): the operator may not change the row.
    bool getIsLocked() const;

    // Puts the cursor into one field, selected, so the operator can correct it at once:
    // 0 the use box, 1 the time, 2 to 7 the flows in gas order.
    void focusField(int column);

    QStringList getParameters();
    void setParameters(QStringList fields);

signals:
    // A field or the use box changed, typed or set by program; once for a whole setParameters().
    void edited();

private:
    QWidget *fieldAt(int column) const;

    QStringList parameters;
    bool settingFields = false;
    Ui::Condition *ui;
};

#endif // CONDITION_H
