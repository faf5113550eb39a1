/*
 * Puts one generated card file through the export, import, sort and save operations in a fixed
 * order and leaves each result in one folder. Run::go refuses a folder that holds anything, writes
 * the generated bytes twice, and opens one Session that the exports, the sort and the saves share,
 * while each import opens a Session of its own. The order matters: the exports read KF.DAT before
 * the sort rewrites it, and the imports read the CSVs the exports wrote. A step that fails stores
 * its reason in m_run and returns false, and go then returns the result as it stands.
 */
#include "CrossCheck.h"

#include "common/GeneratedKfDat.h"
#include "export/CardCsv.h"
#include "export/CardCsvImport.h"
#include "export/KfList.h"
#include "export/KfTxt.h"
#include "records/DataFile.h"
#include "records/DataSort.h"
#include "records/Session.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <vector>

namespace {

// Every date the program writes comes from the session: the day is pinned,
// and so is the clock that would name a backup.
void pinClock(Session &s)
{
    s.today = [] { return CrossCheckDay; };
    s.now = [] { return QDateTime(CrossCheckDay, QTime(12, 0), Qt::UTC); };
}

// True only when the open, the whole write and the flush succeed; a short write fails the size
// comparison. The flush is asked for here because an error met while the destructor closes the
// file would go unseen.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size()
           && f.flush();
}

// A copy of the open data file's records, read through the data file
// itself: on Windows its lock keeps every other handle from reading it.
bool copyRecords(DataFile &file, int count, const QString &path)
{
    // A negative count is clamped to 0, as converting it to size_t would ask for a huge vector.
    // With no records the read is skipped and an empty file is written.
    std::vector<HorseRec> recs(size_t(std::max(count, 0)));
    if (count > 0 && !file.readBlock(1, count, recs.data()))
        return false;
    QByteArray bytes;
    bytes.reserve(qsizetype(count) * HorseRec::Size);
    for (const HorseRec &r : recs)
        bytes.append(r.data(), HorseRec::Size);
    return writeBytes(path, bytes);
}

// The first card whose name would change if it were shown and saved again
// (NEC-selected codes, odd bytes, a lone lead byte), else the middle one.
int oddlyStoredCard(Session &s)
{
    // Records are numbered from 1, so 0 can mean that none was found.
    int found = 0;
    s.file.forEach(1, s.RecCount, [&found](int n, const HorseRec &rec) {
        HorseRec again = rec;
        again.setText(Field::HorseName, rec.text(Field::HorseName));
        if (again.bytes(Field::HorseName) == rec.bytes(Field::HorseName))
            return true;
        found = n;
        return false;
    });
    // Rounded up so that a single card gives record 1: 5 cards give 3, 4 give 2.
    return found ? found : (s.RecCount + 1) / 2;
}

// What the main window's save does once its boxes hold the card: every
// field but the dates stored again from the text shown, then what was
// typed; the registration date as shown, or today's for a new card; the
// modification date today's; the count taken again before the write, the
// record written and flushed, the count taken again.
bool saveCard(Session &s, int n, const std::vector<std::pair<Field, QString>> &typed,
              QString &error)
{
    // A number past RecCount means a new card: nothing is read and `shown` stays an empty record,
    // whose empty registration date leads to today's being stored below.
    HorseRec shown;
    if (n <= s.RecCount && !s.file.read(n, shown)) {
        error = s.file.errorString();
        return false;
    }
    // A reference, so the session's own current record is what gets filled and then written.
    HorseRec &rec = s.Rec;
    rec = shown;
    // Storing a field from its own text can change its bytes even when nobody typed in it, and
    // that is the effect wanted here. The dates are left out because they are set separately
    // below.
    for (const FieldInfo &f : Fields) {
        if (f.field != Field::RegDate && f.field != Field::ModDate)
            rec.setText(f.field, shown.text(f.field));
    }
    // Has to follow the loop above, which would otherwise put the old text back over what was
    // typed.
    for (const auto &[field, text] : typed)
        rec.setText(field, text);
    const QString registered = shown.text(Field::RegDate);
    rec.setText(Field::RegDate, registered.isEmpty() ? s.todayText() : registered);
    rec.setText(Field::ModDate, s.todayText());
    // The record number is narrowed to 16 bits, so n must not exceed 32767, which is also
    // CrossCheckCards.
    s.CurRec = qint16(n);
    if (!s.recount()) {
        error = s.errorString();
        return false;
    }
    if (!s.file.write(s.CurRec, rec) || !s.file.sync()) {
        error = s.file.errorString();
        return false;
    }
    if (!s.recount()) {
        error = s.errorString();
        return false;
    }
    return true;
}

