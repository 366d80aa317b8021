/*
 * Checks StarsMessage::parse, which splits a line of the form "sender>receiver command arguments"
 * into sender, receiver, their node and sub parts, command, arguments and a message type.
 * parse_data pairs each input line with eight expected string fields, the split argument list and
 * the type. The parse slot feeds each row to a fresh record and compares all three.
 * parseKeepsUnreachedFields reuses one record across three lines to show which fields a later
 * parse leaves as they were.
 */
#include <QtTest>

#include "starsmessage.h"

class tst_StarsMessage : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void parseKeepsUnreachedFields();
};

void tst_StarsMessage::parse_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields"); // from, fromNode, fromSub, to, toNode, toSub, command, arguments
    QTest::addColumn<QStringList>("argumentList");
    QTest::addColumn<int>("type");

    // Builds expected lists from UTF-8 literals, so rows with non-ASCII text decode the same way
    // as the input built with QString::fromUtf8.
    auto f = [](std::initializer_list<const char *> l) {
        QStringList out;
        for (const char *s : l)
            out << QString::fromUtf8(s);
        return out;
    };

    // A leading '@' still yields Command; only a leading underscore makes an Event, as the next
    // row shows.
    QTest::newRow("reply") << "H2_8500.1>Ostrelle @GetPresentValue 12.5"
                           << f({"H2_8500.1", "H2_8500", "1", "Ostrelle", "Ostrelle", "", "@GetPresentValue", "12.5"})
                           << f({"12.5"}) << int(StarsMessage::Command);
    QTest::newRow("event") << "H2_8500.1>Ostrelle _ChangedValue 3.0"
                           << f({"H2_8500.1", "H2_8500", "1", "Ostrelle", "Ostrelle", "", "_ChangedValue", "3.0"})
                           << f({"3.0"}) << int(StarsMessage::Event);
    // Without '>' every field stays empty except arguments, which takes the whole line, and the
    // type is Unknown.
    QTest::newRow("no gt") << "hello there" << f({"", "", "", "", "", "", "", "hello there"}) << QStringList()
                           << int(StarsMessage::Unknown);
    // The sender is filled before the blank is looked for, yet arguments still takes the whole
    // line and the type is Unknown.
    QTest::newRow("no blank after gt") << "System>Ostrelle"
                                       << f({"System", "System", "", "", "", "", "", "System>Ostrelle"})
                                       << QStringList() << int(StarsMessage::Unknown);
    QTest::newRow("no arguments") << "A>B GetVersion" << f({"A", "A", "", "B", "B", "", "GetVersion", ""})
                                  << QStringList() << int(StarsMessage::Command);
    // Leading and trailing whitespace is dropped and runs of blanks and tabs shrink to one space,
    // so arguments is "1 2" and splits into two entries.
    QTest::newRow("whitespace simplified") << "  A>B   Set   1\t2  " << f({"A", "A", "", "B", "B", "", "Set", "1 2"})
                                           << f({"1", "2"}) << int(StarsMessage::Command);
    QTest::newRow("empty receiver") << "A> X" << f({"A", "A", "", "", "", "", "X", ""}) << QStringList()
                                    << int(StarsMessage::Command);
    // The node is the text before the first dot and the sub-name is the rest, so "a.b.c" gives "a"
    // and "b.c".
    QTest::newRow("dotted sub-name") << "a.b.c>d X" << f({"a.b.c", "a", "b.c", "d", "d", "", "X", ""})
                                     << QStringList() << int(StarsMessage::Command);
    QTest::newRow("receiver sub-name") << "A>B.2.x X" << f({"A", "A", "", "B.2.x", "B", "2.x", "X", ""})
                                       << QStringList() << int(StarsMessage::Command);
    // Only the first '>' separates sender from receiver; a later one stays in the arguments.
    QTest::newRow("gt in arguments") << "A>B Say x>y" << f({"A", "A", "", "B", "B", "", "Say", "x>y"})
                                     << f({"x>y"}) << int(StarsMessage::Command);
    // The sender is everything before '>', so a blank in it does not end the header.
    QTest::newRow("blank in sender") << "A B>C X" << f({"A B", "A B", "", "C", "C", "", "X", ""}) << QStringList()
                                     << int(StarsMessage::Command);
    QTest::newRow("underscore inside") << "A>B x_y" << f({"A", "A", "", "B", "B", "", "x_y", ""}) << QStringList()
                                       << int(StarsMessage::Command);
    // One underscore alone is enough for Event, while "x_y" above stays Command.
    QTest::newRow("lone underscore") << "A>B _" << f({"A", "A", "", "B", "B", "", "_", ""}) << QStringList()
                                     << int(StarsMessage::Event);
    // The trailing CR LF disappears through the same whitespace simplification.
    QTest::newRow("crlf") << "A>B @GetValue 1 2\r\n" << f({"A", "A", "", "B", "B", "", "@GetValue", "1 2"})
                          << f({"1", "2"}) << int(StarsMessage::Command);
    QTest::newRow("empty") << "" << f({"", "", "", "", "", "", "", ""}) << QStringList() << int(StarsMessage::Unknown);
    // The non-breaking space comes back as a plain space and also splits the arguments.
    QTest::newRow("latin and nbsp") << QString::fromUtf8("A>B Set \xc3\xa9\xc2\xa0x")
                                    << f({"A", "A", "", "B", "B", "", "Set", "\xc3\xa9 x"}) << f({"\xc3\xa9", "x"})
                                    << int(StarsMessage::Command);
}

void tst_StarsMessage::parse()
{
    QFETCH(QString, line);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, argumentList);
    QFETCH(int, type);

    StarsMessage m;
    m.parse(line);
    const QStringList got{m.from, m.fromNode, m.fromSub, m.to, m.toNode, m.toSub, m.command, m.arguments};
    QCOMPARE(got, fields);
    QCOMPARE(m.argumentList, argumentList);
    // The type is compared as int because the rows store the enum values as int.
    QCOMPARE(m.type, type);
}

void tst_StarsMessage::parseKeepsUnreachedFields()
{
    // parse assigns only what the line reaches: a reused record keeps the rest.
    StarsMessage m;
    m.parse(QStringLiteral("X.9>Y.8 @Cmd 1 2"));
    // This line has no sub-names and no arguments, so fromSub "9", toSub "8" and the arguments "1
    // 2" from the previous line survive.
    m.parse(QStringLiteral("P>Q Go"));
    QCOMPARE(m.from, QStringLiteral("P"));
    QCOMPARE(m.fromNode, QStringLiteral("P"));
    QCOMPARE(m.fromSub, QStringLiteral("9"));
    QCOMPARE(m.toSub, QStringLiteral("8"));
    QCOMPARE(m.command, QStringLiteral("Go"));
    QCOMPARE(m.arguments, QStringLiteral("1 2"));
    QCOMPARE(m.argumentList, (QStringList{"1", "2"}));

    // With no '>' only type and arguments are overwritten; command keeps "Go".
    m.parse(QStringLiteral("no separator"));
    QCOMPARE(m.type, int(StarsMessage::Unknown));
    QCOMPARE(m.arguments, QStringLiteral("no separator"));
    QCOMPARE(m.command, QStringLiteral("Go"));
}

// Builds main on a QCoreApplication, so the test runs without a GUI.
QTEST_GUILESS_MAIN(tst_StarsMessage)
#include "tst_starsmessage.moc"
