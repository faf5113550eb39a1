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

// What went wrong while exporting. A record that cannot be read does not
// stop the export: its line is built from an all-zero record (blank columns)
// and its number is kept here.
struct KfTxtReport
{
    QList<int> unreadRecords;
    QString readError;  // the data file's reason for the first of them
    bool written = false;
    // Japanese, for the user; empty when everything went well.
    QString errorString;

    bool ok() const { return written && unreadRecords.isEmpty(); }
};

// The bytes of KF.TXT for records 1..recCount (recCount × 163 bytes). Reads
// in blocks; a block that fails is read again record by record, so only the
// records that really fail come out blank. `rec` is left holding the last
// record read (all zeros when that one failed).
QByteArray kfTxtBytes(DataFile &file, int recCount, HorseRec &rec, KfTxtReport *report = nullptr);

// Writes KF.TXT into `dir` from records 1..recCount. The file is replaced
// whole (temporary file, flush, rename): a failed export leaves an earlier
// KF.TXT as it was, never a truncated one. An earlier kf.txt (in any letter
// case) is the file replaced, and keeps its name. Records that cannot be
// read are skipped over as kfTxtBytes does and reported; report.ok() is true
// only when every record was read and the file was written.
KfTxtReport writeKfTxt(Disk &disk, const QString &dir, DataFile &file, int recCount, HorseRec &rec);

// The same over the shared state: into DataDir, from RecCount records,
// through Rec.
KfTxtReport writeKfTxt(Session &s);
