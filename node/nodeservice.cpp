/*
 * Answers the requests other STARS nodes send to this feed and announces its events. handleRequest
 * finds the request word in a static command table and refuses it if the word is unknown, if it
 * drives the run and the caller is off the allow list, or if its parameter count is wrong.
 * Otherwise the table's handler reads or acts through FeedControl, and the result goes out on send
 * behind the request's head. A Stop whose safe state has not settled is held until
 * safeStateChanged reports an outcome or the stop timer finds its deadline past. The allow list is
 * remembered in QSettings.
 */
#include "nodeservice.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTimer>

#include <cmath>
#include <iterator>

#include "parameterfile.h"
#include "safetyguard.h"
#include "version.h"

namespace {

constexpr int TableRows = ParameterFile::RowCount;
constexpr int RowFields = ParameterFile::FieldCount;

// Every refusal begins "Er: ", while "Ok:" with nothing after it marks an act that went through.
QString refusal(const QString &reason)
{
    return QStringLiteral("Er: ") + reason;
}

// Turns a FeedControl act's answer into the reply: its empty text becomes "Ok:", any other text
// becomes "Er: " and the reason.
QString done(const QString &refused)
{
    return refused.isEmpty() ? QStringLiteral("Ok:") : refusal(refused);
}

QString stateWord(RunEngine::State state)
{
    switch (state) {
    case RunEngine::State::Running: return QStringLiteral("Running");
    case RunEngine::State::Paused: return QStringLiteral("Paused");
    case RunEngine::State::Idle: break;
    }
    return QStringLiteral("Idle");
}

// Whole seconds, rounded up: a row with 300 ms left has not ended.
QString seconds(qint64 ms)
{
    // Ceiling division: 300 ms gives (300 + 999) / 1000 = 1, 1000 ms gives 1, and 1001 ms gives 2;
    // zero or a negative time left reads 0.
    return QString::number(ms <= 0 ? 0 : (ms + 999) / 1000);
}

QString outcomeWord(const SafeStateOutcome &outcome)
{
    switch (outcome.state) {
    case SafeStateOutcome::Pending: return QStringLiteral("Pending");
    case SafeStateOutcome::Confirmed: return QStringLiteral("Confirmed");
    // The failures follow the word after one space, as both _SafeState and GetSafeState show them.
    case SafeStateOutcome::NotConfirmed: return QStringLiteral("NotConfirmed ") + outcome.failures;
    case SafeStateOutcome::None: break;
    }
    return QStringLiteral("None");
}

// What a Stop is answered once its safe state settled, or at its deadline.
QString stopReply(const SafeStateOutcome &outcome)
{
    // Confirmed is the only outcome answered "Ok:"; a NotConfirmed reply carries the failures the
    // outcome holds.
    switch (outcome.state) {
    case SafeStateOutcome::Confirmed: return done(QString());
    case SafeStateOutcome::NotConfirmed:
        return refusal(NodeService::tr("Safe state not confirmed: %1").arg(outcome.failures));
    case SafeStateOutcome::Pending:
    case SafeStateOutcome::None: break;
    }
    // Not "Ok:": the interlock must not take a safe state nobody confirmed for one; _SafeState follows.
    if (outcome.failures.isEmpty())
        return refusal(NodeService::tr("Safe state not confirmed: no answer yet."));
    // With failures on record but no settled outcome, the reply names them and says the request
    // went out again.
    return refusal(NodeService::tr("Safe state not confirmed: %1; sent again, no answer yet.").arg(outcome.failures));
}

QString valuesText(const Flows &values)
{
    QStringList out;
    for (double v : values)
        out << (std::isfinite(v) ? QString::number(v, 'g', 10) : QStringLiteral("nan"));
    return out.join(QLatin1Char(' '));
}

// A whole number from `low` to `high`; anything else (a fraction, "nan", a sign alone, digits beyond
// any int) is refused by the caller with the range.
bool wholeNumber(const QString &text, int low, int high, int *value)
{
    // Digits only: toInt() would also take a sign.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    // Empty text passes the digit loop but fails toInt, as does a run of digits too long for an
    // int; "007" is read as 7.
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high)
        return false;
    *value = n;
    return true;
}

