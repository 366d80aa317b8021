#ifndef KEYFILE_H
#define KEYFILE_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// Key files: whitespace-separated keys, one file per node, named after the node with ".key" behind.
namespace KeyFile {

// Splits a key file's text at blanks, tabs and line ends alike.
QStringList parseKeys(const QByteArray &text);

// A key list is a few hundred bytes; anything over this is no key file. Only regular files are read
// (see SmallFile), so a FIFO or a device is refused instead of waited on.
constexpr qint64 maxBytes = 64 * 1024;

bool read(const QString &path, QStringList &keys, QString *error = nullptr);

// For a client that logs in with the file: a file that cannot be opened or read, is not a regular file,
// is over maxBytes ("too large") or holds no key, is refused with the reason alone (the caller names the
// file); keys is left untouched then.
bool readForLogin(const QString &path, QStringList &keys, QString *reason);

// Writes count fresh random keys (hex, one a line) to a new file readable by its owner only. An existing
// file is left alone and reported: overwriting would silently lock out every client that holds it.
bool write(const QString &path, int count, QString *error = nullptr);

QString generateKey();

} // namespace KeyFile

#endif // KEYFILE_H
