#include "trendswindow.h"
#include "ui_trendswindow.h"

#include <QBuffer>
#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <limits>

#include <qwt_date_scale_draw.h>
#include <qwt_date_scale_engine.h>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_picker_machine.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_picker.h>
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

// The cursor: a vertical line that follows the mouse over the plot, its time beside it; the values
// of every line at that time are read out under the plot.
class TimePicker : public QwtPlotPicker
{
public:
    explicit TimePicker(QWidget *canvas)
        : QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::VLineRubberBand, QwtPicker::AlwaysOn, canvas)
    {
        setStateMachine(new QwtPickerTrackerMachine);
        setRubberBandPen(QPen(QColor(0x60, 0x60, 0x60), 0, Qt::SolidLine));
        setTrackerPen(QPen(QColor(0x30, 0x30, 0x30)));
    }

protected:
    QwtText trackerTextF(const QPointF &pos) const override
    {
        QwtText text(QDateTime::fromMSecsSinceEpoch(qint64(pos.x())).toString(QStringLiteral("hh:mm:ss")));
        text.setBackgroundBrush(QColor(255, 255, 255, 200));
        return text;
    }
};

// The value a curve shows at `time`: its last point at or before it, NaN when it has none there.
double valueAt(const QwtPlotCurve *curve, qint64 time)
{
    const QwtSeriesData<QPointF> *data = curve->data();
    std::size_t low = 0;
    std::size_t high = data->size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (data->sample(middle).x() <= double(time))
            low = middle + 1;
        else
            high = middle;
    }
    return low == 0 ? std::numeric_limits<double>::quiet_NaN() : data->sample(low - 1).y();
}

QString valueText(double value)
{
    return std::isnan(value) ? QStringLiteral("–") : QString::number(value, 'g', 4);
}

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
    m_runName = runName;
    setUp();
    setWindowTitle(tr("%1 — Trends").arg(runName));
    setSpan(WholeRun);
}

void TrendsWindow::setUp()
{
    ui->setupUi(this);
    // Its own window beside the main one, never in front of it by force.
    setWindowFlag(Qt::Window);
    setUpTools();

    QwtPlot *plot = ui->plot;
    // Left to itself the time axis asks for room for every label at its widest, about 1400 px for ten
    // minutes: the window opened wider than a 1280 px screen, its newest samples cut off.
    // Narrow enough to stand beside the main window on a 1366 px screen.
    plot->setMinimumSize(300, 250);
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
    // A line's legend entry shows and hides it, as the Lines menu does.
    auto *legend = new QwtLegend();
    legend->setDefaultItemMode(QwtLegendData::Checkable);
    plot->insertLegend(legend, QwtPlot::BottomLegend);
    plot->setAxisTitle(QwtPlot::yRight, tr("sccm, right axis"));
    plot->setAxisAutoScale(QwtPlot::yRight);
    plot->enableAxis(QwtPlot::yRight, false);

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
    m_rightLayer = new TrendLayer;
    m_rightLayer->setAxes(QwtPlot::xBottom, QwtPlot::yRight);
    m_rightLayer->attach(plot);

    plot->updateLegend();
    for (int i = 0; i < GasCount; ++i) {
        const QwtPlotCurve *present = curve(gasAt(i), TrendBuffer::Present);
        if (auto *label = qobject_cast<QwtLegendLabel *>(legend->legendWidget(plot->itemToInfo(const_cast<QwtPlotCurve *>(present)))))
            label->setChecked(true);
    }
    connect(legend, &QwtLegend::checked, this, [this](const QVariant &info, bool on, int) {
        const QwtPlotItem *item = ui->plot->infoToItem(info);
        for (int i = 0; i < GasCount; ++i) {
            if (item == curve(gasAt(i), TrendBuffer::Present))
                setLineShown(gasAt(i), on);
        }
    });

    m_picker = new TimePicker(plot->canvas());
    plot->canvas()->installEventFilter(this);
    plot->canvas()->setMouseTracking(true);
    plot->canvas()->setCursor(Qt::OpenHandCursor);
    showReadout(-1);

    m_timer.setInterval(redrawInterval);
    connect(&m_timer, &QTimer::timeout, this, &TrendsWindow::redraw);
    // Another span shows that span again, from wherever zoom and pan had gone.
    connect(m_span, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TrendsWindow::resetView);
}