// The row as a parameter file holds it, checked for form the way the guard will read it: the use flag
// 0 or 1, a duration "H:mm", six flows of 0 or more. What the guard decides about the values
// themselves (limits, the H2/O2 rule) it decides at Execute, as for a row typed in the window.
QString checkRowFields(const QStringList &fields)
{
    if (fields.size() != RowFields)
        return NodeService::tr("A row has eight fields (use,time,H2,NO/He,CO/He,C3H6/He,O2/He,He), not %1.")
            .arg(fields.size());
    // The flag must be exactly "0" or "1": "01" or " 1" is refused.
    if (fields.at(0) != QLatin1String("0") && fields.at(0) != QLatin1String("1"))
        return NodeService::tr("The first field (use) must be 0 or 1, not \"%1\".").arg(fields.at(0));
    if (!SafetyGuard::parseDuration(fields.at(1)))
        return NodeService::tr("The time \"%1\" is no duration from 0:00 to 23:59 (H:mm).").arg(fields.at(1));
    // The flows start at index 2, one per gas in gasAt order, matching the field list the count
    // refusal above names.
    for (int g = 0; g < GasCount; ++g) {
        if (!SafetyGuard::parseFlow(fields.at(2 + g)))
            return NodeService::tr("The %1 flow \"%2\" is not a number of sccm of 0 or more.")
                .arg(gasLabel(gasAt(g)), fields.at(2 + g));
    }
    return QString();
}

} // namespace

// One line per request: its word, its usage, whether it drives the run, how many parameters it takes
// and what answers it.
struct NodeService::Command
{
    const char *word;
    const char *usage;
    // A driving request from a caller not on the allow list is refused before its parameters are
    // even counted.
    bool drives;
    // handleRequest checks the parameter count against these bounds before calling the handler, so
    // a handler may index its arguments up to minArgs without checking.
    int minArgs;
    int maxArgs;
    // Called with the arguments and the calling node's name; the text it returns follows the reply
    // head.
    QString (NodeService::*handler)(const QStringList &, const QString &);
};

namespace {

struct Event
{
    const char *word;
    const char *usage;
};

// Used only by help and usage: raise() is called with its own literal words, so the words here
// have to be kept in step with those calls by hand.
const Event events[] = {
    {"_ChangedIsBusy", "_ChangedIsBusy 1|0: a run started (1) or ended (0)."},
    {"_ChangedRunState", "_ChangedRunState Idle|Running|Paused: the run's state changed."},
    {"_ChangedRow", "_ChangedRow <row> <loop>: a row started; its set-points went out."},
    {"_Alarm", "_Alarm <gas> <text>: a line's present value left its set value."},
    {"_AlarmCleared", "_AlarmCleared <gas>: the line is back at its set value."},
    {"_Finished", "_Finished: the run went past its last row."},
    {"_ChangedSafeOnLoss", "_ChangedSafeOnLoss Armed|Unknown|NoBreaker|Refused|Disarmed|Off: the breaker's state "
                           "changed."},
    {"_SafeState", "_SafeState Confirmed|NotConfirmed <lines and answers>: the last safe state asked for settled."},
    {"_Stopped", "_Stopped Operator|Remote <node>|Refused <why>|LinkLost|ErrorReply <why>|Closed: the run "
                 "ended early."},
};

} // namespace

NodeService::NodeService(FeedControl *feed, QObject *parent)
    : QObject(parent)
    , m_feed(feed)
    , m_stopTimer(new QTimer(this))
{
    // One timer serves every held Stop; armStopTimer points it at the earliest deadline.
    m_stopTimer->setSingleShot(true);
    connect(m_stopTimer, &QTimer::timeout, this, &NodeService::answerOverdueStops);
}

const QString NodeService::allowListKey = QStringLiteral("remote/controlNodes");

