/*
 * Checks TrendBuffer, a fixed-capacity store of timed samples. Values set between sample() calls
 * are carried into each sample until replaced, and once full the oldest samples go without the
 * storage growing. Times are kept from running backwards. curve() folds long stretches into a
 * bounded number of points while keeping lows and highs, and markers are capped and dropped with
 * the samples they fall behind. Each test builds its own buffer and needs no GUI.
 */
#include <QtTest>

#include <algorithm>
#include <cmath>

#include "trendbuffer.h"

class tst_TrendBuffer : public QObject
{
    Q_OBJECT

private slots:
    void wrapsWithoutGrowing_data();
    void wrapsWithoutGrowing();
    void samplesHoldTheNewestValues();
    void timeNeverRunsBackwards();
    void curveFoldsLongStretchesKeepingPeaks();
    void markersStayBounded();
};

void tst_TrendBuffer::wrapsWithoutGrowing_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("samples");
    QTest::newRow("one") << 1 << 5;
    QTest::newRow("short, not full") << 100 << 60;
    QTest::newRow("short, three times round") << 100 << 350;
    // defaultCapacity plus 1500 fills the default buffer and wraps part way round again.
    QTest::newRow("a day and a bit") << int(TrendBuffer::defaultCapacity) << TrendBuffer::defaultCapacity + 1500;
}

void tst_TrendBuffer::wrapsWithoutGrowing()
{
    QFETCH(int, capacity);
    QFETCH(int, samples);

    TrendBuffer buffer(capacity);
    QCOMPARE(buffer.capacity(), capacity);
    std::size_t bytesWhenFull = 0;
    for (int i = 0; i < samples; ++i) {
        buffer.setPresentValue(Gas::H2, i);
        buffer.setSettingValue(Gas::O2, -i);
        buffer.sample(qint64(i) * 1000);
        // Storage is measured when the buffer first fills; later samples must leave it unchanged.
        if (i + 1 == capacity)
            bytesWhenFull = buffer.storageBytes();
    }

    const int kept = qMin(capacity, samples);
    QCOMPARE(buffer.size(), kept);
    if (samples > capacity)
        QCOMPARE(buffer.storageBytes(), bytesWhenFull);
    // An upper bound of twice the capacity in samples' worth of bytes, whatever the layout.
    QVERIFY(buffer.storageBytes() <= std::size_t(2 * capacity) * sizeof(TrendBuffer::Sample));

    // Oldest first, newest last, nothing lost in between.
    const int firstKept = samples - kept;
    for (int i : {0, kept / 2, kept - 1}) {
        QCOMPARE(buffer.at(i).time, qint64(firstKept + i) * 1000);
        QCOMPARE(buffer.at(i).value(Gas::H2, TrendBuffer::Present), float(firstKept + i));
        QCOMPARE(buffer.at(i).value(Gas::O2, TrendBuffer::Setting), float(-(firstKept + i)));
    }
    QCOMPARE(buffer.indexAtOrAfter(qint64(firstKept) * 1000), 0);
    // One ms past the newest time finds no sample, so the index is kept, one past the last.
    QCOMPARE(buffer.indexAtOrAfter(qint64(samples - 1) * 1000 + 1), kept);
}

void tst_TrendBuffer::samplesHoldTheNewestValues()
{
    TrendBuffer buffer(10);
    buffer.setPresentValue(Gas::CO, 1.0);
    buffer.setPresentValue(Gas::CO, 2.5); // only the newest counts
    buffer.sample(1000);
    buffer.sample(2000); // nothing new arrived: the value stands
    buffer.setSettingValue(Gas::CO, 3.0);
    buffer.sample(3000);

    QCOMPARE(buffer.at(0).value(Gas::CO, TrendBuffer::Present), 2.5f);
    QCOMPARE(buffer.at(1).value(Gas::CO, TrendBuffer::Present), 2.5f);
    // A setting never given reads as NaN, not 0.
    QVERIFY(std::isnan(buffer.at(1).value(Gas::CO, TrendBuffer::Setting)));
    QCOMPARE(buffer.at(2).value(Gas::CO, TrendBuffer::Setting), 3.0f);
    QVERIFY(std::isnan(buffer.at(2).value(Gas::He, TrendBuffer::Present)));

    // A line that never reported draws nothing: each of its seconds is a break (NaN); the setting
    // curve is drawn from where it first had a value.
    const QVector<QPointF> none = buffer.curve(Gas::He, TrendBuffer::Present, 0, 100);
    QCOMPARE(none.size(), 3);
    QVERIFY(std::all_of(none.cbegin(), none.cend(), [](const QPointF &p) { return std::isnan(p.y()); }));
    const QVector<QPointF> setting = buffer.curve(Gas::CO, TrendBuffer::Setting, 0, 100);
    QCOMPARE(setting.size(), 3);
    QVERIFY(std::isnan(setting.at(0).y()) && std::isnan(setting.at(1).y()));
    QCOMPARE(setting.at(2), QPointF(3000, 3.0));
    // From 2000 ms on only the last two samples return, one point each.
    QCOMPARE(buffer.curve(Gas::CO, TrendBuffer::Present, 2000, 100),
             QVector<QPointF>({QPointF(2000, 2.5), QPointF(3000, 2.5)}));
}

