// SIGTERM of a running Ostrelle, against the simulator: the safe state reaches the controllers, and
// the run log's last line says it was confirmed.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "simfixture.h"
#include "simulatedflowcontroller.h"
#include "starssimulator.h"

// Each row starts a separate child process against the simulator, signals it mid-run, then reads
// what the controllers received and the child's run log.
class tst_EndBySignal : public QObject
{
    Q_OBJECT

private slots:
    void sigtermMidRun_data();
    void sigtermMidRun();
};

void tst_EndBySignal::sigtermMidRun_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    // With refuseZero, the O2 controller rejects 0, so confirmation must fail.
    QTest::addColumn<bool>("refuseZero"); // the O2/He controller will not close
    QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM" << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << "SIGHUP" << false;
    QTest::newRow("SIGTERM, O2/He refuses 0") << int(SIGTERM) << "SIGTERM" << true;
}

void tst_EndBySignal::sigtermMidRun()
{
    QFETCH(int, signal);
    QFETCH(QString, name);
    QFETCH(bool, refuseZero);

    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QTemporaryDir logs;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the child run its window without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(SIGNALCHILD_EXECUTABLE),
                {QString::number(fixture.port()), fixture.keyFile(), logs.path()});
    QVERIFY(child.waitForStarted());
    // The child prints "running" once its run is under way; it is given up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine(), 10000);
    QCOMPARE(child.readLine().trimmed(), QByteArray("running"));
    // The signal waits until O2 has been set to 5, so there is an open line to close.
    QTRY_COMPARE(fixture.sim()->flowController(QStringLiteral("O2_8500"))->settingValue(), 5.0);
    if (refuseZero)
        fixture.sim()->fault(QStringLiteral("O2"), QStringLiteral("refuse-zero"));
    // Only lines received after the signal are compared below.
    fixture.clearReceived();

    ::kill(pid_t(child.processId()), signal);
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 8000);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // Exit code 1 reports a refused close; 0 reports a confirmed one.
    QCOMPARE(child.exitCode(), refuseZero ? 1 : 0);

    // What the controllers received: the safe state, H2 to O2/He closed, He kept.
    QStringList safe;
    // Exactly these five, in this order, each once. He gets no set-point.
    for (const char *node : {"H2", "NO", "CO", "C3H6", "O2"})
        safe << QLatin1String(node) + QStringLiteral("_8500.1 SetSettingValue 0");
    QCOMPARE(fixture.linesWith(QStringLiteral("SetSettingValue")), safe);
    QCOMPARE(fixture.sim()->flowController(QStringLiteral("H2_8500"))->settingValue(), 0.0);
    QCOMPARE(fixture.sim()->flowController(QStringLiteral("O2_8500"))->settingValue(), refuseZero ? 5.0 : 0.0);
    QCOMPARE(fixture.sim()->flowController(QStringLiteral("He_8500"))->settingValue(), 95.0);

    // The run log's last line.
    const QStringList csv = QDir(logs.path()).entryList({QStringLiteral("*.csv")});
    QCOMPARE(csv.size(), 1);
    QFile f(QDir(logs.path()).filePath(csv.first()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Trimmed so a trailing newline leaves no empty last element.
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    const QString last = QString::fromUtf8(lines.last());
    const QString expected = QStringLiteral("ended by signal %1; safe state %2").arg(name, refuseZero ? "not confirmed" : "confirmed");
    QVERIFY2(last.contains(expected), qPrintable(last));
    if (refuseZero)
        QVERIFY2(last.contains(QStringLiteral("O2/He (Er: Valve stuck.)")), qPrintable(last));
}

QTEST_GUILESS_MAIN(tst_EndBySignal)
#include "tst_endbysignal.moc"
