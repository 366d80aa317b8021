#ifndef RUNLOG_H
#define RUNLOG_H

#include <QDateTime>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

#include "gas.h"

// The record of one run: a CSV file, ostrelle-run-YYYYMMDD-HHMMSS.csv, with a header row, one line a
// second and one per event, and the table that was run saved beside it as a parameter file of the
// same name. Every line is handed to the system as soon as it is written, so a crash loses at most
// the line being written. The first failure (a folder that cannot be made or written, a full disk)
// is reported once through failed() and ends the record; the run itself never waits for or depends
// on it. Times are passed in, so tests need no clock.
class RunLog : public QObject
{
    Q_OBJECT

public:
    using Values = std::array<double, GasCount>; // NaN: not known, written as an empty field

    // Opens the file to write at `path`, which does not exist yet; on failure returns null and says
    // why in `error`. Tests replace it to play a full disk.
    using Opener = std::function<std::unique_ptr<QIODevice>(const QString &path, QString *error)>;

    explicit RunLog(QObject *parent = nullptr);
    ~RunLog() override;

    // "Ostrelle" in the user's documents folder (in Qt's test mode, in its data folder for tests).
    static QString defaultFolder();
    void setFolder(const QString &folder) { m_folder = folder; }
    QString folder() const { return m_folder; }

    void setOpener(Opener opener);

    // Makes the folder if needed, opens the CSV named after `startTime`, writes the header and saves
    // the table (`tableLines`, the lines of a parameter file) beside it. An earlier file of the same
    // name is never overwritten: the new one gets "-2", "-3", ... False, after failed(), when the
    // record cannot be had; a table that cannot be saved is reported but leaves the CSV going.
    bool start(const QDateTime &startTime, const QStringList &tableLines);
    // One line; `event` empty for the once-a-second lines. Does nothing when no record is open.
    void write(const QDateTime &time, int loop, int row, const QString &event, const Values &setting,
               const Values &present);
    void finish();

    // One event line at the end of a record written earlier, such as a run whose program died: its
    // elapsed time counted from `startTime`. False, with the reason, when the file cannot be written.
    static bool appendEvent(const QString &path, const QDateTime &startTime, const QDateTime &time,
                            const QString &event, QString *error = nullptr);

    bool isOpen() const { return m_device != nullptr; }
    QDateTime startTime() const { return m_start; }
    QString filePath() const { return m_path; }
    QString tablePath() const;
    // The header included.
    qint64 linesWritten() const { return m_lines; }

    static QString fileName(const QDateTime &startTime);
    static QString headerLine();
    // One line as written, without its line end.
    static QString formatLine(const QDateTime &time, qint64 elapsedMs, int loop, int row, const QString &event,
                              const Values &setting, const Values &present);

signals:
    void failed(const QString &reason);

private:
    bool writeText(const QString &line);
    void fail(const QString &reason);

    QString m_folder;
    Opener m_opener;
    std::unique_ptr<QIODevice> m_device;
    QString m_path;
    QDateTime m_start;
    qint64 m_lines = 0;
};

#endif // RUNLOG_H
