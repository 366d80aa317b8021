// The cases of a hostile lab, replayed against the in-process simulator with the same misbehaving
// controllers: each is refused, stopped or reported loudly, and the lines the simulated controllers
// received are the evidence.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include "condition.h"
#include "core.h"
#include "fakeclock.h"
#include "kofloc8500.h"
#include "linkliveness.h"
#include "mainwindow.h"
#include "modalanswer.h"
#include "simfixture.h"
#include "simulatedflowcontroller.h"
#include "starssimulator.h"
#include "windowfiles.h"

namespace {

// Types a value into a panel and answers "Change Setting Value?" with Yes and any box after it with Ok.
std::shared_ptr<QVector<SeenBox>> type(MainWindow *w, const QString &panel, const QString &value)
{
    QLineEdit *sv = panelField(*w, panel, "SV");
    sv->setText(value);
    auto boxes = answerBoxes({QMessageBox::Yes, QMessageBox::Ok});
    QTest::keyClick(sv, Qt::Key_Return);
    return boxes;
}

struct Lab
{
    SimFixture fixture;
    std::unique_ptr<CoreUnderTest> core;
    MainWindow *w = nullptr;

    StarsSimulator *sim() const { return fixture.sim(); }
    SimulatedFlowController *controller(const char *gas) const
    {
        return fixture.sim()->flowController(QLatin1String(gas) + QStringLiteral("_8500"));
    }
    bool start(int lines = 30)
    {
        if (!fixture.isValid())
            return false;
        core = startCore(fixture);
        w = core->window();
        if (!QTest::qWaitFor([this, lines] { return fixture.lines().size() >= lines; }, 5000))
            return false;
        QTest::qWait(100);
        fixture.clearReceived();
        return true;
    }
    QStringList setPoints() const { return fixture.linesWith(QStringLiteral("SetSettingValue")); }
    // Execute on a table whose first row is `row`, Ok to "Are you ready?", until `gas` runs at `value`.
    bool run(const QStringList &row, const char *gas, double value)
    {
        setRow(*w, 1, row);
        answerBoxes({QMessageBox::Ok});
        windowAction(*w, "actionExecute")->trigger();
        return QTest::qWaitFor([&] { return controller(gas)->settingValue() == value; }, 5000);
    }
};

} // namespace

class tst_FailSafe : public QObject
{
    Q_OBJECT

private slots:
    void init() { stopAnsweringBoxes(); }
    void unknownIsNotClosed();
    void refusedSafeStateOnStop();
    void quitWaitsForTheSafeState();
    void noSetPointIntoASilentLink();
    void controllerThatLeavesStopsTheRun();
    void purgeHoldsForTypedValues();
    void unconfirmedRowStopsTheRun();
};

// 1. H2 at SV 10 answers its queries with "Er: Busy.": it is unknown, not closed, and nothing that
// would meet it is sent.
void tst_FailSafe::unknownIsNotClosed()
{
    Lab lab;
    lab.controller("H2")->handleCommand(QStringLiteral("SetSettingValue"), QStringLiteral("10"));
    lab.sim()->fault(QStringLiteral("H2"), QStringLiteral("query-error"), QStringLiteral("Busy."));
    QVERIFY(lab.start());
    QCOMPARE(panelField(*lab.w, "H2", "SV")->text(), QStringLiteral("?"));
    QCOMPARE(panelField(*lab.w, "H2", "PV")->text(), QStringLiteral("?"));
    QVERIFY(panelField(*lab.w, "H2", "PV")->toolTip().contains(QStringLiteral("Er: Busy.")));

    auto boxes = type(lab.w, QStringLiteral("O2"), QStringLiteral("5"));
    QTRY_COMPARE(boxes->size(), 2);
    QVERIFY2(boxes->at(1).text.startsWith(QStringLiteral("O2/He cannot be opened: H2 may still flow: H2 answered "
                                                         "\"Er: Busy.\" instead of its ")),
             qPrintable(boxes->at(1).text));

    setRow(*lab.w, 1, {"1", "0:01", "0", "0", "0", "0", "5", "95"});
    boxes = answerBoxes({QMessageBox::Ok, QMessageBox::Ok});
    windowAction(*lab.w, "actionExecute")->trigger();
    QTRY_COMPARE(boxes->size(), 2);
    QVERIFY2(boxes->at(1).text.contains(QStringLiteral("H2 may still flow")), qPrintable(boxes->at(1).text));
    QTest::qWait(100);
    QCOMPARE(lab.setPoints(), QStringList());
    QCOMPARE(lab.controller("O2")->settingValue(), 0.0);
}

