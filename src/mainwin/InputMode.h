#pragma once

class QWidget;

// The input-method mode a box asks for when it gets the focus: the name box
// wants full-width katakana, the password and code boxes hiragana.
//
// Only Windows lets a program choose the mode: there the request sets the
// conversion mode of the window's input context (ImmSetConversionStatus) and
// opens the input method. Elsewhere (fcitx, ibus, macOS) there is no such
// call and a request does nothing; the user's own mode is kept.
//
// Switching the input method off is a different matter: a box does that by
// answering false to Qt::ImEnabled (see ImeOffLineEdit), which every
// platform honours.
namespace InputMode {

enum class Mode {
    Hiragana,
    FullWidthKatakana,
};

void requestInputMode(QWidget *box, Mode mode);

// Sets the input-method context `context` (an HIMC on Windows) to `mode`
// and opens it, keeping the user's romaji or kana typing. Returns whether
// the context took it; false for no context, and always elsewhere than on
// Windows.
bool setContextMode(void *context, Mode mode);

} // namespace InputMode
