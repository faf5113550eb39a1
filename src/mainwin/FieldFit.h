#pragma once

#include <QStringView>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

// Keeps a box of the card to the width of its field, in CP932 bytes, so that
// the box never shows text the save would cut off.
//
// The boxes show each field with its padding spaces, as the older program
// did. The padding cannot be seen, so a click, End or Ctrl+End in it puts
// the cursor right after the last character that is not a half-width space:
// the user means "after the text". Text typed, pasted or committed by the
// input method that would make the field too long takes the place of
// trailing padding first; what still does not fit is refused with a beep.
// A one-line box takes a pasted text up to its first line break.
// A box the program fills itself (a card shown, a comment button) is left
// as it is.
namespace FieldFit {

void attach(QLineEdit *box, int width);
void attach(QComboBox *box, int width);
// Line breaks count as the two bytes CR LF they are stored as.
void attach(QPlainTextEdit *box, int width);

// Where `text` ends once its padding (trailing half-width spaces) is left
// out, in characters.
int textEnd(QStringView text);

// Marks `box` as one that holds a number; attach() then takes full-width
// digits that reach it (a paste, a drop, an input method that ignores the
// box's wish to be left alone) as the half-width digits they stand for,
// one byte each in the field. Everything else goes in as typed: the field
// is still free text. Call it before attach().
void takeHalfWidthDigits(QLineEdit *box);

// `text` with every full-width digit (U+FF10 to U+FF19) made half-width.
QString halfWidthDigits(QString text);

} // namespace FieldFit
