#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <cmath>

#include "compositiondialog.h"
#include "condition.h"
#include "conditionpanel.h"
#include "gascolour.h"
#include "gaslinesdialog.h"
#include "kofloc8500.h"
#include "recordoptions.h"
#include "rowediting.h"
#include "runprogress.h"
#include "runprogressbar.h"
#include "runlogfile.h"
#include "runrecorder.h"
#include "statuspanel.h"
#include "trendswindow.h"
#include "version.h"

Q_LOGGING_CATEGORY(lcRun, "ostrelle.run", QtInfoMsg)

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

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

constexpr int fieldsPerLine = 8;

// Green runs, amber waits: the run state's words and the running row say the same in colour.
const QColor runningColour(0x1b, 0x7a, 0x1b);
const QColor pausedColour(0xa8, 0x62, 0x00);
const QColor runningRowColour(0xc8, 0xf0, 0xc0);
const QColor pausedRowColour(0xff, 0xe2, 0x9a);

// Fifteen lines of eight short fields fit many times over; anything larger is no parameter file,
// and reading it whole would hold the window (and memory) hostage.
constexpr qint64 maxParameterFileBytes = 64 * 1024;

// The lines the safe state closes, in the order they are sent. He, the carrier, keeps flowing.
constexpr Gas safeStateLines[] = {Gas::H2, Gas::NO, Gas::CO, Gas::C3H6, Gas::O2};

const QString endActionKey = QStringLiteral("run/endAction");

