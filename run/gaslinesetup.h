#ifndef GASLINESETUP_H
#define GASLINESETUP_H

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <array>

#include "gas.h"

class QSettings;

// A line's short name, "H2" … "He": its key in the settings and the suffix of its widgets in forms.
QString gasKey(Gas gas);

enum class ConcentrationUnit { Percent, Ppm };

// A share of one gas in a mixture, kept in the unit the operator wrote it in so it reads back the same.
struct Concentration
{
    double value = 0.0;
    ConcentrationUnit unit = ConcentrationUnit::Percent;

    double ppm() const { return unit == ConcentrationUnit::Percent ? value * 10000.0 : value; }
    double fraction() const { return ppm() / 1e6; }
    // "1 %", "1000 ppm"
    QString toString() const;
    static QString unitText(ConcentrationUnit unit);
};

// What one line carries: the cylinder's gas and its share in the balance gas (He), the controller's
// full scale and its STARS node. A cylinder concentration of 0 means "not set yet"; a full scale of 0
// means "no limit".
struct GasLine
{
    QString gas;
    Concentration cylinder;
    double fullScale = 0.0;
    // Without the channel: "H2_8500", addressed as "H2_8500.1".
    QString node;

    bool hasFullScale() const { return fullScale > 0.0; }
};

// The six lines as the operator set them up, remembered in QSettings. The He line is the balance: its
// cylinder is always pure He, only its full scale is set.
class GasLineSetup
{
    Q_DECLARE_TR_FUNCTIONS(GasLineSetup)

public:
    GasLineSetup();

    static GasLine defaultLine(Gas gas);

    const GasLine &line(Gas gas) const { return lines[size_t(gasIndex(gas))]; }
    // Takes the line as given; check() first when it comes from the operator.
    void setLine(Gas gas, const GasLine &line);

    // Why a line cannot be used as given, or an empty text.
    static QString check(Gas gas, const GasLine &line);
    // Why the six lines cannot be used together (two lines on one controller), or an empty text.
    QString checkNodes() const;

    // The one answer to "which controller is this line's, and whose line is this controller": panels,
    // the safe state, the guard's messages, the recorder and presence events all ask here.
    QString node(Gas gas) const { return line(gas).node; }
    // The line whose controller is `node` (without the channel); false for any other node.
    bool gasForNode(QStringView node, Gas *gas) const;

    // The setup with every default, for whatever is used before a window hands its own.
    static const GasLineSetup &defaults();

    // Replaces the whole setup with what `settings` holds. An entry that is missing or does not read
    // falls back to its default; the notes say which, for the status bar.
    QStringList load(QSettings &settings);
    // False, with the reason, when the settings could not be written.
    bool save(QSettings &settings, QString *error = nullptr) const;

    // One line for a tooltip: "NO/He line: NO 1 % in He, full scale 50 sccm".
    QString describe(Gas gas) const;

    bool operator==(const GasLineSetup &other) const;
    bool operator!=(const GasLineSetup &other) const { return !(*this == other); }

private:
    std::array<GasLine, GasCount> lines;
};

#endif // GASLINESETUP_H
