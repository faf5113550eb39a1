/*
 * Makes the data that tests work on and asks the system for what they compare with. Cards are
 * built from texts by field, packed one after another into bytes, written to files and split up
 * again, with numbers counted from 1. The helpers that read and write fixture files end the
 * process when they fail, so a caller has no error to check. The rest makes special files, gives
 * the system's own error words, and runs a thread that frees a reader stuck on a named pipe.
 */
#include "common/Fixtures.h"

#include "records/Cp932.h"
#include "records/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

HorseRec card(const QString &name, const QString &owner, const FieldTexts &more)
{
    HorseRec rec;
    // Each field is blanked first, so one that is given no text holds blanks and not what a new
    // record starts with.
    for (const FieldInfo &f : Fields)
        rec.setBlank(f.field);
    rec.setText(Field::HorseName, name);
    rec.setText(Field::OwnerName, owner);
    // Set after the name and the owner, so either of them given in `more` wins over the argument.
    for (const auto &[f, text] : more)
        rec.setText(f, text);
    return rec;
}

HorseRec card(const FieldTexts &texts)
{
    return card(QString(), QString(), texts);
}

HorseRec kfCard(const QString &name, const QString &owner, const FieldTexts &more)
{
    HorseRec rec = card(name, owner, more);
    // Set last, so a mark given in `more` does not stay.
    rec.setText(Field::KfMark, registeredMark);
    return rec;
}

QString padded(const QString &text, int width)
{
    // The width counts bytes in code page 932, not characters: "ケル" is 2 characters but 4 bytes,
    // so a width of 10 adds 6 spaces. A text that is already as wide or wider gets none.
    return text + QString(width - Cp932::byteLength(text), u' ');
}

void putBytes(HorseRec &rec, Field f, const QByteArray &bytes)
{
    // The bytes go in as they are, without encoding or padding: if they are fewer than the width,
    // the rest of the field keeps what it held. The assertion is there only in builds with
    // assertions on, so callers must keep to the width.
    Q_ASSERT(bytes.size() <= fieldInfo(f).width);
    std::memcpy(rec.data() + fieldInfo(f).offset, bytes.constData(), size_t(bytes.size()));
}

HorseRec fullCard(const QString &kfMark)
{
    HorseRec r = card(QString());
    const std::pair<Field, QString> values[] = {
        {Field::HorseName, QStringLiteral("アーティアス")},
        {Field::OwnerName, QStringLiteral("Owner 名前")},
        {Field::EMail, QStringLiteral("owner@example.jp")},
        {Field::Url, QStringLiteral("http://example.jp/~kf/")},
        {Field::SexAge, QStringLiteral("牡４")},
        {Field::Sire, QStringLiteral("Sadler's Wells")},
        {Field::DamSire, QStringLiteral("ダンシングブレーヴ")},
        {Field::RunStyle, QStringLiteral("差し")},
        {Field::BodyWeight, QStringLiteral("480")},
        {Field::Jockey, QStringLiteral("岡部")},
        {Field::Platform, QStringLiteral("ＰＳ")},
        {Field::Pass, QStringLiteral("あいうえお\r\nかきくけこ")},
        {Field::RegDate, QStringLiteral("98/08/31")},
        {Field::ModDate, QStringLiteral("99/01/02")},
        {Field::Code, QStringLiteral("ほげ")},
        {Field::ResultA, QStringLiteral("12")},
        {Field::ResultB, QStringLiteral("3")},
        {Field::Equipment, QStringLiteral("ブリンカー")},
        {Field::AdmitAge, QStringLiteral("3")},
        {Field::AdmitMonth, QStringLiteral("12")},
        {Field::AdmitWeek, QStringLiteral("4")},
        {Field::AdmitWeight, QStringLiteral("450")},
        {Field::SalePrice, QStringLiteral("1000")},
        {Field::Comment0, QStringLiteral("おとなしい")},
        {Field::Comment2a, QStringLiteral("素質")},
        {Field::Comment2b, QStringLiteral("賢い")},
        {Field::Comment2c, QStringLiteral("食欲旺盛")},
        {Field::Comment3a, QStringLiteral("スピード")},
        {Field::Comment3b, QStringLiteral("スタミナ")},
        {Field::Comment3c, QStringLiteral("勝負根性")},
        {Field::Comment3d, QStringLiteral("丈夫")},
        {Field::Comment3e, QStringLiteral("落ち着き")},
        {Field::Comment3f, QStringLiteral("早熟型")},
        {Field::Comment3g, QStringLiteral("父親似")},
        {Field::OwnerNo, QStringLiteral("123")},
        {Field::KfMark, kfMark},
    };
    for (const auto &[f, text] : values)
        r.setText(f, text);
    return r;
}

HorseRec recordAt(const QByteArray &kfDat, int n)
{
    HorseRec r;
    // Widened before the multiplication, so a large record number does not overflow int.
    const qint64 at = qint64(n - 1) * HorseRec::Size;
    // A number below 1 or a record not wholly in the data gives a newly made record, not an error.
    if (n >= 1 && kfDat.size() >= at + HorseRec::Size)
        memcpy(r.data(), kfDat.constData() + at, HorseRec::Size);
    return r;
}

