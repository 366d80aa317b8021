#include "parameterfile.h"

#include <QDir>
#include <QSaveFile>
#include <QTextStream>

#include "parameterdocument.h"
#include "runlogging.h"
#include "safetyguard.h"
#include "smallfile.h"

namespace {

constexpr QLatin1Char separator(',');
const QString loopsKey = QStringLiteral("loops=");

// A line as the cause quotes it: long lines are cut, so the box stays readable.
QString quoted(const QString &line)
{
    constexpr int longest = 60;
    return QLatin1Char('"') + (line.size() > longest ? line.left(longest) + QChar(0x2026) : line) + QLatin1Char('"');
}

QString fileCause(const QString &path, const QString &reason)
{
    return QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason + QLatin1Char('.');
}

} // namespace

QString ParameterFile::rowText(const QStringList &row)
{
    return row.join(separator);
}

QStringList ParameterFile::lines(const QVector<QStringList> &rows, int loops)
{
    QStringList out;
    out.reserve(rows.size());
    for (const QStringList &row : rows)
        out << rowText(row);
    if (loops > 1 && !out.isEmpty())
        out.first() += separator + loopsKey + QString::number(loops);
    return out;
}

bool ParameterFile::rowFromText(const QString &text, QStringList *row, QString *why)
{
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    QString line = text;
    // A line copied from a file or an editor often brings its line end along.
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
        return fail(tr("The clipboard holds more than one line, not a row."));
    QStringList fields = line.split(separator, Qt::KeepEmptyParts);
    // The first line of a file copied whole brings the loop count along; the row is the rest.
    if (fields.size() == FieldCount + 1 && fields.last().startsWith(loopsKey))
        fields.removeLast();
    if (fields.size() != FieldCount)
        return fail(tr("The clipboard does not hold a row: %1 fields instead of eight.").arg(fields.size()));
    *row = fields;
    return true;
}

ParameterFile::Result ParameterFile::read(const QString &path, QVector<QStringList> *rows, int *loops)
{
    const QString refusal = ParameterDocument::openRefusal(path);
    if (!refusal.isEmpty())
        return {tr("Could not open file."), refusal};
    // Only a regular file, read without waiting: a FIFO would freeze the window, Stop included.
    QByteArray bytes;
    QString reason;
    switch (SmallFile::read(path, MaxBytes, &bytes, &reason)) {
    case SmallFile::Result::Read:
        break;
    case SmallFile::Result::TooLarge:
        return {tr("The file is too large to be a parameter file."), fileCause(path, reason)};
    case SmallFile::Result::NotAFile:
    case SmallFile::Result::CannotOpen:
    case SmallFile::Result::ReadError:
        qCWarning(lcRun) << "Cannot read" << path << ":" << reason;
        return {tr("Could not open file."), fileCause(path, reason)};
    }
    return parse(bytes, rows, loops);
}

ParameterFile::Result ParameterFile::parse(const QByteArray &bytes, QVector<QStringList> *rows, int *loops)
{
    QStringList lines;
    QTextStream in(bytes);
    while (!in.atEnd())
        lines << in.readLine();
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();

    // Everything is checked before a row is given out: half a table applied is worse than none.
    if (lines.size() > RowCount)
        return {tr("The file has more than fifteen lines."),
                tr("It has %1 lines; line %2 is past the table's last row.").arg(lines.size()).arg(RowCount + 1)};
    QVector<QStringList> read;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const QStringList fields = line.split(separator, Qt::KeepEmptyParts);
        if (fields.size() < FieldCount) {
            const QString cause = line.isEmpty()
                ? tr("Line %1 is empty.").arg(i + 1)
                : tr("Line %1 holds %2 field(s), %3; a row is use,time,H2,NO/He,CO/He,C3H6/He,O2/He,He.")
                      .arg(i + 1)
                      .arg(fields.size())
                      .arg(quoted(line));
            return {tr("Line %1 has fewer than eight fields.").arg(i + 1), cause};
        }
        read << fields.mid(0, FieldCount);
        // Past the eighth field only the first line's loop count means anything; a count no run
        // would take is passed over like any other extra text.
        if (i == 0 && loops) {
            *loops = 1;
            for (int f = FieldCount; f < fields.size(); ++f) {
                if (!fields.at(f).startsWith(loopsKey))
                    continue;
                bool number = false;
                const int count = fields.at(f).mid(loopsKey.size()).toInt(&number);
                if (number && count >= 1 && count <= SafetyGuard::MaxLoops)
                    *loops = count;
            }
        }
    }
    *rows = read;
    if (read.isEmpty() && loops)
        *loops = 1;
    return {};
}

ParameterFile::Result ParameterFile::write(const QString &path, const QVector<QStringList> &rows, int loops)
{
    return writeLines(path, lines(rows, loops));
}

ParameterFile::Result ParameterFile::writeLines(const QString &path, const QStringList &lines)
{
    // A save file keeps the earlier file until everything has been written, so a full disk or a
    // lost mount cannot leave a half-written table behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcRun) << "Cannot open" << path << "for writing:" << file.errorString();
        return {tr("Could not open file."), fileCause(path, file.errorString())};
    }

    QTextStream out(&file);
    for (const QString &line : lines)
        out << line << '\n';
    out.flush();

    if (out.status() != QTextStream::Ok || !file.commit()) {
        qCWarning(lcRun) << "Cannot write" << path << ":" << file.errorString();
        return {tr("Could not write file."), fileCause(path, file.errorString())};
    }
    return {};
}
