/*
 * Tracks which file the condition table last matched and vets paths before they are read. setSaved
 * resets the saved rows and the loop count's baseline, and loopTextChanged takes that baseline
 * from the first edit after it. The two static checks turn an unusable path or drop into one
 * readable reason.
 */
#include "parameterdocument.h"

#include <QDir>
#include <QFileInfo>

void ParameterDocument::setSaved(const QString &path, const QVector<QStringList> &rows)
{
    filePath = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    savedRows = rows;
    // Forgetting the baseline makes the next loopTextChanged take its `before` as the count this
    // file holds.
    loopTextKnown = false;
    loopCountDiffers = false;
}

void ParameterDocument::loopTextChanged(const QString &before, const QString &after)
{
    // Only the first change after setSaved records the baseline: saved "3", typed "4" then back to
    // "3" gives differs true, then false.
    if (!loopTextKnown) {
        savedLoopText = before;
        loopTextKnown = true;
    }
    loopCountDiffers = after != savedLoopText;
}

QString ParameterDocument::fileName() const
{
    return filePath.isEmpty() ? QString() : QFileInfo(filePath).fileName();
}

QString ParameterDocument::openRefusal(const QString &path)
{
    const QFileInfo info(path);
    const QString name = QDir::toNativeSeparators(path);
    if (!info.exists())
        return tr("%1 does not exist.").arg(name);
    if (info.isDir())
        return tr("%1 is a folder, not a parameter file.").arg(name);
    if (!info.isFile())
        return tr("%1 is not a regular file (a pipe or a device, say), and reading it could hold Ostrelle "
                  "for good.")
            .arg(name);
    if (!info.isReadable())
        return tr("%1 may not be read (permission denied).").arg(name);
    return QString();
}

bool ParameterDocument::droppedFile(const QList<QUrl> &urls, QString *path, QString *why)
{
    // An empty drop lands here too; %n picks the plural form for the count.
    if (urls.size() != 1) {
        *why = tr("%n items were dropped. Drop one parameter file (.par or .dat) at a time.", nullptr,
                  int(urls.size()));
        return false;
    }
    const QUrl &url = urls.first();
    if (!url.isLocalFile()) {
        *why = tr("%1 is not a file on this computer.").arg(url.toDisplayString());
        return false;
    }
    const QString local = url.toLocalFile();
    const QFileInfo info(local);
    if (info.isDir()) {
        *why = tr("%1 is a folder. Drop one parameter file (.par or .dat).").arg(QDir::toNativeSeparators(local));
        return false;
    }
    // Lowercased, so RECIPE.PAR is accepted as well.
    const QString suffix = info.suffix().toLower();
    if (suffix != QLatin1String("par") && suffix != QLatin1String("dat")) {
        *why = tr("%1 is not a parameter file. Drop a file ending in .par or .dat.").arg(info.fileName());
        return false;
    }
    *path = info.absoluteFilePath();
    return true;
}
