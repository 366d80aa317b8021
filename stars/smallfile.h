#ifndef SMALLFILE_H
#define SMALLFILE_H

#include <QByteArray>
#include <QString>

// Reads a small file whole without ever blocking: key files and parameter files are read on the GUI
// thread, where a FIFO would wait for a writer for good and /dev/zero or a sparse file of a gigabyte
// would be read until memory runs out. Only a regular file is read, and only up to a cap.
namespace SmallFile {

enum class Result {
    Read,
    CannotOpen, // missing, no permission, ...
    NotAFile,   // a folder, a FIFO, a device, a socket
    TooLarge,   // over the cap
    ReadError,
};

// On Read, `bytes` holds the whole file; otherwise `reason` says why in a few words ("No such file or
// directory", "it is a FIFO, not a regular file", "too large: over 64 KiB").
Result read(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *reason);

} // namespace SmallFile

#endif // SMALLFILE_H
