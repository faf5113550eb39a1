#pragma once

#include "records/DataFile.h"
#include "records/Disk.h"
#include "records/HorseRec.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct Session;

// Cards the sort writes to its temporary file with one call (about 2.2 MB),
// each such window handed to the device as soon as it is written.
inline constexpr int SortBatchRecords = 4096;

// What delete and erase-all change, made in the sort's copy as the cards go
// into it, so that KF.DAT goes from the cards before the command to the
// sorted cards after it in one rename, and a crash or a power cut at any
// moment leaves one or the other: KF.DAT is never written in place.
struct SortEdits
{
    // The record whose card is left out (0: none). A number beyond the
    // file's records (the new-card position) leaves nothing out.
    int deleted = 0;
    // Every card's KF mark blanked.
    bool eraseKf = false;
};

// Orders KF.DAT by horse name and drops every card whose name is blank,
// with `edits` made on the way.
//
// Every record the file holds when the sort starts is collected, whatever
// RecCount says (another program may have added cards; a file grown beyond
// MaxRecords is refused). The kept cards are written in order to
// Addkari.DAT beside KF.DAT, flushed and checked, and that file, locked as
// the data file is, is renamed over KF.DAT in one step, so that at every
// moment KF.DAT is a complete file, the old one or the sorted one, and
// locked. Afterwards the sorted file is the open data file, RecCount is
// recounted and CurRec is 1; Rec and SortRec hold the last card copied (the
// last one of the new file). The caller shows record 1.
//
// A KF.DAT that is a symbolic link stays one: the file it points to is
// replaced, through an Addkari.DAT beside that file.
//
// run() returns false with a Japanese message in errorString() when
// anything fails. The data file is then open again as far as it can be (the
// old file when the rename did not happen, the sorted one when it did),
// RecCount matches it, and the message says which of the two KF.DAT holds.
// replaced() says whether KF.DAT is now the sorted file: true on success and
// on a failure after the rename, false when KF.DAT is still the file from
// before.
//
// The file is read twice at most: once for the names, once for the copy,
// which takes each kept card once, a window of SortBatchRecords cards at a
// time, from the old file straight into the new one where the system allows
// it (see DiskFile::copyFrom).
class DataSorter : public HeldReason
{
public:
    explicit DataSorter(Session &s, const SortEdits &edits = {});

    bool run();
    bool replaced() const { return m_replaced; }

private:
    // The names of the kept cards and the heap that orders them.
    struct Keys;
    // The steps of run(): the names of the kept cards; the heap of them
    // built and ordered, and meanwhile the copy of the cards to Addkari.DAT
    // as their places become final; the copy in KF.DAT's place.
    bool collectKeys(Keys &keys);
    bool writeCopy(Keys &keys);
    // The parts of writeCopy(): Addkari.DAT made empty and locked beside the
    // file KF.DAT is; the kept cards copied into it, each window once its
    // places are final (waitFor(place) returns once `place` is); the copy
    // flushed and its length checked.
    bool makeTemp();
    bool copyCards(Keys &keys, const std::function<void(int)> &waitFor);
    // The runs copyCards() writes as the new file's cards `first` to `last`:
    // runs of KF.DAT's records where they lie next to each other, or, when
    // the marks are erased, those cards read into `edited` with their marks
    // blanked. False, after dropping the copy, on a read error.
    bool windowRuns(const Keys &keys, int first, int last, std::vector<HorseRec> &edited,
                    std::vector<DataFile::RecordRun> &runs);
    bool checkTemp();
    bool replaceFile();

    // A failure before the rename: the data file is still open and untouched.
    bool keepOld(const QString &what, const QString &reason);
    // The same once Addkari.DAT exists: it is removed first.
    bool dropTemp(const QString &what, const QString &reason);

    Session &m_s;
    SortEdits m_edits;
    int m_count = 0;
    int m_kept = 0;       // the cards kept, the new file's count
    HorseRec m_lastOld;   // the old file's last record, as read (whole)
    QString m_dataPath;   // KF.DAT as open
    QString m_targetPath; // the file replaced: KF.DAT, or the file a link of that name leads to
    QString m_targetDir;
    QString m_tempPath; // Addkari.DAT beside it
    std::unique_ptr<DiskFile> m_temp;
    bool m_replaced = false;
};
