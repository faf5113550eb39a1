// FitWidth and ByteLen on arbitrary text and any 16-bit width, negative and
// huge ones included.
//
// Input: the width (int16, little-endian), a repeat count (the text is
// repeated 1 + count % 64 times, so that ByteLen meets texts past 32,767
// bytes), then the text as UTF-16LE.

#include "FuzzSupport.h"

#include "lists/Module1.h"
#include "records/Cp932.h"

#include <algorithm>

namespace {

bool isHigh(QChar c)
{
    return c.unicode() >= 0xD800 && c.unicode() <= 0xDBFF;
}
bool isLow(QChar c)
{
    return c.unicode() >= 0xDC00 && c.unicode() <= 0xDFFF;
}

// Code units of the character at `at`: a surrogate pair is one character.
qsizetype unitsAt(const QString &text, qsizetype at)
{
    return isHigh(text[at]) && at + 1 < text.size() && isLow(text[at + 1]) ? 2 : 1;
}

void checkCut(const QString &original, const QString &result, int width)
{
    // The result is a start of the text, cut between characters, maybe
    // followed by one space for the byte a two-byte character left over.
    qsizetype kept = result.size();
    if (!original.startsWith(result)) {
        FUZZ_CHECK(result.endsWith(QLatin1Char(' ')));
        kept = result.size() - 1;
        FUZZ_CHECK(original.startsWith(QStringView(result).left(kept)));
    }
    FUZZ_CHECK(kept < original.size());
    FUZZ_CHECK(kept == 0 || !(isHigh(original[kept - 1]) && isLow(original[kept])));

    // Nothing more would fit: the next character overruns the width.
    const int used = Cp932::byteLength(QStringView(original).left(kept));
    const int next = Cp932::byteLength(QStringView(original).mid(kept, unitsAt(original, kept)));
    FUZZ_CHECK(used + next > width);
    if (kept < result.size()) {
        // The filling space only when exactly one byte was free before a
        // two-byte character.
        FUZZ_CHECK_EQ(used + 1, width);
        FUZZ_CHECK_EQ(next, 2);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const qint16 width = in.i16();
    const int repeat = 1 + in.byte() % 64;
    const QString text = in.restAsText().repeated(repeat);

    const int bytes = Cp932::byteLength(text);
    const QString copy = text;
    FUZZ_CHECK_EQ(ByteLen(text), qint16(std::min(bytes, 32767)));
    FUZZ_CHECK(text == copy);

    QString caller = text;
    const QString result = FitWidth(caller, width);
    FUZZ_CHECK_EQ(caller, result);
    if (width <= 0) {
        FUZZ_CHECK(result.isEmpty());
        return 0;
    }
    FUZZ_CHECK_EQ(Cp932::byteLength(result), int(width));
    FUZZ_CHECK_EQ(Cp932::encode(result).size(), qsizetype(width));
    if (bytes <= width)
        FUZZ_CHECK_EQ(result, text + QString(width - bytes, QLatin1Char(' ')));
    else
        checkCut(text, result, width);

    // A fitted text is already its width.
    QString again = result;
    FUZZ_CHECK_EQ(FitWidth(again, width), result);
    return 0;
}