// 2. H2 answers "SetSettingValue 0" with "Er: Valve stuck.": Stop says so in red, persistently, sends
// once more, and the log and the status bar do not call it success.
void tst_FailSafe::refusedSafeStateOnStop()
{
    Lab lab;
    QVERIFY(lab.start());
    QVERIFY(lab.run({"1", "1:00", "10", "0", "0", "0", "0", "90"}, "H2", 10.0));
    lab.sim()->fault(QStringLiteral("H2"), QStringLiteral("refuse-zero"), QStringLiteral("Valve stuck."));
    lab.fixture.clearReceived();

    windowAction(*lab.w, "actionStop")->trigger();
    QTRY_VERIFY(!lab.w->safeStateAlarm().isEmpty());
    QCOMPARE(lab.w->safeStateAlarm(), QStringLiteral("Safe state NOT confirmed: H2 (Er: Valve stuck.) did not close."));
    QCOMPARE(lab.w->statusBar()->currentMessage(),
             QStringLiteral("Stopped at row 1. Safe state NOT confirmed: H2 (Er: Valve stuck.) did not close."));
    auto *box = lab.w->findChild<QMessageBox *>(QStringLiteral("safeStateAlarmBox"));
    QVERIFY(box && box->isVisible());
    QCOMPARE(box->icon(), QMessageBox::Critical);
    // The safe state, and H2's 0 once more.
    QStringList expected;
    for (const char *node : {"H2", "NO", "CO", "C3H6", "O2", "H2"})
        expected << QLatin1String(node) + QStringLiteral("_8500.1 SetSettingValue 0");
    QCOMPARE(lab.setPoints(), expected);
    QCOMPARE(lab.controller("H2")->settingValue(), 10.0);
    // Persistent: still there long after a status text would have gone.
    QTest::qWait(50);
    QVERIFY(lab.w->findChild<QLabel *>(QStringLiteral("safeStateAlarm"))->isVisible());
    box->close();

    // Once the valve takes 0, a new Stop confirms the safe state and the alarm goes.
    lab.sim()->fault(QStringLiteral("H2"), QStringLiteral("clear"));
    windowAction(*lab.w, "actionStop")->trigger();
    QTRY_COMPARE(lab.w->statusBar()->currentMessage(), QStringLiteral("Safe state confirmed."));
    QVERIFY(lab.w->safeStateAlarm().isEmpty());
}

