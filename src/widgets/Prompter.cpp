/*
 * Builds a Qt dialog on the stack for each call, runs it modally with exec() and turns the result
 * into the Prompter's own values, so callers handle no Qt button codes. A message box that ends
 * without a recognised button gives the cautious answer: No, Cancel or the caller's escape index.
 * Both file dialogs set up their own mode and starting place, then share one helper that runs them
 * and reads the choice. The base class versions show nothing and answer as if the user had backed
 * out.
 */
#include "widgets/Prompter.h"

#include "widgets/Place.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <utility>

Prompter::Answer MessageBoxPrompter::ask(QWidget *parent, const QString &title, const QString &text,
                                         Answer defaultAnswer)
{
    // Escape and the close box give No here: it is the only button with a reject or no role, so Qt
    // takes it as the escape button.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    // Left to itself Qt guesses the format, and a text that looks like markup would be rendered: a
    // "<b>" in it would vanish instead of being shown.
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

Prompter::Choice MessageBoxPrompter::askWithCheckBox(QWidget *parent, const QString &title,
                                                     const QString &text, const QString &checkText,
                                                     bool &checked, Choice defaultChoice)
{
    QMessageBox box(QMessageBox::Question, title, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultChoice == Choice::Yes  ? QMessageBox::Yes
                         : defaultChoice == Choice::No ? QMessageBox::No
                                                       : QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    // Made without a parent because setCheckBox hands it to the box, which deletes it; its state
    // has to be read while the box still lives.
    auto *check = new QCheckBox(checkText);
    check->setObjectName(QStringLiteral("CheckBox"));
    check->setChecked(checked);
    box.setCheckBox(check);
    const int answer = box.exec();
    // Written back whatever the answer, Cancel included: a caller that wants the tick to count
    // only after Yes or No must look at the answer first.
    checked = check->isChecked();
    switch (answer) {
    case QMessageBox::Yes: return Choice::Yes;
    case QMessageBox::No: return Choice::No;
    default: return Choice::Cancel;
    }
}

int Prompter::choose(QWidget *, const QString &, const QString &, const QStringList &, int,
                     int escapeButton)
{
    return escapeButton;
}

int MessageBoxPrompter::choose(QWidget *parent, const QString &title, const QString &text,
                               const QStringList &buttons, int defaultButton, int escapeButton)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QList<QPushButton *> pushed;
    // Buttons are kept in the caller's order, so a position in `pushed` is the index to return,
    // wherever the platform's style places buttons of each role.
    for (qsizetype i = 0; i < buttons.size(); ++i)
        pushed << box.addButton(buttons[i], i == escapeButton ? QMessageBox::RejectRole
                                                              : QMessageBox::AcceptRole);
    if (defaultButton >= 0 && defaultButton < pushed.size())
        box.setDefaultButton(pushed[defaultButton]);
    if (escapeButton >= 0 && escapeButton < pushed.size())
        box.setEscapeButton(pushed[escapeButton]);
    box.exec();
    // No match gives -1 and so `escapeButton`. That also covers an empty `buttons`, where Qt puts
    // in an OK button of its own that is not in `pushed`.
    const qsizetype pressed = pushed.indexOf(qobject_cast<QPushButton *>(box.clickedButton()));
    return pressed < 0 ? escapeButton : int(pressed);
}

Prompter::FileChoice Prompter::chooseSaveFile(QWidget *, const QString &, const QString &,
                                              const QStringList &)
{
    return {};
}

Prompter::FileChoice Prompter::chooseOpenFile(QWidget *, const QString &, const QString &,
                                              const QStringList &)
{
    // An empty path with filter 0, which callers read as cancelled.
    return {};
}

namespace {

// Expects the accept mode, file mode and starting folder to be set already; adds the filters, runs
// the dialog and reads the result.
Prompter::FileChoice runFileDialog(QFileDialog &dialog, const QStringList &filters)
{
    dialog.setNameFilters(filters);
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.first());
    // Qt's dialog names neither of its combo boxes, and ties only the file
    // name's caption to its box: a screen reader would announce the folder
    // and the file type by what they hold. Each caption is tied to its box
    // here, and the boxes named after them.
    const std::pair<const char *, const char *> captions[] = {
        {"lookInLabel", "lookInCombo"},
        {"fileTypeLabel", "fileTypeCombo"},
    };
    // Must come before nameByCaptions, which finds controls only through their label's buddy. A
    // label or box the dialog lacks is null and passed over, and a buddy already set is kept.
    for (const auto &[label, box] : captions) {
        auto *caption = dialog.findChild<QLabel *>(QLatin1String(label));
        auto *control = dialog.findChild<QWidget *>(QLatin1String(box));
        if (caption && control && !caption->buddy())
            caption->setBuddy(control);
    }
    nameByCaptions(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // The filter's index is found by its text: the second of three gives 1, and one not in the
    // list gives -1, raised to 0 so that the index is never negative.
    return {dialog.selectedFiles().first(),
            std::max<int>(0, int(filters.indexOf(dialog.selectedNameFilter())))};
}

} // namespace

Prompter::FileChoice MessageBoxPrompter::chooseSaveFile(QWidget *parent, const QString &title,
                                                        const QString &path,
                                                        const QStringList &filters)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // For "/data/list.csv" the suffix is "csv", the folder "/data" and the name offered
    // "list.csv"; a typed "new" then comes back as "new.csv". A path without a suffix leaves typed
    // names as they are.
    dialog.setDefaultSuffix(QFileInfo(path).suffix());
    dialog.setDirectory(QFileInfo(path).absolutePath());
    dialog.selectFile(QFileInfo(path).fileName());
    return runFileDialog(dialog, filters);
}

Prompter::FileChoice MessageBoxPrompter::chooseOpenFile(QWidget *parent, const QString &title,
                                                        const QString &dir,
                                                        const QStringList &filters)
{
    QFileDialog dialog(parent, title, dir);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Allows a single file that exists, so the first selected file is the whole choice.
    dialog.setFileMode(QFileDialog::ExistingFile);
    return runFileDialog(dialog, filters);
}
