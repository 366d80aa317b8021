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

// Where the parts of a line are, and whether the line is simple already: no leading, trailing or
// repeated blank and no other whitespace, i.e. simplifying it would change nothing. Most received
// lines are like that, so one pass finds all that parsing needs, and only the rare other line pays
// for a simplified copy and a second pass. Separate searches per part cost more than the pass.
struct Layout
{
    int gt = -1;          // the first ">"
    int blank = -1;       // the first blank after it
    int nextBlank = -1;   // the blank after that one
    bool moreBlanks = false; // any blank after nextBlank
    bool simple = true;
};

Layout scan(const QString &text)
{
    Layout l;
    const QChar *p = text.constData();
    const int n = text.size();
    bool previousBlank = true; // a leading blank counts as a repeat
    for (int i = 0; i < n; ++i) {
        const ushort c = p[i].unicode();
        if (c == ' ') {
            if (previousBlank)
                l.simple = false;
            previousBlank = true;
            if (l.gt >= 0) {
                if (l.blank < 0)
                    l.blank = i;
                else if (l.nextBlank < 0)
                    l.nextBlank = i;
                else
                    l.moreBlanks = true;
            }
            continue;
        }
        previousBlank = false;
        if (c == '>') {
            if (l.gt < 0)
                l.gt = i;
        } else if (c < ' ' || (c >= 0x7f && QChar::isSpace(c))) {
            l.simple = false;
        }
    }
    if (n > 0 && previousBlank)
        l.simple = false;
    return l;
}

// Length characters of the text from position on, or the rest of it: what mid() gives for a range
// inside the text, without its range checks (an empty part is empty, not null, as with mid()).
QString part(const QString &text, int position, int length)
{
    return QString(text.constData() + position, length);
}

QString tail(const QString &text, int position)
{
    return part(text, position, text.size() - position);
}

} // namespace

void StarsMessage::parse(const QString &line)
{
    Layout l = scan(line);
    const bool simple = l.simple;
    QString simplified;
    if (!simple) {
        simplified = line.simplified();
        l = scan(simplified);
    }
    const QString &text = simple ? line : simplified;

    const int a = l.gt;
    if (a < 0) {
        type = Unknown;
        arguments = text;
        return;
    }

    from = part(text, 0, a);
    splitName(from, fromNode, fromSub);

    const int d = l.blank;
    if (d < 0) {
        type = Unknown;
        arguments = text;
        return;
    }

    to = part(text, a + 1, d - a - 1);
    splitName(to, toNode, toSub);

    // A simplified text never ends in a blank, so a character follows the blank at d.
    type = text.at(d + 1) == QLatin1Char('_') ? Event : Command;

    const int h = l.nextBlank;
    if (h < 0) {
        command = tail(text, d + 1);
        return;
    }
    command = part(text, d + 1, h - d - 1);
    arguments = tail(text, h + 1);
    // The text is simplified, so its only whitespace is single blanks: splitting at one blank gives
    // exactly the words a split at runs of whitespace would, without a regular expression per line.
    argumentList = l.moreBlanks ? arguments.split(QLatin1Char(' ')) : QStringList{arguments};
}
