#pragma once

#include "records/Disk.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The two exports of the KF list window: the lines Form3 built when it
// loaded, in code page 932, each followed by CR LF.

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

// Write the files into `dir` (the program folder), each replaced whole: a
// failure leaves an earlier file as it was. An earlier file of the name in
// other letter case is the one replaced, and keeps its name. On failure
// `error` holds a Japanese message naming the file, then the system's reason.
bool writeKfListTxt(Disk &disk, const QString &dir, const QStringList &List1, QString *error);
bool writeKfListCsv(Disk &disk, const QString &dir, const QStringList &List1,
                    const QStringList &List2, QString *error);
