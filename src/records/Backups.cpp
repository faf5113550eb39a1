#include "records/Backups.h"

#include "records/DataFile.h"
#include "records/Result.h"
#include "records/Session.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

const QString TempSuffix = QStringLiteral(".part");
// The restore's copy waits beside KF.DAT, where its rename is one step.
const QString RestorePrefix = QStringLiteral("~KF-restore-");

// Bytes copied with one call: the same half megabyte the sort reads with.
constexpr qint64 CopyBlock = qint64(DataFile::BlockRecords) * DataFile::RecordSize;

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

struct CauseName
{
    BackupCause cause;
    const char *word; // in the file name
    const char *text; // in the restore window
};

const CauseName causeNames[] = {
    {BackupCause::Sort, "sort", "ソート"},
    {BackupCause::Delete, "delete", "削除"},
    {BackupCause::EraseKf, "erasekf", "KF登録馬全抹消"},
    {BackupCause::Restore, "restore", "バックアップから戻す"},
    {BackupCause::Import, "import", "CSV から取り込む"},
};

// A new file and its name.
struct TempFile
{
    QString path;
    std::unique_ptr<DiskFile> file;
};

// A new file of a name no one else's file has, created exclusively in `dir`
// as `prefix` + six random letters and digits + ".part".
ResultOf<TempFile> createTemporary(Disk &disk, const QString &dir, const QString &prefix)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString error;
    for (int attempt = 0; attempt < 16; ++attempt) {
        QString name = prefix;
        for (int i = 0; i < 6; ++i)
            name +=
                QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
        TempFile temp{dir + name + TempSuffix, nullptr};
        temp.file = disk.open(temp.path, Disk::Mode::CreateExclusive);
        if (temp.file)
            return temp;
        error = disk.errorString();
        // Taken already: another name. Anything else is a real failure.
        if (!disk.exists(temp.path))
            break;
    }
    return Result::failure(error);
}

// Copies the first `size` bytes of `from` to the start of the new file
// `to`, a block at a time, then flushes it and checks its length. The
// reason of a failure starts with `sourceWhat` when `from` could not be
// read, and names `target` (such as "バックアップ X") otherwise.
Result copyAndCheck(DiskFile &from, DiskFile &to, qint64 size, const QString &sourceWhat,
                    const QString &target)
{
    std::vector<char> buffer(size_t(std::min(size, CopyBlock)));
    for (qint64 pos = 0; pos < size; pos += CopyBlock) {
        const qint64 len = std::min(CopyBlock, size - pos);
        const ResultOf<qint64> got = from.readAt(pos, buffer.data(), len);
        if (!got.ok() || *got != len)
            return Result::failure(
                sourceWhat, !got.ok()
                                ? got.errorString()
                                : QStringLiteral("読み込みの途中でファイルが短くなりました。"));
        const ResultOf<qint64> put = to.writeAt(pos, buffer.data(), len);
        if (!put.ok() || *put != len)
            return Result::failure(target + QStringLiteral(" に書き込めません。"),
                                   !put.ok() ? put.errorString()
                                             : QStringLiteral("書き込みが途中で止まりました。"));
    }
    // Only a copy that is on the device and whole counts.
    if (const Result synced = to.sync(); !synced.ok())
        return Result::failure(target + QStringLiteral(" をディスクに書き出せません。"),
                               synced.errorString());
    const ResultOf<qint64> written = to.size();
    if (!written.ok())
        return Result::failure(target + QStringLiteral(" の大きさを調べられません。"),
                               written.errorString());
    if (*written != size)
        return Result::failure(
            target
            + QStringLiteral(" の大きさが %1 バイトになるはずが、%2 バイトです。")
                  .arg(size)
                  .arg(*written));
    return Result();
}

// Newest first: by the date and time in the name, then by the number.
bool newerFirst(const BackupGeneration &a, const BackupGeneration &b)
{
    if (a.made != b.made)
        return a.made > b.made;
    if (a.sequence != b.sequence)
        return a.sequence > b.sequence;
    return a.fileName > b.fileName;
}

} // namespace

Backups::Backups(Disk &disk, const QString &dataDir)
    : m_disk(disk), m_dataDir(dataDir), m_folder(dataDir + FolderName + QLatin1Char('/'))
{
}

bool BackupGeneration::standsBefore(BackupCause c) const
{
    if (causes.empty())
        return c == BackupCause::Unknown;
    return std::any_of(causes.begin(), causes.end(),
                       [c](const BackupCount &n) { return n.cause == c; });
}