QSettings &settings()
{
    static QSettings stored(QSettings::UserScope, QStringLiteral("Ostrelle"), QStringLiteral("Ostrelle"));
    return stored;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    initResources();
    ui->setupUi(this);

    confirmBox = new QMessageBox();
    finishedBox = new QMessageBox();

    engine = new RunEngine(&guard, this);
    connect(engine, &RunEngine::setPointsDue, this, &MainWindow::sendSetPoints);
    connect(engine, &RunEngine::safeStateDue, this, &MainWindow::sendSafeState);
    connect(engine, &RunEngine::stateChanged, this, &MainWindow::runStateChanged);
    connect(engine, &RunEngine::rowStarted, this, &MainWindow::runRowStarted);
    connect(engine, &RunEngine::stopped, this, &MainWindow::runStopped);
    connect(engine, &RunEngine::finished, this, &MainWindow::finished);

    // Every set-point leaves through the relay; what it says is what the guard must know was sent.
    connect(this, &MainWindow::sendMessageToStars, this, &MainWindow::noteOutgoingLine);

    connect(ui->actionSave, &QAction::triggered, this, &MainWindow::saveParameter);
    connect(ui->actionOpen, &QAction::triggered, this, &MainWindow::openParameter);
    // Stop works at any time, before the link is up too: it then says that nothing could be sent.
    connect(ui->actionStop, &QAction::triggered, this, &MainWindow::stopRun);

    auto *endGroup = new QActionGroup(this);
    endGroup->addAction(ui->actionEndHold);
    endGroup->addAction(ui->actionEndSafe);
    loadEndAction();
    connect(endGroup, &QActionGroup::triggered, this, &MainWindow::saveEndAction);

    // Quit and About need no server; Execute waits for the link (see showLinkState).
    setWindowTitle(tr("Ostrelle"));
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

    // The recorder hears every line that leaves, so the set values it keeps are the ones sent,
    // whoever sent them.
    recorder = new RunRecorder(this);
    connect(this, &MainWindow::sendMessageToStars, recorder, &RunRecorder::lineSent);
    connect(recorder, &RunRecorder::alarmRaised, this, &MainWindow::lineAlarmRaised);
    connect(recorder, &RunRecorder::alarmCleared, this, &MainWindow::lineAlarmCleared);
    connect(recorder, &RunRecorder::logFailed, this, &MainWindow::runLogFailed);
    connect(ui->actionTrends, &QAction::triggered, this, &MainWindow::showTrends);
    connect(ui->actionOpenRunLog, &QAction::triggered, this, &MainWindow::askOpenRunLog);
    for (int i = 0; i < GasCount; ++i)
        kofloc8500List.at(i)->setGasColour(gasColour(gasAt(i)));

    // After sendSetPoints: the row's line in the log carries the set-points just sent.
    connect(engine, &RunEngine::setPointsDue, this, &MainWindow::recordRow);
    connect(ui->actionPause, &QAction::triggered, this, &MainWindow::togglePause);
    ui->actionPause->setEnabled(false);
    progressBar = new RunProgressBar(this);
    progressBar->setObjectName(QStringLiteral("runProgress"));
    ui->statusBar->addPermanentWidget(progressBar);
    connect(recorder, &RunRecorder::ticked, this, &MainWindow::updateProgress);
    // A value typed into a panel and confirmed goes into the log as a manual set.
    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        connect(kofloc8500List.at(i), qOverload<const QString &>(&Kofloc8500::changeSettingValue), this,
                [this, gas](const QString &value) {
                    recorder->event(QStringLiteral("manual set"), gasLabel(gas) + QLatin1Char(' ') + value);
                });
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

    // The line setup needs no server: panels show it and limits hold from the start.
    const QStringList notes = lineSetup.load(*openSettings());
    applyGasLineSetup();
    if (!notes.isEmpty())
        showMessage(notes.join(QLatin1Char(' ')));

    // Named from the start: a panel reading "Gas" while the link is down tells the operator nothing.
    ui->H2->nodeName = QStringLiteral("H2_8500.1");
    ui->H2->setGasName(tr("H<sub>2</sub>"));
    ui->NO->nodeName = QStringLiteral("NO_8500.1");
    ui->NO->setGasName(tr("NO/He"));
    ui->CO->nodeName = QStringLiteral("CO_8500.1");
    ui->CO->setGasName(tr("CO/He"));
    ui->C3H6->nodeName = QStringLiteral("C3H6_8500.1");
    ui->C3H6->setGasName(tr("C<sub>3</sub>H<sub>6</sub>/He"));
    ui->O2->nodeName = QStringLiteral("O2_8500.1");
    ui->O2->setGasName(tr("O<sub>2</sub>/He"));
    ui->He->nodeName = QStringLiteral("He_8500.1");
    ui->He->setGasName(tr("He"));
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
    confirmBox->setStyleSheet(QStringLiteral("QLabel { min-width: 340px; }"));

    finishedBox->setText(tr("Finished!"));
    finishedBox->setStandardButtons(QMessageBox::Ok);
    finishedBox->setFont(QFont(QStringLiteral("Arial"), 12));

    // Unique, like every connection made here: a second start-up must not make one action or line count twice.
    connect(ui->actionExecute, &QAction::triggered, this, &MainWindow::confirmStart, Qt::UniqueConnection);

    // Relay first: a panel speaks as soon as it starts. The guard before that: a value typed into a
    // panel must never leave unchecked.
    for (int i = 0; i < kofloc8500List.size(); ++i) {
        Kofloc8500 *panel = kofloc8500List.at(i);
        const Gas gas = gasAt(i);
        panel->setSetPointGuard([this, gas](double value) { return checkManualSetPoint(gas, value); });
        connect(panel, &Kofloc8500::sendMessageToStars, this, &MainWindow::sendMessageToStars, Qt::UniqueConnection);
        panel->initialize();
    }
    // After the 24 start-up lines, which keep their order.
    for (Kofloc8500 *panel : qAsConst(kofloc8500List))
        panel->listenForPresence();
    allowRunsOnLink();
}

