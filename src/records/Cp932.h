#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <vector>

// Conversion between text and code page 932 (Shift-JIS as Windows writes it).
//
// The tables are made at build time from the build machine's iconv "CP932"
// (Microsoft's table plus the Windows best-fit mappings, so U+301C and U+FF5E
// both become 0x81 0x60; see make_cp932_tables.cpp) and every conversion is a
// table lookup: converting field by field through iconv is several times
// slower than reading the file, and building the tables at start-up took
// tens of thousands of iconv calls.
namespace Cp932 {

// Text that the code page cannot hold becomes one '?' per character; a
// character outside the BMP (a surrogate pair) is one character, one '?'.
inline constexpr char Unmappable = '?';

// What an invalid byte or byte pair decodes to. It encodes back to one '?',
// so decoding and storing again never makes a field longer.
inline constexpr char16_t Replacement = u'\uFFFD';

// True for the first byte of a two-byte character (0x81-0x9F, 0xE0-0xFC).
constexpr bool isLeadByte(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The code of one UTF-16 code unit: 0..255 for a single-byte character,
// (lead << 8 | trail) for a two-byte one, or '?' when the code page has no
// form for it (a lone surrogate included).
quint16 code(char16_t c);

// Bytes of `text` in code page 932.
QByteArray encode(QStringView text);

// Number of bytes encode(text) would give.
int byteLength(QStringView text);

// Appends the code-page-932 bytes of `text` to `out`, at most `maxBytes`
// of them, never splitting a two-byte character; returns the bytes written.
int encodeInto(QStringView text, char *out, int maxBytes);

// Text of `bytes`. Never fails: an invalid byte or pair becomes Replacement.
// The single bytes 0x80, 0xA0 and 0xFD-0xFF read as Windows reads them
// (U+0080, U+F8F0, U+F8F1-U+F8F3) and encode back to the same byte.
QString decode(QByteArrayView bytes);

// Decodes `bytes` onto the end of `out` (no allocation when `out` has room).
void decodeAppend(QByteArrayView bytes, QString &out);

// Decodes `bytes` into `out`, which has room for bytes.size() code units
// (never more are written); returns the number written. The same text as
// decode(), for callers that fill one buffer from many fields.
qsizetype decodeInto(QByteArrayView bytes, char16_t *out);

// Decodes `bytes` fitted to `width` bytes as FitWidth fits the decoded
// text, each character counting the bytes it is written back as: padded with
// blanks, or cut after the last whole character that fits, a byte left over
// by a two-byte character filled with one blank. Writes the result to `out`,
// which has room for `width` code units (never more are written), and
// returns the number written; nothing for a width of 0 or less.
qsizetype decodeFittedInto(QByteArrayView bytes, int width, char16_t *out);

// The bytes of that fitted text, encoded again: exactly `width` bytes
// written to `out` (nothing for a width of 0 or less), without the text
// itself being made. Returns the number of bytes written.
int fitBytesInto(QByteArrayView bytes, int width, char *out);

// Every code that decodes to `c`: its own and any duplicate (the NEC-selected
// rows read as the same characters as the IBM ones). Empty for U+0000, for a
// character that no code decodes to, and for Replacement, which invalid bytes
// give as well.
std::vector<quint16> codesDecodingTo(char16_t c);

// True when exactly one code decodes to `c` (as codesDecodingTo(c) would
// say, without building the list).
bool hasOneCode(char16_t c);

// The text as it comes back after a store and a read: encode, then decode.
// Only the forms that the code page itself merges are merged (U+301C and
// U+FF5E both come back as U+FF5E); case, width and kana are left alone.
QString roundTrip(QStringView text);

} // namespace Cp932
