// Times every whole-file operation of the program on a generated KF.DAT and
// sets each against two floors measured in the same run: one sequential read
// of the file into memory, and writing a copy of it flushed to the device and
// renamed into place.
//
//   kelpha_bench [--cards N] [--reps R] [--json]

#include "BenchData.h"
#include "BenchOps.h"

#include "records/DataFile.h"
#include "records/Disk.h"
#include "records/Session.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double medianMs(int reps, const std::function<void()> &run, const std::function<void()> &restore)
{
    std::vector<double> times;
    for (int i = 0; i < reps; ++i) {
        if (restore)
            restore();
        QElapsedTimer t;
        t.start();
        run();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// The same read into a buffer that is already in memory, without QFile: a
// lower bound that only the copy from the page cache remains in.
double rawReadFloor(const QString &path, std::vector<char> &buffer)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        qFatal("cannot read %s", qPrintable(path));
    buffer.resize(size_t(f.size()));
    return double(f.read(buffer.data(), qint64(buffer.size())));
}

double readFloor(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    const QByteArray all = f.readAll();
    return double(all.size());
}

void copyFloor(const QString &dir, const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    const QByteArray all = in.readAll();
    LocalDisk disk;
    const Result w = writeWholeFile(disk, dir, QStringLiteral("COPY.DAT"), all);
    if (!w.ok())
        qFatal("copy floor: %s", qPrintable(w.errorString()));
}

double peakRssMb()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

long statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(key))
            return line.mid(int(strlen(key))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Runs `work` in a child process and returns how far its resident memory
// rose above what it held when the work started, in megabytes.
double memoryGrowthMb(const std::function<void()> &setup, const std::function<void()> &work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (setup)
            setup();
        // Reset the peak so that it measures the work alone.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        const long before = statusKb("VmRSS:");
        work();
        const long peak = statusKb("VmHWM:");
        const double mb = double(peak - before) / 1024.0;
        if (write(fds[1], &mb, sizeof mb) != sizeof mb)
            _exit(1);
        _exit(0);
    }
    ::close(fds[1]);
    double mb = -1;
    if (read(fds[0], &mb, sizeof mb) != sizeof mb)
        mb = -1;
    ::close(fds[0]);
    waitpid(pid, nullptr, 0);
    return mb;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption cardsOpt(QStringLiteral("cards"), QStringLiteral("number of cards"),
                                QStringLiteral("N"), QStringLiteral("32767"));
    QCommandLineOption repsOpt(QStringLiteral("reps"), QStringLiteral("repetitions per operation"),
                               QStringLiteral("R"), QStringLiteral("7"));
    QCommandLineOption jsonOpt(QStringLiteral("json"), QStringLiteral("print one JSON object"));
    parser.addOptions({cardsOpt, repsOpt, jsonOpt});
    parser.process(app);
    const int cards = std::clamp(parser.value(cardsOpt).toInt(), 0, DataFile::MaxRecords);
    const int reps = std::max(1, parser.value(repsOpt).toInt());

    QTemporaryDir tmp;
    const QString dir = tmp.path() + QLatin1Char('/');
    const QString master = dir + QStringLiteral("MASTER.DAT");
    const QString data = dir + QStringLiteral("KF.DAT");
    if (!generateKfDat(master, cards, 20261220u) || !copyFile(master, data))
        qFatal("cannot generate the data file");

    const double readMs = medianMs(reps, [&] { readFloor(data); }, {});
    const double copyMs = medianMs(reps, [&] { copyFloor(dir, data); }, {});
    std::vector<char> rawBuffer;
    const double rawReadMs = medianMs(reps, [&] { rawReadFloor(data, rawBuffer); }, {});

    struct Row { QString name; Floor floor; double ms; bool textOnly; qint64 bytes; };
    std::vector<Row> rows;
    std::vector<Op> ops = programOps(dir, master, cards);
    double sortGrowth = -1;
    for (Op &op : ops) {
        if (op.name == QLatin1String("DataSort")) {
            const auto &restore = op.restore;
            const auto &run = op.run;
            sortGrowth = memoryGrowthMb(restore, run);
        }
        const double ms = medianMs(reps, op.run, op.restore);
        rows.push_back({op.name, op.floor, ms, op.textOnly, op.bytesWritten ? op.bytesWritten() : -1});
    }

    auto ratio = [&](const Row &r) {
        const double floor = r.floor == Floor::Read   ? readMs
                             : r.floor == Floor::Copy ? copyMs
                                                      : readMs + copyMs;
        return floor > 0 ? r.ms / floor : 0.0;
    };
    auto floorName = [](Floor f) {
        return f == Floor::Read   ? QStringLiteral("read")
             : f == Floor::Copy ? QStringLiteral("copy")
                                : QStringLiteral("read+copy");
    };
    const qint64 fileBytes = QFileInfo(master).size();

    QTextStream out(stdout);
    if (parser.isSet(jsonOpt)) {
        QJsonObject opsJson;
        for (const Row &r : rows) {
            if (r.textOnly)
                continue;
            QJsonObject row{{"ms", r.ms}, {"floor", floorName(r.floor)}, {"ratio", ratio(r)}};
            if (r.bytes >= 0)
                row.insert("bytes_written", double(r.bytes));
            opsJson.insert(r.name, row);
        }
        const QJsonObject root{{"cards", cards},
                               {"file_bytes", double(fileBytes)},
                               {"floors", QJsonObject{{"read", readMs}, {"copy", copyMs}}},
                               {"ops", opsJson},
                               {"sort_memory_growth_mb", sortGrowth},
                               {"peak_rss_mb", peakRssMb()}};
        out << QJsonDocument(root).toJson(QJsonDocument::Compact) << '\n';
        return 0;
    }
    out << QStringLiteral("cards: %1   repetitions: %2\n").arg(cards).arg(reps);
    out << QStringLiteral("floor read:  %1 ms   (the whole file read into a new buffer)\n").arg(readMs, 0, 'f', 3);
    out << QStringLiteral("(raw read:   %1 ms   into a buffer already in memory, for reference)\n").arg(rawReadMs, 0, 'f', 3);
    out << QStringLiteral("floor copy:  %1 ms   (written to a new file, flushed, renamed into place)\n\n").arg(copyMs, 0, 'f', 3);
    out << QStringLiteral("%1 %2 %3 %4\n")
               .arg(QStringLiteral("operation"), -20)
               .arg(QStringLiteral("median ms"), 12)
               .arg(QStringLiteral("floor"), 10)
               .arg(QStringLiteral("ratio"), 8);
    for (const Row &r : rows)
        out << QStringLiteral("%1 %2 %3 %4\n")
                   .arg(r.name, -20)
                   .arg(r.ms, 12, 'f', 3)
                   .arg(floorName(r.floor), 10)
                   .arg(ratio(r), 8, 'f', 2);
    for (const Row &r : rows) {
        if (r.bytes >= 0)
            out << QStringLiteral("\n%1 wrote %2 bytes; KF.DAT is %3 bytes (%4 copies of it)")
                       .arg(r.name)
                       .arg(r.bytes)
                       .arg(fileBytes)
                       .arg(fileBytes > 0 ? double(r.bytes) / double(fileBytes) : 0.0, 0, 'f', 2);
    }
    out << QStringLiteral("\n\nsort memory growth: %1 MB\n").arg(sortGrowth, 0, 'f', 2);
    out << QStringLiteral("peak RSS:           %1 MB\n").arg(peakRssMb(), 0, 'f', 1);
    return 0;
}