void TrendsWindow::setUpTools()
{
    m_tools = new QToolBar(this);
    m_tools->setObjectName(QStringLiteral("tools"));
    m_tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto *spanLabel = new QLabel(tr("Show "), m_tools);
    m_span = new QComboBox(m_tools);
    m_span->setObjectName(QStringLiteral("span"));
    m_span->addItems({tr("Last 10 min"), tr("Last hour"), tr("Last 8 hours"), tr("Last 24 hours"), tr("Last 7 days"),
                      tr("Whole run"), tr("Whole session")});
    spanLabel->setBuddy(m_span);
    m_tools->addWidget(spanLabel);
    m_tools->addWidget(m_span);
    m_tools->addSeparator();

    auto add = [this](const char *name, const QString &text, const QString &tip, const QList<QKeySequence> &keys) {
        QAction *action = m_tools->addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setShortcuts(keys);
        QStringList keyNames;
        for (const QKeySequence &key : keys)
            keyNames << key.toString(QKeySequence::NativeText);
        action->setToolTip(keyNames.isEmpty() ? tip : tr("%1 (%2)").arg(tip, keyNames.join(tr(" or "))));
        return action;
    };
    connect(add("actionZoomIn", tr("Zoom in"), tr("Show half the time, around the middle; the wheel zooms around the mouse"),
                {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal)}),
            &QAction::triggered, this, [this] { zoomBy(0.5); });
    connect(add("actionZoomOut", tr("Zoom out"), tr("Show twice the time"), {QKeySequence(Qt::Key_Minus)}),
            &QAction::triggered, this, [this] { zoomBy(2.0); });
    connect(add("actionEarlier", tr("Earlier"), tr("Move a quarter of the plot into the past; dragging the plot pans too"),
                {QKeySequence(Qt::Key_Left)}),
            &QAction::triggered, this, [this] { panBy(-0.25); });
    connect(add("actionLater", tr("Later"), tr("Move a quarter of the plot towards now"), {QKeySequence(Qt::Key_Right)}),
            &QAction::triggered, this, [this] { panBy(0.25); });
    connect(add("actionResetView", tr("Reset"), tr("Back to the span chosen, following new values; a double click does the same"),
                {QKeySequence(Qt::Key_Home)}),
            &QAction::triggered, this, &TrendsWindow::resetView);
    m_tools->addSeparator();

    auto *lines = new QMenu(tr("Lines"), this);
    lines->setObjectName(QStringLiteral("linesMenu"));
    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        QAction *show = lines->addAction(tr("Show %1").arg(gasLabel(gas)));
        show->setCheckable(true);
        show->setChecked(true);
        connect(show, &QAction::toggled, this, [this, gas](bool on) { setLineShown(gas, on); });
        m_showLine[std::size_t(i)] = show;
    }
    lines->addSeparator();
    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        QAction *right = lines->addAction(tr("%1 on the right axis").arg(gasLabel(gas)));
        right->setCheckable(true);
        connect(right, &QAction::toggled, this, [this, gas](bool on) { setOnRightAxis(gas, on); });
        m_rightAxis[std::size_t(i)] = right;
    }
    auto *linesButton = new QToolButton(m_tools);
    linesButton->setObjectName(QStringLiteral("linesButton"));
    linesButton->setText(tr("Lines"));
    linesButton->setToolTip(tr("Show or hide a line, or read it on a scale of its own on the right"));
    linesButton->setMenu(lines);
    linesButton->setPopupMode(QToolButton::InstantPopup);
    m_tools->addWidget(linesButton);
    m_tools->addSeparator();

    QAction *save = add("actionSavePlot", tr("Save plot…"),
                        tr("Save the plot as it is shown, as a PNG image, an SVG drawing or a PDF document"), {});
    connect(save, &QAction::triggered, this, &TrendsWindow::askSavePlot);
    QAction *exportData = add("actionExportData", tr("Export visible data…"),
                              tr("Write the values of the time shown as a CSV file in the run log's columns"), {});
    connect(exportData, &QAction::triggered, this, &TrendsWindow::askExportVisibleData);
    ui->verticalLayout->insertWidget(0, m_tools);
}

bool TrendsWindow::lineShown(Gas gas) const
{
    return m_showLine[std::size_t(gasIndex(gas))]->isChecked();
}

