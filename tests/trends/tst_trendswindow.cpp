#include <QtTest>
#include <QPainter>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>

#include <qwt_date_scale_draw.h>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <QScreen>
#include <qwt_scale_map.h>

#include <random>

#include "gascolour.h"
#include "runlogfile.h"
#include "trendstore.h"
#include "trendlayer.h"
#include "trendswindow.h"

class tst_TrendsWindow : public QObject
{
    Q_OBJECT

private slots:
    void curvesInLineColours();
    void redrawsOnlyFromItsTimer();
    void spanChoosesTheSamples_data();
    void spanChoosesTheSamples();
    void wholeRunAndLongSpans();
    void timeAxisMovesInWholeColumns();
    void replotsOnlyWhenAPixelChanges();
    void cachedFoldEqualsTheStore_data();
    void cachedFoldEqualsTheStore();
    void aSpikeOfOneSecondIsDrawn();
    void layerDrawsLikeALine_data();
    void layerDrawsLikeALine();
    void qwtLinesBreakWhereTheLayerDoes();
    void dashedLineSkipsOnlyWhatItsSolidLineLit();
    void layerDrawsMarkerLinesAsQtDoes_data();
    void layerDrawsMarkerLinesAsQtDoes();
    void markerLinesLieOverTheCurves();
    void layerDrawsTheSameStraightOrThroughItsImage();
    void exportsWhatIsShown();
    void markersOfOneMomentShareALabel();
    void opensWithinTheScreen_data();
    void opensWithinTheScreen();
    void aPastRunOpensBesideNotOverTheLive();
    void zoomAndPanHoldTheView();
    void linesHideAndReadOnTheirOwnAxis();
    void readoutGivesEveryLineAtATime();
    void savedPlotIsTitledWithItsTime();
};

namespace {

// Two hours of one-second samples ending at `end`, H2 PV rising by one a second, a marker a minute.
void fillTwoHours(TrendStore &buffer, qint64 end)
{
    const int seconds = 2 * 60 * 60;
    for (int i = 0; i < seconds; ++i) {
        const qint64 t = end - qint64(seconds - 1 - i) * 1000;
        buffer.setPresentValue(Gas::H2, i);
        buffer.setSettingValue(Gas::H2, 10.0);
        if (i % 60 == 0)
            buffer.addMarker(t, QStringLiteral("row"));
        buffer.sample(t);
    }
}

// Points as text, digit for digit: QPointF's own comparison is fuzzy, and finds the NaN of a break
// unequal to itself.
QStringList exactly(const QVector<QPointF> &points)
{
    QStringList text;
    for (const QPointF &p : points)
        text << QStringLiteral("%1 %2").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17);
    return text;
}

} // namespace

void tst_TrendsWindow::curvesInLineColours()
{
    TrendStore buffer;
    TrendsWindow window(&buffer);
    QCOMPARE(window.windowTitle(), QStringLiteral("Trends"));
    QVERIFY(window.windowFlags() & Qt::Window);
    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        const QwtPlotCurve *pv = window.curve(gas, TrendBuffer::Present);
        const QwtPlotCurve *sv = window.curve(gas, TrendBuffer::Setting);
        QVERIFY(pv && sv && pv != sv);
        QCOMPARE(pv->pen().color(), gasColour(gas));
        QCOMPARE(sv->pen().color(), gasColour(gas));
        QCOMPARE(pv->pen().style(), Qt::SolidLine);
        QCOMPARE(sv->pen().style(), Qt::DashLine);
        QCOMPARE(pv->title().text(), gasLabel(gas));
    }
    // Six lines, six colours.
    QSet<QRgb> colours;
    for (int i = 0; i < GasCount; ++i)
        colours.insert(gasColour(gasAt(i)).rgb());
    QCOMPARE(colours.size(), GasCount);
}

void tst_TrendsWindow::redrawsOnlyFromItsTimer()
{
    TrendStore buffer;
    TrendsWindow window(&buffer);
    const QTimer *timer = window.redrawTimer();
    QVERIFY(timer->interval() >= 500); // at most twice a second
    QVERIFY(!timer->isActive());      // nothing to draw for while hidden

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(timer->isActive());
    const int shown = window.replotCount();

    // Values and samples arriving replot nothing by themselves.
    for (int i = 0; i < 50; ++i) {
        buffer.setPresentValue(Gas::O2, i);
        buffer.sample(1000 * i);
    }
    QCoreApplication::processEvents();
    QCOMPARE(window.replotCount(), shown);

    window.redraw(); // what the timer calls
    QCOMPARE(window.replotCount(), shown + 1);
    QCOMPARE(window.curve(Gas::O2, TrendBuffer::Present)->dataSize(), size_t(50));
    // Nothing new: the next tick leaves the plot alone.
    window.redraw();
    QCOMPARE(window.replotCount(), shown + 1);

    window.hide();
    QVERIFY(!timer->isActive());
}

void tst_TrendsWindow::spanChoosesTheSamples_data()
{
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("markers");
    QTest::newRow("10 min") << int(TrendsWindow::LastTenMinutes) << 600 << 10;
    QTest::newRow("1 h") << int(TrendsWindow::LastHour) << 3600 << 60;
    QTest::newRow("8 h: all there is") << int(TrendsWindow::LastEightHours) << 7200 << 100;
    QTest::newRow("whole session") << int(TrendsWindow::WholeSession) << 7200 << 100;
}

