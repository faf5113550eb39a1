// Sorts the KF.DAT of a folder, for the crash tests:
//   sort_child <folder> [n [edit [refuse-copy]]]
// With n > 0 the nth disk call from then on ends the process on the spot
// (exit code 86), as a crash or a power cut would. As in the program, a
// backup generation is made first (dated 2026-12-20 15:30:12). The edit,
// if any, is made in the sort's copy, as the commands that end in a sort
// make it: "delete:<k>" leaves card k out, "erase" blanks every KF mark.
// "restore:<file name>" restores that generation instead, with no sort.
// "save:<k>" writes card k again with "Saved" as its owner and flushes it,
// "new" saves a new card "Newcomer" after the last one, "import:<c>" adds c
// cards after the last one as the CSV import does; none of them makes a
// backup or sorts. With "refuse-copy" the sort cannot create its
// temporary file, as on a full disk. Prints "ready" once the data file is
// open and the work is about to start. Exit codes: 0 done, 1 the backup,
// the edit, the sort or the restore reported a failure, 2 the data file did
// not open, 3 bad use.
#include "common/FaultyDisk.h"
#include "export/CardCsvImport.h"
#include "records/Backups.h"
#include "records/DataSort.h"
#include "records/Session.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 5)
        return 3;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int crashAt = argc >= 3 ? std::atoi(argv[2]) : 0;
    const QString edit = argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (!edit.isEmpty() && edit != QLatin1String("erase")
        && !edit.startsWith(QLatin1String("delete:")) && !edit.startsWith(QLatin1String("restore:"))
        && !edit.startsWith(QLatin1String("save:")) && edit != QLatin1String("new")
        && !edit.startsWith(QLatin1String("import:")))
        return 3;
    const bool refuseCopy = argc == 5;
    if (refuseCopy && qstrcmp(argv[4], "refuse-copy") != 0)
        return 3;

    FaultyDisk disk;
    Session s(disk, dir);
    if (!s.DatOpen()) {
        std::fprintf(stderr, "%s\n", qPrintable(s.errorString()));
        return 2;
    }
    if (crashAt > 0)
        disk.inject(FaultyDisk::Op::Any, crashAt, FaultyDisk::Fault::Crash);

    static const char ready[] = "ready\n";
    if (::write(STDOUT_FILENO, ready, sizeof ready - 1) < 0)
        return 3;

    const QDateTime now(QDate(2026, 12, 20), QTime(15, 30, 12));
    Backups backups(disk, s.DataDir);
    if (edit.startsWith(QLatin1String("restore:"))) {
        if (!backups.restore(s, edit.mid(8), now)) {
            std::fprintf(stderr, "%s\n", qPrintable(backups.errorString()));
            return 1;
        }
        return 0;
    }
    if (edit.startsWith(QLatin1String("save:"))) {
        const int k = edit.mid(5).toInt();
        HorseRec rec;
        if (!s.file.read(k, rec))
            return 1;
        rec.setText(Field::OwnerName, QStringLiteral("Saved"));
        if (!s.file.write(k, rec) || !s.file.sync()) {
            std::fprintf(stderr, "%s\n", qPrintable(s.file.errorString()));
            return 1;
        }
        return 0;
    }
    if (edit == QLatin1String("new")) {
        HorseRec rec;
        rec.setText(Field::HorseName, QStringLiteral("Newcomer"));
        if (!s.file.write(s.RecCount + 1, rec) || !s.file.sync()) {
            std::fprintf(stderr, "%s\n", qPrintable(s.file.errorString()));
            return 1;
        }
        return 0;
    }
    if (edit.startsWith(QLatin1String("import:"))) {
        CardCsvImport csv;
        for (int i = 1; i <= edit.mid(7).toInt(); ++i) {
            HorseRec rec;
            rec.setText(Field::HorseName, QStringLiteral("Added%1").arg(i));
            csv.cards.push_back(rec);
        }
        const ResultOf<CardCsvWritten> added = writeCardCsvPlan(s, appendPlan(csv, s.RecCount));
        if (!added.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(added.errorString()));
            return 1;
        }
        return 0;
    }
    const BackupCause cause = edit == QLatin1String("erase")              ? BackupCause::EraseKf
                              : edit.startsWith(QLatin1String("delete:")) ? BackupCause::Delete
                                                                          : BackupCause::Sort;
    if (!backups.make(s.file, cause, now)) {
        std::fprintf(stderr, "%s\n", qPrintable(backups.errorString()));
        return 1;
    }

    SortEdits edits;
    edits.eraseKf = edit == QLatin1String("erase");
    if (edit.startsWith(QLatin1String("delete:")))
        edits.deleted = edit.mid(7).toInt();
    // Nothing opens a file before the sort's copy.
    if (refuseCopy)
        disk.inject(FaultyDisk::Op::Open, 1);
    DataSorter sorter(s, edits);
    if (!sorter.run()) {
        std::fprintf(stderr, "%s\n", qPrintable(sorter.errorString()));
        return 1;
    }
    return 0;
}
