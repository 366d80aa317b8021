/*
 * Builds the text lines sent to the gas controllers and reads the messages that come back. Each
 * Request maps to its word by its position in one table, and outgoing lines take the form "node
 * word [argument]". Incoming messages are read as values (present or set, from a reply or a change
 * event), as reports (an error reply or a set-point answer) or as presence events. readValueLine
 * reads a raw Latin-1 line without building a message. It takes only lines that
 * StarsMessage::parse would cut the same way and declines the rest. Texts that are not finite
 * numbers read as NaN, and an error reply is never taken as a value.
 */
#include "controllerprotocol.h"

#include <charconv>
#include <cmath>
#include <iterator>

#include "qstars.h"
#include "starsmessage.h"

namespace ControllerProtocol {

namespace {

// In the order of Request.
const char *const words[] = {
    "IsBusy",        "GetPresentValue",     "GetValue",
    "GetSettingValue", "GetIntegratedValue", "GetVersion",
    "GetPattern",    "GetMode",             "GetAutoUpdate",
    "SetSettingValue", "ResetIntegratedValue", "SetMaximumRateDisplay",
    "SetMaximumIntegratedDisplay", "SetValveControl", "SetUpperLimit",
    "SetLowerLimit", "SetControl",          "SetAutoUpdate",
};
// word() and request() index the table by the enum's integer value, so a request added without its
// word, or a word without its request, stops the build here.
static_assert(std::size(words) == std::size_t(Request::Other), "a word for every request");

// The channel every line's controller is addressed on.
const QLatin1String channel(".1");

// Replies carry "@" before the request word; a value change comes as an event with this command.
const QLatin1String changedValue("_ChangedValue");
const QLatin1String presentReply("@GetPresentValue");
const QLatin1String settingReply("@GetSettingValue");
const QLatin1String setPointReply("@SetSettingValue");

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A plain number, "-12.5e3" at most: an optional minus, digits, a fraction with digits, an exponent
// with digits. Both from_chars and QString::toDouble read these alike (correctly rounded); anything
// else ("+5", ".5", "0x1", "inf") is left to QString::toDouble, so no text reads two ways.
bool readPlainNumber(const char *begin, const char *end, double &value)
{
    const char *p = begin;
    if (p < end && *p == '-')
        ++p;
    const char *digits = p;
    while (p < end && isDigit(*p))
        ++p;
    if (p == digits)
        return false;
    // A dot needs digits after it: "5." is refused.
    if (p < end && *p == '.') {
        const char *fraction = ++p;
        while (p < end && isDigit(*p))
            ++p;
        if (p == fraction)
            return false;
    }
    // "1e+3" and "1E-3" pass; "1e" is refused.
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        const char *exponent = p;
        while (p < end && isDigit(*p))
            ++p;
        if (p == exponent)
            return false;
    }
    if (p != end)
        return false;
    const std::from_chars_result read = std::from_chars(begin, end, value);
    // An overflowing text such as "1e999" fails here, through the error code or through isfinite.
    // "-12.5e3" passes every step and reads as -12500.
    return read.ec == std::errc() && read.ptr == end && std::isfinite(value);
}

} // namespace

QLatin1String word(Request request)
{
    // Other has no entry, so it would index past the table; it gets an empty word.
    if (request == Request::Other)
        return QLatin1String();
    return QLatin1String(words[int(request)]);
}

Request request(QStringView word)
{
    // A linear search over the table; a word not in it gives Other.
    for (int i = 0; i < int(Request::Other); ++i) {
        if (word == QLatin1String(words[i]))
            return Request(i);
    }
    return Request::Other;
}

QString address(const QString &node)
{
    return node + channel;
}

QStringView nodeOf(QStringView name)
{
    // "H2_8500.1" gives "H2_8500"; a name without a dot is the node itself.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString line(const QString &node, Request request)
{
    return node + QLatin1Char(' ') + word(request);
}

QString line(const QString &node, Request request, const QString &argument)
{
    return node + QLatin1Char(' ') + word(request) + QLatin1Char(' ') + argument;
}

QStringList startupLines(const QString &node)
{
    // Presence first, then both values are read, then automatic updates are switched on with "1".
    return {QStringLiteral("System flgon ") + node, line(node, Request::GetPresentValue),
            line(node, Request::GetSettingValue), line(node, Request::SetAutoUpdate, autoUpdateArgument(true))};
}

QString presenceLine(const QString &node)
{
    return QStringLiteral("System flgon ") + nodeOf(node);
}

QStringList refreshLines(const QString &node, bool setting)
{
    QStringList lines{line(node, Request::GetPresentValue)};
    if (setting)
        lines << line(node, Request::GetSettingValue);
    return lines;
}

QString amount(double sccm)
{
    // Ten significant digits, so amount(0.0) is "0", the exact text that isSafeStateLine compares
    // against.
    return QString::number(sccm, 'g', 10);
}

QString typedAmount(double sccm)
{
    // + 0.0: -0 would print as "-0.00".
    return QString::number(sccm + 0.0, 'f', 2);
}

// Each set-point is followed by its own read-back, which is how the set value that the controller
// took gets reported.
QStringList setPointLines(const QString &node, const QString &amount)
{
    // The set value shown is what the controller took, not what was asked of it.
    return {line(node, Request::SetSettingValue, amount), line(node, Request::GetSettingValue)};
}

QLatin1String autoUpdateArgument(bool on)
{
    // Off is "2", not "0".
    return on ? QLatin1String("1") : QLatin1String("2");
}

QStringList safeStateList(const QStringList &nodes)
{
    QStringList lines;
    for (const QString &node : nodes)
        lines << line(node, Request::SetSettingValue, amount(0.0));
    return lines;
}

bool isSafeStateLine(const QString &text, QString *node)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    // Only three blank-separated parts with exactly "0" match. "H2 SetSettingValue 0.00" is not
    // taken as a safe-state line.
    if (parts.size() != 3 || parts.at(1) != word(Request::SetSettingValue) || parts.at(2) != amount(0.0))
        return false;
    if (node)
        *node = parts.at(0);
    return true;
}

