#pragma once

#include <QString>

// Texts the file layers of the disk share.

// Why a copy's source could not give a piece: the file is shorter than it
// was when the copy was planned.
inline QString sourceCutShortText()
{
    return QStringLiteral("読み込む途中でファイルが短くなりました。"
                          "ほかのプログラムがファイルを書き換えたようです");
}

// Why a write failed that the system reported as having taken no more.
inline QString writeStoppedText()
{
    return QStringLiteral("書き込みが途中で止まりました");
}
