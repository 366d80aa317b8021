/*
 * Tests RunProgress's static text helpers: a millisecond count as hours, minutes and seconds, the
 * status line during a run, and the confirmation shown before one. The current time is passed in,
 * so every end time and text is fixed.
 */
#include <QtTest>

#include "runprogress.h"

class tst_RunProgress : public QObject
{
    Q_OBJECT

private slots:
    void duration_data();
    void duration();
    void statusText_data();
    void statusText();
    void confirmationText();
};

void tst_RunProgress::duration_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    // Zero and negative remaining times both read as 0:00:00.
    QTest::newRow("over") << 0LL << "0:00:00";
    QTest::newRow("negative") << -5000LL << "0:00:00";
    // Part of a second rounds up, so 1 ms shows as one second.
    QTest::newRow("part of a second is a second") << 1LL << "0:00:01";
    QTest::newRow("four minutes are not four hours") << 240000LL << "0:04:00";
    QTest::newRow("minutes") << qint64((12 * 60 + 4) * 1000) << "0:12:04";
    QTest::newRow("an hour") << 3600000LL << "1:00:00";
    QTest::newRow("longest row") << qint64((23 * 3600 + 59 * 60) * 1000) << "23:59:00";
    // Hours do not wrap at 24: 99 days of 24 hours are 2376.
    QTest::newRow("99 loops of a day") << 99LL * 86400000 << "2376:00:00";
}

void tst_RunProgress::duration()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(RunProgress::duration(ms), text);
}

void tst_RunProgress::statusText_data()
{
    const QDateTime now(QDate(2026, 12, 15), QTime(12, 0, 0));
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("text");
    QTest::newRow("today") << QDateTime(QDate(2026, 12, 15), QTime(14, 35, 10)) << false
                           << QString::fromUtf8("Row 3/7 · loop 1/2 · 0:12:04 left in row · run ends 14:35");
    // 14:35:40 shows as 14:36, since the end is rounded to the nearest minute.
    QTest::newRow("rounded to the minute") << QDateTime(QDate(2026, 12, 15), QTime(14, 35, 40)) << false
                                           << QString::fromUtf8("Row 3/7 · loop 1/2 · 0:12:04 left in row · run ends 14:36");
    // An end on another day adds the weekday, day and month.
    QTest::newRow("tomorrow") << QDateTime(QDate(2026, 12, 16), QTime(2, 10)) << false
                              << QString::fromUtf8("Row 3/7 · loop 1/2 · 0:12:04 left in row · run ends Wed 16 Dec 02:10");
    // A paused run shows no end, so an invalid QDateTime is passed.
    QTest::newRow("paused") << QDateTime() << true
                            << QString::fromUtf8("Row 3/7 · loop 1/2 · 0:12:04 left in row · paused");
}

void tst_RunProgress::statusText()
{
    QFETCH(QDateTime, end);
    QFETCH(bool, paused);
    QFETCH(QString, text);
    const QDateTime now(QDate(2026, 12, 15), QTime(12, 0, 0));
    // Row 3 of 7, loop 1 of 2, 12 min 4 s (724000 ms) left in the row.
    QCOMPARE(RunProgress::statusText(3, 7, 1, 2, (12 * 60 + 4) * 1000, end, now, paused), text);
}

void tst_RunProgress::confirmationText()
{
    const QDateTime now(QDate(2026, 12, 15), QTime(11, 10, 0));
    // 11:10 plus 3:25:00 ends at 14:35.
    QCOMPARE(RunProgress::confirmationText(7, 2, qint64((3 * 3600 + 25 * 60) * 1000), now),
             QStringLiteral("7 rows, 2 loops: 3:25:00 in all. The run would end at 14:35."));
    // One row and one loop take the singular forms.
    QCOMPARE(RunProgress::confirmationText(1, 1, 60000, now),
             QStringLiteral("1 row, 1 loop: 0:01:00 in all. The run would end at 11:11."));
}

QTEST_GUILESS_MAIN(tst_RunProgress)
#include "tst_runprogress.moc"
