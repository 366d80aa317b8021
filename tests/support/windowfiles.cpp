#include "windowfiles.h"

#include <QAction>
#include <QFile>

#include "condition.h"
#include "mainwindow.h"

Condition *tableRow(MainWindow &w, int n)
{
    return w.findChild<Condition *>(QStringLiteral("condition_%1").arg(n, 2, 10, QLatin1Char('0')));
}

QAction *windowAction(MainWindow &w, const char *name)
{
    return w.findChild<QAction *>(QLatin1String(name));
}

QStringList tableLines(MainWindow &w)
{
    QStringList out;
    for (int n = 1; n <= 15; ++n)
        out << tableRow(w, n)->getParameters().join(QLatin1Char(','));
    return out;
}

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
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