// Only what the panels send at start-up: no set-point goes out on its own after a new link, and a run
// stopped by the loss stays stopped.
void MainWindow::resendStartupLines()
{
    for (int i = 0; i < kofloc8500List.size(); ++i) {
        Kofloc8500 *panel = kofloc8500List.at(i);
        // Present until the controller's own answer says otherwise.
        panel->setOnline();
        guard.setOnline(gasAt(i), true);
        panel->sendStartupLines();
    }
    for (Kofloc8500 *panel : qAsConst(kofloc8500List))
        panel->listenForPresence();
    allowRunsOnLink();
    recorder->event(QStringLiteral("link back"), tr("Connected to the STARS server again."));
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
    if (!trends)
        trends = new TrendsWindow(&recorder->trend(), this);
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
    window->setNote(read.note);
    if (!read.note.isEmpty())
        showMessage(name + QStringLiteral(": ") + read.note);
    window->show();
    return window;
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
        confirmBox->setInformativeText(runSummary());
    } else {
        confirmBox->setInformativeText(tr("A run is going on: Ok ends row %1 now and starts the next row.")
                                           .arg(engine->currentRow()));
    }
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
        const GuardResult skipped = engine->skip();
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
    QMessageBox::about(this, tr("About Ostrelle"),
                       tr("Ostrelle %1\nQt %2\nSTARS server: %3, port %4\nNode: %5")
                           .arg(QStringLiteral(OSTRELLE_VERSION), QString::fromLatin1(qVersion()), linkHost,
                                QString::number(linkPort), linkNode));
}

void MainWindow::saveParameter()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save parameters"), desktopFolder(),
                                                      parameterFilter());
    if (path.isEmpty())
        return;
    writeParameters(path);
}

void MainWindow::openParameter()
{
    if (engine->isActive()) {
        QMessageBox::warning(this, tr("Open Parameters"), tr("Stop the run before opening a parameter file."));
        return;
    }
    const QString path = QFileDialog::getOpenFileName(this, tr("Import parameters"), desktopFolder(),
                                                      parameterFilter());
    if (path.isEmpty())
        return;
    readParameters(path);
}

bool MainWindow::writeParameters(const QString &path)
{
    // A save file keeps the earlier file until everything has been written, so a full disk or a
    // lost mount cannot leave a half-written table behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "Cannot open" << path << "for writing:" << file.errorString();
        showError(tr("Could not open file."));
        return false;
    }

    QTextStream out(&file);
    for (Condition *row : qAsConst(conditionList))
        out << row->getParameters().join(QLatin1Char(',')) << '\n';
    out.flush();

    if (out.status() != QTextStream::Ok || !file.commit()) {
        qDebug() << "Cannot write" << path << ":" << file.errorString();
        showError(tr("Could not write file."));
        return false;
    }
    return true;
}

bool MainWindow::readParameters(const QString &path)
{
    // The rows are locked during a run because the run sends what they showed when it was checked.
    if (engine->isActive()) {
        showError(tr("Stop the run before opening a parameter file."));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Cannot open" << path << "for reading:" << file.errorString();
        showError(tr("Could not open file."));
        return false;
    }
    // size() is 0 for pipes and devices, so the read itself is bounded as well.
    const QByteArray bytes = file.size() > maxParameterFileBytes ? QByteArray()
                                                                 : file.read(maxParameterFileBytes + 1);
    if (file.size() > maxParameterFileBytes || bytes.size() > maxParameterFileBytes) {
        showError(tr("The file is too large to be a parameter file."));
        return false;
    }

    QStringList lines;
    QTextStream in(bytes);
    while (!in.atEnd())
        lines << in.readLine();
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();

    // Check everything before touching a row: half a table applied is worse than none.
    if (lines.size() > conditionList.size()) {
        showError(tr("The file has more than fifteen lines."));
        return false;
    }
    QVector<QStringList> rows;
    for (int i = 0; i < lines.size(); ++i) {
        QStringList fields = lines.at(i).split(QLatin1Char(','), Qt::KeepEmptyParts);
        if (fields.size() < fieldsPerLine) {
            showError(tr("Line %1 has fewer than eight fields.").arg(i + 1));
            return false;
        }
        rows << fields.mid(0, fieldsPerLine);
    }

    for (int i = 0; i < rows.size(); ++i)
        conditionList.at(i)->setParameters(rows.at(i));
    return true;
}

void MainWindow::showError(const QString &text)
{
    QMessageBox::critical(this, tr("Error"), text, QMessageBox::Ok);
}

void MainWindow::startSequence()
{
    syncControllers();
    const GuardResult checked = engine->start(plan(), loopCount());
    if (!checked.ok())
        showRefusal(checked);
}

