/*
 * Builds a small tree of program, shared and user folders in a temporary place, points a
 * DataFolder at it and compares what it picks, what it reports and what is left on disk. The tree
 * is made afresh before each test row, so a row only adds the files it needs. The path helpers
 * spell folders with a closing "/", and results are compared as exact strings, so that spelling is
 * part of what is tested. Listings and file contents taken before and after show that choosing a
 * folder does not disturb what it holds.
 */
#include "common/Fixtures.h"
#include "records/DataFolder.h"
#include "records/Disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The choice of the data folder: beside the program when that folder can be
// written, the user's data folder when it cannot or when the program is
// installed, the program folder whenever cards are already there, and a
// message with nothing written when no folder will do. Which folder "can be
// written" is decided here by a check that refuses the folders a row names;
// the real check is tried on real folders at the end, and end to end, as an
// ordinary user, in tests/gui/tst_installed.
class TestDataFolder : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this by its name before each test function and before each row of a
    // data-driven one, so no row sees the files of another.
    void init();

    // Qt Test pairs a function with the one of the same name plus "_data": the rows are built
    // first, then the test runs once for each row.
    void choice_data();
    void choice();
    void programFilesFolders_data();
    void programFilesFolders();
    void userDataFolderOfThisSystem();
    void documents_data();
    void documents();
    void writeCheckLeavesNothingBehind();
    void writeCheckRefuses_data();
    void writeCheckRefuses();
    void writeCheckRefusesAReadOnlyFolder();

private:
    // <tmp>/usr/bin is the program folder, <tmp>/usr/share/kelpha the
    // installed documents, <tmp>/home/kelpha the user's data folder.
    QString programDir() const { return m_tmp->path() + QStringLiteral("/usr/bin/"); }
    // From the program folder this is ../share/kelpha/, written without the ".." because results
    // are compared with it as text.
    QString sharedDir() const { return m_tmp->path() + QStringLiteral("/usr/share/kelpha/"); }
    QString userDir() const { return m_tmp->path() + QStringLiteral("/home/kelpha/"); }

    // Held by pointer so that init() can replace it; destroying the old object also removes its
    // folder from the disk.
    std::unique_ptr<QTemporaryDir> m_tmp;
    LocalDisk m_disk;
};

