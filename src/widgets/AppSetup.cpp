#include "widgets/AppSetup.h"

#include "widgets/Pictures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>

#include <algorithm>

void registerFontSubstitutions()
{
    // First the face's English name, which a Windows in another language
    // may list it under; then the faces every Windows has without the
    // Japanese supplemental fonts (Yu Mincho, and for the proportional
    // gothic Yu Gothic UI and Meiryo); then the IPA and Noto faces of a
    // Linux desktop.
    QFont::insertSubstitutions(MinchoFamily,
                               {QStringLiteral("MS Mincho"), QStringLiteral("Yu Mincho"),
                                QStringLiteral("IPAMincho"), QStringLiteral("IPA明朝"),
                                QStringLiteral("Noto Serif CJK JP")});
    const QStringList pGothic{QStringLiteral("MS PGothic"),    QStringLiteral("Yu Gothic UI"),
                              QStringLiteral("Meiryo"),        QStringLiteral("IPAPGothic"),
                              QStringLiteral("IPA Pゴシック"), QStringLiteral("Noto Sans CJK JP")};
    QFont::insertSubstitutions(PGothicFamily, pGothic);
    QFont::insertSubstitutions(PGothicVerticalFamily, pGothic);
    // The list boxes line their columns up by CP932 bytes, which needs a
    // face whose full-width characters are two half-width ones wide:
    // BIZ UDGothic where a Windows has it, the IPA face on Linux. Yu Gothic
    // and Meiryo are proportional, but better than a Latin face without the
    // kana; the list's tab stops still start each column in its place.
    QFont::insertSubstitutions(GothicFamily,
                               {QStringLiteral("MS Gothic"), QStringLiteral("BIZ UDGothic"),
                                QStringLiteral("IPAGothic"), QStringLiteral("IPAゴシック"),
                                QStringLiteral("Noto Sans Mono CJK JP"),
                                QStringLiteral("Yu Gothic"), QStringLiteral("Meiryo")});
}

bool installJapaneseTranslation(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

QString designFace(const QString &family)
{
    // Qt keeps the substitutes in lower case: the face is named as the font
    // database spells it.
    const QStringList installed = QFontDatabase::families();
    auto find = [&installed](const QString &name) {
        return std::find_if(installed.begin(), installed.end(), [&name](const QString &face) {
            return face.compare(name, Qt::CaseInsensitive) == 0;
        });
    };
    if (find(family) != installed.end())
        return family;
    for (const QString &standIn : QFont::substitutes(family)) {
        const auto face = find(standIn);
        if (face != installed.end())
            return *face;
    }
    return family;
}

QFont designFont(const QString &family, qreal pointSize, bool bold)
{
    // Asked for by its designed name, a face that is not installed costs Qt
    // two searches of fontconfig's whole list for every script of every
    // text (the name, then its stand-in with the remaining stand-ins as
    // fallbacks): most of the start-up. Asked for by the stand-in, the same
    // face is drawn and fallbacks are looked for only for a character it
    // lacks.
    QFont font(designFace(family));
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

void setUpApplication(QApplication &app)
{
    QCoreApplication::setApplicationName(QStringLiteral("kelpha"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELPHA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("example.kelpha.Kelpha"));
    installJapaneseTranslation(app);
    registerFontSubstitutions();
    app.setWindowIcon(kelphaIcon());
}
