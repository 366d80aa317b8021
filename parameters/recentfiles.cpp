/*
 * Keeps the recent parameter files as cleaned absolute paths in one list, newest first, loaded
 * from and saved to a single settings key. add, remove and the load filter all compare these
 * normalized forms, so two spellings of one file count as one entry. labels builds menu text from
 * the same list, in the same order.
 */
#include "recentfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString recentKey = QStringLiteral("files/recent");

QString absolute(const QString &path)
{
    // cleanPath drops "." and ".." segments and doubled separators, so "dir/../x.par" and "x.par"
    // in the same folder compare equal in contains and removeAll.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

void RecentFiles::load(const QSettings &settings)
{
    // Whatever another version or a hand edit left there: no blanks, no repeats, no more than fit.
    list.clear();
    const QStringList stored = settings.value(recentKey).toStringList();
    for (const QString &path : stored) {
        if (!path.isEmpty() && !list.contains(absolute(path)) && list.size() < maxFiles)
            list << absolute(path);
    }
}

void RecentFiles::save(QSettings &settings) const
{
    settings.setValue(recentKey, list);
}

bool RecentFiles::add(const QString &path)
{
    const QString file = absolute(path);
    if (!list.isEmpty() && list.first() == file)
        return false;
    list.removeAll(file);
    list.prepend(file);
    while (list.size() > maxFiles)
        list.removeLast();
    return true;
}

bool RecentFiles::remove(const QString &path)
{
    return list.removeAll(absolute(path)) > 0;
}

QStringList RecentFiles::labels() const
{
    QStringList names;
    for (const QString &path : list)
        names << QFileInfo(path).fileName();
    QStringList out;
    for (int i = 0; i < list.size(); ++i) {
        // For example, with two "run.par" entries in different folders, both get their folder
        // appended, while a name seen once shows alone.
        if (names.count(names.at(i)) > 1)
            out << names.at(i) + QStringLiteral(" (") + QDir::toNativeSeparators(QFileInfo(list.at(i)).path())
                       + QLatin1Char(')');
        else
            out << names.at(i);
    }
    return out;
}
