#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QEventLoop>
#include <QSessionManager>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <cmath>

#include "compositiondialog.h"
#include "condition.h"
#include "conditionpanel.h"
#include "gascolour.h"
#include "gaslinesdialog.h"
#include "kofloc8500.h"
#include "linkliveness.h"
#include "recordoptions.h"
#include "parameterfile.h"
#include "pastrunsdialog.h"
#include "rowediting.h"
#include "runprogress.h"
#include "runprogressbar.h"
#include "runlogfile.h"
#include "runrecorder.h"
#include "safeonloss.h"
#include "statuspanel.h"
#include "trendswindow.h"
#include "version.h"

// The icon lives in the static library; without this call the linker may drop it, and
// Q_INIT_RESOURCE must be used outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

QString parameterFilter()
{
    return MainWindow::tr("Parameters (*.par *.dat)");
}

const QString lastFolderKey = QStringLiteral("files/lastFolder");

// Green runs, amber waits: the run state's words and the running row say the same in colour.
const QColor runningColour(0x1b, 0x7a, 0x1b);
const QColor pausedColour(0xa8, 0x62, 0x00);
const QColor runningRowColour(0xc8, 0xf0, 0xc0);
const QColor pausedRowColour(0xff, 0xe2, 0x9a);

const QString endActionKey = QStringLiteral("run/endAction");

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : MainWindow(QString(), parent)
{
}

MainWindow::MainWindow(const QString &settingsFile, QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , settingsFile(settingsFile)
{
    initResources();
    ui->setupUi(this);

    confirmBox = new QMessageBox();
    finishedBox = new QMessageBox();

    session = new FeedSession(&lineSetup, this);
    engine = session->engine();
    recorder = session->recorder();
    connect(engine, &RunEngine::stateChanged, this, &MainWindow::runStateChanged);
    connect(engine, &RunEngine::rowStarted, this, &MainWindow::runRowStarted);
    connect(session, &FeedSession::runStopped, this, &MainWindow::runStopped);
    connect(engine, &RunEngine::finished, this, &MainWindow::finished);
    // The run's copy of the table carries the run's loop count: the run can be repeated from its files.
    session->setTableLines([this] { return ParameterFile::lines(tableRows(), engine->loops()); });

    connect(session, &FeedSession::safeStateReported, this, &MainWindow::safeStateReported);
    connect(session, &FeedSession::safeStateConfirmed, this, &MainWindow::showSafeStateConfirmed);
    connect(session, &FeedSession::safeStateNotConfirmed, this, [this](const QString &status, const QString &alarm) {
        showMessage(status);
        showSafeStateAlarm(alarm);
    });
    // The last answer often arrives as a line from the link: the question that follows waits for the
    // handler reading it to return before it opens with its own event loop.
    connect(session, &FeedSession::closeSafeStateSettled, this, [this](const SafeStateReport &report) {
        if (report.confirmed()) {
            askCloseAfterSafeState(report); // closes; asks nothing
            return;
        }
        closeQuestionDue = true;
        QTimer::singleShot(0, this, [this, report] {
            closeQuestionDue = false;
            askCloseAfterSafeState(report);
        });
    });
    connect(session, &FeedSession::signalSafeStateSettled, this, [this](bool confirmed) {
        closeApproved = true;
        QCoreApplication::exit(confirmed ? 0 : 1);
    });

    connect(ui->actionSave, &QAction::triggered, this, &MainWindow::saveParameter);
    connect(ui->actionSaveAs, &QAction::triggered, this, &MainWindow::saveParameterAs);
    connect(ui->actionOpen, &QAction::triggered, this, &MainWindow::openParameter);
    // Stop works at any time, before the link is up too: it then says that nothing could be sent.
    connect(ui->actionStop, &QAction::triggered, this, &MainWindow::stopRun);

    auto *endGroup = new QActionGroup(this);
    endGroup->addAction(ui->actionEndHold);
    endGroup->addAction(ui->actionEndSafe);
    loadEndAction();
    connect(endGroup, &QActionGroup::triggered, this, &MainWindow::saveEndAction);

    // Quit and About need no server; Execute waits for the link (see showLinkState).
    connect(ui->actionQuit, &QAction::triggered, this, &MainWindow::close);
    connect(ui->actionAbout, &QAction::triggered, this, &MainWindow::about);
    ui->actionExecute->setEnabled(false);
    ui->actionReconnect->setEnabled(false);
    connect(ui->actionReconnect, &QAction::triggered, this, &MainWindow::reconnectRequested);
    countdown = new QTimer(this);
    countdown->setInterval(1000);
    connect(countdown, &QTimer::timeout, this, &MainWindow::countDown);

    // Filled here rather than on connection, so Save and Open work on the real table while the
    // STARS link is still down.
    conditionList = {ui->condition_01, ui->condition_02, ui->condition_03, ui->condition_04,
                     ui->condition_05, ui->condition_06, ui->condition_07, ui->condition_08,
                     ui->condition_09, ui->condition_10, ui->condition_11, ui->condition_12,
                     ui->condition_13, ui->condition_14, ui->condition_15};
    kofloc8500List = {ui->H2, ui->NO, ui->CO, ui->C3H6, ui->O2, ui->He};

    connect(recorder, &RunRecorder::alarmRaised, this, &MainWindow::lineAlarmRaised);
    connect(recorder, &RunRecorder::alarmCleared, this, &MainWindow::lineAlarmCleared);
    connect(recorder, &RunRecorder::logFailed, this, &MainWindow::runLogFailed);
    connect(ui->actionTrends, &QAction::triggered, this, &MainWindow::showTrends);
    connect(ui->actionOpenRunLog, &QAction::triggered, this, &MainWindow::askOpenRunLog);
    connect(ui->actionPastRuns, &QAction::triggered, this, &MainWindow::showPastRuns);
    connect(ui->actionOpenLogFolder, &QAction::triggered, this, &MainWindow::openLogFolder);
    for (int i = 0; i < GasCount; ++i)
        kofloc8500List.at(i)->setGasColour(gasColour(gasAt(i)));
    connect(session, &FeedSession::presentValueChanged, this, &MainWindow::showPresentValue);
    connect(session, &FeedSession::settingValueChanged, this, &MainWindow::showSettingValue);
    connect(session, &FeedSession::presentValueUnknown, this,
            [this](Gas gas, const QString &why) { kofloc8500List.at(gasIndex(gas))->markPresentValueUnknown(why); });
    connect(session, &FeedSession::settingValueUnknown, this,
            [this](Gas gas, const QString &why) { kofloc8500List.at(gasIndex(gas))->markSettingValueUnknown(why); });
    connect(session, &FeedSession::settingValueStale, this,
            [this](Gas gas) { kofloc8500List.at(gasIndex(gas))->markSettingValueStale(); });
    connect(session, &FeedSession::controllerOnline, this, [this](Gas gas) { kofloc8500List.at(gasIndex(gas))->setOnline(); });
    connect(session, &FeedSession::controllerOffline, this,
            [this](Gas gas, const QString &reason) { kofloc8500List.at(gasIndex(gas))->setOffline(reason); });
    connect(session, &FeedSession::valuesStale, this, &MainWindow::markValuesStale);
    connect(session, &FeedSession::notice, this, &MainWindow::showMessage);
    connect(session, &FeedSession::typedValueNotSent, this, &MainWindow::refuseTypedValue);
    connect(session, &FeedSession::unexpectedSettingValue, this, &MainWindow::showUnexpectedSettingValue);

    // After the session has sent and recorded the row.
    connect(engine, &RunEngine::setPointsDue, this, &MainWindow::showRow);
    connect(ui->actionPause, &QAction::triggered, this, &MainWindow::togglePause);
    ui->actionPause->setEnabled(false);
    progressBar = new RunProgressBar(this);
    progressBar->setObjectName(QStringLiteral("runProgress"));
    ui->statusBar->addPermanentWidget(progressBar);
    // A line that did not close stays in view, in red, until a safe state is confirmed.
    alarmLabel = new QLabel(this);
    alarmLabel->setObjectName(QStringLiteral("safeStateAlarm"));
    alarmLabel->setStyleSheet(QStringLiteral("QLabel { background: #d02020; color: white; font-weight: bold; padding: 2px 6px; }"));
    alarmLabel->hide();
    ui->statusBar->addPermanentWidget(alarmLabel);
    connect(recorder, &RunRecorder::ticked, this, &MainWindow::updateProgress);
    // A value typed into a panel and confirmed goes into the log as a manual set.
    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        connect(kofloc8500List.at(i), qOverload<const QString &>(&Kofloc8500::changeSettingValue), this,
                [this, gas](const QString &value) {
                    session->recordManualSet(gas, value);
                });
        connect(kofloc8500List.at(i), &Kofloc8500::notice, this, &MainWindow::showMessage);
    }

    // A right click anywhere on a row, its fields included, brings up the row menu.
    for (Condition *row : qAsConst(conditionList)) {
        row->installEventFilter(this);
        for (QWidget *child : row->findChildren<QWidget *>())
            child->installEventFilter(this);
    }
    connect(ui->actionInsertRow, &QAction::triggered, this, &MainWindow::insertRow);
    connect(ui->actionDeleteRow, &QAction::triggered, this, &MainWindow::deleteRow);
    connect(ui->actionMoveRowUp, &QAction::triggered, this, &MainWindow::moveRowUp);
    connect(ui->actionMoveRowDown, &QAction::triggered, this, &MainWindow::moveRowDown);
    connect(ui->actionClearRow, &QAction::triggered, this, &MainWindow::clearRow);
    connect(ui->actionCopyRow, &QAction::triggered, this, &MainWindow::copyRow);
    connect(ui->actionPasteRow, &QAction::triggered, this, &MainWindow::pasteRow);
    connect(ui->actionFillFromComposition, &QAction::triggered, this, &MainWindow::fillRowFromComposition);
    connect(ui->actionGasLines, &QAction::triggered, this, &MainWindow::editGasLines);
    connect(ui->actionRemoteControl, &QAction::triggered, this, &MainWindow::editRemoteControl);

    // The line setup needs no server: panels show it, with their controllers, and limits hold from
    // the start.
    const QStringList notes = lineSetup.load(*storedSettings());
    applyGasLineSetup();
    if (!notes.isEmpty())
        showMessage(notes.join(QLatin1Char(' ')));

    // Named from the start: a panel reading "Gas" while the link is down tells the operator nothing.
    ui->H2->setGasName(tr("H<sub>2</sub>"));
    ui->NO->setGasName(tr("NO/He"));
    ui->CO->setGasName(tr("CO/He"));
    ui->C3H6->setGasName(tr("C<sub>3</sub>H<sub>6</sub>/He"));
    ui->O2->setGasName(tr("O<sub>2</sub>/He"));
    ui->He->setGasName(tr("He"));

    // The table as a document: a new window holds an unsaved table, modified once it differs from
    // how it started. A file dragged over a field belongs to the window, or the field would take its
    // name as text.
    for (Condition *row : qAsConst(conditionList))
        connect(row, &Condition::edited, this, &MainWindow::updateModified);
    connect(ui->ConditionView, &ConditionPanel::loopTextChanged, this, [this](const QString &before, const QString &after) {
        document.loopTextChanged(before, after);
        updateModified();
    });
    setAcceptDrops(true);
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        edit->installEventFilter(this);
    recent.load(*storedSettings());
    updateRecentMenu();
    setCurrentFile(QString());
}

