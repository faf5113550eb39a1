// Form1's side of the list windows and the all-cards text export.

#include "mainwin/Form1.h"

#include "export/KfTxt.h"
#include "listwindows/Form2.h"
#include "listwindows/Form3.h"
#include "listwindows/Form5.h"
#include "widgets/ExportRun.h"
#include "widgets/Prompter.h"

#include <QAction>

#include <algorithm>

using namespace Qt::StringLiterals;

void Form1::connectListCommands()
{
    connect(M_Hyoitiran, &QAction::triggered, this, &Form1::itiranhyoji1);
    connect(M_Kensaku, &QAction::triggered, this, &Form1::M_Kensaku_Click);
    connect(M_Kf, &QAction::triggered, this, &Form1::M_Kf_Click);
    connect(M_kakidasi, &QAction::triggered, this, &Form1::M_kakidasi_Click);
}

template <typename Window>
Window *Form1::listWindow(QPointer<Window> &window)
{
    if (window)
        return window;
    window = new Window(m_session, m_prompter);
    connect(window, &ListWindow::cardChosen, this, &Form1::openListedCard);
    // A list made before a save, a sort, an import or a restore would name
    // cards by numbers that may now belong to others.
    connect(this, &Form1::cardsChanged, window, &ListWindow::refresh);
    // The list windows have no parent (so that this window can come in front
    // of them), so they go with this one by hand. 終了 has closed them before.
    Window *w = window;
    connect(this, &QObject::destroyed, w, [w] { delete w; });
    return window;
}

void Form1::itiranhyoji1()
{
    Form5 *w = listWindow(m_form5);
    w->fill();
    w->bringForward();
}

void Form1::M_Kensaku_Click()
{
    listWindow(m_form2)->readyForSearch();
}

void Form1::M_Kf_Click()
{
    // The KF list is built when the window is made, not each time it is
    // brought forward.
    listWindow(m_form3)->bringForward();
}

void Form1::openListedCard(qint16 n)
{
    // A window left as an icon would take the focus and show nothing: the
    // card is opened where it can be seen.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    activateWindow();
    raise();
    if (!mayReplaceCard())
        return;
    // The lists are made again after every write and check a line against
    // its card before they ask; should a number still lie past the end of
    // the file, it opens the empty new card, whose save appends, rather than
    // a position whose save would leave a gap of empty records.
    m_session.CurRec = qint16(std::min<int>(n, m_session.RecCount + 1));
    Hyoji();
}

void Form1::M_kakidasi_Click()
{
    const QString text =
        u"ケルファのデーターをテキストファイルに \r\nファイル名＝ Kf.txt で書き出します。"_s;
    if (m_prompter.ask(this, u"ファイル作成確認"_s, text, Prompter::Answer::Yes)
        == Prompter::Answer::Yes)
        kakidasi();
}

void Form1::kakidasi()
{
    // KF.TXT is replaced whole, so a failure leaves the earlier export; what
    // failed is said at the end. The card on show is not touched.
    KfTxtExport exported(m_session);
    runExport(this, m_prompter, exported);
}
