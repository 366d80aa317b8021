// A long stream of controller values and other lines from the STARS simulator, through a real socket, cut at
// random places, into the program as Core wires it. Every line must be dispatched once, in its own way, and
// every value must reach its own panel and no other.
//
// OSTRELLE_SOAK_LINES sets the number of lines (default 50000); OSTRELLE_SOAK_SEED repeats a run's cuts and
// lines (the seed is printed at the start).

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "core.h"
#include "kofloc8500.h"
#include "mainwindow.h"
#include "stars.h"
#include "starssimulator.h"

namespace {

const QStringList testKeys = {"s0-11aa", "s1-22bb", "s2-33cc"};
const char *const panelNames[] = {"H2", "NO", "CO", "C3H6", "O2", "He"};
constexpr int panelCount = 6;

// Counts of what came out of the client and the window, by kind. The keys name the signal and, for the
// value signals, the record's type, so a reply and an event that both end in updatePresentValue are told
// apart.
using Tally = QMap<QString, qint64>;

QString describe(const Tally &t)
{
    QStringList parts;
    for (auto it = t.cbegin(); it != t.cend(); ++it)
        parts << it.key() + QLatin1Char('=') + QString::number(it.value());
    return parts.join(QLatin1Char(' '));
}

// "HandleEvent" on the debug output is the only trace a dropped event leaves; every event writes it.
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
    Tally expected;
    QString expectedText[panelCount][2]; // [panel][0 = PV, 1 = SV]
    qint64 updates[panelCount][2] = {};
    qint64 lines = 0;
};

// Values go up by 7 within 1000..9999 for each panel field, so two values in a row always differ and
// every routed value changes the field's text: counting text changes counts deliveries.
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

Stream makeStream(qint64 lines, QRandomGenerator &rng)
{
    Stream s;
    ValueSource values;
    s.bytes.reserve(int(lines * 48));
    const QByteArray subs[] = {".1", ".1", ".1", ".2", ""};
    for (qint64 i = 0; i < lines; ++i) {
        const int kind = rng.bounded(100);
        const int panel = rng.bounded(panelCount);
        const QByteArray node = QByteArray(panelNames[panel]) + "_8500";
        const QByteArray sender = node + subs[rng.bounded(5)];
        const QByteArray sep = rng.bounded(30) == 0 ? QByteArray("\t ") : QByteArray(" ");
        QByteArray line;
        if (kind < 30) {
            const int v = values.next(panel, 0);
            line = sender + ">Ostrelle" + sep + "@GetPresentValue" + sep + spell(v, rng);
            s.expectedText[panel][0] = QString::number(v);
            ++s.updates[panel][0];
            ++s.expected[QStringLiteral("updatePresentValue/command")];
        } else if (kind < 60) {
            const int v = values.next(panel, 0);
            line = sender + ">Ostrelle" + sep + "_ChangedValue" + sep + spell(v, rng);
            s.expectedText[panel][0] = QString::number(v);
            ++s.updates[panel][0];
            ++s.expected[QStringLiteral("updatePresentValue/event")];
            ++s.expected[QStringLiteral("HandleEvent")];
        } else if (kind < 88) {
            const int v = values.next(panel, 1);
            line = sender + ">Ostrelle" + sep + "@GetSettingValue" + sep + spell(v, rng);
            s.expectedText[panel][1] = QString::number(v);
            ++s.updates[panel][1];
            ++s.expected[QStringLiteral("updateSettingValue/command")];
        } else if (kind < 90) {
            // A node that is no panel's: the client passes the value on, the window drops it.
            line = (rng.bounded(2) ? "h2_8500.1" : "Xe_8500.1") + QByteArray(">Ostrelle @GetPresentValue 1.5");
            ++s.expected[QStringLiteral("updatePresentValue/command")];
        } else if (kind < 91) {
            line = "H2_8500x.1>Ostrelle _ChangedValue 2.5";
            ++s.expected[QStringLiteral("updatePresentValue/event")];
            ++s.expected[QStringLiteral("HandleEvent")];
        } else if (kind < 93) {
            line = sender + ">Ostrelle @GetValue 3.5";
            ++s.expected[QStringLiteral("AskUnknownCommand")];
        } else if (kind < 95) {
            line = sender + ">Ostrelle _ChangedMode 1";
            ++s.expected[QStringLiteral("HandleEvent")];
        } else if (kind < 96) {
            line = "System>Ostrelle @flgon Ok:";
            ++s.expected[QStringLiteral("AskUnknownCommand")];
        } else if (kind < 97) {
            line = "a line without a separator";
            ++s.expected[QStringLiteral("askUnknownCommand")];
        } else if (kind < 98) {
            line = "term2>Ostrelle hello";
            ++s.expected[QStringLiteral("askHello")];
        } else {
            // Empty once simplified: read and skipped, nothing dispatched.
            line = rng.bounded(2) ? "" : " \t ";
        }
        s.bytes += line + lineEnd(rng);
        ++s.lines;
    }
    ++s.expected[QStringLiteral("askIsBusy")]; // the end line, sent on its own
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

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void longStreamInRandomChunks();

private:
    QTemporaryDir dir;
};

void TestSoak::initTestCase()
{
    QVERIFY(dir.isValid());
    QFile f(dir.filePath(QStringLiteral("Ostrelle.key")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.write(testKeys.join(QLatin1Char('\n')).toLatin1() + '\n') > 0);
    previousHandler = qInstallMessageHandler(countingHandler);
}

void TestSoak::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
}

