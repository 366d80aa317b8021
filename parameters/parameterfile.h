#ifndef PARAMETERFILE_H
#define PARAMETERFILE_H

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QVector>

// The parameter file: one line per table row, eight comma-separated texts (use flag, time, then the
// H2, NO/He, CO/He, C3H6/He, O2/He and He flows), written exactly as the table shows them. The one
// reader and the one writer of that form, for Open, Save, the copy of the table beside the run log and
// a row copied or pasted as text.
// The loop count rides on the first line as a ninth field, "loops=2", when it is more than one: every
// reader of the form takes the first eight fields of a line and has always passed over the rest, so a
// file that carries it still opens, row for row, in a copy of Ostrelle that knows nothing of it, and a
// table of one loop is written byte for byte as before.
class ParameterFile
{
    Q_DECLARE_TR_FUNCTIONS(ParameterFile)

public:
    static constexpr int FieldCount = 8;
    static constexpr int RowCount = 15;
    // Fifteen lines of eight short fields fit many times over; anything larger is no parameter file,
    // and reading it whole would hold the window (and memory) hostage.
    static constexpr qint64 MaxBytes = 64 * 1024;

    // What became of a read or a write: nothing when it worked; otherwise the text for the operator's
    // box and, beneath it, the cause (which line and why, or what the system said about the file).
    struct Result
    {
        QString text;
        QString cause;
        bool ok() const { return text.isEmpty(); }
    };

    // A row as one line of the file, without its line end; the rows as the file's lines, the first
    // carrying the loop count when `loops` is more than one.
    static QString rowText(const QStringList &row);
    static QStringList lines(const QVector<QStringList> &rows, int loops = 0);

    // A row pasted as text: exactly one line of eight fields (a line end after it is allowed), or false
    // with the reason.
    static bool rowFromText(const QString &text, QStringList *row, QString *why = nullptr);

    // The rows a file holds, first eight fields of each line; empty lines at its end do not count. Only
    // a regular file of at most MaxBytes is read, without ever waiting on it. A refused file leaves
    // `rows` as it was. `loops` gets the loop count the file carries: 1 when it carries none (a table
    // of one loop, or an older file) or none that is a count Execute would take.
    static Result read(const QString &path, QVector<QStringList> *rows, int *loops = nullptr);
    static Result parse(const QByteArray &bytes, QVector<QStringList> *rows, int *loops = nullptr);

    // Writes the rows whole or not at all: a file that was there stays as it was when anything fails.
    static Result write(const QString &path, const QVector<QStringList> &rows, int loops = 0);
    // The same for rows already made lines (the table a run was started with).
    static Result writeLines(const QString &path, const QStringList &lines);
};

#endif // PARAMETERFILE_H
