// Feeds arbitrary bytes as a parameter file to the main window's reader, on a table filled with known
// texts before every run, and checks against what the lines of the file call for:
//   - a file is taken when it has at most fifteen lines (empty lines at its end do not count) and
//     every line has at least eight comma-separated fields; otherwise it is refused;
//   - a refused file leaves every row exactly as it was and says why in one box;
//   - a taken file sets row i from the first eight fields of line i, ticks the use box only for a
//     use field of exactly "1", and leaves the rows after its last line as they were.
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVector>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "condition.h"
#include "mainwindow.h"

namespace {

constexpr int rowCount = 15;
constexpr int fieldCount = 8;

QApplication *app = nullptr;
MainWindow *window = nullptr;
QVector<Condition *> rows;
QTemporaryDir *folder = nullptr;
QString filePath;
int boxesShown = 0;

[[noreturn]] void fail(const char *what, int row = -1)
{
    std::fprintf(stderr, "fuzz_parameters: %s (row %d)\n", what, row + 1);
    std::abort();
}

// The reader reports a refusal in a modal box; answer it as soon as it shows, so nothing waits for
// an operator.
class BoxAnswerer : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                ++boxesShown;
                QMetaObject::invokeMethod(box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
            }
        }
        return false;
    }
};

// Distinct texts in every field, so a row that changes where it should not is seen.
QStringList knownRow(int row)
{
    const QString tag = QString::number(row + 1);
    return {row % 2 ? QStringLiteral("1") : QStringLiteral("0"), tag + QStringLiteral(":0") + tag,
            QStringLiteral("h") + tag, QStringLiteral("n") + tag, QStringLiteral("c") + tag,
            QStringLiteral("p") + tag, QStringLiteral("o") + tag, QStringLiteral("e") + tag};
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
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app = new QApplication(*argc, *argv);
    app->installEventFilter(new BoxAnswerer);
    // Refusals are also written to the debug output; the fuzzer's own output stays readable.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    window = new MainWindow;
    rows = window->findChildren<Condition *>(QString(), Qt::FindChildrenRecursively).toVector();
    std::sort(rows.begin(), rows.end(),
              [](Condition *a, Condition *b) { return a->objectName() < b->objectName(); });
    if (rows.size() != rowCount || rows.first()->objectName() != QLatin1String("condition_01"))
        fail("the window does not hold condition_01 to condition_15");
    folder = new QTemporaryDir;
    std::atexit([] { delete folder; });
    filePath = folder->filePath(QStringLiteral("table.par"));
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

    QVector<QStringList> before;
    for (int i = 0; i < rowCount; ++i) {
        rows.at(i)->setParameters(knownRow(i));
        before << rows.at(i)->getParameters();
        if (before.last() != knownRow(i))
            fail("a row does not show what was set", i);
    }

    QStringList lines = fileLines(bytes);
    checkPlainLines(bytes, lines);
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    bool acceptable = lines.size() <= rowCount;
    for (const QString &line : qAsConst(lines))
        acceptable = acceptable && line.count(QLatin1Char(',')) + 1 >= fieldCount;

    boxesShown = 0;
    const bool taken = window->readParameters(filePath);
    QCoreApplication::processEvents();

    if (taken != acceptable)
        fail(acceptable ? "an acceptable file was refused" : "an unacceptable file was taken");
    if (boxesShown != (taken ? 0 : 1))
        fail(taken ? "a taken file showed a box" : "a refused file did not show exactly one box");

    for (int i = 0; i < rowCount; ++i) {
        QStringList expected = before.at(i);
        if (taken && i < lines.size()) {
            expected = lines.at(i).split(QLatin1Char(',')).mid(0, fieldCount);
            expected[0] = expected.at(0) == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0");
        }
        if (rows.at(i)->getParameters() != expected)
            fail(taken ? "a row differs from its line or changed without one" : "a refused file changed a row", i);
    }
    return 0;
}
