#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include "compositiondialog.h"
#include "condition.h"
#include "gaslinesdialog.h"
#include "kofloc8500.h"
#include "rowediting.h"
#include "statuspanel.h"

// The icon lives in the static library; without this call the linker may drop it, and
// Q_INIT_RESOURCE must be used outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

QString parameterFilter()
{
    return MainWindow::tr("Parameters (*.par *.dat)");
}

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

constexpr int fieldsPerLine = 8;

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    initResources();
    ui->setupUi(this);

    confirmBox = new QMessageBox();
    finishedBox = new QMessageBox();

    conditionIndex = 0;

    timer = new QTimer();
    connect(timer, &QTimer::timeout, this, &MainWindow::moveToNextContidion);

    connect(ui->actionSave, &QAction::triggered, this, &MainWindow::saveParameter);
    connect(ui->actionOpen, &QAction::triggered, this, &MainWindow::openParameter);

    // Filled here rather than on connection, so Save and Open work on the real table while the
    // STARS link is still down.
    conditionList = {ui->condition_01, ui->condition_02, ui->condition_03, ui->condition_04,
                     ui->condition_05, ui->condition_06, ui->condition_07, ui->condition_08,
                     ui->condition_09, ui->condition_10, ui->condition_11, ui->condition_12,
                     ui->condition_13, ui->condition_14, ui->condition_15};
    kofloc8500List = {ui->H2, ui->NO, ui->CO, ui->C3H6, ui->O2, ui->He};

    // A right click anywhere on a row, its fields included, brings up the row menu.
    for (Condition *row : qAsConst(conditionList)) {
        row->installEventFilter(this);
        for (QWidget *child : row->findChildren<QWidget *>())
            child->installEventFilter(this);
    }
    connect(ui->actionInsertRow, &QAction::triggered, this, &MainWindow::insertRow);
    connect(ui->actionDeleteRow, &QAction::triggered, this, &MainWindow::deleteRow);
    connect(ui->actionMoveRowUp, &QAction::triggered, this, &MainWindow::moveRowUp);
    connect(ui->actionMoveRowDown, &QAction::triggered, this, &MainWindow::moveRowDown);
    connect(ui->actionClearRow, &QAction::triggered, this, &MainWindow::clearRow);
    connect(ui->actionCopyRow, &QAction::triggered, this, &MainWindow::copyRow);
    connect(ui->actionPasteRow, &QAction::triggered, this, &MainWindow::pasteRow);
    connect(ui->actionFillFromComposition, &QAction::triggered, this, &MainWindow::fillRowFromComposition);
    connect(ui->actionGasLines, &QAction::triggered, this, &MainWindow::editGasLines);

    // The line setup needs no server: panels show it and limits hold from the start.
    const QStringList notes = lineSetup.load(*openSettings());
    applyGasLineSetup();
    if (!notes.isEmpty())
        showMessage(notes.join(QLatin1Char(' ')));
}

MainWindow::~MainWindow()
{
    delete timer;
    delete confirmBox;
    delete finishedBox;
    delete ui;
}

void MainWindow::initialize()
{
    setWindowTitle(tr("Ostrelle"));
    ui->StatusView->setStarsStatus(tr("Connected"));

    confirmBox->setText(tr("Are you ready?"));
    confirmBox->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    confirmBox->setDefaultButton(QMessageBox::Cancel);
    confirmBox->setFont(QFont(QStringLiteral("Arial"), 12));

    finishedBox->setText(tr("Finished!"));
    finishedBox->setStandardButtons(QMessageBox::Ok);
    finishedBox->setFont(QFont(QStringLiteral("Arial"), 12));

    connect(ui->actionQuit, &QAction::triggered, this, &MainWindow::close);
    connect(ui->actionExecute, &QAction::triggered, this, &MainWindow::confirmStart);
    connect(ui->actionAbout, &QAction::triggered, this, &MainWindow::about);

    ui->H2->nodeName = QStringLiteral("H2_8500.1");
    ui->H2->setGasName(tr("H<sub>2</sub>"));
    ui->NO->nodeName = QStringLiteral("NO_8500.1");
    ui->NO->setGasName(tr("NO/He"));
    ui->CO->nodeName = QStringLiteral("CO_8500.1");
    ui->CO->setGasName(tr("CO/He"));
    ui->C3H6->nodeName = QStringLiteral("C3H6_8500.1");
    ui->C3H6->setGasName(tr("C<sub>3</sub>H<sub>6</sub>/He"));
    ui->O2->nodeName = QStringLiteral("O2_8500.1");
    ui->O2->setGasName(tr("O<sub>2</sub>/He"));
    ui->He->nodeName = QStringLiteral("He_8500.1");
    ui->He->setGasName(tr("He"));

    // Relay first: a panel speaks as soon as it starts.
    for (Kofloc8500 *panel : qAsConst(kofloc8500List)) {
        connect(panel, &Kofloc8500::sendMessageToStars, this, &MainWindow::sendMessageToStars);
        panel->initialize();
    }
}

