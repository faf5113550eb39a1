#include "export/ExportMessage.h"

#include <QDir>

QString exportFailedText(const WholeFileWrite &write)
{
    QString text = QStringLiteral("%1 を書き出せませんでした。").arg(QDir::toNativeSeparators(write.path));
    // Said only when there is such a file: the first export has none to keep.
    if (write.hadEarlier)
        text += QStringLiteral("前に書き出したファイルはそのまま残っています。");
    return text + QLatin1Char('\n') + write.errorString;
}
