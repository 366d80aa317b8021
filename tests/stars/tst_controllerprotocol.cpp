// The controllers' language: how each line is worded, and how replies and events read, the short way
// for the common value line and the general way through a message alike.

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <cstring>

#include "controllerprotocol.h"
#include "starsmessage.h"

using namespace ControllerProtocol;

namespace {

// Parses one raw line into a StarsMessage, so rows can hand readValue and readReport their input
// as plain text.
StarsMessage message(const QString &line)
{
    StarsMessage m;
    m.parse(line);
    return m;
}

// Renders a Value as "<node> <PV|SV>[ event] <number>", the form of every expected string in this
// file, so two readings agree only when node, kind, event flag and number all match.
QString describe(const Value &v)
{
    // Seventeen significant digits write any double so that it reads back to the same bits, which
    // is why 12.7 shows as 12.699999999999999; a negative zero is spelled out here so that "-0"
    // and "0" read differently, and a NaN reading shows as "nan".
    const QString number = std::signbit(v.value) && v.value == 0.0 ? QStringLiteral("-0") : QString::number(v.value, 'g', 17);
    return QStringLiteral("%1 %2%3 %4").arg(v.node.toString(), QLatin1String(v.setting ? "SV" : "PV"),
                                            QLatin1String(v.event ? " event" : ""), number);
}

// What a line reads as the general way, or "none"; and the short way, or "not taken".
QString general(const QString &line)
{
    // The general way gets the line with its blanks collapsed, so the "not simplified" row still
    // reads; the short way below gets the bytes untouched.
    const StarsMessage m = message(line.simplified());
    Value v; // views m
    // readValue fails for lines that are no value at all, such as error replies and other replies,
    // and these describe as "none".
    return readValue(m, v) ? describe(v) : QStringLiteral("none");
}

QString shortWay(const QByteArray &line)
{
    QString scratch;
    Value v;
    // The raw bytes go in as Latin-1, one character per byte; a fresh scratch and Value on each
    // call keep the rows from sharing state, and a line the short way declines gives "not taken"
    // whatever the general way makes of it.
    return readValueLine(QLatin1String(line), scratch, v) ? describe(v) : QStringLiteral("not taken");
}

} // namespace

class tst_ControllerProtocol : public QObject
{
    Q_OBJECT

private slots:
    void wording_data();
    void wording();
    void requestWords();
    void valueLines_data();
    void valueLines();
    void shortWayReadsAsTheGeneralWay();
    void reports_data();
    void reports();
};

