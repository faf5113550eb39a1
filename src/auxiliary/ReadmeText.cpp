#include "auxiliary/ReadmeText.h"

#include "records/Cp932.h"
#include "records/DataFolder.h"

#include <QDir>

namespace ReadmeText {

QString fromBytes(QByteArrayView bytes)
{
    QString text;
    // Lines are split on the bytes before decoding: CR and LF are never the
    // second byte of a two-byte character, and a lone lead byte at the end of
    // a line then cannot take the line ending with it.
    const qsizetype n = bytes.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = bytes.indexOf('\r', start);
        if (end < 0)
            end = n;
        Cp932::decodeAppend(bytes.sliced(start, end - start), text);
        text += QLatin1String("\r\n");
        start = end + 1;
        if (start < n && bytes[start] == '\n')
            ++start;
    }
    return text;
}

ResultOf<QString> read(Disk &disk, const QString &dir)
{
    const QString path = dir + disk.entryName(dir, DataFolder::ReadmeFileName);
    auto fail = [&](const QString &reason) {
        return Result::failure(QStringLiteral("%1 を読み込めません。理由: %2")
                                   .arg(QDir::toNativeSeparators(path), reason));
    };

    auto file = disk.open(path, Disk::Mode::ReadOnly);
    if (!file)
        return fail(disk.errorString());
    const ResultOf<qint64> size = file->size();
    if (!size.ok())
        return fail(size.errorString());
    if (*size > MaxBytes)
        return fail(QStringLiteral("%1 バイトあり、大きすぎます").arg(*size));
    QByteArray bytes(*size, Qt::Uninitialized);
    const ResultOf<qint64> got = file->readAt(0, bytes.data(), *size);
    if (!got.ok())
        return fail(got.errorString());
    // A file that shrank since its size was taken is shown as far as it goes.
    bytes.truncate(*got);
    return fromBytes(bytes);
}

} // namespace ReadmeText
