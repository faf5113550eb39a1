#pragma once

#include "records/HorseRec.h"

#include <array>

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