QString reply(Request request, const QString &result)
{
    return QLatin1Char('@') + word(request) + QLatin1Char(' ') + result;
}

QString valueEvent(const QString &value)
{
    return changedValue + QLatin1Char(' ') + value;
}

double readNumber(QStringView text)
{
    bool ok = false;
    // A text that does not parse, or reads as inf or nan, gives NaN.
    const double value = text.toString().toDouble(&ok);
    return ok && std::isfinite(value) ? value : qQNaN();
}

bool readValue(const StarsMessage &message, Value &value)
{
    if (message.type == StarsMessage::Event) {
        // Among events, only a value change carries a value. It is always taken as the present
        // value.
        if (message.command != changedValue)
            return false;
        value.event = true;
        value.setting = false;
    } else if (message.type == StarsMessage::Command) {
        // An error is never a value: read as a number it would show as a real zero flow.
        if (QStars::isRefusal(message.arguments))
            return false;
        if (message.command == presentReply)
            value.setting = false;
        else if (message.command == settingReply)
            value.setting = true;
        else
            return false;
        value.event = false;
    } else {
        return false;
    }
    // The node is copied from the message as it came, without cutting off any channel.
    value.node = message.fromNode;
    value.value = readNumber(message.arguments);
    return true;
}

Report readReport(const StarsMessage &message)
{
    Report report;
    if (message.type != StarsMessage::Command || !message.command.startsWith(QLatin1Char('@')))
        return report;
    // The request is looked up without its "@". A reply to an unknown request gets Other but is
    // still reported.
    report.request = request(QStringView(message.command).mid(1));
    report.node = message.fromNode;
    if (QStars::isRefusal(message.arguments)) {
        report.kind = Report::Kind::Error;
        // The error text starts at "Er:", dropping anything before it.
        report.text = message.arguments.mid(message.arguments.indexOf(QLatin1String("Er:")));
        // The server names the node it could not reach: "Er: H2_8500 is down." (or "H2_8500.1").
        const int down = message.arguments.indexOf(QLatin1String(" is down"));
        if (down > 0) {
            // For "Er: H2_8500.1 is down." the word before " is down" is "H2_8500.1", and nodeOf
            // turns it into "H2_8500".
            const int start = message.arguments.lastIndexOf(QLatin1Char(' '), down - 1) + 1;
            report.downNode = nodeOf(QStringView(message.arguments).mid(start, down - start)).toString();
        }
        return report;
    }
    if (message.command == setPointReply) {
        report.kind = Report::Kind::SetPointAnswer;
        report.text = message.arguments;
    }
    return report;
}

Presence readPresence(const StarsMessage &message)
{
    if (message.type != StarsMessage::Event)
        return Presence::None;
    if (message.command == QLatin1String("_Connected"))
        return Presence::Connected;
    if (message.command == QLatin1String("_Disconnected"))
        return Presence::Disconnected;
    return Presence::None;
}

bool readValueLine(QLatin1String line, QString &scratch, Value &value)
{
    // Where StarsMessage::parse would cut the line: the first ">", the first blank after it and the next
    // one. A line it would simplify first, more words, or a character outside printable ASCII (which the
    // general way decodes) is not taken here.
    const char *p = line.data();
    const int n = line.size();
    // StarsMessage::parse would simplify a line with a blank at either end, so such a line is
    // declined.
    if (n == 0 || p[0] == ' ' || p[n - 1] == ' ')
        return false;
    int gt = -1;
    int blank = -1;
    int nextBlank = -1;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 0x20 || c >= 0x7f)
            return false;
        if (c == ' ') {
            // p[0] is not a blank, so i is at least 1 here. Two blanks in a row would also be
            // simplified.
            if (p[i - 1] == ' ')
                return false;
            // Blanks before the first ">" are allowed and are not counted as separators.
            if (gt < 0)
                continue;
            if (blank < 0)
                blank = i;
            else if (nextBlank < 0)
                nextBlank = i;
            else
                return false;
        } else if (c == '>' && gt < 0) {
            gt = i;
        }
    }
    // The line needs exactly two blanks after ">": the command sits between them and the number
    // after the second. A third blank returns false in the loop.
    if (nextBlank < 0)
        return false;
    const QLatin1String command = line.mid(blank + 1, nextBlank - blank - 1);
    if (command == changedValue) {
        value.event = true;
        value.setting = false;
    } else if (command == presentReply) {
        value.event = false;
        value.setting = false;
    } else if (command == settingReply) {
        value.event = false;
        value.setting = true;
    } else {
        return false;
    }
    double number = 0.0;
    // The number must fill the rest of the line; "12.5 sccm" or "+5" is declined.
    if (!readPlainNumber(p + nextBlank + 1, p + n, number))
        return false;
    int nodeLength = 0;
    // The node is the text before the first dot, looked for only before ">". In "H2_8500.1>x
    // _ChangedValue 12.5" it is "H2_8500".
    while (nodeLength < gt && p[nodeLength] != '.')
        ++nodeLength;
    // The caller's string is filled in place, one Latin-1 character to each QChar, and then given
    // to value.node.
    scratch.resize(nodeLength);
    QChar *out = scratch.data();
    for (int i = 0; i < nodeLength; ++i)
        out[i] = QLatin1Char(p[i]);
    value.node = scratch;
    value.value = number;
    return true;
}

} // namespace ControllerProtocol