void MainWindow::moveToNextContidion()
{
    engine->advance();
}

void MainWindow::finished()
{
    // Recorded before the box: the log must not wait for the operator.
    recorder->endRun(QStringLiteral("end"));
    showMessage(tr("Finished!"));
    finishedBox->exec();
}

void MainWindow::stopRun()
{
    engine->stop();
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

void MainWindow::refuseLoopCount()
{
    showMessage(tr("Operation does NOT start."));
    QMessageBox::warning(this, tr("Operation does NOT start"),
                         tr("Loop(s) must be a whole number from 1 to %1, not \"%2\". Nothing was started.")
                             .arg(ConditionPanel::maxLoops)
                             .arg(ui->ConditionView->loopText()));
    if (auto *field = ui->ConditionView->findChild<QLineEdit *>(QStringLiteral("lineEdit"))) {
        field->setFocus();
        field->selectAll();
    }
}

// Rows, loops, time and end, as far as the table allows a run; nothing when it would be refused (the
// refusal itself follows Ok).
QString MainWindow::runSummary() const
{
    QVector<RunStep> steps;
    if (!guard.checkStart(plan(), loops, &steps).ok())
        return QString();
    qint64 perLoop = 0;
    for (const RunStep &step : qAsConst(steps))
        perLoop += step.durationMs;
    return RunProgress::confirmationText(steps.size(), loops, perLoop * loops, QDateTime::currentDateTime());
}

QStringList MainWindow::tableLines() const
{
    QStringList lines;
    for (Condition *row : qAsConst(conditionList))
        lines << row->getParameters().join(QLatin1Char(','));
    return lines;
}

void MainWindow::togglePause()
{
    if (engine->state() == RunEngine::State::Running)
        engine->pause();
    else if (engine->state() == RunEngine::State::Paused)
        engine->resume();
}

void MainWindow::recordRow(int row, const Flows &flows)
{
    Q_UNUSED(flows)
    if (engine->loop() != recorder->loop() && engine->loop() > 1) {
        recorder->setPosition(engine->loop(), row);
        recorder->event(QStringLiteral("loop"), QString::number(engine->loop()));
    }
    recorder->setPosition(engine->loop(), row);
    recorder->event(QStringLiteral("row"), QString::number(row));
    highlightRow(row, false);
    updateProgress();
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
    const double done = runTotalMs > 0 ? 1.0 - double(engine->totalRemainingMs()) / double(runTotalMs) : 0.0;
    progressBar->showProgress(done, RunProgress::statusText(engine->stepIndex() + 1, engine->stepCount(),
                                                            engine->loop(), engine->loops(),
                                                            engine->remainingInRowMs(), engine->expectedEnd(),
                                                            QDateTime::currentDateTime(), paused));
}

void MainWindow::showRefusal(const GuardResult &result)
{
    showMessage(result.rule == GuardResult::Interlock ? tr("DANGEROUS! YOU CANNOT MIX H2 AND O2!")
                                                      : tr("Operation does NOT start."));
    QMessageBox::warning(this, tr("Operation does NOT start"), result.message);
    if (result.row >= 1 && result.row <= conditionList.size())
        conditionList.at(result.row - 1)->focusField(result.column);
}

void MainWindow::sendSetPoints(int row, const Flows &flows)
{
    Q_UNUSED(row)
    for (int i = 0; i < GasCount && i < kofloc8500List.size(); ++i)
        kofloc8500List.at(i)->setSettingValue(QString::number(flows[i], 'g', 10));
}

void MainWindow::sendSafeState()
{
    const GuardResult checked = guard.checkSafeState();
    if (!checked.ok()) {
        showMessage(checked.message + QLatin1Char(' ') + tr("The safe state was not sent."));
        return;
    }
    for (Gas gas : safeStateLines)
        kofloc8500List.at(gasIndex(gas))->setSettingValue(QStringLiteral("0"));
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
        if (before == RunEngine::State::Idle) {
            // Before the first row starts, so the log holds the run from its first line.
            runTotalMs = 0;
            for (const RunStep &step : engine->steps())
                runTotalMs += step.durationMs;
            runTotalMs *= engine->loops();
            // The folder first: a log that fails says so over it.
            showMessage(tr("Run log in %1").arg(QDir::toNativeSeparators(recorder->log().folder())));
            recorder->beginRun(tableLines());
        } else if (before == RunEngine::State::Paused) {
            recorder->event(QStringLiteral("resume"));
            highlightRow(engine->currentRow(), false);
        }
        ui->actionPause->setEnabled(true);
        ui->actionPause->setText(tr("Pause"));
        break;
    case RunEngine::State::Paused:
        ui->StatusView->setStatus(tr("Paused"));
        ui->StatusView->setStatusColour(pausedColour);
        recorder->event(QStringLiteral("pause"));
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

void MainWindow::runRowStarted(int row, int loop)
{
    const int index = engine->stepIndex();
    qCDebug(lcRun) << "row" << row << "loop" << loop << "for"
                   << (index >= 0 ? engine->steps().at(index).durationMs / 1000 : 0) << "s";
    ui->StatusView->setStatus(tr("Running"));
}

void MainWindow::runStopped(RunEngine::StopReason reason, int row, const QString &message)
{
    // Recorded before any box: the log must not wait for the operator.
    QString why;
    switch (reason) {
    case RunEngine::StopReason::Operator: why = QStringLiteral("stopped by the operator"); break;
    case RunEngine::StopReason::Refused: why = QStringLiteral("row refused"); break;
    case RunEngine::StopReason::LinkLost: why = QStringLiteral("link lost"); break;
    case RunEngine::StopReason::ErrorReply: why = QStringLiteral("error reply"); break;
    case RunEngine::StopReason::Closed: why = QStringLiteral("window closed"); break;
    }
    recorder->endRun(QStringLiteral("stop"), why + QStringLiteral(" at row ") + QString::number(row)
                                                 + (message.isEmpty() ? QString() : QStringLiteral(" (") + message + QLatin1Char(')')));
    const QString where = tr("Stopped at row %1.").arg(row);
    const QString kept = tr("The controllers keep the set-points they last received.");
    switch (reason) {
    case RunEngine::StopReason::Operator:
        showMessage(where);
        break;
    case RunEngine::StopReason::Refused:
        showMessage(where);
        QMessageBox::warning(this, tr("Run stopped"),
                             tr("The run stopped at row %1. %2\n\nH2, NO/He, CO/He, C3H6/He and O2/He were "
                                "set to 0.")
                                 .arg(row)
                                 .arg(message));
        break;
    case RunEngine::StopReason::LinkLost:
        showMessage(where);
        QMessageBox::warning(this, tr("Run stopped"),
                             tr("The link to the STARS server was lost. The run stopped at row %1.\n\n%2")
                                 .arg(row)
                                 .arg(kept));
        break;
    case RunEngine::StopReason::ErrorReply:
        showMessage(where);
        QMessageBox::warning(this, tr("Run stopped"),
                             tr("The server did not pass on a set-point of row %1: %2\nThe run stopped.\n\n%3 "
                                "Press Stop to set H2, NO/He, CO/He, C3H6/He and O2/He to 0.")
                                 .arg(row)
                                 .arg(message, kept));
        break;
    case RunEngine::StopReason::Closed:
        break;
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!engine->isActive()) {
        event->accept();
        return;
    }
    QMessageBox box(QMessageBox::Question, tr("Ostrelle"),
                    tr("A run is going on (row %1). What should happen to the flows?").arg(engine->currentRow()),
                    QMessageBox::NoButton, this);
    QPushButton *stop = box.addButton(tr("Stop the run and go to the safe state"), QMessageBox::AcceptRole);
    QPushButton *leave = box.addButton(tr("Leave the flows as they are"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    if (box.clickedButton() == stop) {
        engine->stop();
        event->accept();
    } else if (box.clickedButton() == leave) {
        engine->abort(RunEngine::StopReason::Closed);
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::allowRunsOnLink()
{
    guard.setLinkUp(true);
}

// Kept apart from connectionLost(), which also shows the link's state.
void MainWindow::stopRunOnLostLink()
{
    guard.setLinkUp(false);
    engine->abort(RunEngine::StopReason::LinkLost);
}

void MainWindow::noteOutgoingLine(const QString &line)
{
    Gas gas;
    QString text;
    if (!readSetPointLine(line, &gas, &text))
        return;
    bool ok = false;
    const double value = text.toDouble(&ok);
    guard.setSettingValue(gas, ok ? value : qQNaN());
}

void MainWindow::syncControllers()
{
    for (int i = 0; i < GasCount && i < kofloc8500List.size(); ++i)
        guard.setOnline(gasAt(i), kofloc8500List.at(i)->isOnline(), kofloc8500List.at(i)->offlineReason());
}

QString MainWindow::checkManualSetPoint(Gas gas, double value)
{
    syncControllers();
    const GuardResult checked = guard.checkManual(gas, value);
    if (!checked.ok())
        showMessage(checked.message);
    return checked.ok() ? QString() : checked.message;
}

void MainWindow::loadEndAction()
{
    const bool safe = settings().value(endActionKey).toString() == QLatin1String("safe");
    ui->actionEndSafe->setChecked(safe);
    ui->actionEndHold->setChecked(!safe);
    engine->setEndAction(safe ? RunEngine::EndAction::SafeState : RunEngine::EndAction::HoldLastRow);
}

void MainWindow::saveEndAction()
{
    const bool safe = ui->actionEndSafe->isChecked();
    engine->setEndAction(safe ? RunEngine::EndAction::SafeState : RunEngine::EndAction::HoldLastRow);
    settings().setValue(endActionKey, safe ? QStringLiteral("safe") : QStringLiteral("hold"));
    settings().sync();
}

void MainWindow::connectionLost()
{
    // The state itself arrives through showLinkState; here the values stop being trusted, and a run
    // that can no longer reach its controllers stops. Into the log before the run stops for it.
    markValuesStale();
    for (int i = 0; i < GasCount; ++i)
        recorder->presentValueLost(gasAt(i));
    recorder->event(QStringLiteral("link lost"), tr("Connection to the STARS server lost."));
    stopRunOnLostLink();
}

Kofloc8500 *MainWindow::panelForNode(const QString &node) const
{
    // The panels are in the lines' order.
    Gas gas;
    return gasForNode(node, &gas) ? kofloc8500List.at(gasIndex(gas)) : nullptr;
}

void MainWindow::handleErrorReply(const StarsMessage &message)
{
    // The server names the node it could not reach ("Er: H2_8500 is down."); a controller may also
    // answer with an error of its own, and then it is the sender.
    Kofloc8500 *panel = panelForNode(message.fromNode);
    if (!panel) {
        const int down = message.arguments.indexOf(QLatin1String(" is down"));
        if (down > 0) {
            const int start = message.arguments.lastIndexOf(QLatin1Char(' '), down - 1) + 1;
            panel = panelForNode(message.arguments.mid(start, down - start).section(QLatin1Char('.'), 0, 0));
        }
    }
    const QString text = message.arguments.mid(message.arguments.indexOf(QLatin1String("Er:")));
    showMessage(text);
    if (panel) {
        if (text.contains(QLatin1String(" is down"))) {
            panel->setOffline(text);
            guard.setOnline(gasAt(kofloc8500List.indexOf(panel)), false, text);
        } else if (message.command == QLatin1String("@GetPresentValue") || message.command == QLatin1String("@GetValue")) {
            panel->markPresentValueStale();
        } else if (message.command == QLatin1String("@GetSettingValue")
                   || message.command == QLatin1String("@SetSettingValue")) {
            // Either the value was not read, or the set-point was not taken: SV no longer shows the truth.
            panel->markSettingValueStale();
        }
    }
    // A set-point that never arrived: the run cannot go on as if it had.
    if (message.command == QLatin1String("@SetSettingValue"))
        engine->abort(RunEngine::StopReason::ErrorReply, text);
}

void MainWindow::controllerConnected(const QString &node)
{
    if (Kofloc8500 *panel = panelForNode(node)) {
        const bool wasOffline = !panel->isOnline();
        panel->setOnline();
        guard.setOnline(gasAt(kofloc8500List.indexOf(panel)), true);
        // A controller that restarted knows nothing of this client: subscribe and ask again.
        panel->sendStartupLines();
        showMessage(tr("%1 is connected.").arg(node));
        if (wasOffline)
            recorder->event(QStringLiteral("link back"), tr("%1 is connected.").arg(node));
    }
}

void MainWindow::controllerDisconnected(const QString &node)
{
    if (Kofloc8500 *panel = panelForNode(node)) {
        panel->setOffline(tr("%1 is disconnected.").arg(node));
        guard.setOnline(gasAt(kofloc8500List.indexOf(panel)), false, panel->offlineReason());
        showMessage(panel->offlineReason());
        const Gas gas = gasAt(kofloc8500List.indexOf(panel));
        recorder->presentValueLost(gas);
        recorder->event(QStringLiteral("link lost"), panel->offlineReason());
    }
}

namespace {

// A value is one finite number; anything else would show as a real zero flow.
bool readValue(const QString &text, double &value)
{
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

} // namespace

void MainWindow::updatePresentValue(const StarsMessage &message)
{
    Kofloc8500 *panel = panelForNode(message.fromNode);
    double value = 0.0;
    if (panel && !readValue(message.arguments, value)) {
        panel->markPresentValueStale();
    } else if (panel) {
        panel->updatePresentValue(QString::number(value, 'g', 4));
        guard.setPresentValue(gasAt(kofloc8500List.indexOf(panel)), value);
        recorder->presentValueReported(gasAt(kofloc8500List.indexOf(panel)), value);
    }
}

void MainWindow::updateSettingValue(const StarsMessage &message)
{
    Kofloc8500 *panel = panelForNode(message.fromNode);
    double value = 0.0;
    if (panel && !readValue(message.arguments, value)) {
        panel->markSettingValueStale();
    } else if (panel) {
        panel->updateSettingValue(QString::number(value, 'g', 4));
        guard.setSettingValue(gasAt(kofloc8500List.indexOf(panel)), value);
        recorder->settingValueReported(gasAt(kofloc8500List.indexOf(panel)), value);
    }
}

std::unique_ptr<QSettings> MainWindow::openSettings()
{
    // The one settings store of the program, beside what the run remembers.
    return std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("Ostrelle"), QStringLiteral("Ostrelle"));
}

bool MainWindow::setGasLineSetup(const GasLineSetup &setup, QString *error)
{
    lineSetup = setup;
    applyGasLineSetup();
    return lineSetup.save(*openSettings(), error);
}

void MainWindow::applyGasLineSetup()
{
    // The limits go to the guard, so a row at Execute and a value typed into a panel meet the same
    // full scale; a table already holding higher flows is left as it is and refused when run.
    for (int i = 0; i < GasCount; ++i) {
        guard.setFullScale(gasAt(i), lineSetup.line(gasAt(i)).fullScale);
        kofloc8500List.at(i)->setLineDescription(lineSetup.describe(gasAt(i)));
    }
}

void MainWindow::editGasLines()
{
    GasLinesDialog dialog(lineSetup, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString error;
    if (setGasLineSetup(dialog.setup(), &error))
        showMessage(tr("Gas lines saved."));
    else
        showError(tr("The gas lines are in use until Ostrelle ends, but could not be saved:\n%1").arg(error));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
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
            showMessage(tr("Row %1 is locked while the table runs.").arg(i + 1));
            return false;
        }
    }
    return true;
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
    QGuiApplication::clipboard()->setText(RowEditing::toText(conditionList.at(index)->getParameters()));
    showMessage(tr("Row %1 copied.").arg(index + 1));
}

void MainWindow::pasteRow()
{
    const int index = editedRow();
    if (index < 0 || !rowsEditable(index, index))
        return;
    QStringList row;
    QString why;
    if (!RowEditing::fromText(QGuiApplication::clipboard()->text(), &row, &why)) {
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