void tst_TrendsWindow::spanChoosesTheSamples()
{
    QFETCH(int, span);
    QFETCH(int, seconds);
    QFETCH(int, markers);

    TrendStore buffer;
    const qint64 end = QDateTime(QDate(2026, 12, 15), QTime(12, 0)).toMSecsSinceEpoch();
    fillTwoHours(buffer, end);

    TrendsWindow window(&buffer);
    window.setSpan(TrendsWindow::Span(span));
    QCOMPARE(window.findChild<QComboBox *>(QStringLiteral("span"))->currentIndex(), span);
    window.redraw();

    const QwtPlotCurve *pv = window.curve(Gas::H2, TrendBuffer::Present);
    QVERIFY(pv->dataSize() > 0);
    const QRectF box = pv->boundingRect();
    // The span's oldest second is the first one drawn, or the oldest sample if the span reaches past it.
    QCOMPARE(qint64(box.left()), seconds >= 7200 ? end - 7199 * 1000 : end - qint64(seconds) * 1000);
    QCOMPARE(qint64(box.right()), end);
    QCOMPARE(box.bottom(), 7199.0); // the newest, highest PV is always in
    QCOMPARE(window.shownMarkerCount(), qMin(markers, int(TrendsWindow::maxShownMarkers)));
}

void tst_TrendsWindow::wholeRunAndLongSpans()
{
    // Three hours; a run from the first hour to the second.
    TrendStore store;
    const qint64 start = QDateTime(QDate(2026, 12, 15), QTime(9, 0)).toMSecsSinceEpoch();
    for (int s = 0; s < 3 * 3600; ++s) {
        const qint64 t = start + s * 1000LL;
        if (s == 3600)
            store.beginRun(t);
        if (s == 7200)
            store.endRun(t);
        store.setPresentValue(Gas::NO, s);
        store.sample(t);
    }
    const qint64 end = start + (3 * 3600 - 1) * 1000LL;

    TrendsWindow window(&store);
    window.setSpan(TrendsWindow::WholeRun);
    window.redraw();
    QCOMPARE(window.shownFrom(), start + 3600 * 1000LL);
    QCOMPARE(window.shownTo(), start + 7200 * 1000LL);
    const QRectF run = window.curve(Gas::NO, TrendBuffer::Present)->boundingRect();
    QCOMPARE(run.top(), 3600.0);
    QCOMPARE(run.bottom(), 7200.0);

    // A week asked for, three hours there: the axis shows the week, the curve what there is.
    window.setSpan(TrendsWindow::LastWeek);
    window.redraw();
    QCOMPARE(window.shownTo(), end);
    QCOMPARE(window.shownFrom(), end - 7 * 24 * 3600 * 1000LL);
    QCOMPARE(window.shownLevel(), TrendStore::Minutes);
    QCOMPARE(window.curve(Gas::NO, TrendBuffer::Present)->boundingRect().bottom(), double(3 * 3600 - 1));

    // No run yet: the whole run is the whole session.
    TrendStore session;
    session.sample(start);
    session.sample(end);
    TrendsWindow sessionWindow(&session);
    sessionWindow.setSpan(TrendsWindow::WholeRun);
    sessionWindow.redraw();
    QCOMPARE(sessionWindow.shownFrom(), start);
    QCOMPARE(sessionWindow.shownTo(), end);
}

