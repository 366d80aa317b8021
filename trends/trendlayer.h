#ifndef TRENDLAYER_H
#define TRENDLAYER_H

#include <QImage>
#include <QVector>

#include <qwt_plot_curve.h>
#include <qwt_plot_item.h>
#include <qwt_plot_marker.h>

// The curves of the Trends window as one picture. Qt's line stroker lights a busy week's steps pixel by
// pixel with a call each, twelve curves of them: most of a redraw. Folded curves have at most a point
// pair per pixel column, so they are drawn here as runs down each column, straight into the image
// being painted or else into one of the layer's own laid over the grid in one go; the markers'
// lines go in too, on top, as they were.
// Only the screen and PNG take this way; SVG and PDF keep Qwt's own lines, which stay lines when
// zoomed.
class TrendLayer : public QwtPlotItem
{
public:
    TrendLayer();

    int rtti() const override { return Rtti_PlotUserItem + 1; }
    // The curves it draws, in this order: later ones on top. They stay attached to the plot for the
    // legend, their samples and the vector formats.
    void addCurve(const QwtPlotCurve *curve) { m_curves.append(curve); }
    void removeCurve(const QwtPlotCurve *curve) { m_curves.removeAll(curve); }
    // Markers whose vertical line it draws above the curves (their labels stay Qwt's).
    void addMarker(const QwtPlotMarker *marker) { m_markers.append(marker); }
    void draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
              const QRectF &canvasRect) const override;

    // Whether the layer draws the curves on this painter (else each curve draws itself).
    static bool drawsOn(const QPainter *painter);

    // Rows lit in each pixel column, one stretch a column (QPoint(first, last); nothing when first >
    // last): what a solid curve drew, so that the dashed curve of its line, drawn next in the same
    // colour, leaves alone what is that colour already. At every jump a set value and the present
    // value that follows it run down the same column, half of a busy week's ink.
    using ColumnRuns = QVector<QPoint>;

    // One curve's points, already mapped to pixels of `image` (ARGB32 premultiplied), drawn as Qt
    // would draw a polyline one pixel wide without antialiasing; a dashed one keeps four pixels in six.
    // A solid one notes in `lit` (one entry per column) what it lit; a dashed one skips `covered`.
    static void drawPolyline(QImage &image, const QPolygonF &points, QRgb colour, bool dashed,
                             ColumnRuns *lit = nullptr, const ColumnRuns *covered = nullptr);
    // A marker's line down column `x`, as Qt draws a cosmetic pen of that style from the top row.
    static void drawVerticalLine(QImage &image, int x, QRgb colour, Qt::PenStyle style);

private:
    // Curves, then marker lines, into `image`, whose top left pixel is `origin` on the canvas.
    void drawInto(QImage &image, const QwtScaleMap &xMap, const QwtScaleMap &yMap, QPoint origin) const;

    QVector<const QwtPlotCurve *> m_curves;
    QVector<const QwtPlotMarker *> m_markers;
    mutable QImage m_image;
};

// A curve of the Trends window: the layer draws it where it can.
class TrendCurve : public QwtPlotCurve
{
public:
    using QwtPlotCurve::QwtPlotCurve;

    // The folded points, with the rectangle around them found in one plain pass: Qwt would find it
    // at every replot for the value axis, a virtual call a point.
    void setFolded(const QVector<QPointF> &points);

protected:
    void drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                    const QRectF &canvasRect, int from, int to) const override;
};

// A marker of the Trends window: the layer draws its line where it can.
class TrendMarker : public QwtPlotMarker
{
protected:
    void drawLines(QPainter *painter, const QRectF &canvasRect, const QPointF &pos) const override;
};

#endif // TRENDLAYER_H
