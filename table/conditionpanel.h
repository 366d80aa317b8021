#ifndef CONDITIONPANEL_H
#define CONDITIONPANEL_H

#include <QFrame>

#include "safetyguard.h"

namespace Ui {
class ConditionPanel;
}

// The loop panel beside the table: a "Loop(s)" caption and the number of times a run goes through
// the table, read when the run starts.
class ConditionPanel : public QFrame
{
    Q_OBJECT

public:
    // The guard's limit: the panel refuses what Execute would refuse.
    static constexpr int maxLoops = SafetyGuard::MaxLoops;

    explicit ConditionPanel(QWidget *parent = nullptr);
    ~ConditionPanel() override;

    // The count as typed, if it is a whole number from 1 to maxLoops; false for anything else
    // ("0", "abc", "100", "2.5", nothing), and then `count` is left alone.
    bool loopCount(int *count) const;
    QString loopText() const;
    // Shows `count` as the loop count, as if typed; the caller checks it first.
    void setLoopCount(int count);

    // Read-only while a run goes, so the count shown is the count being run.
    void lock();
    void unlock();
    bool isLocked() const;

signals:
    // Whenever the count's text changes, typed or set: what it was and what it is now.
    void loopTextChanged(const QString &before, const QString &after);

private:
    Ui::ConditionPanel *ui;
    QString shownText;
};

#endif // CONDITIONPANEL_H
