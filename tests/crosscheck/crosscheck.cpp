// kelpha_crosscheck FOLDER: runs the byte check's operations (CrossCheck.h)
// in FOLDER, which must be empty or missing, and prints each file it wrote
// with its size in bytes. scripts/windows runs the Linux and the Windows
// program on two folders and compares them file by file.

#include "CrossCheck.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: kelpha_crosscheck FOLDER\n");
        return 2;
    }
    const CrossCheckRun run = runCrossCheck(args.at(1));
    if (!run.ok()) {
        std::fprintf(stderr, "kelpha_crosscheck: %s\n", run.errorString().toUtf8().constData());
        return 1;
    }
    const QString dir = args.at(1) + u'/';
    for (const QString &name : run.files)
        std::printf("%12lld  %s\n", QFileInfo(dir + name).size(), name.toUtf8().constData());
    std::printf("%d KF-listed, %d CSV rows, %d cards imported, %d sorted, card %d edited, "
                "card %d added\n",
                run.kfListed, run.csvCards, run.imported, run.sorted, run.edited, run.added);
    return 0;
}
