// The list behind Open Recent: newest first, each file once, no more than eight, and names that
// tell two files of the same name apart.

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "recentfiles.h"

class tst_RecentFiles : public QObject
{
    Q_OBJECT

private slots:
    void newestFirstOnceAndEight();
    void sameNameShowsFolder();
    void storedListIsCleanedOnLoad();
};

// Ten adds against a limit of eight keep t10 down to t3, newest first.
void tst_RecentFiles::newestFirstOnceAndEight()
{
    RecentFiles recent;
    for (int i = 1; i <= 10; ++i)
        QVERIFY(recent.add(QStringLiteral("/lab/t%1.par").arg(i)));
    QCOMPARE(recent.files().size(), RecentFiles::maxFiles);
    QCOMPARE(recent.files().first(), QStringLiteral("/lab/t10.par"));
    QCOMPARE(recent.files().last(), QStringLiteral("/lab/t3.par"));

    // Opened again: to the front, not twice; already first: nothing to store.
    QVERIFY(recent.add(QStringLiteral("/lab/./t5.par")));
    QCOMPARE(recent.files().first(), QStringLiteral("/lab/t5.par"));
    QCOMPARE(recent.files().count(QStringLiteral("/lab/t5.par")), 1);
    QCOMPARE(recent.files().size(), RecentFiles::maxFiles);
    // add returns false when the list does not change, here because t5 is already first.
    QVERIFY(!recent.add(QStringLiteral("/lab/t5.par")));

    // A name given relative to the working folder is kept as the file it meant.
    QVERIFY(recent.add(QStringLiteral("rel.par")));
    QCOMPARE(recent.files().first(), QDir::current().absoluteFilePath(QStringLiteral("rel.par")));

    QVERIFY(recent.remove(QStringLiteral("/lab/t5.par")));
    QVERIFY(!recent.files().contains(QStringLiteral("/lab/t5.par")));
    // remove likewise returns false for a path that is not in the list.
    QVERIFY(!recent.remove(QStringLiteral("/lab/none.par")));
}

void tst_RecentFiles::sameNameShowsFolder()
{
    RecentFiles recent;
    recent.add(QStringLiteral("/lab/a/recipe.par"));
    recent.add(QStringLiteral("/lab/other.par"));
    recent.add(QStringLiteral("/lab/b/recipe.par"));
    // Files with the same name show their folder in parentheses with native separators; a name
    // that is unique shows alone.
    QCOMPARE(recent.labels(), QStringList({QDir::toNativeSeparators(QStringLiteral("recipe.par (/lab/b)")),
                                           QStringLiteral("other.par"),
                                           QDir::toNativeSeparators(QStringLiteral("recipe.par (/lab/a)"))}));
}

void tst_RecentFiles::storedListIsCleanedOnLoad()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    // The stored list holds an empty entry, a duplicate and fourteen paths in all.
    QStringList stored{"/lab/a.par", "", "/lab/a.par", "/lab/b.par"};
    for (int i = 0; i < 10; ++i)
        stored << QStringLiteral("/lab/x%1.par").arg(i);
    settings.setValue(QStringLiteral("files/recent"), stored);

    RecentFiles recent;
    recent.load(settings);
    QCOMPARE(recent.files().size(), RecentFiles::maxFiles);
    // Loading drops the empty entry and the repeat, keeps the first occurrence of each path and
    // cuts the list to eight entries.
    QCOMPARE(recent.files().mid(0, 3), QStringList({"/lab/a.par", "/lab/b.par", "/lab/x0.par"}));

    recent.clear();
    recent.add(QStringLiteral("/lab/c.par"));
    // After clear, saving overwrites the stored list, so a fresh load sees only c.par.
    recent.save(settings);
    RecentFiles again;
    again.load(settings);
    QCOMPARE(again.files(), QStringList{"/lab/c.par"});
}

QTEST_GUILESS_MAIN(tst_RecentFiles)
#include "tst_recentfiles.moc"
