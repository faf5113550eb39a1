// Runs a fuzz target over files without libFuzzer, so that the committed
// corpus is an ordinary test of every build (gcc, and the sanitizer build).
//   fuzz_replay_<target> FILE-OR-FOLDER...
// Each file is one input. A broken invariant aborts; the last name printed
// is the input that broke it.

#include "FuzzSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QStringList inputs;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const QFileInfo info(arg);
        if (info.isDir()) {
            const QDir dir(arg);
            for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
                inputs << dir.filePath(name);
        } else if (info.isFile()) {
            inputs << arg;
        } else {
            std::fprintf(stderr, "no such file or folder: %s\n", argv[i]);
            return 2;
        }
    }
    // An empty or misplaced corpus must not pass as a replay that found nothing.
    if (inputs.isEmpty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 2;
    }

    for (const QString &path : inputs) {
        const QByteArray bytes = fuzz::readFile(path);
        std::fprintf(stderr, "%s (%lld bytes)\n", qPrintable(QDir::toNativeSeparators(path)),
                     static_cast<long long>(bytes.size()));
        std::fflush(stderr);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()),
                               size_t(bytes.size()));
    }
    std::printf("replayed %lld inputs\n", static_cast<long long>(inputs.size()));
    return 0;
}
