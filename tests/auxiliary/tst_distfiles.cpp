#include "auxiliary/ReadmeText.h"
#include "common/Fixtures.h"
#include "export/CardCsv.h"
#include "records/Cp932.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTest>

using namespace Qt::StringLiterals;

// The files that are installed beside the program: Readme.txt, which the
// viewer reads as code page 932, and help.htm, which the desktop's browser
// opens.
class TestDistFiles : public QObject
{
    Q_OBJECT

private slots:
    void readmeIsCp932WithCrLfLines();
    void helpPageIsUtf8AndDeclaresIt();
    void helpPageExplainsEveryCommand_data();
    void helpPageExplainsEveryCommand();
    void bothStateTheProjectVersion_data();
    void bothStateTheProjectVersion();
    void helpPageNamesEveryCsvColumn();

private:
    static QString distFile(const char *name)
    {
        return QStringLiteral(KELPHA_DIST_DIR "/") + QLatin1String(name);
    }
};

void TestDistFiles::readmeIsCp932WithCrLfLines()
{
    const QByteArray bytes = readFile(distFile("Readme.txt"));
    QVERIFY(bytes.size() > 100);
    QVERIFY(bytes.endsWith("\r\n"));
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r')
            QVERIFY2(i + 1 < bytes.size() && bytes[i + 1] == '\n', qPrintable(QString::number(i)));
        if (bytes[i] == '\n')
            QVERIFY2(i > 0 && bytes[i - 1] == '\r', qPrintable(QString::number(i)));
    }
    const QString text = Cp932::decode(bytes);
    QVERIFY(!text.contains(QChar(Cp932::Replacement)));
    // Stored in the code page's own form: encoding it again gives the file.
    QCOMPARE(Cp932::encode(text), bytes);
    QCOMPARE(ReadmeText::fromBytes(bytes), text);
    QVERIFY(text.contains(QStringLiteral("ケルファ")));
    QVERIFY(text.contains(QStringLiteral("KF.DAT")));
    QVERIFY(text.contains(QStringLiteral("今後この確認をしない")));
    QVERIFY(text.contains(QStringLiteral("バックアップから戻す")));
    QVERIFY(text.contains(QStringLiteral("kelpha.ini")));
    // Every command that asks before it drops edits, the import among them.
    QVERIFY(text.contains(
        QStringLiteral("KF登録馬全抹消・CSV から取り込む・バックアップから戻す・終了")));
}

void TestDistFiles::helpPageIsUtf8AndDeclaresIt()
{
    const QByteArray bytes = readFile(distFile("help.htm"));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    QVERIFY(!utf8.hasError());
    QVERIFY(text.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    QVERIFY(text.contains(QStringLiteral("<html lang=\"ja\">")));
}

void TestDistFiles::helpPageExplainsEveryCommand_data()
{
    QTest::addColumn<QString>("words");
    const QStringList items = {
        // Menu commands, as their captions read.
        "テキスト出力(T)",
        "データフォルダを開く(O)",
        "終了(X)",
        "一覧表示(I)",
        "検索表示(F)",
        "KF登録馬表示(B)",
        "KF登録馬全抹消(C)",
        "仔馬情報(K)",
        "登録馬情報(T)",
        "元に戻す(U)",
        "切り取り(T)",
        "コピー(C)",
        "貼付け(P)",
        "ソート(S)",
        "新規登録(N)",
        "削除(D)",
        "ヘルプ(H)",
        "Readmeテキスト(R)",
        "バージョン情報(V)",
        "バックアップから戻す(B)…",
        "保存していない変更(K)",
        "確認する(A)",
        "確認せずに保存する(S)",
        "確認せずに破棄する(D)",
        "表計算用 CSV に書き出す(C)…",
        "CSV から取り込む(I)…",
        // Buttons of the windows.
        "仔馬情報",
        "登録馬情報",
        "ＫＦ登録",
        "ＫＦ登録抹消",
        "検索",
        "ＴＸＴ出力",
        "CSV出力",
        "やんちゃ",
        "おとなしい",
        "脚元疲れ",
        "母親似",
        "OK",
        "戻す",
        "閉じる",
        // The question before edits are dropped, its answers and check box.
        "変更を保存しますか？",
        "はい",
        "いいえ",
        "キャンセル",
        "今後この確認をしない",
        // Files.
        "KF.DAT",
        "KF.TXT",
        "KF登録馬.txt",
        "KF登録馬.csv",
        "Readme.txt",
        "Addkari.DAT",
        "kelpha.lock",
        "kelpha.journal",
        // Where those files are when the program is installed.
        "~/.local/share/kelpha/",
        "/usr/share/kelpha",
        "kelpha.ini",
        "backup",
        "KF-20261220-153012-sort.DAT",
        "KF全カード.csv",
        // What a spreadsheet user must know about the CSV.
        "「テキスト」",
        "アポストロフィ",
        "64 MB",
        "BOM",
        // The close box that does not close the main window.
        "閉じるボタン",
        // A data folder that cannot be written, beside a KF.DAT that can:
        // the program runs, and what needs a new file is refused.
        "フォルダーに書き込めないときは、カードの表示と保存はできますが",
        // The keys that break a line in the password box.
        "Ctrl+Enter",
        "Shift+Enter",
    };
    for (const QString &w : items)
        QTest::newRow(qPrintable(w)) << w;
}

void TestDistFiles::helpPageExplainsEveryCommand()
{
    QFETCH(QString, words);
    const QString text = QString::fromUtf8(readFile(distFile("help.htm")));
    QVERIFY2(text.contains(words), qPrintable(words));
}

void TestDistFiles::bothStateTheProjectVersion_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("help.htm") << QString::fromUtf8(readFile(distFile("help.htm")));
    QTest::newRow("Readme.txt") << Cp932::decode(readFile(distFile("Readme.txt")));
}

// The version is set once, in project(); the files a user reads must say
// the same as the about box and the package.
void TestDistFiles::bothStateTheProjectVersion()
{
    QFETCH(QString, text);
    const QString version = QStringLiteral("Ver." KELPHA_VERSION);
    QVERIFY2(text.contains(version), qPrintable(version));
    static const QRegularExpression anyVersion(QStringLiteral("Ver\\.(\\d+\\.\\d+\\.\\d+)"));
    for (const QRegularExpressionMatch &m : anyVersion.globalMatch(text))
        QCOMPARE(m.captured(1), QStringLiteral(KELPHA_VERSION));
}

void TestDistFiles::helpPageNamesEveryCsvColumn()
{
    // The column names, as the header row spells them, each in a cell of
    // the help page's table.
    const QString text = QString::fromUtf8(readFile(distFile("help.htm")));
    for (const QString &name : cardCsvHeader()) {
        const bool inCell = text.contains(u"<td>"_s + name + u"</td>"_s)
                            || text.contains(u"<td>"_s + name + u"、"_s)
                            || text.contains(u"、"_s + name + u"、"_s)
                            || text.contains(u"、"_s + name + u"</td>"_s);
        QVERIFY2(inCell, qPrintable(name));
    }
}

QTEST_APPLESS_MAIN(TestDistFiles)
#include "tst_distfiles.moc"
