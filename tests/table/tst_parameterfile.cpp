// The parameter file on its own: which files are taken, which are refused and with what cause, the
// bytes a table is written as, and a row as text for copy and paste. No window: the reader and the
// writer are the logic library's.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/stat.h>

#include "filesizelimit.h"
#endif

#include "files.h"
#include "parameterfile.h"

namespace {

using Table = QVector<QStringList>;

QStringList fields(const char *line)
{
    return QString::fromLatin1(line).split(QLatin1Char(','));
}

// A table the reader must leave alone when it refuses.
const Table untouched = {fields("untouched,0,0,0,0,0,0,0")};

} // namespace

class tst_ParameterFile : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void readRefusesWhatIsNoParameterFile_data();
    void readRefusesWhatIsNoParameterFile();
    void writesTheTableByteForByte();
    void failedWriteSaysWhyAndKeepsTheFile();
    void rowAsText_data();
    void rowAsText();
    void loopCountRidesOnTheFirstLine_data();
    void loopCountRidesOnTheFirstLine();

private:
    QTemporaryDir dir;
};

void tst_ParameterFile::parse_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("rows"); // the rows as lines when taken
    QTest::addColumn<QString>("text");     // the box's text when refused
    QTest::addColumn<QString>("cause");    // a part of the box's informative text when refused

    const QByteArray good = "1,0:10,1,2,3,4,0,6\n";
    QTest::newRow("empty file") << QByteArray() << QStringList() << QString() << QString();
    QTest::newRow("crlf, no final line end")
        << QByteArray("1,0:10,1,0,0,0,0,0\r\n0,0:20,2,0,0,0,0,0") << QStringList{"1,0:10,1,0,0,0,0,0", "0,0:20,2,0,0,0,0,0"}
        << QString() << QString();
    QTest::newRow("trailing empty lines") << good + "\n\n\n" << QStringList{"1,0:10,1,2,3,4,0,6"} << QString() << QString();
    // A flow typed as 1,5 shifts the later fields; the ninth text is dropped.
    QTest::newRow("nine fields") << QByteArray("1,0:10,1,5,0,0,0,0,7\n") << QStringList{"1,0:10,1,5,0,0,0,0"}
                                 << QString() << QString();
    QTest::newRow("texts kept as written") << QByteArray(" 1,1:30,10, 0.50,1e2,007,,90\n")
                                           << QStringList{" 1,1:30,10, 0.50,1e2,007,,90"} << QString() << QString();
    QStringList fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen << QStringLiteral("1,0:10,1,2,3,4,0,6");
    QTest::newRow("fifteen lines") << good.repeated(15) << fifteen << QString() << QString();

    QTest::newRow("short line 4") << good.repeated(3) + "1,0:10,1\n" + good << QStringList()
                                  << "Line 4 has fewer than eight fields." << "Line 4 holds 3 field(s), \"1,0:10,1\"";
    QTest::newRow("empty line 2") << good + "\n" + good << QStringList() << "Line 2 has fewer than eight fields."
                                  << "Line 2 is empty.";
    QTest::newRow("seven fields, no line end") << QByteArray("1,0:10,1,2,3,4,5") << QStringList()
                                               << "Line 1 has fewer than eight fields." << "Line 1 holds 7 field(s)";
    QTest::newRow("long short line cut") << QByteArray("x").repeated(200) + "\n" << QStringList()
                                         << "Line 1 has fewer than eight fields."
                                         << "\"" + QString(60, QLatin1Char('x')) + QChar(0x2026) + "\"";
    QTest::newRow("sixteen lines") << good.repeated(16) << QStringList() << "The file has more than fifteen lines."
                                   << "It has 16 lines; line 16 is past the table's last row.";
    // The empty lines at the end do not count, but one between rows is a line.
    QTest::newRow("sixteen with a gap") << good.repeated(7) + "\n" + good.repeated(8) << QStringList()
                                        << "The file has more than fifteen lines." << "It has 16 lines";
}

void tst_ParameterFile::parse()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, rows);
    QFETCH(QString, text);
    QFETCH(QString, cause);

    Table got = untouched;
    const ParameterFile::Result result = ParameterFile::parse(content, &got);
    QCOMPARE(result.text, text);
    if (text.isEmpty()) {
        QVERIFY(result.ok());
        QCOMPARE(ParameterFile::lines(got), rows);
        for (const QStringList &row : qAsConst(got))
            QCOMPARE(row.size(), ParameterFile::FieldCount);
    } else {
        QVERIFY(!result.ok());
        QVERIFY2(result.cause.contains(cause), qPrintable(result.cause));
        QCOMPARE(got, untouched);
    }
}

