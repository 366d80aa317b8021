#ifndef TRENDSWINDOW_H
#define TRENDSWINDOW_H

#include <QTimer>
#include <QVector>
#include <QWidget>

#include <array>
#include <memory>

#include "gas.h"
#include "trendstore.h"

class QAction;
class QComboBox;
class QToolBar;
class QwtPlotCurve;
class QwtPlotMarker;
class QwtPlotPicker;
class TrendLayer;

namespace Ui {
class TrendsWindow;
}

// The trend of the six lines: present value solid, set value dashed, each in its line's colour, with
// row changes and events as vertical markers. The live one reads the trend store from a timer, at most
// twice a second and only while shown, and replots only when the picture would change by a pixel;
// nothing that receives values ever waits for a plot. A past run's window owns a store of its own,
// filled from its run log.
class TrendsWindow : public QWidget
{
    Q_OBJECT

public:
    // In the order of the span box.
    enum Span { LastTenMinutes, LastHour, LastEightHours, LastDay, LastWeek, WholeRun, WholeSession };

    static constexpr int redrawInterval = 500; // ms
    // The newest markers inside the span that get drawn; older ones would only be a grey blur.
    static constexpr int maxShownMarkers = 100;
    // Columns at most this wide (ms) are finished soon enough that a change inside the newest one
    // waits for the next column instead of replotting on its own: on the hour span, noise moving a
    // pixel every second cost more than the window's whole budget.
    static constexpr qint64 waitingColumnWidth = 5000;
    // Markers closer than a label's width share one label, a line each, up to this many.
    static constexpr int maxLabelLines = 3;

    explicit TrendsWindow(const TrendStore *store, QWidget *parent = nullptr);
    // A past run: the window keeps the store, and its title names the run.
    TrendsWindow(std::unique_ptr<TrendStore> store, const QString &runName, QWidget *parent = nullptr);
    ~TrendsWindow() override;

    const TrendStore *store() const { return m_buffer; }
    // Shown above the plot when not empty: what of a past run's file could not be shown.
    void setNote(const QString &text);
    QString note() const;

    const QTimer *redrawTimer() const { return &m_timer; }
    Span span() const;
    void setSpan(Span span);
    // Seconds shown by a span; 0 for the whole run and the whole session.
    static qint64 spanSeconds(Span span);
    // The time the plot shows, in ms since the epoch; from == to when there is nothing to show.
    qint64 shownFrom() const { return m_from; }
    qint64 shownTo() const { return m_to; }
    // The level the curves were drawn from, and the time a pixel column stands for, in ms.
    TrendStore::Level shownLevel() const { return m_level; }
    qint64 shownColumnWidth() const { return m_drawn.width; }

    // Zoom and pan move the time shown away from the span, and hold it there while samples come in,
    // until the view is reset (Home, a double click, or another span). Zoom keeps `around` (ms since
    // the epoch) where it is on the plot; without it, the middle.
    static constexpr qint64 narrowestView = 20 * 1000;
    bool isZoomed() const { return m_zoomed; }
    void zoomBy(double factor, qint64 around = -1);
    // Moves the time shown by a fraction of its width: negative to the past.
    void panBy(double fraction);
    void resetView();
    // A gas line's two curves drawn or not, and whether they are read on the right axis, which has a
    // scale of its own: a few sccm of NO beside 100 sccm of He are readable there.
    bool lineShown(Gas gas) const;
    void setLineShown(Gas gas, bool shown);
    bool onRightAxis(Gas gas) const;
    void setOnRightAxis(Gas gas, bool right);
    // Every line's present and set value at `time` as the plot draws them, the time first.
    QString readoutAt(qint64 time) const;
    // The title a saved plot carries: what it shows and the dates and times it covers.
    QString plotTitle() const;

    // Where "Save plot…" and "Export visible data…" start, until a file is saved somewhere else in
    // this session: the run logs' folder for the live trend, a past run's own folder for its window.
    void setSaveFolder(const QString &folder) { m_saveFolder = folder; }
    // The file they offer: the run's name, or the time shown, with `suffix` (".png").
    QString offeredPath(const QString &suffix) const;

    // What "Save plot…" and "Export visible data…" do once a file is chosen; false and the reason
    // when the file cannot be written. The plot goes out as PNG, SVG or PDF, by the file's suffix.
    bool savePlot(const QString &path, QString *error) const;
    bool exportVisibleData(const QString &path, QString *error) const;

