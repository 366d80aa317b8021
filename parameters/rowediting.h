#ifndef ROWEDITING_H
#define ROWEDITING_H

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QVector>

// Editing the condition table as a whole: the rows as their eight parameter-file texts, changed
// together, so that inserting or deleting a row shifts the others exactly as the operator sees it.
// The table keeps its length; nothing here drops a row that holds anything.
class RowEditing
{
    Q_DECLARE_TR_FUNCTIONS(RowEditing)

public:
    // A row as a new table shows it: not used, "00:00", six "0".
    static QStringList blankRow();
    // Nothing worth keeping: not used, no duration, no flow other than 0.
    static bool isBlank(const QStringList &row);

    // Each returns false, with the reason in `why`, and leaves `rows` unchanged when it cannot act.
    // Inserting needs the last row blank, since it falls off the end.
    static bool insertAbove(QVector<QStringList> &rows, int index, QString *why = nullptr);
    // The rows below move up; the last row becomes blank.
    static bool remove(QVector<QStringList> &rows, int index, QString *why = nullptr);
    static bool moveUp(QVector<QStringList> &rows, int index, QString *why = nullptr);
    static bool moveDown(QVector<QStringList> &rows, int index, QString *why = nullptr);
    static bool clear(QVector<QStringList> &rows, int index, QString *why = nullptr);
};

#endif // ROWEDITING_H
