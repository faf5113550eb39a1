// The steps of scripts/check-csv-roundtrip, which puts a spreadsheet
// between the export and the import:
//
//   csv_roundtrip cards   <dir> <count> <seed>        KF.DAT of awkward and random cards
//   csv_roundtrip export  <dir> <file> utf8|cp932     the export, as the program writes it
//   csv_roundtrip import  <dir> <file>                the import into <dir>'s KF.DAT
//   csv_roundtrip compare <source dir> <imported dir> the named cards of the one are
//                                                     those of the other, byte for
//                                                     byte but the modification date
//   csv_roundtrip generate <dir> <count> <seed>       the generated KF.DAT, odd cards too
//   csv_roundtrip update  <dir> <file>                the import of <file> updating the
//                                                     cards of <dir>'s KF.DAT
//   csv_roundtrip differ  <before dir> <after dir> <field> <text> <n>...
//                                                     only cards n differ, each in the
//                                                     field (its text now <text> n) and
//                                                     the modification date
//
// Each step prints what it did; a failure prints why and exits with 1.

#include "CardCsvFixtures.h"
#include "common/Fixtures.h"
#include "common/GeneratedKfDat.h"
#include "export/CardCsv.h"
#include "export/CardCsvImport.h"
#include "records/Session.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

int fail(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return 1;
}

void say(const QString &text)
{
    std::printf("%s\n", qPrintable(text));
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True when a value of `rec` holds a CR with neither an LF nor the end of
// the value after it. Only older files hold such a CR (the password box
// stores CR LF, and a cut can leave a CR only at the very end); spreadsheets
// read it as a line break, which the import stores as CR LF.
bool hasInnerLoneCr(const HorseRec &rec)
{
    for (const FieldInfo &f : Fields) {
        QString text = rec.text(f.field);
        while (text.endsWith(u' '))
            text.chop(1);
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == u'\r' && text[i + 1] != u'\n')
                return true;
        }
    }
    return false;
}

int cards(const QString &dir, int count, quint32 seed)
{
    std::vector<HorseRec> all;
    for (const HorseRec &r : awkwardCards()) {
        if (!hasInnerLoneCr(r))
            all.push_back(r);
    }
    for (const HorseRec &r : randomCards(count, seed))
        all.push_back(r);
    all.insert(all.begin() + 1, card(QString(), QStringLiteral("blank")));
    writeRecords(dir, all);
    say(QStringLiteral("%1 cards (one of them blank-named) in %2/KF.DAT").arg(all.size()).arg(dir));
    return 0;
}

int exportCards(const QString &dir, const QString &path, const QString &encoding)
{
    LocalDisk disk;
    Session s(disk, dir);
    if (!s.DatOpen())
        return fail(s.errorString());
    CardCsvExport out(disk, path, s.file, s.RecCount,
                      encoding == QLatin1String("cp932") ? CsvEncoding::Cp932
                                                         : CsvEncoding::Utf8Bom);
    if (const Result written = out.write(); !written.ok())
        return fail(written.errorString());
    say(QStringLiteral("%1 cards exported to %2").arg(out.cards()).arg(path));
    return 0;
}

int importCards(const QString &dir, const QString &path)
{
    LocalDisk disk;
    Session s(disk, dir);
    if (!s.DatOpen())
        return fail(s.errorString());
    const ResultOf<CardCsvImport> in = readCardCsv(disk, path, s.todayText());
    if (!in.ok())
        return fail(in.errorString());
    // A value cut to its width is no failure by itself: a password cut
    // between CR and LF comes back with LF again and is cut the same way.
    // The comparison of the cards decides.
    const CardCsvPlan plan = appendPlan(*in, s.RecCount);
    say(cardCsvSummary(*in, plan, path));
    if (!in->unmappable.isEmpty() || !in->unknownColumns.isEmpty() || !in->blankRows.isEmpty())
        return fail(
            QStringLiteral("the file came back with lost characters, blank rows or other columns"));
    const ResultOf<CardCsvWritten> added = writeCardCsvPlan(s, plan);
    if (!added.ok())
        return fail(added.errorString());
    say(QStringLiteral("%1 cards imported into %2/KF.DAT").arg(added->appended).arg(dir));
    return 0;
}

int compare(const QString &sourceDir, const QString &importedDir)
{
    const QByteArray source = fileBytes(sourceDir + QStringLiteral("/KF.DAT"));
    const QByteArray back = fileBytes(importedDir + QStringLiteral("/KF.DAT"));
    std::vector<HorseRec> expected;
    for (int n = 1; qint64(n) * HorseRec::Size <= source.size(); ++n) {
        const HorseRec r = recordAt(source, n);
        if (!isBlankName(r.text(Field::HorseName)))
            expected.push_back(r);
    }
    if (back.size() != qsizetype(expected.size()) * HorseRec::Size)
        return fail(QStringLiteral("%1 cards expected, the imported file holds %2 bytes")
                        .arg(expected.size())
                        .arg(back.size()));
    int differ = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const HorseRec got = recordAt(back, int(i) + 1);
        if (got != withModDate(expected[i], got.text(Field::ModDate))) {
            ++differ;
            for (const FieldInfo &f : Fields) {
                if (f.field != Field::ModDate && got.bytes(f.field) != expected[i].bytes(f.field))
                    std::fprintf(stderr, "card %d, %s: expected \"%s\", got \"%s\"\n", int(i) + 1,
                                 f.name,
                                 expected[i].bytes(f.field).toByteArray().toHex().constData(),
                                 got.bytes(f.field).toByteArray().toHex().constData());
            }
        }
    }
    if (differ > 0)
        return fail(
            QStringLiteral("%1 of %2 cards came back changed").arg(differ).arg(expected.size()));
    say(QStringLiteral("all %1 cards came back byte for byte, but for the modification date")
            .arg(expected.size()));
    return 0;
}