std::vector<HorseRec> cardsIn(const QByteArray &kfDat)
{
    std::vector<HorseRec> out;
    // Stops at the last whole record: with 544 bytes each, 1100 bytes give 2 cards and the 12 left
    // over are dropped.
    for (int n = 1; qint64(n) * HorseRec::Size <= kfDat.size(); ++n)
        out.push_back(recordAt(kfDat, n));
    return out;
}

QByteArray cardBytes(const std::vector<HorseRec> &cards)
{
    QByteArray out;
    out.reserve(qsizetype(cards.size()) * HorseRec::Size);
    for (const HorseRec &r : cards)
        out.append(r.data(), HorseRec::Size);
    return out;
}

// The owner field holds the card's place in the list, from 1, so ownerNumbers() can tell later in
// which order the cards ended up, even if names repeat.
std::vector<HorseRec> numberedCards(const QStringList &names)
{
    std::vector<HorseRec> cards;
    for (int i = 0; i < names.size(); ++i)
        cards.push_back(card(names.at(i), QString::number(i + 1)));
    return cards;
}

std::vector<HorseRec> numberedCards(int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << QStringLiteral("Horse%1").arg(i);
    return numberedCards(names);
}

// The cards depend only on their number and on `count`, so two calls with the same count give the
// same bytes. The fields vary in different steps, which gives many mixtures of kanji, half-width,
// full-width and empty texts.
std::vector<HorseRec> walkCards(int count)
{
    const QStringList owners = {QStringLiteral("Pako"), QStringLiteral("山田牧場"),
                                QStringLiteral("ｻﾝﾌﾞﾗｯｸ"), QString(), QStringLiteral("Owner 5")};
    const QStringList sexAges = {QStringLiteral("牡３"), QStringLiteral("牝５"),
                                 QStringLiteral("セ4"), QString()};
    std::vector<HorseRec> cards;
    // A negative count becomes 0 here; cast to size_t as it is, it would ask for an enormous
    // block.
    cards.reserve(size_t(std::max(count, 0)));
    for (int n = 1; n <= count; ++n) {
        QString name =
            n % 3 == 0 ? QStringLiteral("ホース%1").arg(n) : QStringLiteral("Horse%1").arg(n);
        if (n % 97 == 0)
            name.clear();
        // "Late" owners appear only in the second half. With a count of 60, card 33 is "ホース33" of
        // "Late33", while card 11 has the ordinary owner at 11 % 5 = 1.
        const QString owner = n > count / 2 && n % 11 == 0 ? QStringLiteral("Late%1").arg(n)
                                                           : owners.at(n % owners.size());
        // The same text stays for three numbers in a row: 33 / 3 = 11 and 11 % 4 = 3 picks the
        // empty one, as for 34 and 35.
        FieldTexts more = {{Field::SexAge, sexAges.at((n / 3) % sexAges.size())}};
        // The owners repeat every 5 cards too, so a marked card belongs to "Pako" unless it has a
        // "Late" owner.
        if (n % 5 == 0)
            more.append({Field::KfMark, registeredMark});
        if (n % 7 == 0)
            more.append({Field::Comment3a, QStringLiteral("ｈｏｒｓｅ")});
        cards.push_back(card(name, owner, more));
    }
    return cards;
}

void writeSparse(const QString &path, qint64 n)
{
    QFile f(path);
    // Opening for writing empties the file, and growing it fills it with zero bytes, so the
    // records are NULs and not the blanks that card() makes.
    if (!f.open(QIODevice::WriteOnly) || !f.resize(n * HorseRec::Size))
        qFatal("cannot make %s", qPrintable(path));
}

void writeRecords(const QString &dir, const std::vector<HorseRec> &cards, const QString &fileName)
{
    writeFile(withTrailingSeparator(dir) + fileName, cardBytes(cards));
}

void writeCards(const QString &dir, const QStringList &names)
{
    std::vector<HorseRec> cards;
    for (const QString &n : names)
        cards.push_back(card(n));
    writeRecords(dir, cards);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read fixture %s", qPrintable(path));
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
}

QString picturePath(const QString &folder, const QString &fileName)
{
    // If the variable is set, its folder replaces the caller's, and the pictures can be kept
    // outside the test's own folder.
    const QString named = qEnvironmentVariable("KELPHA_TEST_PICTURES");
    return QDir(named.isEmpty() ? folder : named).filePath(fileName);
}

QStringList namesIn(const QByteArray &kfDat)
{
    QStringList out;
    for (const HorseRec &rec : cardsIn(kfDat)) {
        QString name = rec.text(Field::HorseName);
        // Takes off only plain spaces at the end, the padding of the field; trimmed() would also
        // take leading and full-width spaces, which can belong to a name.
        while (name.endsWith(QLatin1Char(' ')))
            name.chop(1);
        out << name;
    }
    return out;
}

