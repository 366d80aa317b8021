#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "fakeclock.h"
#include "linkliveness.h"

class tst_LinkLiveness : public QObject
{
    Q_OBJECT

private slots:
    void gate();
};

// A set-point goes at once over a link that spoke within 2 s; otherwise it waits for the answer to a
// hello, and without one it is refused.
void tst_LinkLiveness::gate()
{
    FakeClock clock(FakeClock::defaultStart(), 0);
    qint64 &now = clock.now;
    LinkLiveness live;
    live.setClock(&clock);
    QSignalSpy hello(&live, &LinkLiveness::helloDue);
    QStringList done;
    auto ask = [&](const QString &name) {
        live.whenAlive([&done, name] { done << name + " sent"; }, [&done, name] { done << name + " refused"; });
    };

    QVERIFY(!live.isAlive()); // nothing heard yet
    live.lineReceived();
    now += LinkLiveness::LifeMs;
    ask("a");
    QCOMPARE(done, QStringList{"a sent"});
    QCOMPARE(hello.size(), 0);

    now += 1; // quiet for just over 2 s
    ask("b");
    ask("c");
    QCOMPARE(hello.size(), 1); // one hello for all that wait
    QVERIFY(live.answerTimer()->isActive());
    QCOMPARE(live.answerTimer()->interval(), LinkLiveness::LifeMs);
    QCOMPARE(done, QStringList{"a sent"});
    live.lineReceived();
    QCOMPARE(done, (QStringList{"a sent", "b sent", "c sent"}));
    QVERIFY(!live.answerTimer()->isActive());

    now += 5000;
    done.clear();
    ask("d");
    QCOMPARE(hello.size(), 2);
    live.giveUp(); // the answer timer ran out
    QCOMPARE(done, QStringList{"d refused"});

    ask("e");
    live.linkLost();
    QCOMPARE(done, (QStringList{"d refused", "e refused"}));
    QVERIFY(!live.isWaiting());
}

QTEST_GUILESS_MAIN(tst_LinkLiveness)
#include "tst_linkliveness.moc"
