#pragma once

#include <QString>

#include <optional>

// Keeps a second copy of the program from running on the same data folder:
// the first holds a lock on the file kelpha.lock there for as long as it
// runs. The lock is the operating system's, on the open file, and goes with
// the process: a copy that crashed, was killed or lost its power holds
// nothing, whatever its lock file was left holding (empty, damaged, a
// process id another program has since been given), and the next start
// simply takes the file over.
class SingleInstance
{
public:
    // `dir` is the data folder, ending with a separator.
    explicit SingleInstance(const QString &dir);
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // False when another running copy holds the lock. When the lock file
    // cannot be made or opened at all (a read-only folder, a folder of that
    // name), there is no way to tell: the program is let run, and true is
    // returned; the lock on KF.DAT itself still keeps a second copy off the
    // cards.
    bool acquire();

    // The process id that the copy holding the lock in `dir` wrote into the
    // file, for anyone who wants to know which copy runs; nullopt when the
    // file holds none. Only the lock says whether that copy still runs.
    static std::optional<qint64> holder(const QString &dir);

    static QString lockFileName() { return QStringLiteral("kelpha.lock"); }

private:
    QString m_path;
#ifdef Q_OS_WIN
    void *m_handle = nullptr; // a HANDLE, opened without sharing writes
#else
    int m_fd = -1;
#endif
};