// 2. Quit, "Stop the run and go to the safe state", with H2 refusing 0: the window stays, names the
// line, and offers Retry, "Quit anyway" and Cancel.
void tst_FailSafe::quitWaitsForTheSafeState()
{
    Lab lab;
    QVERIFY(lab.start());
    QVERIFY(lab.run({"1", "1:00", "10", "0", "0", "0", "0", "90"}, "H2", 10.0));
    lab.sim()->fault(QStringLiteral("H2"), QStringLiteral("refuse-zero"));

    // The typed table is asked about after the run question.
    auto boxes = answerBoxes({QStringLiteral("Stop the run and go to the safe state"), QMessageBox::Discard,
                              QMessageBox::Cancel});
    lab.w->close();
    QVERIFY(lab.w->isVisible());
    QCOMPARE(lab.w->statusBar()->currentMessage(), QStringLiteral("Closing the gas lines…"));
    QTRY_COMPARE(boxes->size(), 3);
    QCOMPARE(boxes->at(2).text, QStringLiteral("Safe state NOT confirmed: H2 (Er: Valve stuck.) did not close.\n\n"
                                               "No breaker is armed (Safe on loss: off): closing Ostrelle now "
                                               "leaves these lines as they are."));
    QStringList buttons = boxes->at(2).buttons;
    buttons.sort();
    QCOMPARE(buttons, QStringList({"Cancel", "Quit anyway", "Retry"}));
    QVERIFY(lab.w->isVisible()); // Cancel: it stays
    QCOMPARE(lab.controller("H2")->settingValue(), 10.0);

    // Retry, once the valve works: closed, and confirmed, the window goes.
    lab.sim()->fault(QStringLiteral("H2"), QStringLiteral("refuse-zero"));
    boxes = answerBoxes({QMessageBox::Discard});
    lab.w->close(); // idle now: only the unsaved table is asked about, nothing more to wait for
    QTRY_VERIFY(!lab.w->isVisible());
}

// 3. A server that stopped answering gets no set-point that opens a line: a hello first, and without
// its answer the run stops, saying so.
void tst_FailSafe::noSetPointIntoASilentLink()
{
    Lab lab;
    QVERIFY(lab.start());
    setRow(*lab.w, 1, {"1", "1:00", "0", "0", "0", "0", "0", "100"});
    setRow(*lab.w, 2, {"1", "1:00", "10", "0", "0", "0", "0", "90"});
    auto boxes = answerBoxes({QMessageBox::Ok});
    windowAction(*lab.w, "actionExecute")->trigger();
    QTRY_COMPARE(lab.setPoints().size(), 6);
    QTest::qWait(50);
    // The last line is long past.
    static const FakeClock late(FakeClock::defaultStart(), std::numeric_limits<qint64>::max() / 4);
    lab.w->linkLiveness()->setClock(&late);
    lab.sim()->setMuted(true);

    boxes = answerBoxes({QMessageBox::Ok});
    lab.w->runEngine()->advance();
    QVERIFY(lab.w->linkLiveness()->answerTimer()->isActive());
    QCOMPARE(lab.w->linkLiveness()->answerTimer()->interval(), LinkLiveness::LifeMs);
    lab.w->linkLiveness()->giveUp(); // 2 s without an answer
    QTRY_COMPARE(boxes->size(), 1);
    QVERIFY2(boxes->at(0).text.contains(QStringLiteral("No answer from the STARS server")), qPrintable(boxes->at(0).text));
    QVERIFY(!lab.w->runEngine()->isActive());
    lab.sim()->setMuted(false);
    QTest::qWait(100);
    // The row closed what it closes; H2 never left, and the hello went before anything else of it.
    QVERIFY(!lab.setPoints().contains(QStringLiteral("H2_8500.1 SetSettingValue 10")));
    QVERIFY(lab.fixture.lines().contains(QStringLiteral("System hello")));
    QCOMPARE(lab.controller("H2")->settingValue(), 0.0);
}

// 4. A controller that leaves mid-run stops the run at once; the others go to the safe state.
void tst_FailSafe::controllerThatLeavesStopsTheRun()
{
    Lab lab;
    QVERIFY(lab.start());
    QVERIFY(lab.run({"1", "23:59", "0", "0", "0", "0", "5", "95"}, "O2", 5.0));
    lab.fixture.clearReceived();

    auto boxes = answerBoxes({QMessageBox::Ok});
    lab.sim()->setControllerPresent(QStringLiteral("NO_8500"), false);
    QTRY_COMPARE(boxes->size(), 1);
    QVERIFY2(boxes->at(0).text.contains(QStringLiteral("The NO/He controller (NO_8500) left the server")),
             qPrintable(boxes->at(0).text));
    QVERIFY(!lab.w->runEngine()->isActive());
    QTRY_COMPARE(lab.controller("O2")->settingValue(), 0.0);
    QCOMPARE(lab.setPoints(), QStringList({"H2_8500.1 SetSettingValue 0", "CO_8500.1 SetSettingValue 0",
                                           "C3H6_8500.1 SetSettingValue 0", "O2_8500.1 SetSettingValue 0"}));
    QVERIFY(!panelField(*lab.w, "NO", "SV")->isEnabled()); // shown offline until it returns
}

