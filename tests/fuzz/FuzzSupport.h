#pragma once

#include "records/HorseRec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Shared by every fuzz target. A target is one file that defines
// LLVMFuzzerTestOneInput and checks what must hold for any input; a broken
// invariant aborts, which libFuzzer and the corpus replay both report as a
// failing input. "No crash" alone proves little, so each target compares
// results against what the bytes say they must be.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fuzz {

[[noreturn]] void fail(const char *what, const char *file, int line, const QByteArray &detail = {});

// Printable forms for failure messages: text with every non-ASCII unit as
// \uXXXX, bytes as hex.
QByteArray describe(QStringView text);
QByteArray describe(const QString &text);
QByteArray describe(QByteArrayView bytes);
QByteArray describe(const QByteArray &bytes);
QByteArray describe(const QStringList &list);
template <typename T, typename = std::enable_if_t<std::is_arithmetic_v<T>>>
QByteArray describe(T value)
{
    return QByteArray::number(qint64(value));
}

template <typename A, typename B>
void checkEqual(const A &a, const B &b, const char *what, const char *file, int line)
{
    if (!(a == b))
        fail(what, file, line, "  left:  " + describe(a) + "\n  right: " + describe(b));
}

// Reads an input from the front: a few numbers first, then the rest as bytes
// or as UTF-16 text. Past the end every number reads as 0.
class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    uint8_t byte();
    quint16 u16();
    qint16 i16() { return qint16(u16()); }
    size_t remaining() const { return m_size - m_pos; }

    // The next 544 bytes as a card; zeros where the input runs out.
    HorseRec record();
    QByteArray restAsBytes();
    // Text as little-endian code units, so any unit (NUL, lone surrogates,
    // unmapped characters) can appear: `units` of them, fewer where the
    // input runs out, or all that is left (an odd last byte dropped).
    QString text(qsizetype units);
    QString restAsText();

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Length of the longest start of `bytes` that is at most `max` bytes and
// does not end inside a two-byte character, walking lead and trail bytes from
// the front. A lead byte in the last place counts as a character cut short.
qsizetype charBoundaryAtOrBefore(QByteArrayView bytes, qsizetype max);

// True when walking `bytes` from the front never leaves a lead byte without
// its trail at the end.
inline bool endsOnCharBoundary(QByteArrayView bytes)
{
    return charBoundaryAtOrBefore(bytes, bytes.size()) == bytes.size();
}

// What the searches look in, written out plainly: the twenty searched
// fields' texts (each decoded alone) joined in their order.
QString plainSearchable(const HorseRec &rec);

// A folder of this process for files a target writes, ending in '/'. It is
// the same folder for every input.
QString scratchDir();

// Empties the scratch folder and writes `bytes` as its one file `name`;
// returns the file's path.
QString freshScratchFile(const QString &name, QByteArrayView bytes);

QByteArray readFile(const QString &path);
void writeFile(const QString &path, QByteArrayView bytes);

} // namespace fuzz

#define FUZZ_CHECK(cond) ((cond) ? void(0) : ::fuzz::fail(#cond, __FILE__, __LINE__))
#define FUZZ_CHECK_EQ(a, b) ::fuzz::checkEqual((a), (b), #a " == " #b, __FILE__, __LINE__)
