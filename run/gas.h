#ifndef GAS_H
#define GAS_H

#include <QString>
#include <QStringList>

// The six gas lines, in the order of the panels, of a condition row's flow columns and of the lines a
// row sends. Everything that keeps one value per line indexes it with this.
enum class Gas : int { H2 = 0, NO, CO, C3H6, O2, He };

constexpr int GasCount = 6;

inline constexpr int gasIndex(Gas gas) { return static_cast<int>(gas); }
inline constexpr Gas gasAt(int index) { return static_cast<Gas>(index); }

// The lines the safe state closes, in the order they are sent: everything but He, the carrier, which
// keeps flowing. Stop, the end of a run and the breaker's list all come from this one definition.
inline constexpr Gas safeStateGases[] = {Gas::H2, Gas::NO, Gas::CO, Gas::C3H6, Gas::O2};

// The name an operator reads in messages ("H2", "O2/He"), plain text.
inline QString gasLabel(Gas gas)
{
    static const char *const labels[GasCount] = {"H2", "NO/He", "CO/He", "C3H6/He", "O2/He", "He"};
    return QString::fromLatin1(labels[gasIndex(gas)]);
}

// The controller's STARS node, without the ".1" of the channel: "H2_8500".
inline QString gasNode(Gas gas)
{
    static const char *const nodes[GasCount] = {"H2_8500", "NO_8500", "CO_8500", "C3H6_8500", "O2_8500", "He_8500"};
    return QString::fromLatin1(nodes[gasIndex(gas)]);
}

// The gas whose controller is `node` ("H2_8500", without the channel); false for any other node.
inline bool gasForNode(const QString &node, Gas *gas)
{
    for (int i = 0; i < GasCount; ++i) {
        if (node == gasNode(gasAt(i))) {
            *gas = gasAt(i);
            return true;
        }
    }
    return false;
}

// Reads a set-point line as the panels send it, "H2_8500.1 SetSettingValue 12.5": its gas and its
// value text. False for any other line, or a node that is no gas line's.
inline bool readSetPointLine(const QString &line, Gas *gas, QString *value)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() != 3 || words.at(1) != QLatin1String("SetSettingValue"))
        return false;
    if (!gasForNode(words.at(0).section(QLatin1Char('.'), 0, 0), gas))
        return false;
    *value = words.at(2);
    return true;
}

#endif // GAS_H
