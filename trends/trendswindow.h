#ifndef TRENDSWINDOW_H
#define TRENDSWINDOW_H

#include <QTimer>
#include <QVector>
#include <QWidget>

#include <array>

#include "gas.h"
#include "trendbuffer.h"

class QwtPlotCurve;
class QwtPlotMarker;

namespace Ui {
class TrendsWindow;
}

// The live trend of the six lines: present value solid, set value dashed, each in its line's colour,
// with row changes and events as vertical markers. It reads the trend buffer from a timer, at most
// twice a second and only while shown; nothing that receives values ever waits for a plot.
class TrendsWindow : public QWidget
{
    Q_OBJECT

public:
    // In the order of the span box.
    enum Span { LastTenMinutes, LastHour, LastEightHours, WholeSession };

    static constexpr int redrawInterval = 500; // ms
    // The newest markers inside the span that get drawn; older ones would only be a grey blur.
    static constexpr int maxShownMarkers = 100;
    // Markers closer than a label's width share one label, a line each, up to this many.
    static constexpr int maxLabelLines = 3;

    explicit TrendsWindow(const TrendBuffer *buffer, QWidget *parent = nullptr);
    ~TrendsWindow() override;

    const QTimer *redrawTimer() const { return &m_timer; }
    Span span() const;
    void setSpan(Span span);
    // Seconds shown by a span; 0 for the whole session.
    static qint64 spanSeconds(Span span);

    // What the plot shows, for tests and the screenshot tool.
    const QwtPlotCurve *curve(Gas gas, TrendBuffer::Kind kind) const;
    int shownMarkerCount() const { return m_shownMarkers; }
    int replotCount() const { return m_replots; }

public slots:
    // Brings the plot up to the buffer; does nothing if neither the buffer nor the span changed.
    void redraw();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QwtPlotCurve *&curveSlot(Gas gas, TrendBuffer::Kind kind);
    void drawMarkers(qint64 from, qint64 to);
    void fitOnScreen();

    Ui::TrendsWindow *ui;
    const TrendBuffer *m_buffer;
    QTimer m_timer;
    std::array<QwtPlotCurve *, 2 * GasCount> m_curves{};
    QVector<QwtPlotMarker *> m_markers;
    int m_shownMarkers = 0;
    quint64 m_drawnRevision = 0;
    int m_drawnSpan = -1;
    int m_replots = 0;
    bool m_placed = false;
};

#endif // TRENDSWINDOW_H