void NodeService::setAllowedNodes(const QStringList &nodes)
{
    // An unchanged list emits nothing, so listeners hear only real changes.
    if (nodes == m_allowed)
        return;
    m_allowed = nodes;
    emit allowedNodesChanged(m_allowed);
}

QStringList NodeService::storedAllowList(const QSettings &settings)
{
    const QString stored = settings.value(allowListKey).toString();
    QStringList nodes;
    QString why;
    // A stored text that is blank or fails parseNodeList yields an empty list, so a damaged
    // setting allows no node at all.
    if (stored.trimmed().isEmpty() || !parseNodeList(stored, &nodes, &why))
        return QStringList();
    return nodes;
}

// Example: with current {A} and wanted {A, B} while busy, the refusal names B; wanted {} while
// busy passes, since it only takes nodes off. A list fixed by the command-line option is refused
// whether busy or not.
QString NodeService::allowListChangeRefusal(const QStringList &current, const QStringList &wanted, bool busy,
                                            bool fromOption)
{
    if (fromOption)
        return tr("--remote-control holds for this session. Start Ostrelle without it to use the remembered "
                  "setting.");
    if (!busy)
        return QString();
    QStringList added;
    for (const QString &node : wanted) {
        if (!current.contains(node))
            added << node;
    }
    if (added.isEmpty())
        return QString();
    return tr("While the table runs, nodes can only be taken off the list: %1 may be added once the run has "
              "ended.")
        .arg(added.join(QStringLiteral(", ")));
}

QString NodeService::changeAllowList(const QStringList &wanted, QSettings &settings)
{
    // Any state but Idle counts as busy, a paused run included.
    const bool busy = m_feed->feedProgress().state != RunEngine::State::Idle;
    const QString refused = allowListChangeRefusal(m_allowed, wanted, busy, m_allowListFromOption);
    if (!refused.isEmpty())
        return refused;
    // An empty list removes the key, which storedAllowList also reads as no nodes.
    if (wanted.isEmpty())
        settings.remove(allowListKey);
    else
        settings.setValue(allowListKey, wanted.join(QLatin1Char(',')));
    settings.sync();
    // The list takes effect even when the store fails; the text returned then says it holds only
    // for this session.
    setAllowedNodes(wanted);
    if (settings.status() != QSettings::NoError)
        return tr("Remote control is changed for this session, but could not be remembered in %1.")
            .arg(settings.fileName());
    return QString();
}

void NodeService::setSafeOnLoss(const SafeOnLoss *breaker)
{
    // Drops every connection from the previous breaker to this service, so that breaker's later
    // changes raise nothing.
    if (m_breaker)
        disconnect(m_breaker, nullptr, this, nullptr);
    m_breaker = breaker;
    // Caches the word so that safeOnLossChanged raises only when the reported word changes; no
    // breaker reads Off.
    m_safeOnLossWord = safeOnLossWord(breaker ? breaker->state() : SafeOnLoss::State::Off);
    if (breaker)
        connect(breaker, &SafeOnLoss::stateChanged, this, &NodeService::safeOnLossChanged);
}

QString NodeService::safeOnLossWord(SafeOnLoss::State state)
{
    switch (state) {
    case SafeOnLoss::State::Armed: return QStringLiteral("Armed");
    case SafeOnLoss::State::Off: return QStringLiteral("Off");
    case SafeOnLoss::State::NoBreaker: return QStringLiteral("NoBreaker");
    case SafeOnLoss::State::Refused: return QStringLiteral("Refused");
    case SafeOnLoss::State::Disarmed: return QStringLiteral("Disarmed");
    // NoLink and Checking both read Unknown, so a change between them raises no event.
    case SafeOnLoss::State::NoLink:
    case SafeOnLoss::State::Checking: break;
    }
    // Not confirmed either way: a script must not read it as armed.
    return QStringLiteral("Unknown");
}

bool NodeService::isNodeName(const QString &name)
{
    // Accepts one to 64 ASCII letters, digits, "_" or "-"; anything else, a space or a dot
    // included, is no node name.
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
                           || u == '-';
        if (!plain)
            return false;
    }
    return true;
}

