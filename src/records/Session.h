#pragma once

#include "records/DataFile.h"
#include "records/Disk.h"
#include "records/HorseRec.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// What the windows of the program share: the data folder, the open data file,
// the record count and the card on show, and the two record buffers. Form1
// owns it and hands it to whatever needs it. errorString() says why the
// last DatOpen or recount failed, in Japanese, naming the file.
struct Session : HeldReason
{
    explicit Session(Disk &disk, const QString &dataDir);

    Disk &disk;
    QString DataDir; // ends with a separator
    DataFile file;
    qint16 RecCount = 0;
    qint16 CurRec = 0;
    HorseRec Rec;
    HorseRec SortRec;
    std::function<QDate()> today = [] { return QDate::currentDate(); };
    // The local time that names a backup generation.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    // Opens (or creates) KF.DAT in DataDir and takes the count. When KF.DAT
    // is missing but Addkari.DAT is there (an older program was stopped
    // between deleting KF.DAT and renaming its sorted copy), that file is
    // renamed to KF.DAT instead of creating an empty one beside it, and
    // recoveredFromTemp is set. On failure errorString() says why.
    //
    // A write of KF.DAT that a crash or a power cut stopped is undone as the
    // file opens (DataFile::open; file.recoveredMessage() says so), and the
    // temporary files of an interrupted backup or restore are removed.
    //
    // Only a plain file of a size a sort writes is taken. Anything else of
    // that name (a folder, a link, a file of another size) is left as it is:
    // DatOpen then fails with what it found in errorString() and sets
    // tempRefused, unless `emptyBesideRefusedTemp` says to create an empty
    // KF.DAT beside it, for a user who agreed to that.
    bool DatOpen(bool emptyBesideRefusedTemp = false);

    // True after a DatOpen that took the cards from Addkari.DAT; the window
    // tells the user once, with recoveredMessage().
    bool recoveredFromTemp = false;
    QString recoveredMessage() const;
    // After a DatOpen that found what a backup, a restore or a CSV import
    // stopped by a crash left behind, and removed it: what that command
    // left of KF.DAT, in one sentence, for the window to say once; empty
    // otherwise.
    const QString &leftoverMessage() const { return m_leftoverMessage; }
    // True after a DatOpen that failed over an Addkari.DAT it did not take.
    bool tempRefused = false;

    // True once a window has said that kelpha.ini cannot be written: it is
    // said once a run, when a choice is made, not at every later one.
    bool settingsNotWrittenSaid = false;
    // The search window's tolerant search as last chosen in this run, which
    // a window opened later starts with even when kelpha.ini could not keep
    // it; none chosen yet: the file's.
    std::optional<bool> tolerantSearch;

    // Takes RecCount from the file length. On failure RecCount keeps its old
    // value and errorString() says why.
    bool recount();

    // Delete, sort and erase-all need three cards or more, not one or more.
    bool recordCommandsEnabled() const { return RecCount > 2; }

    // The date stamped into RegDate and ModDate: ten bytes, the day always
    // identified.
    QString todayText() const { return today().toString(QStringLiteral("yyyy/MM/dd")); }

private:
    QString m_leftoverMessage;
};
