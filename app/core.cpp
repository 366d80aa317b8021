#include "core.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

#include <cstdio>

#include "feedsession.h"
#include "mainwindow.h"
#include "nodeservice.h"
#include "runrecorder.h"
#include "safeonloss.h"
#include "stars.h"

Core::Core(QObject *parent)
    : Core(Options(), parent)
{
}

Core::Core(const Options &options, QObject *parent)
    : QObject(parent)
{
    start(options);
}

Core::Core(quint16 port, const QString &keyFile, QObject *parent)
    : QObject(parent)
{
    Options options;
    options.port = port;
    options.keyFile = keyFile;
    options.breaker.clear();
    options.breakerGiven = true;
    options.sessionRecord = false;
    start(options);
}

void Core::start(const Options &options)
{
    stars = new Stars();
    mainWindow = new MainWindow(options.settingsFile);
    mainWindow->setLinkDetails(options.host, options.port, options.node);
    mainWindow->show();

    // Core's slot first: the window's initialize() starts the panels, and their first lines must
    // find the relay to the client already in place.
    connect(stars, &Stars::connected, this, &Core::initialize);
    connect(stars, &Stars::connected, mainWindow, &MainWindow::initialize);
    // Queued: the file's checks may show a box, which must not run inside the client's signal.
    startFile = options.parameterFile;
    connect(stars, &Stars::connected, this, &Core::openStartFile, Qt::QueuedConnection);
    // The link's state is shown from the first attempt on, long before any connection.
    connect(stars, &Stars::linkStateChanged, mainWindow, &MainWindow::showLinkState);
    connect(stars, &Stars::reconnectScheduled, mainWindow, &MainWindow::showReconnectIn);
    connect(mainWindow, &MainWindow::reconnectRequested, stars, &Stars::reconnectNow);
    connect(stars, &Stars::messageDropped, mainWindow, &MainWindow::messageNotSent);
    connect(stars, &Stars::keyFileError, this, &Core::keyFileFailed);
    startSafeOnLoss(options);

    startNode(options);

    stars->nodeName = options.node;
    stars->serverHost = options.host;
    stars->serverPort = options.port;
    // The key file is named after the node name already stored, so the two cannot disagree.
    stars->keyFile = options.keyFile.isEmpty() ? stars->nodeName + QStringLiteral(".key") : options.keyFile;
    stars->connectToStars();
}

void Core::startSafeOnLoss(const Options &options)
{
    safeOnLoss = new SafeOnLoss(this);
    // The rig's own settings (--settings), as for everything else the window remembers.
    const std::unique_ptr<QSettings> settings = mainWindow->storedSettings();
    QString breaker = options.breaker;
    if (!options.breakerGiven) {
        breaker = settings->value(QStringLiteral("stars/breaker"), SafeOnLoss::defaultBreakerNode).toString();
        // A setting edited by hand into something that is no node name arms nothing it could mean.
        if (!breaker.isEmpty() && !SafeOnLoss::isNodeName(breaker))
            breaker = SafeOnLoss::defaultBreakerNode;
    }
    safeOnLoss->setBreakerNode(breaker);
    safeOnLoss->setOwnNode(options.node);
    // The list the breaker holds is the one Stop sends, built by the window from the same definition.
    safeOnLoss->setSafeState(mainWindow->safeStateCommands());
    if (options.sessionRecord)
        safeOnLoss->setRecordFile(SafeOnLoss::recordFileFor(QFileInfo(settings->fileName()).absolutePath(), options.node));
    mainWindow->setSafeOnLoss(safeOnLoss);
    // After the window's initialize(): the breaker is asked once the start-up lines are out.
    connect(stars, &Stars::connected, safeOnLoss, &SafeOnLoss::linkUp);
}