// The time axis holds the span in whole columns, stays put while a new second lands in the newest
// one, and its kept labels read as Qwt's own would for the scale shown, whatever span came before.
void tst_TrendsWindow::timeAxisMovesInWholeColumns()
{
    TrendStore store;
    qint64 t = QDateTime(QDate(2026, 12, 15), QTime(12, 0)).toMSecsSinceEpoch();
    for (int s = 0; s < 3 * 24 * 360; ++s, t += 10000) { // three days, a sample every 10 s
        store.setPresentValue(Gas::CO, s % 100);
        store.sample(t);
    }
    TrendsWindow window(&store);
    window.resize(900, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *plot = window.findChild<QwtPlot *>();
    const auto *scale = dynamic_cast<const QwtDateScaleDraw *>(plot->axisScaleDraw(QwtPlot::xBottom));
    QVERIFY(scale);

    for (TrendsWindow::Span span : {TrendsWindow::LastDay, TrendsWindow::LastWeek, TrendsWindow::LastDay,
                                    TrendsWindow::LastTenMinutes, TrendsWindow::LastEightHours}) {
        window.setSpan(span);
        window.redraw();
        const qint64 width = window.shownColumnWidth();
        const QwtInterval axis = plot->axisInterval(QwtPlot::xBottom);
        QVERIFY(axis.minValue() <= window.shownFrom() && axis.minValue() > window.shownFrom() - width);
        QVERIFY(axis.maxValue() > window.shownTo() && axis.maxValue() <= window.shownTo() + width);
        const QList<double> ticks = scale->scaleDiv().ticks(QwtScaleDiv::MajorTick);
        QVERIFY(ticks.size() >= 2);
        for (double tick : ticks)
            QCOMPARE(scale->label(tick).text(), scale->QwtDateScaleDraw::label(tick).text());
        QCOMPARE(scale->label(ticks.first()).text().isEmpty(), false);

        // A second later, still in the newest column: the same scale.
        if ((window.shownTo() + 1000) / width == window.shownTo() / width) {
            store.sample(window.shownTo() + 1000);
            window.replotFromStore();
            QCOMPARE(plot->axisInterval(QwtPlot::xBottom), axis);
        }
    }
}

void tst_TrendsWindow::replotsOnlyWhenAPixelChanges()
{
    TrendStore store;
    qint64 t = QDateTime(QDate(2026, 12, 8), QTime(0, 0)).toMSecsSinceEpoch();
    auto second = [&store, &t](double value) {
        t += 1000;
        store.setPresentValue(Gas::C3H6, value);
        store.sample(t);
    };
    for (int s = 0; s < 7 * 24 * 3600; ++s)
        second(s % 2 ? 4.0 : 6.0);

    TrendsWindow window(&store);
    window.resize(780, 500); // within the offscreen screen, which the window keeps to
    window.setSpan(TrendsWindow::LastWeek);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.redraw();
    const qint64 column = window.shownColumnWidth();
    QVERIFY(column > 60 * 1000);
    QCOMPARE(window.shownLevel(), TrendStore::Minutes);
    // Into a column, far enough for it to hold both values.
    while (t % column < 10000 || t % column > column - 60000)
        second(t % 2000 ? 4.0 : 6.0);
    window.redraw();
    int replots = window.replotCount();

    // The newest samples stay within their column's lowest and highest: no pixel changes.
    const qint64 columnEnd = (t / column + 1) * column;
    while (t + 2000 < columnEnd) {
        second(5.0);
        window.redraw();
    }
    QCOMPARE(window.replotCount(), replots);
    // A spike does, at once.
    second(9.0);
    window.redraw();
    QCOMPARE(window.replotCount(), ++replots);
    QCOMPARE(window.curve(Gas::C3H6, TrendBuffer::Present)->boundingRect().bottom(), 9.0);
    // So does a marker.
    store.addMarker(t, QStringLiteral("row 2"));
    window.redraw();
    QCOMPARE(window.replotCount(), ++replots);
    QCOMPARE(window.shownMarkerCount(), 1);
    // And time moving on by a column.
    while (t < columnEnd + 1000)
        second(5.0);
    window.redraw();
    QCOMPARE(window.replotCount(), ++replots);

    // Ten minutes at 780 px: every new second is a pixel of its own.
    window.setSpan(TrendsWindow::LastTenMinutes);
    window.redraw();
    replots = window.replotCount();
    second(5.0);
    window.redraw();
    QCOMPARE(window.replotCount(), replots + 1);
    // An hour at 780 px: columns of a few seconds. A value that moves a pixel of the newest column waits
    // for the next column; one beyond the value axis does not.
    window.setSpan(TrendsWindow::LastHour);
    window.redraw();
    const qint64 narrow = window.shownColumnWidth();
    QVERIFY(narrow <= TrendsWindow::waitingColumnWidth);
    do
        second(5.0);
    while (t % narrow != 0);
    window.redraw();
    replots = window.replotCount();
    second(8.0);
    window.redraw();
    QCOMPARE(window.replotCount(), replots);
    while (t % narrow != 0)
        second(5.0);
    window.redraw();
    QCOMPARE(window.replotCount(), ++replots);
    second(500.0);
    window.redraw();
    QCOMPARE(window.replotCount(), ++replots);
}

// The window keeps the columns that no longer change; whatever time does, what it draws is what the
// store folds for the span afresh.
void tst_TrendsWindow::cachedFoldEqualsTheStore_data()
{
    QTest::addColumn<int>("span");
    QTest::newRow("1 h, seconds") << int(TrendsWindow::LastHour);
    QTest::newRow("8 h, seconds in columns") << int(TrendsWindow::LastEightHours);
    QTest::newRow("24 h, minutes") << int(TrendsWindow::LastDay);
    QTest::newRow("7 days") << int(TrendsWindow::LastWeek);
    QTest::newRow("whole session") << int(TrendsWindow::WholeSession);
    QTest::newRow("whole run, ended before the newest sample") << int(TrendsWindow::WholeRun);
}

void tst_TrendsWindow::cachedFoldEqualsTheStore()
{
    QFETCH(int, span);
    TrendStore store;
    std::mt19937 random(7);
    qint64 t = QDateTime(QDate(2026, 12, 8), QTime(0, 0)).toMSecsSinceEpoch();
    double level = 50;
    auto seconds = [&](int count) {
        for (int i = 0; i < count; ++i) {
            if (random() % 900 == 0)
                level = double(random() % 100);
            store.setPresentValue(Gas::CO, level + double(random() % 7) / 10.0);
            store.setSettingValue(Gas::CO, level);
            // A line that comes and goes: gaps in the curve.
            if ((t / 1000) % 5000 < 3000)
                store.setPresentValue(Gas::He, double(random() % 1000) / 10.0);
            else
                store.setPresentValue(Gas::He, qQNaN());
            store.sample(t);
            t += 1000;
        }
    };
    seconds(2 * 3600);
    store.beginRun(t);
    seconds(18 * 3600);
    store.endRun(t);
    seconds(10 * 3600);

    TrendsWindow window(&store);
    window.resize(900, 500);
    window.setSpan(TrendsWindow::Span(span));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int step = 0; step < 40; ++step) {
        seconds(1 + int(random() % 900));
        window.replotFromStore();
        for (Gas gas : {Gas::CO, Gas::He}) {
            for (TrendBuffer::Kind kind : {TrendBuffer::Present, TrendBuffer::Setting}) {
                const QVector<QPointF> expected = store.curve(gas, kind, window.shownLevel(), window.shownFrom(),
                                                              window.shownTo(), window.shownColumnWidth());
                const QwtSeriesData<QPointF> *drawn = window.curve(gas, kind)->data();
                QVector<QPointF> shown;
                for (size_t i = 0; i < drawn->size(); ++i)
                    shown << drawn->sample(i);
                QCOMPARE(exactly(shown), exactly(expected));
            }
        }
    }
}

