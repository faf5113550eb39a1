#pragma once

#include "records/HorseRec.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

// The fields both searches look in, in the order their texts are joined:
// Code stands between RunStyle and Jockey, out of its record position.
// searchableText() is the text they make together.
inline constexpr std::array<Field, 20> SearchedFields{{
    Field::HorseName, Field::OwnerName, Field::EMail,     Field::Url,     Field::SexAge,
    Field::Sire,      Field::DamSire,   Field::RunStyle,  Field::Code,    Field::Jockey,
    Field::Platform,  Field::Pass,      Field::RegDate,   Field::ModDate, Field::Equipment,
    Field::Comment3a, Field::Comment3b, Field::Comment3c, Field::OwnerNo, Field::KfMark,
}};

// Bytes of all the searched fields together: the most code units their
// joined text can have.
inline constexpr int searchedFieldBytes()
{
    int n = 0;
    for (Field f : SearchedFields)
        n += fieldInfo(f).width;
    return n;
}

// Where the searched fields lie in a record, for the searches on the bytes.
struct SearchLayout
{
    // The searched field (its index in SearchedFields) each byte of a
    // record belongs to, -1 for the others.
    std::array<qint8, HorseRec::Size> fieldAt{};
    std::array<int, SearchedFields.size()> begin{};
    std::array<int, SearchedFields.size()> end{};
    // Places where the searched text runs from one field into one that does
    // not follow it in the record: the last byte of the first field and the
    // first byte of the next.
    std::vector<std::pair<int, int>> joins;
    int first = HorseRec::Size; // from the first searched byte ...
    int last = 0;               // ... to one past the last

    SearchLayout()
    {
        fieldAt.fill(-1);
        for (size_t i = 0; i < SearchedFields.size(); ++i) {
            const FieldInfo &fi = fieldInfo(SearchedFields[i]);
            begin[i] = fi.offset;
            end[i] = fi.offset + fi.width;
            for (int b = begin[i]; b < end[i]; ++b)
                fieldAt[size_t(b)] = qint8(i);
            first = std::min(first, begin[i]);
            last = std::max(last, end[i]);
            if (i > 0 && end[i - 1] != begin[i])
                joins.push_back({end[i - 1] - 1, begin[i]});
        }
    }
};

inline const SearchLayout &searchLayout()
{
    static const SearchLayout l;
    return l;
}