MainWindow::~MainWindow()
{
    delete confirmBox;
    delete finishedBox;
    delete ui;
}

void MainWindow::initialize()
{
    showLinkState(QStars::LinkState::Connected, QString());

    confirmBox->setText(tr("Are you ready?"));
    confirmBox->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    confirmBox->setDefaultButton(QMessageBox::Cancel);
    confirmBox->setFont(QFont(QStringLiteral("Arial"), 12));
    // Wide enough that the run's summary under the question reads as one or two lines, not a column.
    confirmBox->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: 340px; }"));

    finishedBox->setText(tr("Finished!"));
    finishedBox->setStandardButtons(QMessageBox::Ok);
    finishedBox->setFont(QFont(QStringLiteral("Arial"), 12));

    // Unique, like every connection made here: a second start-up must not make one action or line count twice.
    connect(ui->actionExecute, &QAction::triggered, this, &MainWindow::confirmStart, Qt::UniqueConnection);

    // The guard and the session's way out before Enter works: a value typed into a panel must never
    // leave unchecked, nor by any other way.
    for (int i = 0; i < kofloc8500List.size(); ++i) {
        Kofloc8500 *panel = kofloc8500List.at(i);
        const Gas gas = gasAt(i);
        panel->setSetPointGuard([this, gas](double value) { return session->checkTyped(gas, value); });
        panel->setSendGate([this, gas](double value, std::function<void()> after) { session->sendTyped(gas, value, after); });
        connect(panel, &Kofloc8500::sendMessageToStars, this, &MainWindow::sendMessageToStars, Qt::UniqueConnection);
        panel->initialize();
    }
    // The start-up lines of every controller.
    session->linkUp();
}

void MainWindow::setLinkDetails(const QString &host, quint16 port, const QString &node)
{
    linkHost = host;
    linkPort = port;
    linkNode = node;
}

void MainWindow::showLinkState(QStars::LinkState state, const QString &reason)
{
    StatusPanel::Tone tone = StatusPanel::Tone::Bad;
    QString text;
    switch (state) {
    case QStars::LinkState::Idle:
        text = tr("Unknown");
        tone = StatusPanel::Tone::Plain;
        break;
    case QStars::LinkState::Connecting:
        text = tr("Connecting");
        tone = StatusPanel::Tone::Waiting;
        break;
    case QStars::LinkState::Connected:
        text = tr("Connected");
        tone = StatusPanel::Tone::Good;
        break;
    case QStars::LinkState::KeyRefused:
        text = tr("Key refused");
        break;
    case QStars::LinkState::Unreachable:
        text = tr("Unreachable");
        break;
    case QStars::LinkState::NoAnswer:
        text = tr("No answer");
        break;
    case QStars::LinkState::Disconnected:
        text = tr("Disconnected");
        break;
    }
    shownLinkState = state;
    ui->StatusView->setStarsState(text, tone, reason);
    countdown->stop();
    ui->StatusView->setStarsRetry(QString());
    ui->actionReconnect->setEnabled(false);
    ui->actionExecute->setEnabled(state == QStars::LinkState::Connected);
    if (state != QStars::LinkState::Connected && state != QStars::LinkState::Connecting)
        markValuesStale();
    if (!reason.isEmpty())
        showMessage(reason);
    else if (state == QStars::LinkState::Connected)
        ui->statusBar->clearMessage(); // the cause of the last failure is past
}

void MainWindow::showReconnectIn(int seconds)
{
    // A box opened while the link was being lost holds its signals up; by the time the wait arrives the
    // link may be back, and a countdown under "Connected" would be wrong.
    if (shownLinkState == QStars::LinkState::Connected || shownLinkState == QStars::LinkState::Connecting)
        return;
    secondsToReconnect = seconds;
    ui->StatusView->setStarsRetry(tr("Reconnecting in %1 s").arg(seconds));
    ui->actionReconnect->setEnabled(true);
    countdown->start();
}

void MainWindow::countDown()
{
    if (secondsToReconnect > 1)
        --secondsToReconnect;
    // The attempt itself ends the wait; the line never reads 0.
    if (secondsToReconnect <= 1)
        countdown->stop();
    ui->StatusView->setStarsRetry(tr("Reconnecting in %1 s").arg(secondsToReconnect));
}

void MainWindow::markValuesStale()
{
    for (Kofloc8500 *panel : qAsConst(kofloc8500List))
        panel->markStale();
}

void MainWindow::messageNotSent(const QString &line)
{
    // A question lost costs nothing (the fields already show stale), and it must not hide the line that
    // mattered, such as the set-point it followed.
    if (line.section(QLatin1Char(' '), 1, 1).startsWith(QLatin1String("Get")))
        return;
    showMessage(tr("Not sent, the STARS link is down: %1").arg(line));
}

void MainWindow::setRecordOptions(const RecordOptions &options)
{
    recorder->setOptions(options);
}

