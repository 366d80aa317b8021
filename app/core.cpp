#include "core.h"

#include "mainwindow.h"
#include "stars.h"

Core::Core(QObject *parent)
    : Core(6057, QString(), parent)
{
}

Core::Core(quint16 port, const QString &keyFile, QObject *parent)
    : QObject(parent)
{
    start(port, keyFile);
}

void Core::start(quint16 port, const QString &keyFile)
{
    stars = new Stars();
    mainWindow = new MainWindow();
    mainWindow->show();

    // Core's slot first: the window's initialize() starts the panels, and their first lines must
    // find the relay to the client already in place.
    connect(stars, &Stars::connected, this, &Core::initialize);
    connect(stars, &Stars::connected, mainWindow, &MainWindow::initialize);

    stars->nodeName = QStringLiteral("Ostrelle");
    stars->serverHost = QStringLiteral("localhost");
    stars->serverPort = port;
    // The key file is named after the node name already stored, so the two cannot disagree.
    stars->keyFile = keyFile.isEmpty() ? stars->nodeName + QStringLiteral(".key") : keyFile;
    stars->connectToStars();
}

void Core::initialize()
{
    connect(mainWindow, &MainWindow::sendMessageToStars, stars, &Stars::sendMessage);
    connect(stars, &Stars::updatePresentValue, mainWindow, &MainWindow::updatePresentValue);
    connect(stars, &Stars::updateSettingValue, mainWindow, &MainWindow::updateSettingValue);
    // Without this the status panel would go on saying "Connected" after the server is gone.
    connect(stars, &Stars::disconnected, mainWindow, &MainWindow::connectionLost);
    connect(stars, &Stars::errorReply, mainWindow, &MainWindow::handleErrorReply);
    connect(stars, &Stars::nodeConnected, mainWindow, &MainWindow::controllerConnected);
    connect(stars, &Stars::nodeDisconnected, mainWindow, &MainWindow::controllerDisconnected);
}
