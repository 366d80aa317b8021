#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include "condition.h"
#include "conditionpanel.h"
#include "gascolour.h"
#include "kofloc8500.h"
#include "recordoptions.h"
#include "runprogress.h"
#include "runprogressbar.h"
#include "runrecorder.h"
#include "statuspanel.h"
#include "trendswindow.h"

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

int gasOfNode(const QString &node)
{
    for (int i = 0; i < GasCount; ++i) {
        if (node == gasNode(gasAt(i)))
            return i;
    }
    return -1;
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
}

MainWindow::~MainWindow()
{
    delete confirmBox;
    delete finishedBox;
    delete ui;
}

void MainWindow::initialize()
{
    setWindowTitle(tr("Ostrelle"));
    ui->StatusView->setStarsStatus(tr("Connected"));

    confirmBox->setText(tr("Are you ready?"));
    confirmBox->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    confirmBox->setDefaultButton(QMessageBox::Cancel);
    confirmBox->setFont(QFont(QStringLiteral("Arial"), 12));
    // Wide enough that the run's summary under the question reads as one or two lines, not a column.
    confirmBox->setStyleSheet(QStringLiteral("QLabel { min-width: 340px; }"));

    finishedBox->setText(tr("Finished!"));
    finishedBox->setStandardButtons(QMessageBox::Ok);
    finishedBox->setFont(QFont(QStringLiteral("Arial"), 12));

    connect(ui->actionQuit, &QAction::triggered, this, &MainWindow::close);
    connect(ui->actionExecute, &QAction::triggered, this, &MainWindow::confirmStart);
    connect(ui->actionAbout, &QAction::triggered, this, &MainWindow::about);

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

    // Relay first: a panel speaks as soon as it starts. The guard before that: a value typed into a
    // panel must never leave unchecked.
    for (int i = 0; i < kofloc8500List.size(); ++i) {
        Kofloc8500 *panel = kofloc8500List.at(i);
        const Gas gas = gasAt(i);
        panel->setSetPointGuard([this, gas](double value) { return checkManualSetPoint(gas, value); });
        connect(panel, &Kofloc8500::sendMessageToStars, this, &MainWindow::sendMessageToStars);
        connect(panel, qOverload<const QString &>(&Kofloc8500::changeSettingValue), this,
                [this, gas](const QString &value) {
                    recorder->event(QStringLiteral("manual set"), gasLabel(gas) + QLatin1Char(' ') + value);
                });
        panel->initialize();
    }
    allowRunsOnLink();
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
        const QStringList fields = conditionList.at(i)->getParameters();
        PlanRow r;
        r.row = i + 1;
        r.used = fields.at(0) == QLatin1String("1");
        r.time = fields.at(1);
        for (int g = 0; g < GasCount; ++g)
            r.flows[g] = fields.at(2 + g);
        rows << r;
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
    const QStringList words = line.split(QLatin1Char(' '));
    if (words.size() != 3 || words.at(1) != QLatin1String("SetSettingValue"))
        return;
    const int gas = gasOfNode(words.at(0).section(QLatin1Char('.'), 0, 0));
    bool ok = false;
    const double value = words.at(2).toDouble(&ok);
    if (gas >= 0)
        guard.setSettingValue(gasAt(gas), ok ? value : qQNaN());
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
    ui->StatusView->setStarsStatus(tr("Disconnected"));
    showMessage(tr("Connection to the STARS server lost."));
    // Into the log before the run stops for it.
    for (int i = 0; i < GasCount; ++i)
        recorder->presentValueLost(gasAt(i));
    recorder->event(QStringLiteral("link lost"), tr("Connection to the STARS server lost."));
    stopRunOnLostLink();
}

Kofloc8500 *MainWindow::panelForNode(const QString &node) const
{
    const struct {
        const char *node;
        Kofloc8500 *panel;
    } routes[] = {
        {"H2_8500", ui->H2}, {"NO_8500", ui->NO}, {"CO_8500", ui->CO},
        {"C3H6_8500", ui->C3H6}, {"O2_8500", ui->O2}, {"He_8500", ui->He},
    };
    for (const auto &route : routes) {
        if (node == QLatin1String(route.node))
            return route.panel;
    }
    return nullptr;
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
            panel = panelForNode(message.arguments.mid(start, down - start));
        }
    }
    const QString text = message.arguments.mid(message.arguments.indexOf(QLatin1String("Er:")));
    showMessage(text);
    if (panel && text.contains(QLatin1String(" is down"))) {
        panel->setOffline(text);
        guard.setOnline(gasAt(kofloc8500List.indexOf(panel)), false, text);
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

void MainWindow::updatePresentValue(const StarsMessage &message)
{
    if (Kofloc8500 *panel = panelForNode(message.fromNode)) {
        panel->updatePresentValue(QString::number(message.arguments.toDouble(), 'g', 4));
        bool ok = false;
        const double value = message.arguments.toDouble(&ok);
        // A value that does not read as a number tells nothing: the last one known stands.
        if (ok) {
            guard.setPresentValue(gasAt(kofloc8500List.indexOf(panel)), value);
            recorder->presentValueReported(gasAt(kofloc8500List.indexOf(panel)), value);
        }
    }
}

void MainWindow::updateSettingValue(const StarsMessage &message)
{
    if (Kofloc8500 *panel = panelForNode(message.fromNode)) {
        panel->updateSettingValue(QString::number(message.arguments.toDouble(), 'g', 4));
        bool ok = false;
        const double value = message.arguments.toDouble(&ok);
        if (ok) {
            guard.setSettingValue(gasAt(kofloc8500List.indexOf(panel)), value);
            recorder->settingValueReported(gasAt(kofloc8500List.indexOf(panel)), value);
        }
    }
}