bool NodeService::parseNodeList(const QString &text, QStringList *nodes, QString *error)
{
    QStringList out;
    // Each part is trimmed, so "a, b" gives a and b. An empty part, as in "a,,b" or after a
    // trailing comma, refuses the whole text, and *nodes is then left as it was.
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (!isNodeName(name)) {
            *error = name.isEmpty() ? tr("An empty node name in \"%1\".").arg(text)
                                    : tr("\"%1\" is no node name (letters, digits, \"_\" and \"-\").").arg(name);
            return false;
        }
        // Repeats are dropped, each name keeping the first place it took.
        if (!out.contains(name))
            out << name;
    }
    *nodes = out;
    return true;
}

QStringList NodeService::commandWords()
{
    int count = 0;
    const Command *table = commandTable(&count);
    QStringList words;
    for (int i = 0; i < count; ++i)
        words << QLatin1String(table[i].word);
    return words;
}

QStringList NodeService::eventWords()
{
    QStringList words;
    for (const Event &e : events)
        words << QLatin1String(e.word);
    return words;
}

QString NodeService::usage(const QString &word)
{
    // Requests are looked up before events; the comparison is exact and case-sensitive, so
    // "isbusy" finds nothing.
    if (const Command *command = findCommand(word))
        return QLatin1String(command->usage);
    for (const Event &e : events) {
        if (word == QLatin1String(e.word))
            return QLatin1String(e.usage);
    }
    return QString();
}

const NodeService::Command *NodeService::findCommand(const QString &word)
{
    int count = 0;
    const Command *table = commandTable(&count);
    for (int i = 0; i < count; ++i) {
        if (word == QLatin1String(table[i].word))
            return &table[i];
    }
    return nullptr;
}

void NodeService::handleRequest(const StarsMessage &message)
{
    // Only commands are answered; a word starting with "@" is itself a reply and gets no answer,
    // and neither do events or an empty word.
    if (message.type != StarsMessage::Command || message.command.isEmpty() || message.command.startsWith(QLatin1Char('@')))
        return;
    const QString caller = message.fromNode;
    // An empty argument text counts as no arguments, whatever argumentList holds.
    const QStringList args = message.arguments.isEmpty() ? QStringList() : message.argumentList;
    QString result;
    // Cleared before dispatch so that only the handler run by this request can hold its reply
    // back.
    m_replyLater = false;
    const Command *command = findCommand(message.command);
    if (!command) {
        result = refusal(tr("Bad command or parameter."));
    } else if (command->drives && !m_allowed.contains(caller)) {
        result = refusal(tr("%1 may not control %2.").arg(caller, m_node));
    } else if (args.size() < command->minArgs || args.size() > command->maxArgs) {
        result = refusal(tr("Bad command or parameter. Usage: %1").arg(QLatin1String(command->usage)));
    } else {
        result = (this->*command->handler)(args, caller);
    }
    QString request = message.command;
    if (!message.arguments.isEmpty())
        request += QLatin1Char(' ') + message.arguments;
    // The head is the message's to, ">", its from, then " @" and the request with its arguments as
    // received, so the caller can pair the answer with its request.
    const QString head = message.to + QLatin1Char('>') + message.from + QStringLiteral(" @") + request + QLatin1Char(' ');
    // No result yet: a Stop waits for its safe state.
    if (m_replyLater) {
        m_replyLater = false;
        // The head is kept with a deadline StopReplyMs ahead on the steady clock; safeStateChanged
        // or answerOverdueStops sends the rest.
        m_pendingStops << PendingStop{head, m_clock->steadyMs() + StopReplyMs};
        armStopTimer();
        return;
    }
    emit send(head + result);
}

QString NodeService::hello(const QStringList &, const QString &)
{
    return QStringLiteral("nice to meet you.");
}

