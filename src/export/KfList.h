#pragma once

#include "export/Export.h"
#include "records/DataFile.h"
#include "records/Disk.h"
#include "records/HorseRec.h"
#include "records/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

struct Session;

// The KF list: the horses registered for KF, as Form3 lists them, and its
// two exports.

// The mark Form1's KF registration button writes into KfMark, and what
// Form3 filters on.
inline constexpr char16_t KfFilterText[] = u"ＫＦ登録済み";

// Form3's two parallel lists: entry i of exportLines (List2) belongs to the
// card whose list line is entry i of lines (List1).
struct KfList
{
    QStringList lines;
    QStringList exportLines;
};

// The cards in which `filterText` occurs, normally KfFilterText, in record
// order. The search rules apply: a card whose Pass holds the mark is listed
// too. The walk is that of the list windows (lists/ListLine.h): `rec` is
// left holding the last record read, and on a read error `list` is emptied
// and false returned with the reason in file.errorString().
bool kfListLines(DataFile &file, int recCount, QStringView filterText, HorseRec &rec, KfList &list);

// The same over the program's shared state: Session::file, RecCount and Rec.
bool kfListLines(Session &s, QStringView filterText, KfList &list);

// The two exports: the lines Form3 built when it loaded, in code page 932,
// each followed by CR LF.

inline constexpr char16_t KfListTxtName[] = u"KF登録馬.txt";
inline constexpr char16_t KfListCsvName[] = u"KF登録馬.csv";

// "KF登録馬.txt": each list line (List1) as shown, then CR LF. Nothing else,
// so an empty list gives an empty file.
QByteArray kfListTxtBytes(const QStringList &List1);

// "KF登録馬.csv": a six-line notice asking the reader to remove the blanks
// and the notice by hand, an empty line, then one KF export line per entry.
// The number of lines comes from List1 and their text from List2; the two
// are parallel, and an entry missing from List2 would give an empty line.
QByteArray kfListCsvBytes(const QStringList &List1, const QStringList &List2);

// The two exports into `dir` (the program folder), each file replaced whole
// (Export): a failure leaves an earlier file as it was. An earlier file of
// the name in other letter case is the one replaced, and keeps its name.
// A failure's reason names the file, then gives the system's.
class KfListTxtExport : public Export
{
public:
    KfListTxtExport(Disk &disk, const QString &dir, QStringList List1);
    // kfListTxtBytes; never a failure.
    ResultOf<QByteArray> bytes() override;

private:
    QStringList m_List1;
};

class KfListCsvExport : public Export
{
public:
    KfListCsvExport(Disk &disk, const QString &dir, QStringList List1, QStringList List2);
    // kfListCsvBytes; never a failure.
    ResultOf<QByteArray> bytes() override;

private:
    QStringList m_List1;
    QStringList m_List2;
};
