#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Every question and message of the program goes through a Prompter, so that
// tests can answer the questions and read what was asked.
class Prompter
{
public:
    enum class Answer { Yes, No };
    enum class Icon { Question, Information, Warning, Critical };

    virtual ~Prompter() = default;

    // A modal Yes/No question with the question-mark icon.
    virtual Answer ask(QWidget *parent, const QString &title, const QString &text,
                       Answer defaultAnswer) = 0;
    // A modal message with an OK button.
    virtual void tell(QWidget *parent, Icon icon, const QString &title, const QString &text) = 0;

    // A file chosen in a file dialog and the file type chosen with it (an
    // index into the dialog's filters). An empty path: the dialog was
    // cancelled.
    struct FileChoice
    {
        QString path;
        int filter = 0;
    };

    // A modal save dialog that starts at `path` (its suffix is added to a
    // name typed without one) and offers `filters` ("説明 (*.csv)"), the first
    // chosen. Asks before a file is replaced. Cancels unless overridden.
    virtual FileChoice chooseSaveFile(QWidget *parent, const QString &title, const QString &path,
                                      const QStringList &filters);
    // A modal open dialog for an existing file, starting in folder `dir`.
    // Cancels unless overridden.
    virtual FileChoice chooseOpenFile(QWidget *parent, const QString &title, const QString &dir,
                                      const QStringList &filters);

    // The title of the program's own messages and questions.
    static inline const QString Title = QStringLiteral("ケルファ");

    // Messages under that title, with the icon their names say.
    void error(QWidget *parent, const QString &text) { tell(parent, Icon::Critical, Title, text); }
    // A reason, then what it means for the user, with a blank line between.
    void error(QWidget *parent, const QString &reason, const QString &consequence)
    {
        error(parent, paragraphs(reason, consequence));
    }
    void warning(QWidget *parent, const QString &text) { tell(parent, Icon::Warning, Title, text); }
    void info(QWidget *parent, const QString &text)
    {
        tell(parent, Icon::Information, Title, text);
    }

    // Two paragraphs of a message: `first`, a blank line, then `second`.
    static QString paragraphs(const QString &first, const QString &second)
    {
        return first + QStringLiteral("\n\n") + second;
    }

    enum class Choice { Yes, No, Cancel };

    // A modal question with the question-mark icon and a button for each of
    // `buttons` (captions with their access keys), in that order: gives the
    // index of the one pressed. Escape and the close box press
    // `escapeButton`. Presses that one unless overridden.
    virtual int choose(QWidget *parent, const QString &title, const QString &text,
                       const QStringList &buttons, int defaultButton, int escapeButton);

    // A modal Yes/No/Cancel question with the question-mark icon and a check
    // box under the text. `checked` is the box's state as the question comes
    // up and as the user left it. Escape and the close box answer Cancel.
    virtual Choice askWithCheckBox(QWidget *parent, const QString &title, const QString &text,
                                   const QString &checkText, bool &checked,
                                   Choice defaultChoice) = 0;
};

// The real message boxes and file dialogs.
class MessageBoxPrompter : public Prompter
{
public:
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
};
