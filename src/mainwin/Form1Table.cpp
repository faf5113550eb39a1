// Form1's side of the card table, and the two commands that go from the card
// on show to its relatives: its progeny in the table, its sire's card.

#include "mainwin/Form1.h"

#include "records/Cp932.h"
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