void MainWindow::showMessage(const QString &message)
{
    ui->statusBar->showMessage(message, 10000);
}

void MainWindow::confirmStart()
{
    if (confirmBox->exec() == QMessageBox::Ok)
        startSequence();
    else
        showMessage(tr("Operation does NOT start."));
}

void MainWindow::about()
{
}

void MainWindow::saveParameter()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save parameters"), desktopFolder(),
                                                      parameterFilter());
    if (path.isEmpty())
        return;
    writeParameters(path);
}

void MainWindow::openParameter()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Import parameters"), desktopFolder(),
                                                      parameterFilter());
    if (path.isEmpty())
        return;
    readParameters(path);
}

bool MainWindow::writeParameters(const QString &path)
{
    // A save file keeps the earlier file until everything has been written, so a full disk or a
    // lost mount cannot leave a half-written table behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "Cannot open" << path << "for writing:" << file.errorString();
        showError(tr("Could not open file."));
        return false;
    }

    QTextStream out(&file);
    for (Condition *row : qAsConst(conditionList))
        out << row->getParameters().join(QLatin1Char(',')) << '\n';
    out.flush();

    if (out.status() != QTextStream::Ok || !file.commit()) {
        qDebug() << "Cannot write" << path << ":" << file.errorString();
        showError(tr("Could not write file."));
        return false;
    }
    return true;
}

bool MainWindow::readParameters(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Cannot open" << path << "for reading:" << file.errorString();
        showError(tr("Could not open file."));
        return false;
    }

    QStringList lines;
    QTextStream in(&file);
    while (!in.atEnd())
        lines << in.readLine();
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();

    // Check everything before touching a row: half a table applied is worse than none.
    if (lines.size() > conditionList.size()) {
        showError(tr("The file has more than fifteen lines."));
        return false;
    }
    QVector<QStringList> rows;
    for (int i = 0; i < lines.size(); ++i) {
        QStringList fields = lines.at(i).split(QLatin1Char(','), Qt::KeepEmptyParts);
        if (fields.size() < fieldsPerLine) {
            showError(tr("Line %1 has fewer than eight fields.").arg(i + 1));
            return false;
        }
        rows << fields.mid(0, fieldsPerLine);
    }

    for (int i = 0; i < rows.size(); ++i)
        conditionList.at(i)->setParameters(rows.at(i));
    return true;
}

void MainWindow::showError(const QString &text)
{
    QMessageBox::critical(this, tr("Error"), text, QMessageBox::Ok);
}

void MainWindow::startSequence()
{
    for (Condition *row : qAsConst(conditionList)) {
        if (!row->getIsSafe()) {
            showMessage(tr("DANGEROUS! YOU CANNOT MIX H2 AND O2!"));
            return;
        }
    }
    for (Condition *row : qAsConst(conditionList))
        row->lock();
    moveToNextContidion();
}

