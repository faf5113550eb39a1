// The list line, the KF export line and the KF.TXT line of an arbitrary card:
// damaged bytes, lone lead bytes at field ends, zero bytes inside fields,
// full-width text cut in the middle.
//
// Input: the record number (uint16, little-endian, taken into 1..32767),
// then the record's 544 bytes (a shorter input is followed by zeros).

#include "FuzzSupport.h"

#include "export/KfTxt.h"
#include "lists/ListLine.h"
#include "lists/ListLineSeams.h"
#include "lists/Module1.h"
#include "records/Cp932.h"

#include <algorithm>

namespace {

struct Column
{
    Field field;
    qint16 width;
    int offset; // in the KF.TXT line
};

constexpr Column Columns[] = {
    {Field::HorseName, 20, 0},
    {Field::SexAge, 4, 21},
    {Field::OwnerName, 34, 26},
};

// The field's whole text fitted to the column, each checked to be exactly
// its width in code-page-932 bytes.
QString fitted(const HorseRec &rec, const Column &c)
{
    QString text = rec.text(c.field);
    const QString out = FitWidth(text, c.width);
    FUZZ_CHECK_EQ(Cp932::byteLength(out), int(c.width));
    FUZZ_CHECK_EQ(Cp932::encode(out).size(), qsizetype(c.width));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const int n = 1 + in.u16() % 32767;
    const HorseRec rec = in.record();
    const HorseRec before = rec;

    QString columns[3];
    for (int i = 0; i < 3; ++i)
        columns[i] = fitted(rec, Columns[i]);

    // Name, sex-age, owner and the record number, each after a tab; the
    // number after the last tab is what a double-click opens, whatever the
    // columns hold (a tab among them included).
    const QString line = listLine(rec, n);
    FUZZ_CHECK_EQ(line, columns[0] + u'\t' + columns[1] + u'\t' + columns[2] + u'\t' + u' '
                            + QString::number(n));
    FUZZ_CHECK_EQ(line.mid(line.lastIndexOf(u'\t') + 1), QStringLiteral(" ") + QString::number(n));
    FUZZ_CHECK_EQ(Cp932::byteLength(line),
                  20 + 1 + 4 + 1 + 34 + 1 + 1 + int(QString::number(n).size()));

    FUZZ_CHECK_EQ(kfExportLine(rec), columns[0] + u',' + columns[1] + u',' + columns[2]);

    // The KF.TXT line is appended after what the buffer already holds.
    const QByteArray prefix = QByteArrayLiteral("\x81\x40prefix");
    QByteArray out = prefix;
    appendTextLineRec(rec, out);
    FUZZ_CHECK_EQ(out.size(), prefix.size() + TextLineRecSize);
    FUZZ_CHECK(out.startsWith(prefix));
    const QByteArray txt = out.sliced(prefix.size());
    for (int i = 0; i < 3; ++i)
        FUZZ_CHECK_EQ(txt.sliced(Columns[i].offset, Columns[i].width), Cp932::encode(columns[i]));
    FUZZ_CHECK_EQ(txt.at(20), '\t');
    FUZZ_CHECK_EQ(txt.at(25), '\t');
    FUZZ_CHECK_EQ(txt.sliced(60, 101), QByteArray(101, '\0'));
    FUZZ_CHECK_EQ(txt.sliced(161), QByteArrayLiteral("\r\n"));

    // The column buffer is reused call after call: a long field fitted first
    // must leave nothing behind in a short one fitted next.
    QString scratch = QString(200, u'\x3042');
    for (int i = 0; i < 3; ++i) {
        fittedFieldInto(rec, Columns[i].field, Columns[i].width, scratch);
        FUZZ_CHECK_EQ(scratch, columns[i]);
    }

    FUZZ_CHECK(rec == before);
    return 0;
}
