/*
 * Moves text in and out of a record's fixed slots: the layout table gives each field's offset and
 * width, and only that slice of the bytes is worked on.
 */
#include "records/HorseRec.h"

#include "records/Cp932.h"

#include <cstring>

QString HorseRec::text(Field f) const
{
    return Cp932::decode(textBytes(f));
}

void HorseRec::setText(Field f, QStringView value)
{
    const FieldInfo &fi = fieldInfo(f);
    char *begin = m_bytes.data() + fi.offset;
    const int n = Cp932::encodeInto(value, begin, fi.width);
    // Spaces cover whatever n leaves: 19 bytes used in the 20-byte HorseName cannot take a
    // two-byte character, so one space follows.
    std::memset(begin + n, ' ', size_t(fi.width - n));
}

void HorseRec::setBlank(Field f)
{
    const FieldInfo &fi = fieldInfo(f);
    std::memset(m_bytes.data() + fi.offset, ' ', size_t(fi.width));
}

QByteArrayView HorseRec::bytes(Field f) const
{
    const FieldInfo &fi = fieldInfo(f);
    return QByteArrayView(m_bytes.data() + fi.offset, fi.width);
}

QStringView withoutPadding(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ')
        --end;
    return text.first(end);
}

bool isBlankName(QStringView text)
{
    return withoutPadding(text).isEmpty();
}
