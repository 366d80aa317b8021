/*
 * Runs the simulator executable as a separate process and checks it through its command-line
 * options, the banner it prints on stdout, a TCP connection, and the commands it reads on stdin.
 * Each test makes its own temporary key folder and starts the program with port 0. It reads the
 * "Listening on" line to learn the real port, then logs in by answering the first number the
 * server sends with the key at that number modulo the key count. A stop by signal or terminate
 * must end with exit code 0, and each rejected option must end with exit code 2 and a prefixed
 * message on stderr.
 */
#include <QtTest>

#include <csignal>
#include <sys/types.h>

#include "files.h"

// The simulator program itself, started the way a script starts it.
class tst_StarsimProcess : public QObject
{
    Q_OBJECT

private slots:
    void makeKeyFile();
    void serveAndStop_data();
    void serveAndStop();
    void badOptions_data();
    void badOptions();
    void commandsOnStdin();
};

namespace {

// The path comes from the build through STARSIM_EXECUTABLE, so these tests run whatever binary the
// build names there.
const QString program = QStringLiteral(STARSIM_EXECUTABLE);

// Runs the event loop for up to 10 s until a whole line is buffered. On timeout it returns the
// marker "<no line>", so a QCOMPARE fails showing that text instead of blocking.
QByteArray nextLine(QTcpSocket &socket)
{
    if (!QTest::qWaitFor([&] { return socket.canReadLine(); }, 10000))
        return QByteArrayLiteral("<no line>");
    QByteArray line = socket.readLine();
    // Only the final '\n' is removed; a '\r' sent by the server would stay in the returned line.
    line.chop(1);
    return line;
}

} // namespace

// --make-key-file must write exactly --count keys, each 16 lowercase hex digits and all different,
// and must then refuse to overwrite the file.
void tst_StarsimProcess::makeKeyFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Ostrelle.key"));

    QProcess make;
    make.start(program, {QStringLiteral("--make-key-file"), path, QStringLiteral("--count"), QStringLiteral("5")});
    QVERIFY(make.waitForFinished(30000));
    QCOMPARE(make.exitStatus(), QProcess::NormalExit);
    QCOMPARE(make.exitCode(), 0);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // simplified() turns every run of whitespace into one space, so split(' ') gives one entry per
    // key whether the file separates them with newlines, tabs or blanks.
    const QList<QByteArray> keys = text.simplified().split(' ');
    QCOMPARE(keys.size(), 5);
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{16}$"));
    for (const QByteArray &key : keys)
        QVERIFY2(hex.match(QString::fromLatin1(key)).hasMatch(), key.constData());
    // Building a set collapses duplicates, so a size below 5 would mean two keys were equal.
    QCOMPARE(QSet<QByteArray>(keys.begin(), keys.end()).size(), 5);
    // Secrets: for the owner's eyes only.
    QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    // An existing key file is never replaced.
    make.start(program, {QStringLiteral("--make-key-file"), path});
    QVERIFY(make.waitForFinished(30000));
    // Exit code 1 marks this refusal, while the rejected options in badOptions expect 2. Stderr
    // must still explain it.
    QCOMPARE(make.exitCode(), 1);
    QVERIFY(!make.readAllStandardError().isEmpty());
    // The file is still open from the first read. seek(0) rereads from the start, so the
    // comparison sees the file as it is after the second run.
    file.seek(0);
    QCOMPARE(file.readAll(), text);
}

// Two rows. SIGTERM with no extra options expects the present value to follow the set value to 5.
// SIGINT with H2_8500 stuck expects the present value to stay at 0.
void tst_StarsimProcess::serveAndStop_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("presentAfterSet");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QStringList() << QByteArray("5");
    QTest::newRow("SIGINT, H2 stuck") << int(SIGINT) << QStringList{"--stuck", "H2_8500"} << QByteArray("0");
}

void tst_StarsimProcess::serveAndStop()
{
    QFETCH(int, signalNumber);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, presentAfterSet);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<QByteArray> keys = {"alpha", "beta", "gamma"};
    // The key order in the file must match the keys list above, because the login picks a key by
    // its index.
    QVERIFY(writeFileBytes(dir.filePath(QStringLiteral("Ostrelle.key")), "alpha beta\ngamma\n"));

    QProcess sim;
    sim.setProcessChannelMode(QProcess::SeparateChannels);
    // Port 0 lets the system choose a free port, which the banner then reports. With --tau 0 the
    // present value is expected to equal the set value on the very next read.
    sim.start(program, QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--keys"), dir.path(),
                                   QStringLiteral("--tau"), QStringLiteral("0")} + options);
    QVERIFY2(sim.waitForStarted(10000), qPrintable(sim.errorString()));
    // Also stops waiting when the process exits, so a program that dies at startup fails at the
    // banner match with its stderr shown.
    QVERIFY(QTest::qWaitFor([&] { return sim.canReadLine() || sim.state() == QProcess::NotRunning; }, 10000));
    const QString banner = QString::fromLatin1(sim.readLine()).trimmed();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Listening on 127\\.0\\.0\\.1:(\\d+)$")).match(banner);
    QVERIFY2(match.hasMatch(), qPrintable(banner + QLatin1Char(' ') + QString::fromLocal8Bit(sim.readAllStandardError())));
    const quint16 port = quint16(match.captured(1).toUInt());
    QVERIFY(port != 0);

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    bool ok = false;
    // The first line from the server is a number from 0 to 9999. With three keys, 1234 % 3 = 1
    // would pick the second key.
    const int number = nextLine(socket).toInt(&ok);
    QVERIFY(ok);
    QVERIFY(number >= 0 && number <= 9999);
    socket.write("Ostrelle " + keys.at(number % keys.size()) + '\n');
    QCOMPARE(nextLine(socket), QByteArray("System>Ostrelle Ok:"));
    socket.write("H2_8500.1 GetPresentValue\n");
    QCOMPARE(nextLine(socket), QByteArray("H2_8500.1>Ostrelle @GetPresentValue 0"));
    socket.write("H2_8500.1 SetSettingValue 5\nH2_8500.1 GetPresentValue\n");
    QCOMPARE(nextLine(socket), QByteArray("H2_8500.1>Ostrelle @SetSettingValue Ok:"));
    QCOMPARE(nextLine(socket), "H2_8500.1>Ostrelle @GetPresentValue " + presentAfterSet);

    // QProcess::terminate sends only SIGTERM, so the signal is sent with kill to cover the SIGINT
    // row as well.
    QCOMPARE(::kill(pid_t(sim.processId()), signalNumber), 0);
    QVERIFY(sim.waitForFinished(10000));
    // NormalExit with code 0 shows the signal was handled and the program shut down on its own
    // instead of being killed by the signal.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    // On shutdown the server must close the client connection, which the socket sees as
    // unconnected once the event loop has run.
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
}

