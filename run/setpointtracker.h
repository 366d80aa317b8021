#ifndef SETPOINTTRACKER_H
#define SETPOINTTRACKER_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <functional>

#include "clock.h"
#include "gas.h"

class QTimer;

// How a safe state ended: every watched line confirmed at 0, or the lines that were not, each with
// the controller's answer ("Er: Valve stuck.", "no answer within 3 s", "not sent: …").
struct SafeStateReport
{
    int id = 0;
    QVector<Gas> lines;       // what was watched
    QVector<Gas> failed;      // not confirmed at 0, in the order of `lines`
    QStringList answers;      // one per failed line
    bool confirmed() const { return failed.isEmpty(); }
    // "H2 (Er: Valve stuck.), O2/He (no answer within 3 s)"; empty when confirmed.
    QString failures() const;
};

// What is known of the last safe state asked for, as another node reads it: none asked for since the
// start, waiting for the controllers (a retry included), or settled either way. `failures` names the
// lines and their answers ("H2 (Er: Valve stuck.)"): once settled, those that did not close; while
// waiting, those that did not close at the first attempt.
struct SafeStateOutcome
{
    enum State { None, Pending, Confirmed, NotConfirmed };
    State state = None;
    QString failures;
    bool settled() const { return state == Confirmed || state == NotConfirmed; }
};

// What became of each set-point that left: a set-point counts only once its controller confirmed it.
// Every SetSettingValue is followed by GetSettingValue, so a set-point is confirmed by its read-back
// (equal within what the panel shows), or by "Ok:" when the read-back itself cannot be had. An error
// reply, a read-back of another value, a controller or link that went, or no answer by the deadline
// leaves it unconfirmed. Replies come in the order the requests went, which is how each reply finds
// the set-point it belongs to. Qt Core only; the clock is steady and replaceable, so tests step it
// and call checkDeadlines() instead of waiting.
class SetPointTracker : public QObject
{
    Q_OBJECT

public:
    static constexpr int ConfirmMs = 3000;

    explicit SetPointTracker(QObject *parent = nullptr);

    // Deadlines run on its steady milliseconds; must outlive the tracker.
    void setClock(const Clock *clock) { m_clock = clock; }
    qint64 now() const { return m_clock->steadyMs(); }
    // Fires at the next deadline; tests read its state and call checkDeadlines() themselves.
    const QTimer *deadlineTimer() const { return m_timer; }

    // The value the controller last confirmed (or reported with nothing of ours pending); NaN if none.
    double confirmedValue(Gas gas) const { return m_lines[gasIndex(gas)].confirmed; }
    bool isPending(Gas gas) const { return !m_lines[gasIndex(gas)].queue.isEmpty(); }
    // The newest set-point still waiting for its confirmation; NaN when none waits.
    double pendingValue(Gas gas) const;

    // What arrives and leaves, as the window hears it.
    void sent(Gas gas, double value);
    // The controller's reply to a SetSettingValue: "Ok:" or "Er: …".
    void setReplied(Gas gas, const QString &answer);
    void settingValueReported(Gas gas, double value);
    // A GetSettingValue answered with an error instead of a value.
    void settingValueUnreadable(Gas gas, const QString &answer);
    // The controller (or the link to every controller) went: nothing pending can be confirmed.
    void lost(Gas gas, const QString &why);
    void lostAll(const QString &why);
    // After a new link or a controller's return: the next set value it reports is compared with the
    // last one confirmed, and unexpectedSettingValue() says when they differ.
    void checkNextReport(Gas gas);
    // What a line holds by another's hand, such as the breaker's 0 once the link was lost: the report
    // checked next is compared with it rather than with what Ostrelle confirmed.
    void expect(Gas gas, double value);

    // The safe state: call right after its set-points to 0 left. safeStateSettled() follows once every
    // line in `lines` is confirmed at 0 or has failed, at most ConfirmMs later; a line with no 0
    // pending counts as failed with `notSent`. Returns the id the report will carry.
    int watchSafeState(const QVector<Gas> &lines, const QString &notSent = QString());

    static bool sameValue(double a, double b);

public slots:
    void checkDeadlines();

signals:
    void confirmed(Gas gas, double value);
    void unconfirmed(Gas gas, double value, const QString &answer);
    // A controller holds a set value that was never confirmed to Ostrelle (e.g. a set-point that
    // arrived after the link was given up for lost); `confirmed` is NaN when none was.
    void unexpectedSettingValue(Gas gas, double reported, double confirmed);
    void safeStateSettled(const SafeStateReport &report);

private:
    struct Entry
    {
        double value = 0.0;
        qint64 deadline = 0;
        bool replied = false;
        bool ok = false;
    };
    struct Line
    {
        QVector<Entry> queue;
        double confirmed = qQNaN();
        // What the next report checked should show instead of `confirmed`, set by expect(); NaN if none.
        double expected = qQNaN();
        bool checkNext = false;
    };
    struct Watch
    {
        SafeStateReport report;
        QVector<Gas> waiting;
    };

    void resolve(Gas gas, int index, bool ok, const QString &answer);
    void noteForWatches(Gas gas, double value, bool ok, const QString &answer);
    void settleWatches();
    void armTimer();

    const Clock *m_clock = &Clock::system();
    QTimer *m_timer;
    std::array<Line, GasCount> m_lines;
    QVector<Watch> m_watches;
    int m_nextWatch = 1;
};

Q_DECLARE_METATYPE(SafeStateReport)
Q_DECLARE_METATYPE(SafeStateOutcome)

#endif // SETPOINTTRACKER_H
