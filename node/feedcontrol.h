#ifndef FEEDCONTROL_H
#define FEEDCONTROL_H

#include <QString>
#include <QStringList>

#include "runengine.h"
#include "safetyguard.h"
#include "setpointtracker.h"

// What another STARS node may read of the feed and do to it: the operations behind the window's
// buttons and its read-outs, with no widget in sight. Whoever owns the run implements it by calling
// its own button paths, so a remote request can do nothing a button cannot, and passes the same guard.
class FeedControl
{
public:
    struct Progress
    {
        RunEngine::State state = RunEngine::State::Idle;
        int row = 0;      // table row number of the current row; 0 when idle
        int rowCount = 0; // rows the run walks per loop; 0 when idle
        int loop = 0;     // from 1; 0 when idle
        int loops = 0;    // 0 when idle
        qint64 rowLeftMs = 0;
        qint64 runLeftMs = 0;
    };

    virtual ~FeedControl() = default;

    virtual Progress feedProgress() const = 0;
    // The set values last sent and the present values last reported, in line order; NaN when not known.
    virtual Flows feedSetValues() const = 0;
    virtual Flows feedPresentValues() const = 0;
    // The fifteen rows, each as a parameter file holds it.
    virtual QStringList feedTable() const = 0;
    // What became of the last safe state asked for (by a Stop, the end of a run, a refusal, closing).
    virtual SafeStateOutcome feedSafeState() const = 0;

    // Each acts for `node` exactly as the matching button does, without asking "Are you ready?", and
    // returns an empty text when it acted, else why it did nothing (and then nothing was sent).
    // A Stop that acted has asked for the safe state: feedSafeState() reads Pending until it settles.
    virtual QString feedStop(const QString &node) = 0;
    // Starts the run when idle; during a run, skips to the next row.
    virtual QString feedExecute(const QString &node) = 0;
    virtual QString feedPause(const QString &node) = 0;
    virtual QString feedResume(const QString &node) = 0;
    // `row` from 1; `fields` are the row's eight parameter-file fields, already checked for form.
    virtual QString feedSetRow(const QString &node, int row, const QStringList &fields) = 0;
    virtual QString feedSetLoops(const QString &node, int loops) = 0;
};

#endif // FEEDCONTROL_H
