// The window's side of FeedControl: what another STARS node may read and do. Every operation goes the
// way of the matching button (the same engine call, the same guard, the same refusal texts); only the
// "Are you ready?" question is left out, and no box may hold up the node's answer.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

#include "condition.h"
#include "conditionpanel.h"
#include "nodeservice.h"
#include "remotecontroldialog.h"
#include "runrecorder.h"
#include "statuspanel.h"

namespace {

// While a node's request is being answered: a box opened meanwhile waits for the next turn of the
// event loop, so the answer leaves first.
int answeringNode = 0;

struct Answering
{
    Answering() { ++answeringNode; }
    ~Answering() { --answeringNode; }
    Answering(const Answering &) = delete;
    Answering &operator=(const Answering &) = delete;
};

} // namespace

void MainWindow::showWhenFree(const std::function<void()> &show)
{
    if (answeringNode > 0)
        QTimer::singleShot(0, this, show);
    else
        show();
}

FeedControl::Progress MainWindow::feedProgress() const
{
    Progress p;
    p.state = engine->state();
    if (!engine->isActive())
        return p;
    p.row = engine->currentRow();
    p.rowCount = engine->stepCount();
    p.loop = engine->loop();
    p.loops = engine->loops();
    p.rowLeftMs = engine->remainingInRowMs();
    p.runLeftMs = engine->totalRemainingMs();
    return p;
}

Flows MainWindow::feedSetValues() const
{
    return recorder->commandedValues();
}

Flows MainWindow::feedPresentValues() const
{
    return recorder->presentValues();
}

QStringList MainWindow::feedTable() const
{
    return tableLines();
}

SafeStateOutcome MainWindow::feedSafeState() const
{
    return session->safeStateOutcome();
}

QString MainWindow::feedStop(const QString &node)
{
    Answering answering;
    // Stop voids a question the operator has not answered yet: nothing starts after it.
    if (confirmBox->isVisible())
        confirmBox->done(QMessageBox::Cancel);
    const bool wasActive = engine->isActive();
    const QString problem = session->stopFrom(node);
    // During a run, the stop's own text already names the node.
    if (!wasActive)
        showMessage(tr("Stop from %1.").arg(node));
    return problem;
}

QString MainWindow::feedExecute(const QString &node)
{
    Answering answering;
    QString refused;
    int count = 0;
    if (confirmBox->isVisible())
        refused = tr("The operator is answering \"Are you ready?\". Nothing was started.");
    else if (!engine->isActive() && !ui->ConditionView->loopCount(&count))
        refused = loopCountRefusal();
    if (!refused.isEmpty())
        session->recordRemote(node + QStringLiteral(" Execute refused: ") + refused);
    else
        refused = session->executeFrom(node, plan(), count);
    if (!refused.isEmpty())
        showMessage(tr("Execute from %1 refused: %2").arg(node, refused));
    else if (engine->isActive())
        showMessage(tr("Started by %1.").arg(node));
    return refused;
}

QString MainWindow::feedPause(const QString &node)
{
    Answering answering;
    const QString refused = session->pauseFrom(node);
    if (refused.isEmpty())
        showMessage(tr("Paused by %1.").arg(node));
    return refused;
}

QString MainWindow::feedResume(const QString &node)
{
    Answering answering;
    const QString refused = session->resumeFrom(node);
    if (refused.isEmpty())
        showMessage(tr("Resumed by %1.").arg(node));
    return refused;
}

QString MainWindow::feedSetRow(const QString &node, int row, const QStringList &fields)
{
    Answering answering;
    if (row < 1 || row > conditionList.size())
        return tr("There is no row %1.").arg(row);
    // The operator confirms the table as the question showed it.
    if (confirmBox->isVisible())
        return tr("The operator is answering \"Are you ready?\". The table stays as it is.");
    Condition *condition = conditionList.at(row - 1);
    if (condition->getIsLocked())
        return lockedRowText(row);
    condition->setParameters(fields);
    session->recordRemote(node + QStringLiteral(" SetRow ") + QString::number(row));
    showMessage(tr("Row %1 set by %2.").arg(row).arg(node));
    return QString();
}

QString MainWindow::feedSetLoops(const QString &node, int count)
{
    Answering answering;
    if (count < 1 || count > ConditionPanel::maxLoops)
        return tr("Loop(s) must be a whole number from 1 to %1, not \"%2\".").arg(ConditionPanel::maxLoops).arg(count);
    if (confirmBox->isVisible())
        return tr("The operator is answering \"Are you ready?\". The loop count stays as it is.");
    if (ui->ConditionView->isLocked())
        return tr("Loop(s) are locked while the table runs.");
    ui->ConditionView->setLoopCount(count);
    session->recordRemote(node + QStringLiteral(" SetLoops ") + QString::number(count));
    showMessage(tr("Loop(s) set to %1 by %2.").arg(count).arg(node));
    return QString();
}

void MainWindow::showRemoteControl(const QStringList &nodes)
{
    if (!remoteLabel) {
        remoteLabel = new QLabel(this);
        remoteLabel->setObjectName(QStringLiteral("remoteControl"));
        ui->statusBar->addPermanentWidget(remoteLabel);
    }
    remoteLabel->setText(tr("Remote control: %1").arg(nodes.join(QStringLiteral(", "))));
    remoteLabel->setVisible(!nodes.isEmpty());
}

void MainWindow::editRemoteControl()
{
    // A window on its own (no program around it) answers no node.
    if (!nodeService)
        return;
    RemoteControlDialog dialog(nodeService->allowedNodes(), nodeService->allowListFromOption(), engine->isActive(), this);
    connect(engine, &RunEngine::stateChanged, &dialog,
            [&dialog](RunEngine::State state) { dialog.setBusy(state != RunEngine::State::Idle); });
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList before = nodeService->allowedNodes();
    const QString problem = nodeService->changeAllowList(dialog.nodes(), *storedSettings());
    const QStringList after = nodeService->allowedNodes();
    if (after != before) {
        const QString now = after.isEmpty() ? tr("Remote control is off.") : tr("Remote control: %1").arg(after.join(QStringLiteral(", ")));
        // Who could drive the run is part of its record.
        session->recordRemoteControl(now);
        showMessage(now);
    }
    if (!problem.isEmpty())
        QMessageBox::warning(this, tr("Remote control"), problem);
}
