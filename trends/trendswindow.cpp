#include "trendswindow.h"
#include "ui_trendswindow.h"

#include <QComboBox>
#include <QPen>
#include <QScreen>

#include <qwt_date_scale_draw.h>
#include <qwt_date_scale_engine.h>
#include <qwt_legend.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_marker.h>
#include <qwt_text.h>

#include "gascolour.h"

TrendsWindow::TrendsWindow(const TrendBuffer *buffer, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::TrendsWindow)
    , m_buffer(buffer)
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
    auto *timeScale = new QwtDateScaleDraw(Qt::LocalTime);
    timeScale->setDateFormat(QwtDate::Second, QStringLiteral("hh:mm:ss"));
    timeScale->setDateFormat(QwtDate::Minute, QStringLiteral("hh:mm"));
    timeScale->setDateFormat(QwtDate::Hour, QStringLiteral("hh:mm"));
    timeScale->setDateFormat(QwtDate::Day, QStringLiteral("ddd d MMM"));
    plot->setAxisScaleDraw(QwtPlot::xBottom, timeScale);
    plot->setAxisScaleEngine(QwtPlot::xBottom, new QwtDateScaleEngine(Qt::LocalTime));
    plot->setAxisTitle(QwtPlot::yLeft, tr("sccm"));
    plot->setAxisAutoScale(QwtPlot::yLeft);
    plot->insertLegend(new QwtLegend(), QwtPlot::BottomLegend);

    auto *grid = new QwtPlotGrid;
    grid->setMajorPen(QColor(0xdd, 0xdd, 0xdd), 0, Qt::DotLine);
    grid->attach(plot);

    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        for (TrendBuffer::Kind kind : {TrendBuffer::Present, TrendBuffer::Setting}) {
            auto *c = new QwtPlotCurve(gasLabel(gas) + (kind == TrendBuffer::Present ? tr(" PV") : tr(" SV")));
            // One pixel wide: over a day of samples a wider pen made a redraw take about 150 ms
            // instead of 20 (measured at 1200 px), too much for twice a second on the GUI thread.
            c->setPen(gasColour(gas), 1, kind == TrendBuffer::Present ? Qt::SolidLine : Qt::DashLine);
            c->setRenderHint(QwtPlotItem::RenderAntialiased);
            // One legend entry per line is enough: its colour; the note above says which is which.
            if (kind == TrendBuffer::Present)
                c->setTitle(gasLabel(gas));
            else
                c->setItemAttribute(QwtPlotItem::Legend, false);
            c->attach(plot);
            curveSlot(gas, kind) = c;
        }
    }

    m_timer.setInterval(redrawInterval);
    connect(&m_timer, &QTimer::timeout, this, &TrendsWindow::redraw);
    connect(ui->span, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TrendsWindow::redraw);
}

TrendsWindow::~TrendsWindow()
{
    delete ui;
}

QwtPlotCurve *&TrendsWindow::curveSlot(Gas gas, TrendBuffer::Kind kind)
{
    return m_curves[std::size_t(2 * gasIndex(gas) + (kind == TrendBuffer::Present ? 0 : 1))];
}

const QwtPlotCurve *TrendsWindow::curve(Gas gas, TrendBuffer::Kind kind) const
{
    return m_curves[std::size_t(2 * gasIndex(gas) + (kind == TrendBuffer::Present ? 0 : 1))];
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

void TrendsWindow::redraw()
{
    if (m_buffer->revision() == m_drawnRevision && int(span()) == m_drawnSpan)
        return;
    m_drawnRevision = m_buffer->revision();
    m_drawnSpan = int(span());

    qint64 from = 0;
    qint64 to = 0;
    if (!m_buffer->isEmpty()) {
        to = m_buffer->newest().time;
        const qint64 seconds = spanSeconds(span());
        from = seconds > 0 ? to - seconds * 1000 : m_buffer->at(0).time;
        if (to <= from)
            to = from + 1000;
    }

    // Two points a pixel is as much as a screen can show; the buffer folds the rest into min/max pairs.
    const int maxPoints = qBound(200, 2 * ui->plot->canvas()->width(), 4000);
    for (int i = 0; i < GasCount; ++i) {
        for (TrendBuffer::Kind kind : {TrendBuffer::Present, TrendBuffer::Setting})
            curveSlot(gasAt(i), kind)->setSamples(m_buffer->curve(gasAt(i), kind, from, maxPoints));
    }
    drawMarkers(from, to);

    if (!m_buffer->isEmpty())
        ui->plot->setAxisScale(QwtPlot::xBottom, double(from), double(to));
    ui->plot->replot();
    ++m_replots;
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
        auto *marker = new QwtPlotMarker;
        marker->setLineStyle(QwtPlotMarker::VLine);
        marker->setLinePen(QColor(0x80, 0x80, 0x80), 0, Qt::DotLine);
        marker->setLabelOrientation(Qt::Vertical);
        marker->attach(ui->plot);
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
