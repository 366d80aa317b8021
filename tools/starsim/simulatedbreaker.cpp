/*
 * Simulates a node that keeps a list of commands for each caller and sends that list once, line by
 * line, when the caller leaves. Each sent line and its reply are recorded as that caller's log.
 * handleRequest edits and reports lists, nodeLeft queues a list, and next and finishStep walk the
 * queue one entry at a time. Each step waits for replyReceived or the reply timer, and an
 * all-digit entry pauses instead. restart drops lists, logs, queue, pending step and timers
 * together.
 */
#include "simulatedbreaker.h"

#include "starstext.h"

const QByteArray SimulatedBreaker::nodeName = QByteArrayLiteral("breaker");
const QByteArray SimulatedBreaker::version = QByteArrayLiteral("breaker 1.2 (ostrelle-starsim)");

namespace {

// An entry made only of digits is a pause in milliseconds: "500" pauses, while "5s" and the empty
// entry do not.
bool isPause(const QByteArray &entry)
{
    if (entry.isEmpty())
        return false;
    for (const char c : entry) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// "<node> <command and arguments>": a node, a blank, and something after it.
bool isCommandEntry(const QByteArray &entry)
{
    // Entries arrive simplified, so "H2 set 5" passes. "H2" has no blank, and " set" has its blank
    // first, so both fail.
    const int blank = entry.indexOf(' ');
    return blank > 0 && !entry.mid(blank + 1).trimmed().isEmpty();
}

} // namespace

SimulatedBreaker::SimulatedBreaker(QObject *parent)
    : QObject(parent)
{
    m_pause.setSingleShot(true);
    m_replyWait.setSingleShot(true);
    m_replyWait.setInterval(ReplyWaitMs);
    connect(&m_pause, &QTimer::timeout, this, &SimulatedBreaker::next);
    // After ReplyWaitMs with no reply, the step is recorded with "(no reply)" and the list moves
    // on.
    connect(&m_replyWait, &QTimer::timeout, this, [this] { finishStep(QByteArrayLiteral("(no reply)")); });
}

// Leading blanks, the receiver, the command word and the blanks around them are skipped, and
// trailing blanks are cut. Inner spacing is kept: "breaker  setcmd  a  b " gives "a  b".
QByteArray SimulatedBreaker::argumentsOf(const QByteArray &line)
{
    // Skip the receiver and the command word, each with the blanks after it; keep the rest as it came.
    int pos = 0;
    for (int word = 0; word < 2; ++word) {
        while (pos < line.size() && isStarsBlank(line.at(pos)))
            ++pos;
        while (pos < line.size() && !isStarsBlank(line.at(pos)))
            ++pos;
    }
    while (pos < line.size() && isStarsBlank(line.at(pos)))
        ++pos;
    QByteArray rest = line.mid(pos);
    while (!rest.isEmpty() && isStarsBlank(rest.back()))
        rest.chop(1);
    return rest;
}

QList<QByteArray> SimulatedBreaker::entries(const QByteArray &list)
{
    // A real tab and the two characters backslash-t both separate entries. Each entry is
    // simplified and empties are dropped: "H2 on\\t\\t500" gives "H2 on" and "500".
    QByteArray tabbed = list;
    tabbed.replace("\\t", "\t");
    QList<QByteArray> out;
    for (const QByteArray &part : tabbed.split('\t')) {
        const QByteArray entry = part.simplified();
        if (!entry.isEmpty())
            out << entry;
    }
    return out;
}

QByteArray SimulatedBreaker::handleRequest(const QByteArray &caller, const QByteArray &command,
                                           const QByteArray &arguments)
{
    if (command == "hello")
        return QByteArrayLiteral("nice to meet you.");
    if (command == "getversion")
        return version;
    if (command == "help")
        return QByteArrayLiteral("hello getversion help setcmd addcmd resetcmd listcmd listlog");
    if (command == "setcmd" || command == "addcmd") {
        if (m_refusing)
            return QByteArrayLiteral("Er: Refused.");
        const QList<QByteArray> given = entries(arguments);
        if (given.isEmpty())
            return QByteArrayLiteral("Er: Command invalid. ");
        // Every entry is checked before anything changes. One bad entry leaves the list as it was,
        // and the error names that entry.
        for (const QByteArray &entry : given) {
            if (!isPause(entry) && !isCommandEntry(entry))
                return "Er: Command invalid. " + entry;
        }
        // setcmd replaces the caller's list. addcmd appends to it, creating it if there is none.
        if (command == "setcmd")
            m_lists.insert(caller, given);
        else
            m_lists[caller] += given;
        // System is asked for the caller's events only once per caller, until restart clears the
        // set.
        if (!m_watched.contains(caller)) {
            m_watched.insert(caller);
            emit lineSent("System flgon " + caller);
        }
        return QByteArrayLiteral("Ok:");
    }
    if (command == "resetcmd") {
        m_lists.remove(caller);
        return QByteArrayLiteral("Ok:");
    }
    if (command == "listcmd") {
        const QList<QByteArray> list = m_lists.value(caller);
        return list.isEmpty() ? QByteArrayLiteral("Er: No list.") : list.join('\t');
    }
    if (command == "listlog") {
        // With no argument, listlog shows the caller's own last log. With an argument, it shows
        // that node's log.
        const QByteArray node = arguments.simplified().isEmpty() ? caller : arguments.simplified();
        const QList<QByteArray> log = m_logs.value(node);
        return log.isEmpty() ? QByteArrayLiteral("Er: No list.") : log.join('\t');
    }
    return QByteArrayLiteral("Er: Command invalid.");
}

void SimulatedBreaker::nodeLeft(const QByteArray &node)
{
    // Taken now: a list the node sets after a new login is a new list, not this one.
    const QList<QByteArray> list = m_lists.take(node);
    if (list.isEmpty())
        return;
    // A fresh log is started for this run of the list. The entries of several nodes can wait in
    // the queue one after another.
    m_firingLogs.insert(node, {});
    for (const QByteArray &entry : list)
        m_queue.append({node, entry});
    next();
}

void SimulatedBreaker::replyReceived(const QByteArray &line)
{
    if (m_waiting)
        finishStep(line);
}

void SimulatedBreaker::next()
{
    // Only one step runs at a time. Calls during a wait or a pause return, and the step that ends
    // calls next again.
    if (m_waiting || m_pause.isActive() || m_queue.isEmpty())
        return;
    m_current = m_queue.takeFirst();
    if (isPause(m_current.entry)) {
        m_pause.start(m_current.entry.toInt());
        // A pause that ends a node's entries also closes its log, since no finishStep follows it.
        // For the list "H2 on", "500", the log holds "H2 on" and its reply.
        if (m_queue.isEmpty() || m_queue.first().node != m_current.node)
            m_logs.insert(m_current.node, m_firingLogs.take(m_current.node));
        return;
    }
    m_waiting = true;
    m_replyWait.start();
    emit lineSent(m_current.entry);
}

void SimulatedBreaker::finishStep(const QByteArray &reply)
{
    m_replyWait.stop();
    m_waiting = false;
    // Each step adds two log items: the entry, then its reply.
    QList<QByteArray> &log = m_firingLogs[m_current.node];
    log << m_current.entry << reply;
    // When the next queued entry belongs to another node, or nothing is left, the finished log
    // replaces that node's previous one.
    if (m_queue.isEmpty() || m_queue.first().node != m_current.node)
        m_logs.insert(m_current.node, m_firingLogs.take(m_current.node));
    // From the event loop: a controller in this process answers inside lineSent(), and a long list must
    // not become a deep recursion.
    QTimer::singleShot(0, this, &SimulatedBreaker::next);
}

void SimulatedBreaker::restart()
{
    m_lists.clear();
    m_logs.clear();
    m_firingLogs.clear();
    m_watched.clear();
    m_queue.clear();
    // The pending step is forgotten, so a late reply finds m_waiting false and is ignored.
    m_waiting = false;
    m_pause.stop();
    m_replyWait.stop();
}
