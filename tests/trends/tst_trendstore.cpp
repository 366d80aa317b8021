#include <QtTest>

#include <algorithm>

#include <cmath>
#include <limits>

#include "trendstore.h"

class tst_TrendStore : public QObject
{
    Q_OBJECT

private slots:
    void minutesKeepLowestHighestAndLast();
    void levelsAndMarkersStayBounded();
    void spanUsesTheCoarsestLevelWithAPointPerPixel_data();
    void spanUsesTheCoarsestLevelWithAPointPerPixel();
    void foldOfAllCurvesIsEachCurvesFold_data();
    void foldOfAllCurvesIsEachCurvesFold();
};

namespace {

constexpr qint64 day = 24 * 60 * 60 * 1000LL;
// A Monday at midnight UTC: whole minutes from the epoch.
constexpr qint64 monday = 1797638400000LL;

// Seven days of one-second samples from `monday`, H2 PV a slow wave, with one second at 100 sccm in
// the middle of each day, and O2 SV 5 throughout.
void fillWeek(TrendStore &store)
{
    for (qint64 s = 0; s < 7 * 24 * 3600; ++s) {
        const qint64 t = monday + s * 1000;
        const bool spike = (t - monday) % day == day / 2 + 17000;
        store.setPresentValue(Gas::H2, spike ? 100.0 : 10.0 + 5.0 * std::sin(double(s) / 3600.0));
        store.setSettingValue(Gas::O2, 5.0);
        store.sample(t);
    }
}

// Points as text, digit for digit: QPointF's own comparison is fuzzy, and finds an infinity unequal
// to itself.
QStringList exactly(const QVector<QPointF> &points)
{
    QStringList text;
    for (const QPointF &p : points)
        text << QStringLiteral("%1 %2").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17);
    return text;
}

} // namespace

void tst_TrendStore::minutesKeepLowestHighestAndLast()
{
    TrendStore store;
    // Minute 0: 1, 2, 3; minute 1: 7, then a dip to -4, ending on 6; minute 2 still open.
    const QVector<double> values{1, 2, 3, 7, -4, 6, 9};
    const QVector<qint64> seconds{0, 20, 59, 60, 61, 119, 120};
    for (int i = 0; i < values.size(); ++i) {
        store.setPresentValue(Gas::CO, values.at(i));
        store.sample(monday + seconds.at(i) * 1000);
    }
    QCOMPARE(store.minutes().size(), 2);
    const int co = 2 * gasIndex(Gas::CO);
    const TrendStore::Minute &first = store.minutes().at(0);
    const TrendStore::Minute &second = store.minutes().at(1);
    QCOMPARE(first.time, monday);
    QCOMPARE(second.time, monday + TrendStore::minuteMs);
    QCOMPARE(first.low[co], 1.0f);
    QCOMPARE(first.high[co], 3.0f);
    QCOMPARE(first.last[co], 3.0f);
    QCOMPARE(second.low[co], -4.0f);
    QCOMPARE(second.high[co], 7.0f);
    QCOMPARE(second.last[co], 6.0f);
    // A line that never had a value has none in the minutes either, and draws nothing.
    QVERIFY(std::isnan(first.low[2 * gasIndex(Gas::He)]) && std::isnan(first.high[2 * gasIndex(Gas::He)]));
    const QVector<QPointF> none = store.curve(Gas::He, TrendStore::Present, TrendStore::Minutes, monday, monday + 180000, 1);
    QVERIFY(std::all_of(none.cbegin(), none.cend(), [](const QPointF &p) { return std::isnan(p.y()); }));

    // Drawn from the minutes, one column a minute: each gives its low and high in the order they came
    // (the dip came after the 7), and the open minute is drawn too.
    const QVector<QPointF> points
        = store.curve(Gas::CO, TrendStore::Present, TrendStore::Minutes, monday, monday + 120000, 60000);
    QCOMPARE(points,
             QVector<QPointF>({QPointF(monday, 1), QPointF(monday, 3), QPointF(monday + 60000, 7),
                               QPointF(monday + 60000, -4), QPointF(monday + 120000, 9)}));
}

void tst_TrendStore::levelsAndMarkersStayBounded()
{
    // Two minutes of seconds, ten minutes of minutes: an hour leaves the last ten minutes.
    TrendStore store(120, 10);
    std::size_t bytesWhenFull = 0;
    for (int s = 0; s < 3600; ++s) {
        if (s % 30 == 0)
            store.addMarker(monday + s * 1000, QStringLiteral("row"));
        store.setPresentValue(Gas::H2, s);
        store.sample(monday + s * 1000);
        if (s == 11 * 60)
            bytesWhenFull = store.storageBytes();
    }
    QCOMPARE(store.size(), 120);
    QCOMPARE(store.minutes().size(), 10);
    QCOMPARE(store.storageBytes(), bytesWhenFull);
    QCOMPARE(store.minutes().at(0).time, monday + 49 * 60000); // minutes 49 … 58; 59 still open
    QCOMPARE(store.oldestTime(), monday + 49 * 60000);
    // Markers go with the oldest time either level holds, not with the seconds.
    QCOMPARE(store.markerAt(0).time, monday + 49 * 60000);
    QCOMPARE(store.markerCount(), 22);

    // The whole hour asked for: what is held, from the minutes, since the seconds do not reach back.
    QCOMPARE(store.levelFor(monday, monday + 3599000, 4000), TrendStore::Minutes);
    const QVector<QPointF> h2 = store.curve(Gas::H2, TrendStore::Present, monday, monday + 3599000, 4000);
    QCOMPARE(h2.first(), QPointF(monday + 49 * 60000, 2940));
    QCOMPARE(h2.last(), QPointF(monday + 59 * 60000, 3599));
    // The last two minutes come from the seconds.
    QCOMPARE(store.levelFor(monday + 3480000, monday + 3599000, 100), TrendStore::Seconds);
}

