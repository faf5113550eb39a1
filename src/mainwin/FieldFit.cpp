#include "mainwin/FieldFit.h"

#include "records/Cp932.h"
#include "records/HorseRec.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QValidator>

#include <algorithm>

int FieldFit::textEnd(QStringView text)
{
    return int(withoutPadding(text).size());
}

QString FieldFit::halfWidthDigits(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19)
            c = QChar(u'0' + (c.unicode() - 0xFF10));
    }
    return text;
}

namespace {

using FieldFit::textEnd;

// The same rules for a line edit and the password box; each subclass says
// how its box is read and changed.
class Fitter : public QObject
{
public:
    Fitter(QObject *parent, int width) : QObject(parent), m_width(width) {}

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    // Bytes `text` takes in the field.
    virtual int bytes(QStringView text) const = 0;
    virtual QString text() const = 0;
    virtual bool readOnly() const = 0;
    // The selection, or the cursor twice when nothing is selected.
    virtual int selectionFrom() const = 0;
    virtual int selectionTo() const = 0;
    virtual int cursor() const = 0;
    virtual void setCursor(int position) = 0;
    // Removes the last `n` characters, keeping the cursor and the selection.
    virtual void removeAtEnd(int n) = 0;
    // Puts `text` in place of the selection, as a paste does.
    virtual void insert(const QString &text) = 0;
    // What the box takes for `text` typed, committed or pasted into it.
    virtual QString entered(const QString &text) const { return text; }
    // The clipboard's text as the box would paste it.
    virtual QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
    // Where End moves the cursor, when the box handles it itself; -1 to let
    // the box move it.
    virtual int endOfLine() const { return textEnd(text()); }
    // The text a key puts in the box, if any.
    virtual QString insertedBy(const QKeyEvent *key) const;

    // What of `inserted` fits in place of the selection, after the trailing
    // padding behind the selection has made way for it. Removes the padding
    // that the part kept needs.
    QString fit(const QString &inserted);
    // Takes `inserted` as an insertion the box will make itself: true when
    // it fits (after padding made way), false, with a beep, when not.
    bool makeRoomFor(const QString &inserted);

private:
    bool keyPress(QKeyEvent *key);

    const int m_width;
};

QString Fitter::fit(const QString &inserted)
{
    const QString t = text();
    const int from = selectionFrom();
    const int to = selectionTo();
    const int room = m_width - bytes(QStringView(t).left(from)) - bytes(QStringView(t).mid(to));
    int spaces = 0;
    while (spaces < t.size() - to && t.at(t.size() - 1 - spaces) == u' ')
        ++spaces;
    // The longest start of `inserted` that fits, whole characters only.
    QString kept = inserted;
    while (!kept.isEmpty() && bytes(kept) > room + spaces)
        kept.chop(kept.size() >= 2 && kept.back().isLowSurrogate() ? 2 : 1);
    const int take = bytes(kept) - room;
    if (take > 0)
        removeAtEnd(take); // each space is one byte
    return kept;
}

bool Fitter::makeRoomFor(const QString &inserted)
{
    if (fit(inserted) == inserted)
        return true;
    QApplication::beep();
    return false;
}

bool Fitter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: return keyPress(static_cast<QKeyEvent *>(event));
    case QEvent::InputMethod: {
        auto *im = static_cast<QInputMethodEvent *>(event);
        if (readOnly() || im->commitString().isEmpty())
            break;
        const QString committed = entered(im->commitString());
        const QString kept = fit(committed);
        if (kept != committed)
            QApplication::beep();
        if (kept != im->commitString())
            im->setCommitString(kept, im->replacementStart(), im->replacementLength());
        break;
    }
    case QEvent::MouseButtonRelease:
        // The press has put the cursor where the user clicked; in the
        // padding it goes back to the end of the text.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
            && selectionFrom() == selectionTo()) {
            const int end = textEnd(text());
            if (cursor() > end)
                setCursor(end);
        }
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

