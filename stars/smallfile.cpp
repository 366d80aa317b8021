#include "smallfile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace SmallFile {

namespace {

QString capText(qint64 maxBytes)
{
    if (maxBytes % 1024 == 0)
        return QStringLiteral("too large: over %1 KiB").arg(maxBytes / 1024);
    return QStringLiteral("too large: over %1 bytes").arg(maxBytes);
}

#ifdef Q_OS_UNIX
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder, not a regular file");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a FIFO, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not a regular file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a regular file");
    return QStringLiteral("it is not a regular file");
}
#endif

} // namespace

Result read(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *reason)
{
    QFile file;
#ifdef Q_OS_UNIX
    // Opened without waiting and checked on the descriptor itself: a check of the name first could be
    // answered by one file and the open by another, and opening a FIFO for reading waits for a writer.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *reason = qt_error_string(errno);
        return Result::CannotOpen;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        *reason = qt_error_string(errno);
        ::close(fd);
        return Result::CannotOpen;
    }
    if (!S_ISREG(info.st_mode)) {
        *reason = kindOf(info.st_mode);
        ::close(fd);
        return Result::NotAFile;
    }
    if (info.st_size > maxBytes) {
        ::close(fd);
        *reason = capText(maxBytes);
        return Result::TooLarge;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *reason = file.errorString();
        return Result::CannotOpen;
    }
#else
    file.setFileName(path);
    if (QFileInfo::exists(path) && !QFileInfo(path).isFile()) {
        *reason = QStringLiteral("it is not a regular file");
        return Result::NotAFile;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return Result::CannotOpen;
    }
    if (file.size() > maxBytes) {
        *reason = capText(maxBytes);
        return Result::TooLarge;
    }
#endif
    // Bounded even so: the file may grow between the size check and the read.
    const QByteArray read = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return Result::ReadError;
    }
    if (read.size() > maxBytes) {
        *reason = capText(maxBytes);
        return Result::TooLarge;
    }
    *bytes = read;
    return Result::Read;
}

} // namespace SmallFile
