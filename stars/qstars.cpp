#include "qstars.h"
#include "starslog.h"

#include <QDebug>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTimer>

#include <cstring>
#include <iterator>

#include "keyfile.h"
#include "starslog.h"
#include "starstext.h"

namespace {

bool isLineSpace(char c)
{
    return isStarsBlank(c);
}

// What goes on the wire is one line per call: a line break inside the text would let the caller's text
// become a second command, so it travels as a blank.
QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return text;
}

// Latin-1 with one "?" per character that Latin-1 lacks; a character beyond the 16-bit range (a
// surrogate pair) is still one character.
QByteArray toLatin1Line(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() + 1);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            bytes.append('?');
        } else {
            bytes.append(c.unicode() < 0x100 ? char(c.unicode()) : '?');
        }
    }
    bytes.append('\n');
    return bytes;
}

} // namespace

bool readStarsLine(QIODevice *device, QString &line)
{
    StarsLineScan scan;
    return readStarsLine(device, line, scan);
}

bool readStarsLine(QIODevice *device, QString &line, StarsLineScan &scan)
{
    char raw[StarsMaxLineBytes];
    int length = 0;
    if (!readStarsBytes(device, raw, length, scan))
        return false;
    line = QString::fromUtf8(raw, length);
    return true;
}

bool readStarsBytes(QIODevice *device, char *raw, int &lineLength, StarsLineScan &scan)
{
    // Look for the line end in what has arrived before taking anything. Most lines are short, so a
    // small look first spares copying a whole line's worth of bytes for each of them. The front of a
    // waiting line was searched by earlier calls already; only what came since is searched now.
    qint64 length = 0;
    qint64 from = scan.searched;
    for (qint64 window : {qint64(256), qint64(StarsMaxLineBytes)}) {
        if (from >= window)
            continue;
        const qint64 seen = device->peek(raw, window);
        if (seen <= 0) {
            scan.searched = 0;
            return false;
        }
        // Fewer bytes than were searched: someone else took or dropped them, so these are other bytes.
        if (seen < from)
            from = 0;
        const void *lineFeed = std::memchr(raw + from, '\n', size_t(seen - from));
        if (lineFeed) {
            length = static_cast<const char *>(lineFeed) - raw + 1;
            break;
        }
        if (seen < window) {
            scan.searched = seen;
            return false;
        }
        from = seen;
        length = seen;
    }
    scan.searched = 0;
    device->skip(length);

    // Simplify in place and stop at the first NUL: the decoded text ends there.
    int out = 0;
    bool pendingBlank = false;
    for (qint64 i = 0; i < length; ++i) {
        const char c = raw[i];
        if (isLineSpace(c)) {
            pendingBlank = out > 0;
            continue;
        }
        if (pendingBlank) {
            raw[out++] = ' ';
            pendingBlank = false;
        }
        if (c == '\0')
            break;
        raw[out++] = c;
    }
    lineLength = out;
    return true;
}

int QStars::retryDelaySeconds(int attempt)
{
    static const int delays[] = {1, 2, 4, 8, 16};
    return attempt >= 0 && attempt < int(std::size(delays)) ? delays[attempt] : 30;
}

bool QStars::isRefusal(const QString &answer)
{
    return answer.startsWith(QLatin1String("Er:")) || answer.contains(QLatin1String(" Er:"));
}

QStars::QStars(QObject *parent)
    : QObject(parent)
    , retry(new QTimer(this))
    , keepAlive(new QTimer(this))
    , answerWait(new QTimer(this))
    , keyExchangeWait(new QTimer(this))
{
    for (QTimer *timer : {retry, keepAlive, answerWait, keyExchangeWait})
        timer->setSingleShot(true);
    connect(retry, &QTimer::timeout, this, &QStars::attempt);
    connect(keepAlive, &QTimer::timeout, this, &QStars::sayHello);
    connect(answerWait, &QTimer::timeout, this, [this] {
        linkDown(LinkState::NoAnswer, tr("No answer from the STARS server within %1 s.").arg(AnswerMs / 1000));
    });
    connect(keyExchangeWait, &QTimer::timeout, this, &QStars::keyExchangeOverdue);
}

