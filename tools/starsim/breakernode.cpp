// The server's side of the node "breaker": what reaches it, and what it sends, routed as lines of a
// node of its own.

#include "simulatedbreaker.h"
#include "simulatedflowcontroller.h"
#include "starssimulator.h"

namespace {

QByteArray nodeOf(const QByteArray &name)
{
    const int dot = name.indexOf('.');
    return dot < 0 ? name : name.left(dot);
}

} // namespace

// Enabling creates the breaker, marks it present and routes every line it sends through
// routeFromBreaker. Disabling deletes it, and setBreakerPresent then returns false. A call asking
// for the state already in place does nothing, so enabling twice never makes a second breaker.
void StarsSimulator::setBreakerEnabled(bool enabled)
{
    if (enabled == (m_breaker != nullptr))
        return;
    if (!enabled) {
        delete m_breaker;
        m_breaker = nullptr;
        return;
    }
    m_breaker = new SimulatedBreaker(this);
    m_breakerAbsent = false;
    connect(m_breaker, &SimulatedBreaker::lineSent, this, &StarsSimulator::routeFromBreaker);
}

// This returns false only when the breaker is disabled. Asking for the presence it already has
// returns true without a restart. A real change clears the breaker, logs the change and announces
// it to the nodes that watch it.
bool StarsSimulator::setBreakerPresent(bool present)
{
    if (!m_breaker)
        return false;
    if (present == !m_breakerAbsent)
        return true;
    m_breakerAbsent = !present;
    // A breaker that went and came back is a new process: whatever it was told is gone.
    m_breaker->restart();
    log(SimulatedBreaker::nodeName + (present ? " is back" : " is gone"));
    announcePresence(SimulatedBreaker::nodeName, present);
    return true;
}

void StarsSimulator::serveBreaker(Client *client, const QByteArray &sender, const QByteArray &command,
                                  const QByteArray &line)
{
    // While the breaker is absent, a request gets a "down" error. Replies ('@') and event lines
    // ('_') are dropped without an answer.
    if (m_breakerAbsent) {
        if (!command.startsWith('@') && !command.startsWith('_'))
            sendError(client, sender, command, SimulatedBreaker::nodeName + " is down.");
        return;
    }
    // The reply is rebuilt with its receiver word removed, in the breaker's own "sender>receiver"
    // form. For example, "breaker @flgon Ok:" from System reaches it as "System>breaker @flgon
    // Ok:".
    if (command.startsWith('@')) {
        m_breaker->replyReceived(sender + '>' + SimulatedBreaker::nodeName + ' '
                                 + line.simplified().mid(line.simplified().indexOf(' ') + 1));
        return;
    }
    if (command.startsWith('_'))
        return;
    // The caller is the sending node without its sub-name: that is whose list it is.
    const QByteArray arguments = SimulatedBreaker::argumentsOf(line);
    // The full sender, sub-name included, gets the answer. Arguments are echoed before the result:
    // "listlog H2" answers "breaker>sender @listlog H2 <log>", and a bare "listcmd" answers
    // "@listcmd <list>".
    const QByteArray result = m_breaker->handleRequest(nodeOf(sender), command, arguments);
    send(client, SimulatedBreaker::nodeName + '>' + sender + " @" + command + ' '
                     + (arguments.isEmpty() ? result : arguments + ' ' + result));
}

// A line from the breaker reads "receiver command arguments". It is logged, shown through
// lineReceived, and then delivered to the first match in this order: System, a node marked absent,
// a simulated flow controller, a logged-in client. If none matches, the breaker gets a "down"
// error.
void StarsSimulator::routeFromBreaker(const QByteArray &line)
{
    const QByteArray text = line.simplified();
    const QByteArray &me = SimulatedBreaker::nodeName;
    log(me + " sent: " + text);
    emit lineReceived(QString::fromLatin1(me), QString::fromLatin1(text));

    const int blank = text.indexOf(' ');
    const QByteArray receiver = blank < 0 ? text : text.left(blank);
    const QByteArray rest = blank < 0 ? QByteArray() : text.mid(blank + 1);
    const int blank2 = rest.indexOf(' ');
    const QByteArray command = blank2 < 0 ? rest : rest.left(blank2);
    const QByteArray arguments = blank2 < 0 ? QByteArray() : rest.mid(blank2 + 1);
    const QByteArray target = nodeOf(receiver);
    auto answer = [&](const QByteArray &reply) {
        log("to " + me + ": " + reply);
        m_breaker->replyReceived(reply);
    };

    if (target == "System") {
        // Its subscriptions: the simulator tells it of the nodes it watches without them.
        if (command == "flgon" || command == "flgoff")
            answer("System>" + me + " @" + command + " Ok:");
        return;
    }
    // An absent target gets an error from System. This ends a waiting breaker step at once,
    // without waiting for its reply timer.
    if (m_absent.contains(target)) {
        answer("System>" + me + " @" + command + " Er: " + target + " is down.");
        return;
    }
    // A simulated controller answers inside this call, under the full receiver name, sub-name
    // kept. An empty reply sends nothing, so a waiting step ends only on the breaker's reply
    // timer.
    if (SimulatedFlowController *controller = m_controllers.value(target)) {
        const QString reply = controller->handleCommand(QString::fromLatin1(command), QString::fromLatin1(arguments));
        if (!reply.isEmpty())
            answer(receiver + '>' + me + ' ' + reply.toLatin1());
        return;
    }
    if (Client *peer = m_loggedIn.value(target)) {
        // The client sees the line as coming from the breaker. Its '@' reply returns through
        // serveBreaker.
        send(peer, me + '>' + receiver + ' ' + rest);
        return;
    }
    // The error names the receiver as given, sub-name included.
    answer("System>" + me + " @" + command + " Er: " + receiver + " is down.");
}
