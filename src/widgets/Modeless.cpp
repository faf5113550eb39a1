/*
 * Calls show, raise and activate, since show alone leaves open windows behind.
 */
#include "widgets/Modeless.h"

#include <QWidget>

void showModeless(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}