// Each row holds an option or argument the program must reject before it starts serving.
void tst_StarsimProcess::badOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("port out of range") << QStringList{"--port", "70000"};
    QTest::newRow("port not a number") << QStringList{"--port", "x"};
    QTest::newRow("negative time constant") << QStringList{"--tau", "-1"};
    QTest::newRow("zero period") << QStringList{"--period", "0"};
    QTest::newRow("listen on a name") << QStringList{"--listen", "example"};
    QTest::newRow("stray argument") << QStringList{"extra"};
    // Only the simulated controller names are valid for --stuck, and N2_8500 is not one of them.
    QTest::newRow("stuck node unknown") << QStringList{"--stuck", "N2_8500"};
}

// Rejected arguments must give exit code 2, a message prefixed with the program name on stderr,
// and nothing on stdout, so no banner may be printed before the options are checked.
void tst_StarsimProcess::badOptions()
{
    QFETCH(QStringList, arguments);
    QProcess sim;
    sim.start(program, arguments);
    QVERIFY(sim.waitForFinished(30000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 2);
    QVERIFY(sim.readAllStandardError().startsWith("ostrelle-starsim: "));
    QVERIFY(sim.readAllStandardOutput().isEmpty());
}

// --commands makes the program read control commands from stdin and answer on stdout. --challenge
// 0 fixes the first number, and with one key any number picks it anyway.
void tst_StarsimProcess::commandsOnStdin()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFileBytes(dir.filePath(QStringLiteral("Ostrelle.key")), "alpha\n"));
    QProcess sim;
    sim.start(program, {"--port", "0", "--keys", dir.path(), "--commands", "--challenge", "0"});
    QVERIFY2(sim.waitForStarted(10000), qPrintable(sim.errorString()));
    QVERIFY(QTest::qWaitFor([&] { return sim.canReadLine(); }, 10000));
    const QByteArray banner = sim.readLine().trimmed();
    // The port is the text after the last ':' of the banner. If that text is not a number, toUInt
    // gives 0 and the next check fails with the banner shown.
    const quint16 port = quint16(banner.mid(banner.lastIndexOf(':') + 1).toUInt());
    QVERIFY2(port != 0, banner.constData());

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QCOMPARE(nextLine(socket), QByteArray("0"));
    // Both lines go in one write; the server must split them and answer them in order.
    socket.write("Ostrelle alpha\nSystem flgon CO_8500\n");
    QCOMPARE(nextLine(socket), QByteArray("System>Ostrelle Ok:"));
    QCOMPARE(nextLine(socket), QByteArray("System>Ostrelle @flgon Ok:"));

    // A command typed by hand, in two pieces, and its answer on stdout.
    sim.write("drop CO");
    // Waiting between the halves makes it likely the program reads "drop CO" alone, which checks
    // that it waits for the newline before acting.
    sim.waitForBytesWritten(1000);
    sim.write("_8500\n");
    QVERIFY(QTest::qWaitFor([&] { return sim.canReadLine(); }, 10000));
    // The answer to a stdin command comes on stdout, while the subscribed client gets the matching
    // _Disconnected event.
    QCOMPARE(sim.readLine(), QByteArray("CO_8500 is gone\n"));
    QCOMPARE(nextLine(socket), QByteArray("CO_8500>Ostrelle _Disconnected"));
    sim.write("return CO_8500\n");
    QCOMPARE(nextLine(socket), QByteArray("CO_8500>Ostrelle _Connected"));

    // The end of the commands is not the end of the server.
    sim.closeWriteChannel();
    socket.write("System hello\n");
    QCOMPARE(nextLine(socket), QByteArray("System>Ostrelle @hello Nice to meet you."));
    // terminate sends SIGTERM here, and the clean shutdown must still give exit code 0.
    sim.terminate();
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_StarsimProcess)
#include "tst_starsimprocess.moc"
