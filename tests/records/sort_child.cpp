// Sorts the KF.DAT of a folder, for the crash tests:
//   sort_child <folder> [n [edit]]
// With n > 0 the nth disk call from then on ends the process on the spot
// (exit code 86), as a crash or a power cut would. As in the program, a
// backup generation is made first (dated 2026-12-20 15:30:12). The edit,
// if any, is made next, as the commands that end in a sort make it:
// "delete:<k>" blanks the name of card k, "erase" blanks every KF mark.
// "restore:<file name>" restores that generation instead, with no sort.
// Prints "ready" once the data file is open and the work is about to start.
// Exit codes: 0 done, 1 the backup, the edit, the sort or the restore
// reported a failure, 2 the data file did not open, 3 bad use.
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
    if (argc < 2 || argc > 4)
        return 3;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int crashAt = argc >= 3 ? std::atoi(argv[2]) : 0;
    const QString edit = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (!edit.isEmpty() && edit != QLatin1String("erase") && !edit.startsWith(QLatin1String("delete:"))
        && !edit.startsWith(QLatin1String("restore:")))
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
    const BackupCause cause = edit == QLatin1String("erase")            ? BackupCause::EraseKf
                              : edit.startsWith(QLatin1String("delete:")) ? BackupCause::Delete
                                                                          : BackupCause::Sort;
    if (!backups.make(s.file, cause, now)) {
        std::fprintf(stderr, "%s\n", qPrintable(backups.errorString()));
        return 1;
    }

    QString error;
    if (edit == QLatin1String("erase") && !eraseKfMarks(s, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (edit.startsWith(QLatin1String("delete:"))
        && !blankHorseName(s, edit.mid(7).toInt(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (!DataSort(s, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
