#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QObject;

// Keeps a second copy of the program from running on the same data folder:
// the first holds a lock on the file kelpha.lock there for as long as it
// runs. The lock is the operating system's, on the open file, and goes with
// the process: a copy that crashed, was killed or lost its power holds
// nothing, whatever its lock file was left holding (empty, damaged, a
// process id another program has since been given), and the next start
// simply takes the file over.
//
// A second start that is refused asks the running copy to bring its window
// forward, so that the user sees the program come up: it puts the file
// kelpha.forward into the folder (written beside it and renamed, so it is
// never seen half-written), which the running copy watches for, takes
// away and answers. A file in the folder, since the program talks to no
// other process any other way on every platform it runs on.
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
    static QString forwardFileName() { return QStringLiteral("kelpha.forward"); }

    // In a start that acquire() refused: asks the copy holding the lock to
    // bring its window forward (on Windows it is also allowed to take the
    // foreground, which a program in the background otherwise may not).
    // False when the request cannot be put into the folder.
    bool askHolderForward();

    // In the copy that holds the lock: from now on, `forward` is called
    // (in `context`'s thread) each time a later start asks. A request left
    // from before this copy ran is dropped first. False when the folder
    // cannot be watched; the later starts then end unanswered, as before.
    bool answerForwardRequests(QObject *context, std::function<void()> forward);

private:
    // The folder, ending with a separator.
    QString m_dir;
    QString m_path;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
#ifdef Q_OS_WIN
    void *m_handle = nullptr; // a HANDLE, opened without sharing writes
#else
    int m_fd = -1;
#endif
};