void MainWindow::moveToNextContidion()
{
    Condition *row = conditionIndex >= 0 && conditionIndex < conditionList.size()
                             ? conditionList.at(conditionIndex)
                             : nullptr;
    if (!row || !row->getIsTimeSet() || !row->getIsUsed()) {
        timer->stop();
        finished();
        return;
    }

    const double seconds = row->getTime();
    qDebug() << conditionIndex << seconds;
    ui->StatusView->setStatus(tr("Running"));
    timer->start(int(seconds * 1000));

    ui->H2->setSettingValue(QString::number(row->getH2(), 'g', 10));
    ui->NO->setSettingValue(QString::number(row->getNO(), 'g', 10));
    ui->CO->setSettingValue(QString::number(row->getCO(), 'g', 10));
    ui->C3H6->setSettingValue(QString::number(row->getC3H6(), 'g', 10));
    ui->O2->setSettingValue(QString::number(row->getO2(), 'g', 10));
    ui->He->setSettingValue(QString::number(row->getHe(), 'g', 10));

    ++conditionIndex;
}

void MainWindow::finished()
{
    conditionIndex = 0;
    for (Condition *row : qAsConst(conditionList))
        row->unlock();
    ui->StatusView->setStatus(tr("Idle"));
    showMessage(tr("Finished!"));
    finishedBox->exec();
}

void MainWindow::connectionLost()
{
    ui->StatusView->setStarsStatus(tr("Disconnected"));
    showMessage(tr("Connection to the STARS server lost."));
}

Kofloc8500 *MainWindow::panelForNode(const QString &node) const
{
    const struct {
        const char *node;
        Kofloc8500 *panel;
    } routes[] = {
        {"H2_8500", ui->H2}, {"NO_8500", ui->NO}, {"CO_8500", ui->CO},
        {"C3H6_8500", ui->C3H6}, {"O2_8500", ui->O2}, {"He_8500", ui->He},
    };
    for (const auto &route : routes) {
        if (node == QLatin1String(route.node))
            return route.panel;
    }
    return nullptr;
}

void MainWindow::handleErrorReply(const StarsMessage &message)
{
    // The server names the node it could not reach ("Er: H2_8500 is down."); a controller may also
    // answer with an error of its own, and then it is the sender.
    Kofloc8500 *panel = panelForNode(message.fromNode);
    if (!panel) {
        const int down = message.arguments.indexOf(QLatin1String(" is down"));
        if (down > 0) {
            const int start = message.arguments.lastIndexOf(QLatin1Char(' '), down - 1) + 1;
            panel = panelForNode(message.arguments.mid(start, down - start));
        }
    }
    const QString text = message.arguments.mid(message.arguments.indexOf(QLatin1String("Er:")));
    showMessage(text);
    if (panel && text.contains(QLatin1String(" is down")))
        panel->setOffline(text);
}

void MainWindow::controllerConnected(const QString &node)
{
    if (Kofloc8500 *panel = panelForNode(node))
        panel->setOnline();
}

void MainWindow::controllerDisconnected(const QString &node)
{
    if (Kofloc8500 *panel = panelForNode(node)) {
        panel->setOffline(tr("%1 is disconnected.").arg(node));
        showMessage(panel->offlineReason());
    }
}

void MainWindow::updatePresentValue(const StarsMessage &message)
{
    if (Kofloc8500 *panel = panelForNode(message.fromNode))
        panel->updatePresentValue(QString::number(message.arguments.toDouble(), 'g', 4));
}

void MainWindow::updateSettingValue(const StarsMessage &message)
{
    if (Kofloc8500 *panel = panelForNode(message.fromNode))
        panel->updateSettingValue(QString::number(message.arguments.toDouble(), 'g', 4));
}

std::unique_ptr<QSettings> MainWindow::openSettings()
{
    // An INI file, the same on every platform, so an operator or a maintainer can read and mend it.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ostrelle"),
                                       QStringLiteral("Ostrelle"));
}

bool MainWindow::setGasLineSetup(const GasLineSetup &setup, QString *error)
{
    lineSetup = setup;
    applyGasLineSetup();
    return lineSetup.save(*openSettings(), error);
}

void MainWindow::applyGasLineSetup()
{
    for (int i = 0; i < kofloc8500List.size(); ++i)
        kofloc8500List.at(i)->setLineDescription(lineSetup.describe(gasAt(i)));
}

