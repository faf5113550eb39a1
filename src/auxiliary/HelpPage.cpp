#include "auxiliary/HelpPage.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

void openHelpPage(const QString &programDir)
{
    // A fixed name in the program folder: nothing from outside reaches the
    // path, and the page is only handed over, never read.
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QDir(programDir).filePath(QStringLiteral("help.htm"))));
}