bool QStars::connectToStars()
{
    if (socket && state != LinkState::Idle)
        return true;
    if (!loadKeyFile())
        return false;
    if (!socket) {
        socket = new QTcpSocket(this);
        connect(socket, &QTcpSocket::connected, this, [this] { tcpUp = true; });
        // During a flood an unlimited socket takes in all the kernel holds at once, megabytes that the heap
        // keeps afterwards. A limit far above the longest line keeps it to what one turn of reading needs.
        socket->setReadBufferSize(64 * 1024);
        connect(socket, &QTcpSocket::disconnected, this, &QStars::connectionLost);
        connect(socket, &QAbstractSocket::errorOccurred, this, &QStars::socketError);
        connect(socket, &QTcpSocket::readyRead, this, &QStars::noteActivity);
    }
    attempt();
    return true;
}

bool QStars::loadKeyFile()
{
    QString why;
    if (!KeyFile::readForLogin(keyFile, keys, &why)) {
        const QString path = QFileInfo(keyFile).absoluteFilePath();
        qCWarning(lcStars).noquote() << QStringLiteral("Cannot use the key file %1: %2").arg(path, why);
        emit keyFileError(path, why);
        return false;
    }
    return true;
}

void QStars::attempt()
{
    retry->stop();
    authState = 0;
    tcpUp = false;
    // A new attempt starts from a closed socket: nothing of the last connection may be read or sent.
    disconnect(socket, &QTcpSocket::readyRead, this, &QStars::receiveMessageFromStars);
    connect(socket, &QTcpSocket::readyRead, this, &QStars::authenticate, Qt::UniqueConnection);
    socket->abort();
    setState(LinkState::Connecting, QString());

    qCDebug(lcStars).noquote() << QStringLiteral("Connecting Stars Server [%1] [%2] as [%3]")
                                      .arg(serverHost, QString::number(serverPort), nodeName);
    // Covers the connection and the key exchange: a server that accepts and then says nothing, or a
    // host that never answers, must not keep the client waiting for ever.
    keyExchangeWait->start(KeyExchangeMs);
    // What waited of a line from an earlier connection is gone with it.
    lineScan.reset();
    socket->connectToHost(serverHost, serverPort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void QStars::reconnectNow()
{
    if (socket && retry->isActive())
        attempt();
}

void QStars::setState(LinkState newState, const QString &why)
{
    state = newState;
    reason = why;
    emit linkStateChanged(newState, why);
}

void QStars::linkUp()
{
    keyExchangeWait->stop();
    disconnect(socket, &QTcpSocket::readyRead, this, &QStars::authenticate);
    connect(socket, &QTcpSocket::readyRead, this, &QStars::receiveMessageFromStars, Qt::UniqueConnection);
    retryAttempt = 0;
    setState(LinkState::Connected, QString());
    keepAlive->start(KeepAliveMs);
    if (everConnected) {
        qCInfo(lcStars).noquote() << QStringLiteral("Connected again to Stars Server [%1] [%2]")
                                         .arg(serverHost, QString::number(serverPort));
        emit reconnected();
    } else {
        everConnected = true;
        emit connected();
    }
}

void QStars::linkDown(LinkState newState, const QString &why)
{
    if (state != LinkState::Connecting && state != LinkState::Connected)
        return;
    const bool wasUp = state == LinkState::Connected;
    keyExchangeWait->stop();
    keepAlive->stop();
    answerWait->stop();
    disconnect(socket, &QTcpSocket::readyRead, this, &QStars::receiveMessageFromStars);
    disconnect(socket, &QTcpSocket::readyRead, this, &QStars::authenticate);
    // The state goes first: abort() reports the close synchronously, and that report is ours.
    setState(newState, why);
    // Whatever still waits to be written goes with the socket: a set-point queued behind a hung
    // server must not arrive late on a later link.
    socket->abort();
    qCWarning(lcStars).noquote() << QStringLiteral("Stars Server [%1] [%2]: %3")
                                        .arg(serverHost, QString::number(serverPort), why);

    const int seconds = retryDelaySeconds(retryAttempt);
    if (retryAttempt < 1000)
        ++retryAttempt;
    retry->start(seconds * 1000);
    if (wasUp)
        emit disconnected();
    emit reconnectScheduled(seconds);
}

void QStars::socketError()
{
    if (state != LinkState::Connecting && state != LinkState::Connected)
        return;
    if (!tcpUp)
        linkDown(LinkState::Unreachable, socket->errorString());
    else
        linkDown(LinkState::Disconnected, socket->errorString());
}

void QStars::connectionLost()
{
    linkDown(LinkState::Disconnected, tr("The STARS server closed the connection."));
}

void QStars::noteActivity()
{
    if (state != LinkState::Connected)
        return;
    answerWait->stop();
    keepAlive->start(KeepAliveMs);
}

void QStars::sayHello()
{
    if (state != LinkState::Connected)
        return;
    sendMessage(QStringLiteral("System hello"));
    answerWait->start(AnswerMs);
}

void QStars::keyExchangeOverdue()
{
    if (tcpUp)
        linkDown(LinkState::NoAnswer,
                 tr("No answer to the key exchange within %1 s.").arg(KeyExchangeMs / 1000));
    else
        linkDown(LinkState::Unreachable, tr("No connection within %1 s.").arg(KeyExchangeMs / 1000));
}

QString QStars::selectKey(int number) const
{
    if (keys.isEmpty())
        return QString();
    int index = number % keys.size();
    if (index < 0)
        index += keys.size();
    return keys.at(index);
}

void QStars::authenticate()
{
    QString line;
    while (state == LinkState::Connecting && readStarsLine(socket, line, lineScan)) {
        if (authState == 0) {
            const QString answer = QStringLiteral("%1 %2").arg(nodeName, selectKey(line.toInt()));
            qCDebug(lcStars).noquote() << QStringLiteral("Exchaging key [%1]").arg(nodeName);
            authState = 1;
            writeLine(answer);
            continue;
        }

        if (isRefusal(line)) {
            linkDown(LinkState::KeyRefused, line);
            return;
        }
        linkUp();
        // Lines that came with the answer get no readyRead of their own: read them now, once the
        // listeners of connected() are ready for them.
        if (state == LinkState::Connected)
            receiveMessageFromStars();
        return;
    }
}

bool QStars::handleLineFromStars(QLatin1String)
{
    return false;
}

void QStars::receiveMessageFromStars()
{
    char raw[StarsMaxLineBytes];
    int length = 0;
    bool any = false;
    while (readStarsBytes(socket, raw, length, lineScan)) {
        if (length == 0)
            continue;
        if (!any)
            emit linesArriving();
        any = true;
        if (handleLineFromStars(QLatin1String(raw, length)))
            continue;
        StarsMessage message;
        message.parse(QString::fromUtf8(raw, length));
        dispatch(message);
    }
    if (any && state == LinkState::Connected)
        emit linesArrived();
}

void QStars::dispatch(const StarsMessage &message)
{
    switch (message.type) {
    case StarsMessage::Event:
        qCDebug(lcStars).noquote() << QStringLiteral("HandleEvent");
        handleEventFromStars(message);
        break;
    case StarsMessage::Command:
        if (message.command == QLatin1String("hello"))
            emit askHello(message);
        else if (message.command == QLatin1String("@hello") && message.fromNode == QLatin1String("System"))
            break; // the answer to the keep-alive; its arrival was all that counted
        else if (message.command == QLatin1String("IsBusy"))
            emit askIsBusy(message);
        else
            handleMessageFromStars(message);
        break;
    default:
        emit askUnknownCommand(message);
        break;
    }
}

void QStars::sendMessage(const QString &message)
{
    const QString line = oneLine(message);
    if (state != LinkState::Connected) {
        qCWarning(lcStars).noquote() << QStringLiteral("Not sent, the link is down: [%1]").arg(line);
        emit messageDropped(line);
        return;
    }
    qCDebug(lcStars).noquote() << QStringLiteral("[%1] is being sent to Stars").arg(line);
    writeLine(line);
}

void QStars::replyMessage(StarsMessage message, const QString &reply)
{
    writeLine(oneLine(message.to + QLatin1Char('>') + message.from + QLatin1String(" @") + message.command
                      + QLatin1Char(' ') + message.arguments + QLatin1Char(' ') + reply));
}

void QStars::writeLine(const QString &line)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(toLatin1Line(line));
}

