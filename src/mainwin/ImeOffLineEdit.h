#pragma once

#include <QLineEdit>

// A line edit with the input method switched off, for the e-mail and URL
// boxes and those that hold a number. QLineEdit ignores Qt::WA_InputMethodEnabled and answers
// Qt::ImEnabled itself, so the answer is given here; the input method then
// leaves the box to plain keystrokes.
class ImeOffLineEdit : public QLineEdit
{
public:
    using QLineEdit::inputMethodQuery;
    using QLineEdit::QLineEdit;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override
    {
        if (query == Qt::ImEnabled)
            return false;
        return QLineEdit::inputMethodQuery(query);
    }
};
