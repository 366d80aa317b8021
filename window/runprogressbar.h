#ifndef RUNPROGRESSBAR_H
#define RUNPROGRESSBAR_H

#include <QWidget>

namespace Ui {
class RunProgressBar;
}

// The permanent part of the status bar during a run: where the run stands in words and how much of
// it is done as a bar. Hidden while no run goes on.
class RunProgressBar : public QWidget
{
    Q_OBJECT

public:
    explicit RunProgressBar(QWidget *parent = nullptr);
    ~RunProgressBar() override;

    // `done` from 0 to 1 of the whole run.
    void showProgress(double done, const QString &text);
    void clear();

    QString text() const;
    int permille() const;

private:
    Ui::RunProgressBar *ui;
};

#endif // RUNPROGRESSBAR_H
