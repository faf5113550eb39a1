#pragma once

#include "records/Disk.h"
#include "records/HorseRec.h"
#include "records/WriteJournal.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// KF.DAT: N records of 544 bytes addressed by a record number from 1, with
// no header. The record count always comes from the file length.
class DataFile : public HeldReason
{
public:
    // Record numbers are signed 16-bit: a file holds at most this many cards.
    static constexpr int MaxRecords = 32767;
    static constexpr qint64 RecordSize = HorseRec::Size;
    // Records per block of a whole-file walk: about half a megabyte.
    static constexpr int BlockRecords = 1024;

    // The data file's name, and that of the sorted copy the sort writes
    // beside it before renaming it over the data file (older programs, when
    // stopped in between, leave that copy behind).
    static inline const QString FileName = QStringLiteral("KF.DAT");
    static inline const QString SortCopyName = QStringLiteral("Addkari.DAT");

    explicit DataFile(Disk &disk) : m_disk(disk), m_journal(disk) {}
    ~DataFile() { close(); }
    DataFile(const DataFile &) = delete;
    DataFile &operator=(const DataFile &) = delete;

    // Opens `dir` + `name` for reading and writing, creating it when missing.
    // On a file system that tells letter case apart, an existing "kf.dat" is
    // the same file as "KF.DAT" (files come over from systems that ignore
    // case). A file of more than MaxRecords records is refused and left as it
    // is. `dir` ends with a separator.
    //
    // The open file is locked for as long as it stays open: a second copy of
    // the program on the same file is refused here, wherever the file is and
    // whether or not the program's own lock file could be made.
    //
    // A write that a crash or a power cut stopped is undone here, before
    // anything reads the file: its journal (WriteJournal, beside the file)
    // puts back the bytes it covered and the old length. recoveredMessage()
    // then says so. A journal that cannot be played back fails the open.
    bool open(const QString &dir, const QString &name = FileName);
    // Closes the file; a write whose flush failed is flushed once more and,
    // when that works, its journal removed.
    void close();
    // What the last open found of a write that had not ended, in one
    // sentence for the user; empty when it found none.
    QString recoveredMessage() const;
    // Whether the last write's journal is still there, its flush having
    // failed: the write is in the file but may not be on the disk.
    bool writePending() const { return m_journal.pending(); }
    // Flushes the file and removes the journal of a write whose flush
    // failed, as the sort and the restore do before they put another file
    // in its place: the journal of the old file must not be played back on
    // the new one. True when no journal is left.
    bool settle();
    // Takes `file`, open for reading and writing and locked, as the data
    // file now at `path`: the sort's copy once renamed over KF.DAT, so that
    // its lock is held from before the rename on. The file open until now,
    // which the new one has replaced, goes to Disk::closeReplaced().
    void adopt(std::unique_ptr<DiskFile> file, const QString &path);
    bool isOpen() const { return m_file != nullptr; }

    // The record count of a file of `bytes` bytes: bytes / 544 rounded to the
    // nearest integer, halves to even (1,360 bytes count 2, 1,904 count 4).
    // Computed in 64 bits, so a huge file is not wrapped into a small count.
    static qint64 countFor(qint64 bytes);

    // The file that a command replacing the data file at `path` (the sort,
    // the import) writes its copy beside and renames over: the file itself,
    // or, for a symbolic link, the file it leads to through every link on
    // the way, so that the link stays one (saves go through it) and the
    // rename stays on one file system. A failure when the link leads
    // nowhere.
    static ResultOf<QString> replaceTarget(const QString &path);

    // The count from the file's current length; a failure on an error or
    // when the file has grown beyond MaxRecords (the reason in
    // errorString() too).
    ResultOf<qint16> count();

    // Reads record n into `rec`. Beyond the count `rec` is all zeros (bytes
    // too few to count as a record are not read); a partial last record
    // that counts reads its bytes followed by zeros.
    bool read(int n, HorseRec &rec);

    // Writes the 544 bytes of `rec` as record n (1 <= n <= MaxRecords, and
    // at most one past the records the file holds now). A failed append
    // leaves the file at its old length; a failed overwrite puts the old
    // bytes back where it can. Does not flush: call sync().
    bool write(int n, const HorseRec &rec);

    // Writes `count` records from `recs` as records `first` on, with one
    // call (1 <= first, first + count - 1 <= MaxRecords). A write that would
    // start beyond the record after the last one is refused: another program
    // may have cut the file short, and the gap would read as empty cards. On a
    // failure the bytes the write covered are put back where they can be and
    // a file that grew is cut back to its old length. Does not flush: call
    // sync().
    //
    // Every write is journalled (see WriteJournal): before it, the journal
    // beside the file takes the bytes it covers and the old length, flushed
    // with its folder, so that a power cut before sync() has ended it
    // leaves the cards as they were before the write, never half of it. A
    // journal that cannot be made refuses the write with nothing written.
    bool writeBlock(int first, int count, const HorseRec *recs);

    // writeBlock, then sync() and a check that the file has the length the
    // write gave it, for a command that adds many cards in one step. When
    // any of the three fails, the file is put back as it was before (the
    // bytes the write covered and the old length): a device that reports a
    // write it did not make is caught by the length.
    bool appendBlock(int first, int count, const HorseRec *recs);

