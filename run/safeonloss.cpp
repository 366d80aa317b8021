/*
 * Arms a breaker node on the STARS server with zero set-points that it sends when this client's
 * link ends, and later reports what it sent. Each link up runs a chain of requests through ask(),
 * one at a time: hello, then listlog when an armed loss awaits its report, then setcmd with the
 * list, then listcmd to confirm it. handleMessage() matches each reply to the step in flight, and
 * answered() takes the next step, while timedOut() ends a step left unanswered. Every state change
 * passes setState(), which also rewrites a JSON session record that stays marked open until
 * closedCleanly().
 */
#include "safeonloss.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTimer>

// Info and above are shown by default, so every state change reaches the log.
Q_LOGGING_CATEGORY(lcBreaker, "ostrelle.breaker", QtInfoMsg)

const QString SafeOnLoss::defaultBreakerNode = QStringLiteral("breaker");

namespace {

const QString setPointWord = QStringLiteral("SetSettingValue");

// A list as words: the client reads tabs as blanks, and a breaker may echo the two characters "\t".
QString words(QString list)
{
    // The two characters backslash and t become a blank, then simplified() folds runs of
    // whitespace, so a tab-joined list and a blank-joined one compare equal.
    list.replace(QLatin1String("\\t"), QLatin1String(" "));
    return list.simplified();
}

// The record is a few hundred bytes; anything larger is not ours.
constexpr qint64 maxRecordBytes = 64 * 1024;

} // namespace

QString LossReport::summary() const
{
    // Checked in order: not armed, then a log that readLog() could split, then a raw reply it
    // could not split, then no reply at all.
    if (!wasArmed)
        return SafeOnLoss::tr("no breaker was armed: the controllers kept the set-points they last received");
    if (!sent.isEmpty())
        return SafeOnLoss::tr("the breaker sent %1").arg(sent.join(QStringLiteral("; ")));
    if (!breakerReply.isEmpty())
        return SafeOnLoss::tr("the breaker sent nothing it could report (%1)").arg(breakerReply);
    return SafeOnLoss::tr("the breaker sent something Ostrelle could not learn: listlog was not answered");
}

SafeOnLoss::SafeOnLoss(QObject *parent)
    : QObject(parent)
    , m_wait(new QTimer(this))
{
    // Registered so a LossReport can travel through queued signal connections.
    qRegisterMetaType<LossReport>();
    m_wait->setSingleShot(true);
    connect(m_wait, &QTimer::timeout, this, &SafeOnLoss::timedOut);
}

SafeOnLoss::~SafeOnLoss() = default;

bool SafeOnLoss::isNodeName(const QString &name)
{
    // Only ASCII letters, digits, "_", "-" and "." pass, and an empty name fails: "H2_8500.1"
    // passes, "H2 8500" fails.
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
                        || u == '-' || u == '.';
        if (!ok)
            return false;
    }
    return true;
}

void SafeOnLoss::setBreakerNode(const QString &node)
{
    // A non-empty node leaves the state as it is; it is first asked at the next linkUp() or
    // rearm().
    m_breaker = node;
    if (node.isEmpty())
        setState(State::Off);
}

bool SafeOnLoss::setSafeState(const QStringList &lines, QString *error)
{
    QString why;
    for (const QString &line : lines) {
        // Each line must split on single blanks into exactly a node, the set-point word and "0",
        // as in "H2_8500.1 SetSettingValue 0"; the first bad line stops the check.
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() != 3 || parts.at(1) != setPointWord || parts.at(2) != QLatin1String("0")) {
            why = tr("\"%1\" is not a set-point of 0.").arg(line);
            break;
        }
        // A tab or "\t" in a node name would split the entry in the breaker's list.
        if (!isNodeName(parts.at(0))) {
            why = tr("\"%1\" is not a node name (letters, digits, \"_\", \"-\" and \".\").").arg(parts.at(0));
            break;
        }
    }
    // An empty list is refused even though the loop found nothing wrong.
    if (lines.isEmpty())
        why = tr("The safe state holds no line.");
    m_listError = why;
    // A refused list clears m_lines and keeps the reason in m_listError, which proceed() later
    // reports as Refused instead of sending setcmd.
    m_lines = why.isEmpty() ? lines : QStringList();
    if (error)
        *error = why;
    return why.isEmpty();
}

