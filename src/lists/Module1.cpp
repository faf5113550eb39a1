/*
 * Measures and fits text by its size in bytes of code page 932; FitWidth changes the caller's
 * string in place and also returns it.
 */
#include "lists/Module1.h"

#include "records/Cp932.h"

#include <algorithm>

qint16 ByteLen(const QString &text)
{
    // Clamped before narrowing: a length of 40000 cast straight to qint16 would come out as
    // -25536.
    return qint16(std::min(Cp932::byteLength(text), 32767));
}

QString FitWidth(QString &text, qint16 width)
{
    if (width <= 0) {
        text.clear();
        return text;
    }
    const int b = Cp932::byteLength(text);
    if (b == width)
        return text;
    if (b < width) {
        text.append(QString(width - b, QLatin1Char(' ')));
        return text;
    }

    // Cut: count bytes character by character. A surrogate pair is one
    // character written as one '?', so it takes one byte.
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    int used = 0;
    qsizetype keep = 0;
    bool padOne = false;
    while (keep < size) {
        const char16_t c = p[keep];
        qsizetype units = 1;
        int bytes;
        if (c >= 0xD800 && c <= 0xDBFF && keep + 1 < size && p[keep + 1] >= 0xDC00
            && p[keep + 1] <= 0xDFFF) {
            units = 2;
            bytes = 1;
        } else {
            bytes = Cp932::code(c) > 0xFF ? 2 : 1;
        }
        if (used + bytes > width) {
            // Two full-width characters cut to width 3: the first uses 2 bytes, the second would
            // make 4 and is dropped, and the byte left over becomes a blank.
            padOne = (bytes == 2 && used + 1 == width);
            break;
        }
        used += bytes;
        keep += units;
    }
    text.truncate(keep);
    if (padOne)
        text.append(QLatin1Char(' '));
    return text;
}