QString NodeService::help(const QStringList &args, const QString &)
{
    // Without a word only the request words are listed; events are reached through help <word>.
    if (args.isEmpty())
        return commandWords().join(QLatin1Char(' '));
    const QString text = usage(args.first());
    return text.isEmpty() ? refusal(tr("No command or event \"%1\".").arg(args.first())) : text;
}

QString NodeService::version(const QStringList &, const QString &)
{
    return QStringLiteral(OSTRELLE_VERSION);
}

QString NodeService::isBusy(const QStringList &, const QString &)
{
    // Paused counts as busy, as the IsBusy usage says.
    return m_feed->feedProgress().state == RunEngine::State::Idle ? QStringLiteral("0") : QStringLiteral("1");
}

QString NodeService::runState(const QStringList &, const QString &)
{
    return stateWord(m_feed->feedProgress().state);
}

QString NodeService::row(const QStringList &, const QString &)
{
    const FeedControl::Progress p = m_feed->feedProgress();
    // Idle gives "0 0", since Progress holds zeros then.
    return QStringLiteral("%1 %2").arg(p.row).arg(p.rowCount);
}

QString NodeService::loop(const QStringList &, const QString &)
{
    const FeedControl::Progress p = m_feed->feedProgress();
    return QStringLiteral("%1 %2").arg(p.loop).arg(p.loops);
}

QString NodeService::remaining(const QStringList &, const QString &)
{
    const FeedControl::Progress p = m_feed->feedProgress();
    // Two counts rounded up: 61500 ms left in the row and 3600000 ms left in the run give "62
    // 3600".
    return seconds(p.rowLeftMs) + QLatin1Char(' ') + seconds(p.runLeftMs);
}

QString NodeService::flows(const QStringList &, const QString &)
{
    return valuesText(m_feed->feedSetValues());
}

QString NodeService::presentValues(const QStringList &, const QString &)
{
    return valuesText(m_feed->feedPresentValues());
}

QString NodeService::table(const QStringList &, const QString &)
{
    // Rows are joined by tabs, and each row keeps its own commas.
    return m_feed->feedTable().join(QLatin1Char('\t'));
}

QString NodeService::safeOnLoss(const QStringList &, const QString &)
{
    // No breaker set reads Off, the same word setSafeOnLoss caches.
    return safeOnLossWord(m_breaker ? m_breaker->state() : SafeOnLoss::State::Off);
}

QString NodeService::safeState(const QStringList &, const QString &)
{
    return outcomeWord(m_feed->feedSafeState());
}

QString NodeService::stop(const QStringList &, const QString &caller)
{
    // A refused Stop acted on nothing, so it is answered at once.
    const QString refused = m_feed->feedStop(caller);
    if (!refused.isEmpty())
        return refusal(refused);
    const SafeStateOutcome outcome = m_feed->feedSafeState();
    // A safe state that has already settled is answered in this call; otherwise the empty result
    // is discarded and handleRequest holds the reply.
    if (outcome.settled())
        return stopReply(outcome);
    m_replyLater = true;
    return QString();
}

QString NodeService::execute(const QStringList &, const QString &caller)
{
    return done(m_feed->feedExecute(caller));
}

QString NodeService::pause(const QStringList &, const QString &caller)
{
    return done(m_feed->feedPause(caller));
}

QString NodeService::resume(const QStringList &, const QString &caller)
{
    return done(m_feed->feedResume(caller));
}

QString NodeService::setRow(const QStringList &args, const QString &caller)
{
    int n = 0;
    // The row number is checked before the row's fields, so it is the only complaint about a
    // request that is bad in both.
    if (!wholeNumber(args.at(0), 1, TableRows, &n))
        return refusal(tr("The row must be a whole number from 1 to %1, not \"%2\".").arg(TableRows).arg(args.at(0)));
    // KeepEmptyParts keeps an empty field in its place, so "1,0:30,,..." reaches parseFlow with
    // that field empty instead of shifting the rest, and the field count stays true.
    const QStringList fields = args.at(1).split(QLatin1Char(','), Qt::KeepEmptyParts);
    const QString bad = checkRowFields(fields);
    if (!bad.isEmpty())
        return refusal(bad);
    return done(m_feed->feedSetRow(caller, n, fields));
}

