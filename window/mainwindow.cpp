#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include "condition.h"
#include "gascolour.h"
#include "kofloc8500.h"
#include "recordoptions.h"
#include "runrecorder.h"
#include "statuspanel.h"
#include "trendswindow.h"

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

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    initResources();
    ui->setupUi(this);

    confirmBox = new QMessageBox();
    finishedBox = new QMessageBox();

    conditionIndex = 0;

    timer = new QTimer();
    connect(timer, &QTimer::timeout, this, &MainWindow::moveToNextContidion);

    connect(ui->actionSave, &QAction::triggered, this, &MainWindow::saveParameter);
    connect(ui->actionOpen, &QAction::triggered, this, &MainWindow::openParameter);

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
    trends = new TrendsWindow(&recorder->trend(), this);
    connect(ui->actionTrends, &QAction::triggered, this, &MainWindow::showTrends);
    for (int i = 0; i < GasCount; ++i)
        kofloc8500List.at(i)->setGasColour(gasColour(gasAt(i)));
}

MainWindow::~MainWindow()
{
    delete timer;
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

    // Relay first: a panel speaks as soon as it starts.
    for (Kofloc8500 *panel : qAsConst(kofloc8500List)) {
        connect(panel, &Kofloc8500::sendMessageToStars, this, &MainWindow::sendMessageToStars);
        panel->initialize();
    }
}

void MainWindow::setRecordOptions(const RecordOptions &options)
{
    recorder->setOptions(options);
}

void MainWindow::showTrends()
{
    trends->show();
    trends->raise();
    trends->activateWindow();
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
    if (confirmBox->exec() == QMessageBox::Ok)
        startSequence();
    else
        showMessage(tr("Operation does NOT start."));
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Cannot open" << path << "for reading:" << file.errorString();
        showError(tr("Could not open file."));
        return false;
    }

    QStringList lines;
    QTextStream in(&file);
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
    for (Condition *row : qAsConst(conditionList)) {
        if (!row->getIsSafe()) {
            showMessage(tr("DANGEROUS! YOU CANNOT MIX H2 AND O2!"));
            return;
        }
    }
    for (Condition *row : qAsConst(conditionList))
        row->lock();
    moveToNextContidion();
}

void MainWindow::moveToNextContidion()
{
    Condition *row = conditionIndex >= 0 && conditionIndex < conditionList.size()
                             ? conditionList.at(conditionIndex)
                             : nullptr;
    if (!row || !row->getIsTimeSet() || !row->getIsUsed()) {
        timer->stop();
        finished();
        return;
    }

    const double seconds = row->getTime();
    qDebug() << conditionIndex << seconds;
    ui->StatusView->setStatus(tr("Running"));
    timer->start(int(seconds * 1000));

    ui->H2->setSettingValue(QString::number(row->getH2(), 'g', 10));
    ui->NO->setSettingValue(QString::number(row->getNO(), 'g', 10));
    ui->CO->setSettingValue(QString::number(row->getCO(), 'g', 10));
    ui->C3H6->setSettingValue(QString::number(row->getC3H6(), 'g', 10));
    ui->O2->setSettingValue(QString::number(row->getO2(), 'g', 10));
    ui->He->setSettingValue(QString::number(row->getHe(), 'g', 10));

    ++conditionIndex;
}

void MainWindow::finished()
{
    conditionIndex = 0;
    for (Condition *row : qAsConst(conditionList))
        row->unlock();
    ui->StatusView->setStatus(tr("Idle"));
    showMessage(tr("Finished!"));
    finishedBox->exec();
}

void MainWindow::connectionLost()
{
    ui->StatusView->setStarsStatus(tr("Disconnected"));
    showMessage(tr("Connection to the STARS server lost."));
    for (int i = 0; i < GasCount; ++i)
        recorder->presentValueLost(gasAt(i));
    recorder->event(QStringLiteral("link lost"), tr("Connection to the STARS server lost."));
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
    if (panel && text.contains(QLatin1String(" is down")))
        panel->setOffline(text);
}

void MainWindow::controllerConnected(const QString &node)
{
    if (Kofloc8500 *panel = panelForNode(node)) {
        const bool wasOffline = !panel->isOnline();
        panel->setOnline();
        if (wasOffline)
            recorder->event(QStringLiteral("link back"), tr("%1 is connected.").arg(node));
    }
}

void MainWindow::controllerDisconnected(const QString &node)
{
    if (Kofloc8500 *panel = panelForNode(node)) {
        panel->setOffline(tr("%1 is disconnected.").arg(node));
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
        recorder->presentValueReported(gasAt(kofloc8500List.indexOf(panel)), message.arguments.toDouble());
    }
}

void MainWindow::updateSettingValue(const StarsMessage &message)
{
    if (Kofloc8500 *panel = panelForNode(message.fromNode)) {
        panel->updateSettingValue(QString::number(message.arguments.toDouble(), 'g', 4));
        recorder->settingValueReported(gasAt(kofloc8500List.indexOf(panel)), message.arguments.toDouble());
    }
}
