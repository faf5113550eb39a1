#pragma once

#include <QString>

// Opens help.htm from the document folder `documentDir` with the desktop's
// own handler for it. Reports nothing, whether the page opens or not: a missing
// page or a desktop with no browser is the desktop's to tell.
void openHelpPage(const QString &documentDir);
