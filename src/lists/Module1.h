#pragma once

#include <QString>

// Widths here are bytes of code page 932: a half-width character (ASCII or
// half-width katakana) takes one, every other character two. A character the
// code page cannot hold counts as the one '?' it would be written as.

// Bytes of `text` in code page 932. Callers pass record fields of at most
// 100 bytes; a longer text is clamped to the 16-bit range.
qint16 ByteLen(const QString &text);

// Fits `text` to exactly `width` bytes: padded with half-width spaces, or cut
// after the longest run of whole characters that fits, a single byte left
// over by a two-byte character filled with one space. Replaces the caller's
// text with the result and returns it; a width of 0 or less gives "".
QString FitWidth(QString &text, qint16 width);
