#ifndef LINECUT_H
#define LINECUT_H

// How a byte stream from a STARS server falls into lines, worked out from the whole stream at once,
// to check the client's reader against: a line ends at a line feed, and a run of StarsMaxLineBytes
// bytes without one is a line of its own. Where a line ends never depends on what follows it, so
// the cut of the whole stream also tells how any prefix of it is cut.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>

#include "qstars.h"

namespace linecut {

inline bool isLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The text of one raw line: blanks collapsed and trimmed, then decoded up to the first NUL.
inline QString lineText(const char *raw, int length)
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

struct RawLine
{
    QString text; // possibly empty
    int end;      // stream offset just past the line
};

inline QVector<RawLine> cutLines(const QByteArray &stream)
{
    QVector<RawLine> lines;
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
        lines.append({lineText(stream.constData() + start, end - start), end});
        start = end;
    }
    return lines;
}

// Input layout shared by the receive targets: byte 0 holds flags, byte 1 the number n of chunk-size
// codes that follow, the rest is the stream. The codes are used in turn, over and over: 0 is a
// notification with no new bytes, 1 to 127 that many bytes, 128 to 255 multiples of 64 bytes.
struct Input
{
    uint8_t flags = 0;
    const uint8_t *codes = nullptr;
    size_t codeCount = 0;
    QByteArray stream;

    bool read(const uint8_t *data, size_t size)
    {
        if (size < 2)
            return false;
        flags = data[0];
        codeCount = qMin<size_t>(data[1], size - 2);
        codes = data + 2;
        stream = QByteArray(reinterpret_cast<const char *>(data + 2 + codeCount), int(size - 2 - codeCount));
        return true;
    }

    // The size of the next chunk, at most what is left.
    int nextChunk(size_t index, int left) const
    {
        if (!codeCount)
            return left;
        const uint8_t code = codes[index % codeCount];
        const int size = code == 0 ? 0 : code < 128 ? code : (code - 127) * 64;
        return qMin(size, left);
    }
};

} // namespace linecut

#endif // LINECUT_H
