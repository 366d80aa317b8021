// Long streams of controller values and other lines from the STARS simulator, through a real socket, into
// the program as Core wires it. Every line must be carried by the client's signals once, in its own way and
// in the order sent; every value must reach its own panel field and no other, and each field must end up
// showing the last value sent for it.
//
// - longStreamInRandomChunks: the stream cut at random places, the client reading after every piece.
// - floodWithRepliesAndUnknownNodes: the stream written as fast as the server takes it, with the server's
//   own replies to the panels' requests and events of nodes that are no panel's in between.
//
// OSTRELLE_SOAK_LINES sets the number of lines (default 50000); OSTRELLE_SOAK_SEED repeats a run's cuts and
// lines (the seed is printed at the start).

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <iterator>

#include "files.h"
#include "core.h"
#include "kofloc8500.h"
#include "mainwindow.h"
#include "scriptclient.h"
#include "simfixture.h"
#include "simulatedflowcontroller.h"
#include "stars.h"
#include "starssimulator.h"

namespace {

const QStringList testKeys = {"s0-11aa", "s1-22bb", "s2-33cc"};
const char *const panelNames[] = {"H2", "NO", "CO", "C3H6", "O2", "He"};
constexpr int panelCount = 6;
// Nodes that are no panel's, indexed after the six panels' nodes.
const char *const otherNodes[] = {"h2_8500", "Xe_8500", "H2_8500x", "Ar_8500"};

// What one signal of the client carried: which signal, the sender's node and the value in the arguments.
enum Signal : quint8 { PresentReply, PresentEvent, SettingReply, StarsUnknown, QStarsUnknown, Hello, IsBusy, Help };
const char *const signalNames[] = {"updatePresentValue/reply", "updatePresentValue/event", "updateSettingValue",
                                   "AskUnknownCommand", "askUnknownCommand", "askHello", "askIsBusy", "askHelp"};

struct Delivery
{
    Signal signal;
    qint8 node; // 0-5 a panel's node, 6 and up otherNodes, -1 any other
    double value;

    bool operator==(const Delivery &o) const { return signal == o.signal && node == o.node && value == o.value; }
};

int nodeIndex(const QString &fromNode)
{
    for (int p = 0; p < panelCount; ++p) {
        if (fromNode == QLatin1String(panelNames[p]) + QLatin1String("_8500"))
            return p;
    }
    for (int i = 0; i < int(std::size(otherNodes)); ++i) {
        if (fromNode == QLatin1String(otherNodes[i]))
            return panelCount + i;
    }
    return -1;
}

QString describe(const Delivery &d)
{
    QString node = QStringLiteral("-");
    if (d.node >= panelCount)
        node = QLatin1String(otherNodes[d.node - panelCount]);
    else if (d.node >= 0)
        node = QLatin1String(panelNames[d.node]) + QLatin1String("_8500");
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(signalNames[d.signal]), node).arg(d.value);
}

// The PV (0) or SV (1) field a delivery feeds, or -1.
int fieldOf(const Delivery &d)
{
    if (d.node < 0 || d.node >= panelCount)
        return -1;
    return d.signal == SettingReply ? 1 : (d.signal == PresentReply || d.signal == PresentEvent) ? 0 : -1;
}

// "HandleEvent" on the debug output is the only trace an event that no signal carries leaves.
qint64 handleEventMessages = 0;
QtMessageHandler previousHandler = nullptr;

void countingHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg) {
        if (text == QLatin1String("HandleEvent"))
            ++handleEventMessages;
        return; // a million lines of client chatter would drown the test's own output
    }
    previousHandler(type, context, text);
}

struct Stream
{
    QByteArray bytes;
    QVector<Delivery> expected;
    qint64 handleEvents = 0;
    qint64 lines = 0;
};