namespace {

// The state of the user's data folder before the choice. CannotBeMade is a real failure of the
// file system, while Refused is a folder that exists but is turned down by the test's own check.
enum class User { Missing, HasCards, CannotBeMade, Refused, NoLocation };
enum class Expect { Program, User, Fails };

// The reason the test's check gives for a refusal. choice() looks for this same text in the final
// message, which shows that the reason is passed on to the user.
const QString Refusal = QStringLiteral("（テストで書き込みを断った）");

// Hidden files are listed too, so a leftover whose name begins with a dot is noticed. A folder
// that does not exist gives an empty list.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Lets the enums travel as columns of test data. The macro has to stand at global scope, hence
// after the unnamed namespace and before the first addColumn or QFETCH that uses them.
Q_DECLARE_METATYPE(User)
Q_DECLARE_METATYPE(Expect)

void TestDataFolder::init()
{
    // The new folder is made before the assignment destroys the old one. If a check in init()
    // fails, Qt Test does not run the row that follows.
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    QVERIFY(QDir().mkpath(programDir()));
    // Only the parent of the user's data folder is made. Rows that start without that folder rely
    // on DataFolder to create it.
    QVERIFY(QDir().mkpath(m_tmp->path() + QStringLiteral("/home")));
}

void TestDataFolder::choice_data()
{
    QTest::addColumn<QStringList>("programFiles");
    QTest::addColumn<bool>("programWritable");
    QTest::addColumn<bool>("installed"); // help.htm in ../share/kelpha
    QTest::addColumn<User>("user");
    QTest::addColumn<Expect>("expect");

    const QStringList none;
    const QStringList cards{QStringLiteral("KF.DAT")};
    QTest::newRow("a program folder that can be written keeps everything beside the program")
        << none << true << false << User::Missing << Expect::Program;
    // The shared help page is present here as well, so the copy beside the program has to outweigh
    // it, and the cards in the user's folder must not draw the choice away either.
    QTest::newRow("a portable folder with its help page beside it is not an installed one")
        << QStringList{QStringLiteral("help.htm"), QStringLiteral("Readme.txt")} << true << true
        << User::HasCards << Expect::Program;
    QTest::newRow("a program folder that cannot be written: the user's data folder, made for it")
        << none << false << false << User::Missing << Expect::User;
    QTest::newRow("a user's data folder already there is used as it is")
        << none << false << false << User::HasCards << Expect::User;
    // Unlike the portable row, no document lies beside the program: the shared help page alone
    // marks it as installed, and being able to write there does not change that.
    QTest::newRow("an installed program uses the user's data folder even where it may write (root)")
        << none << true << true << User::Missing << Expect::User;
    // Both folders hold cards, and the program folder wins although the check would refuse it.
    // Cards already there therefore count for more than being able to write.
    QTest::newRow("cards beside a program folder that cannot be written stay in use there")
        << cards << false << false << User::HasCards << Expect::Program;
    QTest::newRow("kf.dat in another letter case is the same data file")
        << QStringList{QStringLiteral("kf.dat")} << false << false << User::Missing
        << Expect::Program;
    QTest::newRow("a lone Addkari.DAT left by an interrupted sort holds the cards")
        << QStringList{QStringLiteral("Addkari.DAT")} << false << false << User::Missing
        << Expect::Program;
    QTest::newRow("an installed program with KF.DAT beside it keeps using that file")
        << cards << true << true << User::HasCards << Expect::Program;
    QTest::newRow("neither: the user's data folder cannot be made")
        << none << false << false << User::CannotBeMade << Expect::Fails;
    QTest::newRow("neither: the user's data folder cannot be written")
        << none << false << false << User::Refused << Expect::Fails;
    QTest::newRow("neither: the system names no user's data folder")
        << none << false << false << User::NoLocation << Expect::Fails;
    QTest::newRow("installed, and the user's data folder cannot be made")
        << none << true << true << User::CannotBeMade << Expect::Fails;
}

void TestDataFolder::choice()
{
    QFETCH(QStringList, programFiles);
    QFETCH(bool, programWritable);
    QFETCH(bool, installed);
    QFETCH(User, user);
    QFETCH(Expect, expect);

    const QByteArray programCards("program cards");
    for (const QString &name : programFiles)
        writeFile(programDir() + name, programCards);
    // The help page in the shared folder is what makes a row "installed"; the program folder
    // itself gets no mark.
    if (installed) {
        QVERIFY(QDir().mkpath(sharedDir()));
        writeFile(sharedDir() + QStringLiteral("help.htm"), "<html></html>");
    }
    QString userPath = userDir();
    const QByteArray userCards("user cards");
    switch (user) {
    case User::Missing: break;
    case User::HasCards:
    case User::Refused:
        QVERIFY(QDir().mkpath(userDir()));
        writeFile(userDir() + QStringLiteral("KF.DAT"), userCards);
        break;
    case User::CannotBeMade:
        // Below a file: no one can make that folder, root included.
        writeFile(m_tmp->path() + QStringLiteral("/home/file"), "x");
        userPath = m_tmp->path() + QStringLiteral("/home/file/kelpha/");
        break;
    // An empty path stands for a system that names no such folder.
    case User::NoLocation: userPath.clear(); break;
    }
    const QStringList programBefore = entries(programDir());
    // For a folder not yet there this is an empty list, so comparing with it later also demands
    // that a newly made folder is empty.
    const QStringList userBefore = entries(userDir());

    QStringList refused;
    if (!programWritable)
        refused << programDir();
    if (user == User::Refused)
        refused << userDir();
    QStringList checked;
    // Refuses by exact text, so DataFolder has to pass the folder with its closing "/". Given
    // "/usr/bin" instead of "/usr/bin/", the refusal would not match and the real check would
    // accept a folder the row calls unwritable. Folders not refused go through the real check,
    // which is how its leftovers would show up in the listings.
    auto check = [&](const QString &dir) {
        checked << dir;
        if (refused.contains(dir))
            return Result::failure(Refusal);
        return DataFolder::canCreateFiles(dir);
    };

    DataFolder folder(m_disk, programDir(), userPath, check);
    const bool chosen = folder.choose();
    QCOMPARE(chosen, expect != Expect::Fails);

    // Nothing is ever written beside the program, and the check leaves
    // nothing in either folder.
    QCOMPARE(entries(programDir()), programBefore);
    for (const QString &name : programFiles)
        QCOMPARE(readFile(programDir() + name), programCards);

    switch (expect) {
    case Expect::Program:
        QCOMPARE(folder.path(), programDir());
        // When the program folder is chosen, the user's folder must be neither made nor removed:
        // it is absent after a Missing row and still there after a HasCards row.
        QCOMPARE(QFileInfo::exists(userDir()), user != User::Missing);
        QVERIFY(folder.errorString().isEmpty());
        break;
    case Expect::User:
        QCOMPARE(folder.path(), userDir());
        QVERIFY(QFileInfo(userDir()).isDir());
        QCOMPARE(entries(userDir()), userBefore);
        if (user == User::HasCards)
            QCOMPARE(readFile(userDir() + QStringLiteral("KF.DAT")), userCards);
        // The user's folder is checked before it is taken.
        QVERIFY(checked.contains(userDir()));
        break;
    case Expect::Fails: {
        QVERIFY(folder.path().isEmpty());
        const QString msg = folder.errorString();
        QVERIFY2(msg.startsWith(QStringLiteral("カードを保存できるフォルダーがありません。")),
                 qPrintable(msg));
        // Both places are named, with why each will not do; an installed
        // program's own folder is no place for cards and is not offered.
        QCOMPARE(msg.contains(QStringLiteral("プログラムのフォルダー %1 に書き込めません。\n%2")
                                  .arg(QDir::toNativeSeparators(programDir()), Refusal)),
                 !installed);
        if (user == User::NoLocation) {
            QVERIFY2(msg.contains(QStringLiteral("データフォルダの場所がわかりません")),
                     qPrintable(msg));
        } else {
            // Taken from userPath, not userDir(), because the CannotBeMade row points at a path
            // below a file.
            const QString shownUser = QDir::toNativeSeparators(userPath);
            const QString what =
                user == User::Refused
                    ? QStringLiteral("データフォルダ %1 に書き込めません。\n%2")
                          .arg(shownUser, Refusal)
                    : QStringLiteral("データフォルダ %1 を作れません。\n").arg(shownUser);
            QVERIFY2(msg.contains(what), qPrintable(msg));
            // The system's reason follows the sentence on its own line.
            if (user == User::CannotBeMade)
                QVERIFY2(!msg.mid(msg.indexOf(what) + what.size()).startsWith(u'\n'),
                         qPrintable(msg));
        }
        QVERIFY2(msg.endsWith(QStringLiteral("起動し直してください。")), qPrintable(msg));
        // The failed attempt must not have replaced the blocking file by a folder.
        if (user == User::CannotBeMade)
            QVERIFY(!QFileInfo::exists(userPath));
        if (user == User::Refused) {
            QCOMPARE(entries(userDir()), userBefore);
            QCOMPARE(readFile(userDir() + QStringLiteral("KF.DAT")), userCards);
        }
        break;
    }
    }
}

// A program folder in Windows' Program Files is installed, whatever it
// holds beside the program: an administrator may write there, a user may
// not, and both must find their cards in the same place.
void TestDataFolder::programFilesFolders_data()
{
    QTest::addColumn<QString>("programFiles"); // below the temporary folder, "/"-separated
    QTest::addColumn<bool>("withCards");
    QTest::addColumn<bool>("expectUser");

    QTest::newRow("the program in a folder of Program Files") << u"/usr"_s << false << true;
    QTest::newRow("Program Files itself, named with a separator at the end")
        << u"/usr/bin/"_s << false << true;
    QTest::newRow("Program Files spelt in other letters, as Windows takes it")
        << u"/USR"_s << false << true;
    // "/us" is a prefix of "/usr/bin/" as text but not a parent folder, so the comparison has to
    // end at a separator.
    QTest::newRow("a folder whose name only begins like Program Files is none")
        << u"/us"_s << false << false;
    QTest::newRow("a folder beside it is none") << u"/home"_s << false << false;
    QTest::newRow("KF.DAT beside the program in Program Files stays in use")
        << u"/usr"_s << true << false;
}

void TestDataFolder::programFilesFolders()
{
    QFETCH(QString, programFiles);
    QFETCH(bool, withCards);
    QFETCH(bool, expectUser);
    // As the zip holds them: the documents beside the program.
    writeFile(programDir() + u"help.htm"_s, "<html></html>");
    if (withCards)
        writeFile(programDir() + u"KF.DAT"_s, "cards");

    // Named as Windows names them, with backslashes; an empty name (a
    // variable the system did not set) is passed over.
    const QString folder = QDir::toNativeSeparators(m_tmp->path() + programFiles);
    // No check is passed here, so DataFolder uses its own. The program folder really can be
    // written, which is why the rows outside Program Files end there.
    DataFolder chooser(m_disk, programDir(), userDir());
    // Has to come before choose(), which decides by these folders.
    chooser.setProgramFilesFolders({QString(), folder});
    QVERIFY(chooser.choose());
    QCOMPARE(chooser.path(), expectUser ? userDir() : programDir());
    // The documents are still read from beside the program, even when the cards go to the user's
    // folder.
    QCOMPARE(chooser.documentPath(), programDir());
    QCOMPARE(entries(programDir()),
             withCards ? (QStringList{u"KF.DAT"_s, u"help.htm"_s}) : QStringList{u"help.htm"_s});
}

void TestDataFolder::userDataFolderOfThisSystem()
{
    const QString folder = DataFolder::userDataFolder();
#ifdef Q_OS_WIN
    // The local, not the roaming, application data: the cards stay on this
    // machine, as they do beside the program.
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    QVERIFY(!local.isEmpty());
    QCOMPARE(QDir::toNativeSeparators(folder).toLower(), (local + u"\\Kelpha"_s).toLower());
    QVERIFY(!DataFolder::systemProgramFilesFolders().isEmpty());
#else
    // The same folder whatever the program file is called.
    const QString home =
        qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + u"/.local/share"_s);
    // XDG_DATA_HOME counts when it is set; otherwise the folder is .local/share below the home
    // folder.
    QCOMPARE(folder, home + u"/kelpha"_s);
    QVERIFY(DataFolder::systemProgramFilesFolders().isEmpty());
#endif
}