// Each row pairs the lines the protocol helpers build with the exact text expected on the wire;
// the lists are compared whole, so order and count matter as much as wording.
void tst_ControllerProtocol::wording_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected");

    // address turns the bare name into the name with its ".1" channel, as every line below shows.
    const QString h2 = address(QStringLiteral("H2_8500"));
    // Start-up sends four lines in this order: presence with the channel, the present-value and
    // setting-value queries, then automatic updates switched on with argument 1.
    QTest::newRow("start-up") << startupLines(h2)
                              << QStringList{"System flgon H2_8500.1", "H2_8500.1 GetPresentValue",
                                             "H2_8500.1 GetSettingValue", "H2_8500.1 SetAutoUpdate 1"};
    // presenceLine drops the channel from a full address and leaves a bare name as it is, unlike
    // the presence line sent at start-up.
    QTest::newRow("presence, bare name") << QStringList{presenceLine(h2), presenceLine(QStringLiteral("O2_b"))}
                                         << QStringList{"System flgon H2_8500", "System flgon O2_b"};
    QTest::newRow("refresh") << refreshLines(h2, false) << QStringList{"H2_8500.1 GetPresentValue"};
    QTest::newRow("refresh with SV") << refreshLines(h2, true)
                                     << QStringList{"H2_8500.1 GetPresentValue", "H2_8500.1 GetSettingValue"};
    // A set-point is followed by a setting-value query, so the controller's new value is read
    // back.
    QTest::newRow("run set-point") << setPointLines(h2, amount(10))
                                   << QStringList{"H2_8500.1 SetSettingValue 10", "H2_8500.1 GetSettingValue"};
    // amount writes up to ten digits after the point and no trailing zeros: 1/3 gives 0.3333333333
    // and 0.25 stays 0.25; -0.0 + 0.0 is +0.0 and gives "0".
    QTest::newRow("fraction, ten digits") << QStringList{amount(0.25), amount(1.0 / 3.0), amount(-0.0 + 0.0)}
                                          << QStringList{"0.25", "0.3333333333", "0"};
    // typedAmount always writes two decimals, rounding 0.126 up to 0.13, and writes a negative
    // zero without its sign.
    QTest::newRow("typed, hundredths") << QStringList{typedAmount(12.5), typedAmount(0.126), typedAmount(-0.0)}
                                       << QStringList{"12.50", "0.13", "0.00"};
    // line copies the argument as given, blanks and comma included, and still puts the separating
    // blank before an empty argument.
    QTest::newRow("argument as given") << QStringList{line(h2, Request::SetUpperLimit, QStringLiteral(" 1,5 x ")),
                                                      line(h2, Request::SetValveControl, QString())}
                                       << QStringList{"H2_8500.1 SetUpperLimit  1,5 x ", "H2_8500.1 SetValveControl "};
    // Automatic updates are switched on with "1" and off with "2", not "0".
    QTest::newRow("automatic updates") << QStringList{autoUpdateArgument(true), autoUpdateArgument(false)}
                                       << QStringList{"1", "2"};
    // One zero set-point line per node, in the order the nodes are given.
    QTest::newRow("safe state") << safeStateList({h2, QStringLiteral("O2_b.1")})
                                << QStringList{"H2_8500.1 SetSettingValue 0", "O2_b.1 SetSettingValue 0"};
    QTest::newRow("simulator's answers")
        << QStringList{reply(Request::GetPresentValue, QStringLiteral("12.5")), valueEvent(QStringLiteral("3"))}
        << QStringList{"@GetPresentValue 12.5", "_ChangedValue 3"};
}

void tst_ControllerProtocol::wording()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    QCOMPARE(lines, expected);
}

void tst_ControllerProtocol::requestWords()
{
    // Walks every Request below Other, so Other must stay the last enumerator; each has a word,
    // and request() turns that word back into the same value.
    for (int i = 0; i < int(Request::Other); ++i) {
        QVERIFY(!word(Request(i)).isEmpty());
        QCOMPARE(request(QString(word(Request(i)))), Request(i));
    }
    // Matching is exact: another case, an "@" or "_" prefix, a trailing blank or an empty string
    // all give Other.
    for (const char *other : {"", "getvalue", "@GetValue", "_ChangedValue", "GetValue "})
        QCOMPARE(request(QString::fromLatin1(other)), Request::Other);

    // The breaker's list reads back as the lines the session sends to close.
    QString node;
    // isSafeStateLine accepts the line safeStateList makes and hands back its node through the
    // pointer; the calls below pass no pointer at all.
    QVERIFY(isSafeStateLine(safeStateList({QStringLiteral("H2_8500.1")}).at(0), &node));
    QCOMPARE(node, QStringLiteral("H2_8500.1"));
    // Only that exact form counts: another spelling of zero, another value, another request, a
    // doubled blank or an extra word are all refused.
    for (const char *other : {"H2_8500.1 SetSettingValue 0.0", "H2_8500.1 SetSettingValue 5", "H2_8500.1 GetSettingValue 0",
                              "H2_8500.1  SetSettingValue 0", "H2_8500.1 SetSettingValue 0 x"})
        QVERIFY2(!isSafeStateLine(QString::fromLatin1(other)), other);
}