void TestSoak::longStreamInRandomChunks()
{
    bool ok = false;
    qint64 lineCount = qEnvironmentVariableIntValue("OSTRELLE_SOAK_LINES", &ok);
    if (!ok || lineCount <= 0)
        lineCount = 50000;
    quint32 seed = quint32(qEnvironmentVariableIntValue("OSTRELLE_SOAK_SEED", &ok));
    if (!ok)
        seed = QRandomGenerator::global()->generate();
    qInfo("soak: %lld lines, seed %u (OSTRELLE_SOAK_SEED=%u repeats this run)", lineCount, seed, seed);
    QRandomGenerator rng(seed);

    StarsSimulator sim;
    sim.setKeys(QStringLiteral("Ostrelle"), testKeys);
    QVERIFY2(sim.listen(QHostAddress::LocalHost, 0), qPrintable(sim.errorString()));
    QSignalSpy received(&sim, &StarsSimulator::lineReceived);

    Tally tally;
    qint64 changes[panelCount][2] = {};

    // Core never deletes what it made (both live until the process ends); the test cleans up.
    Core *core = new Core(sim.serverPort(), dir.filePath(QStringLiteral("Ostrelle.key")));
    const auto cleanup = qScopeGuard([core] {
        delete core->mainWindow;
        delete core->stars;
        delete core;
    });
    MainWindow *w = core->mainWindow;
    Stars *stars = core->stars;

    auto countValue = [&tally](const char *signal) {
        return [&tally, signal](const StarsMessage &m) {
            ++tally[QLatin1String(signal) + (m.type == StarsMessage::Event ? QLatin1String("/event")
                                                                            : QLatin1String("/command"))];
        };
    };
    auto count = [&tally](const char *signal) {
        return [&tally, signal] { ++tally[QLatin1String(signal)]; };
    };
    connect(stars, &Stars::updatePresentValue, this, countValue("updatePresentValue"));
    connect(stars, &Stars::updateSettingValue, this, countValue("updateSettingValue"));
    connect(stars, &Stars::AskUnknownCommand, this, count("AskUnknownCommand"));
    connect(stars, &QStars::askUnknownCommand, this, count("askUnknownCommand"));
    connect(stars, &QStars::askHello, this, count("askHello"));
    connect(stars, &QStars::askIsBusy, this, count("askIsBusy"));
    connect(stars, &QStars::askHelp, this, count("askHelp"));

    // Start-up: 24 lines from the panels, six presence subscriptions, and the simulator's answers to
    // them. A line of our own marks the end of those answers; the tally starts after it.
    QTRY_COMPARE(received.count(), 30);
    QVERIFY(sim.writeRaw(QStringLiteral("Ostrelle"), "Soak>Ostrelle IsBusy\n"));
    const QString endLine = QStringLiteral("askIsBusy");
    QTRY_COMPARE(tally.value(endLine), qint64(1));
    tally.clear();
    handleEventMessages = 0;

    for (int p = 0; p < panelCount; ++p) {
        auto *panel = w->findChild<Kofloc8500 *>(QLatin1String(panelNames[p]));
        QVERIFY(panel);
        for (int f = 0; f < 2; ++f) {
            auto *edit = panel->findChild<QLineEdit *>(f == 0 ? QStringLiteral("PV") : QStringLiteral("SV"));
            QVERIFY(edit);
            QCOMPARE(edit->text(), QStringLiteral("0"));
            connect(edit, &QLineEdit::textChanged, this, [&changes, p, f] { ++changes[p][f]; });
        }
    }

    const Stream stream = makeStream(lineCount, rng);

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
    QTRY_COMPARE_WITH_TIMEOUT(tally.value(endLine), qint64(1), 20000);
    const qint64 ms = clock.elapsed();
    qInfo("soak: %lld lines in %lld chunks, %lld ms, %.0f lines/s", stream.lines, chunks, ms,
          ms > 0 ? stream.lines * 1000.0 / ms : 0.0);

    // Nothing lost, nothing twice, nothing in the wrong signal.
    tally[QStringLiteral("HandleEvent")] = handleEventMessages;
    QCOMPARE(describe(tally), describe(stream.expected));

    // Every value reached its own panel field and no other, and the last one stands.
    for (int p = 0; p < panelCount; ++p) {
        auto *panel = w->findChild<Kofloc8500 *>(QLatin1String(panelNames[p]));
        for (int f = 0; f < 2; ++f) {
            const QString where = QLatin1String(panelNames[p]) + (f == 0 ? QLatin1String(" PV") : QLatin1String(" SV"));
            QVERIFY2(changes[p][f] == stream.updates[p][f],
                     qPrintable(QStringLiteral("%1: %2 updates, %3 sent")
                                    .arg(where).arg(changes[p][f]).arg(stream.updates[p][f])));
            const QString text =
                panel->findChild<QLineEdit *>(f == 0 ? QStringLiteral("PV") : QStringLiteral("SV"))->text();
            const QString expected = stream.expectedText[p][f].isEmpty() ? QStringLiteral("0")
                                                                        : stream.expectedText[p][f];
            QVERIFY2(text == expected, qPrintable(QStringLiteral("%1 shows %2, last sent %3").arg(where, text, expected)));
        }
    }
    // The client answered none of it (a keep-alive on a slow machine is no answer), and the link outlived
    // the stream.
    int answers = 0;
    for (const QList<QVariant> &args : qAsConst(received))
        answers += args.at(1).toString() != QLatin1String("System hello");
    QCOMPARE(answers, 30);
    QCOMPARE(sim.connectedNodes(), QStringList{QStringLiteral("Ostrelle")});
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