void TestDataFolder::documents_data()
{
    QTest::addColumn<QStringList>("beside");
    QTest::addColumn<QStringList>("shared");
    QTest::addColumn<bool>("expectShared");

    QTest::newRow("help page and Readme beside the program")
        << QStringList{QStringLiteral("help.htm"), QStringLiteral("Readme.txt")}
        << QStringList{QStringLiteral("help.htm"), QStringLiteral("Readme.txt")} << false;
    // The shared folder has the help page and the program folder only a Readme, yet the program
    // folder is expected: one document beside the program is enough, and letter case does not
    // matter.
    QTest::newRow("a Readme alone beside the program, in capitals, still makes it the folder")
        << QStringList{QStringLiteral("README.TXT")} << QStringList{QStringLiteral("help.htm")}
        << false;
    QTest::newRow("installed: only ../share/kelpha holds them")
        << QStringList{} << QStringList{QStringLiteral("help.htm"), QStringLiteral("Readme.txt")}
        << true;
    QTest::newRow("installed with the Readme only")
        << QStringList{} << QStringList{QStringLiteral("Readme.txt")} << true;
    QTest::newRow("neither: the program folder, where the help command finds nothing")
        << QStringList{} << QStringList{} << false;
}

void TestDataFolder::documents()
{
    QFETCH(QStringList, beside);
    QFETCH(QStringList, shared);
    QFETCH(bool, expectShared);
    for (const QString &name : beside)
        writeFile(programDir() + name, "x");
    // Made in each row, even with no files to put in it, so the last row shows that an empty
    // shared folder is not taken.
    QVERIFY(QDir().mkpath(sharedDir()));
    for (const QString &name : shared)
        writeFile(sharedDir() + name, "x");

    // Given without a trailing separator, as applicationDirPath() gives it.
    QString program = programDir();
    // The expected paths still end in "/", so documentPath() has to add the separator itself.
    program.chop(1);
    DataFolder folder(m_disk, program, userDir());
    QCOMPARE(folder.documentPath(), expectShared ? sharedDir() : programDir());
}

