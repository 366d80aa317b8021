#include "qstars.h"
#include "starslog.h"

#include <QDebug>
#include <QFile>
#include <QTcpSocket>
#include <QTextStream>

#include <cstdlib>
#include <cstring>

namespace {

bool isLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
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
    // Look for the line end in what has arrived before taking anything. Most lines are short, so a
    // small look first spares copying a whole line's worth of bytes for each of them. The front of a
    // waiting line was searched by earlier calls already; only what came since is searched now.
    char raw[StarsMaxLineBytes];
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
    line = QString::fromUtf8(raw, out);
    return true;
}

QStars::QStars(QObject *parent)
    : QObject(parent)
{
}

void QStars::connectToStars()
{
    if (socket && socket->state() == QAbstractSocket::ConnectedState)
        return;
    if (!socket) {
        socket = new QTcpSocket(this);
        // During a flood an unlimited socket takes in all the kernel holds at once, megabytes that the heap
        // keeps afterwards. A limit far above the longest line keeps it to what one turn of reading needs.
        socket->setReadBufferSize(64 * 1024);
        connect(socket, &QTcpSocket::disconnected, this, &QStars::connectionLost);
    }

    qDebug().noquote() << QStringLiteral("Connecting Stars Server [%1] [%2] as [%3]")
                              .arg(serverHost, QString::number(serverPort), nodeName);

    loadKeyFile();

    connect(socket, &QTcpSocket::readyRead, this, &QStars::authenticate, Qt::UniqueConnection);
    // What waited of a line from an earlier connection is gone with it.
    lineScan.reset();
    socket->connectToHost(serverHost, serverPort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void QStars::loadKeyFile()
{
    QFile file(keyFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug().noquote() << QStringLiteral("Cannot open [%1].key").arg(nodeName);
        std::exit(1);
    }
    QTextStream in(&file);
    for (;;) {
        QString word;
        in >> word;
        if (word.isEmpty())
            break;
        keys.append(word);
    }
    file.close();

    // Without a key there is nothing to answer the server with, and no position to pick.
    if (keys.isEmpty()) {
        qDebug().noquote() << QStringLiteral("No key in [%1]").arg(keyFile);
        std::exit(1);
    }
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
    while (readStarsLine(socket, line, lineScan)) {
        if (authState == 0) {
            const QString answer = QStringLiteral("%1 %2").arg(nodeName, selectKey(line.toInt()));
            qDebug().noquote() << QStringLiteral("Exchaging key [%1]").arg(nodeName);
            authState = 1;
            writeLine(answer);
            continue;
        }

        // The server's answer to the key closes the exchange whatever it says.
        disconnect(socket, &QTcpSocket::readyRead, this, &QStars::authenticate);
        connect(socket, &QTcpSocket::readyRead, this, &QStars::receiveMessageFromStars);
        emit connected();
        // Lines that came with the answer get no readyRead of their own: read them now, once the
        // listeners of connected() are ready for them.
        receiveMessageFromStars();
        return;
    }
}

void QStars::receiveMessageFromStars()
{
    QString line;
    while (readStarsLine(socket, line, lineScan)) {
        if (line.isEmpty())
            continue;
        StarsMessage message;
        message.parse(line);
        dispatch(message);
    }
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
    if (!socket)
        return;
    socket->write(toLatin1Line(line));
}

void QStars::connectionLost()
{
    qDebug().noquote() << QStringLiteral("Disconnected from Stars Server [%1] [%2]")
                              .arg(serverHost, QString::number(serverPort));
    emit disconnected();
}
