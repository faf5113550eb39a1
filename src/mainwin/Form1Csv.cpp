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
    const std::optional<qint16> cards = s.file.count();
    if (!cards) {
        m_prompter.error(this, s.file.errorString(), u"CSV ファイルは書き出していません。"_s);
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
    // The import shows the first card it adds, in place of the one on screen.
    if (!mayReplaceCard())
        return;
    Session &s = m_session;
    const Prompter::FileChoice choice =
        m_prompter.chooseOpenFile(this, CsvInTitle, s.DataDir, CsvInFilters);
    if (choice.path.isEmpty())
        return;
    const QString shown = QDir::toNativeSeparators(choice.path);
    const QString notAdded = u"カードは取り込んでいません。"_s;

    CardCsvImport csv;
    {
        const WaitCursor wait;
        csv = readCardCsv(s.disk, choice.path, s.todayText());
    }
    if (!csv.ok()) {
        m_prompter.error(this, csv.errorString(), notAdded);
        return;
    }
    if (csv.cards.empty()) {
        m_prompter.warning(
            this,
            u"%1 には、馬名のある行がありません。取り込めるカードはありません。"_s.arg(shown));
        return;
    }
    if (const QString limit = csv.limitError(s.RecCount); !limit.isEmpty()) {
        m_prompter.error(this, limit, notAdded);
        return;
    }
    // Nothing is written before the user has seen what would be lost.
    if (m_prompter.ask(this, u"取り込み確認"_s, csv.summary(shown, s.RecCount),
                       Prompter::Answer::Yes)
        != Prompter::Answer::Yes)
        return;
    // A KF.DAT that another program deleted cannot be backed up: its cards,
    // still open here, are offered to be written back instead.
    if (offerWriteBack(u"カードは取り込んでいません。"_s))
        return;
    if (!backUpBefore(BackupCause::Import,
                      u"バックアップを作れないため、カードは取り込んでいません。"
                      "データファイルは元のままです。"_s))
        return;

    const int before = s.RecCount;
    CardAppend added;
    {
        const WaitCursor wait;
        added = appendCards(s, csv.cards);
    }
    emit cardsChanged();
    applyRecordCommandRule();
    // The new-card position now names a card: the boxes must not stay there
    // with their old text, or a save would write them over that card.
    // Unsaved edits are dropped, as by the sort. The first card added is
    // shown, which is not at the old new-card position when another program
    // added cards since the count was taken.
    if (s.RecCount != before) {
        s.CurRec = qint16(added.count > 0 ? added.first : before + 1);
        Hyoji();
    }
    if (!added.ok()) {
        m_prompter.error(this, added.errorString());
        return;
    }
    m_prompter.info(this, u"%1 枚のカードを取り込みました（%2 番から %3 番）。"_s.arg(added.count)
                              .arg(added.first)
                              .arg(added.first + added.count - 1));
}
