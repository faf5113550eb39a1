#pragma once

#include "widgets/PictureDrawing.h"

#include <QIcon>
#include <QSize>

// The pictures of the main window's picture buttons and the program's icon.
// Each size and device pixel ratio an icon is asked for has a picture of
// its own, so it stays crisp on a high-DPI screen: the one the build drew
// from the curves (PictureDrawing.h) when the build made that size, else
// drawn from them when first asked for. So start-up draws none of them
// (X11 asks for the icon at all its sizes at once). A disabled button gets
// a greyed, fainter version.

enum class ButtonPicture {
    JumpBack,    // yellow filled triangle pointing left
    Previous,    // hollow triangle pointing left
    Next,        // hollow triangle pointing right
    JumpForward, // yellow filled triangle pointing right
    NewCard,     // blank sheet of paper with a folded corner
    Save,        // open notebook with a pen
};

// The picture as an icon for a button.
QIcon buttonPicture(ButtonPicture picture);

// The size the picture was designed at, in pixels at 96 dots per inch: the
// icon size its button shows it at.
QSize buttonPictureSize(ButtonPicture picture);

// The program's icon (a card with a horse's head), offered at 16 to 256
// pixels; 32 x 32 is the size it was designed at. The about box reuses it.
QIcon kelphaIcon();

// The picture at `device` pixels as the build drew it (premultiplied
// ARGB); a null image when the build did not make that size, which the
// program then draws itself.
QImage builtPicture(Drawing drawing, QSize device);