void TestDataFolder::writeCheckLeavesNothingBehind()
{
    const QString dir = m_tmp->path() + QStringLiteral("/w");
    QVERIFY(QDir().mkdir(dir));
    writeFile(dir + QStringLiteral("/KF.DAT"), "cards");
    QVERIFY(DataFolder::canCreateFiles(dir).ok());
    // The check accepts the folder with and without a closing separator.
    QVERIFY(DataFolder::canCreateFiles(dir + u'/').ok());
    QCOMPARE(entries(dir), QStringList{QStringLiteral("KF.DAT")});
    QCOMPARE(readFile(dir + QStringLiteral("/KF.DAT")), QByteArray("cards"));
}

void TestDataFolder::writeCheckRefuses_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("a folder that is not there") << QStringLiteral("/missing/");
    QTest::newRow("a file where a folder should be") << QStringLiteral("/file/");
}

void TestDataFolder::writeCheckRefuses()
{
    QFETCH(QString, path);
    writeFile(m_tmp->path() + QStringLiteral("/file"), "x");
    // Comparing with this listing afterwards shows that the check does not create the missing
    // folder in order to test it.
    const QStringList before = entries(m_tmp->path());
    const Result check = DataFolder::canCreateFiles(m_tmp->path() + path);
    QVERIFY(!check.ok());
    QVERIFY(!check.errorString().isEmpty());
    QCOMPARE(entries(m_tmp->path()), before);
    QCOMPARE(readFile(m_tmp->path() + QStringLiteral("/file")), QByteArray("x"));
}

void TestDataFolder::writeCheckRefusesAReadOnlyFolder()
{
    const QString dir = m_tmp->path() + QStringLiteral("/ro");
    QVERIFY(QDir().mkdir(dir));
    QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Tries the folder directly first, since permissions do not stop every user. If this file can
    // be created, a refusal cannot be expected from the check either.
    QFile attempt(dir + QStringLiteral("/x"));
    if (attempt.open(QIODevice::WriteOnly)) {
        attempt.remove();
        // Write permission is given back before QSKIP, which leaves the function at once.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                       | QFileDevice::ExeOwner);
        QSKIP("this user writes into a read-only folder (root); tst_installed runs the program as "
              "an ordinary user instead");
    }
    const Result check = DataFolder::canCreateFiles(dir);
    // Restored before the checks below, because a failing QVERIFY returns immediately and would
    // leave the folder read-only.
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(!check.ok());
    QVERIFY(!check.errorString().isEmpty());
}

// Runs the tests with a core application only, so no display is needed. The .moc file is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDataFolder)
#include "tst_datafolder.moc"
