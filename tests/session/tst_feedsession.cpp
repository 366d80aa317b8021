// The feed session without a window: what arrives from the link, what it knows of the lines, and the
// set-points it decides, as (gas, value).

#include <QSignalSpy>
#include <QtTest>

#include "fakeclock.h"
#include "feedsession.h"
#include "gaslinesetup.h"
#include "linkliveness.h"
#include "setpointtracker.h"
#include "starsmessage.h"

Q_DECLARE_METATYPE(Gas)

namespace {

StarsMessage message(const QString &line)
{
    StarsMessage m;
    m.parse(line);
    return m;
}

QVector<PlanRow> plan(const QStringList &rows)
{
    QVector<PlanRow> out;
    for (int i = 0; i < 15; ++i) {
        const QStringList f = i < rows.size() ? rows.at(i).split(QLatin1Char(','))
                                              : QStringList{"0", "00:00", "0", "0", "0", "0", "0", "0"};
        out << PlanRow::fromParameters(i + 1, f);
    }
    return out;
}

// A session on a live link whose six controllers all reported 0, on the test's clock.
struct Rig
{
    Rig()
        : session(&GasLineSetup::defaults())
    {
        session.setClock(&clock);
        session.linkUp();
        session.linesArrived();
        for (const char *node : {"H2", "NO", "CO", "C3H6", "O2", "He"}) {
            for (const char *query : {"GetSettingValue", "GetPresentValue"}) {
                const StarsMessage m = message(QStringLiteral("%1_8500.1>Ostrelle @%2 0").arg(QLatin1String(node), QLatin1String(query)));
                if (query[3] == 'S')
                    session.settingValueArrived(m);
                else
                    session.presentValueArrived(m);
            }
        }
    }

    FakeClock clock;
    FeedSession session;
};

QString sent(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << gasLabel(args.at(0).value<Gas>()) + QLatin1Char(' ') + QString::number(args.at(1).toDouble());
    return out.join(QStringLiteral(", "));
}

} // namespace

class tst_FeedSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneClockForAll();
    void rowLeavesAsGasAndValue();
    void errorReplyNamesTheLine_data();
    void errorReplyNamesTheLine();
    void safeStateSkipsAControllerThatLeft();
};

void tst_FeedSession::initTestCase()
{
    qRegisterMetaType<Gas>();
}

void tst_FeedSession::oneClockForAll()
{
    Rig rig;
    rig.clock.now = 42'000'000;
    QCOMPARE(rig.session.guard().now(), 42'000'000);
    QCOMPARE(rig.session.tracker()->now(), 42'000'000);
    QCOMPARE(rig.session.clock().wall(), rig.clock.wall());
    // The link spoke at the old time: a minute and more later, it has to show life again.
    QVERIFY(!rig.session.liveness()->isAlive());
}

// A row's closings go out first, then its openings; each is counted as sent before it leaves, so
// nothing has to read the line back.
void tst_FeedSession::rowLeavesAsGasAndValue()
{
    Rig rig;
    QSignalSpy due(&rig.session, &FeedSession::setPointDue);
    QVERIFY(rig.session.engine()->start(plan({"1,0:10,10,0,0,0,0,90"})).ok());
    QCOMPARE(sent(due), QStringLiteral("NO/He 0, CO/He 0, C3H6/He 0, O2/He 0, H2 10, He 90"));
    QCOMPARE(rig.session.line(Gas::H2).sentValue, 10.0);
    QVERIFY(rig.session.guard().isFlowing(Gas::H2));
    QVERIFY(rig.session.tracker()->isPending(Gas::H2));

    // O2/He typed while H2 flows: refused, and nothing leaves.
    due.clear();
    QVERIFY(!rig.session.checkTyped(Gas::O2, 5).isEmpty());
    QCOMPARE(due.count(), 0);
}

// The server's " is down" names the controller it could not reach; a controller's own error names
// only the value it could not give.
void tst_FeedSession::errorReplyNamesTheLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("offline");      // the line now offline, or empty
    QTest::addColumn<QString>("settingUnknown"); // the line whose set value is now unknown, or empty

    QTest::newRow("server: controller down") << "System>Ostrelle @SetSettingValue Er: H2_8500 is down." << "H2" << "";
    QTest::newRow("server: channel down") << "System>Ostrelle @GetPresentValue Er: O2_8500.1 is down." << "O2/He" << "";
    QTest::newRow("controller's own error") << "NO_8500.1>Ostrelle @GetSettingValue Er: Busy." << "" << "NO/He";
    QTest::newRow("unknown node down") << "System>Ostrelle @GetValue Er: Xyz_8500 is down." << "" << "";
}

void tst_FeedSession::errorReplyNamesTheLine()
{
    QFETCH(QString, line);
    QFETCH(QString, offline);
    QFETCH(QString, settingUnknown);
    Rig rig;
    QSignalSpy gone(&rig.session, &FeedSession::controllerOffline);
    QSignalSpy unknown(&rig.session, &FeedSession::settingValueUnknown);
    rig.session.errorReplyArrived(message(line));

    QStringList offlineNow;
    for (int i = 0; i < GasCount; ++i) {
        if (!rig.session.isOnline(gasAt(i)))
            offlineNow << gasLabel(gasAt(i));
    }
    QCOMPARE(offlineNow.join(QLatin1Char(',')), offline);
    QCOMPARE(gone.count(), offline.isEmpty() ? 0 : 1);
    QCOMPARE(unknown.count(), settingUnknown.isEmpty() ? 0 : 1);
    if (!settingUnknown.isEmpty())
        QCOMPARE(gasLabel(unknown.at(0).at(0).value<Gas>()), settingUnknown);
}

// A controller that left gets nothing; the others close, and the one report names the one that could
// not.
void tst_FeedSession::safeStateSkipsAControllerThatLeft()
{
    Rig rig;
    QSignalSpy due(&rig.session, &FeedSession::setPointDue);
    QSignalSpy settled(rig.session.tracker(), &SetPointTracker::safeStateSettled);
    rig.session.controllerDisconnected(QStringLiteral("CO_8500"));
    QVERIFY(!rig.session.isOnline(Gas::CO));

    const int id = rig.session.goToSafeState();
    QCOMPARE(sent(due), QStringLiteral("H2 0, NO/He 0, C3H6/He 0, O2/He 0"));
    for (const char *node : {"H2", "NO", "C3H6", "O2"}) {
        const QString from = QLatin1String(node) + QStringLiteral("_8500.1>Ostrelle ");
        rig.session.setPointAnswered(message(from + QStringLiteral("@SetSettingValue Ok:")));
        rig.session.settingValueArrived(message(from + QStringLiteral("@GetSettingValue 0")));
    }
    QCOMPARE(settled.count(), 1);
    const SafeStateReport report = settled.at(0).at(0).value<SafeStateReport>();
    QCOMPARE(report.id, id);
    QCOMPARE(report.failed, QVector<Gas>({Gas::CO}));
}

QTEST_GUILESS_MAIN(tst_FeedSession)
#include "tst_feedsession.moc"
