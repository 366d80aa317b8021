/*
 * Lets the operator type a total flow and a wanted share for each gas, and shows as they type the
 * flow each line would get and the share those flows really give. Per-line widgets are found by
 * name, a prefix joined to the gas key, so the form must hold one of each prefix for every line.
 * The constructor fills the labels and connects every wanted field, unit box and the total to
 * recompute. recompute keeps the calculator's result in current, which result() hands back.
 */
#include "compositiondialog.h"
#include "ui_compositiondialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {

template<typename T>
T *field(const QWidget *dialog, const char *prefix, int line)
{
    // Looks up a widget by name, e.g. "unit_" plus the key of line i; every caller uses the
    // pointer at once.
    return dialog->findChild<T *>(QLatin1String(prefix) + gasKey(gasAt(line)));
}

// A share in the unit the operator asked in, six digits, so rounding shows.
QString shareText(double ppm, ConcentrationUnit unit)
{
    if (unit == ConcentrationUnit::Ppm)
        return QString::number(ppm, 'g', 6) + QStringLiteral(" ppm");
    // Percent is ppm divided by 10000: 2500 ppm reads "0.25 %".
    return QString::number(ppm / 10000.0, 'g', 6) + QStringLiteral(" %");
}

} // namespace

CompositionDialog::CompositionDialog(const GasLineSetup &setup, int rowNumber, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::CompositionDialog)
    , lines(setup)
{
    ui->setupUi(this);
    setWindowTitle(tr("Fill row %1 from composition").arg(rowNumber));
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Fill row %1").arg(rowNumber));

    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        const GasLine &line = setup.line(gas);
        QString cylinder;
        // He is named alone; another line reads "not set" when its cylinder value is zero,
        // negative or NaN, since the negated > test also catches NaN.
        if (gas == Gas::He)
            cylinder = tr("He");
        else if (!(line.cylinder.value > 0.0))
            cylinder = tr("%1, not set").arg(line.gas);
        else
            cylinder = tr("%1 %2").arg(line.gas, line.cylinder.toString());
        if (line.hasFullScale())
            cylinder += tr(", max %1 sccm").arg(CompositionCalculator::flowText(line.fullScale));
        field<QLabel>(this, "cylinder_", i)->setText(cylinder);
        // He gets no unit choice and no wanted field to connect.
        if (gas == Gas::He)
            continue;
        // Trace gases in ppm, the rest in %.
        const bool trace = gas == Gas::NO || gas == Gas::C3H6;
        // Unit index 0 means ppm and 1 percent here, as recompute and setStartingFlows read it.
        field<QComboBox>(this, "unit_", i)->setCurrentIndex(trace ? 0 : 1);
        connect(field<QLineEdit>(this, "wanted_", i), &QLineEdit::textChanged, this, &CompositionDialog::recompute);
        connect(field<QComboBox>(this, "unit_", i), qOverload<int>(&QComboBox::currentIndexChanged), this,
                &CompositionDialog::recompute);
    }
    connect(ui->total, &QLineEdit::textChanged, this, &CompositionDialog::recompute);
    // Run once so the hint and the disabled Ok show before anything is typed.
    recompute();
}

CompositionDialog::~CompositionDialog()
{
    delete ui;
}

void CompositionDialog::setStartingFlows(const std::array<double, GasCount> &flows)
{
    double total = 0.0;
    for (int i = 0; i < GasCount; ++i) {
        const double flow = flows[size_t(i)];
        // A negative or non-finite flow, or any flow on a non-He line whose cylinder is not set,
        // cannot be read back as a share, so every field stays empty.
        if (!std::isfinite(flow) || flow < 0.0)
            return;
        if (flow > 0.0 && gasAt(i) != Gas::He && !(lines.line(gasAt(i)).cylinder.value > 0.0))
            return;
        total += flow;
    }
    // All-zero flows give no shares to show.
    if (!(total > 0.0))
        return;

    // Each setText here fires textChanged, so recompute runs again after every field is filled.
    ui->total->setText(CompositionCalculator::flowText(total));
    for (int i = 0; i < GasCount; ++i) {
        if (gasAt(i) == Gas::He)
            continue;
        // Share = flow × cylinder ppm / total: 10 sccm of a 1000 ppm cylinder in 100 sccm gives
        // 100 ppm, or 0.01 in a box set to %.
        const double ppm = flows[size_t(i)] * lines.line(gasAt(i)).cylinder.ppm() / total;
        const bool inPpm = field<QComboBox>(this, "unit_", i)->currentIndex() == 0;
        // A zero share leaves the field empty rather than showing 0.
        field<QLineEdit>(this, "wanted_", i)->setText(
            ppm > 0.0 ? QString::number(inPpm ? ppm : ppm / 10000.0, 'g', 6) : QString());
    }
}

void CompositionDialog::recompute()
{
    QStringList problems;
    // He and empty fields keep a default value; an empty field still gets its unit.
    std::array<Concentration, GasCount> wanted{};
    for (int i = 0; i < GasCount; ++i) {
        if (gasAt(i) == Gas::He)
            continue;
        const QString text = field<QLineEdit>(this, "wanted_", i)->text().trimmed();
        wanted[size_t(i)].unit = field<QComboBox>(this, "unit_", i)->currentIndex() == 0 ? ConcentrationUnit::Ppm
                                                                                         : ConcentrationUnit::Percent;
        if (text.isEmpty())
            continue;
        bool ok = false;
        wanted[size_t(i)].value = text.toDouble(&ok);
        // Every bad field is listed, not only the first.
        if (!ok)
            problems << tr("%1: \"%2\" is not a number.").arg(gasLabel(gasAt(i)), text);
    }

    const QString totalText = ui->total->text().trimmed();
    bool totalOk = false;
    const double total = totalText.toDouble(&totalOk);
    // An empty total is no problem; it reaches the calculator as 0.
    if (!totalOk && !totalText.isEmpty())
        problems << tr("The total \"%1\" is not a number.").arg(totalText);

    // Cleared first so no flow from earlier input can survive a failed parse.
    current = CompositionResult();
    if (problems.isEmpty())
        current = CompositionCalculator(lines).compute(totalOk ? total : 0.0, wanted);
    else
        current.problems = problems;

    // Figures only for a mixture that is worked out to the end; a half result would be read as one.
    const bool figures = current.total > 0.0;
    for (int i = 0; i < GasCount; ++i) {
        field<QLabel>(this, "flow_", i)->setText(figures ? CompositionCalculator::flowText(current.flows[size_t(i)])
                                                         : QString());
        const ConcentrationUnit unit = gasAt(i) == Gas::He ? ConcentrationUnit::Percent : wanted[size_t(i)].unit;
        // He's final share is always shown in percent.
        field<QLabel>(this, "final_", i)->setText(figures ? shareText(current.finalPpm[size_t(i)], unit) : QString());
    }
    // An empty total is where everyone starts: a hint, not a fault.
    const bool start = totalText.isEmpty() && problems.isEmpty();
    // Only the starting hint keeps the default colour; every problem shows in red.
    ui->message->setStyleSheet(start ? QString() : QStringLiteral("color: #b00000;"));
    ui->message->setText(start ? tr("Enter the total flow.") : current.problems.join(QLatin1Char('\n')));
    // Ok needs both a result without problems and a worked-out total above zero.
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(current.ok() && figures);
}
