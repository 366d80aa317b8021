#ifndef QSTARS_H
#define QSTARS_H

#include <QObject>
#include <QString>
#include <QStringList>

#include "starsmessage.h"

class QIODevice;
class QTcpSocket;

// The longest line, in bytes, that the STARS server sends. A longer run of bytes without a line feed is
// taken in pieces of this size, each a line of its own.
constexpr int StarsMaxLineBytes = 4095;

// Takes the next line from a device that holds bytes received from a STARS server, whitespace
// simplified (blank, tab, LF, CR, VT, FF) and decoded as UTF-8 up to the first NUL byte; the result may
// be empty. A line is taken only once its line feed has arrived, or when StarsMaxLineBytes bytes wait
// without one: a line that comes in several TCP segments is seen once and whole, and the device never
// holds more than one unfinished line. Returns false, reading nothing, while no line is ready.
// Socket-free on purpose: a QBuffer fed in chunks drives it exactly as the socket does.
bool readStarsLine(QIODevice *device, QString &line);

// How far the unfinished line waiting in one device has been searched for its line feed. A reader that
// keeps it from call to call searches only the bytes that arrived since, so a long line that comes a
// byte at a time is searched once, not once for every byte. Start afresh (reset()) when the device's
// bytes are discarded, as on a new connection.
class StarsLineScan
{
public:
    void reset() { searched = 0; }

private:
    friend bool readStarsLine(QIODevice *device, QString &line, StarsLineScan &scan);
    qint64 searched = 0;
};

// The same as above, remembering in scan how far a waiting line was searched.
bool readStarsLine(QIODevice *device, QString &line, StarsLineScan &scan);

// The STARS client: connects to the server, proves the node name with a key from the key file, writes
// lines and dispatches the lines it receives. Subclasses route commands and events.
class QStars : public QObject
{
    Q_OBJECT

public:
    explicit QStars(QObject *parent = nullptr);

    // Called once, after the public members are set. A key file that cannot be read, or that holds no
    // key, ends the process with exit status 1.
    void connectToStars();

    QString nodeName = QStringLiteral("term1");
    QString serverHost = QStringLiteral("localhost");
    quint16 serverPort = 6057;

private:
    QTcpSocket *socket = nullptr;

public:
    QString keyFile;

private:
    QStringList keys;
    int authState = 0;
    StarsLineScan lineScan;

public slots:
    void sendMessage(const QString &message);

signals:
    void connected();
    void reconnected();
    // The server closed the connection or it broke; nothing reconnects.
    void disconnected();
    void askHello(StarsMessage message);
    void askIsBusy(StarsMessage message);
    void askHelp(StarsMessage message);
    void askUnknownCommand(StarsMessage message);

private slots:
    void authenticate();
    void replyMessage(StarsMessage message, const QString &reply);
    void receiveMessageFromStars();
    virtual void handleMessageFromStars(StarsMessage message) = 0;
    virtual void handleEventFromStars(StarsMessage message) = 0;
    void connectionLost();

private:
    void loadKeyFile();
    QString selectKey(int number) const;
    void dispatch(const StarsMessage &message);
    void writeLine(const QString &line);
};

#endif // QSTARS_H