QString Backups::nameFor(const QDateTime &made, int sequence, BackupCause cause)
{
    return nameFor(made, sequence, std::vector<BackupCount>{{cause, 1}});
}

QString Backups::nameFor(const QDateTime &made, int sequence,
                         const std::vector<BackupCount> &causes)
{
    QString name = QStringLiteral("KF-") + made.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (sequence > 1)
        name += QLatin1Char('-') + QString::number(sequence);
    for (const BackupCount &n : causes) {
        for (const CauseName &c : causeNames) {
            if (c.cause == n.cause) {
                name += QLatin1Char('-') + QLatin1String(c.word);
                if (n.times > 1)
                    name += QString::number(n.times);
            }
        }
    }
    return name + QStringLiteral(".DAT");
}

std::optional<BackupGeneration> Backups::parseName(const QString &fileName)
{
    // Letter case is ignored: a folder copied over from Windows may come
    // back as "kf-....dat".
    static const QRegularExpression pattern(
        QStringLiteral("^KF-(\\d{8})-(\\d{6})(?:-(\\d{1,4}))?((?:-[a-z]+\\d{0,4})*)\\.DAT$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(m.captured(2), QStringLiteral("HHmmss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    BackupGeneration g;
    g.fileName = fileName;
    // The time as the name reads, with no time zone that could move it: a
    // name made in an hour that summer time repeats or skips keeps its
    // place and its text.
    g.made = QDateTime(date, time, Qt::UTC);
    g.sequence = m.captured(3).isEmpty() ? 1 : m.captured(3).toInt();
    // Each command's word, with the times it came when more than once.
    static const QRegularExpression wordPattern(QStringLiteral("-([a-z]+)(\\d*)"),
                                                QRegularExpression::CaseInsensitiveOption);
    for (QRegularExpressionMatchIterator it = wordPattern.globalMatch(m.captured(4));
         it.hasNext();) {
        const QRegularExpressionMatch w = it.next();
        const QString word = w.captured(1).toLower();
        for (const CauseName &c : causeNames) {
            if (word == QLatin1String(c.word))
                g.causes.push_back({c.cause, std::max(1, w.captured(2).toInt())});
        }
    }
    if (!g.causes.empty())
        g.cause = g.causes.front().cause;
    return g;
}

QString Backups::causeText(BackupCause cause)
{
    for (const CauseName &c : causeNames) {
        if (c.cause == cause)
            return QString::fromUtf8(c.text);
    }
    return QStringLiteral("不明");
}

QString Backups::causesText(const std::vector<BackupCount> &causes)
{
    if (causes.empty())
        return causeText(BackupCause::Unknown);
    QStringList parts;
    for (const BackupCount &n : causes)
        parts << (n.times > 1 ? QStringLiteral("%1（%2 回）").arg(causeText(n.cause)).arg(n.times)
                              : causeText(n.cause));
    return parts.join(QStringLiteral("、"));
}

QString Backups::sizeText(qint64 bytes)
{
    constexpr qint64 KiB = 1024;
    constexpr qint64 MiB = 1024 * KiB;
    if (bytes < MiB)
        return QStringLiteral("%1 KB").arg((bytes + KiB - 1) / KiB);
    // Tenths of a megabyte, rounded up: never less than it takes.
    const qint64 tenths = (bytes * 10 + MiB - 1) / MiB;
    return QStringLiteral("%1.%2 MB").arg(tenths / 10).arg(tenths % 10);
}

std::optional<BackupGeneration> Backups::examine(const QString &fileName)
{
    std::optional<BackupGeneration> g = parseName(fileName);
    if (!g)
        return std::nullopt;
    g->path = m_folder + fileName;
    auto file = m_disk.open(g->path, Disk::Mode::ReadOnly);
    if (!file) {
        g->damage =
            joinLines(QStringLiteral("このバックアップは読み込めません。"), m_disk.errorString());
        return g;
    }
    const ResultOf<qint64> bytes = file->size();
    g->bytes = bytes.value_or(-1);
    if (!bytes.ok()) {
        g->damage = joinLines(QStringLiteral("このバックアップの大きさを調べられません。"),
                              bytes.errorString());
    } else if (g->bytes % DataFile::RecordSize != 0) {
        g->damage = QStringLiteral(
                        "このバックアップは %1 バイトで、カード 1 件の %2 バイトで割り切れません。"
                        "途中までしか書かれていないか、壊れています。")
                        .arg(g->bytes)
                        .arg(DataFile::RecordSize);
    } else if (g->bytes / DataFile::RecordSize > DataFile::MaxRecords) {
        g->damage =
            QStringLiteral(
                "このバックアップは %1 件分の大きさがあり、扱える上限の %2 件を超えています。")
                .arg(g->bytes / DataFile::RecordSize)
                .arg(DataFile::MaxRecords);
    } else {
        g->cards = int(g->bytes / DataFile::RecordSize);
    }
    return g;
}

ResultOf<QStringList> Backups::folderEntries()
{
    ResultOf<QStringList> names = m_disk.entries(m_folder);
    if (!names)
        return failure(
            QStringLiteral("バックアップ用のフォルダー %1 を読み込めません。").arg(shown(m_folder)),
            names.errorString());
    return names;
}

ResultOf<std::vector<BackupGeneration>> Backups::list()
{
    std::vector<BackupGeneration> out;
    if (!m_disk.exists(m_folder))
        return out;
    const ResultOf<QStringList> names = folderEntries();
    if (!names)
        return Result::failure(names.errorString());
    for (const QString &name : *names) {
        if (std::optional<BackupGeneration> g = examine(name))
            out.push_back(*g);
    }
    std::sort(out.begin(), out.end(), newerFirst);
    return out;
}

QStringList Backups::removeLeftovers()
{
    // Only names of our own making: a backup or restore stopped before its
    // rename leaves its temporary file, which is never a whole generation.
    QStringList removed;
    auto removeIn = [&](const QString &dir, QStringView prefix) {
        if (const ResultOf<QStringList> names = m_disk.entries(dir)) {
            for (const QString &name : *names) {
                if (name.startsWith(prefix) && name.endsWith(TempSuffix)
                    && m_disk.remove(dir + name))
                    removed << name;
            }
        }
    };
    removeIn(m_folder, u"KF-");
    // Beside KF.DAT, the copies of a restore and of a CSV import
    // (~KF-restore-..., ~KF-import-...).
    removeIn(m_dataDir, u"~KF-");
    return removed;
}

void Backups::prune(const QStringList &keep)
{
    const ResultOf<QStringList> names = m_disk.entries(m_folder);
    if (!names)
        return;
    std::vector<BackupGeneration> all;
    for (const QString &name : *names) {
        if (std::optional<BackupGeneration> g = parseName(name))
            all.push_back(*g);
    }
    std::sort(all.begin(), all.end(), newerFirst);
    // Each kind of command keeps its newest Kept; a generation that stands
    // before several stays while any of them keeps it. The generations that
    // must stay count among those kept, wherever a clock set back has put
    // them in the order.
    std::vector<bool> stays(all.size(), false);
    for (BackupCause kind : {BackupCause::Unknown, BackupCause::Sort, BackupCause::Delete,
                             BackupCause::EraseKf, BackupCause::Restore, BackupCause::Import}) {
        int kept = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            if (keep.contains(all[i].fileName)) {
                stays[i] = true;
                kept += all[i].standsBefore(kind) ? 1 : 0;
            }
        }
        for (size_t i = 0; i < all.size() && kept < Kept; ++i) {
            if (all[i].standsBefore(kind) && !keep.contains(all[i].fileName)) {
                stays[i] = true;
                ++kept;
            }
        }
    }
    bool removed = false;
    for (size_t i = 0; i < all.size(); ++i) {
        if (!stays[i])
            removed = m_disk.remove(m_folder + all[i].fileName) || removed;
    }
    // Not flushing only means that an old generation may come back after a
    // power cut.
    if (removed)
        m_disk.syncFolder(m_folder);
}

ResultOf<QString> Backups::freshName(const QStringList &names, const QDateTime &now,
                                     BackupCause cause)
{
    // A second generation within the same second takes the next number.
    const QDateTime stamp = QDateTime(
        now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()), Qt::UTC);
    int sequence = 1;
    for (const QString &name : names) {
        if (const std::optional<BackupGeneration> g = parseName(name); g && g->made == stamp)
            sequence = std::max(sequence, g->sequence + 1);
    }
    QString name = nameFor(now, sequence, cause);
    while (m_disk.exists(m_folder + name))
        name = nameFor(now, ++sequence, cause);
    return name;
}

