/*
 * Data-driven test of the command-line record options. Each row gives arguments, whether
 * readRecordOptions accepts them, and what it should store. read() registers the options on a
 * QCommandLineParser with addRecordOptions, parses the arguments after a program name, and reads
 * them into a RecordOptions whose folder was preset, so a refused row can show that nothing was
 * written. Accepted rows compare the folder, band fraction, band minimum, and hold and settle in
 * milliseconds.
 */
#include <QtTest>

#include <QCommandLineParser>

#include "recordoptions.h"

class tst_RecordOptions : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
};

void tst_RecordOptions::read_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<qint64>("holdMs");
    QTest::addColumn<qint64>("settleMs");

    // Defaults: no folder, a band of 0.05 as a fraction, a minimum of 0.5, and hold and settle of
    // 20 and 30 seconds, both held as ms.
    QTest::newRow("defaults") << QStringList() << true << QString() << 0.05 << 0.5 << 20000LL << 30000LL;
    // The percent is stored as a fraction and seconds as ms: 2.5 reads as 0.025 and hold 10 as
    // 10000. Settle 0 is accepted here, while hold 0 below is refused.
    QTest::newRow("all given") << QStringList{"--log-dir", "/tmp/x", "--alarm-band-percent", "2.5",
                                              "--alarm-band-min", "1", "--alarm-hold", "10", "--alarm-settle", "0"}
                               << true << "/tmp/x" << 0.025 << 1.0 << 10000LL << 0LL;
    // Refused rows carry zeros in the value columns; read() returns before it fetches them.
    QTest::newRow("percent too big") << QStringList{"--alarm-band-percent", "101"} << false << QString() << 0.0
                                     << 0.0 << 0LL << 0LL;
    QTest::newRow("hold not a number") << QStringList{"--alarm-hold", "soon"} << false << QString() << 0.0 << 0.0
                                       << 0LL << 0LL;
    QTest::newRow("hold 0") << QStringList{"--alarm-hold", "0"} << false << QString() << 0.0 << 0.0 << 0LL << 0LL;
    QTest::newRow("negative settle") << QStringList{"--alarm-settle", "-1"} << false << QString() << 0.0 << 0.0
                                     << 0LL << 0LL;
    // With neither a percent nor a minimum there would be no band at all, so both at zero are
    // refused.
    QTest::newRow("no band at all") << QStringList{"--alarm-band-percent", "0", "--alarm-band-min", "0"} << false
                                    << QString() << 0.0 << 0.0 << 0LL << 0LL;
    // A folder of only whitespace counts as empty and is refused.
    QTest::newRow("empty folder") << QStringList{"--log-dir", " "} << false << QString() << 0.0 << 0.0 << 0LL
                                  << 0LL;
}

void tst_RecordOptions::read()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, accepted);

    QCommandLineParser parser;
    addRecordOptions(parser);
    // The first element stands for the program name. parse() must succeed for every row, since
    // each bad value is a well-formed option; the refusal under test comes from readRecordOptions.
    QVERIFY2(parser.parse(QStringList{"ostrelle"} + arguments), qPrintable(parser.errorText()));
    RecordOptions options;
    // readRecordOptions is never expected to write this value, so any write during a refused read
    // shows up here.
    options.logFolder = QStringLiteral("untouched");
    QString error;
    QCOMPARE(readRecordOptions(parser, &options, &error), accepted);
    if (!accepted) {
        // Says which option, and leaves what it was given alone.
        QVERIFY2(error.startsWith(QLatin1String("--")), qPrintable(error));
        QCOMPARE(options.logFolder, QStringLiteral("untouched"));
        return;
    }
    QFETCH(QString, folder);
    QFETCH(double, fraction);
    QFETCH(double, minimum);
    QFETCH(qint64, holdMs);
    QFETCH(qint64, settleMs);
    QCOMPARE(options.logFolder, folder);
    QCOMPARE(options.rules.bandFraction, fraction);
    QCOMPARE(options.rules.bandMinimum, minimum);
    QCOMPARE(options.rules.holdMs, holdMs);
    QCOMPARE(options.rules.settleMs, settleMs);
}

QTEST_GUILESS_MAIN(tst_RecordOptions)
#include "tst_recordoptions.moc"
