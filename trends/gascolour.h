#ifndef GASCOLOUR_H
#define GASCOLOUR_H

#include <QColor>

#include "gas.h"

// One colour per gas line, shared by the panel captions and the trend curves so the eye links them.
// Picked from a palette that stays apart for the common kinds of colour blindness; hydrogen and
// oxygen, the pair that must never flow together, get the warm red and the deep blue.
inline QColor gasColour(Gas gas)
{
    static const QRgb colours[GasCount] = {
        qRgb(0xD5, 0x5E, 0x00), // H2: vermilion
        qRgb(0xE6, 0x9F, 0x00), // NO/He: orange
        qRgb(0x00, 0x9E, 0x73), // CO/He: bluish green
        qRgb(0xCC, 0x79, 0xA7), // C3H6/He: reddish purple
        qRgb(0x00, 0x72, 0xB2), // O2/He: blue
        qRgb(0x66, 0x66, 0x66), // He: grey, the inert carrier
    };
    return QColor(colours[gasIndex(gas)]);
}

#endif // GASCOLOUR_H