bool Fitter::keyPress(QKeyEvent *key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_End && (mods == Qt::NoModifier || mods == Qt::ControlModifier)) {
        const int end = mods == Qt::ControlModifier ? textEnd(text()) : endOfLine();
        if (end < 0)
            return false;
        setCursor(end);
        return true;
    }
    if (readOnly())
        return false;
    if (key->matches(QKeySequence::Paste)) {
        const QString clip = entered(clipboardText());
        if (clip.isEmpty() && selectionFrom() == selectionTo())
            return true;
        const QString kept = fit(clip);
        if (kept != clip)
            QApplication::beep();
        if (!kept.isEmpty() || selectionFrom() != selectionTo())
            insert(kept);
        return true;
    }
    const QString typed = insertedBy(key);
    if (typed.isEmpty())
        return false;
    const QString in = entered(typed);
    if (in == typed)
        return !makeRoomFor(typed);
    // A full-width digit typed: its half-width one goes in instead.
    if (makeRoomFor(in))
        insert(in);
    return true;
}

// The keys a box takes as text, as Qt's boxes tell them: printable text,
// formatting characters and private-use ones, but nothing with Ctrl or
// Ctrl+Shift alone (Ctrl+Alt is AltGr on some keyboards, and types).
QString Fitter::insertedBy(const QKeyEvent *key) const
{
    const QString typed = key->text();
    if (typed.isEmpty())
        return QString();
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const QChar c = typed.at(0);
    if (c.category() == QChar::Other_Format)
        return typed;
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))
        return QString();
    if (c.isPrint() || c.category() == QChar::Other_PrivateUse
        || (c.isHighSurrogate() && typed.size() > 1 && typed.at(1).isLowSurrogate()))
        return typed;
    return QString();
}

// Bytes `text` takes in a box's field; in a box that holds a number, a
// full-width digit counts as the half-width one it will be stored as.
int fieldBytes(QStringView text, bool digits)
{
    return digits ? Cp932::byteLength(FieldFit::halfWidthDigits(text.toString()))
                  : Cp932::byteLength(text);
}

const char DigitsProperty[] = "kelphaHalfWidthDigits";

class LineFitter : public Fitter
{
public:
    LineFitter(QLineEdit *box, int width, bool digits)
        : Fitter(box, width), m_box(box), m_digits(digits)
    {
    }

protected:
    int bytes(QStringView text) const override { return fieldBytes(text, m_digits); }
    QString entered(const QString &text) const override
    {
        return m_digits ? FieldFit::halfWidthDigits(text) : text;
    }
    QString text() const override { return m_box->text(); }
    bool readOnly() const override { return m_box->isReadOnly(); }
    int selectionFrom() const override
    {
        return m_box->hasSelectedText() ? m_box->selectionStart() : m_box->cursorPosition();
    }
    int selectionTo() const override
    {
        return m_box->hasSelectedText() ? m_box->selectionEnd() : m_box->cursorPosition();
    }
    int cursor() const override { return m_box->cursorPosition(); }
    void setCursor(int position) override { m_box->setCursorPosition(position); }
    void removeAtEnd(int n) override
    {
        const int cursorAt = m_box->cursorPosition();
        const bool selected = m_box->hasSelectedText();
        const int from = m_box->selectionStart();
        const int to = m_box->selectionEnd();
        const int size = int(m_box->text().size());
        m_box->setSelection(size - n, n);
        m_box->del();
        if (!selected)
            m_box->setCursorPosition(cursorAt);
        else if (cursorAt == from)
            m_box->setSelection(to, from - to);
        else
            m_box->setSelection(from, to - from);
    }
    void insert(const QString &text) override { m_box->insert(text); }
    // A one-line box takes a pasted text up to its first line break. Qt's
    // box would keep the break, show it as a space and store it in the
    // field, where it splits the card's line in the lists and the exports.
    QString clipboardText() const override
    {
        const QString clip = Fitter::clipboardText();
        const qsizetype lineEnd = clip.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
        return lineEnd < 0 ? clip : clip.left(lineEnd);
    }

private:
    QLineEdit *m_box;
    const bool m_digits;
};

// The last guard: whatever else changes a line edit (a drop, the middle
// button's paste) cannot make it longer than its field. The box then puts
// back what it held and says inputRejected.
class WidthValidator : public QValidator
{
public:
    WidthValidator(QObject *parent, int width, bool digits)
        : QValidator(parent), m_width(width), m_digits(digits)
    {
    }
    State validate(QString &input, int &) const override
    {
        return fieldBytes(input, m_digits) > m_width ? Invalid : Acceptable;
    }

private:
    const int m_width;
    const bool m_digits;
};

