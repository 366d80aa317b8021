// Feeds an arbitrary byte stream, cut into arbitrary chunks, to the client's line reader the way the
// socket does, and checks it against lines cut independently from the whole stream:
//   - every line is taken exactly once, in order, as soon as it is complete, and never before;
//   - what waits unread after each chunk is exactly the unfinished tail, and never reaches a full line.
//
// Input: byte 0 chooses the device; byte 1 is the number n of chunk-size codes that follow; the
// rest is the stream. The codes are used in turn, over and over, to cut the stream: code 0 is a
// notification with no new bytes, 1 to 127 that many bytes, 128 to 255 multiples of 64 bytes.
#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QVector>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qstars.h"
#include "starsmessage.h"

namespace {

[[noreturn]] void fail(const char *what, long long expected, long long actual)
{
    std::fprintf(stderr, "fuzz_receive: %s: expected %lld, got %lld\n", what, expected, actual);
    std::abort();
}

void require(bool ok, const char *what)
{
    if (!ok)
        fail(what, 1, 0);
}

// Stands in for the socket: a sequential device whose bytes arrive in chunks and leave as read.
class ArrivingBytes : public QIODevice
{
public:
    ArrivingBytes() { open(QIODevice::ReadOnly); }

    void arrive(const QByteArray &bytes) { pending += bytes; }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return pending.size() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, pending.size());
        if (n > 0) {
            std::memcpy(data, pending.constData(), size_t(n));
            pending.remove(0, int(n));
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray pending;
};

// A buffer that receives at its end while it is read from the front.
class GrowingBuffer
{
public:
    GrowingBuffer() { buffer.open(QIODevice::ReadWrite); }

    void arrive(const QByteArray &bytes)
    {
        const qint64 readPosition = buffer.pos();
        buffer.seek(buffer.size());
        buffer.write(bytes);
        buffer.seek(readPosition);
    }

    QBuffer buffer;
};

bool isLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The text of one raw line: blanks collapsed and trimmed, then decoded up to the first NUL.
QString lineText(const char *raw, int length)
{
    int begin = 0;
    int end = length;
    while (begin < end && isLineSpace(raw[begin]))
        ++begin;
    while (end > begin && isLineSpace(raw[end - 1]))
        --end;
    QByteArray bytes;
    for (int i = begin; i < end; ++i) {
        if (isLineSpace(raw[i])) {
            if (!isLineSpace(raw[i - 1]))
                bytes += ' ';
        } else {
            bytes += raw[i];
        }
    }
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

struct Cut
{
    QVector<QString> lines; // non-empty texts, in order
    QVector<int> lineEnds;  // stream offset just past each of them
    QVector<int> rawEnds;   // offset just past every complete raw line, empty ones included
};

// Lines end at a line feed; a run of StarsMaxLineBytes bytes without one is a line of its own.
Cut cutLines(const QByteArray &stream)
{
    Cut cut;
    const int size = stream.size();
    int start = 0;
    for (;;) {
        const int limit = qMin(size, start + StarsMaxLineBytes);
        int end = -1;
        for (int i = start; i < limit; ++i) {
            if (stream.at(i) == '\n') {
                end = i + 1;
                break;
            }
        }
        if (end < 0) {
            if (limit - start < StarsMaxLineBytes)
                break;
            end = limit;
        }
        const QString text = lineText(stream.constData() + start, end - start);
        if (!text.isEmpty()) {
            cut.lines << text;
            cut.lineEnds << end;
        }
        cut.rawEnds << end;
        start = end;
    }
    return cut;
}

int chunkSize(uint8_t code)
{
    if (code == 0)
        return 0;
    if (code < 128)
        return code;
    return (code - 127) * 64;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const bool useBuffer = data[0] & 1;
    const size_t codeCount = qMin<size_t>(data[1], size - 2);
    const uint8_t *codes = data + 2;
    const QByteArray stream(reinterpret_cast<const char *>(data + 2 + codeCount), int(size - 2 - codeCount));

    const Cut expected = cutLines(stream);

    ArrivingBytes arriving;
    GrowingBuffer growing;
    QIODevice *device = useBuffer ? static_cast<QIODevice *>(&growing.buffer) : &arriving;

    QVector<QString> taken;
    int fed = 0;
    size_t codeIndex = 0;
    int idleRounds = 0;
    int complete = 0; // lines complete within what has arrived
    int rawComplete = 0;
    while (fed < stream.size()) {
        int n = codeCount ? chunkSize(codes[codeIndex++ % codeCount]) : stream.size();
        n = qMin(n, stream.size() - fed);
        // Codes that are all zero would never feed anything.
        if (n == 0 && ++idleRounds > 64)
            n = stream.size() - fed;
        const QByteArray chunk = stream.mid(fed, n);
        fed += n;
        if (useBuffer)
            growing.arrive(chunk);
        else
            arriving.arrive(chunk);

        // One notification: every line that is ready, as the client's receive loop takes them.
        QString line;
        while (readStarsLine(device, line)) {
            if (line.isEmpty())
                continue;
            StarsMessage message;
            message.parse(line);
            taken << line;
        }

        // Exactly the lines complete within what has arrived, no more and no fewer. Where a line
        // ends does not depend on what follows it, so the cut of the whole stream serves every prefix.
        while (complete < expected.lineEnds.size() && expected.lineEnds.at(complete) <= fed)
            ++complete;
        while (rawComplete < expected.rawEnds.size() && expected.rawEnds.at(rawComplete) <= fed)
            ++rawComplete;
        const int consumed = rawComplete ? expected.rawEnds.at(rawComplete - 1) : 0;
        if (taken.size() != complete)
            fail("lines taken after a chunk", complete, taken.size());
        const qint64 waiting = device->bytesAvailable();
        if (waiting != fed - consumed)
            fail("bytes left waiting", fed - consumed, waiting);
        if (waiting >= StarsMaxLineBytes)
            fail("bytes waiting reached a full line", StarsMaxLineBytes - 1, waiting);
    }

    if (taken.size() != expected.lines.size())
        fail("lines taken", expected.lines.size(), taken.size());
    for (int i = 0; i < taken.size(); ++i)
        require(taken.at(i) == expected.lines.at(i), "line text differs");
    return 0;
}
