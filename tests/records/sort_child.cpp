// Sorts the KF.DAT of a folder, for the crash tests:
//   sort_child <folder> [n [edit [refuse-copy]]]
// With n > 0 the nth disk call from then on ends the process on the spot
// (exit code 86), as a crash or a power cut would. As in the program, a
// backup generation is made first (dated 2026-12-20 15:30:12). The edit,
// if any, is made next, as the commands that end in a sort make it:
// "delete:<k>" blanks the name of card k (and puts it back when the sort
// fails before it replaces KF.DAT), "erase" blanks every KF mark.
// "restore:<file name>" restores that generation instead, with no sort.
// With "refuse-copy" the sort cannot create its temporary file, as on a
// full disk. Prints "ready" once the data file is open and the work is
// about to start. Exit codes: 0 done, 1 the backup, the edit, the sort or
// the restore reported a failure, 2 the data file did not open, 3 bad use.
#include "common/FaultyDisk.h"
#include "records/Backups.h"
#include "records/DataSort.h"
#include "records/RecordEdits.h"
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
        && !edit.startsWith(QLatin1String("delete:"))
        && !edit.startsWith(QLatin1String("restore:")))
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
    const BackupCause cause = edit == QLatin1String("erase")              ? BackupCause::EraseKf
                              : edit.startsWith(QLatin1String("delete:")) ? BackupCause::Delete
                                                                          : BackupCause::Sort;
    if (!backups.make(s.file, cause, now)) {
        std::fprintf(stderr, "%s\n", qPrintable(backups.errorString()));
        return 1;
    }

    if (edit == QLatin1String("erase")) {
        const Result erased = eraseKfMarks(s);
        if (!erased.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(erased.errorString()));
            return 1;
        }
    }
    const bool deleting = edit.startsWith(QLatin1String("delete:"));
    DataFile::Backup card;
    if (deleting) {
        const Result blanked = blankHorseName(s, edit.mid(7).toInt(), &card);
        if (!blanked.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(blanked.errorString()));
            return 1;
        }
    }
    // The edit opens nothing: the next open is the sort's copy.
    if (refuseCopy)
        disk.inject(FaultyDisk::Op::Open, 1);
    DataSorter sorter(s);
    if (!sorter.run()) {
        QString error = sorter.errorString();
        if (deleting && !sorter.replaced()) {
            const Result restored = restoreHorseName(s, card);
            if (!restored.ok())
                error += QLatin1Char('\n') + restored.errorString();
        }
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
