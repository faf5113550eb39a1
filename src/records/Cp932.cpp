#include "records/Cp932.h"

#include <array>
#include <iconv.h>
#include <memory>
#include <vector>

namespace Cp932 {
namespace {

// Lead bytes 0x81-0x9F and 0xE0-0xFC, packed into 60 rows of 256 trails.
constexpr int leadRow(unsigned char lead)
{
    return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
}
constexpr int LeadRows = 60;

// Single bytes that iconv rejects but Windows reads as private characters.
struct WindowsOnlyByte
{
    unsigned char byte;
    char16_t unit;
};
constexpr std::array<WindowsOnlyByte, 5> windowsOnlyBytes{{
    {0x80, u'\u0080'},
    {0xA0, u'\uF8F0'},
    {0xFD, u'\uF8F1'},
    {0xFE, u'\uF8F2'},
    {0xFF, u'\uF8F3'},
}};

struct Tables
{
    // Byte to code unit; 0 in `single` for a lead byte (and for 0x00 itself).
    std::array<char16_t, 256> single{};
    // Pair to code unit, 0 where the pair is not a character.
    std::vector<char16_t> pairs = std::vector<char16_t>(LeadRows * 256, 0);
    // Code unit to code; 0 for "no form" (U+0000 is handled apart).
    std::vector<quint16> codes = std::vector<quint16>(0x10000, 0);
    // Code unit to the number of codes that decode to it, capped at 2.
    std::vector<quint8> decodedFrom = std::vector<quint8>(0x10000, 0);

    Tables()
    {
        iconv_t toText = iconv_open("UTF-16LE", "CP932");
        iconv_t toBytes = iconv_open("CP932", "UTF-16LE");
        if (toText == iconv_t(-1) || toBytes == iconv_t(-1))
            qFatal("iconv cannot convert code page 932 (CP932) on this system");

        auto decodeOne = [&](const char *in, size_t len) -> char16_t {
            char inBuf[2] = {in[0], len > 1 ? in[1] : '\0'};
            char outBuf[8];
            char *inPtr = inBuf;
            char *outPtr = outBuf;
            size_t inLeft = len, outLeft = sizeof outBuf;
            iconv(toText, nullptr, nullptr, nullptr, nullptr);
            if (iconv(toText, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0
                || sizeof outBuf - outLeft != 2)
                return 0;
            return char16_t(uchar(outBuf[0]) | uchar(outBuf[1]) << 8);
        };

        for (int b = 0x01; b <= 0xFF; ++b) {
            if (isLeadByte(uchar(b)))
                continue;
            const char in = char(b);
            single[b] = decodeOne(&in, 1);
        }
        for (const auto &w : windowsOnlyBytes)
            single[w.byte] = w.unit;
        for (int b = 0x01; b <= 0xFF; ++b) {
            if (!isLeadByte(uchar(b)) && single[b] == 0)
                single[b] = Replacement;
        }

        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!isLeadByte(uchar(lead)))
                continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (trail == 0x7F)
                    continue;
                const char in[2] = {char(lead), char(trail)};
                pairs[leadRow(uchar(lead)) * 256 + trail] = decodeOne(in, 2);
            }
        }