QString SafeOnLoss::list() const
{
    // The lines are joined by the two characters backslash and t, so two lines give "A
    // SetSettingValue 0\tB SetSettingValue 0"; listcmd's answer is compared with this after
    // words().
    return m_lines.join(QStringLiteral("\\t"));
}

QString SafeOnLoss::text() const
{
    switch (m_state) {
    case State::Off: return tr("Safe on loss: off");
    case State::NoLink: return tr("Safe on loss: no link");
    case State::Checking: return tr("Safe on loss: checking…");
    case State::Armed: return tr("Safe on loss: armed");
    case State::NoBreaker: return tr("Safe on loss: no breaker on the server");
    case State::Refused: return tr("Safe on loss: refused") + (m_detail.isEmpty() ? QString() : QLatin1String(": ") + m_detail);
    case State::Disarmed: return tr("Safe on loss: disarmed");
    }
    return QString();
}

QString SafeOnLoss::toolTip() const
{
    switch (m_state) {
    case State::Armed:
        return tr("If Ostrelle's link to the STARS server ends for any reason, a crash included, the breaker "
                  "sets H2, NO/He, CO/He, C3H6/He and O2/He to 0.");
    case State::Off:
        return tr("The breaker is switched off: if Ostrelle ends without closing, the gases keep flowing.");
    case State::NoLink:
        return tr("No link to the STARS server: nothing is armed until Ostrelle is connected again.");
    case State::Checking:
        return tr("Asking the breaker to take the safe state; until it confirms, nothing closes the gases if "
                  "Ostrelle ends.");
    case State::NoBreaker:
        return tr("No breaker answers on the server: if Ostrelle ends without closing, the gases keep "
                  "flowing.");
    case State::Refused:
        return tr("The breaker did not take the safe state: if Ostrelle ends without closing, the gases keep "
                  "flowing.");
    case State::Disarmed:
        return tr("The breaker's list was cleared on purpose: the gases stay as they are when Ostrelle ends.");
    }
    return QString();
}

void SafeOnLoss::setState(State state, const QString &detail)
{
    // The detail counts too: Refused with a new reason logs, rewrites the record and emits again,
    // while an identical state and detail do nothing.
    const bool changed = state != m_state || detail != m_detail;
    m_state = state;
    m_detail = detail;
    if (!changed)
        return;
    qCInfo(lcBreaker).noquote() << text();
    writeRecord();
    emit stateChanged(state, text());
}

void SafeOnLoss::ask(Step step, const QString &request, int ms)
{
    m_step = step;
    // "listlog n1" splits into the command "listlog" and the arguments "n1"; handleMessage()
    // matches the reply against "@listlog" and strips the echoed arguments.
    m_stepCommand = request.section(QLatin1Char(' '), 0, 0);
    m_stepArguments = request.section(QLatin1Char(' '), 1);
    m_waitMs = ms;
    // One timer serves every step; a new ask() restarts it, replacing the previous deadline.
    m_wait->start(ms);
    // Every request is addressed to the breaker node, as in "breaker hello".
    emit sendMessageToStars(m_breaker + QLatin1Char(' ') + request);
}

void SafeOnLoss::linkUp()
{
    m_linkUp = true;
    // With no breaker, nothing is armed and nothing is asked.
    if (m_breaker.isEmpty()) {
        setState(State::Off);
        // Nothing to ask: what the previous session left is reported as it stands.
        if (m_reportDue)
            report(QString());
        return;
    }
    setState(State::Checking);
    ask(Step::Hello, QStringLiteral("hello"));
}

void SafeOnLoss::rearm()
{
    // Restarts the whole chain from hello; without a link or a breaker, nothing is asked.
    if (m_linkUp && !m_breaker.isEmpty())
        linkUp();
}