// Min and max of each column: one second high in a week of level flow is still on the screen.
void tst_TrendsWindow::aSpikeOfOneSecondIsDrawn()
{
    TrendStore store;
    qint64 t = QDateTime(QDate(2026, 12, 8), QTime(0, 0)).toMSecsSinceEpoch();
    const int week = 7 * 24 * 3600;
    for (int s = 0; s < week; ++s) {
        store.setPresentValue(Gas::O2, s == week / 2 ? 100.0 : 10.0);
        store.setPresentValue(Gas::He, 0.0); // the value axis from 0
        store.sample(t);
        t += 1000;
    }
    TrendsWindow window(&store);
    window.resize(900, 500);
    window.setSpan(TrendsWindow::LastWeek);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.replotFromStore();
    auto *plot = window.findChild<QwtPlot *>();
    const QImage canvas = plot->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QwtScaleMap x = plot->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap y = plot->canvasMap(QwtPlot::yLeft);
    const int column = int(x.transform(double(t - (week / 2) * 1000LL)));
    const QRgb o2 = gasColour(Gas::O2).rgb();
    auto lit = [&](int row) {
        for (int c = column - 1; c <= column + 1; ++c) {
            if (canvas.pixel(c, row) == o2)
                return true;
        }
        return false;
    };
    QVERIFY(lit(int(y.transform(100.0))));
    QVERIFY(lit(int(y.transform(55.0))));
    QVERIFY(lit(int(y.transform(10.0))));
    // Elsewhere the line stays at 10.
    int high = 0;
    for (int c = 0; c < canvas.width(); ++c)
        high += canvas.pixel(c, int(y.transform(55.0))) == o2 ? 1 : 0;
    QVERIFY2(high <= 3, qPrintable(QString::number(high)));
}

// The layer's polyline, pixel for pixel, on a small image.
void tst_TrendsWindow::layerDrawsLikeALine_data()
{
    QTest::addColumn<QPolygonF>("points");
    QTest::addColumn<bool>("dashed");
    QTest::addColumn<QStringList>("picture"); // '#' lit
    QTest::newRow("level, then a step up in one column")
        << QPolygonF({{0.2, 4.5}, {3.5, 4.5}, {3.6, 1.2}, {7.9, 1.2}}) << false
        << QStringList({"........", "...#####", "...#....", "...#....", "####....", "........"});
    QTest::newRow("a step between columns is split")
        << QPolygonF({{0, 0}, {2.9, 0}, {3.1, 5}, {7, 5}}) << false
        << QStringList({"###.....", "..#.....", "..##....", "...#....", "...#....", "...#####"});
    QTest::newRow("outside the image: clipped")
        << QPolygonF({{-50, 2}, {50, 2}, {50, -40}}) << false
        << QStringList({"........", "........", "########", "........", "........", "........"});
    QTest::newRow("a point without a value breaks the line")
        << QPolygonF({{0.2, 1.5}, {2.5, 1.5}, {qQNaN(), qQNaN()}, {5.5, 3.5}, {7.9, 3.5}}) << false
        << QStringList({"........", "###.....", "........", ".....###", "........", "........"});
    QTest::newRow("dashed: four on, two off")
        << QPolygonF({{0, 0}, {7.5, 0}, {7.5, 5.5}}) << true
        << QStringList({"####..##", ".......#", ".......#", "........", "........", ".......#"});
}

void tst_TrendsWindow::layerDrawsLikeALine()
{
    QFETCH(QPolygonF, points);
    QFETCH(bool, dashed);
    QFETCH(QStringList, picture);
    QImage image(8, 6, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    TrendLayer::drawPolyline(image, points, 0xff123456u, dashed);
    QStringList drawn;
    for (int y = 0; y < image.height(); ++y) {
        QString row;
        for (int x = 0; x < image.width(); ++x)
            row += image.pixel(x, y) == 0xff123456u ? QLatin1Char('#') : QLatin1Char('.');
        drawn << row;
    }
    QCOMPARE(drawn, picture);
}

// SVG and PDF go through Qwt's own lines, which break at a point without a value as the layer does:
// a line drawn straight across a time without a value showed a value nobody had.
void tst_TrendsWindow::qwtLinesBreakWhereTheLayerDoes()
{
    TrendCurve curve;
    curve.setPen(QColor(0x12, 0x34, 0x56), 1);
    curve.setFolded({{0, 10}, {10, 10}, {20, qQNaN()}, {30, 10}, {40, 10}});
    QwtScaleMap x;
    x.setScaleInterval(0, 40);
    x.setPaintInterval(0, 200);
    QwtScaleMap y;
    y.setScaleInterval(0, 20);
    y.setPaintInterval(100, 0);
    // Scaled: the layer leaves such a painter to Qwt, as it does a vector format's.
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(2, 2);
    QVERIFY(!TrendLayer::drawsOn(&painter));
    curve.draw(&painter, x, y, QRectF(0, 0, 200, 100));
    painter.end();
    auto inked = [&](int from, int to) {
        int n = 0;
        for (int px = from; px < to; ++px) {
            for (int py = 90; py < 110; ++py)
                n += image.pixelColor(px, py).blue() < 200 ? 1 : 0;
        }
        return n;
    };
    QVERIFY(inked(10, 90) > 0);
    QCOMPARE(inked(110, 290), 0);
    QVERIFY(inked(310, 390) > 0);
    QCOMPARE(curve.boundingRect(), QRectF(QPointF(0, 10), QPointF(40, 10)));
}

// A set value drawn over the present value of its line leaves alone what the present value lit in
// that colour: the picture must be the one that drawing every dash would give.
void tst_TrendsWindow::dashedLineSkipsOnlyWhatItsSolidLineLit()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(-5.0, 45.0);
    std::uniform_real_distribution<double> y(-5.0, 35.0);
    auto polyline = [&] {
        QPolygonF points;
        double at = x(random) - 10.0;
        for (int i = 0; i < 12; ++i) {
            at += std::uniform_real_distribution<double>(0.0, 6.0)(random);
            points << QPointF(at, y(random));
        }
        return points;
    };
    for (int round = 0; round < 300; ++round) {
        const QPolygonF solid = polyline();
        // Half the time the set value runs where the present value does, as at a row's jump.
        QPolygonF dashed = round % 2 ? polyline() : solid;
        for (QPointF &p : dashed)
            p.ry() += std::uniform_int_distribution<int>(-1, 1)(random);
        QImage all(40, 30, QImage::Format_ARGB32_Premultiplied);
        all.fill(0xff202020u); // another line's ink, which the dashes must still cover
        QImage skipping = all;
        TrendLayer::ColumnRuns lit(all.width(), QPoint(1, 0));
        TrendLayer::drawPolyline(all, solid, 0xff123456u, false);
        TrendLayer::drawPolyline(all, dashed, 0xff123456u, true);
        TrendLayer::drawPolyline(skipping, solid, 0xff123456u, false, &lit);
        TrendLayer::drawPolyline(skipping, dashed, 0xff123456u, true, nullptr, &lit);
        QVERIFY2(skipping == all, qPrintable(QString::number(round)));
    }
}

