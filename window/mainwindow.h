#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <QVector>

#include "clock.h"
#include "gas.h"
#include "qstars.h"
#include <functional>
#include <memory>

#include "gaslinesetup.h"
#include "parameterdocument.h"
#include "recentfiles.h"
#include "runengine.h"
#include "feedsession.h"
#include "safetyguard.h"
#include "setpointtracker.h"
#include "starsmessage.h"
#include "feedcontrol.h"

struct RecordOptions;
class Condition;
class PastRunsDialog;
class RunProgressBar;
class RunRecorder;
class TrendsWindow;
class Kofloc8500;
class LinkLiveness;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QSessionManager;
class QShowEvent;
class NodeService;
class SafeOnLoss;
struct LossReport;
class QMenu;
class QMessageBox;
#include <QSettings>
class QTimer;

namespace Ui {
class MainWindow;
}

// The application's only window: six flow controller panels, the status panel and the condition
// table, over a FeedSession that runs the table, knows the lines and decides every set-point; the
// window shows what the session says, words each set-point through its line's panel, and saves and
// opens parameter files. Built in two stages: the constructor needs no server;
// initialize() runs once the STARS link is up and starts the panels.
class MainWindow : public QMainWindow, public FeedControl
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    // With its own settings file (--settings), so two rigs on one machine keep apart what each
    // remembers; an empty name means the user's usual settings.
    explicit MainWindow(const QString &settingsFile, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The work behind Save and Open, apart from asking for a name. Each reports its own failure in
    // an "Error" box and returns false; readParameters leaves the table untouched unless the whole
    // file is acceptable.
    bool writeParameters(const QString &path);
    bool readParameters(const QString &path);
    // Opens a file named without the Open dialog (Open Recent, a drop, the command line) through
    // Open's checks: no run going, a regular file, and unsaved edits asked about first.
    bool openParameterFile(const QString &path);
    // A run's table from beside its log, loop count included, through Open's checks; the table then
    // belongs to no file, so the run's record is never saved over.
    bool loadRunTable(const QString &path);

    // What About names: the server and port this window's link goes to, and its node name.
    void setLinkDetails(const QString &host, quint16 port, const QString &node);
    // Counts down the seconds shown under the link's state; tests fire it with start(0).
    QTimer *reconnectCountdown() const { return countdown; }
    // The gas lines as set up; setGasLineSetup stores a new setup and applies it at once (panel
    // tooltips, full-scale limits). False, with the reason, when it could not be stored: it is then
    // in force until the program ends, but not remembered.
    const GasLineSetup &gasLineSetup() const { return lineSetup; }
    bool setGasLineSetup(const GasLineSetup &setup, QString *error = nullptr);
    // Where a window remembers its settings: `file` (INI), or with no file the user's usual settings,
    // which tests point elsewhere with QSettings::setPath.
    static std::unique_ptr<QSettings> openSettings(const QString &file = QString());
    // This window's own settings.
    std::unique_ptr<QSettings> storedSettings() const { return openSettings(settingsFile); }
    // The controller node of a line as set up, and the line of a controller node (without channel).
    QString gasNode(Gas gas) const { return lineSetup.node(gas); }
    bool gasForNode(const QString &node, Gas *gas) const { return lineSetup.gasForNode(node, gas); }

    // The context menu of row `index` (0-based), with the row actions enabled as that row allows.
    // The caller shows and deletes it; the actions act on that row while the menu is open.
    QMenu *createRowMenu(int index);

    // Read-only views of the run engine's state.
    const QTimer *runTimer() const { return engine->rowTimer(); }
    // Index of the row that runs next: the current row's number while a run is on, 0 when idle.
    int currentConditionIndex() const { return engine->currentRow(); }

    // The feed this window shows: the run, the guard, what is known of the lines, the record.
    FeedSession *feedSession() const { return session; }
    // The session's one clock; tests hand in their own, which must outlive the window.
    void setClock(const Clock *clock) { session->setClock(clock); }
    const Clock &clock() const { return session->clock(); }

    // The engine that runs the table and the guard every set-point passes. Whatever adds a way of
    // sending set-points, or knows more about the lines (full-scale limits), goes through these.
    RunEngine *runEngine() const { return session->engine(); }
    SafetyGuard &safetyGuard() { return session->guard(); }
    // What became of each set-point sent, and the gate that holds opening set-points until the link
    // has shown life; tests step their clocks.
    SetPointTracker *setPointTracker() const { return session->tracker(); }
    LinkLiveness *linkLiveness() const { return session->liveness(); }
    // Asks the values of every line again, so none grows stale while nothing changes.
    QTimer *valueRefreshTimer() const { return session->refreshTimer(); }

    // The safe state, for every path that ends with it (Stop, the end of a run, closing, a signal):
    // sends 0 to H2, NO/He, CO/He, C3H6/He and O2/He (those whose controller is there) and returns the
    // id that safeStateReported() carries once every line is confirmed at 0 or has failed, at most
    // SetPointTracker::ConfirmMs later. Nothing sent (no link) is reported the same way, as failed.
    int goToSafeState();
    // The red, persistent indication of lines that did not close; empty when none.
    QString safeStateAlarm() const;

    // The process was asked to end (`name` such as "SIGTERM"). During a run, or with any of H2 … O2
    // flowing, the safe state goes out first and the program ends once it is confirmed or 3 s have
    // passed; the run log's last line says which. Otherwise it ends at once.
    void endBySignal(const QString &name);
    // A session manager's logout: asks as closing does, and cancels the logout if closing is cancelled.
    void commitData(QSessionManager &manager);
    // What commitData decides: whatever closing would ask about (a run, gas the breaker would close,
    // edits not saved) is asked now when the session manager lets Ostrelle ask, and the window closes
    // as it would; false when the operator chose to stay. Without asking, a run ends as on a signal.
    bool endForLogout(bool mayAsk);

    // The trend, the deviation alarms and the run log, and the window that draws the trend.
    RunRecorder *runRecorder() const { return session->recorder(); }
    // Made on first use: a plot nobody opens costs nothing at start-up.
    TrendsWindow *trendsWindow();
    // A past run in a Trends window of its own; null, after saying why, when the file cannot be shown.
    TrendsWindow *openRunLog(const QString &path);
    // File › Past runs…: the list of the log folder's runs, made on first use.
    PastRunsDialog *pastRunsDialog();
    // Where Open and Save As start: the table's own folder, else the one last used, else Documents.
    QString parameterFolder() const;
    void setRecordOptions(const RecordOptions &options);

    // What other STARS nodes may read and do (mainwindowremote.cpp): the buttons' own paths, for a node.
    Progress feedProgress() const override;
    Flows feedSetValues() const override;
    Flows feedPresentValues() const override;
    QStringList feedTable() const override;
    SafeStateOutcome feedSafeState() const override;
    QString feedStop(const QString &node) override;
    QString feedExecute(const QString &node) override;
    QString feedPause(const QString &node) override;
    QString feedResume(const QString &node) override;
    QString feedSetRow(const QString &node, int row, const QStringList &fields) override;
    QString feedSetLoops(const QString &node, int loops) override;
    // The nodes that may drive the run, shown as "Remote control: NODE" while there are any.
    void showRemoteControl(const QStringList &nodes);
    // The node whose allow list Settings > Remote control… edits.
    void setNodeService(NodeService *node) { nodeService = node; }
    // The breaker that closes the gases when Ostrelle's link ends: its state is shown in the status
    // bar, and closing asks it to let go when the flows are to stay. Set once, before the link is up.
    void setSafeOnLoss(SafeOnLoss *breaker);
    SafeOnLoss *safeOnLoss() const { return breaker; }
    // The safe state's lines as Stop sends them, "H2_8500.1 SetSettingValue 0" …: what the breaker holds.
    QStringList safeStateCommands() const;

protected:
    // Closing during a run asks whether to stop it and go to the safe state or leave the flows.
    void closeEvent(QCloseEvent *event) override;
    // The first show fits the window into the screen's free area.
    void showEvent(QShowEvent *event) override;
    // A parameter file dropped on the window opens as if chosen in Open.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

signals:
    void safeStateReported(const SafeStateReport &report);
    void execute();
    void sendMessageToStars(const QString &message);
    void changeSettingValue(const QString &value);
    // The operator asked for a new connection attempt at once.
    void reconnectRequested();
    // What other nodes hear of the run: a row whose set-points went out, the end, an early stop
    // (its keyword first: Operator, Remote <node>, Refused, LinkLost, ErrorReply, Closed).
    void feedRowStarted(int row, int loop);
    void feedFinished();
    void feedStopped(const QString &reason);

public slots:
    // The link is up for the first time: the panels start, and runs are allowed.
    void initialize();
    // The link's state as the client reports it, the wait before the next attempt, and a line the
    // client could not send.
    void showLinkState(QStars::LinkState state, const QString &reason);
    void showReconnectIn(int seconds);
    void messageNotSent(const QString &line);

private slots:
    void showMessage(const QString &message);
    void confirmStart();
    void about();
    // Save writes to the table's own file and asks for a name only when it has none. Both are false
    // when nothing was written.
    bool saveParameter();
    bool saveParameterAs();
    void openParameter();
    void clearRecentFiles();
    // A value in from the link, and the row's time being up: the session's, forwarded.
    void updatePresentValue(const StarsMessage &message);
    void updateSettingValue(const StarsMessage &message);
    void moveToNextContidion();
    void finished();
    void stopRun();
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
    void editRemoteControl();
    void showTrends();
    void askOpenRunLog();
    void showPastRuns();
    void openLogFolder();
    void lineAlarmRaised(Gas gas, const QString &text);
    void lineAlarmCleared(Gas gas, const QString &text);
    void runLogFailed(const QString &reason);
    void togglePause();
    void updateProgress();

private:
    void startSequence();
    // Execute once confirmed, for the button and for a node alike.
    GuardResult startRun();
    // The button's refusal texts for the loop count and for editing a locked row.
    QString loopCountRefusal() const;
    QString lockedRowText(int row) const;
    // Opens a box now, or, while a node's request is being answered, once the answer has left.
    void showWhenFree(const std::function<void()> &show);
    // A box that tells of something the link or a controller did. It opens without an event loop of
    // its own, since such news comes from inside the link's handlers: a box waiting there would run
    // the link's next events (a new login among them) under the handler that is still unwinding.
    void showReport(QMessageBox::Icon icon, const QString &title, const QString &text);
    // A critical box "Error" with `text`, and the cause under it when there is one.
    void showError(const QString &text, const QString &cause = QString());
    void markValuesStale();
    void applyGasLineSetup();
    // Why the lines may not move to the controllers `next` names now, or an empty text.
    QString controllerChangeRefusal(const GasLineSetup &next) const;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The row an edit acts on, or -1 (with a note in the status bar) when there is none.
    int editedRow();
    // Whether rows first..last (0-based, inclusive) may be changed; says why not in the status bar.
    bool rowsEditable(int first, int last);
    QVector<QStringList> tableRows() const;
    void setTableRows(const QVector<QStringList> &rows);
    // The rows and loop count of a parameter file into the table; says why not in a box.
    bool readTable(const QString &path);

    // The run: the table as the guard reads it, and what the engine asks for.
    QVector<PlanRow> plan() const;
    int loopCount() const;
    void refuseLoopCount();
    QString runSummary() const;
    QStringList tableLines() const;
    void showRow(int row);
    void highlightRow(int row, bool paused);
    void showRefusal(const GuardResult &result);
    void showSafeStateConfirmed(const QString &status);
    void showSafeStateAlarm(const QString &text);
    // The session's news of a line, on its panel.
    void showPresentValue(Gas gas, double value);
    void showSettingValue(Gas gas, double value);
    void showUnexpectedSettingValue(const QString &text);
    void refuseTypedValue(const QString &text);
    void askCloseAfterSafeState(const SafeStateReport &report);
    void runStateChanged(RunEngine::State state);
    void runRowStarted();
    void runStopped(RunEngine::StopReason reason, int row, const QString &message, const QString &keyword,
                    const QString &where);

    void loadEndAction();
    void saveEndAction();
    // Inside the screen's free area, at its left edge: the table scrolls rather than the status bar
    // falling off a small screen, and Trends finds room on the right.
    void fitOnScreen();

    // The table as a document: its file in the title, the modified marker, the question before
    // unsaved edits would go, and Open Recent.
    bool maybeSave();
    void setCurrentFile(const QString &path);
    void updateModified();
    void openRecentFile(const QString &path);
    void openDroppedFiles(const QList<QUrl> &urls);
    void updateRecentMenu();
    bool runBlocksOpening();
    // Closing and the breaker: which of H2 … O2/He it would close if Ostrelle ended now, and the close
    // that waits for its "resetcmd" to be confirmed.
    QStringList linesTheBreakerWouldClose() const;
    bool breakerMayHoldList() const;
    void closeWhenDisarmed(bool ok, const QString &why);
    void showSafeOnLoss();
    void showLossReport(const LossReport &report);

    Ui::MainWindow *ui;
    FeedSession *session;
    // The session's engine and recorder, which the view reads.
    RunEngine *engine;
    RunRecorder *recorder;
    QMessageBox *confirmBox;
    QMessageBox *finishedBox;
    QVector<Condition *> conditionList;
    QVector<Kofloc8500 *> kofloc8500List;
    QTimer *countdown;
    int secondsToReconnect = 0;
    QStars::LinkState shownLinkState = QStars::LinkState::Idle;
    QString linkHost;
    quint16 linkPort = 0;
    QString linkNode;
    GasLineSetup lineSetup;
    QString settingsFile;
    int contextRow = -1;
    TrendsWindow *trends = nullptr;
    PastRunsDialog *pastRuns = nullptr;
    QMessageBox *logFailedBox = nullptr;
    RunProgressBar *progressBar;
    // The loop count read at Execute, and the run state last shown.
    int loops = 1;
    RunEngine::State shownState = RunEngine::State::Idle;
    ParameterDocument document;
    RecentFiles recent;
    QLabel *remoteLabel = nullptr;
    NodeService *nodeService = nullptr;

    QLabel *alarmLabel;
    QMessageBox *alarmBox = nullptr;
    // Closing's safe state was not confirmed, and the question what to do next is about to open.
    bool closeQuestionDue = false;
    // One box for the set values found after a loss, each line's report a paragraph, while it is open.
    QMessageBox *unexpectedBox = nullptr;
    QStringList unexpectedReports;
    static constexpr int maxUnexpectedReports = 12;
    // Ending on a signal: its name. Once closing is approved, the next close is accepted.
    QString endingSignal;
    bool closeApproved = false;
    bool placed = false;

    SafeOnLoss *breaker = nullptr;
    QLabel *safeOnLossLabel = nullptr;
    QMessageBox *lossBox = nullptr;
    // A close waiting for the breaker: with the flows left as they are, or with nothing flowing.
    enum class PendingClose { None, LeaveFlows, NothingFlowing };
    PendingClose pendingClose = PendingClose::None;
    // The link went while the breaker was armed: the run's stop box says the gases are being closed.
    bool breakerFired = false;
};

#endif // MAINWINDOW_H