// One run over one folder. m_dir is absolute and ends in a slash, so file names are simply
// appended. generate must come first: it fills m_generated, from which importInto cuts its
// starting files even though KF.DAT itself has been opened by then.
class Run
{
public:
    explicit Run(const QString &dir) : m_dir(QDir(dir).absolutePath() + u'/') {}

    CrossCheckRun go();

private:
    // Returns false so that a step can report and leave in one statement. A second call would
    // replace the first reason, so callers stop at the first failure.
    bool fail(const QString &step, const QString &reason)
    {
        m_run.error = step + QStringLiteral(": ") + reason;
        return false;
    }
    // KF.DAT is reported twice, by generate and again after the saves; the check keeps it listed
    // once, at its first place.
    void wrote(const QString &name)
    {
        if (!m_run.files.contains(name))
            m_run.files << name;
    }

    bool generate();
    bool exports(Session &s);
    bool importInto(const QString &csvName, const QString &target);
    bool sortAndSave(Session &s);

    LocalDisk m_disk;
    QString m_dir;
    QByteArray m_generated;
    CrossCheckRun m_run;
};

bool Run::generate()
{
    m_generated = generatedKfDat(CrossCheckCards, CrossCheckSeed, CardMix::WithOddCards);
    for (const QString &name :
         {QString::fromUtf16(CrossCheckFiles::Generated), DataFile::FileName}) {
        if (!writeBytes(m_dir + name, m_generated))
            return fail(QStringLiteral("generate"), QDir::toNativeSeparators(m_dir + name));
        wrote(name);
    }
    return true;
}

bool Run::exports(Session &s)
{
    if (const Result r = KfTxtExport(s).write(); !r.ok())
        return fail(QStringLiteral("KF.TXT"), r.errorString());
    wrote(QString::fromLatin1(KfTxtName));

    KfList list;
    if (!kfListLines(s, KfFilterText, list))
        return fail(QStringLiteral("KF list"), s.file.errorString());
    m_run.kfListed = int(list.lines.size());
    if (const Result r = KfListTxtExport(s.disk, s.DataDir, list.lines).write(); !r.ok())
        return fail(QStringLiteral("KF list text"), r.errorString());
    wrote(QString::fromUtf16(KfListTxtName));
    if (const Result r = KfListCsvExport(s.disk, s.DataDir, list.lines, list.exportLines).write();
        !r.ok())
        return fail(QStringLiteral("KF list CSV"), r.errorString());
    wrote(QString::fromUtf16(KfListCsvName));

    const std::pair<QString, CsvEncoding> csvs[] = {
        {QString::fromUtf16(CardCsvName), CsvEncoding::Utf8Bom},
        {QString::fromUtf16(CrossCheckFiles::CsvCp932), CsvEncoding::Cp932},
    };
    for (const auto &[name, encoding] : csvs) {
        CardCsvExport csv(s.disk, m_dir + name, s.file, s.RecCount, encoding);
        if (const Result r = csv.write(); !r.ok())
            return fail(QStringLiteral("card CSV"), r.errorString());
        // A count of 0 means no CSV has been counted yet, so the first pass only stores its number
        // and the second must match it: 30000 rows followed by 29999 ends the run.
        if (m_run.csvCards != 0 && csv.cards() != m_run.csvCards)
            return fail(QStringLiteral("card CSV"),
                        QStringLiteral("%1 rows in one encoding, %2 in the other")
                            .arg(m_run.csvCards)
                            .arg(csv.cards()));
        m_run.csvCards = csv.cards();
        wrote(name);
    }
    return true;
}

