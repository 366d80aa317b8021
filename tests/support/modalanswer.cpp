#include "modalanswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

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

QAbstractButton *buttonWithText(QMessageBox *box, const QString &text)
{
    const QList<QAbstractButton *> buttons = box->buttons();
    for (QAbstractButton *b : buttons) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

std::shared_ptr<SeenBox> answerNextTurn(std::function<QAbstractButton *(QMessageBox *)> pick)
{
    auto seen = std::make_shared<SeenBox>();
    QTimer::singleShot(0, [seen, pick] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        record(*seen, box);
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

std::shared_ptr<SeenBox> answerBoxWhenShown(QMessageBox::StandardButton button, int timeoutMs)
{
    auto seen = std::make_shared<SeenBox>();
    auto *poll = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [seen, button, poll, clock, timeoutMs] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box) {
            record(*seen, box);
            if (QAbstractButton *b = box->button(button))
                b->click();
            else
                box->reject();
        }
        if (box || clock->elapsed() > timeoutMs) {
            poll->stop();
            poll->deleteLater();
            delete clock;
        }
    });
    poll->start();
    return seen;
}

BoxAnswerer::BoxAnswerer(QMessageBox::StandardButton button)
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, [this, button] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        SeenBox one;
        record(one, box);
        m_seen.append(one);
        if (button == QMessageBox::Escape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(button)->click();
    });
    m_timer.start();
}

namespace {
// The one sequence being answered; a new one replaces it, so answers meant for one action never
// reach the boxes of the next.
QPointer<QTimer> activePoll;
} // namespace

void stopAnsweringBoxes()
{
    if (activePoll) {
        activePoll->stop();
        activePoll->deleteLater();
    }
}

std::shared_ptr<QVector<SeenBox>> answerBoxes(const QList<BoxAnswer> &answers, int timeoutMs)
{
    stopAnsweringBoxes();
    auto seen = std::make_shared<QVector<SeenBox>>();
    auto *poll = new QTimer;
    activePoll = poll;
    auto clockOwner = std::make_shared<QElapsedTimer>();
    QElapsedTimer *clock = clockOwner.get();
    clock->start();
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, [seen, answers, poll, clock, clockOwner, timeoutMs] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A box that was answered hides at once, so a visible one is always a new question.
        if (box && box->isVisible() && seen->size() < answers.size()) {
            const BoxAnswer &answer = answers.at(seen->size());
            SeenBox one;
            record(one, box);
            seen->append(one);
            QAbstractButton *b = answer.buttonText.isEmpty() ? box->button(answer.button)
                                                             : buttonWithText(box, answer.buttonText);
            if (b)
                b->click();
            else
                box->reject();
        }
        if (seen->size() >= answers.size() || clock->elapsed() > timeoutMs) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start();
    return seen;
}

namespace {

void answer(SeenDialog &seen, QFileDialog *dialog, const QString &path)
{
    seen.opened = true;
    seen.title = dialog->windowTitle();
    seen.filters = dialog->nameFilters();
    seen.directory = dialog->directory().absolutePath();
    if (path.isEmpty()) {
        dialog->reject();
    } else {
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept();
    }
}

} // namespace

std::shared_ptr<SeenDialog> answerFileDialog(const QString &path)
{
    auto seen = std::make_shared<SeenDialog>();
    QTimer::singleShot(0, [seen, path] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            answer(*seen, dialog, path);
    });
    return seen;
}

std::shared_ptr<SeenDialog> answerFileDialogWhenShown(const QString &path, int timeoutMs)
{
    auto seen = std::make_shared<SeenDialog>();
    auto *poll = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    poll->setInterval(2);
    // A waiter left over from a test that saw no dialog must not answer the next test's.
    const QByteArray test = QByteArray(QTest::currentTestFunction()) + '/' + QTest::currentDataTag();
    QObject::connect(poll, &QTimer::timeout, [seen, path, poll, clock, timeoutMs, test] {
        const bool sameTest = test == QByteArray(QTest::currentTestFunction()) + '/' + QTest::currentDataTag();
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (sameTest && dialog && dialog->isVisible())
            answer(*seen, dialog, path);
        if (!sameTest || seen->opened || clock->elapsed() > timeoutMs) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start();
    return seen;
}

std::shared_ptr<bool> actOnDialog(std::function<void(QDialog *)> act)
{
    auto opened = std::make_shared<bool>(false);
    QTimer::singleShot(0, [opened, act] {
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
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}