void TrendsWindow::setLineShown(Gas gas, bool shown)
{
    QAction *action = m_showLine[std::size_t(gasIndex(gas))];
    if (action->isChecked() != shown) {
        action->setChecked(shown); // comes back here through toggled
        return;
    }
    curveSlot(gas, TrendBuffer::Present)->setVisible(shown);
    curveSlot(gas, TrendBuffer::Setting)->setVisible(shown);
    if (auto *legend = qobject_cast<QwtLegend *>(ui->plot->legend())) {
        const QVariant info = ui->plot->itemToInfo(curveSlot(gas, TrendBuffer::Present));
        if (auto *label = qobject_cast<QwtLegendLabel *>(legend->legendWidget(info)))
            label->setChecked(shown);
    }
    linesChanged();
}

bool TrendsWindow::onRightAxis(Gas gas) const
{
    return m_rightAxis[std::size_t(gasIndex(gas))]->isChecked();
}

void TrendsWindow::setOnRightAxis(Gas gas, bool right)
{
    QAction *action = m_rightAxis[std::size_t(gasIndex(gas))];
    if (action->isChecked() != right) {
        action->setChecked(right);
        return;
    }
    TrendLayer *from = right ? m_layer : m_rightLayer;
    TrendLayer *to = right ? m_rightLayer : m_layer;
    for (TrendBuffer::Kind kind : {TrendBuffer::Present, TrendBuffer::Setting}) {
        QwtPlotCurve *c = curveSlot(gas, kind);
        c->setYAxis(right ? QwtPlot::yRight : QwtPlot::yLeft);
        from->removeCurve(c);
        to->addCurve(c); // the present value first, as the layer pairs them
    }
    curveSlot(gas, TrendBuffer::Present)->setTitle(right ? tr("%1 (right)").arg(gasLabel(gas)) : gasLabel(gas));
    linesChanged();
}

void TrendsWindow::linesChanged()
{
    bool right = false;
    for (int i = 0; i < GasCount; ++i)
        right = right || (onRightAxis(gasAt(i)) && lineShown(gasAt(i)));
    ui->plot->enableAxis(QwtPlot::yRight, right);
    m_drawn = Frame();
    replotFromStore();
}

void TrendsWindow::resetView()
{
    m_zoomed = false;
    redraw();
    showReadout(-1);
}

void TrendsWindow::setView(qint64 from, qint64 to)
{
    m_zoomed = true;
    m_viewFrom = from;
    m_viewTo = qMax(to, from + 1000);
    redraw();
    showReadout(-1);
}

void TrendsWindow::zoomBy(double factor, qint64 around)
{
    const qint64 from = m_zoomed ? m_viewFrom : m_from;
    const qint64 to = m_zoomed ? m_viewTo : m_to;
    if (to <= from || factor <= 0.0)
        return;
    if (around < from || around > to)
        around = from + (to - from) / 2;
    const qint64 width = qMax(narrowestView, qint64(double(to - from) * factor));
    const double share = double(around - from) / double(to - from);
    const qint64 start = around - qint64(share * double(width));
    setView(start, start + width);
}

void TrendsWindow::panBy(double fraction)
{
    const qint64 from = m_zoomed ? m_viewFrom : m_from;
    const qint64 to = m_zoomed ? m_viewTo : m_to;
    if (to <= from)
        return;
    const qint64 shift = qint64(double(to - from) * fraction);
    setView(from + shift, to + shift);
}

