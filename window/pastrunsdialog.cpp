/*
 * Lists a log folder's past runs as a tree, one top-level item per run in the order the scan
 * returned them, so an item's index is also its index in m_runs. list() scans and fills the tree,
 * and the refresh button repeats it with the folder and running log it last got. The selected run
 * decides which buttons are enabled. The buttons only emit requests for the owner to act on, and
 * activating an item clicks the plot button, so it passes the same guard.
 */
#include "pastrunsdialog.h"
#include "ui_pastrunsdialog.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidgetItem>

PastRunsDialog::PastRunsDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::PastRunsDialog)
{
    ui->setupUi(this);
    // Beside the work, not in its way: plots and the table open while the list stays.
    setModal(false);
    ui->runs->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->runs->header()->setStretchLastSection(true);
    connect(ui->runs, &QTreeWidget::currentItemChanged, this, &PastRunsDialog::updateButtons);
    connect(ui->runs, &QTreeWidget::itemActivated, this, [this] { ui->openPlot->click(); });
    connect(ui->openPlot, &QPushButton::clicked, this, [this] {
        if (current() >= 0)
            emit openPlotRequested(m_runs.at(current()).logPath);
    });
    // A run whose table is not beside its log has an empty tablePath, so it loads nothing.
    connect(ui->loadTable, &QPushButton::clicked, this, [this] {
        if (current() >= 0 && !m_runs.at(current()).tablePath.isEmpty())
            emit loadTableRequested(m_runs.at(current()).tablePath);
    });
    connect(ui->openFolder, &QPushButton::clicked, this, &PastRunsDialog::openFolderRequested);
    connect(ui->refresh, &QPushButton::clicked, this, [this] { list(m_folder, m_running); });
    connect(ui->close, &QPushButton::clicked, this, &QDialog::close);
    updateButtons();
}

PastRunsDialog::~PastRunsDialog()
{
    delete ui;
}

void PastRunsDialog::list(const QString &folder, const QString &running)
{
    // Kept so that refresh scans the same folder and passes the same running log.
    m_folder = folder;
    m_running = running;
    m_runs = PastRuns::scan(folder, running);
    ui->folder->setText(m_runs.isEmpty() ? tr("No runs in %1 yet.").arg(QDir::toNativeSeparators(folder))
                                         : tr("Runs in %1, newest first:").arg(QDir::toNativeSeparators(folder)));
    ui->runs->clear();
    for (const PastRuns::Run &run : qAsConst(m_runs)) {
        auto *item = new QTreeWidgetItem(ui->runs);
        item->setText(0, run.start.isValid() ? run.start.toString(QStringLiteral("ddd d MMM yyyy  hh:mm:ss"))
                                             : QFileInfo(run.logPath).fileName());
        // Negative row or loop counts are shown as a dash, not a number.
        item->setText(1, run.rows >= 0 ? QString::number(run.rows) : tr("–"));
        item->setText(2, run.loops >= 0 ? QString::number(run.loops) : tr("–"));
        item->setText(3, run.ending);
        item->setToolTip(0, QDir::toNativeSeparators(run.logPath));
        item->setToolTip(3, run.ending);
        if (run.tablePath.isEmpty())
            item->setToolTip(1, tr("The table the run ran is not beside its log."));
    }
    // The first run is the newest. updateButtons still runs for an empty list, where nothing is
    // current and both buttons end up disabled.
    if (!m_runs.isEmpty())
        setCurrent(0);
    updateButtons();
}

int PastRunsDialog::current() const
{
    // Gives -1 when no item is current, and each caller checks for that before indexing m_runs.
    return ui->runs->indexOfTopLevelItem(ui->runs->currentItem());
}

void PastRunsDialog::setCurrent(int index)
{
    ui->runs->setCurrentItem(ui->runs->topLevelItem(index));
}

void PastRunsDialog::updateButtons()
{
    const int index = current();
    ui->openPlot->setEnabled(index >= 0);
    ui->loadTable->setEnabled(index >= 0 && !m_runs.at(index).tablePath.isEmpty());
}