void tst_TrendStore::spanUsesTheCoarsestLevelWithAPointPerPixel_data()
{
    QTest::addColumn<qint64>("span");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("level");
    QTest::newRow("10 min") << 600000LL << 1200 << int(TrendStore::Seconds);
    QTest::newRow("8 h") << 8 * 3600000LL << 1200 << int(TrendStore::Seconds);
    QTest::newRow("24 h at 1200 px") << day << 1200 << int(TrendStore::Minutes);
    QTest::newRow("24 h at 1500 px") << day << 1500 << int(TrendStore::Seconds);
    QTest::newRow("25 h at 1600 px: the seconds hold 24 h") << day + 3600000 << 1600 << int(TrendStore::Minutes);
    QTest::newRow("7 days") << 7 * day << 1200 << int(TrendStore::Minutes);
}

void tst_TrendStore::spanUsesTheCoarsestLevelWithAPointPerPixel()
{
    QFETCH(qint64, span);
    QFETCH(int, pixels);
    QFETCH(int, level);

    static TrendStore *store = nullptr;
    if (!store) {
        store = new TrendStore;
        fillWeek(*store);
    }
    QCOMPARE(store->size(), store->capacity());
    QVERIFY(store->capacity() > 24 * 3600); // so that the last 24 hours are there whole
    QCOMPARE(store->oldestTime(), monday);

    const qint64 to = store->newest().time;
    const qint64 from = to - span;
    QCOMPARE(int(store->levelFor(from, to, pixels)), level);
    const QVector<QPointF> h2 = store->curve(Gas::H2, TrendStore::Present, from, to, pixels);
    // Two points a pixel column at most (one column more, as columns are counted from the epoch).
    QVERIFY2(h2.size() <= 2 * (pixels + 1), qPrintable(QString::number(h2.size())));
    QVERIFY(h2.size() >= qMin<qint64>(pixels, span / 1000));
    double highest = 0;
    for (int i = 0; i < h2.size(); ++i) {
        highest = qMax(highest, h2.at(i).y());
        if (i > 0)
            QVERIFY(h2.at(i).x() >= h2.at(i - 1).x());
    }
    // The one-second spike of each day is there in every span that reaches a middle of a day.
    const qint64 lastSpike = monday + 6 * day + day / 2 + 17000;
    if (lastSpike >= from)
        QCOMPARE(highest, 100.0);
    else
        QVERIFY(highest <= 15.0);
    QCOMPARE(store->curve(Gas::O2, TrendStore::Setting, from, to, pixels).last().y(), 5.0);
}

QTEST_GUILESS_MAIN(tst_TrendStore)
#include "tst_trendstore.moc"

// The twelve curves folded together give what each gives folded alone: ties, gaps without a value,
// and values at an infinity, which no lowest or highest found by comparing alone would take.
void tst_TrendStore::foldOfAllCurvesIsEachCurvesFold_data()
{
    QTest::addColumn<qint64>("width");
    QTest::newRow("a minute a column") << qint64(TrendStore::minuteMs);
    QTest::newRow("seven minutes and a bit") << qint64(7 * TrendStore::minuteMs + 1300);
    QTest::newRow("an hour") << qint64(60 * TrendStore::minuteMs);
}

void tst_TrendStore::foldOfAllCurvesIsEachCurvesFold()
{
    QFETCH(qint64, width);
    TrendStore store;
    const double inf = std::numeric_limits<double>::infinity();
    const QVector<double> values = {3, 3, 1, 7, qQNaN(), 2, inf, 5, -inf, 4, 4, 9, qQNaN(), qQNaN(), 6, 1};
    for (int s = 0; s < 5 * 3600; ++s) {
        for (int g = 0; g < GasCount; ++g) {
            // Each curve its own walk through the values, some of them held for a while.
            const int pv = (s / (g + 1) + 3 * g) % values.size();
            const int sv = (s / 97 + 5 * g) % values.size();
            // Whole stretches without a value, or at an infinity, for some curves.
            const bool gone = g == 1 && s % 4000 < 1500;
            const bool infinite = g == 4 && s % 3000 < 900;
            store.setPresentValue(gasAt(g), gone ? qQNaN() : infinite ? inf : values.at(pv));
            store.setSettingValue(gasAt(g), infinite ? -inf : values.at(sv));
        }
        store.sample(monday + s * 1000LL);
    }
    const qint64 from = monday + 17 * 60 * 1000;
    const qint64 to = store.newest().time + 1;
    const TrendStore::Folds all = store.foldAllEntries(TrendStore::Minutes, from, to, width);
    for (int g = 0; g < GasCount; ++g) {
        for (TrendStore::Kind kind : {TrendStore::Present, TrendStore::Setting}) {
            const QVector<QPointF> alone = store.foldEntries(gasAt(g), kind, TrendStore::Minutes, from, to, width);
            const QVector<QPointF> &together = all[std::size_t(TrendStore::curveIndex(gasAt(g), kind))];
            QVERIFY(!alone.isEmpty());
            QCOMPARE(exactly(together), exactly(alone));
        }
    }
}
