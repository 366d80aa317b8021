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
#include "stars.h"
#include "simulatedflowcontroller.h"
#include "starssimulator.h"

namespace {

const QStringList testKeys = {"k0-4f1c", "k1-9a2e", "k2-77d0"};
const QStringList panelNames = {"H2", "NO", "CO", "C3H6", "O2", "He"};

bool writeKeyFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(testKeys.join(QLatin1Char('\n')).toLatin1() + '\n') > 0;
}

std::shared_ptr<QString> answerBox(QMessageBox::StandardButton button)
{
    auto text = std::make_shared<QString>();
    QTimer::singleShot(0, [text, button] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            *text = box->text();
            box->button(button)->click();
        }
    });
    return text;
}

QString field(MainWindow *w, const QString &panel, const char *name)
{
    return w->findChild<Kofloc8500 *>(panel)->findChild<QLineEdit *>(QLatin1String(name))->text();
}

QString label(MainWindow *w, const char *name)
{
    return w->findChild<QLabel *>(QLatin1String(name))->text();
}

// Core never deletes what it made (both live until the process ends); a test cleans up after itself.
struct CoreUnderTest
{
    Core *core;
    explicit CoreUnderTest(Core *c) : core(c) {}
    ~CoreUnderTest()
    {
        delete core->mainWindow;
        delete core->stars;
        delete core;
    }
};

} // namespace

class TestCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startupValuesRunAndLostLink();
    void keyFileFollowsNodeName();

private:
    QTemporaryDir dir;
};

void TestCore::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(writeKeyFile(dir.filePath(QStringLiteral("Ostrelle.key"))));
}

void TestCore::startupValuesRunAndLostLink()
{
    auto *sim = new StarsSimulator;
    sim->setKeys(QStringLiteral("Ostrelle"), testKeys);
    sim->setTimeConstant(0); // present values jump to the set value
    QVERIFY2(sim->listen(QHostAddress::LocalHost, 0), qPrintable(sim->errorString()));
    sim->flowController(QStringLiteral("H2_8500"))->handleCommand(QStringLiteral("SetSettingValue"),
                                                                  QStringLiteral("12.3456"));
    sim->flowController(QStringLiteral("He_8500"))->handleCommand(QStringLiteral("SetSettingValue"),
                                                                  QStringLiteral("12346"));
    QSignalSpy received(sim, &StarsSimulator::lineReceived);

    CoreUnderTest t(new Core(sim->serverPort(), dir.filePath(QStringLiteral("Ostrelle.key"))));
    MainWindow *w = t.core->mainWindow;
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

    // A run: the set-points reach the controllers, and their changes come back into PV.
    w->findChild<Condition *>(QStringLiteral("condition_01"))->setParameters({"1", "1:00", "0", "0", "0", "0", "5", "95"});
    w->findChild<Condition *>(QStringLiteral("condition_02"))->setParameters({"1", "1:00", "10", "0", "0", "0", "0", "90"});
    received.clear();
    auto box = answerBox(QMessageBox::Ok);
    w->findChild<QAction *>(QStringLiteral("actionExecute"))->trigger();
    QCOMPARE(*box, QStringLiteral("Are you ready?"));
    QTRY_COMPARE(received.count(), 6);
    QCOMPARE(received.at(4).at(1).toString(), QStringLiteral("O2_8500.1 SetSettingValue 5"));
    QTRY_COMPARE(field(w, "O2", "PV"), QStringLiteral("5"));
    QTRY_COMPARE(field(w, "H2", "PV"), QStringLiteral("0"));
    QCOMPARE(sim->flowController(QStringLiteral("He_8500"))->settingValue(), 95.0);

    QVERIFY(QMetaObject::invokeMethod(w, "moveToNextContidion"));
    QTRY_COMPARE(received.count(), 12);
    QCOMPARE(received.at(6).at(1).toString(), QStringLiteral("H2_8500.1 SetSettingValue 10"));
    QTRY_COMPARE(field(w, "H2", "PV"), QStringLiteral("10"));
    QTRY_COMPARE(field(w, "O2", "PV"), QStringLiteral("0"));

    box = answerBox(QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(w, "moveToNextContidion"));
    QCOMPARE(*box, QStringLiteral("Finished!"));
    QCOMPARE(label(w, "Status"), QStringLiteral("Idle"));

    // The server goes away: the status panel must stop saying "Connected".
    delete sim;
    QTRY_COMPARE(label(w, "StarsStatus"), QStringLiteral("Disconnected"));
    QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Connection to the STARS server lost."));
}

void TestCore::keyFileFollowsNodeName()
{
    StarsSimulator sim;
    sim.setKeys(QStringLiteral("Ostrelle"), testKeys);
    QVERIFY2(sim.listen(QHostAddress::LocalHost, 0), qPrintable(sim.errorString()));
    QSignalSpy nodes(&sim, &StarsSimulator::nodeConnected);

    // Without a key file of its own, Core takes "Ostrelle.key" from the working folder.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    CoreUnderTest t(new Core(sim.serverPort(), QString()));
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
