/*
 * Keeps the setup of the six gas lines (gas formula, cylinder concentration, full scale and
 * controller node) and moves it to and from one QSettings group. load() starts from the defaults
 * and reads each line's subgroup entry by entry. Each value is tried on a copy of the line and
 * kept only if check() accepts that copy, so one bad entry leaves the rest. After all lines are
 * read, checkNodes() catches two lines sharing a controller. save() rewrites the whole group and
 * syncs it, and describe() gives one line of text per gas line.
 */
#include "gaslinesetup.h"

#include <QRegularExpression>
#include <QSettings>

#include <cmath>

namespace {

// Holds one subgroup per line, named by gasKey(); save() empties the whole group before writing it
// again.
const char *const groupName = "GasLines";

QString numberText(double value)
{
    // Ten significant digits, so 12.5 is written "12.5" and 0.1 is written "0.1", not a long
    // binary expansion.
    return QString::number(value, 'g', 10);
}

// Settings files are edited by hand too; a number must be a plain finite decimal.
bool readNumber(const QString &text, double *value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

} // namespace

QString gasKey(Gas gas)
{
    // These are the subgroup names in the settings file and the default gas names. They differ
    // from gasLabel(), which gives "NO/He" where this gives "NO".
    static const char *const keys[GasCount] = {"H2", "NO", "CO", "C3H6", "O2", "He"};
    return QString::fromLatin1(keys[gasIndex(gas)]);
}

QString Concentration::unitText(ConcentrationUnit unit)
{
    return unit == ConcentrationUnit::Percent ? QStringLiteral("%") : QStringLiteral("ppm");
}

QString Concentration::toString() const
{
    return numberText(value) + QLatin1Char(' ') + unitText(unit);
}

GasLineSetup::GasLineSetup()
{
    // A freshly built setup is all defaults, and load() falls back to exactly this by assigning a
    // new one.
    for (int i = 0; i < GasCount; ++i)
        lines[size_t(i)] = defaultLine(gasAt(i));
}

GasLine GasLineSetup::defaultLine(Gas gas)
{
    GasLine line;
    line.gas = gasKey(gas);
    // H2 and He come pure. The mixtures' concentrations depend on the cylinders bought, so they start
    // unset: a guessed figure would put a wrong mixture on the catalyst without anyone noticing.
    line.cylinder.value = (gas == Gas::H2 || gas == Gas::He) ? 100.0 : 0.0;
    line.cylinder.unit = ConcentrationUnit::Percent;
    // A full scale of 0 stands for none set: save() then writes "none", and load() reads "none"
    // back as 0.0.
    line.fullScale = 0.0;
    line.node = defaultGasNode(gas);
    return line;
}

const GasLineSetup &GasLineSetup::defaults()
{
    // Built once, on first use, and shared by every caller.
    static const GasLineSetup setup;
    return setup;
}

bool GasLineSetup::gasForNode(QStringView node, Gas *gas) const
{
    for (int i = 0; i < GasCount; ++i) {
        // Matches the node as configured, not gasNode()'s fixed names, so a line moved to another
        // controller is found under its new name.
        if (node == QStringView(line(gasAt(i)).node)) {
            *gas = gasAt(i);
            return true;
        }
    }
    return false;
}

void GasLineSetup::setLine(Gas gas, const GasLine &line)
{
    lines[size_t(gasIndex(gas))] = line;
}

QString GasLineSetup::check(Gas gas, const GasLine &line)
{
    // A formula such as "C3H6" or "NO" passes; a name with a space or a slash, such as "O2/He",
    // does not.
    static const QRegularExpression gasName(QStringLiteral("^[A-Za-z0-9()+-]{1,16}$"));
    const QString label = gasLabel(gas);
    if (!gasName.match(line.gas).hasMatch())
        return tr("%1: the gas name \"%2\" is not a formula (letters, digits, ( ) + -, at most 16).")
            .arg(label, line.gas);
    const double ppm = line.cylinder.ppm();
    // 0 is accepted on purpose, because a mixture starts unset at 0; above 1e6 ppm is more than
    // 100 %.
    if (!std::isfinite(ppm) || ppm < 0.0 || ppm > 1e6)
        return tr("%1: a cylinder concentration of %2 is not between 0 and 100 %.")
            .arg(label, line.cylinder.toString());
    // 0 passes, meaning no full scale is set; a negative value does not.
    if (!std::isfinite(line.fullScale) || line.fullScale < 0.0)
        return tr("%1: a full scale of %2 sccm is not a flow.").arg(label, numberText(line.fullScale));
    // No dot: the server would route "A.B" to the node A, the replies would come from A and the line
    // would never learn what its controller holds.
    static const QRegularExpression nodeName(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    if (!nodeName.match(line.node).hasMatch())
        return tr("%1: the controller node \"%2\" is not a STARS node name (letters, digits, _ and -, without "
                  "the channel \".1\").")
            .arg(label, line.node);
    // The balance line must stay pure He. load() never reads He's gas or concentration, so its
    // defaults always meet this.
    if (gas == Gas::He && (line.gas != QLatin1String("He") || line.cylinder.ppm() != 1e6))
        return tr("He: the balance line carries pure He.");
    return QString();
}

QString GasLineSetup::checkNodes() const
{
    // One controller for two lines would take the set-points of both, and the guard would judge each
    // line by the other's value.
    for (int i = 0; i < GasCount; ++i) {
        for (int j = i + 1; j < GasCount; ++j) {
            if (lines[size_t(i)].node == lines[size_t(j)].node)
                return tr("%1 and %2: both lines name the controller %3; each line needs its own.")
                    .arg(gasLabel(gasAt(i)), gasLabel(gasAt(j)), lines[size_t(i)].node);
        }
    }
    return QString();
}

QStringList GasLineSetup::load(QSettings &settings)
{
    QStringList notes;
    *this = GasLineSetup();

    if (settings.status() == QSettings::FormatError)
        notes << tr("The settings file %1 cannot be read; gas line defaults in use.").arg(settings.fileName());
    settings.beginGroup(QLatin1String(groupName));
    // No line subgroups at all: the defaults stand. When the file was unreadable, only the format
    // note is returned, not this one as well.
    if (settings.childGroups().isEmpty()) {
        settings.endGroup();
        if (notes.isEmpty())
            notes << tr("Gas lines are not set up yet; defaults in use (Settings > Gas lines…).");
        return notes;
    }

    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        const QString key = gasKey(gas);
        GasLine line = defaultLine(gas);
        settings.beginGroup(key);

        // Each entry on its own: one bad value should not throw away the others of the line.
        auto bad = [&](const QString &entry, const QString &value) {
            notes << tr("Gas line setting %1/%2 \"%3\" is not valid; default used.").arg(key, entry, value);
        };
        auto missing = [&](const QString &entry) {
            notes << tr("Gas line setting %1/%2 is missing; default used.").arg(key, entry);
        };

        // He's gas and concentration are neither read nor written, so a hand edit of them in the
        // file has no effect.
        if (gas != Gas::He) {
            if (!settings.contains(QStringLiteral("gas"))) {
                missing(QStringLiteral("gas"));
            } else {
                // Trying the change on a copy leaves the line as it was when check() refuses the
                // copy.
                GasLine trial = line;
                trial.gas = settings.value(QStringLiteral("gas")).toString().trimmed();
                if (check(gas, trial).isEmpty())
                    line = trial;
                else
                    bad(QStringLiteral("gas"), trial.gas);
            }

            if (!settings.contains(QStringLiteral("concentration")) || !settings.contains(QStringLiteral("unit"))) {
                // When both entries are missing, only the concentration is named.
                missing(settings.contains(QStringLiteral("concentration")) ? QStringLiteral("unit")
                                                                            : QStringLiteral("concentration"));
            } else {
                const QString valueText = settings.value(QStringLiteral("concentration")).toString();
                const QString unitText = settings.value(QStringLiteral("unit")).toString().trimmed();
                GasLine trial = line;
                // "5" with unit "ppm" is read; "5" with unit "mg" sets ok to false, and the note
                // shows "5 mg".
                bool ok = readNumber(valueText, &trial.cylinder.value);
                if (unitText == QLatin1String("%"))
                    trial.cylinder.unit = ConcentrationUnit::Percent;
                else if (unitText == QLatin1String("ppm"))
                    trial.cylinder.unit = ConcentrationUnit::Ppm;
                else
                    ok = false;
                if (ok && check(gas, trial).isEmpty())
                    line = trial;
                else
                    bad(QStringLiteral("concentration"), valueText + QLatin1Char(' ') + unitText);
            }
        }

        // Settings written before lines had their own controller hold no node: the default is what they meant.
        if (settings.contains(QStringLiteral("node"))) {
            GasLine trial = line;
            trial.node = settings.value(QStringLiteral("node")).toString().trimmed();
            if (check(gas, trial).isEmpty())
                line = trial;
            else
                bad(QStringLiteral("node"), trial.node);
        }

        if (!settings.contains(QStringLiteral("fullScale"))) {
            missing(QStringLiteral("fullScale"));
        } else {
            const QString text = settings.value(QStringLiteral("fullScale")).toString().trimmed();
            GasLine trial = line;
            bool ok = true;
            // "none" is what save() writes for a line without a full scale.
            if (text == QLatin1String("none"))
                trial.fullScale = 0.0;
            else
                ok = readNumber(text, &trial.fullScale);
            // Checked against the line as built so far, so a node accepted above is part of this
            // trial.
            if (ok && check(gas, trial).isEmpty())
                line = trial;
            else
                bad(QStringLiteral("fullScale"), text);
        }

        settings.endGroup();
        lines[size_t(i)] = line;
    }
    settings.endGroup();
    // Only run after every line is read, because a clash involves two lines. A clash resets the
    // nodes of all six lines, not only the pair that clashed.
    const QString clash = checkNodes();
    if (!clash.isEmpty()) {
        notes << clash + QLatin1Char(' ') + tr("Every line uses its default controller.");
        for (int i = 0; i < GasCount; ++i)
            lines[size_t(i)].node = defaultGasNode(gasAt(i));
    }
    return notes;
}

bool GasLineSetup::save(QSettings &settings, QString *error) const
{
    settings.beginGroup(QLatin1String(groupName));
    // An empty key inside a group removes everything in it, so entries no longer written do not
    // linger.
    settings.remove(QString());
    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        const GasLine &l = line(gas);
        settings.beginGroup(gasKey(gas));
        if (gas != Gas::He) {
            settings.setValue(QStringLiteral("gas"), l.gas);
            settings.setValue(QStringLiteral("concentration"), numberText(l.cylinder.value));
            settings.setValue(QStringLiteral("unit"), Concentration::unitText(l.cylinder.unit));
        }
        // The node is written for He too, since He's line has its own controller like the others.
        settings.setValue(QStringLiteral("fullScale"),
                          l.hasFullScale() ? numberText(l.fullScale) : QStringLiteral("none"));
        settings.setValue(QStringLiteral("node"), l.node);
        settings.endGroup();
    }
    settings.endGroup();
    // sync() writes the file out so that status() reports a failed write here, not later.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        if (error)
            *error = settings.status() == QSettings::AccessError
                         ? tr("Cannot write the settings file %1.").arg(settings.fileName())
                         : tr("The settings file %1 is malformed.").arg(settings.fileName());
        return false;
    }
    return true;
}