// The import into a folder of its own whose KF.DAT is the generated file's
// first records, as many as leave room for the CSV's cards.
bool Run::importInto(const QString &csvName, const QString &target)
{
    const QString step = QStringLiteral("import of ") + csvName;
    const ResultOf<CardCsvImport> read =
        readCardCsv(m_disk, m_dir + csvName, QString::fromUtf16(CrossCheckDayText));
    if (!read.ok())
        return fail(step, read.errorString());
    const int adding = int(read->cards.size());
    // With 30000 cards in the CSV, 2767 generated records are kept and the import brings the file
    // to 32767.
    const int kept = CrossCheckCards - adding;
    if (adding == 0 || kept < 0)
        return fail(step, QStringLiteral("%1 cards read").arg(adding));
    const QString folder = QFileInfo(m_dir + target).absolutePath();
    // The target lies in a subfolder, which has to exist before the file can be opened for
    // writing.
    if (!QDir().mkpath(folder)
        || !writeBytes(m_dir + target, m_generated.left(qsizetype(kept) * HorseRec::Size)))
        return fail(step, QDir::toNativeSeparators(m_dir + target));

    Session t(m_disk, folder);
    pinClock(t);
    if (!t.DatOpen())
        return fail(step, t.errorString());
    // The plan needs the record count, which t has only once DatOpen has succeeded.
    const ResultOf<CardCsvWritten> added = writeCardCsvPlan(t, appendPlan(*read, t.RecCount));
    if (!added.ok())
        return fail(step, added.errorString());
    // For 30000 cards added after 2767 kept ones, the first must be record 2768 and the count must
    // end at 32767.
    if (added->first != kept + 1 || added->appended != adding || t.RecCount != CrossCheckCards)
        return fail(step, QStringLiteral("cards %1 to %2 added, %3 in the file")
                              .arg(added->first)
                              .arg(added->first + added->appended - 1)
                              .arg(t.RecCount));
    // Both CSVs come from the same cards, so the second import must add as many as the first; 0
    // marks the first import.
    if (m_run.imported != 0 && adding != m_run.imported)
        return fail(
            step,
            QStringLiteral("%1 cards, %2 from the other CSV").arg(adding).arg(m_run.imported));
    m_run.imported = adding;
    wrote(target);
    return true;
}

bool Run::sortAndSave(Session &s)
{
    DataSorter sorter(s);
    if (!sorter.run())
        return fail(QStringLiteral("sort"), sorter.errorString());
    m_run.sorted = s.RecCount;
    const QString sortedName = QString::fromUtf16(CrossCheckFiles::Sorted);
    // Copied before the saves below, which change KF.DAT again.
    if (!copyRecords(s.file, s.RecCount, m_dir + sortedName))
        return fail(QStringLiteral("sort"), QDir::toNativeSeparators(m_dir + sortedName));
    wrote(sortedName);

    QString error;
    // Chosen after the sort, because sorting moves cards and a record number found earlier would
    // point at another one.
    m_run.edited = oddlyStoredCard(s);
    // 髙, ⅰ and 纊 each have two codes in code page 932, so the bytes written show which one the
    // conversion picks. The comma and quotes are ordinary characters in a card, though special in
    // a CSV.
    if (!saveCard(s, m_run.edited,
                  {{Field::OwnerName, QStringLiteral("髙橋 一郎")},
                   {Field::Comment0, QStringLiteral("①ⅰ纊～")},
                   {Field::Comment2a, QStringLiteral("ｶﾅ,\"x\"")}},
                  error))
        return fail(QStringLiteral("save of the edited card"), error);
    // One past the count, which saveCard takes as a new card.
    m_run.added = s.RecCount + 1;
    if (!saveCard(s, m_run.added,
                  {{Field::HorseName, QStringLiteral("ケルファ新馬")},
                   {Field::SexAge, QStringLiteral("牡２")},
                   {Field::KfMark, QString::fromUtf16(KfFilterText)}},
                  error))
        return fail(QStringLiteral("save of the new card"), error);
    wrote(DataFile::FileName);
    return true;
}

CrossCheckRun Run::go()
{
    QDir dir(m_dir);
    if (!dir.exists() && !QDir().mkpath(m_dir)) {
        fail(QStringLiteral("folder"), QDir::toNativeSeparators(m_dir));
        return m_run;
    }
    // Hidden and system entries are asked for by name, since a plain listing would pass over them
    // and call the folder empty.
    if (!dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        fail(QStringLiteral("folder"),
             QDir::toNativeSeparators(m_dir) + QStringLiteral(" is not empty"));
        return m_run;
    }
    if (!generate())
        return m_run;
    {
        Session s(m_disk, m_dir);
        pinClock(s);
        if (!s.DatOpen()) {
            fail(QStringLiteral("open"), s.errorString());
            return m_run;
        }
        if (!exports(s))
            return m_run;
        for (const auto &[csv, target] :
             {std::pair{QString::fromUtf16(CardCsvName),
                        QString::fromUtf16(CrossCheckFiles::ImportUtf8)},
              std::pair{QString::fromUtf16(CrossCheckFiles::CsvCp932),
                        QString::fromUtf16(CrossCheckFiles::ImportCp932)}}) {
            if (!importInto(csv, target))
                return m_run;
        }
        if (!sortAndSave(s))
            return m_run;
    }
    return m_run;
}

} // namespace

CrossCheckRun runCrossCheck(const QString &dir)
{
    return Run(dir).go();
}
