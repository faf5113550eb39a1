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
    // The length is passed because QByteArray built from a bare pointer stops at the first zero
    // byte: the garbage rows begin with \x00 and would come out empty, testing an empty file
    // instead.
    return QByteArray(bytes, qsizetype(N - 1));
}
using Edits = Settings::UnsavedEdits;
} // namespace

// Lets the enum travel through QVariant, which is how addColumn stores a row's value and QFETCH
// gets it back.
Q_DECLARE_METATYPE(Settings::UnsavedEdits)

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    // QtTest pairs a slot with the _data slot of the same name and runs it once per row, so the
    // two names must change together.
    void readAtStartUp_data();
    void readAtStartUp();
    void choiceIsKeptForTheNextStart_data();
    void choiceIsKeptForTheNextStart();
    void damagedFileIsWrittenOver();
    void fileThatCannotBeWritten();
    void readOnlyFile();
};

// `present` is a column of its own because a missing file and an empty one both have empty bytes.
void TestSettings::readAtStartUp_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Edits>("edits");
    QTest::newRow("no file: the question is on") << false << QByteArray() << Edits::Ask;
    QTest::newRow("an empty file: the question is on") << true << QByteArray() << Edits::Ask;
    // The text askToSave=false does occur in these bytes, but under a section heading that is
    // never closed, so it must not count as the question turned off.
    QTest::newRow("garbage: the question is on")
        << true << raw("\x00\xff\xfe[[[ =\n==\n[edits\naskToSave=false\n") << Edits::Ask;
    QTest::newRow("not a truth value: the question is on")
        << true << QByteArray("[edits]\naskToSave=maybe\n") << Edits::Ask;
    // Files written before saving without asking could be chosen: the
    // question off meant dropping the edits.
    QTest::newRow("turned off in an earlier file: dropped")
        << true << QByteArray("[edits]\naskToSave=false\n") << Edits::Discard;
    QTest::newRow("turned off, in CR LF lines as Windows writes them")
        << true << QByteArray("[edits]\r\naskToSave=false\r\n") << Edits::Discard;
    QTest::newRow("turned on") << true << QByteArray("[edits]\naskToSave=true\n") << Edits::Ask;
    // withoutAsking matters once askToSave is false: the same "save" gives Save here and Ask in
    // the row where the question is on.
    QTest::newRow("saved without asking")
        << true << QByteArray("[edits]\naskToSave=false\nwithoutAsking=save\n") << Edits::Save;
    QTest::newRow("dropped without asking")
        << true << QByteArray("[edits]\naskToSave=false\nwithoutAsking=discard\n")
        << Edits::Discard;
    QTest::newRow("question on, whatever comes without it")
        << true << QByteArray("[edits]\naskToSave=true\nwithoutAsking=save\n") << Edits::Ask;
    QTest::newRow("an unknown way without asking: dropped, as the question off meant")
        << true << QByteArray("[edits]\naskToSave=false\nwithoutAsking=keep\n") << Edits::Discard;
}

void TestSettings::readAtStartUp()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, bytes);
    QFETCH(Edits, edits);
    QTemporaryDir tmp;
    const QString dir = tmp.path() + u'/';
    // For the row without a file the folder stays empty, so the constructor meets a path that does
    // not exist.
    if (present)
        writeFile(dir + u"kelpha.ini"_s, bytes);

    const Settings settings(dir);
    QCOMPARE(settings.unsavedEdits(), edits);
    QCOMPARE(settings.path(), dir + u"kelpha.ini"_s);
    // Reading writes nothing.
    QCOMPARE(QFileInfo::exists(dir + u"kelpha.ini"_s), present);
    // Compared byte for byte, so that even a harmless-looking rewrite, such as CR LF turned into
    // LF, would fail.
    if (present)
        QCOMPARE(readFile(dir + u"kelpha.ini"_s), bytes);
}

// `first` is never Ask, since the test expects askToSave=false in the file after the first write.
void TestSettings::choiceIsKeptForTheNextStart_data()
{
    QTest::addColumn<Edits>("first");
    QTest::addColumn<Edits>("then");
    QTest::newRow("drop, then ask") << Edits::Discard << Edits::Ask;
    QTest::newRow("save, then drop") << Edits::Save << Edits::Discard;
    QTest::newRow("drop, then save") << Edits::Discard << Edits::Save;
    QTest::newRow("save, then ask") << Edits::Save << Edits::Ask;
}

