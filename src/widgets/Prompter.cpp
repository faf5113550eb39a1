#include "widgets/Prompter.h"

#include <QMessageBox>

Prompter::Answer MessageBoxPrompter::ask(QWidget *parent, const QString &title, const QString &text,
                                         Answer defaultAnswer)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultAnswer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

void MessageBoxPrompter::tell(QWidget *parent, Icon icon, const QString &title, const QString &text)
{
    QMessageBox::Icon i = QMessageBox::Information;
    switch (icon) {
    case Icon::Question: i = QMessageBox::Question; break;
    case Icon::Information: i = QMessageBox::Information; break;
    case Icon::Warning: i = QMessageBox::Warning; break;
    case Icon::Critical: i = QMessageBox::Critical; break;
    }
    QMessageBox box(i, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
