#include "trendswindow.h"
#include "ui_trendswindow.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>

#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>

#include <qwt_date_scale_draw.h>
#include <qwt_date_scale_engine.h>
#include <qwt_legend.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_renderer.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>

#include "gascolour.h"
#include "trendfold.h"
#include "trendlayer.h"
#include "runlogfile.h"

namespace {

// The time axis. While the scale moves on a second at a time its ticks keep their times, so a tick's
// text is kept, measured in the axis's font, instead of formatted and laid out again (Qwt forgets its
// own labels at every new scale, and works out the date format from all the ticks for each label).
class TimeScaleDraw : public QwtDateScaleDraw
{
public:
    explicit TimeScaleDraw(const QWidget *axis)
        : QwtDateScaleDraw(Qt::LocalTime)
        , m_axis(axis)
    {
    }

    QwtText label(double value) const override
    {
        const QList<double> ticks = scaleDiv().ticks(QwtScaleDiv::MajorTick);
        if (ticks != m_ticks) {
            // The format follows the ticks: the finest unit all of them are whole in.
            const int type = int(intervalType(scaleDiv()));
            if (type != m_type)
                m_labels.clear();
            m_type = type;
            m_ticks = ticks;
        }
        auto it = m_labels.constFind(value);
        if (it == m_labels.constEnd()) {
            if (m_labels.size() >= maxKept)
                m_labels.clear();
            const QDateTime time = toDateTime(value);
            QwtText text(QwtDate::toString(time, dateFormatOfDate(time, QwtDate::IntervalType(m_type)), week0Type()));
            // As Qwt sets up each label before it measures it, so that its measure stays valid.
            text.setRenderFlags(0);
            text.setLayoutAttribute(QwtText::MinimumLayout);
            text.textSize(m_axis->font());
            it = m_labels.insert(value, text);
        }
        return *it;
    }

private:
    static constexpr int maxKept = 256;
    const QWidget *m_axis;
    mutable QList<double> m_ticks;
    mutable int m_type = -1;
    mutable QHash<double, QwtText> m_labels;
};

} // namespace

TrendsWindow::TrendsWindow(const TrendStore *store, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::TrendsWindow)
    , m_buffer(store)
{
    setUp();
}

TrendsWindow::TrendsWindow(std::unique_ptr<TrendStore> store, const QString &runName, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::TrendsWindow)
    , m_owned(std::move(store))
    , m_buffer(m_owned.get())
{
    setUp();
    setWindowTitle(tr("%1 — Trends").arg(runName));
    setSpan(WholeRun);
}

void TrendsWindow::setUp()
{
    ui->setupUi(this);
    // Its own window beside the main one, never in front of it by force.
    setWindowFlag(Qt::Window);

    QwtPlot *plot = ui->plot;
    // Left to itself the time axis asks for room for every label at its widest, about 1400 px for ten
    // minutes: the window opened wider than a 1280 px screen, its newest samples cut off.
    plot->setMinimumSize(400, 250);
    plot->setCanvasBackground(Qt::white);
    plot->setAutoReplot(false);
    // Clock times; the date only where the scale reaches across days.
    auto *timeScale = new TimeScaleDraw(plot->axisWidget(QwtPlot::xBottom));
    timeScale->setDateFormat(QwtDate::Second, QStringLiteral("hh:mm:ss"));
    timeScale->setDateFormat(QwtDate::Minute, QStringLiteral("hh:mm"));
    timeScale->setDateFormat(QwtDate::Hour, QStringLiteral("hh:mm"));
    timeScale->setDateFormat(QwtDate::Day, QStringLiteral("ddd d MMM"));
    plot->setAxisScaleDraw(QwtPlot::xBottom, timeScale);
    plot->setAxisScaleEngine(QwtPlot::xBottom, new QwtDateScaleEngine(Qt::LocalTime));
    plot->setAxisTitle(QwtPlot::yLeft, tr("sccm"));
    plot->setAxisAutoScale(QwtPlot::yLeft);
    // Qwt's canvas keeps a copy of its picture and throws it away at every replot: a fresh 2.7 MB
    // pixmap to allocate, fill and copy again, twice a second, only to spare a redraw on an expose.
    if (auto *canvas = qobject_cast<QwtPlotCanvas *>(plot->canvas()))
        canvas->setPaintAttribute(QwtPlotCanvas::BackingStore, false);
    plot->insertLegend(new QwtLegend(), QwtPlot::BottomLegend);

    auto *grid = new QwtPlotGrid;
    grid->setMajorPen(QColor(0xdd, 0xdd, 0xdd), 0, Qt::DotLine);
    grid->attach(plot);

    m_layer = new TrendLayer;
    TrendLayer *layer = m_layer;
    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        for (TrendBuffer::Kind kind : {TrendBuffer::Present, TrendBuffer::Setting}) {
            auto *c = new TrendCurve(gasLabel(gas) + (kind == TrendBuffer::Present ? tr(" PV") : tr(" SV")));
            // One pixel wide: over a day of samples a wider pen made a redraw take about 150 ms
            // instead of 20 (measured at 1200 px), too much for twice a second on the GUI thread.
            // Not antialiased: the curves are mostly level stretches and steps, which antialiasing
            // only blurs, and a week of busy rows painted in 8 ms instead of 14.
            c->setPen(gasColour(gas), 1, kind == TrendBuffer::Present ? Qt::SolidLine : Qt::DashLine);

            // One legend entry per line is enough: its colour; the note above says which is which.
            if (kind == TrendBuffer::Present)
                c->setTitle(gasLabel(gas));
            else
                c->setItemAttribute(QwtPlotItem::Legend, false);
            c->attach(plot);
            layer->addCurve(c);
            curveSlot(gas, kind) = c;
        }
    }
    layer->attach(plot);

    m_timer.setInterval(redrawInterval);
    connect(&m_timer, &QTimer::timeout, this, &TrendsWindow::redraw);
    connect(ui->span, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TrendsWindow::redraw);
    connect(ui->savePlot, &QPushButton::clicked, this, &TrendsWindow::askSavePlot);
    connect(ui->exportData, &QPushButton::clicked, this, &TrendsWindow::askExportVisibleData);
}