std::optional<BackupGeneration> Backups::sameAs(const QStringList &names, DiskFile &source,
                                                qint64 size, bool any)
{
    std::vector<BackupGeneration> all;
    for (const QString &name : names) {
        if (std::optional<BackupGeneration> g = parseName(name))
            all.push_back(*g);
    }
    std::sort(all.begin(), all.end(), newerFirst);
    if (!any && all.size() > 1)
        all.resize(1);
    std::vector<char> mine(size_t(std::min(size, CopyBlock)));
    std::vector<char> theirs(mine.size());
    for (BackupGeneration &g : all) {
        g.path = m_folder + g.fileName;
        auto file = m_disk.open(g.path, Disk::Mode::ReadOnly);
        // One that cannot be read, or differs in length, holds other bytes
        // as far as a backup goes: a copy is made.
        if (!file || file->size().value_or(-1) != size)
            continue;
        bool same = true;
        for (qint64 pos = 0; same && pos < size; pos += CopyBlock) {
            const qint64 len = std::min(CopyBlock, size - pos);
            const ResultOf<qint64> a = source.readAt(pos, mine.data(), len);
            const ResultOf<qint64> b = file->readAt(pos, theirs.data(), len);
            same = a.ok() && b.ok() && *a == len && *b == len
                   && std::memcmp(mine.data(), theirs.data(), size_t(len)) == 0;
        }
        if (same)
            return g;
    }
    return std::nullopt;
}