QString NodeService::setLoops(const QStringList &args, const QString &caller)
{
    int n = 0;
    // The bound comes from SafetyGuard; commandTable's static_assert ties it to the usage text.
    if (!wholeNumber(args.at(0), 1, SafetyGuard::MaxLoops, &n))
        return refusal(tr("Loop(s) must be a whole number from 1 to %1, not \"%2\".")
                           .arg(SafetyGuard::MaxLoops)
                           .arg(args.at(0)));
    return done(m_feed->feedSetLoops(caller, n));
}

void NodeService::raise(const QString &event, const QString &arguments)
{
    // Events go to System as "<node>>System <event>"; an empty argument text adds no trailing
    // space.
    emit send(m_node + QStringLiteral(">System ") + event + (arguments.isEmpty() ? QString() : QLatin1Char(' ') + arguments));
}

void NodeService::runStateChanged(RunEngine::State state)
{
    // A repeated state raises nothing.
    if (state == m_state)
        return;
    const bool wasBusy = m_state != RunEngine::State::Idle;
    const bool busy = state != RunEngine::State::Idle;
    m_state = state;
    // _ChangedIsBusy is raised only on crossing Idle. Idle to Running raises it and then
    // _ChangedRunState, while Running to Paused raises only _ChangedRunState.
    if (busy != wasBusy)
        raise(QStringLiteral("_ChangedIsBusy"), busy ? QStringLiteral("1") : QStringLiteral("0"));
    raise(QStringLiteral("_ChangedRunState"), stateWord(state));
}

void NodeService::rowStarted(int row, int loop)
{
    raise(QStringLiteral("_ChangedRow"), QStringLiteral("%1 %2").arg(row).arg(loop));
}

void NodeService::alarmRaised(Gas gas, const QString &text)
{
    raise(QStringLiteral("_Alarm"), gasLabel(gas) + QLatin1Char(' ') + text);
}

void NodeService::alarmCleared(Gas gas)
{
    raise(QStringLiteral("_AlarmCleared"), gasLabel(gas));
}

void NodeService::finished()
{
    raise(QStringLiteral("_Finished"));
}

void NodeService::stopped(const QString &reason)
{
    raise(QStringLiteral("_Stopped"), reason);
}

void NodeService::safeOnLossChanged(SafeOnLoss::State state)
{
    const QString word = safeOnLossWord(state);
    if (word == m_safeOnLossWord)
        return;
    m_safeOnLossWord = word;
    raise(QStringLiteral("_ChangedSafeOnLoss"), word);
}

void NodeService::safeStateChanged(const SafeStateOutcome &outcome)
{
    // Pending and None outcomes are ignored; held Stops wait for a settled outcome or for their
    // deadline.
    if (!outcome.settled())
        return;
    raise(QStringLiteral("_SafeState"), outcomeWord(outcome));
    // The list is emptied and the timer stopped before any reply goes out, so each held Stop is
    // answered once with this outcome.
    const QVector<PendingStop> waiting = m_pendingStops;
    m_pendingStops.clear();
    m_stopTimer->stop();
    for (const PendingStop &stop : waiting)
        emit send(stop.head + stopReply(outcome));
}

void NodeService::answerOverdueStops()
{
    const qint64 now = m_clock->steadyMs();
    QVector<PendingStop> due;
    // Takes out only the Stops whose deadline has passed; i advances only when nothing was removed
    // at it.
    for (int i = 0; i < m_pendingStops.size();) {
        if (m_pendingStops.at(i).deadline <= now)
            due << m_pendingStops.takeAt(i);
        else
            ++i;
    }
    // An overdue Stop is answered with whatever outcome the feed holds now; unless that has
    // settled, stopReply refuses it as not confirmed.
    const SafeStateOutcome outcome = m_feed->feedSafeState();
    for (const PendingStop &stop : qAsConst(due))
        emit send(stop.head + stopReply(outcome));
    // Aims the timer at the remaining Stops, or stops it when none remain.
    armStopTimer();
}