void TrendsWindow::setNote(const QString &text)
{
    ui->note->setText(text);
    ui->note->setVisible(!text.isEmpty());
}

QString TrendsWindow::note() const
{
    return ui->note->text();
}

TrendsWindow::~TrendsWindow()
{
    delete ui;
}

QwtPlotCurve *&TrendsWindow::curveSlot(Gas gas, TrendBuffer::Kind kind)
{
    return m_curves[std::size_t(TrendStore::curveIndex(gas, kind))];
}

const QwtPlotCurve *TrendsWindow::curve(Gas gas, TrendBuffer::Kind kind) const
{
    return m_curves[std::size_t(TrendStore::curveIndex(gas, kind))];
}

TrendsWindow::Span TrendsWindow::span() const
{
    return Span(qBound(0, ui->span->currentIndex(), int(WholeSession)));
}

void TrendsWindow::setSpan(Span span)
{
    ui->span->setCurrentIndex(int(span));
}

qint64 TrendsWindow::spanSeconds(Span span)
{
    switch (span) {
    case LastTenMinutes: return 10 * 60;
    case LastHour: return 60 * 60;
    case LastEightHours: return 8 * 60 * 60;
    case LastDay: return 24 * 60 * 60;
    case LastWeek: return 7 * 24 * 60 * 60;
    case WholeRun: return 0;
    case WholeSession: return 0;
    }
    return 0;
}

// The first time it opens: as large as the form asks, but inside the screen's free area, beside the
// main window if there is room, else in the screen's bottom right corner. A window wider than the screen
// would cut off the newest samples, which are on the right.
void TrendsWindow::fitOnScreen()
{
    const QWidget *main = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen *screen = main ? main->screen() : this->screen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    // The frame is not known before the first show; the main window's is the best guess.
    QMargins frame;
    if (main && main->isVisible()) {
        const QRect outer = main->frameGeometry();
        const QRect inner = main->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    }
    const QSize room = free.marginsRemoved(frame).size();
    // The layout would hold the window at its minimum, however small the screen.
    setMinimumSize(minimumSizeHint().boundedTo(room));
    resize(size().expandedTo(minimumSize()).boundedTo(room));
    const QSize outer = size().grownBy(frame);

    QPoint at = free.topLeft();
    if (main && main->isVisible()) {
        const QRect beside = main->frameGeometry();
        const int right = beside.right() + 1;
        const int left = beside.left() - outer.width();
        at.setY(qBound(free.top(), beside.top(), free.bottom() + 1 - outer.height()));
        if (right + outer.width() <= free.right() + 1) {
            at.setX(right);
        } else if (left >= free.left()) {
            at.setX(left);
        } else {
            // No room beside it: the bottom right corner hides the table's last rows, not the panels'
            // live values at the top.
            at = QPoint(free.right() + 1 - outer.width(), free.bottom() + 1 - outer.height());
        }
    }
    move(at);
}

void TrendsWindow::showEvent(QShowEvent *event)
{
    if (!m_placed) {
        m_placed = true;
        fitOnScreen();
    }
    QWidget::showEvent(event);
    m_timer.start();
    redraw();
}

void TrendsWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

int TrendsWindow::plotPixels() const
{
    // The plot's own width rather than its canvas', which changes with the axis labels each replot
    // brings; until the plot is first laid out, the window's width stands for it.
    const int width = ui->plot->isVisible() ? ui->plot->width() : this->width();
    return qBound(100, width, 4000);
}

void TrendsWindow::shownSpan(qint64 *from, qint64 *to) const
{
    *from = *to = 0;
    if (m_buffer->isEmpty())
        return;
    *to = m_buffer->newest().time;
    const qint64 seconds = spanSeconds(span());
    if (seconds > 0) {
        *from = *to - seconds * 1000;
    } else if (span() == WholeRun && m_buffer->hasRun()) {
        *from = m_buffer->runStart();
        *to = m_buffer->runEnd();
    } else {
        // The whole session, and the whole run before any run began.
        *from = m_buffer->oldestTime();
    }
    if (*to <= *from)
        *to = *from + 1000;
}

QVector<QPoint> TrendsWindow::lastColumns(const Frame &frame, qint64 from, qint64 to, bool *offScale) const
{
    const QwtScaleMap yMap = ui->plot->canvasMap(QwtPlot::yLeft);
    const double low = qMin(yMap.s1(), yMap.s2());
    const double high = qMax(yMap.s1(), yMap.s2());
    const qint64 start = qMax(from, frame.lastColumn * frame.width);
    QVector<QPoint> pixels;
    *offScale = false;
    for (int i = 0; i < GasCount; ++i) {
        for (TrendBuffer::Kind kind : {TrendBuffer::Present, TrendBuffer::Setting}) {
            const QVector<QPointF> points
                = m_buffer->curve(gasAt(i), kind, TrendStore::Level(frame.level), start, to, frame.width);
            pixels.append(QPoint(-1, i)); // keeps one curve's points apart from the next one's
            const int first = pixels.size();
            for (const QPointF &p : points) {
                // Across, the column (its pixel moves only with the next replot); up, the pixel, or
                // none at a break.
                pixels.append(QPoint(int(qint64(p.x()) / frame.width - frame.lastColumn),
                                     std::isnan(p.y()) ? std::numeric_limits<int>::min() : qRound(yMap.transform(p.y()))));
                *offScale = *offScale || p.y() < low || p.y() > high;
            }
            // A column's lowest and highest trading places in time light the same pixels.
            std::sort(pixels.begin() + first, pixels.end(), [](const QPoint &a, const QPoint &b) {
                return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
            });
        }
    }
    return pixels;
}

TrendsWindow::Frame TrendsWindow::frameNow(qint64 *from, qint64 *to) const
{
    shownSpan(from, to);
    Frame frame;
    frame.span = int(span());
    frame.pixels = plotPixels();
    frame.width = TrendStore::columnWidth(*from, *to, frame.pixels);
    frame.level = int(m_buffer->levelFor(*from, *to, frame.pixels));
    frame.lastColumn = *to / frame.width;
    frame.markers = m_buffer->markerCount();
    frame.newestMarker = frame.markers > 0 ? m_buffer->markerAt(frame.markers - 1).time : 0;
    frame.runStart = m_buffer->runStart();
    frame.runEnd = m_buffer->hasRun() ? m_buffer->runEnd() : 0;
    return frame;
}

void TrendsWindow::redraw()
{
    qint64 from = 0;
    qint64 to = 0;
    const Frame frame = frameNow(&from, &to);
    if (frame == m_drawn) {
        if (m_buffer->revision() == m_drawnRevision)
            return;
        // New samples that land in the last column and light no other pixel there than before, nor
        // reach beyond the value axis, change nothing on the screen.
        bool offScale = false;
        const QVector<QPoint> columns = lastColumns(frame, from, to, &offScale);
        m_drawnRevision = m_buffer->revision();
        if (!offScale && (columns == m_drawnLastColumns || frame.width <= waitingColumnWidth))
            return;
    }
    draw(frame, from, to);
}

void TrendsWindow::replotFromStore()
{
    qint64 from = 0;
    qint64 to = 0;
    const Frame frame = frameNow(&from, &to);
    draw(frame, from, to);
}

