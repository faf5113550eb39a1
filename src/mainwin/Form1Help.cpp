// The main window's help menu (help page, Readme viewer, about box), the
// undo, cut, copy and paste commands of its edit menu, and the file menu's
// command that shows the data folder.

#include "mainwin/Form1.h"

#include "auxiliary/EditKeys.h"
#include "auxiliary/Form7.h"
#include "auxiliary/HelpPage.h"
#include "auxiliary/frmVer.h"
#include "widgets/Modeless.h"
#include "widgets/Pictures.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QLineEdit>
#include <QUrl>

namespace {

// Opening the menu bar from the keyboard (Alt and a menu's letter, or Alt
// alone) moves the focus to the bar, and a line edit drops its selection
// when it loses the focus that way. The focus comes back when the menu
// closes, before the chosen command runs, but the selection would not, and
// 切り取り or コピー would then find nothing to cut or copy. This puts the
// selection back on that return. (A multi-line box keeps its selection on
// its own.)
class MenuSelectionKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::FocusOut && type != QEvent::FocusIn)
            return false;
        QLineEdit *edit = qobject_cast<QLineEdit *>(watched);
        if (auto *combo = qobject_cast<QComboBox *>(watched))
            edit = combo->lineEdit();
        if (!edit)
            return false;
        const bool byMenuBar =
            static_cast<QFocusEvent *>(event)->reason() == Qt::MenuBarFocusReason;
        if (type == QEvent::FocusOut) {
            m_edit = byMenuBar && edit->hasSelectedText() ? edit : nullptr;
            if (m_edit) {
                m_start = edit->selectionStart();
                m_length = edit->selectionLength();
                m_cursorAtStart = edit->cursorPosition() == m_start;
                m_text = edit->text();
            }
        } else if (edit == m_edit) {
            // Only as it was left: an edit in between makes the old place
            // meaningless.
            if (byMenuBar && edit->text() == m_text) {
                if (m_cursorAtStart)
                    edit->setSelection(m_start + m_length, -m_length);
                else
                    edit->setSelection(m_start, m_length);
            }
            m_edit = nullptr;
        }
        return false;
    }

private:
    QPointer<QLineEdit> m_edit; // the box that lost its selection to the bar
    int m_start = 0;
    int m_length = 0;
    bool m_cursorAtStart = false;
    QString m_text;
};

} // namespace

void Form1::keepMenuSelection(const std::vector<QWidget *> &boxes)
{
    // One keeper for the window's boxes; the foal view's join it when made.
    QObject *keeper =
        findChild<QObject *>(QStringLiteral("MenuSelectionKeeper"), Qt::FindDirectChildrenOnly);
    if (!keeper) {
        keeper = new MenuSelectionKeeper(this);
        keeper->setObjectName(QStringLiteral("MenuSelectionKeeper"));
    }
    for (QWidget *box : boxes) {
        if (qobject_cast<QLineEdit *>(box) || qobject_cast<QComboBox *>(box))
            box->installEventFilter(keeper);
    }
}

void Form1::connectHelpCommands()
{
    connect(M_DataFolder, &QAction::triggered, this, &Form1::M_DataFolder_Click);
    connect(M_AddHelp, &QAction::triggered, this, &Form1::M_AddHelp_Click);
    connect(M_AddRead, &QAction::triggered, this, &Form1::M_AddRead_Click);
    connect(M_Ver, &QAction::triggered, this, &Form1::M_Ver_Click);
    connect(M_Return, &QAction::triggered, this, &Form1::M_Return_Click);
    connect(M_Cut, &QAction::triggered, this, &Form1::M_Cut_Click);
    connect(M_Copy, &QAction::triggered, this, &Form1::M_Copy_Click);
    connect(M_Paste, &QAction::triggered, this, &Form1::M_Paste_Click);
}

void Form1::M_DataFolder_Click()
{
    // The folder of KF.DAT in the desktop's file manager, so that the user
    // can find it, copy it or back it up. Nothing is reported, as for the
    // help page: a desktop without a file manager is the desktop's to tell.
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_session.DataDir));
}

void Form1::M_AddHelp_Click()
{
    // Intended: nothing is reported, whether the page opens or not.
    openHelpPage(m_documentDir);
}

void Form1::M_AddRead_Click()
{
    // The viewer reads Readme.txt when it is made. While it is open the
    // command only brings it forward; after its close box has discarded it,
    // the next one reads the file again.
    if (!m_readme)
        m_readme = new Form7(m_session.disk, m_documentDir, m_prompter, kelphaIcon(), this);
    showModeless(m_readme);
}

void Form1::M_Ver_Click()
{
    // Owned by this window, the box opens centred on it. A new box reads
    // the login name again; an open one only comes forward.
    if (!m_about) {
        m_about = new frmVer(kelphaIcon(), this);
        connect(m_about, &frmVer::closedByOk, this, [this] { showModeless(this); });
        centreOnParent(m_about);
    }
    showModeless(m_about);
}

// The edit commands press the keys in the focused box of this window; the
// box does the work on its own selection and undo history. A menu opened
// with the mouse leaves the focus in the box the user was editing; one
// opened from the keyboard gives it back before the command runs (with the
// selection, see MenuSelectionKeeper). None of them has a shortcut: Ctrl+Z
// and the others typed in a box reach the box directly.

void Form1::M_Return_Click()
{
    sendEditKey(this, EditKey::Undo);
}

void Form1::M_Cut_Click()
{
    sendEditKey(this, EditKey::Cut);
}

void Form1::M_Copy_Click()
{
    sendEditKey(this, EditKey::Copy);
}

void Form1::M_Paste_Click()
{
    sendEditKey(this, EditKey::Paste);
}
