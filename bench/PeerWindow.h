#pragma once

// The start-up row's peer: a window with the main window's widgets, faces,
// texts and layout and none of the program's logic. The main window is
// taken apart once (its controls, both views built, as they stand after
// start-up) into a description file; the peer is a plain Qt window built
// from that file, control by control, so that it follows the main window
// whenever the design changes.

#include <QString>

class QWidget;

// Writes the description of `window` (a started main window) to `path`.
// Returns the number of controls described, or -1 when the file cannot be
// written.
int describeWindow(QWidget *window, const QString &path);

// Builds the peer from the description at `path`, not yet shown; null when
// the file cannot be read. `controls` gets the number of controls made.
QWidget *buildPeerWindow(const QString &path, int *controls);
