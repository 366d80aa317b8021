// Insert, delete, move and clear on the fifteen rows as parameter texts (a row copied or pasted as
// text is the parameter file's: tst_parameterfile).

#include <QtTest>

#include "rowediting.h"

namespace {

using Table = QVector<QStringList>;

// A filled row that can be recognised later. Field 2 holds n, so order() can read the row's number
// back, and field 1 holds n as a zero-padded duration: n = 7 gives "0:07". All eight fields are
// fixed, so a row that lands in the wrong place, or loses a field, fails the comparison in
// edits().
QStringList rowN(int n)
{
    return {QStringLiteral("1"), QStringLiteral("0:%1").arg(n, 2, 10, QLatin1Char('0')), QString::number(n),
            QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("50")};
}

// Rows 1..filled hold rowN(1..filled); the rest are blank.
Table table(int filled)
{
    // Always fifteen rows, whatever `filled` is: filled = 3 gives rows 1, 2, 3 followed by twelve
    // blank rows.
    Table t;
    for (int n = 1; n <= 15; ++n)
        t << (n <= filled ? rowN(n) : RowEditing::blankRow());
    return t;
}

// The table by row number, 0 for a blank row, so a comparison shows the order at a glance.
QVector<int> order(const Table &t)
{
    QVector<int> out;
    // Blank rows count as 0 whatever they hold, so several blank rows compare equal to one
    // another.
    for (const QStringList &r : t)
        out << (RowEditing::isBlank(r) ? 0 : r.at(2).toInt());
    return out;
}

// The edit of that name ("insert", "delete", "up", "down", "clear") on row `index` (0-based).
bool apply(const QString &edit, Table &t, int index, QString *why)
{
    // Any name not matched above falls through to clear, so a misspelt edit name clears a row.
    if (edit == QLatin1String("insert"))
        return RowEditing::insertAbove(t, index, why);
    if (edit == QLatin1String("delete"))
        return RowEditing::remove(t, index, why);
    if (edit == QLatin1String("up"))
        return RowEditing::moveUp(t, index, why);
    if (edit == QLatin1String("down"))
        return RowEditing::moveDown(t, index, why);
    return RowEditing::clear(t, index, why);
}

} // namespace

class tst_RowEditing : public QObject
{
    Q_OBJECT

private slots:
    void blank_data();
    void blank();
    void edits_data();
    void edits();
    void refusedEditsChangeNothing_data();
    void refusedEditsChangeNothing();
};

// Blankness goes by numeric value and not by text: zeros written any way, and empty fields, count
// as blank. A nonzero field, or text that is not a number, makes the row used.
void tst_RowEditing::blank_data()
{
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<bool>("blank");
    QTest::newRow("new row") << RowEditing::blankRow() << true;
    // "0.0", "0e3", "-0", " 0" and empty fields all read as zero, so this row is as blank as a new
    // one.
    QTest::newRow("zeros written otherwise") << QStringList{"0", "0:00", "0.0", "", " 0", "0e3", "-0", "0"} << true;
    QTest::newRow("empty duration") << QStringList{"0", "", "0", "0", "0", "0", "0", "0"} << true;
    // The first field alone makes the row used, even with a zero duration and zero flows.
    QTest::newRow("used") << QStringList{"1", "00:00", "0", "0", "0", "0", "0", "0"} << false;
    QTest::newRow("a duration") << QStringList{"0", "0:30", "0", "0", "0", "0", "0", "0"} << false;
    QTest::newRow("a flow") << QStringList{"0", "00:00", "0", "0", "0", "0", "0", "0.1"} << false;
    // Text that does not parse as a number is not taken for zero, so the row counts as used.
    QTest::newRow("text in a flow") << QStringList{"0", "00:00", "abc", "0", "0", "0", "0", "0"} << false;
}

void tst_RowEditing::blank()
{
    QFETCH(QStringList, row);
    QFETCH(bool, blank);
    QCOMPARE(RowEditing::isBlank(row), blank);
}

