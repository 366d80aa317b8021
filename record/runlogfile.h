#ifndef RUNLOGFILE_H
#define RUNLOGFILE_H

#include <QIODevice>
#include <QString>

class TrendStore;

// A run log read back into a trend store, to look at a past run, and a stretch of a trend store written
// out in the run log's columns, which reads back the same way. The file comes from outside the program,
// so nothing in it is trusted: only a regular file is opened, one over the size cap is refused before a
// byte is read, no line may be longer than maxLineBytes, and the first line that is not what Ostrelle
// writes ends the reading: with nothing good before it the file is refused, otherwise what came before
// is shown and the note says which line stopped it and why. Every line read is a sample at its time,
// an event line too (it carries the values as they stood then), so only a log with no line after its
// header holds no values. Qt Core only.
class RunLogFile
{
public:
    // About 40 days of a run log at one line a second.
    static constexpr qint64 defaultMaxBytes = 512LL * 1024 * 1024;
    static constexpr int maxLineBytes = 64 * 1024;

    struct Result
    {
        bool ok = false; // something was read and is in the store
        QString error;   // why nothing is shown
        QString note;    // why not all of the file is shown
        int lines = 0;   // lines read into the store, the header not counted
    };

    static Result read(const QString &path, TrendStore *store, qint64 maxBytes = defaultMaxBytes);
    // The same from an open device, for the checks that do not depend on the file system.
    static Result read(QIODevice *device, TrendStore *store, qint64 maxBytes = defaultMaxBytes);

    // The header, then one line per sample from `from` to `to` of the finest level that reaches back to
    // `from` (a minute's line carries its last values, at its end), and the markers in between as event
    // lines. Loop and row are left empty: the store does not keep them. False when the device fails.
    static bool write(const TrendStore &store, qint64 from, qint64 to, QIODevice *out);
};

#endif // RUNLOGFILE_H
