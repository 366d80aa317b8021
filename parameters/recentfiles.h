#ifndef RECENTFILES_H
#define RECENTFILES_H

#include <QString>
#include <QStringList>

class QSettings;

// The parameter files used last, newest first, as Open Recent lists them and the settings keep them.
class RecentFiles
{
public:
    static constexpr int maxFiles = 8;

    void load(const QSettings &settings);
    void save(QSettings &settings) const;

    // Puts `path` first, once, as an absolute path; false when the list already began with it.
    bool add(const QString &path);
    bool remove(const QString &path);
    void clear() { list.clear(); }
    QStringList files() const { return list; }
    // What the menu shows: the file's name, with its folder where two entries share a name.
    QStringList labels() const;

private:
    QStringList list;
};

#endif // RECENTFILES_H
