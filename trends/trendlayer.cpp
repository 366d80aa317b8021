#include "trendlayer.h"

#include <QPaintEngine>
#include <QPainter>

#include <qwt_scale_map.h>

#include <algorithm>
#include <cmath>

namespace {

// Far enough outside any image that clipping is all that happens to it, small enough for an int.
// (A point without a value never gets here: it breaks the line.)
double bounded(double v)
{
    return qBound(-1.0e7, v, 1.0e7);
}

// std::floor is a library call on plain x86-64, and this runs twice for every column of every curve.
int pixelOf(double v)
{
    const int i = int(v);
    return double(i) > v ? i - 1 : i;
}

} // namespace

TrendLayer::TrendLayer()
    : QwtPlotItem(QwtText(QStringLiteral("Curves")))
{
    setItemAttribute(QwtPlotItem::Legend, false);
    setItemAttribute(QwtPlotItem::AutoScale, false);
    setZ(20.0); // where Qwt puts its curves: above the grid, below the markers
}

bool TrendLayer::drawsOn(const QPainter *painter)
{
    const QPaintEngine *engine = painter->paintEngine();
    const QPaintDevice *device = painter->device();
    // A raster image at its own scale; anything scaled, rotated or vector gets Qwt's lines.
    return engine && engine->type() == QPaintEngine::Raster && device && device->devicePixelRatioF() == 1.0
           && painter->transform().type() <= QTransform::TxTranslate;
}

namespace {

// The image the painter paints on, as a view of `area` (in the painter's coordinates), where the
// layer can write its pixels there itself: 32-bit pixels, no scale, the whole area open to paint,
// and nothing that would change how an opaque pixel lands. Else a null image.
QImage paintedArea(QPainter *painter, const QRect &area)
{
    QPaintEngine *engine = painter->paintEngine();
    QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return QImage();
    auto *image = static_cast<QImage *>(device);
    const QImage::Format format = image->format();
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32
         && format != QImage::Format_ARGB32_Premultiplied)
        || image->devicePixelRatioF() != 1.0 || painter->opacity() != 1.0
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return QImage();
    const QTransform toDevice = painter->deviceTransform();
    if (toDevice.type() > QTransform::TxTranslate || toDevice.dx() != std::floor(toDevice.dx())
        || toDevice.dy() != std::floor(toDevice.dy()))
        return QImage();
    const QRect onDevice = area.translated(int(toDevice.dx()), int(toDevice.dy()));
    if (!image->rect().contains(onDevice))
        return QImage();
    const QRegion open = engine->systemClip();
    if (!open.isEmpty() && !(QRegion(onDevice) - open).isEmpty())
        return QImage();
    if (painter->hasClipping() && !(QRegion(area) - painter->clipRegion()).isEmpty())
        return QImage();
    // Written where the paint engine writes, without the copy that bits() would make of a shared image.
    auto *bits = const_cast<uchar *>(image->constBits()) + qsizetype(onDevice.top()) * image->bytesPerLine()
                 + onDevice.left() * 4;
    return QImage(bits, onDevice.width(), onDevice.height(), image->bytesPerLine(),
                  QImage::Format_ARGB32_Premultiplied);
}

} // namespace

void TrendLayer::draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                      const QRectF &canvasRect) const
{
    // The right axis's layer holds nothing until a line is put there: no image to clear and lay over.
    if (!drawsOn(painter) || (m_curves.isEmpty() && m_markers.isEmpty()))
        return;
    const QRect area = canvasRect.toAlignedRect();
    if (area.isEmpty())
        return;
    // Straight onto the picture being painted where it can: a canvas-sized image to clear and lay
    // over the grid cost as much as the curves of a calm hour, and more with the caches cold.
    QImage direct = paintedArea(painter, area);
    if (!direct.isNull()) {
        drawInto(direct, xMap, yMap, area.topLeft());
        return;
    }
    if (m_image.size() != area.size())
        m_image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    m_image.fill(Qt::transparent);
    drawInto(m_image, xMap, yMap, area.topLeft());
    painter->drawImage(area.topLeft(), m_image);
}

