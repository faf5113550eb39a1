#pragma once

#include "widgets/Prompter.h"

#include <QList>
#include <QString>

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
    };

    // The answer to a question with a check box, and whether the box is
    // ticked when it is given.
    struct Reply
    {
        Choice choice;
        bool tick = false;
    };

    QList<Answer> answers;
    QList<Reply> replies;
    QList<Asked> asked;
    // Called as each question or message comes up.
    std::function<void()> onPrompt;

    Answer ask(QWidget *parent, const QString &title, const QString &text,
               Answer defaultAnswer) override;
    void tell(QWidget *parent, Icon icon, const QString &title, const QString &text) override;
    Choice askWithCheckBox(QWidget *parent, const QString &title, const QString &text,
                           const QString &checkText, bool &checked, Choice defaultChoice) override;
};