QString GasLineSetup::describe(Gas gas) const
{
    const GasLine &l = line(gas);
    QString cylinder;
    // For example, NO at 1 % with full scale 50 gives "NO/He line: NO 1 % in He, full scale 50
    // sccm"; a mixture still at 0 shows "concentration not set".
    if (gas == Gas::He)
        cylinder = tr("He, the balance");
    else if (l.cylinder.value <= 0.0)
        cylinder = tr("%1 in He, concentration not set").arg(l.gas);
    else if (l.cylinder.ppm() >= 1e6)
        cylinder = tr("%1 100 %").arg(l.gas);
    else
        cylinder = tr("%1 %2 in He").arg(l.gas, l.cylinder.toString());
    const QString scale = l.hasFullScale() ? tr("full scale %1 sccm").arg(numberText(l.fullScale))
                                           : tr("no full scale set");
    return tr("%1 line: %2, %3").arg(gasLabel(gas), cylinder, scale);
}

bool GasLineSetup::operator==(const GasLineSetup &other) const
{
    // Compares field by field with exact double equality, so any changed figure makes the setups
    // differ.
    for (size_t i = 0; i < lines.size(); ++i) {
        const GasLine &a = lines[i];
        const GasLine &b = other.lines[i];
        if (a.gas != b.gas || a.cylinder.value != b.cylinder.value || a.cylinder.unit != b.cylinder.unit
            || a.fullScale != b.fullScale || a.node != b.node)
            return false;
    }
    return true;
}
