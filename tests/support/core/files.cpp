/*
 * Whole-file reads and writes for tests; a read that cannot open gives a marker text instead of
 * empty bytes.
 */
#include "files.h"

#include <QFile>

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // False when opening fails or fewer bytes are written than given.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool writeKeyFile(const QString &path, const QStringList &keys)
{
    return writeFileBytes(path, keys.join(QLatin1Char('\n')).toLatin1() + '\n');
}
