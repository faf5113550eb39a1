// Sorts the KF.DAT of a folder, for the crash tests:
//   sort_child <folder> [n [edit [refuse-copy]]]
// With n > 0 the nth disk call from then on ends the process on the spot
// (exit code 86), as a crash or a power cut would. The edit, if any, is
// made first, as the commands that end in a sort make it: "delete:<k>"
// blanks the name of card k (and puts it back when the sort fails before
// it replaces KF.DAT), "erase" blanks every KF mark. With "refuse-copy" the
// sort cannot create its temporary file, as on a full disk. Prints "ready"
// once the data file is open and the work is about to start. Exit codes:
// 0 sorted, 1 the edit or the sort reported a failure, 2 the data file did
// not open, 3 bad use.
#include "common/FaultyDisk.h"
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
    if (!edit.isEmpty() && edit != QLatin1String("erase") && !edit.startsWith(QLatin1String("delete:")))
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

    QString error;
    if (edit == QLatin1String("erase") && !eraseKfMarks(s, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const bool deleting = edit.startsWith(QLatin1String("delete:"));
    DataFile::Backup card;
    if (deleting && !blankHorseName(s, edit.mid(7).toInt(), &error, &card)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // The edit opens nothing: the next open is the sort's copy.
    if (refuseCopy)
        disk.inject(FaultyDisk::Op::Open, 1);
    DataSorter sorter(s);
    if (!sorter.run()) {
        const bool replaced = sorter.replaced();
        error = sorter.errorString();
        QString undone;
        if (deleting && !replaced && !restoreHorseName(s, card, &undone))
            error += QLatin1Char('\n') + undone;
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
