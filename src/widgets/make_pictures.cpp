// Draws the button pictures and the program's icon from their curves
// (PictureDrawing.cpp) at every size the build makes of them, and writes
// their pixels as C++ arrays for Pictures.cpp. Run at build time, so that
// the program draws none of them at start-up. The pixels are kept as they
// are drawn (premultiplied ARGB, one 32-bit word a pixel), not as PNG
// files: decoding those took the program about as long as drawing (zlib,
// and Qt looking through its image format plug-ins on first use). Needs
// QtGui alone and no display; a cross build makes it for the build machine.
//
//   make_pictures OUTPUT

#include "widgets/PictureDrawing.h"

#include <QByteArray>
#include <QFile>
#include <QImage>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures OUTPUT\n");
        return 2;
    }
    QByteArray out =
        "// Written by make_pictures from the curves of PictureDrawing.cpp at build\n"
        "// time: the pixels of each picture at each size built, premultiplied ARGB.\n\n";
    QByteArray table = "const BuiltPicture builtPictures[] = {\n";
    int n = 0;
    for (Drawing drawing : AllDrawings) {
        for (const QSize &size : builtSizes(drawing)) {
            const QImage img = drawPicture(drawing, size);
            if (img.format() != QImage::Format_ARGB32_Premultiplied || img.size() != size) {
                std::fprintf(stderr, "make_pictures: picture %d at %dx%d not drawn\n", int(drawing),
                             size.width(), size.height());
                return 1;
            }
            const QByteArray name = "builtPixels" + QByteArray::number(n);
            out += "const quint32 " + name + "[] = {";
            int column = 0;
            for (int y = 0; y < img.height(); ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
                for (int x = 0; x < img.width(); ++x, ++column) {
                    out += column % 8 == 0 ? "\n   " : "";
                    out += line[x] ? " 0x" + QByteArray::number(line[x], 16) + ',' : " 0,";
                }
            }
            out += "\n};\n";
            table += "    {" + QByteArray::number(int(drawing)) + ", "
                     + QByteArray::number(size.width()) + ", " + QByteArray::number(size.height())
                     + ", " + name + "},\n";
            ++n;
        }
    }
    out += '\n' + table + "};\n";
    QFile f(QString::fromLocal8Bit(argv[1]));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(out) != out.size()
        || !f.flush()) {
        std::fprintf(stderr, "make_pictures: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