// Values go up by 7 within 1000..9999 for each panel field, so two values in a row always differ.
class ValueSource
{
public:
    int next(int panel, int field)
    {
        int &k = counter[panel][field];
        ++k;
        return 1000 + (k * 7 + panel * 1111 + field * 500) % 9000;
    }

private:
    int counter[panelCount][2] = {};
};

// The same number as the controller might write it; all read back as the same double.
QByteArray spell(int value, QRandomGenerator &rng)
{
    const QByteArray n = QByteArray::number(value);
    switch (rng.bounded(5)) {
    case 0:
        return n + ".0";
    case 1:
        return '+' + n;
    case 2:
        return QByteArray::number(value / 1000.0, 'g', 4) + "e3";
    case 3:
        return n + ".000";
    default:
        return n;
    }
}

// Blanks the line end and words may come with; parsing simplifies them away.
QByteArray lineEnd(QRandomGenerator &rng)
{
    switch (rng.bounded(20)) {
    case 0:
        return "\r\n";
    case 1:
        return " \t\n";
    default:
        return "\n";
    }
}

// How often each kind of line comes, in percent: values of the panels' own nodes, lines that reach no
// panel, and the rest (other replies, other events, unknown lines, hello, empty lines).
struct Mix
{
    int values;
    int otherNodes;
};

Stream makeStream(qint64 lines, QRandomGenerator &rng, Mix mix)
{
    Stream s;
    ValueSource values;
    s.bytes.reserve(int(lines * 48));
    s.expected.reserve(int(lines));
    const QByteArray subs[] = {".1", ".1", ".1", ".2", ""};
    for (qint64 i = 0; i < lines; ++i) {
        const int kind = rng.bounded(100);
        const int panel = rng.bounded(panelCount);
        const QByteArray node = QByteArray(panelNames[panel]) + "_8500";
        const QByteArray sender = node + subs[rng.bounded(5)];
        const QByteArray sep = rng.bounded(30) == 0 ? QByteArray("\t ") : QByteArray(" ");
        QByteArray line;
        if (kind < mix.values) {
            const int which = rng.bounded(100);
            if (which < 34) {
                const int v = values.next(panel, 0);
                line = sender + ">Ostrelle" + sep + "@GetPresentValue" + sep + spell(v, rng);
                s.expected.append({PresentReply, qint8(panel), double(v)});
            } else if (which < 68) {
                const int v = values.next(panel, 0);
                line = sender + ">Ostrelle" + sep + "_ChangedValue" + sep + spell(v, rng);
                s.expected.append({PresentEvent, qint8(panel), double(v)});
                ++s.handleEvents;
            } else {
                const int v = values.next(panel, 1);
                line = sender + ">Ostrelle" + sep + "@GetSettingValue" + sep + spell(v, rng);
                s.expected.append({SettingReply, qint8(panel), double(v)});
            }
        } else if (kind < mix.values + mix.otherNodes) {
            // The client passes a value on whoever sent it; the window drops it. An event of a node
            // that is no panel's and carries no value only leaves the debug text.
            switch (rng.bounded(5)) {
            case 0:
                line = "h2_8500.1>Ostrelle @GetPresentValue 1.5";
                s.expected.append({PresentReply, qint8(panelCount + 0), 1.5});
                break;
            case 1:
                line = "Xe_8500.1>Ostrelle @GetSettingValue 2.5";
                s.expected.append({SettingReply, qint8(panelCount + 1), 2.5});
                break;
            case 2:
                line = "H2_8500x.1>Ostrelle _ChangedValue 3.5";
                s.expected.append({PresentEvent, qint8(panelCount + 2), 3.5});
                ++s.handleEvents;
                break;
            case 3:
                line = "Ar_8500.2>Ostrelle _ChangedValue 4.5";
                s.expected.append({PresentEvent, qint8(panelCount + 3), 4.5});
                ++s.handleEvents;
                break;
            default:
                line = "Ar_8500>Ostrelle _ChangedMode 1";
                ++s.handleEvents;
                break;
            }
        } else {
            switch (rng.bounded(8)) {
            case 0:
                line = sender + ">Ostrelle @GetValue 3.5";
                s.expected.append({StarsUnknown, qint8(panel), 3.5});
                break;
            case 1:
                line = sender + ">Ostrelle @SetAutoUpdate Ok:";
                s.expected.append({StarsUnknown, qint8(panel), 0});
                break;
            case 2:
                line = sender + ">Ostrelle _ChangedMode 1";
                ++s.handleEvents;
                break;
            case 3:
                line = "System>Ostrelle @flgon Ok:";
                s.expected.append({StarsUnknown, -1, 0});
                break;
            case 4:
                line = "a line without a separator";
                s.expected.append({QStarsUnknown, -1, 0});
                break;
            case 5:
                line = "term2>Ostrelle hello";
                s.expected.append({Hello, -1, 0});
                break;
            default:
                // Empty once simplified: read and skipped, nothing dispatched.
                line = rng.bounded(2) ? "" : " \t ";
                break;
            }
        }
        s.bytes += line + lineEnd(rng);
        ++s.lines;
    }
    s.expected.append({IsBusy, -1, 0}); // the end line, sent on its own
    return s;
}

