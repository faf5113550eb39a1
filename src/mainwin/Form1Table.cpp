// Form1's side of the card table, and the two commands that go from the card
// on show to its relatives: its progeny in the table, its sire's card.

#include "mainwin/Form1.h"

#include "records/Cp932.h"
#include "tablewin/TablePrint.h"
#include "tablewin/frmTable.h"
#include "widgets/Prompter.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>

using namespace Qt::StringLiterals;

void Form1::createTableCommands()
{
    // Beside the designed lists, before the KF commands.
    QAction *dmy7 = M_Hyoji->findChild<QAction *>(u"M_Dmy7"_s, Qt::FindDirectChildrenOnly);
    auto add = [&](const QString &name, const QString &caption) {
        auto *a = new QAction(caption, M_Hyoji);
        a->setObjectName(name);
        M_Hyoji->insertAction(dmy7, a);
        return a;
    };
    M_Itiranhyo = add(u"M_Itiranhyo"_s, u"カード一覧表(&L)"_s);
    M_Itiranhyo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    M_Sanku = add(u"M_Sanku"_s, u"産駒(&S)"_s);
    M_TitiCard = add(u"M_TitiCard"_s, u"父のカード(&P)"_s);
    connect(M_Itiranhyo, &QAction::triggered, this, &Form1::M_Itiranhyo_Click);
    connect(M_Sanku, &QAction::triggered, this, &Form1::M_Sanku_Click);
    connect(M_TitiCard, &QAction::triggered, this, &Form1::M_TitiCard_Click);

    // The card on show on paper or as a PDF, in the File menu by the exports.
    QAction *dmy1 = M_File->findChild<QAction *>(u"M_Dmy1"_s, Qt::FindDirectChildrenOnly);
    M_Insatu = new QAction(u"カードを印刷(&P)…"_s, M_File);
    M_Insatu->setObjectName(u"M_Insatu"_s);
    M_Insatu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    M_File->insertAction(dmy1, M_Insatu);
    M_CardPdf = new QAction(u"カードを PDF に書き出す(&D)…"_s, M_File);
    M_CardPdf->setObjectName(u"M_CardPdf"_s);
    M_File->insertAction(dmy1, M_CardPdf);
    connect(M_Insatu, &QAction::triggered, this,
            [this] { printWithPreview(this, cardPrintJob()); });
    connect(M_CardPdf, &QAction::triggered, this, [this] {
        const QString name = withoutPadding(Text1->text()).toString();
        exportPdf(this, m_prompter, m_session.disk,
                  m_session.DataDir + (name.isEmpty() ? u"カード"_s : name) + u".pdf"_s,
                  cardPrintJob());
    });
    // The table follows every command that writes KF.DAT.
    connect(this, &Form1::cardsChanged, this, [this] {
        if (m_table)
            m_table->reload();
    });
}

frmTable *Form1::tableWindow()
{
    if (m_table)
        return m_table;
    m_table = new frmTable(m_session, m_prompter);
    connect(m_table, &frmTable::cardChosen, this, &Form1::openListedCard);
    // No parent, as the list windows: it goes with this window by hand.
    frmTable *w = m_table;
    connect(this, &QObject::destroyed, w, [w] { delete w; });
    w->reload();
    return w;
}

void Form1::M_Itiranhyo_Click()
{
    tableWindow()->bringForward();
}

void Form1::M_Sanku_Click()
{
    const QString name = withoutPadding(Text1->text()).toString();
    if (name.isEmpty()) {
        m_prompter.info(this, u"馬名のないカードの産駒は探せません。"_s);
        return;
    }
    frmTable *w = tableWindow();
    w->showProgeny(name);
    w->bringForward();
}

