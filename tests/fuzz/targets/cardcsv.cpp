// The spreadsheet CSV import on arbitrary bytes, and the export of whatever
// cards it gives, read back again.
//
// Input: the bytes of a CSV file.
//
// For any input the import either refuses it (a reason naming a line) or gives cards whose names
// are not blank, stamped with today's modification date, each with the line its row begins on;
// every row it lists as cut, as losing characters or as skipped is one of its rows. Those cards,
// exported in either encoding, must be read back as the very same cards, with nothing cut or lost.

#include "FuzzSupport.h"

#include "export/CardCsv.h"
#include "export/CardCsvImport.h"

#include <algorithm>

namespace {

const QString Today = QStringLiteral("2024/05/17");

bool increasing(const QList<int> &lines)
{
    return std::adjacent_find(lines.begin(), lines.end(), [](int a, int b) { return a >= b; })
           == lines.end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ResultOf<CardCsvImport> in = parseCardCsv(bytes, Today);
    if (!in.ok()) {
        FUZZ_CHECK(!in.errorString().isEmpty());
        return 0;
    }

    FUZZ_CHECK_EQ(qsizetype(in->cards.size()), in->cardLines.size());
    FUZZ_CHECK_EQ(in->cards.size(), in->origins.size());
    FUZZ_CHECK(increasing(in->cardLines));
    FUZZ_CHECK(increasing(in->blankRows));
    FUZZ_CHECK(in->cardLines.isEmpty() || in->cardLines.front() >= 2);
    for (int line : in->blankRows)
        FUZZ_CHECK(!in->cardLines.contains(line));
    for (const QList<CardCsvRow> *rows : {&in->cut, &in->unmappable}) {
        for (const CardCsvRow &row : *rows) {
            FUZZ_CHECK(in->cardLines.contains(row.line));
            FUZZ_CHECK(!row.fields.isEmpty());
        }
    }
    for (const HorseRec &rec : in->cards) {
        FUZZ_CHECK(!isBlankName(rec.text(Field::HorseName)));
        FUZZ_CHECK_EQ(rec.text(Field::ModDate), Today);
        // An empty registration date was replaced by today's.
        const QByteArrayView reg = rec.bytes(Field::RegDate);
        FUZZ_CHECK(std::any_of(reg.begin(), reg.end(), [](char c) { return c != ' '; }));
    }

    for (CsvEncoding encoding : {CsvEncoding::Utf8Bom, CsvEncoding::Cp932}) {
        QByteArray csv = cardCsvHeaderBytes(encoding);
        for (size_t i = 0; i < in->cards.size(); ++i)
            appendCardCsvRow(csv, int(i) + 1, in->cards[i], encoding);
        const ResultOf<CardCsvImport> back = parseCardCsv(csv, Today);
        if (!back.ok())
            fuzz::fail("the export of imported cards is refused", __FILE__, __LINE__,
                       back.errorString().toUtf8());
        FUZZ_CHECK_EQ(back->utf8, encoding == CsvEncoding::Utf8Bom);
        FUZZ_CHECK(back->cut.isEmpty());
        FUZZ_CHECK(back->unmappable.isEmpty());
        FUZZ_CHECK(back->blankRows.isEmpty());
        FUZZ_CHECK(back->unknownColumns.isEmpty());
        FUZZ_CHECK_EQ(back->cards.size(), in->cards.size());
        for (size_t i = 0; i < in->cards.size(); ++i) {
            if (back->cards[i] != in->cards[i])
                fuzz::fail(
                    "a card came back changed", __FILE__, __LINE__,
                    fuzz::describe(QByteArrayView(in->cards[i].data(), HorseRec::Size)) + "\n"
                        + fuzz::describe(QByteArrayView(back->cards[i].data(), HorseRec::Size)));
        }
    }
    return 0;
}