void TrendLayer::drawInto(QImage &image, const QwtScaleMap &xMap, const QwtScaleMap &yMap, QPoint origin) const
{
    QPolygonF points;
    ColumnRuns solid;
    QRgb solidColour = 0;
    bool solidOnTop = false;
    for (const QwtPlotCurve *curve : m_curves) {
        if (!curve->isVisible() || curve->dataSize() == 0)
            continue;
        const QwtSeriesData<QPointF> *data = curve->data();
        points.resize(int(data->size()));
        // Through a plain pointer and with the origin in a register: written through the polygon's
        // operator[] the compiler reloaded and converted the origin for every point.
        QPointF *out = points.data();
        const int count = points.size();
        const double left = origin.x();
        const double top = origin.y();
        if (const auto *folded = dynamic_cast<const QwtPointSeriesData *>(data)) {
            // The points at hand, not a virtual call each.
            const QPointF *in = folded->samples().constData();
            for (int i = 0; i < count; ++i)
                out[i] = QPointF(xMap.transform(in[i].x()) - left, yMap.transform(in[i].y()) - top);
        } else {
            for (int i = 0; i < count; ++i) {
                const QPointF p = data->sample(size_t(i));
                out[i] = QPointF(xMap.transform(p.x()) - left, yMap.transform(p.y()) - top);
            }
        }
        const QPen pen = curve->pen();
        const QRgb colour = pen.color().rgb() | 0xff000000u;
        if (pen.style() == Qt::SolidLine) {
            solid.fill(QPoint(1, 0), image.width());
            drawPolyline(image, points, colour, false, &solid);
            solidColour = colour;
            solidOnTop = true;
        } else {
            const bool covered = solidOnTop && colour == solidColour;
            drawPolyline(image, points, colour, true, nullptr, covered ? &solid : nullptr);
            solidOnTop = covered;
        }
    }
    for (const QwtPlotMarker *marker : m_markers) {
        if (!marker->isVisible() || marker->lineStyle() != QwtPlotMarker::VLine)
            continue;
        // Where Qwt would put it: rounded to a whole pixel.
        const int x = qRound(xMap.transform(marker->xValue())) - origin.x();
        const QPen pen = marker->linePen();
        drawVerticalLine(image, x, pen.color().rgb() | 0xff000000u, pen.style());
    }
}

void TrendLayer::drawPolyline(QImage &image, const QPolygonF &points, QRgb colour, bool dashed, ColumnRuns *lit,
                              const ColumnRuns *covered)
{
    const int width = image.width();
    const int height = image.height();
    if (points.isEmpty() || width <= 0 || height <= 0)
        return;
    quint32 *const bits = reinterpret_cast<quint32 *>(image.bits());
    const qsizetype stride = image.bytesPerLine() / 4;

    auto paint = [bits, stride, colour, dashed](int x, int a, int b) {
        quint32 *p = bits + qsizetype(a) * stride + x;
        if (!dashed) {
            for (int n = b - a; n >= 0; --n, p += stride)
                *p = colour;
            return;
        }
        // Four on, two off, by the pixel's place: along a row as down a column.
        int phase = (x + a) % 6;
        for (int n = b - a; n >= 0; --n, p += stride) {
            if (phase < 4)
                *p = colour;
            phase = phase == 5 ? 0 : phase + 1;
        }
    };
    // One column's rows from a to b (a <= b), clipped: noted as lit, and painted but where covered.
    auto flush = [&](int x, int a, int b) {
        if (x < 0 || x >= width || b < 0 || a >= height)
            return;
        a = qMax(a, 0);
        b = qMin(b, height - 1);
        if (lit) {
            QPoint &r = (*lit)[x];
            if (r.x() > r.y())
                r = QPoint(a, b);
            else if (a <= r.y() + 1 && b >= r.x() - 1)
                r = QPoint(qMin(a, r.x()), qMax(b, r.y()));
            else if (b - a > r.y() - r.x())
                r = QPoint(a, b);
        }
        if (covered) {
            const QPoint r = covered->at(x);
            if (r.x() <= r.y() && a <= r.y() && b >= r.x()) {
                if (a < r.x())
                    paint(x, a, r.x() - 1);
                if (b > r.y())
                    paint(x, r.y() + 1, b);
                return;
            }
        }
        paint(x, a, b);
    };
    // The segments of a folded curve come column by column, and those in one column meet end to end:
    // their rows there are gathered into one run and each pixel is written once, not once for every
    // segment that passes it (a noisy column is three segments' ends).
    int runX = 0;
    int runA = 1;
    int runB = 0; // none yet
    auto run = [&](int x, int a, int b) {
        if (a > b)
            std::swap(a, b);
        if (x == runX && runA <= runB && a <= runB + 1 && b >= runA - 1) {
            runA = qMin(runA, a);
            runB = qMax(runB, b);
            return;
        }
        if (runA <= runB)
            flush(runX, runA, runB);
        runX = x;
        runA = a;
        runB = b;
    };

    // Each point's pixel is found once, as the end of one segment and the start of the next. A point
    // without a value (NaN) breaks the line: what follows starts afresh.
    const QPointF *p = points.constData();
    bool drawing = false;
    double x0 = 0;
    double y0 = 0;
    int col0 = 0;
    int row0 = 0;
    for (int i = 0; i < points.size(); ++i) {
        if (std::isnan(p[i].x()) || std::isnan(p[i].y())) {
            drawing = false;
            continue;
        }
        double ax = x0;
        double ay = y0;
        int c0 = col0;
        int rowA = row0;
        x0 = bounded(p[i].x());
        y0 = bounded(p[i].y());
        col0 = pixelOf(x0);
        row0 = pixelOf(y0);
        if (!drawing) {
            // A line's first point lights its pixel even when nothing follows it.
            drawing = true;
            run(col0, row0, row0);
            continue;
        }
        double bx = x0;
        double by = y0;
        int c1 = col0;
        int rowB = row0;
        if (bx < ax) {
            std::swap(ax, bx);
            std::swap(ay, by);
            std::swap(c0, c1);
            std::swap(rowA, rowB);
        }
        if (c1 < 0 || c0 >= width)
            continue;
        if (c0 == c1) {
            run(c0, rowA, rowB);
            continue;
        }
        const int first = qMax(c0, 0);
        const int last = qMin(c1, width - 1);
        // Within one pixel row all the way (the usual case: a level line, or noise under a pixel),
        // every column it crosses lights that row and nothing else.
        if (rowA == rowB) {
            for (int c = first; c <= last; ++c)
                run(c, rowA, rowA);
            continue;
        }
        // Across several columns: in each, the rows the segment passes while in it.
        const double slope = (by - ay) / (bx - ax);
        for (int c = first; c <= last; ++c) {
            const double xa = qMax(ax, double(c));
            const double xb = qMin(bx, double(c + 1));
            run(c, pixelOf(ay + (xa - ax) * slope), pixelOf(ay + (xb - ax) * slope));
        }
    }
    if (runA <= runB)
        flush(runX, runA, runB);
}

