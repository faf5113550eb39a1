/*
 * Passes disk calls on to a real disk and, once record() has taken an image of the folder, logs
 * what they changed. Files opened here are RecordingFile wrappers that report through
 * RecordingDisk::log(), which turns a file's id into its number; calls on names add their events
 * directly. crashStates() touches no disk: it replays the start image and the log into the
 * contents each file may have and an ordered list of name changes, then combines the two into
 * FolderImages, which writeTo() can lay out in a folder. Both sides must number the starting files
 * alike, in path order from 1.
 */
#include "common/RecordingDisk.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 PageSize = 4096;

// "backup/A.DAT" gives "backup"; a name without a slash lies in the root, whose relative path is
// empty.
QString folderOf(const QString &relPath)
{
    const qsizetype slash = relPath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relPath.left(slash);
}

std::pair<quint64, quint64> key(const FileId &id)
{
    return {id.device, id.inode};
}

// A file of the recording disk: the real one, each change logged.
class RecordingFile : public DiskFile
{
public:
    // Holds a reference to `disk`, which must outlive the file. The id is taken once, here, so
    // later changes are logged under the same file whatever it has been renamed to. Without an id,
    // the first change made while recording ends the run in log().
    RecordingFile(RecordingDisk &disk, std::unique_ptr<DiskFile> real)
        : m_disk(disk), m_real(std::move(real))
    {
        if (const ResultOf<FileId> id = m_real->id(); id.ok())
            m_id = *id;
    }

    DiskFile &real() { return *m_real; }

    ResultOf<qint64> size() override { return m_real->size(); }
    ResultOf<qint64> readAt(qint64 pos, char *buf, qint64 len) override
    {
        return m_real->readAt(pos, buf, len);
    }
    ResultOf<qint64> writeAt(qint64 pos, const char *buf, qint64 len) override
    {
        const ResultOf<qint64> got = m_real->writeAt(pos, buf, len);
        // A short write is logged with only the bytes that reached the file.
        if (got.ok() && *got > 0)
            m_disk.log(m_id, {DiskEvent::Kind::Write, 0, {}, {}, pos, QByteArray(buf, *got)});
        return got;
    }
    Result copyFrom(DiskFile &source, qint64 pos, const CopyPiece *pieces, qsizetype count,
                    const CopyNames &names) override
    {
        // When the source is a wrapper too, the real file is handed the real one inside it, so the
        // copy runs between two files of the real disk.
        auto *recording = dynamic_cast<RecordingFile *>(&source);
        DiskFile &from = recording ? recording->real() : source;
        const Result r = m_real->copyFrom(from, pos, pieces, count, names);
        // What the copy left in the file, logged as one write of its bytes.
        qint64 total = 0;
        for (qsizetype i = 0; i < count; ++i)
            total += pieces[i].len;
        // Logged whatever `r` says, since a copy that failed halfway may still have changed the
        // file. The range stops at the file's present end: a copy of 10000 bytes to 0 that left
        // 6000 is read back as 6000. If the size cannot be had, it counts as 0 and nothing is
        // logged.
        const qint64 end = std::min(pos + total, m_real->size().value_or(0));
        if (end > pos) {
            QByteArray bytes(end - pos, '\0');
            const ResultOf<qint64> got = m_real->readAt(pos, bytes.data(), end - pos);
            if (got.ok() && *got > 0) {
                bytes.truncate(*got);
                m_disk.log(m_id, {DiskEvent::Kind::Write, 0, {}, {}, pos, bytes});
            }
        }
        return r;
    }
    void releaseSourceView() override { m_real->releaseSourceView(); }
    Result truncate(qint64 len) override
    {
        const Result ok = m_real->truncate(len);
        if (ok.ok())
            m_disk.log(m_id, {DiskEvent::Kind::Truncate, 0, {}, {}, len, {}});
        return ok;
    }
    Result sync() override
    {
        const Result ok = m_real->sync();
        if (ok.ok())
            m_disk.log(m_id, {DiskEvent::Kind::Sync, 0, {}, {}, 0, {}});
        return ok;
    }
    ResultOf<FileId> id() override { return m_real->id(); }
    Result lock() override { return m_real->lock(); }

private:
    RecordingDisk &m_disk;
    std::unique_ptr<DiskFile> m_real;
    std::optional<FileId> m_id;
};

} // namespace

