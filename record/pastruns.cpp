#include "pastruns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

#include "parameterfile.h"

namespace {

// The fields of one line of a run log; a quoted field keeps its commas. False for a line cut off
// inside quotes (the tail's first line, or an event that spans lines).
bool splitLine(const QString &line, QStringList *fields)
{
    fields->clear();
    QString field;
    bool inQuotes = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (inQuotes) {
            if (c != QLatin1Char('"'))
                field += c;
            else if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"'))
                field += line.at(++i);
            else
                inQuotes = false;
        } else if (c == QLatin1Char('"')) {
            inQuotes = true;
        } else if (c == QLatin1Char(',')) {
            *fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    *fields << field;
    return !inQuotes;
}

// An event as the log writes it may carry a quote mark before a leading "=", "+", "-" or "@".
QString eventText(const QString &field)
{
    return field.startsWith(QLatin1Char('\'')) ? field.mid(1) : field;
}

QDateTime startFromName(const QString &fileName)
{
    // ostrelle-run-20261215-093000.csv, or -2, -3 … for runs started within one second.
    const QString stamp = fileName.mid(int(qstrlen("ostrelle-run-")), 15);
    return QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd-HHmmss"));
}

} // namespace

QString PastRuns::endingOf(const QStringList &events)
{
    for (int i = events.size() - 1; i >= 0; --i) {
        const QString &event = events.at(i);
        const QString what = event.section(QStringLiteral(": "), 0, 0);
        if (what == QLatin1String("end"))
            return tr("Finished");
        if (what == QLatin1String("stop"))
            return tr("Stopped: %1").arg(event.section(QStringLiteral(": "), 1));
        if (event.startsWith(QLatin1String("ended uncleanly")))
            return tr("Ended without closing (Ostrelle did not end the run)");
    }
    return tr("No end written: Ostrelle ended during the run");
}

PastRuns::Run PastRuns::read(const QString &logPath, const QString &running)
{
    Run run;
    run.logPath = logPath;
    const QFileInfo info(logPath);
    run.start = startFromName(info.fileName());

    QFile file(logPath);
    QStringList events;
    int lastLoop = 0;
    if (file.open(QIODevice::ReadOnly)) {
        if (!run.start.isValid()) {
            file.readLine(); // the header
            QStringList first;
            if (splitLine(QString::fromUtf8(file.readLine()).trimmed(), &first))
                run.start = QDateTime::fromString(first.value(0), Qt::ISODate);
        }
        const qint64 from = qMax<qint64>(0, file.size() - tailBytes);
        file.seek(from);
        QStringList lines = QString::fromUtf8(file.read(tailBytes)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Read from the middle of a line, the first is a part of one.
        if (from > 0 && !lines.isEmpty())
            lines.removeFirst();
        QStringList fields;
        for (const QString &line : qAsConst(lines)) {
            if (!splitLine(line.trimmed(), &fields) || fields.size() < 5)
                continue;
            lastLoop = qMax(lastLoop, fields.at(2).toInt());
            if (!fields.at(4).isEmpty())
                events << eventText(fields.at(4));
        }
    }
    run.ending = !running.isEmpty() && QFileInfo(running) == info ? tr("Running") : endingOf(events);

    const QString table = logPath.left(logPath.size() - 4) + QStringLiteral(".par");
    QVector<QStringList> rows;
    int loops = 1;
    if (QFileInfo(table).isFile() && ParameterFile::read(table, &rows, &loops).ok()) {
        run.tablePath = table;
        run.rows = 0;
        while (run.rows < rows.size() && rows.at(run.rows).at(0) == QLatin1String("1")
               && !rows.at(run.rows).at(1).isEmpty())
            ++run.rows;
        run.loops = qMax(loops, lastLoop);
    }
    return run;
}

QVector<PastRuns::Run> PastRuns::scan(const QString &folder, const QString &running)
{
    QFileInfoList logs = QDir(folder).entryInfoList({QStringLiteral("ostrelle-run-*.csv")}, QDir::Files);
    // Newest first: the names sort by their start, and a second run of the same second ("-2", "-3" …)
    // came after the first.
    const int stamp = int(qstrlen("ostrelle-run-yyyyMMdd-HHmmss"));
    std::sort(logs.begin(), logs.end(), [stamp](const QFileInfo &a, const QFileInfo &b) {
        const QString x = a.completeBaseName();
        const QString y = b.completeBaseName();
        if (x.left(stamp) != y.left(stamp))
            return x.left(stamp) > y.left(stamp);
        return x.mid(stamp + 1).toInt() > y.mid(stamp + 1).toInt();
    });
    QVector<Run> runs;
    for (int i = 0; i < logs.size() && i < maxListed; ++i)
        runs << read(logs.at(i).filePath(), running);
    return runs;
}