// The lines of a busy link take the short way; whatever it takes reads as the general way reads it, and
// what it leaves still reads the general way.
void tst_ControllerProtocol::valueLines_data()
{
    // Rows give raw bytes; "expected" is what the general way makes of them, and where "taken" is
    // set the short way must read them too, with the same result.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected"); // as the general way reads it
    QTest::addColumn<bool>("taken");       // by the short way

    // The node drops the sender's ".1" channel; a sender without one is kept as it is.
    QTest::newRow("present reply") << QByteArray("H2_8500.1>Ostrelle @GetPresentValue 12.5") << "H2_8500 PV 12.5" << true;
    QTest::newRow("event") << QByteArray("C3H6_8500.1>Ostrelle _ChangedValue 12.7") << "C3H6_8500 PV event 12.699999999999999" << true;
    QTest::newRow("set value") << QByteArray("O2_8500.1>Ostrelle @GetSettingValue 20") << "O2_8500 SV 20" << true;
    QTest::newRow("no channel") << QByteArray("He_8500>Ostrelle @GetPresentValue 0") << "He_8500 PV 0" << true;
    QTest::newRow("minus zero") << QByteArray("H2_8500.1>Ostrelle @GetPresentValue -0") << "H2_8500 PV -0" << true;
    QTest::newRow("leading zeros") << QByteArray("H2_8500.1>Ostrelle @GetPresentValue 007.50") << "H2_8500 PV 7.5" << true;
    QTest::newRow("exponent") << QByteArray("H2_8500.1>Ostrelle @GetPresentValue 1.234E+3") << "H2_8500 PV 1234" << true;
    // The smallest subnormal double and a 40-digit integer are still taken by the short way, and
    // round exactly as the general way rounds them.
    QTest::newRow("smallest") << QByteArray("H2_8500.1>Ostrelle @GetPresentValue 4.9e-324") << "H2_8500 PV 4.9406564584124654e-324" << true;
    QTest::newRow("long") << QByteArray("H2_8500.1>Ostrelle @GetPresentValue 1234567890123456789012345678901234567890")
                          << "H2_8500 PV 1.2345678901234568e+39" << true;
    // The sender is everything before the first ">", so a blank stays in the node and a second ">"
    // belongs to what follows.
    QTest::newRow("blank in sender") << QByteArray("H2 8500>Ostrelle @GetPresentValue 1") << "H2 8500 PV 1" << true;
    QTest::newRow("second gt") << QByteArray("H2_8500.1>Ostrelle>x @GetPresentValue 1") << "H2_8500 PV 1" << true;
    // Left to the general way, which reads them.
    QTest::newRow("plus") << QByteArray("H2_8500.1>Ostrelle @GetPresentValue +5") << "H2_8500 PV 5" << false;
    QTest::newRow("bare fraction") << QByteArray("H2_8500.1>Ostrelle @GetPresentValue .5") << "H2_8500 PV 0.5" << false;
    QTest::newRow("trailing point") << QByteArray("H2_8500.1>Ostrelle @GetPresentValue 5.") << "H2_8500 PV 5" << false;
    // A known reply whose value does not read as one finite double (out of range either way,
    // infinity, hex, a comma, a second word or nothing at all) reads as NaN rather than "none".
    QTest::newRow("too large") << QByteArray("H2_8500.1>Ostrelle @GetPresentValue 1e309") << "H2_8500 PV nan" << false;
    QTest::newRow("below the smallest") << QByteArray("H2_8500.1>Ostrelle @GetPresentValue 1e-400") << "H2_8500 PV nan" << false;
    QTest::newRow("infinity") << QByteArray("H2_8500.1>Ostrelle @GetPresentValue inf") << "H2_8500 PV nan" << false;
    QTest::newRow("hex") << QByteArray("H2_8500.1>Ostrelle @GetPresentValue 0x10") << "H2_8500 PV nan" << false;
    QTest::newRow("comma") << QByteArray("H2_8500.1>Ostrelle @GetPresentValue 1,5") << "H2_8500 PV nan" << false;
    QTest::newRow("two words") << QByteArray("H2_8500.1>Ostrelle @GetPresentValue 12.5 sccm") << "H2_8500 PV nan" << false;
    QTest::newRow("no value") << QByteArray("H2_8500.1>Ostrelle @GetPresentValue") << "H2_8500 PV nan" << false;
    // A reply whose value begins with "Er:" is an error and no value, even with nothing after it;
    // the same text in a _ChangedValue event is only a value that does not read.
    QTest::newRow("error") << QByteArray("H2_8500.1>Ostrelle @GetPresentValue Er: Busy") << "none" << false;
    QTest::newRow("error in one word") << QByteArray("H2_8500.1>Ostrelle @GetSettingValue Er:") << "none" << false;
    QTest::newRow("error event is no error") << QByteArray("H2_8500.1>Ostrelle _ChangedValue Er: x") << "H2_8500 PV event nan" << false;
    // Replies and events other than the three value words, and lines without ">", are no value
    // lines at all.
    QTest::newRow("other reply") << QByteArray("H2_8500.1>Ostrelle @GetValue 12.5") << "none" << false;
    QTest::newRow("other event") << QByteArray("H2_8500.1>Ostrelle _Flowing 1") << "none" << false;
    QTest::newRow("no gt") << QByteArray("H2_8500.1 @GetPresentValue 1") << "none" << false;
    // A byte above 0x7F or a control byte in the sender sends the line the general way, which
    // decodes it as UTF-8; a leading or doubled blank does the same.
    QTest::newRow("not ASCII") << QByteArray("H\xc3\xa9_8500.1>Ostrelle @GetPresentValue 1") << QString::fromUtf8("H\xc3\xa9_8500 PV 1") << false;
    QTest::newRow("control character") << QByteArray("H2\x01_8500.1>Ostrelle @GetPresentValue 1") << QString::fromLatin1("H2\x01_8500 PV 1") << false;
    QTest::newRow("not simplified") << QByteArray(" H2_8500.1>Ostrelle  @GetPresentValue 1") << "H2_8500 PV 1" << false;
}