void Form1::M_TitiCard_Click()
{
    const QString sire = withoutPadding(Combo6->currentText()).toString();
    if (sire.isEmpty()) {
        m_prompter.info(this, u"このカードには父の名前がありません。"_s);
        return;
    }
    // The first card of that name, trailing blanks apart; the name as the
    // code page stores it, so that 〜 typed on Linux finds its stored form.
    const QByteArray wanted = Cp932::encode(sire);
    int found = 0;
    const bool read =
        m_session.file.forEach(1, m_session.RecCount, [&](int n, const HorseRec &rec) {
            QByteArrayView name = rec.textBytes(Field::HorseName);
            while (!name.isEmpty() && name.back() == ' ')
                name.chop(1);
            if (name == wanted) {
                found = n;
                return false;
            }
            return true;
        });
    if (!read) {
        m_prompter.error(this, m_session.file.errorString(),
                         u"カードを読み込めないため、父のカードを探せませんでした。"_s);
        return;
    }
    if (found == 0) {
        m_prompter.info(this, u"父「%1」のカードはありません。"_s.arg(sire));
        return;
    }
    if (!mayReplaceCard())
        return;
    m_session.CurRec = qint16(found);
    Hyoji();
}

PrintJob Form1::cardPrintJob() const
{
    // The card as it is on show, edits not saved included, in the order of
    // the two views; the parts of one entry on one line.
    struct Line
    {
        const char16_t *caption;
        std::vector<Field> fields;
        const char16_t *format; // %1, %2... for the fields; null: joined by "・"
    };
    const Line lines[] = {
        {u"馬名", {Field::HorseName}, nullptr},
        {u"性齢", {Field::SexAge}, nullptr},
        {u"父", {Field::Sire}, nullptr},
        {u"母（父）", {Field::DamSire}, nullptr},
        {u"脚質", {Field::RunStyle}, nullptr},
        {u"騎手", {Field::Jockey}, nullptr},
        {u"馬体重", {Field::BodyWeight}, nullptr},
        {u"生産", {Field::Platform}, nullptr},
        {u"戦績", {Field::ResultA, Field::ResultB}, u"%1 / %2"},
        {u"コード", {Field::Code}, nullptr},
        {u"装着品", {Field::Equipment}, nullptr},
        {u"パス", {Field::Pass}, nullptr},
        {u"入厩許可週", {Field::AdmitAge, Field::AdmitMonth, Field::AdmitWeek}, u"%1歳 %2月 %3週"},
        {u"入厩馬体重", {Field::AdmitWeight}, nullptr},
        {u"売却価格", {Field::SalePrice}, nullptr},
        {u"当歳コメント", {Field::Comment0}, nullptr},
        {u"二歳コメント", {Field::Comment2a, Field::Comment2b, Field::Comment2c}, nullptr},
        {u"三歳コメント",
         {Field::Comment3a, Field::Comment3b, Field::Comment3c, Field::Comment3d, Field::Comment3e,
          Field::Comment3f, Field::Comment3g},
         nullptr},
        {u"馬主名", {Field::OwnerName}, nullptr},
        {u"馬主NO", {Field::OwnerNo}, nullptr},
        {u"E-Mail", {Field::EMail}, nullptr},
        {u"URL", {Field::Url}, nullptr},
        {u"登録日", {Field::RegDate}, nullptr},
        {u"修正日", {Field::ModDate}, nullptr},
        {u"ＫＦ", {Field::KfMark}, nullptr},
    };
    QStringList captions, values;
    for (const Line &line : lines) {
        QStringList parts;
        for (Field f : line.fields) {
            QString text = withoutPadding(fieldShownText(f)).toString();
            text.replace(u'\n', u' ');
            parts << text;
        }
        QString value;
        if (line.format) {
            if (!parts.join(QString()).isEmpty()) {
                value = QString::fromUtf16(line.format);
                for (const QString &part : parts)
                    value = value.arg(part);
            }
        } else {
            parts.removeAll(QString());
            value = parts.join(u"・"_s);
        }
        captions << QString::fromUtf16(line.caption);
        values << value;
    }
    PrintJob job;
    const QString name = withoutPadding(Text1->text()).toString();
    job.title = name.isEmpty() ? u"カード"_s : u"カード　"_s + name;
    job.date = m_session.today().toString(u"yyyy/MM/dd"_s);
    job.landscape = false;
    PrintTable table;
    table.headers = {u"項目"_s, u"内容"_s};
    table.right = {false, false};
    table.rows = int(captions.size());
    table.cell = [captions, values](int row, int c) {
        return c == 0 ? captions[row] : values[row];
    };
    job.tables.push_back(std::move(table));
    return job;
}
