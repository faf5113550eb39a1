#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstring>

// One card: 36 fixed-width text fields in code page 932, 544 bytes with no
// separators. This is the record layout of KF.DAT written by the older
// program, so every width and offset here is part of the file format.

enum class Field {
    HorseName,
    OwnerName,
    EMail,
    Url,
    SexAge,
    Sire,
    DamSire,
    RunStyle,
    BodyWeight,
    Jockey,
    Platform,
    Pass,
    RegDate,
    ModDate,
    Code,
    ResultA,
    ResultB,
    Equipment,
    AdmitAge,
    AdmitMonth,
    AdmitWeek,
    AdmitWeight,
    SalePrice,
    Comment0,
    Comment2a,
    Comment2b,
    Comment2c,
    Comment3a,
    Comment3b,
    Comment3c,
    Comment3d,
    Comment3e,
    Comment3f,
    Comment3g,
    OwnerNo,
    KfMark,
};

struct FieldInfo
{
    Field field;
    const char *name;
    int width;  // bytes of code page 932
    int offset; // from the start of the record
};

namespace detail {
struct FieldWidth
{
    Field field;
    const char *name;
    int width;
};

// Widths in record order; offsets follow from them.
inline constexpr std::array<FieldWidth, 36> fieldWidths{{
    {Field::HorseName, "HorseName", 20},
    {Field::OwnerName, "OwnerName", 34},
    {Field::EMail, "EMail", 48},
    {Field::Url, "Url", 48},
    {Field::SexAge, "SexAge", 4},
    {Field::Sire, "Sire", 30},
    {Field::DamSire, "DamSire", 30},
    {Field::RunStyle, "RunStyle", 16},
    {Field::BodyWeight, "BodyWeight", 6},
    {Field::Jockey, "Jockey", 10},
    {Field::Platform, "Platform", 16},
    {Field::Pass, "Pass", 100},
    {Field::RegDate, "RegDate", 10},
    {Field::ModDate, "ModDate", 10},
    {Field::Code, "Code", 8},
    {Field::ResultA, "ResultA", 4},
    {Field::ResultB, "ResultB", 4},
    {Field::Equipment, "Equipment", 14},
    {Field::AdmitAge, "AdmitAge", 2},
    {Field::AdmitMonth, "AdmitMonth", 2},
    {Field::AdmitWeek, "AdmitWeek", 2},
    {Field::AdmitWeight, "AdmitWeight", 6},
    {Field::SalePrice, "SalePrice", 10},
    {Field::Comment0, "Comment0", 10},
    {Field::Comment2a, "Comment2a", 8},
    {Field::Comment2b, "Comment2b", 8},
    {Field::Comment2c, "Comment2c", 8},
    {Field::Comment3a, "Comment3a", 8},
    {Field::Comment3b, "Comment3b", 8},
    {Field::Comment3c, "Comment3c", 8},
    {Field::Comment3d, "Comment3d", 8},
    {Field::Comment3e, "Comment3e", 8},
    {Field::Comment3f, "Comment3f", 8},
    {Field::Comment3g, "Comment3g", 8},
    {Field::OwnerNo, "OwnerNo", 6},
    {Field::KfMark, "KfMark", 14},
}};

constexpr std::array<FieldInfo, 36> layout()
{
    std::array<FieldInfo, 36> out{};
    int offset = 0;
    for (std::size_t i = 0; i < fieldWidths.size(); ++i) {
        out[i] = {fieldWidths[i].field, fieldWidths[i].name, fieldWidths[i].width, offset};
        offset += fieldWidths[i].width;
    }
    return out;
}

constexpr bool inRecordOrder()
{
    for (std::size_t i = 0; i < fieldWidths.size(); ++i) {
        if (static_cast<std::size_t>(fieldWidths[i].field) != i)
            return false;
    }
    return true;
}
} // namespace detail

// The record layout, in file order. Display binding, search and exports
// walk this table rather than naming widths of their own.
inline constexpr std::array<FieldInfo, 36> Fields = detail::layout();

constexpr const FieldInfo &fieldInfo(Field f)
{
    return Fields[static_cast<std::size_t>(f)];
}

static_assert(detail::inRecordOrder(), "the field table must follow record order");
static_assert(Fields.back().offset + Fields.back().width == 544,
              "the field widths of a card must add up to 544 bytes");
static_assert(fieldInfo(Field::KfMark).offset == 530 && fieldInfo(Field::Code).offset == 382,
              "field offsets drifted from the KF.DAT layout");

class HorseRec
{
public:
    static constexpr int Size = 544;

    // A fresh record is all zero bytes: every field reads as empty text.
    HorseRec() = default;
    void reset() { m_bytes.fill(0); }

    // The field's text: all its bytes decoded, trailing spaces kept, ending
    // at the first zero byte. A field that ends in a lone lead byte (older
    // files hold them) is decoded on its own and cannot reach the next one.
    QString text(Field f) const;

    // Stores `value`: converted to code page 932, cut after the field's width
    // or padded with spaces to it. A two-byte character that would straddle
    // the end is dropped whole and its byte filled with a space, so a stored
    // field never ends in a lone lead byte.
    void setText(Field f, QStringView value);

    // Fills the field with spaces.
    void setBlank(Field f);

    QByteArrayView bytes(Field f) const;
    // The bytes text() decodes: the field's bytes up to its first zero byte.
    QByteArrayView textBytes(Field f) const
    {
        const FieldInfo &fi = fieldInfo(f);
        const char *begin = m_bytes.data() + fi.offset;
        const void *zero = std::memchr(begin, 0, size_t(fi.width));
        return QByteArrayView(begin, zero ? static_cast<const char *>(zero) - begin : fi.width);
    }
    const char *data() const { return m_bytes.data(); }
    char *data() { return m_bytes.data(); }

    friend bool operator==(const HorseRec &a, const HorseRec &b) { return a.m_bytes == b.m_bytes; }
    friend bool operator!=(const HorseRec &a, const HorseRec &b) { return !(a == b); }

private:
    std::array<char, Size> m_bytes{};
};

// `text` without its padding: the half-width spaces that fill a field to its
// width.
QStringView withoutPadding(QStringView text);

// True when `text` is empty or only half-width spaces: the blank test of the
// save and of the sort, so that both agree on which names count.
bool isBlankName(QStringView text);
