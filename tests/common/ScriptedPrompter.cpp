/*
 * Stands in for the user in tests: each prompt is first recorded, then onPrompt runs, and then the
 * next queued answer is taken from the front. Questions, check box questions, button choices and
 * file dialogs each have a queue of their own, so order matters only within one kind. An empty
 * queue marks the test as failed but still returns an answer, because qFail() does not stop the
 * caller.
 */
#include "common/ScriptedPrompter.h"

#include <QTest>

Prompter::Answer ScriptedPrompter::ask(QWidget *, const QString &title, const QString &text,
                                       Answer defaultAnswer)
{
    asked.append({title, text, Icon::Question, defaultAnswer});
    // Runs after the record and before the queue is looked at, so the callback can inspect the
    // last entry of `asked` and still queue the answer to this very question.
    if (onPrompt)
        onPrompt();
    if (answers.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected question: ") + text), __FILE__,
                     __LINE__);
        return Answer::No;
    }
    return answers.takeFirst();
}

// A message takes nothing from the queues, so it cannot fail the test by itself.
void ScriptedPrompter::tell(QWidget *, Icon icon, const QString &title, const QString &text)
{
    asked.append({title, text, icon, Answer::Yes});
    if (onPrompt)
        onPrompt();
}

Prompter::Choice ScriptedPrompter::askWithCheckBox(QWidget *, const QString &title,
                                                   const QString &text, const QString &checkText,
                                                   bool &checked, Choice defaultChoice)
{
    // `checked` is recorded as the caller passed it, before the reply's tick overwrites it below.
    // With no reply queued it stays as it was.
    asked.append({title, text, Icon::Question, Answer::Yes, checkText, checked, defaultChoice});
    if (onPrompt)
        onPrompt();
    if (replies.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected question: ") + text), __FILE__,
                     __LINE__);
        // The answer that changes nothing.
        return Choice::Cancel;
    }
    const Reply r = replies.takeFirst();
    checked = r.tick;
    return r.choice;
}

int ScriptedPrompter::choose(QWidget *, const QString &title, const QString &text,
                             const QStringList &buttons, int defaultButton, int escapeButton)
{
    asked.append(
        {title, text, Icon::Question, Answer::Yes, {}, false, Choice::Yes, buttons, defaultButton});
    if (onPrompt)
        onPrompt();
    if (choices.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected question: ") + text), __FILE__,
                     __LINE__);
        return escapeButton;
    }
    // The queued index is returned as it is, without a check against the number of buttons.
    return choices.takeFirst();
}

// Shared by the save and open dialogs, which therefore draw on one queue in the order they come
// up; Dialog::save tells them apart in the record.
Prompter::FileChoice ScriptedPrompter::fileDialog(const Dialog &dialog)
{
    dialogs.append(dialog);
    if (onPrompt)
        onPrompt();
    if (files.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected file dialog: ") + dialog.title),
                     __FILE__, __LINE__);
        return {};
    }
    return files.takeFirst();
}

Prompter::FileChoice ScriptedPrompter::chooseSaveFile(QWidget *, const QString &title,
                                                      const QString &path,
                                                      const QStringList &filters)
{
    return fileDialog({title, path, filters, true});
}

Prompter::FileChoice ScriptedPrompter::chooseOpenFile(QWidget *, const QString &title,
                                                      const QString &dir,
                                                      const QStringList &filters)
{
    return fileDialog({title, dir, filters, false});
}
