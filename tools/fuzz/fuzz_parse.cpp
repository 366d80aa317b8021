// Feeds arbitrary text to StarsMessage::parse and checks the record it makes is consistent with the line.
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "starsmessage.h"

namespace {

// Aborts on any broken check, so the fuzzer stops at this input and keeps it.
void require(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    // Each check compares with the blank-collapsed, trimmed line, e.g. "  a>b   go  1 " becomes
    // "a>b go 1", so parse must collapse blanks the same way.
    const QString text = line.simplified();

    StarsMessage m;
    m.parse(line);

    require(m.type == StarsMessage::Command || m.type == StarsMessage::Event || m.type == StarsMessage::Unknown);
    // An unrecognised line keeps all its text in arguments and leaves command and to empty.
    if (m.type == StarsMessage::Unknown) {
        require(m.arguments == text);
        require(m.command.isEmpty() && m.to.isEmpty());
        return 0;
    }

    // A well-formed line is exactly its parts put back together.
    QString rebuilt = m.from + QLatin1Char('>') + m.to + QLatin1Char(' ') + m.command;
    if (!m.arguments.isEmpty())
        rebuilt += QLatin1Char(' ') + m.arguments;
    // For example from "a.b", to "c", command "go" and arguments "1 2" must rebuild to "a.b>c go 1
    // 2".
    require(rebuilt == text);
    require(!m.from.contains(QLatin1Char('>')));
    require(!m.to.contains(QLatin1Char(' ')) && !m.command.contains(QLatin1Char(' ')));
    require(!m.command.isEmpty());
    require((m.type == StarsMessage::Event) == m.command.startsWith(QLatin1Char('_')));
    require(m.argumentList.join(QLatin1Char(' ')) == m.arguments);
    // Node and sub split at the first dot: "a.b.c" gives node "a" and sub "b.c".
    require(m.from.contains(QLatin1Char('.')) ? m.fromNode + QLatin1Char('.') + m.fromSub == m.from
                                               : m.fromNode == m.from && m.fromSub.isEmpty());
    require(m.to.contains(QLatin1Char('.')) ? m.toNode + QLatin1Char('.') + m.toSub == m.to
                                             : m.toNode == m.to && m.toSub.isEmpty());
    require(!m.fromNode.contains(QLatin1Char('.')) && !m.toNode.contains(QLatin1Char('.')));
    return 0;
}
