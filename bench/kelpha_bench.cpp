// Times every whole-file operation of the program on a generated KF.DAT (or
// a copy of a given one) and sets each against floors measured in the same
// run: `read`, a read of the file from the page cache into a reused buffer
// in the program's block size, and `copy(n)`, writing n bytes to a new file,
// flushed to the device and renamed into place, n being what the operation
// wrote. Search rows also time `grep -F` (C locale) over the same cards'
// searched fields as UTF-8 text, one line a card.
//
//   kelpha_bench [--cards N] [--reps R] [--file KF.DAT] [--json]

#include "BenchOps.h"
#include "PeerWindow.h"
#include "common/GeneratedKfDat.h"

#include "listwindows/Form5.h"
#include "mainwin/Form1.h"
#include "records/DataFile.h"
#include "records/DataSort.h"
#include "records/Disk.h"
#include "records/Session.h"
#include "widgets/AppSetup.h"
#include "widgets/Prompter.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

double medianMs(int reps, const std::function<qint64()> &run, const std::function<void()> &restore,
                qint64 *results = nullptr)
{
    std::vector<double> times;
    for (int i = 0; i < reps; ++i) {
        if (restore)
            restore();
        QElapsedTimer t;
        t.start();
        const qint64 got = run();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        if (results)
            *results = got;
    }
    // The file goes back to how it was generated for every later row.
    if (restore)
        restore();
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// The file from the page cache into a buffer that is reused, in the blocks
// the program's walks read.
qint64 readFloor(const QString &path, std::vector<char> &buffer)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        qFatal("cannot read %s", qPrintable(path));
    buffer.resize(size_t(DataFile::BlockRecords) * DataFile::RecordSize);
    qint64 total = 0;
    for (;;) {
        const qint64 got = f.read(buffer.data(), qint64(buffer.size()));
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

// n bytes written to a new file, flushed and renamed into place.
qint64 copyFloor(const QString &dir, const QByteArray &bytes)
{
    LocalDisk disk;
    const Result w =
        writeWholeFile(disk, dir, QStringLiteral("COPY.DAT"), WholeFileName::AnyCase, bytes);
    if (!w.ok())
        qFatal("copy floor: %s", qPrintable(w.errorString()));
    return bytes.size();
}

double peakRssMb()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

long procValue(const char *file, const char *key)
{
    QFile f(QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(key))
            return line.mid(int(strlen(key))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// --- Child processes: each measures one thing in a fresh process. ---

// Private resident memory (not backed by a file) in pages, from
// /proc/self/statm: resident less shared, the shared being file pages.
long privatePages()
{
    std::FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return -1;
    long size = 0, resident = 0, shared = 0;
    const int got = std::fscanf(f, "%ld %ld %ld", &size, &resident, &shared);
    std::fclose(f);
    return got == 3 ? resident - shared : -1;
}

// The sort on KF.DAT in `dir`: prints its memory growth (MB: the peak
// resident growth, then the peak of private memory alone, without the
// pages of a mapped KF.DAT) and the bytes it read. The private peak is
// sampled by a thread every 50 microseconds, so a peak shorter than that
// may be missed; what the sort holds lasts for milliseconds.
int sortChild(const QString &dir)
{
    LocalDisk disk;
    Session s(disk, dir);
    if (!s.DatOpen())
        return 1;
    std::atomic<bool> done{false};
    std::atomic<long> privatePeak{0};
    std::thread sampler([&] {
        while (!done.load()) {
            privatePeak = std::max(privatePeak.load(), privatePages());
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    // The sampler's own stack and buffers are there before the sort starts.
    while (privatePeak.load() == 0)
        std::this_thread::yield();
    privatePeak = privatePages();
    resetPeak();
    const long before = procValue("/proc/self/status", "VmRSS:");
    const long readBefore = procValue("/proc/self/io", "rchar:");
    const long privateStart = privatePages();
    DataSorter sorter(s);
    if (!sorter.run())
        qFatal("DataSort: %s", qPrintable(sorter.errorString()));
    const long readAfter = procValue("/proc/self/io", "rchar:");
    const long peak = procValue("/proc/self/status", "VmHWM:");
    done = true;
    sampler.join();
    const double pageMb = double(sysconf(_SC_PAGESIZE)) / 1048576.0;
    std::printf("%f %f %ld\n", double(peak - before) / 1024.0,
                double(privatePeak.load() - privateStart) * pageMb, readAfter - readBefore);
    return 0;
}

// Resident memory of the process, private and file pages apart, and the
// heap in use.
struct Footprint
{
    double privateMb;
    double fileMb;
    double heapMb;
};

Footprint footprint()
{
    const struct mallinfo2 heap = mallinfo2();
    return {double(procValue("/proc/self/status", "RssAnon:")) / 1024.0,
            double(procValue("/proc/self/status", "RssFile:")) / 1024.0,
            double(heap.uordblks + heap.hblkhd) / 1048576.0};
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The all-cards window as the user opens it: the main window started as
// the program starts it, then 一覧表示 from its menu (the window made,
// filled and shown). Prints, in MB, what that first open adds to the
// process (private, file pages, heap in use), then the same for a second
// open once the first window is closed, then what the started process
// holds before the first open (private, file pages): code that start-up
// leaves unused is paid for by the first open instead. What the first adds over the
// second is paid once in the process: the first use of the list face (its
// font file's pages, the face's tables) and of the list's code.
int windowChild(int argc, char **argv, const QString &dir, const QString &command,
                const QString &windowName)
{
    QApplication app(argc, argv);
    setUpApplication(app);
    LocalDisk disk;
    FailingPrompter prompter;
    Form1 window(dir, prompter, disk);
    if (!window.load())
        return 1;
    window.show();
    settle();
    QAction *list = window.findChild<QAction *>(command);
    if (!list)
        qFatal("the main window has no %s", qPrintable(command));
    auto openList = [list] {
        const Footprint before = footprint();
        list->trigger();
        settle();
        const Footprint after = footprint();
        return Footprint{after.privateMb - before.privateMb, after.fileMb - before.fileMb,
                         after.heapMb - before.heapMb};
    };
    const Footprint started = footprint();
    const Footprint first = openList();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == windowName)
            w->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    const Footprint again = openList();
    std::printf("%f %f %f %f %f %f %f %f\n", first.privateMb, first.fileMb, first.heapMb,
                again.privateMb, again.fileMb, again.heapMb, started.privateMb, started.fileMb);
    std::fflush(stdout);
    _exit(0);
}

// Says "shown" on the first paint of `w` and ends the process.
class FirstFrame : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QTimer::singleShot(0, [] {
                std::printf("shown\n");
                std::fflush(stdout);
                _exit(0);
            });
        }
        return false;
    }

private:
    bool m_done = false;
};

// The program's own start-up path on KF.DAT in `dir`, to its first frame.
int startupChild(int argc, char **argv, const QString &dir)
{
    QApplication app(argc, argv);
    setUpApplication(app);
    LocalDisk disk;
    FailingPrompter prompter;
    Form1 window(dir, prompter, disk);
    if (!window.load())
        return 1;
    FirstFrame first;
    window.installEventFilter(&first);
    window.show();
    return app.exec();
}

// The main window started as in startupChild, with both of its views
// built, described into `path` for the peer. Prints the number of controls.
int describeChild(int argc, char **argv, const QString &dir, const QString &path)
{
    QApplication app(argc, argv);
    setUpApplication(app);
    LocalDisk disk;
    FailingPrompter prompter;
    Form1 window(dir, prompter, disk);
    if (!window.load())
        return 1;
    window.show();
    settle();
    // There and back: the foal view's controls are described too, hidden
    // as at start-up.
    for (const char *view : {"M_kouma", "M_touroku"}) {
        QAction *a = window.findChild<QAction *>(QString::fromLatin1(view));
        if (!a)
            qFatal("the main window has no %s", view);
        a->trigger();
        settle();
    }
    const int controls = describeWindow(&window, path);
    if (controls < 0)
        qFatal("cannot write %s", qPrintable(path));
    std::printf("%d\n", controls);
    std::fflush(stdout);
    _exit(0);
}

// The peer (see PeerWindow.h), started the same way as the program: the
// same application set-up but for the program's own (its icon, its face
// names: the description names the faces found).
int peerChild(int argc, char **argv, const QString &path)
{
    QApplication app(argc, argv);
    installJapaneseTranslation(app);
    QWidget *window = buildPeerWindow(path, nullptr);
    if (!window)
        qFatal("cannot build the peer from %s", qPrintable(path));
    FirstFrame first;
    window->installEventFilter(&first);
    window->show();
    return app.exec();
}

// A minimal Qt Widgets window, started the same way.
int minimalChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("ケルファ"));
    FirstFrame first;
    label.installEventFilter(&first);
    label.show();
    return app.exec();
}

QByteArray runChild(const QStringList &args, double *ms = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    p.start(QCoreApplication::applicationFilePath(), args);
    QByteArray out;
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        if (!p.waitForReadyRead(30000) && p.state() == QProcess::NotRunning
            && p.bytesAvailable() == 0)
            break;
        out += p.readAllStandardOutput();
        if (out.contains('\n')) {
            if (ms)
                *ms = double(t.nsecsElapsed()) / 1e6;
            break;
        }
    }
    p.waitForFinished(30000);
    return out.trimmed();
}

// What opening a window from the started main window adds, in MB, as the
// child `child` prints it: private memory, file pages and heap of the first
// open, the same of a second one, and what the started program held before
// the first; -1 each when the child failed.
struct WindowMemory
{
    double priv = -1, file = -1, heap = -1;
    double againPriv = -1, againFile = -1, againHeap = -1;
    double startedPriv = -1, startedFile = -1;
};

WindowMemory windowMemory(const QString &child, const QString &dir)
{
    const QList<QByteArray> out = runChild({QStringLiteral("--child"), child, dir}).split(' ');
    WindowMemory m;
    double *figures[] = {&m.priv,      &m.file,      &m.heap,        &m.againPriv,
                         &m.againFile, &m.againHeap, &m.startedPriv, &m.startedFile};
    if (out.size() == 8) {
        for (int i = 0; i < 8; ++i)
            *figures[i] = out[i].toDouble();
    }
    return m;
}

void printWindowMemory(QTextStream &out, const QString &label, const WindowMemory &m)
{
    out << label
        << QStringLiteral(" %1 MB resident (%2 MB private, %3 MB file pages), "
                          "%4 MB more heap in use (first open from the main window)\n")
               .arg(m.priv + m.file, 0, 'f', 2)
               .arg(m.priv, 0, 'f', 2)
               .arg(m.file, 0, 'f', 2)
               .arg(m.heap, 0, 'f', 2);
    out << QStringLiteral("  opened again:     %1 MB resident (%2 MB private, %3 MB file pages), "
                          "%4 MB more heap in use (the rest of the first is paid once)\n")
               .arg(m.againPriv + m.againFile, 0, 'f', 2)
               .arg(m.againPriv, 0, 'f', 2)
               .arg(m.againFile, 0, 'f', 2)
               .arg(m.againHeap, 0, 'f', 2);
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

struct StartupMs
{
    double program;
    double peer;
    double minimal;
    int peerControls;
};

// The program's start-up, its peer's and the minimal window's, each the
// median of `reps` runs. The three children take turns, so that a burst of
// load on the machine falls on all alike instead of on the one whose runs
// it met: run in blocks, a burst during the minimal window's block alone
// made the ratio 1.55 in one run against 2.0 in the runs before and after
// it. The peer is described once from the started program first.
StartupMs startupMs(const QString &dir, int reps)
{
    const QString description = dir + QStringLiteral("peer.bin");
    const int controls =
        runChild({QStringLiteral("--child"), QStringLiteral("describe"), dir, description}).toInt();
    if (controls <= 0)
        qFatal("the main window could not be described for the peer");
    const QStringList program{QStringLiteral("--child"), QStringLiteral("startup"), dir};
    const QStringList peer{QStringLiteral("--child"), QStringLiteral("peer"), description};
    const QStringList minimal{QStringLiteral("--child"), QStringLiteral("minimal")};
    auto once = [](const QStringList &args) {
        double ms = -1;
        if (runChild(args, &ms) != "shown")
            qFatal("start-up child failed");
        return ms;
    };
    std::vector<double> programTimes, peerTimes, minimalTimes;
    for (int i = 0; i < reps; ++i) {
        programTimes.push_back(once(program));
        peerTimes.push_back(once(peer));
        minimalTimes.push_back(once(minimal));
    }
    return {medianOf(programTimes), medianOf(peerTimes), medianOf(minimalTimes), controls};
}

// The platform the start-up children run on.
QString platformName()
{
    return qEnvironmentVariable("QT_QPA_PLATFORM");
}

// grep -F over the UTF-8 cards, its matching lines into a file (grep stops
// at the first match when it writes to /dev/null). Returns the lines found.
qint64 grepOnce(const QString &text, const QString &cardsPath, const QString &outPath)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(outPath);
    p.start(QStringLiteral("grep"), {QStringLiteral("-F"), QStringLiteral("-e"), text, cardsPath});
    p.waitForFinished(-1);
    QFile f(outPath);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().count('\n');
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen unless the environment names a platform: QT_QPA_PLATFORM=xcb
    // under Xvfb times the start-up rows on a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && !strcmp(argv[1], "--child")) {
        const QString what = QString::fromLocal8Bit(argv[2]);
        const QString dir = argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QString();
        if (what == QLatin1String("sort"))
            return sortChild(dir);
        if (what == QLatin1String("form5"))
            return windowChild(argc, argv, dir, QStringLiteral("M_Hyoitiran"),
                               QStringLiteral("Form5"));
        // The card table, opened from its command the same way.
        if (what == QLatin1String("table"))
            return windowChild(argc, argv, dir, QStringLiteral("M_Itiranhyo"),
                               QStringLiteral("frmTable"));
        if (what == QLatin1String("startup"))
            return startupChild(argc, argv, dir);
        if (what == QLatin1String("minimal"))
            return minimalChild(argc, argv);
        if (what == QLatin1String("describe") && argc >= 5)
            return describeChild(argc, argv, dir, QString::fromLocal8Bit(argv[4]));
        if (what == QLatin1String("peer"))
            return peerChild(argc, argv, dir);
        return 2;
    }

    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption cardsOpt(QStringLiteral("cards"), QStringLiteral("number of cards"),
                                QStringLiteral("N"), QStringLiteral("32767"));
    QCommandLineOption repsOpt(QStringLiteral("reps"), QStringLiteral("repetitions per operation"),
                               QStringLiteral("R"), QStringLiteral("7"));
    QCommandLineOption fileOpt(QStringLiteral("file"),
                               QStringLiteral("run on a copy of this KF.DAT"),
                               QStringLiteral("PATH"));
    QCommandLineOption jsonOpt(QStringLiteral("json"), QStringLiteral("print one JSON object"));
    QCommandLineOption onlyOpt(
        QStringLiteral("only"),
        QStringLiteral(
            "run this operation alone, without the grep rows and the child processes (for a "
            "profiler), or \"startup\" or \"form5\" alone"),
        QStringLiteral("NAME"));
    parser.addOptions({cardsOpt, repsOpt, fileOpt, jsonOpt, onlyOpt});
    parser.process(app);
    const int reps = std::max(1, parser.value(repsOpt).toInt());

    QTemporaryDir tmp;
    const QString dir = tmp.path() + QLatin1Char('/');
    const QString master = dir + QStringLiteral("MASTER.DAT");
    const QString data = dir + QStringLiteral("KF.DAT");
    if (parser.isSet(fileOpt)) {
        if (!copyFile(parser.value(fileOpt), master))
            qFatal("cannot copy %s", qPrintable(parser.value(fileOpt)));
    } else {
        const int wanted = std::clamp(parser.value(cardsOpt).toInt(), 0, DataFile::MaxRecords);
        if (!generateKfDat(master, wanted, 20261220u))
            qFatal("cannot generate the data file");
    }
    if (!copyFile(master, data))
        qFatal("cannot copy the data file");
    const qint64 fileBytes = QFileInfo(data).size();
    const int cards = int(DataFile::countFor(fileBytes));

    // The rows that run in child processes, alone: "startup" (against the
    // minimal window) or "form5" (the open window's memory).
    const QString only = parser.value(onlyOpt);
    if (only == QLatin1String("startup")) {
        const StartupMs st = startupMs(dir, reps);
        QTextStream(stdout) << QStringLiteral("startup %1 ms, peer %2 ms (%3 controls), ratio %4; "
                                              "minimal %5 ms, ratio %6 (%7)\n")
                                   .arg(st.program, 0, 'f', 1)
                                   .arg(st.peer, 0, 'f', 1)
                                   .arg(st.peerControls)
                                   .arg(st.program / st.peer, 0, 'f', 2)
                                   .arg(st.minimal, 0, 'f', 1)
                                   .arg(st.program / st.minimal, 0, 'f', 2)
                                   .arg(platformName());
        return 0;
    }
    if (only == QLatin1String("table")) {
        QTextStream(stdout) << "table first (private file heap MB), again (private file heap MB), "
                               "started (private file MB): "
                            << runChild({QStringLiteral("--child"), QStringLiteral("table"), dir})
                            << '\n';
        return 0;
    }
    if (only == QLatin1String("form5")) {
        QTextStream(stdout) << "form5 first (private file heap MB), again (private file heap MB), "
                               "started (private file MB): "
                            << runChild({QStringLiteral("--child"), QStringLiteral("form5"), dir})
                            << '\n';
        return 0;
    }

    const SearchTexts texts = chooseSearchTexts(dir);
    const QString cardsUtf8 = dir + QStringLiteral("cards.txt");
    if (!writeSearchableUtf8(dir, cardsUtf8))
        qFatal("cannot write the cards as text");

    std::vector<char> buffer;
    const double readMs = medianMs(reps, [&] { return readFloor(data, buffer); }, {});
    std::map<qint64, double> copyMs;
    auto copyFor = [&](qint64 n) {
        auto it = copyMs.find(n);
        if (it == copyMs.end()) {
            const QByteArray bytes(n, 'x');
            it = copyMs.emplace(n, medianMs(reps, [&] { return copyFloor(dir, bytes); }, {})).first;
        }
        return it->second;
    };
    const double copyFileMs = copyFor(fileBytes);

    // What is kept of each row: the operations themselves hold the open
    // data file, which the child processes below must find unlocked.
    struct OpInfo
    {
        QString name;
        bool textOnly;
        QString text;
        bool search;
    };
    struct Row
    {
        OpInfo op;
        double ms;
        qint64 results;
        double floorMs;
        QString floorName;
        double grepMs;
        qint64 grepResults;
    };
    std::vector<Row> rows;
    std::vector<Op> ops = programOps(dir, master, cards, texts);
    for (Op &op : ops) {
        if (!only.isEmpty() && op.name != only)
            continue;
        Row r{{op.name, op.textOnly, op.text, op.search},
              0,
              0,
              readMs,
              QStringLiteral("read"),
              -1,
              -1};
        r.ms = medianMs(reps, op.run, op.restore, &r.results);
        if (op.floor == Floor::ReadCopy) {
            r.floorMs = readMs + copyFor(r.results);
            r.floorName = QStringLiteral("read+copy(%1)").arg(r.results);
        }
        if (op.search && only.isEmpty()) {
            const QString out = dir + QStringLiteral("grep.out");
            r.grepMs = medianMs(
                reps, [&] { return r.grepResults = grepOnce(op.text, cardsUtf8, out); }, {});
        }
        rows.push_back(r);
    }
    ops.clear();
    if (!only.isEmpty()) {
        // The row against its floors of this run; the sort's row also gets
        // its fresh process (memory growth, bytes read), which is cheap.
        QTextStream out(stdout);
        for (const Row &r : rows) {
            out << r.op.name << ' ' << r.ms << " ms, " << r.results << " results, floor "
                << r.floorName << ' ' << r.floorMs << " ms (read " << readMs << " ms";
            if (r.floorName != QLatin1String("read"))
                out << ", copy " << r.floorMs - readMs << " ms";
            out << "), ratio " << QString::number(r.ms / r.floorMs, 'f', 2) << '\n';
        }
        if (only == QLatin1String("DataSort")) {
            const QList<QByteArray> sortOut =
                runChild({QStringLiteral("--child"), QStringLiteral("sort"), dir}).split(' ');
            if (sortOut.size() == 3)
                out << "sort memory growth " << sortOut[0].toDouble() << " MB (private "
                    << sortOut[1].toDouble() << " MB), bytes read " << sortOut[2].toLongLong()
                    << " (" << QString::number(sortOut[2].toDouble() / double(fileBytes), 'f', 2)
                    << " x the file)\n";
        }
        return 0;
    }

    // Fresh processes: the sort's memory and reads, the open all-cards
    // window's memory, and the start-up against a minimal window.
    const QList<QByteArray> sortOut =
        runChild({QStringLiteral("--child"), QStringLiteral("sort"), dir}).split(' ');
    copyFile(master, data);
    const double sortGrowth = sortOut.size() == 3 ? sortOut[0].toDouble() : -1;
    const double sortPrivate = sortOut.size() == 3 ? sortOut[1].toDouble() : -1;
    const qint64 sortRead = sortOut.size() == 3 ? sortOut[2].toLongLong() : -1;
    const WindowMemory form5 = windowMemory(QStringLiteral("form5"), dir);
    const WindowMemory table = windowMemory(QStringLiteral("table"), dir);
    const StartupMs st = startupMs(dir, reps);

    QTextStream out(stdout);
    if (parser.isSet(jsonOpt)) {
        QJsonObject opsJson;
        for (const Row &r : rows) {
            if (r.op.textOnly)
                continue;
            QJsonObject o{{"ms", r.ms},
                          {"floor", r.floorName},
                          {"ratio", r.ms / r.floorMs},
                          {"results", r.results}};
            if (r.op.search) {
                o.insert("text", r.op.text);
                o.insert("grep_ms", r.grepMs);
            }
            opsJson.insert(r.op.name, o);
        }
        const QJsonObject root{{"cards", cards},
                               {"file_bytes", fileBytes},
                               {"floors", QJsonObject{{"read", readMs}, {"copy", copyFileMs}}},
                               {"ops", opsJson},
                               {"sort_bytes_read", sortRead},
                               {"sort_memory_growth_mb", sortGrowth},
                               {"sort_private_growth_mb", sortPrivate},
                               {"form5_rss_growth_mb", form5.priv + form5.file},
                               {"form5_private_growth_mb", form5.priv},
                               {"form5_file_growth_mb", form5.file},
                               {"form5_heap_growth_mb", form5.heap},
                               {"form5_again_rss_growth_mb", form5.againPriv + form5.againFile},
                               {"form5_again_heap_growth_mb", form5.againHeap},
                               {"table_rss_growth_mb", table.priv + table.file},
                               {"table_private_growth_mb", table.priv},
                               {"table_heap_growth_mb", table.heap},
                               {"table_again_rss_growth_mb", table.againPriv + table.againFile},
                               {"table_again_heap_growth_mb", table.againHeap},
                               {"started_private_mb", form5.startedPriv},
                               {"started_file_mb", form5.startedFile},
                               {"startup", QJsonObject{{"ms", st.program},
                                                       {"platform", platformName()},
                                                       {"peer_ms", st.peer},
                                                       {"peer_controls", st.peerControls},
                                                       {"peer_ratio", st.program / st.peer},
                                                       {"minimal_ms", st.minimal},
                                                       {"ratio", st.program / st.minimal}}},
                               {"peak_rss_mb", peakRssMb()}};
        out << QJsonDocument(root).toJson(QJsonDocument::Compact) << '\n';
        return 0;
    }
    out << QStringLiteral("cards: %1 (%2 bytes)   repetitions: %3\n")
               .arg(cards)
               .arg(fileBytes)
               .arg(reps);
    out << QStringLiteral(
               "floor read:        %1 ms   (from the page cache, reused buffer, %2-byte blocks)\n")
               .arg(readMs, 0, 'f', 3)
               .arg(DataFile::BlockRecords * DataFile::RecordSize);
    out << QStringLiteral("floor copy(file):  %1 ms   (new file, flushed, renamed into place)\n\n")
               .arg(copyFileMs, 0, 'f', 3);
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
               .arg(QStringLiteral("operation"), -20)
               .arg(QStringLiteral("median ms"), 10)
               .arg(QStringLiteral("results"), 9)
               .arg(QStringLiteral("floor"), -24)
               .arg(QStringLiteral("ratio"), 6)
               .arg(QStringLiteral("grep ms"), 8)
               .arg(QStringLiteral("vs grep"), 8);
    for (const Row &r : rows) {
        out << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(r.op.name, -20)
                   .arg(r.ms, 10, 'f', 3)
                   .arg(r.results, 9)
                   .arg(r.floorName, -24)
                   .arg(r.ms / r.floorMs, 6, 'f', 2);
        if (r.op.search)
            out << QStringLiteral(" %1 %2   %3 (grep: %4)")
                       .arg(r.grepMs, 8, 'f', 3)
                       .arg(r.ms / r.grepMs, 8, 'f', 2)
                       .arg(r.op.text.isEmpty() ? QStringLiteral("\"\"") : r.op.text)
                       .arg(r.grepResults);
        out << '\n';
    }
    out << QStringLiteral("\nsort bytes read:    %1 (%2 x the file)\n")
               .arg(sortRead)
               .arg(double(sortRead) / double(std::max<qint64>(1, fileBytes)), 0, 'f', 2);
    out << QStringLiteral("sort memory growth: %1 MB resident, %2 MB private (fresh process; the "
                          "rest is KF.DAT's pages, mapped for the copy)\n")
               .arg(sortGrowth, 0, 'f', 2)
               .arg(sortPrivate, 0, 'f', 2);
    printWindowMemory(out, QStringLiteral("Form5 open adds:   "), form5);
    out << QStringLiteral("  before it opens:  %1 MB resident (%2 MB private, %3 MB file pages) "
                          "in the started program\n")
               .arg(form5.startedPriv + form5.startedFile, 0, 'f', 2)
               .arg(form5.startedPriv, 0, 'f', 2)
               .arg(form5.startedFile, 0, 'f', 2);
    printWindowMemory(out, QStringLiteral("table open adds:   "), table);
    out << QStringLiteral("start-up:           %1 ms   peer %2 ms (%3 controls)   ratio %4   "
                          "minimal window %5 ms   ratio %6   (%7)\n")
               .arg(st.program, 0, 'f', 1)
               .arg(st.peer, 0, 'f', 1)
               .arg(st.peerControls)
               .arg(st.program / st.peer, 0, 'f', 2)
               .arg(st.minimal, 0, 'f', 1)
               .arg(st.program / st.minimal, 0, 'f', 2)
               .arg(platformName());
    out << QStringLiteral("peak RSS:           %1 MB\n").arg(peakRssMb(), 0, 'f', 1);
    return 0;
}
