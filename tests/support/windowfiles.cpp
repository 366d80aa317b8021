#include "windowfiles.h"

#include <QAction>
#include <QFile>

#include "condition.h"
#include "fakeclock.h"
#include "linkliveness.h"
#include "mainwindow.h"
#include "setpointtracker.h"
#include "starsmessage.h"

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

bool initializeReportingClosed(MainWindow &w)
{
    if (!QMetaObject::invokeMethod(&w, "initialize"))
        return false;
    // Stopped: the link stays alive and no set-point's deadline passes.
    static const FakeClock stopped(FakeClock::defaultStart(), 0);
    w.linkLiveness()->setClock(&stopped);
    w.linkLiveness()->lineReceived();
    w.setPointTracker()->setClock(&stopped);
    for (const char *node : {"H2", "NO", "CO", "C3H6", "O2", "He"}) {
        for (const char *query : {"GetSettingValue", "GetPresentValue"}) {
            StarsMessage value;
            value.parse(QStringLiteral("%1_8500.1>Ostrelle @%2 0").arg(QLatin1String(node), QLatin1String(query)));
            const char *slot = query[3] == 'S' ? "updateSettingValue" : "updatePresentValue";
            if (!QMetaObject::invokeMethod(&w, slot, Q_ARG(StarsMessage, value)))
                return false;
        }
    }
    return true;
}