QList<int> ownerNumbers(const QByteArray &kfDat)
{
    QList<int> out;
    // The padding is trimmed before the conversion; an owner that is not a number comes out as 0.
    for (const HorseRec &rec : cardsIn(kfDat))
        out << rec.text(Field::OwnerName).trimmed().toInt();
    return out;
}

QString sha1Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

QString accountName()
{
#ifdef Q_OS_WIN
    // The wide call: the program's own lookup takes the code-page form.
    wchar_t name[257];
    DWORD size = 257;
    if (!GetUserNameW(name, &size) || size == 0)
        return QString();
    // On success the size includes the ending NUL, which is left out here.
    return QString::fromWCharArray(name, int(size) - 1);
#else
    // Looks up the effective user in the account database, not in the environment. The entry
    // belongs to the C library and can be overwritten by a later lookup, so the name is copied at
    // once; a user without an entry gives an empty name.
    const struct passwd *pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
#endif
}

const char *noSpecialFile(const QString &kind)
{
#ifdef Q_OS_WIN
    if (kind == QLatin1String("fifo"))
        return "Windows has no named pipe in a folder";
    if (kind == QLatin1String("socket"))
        return "Windows has no socket file in a folder";
    if (kind == QLatin1String("device"))
        return "Windows makes a link as a shortcut file, not a link to a device";
#else
    Q_UNUSED(kind);
#endif
    // Null means the kind can be made here; otherwise the text is the reason a test gives for
    // skipping.
    return nullptr;
}

QString systemWords(int err)
{
#ifdef Q_OS_WIN
    // FormatMessageW itself: qt_error_string reads 2, 13, 24 and 28 as
    // errno numbers.
    wchar_t *words = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `words`, hence
    // the cast; LocalFree() must release it. IGNORE_INSERTS leaves placeholders alone, as no
    // arguments are passed for them. The text can end in a line break, which trimmed() removes.
    const DWORD len = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(err), 0, reinterpret_cast<LPWSTR>(&words), 0, nullptr);
    const QString text = len ? QString::fromWCharArray(words, int(len)).trimmed() : QString();
    if (words)
        LocalFree(words);
    return text;
#else
    return qt_error_string(err);
#endif
}

int fileNotFoundError()
{
#ifdef Q_OS_WIN
    return ERROR_FILE_NOT_FOUND;
#else
    return ENOENT;
#endif
}

const char *noDeletingOpenFiles()
{
#ifdef Q_OS_WIN
    // Wine's ntdll exports this function and the one of Windows does not, so finding it tells the
    // two apart.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        return "Wine keeps a deleted open file's name until its last handle is closed";
#endif
    return nullptr;
}

bool makeSpecialFile(const QString &path, const QString &kind)
{
    if (noSpecialFile(kind))
        return false;
    if (kind == QLatin1String("folder"))
        return QDir().mkdir(path);
#ifdef Q_OS_WIN
    return false;
#else
    const QByteArray native = QFile::encodeName(path);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(native.constData(), 0666) == 0;
    if (kind == QLatin1String("device"))
        return QFile::link(QStringLiteral("/dev/null"), path);
    if (kind == QLatin1String("socket")) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path needs room for its ending NUL, which comes from the zeroed address: where
        // sun_path has 108 bytes, 107 still fit. A longer path is refused, not cut.
        if (size_t(native.size()) >= sizeof addr.sun_path)
            return false;
        std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        // Binding is what makes the socket file; nothing has to listen on it.
        const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        ::close(fd); // the socket file stays
        return ok;
    }
    return false;
#endif
}

PipeWatchdog::PipeWatchdog(const QString &fifo, int afterMs)
{
#ifdef Q_OS_WIN
    // No named pipe can stand in a folder: nothing to watch.
    Q_UNUSED(fifo);
    Q_UNUSED(afterMs);
#else
    const QByteArray native = QFile::encodeName(fifo);
    // The path is captured by value, as the constructor returns while the thread still runs. The
    // object itself is captured by pointer and must stay where it is until the destructor has
    // joined the thread.
    m_thread = std::thread([this, native, afterMs] {
        const auto start = std::chrono::steady_clock::now();
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Before the time is up the pipe is left alone, so a reader that does not wait is not
            // disturbed. After that it is tried about every 10 ms until the stop, which also
            // catches a reader that comes late.
            if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(afterMs))
                continue;
            // Fails with ENXIO while no reader waits.
            const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // Success means that a reader had the pipe open or was waiting to open it; the open
            // itself lets a waiting one go on, and closing this end then lets it see the end of
            // the data.
            if (fd >= 0) {
                m_fired = true;
                ::close(fd);
            }
        }
    });
#endif
}

PipeWatchdog::~PipeWatchdog()
{
    // Set before the join, or the loop would not end. The thread wakes at least about every 10 ms,
    // so the wait is short; on Windows none was started and there is nothing to join.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}