bool TrendsWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != ui->plot->canvas())
        return QWidget::eventFilter(watched, event);
    const QwtScaleMap xMap = ui->plot->canvasMap(QwtPlot::xBottom);
    switch (event->type()) {
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const int steps = wheel->angleDelta().y() / 120;
        if (steps != 0)
            zoomBy(std::pow(0.8, steps), qint64(xMap.invTransform(wheel->position().x())));
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        m_dragging = true;
        m_dragX = mouse->pos().x();
        m_dragFrom = m_zoomed ? m_viewFrom : m_from;
        m_dragTo = m_zoomed ? m_viewTo : m_to;
        ui->plot->canvas()->setCursor(Qt::ClosedHandCursor);
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_dragging && (mouse->buttons() & Qt::LeftButton)) {
            const int dx = mouse->pos().x() - m_dragX;
            const int pixels = qMax(1, ui->plot->canvas()->width());
            if (dx != 0 && m_dragTo > m_dragFrom) {
                const qint64 shift = qint64(double(dx) * double(m_dragTo - m_dragFrom) / pixels);
                setView(m_dragFrom - shift, m_dragTo - shift);
            }
        }
        showReadout(qint64(xMap.invTransform(mouse->pos().x())));
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_dragging) {
            m_dragging = false;
            ui->plot->canvas()->setCursor(Qt::OpenHandCursor);
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        resetView();
        return true;
    case QEvent::Leave:
        showReadout(-1);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

QString TrendsWindow::readoutAt(qint64 time) const
{
    QStringList values;
    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        if (!lineShown(gas))
            continue;
        values << tr("%1 %2 / %3")
                      .arg(gasLabel(gas), valueText(valueAt(curve(gas, TrendBuffer::Present), time)),
                           valueText(valueAt(curve(gas, TrendBuffer::Setting), time)));
    }
    return tr("%1  PV / SV in sccm: %2")
        .arg(QDateTime::fromMSecsSinceEpoch(time).toString(QStringLiteral("ddd d MMM hh:mm:ss")),
             values.join(QStringLiteral(" · ")));
}

void TrendsWindow::showReadout(qint64 time)
{
    if (time < 0 || m_buffer->isEmpty()) {
        ui->readout->setText(m_zoomed ? tr("PV solid, SV dashed. Zoomed: Reset (Home) or a double click shows the span again.")
                                      : tr("PV solid, SV dashed. The wheel zooms, a drag pans; the mouse reads every line."));
        return;
    }
    // The same words, each gas name in its line's colour.
    QString text = readoutAt(time).toHtmlEscaped();
    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        const QString name = gasLabel(gas).toHtmlEscaped();
        text.replace(QStringLiteral(" ") + name + QStringLiteral(" "),
                     QStringLiteral(" <b style=\"color:%1\">%2</b> ").arg(gasColour(gas).name(), name));
    }
    ui->readout->setText(text);
}

QString TrendsWindow::plotTitle() const
{
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(m_from);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(m_to);
    const QString what = m_runName.isEmpty() ? tr("Ostrelle trends") : m_runName;
    const QString day = QStringLiteral("ddd d MMM yyyy");
    if (from.date() == to.date())
        return tr("%1, %2, %3 – %4")
            .arg(what, from.toString(day), from.toString(QStringLiteral("hh:mm:ss")), to.toString(QStringLiteral("hh:mm:ss")));
    return tr("%1, %2 – %3")
        .arg(what, from.toString(day + QStringLiteral(" hh:mm")), to.toString(day + QStringLiteral(" hh:mm")));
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
    return Span(qBound(0, m_span->currentIndex(), int(WholeSession)));
}

