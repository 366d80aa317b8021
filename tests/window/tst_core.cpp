// The program as wired by Core, against the in-process STARS simulator on a free loopback port.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "condition.h"
#include "core.h"
#include "kofloc8500.h"
#include "mainwindow.h"
#include "modalanswer.h"
#include "simfixture.h"
#include "stars.h"
#include "simulatedflowcontroller.h"
#include "starssimulator.h"

namespace {

const QStringList panelNames = {"H2", "NO", "CO", "C3H6", "O2", "He"};

QString field(MainWindow *w, const QString &panel, const char *name)
{
    return w->findChild<Kofloc8500 *>(panel)->findChild<QLineEdit *>(QLatin1String(name))->text();
}

QString label(MainWindow *w, const char *name)
{
    return w->findChild<QLabel *>(QLatin1String(name))->text();
}

} // namespace

class TestCore : public QObject
{
    Q_OBJECT

private slots:
    void startupValuesRunAndLostLink();
    void keyFileFollowsNodeName();
};

void TestCore::startupValuesRunAndLostLink()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    StarsSimulator *sim = fixture.sim();
    sim->flowController(QStringLiteral("H2_8500"))->handleCommand(QStringLiteral("SetSettingValue"),
                                                                  QStringLiteral("12.3456"));
    sim->flowController(QStringLiteral("He_8500"))->handleCommand(QStringLiteral("SetSettingValue"),
                                                                  QStringLiteral("12346"));
    QSignalSpy received(sim, &StarsSimulator::lineReceived);

    auto t = startCore(fixture);
    MainWindow *w = t->window();
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("MainWindow"));

    // Every panel's first lines reach the server, so each relay was in place before its panel spoke.
    QStringList expected;
    for (const QString &name : panelNames) {
        const QString node = name + QStringLiteral("_8500.1");
        expected << QStringLiteral("System flgon ") + node << node + QStringLiteral(" GetPresentValue")
                 << node + QStringLiteral(" GetSettingValue") << node + QStringLiteral(" SetAutoUpdate 1");
    }
    QTRY_COMPARE(received.count(), 24);
    QStringList startup;
    for (const QList<QVariant> &args : qAsConst(received)) {
        QCOMPARE(args.at(0).toString(), QStringLiteral("Ostrelle"));
        startup << args.at(1).toString();
    }
    QCOMPARE(startup, expected);
    QCOMPARE(w->windowTitle(), QStringLiteral("Ostrelle"));
    QCOMPARE(label(w, "StarsStatus"), QStringLiteral("Connected"));

    QTRY_COMPARE(field(w, "He", "SV"), QStringLiteral("1.235e+04"));
    QTRY_COMPARE(field(w, "He", "PV"), QStringLiteral("1.235e+04"));
    QTRY_COMPARE(field(w, "H2", "PV"), QStringLiteral("12.35"));
    QTRY_COMPARE(field(w, "H2", "SV"), QStringLiteral("12.35"));
    QTRY_COMPARE(field(w, "O2", "PV"), QStringLiteral("0"));
    QTRY_COMPARE(field(w, "O2", "SV"), QStringLiteral("0"));

    // H2 flows, so a row with O2/He may not start until Stop has closed it.
    w->findChild<QAction *>(QStringLiteral("actionStop"))->trigger();
    QTRY_COMPARE(field(w, "H2", "PV"), QStringLiteral("0"));

    // A run: the set-points reach the controllers, and their changes come back into PV.
    w->findChild<Condition *>(QStringLiteral("condition_01"))->setParameters({"1", "1:00", "0", "0", "0", "0", "5", "95"});
    w->findChild<Condition *>(QStringLiteral("condition_02"))->setParameters({"1", "1:00", "0", "0", "0", "0", "0", "100"});
    w->findChild<Condition *>(QStringLiteral("condition_03"))->setParameters({"1", "1:00", "10", "0", "0", "0", "0", "90"});
    received.clear();
    auto box = answerBox(QMessageBox::Ok);
    w->findChild<QAction *>(QStringLiteral("actionExecute"))->trigger();
    QCOMPARE(box->text, QStringLiteral("Are you ready?"));
    QTRY_COMPARE(received.count(), 6);
    QCOMPARE(received.at(4).at(1).toString(), QStringLiteral("O2_8500.1 SetSettingValue 5"));
    QTRY_COMPARE(field(w, "O2", "PV"), QStringLiteral("5"));
    QTRY_COMPARE(field(w, "H2", "PV"), QStringLiteral("0"));
    QCOMPARE(sim->flowController(QStringLiteral("He_8500"))->settingValue(), 95.0);

    QVERIFY(QMetaObject::invokeMethod(w, "moveToNextContidion"));
    QTRY_COMPARE(received.count(), 12);
    QCOMPARE(received.at(10).at(1).toString(), QStringLiteral("O2_8500.1 SetSettingValue 0"));
    QTRY_COMPARE(field(w, "O2", "PV"), QStringLiteral("0"));
    QVERIFY(QMetaObject::invokeMethod(w, "moveToNextContidion"));
    QTRY_COMPARE(received.count(), 18);
    QCOMPARE(received.at(12).at(1).toString(), QStringLiteral("H2_8500.1 SetSettingValue 10"));
    QTRY_COMPARE(field(w, "H2", "PV"), QStringLiteral("10"));
    QTRY_COMPARE(field(w, "O2", "PV"), QStringLiteral("0"));

    box = answerBox(QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(w, "moveToNextContidion"));
    QCOMPARE(box->text, QStringLiteral("Finished!"));
    QCOMPARE(label(w, "Status"), QStringLiteral("Idle"));

    // The server goes away: the status panel must stop saying "Connected".
    fixture.stop();
    QTRY_COMPARE(label(w, "StarsStatus"), QStringLiteral("Disconnected"));
    QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Connection to the STARS server lost."));
}

void TestCore::keyFileFollowsNodeName()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QSignalSpy nodes(fixture.sim(), &StarsSimulator::nodeConnected);

    // Without a key file of its own, Core takes "Ostrelle.key" from the working folder.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(fixture.dirPath()));
    CoreUnderTest t(new Core(fixture.port(), QString()));
    QDir::setCurrent(before);
    QCOMPARE(t.core->stars->nodeName, QStringLiteral("Ostrelle"));
    QCOMPARE(t.core->stars->keyFile, QStringLiteral("Ostrelle.key"));
    QCOMPARE(t.core->stars->serverHost, QStringLiteral("localhost"));
    QTRY_COMPARE(nodes.count(), 1);
    QCOMPARE(nodes.at(0).at(0).toString(), QStringLiteral("Ostrelle"));
    QTRY_COMPARE(t.core->mainWindow->windowTitle(), QStringLiteral("Ostrelle"));
}

QTEST_MAIN(TestCore)
#include "tst_core.moc"