void TrendsWindow::draw(const Frame &frame, qint64 from, qint64 to)
{
    m_drawnRevision = m_buffer->revision();
    m_drawn = frame;
    m_from = from;
    m_to = to;
    m_level = TrendStore::Level(frame.level);

    foldCurves(frame, from, to);
    drawMarkers(from, to);

    if (!m_buffer->isEmpty()) {
        // In whole columns: inside one, a new second moves the picture by less than a pixel, yet a
        // new scale has every label of the axis laid out again and the plot with it.
        const qint64 width = frame.width;
        const qint64 axisFrom = foldColumn(from, width) * width;
        const qint64 axisTo = foldColumn(to, width) * width + width;
        if (axisFrom != m_axisFrom || axisTo != m_axisTo) {
            m_axisFrom = axisFrom;
            m_axisTo = axisTo;
            ui->plot->setAxisScale(QwtPlot::xBottom, double(axisFrom), double(axisTo));
        }
    }
    ui->plot->replot();
    ++m_replots;
    // After the replot, which has set the scales the pixels are counted on.
    bool offScale = false;
    m_drawnLastColumns = lastColumns(frame, from, to, &offScale);
}

void TrendsWindow::foldCurves(const Frame &frame, qint64 from, qint64 to)
{
    const TrendStore::Level level = TrendStore::Level(frame.level);
    const qint64 width = frame.width;
    const qint64 start = TrendStore::levelStart(level, from);
    // Whole columns after the first, which `from` may cut, up to the column still being filled.
    const qint64 begin = foldColumn(start, width) * width + width;
    const qint64 end = foldColumn(qMin(m_buffer->newestEntryTime(level), to), width) * width;
    const bool cached = begin < end;
    if (cached && (m_fold.level != frame.level || m_fold.width != width || begin < m_fold.begin
                   || begin > m_fold.end || end < m_fold.end)) {
        m_fold.level = frame.level;
        m_fold.width = width;
        m_fold.begin = m_fold.end = begin;
        for (QVector<QPointF> &points : m_fold.points)
            points.clear();
    }

    // Every curve folded in one pass over the level for each stretch of time.
    TrendStore::Folds head;
    TrendStore::Folds added;
    TrendStore::Folds tail;
    if (!cached) {
        head = m_buffer->foldAllEntries(level, start, to + 1, width);
    } else {
        head = m_buffer->foldAllEntries(level, start, begin, width);
        if (m_fold.end < end)
            added = m_buffer->foldAllEntries(level, m_fold.end, end, width);
        tail = m_buffer->foldAllEntries(level, end, to + 1, width);
    }
    for (int i = 0; i < GasCount; ++i) {
        for (TrendBuffer::Kind kind : {TrendBuffer::Present, TrendBuffer::Setting}) {
            const Gas gas = gasAt(i);
            const std::size_t c = std::size_t(TrendStore::curveIndex(gas, kind));
            QVector<QPointF> points = head[c];
            if (cached) {
                QVector<QPointF> &kept = m_fold.points[c];
                kept.erase(kept.begin(), std::lower_bound(kept.begin(), kept.end(), double(begin),
                                                          [](const QPointF &p, double t) { return p.x() < t; }));
                kept += added[c];
                points += kept;
                points += tail[c];
            }
            if (TrendStore::joinsStretches(level, width))
                joinLevelStretches(points);
            static_cast<TrendCurve *>(curveSlot(gas, kind))->setFolded(points);
        }
    }
    if (cached) {
        m_fold.begin = begin;
        m_fold.end = end;
    }
}