QString Backups::addCause(const BackupGeneration &g, BackupCause cause)
{
    std::vector<BackupCount> causes = g.causes;
    const auto it = std::find_if(causes.begin(), causes.end(),
                                 [cause](const BackupCount &n) { return n.cause == cause; });
    if (it != causes.end())
        ++it->times;
    else
        causes.push_back({cause, 1});
    const QString name = nameFor(g.made, g.sequence, causes);
    // Only a label: a name that cannot be changed leaves the generation as
    // good as it was.
    if (!m_disk.renameNoReplace(g.path, m_folder + name))
        return g.path;
    m_disk.syncFolder(m_folder);
    m_renamedFrom = g.fileName;
    return m_folder + name;
}

std::optional<BackupRoom> Backups::roomFor(qint64 size, const QString &keep)
{
    const ResultOf<qint64> free = m_disk.freeSpace(m_folder);
    if (!free || *free >= size + Slack)
        return std::nullopt;
    const ResultOf<std::vector<BackupGeneration>> all = list();
    if (!all)
        return std::nullopt;
    BackupRoom room;
    room.needed = size;
    room.free = *free;
    room.generations = int(all->size());
    qint64 freed = 0;
    // Oldest first: the list is newest first.
    for (auto g = all->rbegin(); g != all->rend(); ++g) {
        const qint64 bytes = std::max<qint64>(0, g->bytes);
        room.generationBytes += bytes;
        if (g->fileName == keep || *free + freed >= size + Slack)
            continue;
        room.oldest.push_back(*g);
        freed += bytes;
    }
    if (*free + freed < size + Slack)
        room.oldest.clear();
    return room;
}

bool Backups::remove(const std::vector<BackupGeneration> &generations)
{
    clearError();
    bool removed = false;
    QString failed;
    for (const BackupGeneration &g : generations) {
        if (m_disk.remove(g.path))
            removed = true;
        else if (failed.isEmpty())
            failed = joinLines(QStringLiteral("バックアップ %1 を消せません。").arg(shown(g.path)),
                               m_disk.errorString());
    }
    if (removed)
        m_disk.syncFolder(m_folder);
    return failed.isEmpty() || fail(failed);
}

Result Backups::ensureFolder()
{
    if (m_disk.exists(m_folder))
        return Result();
    if (!m_disk.makeFolder(m_folder))
        return Result::failure(
            QStringLiteral("バックアップ用のフォルダー %1 を作れません。").arg(shown(m_folder)),
            m_disk.errorString());
    if (!m_disk.syncFolder(m_dataDir))
        return Result::failure(
            QStringLiteral("バックアップ用のフォルダー %1 をディスクに書き出せません。")
                .arg(shown(m_folder)),
            m_disk.errorString());
    return Result();
}