// A marker's line down a column, dot for dot as Qt draws the pen Qwt was given.
void tst_TrendsWindow::layerDrawsMarkerLinesAsQtDoes_data()
{
    QTest::addColumn<int>("style");
    QTest::newRow("dotted") << int(Qt::DotLine);
    QTest::newRow("dashed") << int(Qt::DashLine);
    QTest::newRow("solid") << int(Qt::SolidLine);
}

void tst_TrendsWindow::layerDrawsMarkerLinesAsQtDoes()
{
    QFETCH(int, style);
    QImage qt(5, 40, QImage::Format_ARGB32_Premultiplied);
    qt.fill(Qt::transparent);
    QImage layer = qt;
    QPainter painter(&qt);
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 0, Qt::PenStyle(style)));
    painter.drawLine(QPointF(2, 0), QPointF(2, qt.height()));
    painter.end();
    TrendLayer::drawVerticalLine(layer, 2, 0xff808080u, Qt::PenStyle(style));
    TrendLayer::drawVerticalLine(layer, 5, 0xff808080u, Qt::PenStyle(style)); // outside: nothing
    TrendLayer::drawVerticalLine(layer, -1, 0xff808080u, Qt::PenStyle(style));
    QCOMPARE(layer, qt);
}

// Markers go into the layer's picture with the curves, above them as when Qwt drew them.
void tst_TrendsWindow::markerLinesLieOverTheCurves()
{
    TrendStore store;
    const qint64 start = QDateTime(QDate(2026, 12, 15), QTime(12, 0)).toMSecsSinceEpoch();
    for (int i = 0; i < 600; ++i) {
        const qint64 t = start + i * 1000;
        if (i == 290) // between the grid's lines
            store.addMarker(t, QStringLiteral("row: 2"));
        store.setPresentValue(Gas::H2, 50.0);
        store.setPresentValue(Gas::He, 0.0);
        store.setPresentValue(Gas::O2, 100.0);
        store.sample(t);
    }
    TrendsWindow window(&store);
    window.setSpan(TrendsWindow::LastTenMinutes);
    window.resize(900, 560);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.replotFromStore();
    auto *plot = window.findChild<QwtPlot *>();
    const QImage canvas = plot->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int column = qRound(plot->canvasMap(QwtPlot::xBottom).transform(double(start + 290 * 1000)));
    const int curveRow = int(plot->canvasMap(QwtPlot::yLeft).transform(50.0));
    const QRgb grey = qRgb(0x80, 0x80, 0x80);
    QVector<int> dots;
    for (int row = 0; row < canvas.height(); ++row) {
        if (canvas.pixel(column, row) == grey)
            dots << row;
    }
    QVERIFY2(dots.size() > canvas.height() / 3 - 3, qPrintable(QString::number(dots.size())));
    for (int i = 1; i < dots.size(); ++i)
        QCOMPARE(dots.at(i) - dots.at(i - 1), 3);
    // Where the level line of H2 crosses: a dot of the marker on it, or the line between two dots.
    for (int row = curveRow - 1; row <= curveRow + 1; ++row) {
        const bool dot = (row - dots.first()) % 3 == 0;
        const QRgb expected = dot ? grey : row == curveRow ? gasColour(Gas::H2).rgb() : qRgb(0xff, 0xff, 0xff);
        QCOMPARE(canvas.pixel(column, row), expected);
    }
    QCOMPARE(canvas.pixel(column + 3, curveRow), gasColour(Gas::H2).rgb());
}

// The layer writes straight into the image being painted when all of the canvas is open to paint,
// and else lays its own image over it: the same picture either way.
void tst_TrendsWindow::layerDrawsTheSameStraightOrThroughItsImage()
{
    TrendStore store;
    const qint64 start = QDateTime(QDate(2026, 12, 15), QTime(12, 0)).toMSecsSinceEpoch();
    for (int i = 0; i < 3600; ++i) {
        if (i % 600 == 0)
            store.addMarker(start + i * 1000, QStringLiteral("row"));
        for (int g = 0; g < GasCount; ++g) {
            store.setSettingValue(gasAt(g), (i / 600 + g) % GasCount * 15.0);
            store.setPresentValue(gasAt(g), (i / 600 + g) % GasCount * 15.0 + (i % 7) * 0.3);
        }
        store.sample(start + i * 1000);
    }
    TrendsWindow window(&store);
    window.setSpan(TrendsWindow::LastHour);
    window.resize(700, 450);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.replotFromStore();
    auto *plot = window.findChild<QwtPlot *>();

    const QRect canvas = plot->canvas()->contentsRect();
    const QPoint hole = canvas.center();
    auto paint = [&](bool withHole) {
        QImage image(plot->canvas()->size() + QSize(20, 10), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(20, 10);
        if (withHole)
            painter.setClipRegion(QRegion(plot->canvas()->rect()) - QRegion(QRect(hole, QSize(1, 1))));
        plot->drawCanvas(&painter);
        painter.end();
        image.setPixel(hole + QPoint(20, 10), 0xff00ff00u);
        return image;
    };
    const QImage straight = paint(false);
    const QImage through = paint(true);
    QCOMPARE(through, straight);
    // Something of every line is there.
    for (int g = 0; g < GasCount; ++g) {
        int lit = 0;
        for (int y = 0; y < straight.height(); ++y) {
            for (int x = 0; x < straight.width(); ++x)
                lit += straight.pixel(x, y) == gasColour(gasAt(g)).rgb() ? 1 : 0;
        }
        QVERIFY2(lit > 500, qPrintable(gasLabel(gasAt(g))));
    }
}

void tst_TrendsWindow::exportsWhatIsShown()
{
    TrendStore store;
    const qint64 end = QDateTime(QDate(2026, 12, 15), QTime(12, 0)).toMSecsSinceEpoch();
    fillTwoHours(store, end);
    TrendsWindow window(&store);
    window.setSpan(TrendsWindow::LastTenMinutes);
    window.redraw();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ten minutes.csv"));
    QString error;
    QVERIFY2(window.exportVisibleData(path, &error), qPrintable(error));
    TrendStore back;
    const RunLogFile::Result read = RunLogFile::read(path, &back);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.note, QString());
    QCOMPARE(back.markerCount(), 10);
    // A line a second, and one for each marker, which is a sample too.
    QCOMPARE(back.size(), 601 + 10);
    QCOMPARE(back.at(0).time, window.shownFrom());
    QCOMPARE(back.newest().time, end);
    QCOMPARE(back.newest().value(Gas::H2, TrendBuffer::Present), 7199.0f);

    // A file that cannot be written says why and leaves nothing behind.
    QVERIFY(!window.exportVisibleData(dir.filePath(QStringLiteral("no such folder/x.csv")), &error));
    QVERIFY(!error.isEmpty());
}

