#include "mainwin/InputMode.h"

#include <QWidget>

#ifdef Q_OS_WIN
// mingw's <imm.h> uses the types of <windows.h> without including it.
#include <windows.h>
#include <imm.h>
#endif

namespace InputMode {

#ifdef Q_OS_WIN

void requestInputMode(QWidget *box, Mode mode)
{
    if (!box)
        return;
    // Qt gives a window one native handle, and its input context serves every
    // box in it: the mode is set there each time a box gets the focus.
    const HWND hwnd = reinterpret_cast<HWND>(box->window()->winId());
    const HIMC imc = ImmGetContext(hwnd);
    if (!imc)
        return;
    DWORD conversion = 0;
    DWORD sentence = 0;
    if (ImmGetConversionStatus(imc, &conversion, &sentence)) {
        // Romaji or kana typing (IME_CMODE_ROMAN) is the user's choice and stays.
        conversion &= ~DWORD(IME_CMODE_KATAKANA);
        conversion |= IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE;
        if (mode == Mode::FullWidthKatakana)
            conversion |= IME_CMODE_KATAKANA;
        ImmSetOpenStatus(imc, TRUE);
        ImmSetConversionStatus(imc, conversion, sentence);
    }
    ImmReleaseContext(hwnd, imc);
}

#else

void requestInputMode(QWidget *, Mode) {}

#endif

} // namespace InputMode