Result Backups::copyIntoFolder(DiskFile &from, const QString &source, qint64 size,
                               const QString &finalName)
{
    const QString finalPath = m_folder + finalName;
    ResultOf<TempFile> to = createTemporary(m_disk, m_folder, finalName + QLatin1Char('.'));
    if (!to)
        return Result::failure(
            QStringLiteral("バックアップ %1 を作れません。").arg(shown(finalPath)),
            to.errorString());
    const Result copied =
        copyAndCheck(from, *to->file, size,
                     QStringLiteral("データファイル %1 を読み込めません。").arg(shown(source)),
                     QStringLiteral("バックアップ %1").arg(shown(finalPath)));
    to->file.reset();
    if (!copied) {
        m_disk.remove(to->path);
        return copied;
    }

    if (!m_disk.replace(to->path, finalPath)) {
        const QString why = m_disk.errorString();
        m_disk.remove(to->path);
        return Result::failure(
            QStringLiteral("バックアップ %1 を作れません。").arg(shown(finalPath)), why);
    }
    // A generation whose folder entry may not survive a power cut is no
    // promise: the command must not go on and count on it.
    if (!m_disk.syncFolder(m_folder)) {
        const QString why = m_disk.errorString();
        m_disk.remove(finalPath);
        return Result::failure(
            QStringLiteral("バックアップ用のフォルダー %1 をディスクに書き出せません。")
                .arg(shown(m_folder)),
            why);
    }
    return Result();
}

bool Backups::make(DataFile &file, BackupCause cause, const QDateTime &now, const QString &keep)
{
    m_lastMade.clear();
    m_renamedFrom.clear();
    m_room.reset();
    clearError();
    // The copy is of the file the command is about to change: a KF.DAT that
    // another program deleted or replaced is not written by the command
    // either, which would only fail after the copy.
    if (!file.isInPlace())
        return fail(file.errorString());
    const QString source = file.path();
    auto from = m_disk.open(source, Disk::Mode::ReadOnly);
    if (!from)
        return fail(QStringLiteral("データファイル %1 を読み込めません。").arg(shown(source)),
                    m_disk.errorString());
    const ResultOf<qint64> size = from->size();
    if (!size)
        return fail(
            QStringLiteral("データファイル %1 の大きさを調べられません。").arg(shown(source)),
            size.errorString());
    // No cards, nothing to lose: a 0-byte generation would only take the
    // place of a real one.
    if (*size == 0)
        return true;
    if (const Result folder = ensureFolder(); !folder)
        return fail(folder.errorString());
    removeLeftovers();

    const ResultOf<QStringList> names = folderEntries();
    if (!names)
        return false;
    // A restore usually follows another: the file is then the generation
    // restored before, which need not be the newest.
    if (const std::optional<BackupGeneration> same =
            sameAs(*names, *from, *size, cause == BackupCause::Restore)) {
        m_lastMade = addCause(*same, cause);
        return true;
    }
    const ResultOf<QString> newName = freshName(*names, now, cause);
    if (!newName)
        return false;
    if (const Result copied = copyIntoFolder(*from, source, *size, *newName); !copied) {
        from.reset();
        m_room = roomFor(*size, keep);
        return fail(copied.errorString());
    }
    m_lastMade = m_folder + *newName;
    // Trying one generation after another must not lose those not yet
    // tried: only the other commands remove old generations.
    if (cause != BackupCause::Restore)
        prune({*newName, keep});
    return true;
}

ResultOf<Backups::Staged> Backups::stageRestore(Session &s, const BackupGeneration &chosen)
{
    auto from = m_disk.open(chosen.path, Disk::Mode::ReadOnly);
    if (!from)
        return Result::failure(
            QStringLiteral("バックアップ %1 を読み込めません。").arg(shown(chosen.path)),
            m_disk.errorString());
    // Looked at again: the file may have changed since the list was made.
    const ResultOf<qint64> size = from->size();
    if (!size)
        return Result::failure(
            QStringLiteral("バックアップ %1 の大きさを調べられません。").arg(shown(chosen.path)),
            size.errorString());
    if (*size % DataFile::RecordSize != 0 || *size / DataFile::RecordSize > DataFile::MaxRecords)
        return Result::failure(
            shown(chosen.path),
            QStringLiteral("このバックアップは %1 バイトになっていて、戻せません。").arg(*size));

    ResultOf<TempFile> to = createTemporary(m_disk, s.DataDir, RestorePrefix);
    if (!to)
        return Result::failure(
            QStringLiteral("一時ファイル %1 を作れません。")
                .arg(shown(s.DataDir + RestorePrefix + QStringLiteral("*") + TempSuffix)),
            to.errorString());
    const Result copied =
        copyAndCheck(*from, *to->file, *size,
                     QStringLiteral("バックアップ %1 を読み込めません。").arg(shown(chosen.path)),
                     QStringLiteral("一時ファイル %1").arg(shown(to->path)));
    to->file.reset();
    if (!copied) {
        m_disk.remove(to->path);
        return copied;
    }
    return Staged{to->path, *size};
}