void SafeOnLoss::afterHello()
{
    // Now known to be there: hear it leave and come back.
    emit sendMessageToStars(QStringLiteral("System flgon ") + m_breaker);
    proceed();
}

void SafeOnLoss::proceed()
{
    if (m_reportDue && m_pending.wasArmed) {
        // Before setcmd: the log belongs to the last disconnect, and asking first keeps it so.
        ask(Step::LastLog, QStringLiteral("listlog ") + m_ownNode);
        return;
    }
    // A pending loss that was never armed has no log to fetch, so it is reported with an empty
    // reply.
    if (m_reportDue)
        report(QString());
    // A list refused by setSafeState() ends the chain here without sending setcmd.
    if (!m_listError.isEmpty()) {
        m_step = Step::None;
        setState(State::Refused, m_listError);
        return;
    }
    ask(Step::SetList, QStringLiteral("setcmd ") + list());
}

void SafeOnLoss::handleMessage(const StarsMessage &message)
{
    // Only a reply to the step in flight counts: its command must be "@" plus the request's
    // command, as in "@setcmd".
    if (m_step == Step::None || message.command != QLatin1Char('@') + m_stepCommand)
        return;
    // The breaker repeats the request before its result; what follows is the answer.
    QString result = words(message.arguments);
    const QString echo = words(m_stepArguments);
    // The echo is stripped only as a whole leading part: setcmd arguments "X SetSettingValue 0"
    // with the reply "X SetSettingValue 0 Ok:" leave "Ok:".
    if (!echo.isEmpty() && (result == echo || result.startsWith(echo + QLatin1Char(' '))))
        result = result.mid(echo.size()).trimmed();
    const bool error = result.startsWith(QLatin1String("Er:"));
    // The server answers for a breaker it cannot reach ("System>Ostrelle @setcmd Er: breaker is down.").
    if (message.fromNode != m_breaker && !(error && message.fromNode == QLatin1String("System")))
        return;
    // A reply from any other node is dropped, leaving the step and its timer running.
    answered(result, error);
}

void SafeOnLoss::answered(const QString &result, bool error)
{
    const Step step = m_step;
    // The step is cleared and its timer stopped before acting, since a following ask() sets both
    // anew and a late duplicate reply then finds Step::None.
    m_step = Step::None;
    m_wait->stop();
    // Success means exactly "Ok:" once the echo is gone; extra words count as failure for setcmd
    // and resetcmd.
    const bool ok = !error && result == QLatin1String("Ok:");
    switch (step) {
    case Step::None:
        break;
    case Step::Hello:
        // Any reply to hello that is not an error counts as the breaker being there.
        if (error)
            setState(State::NoBreaker, result);
        else
            afterHello();
        break;
    case Step::LastLog:
        // Whatever listlog returned, an error included, goes into the report; report() clears
        // m_reportDue, so proceed() moves on to setcmd.
        report(result);
        proceed();
        break;
    case Step::SetList:
        if (ok)
            ask(Step::CheckList, QStringLiteral("listcmd"));
        else
            setState(State::Refused, result);
        break;
    case Step::CheckList:
        // Only the very list counts: a breaker that holds anything else closes something else.
        if (!error && result == words(list()))
            setState(State::Armed);
        else
            setState(State::Refused, tr("listcmd gave back \"%1\"").arg(result));
        break;
    case Step::Reset:
        if (ok) {
            // Disarmed is entered before the signal, and nodeConnected() leaves that state alone.
            setState(State::Disarmed);
            emit disarmed(true, QString());
        } else {
            emit disarmed(false, result);
        }
        break;
    }
}

