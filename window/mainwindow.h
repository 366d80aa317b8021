#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>
#include <QString>
#include <QVector>

#include "gas.h"
#include "starsmessage.h"

struct RecordOptions;
class Condition;
class RunRecorder;
class TrendsWindow;
class Kofloc8500;
class QMessageBox;
class QTimer;

namespace Ui {
class MainWindow;
}

// The application's only window: six flow controller panels, the status panel and the condition
// table. It also runs the table (one row per timer period), routes instrument values to the panels
// and saves and opens parameter files. Built in two stages: the constructor needs no server;
// initialize() runs once the STARS link is up and starts the panels.
class MainWindow : public QMainWindow
{
    Q_OBJECT

    // Core wires the client to the private slots below once the link is up.
    friend class Core;

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The work behind Save and Open, apart from asking for a name. Each reports its own failure in
    // an "Error" box and returns false; readParameters leaves the table untouched unless the whole
    // file is acceptable.
    bool writeParameters(const QString &path);
    bool readParameters(const QString &path);

    // Read-only views of the run engine's state.
    const QTimer *runTimer() const { return timer; }
    int currentConditionIndex() const { return conditionIndex; }

    // The trend, the deviation alarms and the run log, and the window that draws the trend.
    RunRecorder *runRecorder() const { return recorder; }
    TrendsWindow *trendsWindow() const { return trends; }
    void setRecordOptions(const RecordOptions &options);

signals:
    void execute();
    void sendMessageToStars(const QString &message);
    void changeSettingValue(const QString &value);

private slots:
    void initialize();
    void showMessage(const QString &message);
    void confirmStart();
    void about();
    void saveParameter();
    void openParameter();
    void updatePresentValue(const StarsMessage &message);
    void updateSettingValue(const StarsMessage &message);
    void moveToNextContidion();
    void finished();
    void connectionLost();
    // What the server says of the controllers: error replies, and their presence events.
    void handleErrorReply(const StarsMessage &message);
    void controllerConnected(const QString &node);
    void controllerDisconnected(const QString &node);
    void showTrends();
    void lineAlarmRaised(Gas gas, const QString &text);
    void lineAlarmCleared(Gas gas, const QString &text);
    void runLogFailed(const QString &reason);

private:
    void startSequence();
    Kofloc8500 *panelForNode(const QString &node) const;
    void showError(const QString &text);

    Ui::MainWindow *ui;
    int conditionIndex;
    QTimer *timer;
    QMessageBox *confirmBox;
    QMessageBox *finishedBox;
    QVector<Condition *> conditionList;
    QVector<Kofloc8500 *> kofloc8500List;
    RunRecorder *recorder;
    TrendsWindow *trends;
    QMessageBox *logFailedBox = nullptr;
};

#endif // MAINWINDOW_H
