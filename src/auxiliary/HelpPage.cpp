#include "auxiliary/HelpPage.h"

#include "records/DataFolder.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

void openHelpPage(const QString &documentDir)
{
    // A fixed name in the document folder: nothing from outside reaches the
    // path, and the page is only handed over, never read.
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QDir(documentDir).filePath(DataFolder::HelpFileName)));
}