void SafeOnLoss::timedOut()
{
    const Step step = m_step;
    m_step = Step::None;
    const QString none = tr("no answer to %1 within %2 s").arg(m_stepCommand).arg(m_waitMs / 1000);
    switch (step) {
    case Step::None:
        break;
    case Step::Hello:
        setState(State::NoBreaker, none);
        break;
    case Step::LastLog:
        // A listlog without an answer is still reported with an empty reply, so summary() says it
        // was not answered, and the chain goes on.
        report(QString());
        proceed();
        break;
    case Step::SetList:
    case Step::CheckList:
        // A setcmd or listcmd without an answer leaves nothing confirmed, so the state is Refused.
        setState(State::Refused, none);
        break;
    case Step::Reset:
        emit disarmed(false, none);
        break;
    }
}

void SafeOnLoss::linkDown()
{
    // Read before anything below changes: only a link lost while Armed counts as the breaker
    // firing.
    const bool wasArmed = m_state == State::Armed;
    const bool resetting = m_step == Step::Reset;
    m_linkUp = false;
    m_step = Step::None;
    m_wait->stop();
    if (wasArmed) {
        // The server saw this node go: the breaker is sending the safe state, and the next login asks
        // what came of it.
        m_reportDue = true;
        m_pending = LossReport();
        m_pending.wasArmed = true;
        m_pending.runLog = m_runLog;
        m_pending.runStart = m_runStart;
        emit fired();
    }
    // A link that is down can arm nothing, so the state is NoLink unless no breaker is set.
    setState(m_breaker.isEmpty() ? State::Off : State::NoLink);
    // A reset in flight fails, since the link that carried it is gone.
    if (resetting)
        emit disarmed(false, tr("the link to the STARS server ended"));
}

void SafeOnLoss::nodeConnected(const QString &node)
{
    // Ignored while Checking, so a reconnect during the chain does not restart it, and while
    // Disarmed, so a deliberate disarm holds.
    if (node != m_breaker || !m_linkUp || m_state == State::Disarmed || m_state == State::Checking)
        return;
    linkUp();
}

void SafeOnLoss::nodeDisconnected(const QString &node)
{
    if (node != m_breaker || m_breaker.isEmpty() || !m_linkUp)
        return;
    const bool resetting = m_step == Step::Reset;
    m_step = Step::None;
    m_wait->stop();
    setState(State::NoBreaker, tr("the breaker left the STARS server"));
    // Gone with its lists: there is nothing left to clear.
    if (resetting)
        emit disarmed(true, QString());
}

void SafeOnLoss::disarm()
{
    // In these states no list is held armed on a reachable breaker, so disarming succeeds at once
    // without a request.
    if (m_state == State::Off || m_state == State::NoLink || m_state == State::NoBreaker
        || m_state == State::Disarmed || !m_linkUp) {
        emit disarmed(true, QString());
        return;
    }
    // Reset uses its own wait, DisarmMs, in place of the default.
    ask(Step::Reset, QStringLiteral("resetcmd"), DisarmMs);
}

QStringList SafeOnLoss::readLog(const QString &reply) const
{
    // The breaker joins commands and replies by tabs, which reach this client as blanks: the armed
    // commands mark where each entry starts, and what follows one up to the next is its reply.
    QStringList sent;
    // An empty reply or one starting with "Er:" yields no entries, and summary() then shows the
    // raw reply.
    if (reply.isEmpty() || reply.startsWith(QLatin1String("Er:")))
        return sent;
    const QString text = words(reply);
    QVector<QPair<int, QString>> found;
    int from = 0;
    for (const QString &line : m_lines) {
        // Each armed line is searched from where the previous one ended, so entries are found in
        // list order and a line absent from the log is skipped.
        const int at = text.indexOf(line, from);
        if (at < 0)
            continue;
        found.append({at, line});
        from = at + line.size();
    }
    for (int i = 0; i < found.size(); ++i) {
        // With lines A and B, the log "A SetSettingValue 0 Ok: B SetSettingValue 0 Ok:" gives "A
        // SetSettingValue 0 → Ok:" and "B SetSettingValue 0 → Ok:".
        const int start = found.at(i).first + found.at(i).second.size();
        const int end = i + 1 < found.size() ? found.at(i + 1).first : text.size();
        sent << found.at(i).second + QStringLiteral(" → ") + text.mid(start, end - start).trimmed();
    }
    return sent;
}