bool Backups::reopenRestored(Session &s, qint64 size)
{
    const QString dataPath = s.file.path();
    const QString dataName = QFileInfo(dataPath).fileName();
    // From here KF.DAT holds the restored cards whatever else fails.
    m_replaced = true;
    s.CurRec = 1;
    QString problem;
    if (!m_disk.syncFolder(s.DataDir))
        problem = joinLines(
            QStringLiteral("カードはバックアップから戻しましたが、フォルダー %1 をディスクに"
                           "書き出せません。停電などで電源が切れると、戻す前のファイルに"
                           "戻ることがあります。")
                .arg(shown(s.DataDir)),
            m_disk.errorString());
    const int cards = int(size / DataFile::RecordSize);
    if (!s.file.open(s.DataDir, dataName)) {
        s.RecCount = qint16(cards);
        return fail(
            problem,
            joinLines(QStringLiteral("バックアップから戻したカードは %1 に保存しましたが、"
                                     "開き直せません。このままではカードの表示も保存も"
                                     "できません。プログラムを終了して、起動し直してください。")
                          .arg(shown(dataPath)),
                      s.file.errorString()));
    }
    if (!s.recount()) {
        s.RecCount = qint16(cards);
        problem = joinLines(
            problem, joinLines(QStringLiteral("バックアップから戻したカードは %1 に保存しましたが、"
                                              "件数を数え直せません。")
                                   .arg(shown(dataPath)),
                               s.file.errorString()));
    }
    if (!problem.isEmpty())
        return fail(problem);
    return true;
}

bool Backups::restore(Session &s, const QString &fileName, const QDateTime &now)
{
    clearError();
    m_replaced = false;
    const QString notRestored = QStringLiteral("バックアップから戻せませんでした。"
                                               "データファイルは戻す前のままです。");
    const std::optional<BackupGeneration> chosen = examine(fileName);
    if (!chosen)
        return fail(
            notRestored,
            QStringLiteral("%1 はバックアップではありません。").arg(shown(m_folder + fileName)));
    if (!chosen->restorable())
        return fail(joinLines(notRestored, shown(chosen->path)), chosen->damage);

    if (!make(s.file, BackupCause::Restore, now, fileName))
        return fail(
            QStringLiteral("今のデータファイルのバックアップを作れないため、バックアップから"
                           "戻していません。データファイルは元のままです。"),
            errorString());
    const QString keptNow = m_lastMade;
    // KF.DAT was the chosen one already, whose name now says so too.
    BackupGeneration source = *chosen;
    if (m_renamedFrom == fileName)
        source.path = keptNow;

    const QString dataPath = s.file.path();
    const QString dataName = QFileInfo(dataPath).fileName();
    auto keepOld = [&](const QString &why) {
        s.recount();
        m_lastMade = keptNow;
        return fail(notRestored, why);
    };
    const ResultOf<Staged> staged = stageRestore(s, source);
    if (!staged)
        return keepOld(staged.errorString());
    const QString tempPath = staged->tempPath;

    // As in the sort: a KF.DAT put there by another program since it was
    // opened is not renamed over.
    if (!s.file.isInPlace()) {
        m_disk.remove(tempPath);
        return keepOld(s.file.errorString());
    }
    // Nor with the journal of a save whose flush failed still there: played
    // back at the next start, it would write the old card into the restored
    // file.
    if (!s.file.settle()) {
        m_disk.remove(tempPath);
        return keepOld(QStringLiteral("データファイル %1 の前回の書き込みを、まだディスクに"
                                      "書き出せていません。")
                           .arg(shown(dataPath)));
    }

    // Windows cannot rename over an open file.
    s.file.close();
    if (!m_disk.replace(tempPath, dataPath)) {
        const QString why = m_disk.errorString();
        m_disk.remove(tempPath);
        const QString what = QStringLiteral("一時ファイル %1 を %2 に置き換えられません。")
                                 .arg(shown(tempPath), shown(dataPath));
        if (s.file.open(s.DataDir, dataName))
            return keepOld(joinLines(what, why));
        return fail(QStringLiteral(
                        "バックアップから戻せませんでした。データファイル %1 は戻す前のままですが、"
                        "開き直せません。プログラムを終了して、起動し直してください。")
                        .arg(shown(dataPath)),
                    joinLines(joinLines(what, why), s.file.errorString()));
    }
    m_lastMade = keptNow;
    return reopenRestored(s, staged->size);
}