void TrendsWindow::setSpan(Span span)
{
    m_span->setCurrentIndex(int(span));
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
// main window where there is room for it, narrowed to that room if need be; else over the main window's
// right side, clear of its status bar. A window wider than the screen would cut off the newest samples,
// which are on the right.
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

    QPoint at = free.topLeft();
    if (main && main->isVisible()) {
        // Beside the main window, on the side with more room, narrowed to that room if need be: the
        // main window's status and the gas lines' values stay in sight while the trends are read.
        const QRect beside = main->frameGeometry();
        const int rightRoom = free.right() - beside.right();
        const int leftRoom = beside.left() - free.left();
        const bool onRight = rightRoom >= leftRoom;
        const int sideRoom = (onRight ? rightRoom : leftRoom) - frame.left() - frame.right();
        if (sideRoom >= minimumWidth()) {
            resize(qMin(width(), sideRoom), height());
            const int outerWidth = width() + frame.left() + frame.right();
            at.setX(onRight ? beside.right() + 1 : beside.left() - outerWidth);
            at.setY(qBound(free.top(), beside.top(), free.bottom() + 1 - (height() + frame.top() + frame.bottom())));
        } else {
            // No room beside it: over the right of the main window, above its status bar, which
            // shows the run's progress and alarms.
            int bottom = free.bottom();
            if (const auto *window = qobject_cast<const QMainWindow *>(main)) {
                if (window->statusBar() && window->statusBar()->isVisible())
                    bottom = qMin(bottom, window->statusBar()->mapToGlobal(QPoint(0, 0)).y() - 1);
            }
            const int outerHeight = qMin(height() + frame.top() + frame.bottom(), bottom - free.top() + 1);
            resize(width(), qMax(minimumHeight(), outerHeight - frame.top() - frame.bottom()));
            at = QPoint(free.right() + 1 - (width() + frame.left() + frame.right()),
                        qMax(free.top(), bottom + 1 - (height() + frame.top() + frame.bottom())));
        }
        // Another Trends window of this main window opened there already (the live one, or another
        // run): a step down and right, so neither hides the other exactly.
        const QList<TrendsWindow *> others = main->findChildren<TrendsWindow *>();
        for (int tries = 0; tries < others.size(); ++tries) {
            bool taken = false;
            for (const TrendsWindow *other : others)
                taken = taken || (other != this && other->isVisible() && other->frameGeometry().topLeft() == at);
            if (!taken)
                break;
            at += QPoint(frame.top() > 0 ? frame.top() : 24, frame.top() > 0 ? frame.top() : 24);
        }
        at.setX(qMin(at.x(), free.right() + 1 - (width() + frame.left() + frame.right())));
        at.setY(qMin(at.y(), free.bottom() + 1 - (height() + frame.top() + frame.bottom())));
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
    if (m_zoomed) {
        *from = m_viewFrom;
        *to = m_viewTo;
        return;
    }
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
    const std::array<QwtScaleMap, 2> maps = {ui->plot->canvasMap(QwtPlot::yLeft), ui->plot->canvasMap(QwtPlot::yRight)};
    const qint64 start = qMax(from, frame.lastColumn * frame.width);
    QVector<QPoint> pixels;
    *offScale = false;
    for (int i = 0; i < GasCount; ++i) {
        // A hidden line changes nothing on the screen, nor the scales, which follow the lines shown.
        if (!lineShown(gasAt(i)))
            continue;
        const QwtScaleMap &yMap = maps[onRightAxis(gasAt(i)) ? 1 : 0];
        const double low = qMin(yMap.s1(), yMap.s2());
        const double high = qMax(yMap.s1(), yMap.s2());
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
    frame.viewFrom = m_zoomed ? m_viewFrom : -1;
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
    // A saved plot is read away from the program: it says what it shows and when, which the screen
    // has in the window's title and the clock.
    struct Titled
    {
        QwtPlot *plot;
        Titled(QwtPlot *p, const QString &text)
            : plot(p)
        {
            QwtText title(text);
            QFont font = plot->font();
            font.setPointSize(font.pointSize() + 1);
            font.setBold(true);
            title.setFont(font);
            plot->setTitle(title);
        }
        ~Titled() { plot->setTitle(QwtText()); }
    } titled(ui->plot, plotTitle());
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

namespace {

// The folder a plot or data was last saved to in this session, whichever window saved it.
QString &lastSaveFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QString TrendsWindow::offeredPath(const QString &suffix) const
{
    QString folder = lastSaveFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = m_saveFolder;
    // Not the folder Ostrelle runs in, where its key file lies (a file dialog falls back to it for a
    // folder that is not there).
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString name = !m_runName.isEmpty()
        ? QFileInfo(m_runName).completeBaseName()
        : QStringLiteral("ostrelle-trends-")
              + QDateTime::fromMSecsSinceEpoch(m_to > 0 ? m_to : QDateTime::currentMSecsSinceEpoch())
                    .toString(QStringLiteral("yyyyMMdd-HHmm"));
    return QDir(folder).filePath(name + suffix);
}

void TrendsWindow::askSavePlot()
{
    QString filter = tr("PNG image (*.png)");
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save plot"), offeredPath(QStringLiteral(".png")),
        tr("PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)"), &filter);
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
    else
        lastSaveFolder() = QFileInfo(target).path();
}

void TrendsWindow::askExportVisibleData()
{
    QString path = QFileDialog::getSaveFileName(this, tr("Export visible data"),
                                                offeredPath(tr("-shown") + QStringLiteral(".csv")), tr("Run log (*.csv)"));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    QString error;
    if (!exportVisibleData(path, &error))
        QMessageBox::warning(this, tr("Export visible data"),
                             tr("Cannot write %1:\n%2").arg(QDir::toNativeSeparators(path), error));
    else
        lastSaveFolder() = QFileInfo(path).path();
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
