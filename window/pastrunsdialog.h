#ifndef PASTRUNSDIALOG_H
#define PASTRUNSDIALOG_H

#include <QDialog>
#include <QString>
#include <QVector>

#include "pastruns.h"

namespace Ui {
class PastRunsDialog;
}

// The runs of the log folder, newest first: when each started, its rows and loops and how it ended.
// A run's plot opens in a Trends window of its own, and its table, loop count included, loads into the
// main window to be run again; the main window does both, through the signals.
class PastRunsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PastRunsDialog(QWidget *parent = nullptr);
    ~PastRunsDialog() override;

    // Lists the runs of `folder` again; `running` is the log of the run going on, if any.
    void list(const QString &folder, const QString &running = QString());
    const QVector<PastRuns::Run> &runs() const { return m_runs; }
    // The run chosen in the list, or -1.
    int current() const;
    void setCurrent(int index);

signals:
    void openPlotRequested(const QString &logPath);
    void loadTableRequested(const QString &tablePath);
    void openFolderRequested();

private:
    void updateButtons();

    Ui::PastRunsDialog *ui;
    QVector<PastRuns::Run> m_runs;
    QString m_folder;
    QString m_running;
};

#endif // PASTRUNSDIALOG_H
