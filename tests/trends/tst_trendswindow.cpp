#include <QtTest>

#include <QComboBox>

#include <qwt_plot_curve.h>

#include "gascolour.h"
#include "trendstore.h"
#include "trendswindow.h"

class tst_TrendsWindow : public QObject
{
    Q_OBJECT

private slots:
    void curvesInLineColours();
    void redrawsOnlyFromItsTimer();
    void spanChoosesTheSamples_data();
    void spanChoosesTheSamples();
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

QTEST_MAIN(tst_TrendsWindow)
#include "tst_trendswindow.moc"
