/*
 * Reads a run log back into a trend store and writes a stretch of a trend store out in the same
 * CSV columns. RecordReader splits the bytes into records, following quoted fields over line ends
 * and counting bytes against two caps, one for the whole file and one for each record. checkRecord
 * turns one record into a time and two rows of values. read() feeds the checked records into the
 * store as samples, markers and run bounds. Reading stops at the first bad record, but whatever
 * came before it is kept. write() merges the store's samples and markers in time order.
 */
#include "runlogfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

#include "gas.h"
#include "runlog.h"
#include "runrecorder.h"
#include "trendstore.h"

namespace {

// Column 4 is the event text; the gas values follow, all set values first and then all present
// values.
constexpr int fixedColumns = 5; // time, elapsed_s, loop, row, event
constexpr int columnCount = fixedColumns + 2 * GasCount;

QString tr(const char *text)
{
    return QCoreApplication::translate("RunLogFile", text);
}

QString sizeText(qint64 bytes)
{
    return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// One record of the file: its fields, and the line it began on.
struct Record
{
    QStringList fields;
    int line = 0;
};

// Reads records, a quoted field may reach over line ends. Reports the first fault and stops.
class RecordReader
{
public:
    // `maxBytes` is checked against the bytes actually read, so it holds even when the device's
    // size cannot be known in advance.
    RecordReader(QIODevice *device, qint64 maxBytes)
        : m_device(device)
        , m_maxBytes(maxBytes)
    {
    }

    // False at the end or at a fault (then error() says which line and why).
    bool next(Record *record)
    {
        // A record that comes out of next() ends on the first line end that is not inside quotes;
        // `line` is the line on which it began.
        record->fields.clear();
        record->line = m_line + 1;
        QString field;
        bool quoted = false;
        bool inQuotes = false;
        // Counted over every line of a multi-line record, so the cap is per record, not per
        // physical line.
        int recordBytes = 0;
        for (;;) {
            QByteArray bytes;
            if (!readLine(&bytes)) {
                if (inQuotes)
                    m_error = tr("Line %1 is cut short: a quoted text does not end.").arg(record->line);
                return false;
            }
            recordBytes += bytes.size();
            // Checked before the line end, so an overlong line is reported as too long rather than
            // as cut short.
            if (recordBytes > RunLogFile::maxLineBytes) {
                m_error = tr("Line %1 is longer than %2 KiB.").arg(record->line).arg(RunLogFile::maxLineBytes / 1024);
                return false;
            }
            if (!bytes.endsWith('\n')) {
                m_error = tr("Line %1 is cut short: the file ends in the middle of it.").arg(m_line);
                return false;
            }
            bytes.chop(bytes.endsWith("\r\n") ? 2 : 1);
            const QString text = QString::fromUtf8(bytes);
            // A byte-order mark, as some editors put before the header, is not part of it.
            for (int i = (m_line == 1 && text.startsWith(QChar(0xfeff))) ? 1 : 0; i < text.size(); ++i) {
                const QChar c = text.at(i);
                if (inQuotes) {
                    if (c == QLatin1Char('"')) {
                        // Inside quotes a doubled quote stands for one quote, so `"a""b",x` gives
                        // the fields `a"b` and `x`.
                        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                            field += c;
                            ++i;
                        } else {
                            inQuotes = false;
                        }
                    } else {
                        field += c;
                    }
                } else if (c == QLatin1Char('"') && field.isEmpty() && !quoted) {
                    inQuotes = quoted = true;
                } else if (c == QLatin1Char(',')) {
                    record->fields << field;
                    field.clear();
                    quoted = false;
                } else if (quoted) {
                    m_error = tr("Line %1: text after a closing quote.").arg(m_line);
                    return false;
                } else {
                    field += c;
                }
            }
            if (!inQuotes)
                break;
            // The line ended inside quotes, so the field keeps the line end and the loop reads the
            // next line into it.
            field += QLatin1Char('\n');
        }
        record->fields << field;
        return true;
    }

    QString error() const { return m_error; }
    int line() const { return m_line; }

private:
    // Reads one line, line end included, and adds its bytes to the running total for the file.
    bool readLine(QByteArray *bytes)
    {
        *bytes = m_device->readLine(RunLogFile::maxLineBytes + 2);
        if (bytes->isEmpty())
            return false;
        m_read += bytes->size();
        ++m_line;
        if (m_read > m_maxBytes) {
            // The file grew past the cap while being read, or is no file at all.
            m_error = tr("The file is larger than %1, more than a run log may be.").arg(sizeText(m_maxBytes));
            return false;
        }
        return true;
    }

    QIODevice *m_device;
    qint64 m_maxBytes;
    qint64 m_read = 0;
    int m_line = 0;
    QString m_error;
};

// An empty field is accepted as NaN, meaning not known. Any other field must be a finite number,
// so a text such as "inf" is refused.
bool readValue(const QString &field, double *value)
{
    if (field.isEmpty()) {
        *value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    bool ok = false;
    *value = field.toDouble(&ok);
    return ok && std::isfinite(*value);
}

// Accepts an empty field or a whole number of at least 1. `toInt` runs before `ok` is read on the
// right of `&&`, so the test uses the flag it has just set.
bool readCount(const QString &field)
{
    bool ok = field.isEmpty();
    if (!ok)
        ok = field.toInt(&ok) > 0 && ok;
    return ok;
}

// The event as written, without the mark that keeps a spreadsheet from taking it for a formula.
QString eventText(const QString &field)
{
    // Only an apostrophe before one of `= + - @` is taken off: `'=x` gives `=x`, while `'abc`
    // stays as it is.
    if (field.size() > 1 && field.at(0) == QLatin1Char('\'') && QStringLiteral("=+-@").contains(field.at(1)))
        return field.mid(1);
    return field;
}

// Returns an empty string when the record is good, with its time and values stored through the
// pointers; otherwise returns the reason, naming the column from the header.
QString checkRecord(const Record &r, const QStringList &columns, qint64 *time, RunLog::Values *setting,
                    RunLog::Values *present)
{
    if (r.fields.size() != columnCount)
        return tr("Line %1 has %2 fields, not %3.").arg(r.line).arg(r.fields.size()).arg(columnCount);
    const QDateTime when = QDateTime::fromString(r.fields.at(0), Qt::ISODate);
    if (!when.isValid())
        return tr("Line %1: \u201c%2\u201d is not a date and time.").arg(r.line).arg(r.fields.at(0).left(40));
    *time = when.toMSecsSinceEpoch();
    for (int c = 1; c < fixedColumns; ++c) {
        if (c == 4)
            continue;
        double elapsed = 0;
        // The elapsed column must be a number and may not be empty. It is only checked, because
        // the sample's time comes from column 0.
        const bool ok = c == 1 ? readValue(r.fields.at(c), &elapsed) && !r.fields.at(c).isEmpty()
                               : readCount(r.fields.at(c));
        if (!ok)
            return tr(c == 1 ? "Line %1: \u201c%2\u201d in the column \u201c%3\u201d is not a number."
                             : "Line %1: \u201c%2\u201d in the column \u201c%3\u201d is not a count from 1.")
                .arg(r.line)
                .arg(r.fields.at(c).left(40), columns.at(c));
    }
    for (int i = 0; i < 2 * GasCount; ++i) {
        const int c = fixedColumns + i;
        double v = 0;
        if (!readValue(r.fields.at(c), &v))
            return tr("Line %1: \u201c%2\u201d in the column \u201c%3\u201d is not a number.")
                .arg(r.line)
                .arg(r.fields.at(c).left(40), columns.at(c));
        (i < GasCount ? *setting : *present)[std::size_t(i % GasCount)] = v;
    }
    return QString();
}

} // namespace

// Every check on the file is made before it is opened, so a folder, a device or an oversized file
// is refused without a byte being read.
RunLogFile::Result RunLogFile::read(const QString &path, TrendStore *store, qint64 maxBytes)
{
    Result result;
    const QFileInfo info(path);
    if (!info.exists())
        result.error = tr("The file does not exist.");
    else if (info.isDir())
        result.error = tr("It is a folder, not a run log.");
    else if (!info.isFile())
        result.error = tr("It is not a regular file.");
    else if (!info.isReadable())
        result.error = tr("There is no permission to read it.");
    else if (info.size() > maxBytes)
        result.error = tr("The file is %1, more than the %2 a run log may have.")
                           .arg(sizeText(info.size()), sizeText(maxBytes));
    if (!result.error.isEmpty())
        return result;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    return read(&file, store, maxBytes);
}

RunLogFile::Result RunLogFile::read(QIODevice *device, TrendStore *store, qint64 maxBytes)
{
    Result result;
    RecordReader reader(device, maxBytes);
    const QStringList columns = RunLog::headerLine().split(QLatin1Char(','));
    Record record;
    if (!reader.next(&record)) {
        result.error = reader.error().isEmpty() ? tr("The file is empty.") : reader.error();
        return result;
    }
    if (record.fields != columns) {
        result.error = tr("Line 1 is not the header of an Ostrelle run log.");
        return result;
    }

    QString fault;
    // The file line on which the last good record ended, used in the note as "shown up to line N".
    int lastGood = 1;
    while (reader.next(&record)) {
        qint64 time = 0;
        RunLog::Values setting;
        RunLog::Values present;
        fault = checkRecord(record, columns, &time, &setting, &present);
        if (!fault.isEmpty())
            break;
        for (int i = 0; i < GasCount; ++i) {
            store->setSettingValue(gasAt(i), setting[std::size_t(i)]);
            store->setPresentValue(gasAt(i), present[std::size_t(i)]);
        }
        // An event line carries the values as they stood at that moment, so it is a sample like the
        // others: a run shorter than a second has nothing else, and is still a run to look at.
        store->sample(time);
        const QString event = eventText(record.fields.at(4));
        if (!event.isEmpty()) {
            // An event "row: 3" splits at its first ": " into what "row" and detail "3". An event
            // without ": " becomes `what` alone, with an empty detail.
            const QString what = event.section(QStringLiteral(": "), 0, 0);
            const QString detail = event.section(QStringLiteral(": "), 1);
            store->addMarker(time, RunRecorder::markerLabel(what, detail));
            if (what == QLatin1String("start"))
                store->beginRun(time);
            else if (what == QLatin1String("end") || what == QLatin1String("stop"))
                store->endRun(time);
        }
        ++result.lines;
        lastGood = reader.line();
    }
    // No bad record was found, so any fault comes from the reader: a size cap, a cut-short line or
    // a quote that does not end.
    if (fault.isEmpty())
        fault = reader.error();

    // Whether anything was read is judged by the store, so a fault in the first data line leaves
    // nothing and is reported as the error.
    if (store->isEmpty()) {
        result.error = fault.isEmpty() ? tr("The run log holds no values.") : fault;
        return result;
    }
    result.ok = true;
    if (!fault.isEmpty())
        result.note = fault + QLatin1Char(' ') + tr("Shown up to line %1.").arg(lastGood);
    return result;
}

bool RunLogFile::write(const TrendStore &store, qint64 from, qint64 to, QIODevice *out)
{
    // A short write counts as a failure, which ends the writing.
    auto put = [out](const QString &line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        return out->write(bytes) == bytes.size();
    };
    if (!put(RunLog::headerLine()))
        return false;

    // Every line: its time, its values and, for a marker, its text; in time order.
    struct Line
    {
        qint64 time;
        RunLog::Values setting;
        RunLog::Values present;
    };
    std::vector<Line> lines;
    auto values = [](auto value) {
        RunLog::Values setting;
        RunLog::Values present;
        for (int i = 0; i < GasCount; ++i) {
            setting[std::size_t(i)] = value(gasAt(i), TrendStore::Setting);
            present[std::size_t(i)] = value(gasAt(i), TrendStore::Present);
        }
        return std::make_pair(setting, present);
    };
    // With no limit on points, levelFor() gives the seconds level when that level reaches back to
    // `from`; otherwise the minutes are written.
    if (store.levelFor(from, to, std::numeric_limits<int>::max()) == TrendStore::Seconds) {
        const TrendBuffer &seconds = store.seconds();
        for (int i = seconds.indexAtOrAfter(from); i < seconds.size() && seconds.at(i).time <= to; ++i) {
            const TrendStore::Sample &s = seconds.at(i);
            const auto v = values([&s](Gas gas, TrendStore::Kind kind) { return double(s.value(gas, kind)); });
            lines.push_back({s.time, v.first, v.second});
        }
    } else {
        const auto &minutes = store.minutes();
        // Starting one minute, less a millisecond, before `from` also takes in a minute that began
        // before `from` but ends at or after it.
        for (int i = minutes.indexAtOrAfter(from - TrendStore::minuteMs + 1); i < minutes.size(); ++i) {
            const TrendStore::Minute &m = minutes.at(i);
            // A minute is written at its last second, m.time + minuteMs − 1000. The first minute
            // to end after `to` stops the loop.
            const qint64 end = m.time + TrendStore::minuteMs - 1000;
            if (end > to)
                break;
            const auto v = values([&m](Gas gas, TrendStore::Kind kind) {
                // Each minute's last values are stored in pairs per gas, present at the even index
                // and set value at the odd one.
                return double(m.last[std::size_t(2 * gasIndex(gas) + (kind == TrendStore::Present ? 0 : 1))]);
            });
            lines.push_back({qMax(end, from), v.first, v.second});
        }
    }

    RunLog::Values none;
    none.fill(std::numeric_limits<double>::quiet_NaN());
    const qint64 first = lines.empty() ? from : lines.front().time;
    int marker = 0;
    while (marker < store.markerCount() && store.markerAt(marker).time < from)
        ++marker;
    // Points into `lines`, which no longer changes, so the pointer stays valid. Markers before the
    // first sample get NaN values through `none`.
    const Line *previous = nullptr;
    // Writes each marker up to `time`, and never past `to`, as an event line that carries the
    // values of the sample before it. Loop and row are passed as 0.
    auto writeMarkersUpTo = [&](qint64 time) {
        for (; marker < store.markerCount() && store.markerAt(marker).time <= qMin(time, to); ++marker) {
            const TrendStore::Marker &m = store.markerAt(marker);
            if (!put(RunLog::formatLine(QDateTime::fromMSecsSinceEpoch(m.time), m.time - first, 0, 0, m.text,
                                        previous ? previous->setting : none,
                                        previous ? previous->present : none)))
                return false;
        }
        return true;
    };
    for (const Line &line : lines) {
        // Markers strictly before a sample's time come before its line; a marker at the same time
        // comes after it.
        if (!writeMarkersUpTo(line.time - 1))
            return false;
        if (!put(RunLog::formatLine(QDateTime::fromMSecsSinceEpoch(line.time), line.time - first, 0, 0,
                                    QString(), line.setting, line.present)))
            return false;
        previous = &line;
    }
    return writeMarkersUpTo(to);
}
