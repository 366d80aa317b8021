#include "remotecontroldialog.h"
#include "ui_remotecontroldialog.h"

#include <QPushButton>

#include "nodeservice.h"

RemoteControlDialog::RemoteControlDialog(const QStringList &current, bool fromOption, bool busy, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::RemoteControlDialog)
    , current(current)
    , fromOption(fromOption)
    , busy(busy)
    , wanted(current)
{
    ui->setupUi(this);
    ui->enabled->setChecked(!current.isEmpty());
    ui->nodes->setText(current.join(QStringLiteral(", ")));
    // The option's list is shown as it holds, but not offered for editing: an edit that changed
    // nothing until the next start would read as if it had.
    ui->enabled->setEnabled(!fromOption);
    ui->nodes->setEnabled(!fromOption && !current.isEmpty());
    // That the option holds is news, not a fault.
    if (fromOption)
        ui->problem->setStyleSheet(QString());
    connect(ui->enabled, &QCheckBox::toggled, this, [this](bool on) {
        ui->nodes->setEnabled(on);
        if (on)
            ui->nodes->setFocus();
        check();
    });
    connect(ui->nodes, &QLineEdit::textChanged, this, &RemoteControlDialog::check);
    check();
}

RemoteControlDialog::~RemoteControlDialog()
{
    delete ui;
}

void RemoteControlDialog::setBusy(bool running)
{
    busy = running;
    check();
}

void RemoteControlDialog::check()
{
    QString problem;
    QStringList nodes;
    if (ui->enabled->isChecked() && !NodeService::parseNodeList(ui->nodes->text(), &nodes, &problem))
        nodes.clear();
    if (problem.isEmpty())
        problem = NodeService::allowListChangeRefusal(current, nodes, busy, fromOption);
    wanted = nodes;
    ui->problem->setText(problem);
    ui->problem->setVisible(!problem.isEmpty());
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
}
