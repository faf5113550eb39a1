/*
 * Edits cards in place through the session's shared data file, using s.Rec or a block buffer for
 * the records. Blanking a name and erasing marks both read whole records, change one field in
 * memory and write them back under the same numbers; the restore puts back the backup taken by the
 * first. Each of the three syncs after its last write, and a sync failure gets its own message
 * because the change has been made but may not be on disk.
 */
#include "records/RecordEdits.h"

#include "records/Session.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// The reason, then on a line of its own what the failure left behind.
Result report(const QString &what, const QString &outcome)
{
    return Result::failure(what, outcome);
}

} // namespace

Result blankHorseName(Session &s, int n, DataFile::Backup *undo)
{
    const QString untouched = QStringLiteral("カードは削除していません。");
    if (!s.file.read(n, s.Rec))
        return report(s.file.errorString(), untouched);
    // Taken before the write, while the file still holds the old record. If the backup fails,
    // *undo keeps its earlier value and nothing is blanked.
    if (undo) {
        const ResultOf<DataFile::Backup> kept = s.file.backup(n);
        if (!kept.ok())
            return report(kept.errorString(), untouched);
        *undo = *kept;
    }
    s.Rec.setBlank(Field::HorseName);
    if (!s.file.write(n, s.Rec))
        return report(s.file.errorString(), untouched);
    if (!s.file.sync())
        return report(s.file.errorString(),
                      QStringLiteral("カードの馬名は消しましたが、ディスクに書き出せたかどうか"
                                     "分かりません。"));
    return Result();
}

Result restoreHorseName(Session &s, const DataFile::Backup &undo)
{
    // On the new-card position there was no card: the blank one was appended.
    const bool wasCard = DataFile::countFor(undo.length) >= undo.n;
    const QString stillBlank =
        (wasCard ? QStringLiteral("%1 番のカードは馬名が消えたままです。")
                 : QStringLiteral("%1 番に馬名のない空のカードが残っています。"))
            .arg(undo.n)
        + QStringLiteral("次に並べ替えると、このカードはなくなります。");
    if (!s.file.putBack(undo))
        return report(s.file.errorString(), stillBlank);
    if (!s.file.sync())
        return report(s.file.errorString(),
                      QStringLiteral("カードの馬名は戻しましたが、ディスクに書き出せたかどうか"
                                     "分かりません。"));
    // Putting back an appended card shortens the file, so RecCount has to be read again. The
    // reason for a failure here is held by the session, not by the file.
    if (!s.recount())
        return report(s.errorString(),
                      QStringLiteral("カードは削除していませんが、件数を数え直せません。"));
    return Result();
}

Result eraseKfMarks(Session &s)
{
    // The count is taken once, before the loop.
    const int count = std::max(0, int(s.RecCount));
    const int blockSize = DataFile::BlockRecords;
    std::vector<HorseRec> block(size_t(std::min(count, blockSize)));
    const QByteArray blank(fieldInfo(Field::KfMark).width, ' ');

    // `first` is the start of the failed block: with blocks of 100, a failure at 101 reports 1 to
    // 100 as erased and 101 onwards as unchanged.
    auto stopped = [&](int first) {
        const QString outcome =
            first == 1 ? QStringLiteral("どのカードのＫＦ登録も抹消していません。")
                       : QStringLiteral("1 番から %1 番までのカードのＫＦ登録は抹消しましたが、"
                                        "%2 番から後のカードはそのままです。")
                             .arg(first - 1)
                             .arg(first);
        return report(s.file.errorString(), outcome);
    };

    for (int first = 1; first <= count; first += blockSize) {
        // The last block may be short: with 250 cards and blocks of 100, first = 201 gives 50.
        const int n = std::min(blockSize, count - first + 1);
        if (!s.file.readBlock(first, n, block.data()))
            return stopped(first);
        bool changed = false;
        for (int i = 0; i < n; ++i) {
            HorseRec &rec = block[size_t(i)];
            // Compared byte for byte: a mark of zero bytes (a short last
            // record) is not blank and is written as spaces.
            if (rec.bytes(Field::KfMark) != QByteArrayView(blank)) {
                rec.setBlank(Field::KfMark);
                changed = true;
            }
        }
        if (changed && !s.file.writeBlock(first, n, block.data()))
            return stopped(first);
        // After the loop s.Rec holds the last card counted, its mark already blank.
        s.Rec = block[size_t(n - 1)];
    }
    if (!s.file.sync())
        return report(s.file.errorString(),
                      QStringLiteral("ＫＦ登録は抹消しましたが、ディスクに書き出せたかどうか"
                                     "分かりません。"));
    return Result();
}
