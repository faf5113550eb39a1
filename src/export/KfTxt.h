#pragma once

#include "export/Export.h"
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

// KF.TXT written from the data file into a folder (the program folder).
// A record that cannot be read does not stop the export: its line is built
// from an all-zero record (blank columns), its number is kept in
// unreadRecords() and the failure says so. The file is replaced whole
// (Export); an earlier kf.txt (in any letter case) is the file replaced,
// and keeps its name.
class KfTxtExport : public Export
{
public:
    // Into `dir` from records 1..recCount of `file`, through `rec`.
    KfTxtExport(Disk &disk, const QString &dir, DataFile &file, int recCount, HorseRec &rec);
    // The same over the shared state: into DataDir, from RecCount records,
    // through Rec.
    explicit KfTxtExport(Session &s);

    // The bytes of KF.TXT (recCount × 163 bytes); never a failure, for an
    // unread record gives a blank line. Reads in blocks, shared among
    // threads as the list windows' walks are (records/SharedWalk.h); a block
    // that fails is read again record by record, so only the records that
    // really fail come out blank. `rec` is left holding the last record read
    // (all zeros when that one failed). The records that could not be read
    // are then in unreadRecords().
    ResultOf<QByteArray> bytes() override;

    // write() succeeds only when every record was read and the file was
    // written. Whether the last write() put KF.TXT in place (unread records
    // or not):
    bool written() const { return m_written; }
    // The records that could not be read, in record order.
    const QList<int> &unreadRecords() const { return m_unread; }

protected:
    Result finished(Result written) override;

private:
    DataFile &m_file;
    int m_recCount;
    HorseRec &m_rec;
    QList<int> m_unread;
    QString m_readError; // the data file's reason for the first unread record
    bool m_written = false;
};