    // What the plot shows, for tests and the screenshot tool.
    const QwtPlotCurve *curve(Gas gas, TrendBuffer::Kind kind) const;
    int shownMarkerCount() const { return m_shownMarkers; }
    int replotCount() const { return m_replots; }

public slots:
    // Brings the plot up to the store; does nothing when the picture would not change: same span and
    // size, no new marker, and the newest samples still within the last pixel column's lowest and
    // highest value (or, in a narrow column, within the value axis).
    void redraw();
    // Draws the plot again from the store whether or not anything changed (for the benchmark).
    void replotFromStore();
    // Ask for a file, then save the plot or export the data as above; a failure is said in a box.
    void askSavePlot();
    void askExportVisibleData();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // The plot's canvas: the wheel zooms, a drag pans, a double click resets the view.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What a picture depends on besides the curves' last column.
    struct Frame
    {
        int span = -1;
        int pixels = 0;
        int level = -1;
        qint64 width = 0;
        qint64 lastColumn = 0;
        int markers = 0;
        qint64 newestMarker = 0;
        qint64 runStart = 0;
        qint64 runEnd = 0;
        qint64 viewFrom = -1; // zoomed: where the view begins
        bool operator==(const Frame &o) const
        {
            return span == o.span && pixels == o.pixels && level == o.level && width == o.width && lastColumn == o.lastColumn && markers == o.markers && newestMarker == o.newestMarker
                   && runStart == o.runStart && runEnd == o.runEnd && viewFrom == o.viewFrom;
        }
    };

    // The raw fold of the columns that no longer change, [begin, end) in ms, for each curve: a redraw
    // folds only the span's first column and the columns since, instead of a week of minutes.
    struct FoldCache
    {
        int level = -1;
        qint64 width = 0;
        qint64 begin = 0;
        qint64 end = 0;
        std::array<QVector<QPointF>, 2 * GasCount> points;
    };

    void setUp();
    // Every curve of the span as the store would fold it, from the cache where it can.
    void foldCurves(const Frame &frame, qint64 from, qint64 to);
    Frame frameNow(qint64 *from, qint64 *to) const;
    void draw(const Frame &frame, qint64 from, qint64 to);
    QwtPlotCurve *&curveSlot(Gas gas, TrendBuffer::Kind kind);
    int plotPixels() const;
    void shownSpan(qint64 *from, qint64 *to) const;
    // The last pixel column of each curve, as the pixels it would light.
    QVector<QPoint> lastColumns(const Frame &frame, qint64 from, qint64 to, bool *offScale) const;
    void drawMarkers(qint64 from, qint64 to);
    void fitOnScreen();
    void setUpTools();
    void setView(qint64 from, qint64 to);
    // After a line was shown, hidden or moved to the other axis: the axes, the legend, the plot.
    void linesChanged();
    void showReadout(qint64 time);

    Ui::TrendsWindow *ui;
    std::unique_ptr<TrendStore> m_owned;
    const TrendStore *m_buffer;
    QTimer m_timer;
    std::array<QwtPlotCurve *, 2 * GasCount> m_curves{};
    TrendLayer *m_layer = nullptr;
    TrendLayer *m_rightLayer = nullptr; // the curves read on the right axis
    QVector<QwtPlotMarker *> m_markers;
    int m_shownMarkers = 0;
    quint64 m_drawnRevision = 0;
    Frame m_drawn;
    QVector<QPoint> m_drawnLastColumns;
    FoldCache m_fold;
    qint64 m_from = 0;
    qint64 m_to = 0;
    qint64 m_axisFrom = 0;
    qint64 m_axisTo = 0;
    TrendStore::Level m_level = TrendStore::Seconds;
    int m_replots = 0;
    bool m_placed = false;

    QToolBar *m_tools = nullptr;
    QComboBox *m_span = nullptr;
    std::array<QAction *, GasCount> m_showLine{};
    std::array<QAction *, GasCount> m_rightAxis{};
    QwtPlotPicker *m_picker = nullptr;
    bool m_zoomed = false;
    qint64 m_viewFrom = 0;
    qint64 m_viewTo = 0;
    // A drag that pans: where it began, and the view then.
    bool m_dragging = false;
    int m_dragX = 0;
    qint64 m_dragFrom = 0;
    qint64 m_dragTo = 0;
    QString m_runName;
    QString m_saveFolder;
};

#endif // TRENDSWINDOW_H
