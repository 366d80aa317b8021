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

    void setStatus(const QString &text);
    // The run state's colour, readable from across the room; an invalid colour is the plain one.
    void setStatusColour(const QColor &colour);
    void setStarsStatus(const QString &text);

private:
    Ui::StatusPanel *ui;
};

#endif // STATUSPANEL_H
