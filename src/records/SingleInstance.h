#pragma once

#include <QLockFile>
#include <QString>

// Keeps a second copy of the program from running on the same data folder:
// the first holds a lock file there for as long as it runs. A lock
// left behind by a copy that crashed is recognised (its process is gone)
// and taken over.
class SingleInstance
{
public:
    // `dir` is the data folder, ending with a separator.
    explicit SingleInstance(const QString &dir);

    // False when another running copy holds the lock. When the lock file
    // cannot be made at all (a read-only folder), there is no way to tell:
    // the program is let run, and true is returned.
    bool acquire();

    static QString lockFileName() { return QStringLiteral("kelpha.lock"); }

private:
    QLockFile m_lock;
};
