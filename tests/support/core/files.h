#ifndef FILES_H
#define FILES_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// The files a test gives the code under test or gets back from it. Qt Core only, for every test.

// A file's bytes, or "<unreadable>".
QByteArray fileBytes(const QString &path);
bool writeFileBytes(const QString &path, const QByteArray &bytes);

// A key file as the server and the program read it: one key a line, the last line ended too.
bool writeKeyFile(const QString &path, const QStringList &keys);

#endif // FILES_H