void NodeService::armStopTimer()
{
    if (m_pendingStops.isEmpty()) {
        m_stopTimer->stop();
        return;
    }
    qint64 next = m_pendingStops.constFirst().deadline;
    for (const PendingStop &stop : qAsConst(m_pendingStops))
        next = qMin(next, stop.deadline);
    // The wait is clamped to 0..StopReplyMs: a deadline already past fires at once, and no wait
    // runs longer than one reply period.
    m_stopTimer->start(int(qBound<qint64>(0, next - m_clock->steadyMs(), StopReplyMs)));
}

const NodeService::Command *NodeService::commandTable(int *count)
{
    using S = NodeService;
    // Built once as a function-local static; its order is the order in which help lists the words.
    static const S::Command table[] = {
        {"hello", "hello: answers \"nice to meet you.\"", false, 0, 0, &S::hello},
        {"help", "help [<word>]: the request words, or the usage of one request or event.", false, 0, 1, &S::help},
        {"getversion", "getversion: Ostrelle's version.", false, 0, 0, &S::version},
        {"IsBusy", "IsBusy: 1 while a run is running or paused, else 0.", false, 0, 0, &S::isBusy},
        {"GetRunState", "GetRunState: Idle, Running or Paused.", false, 0, 0, &S::runState},
        {"GetRow", "GetRow: the current row and the run's row count; 0 0 when idle.", false, 0, 0, &S::row},
        {"GetLoop", "GetLoop: the current loop and the loop count; 0 0 when idle.", false, 0, 0, &S::loop},
        {"GetRemaining", "GetRemaining: seconds left in the row and in the run.", false, 0, 0, &S::remaining},
        {"GetFlows", "GetFlows: the six set values last sent (sccm, H2 NO/He CO/He C3H6/He O2/He He; nan: none).",
         false, 0, 0, &S::flows},
        {"GetPresentValues", "GetPresentValues: the six present values (sccm, line order; nan: not known).", false, 0,
         0, &S::presentValues},
        {"GetTable", "GetTable: the fifteen rows as the parameter file holds them, tab-separated.", false, 0, 0,
         &S::table},
        {"GetSafeOnLoss", "GetSafeOnLoss: the breaker's state: Armed (it holds the safe state), Unknown (not "
                          "confirmed), NoBreaker, Refused, Disarmed or Off.",
         false, 0, 0, &S::safeOnLoss},
        {"GetSafeState", "GetSafeState: the last safe state's outcome: None (none asked for yet), Pending, Confirmed "
                         "or NotConfirmed <lines and answers>.",
         false, 0, 0, &S::safeState},
        {"Stop", "Stop: ends the run and closes H2, NO/He, CO/He, C3H6/He and O2/He, as the Stop button; any node. "
                 "Answered once the controllers confirmed it (Ok:) or did not (Er:).",
         false, 0, 0, &S::stop},
        {"Execute", "Execute: starts the run (idle) or skips to the next row (running); allowed nodes only.", true,
         0, 0, &S::execute},
        {"Pause", "Pause: holds the current row; allowed nodes only.", true, 0, 0, &S::pause},
        {"Resume", "Resume: goes on with a paused row; allowed nodes only.", true, 0, 0, &S::resume},
        {"SetRow", "SetRow <n> <use,time,H2,NO/He,CO/He,C3H6/He,O2/He,He>: sets row n (1 to 15); allowed nodes "
                   "only, not during a run.",
         true, 2, 2, &S::setRow},
        {"SetLoops", "SetLoops <n>: sets the loop count (1 to 99); allowed nodes only, not during a run.", true, 1, 1,
         &S::setLoops},
    };
    // The SetLoops usage spells out 99, so this stops the build if the maximum changes without the
    // text.
    static_assert(SafetyGuard::MaxLoops == 99, "the help of SetLoops names the loop maximum");
    *count = int(std::size(table));
    return table;
}