void TestSettings::choiceIsKeptForTheNextStart()
{
    QFETCH(Edits, first);
    QFETCH(Edits, then);
    QTemporaryDir tmp;
    const QString dir = tmp.path() + u'/';
    Settings settings(dir);
    // Stored before the edits choice is written twice, so that the last check can tell whether
    // those writes keep a setting they do not concern.
    QVERIFY(settings.setTolerantSearch(true));
    QVERIFY(settings.setUnsavedEdits(first));
    QCOMPARE(settings.unsavedEdits(), first);
    // A new object on the same folder stands for the next start: it can know the choice from the
    // file alone, while `settings` could answer from memory.
    QCOMPARE(Settings(dir).unsavedEdits(), first);
    QVERIFY(readFile(dir + u"kelpha.ini"_s).contains("askToSave=false"));

    QVERIFY(settings.setUnsavedEdits(then));
    QCOMPARE(Settings(dir).unsavedEdits(), then);
    // The other choice is kept beside it.
    QVERIFY(Settings(dir).tolerantSearch());
    // Only the settings file: QSettings' lock and temporary files are gone.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{u"kelpha.ini"_s});
}

void TestSettings::damagedFileIsWrittenOver()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + u'/';
    writeFile(dir + u"kelpha.ini"_s, raw("\x00\xff garbage [[[\n"));
    Settings settings(dir);
    QCOMPARE(settings.unsavedEdits(), Edits::Ask);

    // The write must succeed over bytes that are no settings file, and leave one that a new object
    // can read.
    QVERIFY(settings.setUnsavedEdits(Edits::Save));

    QCOMPARE(Settings(dir).unsavedEdits(), Edits::Save);
    QVERIFY(settings.setUnsavedEdits(Edits::Ask));
    QCOMPARE(Settings(dir).unsavedEdits(), Edits::Ask);
}

void TestSettings::fileThatCannotBeWritten()
{
    // A folder where the file should be: it can be neither read nor
    // written, whoever runs the test.
    QTemporaryDir tmp;
    const QString dir = tmp.path() + u'/';
    QVERIFY(QDir().mkdir(dir + u"kelpha.ini"_s));
    Settings settings(dir);
    QCOMPARE(settings.unsavedEdits(), Edits::Ask);

    QVERIFY(!settings.setUnsavedEdits(Edits::Save));
    // The message names the path with the platform's own separators, so the expected text must
    // convert it as well.
    QCOMPARE(settings.errorString(),
             u"設定ファイル %1 と同じ名前のフォルダーなどがあるため、設定を書き込めません。"_s.arg(
                 QDir::toNativeSeparators(dir + u"kelpha.ini"_s)));

    // The choice holds for this run, and the next start has the default.
    QCOMPARE(settings.unsavedEdits(), Edits::Save);
    QCOMPARE(Settings(dir).unsavedEdits(), Edits::Ask);
    // The failed write has neither removed the folder nor put a file in its place.
    QVERIFY(QFileInfo(dir + u"kelpha.ini"_s).isDir());
}

void TestSettings::readOnlyFile()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + u'/';
    const QString path = dir + u"kelpha.ini"_s;
    writeFile(path, "[edits]\naskToSave=false\n");
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    // The folder loses its write permission too: in a writable one, a new file could be renamed
    // over the read-only one and the write would succeed.
    QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // QTemporaryDir can't empty a folder it may not write to. Declared after `tmp`, the guard runs
    // before its destructor, also when a failed check or the skip returns early.
    auto restore = qScopeGuard([&] {
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                       | QFileDevice::ExeOwner);
    });
    {
        // Permission bits do not stop every user, root for one. Where the probe can be created,
        // the write below would not be refused, so the test is skipped.
        QFile probe(dir + u"probe"_s);
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            QSKIP("this user may write into a read-only folder (tst_diskfaults runs the program as "
                  "one who may not)");
        }
    }

    Settings settings(dir);
    QCOMPARE(settings.unsavedEdits(), Edits::Discard);
    QVERIFY(!settings.setUnsavedEdits(Edits::Ask));
    QCOMPARE(settings.errorString(),
             u"設定ファイル %1 は読み取り専用のため、設定を書き込めません。"_s.arg(
                 QDir::toNativeSeparators(path)));
    // As with the folder in the file's place, the new choice holds for this run although storing
    // it failed.
    QCOMPARE(settings.unsavedEdits(), Edits::Ask);
    QCOMPARE(readFile(path), QByteArray("[edits]\naskToSave=false\n"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
