/*
 * Reads key files through SmallFile with a cap of maxBytes, splits their text into keys at STARS
 * blanks, and creates new key files of random hex keys. Both readers share parseKeys; read names
 * the path in its error, while readForLogin gives the bare reason and also refuses a file without
 * keys.
 */
#include "keyfile.h"

#include "smallfile.h"
#include "starstext.h"

#include <QFile>
#include <QRandomGenerator>

namespace KeyFile {

QStringList parseKeys(const QByteArray &text)
{
    QStringList keys;
    int start = -1;
    // The loop runs one past the end with a blank in place of a byte, so the last key is closed
    // too: for "ab cd", i = 5 ends "cd".
    for (int i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text.at(i) : ' ';
        const bool blank = isStarsBlank(c);
        if (blank && start >= 0) {
            keys << QString::fromLatin1(text.mid(start, i - start));
            start = -1;
        } else if (!blank && start < 0) {
            start = i;
        }
    }
    return keys;
}

bool read(const QString &path, QStringList &keys, QString *error)
{
    QByteArray text;
    QString reason;
    if (SmallFile::read(path, maxBytes, &text, &reason) != SmallFile::Result::Read) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, reason);
        return false;
    }
    keys = parseKeys(text);
    return true;
}

bool readForLogin(const QString &path, QStringList &keys, QString *reason)
{
    QByteArray text;
    QString why;
    if (SmallFile::read(path, maxBytes, &text, &why) != SmallFile::Result::Read) {
        if (reason)
            *reason = why;
        return false;
    }
    QStringList found = parseKeys(text);
    if (found.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("The file holds no key.");
        return false;
    }
    // Keys are assigned only here, so any failure leaves the caller's list as it was.
    keys = found;
    return true;
}

QString generateKey()
{
    // A 64-bit value in hex has up to 16 digits; padding turns "ff" into "00000000000000ff", so
    // each key has exactly 16.
    return QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
}

bool write(const QString &path, int count, QString *error)
{
    if (count < 1) {
        if (error)
            *error = QStringLiteral("The key count must be at least 1");
        return false;
    }
    QFile file(path);
    // NewOnly makes the open fail when the file already exists.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (error)
            *error = QStringLiteral("Cannot create %1: %2").arg(path, file.errorString());
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += generateKey().toLatin1() + '\n';
    if (file.write(text) != text.size() || !file.flush()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        file.close();
        // A partly written file is removed rather than left as a short key list.
        file.remove();
        return false;
    }
    return true;
}

} // namespace KeyFile
