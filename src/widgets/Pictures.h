#pragma once

#include <QIcon>
#include <QSize>

// The pictures of the main window's picture buttons and the program's icon,
// drawn with QPainter as vectors: an icon is painted afresh for every size
// and device pixel ratio it is asked for, so it stays crisp on a high-DPI
// screen. A disabled button gets a greyed, fainter version.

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
