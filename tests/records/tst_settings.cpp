// kelpha.ini: read at start-up, written when a choice changes. Whatever
// state the file is in, the program gets an answer: the stored choice or the
// default.
#include "common/Fixtures.h"
#include "records/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// The bytes of a literal that holds zero bytes, without its terminator.
template <size_t N>
QByteArray raw(const char (&bytes)[N])
{
    // N counts the terminator, so the garbage literal in damagedFileIsWrittenOver has N = 16 and
    // gives 15 bytes. The length is passed because a QByteArray built from a bare char pointer
    // stops at the first zero byte, and both literals given to raw() begin with one.
    return QByteArray(bytes, qsizetype(N - 1));
}
} // namespace

// Each test, and each data row, works in a temporary folder of its own, so the order they run in
// does not matter.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void readAtStartUp_data();
    void readAtStartUp();
    void choiceIsKeptForTheNextStart();
    void damagedFileIsWrittenOver();
    void fileThatCannotBeWritten();
    void readOnlyFile();
};

void TestSettings::readAtStartUp_data()
{
    // Tells a missing file from an empty one; both rows have empty bytes.
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ask");
    QTest::newRow("no file: the question is on") << false << QByteArray() << true;
    QTest::newRow("an empty file: the question is on") << true << QByteArray() << true;
    // The tail does say askToSave=false, but its [edits header is never closed, so the line must
    // not count and the default, true, is expected.
    QTest::newRow("garbage: the question is on")
        << true << raw("\x00\xff\xfe[[[ =\n==\n[edits\naskToSave=false\n") << true;
    QTest::newRow("not a truth value: the question is on")
        << true << QByteArray("[edits]\naskToSave=maybe\n") << true;
    QTest::newRow("turned off") << true << QByteArray("[edits]\naskToSave=false\n") << false;
    QTest::newRow("turned off, in CR LF lines as Windows writes them")
        << true << QByteArray("[edits]\r\naskToSave=false\r\n") << false;
    // True is also the default, so this row alone cannot show that the file is read; the two rows
    // that expect false do.
    QTest::newRow("turned on") << true << QByteArray("[edits]\naskToSave=true\n") << true;
}

void TestSettings::readAtStartUp()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ask);
    QTemporaryDir tmp;
    const QString dir = tmp.path() + u'/';
    if (present)
        writeFile(dir + u"kelpha.ini"_s, bytes);

    const Settings settings(dir);
    QCOMPARE(settings.askToSaveEdits(), ask);
    QCOMPARE(settings.path(), dir + u"kelpha.ini"_s);
    // Reading writes nothing.
    QCOMPARE(QFileInfo::exists(dir + u"kelpha.ini"_s), present);
    if (present)
        QCOMPARE(readFile(dir + u"kelpha.ini"_s), bytes);
}

void TestSettings::choiceIsKeptForTheNextStart()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + u'/';
    Settings settings(dir);
    QVERIFY(settings.setAskToSaveEdits(false));
    QVERIFY(!settings.askToSaveEdits());
    QVERIFY(!Settings(dir).askToSaveEdits());
    // Looks at the file itself, because QSettings objects for the same file within one process can
    // share values in memory.
    QVERIFY(readFile(dir + u"kelpha.ini"_s).contains("askToSave=false"));

    QVERIFY(settings.setAskToSaveEdits(true));
    QVERIFY(Settings(dir).askToSaveEdits());
    // Only the settings file: QSettings' lock and temporary files are gone.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{u"kelpha.ini"_s});
}

void TestSettings::damagedFileIsWrittenOver()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + u'/';
    writeFile(dir + u"kelpha.ini"_s, raw("\x00\xff garbage [[[\n"));
    Settings settings(dir);
    QVERIFY(settings.askToSaveEdits());

    QVERIFY(settings.setAskToSaveEdits(false));

    // False differs from the default, so this answer can only come from the value just stored.
    QVERIFY(!Settings(dir).askToSaveEdits());
    QVERIFY(settings.setAskToSaveEdits(true));
    QVERIFY(Settings(dir).askToSaveEdits());
}

void TestSettings::fileThatCannotBeWritten()
{
    // A folder where the file should be: it can be neither read nor
    // written, whoever runs the test.
    QTemporaryDir tmp;
    const QString dir = tmp.path() + u'/';
    QVERIFY(QDir().mkdir(dir + u"kelpha.ini"_s));
    Settings settings(dir);
    QVERIFY(settings.askToSaveEdits());

    // The return value reports whether the choice was stored, not whether it was taken over.
    QVERIFY(!settings.setAskToSaveEdits(false));

    // The choice holds for this run, and the next start has the default.
    QVERIFY(!settings.askToSaveEdits());
    QVERIFY(Settings(dir).askToSaveEdits());
    QVERIFY(QFileInfo(dir + u"kelpha.ini"_s).isDir());
}

void TestSettings::readOnlyFile()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + u'/';
    const QString path = dir + u"kelpha.ini"_s;
    writeFile(path, "[edits]\naskToSave=false\n");
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    // The folder is locked as well, since a file can be replaced by renaming another over it,
    // which needs write access to the folder only. ExeOwner stays so that the file inside can
    // still be reached.
    QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Declared after tmp, so it runs before tmp is destroyed and the folder can be emptied again.
    // It also runs when a failed check or QSKIP returns early.
    auto restore = qScopeGuard([&] {
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                       | QFileDevice::ExeOwner);
    });
    {
        // Permissions do not bind every user, root for one, so an actual attempt to create a file
        // decides whether the test means anything here.
        QFile probe(dir + u"probe"_s);
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            QSKIP("this user may write into a read-only folder (tst_diskfaults runs the program as "
                  "one who may not)");
        }
    }

    Settings settings(dir);
    QVERIFY(!settings.askToSaveEdits());
    QVERIFY(!settings.setAskToSaveEdits(true));
    QVERIFY(settings.askToSaveEdits());
    // The refused write must leave the stored bytes as they were, neither emptied nor half
    // written.
    QCOMPARE(readFile(path), QByteArray("[edits]\naskToSave=false\n"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
