// Feeds an arbitrary byte stream, cut into arbitrary chunks, to the client's line reader the way the
// socket does, and checks it against lines cut independently from the whole stream:
//   - every line is taken exactly once, in order, as soon as it is complete, and never before;
//   - what waits unread after each chunk is exactly the unfinished tail, and never reaches a full line.
//
// Input (see linecut.h): the lowest bit of the flags chooses the device, a socket-like sequential one
// or a buffer that grows at its end; the next bit chooses the reader, the client's, which remembers from
// call to call how far a waiting line was searched, or the one that searches it afresh every time.
#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QVector>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "linecut.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    linecut::Input input;
    if (!input.read(data, size))
        return 0;
    const QByteArray &stream = input.stream;
    const bool useBuffer = input.flags & 1;
    const bool searchAfresh = input.flags & 2;

    QVector<QString> expected;
    QVector<int> lineEnds; // of the non-empty lines
    const QVector<linecut::RawLine> raw = linecut::cutLines(stream);
    for (const linecut::RawLine &line : raw) {
        if (!line.text.isEmpty()) {
            expected << line.text;
            lineEnds << line.end;
        }
    }

    ArrivingBytes arriving;
    GrowingBuffer growing;
    QIODevice *device = useBuffer ? static_cast<QIODevice *>(&growing.buffer) : &arriving;

    QVector<QString> taken;
    StarsLineScan scan;
    int fed = 0;
    size_t chunkIndex = 0;
    int idleRounds = 0;
    int complete = 0; // non-empty lines complete within what has arrived
    int rawComplete = 0;
    while (fed < stream.size()) {
        int n = input.nextChunk(chunkIndex++, stream.size() - fed);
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
        while (searchAfresh ? readStarsLine(device, line) : readStarsLine(device, line, scan)) {
            if (line.isEmpty())
                continue;
            StarsMessage message;
            message.parse(line);
            taken << line;
        }

        // Exactly the lines complete within what has arrived, no more and no fewer, and nothing
        // waiting but the unfinished tail.
        while (complete < lineEnds.size() && lineEnds.at(complete) <= fed)
            ++complete;
        while (rawComplete < raw.size() && raw.at(rawComplete).end <= fed)
            ++rawComplete;
        const int consumed = rawComplete ? raw.at(rawComplete - 1).end : 0;
        if (taken.size() != complete)
            fail("lines taken after a chunk", complete, taken.size());
        const qint64 waiting = device->bytesAvailable();
        if (waiting != fed - consumed)
            fail("bytes left waiting", fed - consumed, waiting);
        if (waiting >= StarsMaxLineBytes)
            fail("bytes waiting reached a full line", StarsMaxLineBytes - 1, waiting);
    }

    if (taken.size() != expected.size())
        fail("lines taken", expected.size(), taken.size());
    for (int i = 0; i < taken.size(); ++i)
        require(taken.at(i) == expected.at(i), "line text differs");
    return 0;
}