void tst_ControllerProtocol::valueLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    QFETCH(bool, taken);

    // The general way gets the bytes decoded as UTF-8, the short way the raw bytes; where the
    // short way declines, only "not taken" is checked for it.
    QCOMPARE(general(QString::fromUtf8(line)), expected);
    QCOMPARE(shortWay(line), taken ? expected : QStringLiteral("not taken"));
}

// Lines made of the pieces that matter, with a seed printed to repeat a run: every line the short way
// takes reads the same the general way, and most value lines are taken.
void tst_ControllerProtocol::shortWayReadsAsTheGeneralWay()
{
    // The seed comes from the global generator and is printed first, so a failing run can be
    // repeated by seeding with that value here.
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);
    // Index 0 and 1 are sender pieces, 8 to 11 the four reply and event words, and 12 to 23 the
    // pieces of a number; the even branch below picks from these ranges by index.
    const char *const pieces[] = {"H2_8500", ".1", ".", ">", "Ostrelle", " ", " ", "  ", "@GetPresentValue",
                                  "@GetSettingValue", "_ChangedValue", "@GetValue", "-", "+", "0", "1", "7", "9",
                                  ".", "e", "E", "e-", "e+", "308", "400", "x", "Er:", "\t", "\xc3\xa9", "\x01"};
    // Whole numbers for well-formed lines, among them a negative zero, exponents and a 20-digit
    // integer.
    const char *const numbers[] = {"12.5", "-0", "0.000", "1e3", "4.5E-7", "99999999999999999999", "-3.25", "1"};
    int taken = 0;
    int valueLines = 0;
    for (int i = 0; i < 20000; ++i) {
        QByteArray line;
        // Even rounds build "<sender>.1>Ostrelle <word> <number>", with piece 0 or 1 as the
        // sender, so many of these lines are value lines of the common shape.
        if (i % 2 == 0) {
            // Well formed, so that many are taken.
            line = QByteArray(pieces[random.bounded(2)]) + pieces[1] + ">Ostrelle " + pieces[8 + random.bounded(4)]
                   + ' ' + numbers[random.bounded(int(std::size(numbers)))];
            // One well-formed line in four gets a number piece glued to its end, which may leave
            // it a value line or spoil it.
            if (random.bounded(4) == 0)
                line += pieces[12 + random.bounded(12)];
        } else {
            // Odd rounds join one to twelve pieces at random, tabs, high bytes and control bytes
            // among them, so they probe what the short way must decline.
            const int count = 1 + random.bounded(12);
            for (int k = 0; k < count; ++k)
                line += pieces[random.bounded(int(std::size(pieces)))];
        }
        const QString expected = general(QString::fromUtf8(line));
        const QString read = shortWay(line);
        // A value line is any line the general way reads, NaN values included.
        if (expected != QLatin1String("none"))
            ++valueLines;
        // Lines the short way declines are left to the general way and are not compared.
        if (read == QLatin1String("not taken"))
            continue;
        ++taken;
        QVERIFY2(read == expected, qPrintable(QStringLiteral("%1: the short way %2, the general way %3")
                                                   .arg(QString::fromUtf8(line), read, expected)));
    }
    // The short way must take more than half of the lines the general way reads; the message
    // prints both counts.
    QVERIFY2(taken > valueLines / 2, qPrintable(QStringLiteral("%1 of %2 value lines taken").arg(taken).arg(valueLines)));
}

