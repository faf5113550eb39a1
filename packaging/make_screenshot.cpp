// Build tool: the package's screenshot of the main window, as the program
// draws it on the offscreen platform, showing the first of a few sample
// cards in a data folder of its own:
//     make_screenshot <file.png>
// The software centre shows it (the metainfo names the copy published on
// the project's site; the package installs this file beside the help).

#include "mainwin/Form1.h"
#include "records/Disk.h"
#include "records/HorseRec.h"
#include "widgets/AppSetup.h"
#include "widgets/Prompter.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

using Card = std::vector<std::pair<Field, const char16_t *>>;

// Horses of the kind a player keeps, the first one shown.
const std::vector<Card> SampleCards{
    {{Field::HorseName, u"アーティアス"},
     {Field::OwnerName, u"山田太郎"},
     {Field::SexAge, u"牡４"},
     {Field::Sire, u"サンデーサイレンス"},
     {Field::DamSire, u"ノーザンテースト"},
     {Field::RunStyle, u"差し"},
     {Field::BodyWeight, u"478"},
     {Field::Jockey, u"武豊"},
     {Field::Platform, u"PS"},
     {Field::Pass, u"ｱｲｳｴｵｶｷｸｹｺ\r\nｻｼｽｾｿﾀﾁﾂﾃﾄ"},
     {Field::RegDate, u"2026/11/03"},
     {Field::ModDate, u"2026/12/20"},
     {Field::Code, u"A-0127"},
     {Field::ResultA, u"12"},
     {Field::ResultB, u"5"},
     {Field::Equipment, u"ブリンカー"},
     {Field::Comment3a, u"皐月賞２着"},
     {Field::Comment3b, u"菊花賞へ"},
     {Field::OwnerNo, u"0127"},
     {Field::KfMark, u"ＫＦ登録済み"}},
    {{Field::HorseName, u"ネシドルリィー"},
     {Field::OwnerName, u"山田太郎"},
     {Field::SexAge, u"牝３"},
     {Field::RegDate, u"2026/12/01"},
     {Field::ModDate, u"2026/12/01"}},
    {{Field::HorseName, u"Bering"},
     {Field::OwnerName, u"Pako"},
     {Field::SexAge, u"牡５"},
     {Field::RegDate, u"2026/12/10"},
     {Field::ModDate, u"2026/12/10"}},
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpApplication(app);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: make_screenshot <file.png>\n");
        return 2;
    }
    QTemporaryDir dir;
    QFile data(dir.path() + QStringLiteral("/KF.DAT"));
    if (!dir.isValid() || !data.open(QIODevice::WriteOnly))
        return 1;
    for (const Card &texts : SampleCards) {
        HorseRec rec;
        for (const FieldInfo &f : Fields)
            rec.setBlank(f.field);
        for (const auto &[field, text] : texts)
            rec.setText(field, QString::fromUtf16(text));
        if (data.write(rec.data(), HorseRec::Size) != HorseRec::Size)
            return 1;
    }
    data.close();

    LocalDisk disk;
    MessageBoxPrompter prompter;
    Form1 window(dir.path() + QLatin1Char('/'), prompter, disk);
    if (!window.load())
        return 1;
    window.show();
    QCoreApplication::processEvents();
    const QImage image = window.grab().toImage();
    if (image.isNull() || !image.save(args.at(1), "PNG")) {
        std::fprintf(stderr, "make_screenshot: cannot write %s\n", qPrintable(args.at(1)));
        return 1;
    }
    return 0;
}
