// The KF list and its two exports, and KF.TXT, from a small KF.DAT of
// arbitrary cards: the lines Form3 builds on load, the bytes of
// "KF登録馬.txt" and "KF登録馬.csv" made from them, and the all-cards export
// read from the same file.
//
// Input:
//   byte 0   number of cards, 0..4 (modulo 5)
//   byte 1   bit i: card i gets the KF mark in KfMark; bit 4 + i: card i
//            gets it at the start of Pass (listed too, by the search rules)
//   then     the cards, 544 bytes each (zeros where the input runs out);
//            the marks are written over them

#include "FuzzSupport.h"

#include "export/KfList.h"
#include "export/KfTxt.h"
#include "lists/ListLine.h"
#include "lists/ListLineSeams.h"
#include "records/Cp932.h"
#include "records/DataFile.h"

#include <vector>

namespace {

const QByteArray CrLf = QByteArrayLiteral("\r\n");

// The notice at the head of the CSV file, then its empty line.
QByteArray csvNotice()
{
    const char16_t *const lines[] = {
        u"注意!",
        u"このＣＳＶファイルを他のソフト等で読み込む時は",
        u"馬名と性齢との間のスペースを無くし、左詰にして下さい。",
        u"<例>  ネシドルリィー      ,牝５,Pako ----- ネシドルリィー,牝５,Pako",
        u"の様にして下さい。ご理解頂けましたら面倒ですが、手動で作業して頂き",
        u"ここまでを削除して上詰にして保存して下さい。",
    };
    QByteArray out;
    for (const char16_t *line : lines)
        out += Cp932::encode(QStringView(line)) + CrLf;
    return out + CrLf;
}

// Where the searched text of a card holds the KF mark, by the plain
// definition: the 20 searched fields joined.
bool hasMark(const HorseRec &rec)
{
    QString joined;
    for (Field f :
         {Field::HorseName, Field::OwnerName, Field::EMail,     Field::Url,     Field::SexAge,
          Field::Sire,      Field::DamSire,   Field::RunStyle,  Field::Code,    Field::Jockey,
          Field::Platform,  Field::Pass,      Field::RegDate,   Field::ModDate, Field::Equipment,
          Field::Comment3a, Field::Comment3b, Field::Comment3c, Field::OwnerNo, Field::KfMark})
        joined += rec.text(f);
    return joined.contains(QStringView(KfFilterText));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const int cards = in.byte() % 5;
    const uint8_t marks = in.byte();
    std::vector<HorseRec> recs;
    QByteArray dat;
    for (int i = 0; i < cards; ++i) {
        HorseRec rec = in.record();
        if (marks & (1 << i))
            rec.setText(Field::KfMark, KfFilterText);
        if (marks & (16 << i))
            rec.setText(Field::Pass, QString::fromUtf16(KfFilterText) + rec.text(Field::Pass));
        recs.push_back(rec);
        dat.append(rec.data(), HorseRec::Size);
    }
    fuzz::freshScratchFile(QStringLiteral("KF.DAT"), dat);
    LocalDisk disk;
    DataFile df(disk);
    FUZZ_CHECK(df.open(fuzz::scratchDir()));
    FUZZ_CHECK_EQ(qint64(df.count().value_or(-1)), qint64(cards));

    // The KF list: parallel lines of exactly the marked cards, in record order.
    HorseRec working;
    KfList list;
    FUZZ_CHECK(kfListLines(df, cards, KfFilterText, working, list));
    QStringList wantLines;
    QStringList wantExport;
    std::vector<int> listed;
    for (int i = 0; i < cards; ++i) {
        const HorseRec &rec = recs[size_t(i)];
        if (marks & (1 << i))
            FUZZ_CHECK(hasMark(rec));
        if (hasMark(rec)) {
            wantLines << listLine(rec, i + 1);
            wantExport << kfExportLine(rec);
            listed.push_back(i);
        }
    }
    FUZZ_CHECK_EQ(list.lines, wantLines);
    FUZZ_CHECK_EQ(list.exportLines, wantExport);

    // "KF登録馬.txt": each list line and CR LF. A line takes 20 + 4 + 34 bytes
    // of columns, three tabs, the blank and the digits, whatever the card
    // held; its columns are the bytes KF.TXT holds for the same card.
    const QByteArray txt = kfListTxtBytes(list.lines);
    QByteArray wantTxt;
    for (const QString &line : list.lines)
        wantTxt += Cp932::encode(line) + CrLf;
    FUZZ_CHECK_EQ(txt, wantTxt);
    qsizetype at = 0;
    for (int i : listed) {
        const QByteArray number = " " + QByteArray::number(i + 1);
        const qsizetype length = 20 + 1 + 4 + 1 + 34 + 1 + number.size();
        FUZZ_CHECK(at + length + 2 <= txt.size());
        const QByteArray line = txt.sliced(at, length);
        QByteArray rec;
        appendTextLineRec(recs[size_t(i)], rec);
        FUZZ_CHECK_EQ(line.first(60), rec.first(60));
        FUZZ_CHECK_EQ(line.sliced(60), "\t" + number);
        FUZZ_CHECK_EQ(txt.sliced(at + length, 2), CrLf);
        at += length + 2;
    }
    FUZZ_CHECK_EQ(at, txt.size());

    // "KF登録馬.csv": the notice, then each export line (60 bytes: the same
    // columns with commas) and CR LF.
    const QByteArray csv = kfListCsvBytes(list.lines, list.exportLines);
    const QByteArray notice = csvNotice();
    FUZZ_CHECK(csv.startsWith(notice));
    FUZZ_CHECK_EQ(csv.size(), notice.size() + qsizetype(listed.size()) * 62);
    at = notice.size();
    for (int i : listed) {
        const QByteArray line = csv.sliced(at, 60);
        FUZZ_CHECK_EQ(line, Cp932::encode(kfExportLine(recs[size_t(i)])));
        const QByteArray txtLine = kfListTxtBytes({listLine(recs[size_t(i)], i + 1)});
        FUZZ_CHECK_EQ(line.first(20), txtLine.first(20));
        FUZZ_CHECK_EQ(line.at(20), ',');
        FUZZ_CHECK_EQ(line.sliced(21, 4), txtLine.sliced(21, 4));
        FUZZ_CHECK_EQ(line.at(25), ',');
        FUZZ_CHECK_EQ(line.sliced(26, 34), txtLine.sliced(26, 34));
        FUZZ_CHECK_EQ(csv.sliced(at + 60, 2), CrLf);
        at += 62;
    }
    // The line count comes from List1: an entry missing from List2 is an
    // empty line.
    FUZZ_CHECK_EQ(kfListCsvBytes(list.lines, {}), notice + CrLf.repeated(list.lines.size()));

    // Every card's list line, the unmarked ones too.
    QStringList all;
    FUZZ_CHECK(allListLines(df, cards, working, all));
    QStringList wantAll;
    for (int i = 0; i < cards; ++i)
        wantAll << listLine(recs[size_t(i)], i + 1);
    FUZZ_CHECK_EQ(all, wantAll);

    // KF.TXT: one 163-byte line per card, each as appendTextLineRec makes it.
    HorseRec last;
    KfTxtExport report(disk, fuzz::scratchDir(), df, cards, last);
    const QByteArray kfTxt = *report.bytes();
    QByteArray wantKfTxt;
    for (const HorseRec &rec : recs)
        appendTextLineRec(rec, wantKfTxt);
    FUZZ_CHECK_EQ(kfTxt, wantKfTxt);
    FUZZ_CHECK_EQ(kfTxt.size(), qsizetype(cards) * TextLineRecSize);
    FUZZ_CHECK(report.unreadRecords().isEmpty());
    if (cards > 0)
        FUZZ_CHECK(last == recs.back());
    else
        FUZZ_CHECK(last == HorseRec());
    return 0;
}
