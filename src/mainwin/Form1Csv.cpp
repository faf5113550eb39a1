// Form1's side of the spreadsheet CSV: every card out to one, and cards in
// from one.

#include "mainwin/Form1.h"

#include "export/CardCsv.h"
#include "export/CardCsvImport.h"
#include "records/Backups.h"
#include "widgets/ExportRun.h"
#include "widgets/Prompter.h"
#include "widgets/WaitCursor.h"

#include <QAction>
#include <QDir>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString CsvOutTitle = u"表計算用 CSV に書き出す"_s;
const QString CsvInTitle = u"CSV から取り込む"_s;

// The save dialog's file types, in the order of CsvEncoding.
const QStringList CsvOutFilters{
    u"CSV UTF-8 BOM 付き・LibreOffice や Excel 用 (*.csv)"_s,
    u"CSV Shift-JIS・古い Excel 用 (*.csv)"_s,
};

const QStringList CsvInFilters{
    u"CSV ファイル (*.csv *.CSV)"_s,
    u"すべてのファイル (*)"_s,
};

const QString NotImported = u"カードは取り込んでいません。"_s;

// How a file that carries the export's record numbers is taken in: by
// updating the cards it came from (the default), or every row as a new
// card. Nullopt: cancelled.
std::optional<bool> askUpdate(Prompter &prompter, QWidget *parent, const QString &shown)
{
    const int chosen = prompter.choose(
        parent, u"取り込み方法"_s,
        u"%1 には「番号」の列があります。表計算用 CSV に書き出したファイルのようです。\n\n"
        "更新: 書き出したときのカードを、このファイルの値で更新します。番号のない行と、"
        "そのカードがもうない行は、新しいカードとして追加します。カードは削除しません。\n"
        "追加: すべての行を、新しいカードとして最後に追加します。\n\n"
        "どちらで取り込みますか？"_s.arg(shown),
        {u"更新(&U)"_s, u"追加(&A)"_s, u"キャンセル"_s}, 0, 2);
    if (chosen != 0 && chosen != 1)
        return std::nullopt;
    return chosen == 0;
}

// The card to show after the import: the first card it replaced, else the
// first it added.
int firstWritten(const CardCsvPlan &plan, const CardCsvWritten &written)
{
    if (plan.updates.empty())
        return written.first;
    int first = plan.updates.front().number;
    for (const CardCsvPlan::Change &c : plan.updates)
        first = std::min(first, c.number);
    return first;
}

QString importedText(const CardCsvPlan &plan, const CardCsvWritten &w)
{
    const QString added = u"%1 枚のカードを取り込みました（%2 番から %3 番）。"_s.arg(w.appended)
                              .arg(w.first)
                              .arg(w.first + w.appended - 1);
    if (!plan.update)
        return added;
    QString text = u"%1 枚のカードを更新しました。"_s.arg(w.updated);
    if (w.appended > 0)
        text += u"\n"_s + added;
    if (!plan.conflicts.isEmpty())
        text += u"\n書き出した後にカードが変わったか動いたため、%1 行は取り込んでいません。"_s.arg(
            plan.conflicts.size());
    return text;
}

} // namespace

void Form1::connectCsvCommands()
{
    connect(M_CsvOut, &QAction::triggered, this, &Form1::M_CsvOut_Click);
    connect(M_CsvIn, &QAction::triggered, this, &Form1::M_CsvIn_Click);
}

void Form1::M_CsvOut_Click()
{
    Session &s = m_session;
    const Prompter::FileChoice choice = m_prompter.chooseSaveFile(
        this, CsvOutTitle, s.DataDir + QString::fromUtf16(CardCsvName), CsvOutFilters);
    if (choice.path.isEmpty())
        return;
    const CsvEncoding encoding = choice.filter == 1 ? CsvEncoding::Cp932 : CsvEncoding::Utf8Bom;

    // The cards as stored go out; edits on screen that are not saved do not.
    // The count is taken again: every card the file holds now goes out,
    // those another program added since the count was taken too.
    const ResultOf<qint16> cards = s.file.count();
    if (!cards.ok()) {
        m_prompter.error(this, cards.errorString(), u"CSV ファイルは書き出していません。"_s);
        return;
    }
    CardCsvExport exported(s.disk, choice.path, s.file, *cards, encoding);
    if (!runExport(this, m_prompter, exported))
        return;
    m_prompter.info(this, u"%1 枚のカードを %2 に書き出しました。"_s.arg(exported.cards())
                              .arg(QDir::toNativeSeparators(choice.path)));
}

void Form1::M_CsvIn_Click()
{
    // The import shows the first card it writes, in place of the one on screen.
    if (!mayReplaceCard())
        return;
    Session &s = m_session;
    const Prompter::FileChoice choice =
        m_prompter.chooseOpenFile(this, CsvInTitle, s.DataDir, CsvInFilters);
    if (choice.path.isEmpty())
        return;
    const QString shown = QDir::toNativeSeparators(choice.path);
    const ResultOf<CardCsvImport> csv = [&] {
        const WaitCursor wait;
        return readCardCsv(s.disk, choice.path, s.todayText());
    }();
    if (!csv.ok())
        return m_prompter.error(this, csv.errorString(), NotImported);
    if (csv->cards.empty())
        return m_prompter.warning(
            this,
            u"%1 には、馬名のある行がありません。取り込めるカードはありません。"_s.arg(shown));

    const std::optional<bool> update =
        csv->numbered ? askUpdate(m_prompter, this, shown) : std::optional<bool>(false);
    if (!update)
        return;
    const ResultOf<CardCsvPlan> plan = [&] {
        // An update reads every card.
        const WaitCursor wait;
        return *update ? updatePlan(*csv, s.file, s.todayText())
                       : ResultOf<CardCsvPlan>(appendPlan(*csv, s.RecCount));
    }();
    if (!plan.ok())
        return m_prompter.error(this, plan.errorString(), NotImported);
    if (const QString limit = plan->limitError(); !limit.isEmpty())
        return m_prompter.error(this, limit, NotImported);
    const QString summary = cardCsvSummary(*csv, *plan, shown);
    if (plan->writesNothing())
        return m_prompter.info(
            this, Prompter::paragraphs(summary, u"書き込むカードがないため、データファイルは"
                                                "そのままです。"_s));
    // Nothing is written before the user has seen what would be lost.
    if (m_prompter.ask(this, u"取り込み確認"_s,
                       Prompter::paragraphs(summary, u"取り込みますか？"_s), Prompter::Answer::Yes)
        != Prompter::Answer::Yes)
        return;
    // A KF.DAT that another program deleted cannot be backed up: its cards,
    // still open here, are offered to be written back instead.
    if (offerWriteBack(NotImported))
        return;
    if (!backUpBefore(BackupCause::Import,
                      u"バックアップを作れないため、カードは取り込んでいません。"
                      "データファイルは元のままです。"_s))
        return;

    const ResultOf<CardCsvWritten> written = [&] {
        const WaitCursor wait;
        return writeCardCsvPlan(s, *plan);
    }();
    emit cardsChanged();
    applyRecordCommandRule();
    // The boxes must not stay with their old text over a card that was
    // replaced, or at the new-card position that a new card now takes: a
    // save would write them over it. Unsaved edits are dropped, as by the
    // sort.
    if (written.ok())
        s.CurRec = qint16(firstWritten(*plan, *written));
    else if (s.CurRec > s.RecCount + 1)
        s.CurRec = qint16(s.RecCount + 1);
    Hyoji();
    if (!written.ok())
        return m_prompter.error(this, written.errorString());
    m_prompter.info(this, importedText(*plan, *written));
}