// "start" and "row: 1" fall on the same second and once printed over each other.
void tst_TrendsWindow::markersOfOneMomentShareALabel()
{
    TrendStore buffer;
    const qint64 start = QDateTime(QDate(2026, 12, 15), QTime(12, 0)).toMSecsSinceEpoch();
    for (int i = 0; i < 600; ++i) {
        const qint64 t = start + i * 1000;
        if (i == 0) {
            buffer.addMarker(t, QStringLiteral("start"));
            buffer.addMarker(t, QStringLiteral("row: 1"));
        }
        if (i == 300) {
            for (const char *text : {"row: 2", "alarm: O2/He", "pause", "resume", "stop"})
                buffer.addMarker(t, QLatin1String(text));
        }
        if (i == 360)
            buffer.addMarker(t, QStringLiteral("row: 3")); // a minute on: about 70 px, past three lines
        buffer.sample(t);
    }
    TrendsWindow window(&buffer);
    window.setSpan(TrendsWindow::LastTenMinutes);
    window.resize(900, 560);
    window.show();
    window.redraw();

    QStringList labels;
    int lines = 0;
    for (QwtPlotItem *item : window.findChild<QwtPlot *>()->itemList(QwtPlotItem::Rtti_PlotMarker)) {
        auto *marker = static_cast<QwtPlotMarker *>(item);
        if (!marker->isVisible())
            continue;
        ++lines;
        if (!marker->label().text().isEmpty()) {
            labels << marker->label().text();
            QCOMPARE(marker->labelAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        }
    }
    // Every marker keeps its line; only the labels are shared, three lines at most.
    QCOMPARE(lines, 8);
    QCOMPARE(labels, QStringList({"start\nrow: 1", "row: 2\nalarm: O2/He\n+3 more", "row: 3"}));

    // What just happened is labelled left of its line, inside the plot.
    buffer.addMarker(start + 599 * 1000, QStringLiteral("stop"));
    buffer.sample(start + 600 * 1000);
    window.redraw();
    const QList<QwtPlotItem *> markers = window.findChild<QwtPlot *>()->itemList(QwtPlotItem::Rtti_PlotMarker);
    auto *newest = static_cast<QwtPlotMarker *>(markers.at(8));
    QCOMPARE(newest->label().text(), QStringLiteral("stop"));
    QCOMPARE(newest->labelAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
}

void tst_TrendsWindow::opensWithinTheScreen_data()
{
    QTest::addColumn<QSize>("mainSize");
    QTest::addColumn<QSize>("trendsSize");
    QTest::addColumn<QString>("where"); // besides being inside the screen
    QTest::newRow("larger than the screen") << QSize(300, 200) << QSize(3000, 2000) << "";
    // The Trends window's buttons make it about 700 px wide at least.
    QTest::newRow("room beside") << QSize(80, 200) << QSize(710, 350) << "beside";
    QTest::newRow("no room beside") << QSize(700, 200) << QSize(710, 350) << "bottom right";
}

void tst_TrendsWindow::opensWithinTheScreen()
{
    QFETCH(QSize, mainSize);
    QFETCH(QSize, trendsSize);
    QFETCH(QString, where);
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();

    QWidget main;
    main.resize(mainSize);
    main.move(free.topLeft());
    main.show();
    TrendStore buffer;
    TrendsWindow window(&buffer, &main);
    window.resize(trendsSize);
    window.show();
    const QRect at = window.frameGeometry();
    QVERIFY2(free.contains(at), qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                                               .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())
                                               .arg(free.width()).arg(free.height())));
    if (where == QLatin1String("beside")) {
        QCOMPARE(window.size(), trendsSize);
        QVERIFY(!at.intersects(main.frameGeometry()));
        QCOMPARE(at.left(), main.frameGeometry().right() + 1);
    } else if (where == QLatin1String("bottom right")) {
        QCOMPARE(window.size(), trendsSize);
        QCOMPARE(at.bottomRight(), free.bottomRight());
    }
}