void tst_TrendBuffer::timeNeverRunsBackwards()
{
    TrendBuffer buffer(10);
    buffer.sample(5000);
    // The backward sample is stored at the previous time, 5000, so times never decrease.
    buffer.sample(4000); // the clock was set back
    buffer.sample(6000);
    QCOMPARE(buffer.at(1).time, qint64(5000));
    QCOMPARE(buffer.indexAtOrAfter(5000), 0);
    // Index 1 also holds 5000, so the first time after 5000 is at index 2.
    QCOMPARE(buffer.indexAtOrAfter(5001), 2);
}

void tst_TrendBuffer::curveFoldsLongStretchesKeepingPeaks()
{
    TrendBuffer buffer(20000);
    for (int i = 0; i < 10000; ++i) {
        // Flat at 5 with a single high at sample 7777 and a single low at 2222, which taking every
        // nth point would miss.
        buffer.setPresentValue(Gas::H2, i == 7777 ? 50.0 : (i == 2222 ? -1.0 : 5.0));
        buffer.sample(qint64(i) * 1000);
    }

    const QVector<QPointF> folded = buffer.curve(Gas::H2, TrendBuffer::Present, 0, 100);
    // 10000 samples fold into at most 100 points but at least 40, with times strictly rising.
    QVERIFY2(folded.size() <= 100, qPrintable(QString::number(folded.size())));
    QVERIFY(folded.size() >= 40);
    double low = 1e9, high = -1e9;
    for (int i = 0; i < folded.size(); ++i) {
        low = qMin(low, folded.at(i).y());
        high = qMax(high, folded.at(i).y());
        if (i > 0)
            QVERIFY(folded.at(i).x() > folded.at(i - 1).x());
    }
    QCOMPARE(high, 50.0);
    QCOMPARE(low, -1.0);
    QVERIFY(folded.contains(QPointF(7777000, 50.0)));

    // From a time on: nothing earlier comes back.
    const QVector<QPointF> tail = buffer.curve(Gas::H2, TrendBuffer::Present, 9900000, 1000);
    // From 9900000 ms only the last 100 samples remain, under the 1000-point limit, so they come
    // back unfolded.
    QCOMPARE(tail.size(), 100);
    QCOMPARE(tail.first().x(), 9900000.0);
    QCOMPARE(tail.last().x(), 9999000.0);
}

void tst_TrendBuffer::markersStayBounded()
{
    TrendBuffer buffer(100);
    // A marker a second for 1000 seconds against a capacity of 50 keeps only the newest 50.
    buffer.setMarkerCapacity(50);
    for (int i = 0; i < 1000; ++i) {
        buffer.addMarker(qint64(i) * 1000, QStringLiteral("row %1").arg(i));
        buffer.sample(qint64(i) * 1000);
    }
    // The last hundred seconds are held, and of their markers at most fifty, the newest.
    QCOMPARE(buffer.markerCount(), 50);
    QCOMPARE(buffer.markerAt(49).text, QStringLiteral("row 999"));
    QCOMPARE(buffer.markerAt(0).text, QStringLiteral("row 950"));

    // Markers that fall out of the sampled time are dropped with their samples.
    buffer.setMarkerCapacity(1000);
    for (int i = 1000; i < 1200; ++i) {
        if (i % 10 == 0)
            buffer.addMarker(qint64(i) * 1000, QStringLiteral("event"));
        buffer.sample(qint64(i) * 1000);
    }
    QCOMPARE(buffer.markerCount(), 10); // 1100 … 1190; the oldest sample is 1100
    // The oldest marker lies exactly on the oldest kept sample.
    QCOMPARE(buffer.markerAt(0).time, buffer.at(0).time);
}

QTEST_GUILESS_MAIN(tst_TrendBuffer)
#include "tst_trendbuffer.moc"
