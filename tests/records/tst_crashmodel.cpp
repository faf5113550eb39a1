// The states the crash-state test builds from a log of disk calls: what a
// power cut can leave of flushed and unflushed writes, creates and renames.
// The crash-state test is only as strong as this model, so its rules are
// checked here on small logs written by hand.
#include "common/RecordingDisk.h"

#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using Kind = DiskEvent::Kind;

DiskEvent write(int file, qint64 pos, const QByteArray &bytes)
{
    return {Kind::Write, file, {}, {}, pos, bytes};
}
DiskEvent sync(int file)
{
    return {Kind::Sync, file, {}, {}, 0, {}};
}
DiskEvent create(int file, const QString &path)
{
    return {Kind::Create, file, path, {}, 0, {}};
}
DiskEvent rename(const QString &from, const QString &to)
{
    return {Kind::Rename, 0, from, to, 0, {}};
}
DiskEvent syncFolder(const QString &dir)
{
    return {Kind::SyncFolder, 0, dir, {}, 0, {}};
}

// Each state as "name=bytes" lists, a file's bytes given by their letters
// (the tests write runs of one letter, z for zeros) and their count.
QStringList described(const std::vector<FolderImage> &states)
{
    QStringList out;
    for (const FolderImage &img : states) {
        QStringList files;
        for (const auto &[path, bytes] : img.files) {
            QString runs;
            for (qsizetype i = 0; i < bytes.size();) {
                qsizetype j = i;
                while (j < bytes.size() && bytes[j] == bytes[i])
                    ++j;
                runs += (bytes[i] == '\0' ? u'z' : QChar(bytes[i])) + QString::number(j - i);
                i = j;
            }
            files << path + u'=' + runs;
        }
        out << files.join(u' ');
    }
    out.sort();
    return out;
}

} // namespace

class TestCrashModel : public QObject
{
    Q_OBJECT

private slots:
    void states_data();
    void states();
    void samplingKeepsTheExtremes();
};

void TestCrashModel::states_data()
{
    QTest::addColumn<std::vector<DiskEvent>>("events");
    QTest::addColumn<QStringList>("expected");
    // KF.DAT of 5,000 bytes of 'a' at the start: file 1.
    QTest::newRow("a write across a page, not flushed: dropped, its first page, or whole")
        << std::vector<DiskEvent>{write(1, 4000, QByteArray(200, 'b'))}
        << QStringList{u"KF.DAT=a4000b200a800"_s, u"KF.DAT=a4000b96a904"_s, u"KF.DAT=a5000"_s};
    QTest::newRow("the same write flushed: whole")
        << std::vector<DiskEvent>{write(1, 4000, QByteArray(200, 'b')), sync(1)}
        << QStringList{u"KF.DAT=a4000b200a800"_s};
    QTest::newRow("an append not flushed: dropped, as zeros, its first page, or whole")
        << std::vector<DiskEvent>{write(1, 5000, QByteArray(4000, 'c'))}
        << QStringList{u"KF.DAT=a5000"_s, u"KF.DAT=a5000z4000"_s, u"KF.DAT=a5000c3192"_s,
                       u"KF.DAT=a5000c4000"_s};
    QTest::newRow("a new file flushed, its folder not: there or not")
        << std::vector<DiskEvent>{create(2, u"J"_s), write(2, 0, "jj"), sync(2)}
        << QStringList{u"J=j2 KF.DAT=a5000"_s, u"KF.DAT=a5000"_s};
    QTest::newRow("a new file and its folder flushed: there")
        << std::vector<DiskEvent>{create(2, u"J"_s), write(2, 0, "jj"), sync(2), syncFolder({})}
        << QStringList{u"J=j2 KF.DAT=a5000"_s};
    QTest::newRow("a rename before its file's data: the new name may hold nothing yet")
        << std::vector<DiskEvent>{create(2, u"T"_s), write(2, 0, "tt"), syncFolder({}),
                                  rename(u"T"_s, u"KF.DAT"_s)}
        << QStringList{u"KF.DAT="_s,           u"KF.DAT=a5000 T="_s, u"KF.DAT=a5000 T=t2"_s,
                       u"KF.DAT=a5000 T=z2"_s, u"KF.DAT=t2"_s,       u"KF.DAT=z2"_s};
    QTest::newRow("the rename of a flushed file, its folder flushed: only the new file")
        << std::vector<DiskEvent>{create(2, u"T"_s), write(2, 0, "tt"), sync(2),
                                  rename(u"T"_s, u"KF.DAT"_s), syncFolder({})}
        << QStringList{u"KF.DAT=t2"_s};
}

void TestCrashModel::states()
{
    QFETCH(std::vector<DiskEvent>, events);
    QFETCH(QStringList, expected);
    expected.sort();
    FolderImage start;
    start.files[u"KF.DAT"_s] = QByteArray(5000, 'a');
    QCOMPARE(described(crashStates(start, events, events.size())), expected);
    // Cut before the first call: only the start.
    QCOMPARE(described(crashStates(start, events, 0)), QStringList{u"KF.DAT=a5000"_s});
}

// Where the combinations are too many, a fixed sample is taken that still
// holds the state with nothing unflushed and the one with everything.
void TestCrashModel::samplingKeepsTheExtremes()
{
    FolderImage start;
    std::vector<DiskEvent> events;
    for (int f = 1; f <= 4; ++f) {
        start.files[u"F%1"_s.arg(f)] = QByteArray(100, 'a');
        events.push_back(write(f, 0, QByteArray(20000, char('a' + f))));
    }
    const std::vector<FolderImage> states = crashStates(start, events, events.size(), 16);
    QVERIFY(states.size() <= 16);
    QVERIFY(states.size() > 8);
    auto has = [&](char f1, qsizetype size) {
        return std::any_of(states.begin(), states.end(), [&](const FolderImage &img) {
            return img.files.at(u"F1"_s).size() == size && img.files.at(u"F1"_s)[0] == f1;
        });
    };
    QVERIFY(has('a', 100));
    QVERIFY(has('b', 20000));
    QCOMPARE(crashStates(start, events, events.size(), 16).size(), states.size());
}

QTEST_GUILESS_MAIN(TestCrashModel)
#include "tst_crashmodel.moc"
