#include "runprogress.h"

#include <QCoreApplication>
#include <QLocale>

namespace {

QString tr(const char *text, int n = -1)
{
    return QCoreApplication::translate("RunProgress", text, nullptr, n);
}

} // namespace

namespace RunProgress {

QString duration(qint64 ms)
{
    // Rounded up: "0:00:00 left" should mean the row is over, not that a second remains.
    const qint64 seconds = ms <= 0 ? 0 : (ms + 999) / 1000;
    // Always with the hours: "4:00" would read as four hours to someone who fills rows in H:mm.
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(int(seconds / 60 % 60), 2, 10, QLatin1Char('0'))
        .arg(int(seconds % 60), 2, 10, QLatin1Char('0'));
}

QString clockTime(const QDateTime &end, const QDateTime &now)
{
    // Rounded to the minute shown.
    const QDateTime shown = end.addSecs(30);
    if (shown.date() == now.date())
        return shown.toString(QStringLiteral("HH:mm"));
    return QLocale::c().toString(shown, QStringLiteral("ddd d MMM HH:mm"));
}

QString statusText(int step, int steps, int loop, int loops, qint64 leftInRowMs, const QDateTime &end,
                   const QDateTime &now, bool paused)
{
    const QString dot = QStringLiteral(" \u00b7 ");
    QString text = tr("Row %1/%2").arg(step).arg(steps) + dot + tr("loop %1/%2").arg(loop).arg(loops) + dot
                   + tr("%1 left in row").arg(duration(leftInRowMs)) + dot;
    if (paused || !end.isValid())
        text += tr("paused");
    else
        text += tr("run ends %1").arg(clockTime(end, now));
    return text;
}

QString confirmationText(int rows, int loops, qint64 totalMs, const QDateTime &now)
{
    const QString rowWords = rows == 1 ? tr("1 row") : tr("%1 rows").arg(rows);
    const QString loopWords = loops == 1 ? tr("1 loop") : tr("%1 loops").arg(loops);
    return tr("%1, %2: %3 in all.").arg(rowWords, loopWords, duration(totalMs)) + QLatin1Char(' ')
           + tr("The run would end at %1.").arg(clockTime(now.addMSecs(totalMs), now));
}

} // namespace RunProgress
