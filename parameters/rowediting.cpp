/*
 * Edits the condition table in place as a vector of eight-text rows, and always keeps its length.
 * insertAbove makes room by dropping the last row, and remove refills the end with a blank row.
 * Every edit checks the index first and reports any refusal through the optional `why` text.
 * isBlank decides which rows may be dropped.
 */
#include "rowediting.h"

#include "parameterfile.h"

namespace {

constexpr int fieldCount = ParameterFile::FieldCount;

bool fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

// Empty or all-space text counts as zero, and so do "0.0" and "-0". Text that is not a number,
// such as "abc", is not zero, so a row holding it is never taken for blank.
bool isZeroFlow(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return true;
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && v == 0.0;
}

} // namespace

QStringList RowEditing::blankRow()
{
    return {QStringLiteral("0"), QStringLiteral("00:00"), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
}

bool RowEditing::isBlank(const QStringList &row)
{
    // A short row is blank only when it has no fields at all. A partial row with anything in it is
    // kept.
    if (row.size() < fieldCount)
        return row.isEmpty();
    // Only the exact text "1" marks a row as used. Any other flag falls through to the time and
    // flow tests.
    if (row.at(0) == QLatin1String("1"))
        return false;
    const QString time = row.at(1).trimmed();
    if (!time.isEmpty() && time != QLatin1String("00:00") && time != QLatin1String("0:00"))
        return false;
    for (int i = 2; i < fieldCount; ++i) {
        if (!isZeroFlow(row.at(i)))
            return false;
    }
    return true;
}

static bool checkIndex(const QVector<QStringList> &rows, int index, QString *why)
{
    if (index < 0 || index >= rows.size())
        return fail(why, RowEditing::tr("There is no row %1.").arg(index + 1));
    return true;
}

bool RowEditing::insertAbove(QVector<QStringList> &rows, int index, QString *why)
{
    if (!checkIndex(rows, index, why))
        return false;
    // The last row is tested before anything moves, so a refusal leaves `rows` as it was. For
    // example, in a 15-row table whose row 15 is ticked, the refusal names row 15.
    if (!isBlank(rows.constLast()))
        return fail(why, tr("The table is full: row %1 would be lost. Delete or clear a row first.")
                             .arg(rows.size()));
    rows.removeLast();
    rows.insert(index, blankRow());
    return true;
}

bool RowEditing::remove(QVector<QStringList> &rows, int index, QString *why)
{
    if (!checkIndex(rows, index, why))
        return false;
    rows.remove(index);
    rows.append(blankRow());
    return true;
}

bool RowEditing::moveUp(QVector<QStringList> &rows, int index, QString *why)
{
    if (!checkIndex(rows, index, why))
        return false;
    if (index == 0)
        return fail(why, tr("Row 1 is already the first."));
    rows.swapItemsAt(index, index - 1);
    return true;
}

bool RowEditing::moveDown(QVector<QStringList> &rows, int index, QString *why)
{
    if (!checkIndex(rows, index, why))
        return false;
    if (index == rows.size() - 1)
        return fail(why, tr("Row %1 is already the last.").arg(index + 1));
    rows.swapItemsAt(index, index + 1);
    return true;
}

bool RowEditing::clear(QVector<QStringList> &rows, int index, QString *why)
{
    if (!checkIndex(rows, index, why))
        return false;
    rows[index] = blankRow();
    return true;
}