// Folders come first because opening a file does not make the folder it lies in. A failure returns
// at once and leaves what was written so far.
bool FolderImage::writeTo(const QString &root) const
{
    QDir dir(root);
    for (const QString &f : folders) {
        if (!dir.mkpath(f))
            return false;
    }
    for (const auto &[path, bytes] : files) {
        QFile f(root + path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

RecordingDisk::RecordingDisk(const QString &root) : m_root(root) {}

// With the root "/tmp/t/", "/tmp/t/backup/" becomes "backup" and the root itself becomes empty,
// which is what folderOf() gives for a top-level name. The trailing slash has to go:
// folderOf("backup/") would name the folder itself and not its parent. A path outside the root
// keeps its full form.
QString RecordingDisk::relative(const QString &path) const
{
    QString rel = path.startsWith(m_root) ? path.mid(m_root.size()) : path;
    while (rel.endsWith(QLatin1Char('/')))
        rel.chop(1);
    return rel;
}

int RecordingDisk::fileAt(const QString &path) const
{
    const auto it = m_names.find(relative(path));
    // Numbers start at 1, so 0 cannot be mistaken for a file.
    return it == m_names.end() ? 0 : it->second;
}

void RecordingDisk::record()
{
    m_start = {};
    m_events.clear();
    m_names.clear();
    m_numbers.clear();
    QDirIterator it(m_root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = relative(path);
        if (it.fileInfo().isDir()) {
            m_start.folders.insert(rel);
            continue;
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        m_start.files[rel] = f.readAll();
    }
    // The files of the start are numbered in path order, as crashStates()
    // numbers them; files open already are known by their ids.
    m_nextFile = 1;
    // The iterator's order is not fixed, but the map's is: "KF.DAT" gets 1 and "backup/A.DAT" 2,
    // as capitals sort before small letters.
    for (const auto &entry : m_start.files) {
        const int n = m_nextFile++;
        m_names[entry.first] = n;
        if (const ResultOf<FileId> id = m_real.idOf(m_root + entry.first); id.ok())
            m_numbers[key(*id)] = n;
    }
    m_recording = true;
}

// Callers leave e.file at 0 and it is filled in here. A file with no known number ends the run,
// because a log with a change left out would give wrong crash states.
void RecordingDisk::log(const std::optional<FileId> &id, DiskEvent e)
{
    if (!m_recording)
        return;
    const auto it = id ? m_numbers.find(key(*id)) : m_numbers.end();
    if (it == m_numbers.end())
        qFatal("a change to a file the recording disk does not know");
    e.file = it->second;
    m_events.push_back(std::move(e));
}

std::unique_ptr<DiskFile> RecordingDisk::open(const QString &path, Mode mode)
{
    // Asked before the open, which may itself create the file and so hide that it was new.
    const bool existed = m_real.idOf(path).ok();
    auto real = m_real.open(path, mode);
    if (!real)
        return nullptr;
    auto file = std::make_unique<RecordingFile>(*this, std::move(real));
    if (m_recording && mode != Mode::ReadOnly) {
        const QString rel = relative(path);
        const ResultOf<FileId> found = file->id();
        if (!found.ok())
            qFatal("no id for %s", qPrintable(path));
        const std::optional<FileId> id = *found;
        if (!existed) {
            const int n = m_nextFile++;
            // Replaces any number an earlier, removed file had under the same id, as a file system
            // may use an inode again.
            m_numbers[key(*id)] = n;
            m_names[rel] = n;
            m_events.push_back({DiskEvent::Kind::Create, n, rel, {}, 0, {}});
        } else if (mode == Mode::CreateNew) {
            // The file was there already, so it keeps its number and is logged as cut to length 0,
            // not as created.
            log(id, {DiskEvent::Kind::Truncate, 0, {}, {}, 0, {}});
        }
    }
    return file;
}

bool RecordingDisk::remove(const QString &path)
{
    const bool existed = m_real.idOf(path).ok();
    if (!m_real.remove(path))
        return false;
    if (m_recording && existed) {
        // Only the name is forgotten. The number stays in m_numbers, so a handle still open on the
        // removed file can go on logging its writes.
        m_names.erase(relative(path));
        m_events.push_back({DiskEvent::Kind::Remove, 0, relative(path), {}, 0, {}});
    }
    return true;
}

// Called after the real rename succeeded. The number moves to the new name, and a file that had
// that name before loses it. m_numbers needs no change, since it goes by id.
void RecordingDisk::renamed(const QString &from, const QString &to)
{
    if (!m_recording)
        return;
    const QString f = relative(from), t = relative(to);
    const auto it = m_names.find(f);
    if (it != m_names.end()) {
        m_names[t] = it->second;
        m_names.erase(f);
    }
    m_events.push_back({DiskEvent::Kind::Rename, 0, f, t, 0, {}});
}

bool RecordingDisk::replace(const QString &from, const QString &to)
{
    if (!m_real.replace(from, to))
        return false;
    renamed(from, to);
    return true;
}

bool RecordingDisk::replaceHeld(const QString &from, const QString &to,
                                const std::function<void()> &releaseTarget)
{
    if (!m_real.replaceHeld(from, to, releaseTarget))
        return false;
    renamed(from, to);
    return true;
}

bool RecordingDisk::renameNoReplace(const QString &from, const QString &to)
{
    if (!m_real.renameNoReplace(from, to))
        return false;
    renamed(from, to);
    return true;
}

bool RecordingDisk::syncFolder(const QString &dir)
{
    if (!m_real.syncFolder(dir))
        return false;
    if (m_recording)
        m_events.push_back({DiskEvent::Kind::SyncFolder, 0, relative(dir), {}, 0, {}});
    return true;
}

bool RecordingDisk::makeFolder(const QString &path)
{
    if (!m_real.makeFolder(path))
        return false;
    if (m_recording)
        m_events.push_back({DiskEvent::Kind::MakeFolder, 0, relative(path), {}, 0, {}});
    return true;
}

// ---- The states a power cut leaves ------------------------------------------

namespace {

// A change of names, and the folder whose flush makes it last.
struct NameChange
{
    const DiskEvent *event;
    size_t at; // its place in the log
};

// A rename counts as made in the folder it moves the file to, so flushing that folder is what
// makes it last.
QString folderOfChange(const DiskEvent &e)
{
    return folderOf(e.kind == DiskEvent::Kind::Rename ? e.to : e.path);
}

// Gives `bytes` after the part of a write that lies below the file offset `upTo`; a truncation
// ignores `upTo`. For 10000 bytes written at 5000 with upTo 8192, the first 3192 are copied, and a
// file that was 100 bytes long gets zeros from 100 to 4999.
QByteArray applied(QByteArray bytes, const DiskEvent &e, qint64 upTo)
{
    if (e.kind == DiskEvent::Kind::Truncate) {
        bytes.resize(e.pos, '\0');
        return bytes;
    }
    const qint64 end = std::min(e.pos + e.bytes.size(), upTo);
    if (end <= e.pos)
        return bytes;
    if (bytes.size() < end)
        bytes.resize(end, '\0');
    std::copy(e.bytes.constData(), e.bytes.constData() + (end - e.pos), bytes.data() + e.pos);
    return bytes;
}

// What a file may hold after the cut: its bytes as last flushed, then each
// later change in turn, applied whole, a page at a time or (a write that
// lengthened the file) as its length alone. The first is the flushed state,
// the last the state as written.
std::vector<QByteArray> contentChoices(const QByteArray &flushed,
                                       const std::vector<const DiskEvent *> &since)
{
    std::vector<QByteArray> out{flushed};
    QByteArray now = flushed;
    for (const DiskEvent *e : since) {
        if (e->kind == DiskEvent::Kind::Write && !e->bytes.isEmpty()) {
            const qint64 end = e->pos + e->bytes.size();
            if (end > now.size()) {
                // The new length arrived without the data: the old bytes stay and the added part
                // reads as zeros.
                QByteArray hole = now;
                hole.resize(end, '\0');
                out.push_back(hole);
            }
            // Cuts the write at each page boundary strictly inside it. For 10000 bytes at 5000 the
            // end is 15000, so the cuts fall at 8192 and 12288; a write that stays within one page
            // has none.
            for (qint64 page = e->pos / PageSize + 1; page * PageSize < end; ++page)
                out.push_back(applied(now, *e, page * PageSize));
        }
        now = applied(now, *e, std::numeric_limits<qint64>::max());
        out.push_back(now);
    }
    // Each content once, the flushed one first and the written one last.
    std::vector<QByteArray> unique;
    for (const QByteArray &c : out) {
        if (std::find(unique.begin(), unique.end(), c) == unique.end())
            unique.push_back(c);
    }
    // The written state may equal an earlier one and was then dropped as a repeat. With AA flushed
    // and AB, AC, AB written, the list is AA, AB, AC here and becomes AA, AC, AB, since
    // crashStates() takes the last entry for the state as written.
    if (unique.back() != now) {
        unique.erase(std::find(unique.begin(), unique.end(), now));
        unique.push_back(now);
    }
    return unique;
}

} // namespace

std::vector<FolderImage> crashStates(const FolderImage &start, const std::vector<DiskEvent> &events,
                                     size_t calls, size_t limit, quint32 seed)
{
    calls = std::min(calls, events.size());
    // The files: their bytes as last flushed and the changes since.
    struct File
    {
        QByteArray flushed;
        QByteArray now;
        std::vector<const DiskEvent *> since;
    };
    std::map<int, File> files;
    std::map<QString, int> startNames;
    int n = 1;
    for (const auto &[path, bytes] : start.files) {
        startNames[path] = n;
        files[n++] = {bytes, bytes, {}};
    }
    std::vector<NameChange> changes;
    size_t mustKeep = 0; // changes that a later flush of their folder made last
    for (size_t i = 0; i < calls; ++i) {
        const DiskEvent &e = events[i];
        switch (e.kind) {
        case DiskEvent::Kind::Create:
            // A new file has empty flushed contents, so until its first sync it may turn up empty
            // under its name.
            files[e.file] = {};
            changes.push_back({&e, i});
            break;
        case DiskEvent::Kind::Write:
        case DiskEvent::Kind::Truncate: {
            File &f = files[e.file];
            f.now = applied(f.now, e, std::numeric_limits<qint64>::max());
            f.since.push_back(&e);
            break;
        }
        case DiskEvent::Kind::Sync: {
            File &f = files[e.file];
            // Nothing is pending after a flush, which leaves contentChoices() a single content for
            // the file.
            f.flushed = f.now;
            f.since.clear();
            break;
        }
        case DiskEvent::Kind::Rename:
        case DiskEvent::Kind::Remove:
        case DiskEvent::Kind::MakeFolder: changes.push_back({&e, i}); break;
        case DiskEvent::Kind::SyncFolder:
            // Names persist in order, so a flush that covers change c also fixes every change
            // before it, in other folders too. After creating "a" and then "backup/b", flushing
            // "backup" sets mustKeep to 2; flushing the root instead sets it to 1.
            for (size_t c = mustKeep; c < changes.size(); ++c) {
                if (folderOfChange(*changes[c].event) == e.path)
                    mustKeep = c + 1;
            }
            break;
        }
    }

    // The names after the first `kept` changes.
    auto namesAfter = [&](size_t kept, std::set<QString> &folders) {
        std::map<QString, int> names = startNames;
        folders = start.folders;
        for (size_t c = 0; c < kept; ++c) {
            const DiskEvent &e = *changes[c].event;
            switch (e.kind) {
            case DiskEvent::Kind::Create: names[e.path] = e.file; break;
            case DiskEvent::Kind::Rename:
                // A rename of a name that no file holds here is passed over.
                if (const auto it = names.find(e.path); it != names.end()) {
                    const int f = it->second;
                    names.erase(it);
                    names[e.to] = f;
                }
                break;
            case DiskEvent::Kind::Remove: names.erase(e.path); break;
            case DiskEvent::Kind::MakeFolder: folders.insert(e.path); break;
            default: break;
            }
        }
        return names;
    };

    std::map<int, std::vector<QByteArray>> choices;
    // Contents are worked out apart from names, because any name prefix may meet any content
    // choice. Files that are written but have no name left are included and simply not shown.
    for (const auto &[number, f] : files)
        choices[number] = contentChoices(f.flushed, f.since);

    struct Frame
    {
        std::map<QString, int> names;
        std::set<QString> folders;
        std::vector<int> shown; // the files that have a name, in name order
        // A double, since the product over many files could overflow an integer.
        double combinations = 1;
    };
    std::vector<Frame> frames;
    double total = 0;
    // One frame for each number of name changes that may have lasted. The upper end is included,
    // so there is at least one frame even when no name changed.
    for (size_t kept = mustKeep; kept <= changes.size(); ++kept) {
        Frame fr;
        fr.names = namesAfter(kept, fr.folders);
        for (const auto &entry : fr.names) {
            fr.shown.push_back(entry.second);
            fr.combinations *= double(choices[entry.second].size());
        }
        total += fr.combinations;
        frames.push_back(std::move(fr));
    }

    std::set<FolderImage> states;
    // `pick` holds one index into choices for each name, in the same order as fr.shown. Equal
    // images merge in the set.
    auto build = [&](const Frame &fr, const std::vector<size_t> &pick) {
        FolderImage img;
        img.folders = fr.folders;
        size_t i = 0;
        for (const auto &[path, number] : fr.names)
            img.files[path] = choices[number][pick[i++]];
        states.insert(std::move(img));
    };
    if (total <= double(limit)) {
        for (const Frame &fr : frames) {
            std::vector<size_t> pick(fr.shown.size(), 0);
            for (;;) {
                build(fr, pick);
                size_t d = 0;
                // Counts through the picks like an odometer, the first file fastest: with 3 and 2
                // choices it goes 0,0 then 1,0 then 2,0 then 0,1 and so on, 6 in all. A carry past
                // the last file ends the frame; a frame without files builds one image and stops.
                while (d < pick.size() && ++pick[d] == choices[fr.shown[d]].size())
                    pick[d++] = 0;
                if (d == pick.size())
                    break;
            }
        }
    } else {
        // Nothing unflushed kept, everything kept, and the rest at random.
        build(frames.front(), std::vector<size_t>(frames.front().shown.size(), 0));
        std::vector<size_t> last;
        for (int number : frames.back().shown)
            last.push_back(choices[number].size() - 1);
        build(frames.back(), last);
        QRandomGenerator random(seed);
        // Starts at 2 for the two extremes already built. Draws that repeat a state merge, so
        // fewer than `limit` may come back; the same seed gives the same draws.
        for (size_t s = 2; s < limit; ++s) {
            const Frame &fr = frames[random.bounded(quint32(frames.size()))];
            std::vector<size_t> pick;
            for (int number : fr.shown)
                pick.push_back(random.bounded(quint32(choices[number].size())));
            build(fr, pick);
        }
    }
    return {states.begin(), states.end()};
}
