#pragma once

#include "widgets/Prompter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Answers questions from a queue and records every question and message.
// A question with no answer queued fails the test that asked it.
class ScriptedPrompter : public Prompter
{
public:
    struct Asked
    {
        QString title;
        QString text;
        Icon icon;
        Answer defaultAnswer; // for messages: Answer::Yes
        // For questions with a check box: its text and how it came up, and
        // the default choice.
        QString checkText = {};
        bool checked = false;
        Choice defaultChoice = Choice::Yes;
        // For a choice among buttons: their captions and the default one.
        QStringList buttons = {};
        int defaultButton = 0;
    };

    // The answer to a question with a check box, and whether the box is
    // ticked when it is given.
    struct Reply
    {
        Choice choice;
        bool tick = false;
    };

    // A file dialog as it came up.
    struct Dialog
    {
        QString title;
        QString path; // the file (save) or the folder (open) it started at
        QStringList filters;
        bool save;
    };

    QList<Answer> answers;
    QList<Reply> replies;
    // The buttons pressed in choices among buttons, by index.
    QList<int> choices;
    QList<Asked> asked;
    // Answers for the file dialogs, in turn: a choice with an empty path
    // cancels. A dialog with no answer queued fails the test that opened it.
    QList<FileChoice> files;
    QList<Dialog> dialogs;
    // Called as each question or message comes up.
    std::function<void()> onPrompt;

    Answer ask(QWidget *parent, const QString &title, const QString &text,
               Answer defaultAnswer) override;
    void tell(QWidget *parent, Icon icon, const QString &title, const QString &text) override;
    Choice askWithCheckBox(QWidget *parent, const QString &title, const QString &text,
                           const QString &checkText, bool &checked, Choice defaultChoice) override;
    int choose(QWidget *parent, const QString &title, const QString &text,
               const QStringList &buttons, int defaultButton, int escapeButton) override;
    FileChoice chooseSaveFile(QWidget *parent, const QString &title, const QString &path,
                              const QStringList &filters) override;
    FileChoice chooseOpenFile(QWidget *parent, const QString &title, const QString &dir,
                              const QStringList &filters) override;

private:
    FileChoice fileDialog(const Dialog &dialog);
};