// The last line says the stream is over; TCP keeps the order, so everything before it has been dispatched
// once it has. It comes in one piece with an empty line before it: a reader that stopped at an empty line
// would leave it unread, with no more data to come that could wake it.
const QByteArray streamEnd = "\nSoak>Ostrelle IsBusy\n";

// Chunk sizes from a single byte, which cuts inside words and line ends, to several kilobytes, which
// carry hundreds of lines in one notification.
int chunkSize(QRandomGenerator &rng)
{
    switch (rng.bounded(4)) {
    case 0:
        return 1 + rng.bounded(8);
    case 1:
        return 9 + rng.bounded(120);
    default:
        return 129 + rng.bounded(4000);
    }
}

qint64 soakLines()
{
    bool ok = false;
    const qint64 lines = qEnvironmentVariableIntValue("OSTRELLE_SOAK_LINES", &ok);
    return ok && lines > 0 ? lines : 50000;
}

quint32 soakSeed()
{
    bool ok = false;
    const quint32 seed = quint32(qEnvironmentVariableIntValue("OSTRELLE_SOAK_SEED", &ok));
    return ok ? seed : QRandomGenerator::global()->generate();
}

// What the client's signals carried, in order, and what each panel field showed, with when.
class Recorder : public QObject
{
public:
    Recorder(Stars *stars, MainWindow *window)
    {
        connect(stars, &Stars::valueReported, this, [this](const ControllerProtocol::Value &v) {
            carried.append({v.setting ? SettingReply : v.event ? PresentEvent : PresentReply,
                            qint8(nodeIndex(v.node.toString())), v.value});
        });
        connect(stars, &Stars::AskUnknownCommand, this, [this](const StarsMessage &m) { add(StarsUnknown, m); });
        connect(stars, &QStars::askUnknownCommand, this, [this](const StarsMessage &m) { add(QStarsUnknown, m); });
        connect(stars, &QStars::askHello, this, [this](const StarsMessage &m) { add(Hello, m); });
        connect(stars, &QStars::askIsBusy, this, [this](const StarsMessage &m) { add(IsBusy, m); });
        connect(stars, &QStars::askHelp, this, [this](const StarsMessage &m) { add(Help, m); });
        for (int p = 0; p < panelCount; ++p) {
            auto *panel = window->findChild<Kofloc8500 *>(QLatin1String(panelNames[p]));
            for (int f = 0; f < 2; ++f) {
                edit[p][f] = panel->findChild<QLineEdit *>(f == 0 ? QStringLiteral("PV") : QStringLiteral("SV"));
                connect(edit[p][f], &QLineEdit::textChanged, this, [this, p, f](const QString &text) {
                    shown[p][f].append({clock.nsecsElapsed(), text});
                });
            }
        }
        clock.start();
    }

