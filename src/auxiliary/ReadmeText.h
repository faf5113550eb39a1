#pragma once

#include "records/Disk.h"
#include "records/Result.h"

#include <QByteArrayView>
#include <QString>

// Readme.txt, the text file beside the program that the Readme viewer shows.
namespace ReadmeText {

// A Readme is a few kilobytes. Anything beyond this is refused rather than
// read into memory whole, so a stray huge file cannot bring the program down
// while a card is being edited.
inline constexpr qint64 MaxBytes = 16 * 1024 * 1024;

// The viewer's text of a Readme file's bytes (code page 932): every line, the
// last one included, followed by CR LF. A line ends at CR or at CR LF and the
// ending is not part of it; a lone LF does not end a line and stays in it as
// a character. No bytes give an empty text.
QString fromBytes(QByteArrayView bytes);

// The text of Readme.txt in `dir` (which ends with a separator; the name is
// matched without regard to letter case). On failure errorString() is a
// one-line Japanese message that names the file and gives the system's
// reason.
ResultOf<QString> read(Disk &disk, const QString &dir);

} // namespace ReadmeText
