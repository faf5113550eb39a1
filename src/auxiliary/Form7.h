#pragma once

#include <QDialog>
#include <QString>

class Disk;
class Prompter;
class QIcon;
class QPlainTextEdit;

// The Readme viewer: Readme.txt from the document folder in a scrolling,
// editable box. The file is read once, when the window is created; the
// window deletes itself when closed, so the next one reads the file again.
// Keep it in a QPointer and bring it forward with showModeless() while it
// lives.
class Form7 : public QDialog
{
    Q_OBJECT

public:
    // `documentDir`, the folder of help.htm and Readme.txt, ends with a
    // separator. A Readme that cannot be read gives an empty box and one
    // message through `prompter`, parented to `parent`.
    Form7(Disk &disk, const QString &documentDir, Prompter &prompter, const QIcon &icon,
          QWidget *parent = nullptr);

private:
    void ReadmeLoad();

    QPlainTextEdit *Text1;

    Disk &m_disk;
    QString m_documentDir;
    Prompter &m_prompter;
};