    // Forgets what came so far; the start-up lines are not part of a stream.
    void clear()
    {
        carried.clear();
        for (auto &panel : shown) {
            for (auto &field : panel)
                field.clear();
        }
    }

    bool sawEnd() const { return !carried.isEmpty() && carried.constLast().signal == IsBusy; }

    QVector<Delivery> carried;
    QVector<QPair<qint64, QString>> shown[panelCount][2];
    QLineEdit *edit[panelCount][2] = {};

private:
    void add(Signal signal, const StarsMessage &m)
    {
        carried.append({signal, qint8(nodeIndex(m.fromNode)), m.arguments.toDouble()});
    }

    QElapsedTimer clock;
};

QString fieldName(int panel, int field)
{
    return QLatin1String(panelNames[panel]) + (field == 0 ? QLatin1String(" PV") : QLatin1String(" SV"));
}

// The values carried for each field, in order.
void valuesByField(const QVector<Delivery> &carried, QVector<double> (&out)[panelCount][2])
{
    for (const Delivery &d : carried) {
        const int f = fieldOf(d);
        if (f >= 0)
            out[d.node][f].append(d.value);
    }
}

// Each field showed only values carried for it, in their order, no two within one frame, and ends with
// the last one; a field that was sent values showed at least one.
void checkFields(const Recorder &r, const QVector<Delivery> &carried)
{
    QVector<double> values[panelCount][2];
    valuesByField(carried, values);
    for (int p = 0; p < panelCount; ++p) {
        for (int f = 0; f < 2; ++f) {
            const QString where = fieldName(p, f);
            const QVector<QPair<qint64, QString>> &shown = r.shown[p][f];
            const QVector<double> &sent = values[p][f];
            int at = 0;
            for (const auto &s : shown) {
                while (at < sent.size() && QString::number(sent.at(at), 'g', 4) != s.second)
                    ++at;
                QVERIFY2(at < sent.size(), qPrintable(QStringLiteral("%1 showed %2, which was not sent for it, or "
                                                                     "not in this order").arg(where, s.second)));
                ++at;
            }
            for (int i = 1; i < shown.size(); ++i) {
                const qint64 gapNs = shown.at(i).first - shown.at(i - 1).first;
                QVERIFY2(gapNs >= (Kofloc8500::frameMilliseconds - 1) * 1000000LL,
                         qPrintable(QStringLiteral("%1 changed twice within %2 ms").arg(where).arg(gapNs / 1e6)));
            }
            if (sent.isEmpty())
                continue;
            QVERIFY2(!shown.isEmpty(), qPrintable(where + QStringLiteral(" showed none of its values")));
            const QString last = QString::number(sent.constLast(), 'g', 4);
            QVERIFY2(r.edit[p][f]->text() == last,
                     qPrintable(QStringLiteral("%1 shows %2, last sent %3").arg(where, r.edit[p][f]->text(), last)));
        }
    }
}

// The nodes whose requests the stream carries ("term2>Ostrelle hello", "Soak>Ostrelle IsBusy"), logged in;
// an empty list when one could not log in.
std::vector<std::unique_ptr<ScriptClient>> logInAskers(StarsSimulator &sim, const QStringList &keys)
{
    std::vector<std::unique_ptr<ScriptClient>> out;
    for (const QString &node : {QStringLiteral("term2"), QStringLiteral("Soak")}) {
        sim.setKeys(node, keys);
        out.push_back(std::make_unique<ScriptClient>(node, keys));
        if (!out.back()->login(sim.serverPort()))
            return {};
    }
    return out;
}