void Core::initialize()
{
    connect(safeOnLoss, &SafeOnLoss::sendMessageToStars, stars, &Stars::sendMessage);
    connect(stars, &Stars::AskUnknownCommand, safeOnLoss, &SafeOnLoss::handleMessage);
    connect(stars, &Stars::errorReply, safeOnLoss, &SafeOnLoss::handleMessage);
    connect(stars, &Stars::nodeConnected, safeOnLoss, &SafeOnLoss::nodeConnected);
    connect(stars, &Stars::nodeDisconnected, safeOnLoss, &SafeOnLoss::nodeDisconnected);
    // Before the window hears of the loss: the run log notes the breaker before the run's stop line.
    connect(stars, &Stars::disconnected, safeOnLoss, &SafeOnLoss::linkDown);
    // What leaves: every line to a controller from the session (set-points, start-up, refresh), worded
    // by ControllerProtocol; what the window sends itself.
    FeedSession *session = mainWindow->feedSession();
    connect(session, &FeedSession::lineDue, stars, &Stars::sendMessage);
    connect(session, &FeedSession::helloDue, stars, [this] { stars->sendMessage(QStringLiteral("System hello")); });
    connect(mainWindow, &MainWindow::sendMessageToStars, stars, &Stars::sendMessage);
    // What arrives goes to the session, the one owner of what is known of the lines; the window
    // hears of it from the session.
    connect(stars, &Stars::linesArriving, session, &FeedSession::linesArriving);
    connect(stars, &Stars::valueReported, session, &FeedSession::valueReported);
    connect(stars, &Stars::controllerReported, session, &FeedSession::controllerReported);
    connect(stars, &Stars::disconnected, session, &FeedSession::linkLost);
    // Only start-up lines on a new link: the session asks the panels for them, nothing else. The
    // breaker after them, as at the first connection.
    connect(stars, &Stars::reconnected, session, &FeedSession::linkBack);
    connect(stars, &Stars::reconnected, safeOnLoss, &SafeOnLoss::linkUp);
    connect(stars, &Stars::linesArrived, session, &FeedSession::linesArrived);
    connect(stars, &Stars::nodeConnected, session, &FeedSession::controllerConnected);
    connect(stars, &Stars::nodeDisconnected, session, &FeedSession::controllerDisconnected);
}

void Core::openStartFile()
{
    const QString file = startFile;
    startFile.clear();
    if (!file.isEmpty())
        mainWindow->openParameterFile(file);
}

void Core::startNode(const Options &options)
{
    node = new NodeService(mainWindow, mainWindow);
    node->setNodeName(options.node);
    // The command line wins over the remembered list, for the whole session.
    node->setAllowListFromOption(options.remoteControlGiven);
    node->setAllowedNodes(options.remoteControlGiven ? options.remoteControl
                                                     : NodeService::storedAllowList(*mainWindow->storedSettings()));
    mainWindow->showRemoteControl(node->allowedNodes());
    connect(node, &NodeService::allowedNodesChanged, mainWindow, &MainWindow::showRemoteControl);
    mainWindow->setNodeService(node);
    node->setSafeOnLoss(safeOnLoss);

    // The client hands hello and IsBusy on signals of their own, and every other request it does not
    // route itself as an unknown command.
    connect(stars, &QStars::askHello, node, &NodeService::handleRequest);
    connect(stars, &QStars::askIsBusy, node, &NodeService::handleRequest);
    connect(stars, &Stars::AskUnknownCommand, node, &NodeService::handleRequest);
    // An event with no link to carry it is nobody's news; it must not cover the window's own messages.
    connect(node, &NodeService::send, stars, [this](const QString &line) {
        if (stars->linkState() == QStars::LinkState::Connected)
            stars->sendMessage(line);
    });
    // The run's own news comes from the session; what only the window knows (a row shown, the end,
    // why a run stopped, in its words) from the window.
    FeedSession *session = mainWindow->feedSession();
    connect(session->engine(), &RunEngine::stateChanged, node, &NodeService::runStateChanged);
    connect(mainWindow, &MainWindow::feedRowStarted, node, &NodeService::rowStarted);
    connect(mainWindow, &MainWindow::feedFinished, node, &NodeService::finished);
    connect(mainWindow, &MainWindow::feedStopped, node, &NodeService::stopped);
    connect(session->recorder(), &RunRecorder::alarmRaised, node, &NodeService::alarmRaised);
    connect(session->recorder(), &RunRecorder::alarmCleared, node, &NodeService::alarmCleared);
    // What became of a safe state, for the listening scripts and for a Stop waiting to be answered.
    connect(session, &FeedSession::safeStateOutcomeChanged, node, &NodeService::safeStateChanged);
}

void Core::keyFileFailed(const QString &path, const QString &reason)
{
    const QString text = tr("Cannot use the key file %1: %2").arg(QDir::toNativeSeparators(path), reason);
    // A desktop user sees the box; a terminal or a log keeps the same words.
    std::fprintf(stderr, "ostrelle: %s\n", qPrintable(text));
    std::fflush(stderr);
    QMessageBox::critical(mainWindow, tr("Ostrelle"), text, QMessageBox::Ok);
    status = 1;
    mainWindow->close();
    QCoreApplication::exit(1);
}
