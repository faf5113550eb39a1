#pragma once

#include "records/HorseRec.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

// What the core and the window tests share: cards, the bytes of KF.DAT
// images, and files written and read whole.

// ---- Cards ------------------------------------------------------------------

// Field texts to set on a card, in the order given.
using FieldTexts = QList<std::pair<Field, QString>>;

// What the KF field of a registered card holds.
inline const QString registeredMark = QStringLiteral("ＫＦ登録済み");

// The day the tests that save pin as today, and how a date field holds it.
inline const QDate pinnedDay(2024, 5, 17);
inline const QString pinnedText = QStringLiteral("2024/05/17");

// A card with this horse name and `owner` in OwnerName, every other field
// blank, then `more` set on it.
HorseRec card(const QString &name, const QString &owner = QString(), const FieldTexts &more = {});
// A card with every field blank except the ones given.
HorseRec card(const FieldTexts &texts);
// The same as card(), registered for KF: registeredMark in KfMark.
HorseRec kfCard(const QString &name, const QString &owner = QString(), const FieldTexts &more = {});

// `text` as a field of `width` bytes reads back: followed by its spaces.
QString padded(const QString &text, int width);

// Lays `bytes` (no more than the field's width) over the start of field `f`
// of `rec`, the rest of the field as it was: bytes that setText would never
// store, such as a zero or a lone lead byte.
void putBytes(HorseRec &rec, Field f, const QByteArray &bytes);

// A card with every field filled: Japanese and ASCII, short texts that leave
// trailing spaces, a password text of two lines, the comments with words of
// the foal view's buttons, and `kfMark` in the KF field.
HorseRec fullCard(const QString &kfMark = registeredMark);

// One card per name, numbered in OwnerName ("1", "2", ...) so that a sorted
// file shows where each card came from.
std::vector<HorseRec> numberedCards(const QStringList &names);
// `count` cards named Horse1, Horse2, ..., numbered the same way.
std::vector<HorseRec> numberedCards(int count);

// `count` cards for the whole-file walks: names of three kinds (ASCII
// "Horse<n>", katakana "ホース<n>" on every third card, and a blank name on
// every 97th), a few owners and sex-ages that many cards share, owners of
// their own on some later cards ("Late<n>"), registeredMark on every fifth
// card and "ｈｏｒｓｅ" in Comment3a of every seventh.
std::vector<HorseRec> walkCards(int count);

// ---- KF.DAT images ----------------------------------------------------------

// The bytes of a KF.DAT holding these cards in this order, 544 a card.
QByteArray cardBytes(const std::vector<HorseRec> &cards);

// Record n (counted from 1) of a KF.DAT image; an all-zero record when the
// image is too short to hold it.
HorseRec recordAt(const QByteArray &kfDat, int n);

// The whole records of a KF.DAT image; a partial last one is left out.
std::vector<HorseRec> cardsIn(const QByteArray &kfDat);

// The horse names stored in a KF.DAT image, trailing spaces removed.
QStringList namesIn(const QByteArray &kfDat);

// The OwnerName numbers of a KF.DAT image, in file order.
QList<int> ownerNumbers(const QByteArray &kfDat);

// ---- Files ------------------------------------------------------------------

// Writes KF.DAT in `dir` with one card per name (an empty name gives a
// blank-named card). `dir` ends with a separator or not.
void writeCards(const QString &dir, const QStringList &names);
void writeRecords(const QString &dir, const std::vector<HorseRec> &cards,
                  const QString &fileName = QStringLiteral("KF.DAT"));

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// Where a test leaves a picture for a person to look at: in the folder that
// KELPHA_TEST_PICTURES names when it is set, otherwise in `folder` (the
// test's temporary folder or the build folder). Never the current folder,
// which is wherever the test was started, often the source tree.
QString picturePath(const QString &folder, const QString &fileName);

// A file of `n` empty records, written as a hole so that 32,767 cards cost
// no time.
void writeSparse(const QString &path, qint64 n);

// The SHA-1 of `bytes` in lower-case hex, to tell whether a file changed
// without printing it whole.
QString sha1Hex(const QByteArray &bytes);

// Puts something that is not a regular file at `path`: "fifo" (a named
// pipe), "folder", "device" (a link to /dev/null) or "socket" (a bound Unix
// socket, left unlistened). False when it cannot.
bool makeSpecialFile(const QString &path, const QString &kind);
// Skips a test of POSIX links where a program can make none: on Windows
// QFile::link makes a shortcut file, which the file system does not follow.
#ifdef Q_OS_WIN
#define SKIP_WITHOUT_POSIX_LINKS() QSKIP("Windows: QFile::link makes a shortcut file, not a link")
#else
#define SKIP_WITHOUT_POSIX_LINKS() (void)0
#endif

// The login name of the account the test runs as, from the system's
// account database (not the environment); empty when it has none.
QString accountName();

// Why this platform cannot have such a file at all (Windows: no named pipe
// or socket in a folder, and a link there is a shortcut file), for QSKIP;
// null where it can.
const char *noSpecialFile(const QString &kind);

// The system's own words for error `err` (errno; on Windows a code that
// GetLastError() gives), as a reason shows them in brackets after its
// Japanese words.
QString systemWords(int err);
// The system's error for a name that nothing has: ENOENT, on Windows
// ERROR_FILE_NOT_FOUND.
int fileNotFoundError();

// Why a test that deletes an open file (or the folder it is in) and then
// looks for it cannot run here, for QSKIP; null where it can. Windows 10
// and later take a deleted file's name away at once, as POSIX does; Wine,
// like older Windows, keeps the name, and the folder full, until the file's
// last handle is closed.
const char *noDeletingOpenFiles();

// Guards a test against a read-only open of a named pipe that waits for a
// writer: once `afterMs` have passed, it opens the pipe's writing end for a
// moment whenever a reader waits, so that such an open returns (and the test
// fails on what it got) instead of hanging. fired() says whether it had to.
class PipeWatchdog
{
public:
    explicit PipeWatchdog(const QString &fifo, int afterMs = 2000);
    ~PipeWatchdog();
    PipeWatchdog(const PipeWatchdog &) = delete;
    PipeWatchdog &operator=(const PipeWatchdog &) = delete;

    bool fired() const { return m_fired; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};