bool TrendsWindow::savePlot(const QString &path, QString *error) const
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg") && suffix != QLatin1String("pdf")) {
        *error = tr("A plot is saved as .png, .svg or .pdf.");
        return false;
    }
    QwtPlotRenderer renderer;
    // As on the screen: white canvas, no frames.
    renderer.setDiscardFlag(QwtPlotRenderer::DiscardBackground, false);
    renderer.setDiscardFlag(QwtPlotRenderer::DiscardCanvasFrame, true);
    const QSize pixels = ui->plot->size();
    const int dpi = 96;
    const QSizeF millimetres = QSizeF(pixels) * 25.4 / dpi;

    // Made aside and then put in place in one step, so a failed save never leaves half a file
    // behind, nor spoils an earlier one of that name.
    QByteArray bytes;
    QTemporaryDir scratch;
    if (suffix == QLatin1String("png")) {
        QImage image(pixels, QImage::Format_ARGB32);
        image.setDotsPerMeterX(qRound(dpi / 0.0254));
        image.setDotsPerMeterY(qRound(dpi / 0.0254));
        image.fill(Qt::white);
        QPainter painter(&image);
        renderer.render(ui->plot, &painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        painter.end();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    } else if (scratch.isValid()) {
        const QString aside = scratch.filePath(QStringLiteral("plot.") + suffix);
        renderer.renderDocument(ui->plot, aside, suffix, millimetres, dpi);
        QFile made(aside);
        if (made.open(QIODevice::ReadOnly))
            bytes = made.readAll();
    }
    if (bytes.isEmpty()) {
        *error = tr("The plot could not be drawn as %1.").arg(suffix.toUpper());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool TrendsWindow::exportVisibleData(const QString &path, QString *error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    if (!RunLogFile::write(*m_buffer, m_from, m_to, &file) || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

void TrendsWindow::askSavePlot()
{
    QString filter = tr("PNG image (*.png)");
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save plot"), QString(), tr("PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)"),
        &filter);
    if (path.isEmpty())
        return;
    QString target = path;
    if (QFileInfo(target).suffix().isEmpty())
        target += filter.contains(QLatin1String("svg")) ? QStringLiteral(".svg")
                  : filter.contains(QLatin1String("pdf")) ? QStringLiteral(".pdf")
                                                          : QStringLiteral(".png");
    QString error;
    if (!savePlot(target, &error))
        QMessageBox::warning(this, tr("Save plot"),
                             tr("Cannot save the plot as %1:\n%2").arg(QDir::toNativeSeparators(target), error));
}

void TrendsWindow::askExportVisibleData()
{
    QString path = QFileDialog::getSaveFileName(this, tr("Export visible data"), QString(),
                                                tr("Run log (*.csv)"));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    QString error;
    if (!exportVisibleData(path, &error))
        QMessageBox::warning(this, tr("Export visible data"),
                             tr("Cannot write %1:\n%2").arg(QDir::toNativeSeparators(path), error));
}

void TrendsWindow::drawMarkers(qint64 from, qint64 to)
{
    int first = m_buffer->markerCount();
    while (first > 0 && m_buffer->markerAt(first - 1).time >= from
           && m_buffer->markerCount() - first < maxShownMarkers)
        --first;
    const int count = m_buffer->markerCount() - first;

    QFont font;
    font.setPointSize(8);
    // Labels closer than their width would print over each other ("start" on "row: 1", which happen
    // in the same second). Every marker keeps its line; the first of such a group carries the labels
    // of all, a line each, side by side.
    const int canvasWidth = qMax(1, ui->plot->canvas()->width());
    const double msPerPixel = double(qMax<qint64>(1, to - from)) / canvasWidth;
    const qint64 lineMs = qint64(QFontMetrics(font).height() * msPerPixel);
    QStringList labels;
    int head = -1;
    QStringList lines;
    auto closeGroup = [&] {
        if (head < 0)
            return;
        // A burst of events must not cover the plot.
        if (lines.size() > maxLabelLines) {
            const int more = lines.size() - maxLabelLines + 1;
            lines = lines.mid(0, maxLabelLines - 1) << tr("+%1 more").arg(more);
        }
        labels[head] = lines.join(QLatin1Char('\n'));
    };
    for (int i = 0; i < count; ++i) {
        const TrendBuffer::Marker &m = m_buffer->markerAt(first + i);
        labels << QString();
        const int width = qMin(lines.size(), maxLabelLines);
        if (head >= 0 && m.time - m_buffer->markerAt(first + head).time <= lineMs * width) {
            lines << m.text;
            continue;
        }
        closeGroup();
        head = i;
        lines = QStringList(m.text);
    }
    closeGroup();

    while (m_markers.size() < count) {
        auto *marker = new TrendMarker;
        marker->setLineStyle(QwtPlotMarker::VLine);
        marker->setLinePen(QColor(0x80, 0x80, 0x80), 0, Qt::DotLine);
        marker->setLabelOrientation(Qt::Vertical);
        marker->attach(ui->plot);
        m_layer->addMarker(marker);
        m_markers.append(marker);
    }
    for (int i = 0; i < m_markers.size(); ++i) {
        QwtPlotMarker *marker = m_markers.at(i);
        if (i < count) {
            const qint64 time = m_buffer->markerAt(first + i).time;
            marker->setXValue(double(time));
            // Right of its line, unless that runs past the newest sample: the label of what just
            // happened would be cut off at the plot's edge.
            const int labelLines = int(labels.at(i).count(QLatin1Char('\n'))) + 1;
            marker->setLabelAlignment((time + (labelLines + 1) * lineMs > to ? Qt::AlignLeft : Qt::AlignRight)
                                      | Qt::AlignTop);
            QwtText label(labels.at(i));
            label.setFont(font);
            label.setColor(QColor(0x40, 0x40, 0x40));
            label.setRenderFlags(Qt::AlignLeft | Qt::AlignTop);
            marker->setLabel(label);
            marker->setVisible(true);
        } else {
            marker->setVisible(false);
        }
    }
    m_shownMarkers = count;
}
