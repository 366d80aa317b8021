#ifndef TRENDLAYER_H
#define TRENDLAYER_H

#include <QImage>
#include <QVector>

#include <qwt_plot_curve.h>
#include <qwt_plot_item.h>

// The curves of the Trends window as one picture. Qt's line stroker lights a busy week's steps pixel by
// pixel with a call each, twelve curves of them: most of a redraw. Folded curves have at most a point
// pair per pixel column, so they are drawn here as runs down each column straight into one image,
// which is laid over the grid in one go. Only the screen and PNG take this way; SVG and PDF keep
// Qwt's own lines, which stay lines when zoomed.
class TrendLayer : public QwtPlotItem
{
public:
    TrendLayer();

    int rtti() const override { return Rtti_PlotUserItem + 1; }
    // The curves it draws, in this order: later ones on top. They stay attached to the plot for the
    // legend, their samples and the vector formats.
    void addCurve(const QwtPlotCurve *curve) { m_curves.append(curve); }
    void draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
              const QRectF &canvasRect) const override;

    // Whether the layer draws the curves on this painter (else each curve draws itself).
    static bool drawsOn(const QPainter *painter);

    // One curve's points, already mapped to pixels of `image` (ARGB32 premultiplied), drawn as Qt
    // would draw a polyline one pixel wide without antialiasing; a dashed one keeps four pixels in six.
    static void drawPolyline(QImage &image, const QPolygonF &points, QRgb colour, bool dashed);

private:
    QVector<const QwtPlotCurve *> m_curves;
    mutable QImage m_image;
};

// A curve of the Trends window: the layer draws it where it can.
class TrendCurve : public QwtPlotCurve
{
public:
    using QwtPlotCurve::QwtPlotCurve;

protected:
    void drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                    const QRectF &canvasRect, int from, int to) const override;
};

#endif // TRENDLAYER_H
