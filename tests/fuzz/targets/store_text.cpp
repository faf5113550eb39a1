// Storing arbitrary text into every field, as the save does with whatever
// the boxes hold: NUL, lone surrogates, characters outside the BMP,
// characters the code page has no form for.
//
// Input: one byte with which the record is filled before each store (so a
// store that leaves old bytes behind shows), then the text as UTF-16LE.

#include "FuzzSupport.h"

#include "records/Cp932.h"
#include "records/HorseRec.h"

#include <cstring>

namespace {

HorseRec filled(uint8_t seed)
{
    HorseRec rec;
    for (int i = 0; i < HorseRec::Size; ++i)
        rec.data()[i] = char(seed ^ (i * 37));
    return rec;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t seed = in.byte();
    const QString text = in.restAsText();

    const QByteArray encoded = Cp932::encode(text);
    FUZZ_CHECK_EQ(qsizetype(Cp932::byteLength(text)), encoded.size());
    // One or two bytes per character, a surrogate pair being one '?'.
    FUZZ_CHECK(encoded.size() <= 2 * text.size());
    FUZZ_CHECK(fuzz::endsOnCharBoundary(encoded));

    const HorseRec before = filled(seed);
    for (const FieldInfo &fi : Fields) {
        HorseRec rec = before;
        rec.setText(fi.field, text);

        // The field holds the longest run of whole characters that fits,
        // then spaces; no lone lead byte is left at its end.
        const QByteArrayView stored = rec.bytes(fi.field);
        FUZZ_CHECK_EQ(stored.size(), qsizetype(fi.width));
        const qsizetype kept = fuzz::charBoundaryAtOrBefore(encoded, fi.width);
        FUZZ_CHECK_EQ(stored.toByteArray(), encoded.left(kept) + QByteArray(fi.width - kept, ' '));
        FUZZ_CHECK(fuzz::endsOnCharBoundary(stored));
        // At most one byte is left over when a two-byte character is dropped.
        FUZZ_CHECK(kept == encoded.size() || fi.width - kept <= 1);

        // Every other byte of the card is as it was.
        FUZZ_CHECK(std::memcmp(rec.data(), before.data(), size_t(fi.offset)) == 0);
        const int end = fi.offset + fi.width;
        FUZZ_CHECK(std::memcmp(rec.data() + end, before.data() + end, size_t(HorseRec::Size - end))
                   == 0);

        // Read back: the stored characters as the code page gives them, up
        // to a NUL the text itself held.
        QString expected = Cp932::decode(stored);
        const qsizetype nul = expected.indexOf(QChar(0));
        if (nul >= 0)
            expected.truncate(nul);
        FUZZ_CHECK_EQ(rec.text(fi.field), expected);
        if (!text.contains(QChar(0)) && encoded.size() <= fi.width) {
            FUZZ_CHECK_EQ(rec.text(fi.field),
                          Cp932::roundTrip(text)
                              + QString(fi.width - encoded.size(), QLatin1Char(' ')));
        }

        // A blank store is spaces only and reads back as spaces.
        rec.setBlank(fi.field);
        FUZZ_CHECK(rec.bytes(fi.field) == QByteArray(fi.width, ' '));
    }
    return 0;
}