// `expected` is order() of the table after the edit: the row number at each of the fifteen
// positions, with 0 for a blank row.
void tst_RowEditing::edits_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("filled");
    QTest::addColumn<int>("index");
    QTest::addColumn<QVector<int>>("expected");

    // Inserting at index 0 with three filled rows puts a blank row first and shifts rows 1 to 3
    // down by one. A trailing blank row drops off the end, so the size stays 15.
    QTest::newRow("insert above the first") << "insert" << 3 << 0 << QVector<int>{0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("insert in the middle") << "insert" << 3 << 1 << QVector<int>{1, 0, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // With 14 rows filled, inserting above index 14 puts the new blank row at the last position
    // and pushes the old blank row off the end, so the order is unchanged.
    QTest::newRow("insert above the last") << "insert" << 14 << 14
        << QVector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0};
    QTest::newRow("delete the first") << "delete" << 3 << 0 << QVector<int>{2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Deleting index 4 (row 5) closes the gap: rows 6 to 15 move up and a blank row fills the last
    // place.
    QTest::newRow("delete in a full table") << "delete" << 15 << 4
        << QVector<int>{1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
    QTest::newRow("delete the last") << "delete" << 15 << 14
        << QVector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0};
    // Moving index 14 up swaps it with index 13, so rows 14 and 15 trade places.
    QTest::newRow("move the last up") << "up" << 15 << 14
        << QVector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 14};
    QTest::newRow("move the first down") << "down" << 3 << 0 << QVector<int>{2, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Moving down swaps a row with whatever is below it, a blank row included: row 3 moves to
    // index 3 and the blank row takes index 2.
    QTest::newRow("move down into a blank") << "down" << 3 << 2 << QVector<int>{1, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Clearing leaves a blank row where the row was; the rows around it do not move.
    QTest::newRow("clear the last of a full table") << "clear" << 15 << 14
        << QVector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0};
}

// The edit must succeed, and `why` is printed if it does not. The table must keep its fifteen rows
// and the expected order, and each row must match either blankRow() or the rowN of its own number.
void tst_RowEditing::edits()
{
    QFETCH(QString, edit);
    QFETCH(int, filled);
    QFETCH(int, index);
    QFETCH(QVector<int>, expected);

    Table t = table(filled);
    QString why;
    const bool done = apply(edit, t, index, &why);
    QVERIFY2(done, qPrintable(why));
    QCOMPARE(t.size(), 15);
    QCOMPARE(order(t), expected);
    // Rows travel whole: every field of a moved row comes along.
    for (const QStringList &r : qAsConst(t))
        QCOMPARE(r, RowEditing::isBlank(r) ? RowEditing::blankRow() : rowN(r.at(2).toInt()));
}

// `reason` is matched as a substring of `why`, so a row can check just the end of the message.
void tst_RowEditing::refusedEditsChangeNothing_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("filled");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("reason");

    // An insert into a full table would push the non-blank row 15 off the end, so the insert is
    // refused, wherever in the table it is made.
    QTest::newRow("insert into a full table") << "insert" << 15 << 3 << "The table is full: row 15 would be lost";
    QTest::newRow("insert above the first of a full table") << "insert" << 15 << 0 << "row 15 would be lost";
    QTest::newRow("first row up") << "up" << 5 << 0 << "Row 1 is already the first";
    QTest::newRow("last row down") << "down" << 15 << 14 << "Row 15 is already the last";
    // Messages number rows from 1: index 15 is reported as "row 16" and index -1 as "row 0".
    QTest::newRow("no such row") << "delete" << 5 << 15 << "There is no row 16";
    QTest::newRow("negative row") << "clear" << 5 << -1 << "There is no row 0";
}

// A refused edit returns false, gives a reason, and leaves the table equal to the copy taken
// before the edit.
void tst_RowEditing::refusedEditsChangeNothing()
{
    QFETCH(QString, edit);
    QFETCH(int, filled);
    QFETCH(int, index);
    QFETCH(QString, reason);

    Table t = table(filled);
    const Table before = t;
    QString why;
    const bool done = apply(edit, t, index, &why);
    QVERIFY(!done);
    QVERIFY2(why.contains(reason), qPrintable(why));
    QCOMPARE(t, before);
}

QTEST_GUILESS_MAIN(tst_RowEditing)
#include "tst_rowediting.moc"