void tst_TrendsWindow::aPastRunOpensBesideNotOverTheLive()
{
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    QMainWindow main;
    main.statusBar()->showMessage(QStringLiteral("Row 2/4"));
    main.resize(free.width() - 500, free.height() - 40);
    main.move(free.topLeft());
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    TrendStore buffer;
    auto *live = new TrendsWindow(&buffer, &main);
    live->resize(700, 400);
    live->show();
    // Narrowed into the room beside the main window rather than laid over it.
    QVERIFY(!live->frameGeometry().intersects(main.frameGeometry()));
    QVERIFY(free.contains(live->frameGeometry()));
    QVERIFY(live->width() < 700);

    auto *past = new TrendsWindow(std::make_unique<TrendStore>(), QStringLiteral("run.csv"), &main);
    past->resize(700, 400);
    past->show();
    QVERIFY(past->frameGeometry().topLeft() != live->frameGeometry().topLeft());
    QVERIFY(free.contains(past->frameGeometry()));

    // No room beside: over the main window, but clear of its status bar.
    main.resize(free.width() - 100, main.height());
    auto *third = new TrendsWindow(&buffer, &main);
    third->resize(700, 400);
    third->show();
    QVERIFY(third->frameGeometry().bottom() < main.statusBar()->mapToGlobal(QPoint(0, 0)).y());
}

namespace {

// The window shown at a usual size on `span`, drawn from its store.
bool showDrawn(TrendsWindow &window, TrendsWindow::Span span)
{
    window.setSpan(span);
    window.resize(900, 500);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    window.replotFromStore();
    return true;
}

} // namespace

void tst_TrendsWindow::zoomAndPanHoldTheView()
{
    TrendStore buffer;
    const qint64 end = QDateTime(QDate(2024, 3, 5), QTime(12, 0)).toMSecsSinceEpoch();
    fillTwoHours(buffer, end);
    TrendsWindow window(&buffer);
    QVERIFY(showDrawn(window, TrendsWindow::LastHour));
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(window.shownFrom(), end - 3600000);

    // Keys: + halves the time around its middle, Left moves a quarter of it into the past.
    QTest::keyClick(&window, Qt::Key_Plus);
    QVERIFY(window.isZoomed());
    QCOMPARE(window.shownFrom(), end - 2700000);
    QCOMPARE(window.shownTo(), end - 900000);
    QTest::keyClick(&window, Qt::Key_Left);
    QCOMPARE(window.shownFrom(), end - 3150000);
    // New samples leave a zoomed view where it was put.
    buffer.setPresentValue(Gas::H2, 1.0);
    buffer.sample(end + 1000);
    window.redraw();
    QCOMPARE(window.shownFrom(), end - 3150000);

    // The wheel zooms around the time under the mouse, which stays where it was on the plot.
    auto *plot = window.findChild<QwtPlot *>();
    QWidget *canvas = plot->canvas();
    const int x = canvas->width() / 4;
    const double under = plot->canvasMap(QwtPlot::xBottom).invTransform(x);
    const qint64 wide = window.shownTo() - window.shownFrom();
    QWheelEvent wheel(QPointF(x, 20), QPointF(canvas->mapToGlobal(QPoint(x, 20))), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    QCOMPARE(window.shownTo() - window.shownFrom(), qint64(wide * 0.8));
    QVERIFY(std::abs(plot->canvasMap(QwtPlot::xBottom).invTransform(x) - under) < 3 * window.shownColumnWidth());

    // A drag to the right shows what came before.
    const qint64 from = window.shownFrom();
    const double msPerPixel = double(window.shownTo() - window.shownFrom()) / canvas->width();
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 50), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(300, 50));
    QVERIFY(std::abs(double(from - window.shownFrom()) - 200 * msPerPixel) < 2 * msPerPixel);

    // Home follows the span again, newest sample included.
    QTest::keyClick(&window, Qt::Key_Home);
    QVERIFY(!window.isZoomed());
    QCOMPARE(window.shownTo(), end + 1000);
    // A zoom ends at the narrowest view, not at nothing.
    for (int i = 0; i < 20; ++i)
        window.zoomBy(0.5);
    QCOMPARE(window.shownTo() - window.shownFrom(), TrendsWindow::narrowestView);
    // Another span shows that span.
    window.setSpan(TrendsWindow::LastTenMinutes);
    QVERIFY(!window.isZoomed());
    QCOMPARE(window.shownTo() - window.shownFrom(), qint64(600000));
}

namespace {

// A minute of He at 100 sccm beside NO/He at 4, the other lines closed.
void fillCarrierAndSmallFlow(TrendStore &store, qint64 start)
{
    for (int i = 0; i < 60; ++i) {
        for (Gas gas : {Gas::H2, Gas::CO, Gas::C3H6, Gas::O2}) {
            store.setPresentValue(gas, 0.0);
            store.setSettingValue(gas, 0.0);
        }
        store.setPresentValue(Gas::He, 100.0);
        store.setSettingValue(Gas::He, 100.0);
        store.setPresentValue(Gas::NO, 4.0);
        store.setSettingValue(Gas::NO, 4.0);
        store.sample(start + i * 1000);
    }
}

} // namespace

