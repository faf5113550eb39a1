#pragma once

#include "records/Cp932.h"

#include <cstring>

// Small helpers for searching the stored bytes of cards, shared by the exact
// and the tolerant search.
namespace SearchBytes {

// How often a byte turns up in cards, roughly: the blank that pads every
// field and the lead bytes of kana and full-width symbols most, then the
// bytes of lowercase ASCII, digits and addresses, then the rest.
inline int byteCommonness(unsigned char b)
{
    if (b == ' ')
        return 9;
    if (b >= 0x81 && b <= 0x83)
        return 8;
    // Among lowercase letters the ones of English text most: "example" is
    // looked for by its x.
    if ((b >= 'a' && b <= 'z' && std::strchr("etaoinshrdlcu", b)) || (b >= '0' && b <= '9')
        || b == '.' || b == '/' || b == ':')
        return 6;
    if (b >= 'a' && b <= 'z')
        return 5;
    if (b >= 0x40 && b <= 0x7E)
        return 3;
    return 2;
}

inline bool isTrailRange(unsigned char b)
{
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// True when a character of the field at [begin, end) of `bytes` starts at
// `pos` (begin <= pos < end), as Cp932::decodeInto steps through it: a lead
// byte followed by a byte of the trail range takes two bytes, valid pair or
// not; any other byte one.
//
// Worked out backwards from `pos`, which mostly looks at one byte: a byte
// that is no lead byte always ends a character (alone, or as the second of
// a pair), and every lead byte is in the trail range, so the lead bytes
// after it pair off two by two. With an even number of them a character
// starts at `pos`; with an odd number the last one takes the byte at `pos`
// when that is in the trail range.
inline bool startsCharacter(const unsigned char *bytes, int begin, int end, int pos)
{
    Q_ASSERT(begin <= pos && pos < end);
    Q_UNUSED(end);
    int i = pos;
    while (i > begin && Cp932::isLeadByte(bytes[i - 1]))
        --i;
    return (pos - i) % 2 == 0 || !isTrailRange(bytes[pos]);
}

// How common a code (one byte, or lead << 8 | trail) is in cards, lowest
// first: kanji and other two-byte codes, then kana and full-width letters,
// half-width katakana, ASCII, and the blank that pads every field.
inline int commonness(quint16 code)
{
    if (code > 0xFF)
        return (code >> 8) >= 0x81 && (code >> 8) <= 0x83 ? 1 : 0;
    if (code >= 0xA1 && code <= 0xDF)
        return 2;
    return code == ' ' ? 4 : 3;
}

} // namespace SearchBytes
