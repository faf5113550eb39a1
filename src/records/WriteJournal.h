#pragma once

#include "records/Disk.h"
#include "records/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The rollback journal that makes a write into KF.DAT in place whole or
// not at all. Before the write, the journal file beside KF.DAT takes the
// file's length and the bytes the write will cover, with a checksum, and is
// flushed with its folder; then the write is made and KF.DAT flushed; then
// the journal is removed, its folder flushed again. A power cut at any
// moment leaves either no journal (KF.DAT holds the write whole, or was not
// touched) or a journal, which the next open of KF.DAT plays back: the old
// bytes go back, the file is cut to its old length. A journal whose
// checksum fails was cut short while it was written, before KF.DAT was
// touched, and is only removed.
class WriteJournal
{
public:
    static inline const QString FileName = QStringLiteral("kelpha.journal");

    explicit WriteJournal(Disk &disk) : m_disk(disk) {}

    // The folder the journal goes in, KF.DAT's, ending with a separator.
    void setFolder(const QString &dir) { m_path = dir + FileName; }
    QString path() const { return m_path; }

    // Keeps what a write will change: KF.DAT is `oldLength` bytes long, the
    // write leaves it `newLength` long, and `old` are its bytes at `pos`
    // that the write covers (none beyond the old end). Written, flushed, and
    // its folder flushed; on failure nothing of it is left, and the write
    // must not be made. Where the folder lets no file be made (read-only,
    // KF.DAT itself writable), there is no journal and the write goes ahead
    // without one, as the file's own in-place write.
    Result begin(qint64 oldLength, qint64 pos, qint64 newLength, QByteArrayView old);
    // After the write is flushed: the journal removed and its folder flushed.
    // While this has not succeeded the journal stays (pending()).
    Result end();
    // A journal of this program's that end() has not removed yet: the write
    // may not be on the disk.
    bool pending() const { return m_pending; }

    // What the open of KF.DAT found in the journal.
    struct Recovery
    {
        enum class Kind {
            None,       // no journal
            RolledBack, // KF.DAT was put back as it was before the write
            Dropped,    // a journal cut short: KF.DAT was not touched
            Foreign,    // KF.DAT has a length the write cannot have given it
        };
        Kind kind = Kind::None;
        qint64 pos = 0;
        qint64 oldLength = 0;
        qint64 newLength = 0;
    };
    // Plays back a journal left by a write that did not end, on `data`, the
    // open (and locked) KF.DAT, which is flushed before the journal goes;
    // a journal that does not check out, or does not fit the file, is
    // removed. A failure leaves the journal for the next open.
    ResultOf<Recovery> recover(DiskFile &data);

    // What the start says about a recovery, in one sentence; empty for None.
    static QString message(const Recovery &r, const QString &dataShown);

private:
    Result removeFile();

    Disk &m_disk;
    QString m_path;
    bool m_pending = false;
};
