#include "auxiliary/Form7.h"

#include "auxiliary/ReadmeText.h"
#include "records/Disk.h"
#include "widgets/Place.h"
#include "widgets/Prompter.h"
#include "widgets/Twips.h"

#include <QIcon>
#include <QPlainTextEdit>

Form7::Form7(Disk &disk, const QString &documentDir, Prompter &prompter, const QIcon &icon,
             QWidget *parent)
    // A title bar with the close box and no maximise button.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_disk(disk), m_documentDir(documentDir), m_prompter(prompter)
{
    setObjectName(QStringLiteral("Form7"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Readme.txt"));
    setWindowIcon(icon);
    setFixedSize(px(7095), px(3720));

    Text1 = place<QPlainTextEdit>(this, QStringLiteral("Text1"), 120, 120, 6855, 3375);
    // Both scroll bars, always there, and no wrapping: long lines scroll.
    Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    nameControl(Text1, QStringLiteral("Readme.txt の内容"));

    ReadmeLoad();
}

void Form7::ReadmeLoad()
{
    const ResultOf<QString> read = ReadmeText::read(m_disk, m_documentDir);
    if (!read.ok()) {
        // The viewer stays open with an empty box; nothing else is touched.
        Text1->clear();
        m_prompter.warning(parentWidget(), read.errorString());
        return;
    }
    // One step, as plain text: the box breaks lines at CR LF, CR and LF alike.
    Text1->setPlainText(*read);
}
