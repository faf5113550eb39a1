#pragma once

#include "records/DataFile.h"
#include "records/Disk.h"
#include "records/HorseRec.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct Session;

// KF.TXT, the fixed-width text export of every card: one 163-byte line per
// record of KF.DAT, in record order, blank-named and empty records too.

inline constexpr char KfTxtName[] = "KF.TXT";

// One line of KF.TXT (TextLineRec), in bytes of code page 932:
//   0  name fitted to 20 bytes     20  tab
//  21  sex-age fitted to 4 bytes   25  tab
//  26  owner fitted to 34 bytes    60  101 zero bytes (never filled)
// 161  CR LF
inline constexpr int TextLineRecSize = 163;

// Appends the TextLineRec of `rec` to `out`.
void appendTextLineRec(const HorseRec &rec, QByteArray &out);

// KF.TXT written from the data file. A record that cannot be read does not
// stop the export: its line is built from an all-zero record (blank
// columns), its number is kept in unreadRecords() and errorString() says so.
class KfTxtExport
{
public:
    // The bytes of KF.TXT for records 1..recCount (recCount × 163 bytes).
    // Reads in blocks, shared among threads as the list windows' walks are
    // (records/SharedWalk.h); a block that fails is read again record by
    // record, so only the records that really fail come out blank. `rec` is left holding
    // the last record read (all zeros when that one failed). The records
    // that could not be read are then in unreadRecords().
    QByteArray bytes(DataFile &file, int recCount, HorseRec &rec);

    // Writes KF.TXT into `dir` from records 1..recCount. The file is replaced
    // whole (temporary file, flush, rename): a failed export leaves an
    // earlier KF.TXT as it was, never a truncated one. An earlier kf.txt (in
    // any letter case) is the file replaced, and keeps its name. True only
    // when every record was read and the file was written.
    bool write(Disk &disk, const QString &dir, DataFile &file, int recCount, HorseRec &rec);
    // The same over the shared state: into DataDir, from RecCount records,
    // through Rec.
    bool write(Session &s);

    // Whether the last write() put KF.TXT in place (unread records or not).
    bool written() const { return m_written; }
    // The records that could not be read, in record order.
    const QList<int> &unreadRecords() const { return m_unread; }
    // Japanese, for the user, naming the files; empty when everything went well.
    QString errorString() const { return m_error; }

private:
    QList<int> m_unread;
    QString m_readError; // the data file's reason for the first unread record
    bool m_written = false;
    QString m_error;
};