void tst_TrendsWindow::linesHideAndReadOnTheirOwnAxis()
{
    TrendStore store;
    const qint64 start = QDateTime(QDate(2024, 3, 5), QTime(12, 0)).toMSecsSinceEpoch();
    fillCarrierAndSmallFlow(store, start);
    TrendsWindow window(&store);
    QVERIFY(showDrawn(window, TrendsWindow::LastTenMinutes));
    auto *plot = window.findChild<QwtPlot *>();
    QVERIFY(plot->axisScaleDiv(QwtPlot::yLeft).upperBound() >= 100.0);
    QVERIFY(!plot->axisEnabled(QwtPlot::yRight));

    // NO/He on the right axis gets a scale of its own, and is drawn on it.
    window.setOnRightAxis(Gas::NO, true);
    QVERIFY(plot->axisEnabled(QwtPlot::yRight));
    QCOMPARE(window.curve(Gas::NO, TrendBuffer::Present)->yAxis(), int(QwtPlot::yRight));
    QVERIFY(plot->axisScaleDiv(QwtPlot::yRight).upperBound() < 10.0);
    const QImage canvas = plot->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int column = qRound(plot->canvasMap(QwtPlot::xBottom).transform(double(start + 30000)));
    const int row = qRound(plot->canvasMap(QwtPlot::yRight).transform(4.0));
    bool drawn = false;
    for (int y = row - 1; y <= row + 1; ++y)
        drawn = drawn || canvas.pixel(column, y) == gasColour(Gas::NO).rgb();
    QVERIFY2(drawn, "NO/He is not where the right axis puts 4 sccm");
    QCOMPARE(window.curve(Gas::NO, TrendBuffer::Present)->title().text(), QStringLiteral("NO/He (right)"));

    // He hidden from the Lines menu: gone from the plot, its legend entry and the left scale.
    QAction *showHe = nullptr;
    for (QAction *a : window.findChild<QMenu *>(QStringLiteral("linesMenu"))->actions()) {
        if (a->text() == QLatin1String("Show He"))
            showHe = a;
    }
    QVERIFY(showHe);
    showHe->trigger();
    QVERIFY(!window.lineShown(Gas::He));
    QVERIFY(!window.curve(Gas::He, TrendBuffer::Present)->isVisible());
    QVERIFY(!window.curve(Gas::He, TrendBuffer::Setting)->isVisible());
    QVERIFY(plot->axisScaleDiv(QwtPlot::yLeft).upperBound() < 100.0);
    auto *legend = qobject_cast<QwtLegend *>(plot->legend());
    auto *heLabel = qobject_cast<QwtLegendLabel *>(
        legend->legendWidget(plot->itemToInfo(const_cast<QwtPlotCurve *>(window.curve(Gas::He, TrendBuffer::Present)))));
    QVERIFY(heLabel && !heLabel->isChecked());
    // Its legend entry brings it back.
    QTest::mouseClick(heLabel, Qt::LeftButton);
    QVERIFY(window.lineShown(Gas::He));
    QVERIFY(showHe->isChecked());
    QVERIFY(window.curve(Gas::He, TrendBuffer::Present)->isVisible());
}

void tst_TrendsWindow::readoutGivesEveryLineAtATime()
{
    TrendStore store;
    const qint64 start = QDateTime(QDate(2024, 3, 5), QTime(12, 0)).toMSecsSinceEpoch();
    for (int i = 0; i < 60; ++i) {
        store.setPresentValue(Gas::H2, i < 30 ? 0.0 : 9.5);
        store.setSettingValue(Gas::H2, i < 30 ? 0.0 : 10.0);
        store.setPresentValue(Gas::He, 90.0);
        store.setSettingValue(Gas::He, 90.0);
        store.setPresentValue(Gas::O2, std::numeric_limits<double>::quiet_NaN());
        store.sample(start + i * 1000);
    }
    TrendsWindow window(&store);
    QVERIFY(showDrawn(window, TrendsWindow::LastTenMinutes));

    const QString before = window.readoutAt(start + 10000);
    QVERIFY2(before.contains(QLatin1String("12:00:10")), qPrintable(before));
    QVERIFY2(before.contains(QLatin1String("H2 0 / 0")), qPrintable(before));
    const QString after = window.readoutAt(start + 45000);
    QVERIFY2(after.contains(QLatin1String("H2 9.5 / 10")), qPrintable(after));
    QVERIFY2(after.contains(QLatin1String("He 90 / 90")), qPrintable(after));
    // A value not known reads as unknown, never as 0.
    QVERIFY2(after.contains(QStringLiteral("O2/He – / ")), qPrintable(after));
    window.setLineShown(Gas::He, false);
    QVERIFY(!window.readoutAt(start + 45000).contains(QLatin1String("He 90")));

    // The mouse over the plot reads out under it.
    auto *plot = window.findChild<QwtPlot *>();
    const int x = qRound(plot->canvasMap(QwtPlot::xBottom).transform(double(start + 45000)));
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 30), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(plot->canvas(), &move);
    QVERIFY(window.findChild<QLabel *>(QStringLiteral("readout"))->text().contains(QLatin1String("9.5 / 10")));
}

void tst_TrendsWindow::savedPlotIsTitledWithItsTime()
{
    auto store = std::make_unique<TrendStore>();
    const qint64 start = QDateTime(QDate(2024, 3, 5), QTime(11, 0)).toMSecsSinceEpoch();
    store->beginRun(start);
    fillCarrierAndSmallFlow(*store, start);
    store->endRun(start + 59000);
    TrendsWindow window(std::move(store), QStringLiteral("ostrelle-run-20240305-110000.csv"));
    QVERIFY(showDrawn(window, TrendsWindow::WholeRun));
    const QString title = window.plotTitle();
    QVERIFY2(title.startsWith(QLatin1String("ostrelle-run-20240305-110000.csv, ")), qPrintable(title));
    QVERIFY2(title.contains(QLatin1String("2024")) && title.contains(QLatin1String("11:00:00"))
                 && title.contains(QLatin1String("11:00:59")),
             qPrintable(title));

    QTemporaryDir dir;
    QString error;
    QVERIFY2(window.savePlot(dir.filePath(QStringLiteral("plot.png")), &error), qPrintable(error));
    // The title goes into the file, not onto the screen.
    QVERIFY(window.findChild<QwtPlot *>()->title().isEmpty());
    QImage saved(dir.filePath(QStringLiteral("plot.png")));
    QVERIFY(!saved.isNull());
    // Dark pixels of the title's text across the top, where the plain plot has none.
    int dark = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = saved.width() / 3; x < 2 * saved.width() / 3; ++x)
            dark += qGray(saved.pixel(x, y)) < 128;
    }
    QVERIFY(dark > 20);
}

QTEST_MAIN(tst_TrendsWindow)
#include "tst_trendswindow.moc"
