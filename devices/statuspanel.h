#ifndef STATUSPANEL_H
#define STATUSPANEL_H

#include <QColor>
#include <QFrame>
#include <QString>

namespace Ui {
class StatusPanel;
}

// Shows the state of the gas run and of the link to the STARS server in words; the main window
// writes both texts.
class StatusPanel : public QFrame
{
    Q_OBJECT

public:
    explicit StatusPanel(QWidget *parent = nullptr);
    ~StatusPanel() override;

    // How a state reads at a glance: the colour of the STARS state text.
    enum class Tone { Plain, Good, Waiting, Bad };

    void setStatus(const QString &text);
    // The run state's colour, readable from across the room; an invalid colour is the plain one.
    void setStatusColour(const QColor &colour);
    void setStarsStatus(const QString &text);
    // The link's state in its colour; the detail (the cause) is the state's tool tip.
    void setStarsState(const QString &text, Tone tone, const QString &detail);
    // The line under the state, such as "Reconnecting in 8 s"; empty when nothing is due.
    void setStarsRetry(const QString &text);

private:
    Ui::StatusPanel *ui;
};

#endif // STATUSPANEL_H
