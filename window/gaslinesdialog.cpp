/*
 * Edits each gas line's name, cylinder concentration and unit, full scale and controller node. The
 * constructor copies a setup into the per-line widgets, found by a prefix plus the gas key;
 * accept() reads them back through readForm. The dialog closes only when the whole form passes,
 * and only then is result replaced; otherwise result keeps the setup it was given.
 */
#include "gaslinesdialog.h"
#include "ui_gaslinesdialog.h"

#include <QComboBox>
#include <QLineEdit>

#include <cmath>

namespace {

template<typename T>
T *field(const QWidget *dialog, const char *prefix, int line)
{
    return dialog->findChild<T *>(QLatin1String(prefix) + gasKey(gasAt(line)));
}

QString numberText(double value)
{
    // Up to ten significant digits, so 0.1 reads "0.1" without a binary tail.
    return QString::number(value, 'g', 10);
}

} // namespace

GasLinesDialog::GasLinesDialog(const GasLineSetup &setup, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::GasLinesDialog)
    , result(setup)
{
    ui->setupUi(this);
    for (int i = 0; i < GasCount; ++i) {
        const GasLine &line = setup.line(gasAt(i));
        field<QLineEdit>(this, "gas_", i)->setText(line.gas);
        field<QLineEdit>(this, "concentration_", i)->setText(numberText(line.cylinder.value));
        // Here index 0 is percent and 1 ppm, the reverse of the composition dialog's unit boxes.
        field<QComboBox>(this, "unit_", i)->setCurrentIndex(line.cylinder.unit == ConcentrationUnit::Percent ? 0 : 1);
        field<QLineEdit>(this, "fullScale_", i)->setText(line.hasFullScale() ? numberText(line.fullScale) : QString());
        field<QLineEdit>(this, "node_", i)->setText(line.node);
    }
}

GasLinesDialog::~GasLinesDialog()
{
    delete ui;
}

bool GasLinesDialog::readForm(GasLineSetup *out, QStringList *problems) const
{
    GasLineSetup setup;
    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        // Starting from the default keeps any member the form does not show.
        GasLine line = GasLineSetup::defaultLine(gas);
        line.gas = field<QLineEdit>(this, "gas_", i)->text().trimmed();
        line.node = field<QLineEdit>(this, "node_", i)->text().trimmed();

        bool ok = false;
        const QString concentration = field<QLineEdit>(this, "concentration_", i)->text().trimmed();
        line.cylinder.value = concentration.isEmpty() ? 0.0 : concentration.toDouble(&ok);
        if (!concentration.isEmpty() && (!ok || !std::isfinite(line.cylinder.value))) {
            *problems << tr("%1: the concentration \"%2\" is not a number.").arg(gasLabel(gas), concentration);
            // The line is skipped, but the problem already makes readForm fail; later lines are
            // still checked so every fault is listed at once.
            continue;
        }
        line.cylinder.unit = field<QComboBox>(this, "unit_", i)->currentIndex() == 0 ? ConcentrationUnit::Percent
                                                                                       : ConcentrationUnit::Ppm;

        const QString scale = field<QLineEdit>(this, "fullScale_", i)->text().trimmed();
        line.fullScale = scale.isEmpty() ? 0.0 : scale.toDouble(&ok);
        if (!scale.isEmpty() && (!ok || !std::isfinite(line.fullScale))) {
            *problems << tr("%1: the full scale \"%2\" is not a number.").arg(gasLabel(gas), scale);
            continue;
        }

        const QString why = GasLineSetup::check(gas, line);
        if (!why.isEmpty()) {
            *problems << why;
            continue;
        }
        setup.setLine(gas, line);
    }
    // Nodes are checked only once every line passed, since a skipped line would still hold its
    // default node.
    if (problems->isEmpty() && !setup.checkNodes().isEmpty())
        *problems << setup.checkNodes();
    if (!problems->isEmpty())
        return false;
    *out = setup;
    return true;
}

void GasLinesDialog::accept()
{
    QStringList problems;
    GasLineSetup setup;
    if (!readForm(&setup, &problems)) {
        // The dialog stays open, showing every problem.
        ui->message->setText(problems.join(QLatin1Char('\n')));
        return;
    }
    // Replaced only after a clean read, so a rejected form leaves setup() unchanged.
    result = setup;
    QDialog::accept();
}
