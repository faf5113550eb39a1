/*
 * Tests how an account name passes through a fixed buffer filled with NULs: a name goes in only if
 * its ending NUL fits too, and comes out as the text before the first NUL. A name that is too
 * long, a null pointer or a buffer without a NUL in reach all give an empty name. The last test
 * compares the looked-up name with the system's own answer.
 */
#include "auxiliary/UserName.h"
#include "common/Fixtures.h"

#include <QTest>

class TestUserName : public QObject
{
    Q_OBJECT

private slots:
    void cutAtTheFirstNul_data();
    void cutAtTheFirstNul();
    void nameMustFitWithItsNul_data();
    void nameMustFitWithItsNul();
    void systemGivesTheAccountName();
};

namespace {
QString nuls(int n)
{
    return QString(n, QChar(0));
}
} // namespace

void TestUserName::cutAtTheFirstNul_data()
{
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<QString>("name");
    // The rows fill the buffer to 255 characters: 6 of the name and 249 NULs here.
    QTest::newRow("short name and NULs") << (QStringLiteral("kelpha") + nuls(249)) << "kelpha";
    QTest::newRow("only NULs: the call failed") << nuls(255) << "";
    QTest::newRow("what follows the first NUL is not part of the name")
        << (QStringLiteral("ab") + nuls(1) + QStringLiteral("cd") + nuls(250)) << "ab";
    QTest::newRow("254 characters and a NUL in the last position")
        << (QString(254, QLatin1Char('x')) + nuls(1)) << QString(254, QLatin1Char('x'));
    QTest::newRow("255 characters, no NUL: empty") << QString(255, QLatin1Char('x')) << "";
    // The only NUL is the 256th character, outside the 255 that count, so this equals the row
    // before.
    QTest::newRow("a NUL after position 255 is not looked at")
        << (QString(255, QLatin1Char('x')) + nuls(1)) << "";
    QTest::newRow("a short buffer without a NUL: empty") << QStringLiteral("abc") << "";
    QTest::newRow("full-width characters count one each")
        << (QStringLiteral("ケルファ") + nuls(251)) << QStringLiteral("ケルファ");
}

void TestUserName::cutAtTheFirstNul()
{
    QFETCH(QString, buffer);
    QFETCH(QString, name);
    QCOMPARE(UserName::fromBuffer(buffer), name);
}

void TestUserName::nameMustFitWithItsNul_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("fits");
    QTest::newRow("a short name fits") << QByteArray("root") << true;
    QTest::newRow("254 bytes and the NUL fill the buffer") << QByteArray(254, 'u') << true;
    QTest::newRow("255 bytes leave no room for the NUL") << QByteArray(255, 'u') << false;
    QTest::newRow("much longer") << QByteArray(1000, 'u') << false;
}

void TestUserName::nameMustFitWithItsNul()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, fits);
    const QByteArray buffer = UserName::bufferFor(name.constData());
    QCOMPARE(buffer.size(), UserName::BufferSize);
    if (fits) {
        QCOMPARE(buffer.left(name.size()), name);
        QCOMPARE(buffer.mid(name.size()), QByteArray(UserName::BufferSize - name.size(), '\0'));
    } else {
        // A name that is too long is left out whole, not cut to 254 bytes, which could be the name
        // of another account.
        QCOMPARE(buffer, QByteArray(UserName::BufferSize, '\0'));
    }
    // Latin-1 maps each byte to one character, so the positions of the NULs stay the same on the
    // way back.
    QCOMPARE(UserName::fromBuffer(QString::fromLatin1(buffer)),
             fits ? QString::fromLatin1(name) : QString());
    QCOMPARE(UserName::bufferFor(nullptr), QByteArray(UserName::BufferSize, '\0'));
}

void TestUserName::systemGivesTheAccountName()
{
    const QString expected = accountName();
    if (expected.isEmpty())
        QSKIP("this user id has no entry in the account database");
    QVERIFY(!expected.isEmpty());
    QCOMPARE(UserName::loginName(), expected);
    // Not taken from the environment.
    qputenv("USER", "someone-else");
    // Both variables stay changed for the rest of the process; this is the last test function, so
    // no other one sees them.
    qputenv("LOGNAME", "someone-else");
    QCOMPARE(UserName::loginName(), expected);
}

QTEST_APPLESS_MAIN(TestUserName)
#include "tst_username.moc"