void MainWindow::editGasLines()
{
    GasLinesDialog dialog(lineSetup, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString error;
    if (setGasLineSetup(dialog.setup(), &error))
        showMessage(tr("Gas lines saved."));
    else
        showError(tr("The gas lines are in use until Ostrelle ends, but could not be saved:\n%1").arg(error));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ContextMenu)
        return QMainWindow::eventFilter(watched, event);
    int index = -1;
    for (QObject *o = watched; o && index < 0; o = o->parent())
        index = conditionList.indexOf(qobject_cast<Condition *>(o));
    if (index < 0)
        return QMainWindow::eventFilter(watched, event);

    std::unique_ptr<QMenu> menu(createRowMenu(index));
    // In a field the text's own cut, copy and paste stay at hand.
    if (auto *edit = qobject_cast<QLineEdit *>(watched)) {
        QMenu *text = edit->createStandardContextMenu();
        text->setTitle(tr("Text"));
        text->setParent(menu.get(), text->windowFlags());
        menu->addSeparator();
        menu->addMenu(text);
    }
    menu->exec(static_cast<QContextMenuEvent *>(event)->globalPos());
    return true;
}

QMenu *MainWindow::createRowMenu(int index)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    menu->setTitle(tr("Row %1").arg(index + 1));
    const bool locked = index < 0 || index >= conditionList.size() || conditionList.at(index)->getIsLocked();
    const int last = int(conditionList.size()) - 1;

    // Actions of this menu's own, bound to the row it was opened on; they show the window actions'
    // shortcuts, which act on the row holding the focus.
    auto add = [&](QAction *source, void (MainWindow::*slot)(), bool enabled) {
        QString text = source->text();
        if (!source->shortcut().isEmpty())
            text += QLatin1Char('\t') + source->shortcut().toString(QKeySequence::NativeText);
        QAction *action = menu->addAction(text);
        action->setObjectName(source->objectName());
        action->setEnabled(enabled && !locked);
        connect(action, &QAction::triggered, this, [this, index, slot] {
            contextRow = index;
            (this->*slot)();
            contextRow = -1;
        });
    };
    add(ui->actionInsertRow, &MainWindow::insertRow, true);
    add(ui->actionDeleteRow, &MainWindow::deleteRow, true);
    add(ui->actionMoveRowUp, &MainWindow::moveRowUp, index > 0);
    add(ui->actionMoveRowDown, &MainWindow::moveRowDown, index < last);
    menu->addSeparator();
    add(ui->actionCopyRow, &MainWindow::copyRow, true);
    add(ui->actionPasteRow, &MainWindow::pasteRow, true);
    add(ui->actionClearRow, &MainWindow::clearRow, true);
    menu->addSeparator();
    add(ui->actionFillFromComposition, &MainWindow::fillRowFromComposition, true);
    return menu;
}

int MainWindow::editedRow()
{
    if (contextRow >= 0)
        return contextRow;
    for (QObject *o = focusWidget(); o; o = o->parent()) {
        const int index = conditionList.indexOf(qobject_cast<Condition *>(o));
        if (index >= 0)
            return index;
    }
    showMessage(tr("Click into a row of the table first."));
    return -1;
}

bool MainWindow::rowsEditable(int first, int last)
{
    for (int i = first; i <= last && i < conditionList.size(); ++i) {
        if (conditionList.at(i)->getIsLocked()) {
            showMessage(tr("Row %1 is locked while the table runs.").arg(i + 1));
            return false;
        }
    }
    return true;
}

QVector<QStringList> MainWindow::tableRows() const
{
    QVector<QStringList> rows;
    for (Condition *row : conditionList)
        rows << row->getParameters();
    return rows;
}

void MainWindow::setTableRows(const QVector<QStringList> &rows)
{
    for (int i = 0; i < rows.size() && i < conditionList.size(); ++i) {
        if (conditionList.at(i)->getParameters() != rows.at(i))
            conditionList.at(i)->setParameters(rows.at(i));
    }
}

