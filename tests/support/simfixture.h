#ifndef SIMFIXTURE_H
#define SIMFIXTURE_H

#include <QByteArray>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <memory>

#include "clock.h"

class Core;
class MainWindow;
class StarsSimulator;
class QTcpSocket;

// The in-process STARS simulator on a free loopback port, with a key file for the node "Ostrelle" in a
// folder of its own, and a record of every line that logged-in clients sent it. A test of a refusal
// asserts on this record: it is what the simulated controllers received.
class SimFixture : public QObject
{
    Q_OBJECT

public:
    static const QStringList keys;

    SimFixture();
    ~SimFixture() override;

    // False, with the reason in errorString(), when the folder or the port cannot be had.
    bool isValid() const { return m_valid; }
    QString errorString() const { return m_error; }

    StarsSimulator *sim() const { return m_sim; }
    quint16 port() const;
    QString keyFile() const;
    // Lets another node log in with the fixture's keys; its key file goes beside Ostrelle's. Returns
    // the key file's path.
    QString addNode(const QString &node);
    QString dirPath() const { return m_dir.path(); }

    // Every line received, in order, as (sending node, line).
    const QVector<QPair<QString, QString>> &received() const { return m_received; }
    // The lines one node sent.
    QStringList lines(const QString &node = QStringLiteral("Ostrelle")) const;
    // The lines one node sent that contain `word` as a word, e.g. "SetSettingValue".
    QStringList linesWith(const QString &word, const QString &node = QStringLiteral("Ostrelle")) const;
    void clearReceived() { m_received.clear(); }

    // Deletes the server, closing every connection; a later restart() listens on the same port again.
    void stop();
    bool restart();

private:
    void start(quint16 port);

    QTemporaryDir m_dir;
    StarsSimulator *m_sim = nullptr;
    quint16 m_port = 0;
    bool m_valid = false;
    QString m_error;
    QVector<QPair<QString, QString>> m_received;
    QStringList m_nodes;
};

// Core never deletes what it made (both live until the process ends); a test owns them through this.
struct CoreUnderTest
{
    explicit CoreUnderTest(Core *c);
    ~CoreUnderTest();
    CoreUnderTest(const CoreUnderTest &) = delete;
    CoreUnderTest &operator=(const CoreUnderTest &) = delete;

    MainWindow *window() const;

    Core *core;
};

// The guard's steady clock, moved by the test: a purge minute passes without waiting a minute. Moving
// it makes the values known so far old, so pass() asks the controllers again and waits for every
// line's answer.
class GuardClock
{
public:
    explicit GuardClock(MainWindow *window);
    // The guard reads the machine's clock again.
    ~GuardClock();
    GuardClock(const GuardClock &) = delete;
    GuardClock &operator=(const GuardClock &) = delete;
    bool pass(qint64 ms);
    bool passMinute() { return pass(60 * 1000); }

private:
    // The machine's time, moved on by what the test let pass.
    struct Shifted : Clock
    {
        qint64 offset = 0;
        qint64 steadyMs() const override { return Clock::steadyMs() + offset; }
        QDateTime wall() const override { return Clock::wall().addMSecs(offset); }
    };

    QPointer<MainWindow> m_window;
    Shifted m_clock;
};

// Starts the program as Core wires it against the fixture's server.
// What nextLine() gives when no whole line came in time.
extern const QByteArray noLine;
// The next line from the socket, without its LF; the event loop keeps running while it waits, so a
// simulator in this thread can answer.
QByteArray nextLine(QTcpSocket &socket, int timeout = 5000);

std::unique_ptr<CoreUnderTest> startCore(const SimFixture &fixture);
// The same with command-line options of its own (port and key file come from the fixture).
struct Options;
std::unique_ptr<CoreUnderTest> startCore(const SimFixture &fixture, Options options);

#endif // SIMFIXTURE_H