// What is not a regular file of a parameter file's size is refused before its content is read, and
// the cause names the file and the reason.
void tst_ParameterFile::readRefusesWhatIsNoParameterFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cause");
    QTest::newRow("missing") << "missing" << "Could not open file." << "does not exist";
    QTest::newRow("folder") << "folder" << "Could not open file." << "is a folder";
    QTest::newRow("FIFO") << "fifo" << "Could not open file." << "is not a regular file";
    QTest::newRow("one byte too large") << "large" << "The file is too large to be a parameter file."
                                        << "too large: over 64 KiB";
    QTest::newRow("sparse gigabyte") << "gigabyte" << "The file is too large to be a parameter file."
                                     << "too large: over 64 KiB";
    QTest::newRow("at the limit") << "limit" << QString() << QString();
}

void tst_ParameterFile::readRefusesWhatIsNoParameterFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, cause);
    const QString path = dir.filePath(kind + QStringLiteral(".par"));
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkpath(kind + QStringLiteral(".par")));
    } else if (kind == QLatin1String("fifo")) {
#ifdef Q_OS_UNIX
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#else
        QSKIP("FIFOs are Unix's");
#endif
    } else if (kind != QLatin1String("missing")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("1,0:10,1,0,0,0,0,0\n") > 0);
        if (kind == QLatin1String("limit"))
            QVERIFY(f.write(QByteArray(int(ParameterFile::MaxBytes - f.size()), '\n')) > 0);
        else
            QVERIFY(f.resize(kind == QLatin1String("large") ? ParameterFile::MaxBytes + 1 : qint64(1) << 30));
    }

    Table got = untouched;
    const ParameterFile::Result result = ParameterFile::read(path, &got);
    QCOMPARE(result.text, text);
    if (text.isEmpty()) {
        // At the limit the content decides: one row, then empty lines that do not count.
        QCOMPARE(QFileInfo(path).size(), ParameterFile::MaxBytes);
        QCOMPARE(ParameterFile::lines(got), QStringList{"1,0:10,1,0,0,0,0,0"});
        return;
    }
    QVERIFY2(result.cause.contains(QDir::toNativeSeparators(path)) && result.cause.contains(cause),
             qPrintable(result.cause));
    QCOMPARE(got, untouched);
}

// The writer gives the texts exactly as the table holds them, one line each, LF ends; the reader
// gives them back unchanged.
void tst_ParameterFile::writesTheTableByteForByte()
{
    Table table;
    table << fields("1,1:30,10, 0.50,1e2,007,,90");
    for (int i = 0; i < 13; ++i)
        table << fields("0,00:00,0,0,0,0,0,0");
    table << fields("0,23:59,abc,0,0,0,3,-1");
    const QString path = dir.filePath(QStringLiteral("table.par"));
    QVERIFY(ParameterFile::write(path, table).ok());
    const QByteArray expected = "1,1:30,10, 0.50,1e2,007,,90\n" + QByteArray("0,00:00,0,0,0,0,0,0\n").repeated(13)
                                + "0,23:59,abc,0,0,0,3,-1\n";
    QCOMPARE(fileBytes(path), expected);

    Table back;
    QVERIFY(ParameterFile::read(path, &back).ok());
    QCOMPARE(back, table);
    QCOMPARE(ParameterFile::lines(back).join(QLatin1Char('\n')) + QLatin1Char('\n'), QString::fromLatin1(expected));
}

void tst_ParameterFile::failedWriteSaysWhyAndKeepsTheFile()
{
    const Table table(ParameterFile::RowCount, fields("1,1:00,5,0,0,0,0,95"));

    const QString nowhere = dir.filePath(QStringLiteral("missing/table.par"));
    ParameterFile::Result result = ParameterFile::write(nowhere, table);
    QCOMPARE(result.text, QStringLiteral("Could not open file."));
    QVERIFY2(result.cause.contains(QDir::toNativeSeparators(nowhere)) && result.cause.size() > nowhere.size() + 3,
             qPrintable(result.cause));

#ifdef Q_OS_UNIX
    const QString path = dir.filePath(QStringLiteral("kept.par"));
    const QByteArray earlier = "1,1:00,5,0,0,0,0,95\n";
    QVERIFY(writeFileBytes(path, earlier));
    // A file size limit below the table's size makes the write itself fail, as a full disk would.
    {
        const FileSizeLimit limit(64);
        QVERIFY(limit.isActive());
        result = ParameterFile::write(path, table);
    }

    QCOMPARE(result.text, QStringLiteral("Could not write file."));
    QVERIFY2(result.cause.startsWith(QDir::toNativeSeparators(path) + QStringLiteral(": ")), qPrintable(result.cause));
    QCOMPARE(fileBytes(path), earlier);
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("kept*")}, QDir::Files), QStringList{"kept.par"});
#endif
}

