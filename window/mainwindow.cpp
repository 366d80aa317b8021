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

#include <cmath>

#include "condition.h"
#include "kofloc8500.h"
#include "statuspanel.h"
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
    delete timer;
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

    finishedBox->setText(tr("Finished!"));
    finishedBox->setStandardButtons(QMessageBox::Ok);
    finishedBox->setFont(QFont(QStringLiteral("Arial"), 12));

    // Unique, like every connection made here: a second start-up must not make one action or line count twice.
    connect(ui->actionExecute, &QAction::triggered, this, &MainWindow::confirmStart, Qt::UniqueConnection);

    // Relay first: a panel speaks as soon as it starts.
    for (Kofloc8500 *panel : qAsConst(kofloc8500List)) {
        connect(panel, &Kofloc8500::sendMessageToStars, this, &MainWindow::sendMessageToStars, Qt::UniqueConnection);
        panel->initialize();
    }
    // After the 24 start-up lines, which keep their order.
    for (Kofloc8500 *panel : qAsConst(kofloc8500List))
        panel->listenForPresence();
}

// Only what the panels send at start-up: no set-point goes out on its own after a new link, and a run
// stopped by the loss stays stopped.
void MainWindow::resendStartupLines()
{
    for (Kofloc8500 *panel : qAsConst(kofloc8500List)) {
        // Present until the controller's own answer says otherwise.
        panel->setOnline();
        panel->sendStartupLines();
    }
    for (Kofloc8500 *panel : qAsConst(kofloc8500List))
        panel->listenForPresence();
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
    // The state itself arrives through showLinkState; here the values stop being trusted.
    markValuesStale();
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
            panel = panelForNode(message.arguments.mid(start, down - start).section(QLatin1Char('.'), 0, 0));
        }
    }
    const QString text = message.arguments.mid(message.arguments.indexOf(QLatin1String("Er:")));
    showMessage(text);
    if (!panel)
        return;
    if (text.contains(QLatin1String(" is down"))) {
        panel->setOffline(text);
    } else if (message.command == QLatin1String("@GetPresentValue") || message.command == QLatin1String("@GetValue")) {
        panel->markPresentValueStale();
    } else if (message.command == QLatin1String("@GetSettingValue")
               || message.command == QLatin1String("@SetSettingValue")) {
        // Either the value was not read, or the set-point was not taken: SV no longer shows the truth.
        panel->markSettingValueStale();
    }
}

void MainWindow::controllerConnected(const QString &node)
{
    if (Kofloc8500 *panel = panelForNode(node)) {
        panel->setOnline();
        // A controller that restarted knows nothing of this client: subscribe and ask again.
        panel->sendStartupLines();
        showMessage(tr("%1 is connected.").arg(node));
    }
}

void MainWindow::controllerDisconnected(const QString &node)
{
    if (Kofloc8500 *panel = panelForNode(node)) {
        panel->setOffline(tr("%1 is disconnected.").arg(node));
        showMessage(panel->offlineReason());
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
    if (panel && !readValue(message.arguments, value))
        panel->markPresentValueStale();
    else if (panel)
        panel->updatePresentValue(QString::number(value, 'g', 4));
}

void MainWindow::updateSettingValue(const StarsMessage &message)
{
    Kofloc8500 *panel = panelForNode(message.fromNode);
    double value = 0.0;
    if (panel && !readValue(message.arguments, value))
        panel->markSettingValueStale();
    else if (panel)
        panel->updateSettingValue(QString::number(value, 'g', 4));
}
