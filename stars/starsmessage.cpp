#include "starsmessage.h"

namespace {

// Splits a STARS name at its first "." into node and sub-name. Without a "." the sub-name is left
// untouched, as a line that names no sub-name says nothing about it.
void splitName(const QString &name, QString &node, QString &sub)
{
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        node = name;
        return;
    }
    node = name.left(dot);
    sub = name.mid(dot + 1);
}

// True when the text has no leading, trailing or repeated blank and no other whitespace, i.e. when
// simplifying it would change nothing. Most received lines are like that, and skipping the copy
// is most of what parsing costs beyond the line's own conversion.
bool isSimplified(const QString &text)
{
    const QChar *p = text.constData();
    const int n = text.size();
    bool previousBlank = true; // a leading blank counts as a repeat
    for (int i = 0; i < n; ++i) {
        const ushort c = p[i].unicode();
        if (c == ' ') {
            if (previousBlank)
                return false;
            previousBlank = true;
        } else if (c <= ' ' || (c >= 0x7f && p[i].isSpace())) {
            return false;
        } else {
            previousBlank = false;
        }
    }
    return n == 0 || !previousBlank;
}

} // namespace

void StarsMessage::parse(const QString &line)
{
    const QString text = isSimplified(line) ? line : line.simplified();

    const int a = text.indexOf(QLatin1Char('>'));
    if (a < 0) {
        type = Unknown;
        arguments = text;
        return;
    }

    from = text.left(a);
    splitName(from, fromNode, fromSub);

    const int d = text.indexOf(QLatin1Char(' '), a + 1);
    if (d < 0) {
        type = Unknown;
        arguments = text;
        return;
    }

    to = text.mid(a + 1, d - a - 1);
    splitName(to, toNode, toSub);

    // A simplified text never ends in a blank, so a character follows the blank at d.
    type = text.at(d + 1) == QLatin1Char('_') ? Event : Command;

    const int h = text.indexOf(QLatin1Char(' '), d + 1);
    if (h < 0) {
        command = text.mid(d + 1);
        return;
    }
    command = text.mid(d + 1, h - d - 1);
    arguments = text.mid(h + 1);
    // The text is simplified, so its only whitespace is single blanks: splitting at one blank gives
    // exactly the words a split at runs of whitespace would, without a regular expression per line.
    argumentList = arguments.contains(QLatin1Char(' ')) ? arguments.split(QLatin1Char(' '))
                                                        : QStringList{arguments};
}
