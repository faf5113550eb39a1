#pragma once

#include "records/Disk.h"
#include "records/Result.h"

#include <QByteArray>
#include <QString>

// One export: the bytes of a file, made from the cards or from a list, then
// the one whole-file write that puts them in place (writeWholeFile: a
// temporary file, flushed, renamed over the old one), so that a failed
// export leaves an earlier file as it was, never a truncated one. Each file
// the program exports is a subclass that says how its bytes are made; the
// windows start every export through write() and show a failure's reason as
// it is (widgets/ExportRun.h).
class Export
{
public:
    virtual ~Export() = default;
    Export(const Export &) = delete;
    Export &operator=(const Export &) = delete;

    // The whole file's bytes, or why there are none.
    virtual ResultOf<QByteArray> bytes() = 0;

    // Makes the bytes and writes them. On failure the reason is Japanese,
    // for the user, and names the file; nothing is written when the export
    // is refused or its bytes cannot be made.
    Result write();

protected:
    // The file `name` in folder `dir` (with or without a separator at its
    // end); `match` says which file of the folder is replaced.
    Export(Disk &disk, const QString &dir, QString name, WholeFileName match);

    // Why the export must not be written at all, checked before anything
    // is read; none by default.
    virtual Result refusal() { return Result(); }
    // What the export reports after the write gave `written`: the writer's
    // own result unless the export has more to say.
    virtual Result finished(Result written) { return written; }

    Disk &disk() const { return m_disk; }
    // The folder, ending with a separator.
    const QString &dir() const { return m_dir; }
    const QString &name() const { return m_name; }

private:
    Disk &m_disk;
    QString m_dir;
    QString m_name;
    WholeFileName m_match;
};
