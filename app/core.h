#ifndef CORE_H
#define CORE_H

#include <QObject>
#include <QString>

#include "starsmessage.h"

class MainWindow;
class Stars;

// Puts the program together: creates the STARS client and the main window, shows the window at
// once, starts the connection, and wires window and client to each other once the client is
// connected. It has no behaviour of its own after that.
class Core : public QObject
{
    Q_OBJECT

public:
    explicit Core(QObject *parent = nullptr);
    // For tests and tools: the same start-up against another port and key file.
    Core(quint16 port, const QString &keyFile, QObject *parent = nullptr);

    // Created without a parent and never deleted here: both live until the process ends.
    MainWindow *mainWindow;
    Stars *stars;

signals:
    void sendMessageToKofloc8500(StarsMessage message);

private slots:
    void initialize();

private:
    void start(quint16 port, const QString &keyFile);
};

#endif // CORE_H