void tst_ParameterFile::rowAsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("row"); // empty: refused
    QTest::addColumn<QString>("why");

    const QStringList seven = fields("1,0:07,7,0,0,0,0,50");
    QTest::newRow("copied row") << ParameterFile::rowText(seven) << seven << QString();
    QTest::newRow("line from a file") << "1,1:30,0,10,0,0,0,90\r\n" << fields("1,1:30,0,10,0,0,0,90") << QString();
    QTest::newRow("empty fields kept") << "0,,,,,,," << QStringList{"0", "", "", "", "", "", "", ""} << QString();
    QTest::newRow("decimal comma shifts a field") << "1,1:30,1,5,0,0,0,0,90" << QStringList()
                                                  << "9 fields instead of eight";
    QTest::newRow("too few") << "1,1:30,0" << QStringList() << "3 fields instead of eight";
    QTest::newRow("two lines") << "1,1:30,0,10,0,0,0,90\n1,1:30,0,10,0,0,0,90" << QStringList()
                               << "more than one line";
    QTest::newRow("nothing") << "" << QStringList() << "1 fields instead of eight";
    QTest::newRow("first line with the loop count") << "1,1:30,0,10,0,0,0,90,loops=2"
                                                    << fields("1,1:30,0,10,0,0,0,90") << QString();
}

void tst_ParameterFile::rowAsText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, row);
    QFETCH(QString, why);

    QStringList got = {QStringLiteral("untouched")};
    QString reason;
    const bool ok = ParameterFile::rowFromText(text, &got, &reason);
    QCOMPARE(ok, !row.isEmpty());
    if (ok) {
        QCOMPARE(got, row);
        QString line = text;
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        QCOMPARE(ParameterFile::rowText(got), line.section(QStringLiteral(",loops="), 0, 0));
    } else {
        QCOMPARE(got, QStringList{QStringLiteral("untouched")});
        QVERIFY2(reason.contains(why), qPrintable(reason));
    }
}

// A run's table is repeated exactly from its file: the loop count rides on the first line, where a
// reader that does not know it takes the same eight fields as before.
void tst_ParameterFile::loopCountRidesOnTheFirstLine_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("loops");

    const QByteArray row = "1,0:10,1,2,3,4,0,6";
    QTest::newRow("one loop, or an older file") << row + "\n" << 1;
    QTest::newRow("carried") << row + ",loops=3\n" + row + "\n" << 3;
    QTest::newRow("among other texts") << row + ",note,loops=12\n" << 12;
    QTest::newRow("on a later line") << row + "\n" + row + ",loops=3\n" << 1;
    QTest::newRow("no count a run takes") << row + ",loops=0\n" << 1;
    QTest::newRow("too many") << row + ",loops=100\n" << 1;
    QTest::newRow("not a number") << row + ",loops=two\n" << 1;
}

void tst_ParameterFile::loopCountRidesOnTheFirstLine()
{
    QFETCH(QByteArray, content);
    QFETCH(int, loops);

    Table rows;
    int read = -1;
    QVERIFY(ParameterFile::parse(content, &rows, &read).ok());
    QCOMPARE(read, loops);
    Table plain;
    QVERIFY(ParameterFile::parse(content, &plain).ok());
    QCOMPARE(rows, plain);
    QCOMPARE(rows.first(), fields("1,0:10,1,2,3,4,0,6"));

    // Written back with its count, it reads as it was; one loop is written as before.
    const QString path = dir.filePath(QStringLiteral("looped.par"));
    QVERIFY(ParameterFile::write(path, rows, 7).ok());
    QVERIFY(fileBytes(path).startsWith("1,0:10,1,2,3,4,0,6,loops=7\n"));
    Table back;
    QVERIFY(ParameterFile::read(path, &back, &read).ok());
    QCOMPARE(back, rows);
    QCOMPARE(read, 7);
    QVERIFY(ParameterFile::write(path, rows, 1).ok());
    QVERIFY(fileBytes(path).startsWith("1,0:10,1,2,3,4,0,6\n"));
    QVERIFY(ParameterFile::read(path, &back, &read).ok());
    QCOMPARE(read, 1);
}

QTEST_GUILESS_MAIN(tst_ParameterFile)
#include "tst_parameterfile.moc"
