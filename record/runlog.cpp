#include "runlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>

#include "parameterfile.h"

namespace {

std::unique_ptr<QIODevice> openNewFile(const QString &path, QString *error)
{
    auto file = std::make_unique<QFile>(path);
    // NewOnly: never truncate a record someone else made in the meantime.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = file->errorString();
        return nullptr;
    }
    return file;
}

QString number(double value)
{
    return std::isfinite(value) ? QString::number(value, 'g', 6) : QString();
}

// A text field as a spreadsheet reads it back unchanged: quoted when it holds a separator, a quote or
// a line end, and never taken for a formula (event texts can carry a server's words).
QString textField(const QString &text)
{
    QString field = text;
    if (!field.isEmpty() && QStringLiteral("=+-@").contains(field.at(0)))
        field.prepend(QLatin1Char('\''));
    if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) || field.contains(QLatin1Char('\n'))
        || field.contains(QLatin1Char('\r'))) {
        field.replace(QLatin1Char('"'), QLatin1String("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

QString isoTime(const QDateTime &time)
{
    // Local time with its offset, so a file read elsewhere, or across a daylight-saving change, still
    // says when.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

} // namespace

RunLog::RunLog(QObject *parent)
    : QObject(parent)
    , m_folder(defaultFolder())
    , m_opener(openNewFile)
{
}

RunLog::~RunLog()
{
    finish();
}

QString RunLog::defaultFolder()
{
    // Qt's test mode moves settings and data out of the user's way but leaves the documents folder
    // where it is; a test's runs must not land among the user's documents either.
    const QStandardPaths::StandardLocation where = QStandardPaths::isTestModeEnabled()
                                                       ? QStandardPaths::GenericDataLocation
                                                       : QStandardPaths::DocumentsLocation;
    return QDir(QStandardPaths::writableLocation(where)).filePath(QStringLiteral("Ostrelle"));
}

void RunLog::setOpener(Opener opener)
{
    m_opener = opener ? std::move(opener) : Opener(openNewFile);
}

QString RunLog::fileName(const QDateTime &startTime)
{
    return QStringLiteral("ostrelle-run-") + startTime.toString(QStringLiteral("yyyyMMdd-HHmmss"))
           + QStringLiteral(".csv");
}

QString RunLog::tablePath() const
{
    if (m_path.isEmpty())
        return QString();
    return m_path.left(m_path.size() - 4) + QStringLiteral(".par");
}

QString RunLog::headerLine()
{
    QStringList columns{QStringLiteral("time"), QStringLiteral("elapsed_s"), QStringLiteral("loop"),
                        QStringLiteral("row"), QStringLiteral("event")};
    for (const char *kind : {"SV", "PV"}) {
        for (int i = 0; i < GasCount; ++i)
            columns << QLatin1String(kind) + QLatin1Char(' ') + gasLabel(gasAt(i)) + QStringLiteral(" (sccm)");
    }
    return columns.join(QLatin1Char(','));
}

QString RunLog::formatLine(const QDateTime &time, qint64 elapsedMs, int loop, int row, const QString &event,
                           const Values &setting, const Values &present)
{
    QStringList fields{isoTime(time), QString::number(elapsedMs / 1000.0, 'f', 3),
                       loop > 0 ? QString::number(loop) : QString(), row > 0 ? QString::number(row) : QString(),
                       textField(event)};
    for (double v : setting)
        fields << number(v);
    for (double v : present)
        fields << number(v);
    return fields.join(QLatin1Char(','));
}

bool RunLog::start(const QDateTime &startTime, const QStringList &tableLines)
{
    finish();
    m_start = startTime;
    m_lines = 0;

    QDir dir(m_folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        fail(tr("Cannot make the log folder %1.").arg(QDir::toNativeSeparators(m_folder)));
        return false;
    }

    // Two runs started within one second must not share a file.
    const QString base = fileName(startTime).chopped(4);
    QString path = dir.filePath(base + QStringLiteral(".csv"));
    for (int n = 2; n < 1000 && (QFileInfo::exists(path)
                                 || QFileInfo::exists(path.chopped(4) + QStringLiteral(".par"))); ++n)
        path = dir.filePath(base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".csv"));

    QString error;
    std::unique_ptr<QIODevice> device = m_opener(path, &error);
    if (!device) {
        fail(tr("Cannot write the run log %1:\n%2.").arg(QDir::toNativeSeparators(path), error));
        return false;
    }
    m_device = std::move(device);
    m_path = path;
    if (!writeText(headerLine()))
        return false;

    const ParameterFile::Result saved = ParameterFile::writeLines(tablePath(), tableLines);
    if (!saved.ok()) {
        // The CSV goes on: it is the record that matters while gas flows.
        emit failed(tr("Cannot save the table beside the run log as a parameter file:\n%1").arg(saved.cause));
    }
    return true;
}

bool RunLog::appendEvent(const QString &path, const QDateTime &startTime, const QDateTime &time,
                         const QString &event, QString *error)
{
    QFile file(path);
    // Append only to a record that is there: a missing one is not made anew with one line in it.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = QFileInfo(path).isFile() ? file.errorString() : tr("No such file.");
        return false;
    }
    Values none;
    none.fill(qQNaN());
    const qint64 elapsed = startTime.isValid() ? startTime.msecsTo(time) : 0;
    const QByteArray bytes = formatLine(time, elapsed, 0, 0, event, none, none).toUtf8() + '\n';
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void RunLog::write(const QDateTime &time, int loop, int row, const QString &event, const Values &setting,
                   const Values &present)
{
    if (!m_device)
        return;
    writeText(formatLine(time, m_start.msecsTo(time), loop, row, event, setting, present));
}

bool RunLog::writeText(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    bool ok = m_device->write(bytes) == bytes.size();
    // Out of the program's buffer at once: what a crash would lose is only the line in hand.
    if (ok) {
        if (auto *file = qobject_cast<QFileDevice *>(m_device.get()))
            ok = file->flush();
    }
    if (!ok) {
        fail(tr("Cannot write the run log %1:\n%2.\nThe run goes on without a record.")
                 .arg(QDir::toNativeSeparators(m_path), m_device->errorString()));
        return false;
    }
    ++m_lines;
    return true;
}

void RunLog::fail(const QString &reason)
{
    if (m_device)
        m_device->close();
    m_device.reset();
    emit failed(reason);
}

void RunLog::finish()
{
    if (!m_device)
        return;
    m_device->close();
    m_device.reset();
}