TrendsWindow *MainWindow::trendsWindow()
{
    if (!trends) {
        trends = new TrendsWindow(&recorder->trend(), this);
        trends->setSaveFolder(recorder->log().folder());
    }
    return trends;
}

void MainWindow::showTrends()
{
    TrendsWindow *window = trendsWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

void MainWindow::askOpenRunLog()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open run log"), recorder->log().folder(),
                                                      tr("Run logs (*.csv)"));
    if (!path.isEmpty())
        openRunLog(path);
}

TrendsWindow *MainWindow::openRunLog(const QString &path)
{
    auto store = std::make_unique<TrendStore>();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const RunLogFile::Result read = RunLogFile::read(path, store.get());
    QGuiApplication::restoreOverrideCursor();
    const QString name = QFileInfo(path).fileName();
    if (!read.ok) {
        QMessageBox::warning(this, tr("Open run log"), tr("Cannot show %1:\n%2").arg(name, read.error));
        return nullptr;
    }
    // A window per run, gone with its store when closed.
    auto *window = new TrendsWindow(std::move(store), name, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setSaveFolder(QFileInfo(path).path());
    window->setNote(read.note);
    if (!read.note.isEmpty())
        showMessage(name + QStringLiteral(": ") + read.note);
    window->show();
    return window;
}

PastRunsDialog *MainWindow::pastRunsDialog()
{
    if (!pastRuns) {
        pastRuns = new PastRunsDialog(this);
        pastRuns->setObjectName(QStringLiteral("pastRuns"));
        connect(pastRuns, &PastRunsDialog::openPlotRequested, this, &MainWindow::openRunLog);
        connect(pastRuns, &PastRunsDialog::loadTableRequested, this, &MainWindow::loadRunTable);
        connect(pastRuns, &PastRunsDialog::openFolderRequested, this, &MainWindow::openLogFolder);
    }
    return pastRuns;
}

void MainWindow::showPastRuns()
{
    PastRunsDialog *dialog = pastRunsDialog();
    // Read again at every showing: runs end, and logs are copied in or away, while it is closed.
    dialog->list(recorder->log().folder(), recorder->log().isOpen() ? recorder->log().filePath() : QString());
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void MainWindow::openLogFolder()
{
    const QString folder = recorder->log().folder();
    // Made if no run has written it yet, so the file manager opens on the folder the next run uses.
    if (!QDir().mkpath(folder) || !QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        const QString text = tr("Cannot show the log folder %1.").arg(QDir::toNativeSeparators(folder));
        showMessage(text);
        QMessageBox::warning(this, tr("Open log folder"), text);
    }
}

void MainWindow::lineAlarmRaised(Gas gas, const QString &text)
{
    kofloc8500List.at(gasIndex(gas))->setAlarm(true);
    showMessage(text);
}

void MainWindow::lineAlarmCleared(Gas gas, const QString &text)
{
    kofloc8500List.at(gasIndex(gas))->setAlarm(false);
    showMessage(text);
}

// Shown at once but without waiting for an answer: the run, and the gas, go on whatever the log does.
void MainWindow::runLogFailed(const QString &reason)
{
    ui->statusBar->showMessage(reason.section(QLatin1Char('\n'), 0, 0) + QLatin1Char(' ')
                                   + tr("The run goes on without a record."), 10000);
    if (!logFailedBox) {
        logFailedBox = new QMessageBox(QMessageBox::Warning, tr("Run log"), QString(), QMessageBox::Ok, this);
        logFailedBox->setModal(false);
    }
    logFailedBox->setText(reason);
    logFailedBox->show();
}

void MainWindow::showMessage(const QString &message)
{
    ui->statusBar->showMessage(message, 10000);
}

void MainWindow::confirmStart()
{
    // The box has its own event loop: rows go on advancing and runs can end while it is open. Ok
    // applies to what the operator saw when asked, or to nothing.
    const quint64 asked = engine->revision();
    const bool wasActive = engine->isActive();
    if (!wasActive) {
        // Read now, once: what the operator confirms is what runs.
        if (!ui->ConditionView->loopCount(&loops)) {
            refuseLoopCount();
            return;
        }
        QString summary = runSummary();
        // Execute stays allowed, but whoever starts a run knows whether Ostrelle's end closes it.
        if (breaker && !breaker->isArmed())
            summary += (summary.isEmpty() ? QString() : QStringLiteral("\n\n")) + breaker->text() + QLatin1Char('\n')
                       + breaker->toolTip();
        confirmBox->setInformativeText(summary);
    } else {
        confirmBox->setInformativeText(tr("A run is going on: Ok ends row %1 now and starts the next row.")
                                           .arg(engine->currentRow()));
    }
    // A refusal answered the last question; beside this one it would read as the answer to it.
    const QString shown = ui->statusBar->currentMessage();
    if (shown == tr("Operation does NOT start.") || shown == tr("DANGEROUS! YOU CANNOT MIX H2 AND O2!"))
        ui->statusBar->clearMessage();
    // The box is kept between questions, and the button clicked last time keeps the focus: without
    // this, a Return after an earlier Ok would start a run (or skip a row) unasked.
    confirmBox->setDefaultButton(QMessageBox::Cancel);
    if (QAbstractButton *cancel = confirmBox->button(QMessageBox::Cancel))
        cancel->setFocus();
    if (confirmBox->exec() != QMessageBox::Ok) {
        showMessage(tr("Operation does NOT start."));
        return;
    }
    if (engine->revision() != asked) {
        QString text;
        if (!wasActive && engine->isActive())
            text = tr("A run started while \"Are you ready?\" was open. Nothing more was started.");
        else if (wasActive && !engine->isActive())
            text = tr("The run ended while \"Are you ready?\" was open. Nothing was started: press Execute "
                      "again to start a new run.");
        else if (engine->isActive())
            text = tr("The run moved on to row %1 while \"Are you ready?\" was open. No row was skipped: "
                      "press Execute again to skip row %1.")
                       .arg(engine->currentRow());
        else
            text = tr("A run started and ended while \"Are you ready?\" was open. Nothing was started.");
        showMessage(tr("Operation does NOT start."));
        QMessageBox::warning(this, tr("Nothing started"), text);
        return;
    }
    if (wasActive) {
        // Execute during a run skips to the next row.
        const GuardResult skipped = session->skip();
        if (!skipped.ok()) {
            showMessage(tr("No row was skipped."));
            QMessageBox::warning(this, tr("No row was skipped"), skipped.message);
        }
    } else {
        startSequence();
    }
}

void MainWindow::about()
{
    QString text = tr("Ostrelle %1\nQt %2\nSTARS server: %3, port %4\nNode: %5")
                       .arg(QStringLiteral(OSTRELLE_VERSION), QString::fromLatin1(qVersion()), linkHost,
                            QString::number(linkPort), linkNode);
    text += QLatin1Char('\n') + tr("Run logs: %1").arg(QDir::toNativeSeparators(recorder->log().folder()));
    if (breaker)
        text += QLatin1Char('\n') + breaker->text() + QLatin1Char('\n') + breaker->toolTip();
    QMessageBox::about(this, tr("About Ostrelle"), text);
}

bool MainWindow::saveParameter()
{
    return document.path().isEmpty() ? saveParameterAs() : writeParameters(document.path());
}

QString MainWindow::parameterFolder() const
{
    if (!document.path().isEmpty())
        return QFileInfo(document.path()).path();
    const QString last = storedSettings()->value(lastFolderKey).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    // Not the folder Ostrelle runs in, where its key file lies (a file dialog falls back to it for a
    // folder that is not there).
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

bool MainWindow::saveParameterAs()
{
    // A name to start from, in a folder: a folder alone would be offered as the file's name.
    const QString start = document.path().isEmpty() ? QDir(parameterFolder()).filePath(tr("parameters.par"))
                                                    : document.path();
    const QString path = QFileDialog::getSaveFileName(this, tr("Save parameters"), start, parameterFilter());
    return !path.isEmpty() && writeParameters(path);
}

void MainWindow::openParameter()
{
    if (runBlocksOpening() || !maybeSave())
        return;
    const QString path = QFileDialog::getOpenFileName(this, tr("Import parameters"), parameterFolder(), parameterFilter());
    if (path.isEmpty())
        return;
    readParameters(path);
}

bool MainWindow::runBlocksOpening()
{
    if (!engine->isActive())
        return false;
    QMessageBox::warning(this, tr("Open Parameters"), tr("Stop the run before opening a parameter file."));
    return true;
}

bool MainWindow::openParameterFile(const QString &path)
{
    if (runBlocksOpening())
        return false;
    // Refused before the question: nobody should save or discard for a file that cannot be read.
    const QString refusal = ParameterDocument::openRefusal(path);
    if (!refusal.isEmpty()) {
        showError(tr("Could not open file."), refusal);
        return false;
    }
    return maybeSave() && readParameters(path);
}

// Save / Discard / Cancel while the table differs from its file. Discard loses nothing by itself: the
// table changes only once what follows (a file read) has succeeded.
bool MainWindow::maybeSave()
{
    if (!document.isModified(tableRows()))
        return true;
    const QString name = document.fileName();
    QMessageBox box(QMessageBox::Question, tr("Ostrelle"),
                    name.isEmpty() ? tr("Save changes to the table?") : tr("Save changes to %1?").arg(name),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Save:
        return saveParameter();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void MainWindow::setCurrentFile(const QString &path)
{
    document.setSaved(path, tableRows());
    setWindowFilePath(document.path());
    setWindowTitle(path.isEmpty() ? tr("Ostrelle[*]") : tr("%1[*] — Ostrelle").arg(document.fileName()));
    updateModified();
    if (path.isEmpty())
        return;
    // Read again first: another Ostrelle may have opened files since, and its list counts too.
    const std::unique_ptr<QSettings> stored = storedSettings();
    stored->setValue(lastFolderKey, QFileInfo(document.path()).path());
    recent.load(*stored);
    if (recent.add(path))
        recent.save(*stored);
    updateRecentMenu();
}

void MainWindow::updateModified()
{
    setWindowModified(document.isModified(tableRows()));
}

void MainWindow::openRecentFile(const QString &path)
{
    if (QFileInfo::exists(path)) {
        openParameterFile(path);
        return;
    }
    const std::unique_ptr<QSettings> stored = storedSettings();
    recent.load(*stored);
    recent.remove(path);
    recent.save(*stored);
    updateRecentMenu();
    showMessage(tr("%1 is gone; it was taken off Open Recent.").arg(QDir::toNativeSeparators(path)));
}

void MainWindow::clearRecentFiles()
{
    recent.clear();
    recent.save(*storedSettings());
    updateRecentMenu();
}

void MainWindow::updateRecentMenu()
{
    QMenu *menu = ui->menu_OpenRecent;
    menu->clear();
    const QStringList files = recent.files();
    const QStringList labels = recent.labels();
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files.at(i);
        QString label = labels.at(i);
        QAction *action = menu->addAction(tr("&%1 %2").arg(i + 1).arg(label.replace(QLatin1Char('&'), QStringLiteral("&&"))));
        action->setObjectName(QStringLiteral("actionRecent%1").arg(i + 1));
        action->setStatusTip(QDir::toNativeSeparators(path));
        connect(action, &QAction::triggered, this, [this, path] { openRecentFile(path); });
    }
    menu->addSeparator();
    QAction *clear = menu->addAction(tr("Clear Menu"), this, &MainWindow::clearRecentFiles);
    clear->setObjectName(QStringLiteral("actionClearRecent"));
    menu->setEnabled(!files.isEmpty());
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Every file drop is taken, so that one that cannot be opened is refused with its reason rather
    // than ignored.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    // Once the drop has returned: the program the file came from waits for it, and no box may hold it.
    const QList<QUrl> urls = event->mimeData()->urls();
    QMetaObject::invokeMethod(this, [this, urls] { openDroppedFiles(urls); }, Qt::QueuedConnection);
}

void MainWindow::openDroppedFiles(const QList<QUrl> &urls)
{
    if (runBlocksOpening())
        return;
    QString path;
    QString why;
    if (!ParameterDocument::droppedFile(urls, &path, &why)) {
        QMessageBox::warning(this, tr("Open Parameters"), why);
        return;
    }
    openParameterFile(path);
}

bool MainWindow::writeParameters(const QString &path)
{
    // The count as set up goes with the table; a count Execute would refuse is left out of the file.
    int count = 1;
    if (!ui->ConditionView->loopCount(&count))
        count = 1;
    const ParameterFile::Result written = ParameterFile::write(path, tableRows(), count);
    if (!written.ok()) {
        showError(written.text, written.cause);
        return false;
    }
    setCurrentFile(path);
    return true;
}

bool MainWindow::readParameters(const QString &path)
{
    if (!readTable(path))
        return false;
    setCurrentFile(path);
    return true;
}

bool MainWindow::loadRunTable(const QString &path)
{
    if (runBlocksOpening())
        return false;
    const QString refusal = ParameterDocument::openRefusal(path);
    if (!refusal.isEmpty()) {
        showError(tr("Could not open file."), refusal);
        return false;
    }
    if (!maybeSave() || !readTable(path))
        return false;
    // The run's record stays as it was written: the table taken from it belongs to no file, and Save
    // asks for a name.
    setCurrentFile(QString());
    showMessage(tr("The table of %1 is loaded, with its loop count; Save asks for a name.")
                    .arg(QFileInfo(path).fileName()));
    return true;
}

bool MainWindow::readTable(const QString &path)
{
    // The rows are locked during a run because the run sends what they showed when it was checked.
    if (engine->isActive()) {
        showError(tr("Stop the run before opening a parameter file."));
        return false;
    }
    QVector<QStringList> rows;
    int count = 0;
    const ParameterFile::Result read = ParameterFile::read(path, &rows, &count);
    if (!read.ok()) {
        showError(read.text, read.cause);
        return false;
    }
    for (int i = 0; i < rows.size(); ++i)
        conditionList.at(i)->setParameters(rows.at(i));
    ui->ConditionView->setLoopCount(count);
    return true;
}

void MainWindow::showReport(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::showError(const QString &text, const QString &cause)
{
    QMessageBox box(QMessageBox::Critical, tr("Error"), text, QMessageBox::Ok, this);
    box.setInformativeText(cause);
    box.exec();
}

void MainWindow::startSequence()
{
    const GuardResult checked = startRun();
    if (!checked.ok())
        showRefusal(checked);
}

GuardResult MainWindow::startRun()
{
    return session->startRun(plan(), loopCount());
}

void MainWindow::moveToNextContidion()
{
    engine->advance();
}

void MainWindow::finished()
{
    // The session has recorded the end already: the log does not wait for the box.
    emit feedFinished();
    showMessage(tr("Finished!"));
    showWhenFree([this] { finishedBox->exec(); });
}

void MainWindow::stopRun()
{
    session->stop();
}

QVector<PlanRow> MainWindow::plan() const
{
    QVector<PlanRow> rows;
    for (int i = 0; i < conditionList.size(); ++i) {
        rows << PlanRow::fromParameters(i + 1, conditionList.at(i)->getParameters());
    }
    return rows;
}

int MainWindow::loopCount() const
{
    return loops;
}

QString MainWindow::loopCountRefusal() const
{
    return tr("Loop(s) must be a whole number from 1 to %1, not \"%2\". Nothing was started.")
        .arg(ConditionPanel::maxLoops)
        .arg(ui->ConditionView->loopText());
}

void MainWindow::refuseLoopCount()
{
    showMessage(tr("Operation does NOT start."));
    QMessageBox::warning(this, tr("Operation does NOT start"), loopCountRefusal());
    if (auto *field = ui->ConditionView->findChild<QLineEdit *>(QStringLiteral("lineEdit"))) {
        field->setFocus();
        field->selectAll();
    }
}

// Rows, loops, time and end, as far as the table allows a run; nothing when it would be refused (the
// refusal itself follows Ok).
QString MainWindow::runSummary() const
{
    return session->startSummary(plan(), loops);
}

QStringList MainWindow::tableLines() const
{
    return ParameterFile::lines(tableRows());
}

void MainWindow::togglePause()
{
    if (engine->state() == RunEngine::State::Running)
        session->pause();
    else if (engine->state() == RunEngine::State::Paused)
        session->resume();
}

void MainWindow::showRow(int row)
{
    highlightRow(row, false);
    // The row being run stays in sight on a screen too low for the whole table.
    if (row >= 1 && row <= conditionList.size())
        ui->tableScroll->ensureWidgetVisible(conditionList.at(row - 1), 0, 0);
    updateProgress();
    emit feedRowStarted(row, engine->loop());
}

// The running row stands out from across the room: green while it runs, amber while it waits.
void MainWindow::highlightRow(int row, bool paused)
{
    for (int i = 0; i < conditionList.size(); ++i) {
        Condition *condition = conditionList.at(i);
        if (i + 1 == row) {
            const QColor colour = paused ? pausedRowColour : runningRowColour;
            QPalette palette = condition->palette();
            palette.setColor(QPalette::Window, colour);
            palette.setColor(QPalette::Base, colour);
            condition->setAutoFillBackground(true);
            condition->setPalette(palette);
            condition->setProperty("runHighlight", paused ? QStringLiteral("paused") : QStringLiteral("running"));
        } else if (condition->property("runHighlight").isValid()) {
            condition->setAutoFillBackground(false);
            condition->setPalette(QPalette());
            condition->setProperty("runHighlight", QVariant());
        }
    }
}

void MainWindow::updateProgress()
{
    if (!engine->isActive()) {
        progressBar->clear();
        return;
    }
    const bool paused = engine->state() == RunEngine::State::Paused;
    progressBar->showProgress(session->runDone(), RunProgress::statusText(engine->stepIndex() + 1, engine->stepCount(),
                                                            engine->loop(), engine->loops(),
                                                            engine->remainingInRowMs(), engine->expectedEnd(),
                                                            session->clock().wall(), paused));
}

void MainWindow::showRefusal(const GuardResult &result)
{
    showMessage(result.rule == GuardResult::Interlock ? tr("DANGEROUS! YOU CANNOT MIX H2 AND O2!")
                                                      : tr("Operation does NOT start."));
    QMessageBox::warning(this, tr("Operation does NOT start"), result.message);
    if (result.row >= 1 && result.row <= conditionList.size()) {
        conditionList.at(result.row - 1)->focusField(result.column);
        ui->tableScroll->ensureWidgetVisible(conditionList.at(result.row - 1), 0, 0);
    }
}

int MainWindow::goToSafeState()
{
    return session->goToSafeState();
}

QString MainWindow::safeStateAlarm() const
{
    return alarmLabel->isVisible() ? alarmLabel->text() : QString();
}

void MainWindow::showSafeStateAlarm(const QString &text)
{
    alarmLabel->setText(text);
    alarmLabel->setToolTip(text);
    alarmLabel->show();
    if (!alarmBox) {
        // Not modal: the alarm must not hold up the program, which goes on watching the lines.
        alarmBox = new QMessageBox(QMessageBox::Critical, tr("Safe state NOT confirmed"), QString(), QMessageBox::Ok, this);
        alarmBox->setObjectName(QStringLiteral("safeStateAlarmBox"));
        alarmBox->setModal(false);
    }
    alarmBox->setText(text);
    alarmBox->show();
}

void MainWindow::endBySignal(const QString &name)
{
    if (!endingSignal.isEmpty())
        return; // already ending
    endingSignal = name;
    if (!session->endBySignal(name)) {
        closeApproved = true;
        QCoreApplication::exit(0);
        return;
    }
    showMessage(tr("Ending on %1: closing the gas lines…").arg(name));
}

void MainWindow::commitData(QSessionManager &manager)
{
    const bool goOn = endForLogout(manager.allowsInteraction());
    manager.release();
    if (!goOn)
        manager.cancel();
}

bool MainWindow::endForLogout(bool mayAsk)
{
    // An idle window with its table saved and nothing flowing closes as quietly as ever: a logout
    // while Ostrelle sat idle lost unsaved edits without a word, as only a run was looked at.
    if (!engine->isActive() && linesTheBreakerWouldClose().isEmpty() && !document.isModified(tableRows()))
        return true;
    if (!mayAsk) {
        if (engine->isActive())
            endBySignal(QStringLiteral("logout"));
        return true;
    }
    close();
    // Stop chosen: the lines close first (3 s at most); or the breaker lets go of its list. Then the
    // logout may go on.
    if (session->closing() || pendingClose != PendingClose::None) {
        QEventLoop wait;
        QTimer done;
        connect(&done, &QTimer::timeout, &wait, [&] {
            if (!isVisible() || (!session->closing() && !closeQuestionDue && pendingClose == PendingClose::None))
                wait.quit();
        });
        done.start(50);
        QTimer::singleShot(SetPointTracker::ConfirmMs + 1000, &wait, &QEventLoop::quit);
        wait.exec();
    }
    return !isVisible();
}

void MainWindow::showSafeStateConfirmed(const QString &status)
{
    alarmLabel->hide();
    if (!status.isEmpty())
        showMessage(status);
}

void MainWindow::showUnexpectedSettingValue(const QString &text)
{
    // After a server restart every line may report at once: one box that gathers them, not a pile
    // of boxes each hiding the one before.
    if (!unexpectedBox) {
        unexpectedBox = new QMessageBox(QMessageBox::Warning, tr("Unexpected set value"), QString(), QMessageBox::Ok, this);
        unexpectedBox->setObjectName(QStringLiteral("unexpectedSetValueBox"));
        unexpectedBox->setModal(false);
    }
    if (!unexpectedBox->isVisible())
        unexpectedReports.clear();
    unexpectedReports << text;
    // A flood keeps its newest reports; the run log has every one.
    if (unexpectedReports.size() > maxUnexpectedReports)
        unexpectedReports.removeFirst();
    unexpectedBox->setText(unexpectedReports.join(QStringLiteral("\n\n")));
    unexpectedBox->show();
}

void MainWindow::refuseTypedValue(const QString &text)
{
    showMessage(text);
    // Said when the link stayed silent: the liveness watch's news, not the operator's answer.
    showReport(QMessageBox::Warning, tr("Set value refused"), text);
}

void MainWindow::runStateChanged(RunEngine::State state)
{
    const RunEngine::State before = shownState;
    shownState = state;
    switch (state) {
    case RunEngine::State::Running:
        for (Condition *row : qAsConst(conditionList))
            row->lock();
        ui->ConditionView->lock();
        ui->StatusView->setStatus(tr("Running"));
        ui->StatusView->setStatusColour(runningColour);
        if (before == RunEngine::State::Paused)
            highlightRow(engine->currentRow(), false);
        ui->actionPause->setEnabled(true);
        ui->actionPause->setText(tr("Pause"));
        break;
    case RunEngine::State::Paused:
        ui->StatusView->setStatus(tr("Paused"));
        ui->StatusView->setStatusColour(pausedColour);
        highlightRow(engine->currentRow(), true);
        ui->actionPause->setText(tr("Resume"));
        break;
    case RunEngine::State::Idle:
        for (Condition *row : qAsConst(conditionList))
            row->unlock();
        ui->ConditionView->unlock();
        ui->StatusView->setStatus(tr("Idle"));
        ui->StatusView->setStatusColour(QColor());
        highlightRow(0, false);
        ui->actionPause->setEnabled(false);
        ui->actionPause->setText(tr("Pause"));
        break;
    }
    updateProgress();
}

void MainWindow::runRowStarted()
{
    ui->StatusView->setStatus(tr("Running"));
}

void MainWindow::runStopped(RunEngine::StopReason reason, int row, const QString &message, const QString &keyword,
                            const QString &where)
{
    // The session has recorded the stop; a listening script must not wait for a box either.
    emit feedStopped(message.isEmpty() ? keyword : keyword + QLatin1Char(' ') + message);
    const QString kept = tr("The controllers keep the set-points they last received.");
    const QString closing = tr("H2, NO/He, CO/He, C3H6/He and O2/He were set to 0; Ostrelle waits for the "
                               "controllers to confirm it.");
    switch (reason) {
    case RunEngine::StopReason::Operator:
    case RunEngine::StopReason::Signal:
        showMessage(where);
        break;
    case RunEngine::StopReason::ControllerLeft:
    case RunEngine::StopReason::NoAnswer:
    case RunEngine::StopReason::Unconfirmed:
        showMessage(where);
        showReport(QMessageBox::Warning, tr("Run stopped"),
                   tr("The run stopped at row %1. %2.\n\n%3").arg(row).arg(message, closing));
        break;
    case RunEngine::StopReason::Refused:
        showMessage(where);
        showReport(QMessageBox::Warning, tr("Run stopped"),
                   tr("The run stopped at row %1. %2\n\nH2, NO/He, CO/He, C3H6/He and O2/He were set to 0.")
                       .arg(row)
                       .arg(message));
        break;
    case RunEngine::StopReason::LinkLost:
        showMessage(where);
        // The server saw Ostrelle go: an armed breaker is closing the gases, whatever Ostrelle last sent.
        showReport(QMessageBox::Warning, tr("Run stopped"),
                   tr("The link to the STARS server was lost. The run stopped at row %1.\n\n%2")
                       .arg(row)
                       .arg(breakerFired ? tr("The breaker on the server sets H2, NO/He, CO/He, C3H6/He and O2/He "
                                              "to 0; what it sent is shown once Ostrelle is connected again.")
                                         : kept));
        breakerFired = false;
        break;
    case RunEngine::StopReason::ErrorReply:
        showMessage(where);
        showReport(QMessageBox::Warning, tr("Run stopped"),
                   tr("A set-point of row %1 was refused: %2\nThe run stopped.\n\n%3").arg(row).arg(message, closing));
        break;
    case RunEngine::StopReason::Closed:
    case RunEngine::StopReason::ClosedSafe:
        break;
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (closeApproved) {
        if (breaker)
            breaker->closedCleanly();
        event->accept();
        return;
    }
    // Still waiting for the lines to close, or for the breaker's answer to the last close.
    if (session->closing() || pendingClose != PendingClose::None) {
        event->ignore();
        return;
    }
    // An armed breaker closes whatever flows once the link ends, so an idle close with gas flowing is
    // a decision about the flows just as a close during a run is.
    const QStringList flowing = linesTheBreakerWouldClose();
    if (!engine->isActive() && flowing.isEmpty()) {
        if (!maybeSave()) {
            event->ignore();
            return;
        }
        if (breakerMayHoldList()) {
            // Nothing to close: the list goes, so the breaker sends nothing after a clean end.
            pendingClose = PendingClose::NothingFlowing;
            event->ignore();
            breaker->disarm();
            return;
        }
        if (breaker)
            breaker->closedCleanly();
        event->accept();
        return;
    }
    const QString question = engine->isActive()
        ? tr("A run is going on (row %1). What should happen to the flows?").arg(engine->currentRow())
        : tr("No run is going on, but %1 %2 set above 0. Closing Ostrelle lets the breaker set them to 0. "
             "What should happen to the flows?")
              .arg(flowing.join(QStringLiteral(", ")), flowing.size() == 1 ? tr("is") : tr("are"));
    QMessageBox box(QMessageBox::Question, tr("Ostrelle"), question, QMessageBox::NoButton, this);
    QPushButton *stop = box.addButton(engine->isActive() ? tr("Stop the run and go to the safe state")
                                                         : tr("Go to the safe state"),
                                      QMessageBox::AcceptRole);
    QPushButton *leave = box.addButton(tr("Leave the flows as they are"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    if (breaker)
        box.setInformativeText(breaker->text());
    box.exec();
    // Unsaved edits are asked about before the flows are touched, so Cancel there leaves the run as is.
    if ((box.clickedButton() == stop || box.clickedButton() == leave) && !maybeSave()) {
        event->ignore();
        return;
    }
    if (box.clickedButton() == stop) {
        // The window stays until the controllers confirmed the safe state (3 s at most). The breaker
        // stays armed: should the safe state not arrive, its list sends it once more.
        session->closeWithSafeState();
        showMessage(tr("Closing the gas lines…"));
        event->ignore();
    } else if (box.clickedButton() == leave) {
        if (!breakerMayHoldList()) {
            session->closeLeavingFlows();
            if (breaker)
                breaker->closedCleanly();
            event->accept();
            return;
        }
        // The window closes once the breaker has let go of the list; the run goes on until then.
        pendingClose = PendingClose::LeaveFlows;
        showMessage(tr("Asking the breaker to leave the flows as they are…"));
        event->ignore();
        breaker->disarm();
    } else {
        event->ignore();
    }
}

void MainWindow::showEvent(QShowEvent *event)
{
    if (!placed) {
        placed = true;
        fitOnScreen();
    }
    QMainWindow::showEvent(event);
}

void MainWindow::fitOnScreen()
{
    const QScreen *shown = screen();
    if (!shown)
        return;
    const QRect free = shown->availableGeometry();
    // Before the first show the frame is unknown: room for a usual title bar and border is kept.
    const QMargins frame(4, 30, 4, 4);
    resize(size().boundedTo(free.marginsRemoved(frame).size()).expandedTo(minimumSize()));
    move(free.topLeft());
}

void MainWindow::askCloseAfterSafeState(const SafeStateReport &report)
{
    // The session has ended the run's log with the outcome.
    if (report.confirmed()) {
        closeApproved = true;
        close();
        return;
    }
    const QString failures = report.failures();
    const QString text = tr("Safe state NOT confirmed: %1 did not close.").arg(failures);
    showSafeStateAlarm(text);
    QString after = tr("Closing Ostrelle now leaves these lines as they are.");
    if (breaker) {
        after = breaker->isArmed()
            ? tr("The breaker is armed: once Ostrelle has gone, it sets H2, NO/He, CO/He, C3H6/He and O2/He to 0 "
                 "once more, but a valve that refuses 0 now may refuse it then.")
            : tr("No breaker is armed (%1): closing Ostrelle now leaves these lines as they are.").arg(breaker->text());
    }
    QMessageBox box(QMessageBox::Critical, tr("Ostrelle"), text + QStringLiteral("\n\n") + after,
                    QMessageBox::NoButton, this);
    QPushButton *retry = box.addButton(QMessageBox::Retry);
    QPushButton *quit = box.addButton(tr("Quit anyway"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(retry);
    box.exec();
    if (box.clickedButton() == retry) {
        session->closeAgainAfterRefusal();
        showMessage(tr("Closing the gas lines…"));
    } else if (box.clickedButton() == quit) {
        closeApproved = true;
        close();
    }
}

void MainWindow::closeWhenDisarmed(bool ok, const QString &why)
{
    const PendingClose step = pendingClose;
    pendingClose = PendingClose::None;
    if (step == PendingClose::None)
        return;
    // With nothing flowing, a list that was not cleared only closes closed lines.
    if (ok || step == PendingClose::NothingFlowing) {
        if (step == PendingClose::LeaveFlows)
            session->closeLeavingFlows();
        closeApproved = true;
        close();
        return;
    }
    QMessageBox::warning(this, tr("Ostrelle"),
                         tr("The breaker did not confirm that it let go of the safe state (%1).\n\nIf Ostrelle "
                            "closes now, the breaker may still set H2, NO/He, CO/He, C3H6/He and O2/He to 0.")
                             .arg(why));
    // Asked again, with the state as it is now; Cancel arms the breaker again.
    if (!isVisible())
        return;
    QTimer::singleShot(0, this, [this] {
        if (!close() && breaker && !breaker->isArmed())
            breaker->rearm();
    });
}

QStringList MainWindow::linesTheBreakerWouldClose() const
{
    QStringList lines;
    if (!breakerMayHoldList())
        return lines;
    for (Gas gas : session->linesNotClosed())
        lines << gasLabel(gas);
    return lines;
}

bool MainWindow::breakerMayHoldList() const
{
    return breaker && breaker->mayHoldList();
}

QStringList MainWindow::safeStateCommands() const
{
    return session->safeStateCommands();
}

void MainWindow::setSafeOnLoss(SafeOnLoss *safeOnLoss)
{
    breaker = safeOnLoss;
    safeOnLossLabel = new QLabel(this);
    safeOnLossLabel->setObjectName(QStringLiteral("safeOnLoss"));
    ui->statusBar->addPermanentWidget(safeOnLossLabel);
    connect(breaker, &SafeOnLoss::stateChanged, this, &MainWindow::showSafeOnLoss);
    connect(breaker, &SafeOnLoss::disarmed, this, &MainWindow::closeWhenDisarmed, Qt::QueuedConnection);
    // The session first: the run's log has the breaker's part before the window shows it.
    session->setSafeOnLoss(breaker);
    connect(breaker, &SafeOnLoss::fired, this, [this] { breakerFired = true; });
    connect(breaker, &SafeOnLoss::lossReported, this, &MainWindow::showLossReport);
    showSafeOnLoss();
}

void MainWindow::showSafeOnLoss()
{
    // Green armed, amber without a breaker, red refused: the colours of the link's state.
    QColor colour;
    switch (breaker->state()) {
    case SafeOnLoss::State::Armed: colour = QColor(0x1b, 0x7a, 0x1b); break;
    case SafeOnLoss::State::NoBreaker:
    case SafeOnLoss::State::Checking:
    case SafeOnLoss::State::Disarmed: colour = QColor(0xa8, 0x62, 0x00); break;
    case SafeOnLoss::State::Refused: colour = QColor(0xc0, 0x10, 0x10); break;
    case SafeOnLoss::State::Off:
    case SafeOnLoss::State::NoLink: break;
    }
    QPalette palette = safeOnLossLabel->palette();
    palette.setColor(QPalette::WindowText, colour.isValid() ? colour : this->palette().color(QPalette::WindowText));
    safeOnLossLabel->setPalette(palette);
    safeOnLossLabel->setProperty("tone", breaker->state() == SafeOnLoss::State::Armed       ? "good"
                                         : breaker->state() == SafeOnLoss::State::Refused   ? "bad"
                                         : colour.isValid()                                 ? "waiting"
                                                                                            : "plain");
    safeOnLossLabel->setText(breaker->text());
    safeOnLossLabel->setToolTip(breaker->toolTip());
}

void MainWindow::showLossReport(const LossReport &report)
{
    // The session has written it into the interrupted run's log.
    QString text = report.previousSession ? tr("Ostrelle ended without closing last time.")
                                          : tr("The link to the STARS server was lost while the breaker was armed.");
    QStringList details;
    if (!report.wasArmed)
        details << tr("No breaker was armed: the controllers kept the set-points they last received.");
    else if (!report.sent.isEmpty())
        details << tr("The breaker sent, and the controllers answered:") << report.sent;
    else {
        // A sentence of its own here; the run log has it as part of a line.
        QString summary = report.summary() + QLatin1Char('.');
        summary[0] = summary.at(0).toUpper();
        details << summary;
    }
    if (!report.runLog.isEmpty())
        details << QString() << tr("Written into the run log %1.").arg(QDir::toNativeSeparators(report.runLog));
    // Non-modal: the operator reads it while the window works; shown once, then replaced by any later one.
    if (!lossBox) {
        lossBox = new QMessageBox(QMessageBox::Information, tr("Safe on loss"), QString(), QMessageBox::Ok, this);
        lossBox->setObjectName(QStringLiteral("breakerReport"));
        lossBox->setModal(false);
        // Wide enough that a command and its reply read as one line.
        lossBox->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: 640px; }"));
    }
    lossBox->setText(text);
    lossBox->setInformativeText(details.join(QLatin1Char('\n')));
    lossBox->show();
}

void MainWindow::loadEndAction()
{
    const bool safe = storedSettings()->value(endActionKey).toString() == QLatin1String("safe");
    ui->actionEndSafe->setChecked(safe);
    ui->actionEndHold->setChecked(!safe);
    engine->setEndAction(safe ? RunEngine::EndAction::SafeState : RunEngine::EndAction::HoldLastRow);
}

void MainWindow::saveEndAction()
{
    const bool safe = ui->actionEndSafe->isChecked();
    engine->setEndAction(safe ? RunEngine::EndAction::SafeState : RunEngine::EndAction::HoldLastRow);
    const std::unique_ptr<QSettings> stored = storedSettings();
    stored->setValue(endActionKey, safe ? QStringLiteral("safe") : QStringLiteral("hold"));
    stored->sync();
}

void MainWindow::updatePresentValue(const StarsMessage &message)
{
    session->presentValueArrived(message);
}

void MainWindow::updateSettingValue(const StarsMessage &message)
{
    session->settingValueArrived(message);
}

void MainWindow::showPresentValue(Gas gas, double value)
{
    Kofloc8500 *panel = kofloc8500List.at(gasIndex(gas));
    if (std::isnan(value))
        panel->markPresentValueStale();
    else
        panel->showPresentValue(value);
}

void MainWindow::showSettingValue(Gas gas, double value)
{
    Kofloc8500 *panel = kofloc8500List.at(gasIndex(gas));
    if (std::isnan(value))
        panel->markSettingValueStale();
    else
        panel->showSettingValue(value);
}

std::unique_ptr<QSettings> MainWindow::openSettings(const QString &file)
{
    // The one settings store of a window, beside what the run remembers.
    if (!file.isEmpty())
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("Ostrelle"), QStringLiteral("Ostrelle"));
}

bool MainWindow::setGasLineSetup(const GasLineSetup &setup, QString *error)
{
    const GasLineSetup before = lineSetup;
    lineSetup = setup;
    applyGasLineSetup();
    // A line moved to another controller knows nothing of it yet: its values are unknown until the
    // new controller answers, and on a live link it is asked at once, as at start-up.
    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        if (before.node(gas) == lineSetup.node(gas))
            continue;
        Kofloc8500 *panel = kofloc8500List.at(i);
        // On a live link the session asks the new controller as at start-up.
        session->controllerChanged(gas);
        panel->markStale();
        if (session->guard().linkUp())
            panel->setOnline();
    }
    return lineSetup.save(*storedSettings(), error);
}

QString MainWindow::controllerChangeRefusal(const GasLineSetup &next) const
{
    QStringList moved;
    QStringList open;
    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        if (next.node(gas) == lineSetup.node(gas))
            continue;
        moved << gasLabel(gas);
        // The old controller is left alone from now on: it must be known to hold 0, or be gone. He,
        // the carrier, may keep flowing.
        const LineState &state = session->line(gas);
        const bool knownClosed = state.settingValue == 0.0 && !(state.presentValue >= SafetyGuard::FlowingPresentValue);
        if (gas != Gas::He && session->guard().linkUp() && state.online && !knownClosed)
            open << tr("%1 (%2)").arg(gasLabel(gas), gasNode(gas));
    }
    if (moved.isEmpty())
        return QString();
    if (engine->isActive())
        return tr("The controllers of %1 cannot change during a run.").arg(moved.join(QStringLiteral(", ")));
    if (!open.isEmpty())
        return tr("The controllers of %1 are not known to be closed; set them to 0 before the line moves to "
                  "another controller.")
            .arg(open.join(QStringLiteral(", ")));
    return QString();
}

void MainWindow::applyGasLineSetup()
{
    // The limits go to the guard, so a row at Execute and a value typed into a panel meet the same
    // full scale; a table already holding higher flows is left as it is and refused when run.
    for (int i = 0; i < GasCount; ++i) {
        session->guard().setFullScale(gasAt(i), lineSetup.line(gasAt(i)).fullScale);
        kofloc8500List.at(i)->setLineDescription(lineSetup.describe(gasAt(i)));
        kofloc8500List.at(i)->nodeName = lineSetup.node(gasAt(i)) + QStringLiteral(".1");
    }
}

void MainWindow::editGasLines()
{
    GasLinesDialog dialog(lineSetup, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString refused = controllerChangeRefusal(dialog.setup());
    if (!refused.isEmpty()) {
        const QString text = refused + QLatin1Char(' ') + tr("The gas lines were not changed.");
        showMessage(text);
        QMessageBox::warning(this, tr("Gas lines"), text);
        return;
    }
    QString error;
    if (setGasLineSetup(dialog.setup(), &error))
        showMessage(tr("Gas lines saved."));
    else
        showError(tr("The gas lines are in use until Ostrelle ends, but could not be saved:\n%1").arg(error));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    const bool dragOrDrop = event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove
                            || event->type() == QEvent::Drop;
    if (dragOrDrop && qobject_cast<QLineEdit *>(watched)
        && static_cast<QDropEvent *>(event)->mimeData()->hasUrls()) {
        if (event->type() == QEvent::Drop)
            dropEvent(static_cast<QDropEvent *>(event));
        else
            static_cast<QDropEvent *>(event)->acceptProposedAction();
        return true;
    }
    if (event->type() != QEvent::ContextMenu)
        return QMainWindow::eventFilter(watched, event);
    int index = -1;
    for (QObject *o = watched; o && index < 0; o = o->parent())
        index = conditionList.indexOf(qobject_cast<Condition *>(o));
    if (index < 0)
        return QMainWindow::eventFilter(watched, event);

    std::unique_ptr<QMenu> menu(createRowMenu(index));
    // In a field the text's own cut, copy and paste stay at hand.
    if (auto *edit = qobject_cast<QLineEdit *>(watched)) {
        QMenu *text = edit->createStandardContextMenu();
        text->setTitle(tr("Text"));
        text->setParent(menu.get(), text->windowFlags());
        menu->addSeparator();
        menu->addMenu(text);
    }
    menu->exec(static_cast<QContextMenuEvent *>(event)->globalPos());
    return true;
}

QMenu *MainWindow::createRowMenu(int index)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    menu->setTitle(tr("Row %1").arg(index + 1));
    const bool locked = index < 0 || index >= conditionList.size() || conditionList.at(index)->getIsLocked();
    const int last = int(conditionList.size()) - 1;

    // Actions of this menu's own, bound to the row it was opened on; they show the window actions'
    // shortcuts, which act on the row holding the focus.
    auto add = [&](QAction *source, void (MainWindow::*slot)(), bool enabled) {
        QString text = source->text();
        if (!source->shortcut().isEmpty())
            text += QLatin1Char('\t') + source->shortcut().toString(QKeySequence::NativeText);
        QAction *action = menu->addAction(text);
        action->setObjectName(source->objectName());
        action->setEnabled(enabled && !locked);
        connect(action, &QAction::triggered, this, [this, index, slot] {
            contextRow = index;
            (this->*slot)();
            contextRow = -1;
        });
    };
    add(ui->actionInsertRow, &MainWindow::insertRow, true);
    add(ui->actionDeleteRow, &MainWindow::deleteRow, true);
    add(ui->actionMoveRowUp, &MainWindow::moveRowUp, index > 0);
    add(ui->actionMoveRowDown, &MainWindow::moveRowDown, index < last);
    menu->addSeparator();
    add(ui->actionCopyRow, &MainWindow::copyRow, true);
    add(ui->actionPasteRow, &MainWindow::pasteRow, true);
    add(ui->actionClearRow, &MainWindow::clearRow, true);
    menu->addSeparator();
    add(ui->actionFillFromComposition, &MainWindow::fillRowFromComposition, true);
    return menu;
}

int MainWindow::editedRow()
{
    if (contextRow >= 0)
        return contextRow;
    for (QObject *o = focusWidget(); o; o = o->parent()) {
        const int index = conditionList.indexOf(qobject_cast<Condition *>(o));
        if (index >= 0)
            return index;
    }
    showMessage(tr("Click into a row of the table first."));
    return -1;
}

bool MainWindow::rowsEditable(int first, int last)
{
    for (int i = first; i <= last && i < conditionList.size(); ++i) {
        if (conditionList.at(i)->getIsLocked()) {
            showMessage(lockedRowText(i + 1));
            return false;
        }
    }
    return true;
}

QString MainWindow::lockedRowText(int row) const
{
    return tr("Row %1 is locked while the table runs.").arg(row);
}

QVector<QStringList> MainWindow::tableRows() const
{
    QVector<QStringList> rows;
    for (Condition *row : conditionList)
        rows << row->getParameters();
    return rows;
}

void MainWindow::setTableRows(const QVector<QStringList> &rows)
{
    for (int i = 0; i < rows.size() && i < conditionList.size(); ++i) {
        if (conditionList.at(i)->getParameters() != rows.at(i))
            conditionList.at(i)->setParameters(rows.at(i));
    }
}

namespace {

// After a move the keyboard stays with the moved row, in the same field.
void followFocus(QWidget *window, Condition *to)
{
    QWidget *focus = window->focusWidget();
    if (!focus || !to || focus->objectName().isEmpty())
        return;
    if (QWidget *same = to->findChild<QWidget *>(focus->objectName()))
        same->setFocus();
}

} // namespace

void MainWindow::insertRow()
{
    const int index = editedRow();
    if (index < 0 || !rowsEditable(index, int(conditionList.size()) - 1))
        return;
    QVector<QStringList> rows = tableRows();
    QString why;
    if (!RowEditing::insertAbove(rows, index, &why)) {
        showMessage(why);
        return;
    }
    setTableRows(rows);
}

void MainWindow::deleteRow()
{
    const int index = editedRow();
    if (index < 0 || !rowsEditable(index, int(conditionList.size()) - 1))
        return;
    QVector<QStringList> rows = tableRows();
    QString why;
    if (!RowEditing::remove(rows, index, &why)) {
        showMessage(why);
        return;
    }
    setTableRows(rows);
}

void MainWindow::moveRowUp()
{
    const int index = editedRow();
    if (index < 0 || !rowsEditable(index, index) || !rowsEditable(qMax(0, index - 1), index))
        return;
    QVector<QStringList> rows = tableRows();
    QString why;
    if (!RowEditing::moveUp(rows, index, &why)) {
        showMessage(why);
        return;
    }
    setTableRows(rows);
    followFocus(this, conditionList.at(index - 1));
}

void MainWindow::moveRowDown()
{
    const int index = editedRow();
    if (index < 0 || !rowsEditable(index, qMin(int(conditionList.size()) - 1, index + 1)))
        return;
    QVector<QStringList> rows = tableRows();
    QString why;
    if (!RowEditing::moveDown(rows, index, &why)) {
        showMessage(why);
        return;
    }
    setTableRows(rows);
    followFocus(this, conditionList.at(index + 1));
}

void MainWindow::clearRow()
{
    const int index = editedRow();
    if (index < 0 || !rowsEditable(index, index))
        return;
    QVector<QStringList> rows = tableRows();
    RowEditing::clear(rows, index);
    setTableRows(rows);
}

void MainWindow::copyRow()
{
    const int index = editedRow();
    if (index < 0 || !rowsEditable(index, index))
        return;
    QGuiApplication::clipboard()->setText(ParameterFile::rowText(conditionList.at(index)->getParameters()));
    showMessage(tr("Row %1 copied.").arg(index + 1));
}

void MainWindow::pasteRow()
{
    const int index = editedRow();
    if (index < 0 || !rowsEditable(index, index))
        return;
    QStringList row;
    QString why;
    if (!ParameterFile::rowFromText(QGuiApplication::clipboard()->text(), &row, &why)) {
        showMessage(why);
        return;
    }
    conditionList.at(index)->setParameters(row);
}

void MainWindow::fillRowFromComposition()
{
    const int index = editedRow();
    if (index < 0 || !rowsEditable(index, index))
        return;
    Condition *row = conditionList.at(index);
    CompositionDialog dialog(lineSetup, index + 1, this);
    dialog.setStartingFlows({row->getH2(), row->getNO(), row->getCO(), row->getC3H6(), row->getO2(), row->getHe()});
    if (dialog.exec() != QDialog::Accepted)
        return;
    const CompositionResult result = dialog.result();
    // The dialog is modal, but a row may have been locked by the time it closes.
    if (!result.ok() || !rowsEditable(index, index))
        return;

    // Use and duration stay as the operator set them; the helper knows only flows.
    QStringList fields = row->getParameters();
    QStringList flows;
    for (int i = 0; i < GasCount; ++i) {
        fields[2 + i] = CompositionCalculator::flowText(result.flows[size_t(i)]);
        flows << gasLabel(gasAt(i)) + QLatin1Char(' ') + fields.at(2 + i);
    }
    row->setParameters(fields);
    showMessage(tr("Row %1 filled: %2 sccm.").arg(index + 1).arg(flows.join(QStringLiteral(", "))));
}
