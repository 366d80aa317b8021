#ifndef CORE_H
#define CORE_H

#include <QObject>
#include <QString>

#include "options.h"
#include "starsmessage.h"

class MainWindow;
class NodeService;
class SafeOnLoss;
class Stars;

// Puts the program together: creates the STARS client and the main window, shows the window at
// once, starts the connection, and wires window and client to each other once the client is
// connected. It decides what the client's errors mean: a key file that cannot be used is shown, written
// on stderr and ends the program with status 1.
class Core : public QObject
{
    Q_OBJECT

public:
    explicit Core(QObject *parent = nullptr);
    explicit Core(const Options &options, QObject *parent = nullptr);
    // For tests and tools: the same start-up against another port and key file, with no breaker and no
    // session record (a test that wants them passes Options).
    Core(quint16 port, const QString &keyFile, QObject *parent = nullptr);

    // 0 while the program may run; 1 once a key-file error has been shown and answered.
    int exitCode() const { return status; }

    // Created without a parent and never deleted here: both live until the process ends.
    MainWindow *mainWindow;
    Stars *stars;
    // Answers other nodes; owned by the window.
    NodeService *node;
    // Leaves the safe state with the STARS breaker on every login; a child of this object.
    SafeOnLoss *safeOnLoss;

signals:
    void sendMessageToKofloc8500(StarsMessage message);

private slots:
    void initialize();
    void openStartFile();

private:
    void start(const Options &options);
    void startSafeOnLoss(const Options &options);
    void keyFileFailed(const QString &path, const QString &reason);
    void startNode(const Options &options);

    int status = 0;
    QString startFile;
};

#endif // CORE_H
