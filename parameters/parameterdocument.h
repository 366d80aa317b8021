#ifndef PARAMETERDOCUMENT_H
#define PARAMETERDOCUMENT_H

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

// The condition table as a document: the parameter file it was last read from or written to, and the
// rows as they were then. Modified means the table now differs from that file, so a value typed and
// typed back leaves nothing to save. The loop count is part of what the operator set up, and the file
// carries it: a count changed since the file was read or written marks the table too, until it is
// typed back or the table is saved or opened again.
class ParameterDocument
{
    Q_DECLARE_TR_FUNCTIONS(ParameterDocument)

public:
    // The table as it stands is what `path` holds (no path: a table never saved).
    void setSaved(const QString &path, const QVector<QStringList> &rows);
    bool isModified(const QVector<QStringList> &rows) const { return loopCountDiffers || rows != savedRows; }
    // The loop count's text went from `before` to `after`.
    void loopTextChanged(const QString &before, const QString &after);
    QString path() const { return filePath; }
    // "recipe.par"; empty while the table belongs to no file.
    QString fileName() const;

    // Why `path` cannot be read as a parameter file, or nothing when it may be tried. Only a regular
    // file: reading a FIFO or a device would hold the window, and its Stop, for good.
    static QString openRefusal(const QString &path);

    // The one local .par or .dat file of a drop; false, with one reason, for anything else.
    static bool droppedFile(const QList<QUrl> &urls, QString *path, QString *why);

private:
    QString filePath;
    QVector<QStringList> savedRows;
    // The count as it was when the table was last read or written, known from its first change on.
    QString savedLoopText;
    bool loopTextKnown = false;
    bool loopCountDiffers = false;
};

#endif // PARAMETERDOCUMENT_H