// The same deliveries in the same order; the first difference says where.
void checkCarried(const QVector<Delivery> &carried, const QVector<Delivery> &expected)
{
    const int common = int(qMin(carried.size(), expected.size()));
    for (int i = 0; i < common; ++i) {
        QVERIFY2(carried.at(i) == expected.at(i),
                 qPrintable(QStringLiteral("delivery %1 of %2: carried %3, sent %4")
                                .arg(i).arg(expected.size()).arg(describe(carried.at(i)), describe(expected.at(i)))));
    }
    QVERIFY2(carried.size() == expected.size(),
             qPrintable(QStringLiteral("%1 deliveries, %2 sent").arg(carried.size()).arg(expected.size())));
}

} // namespace

class tst_Soak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void longStreamInRandomChunks();
    void floodWithRepliesAndUnknownNodes();

private:
    QTemporaryDir dir;
};

void tst_Soak::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(writeKeyFile(dir.filePath(QStringLiteral("Ostrelle.key")), testKeys));
    previousHandler = qInstallMessageHandler(countingHandler);
    // "HandleEvent" is a debug text of the client's category, off unless turned on.
    QLoggingCategory::setFilterRules(QStringLiteral("ostrelle.stars.debug=true"));
}

void tst_Soak::cleanupTestCase()
{
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previousHandler);
}

void tst_Soak::longStreamInRandomChunks()
{
    const qint64 lineCount = soakLines();
    const quint32 seed = soakSeed();
    qInfo("soak: %lld lines, seed %u (OSTRELLE_SOAK_SEED=%u repeats this run)", lineCount, seed, seed);
    QRandomGenerator rng(seed);

    StarsSimulator sim;
    sim.setKeys(QStringLiteral("Ostrelle"), testKeys);
    QVERIFY2(sim.listen(QHostAddress::LocalHost, 0), qPrintable(sim.errorString()));
    QSignalSpy received(&sim, &StarsSimulator::lineReceived);

    // Core never deletes what it made (both live until the process ends); the test cleans up.
    Core *core = new Core(sim.serverPort(), dir.filePath(QStringLiteral("Ostrelle.key")));
    const auto cleanup = qScopeGuard([core] {
        delete core->mainWindow;
        delete core->stars;
        delete core;
    });
    Recorder recorder(core->stars, core->mainWindow);

    // Start-up: 24 lines from the panels, six presence subscriptions, and the simulator's answers to
    // them. A line of our own marks the end of those answers; the record starts after it.
    QTRY_COMPARE(received.count(), 30);
    // Ostrelle answers the requests of the stream; their senders are logged in, so the answers reach
    // them and no "is down" comes back into the stream being written.
    const auto askers = logInAskers(sim, testKeys);
    QVERIFY(askers.size() == 2);
    QVERIFY(sim.writeRaw(QStringLiteral("Ostrelle"), "Soak>Ostrelle IsBusy\n"));
    QTRY_VERIFY(recorder.sawEnd());
    for (int p = 0; p < panelCount; ++p) {
        for (int f = 0; f < 2; ++f)
            QTRY_COMPARE(recorder.edit[p][f]->text(), QStringLiteral("0"));
    }
    recorder.clear();
    handleEventMessages = 0;

    const Stream stream = makeStream(lineCount, rng, {88, 4});

    QElapsedTimer clock;
    clock.start();
    qint64 chunks = 0;
    for (int pos = 0; pos < stream.bytes.size(); ++chunks) {
        const int n = qMin(chunkSize(rng), stream.bytes.size() - pos);
        QVERIFY(sim.writeRaw(QStringLiteral("Ostrelle"), stream.bytes.mid(pos, n)));
        pos += n;
        // Let the client read what has arrived before the next piece, so the cuts reach it as cuts.
        QCoreApplication::processEvents();
    }
    QVERIFY(sim.writeRaw(QStringLiteral("Ostrelle"), streamEnd));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.sawEnd(), 20000);
    const qint64 ms = clock.elapsed();
    qInfo("soak: %lld lines in %lld chunks, %lld ms, %.0f lines/s", stream.lines, chunks, ms,
          ms > 0 ? stream.lines * 1000.0 / ms : 0.0);

    // Nothing lost, nothing twice, nothing in the wrong signal or out of order.
    checkCarried(recorder.carried, stream.expected);
    QCOMPARE(handleEventMessages, stream.handleEvents);

    // The newest value of each field is on show within a frame of the end.
    for (Kofloc8500 *panel : core->mainWindow->findChildren<Kofloc8500 *>()) {
        auto *frame = panel->findChild<QTimer *>(QStringLiteral("frameTimer"));
        QTRY_VERIFY(!frame->isActive());
    }
    checkFields(recorder, recorder.carried);

    // Beyond its 30 start-up lines the client answered only the requests, each once and in its node's
    // words (a keep-alive on a slow machine is no answer), and the link outlived the stream.
    int hellos = 0;
    for (const Delivery &d : stream.expected)
        hellos += d.signal == Hello;
    // Counted as the simulator receives them: on a loaded machine the last answers may still be on
    // their way when the stream has been read.
    int answers = 0;
    int helloAnswers = 0;
    int busyAnswers = 0;
    auto count = [&] {
        answers = helloAnswers = busyAnswers = 0;
        for (const QList<QVariant> &args : qAsConst(received)) {
            const QString line = args.at(1).toString();
            helloAnswers += line == QLatin1String("Ostrelle>term2 @hello nice to meet you.");
            busyAnswers += line == QLatin1String("Ostrelle>Soak @IsBusy 0");
            answers += line != QLatin1String("System hello");
        }
        return helloAnswers == hellos && busyAnswers == 2;
    };
    QTRY_VERIFY_WITH_TIMEOUT(count(), 10000);
    QCOMPARE(helloAnswers, hellos);
    QCOMPARE(busyAnswers, 2);
    QCOMPARE(answers, 30 + hellos + 2);
    QCOMPARE(sim.connectedNodes(), QStringList({QStringLiteral("Ostrelle"), QStringLiteral("Soak"), QStringLiteral("term2")}));
}

