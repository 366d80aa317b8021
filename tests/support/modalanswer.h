#ifndef MODALANSWER_H
#define MODALANSWER_H

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>

class QDialog;

// Answers the modal boxes and dialogs that code under test opens with exec(): armed before the code
// runs, they act from the event loop that exec() spins.
//
// None of them gives up after a time. A box that follows a network answer or a timer comes when the
// machine gets to it, and one that opened after its answerer had given up would wait in exec() for good,
// inside the test's own wait: a hang instead of a result. So an answerer that waits for a box stays
// armed until it has answered, until the next answerer of its kind is armed (answers meant for one
// action never reach the boxes of the next), or until the test function it was armed in ends.

struct SeenBox
{
    bool opened = false;
    QString title;
    QString text;
    QString informativeText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons; // the texts of every button, in the box's order
    QMessageBox::StandardButtons standardButtons;
    QWidget *parent = nullptr;
};

// Answers the message box that is open on the next event-loop turn with `button`. If none is open then,
// it records that (opened stays false) and does nothing more, so a test can also show that no box came.
std::shared_ptr<SeenBox> answerBox(QMessageBox::StandardButton button);

// The same, clicking the button whose text is `buttonText` (for boxes with buttons of their own).
std::shared_ptr<SeenBox> answerBox(const QString &buttonText);

// Waits for a message box to open, for boxes that follow a network event or a timer rather than the
// call that arms it, and answers the first one with `button`.
std::shared_ptr<SeenBox> answerBoxWhenShown(QMessageBox::StandardButton button);

// One answer for answerBoxes(): a standard button, or the text of a button of the box's own.
struct BoxAnswer
{
    BoxAnswer(QMessageBox::StandardButton b) : button(b) {}
    BoxAnswer(const QString &text) : buttonText(text) {}
    BoxAnswer(const char *text) : buttonText(QString::fromUtf8(text)) {}
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    QString buttonText;
};

// Answers the next message boxes, one answer each, in the order they open, for an action that asks
// more than once (a confirmation, then a refusal). The list holds what was seen, so its size tells how
// many boxes came.
std::shared_ptr<QVector<SeenBox>> answerBoxes(const QList<BoxAnswer> &answers);
// Ends the message-box answerer still waiting, if any (arming another does this itself).
void stopAnsweringBoxes();

// Answers every message box that opens while it lives with `button` (QMessageBox::Escape presses the
// Escape key), from a zero-delay timer armed before the box opens. A box that should not have opened
// is answered too, so a fault fails the test instead of hanging it; seen() tells how many came.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton button);
    const QVector<SeenBox> &seen() const { return m_seen; }

private:
    QVector<SeenBox> m_seen;
    QTimer m_timer;
};

struct SeenDialog
{
    bool opened = false;
    QString title;
    QStringList filters;
    QString directory;
    // The file it offered before it was answered, if any.
    QString offered;
};

// Answers the file dialog open on the next event-loop turn with `path`, or cancels it when `path` is
// empty.
std::shared_ptr<SeenDialog> answerFileDialog(const QString &path);

// The same for a file dialog that follows a box (Open after "Save changes?"): waits for it to open.
std::shared_ptr<SeenDialog> answerFileDialogWhenShown(const QString &path);

// Runs `act` on the dialog (any QDialog) open on the next event-loop turn, for forms of our own that a
// test fills in and accepts or rejects itself; `act` must close the dialog. Returns whether one was open.
std::shared_ptr<bool> actOnDialog(std::function<void(QDialog *)> act);

// Two turns of the event loop: enough for queued slots and the single-shot answers above.
void spinEvents();

#endif // MODALANSWER_H
