#pragma once

class QWidget;

enum class EditKey { Undo, Cut, Copy, Paste };

// Sends Ctrl+Z, Ctrl+X, Ctrl+C or Ctrl+V, pressed and released, to the
// focused control of `window` (the application's focused control when the
// window has none) and returns at once: the keys are posted, and the box
// undoes, cuts, copies or pastes on its own when it receives them, as if the
// user had typed them. A control that does not act on the key (a button)
// ignores it, and nothing is said.
void sendEditKey(QWidget *window, EditKey key);
