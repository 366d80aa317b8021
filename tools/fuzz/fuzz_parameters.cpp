// Feeds arbitrary bytes as a parameter file to the reader, through a real file as Open reads it, and
// checks against what the lines of the file call for:
//   - a file is taken when it has at most fifteen lines (empty lines at its end do not count) and
//     every line has at least eight comma-separated fields; otherwise it is refused;
//   - a refused file gives back no rows and says why: the box's text and a cause beneath it;
//   - a taken file gives one row per line, the first eight fields of that line, and what the writer
//     makes of those rows reads back as the same rows.
// The reader is the logic library's: no QApplication, no window.
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVector>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "parameterfile.h"

namespace {

constexpr int rowCount = ParameterFile::RowCount;
constexpr int fieldCount = ParameterFile::FieldCount;

QCoreApplication *app = nullptr;
QTemporaryDir *folder = nullptr;
QString filePath;
QString copyPath;

[[noreturn]] void fail(const char *what, int row = -1)
{
    std::fprintf(stderr, "fuzz_parameters: %s (row %d)\n", what, row + 1);
    std::abort();
}

// A table the reader must not touch when it refuses.
const QVector<QStringList> &untouched()
{
    static const QVector<QStringList> rows = {{QStringLiteral("untouched")}};
    return rows;
}

// Lines as a text stream of the default encoding reads them, line ends dropped.
QStringList fileLines(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QTextStream in(&buffer);
    QStringList lines;
    while (!in.atEnd())
        lines << in.readLine();
    return lines;
}

// For plain ASCII files the lines are cut here by hand as well: at each LF, with one CR before it
// dropped, a last line without LF kept, and a lone CR at the very end of the file dropped.
void checkPlainLines(const QByteArray &bytes, const QStringList &lines)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return;
    }
    QStringList own;
    int start = 0;
    while (start < bytes.size()) {
        int end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArray line = bytes.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        own << QString::fromLatin1(line.constData(), line.size());
        start = end + 1;
    }
    if (own != lines)
        fail("the text stream cut a plain file into other lines than expected");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // For the text codec and the temporary folder's name; no event loop runs.
    app = new QCoreApplication(*argc, *argv);
    // Refusals are also written to the log; the fuzzer's own output stays readable.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    folder = new QTemporaryDir;
    std::atexit([] { delete folder; });
    filePath = folder->filePath(QStringLiteral("table.par"));
    copyPath = folder->filePath(QStringLiteral("again.par"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    {
        QFile file(filePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            fail("cannot write the input file");
    }

    QStringList lines = fileLines(bytes);
    checkPlainLines(bytes, lines);
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    bool acceptable = lines.size() <= rowCount;
    for (const QString &line : qAsConst(lines))
        acceptable = acceptable && line.count(QLatin1Char(',')) + 1 >= fieldCount;

    QVector<QStringList> rows = untouched();
    const ParameterFile::Result read = ParameterFile::read(filePath, &rows);
    if (read.ok() != acceptable)
        fail(acceptable ? "an acceptable file was refused" : "an unacceptable file was taken");
    if (!read.ok()) {
        if (read.text.isEmpty() || read.cause.isEmpty())
            fail("a refused file does not say why");
        if (rows != untouched())
            fail("a refused file gave rows");
        return 0;
    }

    if (rows.size() != lines.size())
        fail("the rows are not one per line");
    bool carriageReturn = false;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i) != lines.at(i).split(QLatin1Char(',')).mid(0, fieldCount))
            fail("a row differs from its line", i);
        carriageReturn = carriageReturn || lines.at(i).contains(QLatin1Char('\r'));
    }

    // A CR that ends a row's last field is a line end once written; every other row survives a save.
    if (carriageReturn)
        return 0;
    if (!ParameterFile::write(copyPath, rows).ok())
        fail("the rows of a taken file cannot be written");
    QVector<QStringList> again;
    if (!ParameterFile::read(copyPath, &again).ok() || again != rows)
        fail("a written table reads back otherwise");
    return 0;
}
