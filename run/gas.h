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

// The controller node a line has until the operator sets up another (Settings > Gas lines…): the lab's
// first rig. Which controller a line really uses is the gas-line setup's to say (GasLineSetup::node).
inline QString defaultGasNode(Gas gas)
{
    static const char *const nodes[GasCount] = {"H2_8500", "NO_8500", "CO_8500", "C3H6_8500", "O2_8500", "He_8500"};
    return QString::fromLatin1(nodes[gasIndex(gas)]);
}

#endif // GAS_H
