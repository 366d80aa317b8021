#ifndef STARSTEXT_H
#define STARSTEXT_H

// What counts as a blank on the STARS link and in key files: blank, tab, LF, CR, VT and FF. Only ASCII
// whitespace: the bytes of UTF-8 text (0x85, 0xA0 inside a character) are not blanks.
constexpr bool isStarsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

#endif // STARSTEXT_H
