// Reading fields out of arbitrary bytes: a card from an old or damaged
// KF.DAT, or any byte string handed to the codec.
//
// Input: the record's 544 bytes (a shorter input is followed by zeros). The
// whole input is also decoded as one byte string of any length.

#include "FuzzSupport.h"

#include "records/Cp932.h"
#include "records/HorseRec.h"

#include <cstring>
#include <memory>

namespace {

// A read and a store must reach a fixed point: a card opened and saved
// without a change keeps its bytes from the second save on.
void checkCodec(const QByteArray &bytes)
{
    const QString text = Cp932::decode(bytes);
    // One unit per character, a pair or a single byte: never more units
    // than bytes, and never more bytes when stored again.
    FUZZ_CHECK(text.size() <= bytes.size());
    FUZZ_CHECK(Cp932::byteLength(text) <= bytes.size());

    const QByteArray once = Cp932::encode(text);
    FUZZ_CHECK_EQ(qsizetype(Cp932::byteLength(text)), once.size());
    FUZZ_CHECK(fuzz::endsOnCharBoundary(once));
    const QByteArray twice = Cp932::encode(Cp932::decode(once));
    FUZZ_CHECK_EQ(twice, once);
    FUZZ_CHECK_EQ(Cp932::roundTrip(Cp932::roundTrip(text)), Cp932::roundTrip(text));

    // Bytes below 0x40 are never the second byte of a character, so the
    // codec falls back into step at each of them: a damaged byte before one
    // cannot swallow it, and each stands for itself.
    QString pieces;
    qsizetype from = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (uchar(bytes[i]) < 0x40) {
            pieces += Cp932::decode(QByteArrayView(bytes).sliced(from, i - from));
            pieces += QChar(uchar(bytes[i]));
            from = i + 1;
        }
    }
    pieces += Cp932::decode(QByteArrayView(bytes).sliced(from));
    FUZZ_CHECK_EQ(text, pieces);

    // Appending keeps what was there and adds exactly the decoded text.
    QString appended = QStringLiteral("前置き");
    Cp932::decodeAppend(bytes, appended);
    FUZZ_CHECK_EQ(appended, QStringLiteral("前置き") + text);
}

void checkField(const HorseRec &rec, const FieldInfo &fi)
{
    const QString text = rec.text(fi.field);

    // The field decoded from a copy of exactly its own bytes, up to the
    // first zero: a lone lead byte at its end cannot pull in the next field.
    const char *begin = rec.data() + fi.offset;
    const void *zero = std::memchr(begin, 0, size_t(fi.width));
    const qsizetype len = zero ? static_cast<const char *>(zero) - begin : fi.width;
    const auto own = std::make_unique<char[]>(size_t(len) + 1);
    std::memcpy(own.get(), begin, size_t(len));
    FUZZ_CHECK_EQ(text, Cp932::decode(QByteArrayView(own.get(), len)));
    FUZZ_CHECK(!text.contains(QChar(0)));

    // Storing what was read never grows the field past its width, so the
    // whole text goes back and only spaces follow it.
    const int bytes = Cp932::byteLength(text);
    FUZZ_CHECK(bytes <= fi.width);
    HorseRec saved = rec;
    saved.setText(fi.field, text);
    const QByteArray expected = Cp932::encode(text) + QByteArray(fi.width - bytes, ' ');
    FUZZ_CHECK_EQ(saved.bytes(fi.field).toByteArray(), expected);
    FUZZ_CHECK(fuzz::endsOnCharBoundary(saved.bytes(fi.field)));
    for (const FieldInfo &other : Fields) {
        if (other.field != fi.field)
            FUZZ_CHECK(saved.bytes(other.field) == rec.bytes(other.field));
    }

    // Read again and saved again: the same bytes.
    const QString reread = saved.text(fi.field);
    FUZZ_CHECK_EQ(reread, Cp932::roundTrip(text) + QString(fi.width - bytes, QLatin1Char(' ')));
    HorseRec again = saved;
    again.setText(fi.field, reread);
    FUZZ_CHECK(again == saved);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    checkCodec(input);

    fuzz::Input in(data, size);
    const HorseRec rec = in.record();
    for (const FieldInfo &fi : Fields)
        checkField(rec, fi);
    return 0;
}
