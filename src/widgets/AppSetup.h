#pragma once

#include <QFont>
#include <QString>

class QApplication;
class QCoreApplication;

// The two faces the windows were designed with, asked for by these names.
inline const QString MinchoFamily = QStringLiteral("ＭＳ 明朝");
inline const QString PGothicFamily = QStringLiteral("ＭＳ Ｐゴシック");
// The fixed-pitch face of the list boxes: a full-width character is exactly
// two half-width ones wide, so columns fitted to CP932 bytes line up.
inline const QString GothicFamily = QStringLiteral("ＭＳ ゴシック");
// The vertical-writing face of ＭＳ Ｐゴシック, which the about box's title
// asks for. Qt has no vertical faces: it falls back to the same stand-ins.
inline const QString PGothicVerticalFamily = QStringLiteral("@ＭＳ Ｐゴシック");

// Where the designed faces are not installed (a Windows without the
// Japanese supplemental fonts, Linux), Qt would fall back to a Latin face
// without a word: name their stand-ins, Windows' own faces first (Yu Mincho,
// Yu Gothic UI, Meiryo), then the IPA faces. ＭＳ 明朝 has fixed widths
// like IPAMincho; ＭＳ Ｐゴシック is proportional like Yu Gothic UI and
// IPAPGothic, and so is its vertical face. Calling it again adds nothing.
void registerFontSubstitutions();

// Loads Qt's own Japanese texts (the message-box buttons "はい(&Y)" and
// "いいえ(&N)", the line edits' context menu) from Qt's translations folder.
// Returns false when they are not installed; the program then runs with
// Qt's English button texts.
bool installJapaneseTranslation(QCoreApplication &app);

// The face that stands for a designed one: `family` itself when it is
// installed, else the first installed of its substitutes (see
// registerFontSubstitutions), else `family` (Qt then falls back as it can).
QString designFace(const QString &family);

// A font by its designed name and size in points (9.75 pt is 13 px at
// 96 dots per inch), in the face that stands for it (designFace).
QFont designFont(const QString &family, qreal pointSize, bool bold = false);

// What the program sets up before its first window: its name (behind the
// user's data folder, ~/.local/share/kelpha, kept when the program file is
// renamed), version and desktop entry (packaging/example.kelpha.Kelpha.desktop,
// for the window's icon and its place in the task bar), Qt's Japanese
// texts, the design faces' stand-ins and the window icon.
void setUpApplication(QApplication &app);