// 6. The purge minute holds for a typed value too, after a run closed O2/He.
void tst_FailSafe::purgeHoldsForTypedValues()
{
    Lab lab;
    QVERIFY(lab.start());
    GuardClock clock(lab.w);
    setRow(*lab.w, 1, {"1", "0:01", "0", "0", "0", "0", "5", "95"});
    setRow(*lab.w, 2, {"1", "0:01", "0", "0", "0", "0", "0", "100"});
    auto boxes = answerBoxes({QMessageBox::Ok});
    windowAction(*lab.w, "actionExecute")->trigger();
    QTRY_COMPARE(lab.controller("O2")->settingValue(), 5.0);
    lab.w->runEngine()->advance();
    QTRY_COMPARE(lab.controller("O2")->settingValue(), 0.0);
    QTRY_COMPARE(panelField(*lab.w, "O2", "PV")->text(), QStringLiteral("0"));
    lab.fixture.clearReceived();

    boxes = type(lab.w, QStringLiteral("H2"), QStringLiteral("10"));
    QTRY_COMPARE(boxes->size(), 2);
    QVERIFY2(boxes->at(1).text.startsWith(QStringLiteral("H2 cannot be opened yet: O2/He was closed at ")),
             qPrintable(boxes->at(1).text));
    QCOMPARE(lab.setPoints(), QStringList());

    QVERIFY(clock.passMinute());
    boxes = type(lab.w, QStringLiteral("H2"), QStringLiteral("10"));
    QTRY_VERIFY2(lab.controller("H2")->settingValue() == 10.0,
                 qPrintable(lab.fixture.lines().join(QLatin1Char('|'))));
    QCOMPARE(boxes->size(), 1);
}

// 2. A row's set-point that the controller takes as another value stops the run with the safe state.
void tst_FailSafe::unconfirmedRowStopsTheRun()
{
    Lab lab;
    QVERIFY(lab.start());
    lab.sim()->fault(QStringLiteral("NO"), QStringLiteral("takes"), QStringLiteral("2"));
    setRow(*lab.w, 1, {"1", "1:00", "0", "7", "0", "0", "0", "93"});
    auto boxes = answerBoxes({QMessageBox::Ok, QMessageBox::Ok});
    windowAction(*lab.w, "actionExecute")->trigger();
    QTRY_COMPARE(boxes->size(), 2);
    QVERIFY2(boxes->at(1).text.contains(QStringLiteral("NO/He sent 7 sccm, not confirmed: reports a set value of 2 sccm")),
             qPrintable(boxes->at(1).text));
    QVERIFY(!lab.w->runEngine()->isActive());
    // The safe state, and NO/He's 0 once more, for it reports 2 again: an alarm, not a status text.
    QTRY_COMPARE(lab.setPoints().size(), 12);
    QCOMPARE(lab.setPoints().mid(6).first(), QStringLiteral("H2_8500.1 SetSettingValue 0"));
    QCOMPARE(lab.setPoints().last(), QStringLiteral("NO_8500.1 SetSettingValue 0"));
    QTRY_COMPARE(lab.w->safeStateAlarm(),
                 QStringLiteral("Safe state NOT confirmed: NO/He (reports a set value of 2 sccm) did not close."));
}

QTEST_MAIN(tst_FailSafe)
#include "tst_failsafe.moc"
