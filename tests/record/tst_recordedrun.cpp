// The window, as Core wires it, recording against the in-process simulator.

#include <QtTest>

#include <QAction>
#include <QLineEdit>
#include <QStatusBar>

#include <qwt_plot_curve.h>

#include "core.h"
#include "kofloc8500.h"
#include "mainwindow.h"
#include "runrecorder.h"
#include "simfixture.h"
#include "simulatedflowcontroller.h"
#include "starssimulator.h"
#include "trendswindow.h"

class tst_RecordedRun : public QObject
{
    Q_OBJECT

private slots:
    void stuckControllerRaisesTheAlarm();
    void trendsWindowFromTheViewMenu();
};

namespace {

// Steps the recorder's clocks by hand, so fifty seconds take none.
struct FakeClock
{
    QDateTime wall = QDateTime::currentDateTime();
    qint64 steady = 0;

    void install(RunRecorder *recorder)
    {
        recorder->setClocks([this] { return wall; }, [this] { return steady; });
    }
    void tick(RunRecorder *recorder)
    {
        wall = wall.addSecs(1);
        steady += 1000;
        recorder->tick();
    }
};

QLineEdit *field(MainWindow *w, const char *panel, const char *name)
{
    return w->findChild<Kofloc8500 *>(QLatin1String(panel))->findChild<QLineEdit *>(QLatin1String(name));
}

bool panelsFilled(MainWindow *w)
{
    for (const char *panel : {"H2", "NO", "CO", "C3H6", "O2", "He"}) {
        if (field(w, panel, "PV")->text().isEmpty())
            return false;
    }
    return true;
}

} // namespace

void tst_RecordedRun::stuckControllerRaisesTheAlarm()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    SimulatedFlowController *o2 = fixture.sim()->flowController(QStringLiteral("O2_8500"));
    o2->setStuck(true);
    auto core = startCore(fixture);
    MainWindow *w = core->window();
    QTRY_VERIFY(panelsFilled(w));
    RunRecorder *recorder = w->runRecorder();
    QCOMPARE(recorder->secondTimer()->interval(), 1000);
    QVERIFY(recorder->secondTimer()->isActive());
    FakeClock clock;
    clock.install(recorder);
    QVERIFY(!recorder->secondTimer()->isActive());

    auto *panel = w->findChild<Kofloc8500 *>(QStringLiteral("O2"));
    auto *he = w->findChild<Kofloc8500 *>(QStringLiteral("He"));
    panel->setSettingValue(QStringLiteral("5"));
    he->setSettingValue(QStringLiteral("20"));
    QTRY_COMPARE(fixture.linesWith(QStringLiteral("SetSettingValue")).size(), 2);
    QTRY_COMPARE(field(w, "He", "PV")->text(), QStringLiteral("20")); // a healthy line follows

    for (int s = 1; s < 50; ++s)
        clock.tick(recorder);
    QVERIFY(!panel->isAlarmed());
    clock.tick(recorder);
    QVERIFY(panel->isAlarmed());
    QVERIFY(!he->isAlarmed());
    QCOMPARE(field(w, "O2", "PV")->text(), QStringLiteral("0"));
    const QString message = w->statusBar()->currentMessage();
    QVERIFY2(message.contains(QLatin1String("O2/He")) && message.contains(QLatin1String("does not follow")),
             qPrintable(message));

    // Freed, the controller gets there; the red goes at the next tick.
    o2->setStuck(false);
    QTRY_COMPARE(field(w, "O2", "PV")->text(), QStringLiteral("5"));
    QVERIFY(panel->isAlarmed());
    clock.tick(recorder);
    QVERIFY(!panel->isAlarmed());
}

void tst_RecordedRun::trendsWindowFromTheViewMenu()
{
    SimFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    auto core = startCore(fixture);
    MainWindow *w = core->window();
    QTRY_VERIFY(panelsFilled(w));
    FakeClock clock;
    clock.install(w->runRecorder());

    TrendsWindow *trends = w->trendsWindow();
    QVERIFY(!trends->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_T, Qt::ControlModifier);
    QTRY_VERIFY(trends->isVisible());
    // Beside the main window, not in front of it by force: the table stays usable.
    QVERIFY(!trends->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(trends->isWindow());

    w->findChild<Kofloc8500 *>(QStringLiteral("CO"))->setSettingValue(QStringLiteral("7.5"));
    QTRY_COMPARE(field(w, "CO", "PV")->text(), QStringLiteral("7.5"));
    for (int s = 0; s < 5; ++s)
        clock.tick(w->runRecorder());
    trends->redraw();
    const QwtPlotCurve *pv = trends->curve(Gas::CO, TrendBuffer::Present);
    const QwtPlotCurve *sv = trends->curve(Gas::CO, TrendBuffer::Setting);
    QCOMPARE(pv->dataSize(), size_t(5));
    QCOMPARE(pv->sample(4).y(), 7.5);
    QCOMPARE(sv->sample(4).y(), 7.5);
}

QTEST_MAIN(tst_RecordedRun)
#include "tst_recordedrun.moc"
