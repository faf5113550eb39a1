#include "mainwin/InputMode.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef Q_OS_WIN
// mingw's <imm.h> uses the types of <windows.h> without including it (the
// blank line keeps clang-format from sorting it first).
#include <windows.h>

#include <imm.h>
#endif

namespace InputMode {

#ifdef Q_OS_WIN

bool setContextMode(void *context, Mode mode)
{
    const auto imc = static_cast<HIMC>(context);
    DWORD conversion = 0;
    DWORD sentence = 0;
    if (!imc || !ImmGetConversionStatus(imc, &conversion, &sentence))
        return false;
    // Romaji or kana typing (IME_CMODE_ROMAN) is the user's choice and stays.
    conversion &= ~DWORD(IME_CMODE_KATAKANA);
    conversion |= IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE;
    if (mode == Mode::FullWidthKatakana)
        conversion |= IME_CMODE_KATAKANA;
    return ImmSetOpenStatus(imc, TRUE) && ImmSetConversionStatus(imc, conversion, sentence);
}

void requestInputMode(QWidget *box, Mode mode)
{
    // Only Windows' own platform gives a window a native handle; under
    // another (offscreen) winId() is a number of Qt's, which may happen to
    // be some other window's handle.
    if (!box || QGuiApplication::platformName() != QLatin1String("windows"))
        return;
    // Qt gives a window one native handle, and its input context serves every
    // box in it: the mode is set there each time a box gets the focus.
    const HWND hwnd = reinterpret_cast<HWND>(box->window()->winId());
    const HIMC imc = ImmGetContext(hwnd);
    if (!imc)
        return;
    setContextMode(imc, mode);
    ImmReleaseContext(hwnd, imc);
}

#else

void requestInputMode(QWidget *, Mode) {}

bool setContextMode(void *, Mode)
{
    return false;
}

#endif

} // namespace InputMode
