#pragma once

class QWidget;

// Shows a modeless window, or brings it forward and activates it when it is
// already open.
void showModeless(QWidget *window);

// Has `window` open with its frame, title bar and all, centred on its
// parent window's frame. QDialog centres a dialog by a guess at the frame
// (off by 10 px across and 17 px down under Windows); the frame is measured
// here instead: before the window is shown where the system knows it from
// the start (Windows), and again once the window is on the screen, where it
// is known only then (X11). Call it before the window is first shown.
void centreOnParent(QWidget *window);
