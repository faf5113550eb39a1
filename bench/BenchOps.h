#pragma once

#include <QString>

#include <functional>
#include <vector>

// What an operation's time is set against: the read floor for operations
// that only read the file, read + copy for those that write a file too, and
// the copy alone for the backup, which is one copy of the file.
enum class Floor { Read, ReadCopy, Copy };

struct Op
{
    QString name;
    Floor floor;
    std::function<void()> run;
    std::function<void()> restore; // run before each repetition, not timed
    bool textOnly = false;          // a reference row, left out of --json
    // The bytes the last run wrote, for the rows that report them.
    std::function<qint64()> bytesWritten = {};
};

// The operations of the program on KF.DAT in `dir`; `master` holds the
// generated file, from which KF.DAT is restored where an operation changes it.
std::vector<Op> programOps(const QString &dir, const QString &master, int cards);
