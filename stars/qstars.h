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
    friend bool readStarsBytes(QIODevice *device, char *line, int &length, StarsLineScan &scan);
    qint64 searched = 0;
};

// The same as above, remembering in scan how far a waiting line was searched.
bool readStarsLine(QIODevice *device, QString &line, StarsLineScan &scan);

// The same again, handing the line's bytes before they are decoded: `line` has room for
// StarsMaxLineBytes bytes, and `length` says how many the line has.
bool readStarsBytes(QIODevice *device, char *line, int &length, StarsLineScan &scan);

class QTimer;

// The STARS client: connects to the server, proves the node name with a key from the key file, writes
// lines and dispatches the lines it receives. Subclasses route commands and events.
//
// The link looks after itself: a failed connection, a refused key, a lost link or a server that stops
// answering is reported with its cause (linkStateChanged) and followed by a new attempt after 1, 2, 4,
// 8, 16 and then every 30 s. After 5 s without a line the client sends "System hello"; 10 s more
// without anything counts as no answer. Lines are written only while the link is up: a line offered
// in between is dropped and reported, never kept for later.
class QStars : public QObject
{
    Q_OBJECT

public:
    enum class LinkState { Idle, Connecting, Connected, KeyRefused, Unreachable, NoAnswer, Disconnected };
    Q_ENUM(LinkState)

    static constexpr int KeepAliveMs = 5000;
    static constexpr int AnswerMs = 10000;
    static constexpr int KeyExchangeMs = 10000;
    // Seconds to wait before the given new attempt, counted from 0 after the last good connection.
    static int retryDelaySeconds(int attempt);
    // Whether an answer is an error: the server refusing the key ("System> Er: Bad node name or key"), or
    // a reply whose text holds "Er:" ("@SetSettingValue 5 Er: H2_8500 is down.").
    static bool isRefusal(const QString &answer);

    explicit QStars(QObject *parent = nullptr);

    // Called once, after the public members are set: reads the key file and starts connecting. A key
    // file that cannot be read, or that holds no key, is reported by keyFileError and nothing else
    // happens; the owner decides what that means.
    bool connectToStars();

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

public:
    LinkState linkState() const { return state; }
    QString linkReason() const { return reason; }

    // The timers behind the link's timing, for tests: check interval(), then fire one with start(0).
    QTimer *retryTimer() const { return retry; }
    QTimer *keepAliveTimer() const { return keepAlive; }
    QTimer *answerTimer() const { return answerWait; }
    QTimer *keyExchangeTimer() const { return keyExchangeWait; }

public slots:
    void sendMessage(const QString &message);
    // Tries at once instead of waiting for the next attempt; nothing while connected or connecting.
    void reconnectNow();

signals:
    // The first key exchange of the process is complete.
    void connected();
    // A later key exchange is complete, after a lost link: the start-up lines are due again.
    void reconnected();
    // An authenticated link was lost (closed, broken, or no answer).
    void disconnected();
    void linkStateChanged(QStars::LinkState state, const QString &reason);
    // The next attempt comes in this many seconds.
    void reconnectScheduled(int seconds);
    // path is absolute; reason is the file's error text, or that it holds no key.
    void keyFileError(const QString &path, const QString &reason);
    // A read of the link takes its first line; linesArrived(), or disconnected() if the link ends
    // meanwhile, follows its last.
    void linesArriving();
    // Lines arrived on the authenticated link: the server is alive (once per read, not per line).
    void linesArrived();
    // A line offered while the link was down; it was not sent and will not be.
    void messageDropped(const QString &message);
    void askHello(StarsMessage message);
    void askIsBusy(StarsMessage message);
    void askHelp(StarsMessage message);
    void askUnknownCommand(StarsMessage message);

protected:
    // Offered every received line first, as bytes (simplified, up to a NUL, not yet decoded): true when
    // it was handled, and then it is not taken apart into a message. The most common lines of a busy
    // link are handled here without building one.
    virtual bool handleLineFromStars(QLatin1String line);

private slots:
    void authenticate();
    void replyMessage(StarsMessage message, const QString &reply);
    void receiveMessageFromStars();
    virtual void handleMessageFromStars(StarsMessage message) = 0;
    virtual void handleEventFromStars(StarsMessage message) = 0;
    void connectionLost();

private:
    bool loadKeyFile();
    QString selectKey(int number) const;
    void dispatch(const StarsMessage &message);
    void writeLine(const QString &line);

    void attempt();
    void linkUp();
    void linkDown(LinkState newState, const QString &why);
    void setState(LinkState newState, const QString &why);
    void socketError();
    void noteActivity();
    void sayHello();
    void keyExchangeOverdue();

    LinkState state = LinkState::Idle;
    QString reason;
    bool everConnected = false;
    bool tcpUp = false;
    int retryAttempt = 0;
    QTimer *retry;
    QTimer *keepAlive;
    QTimer *answerWait;
    QTimer *keyExchangeWait;
};

#endif // QSTARS_H
