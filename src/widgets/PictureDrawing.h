#pragma once

// The curves of the main window's button pictures and of the program's
// icon, drawn with QPainter into an image of any size. The build draws
// them once, at the sizes the windows ask for, into the pictures the
// program carries (make_pictures); the program draws them itself only at a
// size the build did not make (see Pictures.h). Needs QtGui alone, no
// application object: the build tool runs on the build machine.

#include <QImage>
#include <QList>
#include <QSize>

// Every picture: the buttons' in the order of ButtonPicture, then the icon.
enum class Drawing {
    JumpBack,    // yellow filled triangle pointing left
    Previous,    // hollow triangle pointing left
    Next,        // hollow triangle pointing right
    JumpForward, // yellow filled triangle pointing right
    NewCard,     // blank sheet of paper with a folded corner
    Save,        // open notebook with a pen
    Icon,        // a record card with a horse's head
};
inline constexpr Drawing AllDrawings[] = {Drawing::JumpBack,    Drawing::Previous, Drawing::Next,
                                          Drawing::JumpForward, Drawing::NewCard,  Drawing::Save,
                                          Drawing::Icon};

// The size the picture was designed at, in pixels at 96 dots per inch.
QSize designSize(Drawing drawing);

// The picture drawn into a transparent image of `device` pixels
// (premultiplied ARGB), scaled to fit with its aspect ratio kept, centred.
QImage drawPicture(Drawing drawing, QSize device);

// The image greyed and made fainter, as a disabled button shows it.
QImage greyedOut(QImage image);

// The sizes in device pixels that the build makes of the picture: each
// size the windows ask for at the usual screen scales (100 % to 200 % in
// steps of 25 %), and for the icon every size it is offered at.
QList<QSize> builtSizes(Drawing drawing);
