#pragma once

class QWidget;

// Shows a modeless window, or brings it forward and activates it when it is
// already open.
void showModeless(QWidget *window);
