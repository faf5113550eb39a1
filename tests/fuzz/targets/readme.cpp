// The Readme viewer's text of arbitrary bytes: lines ended by CR, CR LF or
// nothing, lone LFs, lone lead bytes before a line ending, zero bytes.
//
// Input: the bytes of Readme.txt. They are also read from a file whose name
// differs from "Readme.txt" in letter case, as a folder copied over from a
// system that ignores case may hold it.

#include "FuzzSupport.h"

#include "auxiliary/ReadmeText.h"
#include "records/Cp932.h"
#include "records/Disk.h"

#include <utility>
#include <vector>

namespace {

// The byte ranges of the lines, found the plain way: a line ends at CR, or
// at CR LF taken as one ending; a last line without an ending counts too.
std::vector<std::pair<qsizetype, qsizetype>> lineRanges(QByteArrayView bytes)
{
    std::vector<std::pair<qsizetype, qsizetype>> out;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < bytes.size()) {
        if (bytes[i] != '\r') {
            ++i;
            continue;
        }
        out.emplace_back(start, i);
        i += (i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    if (start < bytes.size())
        out.emplace_back(start, bytes.size());
    return out;
}

int lineEndings(QByteArrayView bytes)
{
    int n = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            ++n;
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        }
    }
    return n;
}

bool endsWithLineEnding(QByteArrayView bytes)
{
    return bytes.endsWith('\r') || bytes.endsWith("\r\n");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = ReadmeText::fromBytes(bytes);

    if (bytes.isEmpty()) {
        FUZZ_CHECK(text.isEmpty());
    } else {
        FUZZ_CHECK(text.endsWith(QLatin1String("\r\n")));
    }

    // Every CR of the text starts a line ending the viewer added, so the
    // split is exact: the lines, then the empty piece after the last ending.
    QStringList lines = text.split(QLatin1String("\r\n"));
    FUZZ_CHECK(lines.last().isEmpty());
    lines.removeLast();
    for (const QString &line : lines)
        FUZZ_CHECK(!line.contains(u'\r'));

    const int expectedLines =
        lineEndings(bytes) + (!bytes.isEmpty() && !endsWithLineEnding(bytes) ? 1 : 0);
    FUZZ_CHECK_EQ(qsizetype(lines.size()), qsizetype(expectedLines));
    const auto ranges = lineRanges(bytes);
    FUZZ_CHECK_EQ(qsizetype(ranges.size()), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto [begin, end] = ranges[size_t(i)];
        FUZZ_CHECK_EQ(lines.at(i), Cp932::decode(bytes.sliced(begin, end - begin)));
    }

    // The same text from the file, found without regard to letter case.
    const QString name = size % 2 ? QStringLiteral("README.TXT") : QStringLiteral("readme.txt");
    fuzz::freshScratchFile(name, bytes);
    LocalDisk disk;
    const ResultOf<QString> read = ReadmeText::read(disk, fuzz::scratchDir());
    FUZZ_CHECK(read.ok());
    FUZZ_CHECK_EQ(*read, text);
    return 0;
}