void tst_ControllerProtocol::reports_data()
{
    // Columns: the Report kind and request as ints, the sender node, the text from "Er:" or "Ok:"
    // on, and the node named as down.
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("request");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("downNode");

    const int none = int(Report::Kind::None);
    const int answer = int(Report::Kind::SetPointAnswer);
    const int error = int(Report::Kind::Error);
    // "Ok:" to a set-point is the only answer kind here; the node drops its channel.
    QTest::newRow("set-point taken") << "H2_8500.1>Ostrelle @SetSettingValue Ok:" << answer
                                     << int(Request::SetSettingValue) << "H2_8500" << "Ok:" << "";
    QTest::newRow("set-point refused") << "H2_8500.1>Ostrelle @SetSettingValue Er: Bad value -1" << error
                                       << int(Request::SetSettingValue) << "H2_8500" << "Er: Bad value -1" << "";
    // The error text starts at "Er:", so any words before it, like the "5" here, are left out;
    // "<node> is down." names the down node without its channel.
    QTest::newRow("server: is down") << "System>Ostrelle @SetSettingValue 5 Er: H2_8500 is down." << error
                                     << int(Request::SetSettingValue) << "System" << "Er: H2_8500 is down." << "H2_8500";
    QTest::newRow("is down with channel") << "System>Ostrelle @GetValue Er: O2_b.1 is down." << error
                                          << int(Request::GetValue) << "System" << "Er: O2_b.1 is down." << "O2_b";
    QTest::newRow("query error") << "CO_8500.1>Ostrelle @GetSettingValue Er: Busy." << error
                                 << int(Request::GetSettingValue) << "CO_8500" << "Er: Busy." << "";
    // A reply to a request outside the list still reports its error, with Other as its request.
    QTest::newRow("breaker's everyday error") << "breaker>Ostrelle @listlog Ostrelle Er: No list." << error
                                              << int(Request::Other) << "breaker" << "Er: No list." << "";
    // An answer that is neither a set-point answer nor an error is None yet keeps its request and
    // node; events and incoming requests leave both empty.
    QTest::newRow("other answer") << "H2_8500.1>Ostrelle @SetAutoUpdate Ok:" << none << int(Request::SetAutoUpdate)
                                  << "H2_8500" << "" << "";
    QTest::newRow("event") << "H2_8500>Ostrelle _Disconnected" << none << int(Request::Other) << "" << "" << "";
    QTest::newRow("request") << "term2>Ostrelle GetSettingValue" << none << int(Request::Other) << "" << "" << "";
}

void tst_ControllerProtocol::reports()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(int, request);
    QFETCH(QString, node);
    QFETCH(QString, text);
    QFETCH(QString, downNode);

    // readReport takes the parsed message; isDown must agree with whether a down node was found.
    const Report r = readReport(message(line));
    QCOMPARE(int(r.kind), kind);
    QCOMPARE(int(r.request), request);
    QCOMPARE(r.node, node);
    QCOMPARE(r.text, text);
    QCOMPARE(r.downNode, downNode);
    QCOMPARE(r.isDown(), !downNode.isEmpty());
}

QTEST_GUILESS_MAIN(tst_ControllerProtocol)
#include "tst_controllerprotocol.moc"
