// Build tool: writes the program's icon, as the windows draw it, into the
// hicolor icon theme's folders for the package:
//     make_icons <folder>   ->   <folder>/<n>x<n>/apps/kelpha.png
// It runs on the offscreen platform and needs no display.

#include "widgets/Pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: make_icons <folder>\n");
        return 2;
    }
    const QIcon icon = kelphaIcon();
    for (int n : {16, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args.at(1)).arg(n);
        // The picture at its own size: drawn afresh, not scaled from another.
        const QImage image = icon.pixmap(QSize(n, n)).toImage();
        if (image.size() != QSize(n, n) || !QDir().mkpath(dir)
            || !image.save(dir + QStringLiteral("/kelpha.png"), "PNG")) {
            std::fprintf(stderr, "make_icons: cannot write the %dx%d icon in %s\n", n, n,
                         qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