class PassFitter : public Fitter
{
public:
    PassFitter(QPlainTextEdit *box, int width) : Fitter(box, width), m_box(box), m_width(width)
    {
        m_lastBytes = bytes(box->toPlainText());
        connect(box, &QPlainTextEdit::textChanged, this, &PassFitter::guard);
    }

protected:
    // Each line break is stored as CR LF.
    int bytes(QStringView text) const override
    {
        return Cp932::byteLength(text) + int(text.count(u'\n'));
    }
    QString text() const override { return m_box->toPlainText(); }
    bool readOnly() const override { return m_box->isReadOnly(); }
    int selectionFrom() const override { return m_box->textCursor().selectionStart(); }
    int selectionTo() const override { return m_box->textCursor().selectionEnd(); }
    int cursor() const override { return m_box->textCursor().position(); }
    void setCursor(int position) override
    {
        QTextCursor c = m_box->textCursor();
        c.setPosition(position);
        m_box->setTextCursor(c);
    }
    void removeAtEnd(int n) override
    {
        // A cursor of its own: the box's cursor and selection stand before
        // the padding and stay where they are.
        QTextCursor c(m_box->document());
        c.movePosition(QTextCursor::End);
        c.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, n);
        c.removeSelectedText();
    }
    void insert(const QString &text) override { m_box->insertPlainText(text); }
    // Ctrl+Enter and Shift+Enter break the line (the window inserts the
    // break).
    QString insertedBy(const QKeyEvent *key) const override
    {
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (enter && (mods == Qt::ControlModifier || mods == Qt::ShiftModifier))
            return QStringLiteral("\n");
        return Fitter::insertedBy(key);
    }
    QString clipboardText() const override
    {
        // The box would break a line at CR and again at LF.
        QString clip = Fitter::clipboardText();
        clip.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        clip.replace(u'\r', u'\n');
        return clip;
    }
    // End keeps to its line; only on the line the padding ends does it stop
    // before the padding.
    int endOfLine() const override
    {
        const QTextCursor c = m_box->textCursor();
        const QTextBlock block = c.block();
        const int end = textEnd(text());
        if (block.position() + block.length() - 1 <= end)
            return -1;
        return std::max(end, block.position());
    }

private:
    // A line break typed (Ctrl+Enter, which the window inserts) and anything
    // that reaches the box another way: an edit that makes an overlong text
    // longer still is taken back.
    void guard()
    {
        const int now = bytes(m_box->toPlainText());
        if (!m_guarding && now > m_width && now > m_lastBytes
            && m_box->document()->isUndoAvailable()) {
            m_guarding = true;
            m_box->undo();
            m_guarding = false;
            QApplication::beep();
            return;
        }
        m_lastBytes = bytes(m_box->toPlainText());
    }

    QPlainTextEdit *m_box;
    const int m_width;
    int m_lastBytes = 0;
    bool m_guarding = false;
};

} // namespace

namespace FieldFit {

namespace {
QObject *attachLine(QLineEdit *box, int width)
{
    const bool digits = box->property(DigitsProperty).toBool();
    auto *fitter = new LineFitter(box, width, digits);
    box->installEventFilter(fitter);
    box->setValidator(new WidthValidator(box, width, digits));
    QObject::connect(box, &QLineEdit::inputRejected, box, [] { QApplication::beep(); });
    if (digits) {
        // Keys, the input method and Ctrl+V are taken care of before the
        // box sees them; a paste from the context menu, a drop or the
        // middle button reach it directly, and are turned here. A card
        // shown (setText) is left as the file holds it.
        QObject::connect(box, &QLineEdit::textEdited, box, [box](const QString &text) {
            const QString half = halfWidthDigits(text);
            if (half == text)
                return;
            // One character for one: the cursor keeps its place.
            const int cursor = box->cursorPosition();
            box->setText(half);
            box->setCursorPosition(cursor);
        });
    }
    return fitter;
}
} // namespace

void takeHalfWidthDigits(QLineEdit *box)
{
    box->setProperty(DigitsProperty, true);
}

void attach(QLineEdit *box, int width)
{
    attachLine(box, width);
}

void attach(QComboBox *box, int width)
{
    // Keys reach the combo box, which hands them to its line edit; the mouse
    // goes to the line edit itself.
    box->installEventFilter(attachLine(box->lineEdit(), width));
}

void attach(QPlainTextEdit *box, int width)
{
    auto *fitter = new PassFitter(box, width);
    box->installEventFilter(fitter);
    box->viewport()->installEventFilter(fitter);
}

} // namespace FieldFit