void SafeOnLoss::report(const QString &breakerReply)
{
    // m_reportDue is cleared first, so the writeRecord() below, which skips while a report is due,
    // replaces the old open record.
    m_reportDue = false;
    m_pending.breakerReply = breakerReply;
    m_pending.sent = readLog(breakerReply);
    // The report is copied out before m_pending is reset, so the signal carries it whole.
    const LossReport done = m_pending;
    m_pending = LossReport();
    writeRecord();
    emit lossReported(done);
}

QString SafeOnLoss::recordFileFor(const QString &settingsFolder, const QString &node)
{
    // The folder "/cfg" and the node "lab" give "/cfg/session-lab.json".
    return QDir(settingsFolder).filePath(QStringLiteral("session-") + node + QStringLiteral(".json"));
}

void SafeOnLoss::setRecordFile(const QString &path)
{
    m_recordPath = path;
    QFile file(path);
    // A missing, unreadable or oversized file is ignored, and the read is capped at
    // maxRecordBytes.
    if (file.open(QIODevice::ReadOnly) && file.size() <= maxRecordBytes) {
        const QJsonObject previous = QJsonDocument::fromJson(file.read(maxRecordBytes)).object();
        // Only a record still marked open, which closedCleanly() did not overwrite, makes a report
        // due; its armed flag decides whether listlog is asked.
        if (previous.value(QStringLiteral("open")).toBool()) {
            m_reportDue = true;
            m_pending = LossReport();
            m_pending.previousSession = true;
            m_pending.wasArmed = previous.value(QStringLiteral("armed")).toBool();
            m_pending.runLog = previous.value(QStringLiteral("runLog")).toString();
            m_pending.runStart = QDateTime::fromString(previous.value(QStringLiteral("runStart")).toString(),
                                                       Qt::ISODateWithMs);
        }
    }
    // While a report is due, this call leaves the old record in place.
    writeRecord();
}

void SafeOnLoss::runStarted(const QString &logPath, const QDateTime &start)
{
    m_runLog = logPath;
    m_runStart = start;
    // The run's log path and start go into the record, so a loss during the run can be tied to it
    // at the next start.
    writeRecord();
}

void SafeOnLoss::runEnded()
{
    m_runLog.clear();
    m_runStart = QDateTime();
    writeRecord();
}

void SafeOnLoss::writeRecord()
{
    // An unclean end not yet reported stays in the file: if this session dies before the first
    // login too, the next start still knows of it.
    if (m_recordPath.isEmpty() || m_reportDue)
        return;
    // "open" is written true on every update; only closedCleanly() writes false.
    QJsonObject record{{QStringLiteral("open"), true},
                       {QStringLiteral("armed"), m_state == State::Armed},
                       {QStringLiteral("breaker"), m_breaker},
                       {QStringLiteral("runLog"), m_runLog},
                       {QStringLiteral("runStart"), m_runStart.toString(Qt::ISODateWithMs)}};
    QDir().mkpath(QFileInfo(m_recordPath).absolutePath());
    // QSaveFile replaces the file only on commit(), so a failed write leaves the previous record
    // whole.
    QSaveFile file(m_recordPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(record).toJson()) < 0 || !file.commit())
        qCWarning(lcBreaker).noquote() << QStringLiteral("Cannot write %1: %2").arg(m_recordPath, file.errorString());
}

void SafeOnLoss::closedCleanly()
{
    // Skipped while a report is due, so a loss not yet reported stays in the record even after a
    // clean close.
    if (m_recordPath.isEmpty() || m_reportDue)
        return;
    QSaveFile file(m_recordPath);
    // The record shrinks to "open": false, dropping the breaker and run details.
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QJsonDocument(QJsonObject{{QStringLiteral("open"), false}}).toJson()) < 0 || !file.commit())
        qCWarning(lcBreaker).noquote() << QStringLiteral("Cannot write %1: %2").arg(m_recordPath, file.errorString());
}