    // Flushes what was written through to the device, then ends the write's
    // journal. When the flush fails the journal stays (writePending()): the
    // write is in the file, and is undone at the next open should a power
    // cut come first.
    bool sync();

    // True when the open file is still the file at path(). Another program
    // may have deleted KF.DAT, or renamed it and put another file in its
    // place, since it was opened: the open file then goes on reading as
    // before, but a card written to it is lost with it. write() and
    // writeBlock() check this first and refuse; so does the sort before it
    // puts its file in KF.DAT's place.
    bool isInPlace();

    // True when no file is at path() any more while its folder is still
    // there: KF.DAT was deleted (or renamed away) after it was opened, and
    // the cards still readable through the open file can be put back with
    // writeBack().
    bool canWriteBack();

    // Puts a copy of the open file, byte for byte, back at path(): written
    // to a new file of its own name beside it, flushed and checked, then
    // renamed to path() only while no file has that name, so that a file
    // another program has put there since is never replaced. The copy is
    // then the open file, locked, and writes go to it again. On failure
    // nothing is left behind, the open file is read as before and
    // errorString() says why.
    bool writeBack();

    // Reads `count` records from record `first` on into `out` with one call,
    // zeros beyond the count as in read().
    bool readBlock(int first, int count, HorseRec *out);

    // A whole-file walk shared among threads, each reading a contiguous
    // range of the records in blocks of its own. The number of threads for
    // a walk over `recCount` records: one when the file's reads cannot run
    // side by side (DiskFile::sharesReads(), so that such a file is read
    // call after call in record order) or when the file is small, where
    // threads cost more than they save; otherwise up to MaxWalkThreads,
    // never more than the cores.
    static constexpr int MaxWalkThreads = 4;
    static constexpr int MinRecordsPerWalkThread = 2048;
    int walkThreads(int recCount) const;
    // Fixes what walkThreads() gives a file whose reads can be shared,
    // whatever its size (0, the default, chooses by the size): the tests
    // walk small files on several threads this way.
    void setWalkThreads(int threads) { m_walkThreads = threads; }
    // Records per block of a walk on several threads: each thread's block
    // stays in its core's cache.
    static constexpr int SharedBlockRecords = 256;
    // readBlock() for one of the threads of a shared walk: the message
    // readBlock() would leave in errorString() comes back in the result, and
    // errorString() is untouched. Safe on several threads at once when
    // walkThreads() gives more than one.
    Result readBlockShared(int first, int count, HorseRec *out) const;
    // Takes `error`, from readBlockShared(), as the reason in errorString()
    // and returns false.
    bool failRead(const QString &error);

    // One run for copyTo(): `count` records from record `first` on, or, when
    // `recs` is set, the `count` records there.
    struct RecordRun
    {
        int first = 1;
        int count = 0;
        const HorseRec *recs = nullptr;
    };
    // Writes the runs one after another into `target` as its records `at`
    // on, with one DiskFile::copyFrom(): the file's records go from this
    // file to the other without passing through the program where the
    // system allows it. A run the file no longer holds whole (another
    // program cut it short) is a failure, never records of zeros. The
    // reason of a failure names this file when it could not be read, and
    // starts with `targetWhat` when the write failed.
    Result copyTo(DiskFile &target, const QString &targetWhat, int at, const RecordRun *runs,
                  qsizetype count);
    // Lets go of what copyTo() kept of the file for the next copies.
    void endCopies()
    {
        if (m_file)
            m_file->releaseSourceView();
    }

    // Reads records `first` to `last` in order, in large blocks, handing each
    // to `visit` (which may keep no pointer to it). Stops early when `visit`
    // returns false. Returns false on a read error.
    bool forEach(int first, int last, const std::function<bool(int n, const HorseRec &rec)> &visit);

    // Path of the open file, with the file name as it stands on disk.
    QString path() const { return m_path; }

private:
    // A new file beside the data file for writeBack(), locked.
    struct TempFile
    {
        QString path;
        std::unique_ptr<DiskFile> file;
    };
    ResultOf<TempFile> makeTempBeside();
    // Copies the file's first `bytes` bytes into the empty `target`, then
    // flushes it and checks its length.
    Result copyWholeInto(DiskFile &target, qint64 bytes, const QString &targetShown);
    // After a failed appendBlock(): the old length and the old bytes at `pos`
    // back, flushed; the reason when that failed too, empty otherwise.
    QString putBackWritten(qint64 pos, qint64 oldSize, const std::vector<char> &old);
    // writeBlock(), giving the file's size before the write and the bytes
    // the write covered (which it puts back itself when it fails); with
    // `wholeOld` a short read of those bytes refuses the write.
    bool writeKeeping(int first, int count, const HorseRec *recs, bool wholeOld, qint64 &oldSize,
                      std::vector<char> &old);
    // After a read of `count` records from `first` on that gave `got`
    // bytes: zeros where the file held fewer.
    static void zeroBeyondCount(int first, int count, HorseRec *out, qint64 got);
    bool openPath(const QString &path);

    Disk &m_disk;
    WriteJournal m_journal;
    WriteJournal::Recovery m_recovery;
    std::unique_ptr<DiskFile> m_file;
    QString m_path;
    int m_walkThreads = 0;
};