namespace {

// After a move the keyboard stays with the moved row, in the same field.
void followFocus(QWidget *window, Condition *to)
{
    QWidget *focus = window->focusWidget();
    if (!focus || !to || focus->objectName().isEmpty())
        return;
    if (QWidget *same = to->findChild<QWidget *>(focus->objectName()))
        same->setFocus();
}

} // namespace

void MainWindow::insertRow()
{
    const int index = editedRow();
    if (index < 0 || !rowsEditable(index, int(conditionList.size()) - 1))
        return;
    QVector<QStringList> rows = tableRows();
    QString why;
    if (!RowEditing::insertAbove(rows, index, &why)) {
        showMessage(why);
        return;
    }
    setTableRows(rows);
}

void MainWindow::deleteRow()
{
    const int index = editedRow();
    if (index < 0 || !rowsEditable(index, int(conditionList.size()) - 1))
        return;
    QVector<QStringList> rows = tableRows();
    QString why;
    if (!RowEditing::remove(rows, index, &why)) {
        showMessage(why);
        return;
    }
    setTableRows(rows);
}

void MainWindow::moveRowUp()
{
    const int index = editedRow();
    if (index < 0 || !rowsEditable(index, index) || !rowsEditable(qMax(0, index - 1), index))
        return;
    QVector<QStringList> rows = tableRows();
    QString why;
    if (!RowEditing::moveUp(rows, index, &why)) {
        showMessage(why);
        return;
    }
    setTableRows(rows);
    followFocus(this, conditionList.at(index - 1));
}

void MainWindow::moveRowDown()
{
    const int index = editedRow();
    if (index < 0 || !rowsEditable(index, qMin(int(conditionList.size()) - 1, index + 1)))
        return;
    QVector<QStringList> rows = tableRows();
    QString why;
    if (!RowEditing::moveDown(rows, index, &why)) {
        showMessage(why);
        return;
    }
    setTableRows(rows);
    followFocus(this, conditionList.at(index + 1));
}

void MainWindow::clearRow()
{
    const int index = editedRow();
    if (index < 0 || !rowsEditable(index, index))
        return;
    QVector<QStringList> rows = tableRows();
    RowEditing::clear(rows, index);
    setTableRows(rows);
}

void MainWindow::copyRow()
{
    const int index = editedRow();
    if (index < 0 || !rowsEditable(index, index))
        return;
    QGuiApplication::clipboard()->setText(RowEditing::toText(conditionList.at(index)->getParameters()));
    showMessage(tr("Row %1 copied.").arg(index + 1));
}

void MainWindow::pasteRow()
{
    const int index = editedRow();
    if (index < 0 || !rowsEditable(index, index))
        return;
    QStringList row;
    QString why;
    if (!RowEditing::fromText(QGuiApplication::clipboard()->text(), &row, &why)) {
        showMessage(why);
        return;
    }
    conditionList.at(index)->setParameters(row);
}

void MainWindow::fillRowFromComposition()
{
    const int index = editedRow();
    if (index < 0 || !rowsEditable(index, index))
        return;
    Condition *row = conditionList.at(index);
    CompositionDialog dialog(lineSetup, index + 1, this);
    dialog.setStartingFlows({row->getH2(), row->getNO(), row->getCO(), row->getC3H6(), row->getO2(), row->getHe()});
    if (dialog.exec() != QDialog::Accepted)
        return;
    const CompositionResult result = dialog.result();
    // The dialog is modal, but a row may have been locked by the time it closes.
    if (!result.ok() || !rowsEditable(index, index))
        return;

    // Use and duration stay as the operator set them; the helper knows only flows.
    QStringList fields = row->getParameters();
    QStringList flows;
    for (int i = 0; i < GasCount; ++i) {
        fields[2 + i] = CompositionCalculator::flowText(result.flows[size_t(i)]);
        flows << gasLabel(gasAt(i)) + QLatin1Char(' ') + fields.at(2 + i);
    }
    row->setParameters(fields);
    showMessage(tr("Row %1 filled: %2 sccm.").arg(index + 1).arg(flows.join(QStringLiteral(", "))));
}
