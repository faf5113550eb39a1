#include "records/Cp932.h"

#include <cstring>
#include <vector>

namespace Cp932 {
namespace {

// Lead bytes 0x81-0x9F and 0xE0-0xFC, packed into 60 rows of 256 trails.
constexpr int leadRow(unsigned char lead)
{
    return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
}
constexpr int LeadRows = 60;

// The tables, from iconv's CP932 at build time: SingleTable (byte to code
// unit; 0 for a lead byte and for 0x00 itself), PairTable (pair to code unit
// by leadRow() * 256 + trail, 0 where the pair is not a character) and
// CodeTable (code unit to code; 0 for "no form", U+0000 handled apart).
#include "Cp932Tables.inc"

static_assert(sizeof PairTable / sizeof PairTable[0] == LeadRows * 256);
static_assert(sizeof CodeTable / sizeof CodeTable[0] == 0x10000);

struct Tables
{
    const char16_t *single = SingleTable;
    const char16_t *pairs = PairTable;
    const quint16 *codes = CodeTable;
    // Code unit to the number of codes that decode to it, capped at 2.
    std::vector<quint8> decodedFrom = std::vector<quint8>(0x10000, 0);
    // The code each single byte's and each pair's character is written
    // back as (Unmappable for one without a form, 0 for U+0000 and for no
    // character), kept beside the bytes so that fitting a field looks up
    // nothing in the 128 KB CodeTable.
    std::vector<quint16> singleCodes = std::vector<quint16>(256, 0);
    std::vector<quint16> pairCodes = std::vector<quint16>(LeadRows * 256, 0);
    quint16 replacementCode = writtenAs(codes, Replacement);

    static quint16 writtenAs(const quint16 *codes, char16_t c)
    {
        if (c == 0)
            return 0;
        return codes[c] == 0 ? quint16(Unmappable) : codes[c];
    }

    Tables()
    {
        for (int b = 0; b <= 0xFF; ++b)
            singleCodes[size_t(b)] = writtenAs(codes, single[b]);
        for (int i = 0; i < LeadRows * 256; ++i)
            pairCodes[size_t(i)] = writtenAs(codes, pairs[i]);
        auto count = [&](char16_t c) {
            if (c != 0 && decodedFrom[c] < 2)
                ++decodedFrom[c];
        };
        for (int b = 0x01; b <= 0xFF; ++b) {
            if (!isLeadByte(uchar(b)))
                count(single[b]);
        }
        for (int i = 0; i < LeadRows * 256; ++i)
            count(pairs[i]);
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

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

namespace {

// Decodes `bytes` fitted to `width` as FitWidth fits the decoded text and
// hands each character to `put` with its code (as encode() writes it: '?'
// for a character without a form); the blanks that pad it come last.
template <typename Put>
void forEachFitted(QByteArrayView bytes, int width, Put &&put)
{
    if (width <= 0)
        return;
    const auto &t = tables();
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    // The blanks a field ends in are left to the padding, which puts the
    // same blanks back: a blank is never the second byte of a pair, so the
    // characters before them read the same. Fields are mostly padding, so
    // they are dropped eight at a time.
    const auto *end = p + bytes.size();
    constexpr quint64 EightBlanks = 0x2020202020202020;
    while (end - p >= 8) {
        quint64 word;
        std::memcpy(&word, end - 8, 8);
        if (word != EightBlanks)
            break;
        end -= 8;
    }
    while (end > p && end[-1] == ' ')
        --end;
    int used = 0;
    while (p < end) {
        const unsigned char b = *p++;
        char16_t c;
        quint16 cd;
        if (!isLeadByte(b)) {
            c = t.single[b];
            cd = t.singleCodes[b];
        } else {
            c = Replacement;
            cd = t.replacementCode;
            if (p < end) {
                const unsigned char trail = *p;
                const int at = leadRow(b) * 256 + trail;
                const char16_t pair = t.pairs[at];
                if (pair != 0) {
                    c = pair;
                    cd = t.pairCodes[size_t(at)];
                    ++p;
                } else if (trail >= 0x40 && trail <= 0xFC && trail != 0x7F) {
                    ++p;
                }
            }
        }
        // The bytes the character is written back as: a code above 0xFF is
        // two, a single byte or the '?' of a character without a form one.
        const int w = cd > 0xFF ? 2 : 1;
        if (used + w > width)
            break;
        put(c, cd);
        used += w;
    }
    while (used < width) {
        put(u' ', quint16(' '));
        ++used;
    }
}

} // namespace

qsizetype decodeFittedInto(QByteArrayView bytes, int width, char16_t *out)
{
    char16_t *dst = out;
    forEachFitted(bytes, width, [&](char16_t c, quint16) { *dst++ = c; });
    return dst - out;
}

int fitBytesInto(QByteArrayView bytes, int width, char *out)
{
    char *dst = out;
    forEachFitted(bytes, width, [&](char16_t, quint16 cd) {
        if (cd > 0xFF)
            *dst++ = char(cd >> 8);
        *dst++ = char(cd & 0xFF);
    });
    return int(dst - out);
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
