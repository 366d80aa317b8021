#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>
#include <QString>
#include <QVector>

#include "gas.h"
#include "qstars.h"
#include <memory>

#include "gaslinesetup.h"
#include "runengine.h"
#include "safetyguard.h"
#include "starsmessage.h"

struct RecordOptions;
class Condition;
class RunProgressBar;
class RunRecorder;
class TrendsWindow;
class Kofloc8500;
class QCloseEvent;
class QMenu;
class QMessageBox;
class QSettings;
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

    // What About names: the server and port this window's link goes to, and its node name.
    void setLinkDetails(const QString &host, quint16 port, const QString &node);
    // Counts down the seconds shown under the link's state; tests fire it with start(0).
    QTimer *reconnectCountdown() const { return countdown; }
    // The gas lines as set up; setGasLineSetup stores a new setup and applies it at once (panel
    // tooltips, full-scale limits). False, with the reason, when it could not be stored: it is then
    // in force until the program ends, but not remembered.
    const GasLineSetup &gasLineSetup() const { return lineSetup; }
    bool setGasLineSetup(const GasLineSetup &setup, QString *error = nullptr);
    // Where the window remembers its settings; tests point QSettings::setPath elsewhere.
    static std::unique_ptr<QSettings> openSettings();

    // The context menu of row `index` (0-based), with the row actions enabled as that row allows.
    // The caller shows and deletes it; the actions act on that row while the menu is open.
    QMenu *createRowMenu(int index);

    // Read-only views of the run engine's state.
    const QTimer *runTimer() const { return engine->rowTimer(); }
    // Index of the row that runs next: the current row's number while a run is on, 0 when idle.
    int currentConditionIndex() const { return engine->currentRow(); }

    // The engine that runs the table and the guard every set-point passes. Whatever adds a way of
    // sending set-points, or knows more about the lines (full-scale limits), goes through these.
    RunEngine *runEngine() const { return engine; }
    SafetyGuard &safetyGuard() { return guard; }

    // The trend, the deviation alarms and the run log, and the window that draws the trend.
    RunRecorder *runRecorder() const { return recorder; }
    // Made on first use: a plot nobody opens costs nothing at start-up.
    TrendsWindow *trendsWindow();
    // A past run in a Trends window of its own; null, after saying why, when the file cannot be shown.
    TrendsWindow *openRunLog(const QString &path);
    void setRecordOptions(const RecordOptions &options);

protected:
    // Closing during a run asks whether to stop it and go to the safe state or leave the flows.
    void closeEvent(QCloseEvent *event) override;

signals:
    void execute();
    void sendMessageToStars(const QString &message);
    void changeSettingValue(const QString &value);
    // The operator asked for a new connection attempt at once.
    void reconnectRequested();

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
    void stopRun();
    // What the server says of the controllers: error replies, and their presence events.
    void handleErrorReply(const StarsMessage &message);
    void controllerConnected(const QString &node);
    void controllerDisconnected(const QString &node);
    // The link's state as the client reports it, and the start-up lines again on a new link.
    void showLinkState(QStars::LinkState state, const QString &reason);
    void showReconnectIn(int seconds);
    void resendStartupLines();
    void messageNotSent(const QString &line);
    void countDown();
    // Row editing, on the row whose context menu is open, or else the row holding the keyboard focus.
    void insertRow();
    void deleteRow();
    void moveRowUp();
    void moveRowDown();
    void clearRow();
    void copyRow();
    void pasteRow();
    void fillRowFromComposition();
    void editGasLines();
    void showTrends();
    void askOpenRunLog();
    void lineAlarmRaised(Gas gas, const QString &text);
    void lineAlarmCleared(Gas gas, const QString &text);
    void runLogFailed(const QString &reason);
    void togglePause();
    void updateProgress();

private:
    void startSequence();
    Kofloc8500 *panelForNode(const QString &node) const;
    void showError(const QString &text);
    void markValuesStale();
    void applyGasLineSetup();
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The row an edit acts on, or -1 (with a note in the status bar) when there is none.
    int editedRow();
    // Whether rows first..last (0-based, inclusive) may be changed; says why not in the status bar.
    bool rowsEditable(int first, int last);
    QVector<QStringList> tableRows() const;
    void setTableRows(const QVector<QStringList> &rows);

    // The run: the table as the guard reads it, and what the engine asks for.
    QVector<PlanRow> plan() const;
    int loopCount() const;
    void refuseLoopCount();
    QString runSummary() const;
    QStringList tableLines() const;
    void recordRow(int row, const Flows &flows);
    void highlightRow(int row, bool paused);
    void showRefusal(const GuardResult &result);
    void sendSetPoints(int row, const Flows &flows);
    void sendSafeState();
    void runStateChanged(RunEngine::State state);
    void runRowStarted(int row, int loop);
    void runStopped(RunEngine::StopReason reason, int row, const QString &message);

    // What the guard knows of the lines, kept current from what arrives and what leaves.
    void allowRunsOnLink();
    void stopRunOnLostLink();
    void noteOutgoingLine(const QString &line);
    void syncControllers();
    QString checkManualSetPoint(Gas gas, double value);
    void loadEndAction();
    void saveEndAction();

    Ui::MainWindow *ui;
    SafetyGuard guard;
    RunEngine *engine;
    QMessageBox *confirmBox;
    QMessageBox *finishedBox;
    QVector<Condition *> conditionList;
    QVector<Kofloc8500 *> kofloc8500List;
    QTimer *countdown;
    int secondsToReconnect = 0;
    QString linkHost;
    quint16 linkPort = 0;
    QString linkNode;
    GasLineSetup lineSetup;
    int contextRow = -1;
    RunRecorder *recorder;
    TrendsWindow *trends = nullptr;
    QMessageBox *logFailedBox = nullptr;
    RunProgressBar *progressBar;
    // The loop count read at Execute, the length of the run it gives, and the run state last shown.
    int loops = 1;
    qint64 runTotalMs = 0;
    RunEngine::State shownState = RunEngine::State::Idle;
};

#endif // MAINWINDOW_H