        for (int u = 1; u < 0x10000; ++u) {
            if (u >= 0xD800 && u <= 0xDFFF)
                continue;
            char inBuf[2] = {char(u & 0xFF), char(u >> 8)};
            char outBuf[8];
            char *inPtr = inBuf;
            char *outPtr = outBuf;
            size_t inLeft = 2, outLeft = sizeof outBuf;
            iconv(toBytes, nullptr, nullptr, nullptr, nullptr);
            if (iconv(toBytes, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0)
                continue;
            const size_t n = sizeof outBuf - outLeft;
            if (n == 1)
                codes[u] = uchar(outBuf[0]);
            else if (n == 2)
                codes[u] = quint16(uchar(outBuf[0]) << 8 | uchar(outBuf[1]));
        }
        for (const auto &w : windowsOnlyBytes)
            codes[w.unit] = w.byte;

        auto count = [&](char16_t c) {
            if (c != 0 && decodedFrom[c] < 2)
                ++decodedFrom[c];
        };
        for (int b = 0x01; b <= 0xFF; ++b) {
            if (!isLeadByte(uchar(b)))
                count(single[b]);
        }
        for (char16_t c : pairs)
            count(c);

        iconv_close(toText);
        iconv_close(toBytes);
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Walks `text` and hands each character's code to `sink`; a surrogate pair
// is one character. `sink` returns false to stop.
template <typename Sink>
void forEachCode(QStringView text, Sink &&sink)
{
    const auto &t = tables();
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    const char16_t *end = p + text.size();
    while (p < end) {
        const char16_t c = *p++;
        quint16 cd;
        if (isHighSurrogate(c) && p < end && isLowSurrogate(*p)) {
            ++p;
            cd = quint16(Unmappable);
        } else if (c == 0) {
            cd = 0;
        } else {
            cd = t.codes[c];
            if (cd == 0)
                cd = quint16(Unmappable);
        }
        if (!sink(cd))
            return;
    }
}

} // namespace

quint16 code(char16_t c)
{
    if (c == 0)
        return 0;
    const quint16 cd = tables().codes[c];
    return cd == 0 ? quint16(Unmappable) : cd;
}

int encodeInto(QStringView text, char *out, int maxBytes)
{
    int n = 0;
    forEachCode(text, [&](quint16 cd) {
        if (cd > 0xFF) {
            if (n + 2 > maxBytes)
                return false;
            out[n++] = char(cd >> 8);
            out[n++] = char(cd & 0xFF);
        } else {
            if (n + 1 > maxBytes)
                return false;
            out[n++] = char(cd);
        }
        return true;
    });
    return n;
}

QByteArray encode(QStringView text)
{
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    out.truncate(encodeInto(text, out.data(), int(out.size())));
    return out;
}

int byteLength(QStringView text)
{
    int n = 0;
    forEachCode(text, [&](quint16 cd) {
        n += cd > 0xFF ? 2 : 1;
        return true;
    });
    return n;
}

qsizetype decodeInto(QByteArrayView bytes, char16_t *out)
{
    const auto &t = tables();
    char16_t *dst = out;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char b = *p++;
        if (!isLeadByte(b)) {
            // 0x00 maps to 0 in the table, which is U+0000 itself.
            *dst++ = t.single[b];
            continue;
        }
        if (p < end) {
            const unsigned char trail = *p;
            const char16_t c = t.pairs[leadRow(b) * 256 + trail];
            if (c != 0) {
                *dst++ = c;
                ++p;
                continue;
            }
            // A pair in the trail range that is no character is one unit of
            // damage; a byte outside the trail range starts afresh.
            if (trail >= 0x40 && trail <= 0xFC && trail != 0x7F)
                ++p;
        }
        *dst++ = Replacement;
    }
    return dst - out;
}

qsizetype decodeFittedInto(QByteArrayView bytes, int width, char16_t *out)
{
    if (width <= 0)
        return 0;
    const auto &t = tables();
    char16_t *dst = out;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    int used = 0;
    while (p < end) {
        const unsigned char b = *p++;
        char16_t c;
        if (!isLeadByte(b)) {
            c = t.single[b];
        } else {
            c = Replacement;
            if (p < end) {
                const unsigned char trail = *p;
                const char16_t pair = t.pairs[leadRow(b) * 256 + trail];
                if (pair != 0) {
                    c = pair;
                    ++p;
                } else if (trail >= 0x40 && trail <= 0xFC && trail != 0x7F) {
                    ++p;
                }
            }
        }
        // The bytes the character is written back as: a code above 0xFF is
        // two, a single byte or the '?' of a character without a form one.
        const int w = c != 0 && t.codes[c] > 0xFF ? 2 : 1;
        if (used + w > width)
            break;
        *dst++ = c;
        used += w;
    }
    while (used < width) {
        *dst++ = u' ';
        ++used;
    }
    return dst - out;
}

void decodeAppend(QByteArrayView bytes, QString &out)
{
    const qsizetype start = out.size();
    out.resize(start + bytes.size());
    char16_t *dst = reinterpret_cast<char16_t *>(out.data()) + start;
    out.resize(start + decodeInto(bytes, dst));
}

std::vector<quint16> codesDecodingTo(char16_t c)
{
    std::vector<quint16> out;
    if (c == 0 || c == Replacement)
        return out;
    const auto &t = tables();
    for (int b = 0x01; b <= 0xFF; ++b) {
        if (!isLeadByte(uchar(b)) && t.single[b] == c)
            out.push_back(quint16(b));
    }
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!isLeadByte(uchar(lead)))
            continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (t.pairs[leadRow(uchar(lead)) * 256 + trail] == c)
                out.push_back(quint16(lead << 8 | trail));
        }
    }
    return out;
}

bool hasOneCode(char16_t c)
{
    return c != Replacement && tables().decodedFrom[c] == 1;
}

QString decode(QByteArrayView bytes)
{
    QString out;
    decodeAppend(bytes, out);
    return out;
}

QString roundTrip(QStringView text)
{
    return decode(encode(text));
}

} // namespace Cp932
