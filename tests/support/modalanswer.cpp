/*
 * Answers modal message boxes and file dialogs from the event loop that their exec() spins.
 * One-shot answerers post a zero-delay single shot that acts only on the modal widget present on
 * the next turn. Waiting answerers poll every 2 ms through wait() until they have answered.
 * boxWaiter and dialogWaiter hold the one waiting poll of each kind, so arming a box answerer
 * stops the waiting box poll before it. Each answer first records what was shown into a shared
 * SeenBox or SeenDialog, which the test reads afterwards.
 */
#include "modalanswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Called before the box is answered, so the copied texts, icon, buttons and parent are those the
// user would have seen.
void record(SeenBox &seen, QMessageBox *box)
{
    seen.opened = true;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.informativeText = box->informativeText();
    seen.icon = box->icon();
    seen.standardButtons = box->standardButtons();
    seen.parent = box->parentWidget();
    const QList<QAbstractButton *> buttons = box->buttons();
    for (QAbstractButton *b : buttons)
        seen.buttons << b->text();
}

// Compares the whole text exactly, so a button shown as "&Save" needs "&Save"; null when no button
// matches.
QAbstractButton *buttonWithText(QMessageBox *box, const QString &text)
{
    const QList<QAbstractButton *> buttons = box->buttons();
    for (QAbstractButton *b : buttons) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// The test function and data row an answerer was armed in: it must not answer the boxes of the next.
QByteArray currentTest()
{
    return QByteArray(QTest::currentTestFunction()) + '/' + QTest::currentDataTag();
}

// The one waiting answerer of each kind; arming another replaces it.
QPointer<QTimer> boxWaiter;
QPointer<QTimer> dialogWaiter;

void stop(QPointer<QTimer> &waiter)
{
    // The QPointer reads null once the timer is gone, so stopping an already finished or never
    // armed waiter does nothing.
    if (waiter) {
        waiter->stop();
        waiter->deleteLater();
    }
}

// Runs `step` on every turn of the event loop (a 2 ms poll) until it returns true, another waiter of
// the same kind is armed, or the test function ends.
void wait(QPointer<QTimer> &waiter, std::function<bool()> step)
{
    stop(waiter);
    // Created without a parent; it is freed only through deleteLater, here when done or in stop().
    auto *poll = new QTimer;
    waiter = poll;
    poll->setInterval(2);
    const QByteArray test = currentTest();
    // The poll deletes itself when done, and the QPointer in waiter then reads null, so a later
    // stop() finds nothing to stop.
    QObject::connect(poll, &QTimer::timeout, [poll, step, test] {
        if (test != currentTest() || step()) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start();
}

std::shared_ptr<SeenBox> answerNextTurn(std::function<QAbstractButton *(QMessageBox *)> pick)
{
    // A one-shot box answer also ends any waiting box poll, so only one box answerer is armed at a
    // time.
    stop(boxWaiter);
    auto seen = std::make_shared<SeenBox>();
    // The zero-delay single shot fires on the first event-loop turn, which is the one exec()
    // spins; if no message box is modal then, seen->opened stays false.
    QTimer::singleShot(0, [seen, pick] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        record(*seen, box);
        // When pick finds no button, rejecting still ends exec(), so the test gets a result
        // instead of a hang.
        if (QAbstractButton *b = pick(box))
            b->click();
        else
            box->reject();
    });
    return seen;
}

} // namespace

std::shared_ptr<SeenBox> answerBox(QMessageBox::StandardButton button)
{
    return answerNextTurn([button](QMessageBox *box) { return box->button(button); });
}

std::shared_ptr<SeenBox> answerBox(const QString &buttonText)
{
    return answerNextTurn([buttonText](QMessageBox *box) { return buttonWithText(box, buttonText); });
}

std::shared_ptr<SeenBox> answerBoxWhenShown(QMessageBox::StandardButton button)
{
    auto seen = std::make_shared<SeenBox>();
    wait(boxWaiter, [seen, button] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Returning false keeps the poll running, so a box that opens after a network answer or a
        // timer is still caught.
        if (!box || !box->isVisible())
            return false;
        record(*seen, box);
        if (QAbstractButton *b = box->button(button))
            b->click();
        else
            box->reject();
        return true;
    });
    return seen;
}

BoxAnswerer::BoxAnswerer(QMessageBox::StandardButton button)
{
    // Its own timer is not kept in boxWaiter, so it keeps answering until this object is
    // destroyed; only the poll armed before is stopped.
    stop(boxWaiter);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, [this, button] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        SeenBox one;
        record(one, box);
        m_seen.append(one);
        // Escape is sent as a key press, which the box handles as its escape button.
        if (button == QMessageBox::Escape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(button)->click();
    });
    m_timer.start();
}

void stopAnsweringBoxes()
{
    stop(boxWaiter);
}

std::shared_ptr<QVector<SeenBox>> answerBoxes(const QList<BoxAnswer> &answers)
{
    auto seen = std::make_shared<QVector<SeenBox>>();
    wait(boxWaiter, [seen, answers] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A box that was answered hides at once, so a visible one is always a new question.
        if (box && box->isVisible() && seen->size() < answers.size()) {
            // The number of boxes seen so far is the index of the next answer: with {Yes,
            // "Discard"}, the first box gets Yes and the second the button with the text Discard.
            const BoxAnswer &answer = answers.at(seen->size());
            SeenBox one;
            record(one, box);
            seen->append(one);
            // A non-empty text wins over the standard button.
            QAbstractButton *b = answer.buttonText.isEmpty() ? box->button(answer.button)
                                                             : buttonWithText(box, answer.buttonText);
            if (b)
                b->click();
            else
                box->reject();
        }
        // The poll ends only once every answer is used; with two answers and one box so far, it
        // keeps polling.
        return seen->size() >= answers.size();
    });
    return seen;
}

namespace {

void answer(SeenDialog &seen, QFileDialog *dialog, const QString &path)
{
    seen.opened = true;
    seen.title = dialog->windowTitle();
    seen.filters = dialog->nameFilters();
    seen.directory = dialog->directory().absolutePath();
    // The file offered is read before selectFile() changes the selection.
    seen.offered = dialog->selectedFiles().value(0);
    if (path.isEmpty()) {
        // An empty path cancels, so exec() returns rejected.
        dialog->reject();
    } else {
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept();
    }
}

} // namespace

std::shared_ptr<SeenDialog> answerFileDialog(const QString &path)
{
    // Only the file-dialog waiter is stopped; message-box answerers are left alone.
    stop(dialogWaiter);
    auto seen = std::make_shared<SeenDialog>();
    QTimer::singleShot(0, [seen, path] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            answer(*seen, dialog, path);
    });
    return seen;
}

std::shared_ptr<SeenDialog> answerFileDialogWhenShown(const QString &path)
{
    auto seen = std::make_shared<SeenDialog>();
    wait(dialogWaiter, [seen, path] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return false;
        answer(*seen, dialog, path);
        return true;
    });
    return seen;
}

std::shared_ptr<bool> actOnDialog(std::function<void(QDialog *)> act)
{
    auto opened = std::make_shared<bool>(false);
    QTimer::singleShot(0, [opened, act] {
        // Any QDialog matches, message boxes and file dialogs included.
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        *opened = true;
        act(dialog);
        // A test that forgot to close it would hang in exec().
        if (dialog->isVisible())
            dialog->reject();
    });
    return opened;
}

void spinEvents()
{
    // Two passes, so events posted while the first pass runs are handled by the second.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}