void TrendLayer::drawVerticalLine(QImage &image, int x, QRgb colour, Qt::PenStyle style)
{
    if (x < 0 || x >= image.width())
        return;
    // Qt's patterns for a cosmetic pen, in pixels: a dot and two blank, four on and two off.
    const int period = style == Qt::DotLine ? 3 : style == Qt::DashLine ? 6 : 1;
    const int on = style == Qt::DotLine ? 1 : style == Qt::DashLine ? 4 : 1;
    auto *bits = reinterpret_cast<quint32 *>(image.bits());
    const int stride = image.bytesPerLine() / 4;
    const int height = image.height();
    for (int y = 0; y < height; y += period) {
        for (int k = 0; k < on && y + k < height; ++k)
            bits[qsizetype(y + k) * stride + x] = colour;
    }
}

void TrendMarker::drawLines(QPainter *painter, const QRectF &canvasRect, const QPointF &pos) const
{
    if (TrendLayer::drawsOn(painter))
        return;
    QwtPlotMarker::drawLines(painter, canvasRect, pos);
}

namespace {

class FoldedSeries : public QwtPointSeriesData
{
public:
    explicit FoldedSeries(const QVector<QPointF> &points)
        : QwtPointSeriesData(points)
    {
        // Around the points with a value: a break's NaN would make the whole rectangle NaN.
        bool any = false;
        double left = 0;
        double right = 0;
        double top = 0;
        double bottom = 0;
        for (const QPointF &p : points) {
            if (std::isnan(p.y()))
                continue;
            left = any ? qMin(left, p.x()) : p.x();
            right = any ? qMax(right, p.x()) : p.x();
            top = any ? qMin(top, p.y()) : p.y();
            bottom = any ? qMax(bottom, p.y()) : p.y();
            any = true;
        }
        d_boundingRect = any ? QRectF(QPointF(left, top), QPointF(right, bottom))
                             : QRectF(1.0, 1.0, -2.0, -2.0); // what Qwt gives for no points
    }
};

} // namespace

void TrendCurve::setFolded(const QVector<QPointF> &points)
{
    setData(new FoldedSeries(points));
}

void TrendCurve::drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                            const QRectF &canvasRect, int from, int to) const
{
    if (TrendLayer::drawsOn(painter))
        return;
    // Qwt's own lines (SVG, PDF) break where the layer's do: at each point without a value.
    if (to < 0)
        to = int(dataSize()) - 1; // Qwt's way of saying "to the last point"
    int start = from;
    for (int i = from; i <= to + 1; ++i) {
        if (i <= to && !std::isnan(sample(size_t(i)).y()))
            continue;
        if (i - 1 >= start)
            QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, start, i - 1);
        start = i + 1;
    }
}