void tst_Soak::floodWithRepliesAndUnknownNodes()
{
    const qint64 lineCount = soakLines();
    const quint32 seed = soakSeed();
    qInfo("flood: %lld lines, seed %u (OSTRELLE_SOAK_SEED=%u repeats this run)", lineCount, seed, seed);
    QRandomGenerator rng(seed);

    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    // The flood waits in the simulator's output; a client that owes it that much would otherwise be
    // dropped as one that stopped reading when the next reply is sent.
    fixture.sim()->setMaxPendingOutput(qint64(1) << 40);
    // A set value no line of the flood carries, so the simulator's replies can be told apart.
    const double simulatorSetting = 77.5;
    for (const QString &node : StarsSimulator::flowControllerNodes()) {
        fixture.sim()->flowController(node)->handleCommand(QStringLiteral("SetSettingValue"),
                                                           QString::number(simulatorSetting));
    }
    const auto app = startCore(fixture);
    MainWindow *window = app->window();
    Stars *stars = app->core->stars;
    Recorder recorder(stars, window);

    QTRY_COMPARE(fixture.lines().size(), 30);
    const auto askers = logInAskers(*fixture.sim(), SimFixture::keys);
    QVERIFY(askers.size() == 2);
    QVERIFY(fixture.sim()->writeRaw(QStringLiteral("Ostrelle"), "Soak>Ostrelle IsBusy\n"));
    QTRY_VERIFY(recorder.sawEnd());
    for (int p = 0; p < panelCount; ++p) {
        for (int f = 0; f < 2; ++f)
            QTRY_COMPARE(recorder.edit[p][f]->text(), QStringLiteral("77.5"));
    }
    recorder.clear();
    fixture.clearReceived();
    handleEventMessages = 0;

    const Stream stream = makeStream(lineCount, rng, {80, 12});

    // The flood goes out in pieces of up to 256 KiB, as fast as the simulator takes them; the client reads
    // whenever the event loop lets it. Between pieces a panel asks for its set value, and the simulator's
    // reply joins the flood wherever it comes; as from a real server, between two lines, as each piece
    // ends with a line.
    QElapsedTimer clock;
    clock.start();
    int requests = 0;
    for (int pos = 0; pos < stream.bytes.size();) {
        const int lineEnd = stream.bytes.indexOf('\n', qMin(pos + 1024 + int(rng.bounded(256 * 1024)),
                                                             stream.bytes.size() - 1));
        const int n = (lineEnd < 0 ? stream.bytes.size() : lineEnd + 1) - pos;
        QVERIFY(fixture.sim()->writeRaw(QStringLiteral("Ostrelle"), stream.bytes.mid(pos, n)));
        pos += n;
        window->findChild<Kofloc8500 *>(QLatin1String(panelNames[rng.bounded(panelCount)]))->getSettingValue();
        ++requests;
        QCoreApplication::processEvents();
    }
    // Every request has been answered before the end line is written behind the answers.
    QTRY_COMPARE(fixture.linesWith(QStringLiteral("GetSettingValue")).size(), requests);
    QCoreApplication::processEvents();
    QVERIFY(fixture.sim()->writeRaw(QStringLiteral("Ostrelle"), streamEnd));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.sawEnd(), 20000);
    const qint64 ms = clock.elapsed();
    qInfo("flood: %lld lines and %d replies, %lld ms, %.0f lines/s", stream.lines, requests, ms,
          ms > 0 ? stream.lines * 1000.0 / ms : 0.0);

    // The simulator's replies, each to the panel that asked, and the flood in its order around them.
    QVector<Delivery> flood;
    int replies = 0;
    QStringList asked;
    for (const QString &line : fixture.linesWith(QStringLiteral("GetSettingValue")))
        asked << line.section(QLatin1Char('_'), 0, 0);
    QStringList answered;
    for (const Delivery &d : qAsConst(recorder.carried)) {
        if (d.signal == SettingReply && d.value == simulatorSetting) {
            QVERIFY2(d.node >= 0 && d.node < panelCount, qPrintable(describe(d)));
            answered << QLatin1String(panelNames[d.node]);
            ++replies;
        } else {
            flood.append(d);
        }
    }
    QCOMPARE(replies, requests);
    QCOMPARE(answered, asked);
    checkCarried(flood, stream.expected);
    QCOMPARE(handleEventMessages, stream.handleEvents);

    // Nothing of a node that is no panel's reached a field: its values are not among any field's texts.
    for (int p = 0; p < panelCount; ++p) {
        for (int f = 0; f < 2; ++f) {
            for (const auto &s : recorder.shown[p][f]) {
                QVERIFY2(!QStringList({"1.5", "2.5", "3.5", "4.5"}).contains(s.second),
                         qPrintable(QStringLiteral("%1 showed %2").arg(fieldName(p, f), s.second)));
            }
        }
    }

    for (Kofloc8500 *panel : window->findChildren<Kofloc8500 *>()) {
        auto *frame = panel->findChild<QTimer *>(QStringLiteral("frameTimer"));
        QTRY_VERIFY(!frame->isActive());
    }
    checkFields(recorder, recorder.carried);
    // A flood is shown a frame at a time, not a value at a time.
    for (int p = 0; p < panelCount; ++p) {
        QVERIFY2(recorder.shown[p][0].size() <= ms / Kofloc8500::frameMilliseconds + 2,
                 qPrintable(QStringLiteral("%1 changed %2 times in %3 ms")
                                .arg(fieldName(p, 0)).arg(recorder.shown[p][0].size()).arg(ms)));
    }
    QCOMPARE(fixture.sim()->connectedNodes(),
             QStringList({QStringLiteral("Ostrelle"), QStringLiteral("Soak"), QStringLiteral("term2")}));
}

QTEST_MAIN(tst_Soak)
#include "tst_soak.moc"