int generate(const QString &dir, int count, quint32 seed)
{
    if (!generateKfDat(dir + QStringLiteral("/KF.DAT"), count, seed, CardMix::WithOddCards))
        return fail(QStringLiteral("cannot write %1/KF.DAT").arg(dir));
    say(QStringLiteral("%1 generated cards (odd ones among them) in %2/KF.DAT")
            .arg(count)
            .arg(dir));
    return 0;
}

int updateCards(const QString &dir, const QString &path)
{
    LocalDisk disk;
    Session s(disk, dir);
    if (!s.DatOpen())
        return fail(s.errorString());
    const ResultOf<CardCsvImport> in = readCardCsv(disk, path, s.todayText());
    if (!in.ok())
        return fail(in.errorString());
    // The spreadsheet sorted the rows by another column: the numbers are
    // out of order.
    int descents = 0;
    for (size_t i = 1; i < in->origins.size(); ++i)
        descents += in->origins[i].number < in->origins[i - 1].number;
    say(QStringLiteral("%1 of %2 rows come after a row of a higher number")
            .arg(descents)
            .arg(in->origins.size()));
    if (descents == 0)
        return fail(QStringLiteral("the rows are in the order of their numbers: not sorted"));
    const ResultOf<CardCsvPlan> plan = updatePlan(*in, s.file, s.todayText());
    if (!plan.ok())
        return fail(plan.errorString());
    say(cardCsvSummary(*in, *plan, path));
    if (!plan->appends.empty() || !plan->conflicts.isEmpty())
        return fail(QStringLiteral("rows of the exported cards were taken for new cards or "
                                   "conflicts"));
    const ResultOf<CardCsvWritten> written = writeCardCsvPlan(s, *plan);
    if (!written.ok())
        return fail(written.errorString());
    say(QStringLiteral("%1 cards updated in %2/KF.DAT, %3 left as they were")
            .arg(written->updated)
            .arg(dir)
            .arg(plan->unchanged));
    return 0;
}

int differ(const QString &beforeDir, const QString &afterDir, const QString &column,
           const QString &text, const QList<int> &numbers)
{
    const QByteArray before = fileBytes(beforeDir + QStringLiteral("/KF.DAT"));
    const QByteArray after = fileBytes(afterDir + QStringLiteral("/KF.DAT"));
    if (after.size() != before.size())
        return fail(
            QStringLiteral("KF.DAT was %1 bytes, is %2").arg(before.size()).arg(after.size()));
    Field edited = Field::HorseName;
    for (const FieldInfo &f : Fields) {
        if (cardCsvColumnName(f.field) == column)
            edited = f.field;
    }
    int changed = 0;
    for (int n = 1; qint64(n) * HorseRec::Size <= before.size(); ++n) {
        const HorseRec was = recordAt(before, n);
        const HorseRec now = recordAt(after, n);
        if (!numbers.contains(n)) {
            if (now != was)
                return fail(
                    QStringLiteral("card %1 changed, though its row was not edited").arg(n));
            continue;
        }
        HorseRec expected = was;
        expected.setText(edited, text + QLatin1Char(' ') + QString::number(n));
        if (now != withModDate(expected, now.text(Field::ModDate)) || now == was)
            return fail(QStringLiteral("card %1 is not the card as edited").arg(n));
        ++changed;
    }
    say(QStringLiteral("exactly the %1 edited cards differ, in %2 and the modification date; the "
                       "other %3 records are as they were, byte for byte")
            .arg(changed)
            .arg(column)
            .arg(before.size() / HorseRec::Size - changed));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments().mid(1);
    const QString verb = a.value(0);
    if (verb == QLatin1String("cards") && a.size() == 4)
        return cards(a[1], a[2].toInt(), a[3].toUInt());
    if (verb == QLatin1String("export") && a.size() == 4)
        return exportCards(a[1], a[2], a[3]);
    if (verb == QLatin1String("import") && a.size() == 3)
        return importCards(a[1], a[2]);
    if (verb == QLatin1String("compare") && a.size() == 3)
        return compare(a[1], a[2]);
    if (verb == QLatin1String("generate") && a.size() == 4)
        return generate(a[1], a[2].toInt(), a[3].toUInt());
    if (verb == QLatin1String("update") && a.size() == 3)
        return updateCards(a[1], a[2]);
    if (verb == QLatin1String("differ") && a.size() >= 6) {
        QList<int> numbers;
        for (const QString &n : a.mid(5))
            numbers << n.toInt();
        return differ(a[1], a[2], a[3], a[4], numbers);
    }
    return fail(QStringLiteral(
        "usage: csv_roundtrip cards DIR COUNT SEED | export DIR FILE utf8|cp932"
        " | import DIR FILE | compare SOURCE-DIR IMPORTED-DIR | generate DIR COUNT SEED"
        " | update DIR FILE | differ BEFORE-DIR AFTER-DIR COLUMN TEXT N..."));
}
