/*
 * Sets up the STARS simulator fixture, owns the program under test and moves the safety guard's
 * clock. SimFixture writes the key file into its temporary folder. start() then makes a loopback
 * simulator that accepts Ostrelle and every added node with the same keys, and records each line
 * it receives. stop() and restart() recreate it on the port first obtained. CoreUnderTest deletes
 * what Core leaves alive, and GuardClock swaps a shifted clock into the guard until it is
 * destroyed.
 */
#include "simfixture.h"

#include "files.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>


#include "core.h"
#include "mainwindow.h"
#include "stars.h"
#include "starssimulator.h"

const QStringList SimFixture::keys = {QStringLiteral("k0-4f1c"), QStringLiteral("k1-9a2e"),
                                      QStringLiteral("k2-77d0")};

SimFixture::SimFixture()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return;
    }
    if (!writeKeyFile(keyFile(), keys)) {
        m_error = QStringLiteral("cannot write the key file ") + keyFile();
        return;
    }
    // Port 0 lets the system pick a free port; start() stores it in m_port, so restart() asks for
    // the same one.
    start(0);
}

SimFixture::~SimFixture()
{
    stop();
}

void SimFixture::start(quint16 port)
{
    m_sim = new StarsSimulator;
    m_sim->setKeys(QStringLiteral("Ostrelle"), keys);
    // Nodes added before a restart are accepted by the new simulator too.
    for (const QString &node : qAsConst(m_nodes))
        m_sim->setKeys(node, keys);
    m_sim->setTimeConstant(0); // present values jump to the set value
    connect(m_sim, &StarsSimulator::lineReceived, this,
            [this](const QString &node, const QString &line) { m_received.append({node, line}); });
    m_valid = m_sim->listen(QHostAddress::LocalHost, port);
    if (!m_valid) {
        m_error = m_sim->errorString();
        return;
    }
    m_port = m_sim->serverPort();
}

quint16 SimFixture::port() const
{
    return m_port;
}

QString SimFixture::keyFile() const
{
    return m_dir.filePath(QStringLiteral("Ostrelle.key"));
}

QString SimFixture::addNode(const QString &node)
{
    // Adding a node twice keeps a single entry; its key file is rewritten each time.
    if (!m_nodes.contains(node))
        m_nodes << node;
    if (m_sim)
        m_sim->setKeys(node, keys);
    const QString path = m_dir.filePath(node + QStringLiteral(".key"));
    writeKeyFile(path, keys);
    return path;
}

QStringList SimFixture::lines(const QString &node) const
{
    QStringList out;
    for (const auto &entry : m_received) {
        if (entry.first == node)
            out << entry.second;
    }
    return out;
}

QStringList SimFixture::linesWith(const QString &word, const QString &node) const
{
    // Matches the word alone: for "Set", "Set 3" and "x Set" match and "SetSettingValue 1" does
    // not; escape() keeps the word's characters literal.
    const QRegularExpression re(QStringLiteral("(^|\\s)") + QRegularExpression::escape(word) + QStringLiteral("(\\s|$)"));
    QStringList out;
    for (const auto &entry : m_received) {
        if (entry.first == node && entry.second.contains(re))
            out << entry.second;
    }
    return out;
}

void SimFixture::stop()
{
    delete m_sim;
    m_sim = nullptr;
}

bool SimFixture::restart()
{
    stop();
    // A port taken by another socket in the meantime makes m_valid false, with the simulator's
    // error in m_error.
    start(m_port);
    return m_valid;
}

CoreUnderTest::CoreUnderTest(Core *c)
    : core(c)
{
}

CoreUnderTest::~CoreUnderTest()
{
    // The window and the stars object are reached through core, so they are deleted before core
    // itself.
    delete core->mainWindow;
    delete core->stars;
    delete core;
}

MainWindow *CoreUnderTest::window() const
{
    return core->mainWindow;
}

std::unique_ptr<CoreUnderTest> startCore(const SimFixture &fixture)
{
    return std::make_unique<CoreUnderTest>(new Core(fixture.port(), fixture.keyFile()));
}

std::unique_ptr<CoreUnderTest> startCore(const SimFixture &fixture, Options options)
{
    options.port = fixture.port();
    options.keyFile = fixture.keyFile();
    return std::make_unique<CoreUnderTest>(new Core(options));
}

GuardClock::GuardClock(MainWindow *window)
    : m_window(window)
{
    window->safetyGuard().setClock(&m_clock);
}

GuardClock::~GuardClock()
{
    // The QPointer reads null if the window is already deleted, and then the guard is not touched.
    if (m_window)
        m_window->safetyGuard().setClock(&Clock::system());
}

bool GuardClock::pass(qint64 ms)
{
    m_clock.offset += ms;
    SafetyGuard &guard = m_window->safetyGuard();
    // This is the guard's time after the shift; each line's report must be at least this new.
    const qint64 asked = guard.now();
    m_window->feedSession()->refreshValues();
    return QTest::qWaitFor(
        [&] {
            for (int i = 0; i < GasCount; ++i) {
                // Waits up to 5 s until every gas line has a report stamped at or after that time;
                // false if one is still older.
                if (guard.line(gasAt(i)).reportedAt < asked)
                    return false;
            }
            return true;
        },
        5000);
}

const QByteArray noLine = QByteArrayLiteral("<no line>");

QByteArray nextLine(QTcpSocket &socket, int timeout)
{
    if (!QTest::qWaitFor([&] { return socket.canReadLine(); }, timeout))
        return noLine;
    QByteArray line = socket.readLine();
    // canReadLine() ensured an LF ends the line, so chop(1) removes it; a CR before it stays.
    line.chop(1);
    return line;
}
