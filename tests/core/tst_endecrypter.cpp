/*
 * Checks EnDeCrypter in both directions against fixed hexadecimal texts, so a change to key
 * handling, padding or text encoding that would make stored passwords unreadable shows up.
 * Encryption is repeatable: the same text under the same key and IV gives the same digits.
 * Decryption returns an empty string on failure, so only its ok flag separates a rejected text
 * from an empty password. Key and IV come from the [System] section of settings.ini on each call,
 * with built-in values for a missing or malformed entry, so the tests work in folders of their
 * own.
 */
#include <QtTest>

#include "base/endecrypter.h"
#include "testappfolder.h"

namespace {
// The text "secret" under the built-in key and IV: 32 digits, one 16-byte block. The fallback rows
// expect it again.
const QString kSecretDefault = QStringLiteral("C7A469B7271B74A1C81EB662E679C40B");
// 64 digits make the 32 bytes of an AES-256 key; the IV below has 32 digits for one 16-byte block.
const QString kCustomKey = QStringLiteral("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
const QString kCustomIv = QStringLiteral("0F0E0D0C0B0A09080706050403020100");
}

class TestEnDeCrypter : public QObject
{
    Q_OBJECT
private slots:
    void knownAnswers_data();
    void knownAnswers();
    void emptyText();
    void rejectedCipherTexts_data();
    void rejectedCipherTexts();
    void eightBitCipherTextKeepsItsCharacters();
    void keyAndIvFromSettings_data();
    void keyAndIvFromSettings();

private:
    // No settings.ini of the build folder may change the key under the tests.
    TestAppFolder m_folder;
};

void TestEnDeCrypter::knownAnswers_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("cipher");
    QTest::newRow("secret") << "secret" << kSecretDefault;
    QTest::newRow("15 characters, one block")
        << "123456789012345" << "72882AFE7E86DB3934668E83DE347548";
    // Padding adds at least one byte. 15 characters plus one fill a block, giving 32 digits, but
    // 16 characters need a second block and give 64.
    QTest::newRow("16 characters, second block all padding")
        << "1234567890123456"
        << "836062AEE2CA21DE3BDF90B3C9FDF4C61B2DBA6B6779DD944E8A65A730BA2C4D";
    // Nine characters become 13 bytes in UTF-8, since two take two bytes and one takes three, and
    // still fit in one block.
    QTest::newRow("non-ASCII as UTF-8")
        << QString::fromUtf8("p\xC3\xA4ssw\xC3\xB6rd\xE2\x82\xAC") << "598F04633B9EDA3CD05D8C6407ED2EA6";
}

void TestEnDeCrypter::knownAnswers()
{
    QFETCH(QString, plain);
    QFETCH(QString, cipher);
    EnDeCrypter crypter;
    QCOMPARE(crypter.encryptStringAES(plain), cipher);

    // Set to the opposite of the expected result, so the check proves that the call writes the
    // flag.
    bool ok = false;
    QCOMPARE(crypter.decryptStringAES(cipher, &ok), plain);
    QVERIFY(ok);
    // Lower-case digits are hexadecimal too.
    ok = false;
    QCOMPARE(crypter.decryptStringAES(cipher.toLower(), &ok), plain);
    QVERIFY(ok);
}

void TestEnDeCrypter::emptyText()
{
    EnDeCrypter crypter;
    // Empty text is passed through as empty in both directions, not turned into a block of
    // padding.
    QCOMPARE(crypter.encryptStringAES(QString()), QString());

    bool ok = false;
    QCOMPARE(crypter.decryptStringAES(QString(), &ok), QString());
    QVERIFY(ok);

    // An empty password encrypted elsewhere is one block of padding: it is empty, not
    // a failure that a caller could take for a clear-text password.
    ok = false;
    QCOMPARE(crypter.decryptStringAES(QStringLiteral("1447C6D5DF127EE4F2EFAA2AD0FE3B07"), &ok), QString());
    QVERIFY(ok);
}

// Several rows break just one condition, so each check in the decrypter is needed: digits, an even
// count, whole blocks and valid padding.
void TestEnDeCrypter::rejectedCipherTexts_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("clear-text password") << "secret";
    QTest::newRow("non-hex digit") << "C74094CC9BB9E30A717049969F0ADDZ0";
    QTest::newRow("odd length") << "C74094CC9BB9E30A717049969F0ADD5";
    QTest::newRow("half a block") << "C74094CC9BB9E30A";
    QTest::newRow("block and a half") << kSecretDefault + "C74094CC9BB9E30A";
    // Blanks are not trimmed, so the 33 characters are refused.
    QTest::newRow("surrounding blank") << " " + kSecretDefault;
    // Digits and length are fine here; the failure shows only after decryption.
    QTest::newRow("bad padding") << "00000000000000000000000000000000";
    // This character is a decimal digit in Unicode, so a test with QChar::isDigit() alone would
    // let it through.
    QTest::newRow("non-Latin-1 character") << QString(kSecretDefault).replace(0, 1, QChar(0x0661));
}

void TestEnDeCrypter::rejectedCipherTexts()
{
    QFETCH(QString, input);
    EnDeCrypter crypter;
    bool ok = true;
    QCOMPARE(crypter.decryptStringAES(input, &ok), QString());
    QVERIFY(!ok);
    // Without the out-parameter the call must not crash either.
    QCOMPARE(crypter.decryptStringAES(input), QString());
}

void TestEnDeCrypter::eightBitCipherTextKeepsItsCharacters()
{
    // "pässwort" encrypted as Latin-1 bytes by an 8-bit writer.
    EnDeCrypter crypter;
    // In Latin-1 the "ä" is a single byte followed by "s", which is not valid UTF-8. The decrypter
    // then has to read the bytes as Latin-1 instead of losing the character.
    bool ok = false;
    QCOMPARE(crypter.decryptStringAES(QStringLiteral("4E1CCF29EA773ACC35BBD3D442297B7C"), &ok),
             QString::fromUtf8("p\xC3\xA4sswort"));
    QVERIFY(ok);
}

void TestEnDeCrypter::keyAndIvFromSettings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("iv");
    QTest::addColumn<QString>("cipher");
    QTest::newRow("key and iv") << kCustomKey << kCustomIv << "63114C019746AE95F1B9C7E78FCD1177";
    // Key and IV fall back separately: one given alone is used together with the built-in other.
    QTest::newRow("key only") << kCustomKey << QString() << "D55A1A3F31824B2B50086F105BE61F6B";
    QTest::newRow("iv only") << QString() << kCustomIv << "BC832DE5AFD3EDF1519228246468A807";
    QTest::newRow("lower-case digits") << kCustomKey.toLower() << kCustomIv.toLower()
                                       << "63114C019746AE95F1B9C7E78FCD1177";
    // 62 digits are 31 bytes and 34 digits are 17, each one byte off. Wrong lengths are not padded
    // or cut but replaced by the built-in values.
    QTest::newRow("short key, long iv fall back")
        << kCustomKey.left(62) << kCustomIv + "00" << kSecretDefault;
    // Replacing one character keeps the length right, so only the check of the digits can refuse
    // these.
    QTest::newRow("non-hex key and iv fall back")
        << QString(kCustomKey).replace(10, 1, 'G') << QString(kCustomIv).replace(0, 1, 'x')
        << kSecretDefault;
}

void TestEnDeCrypter::keyAndIvFromSettings()
{
    QFETCH(QString, key);
    QFETCH(QString, iv);
    QFETCH(QString, cipher);

    TestAppFolder folder;
    // The same object before and after the file appears: the key is read per call.
    EnDeCrypter crypter;
    QCOMPARE(crypter.encryptStringAES(QStringLiteral("secret")), kSecretDefault);

    QByteArray ini = "[System]\n";
    // An empty column leaves the line out, which tests a missing entry and not an empty one.
    if (!key.isEmpty())
        ini += "cipherKey=" + key.toLatin1() + "\n";
    if (!iv.isEmpty())
        ini += "cipherIv=" + iv.toLatin1() + "\n";
    QVERIFY(folder.writeFile(QStringLiteral("settings.ini"), ini));

    QCOMPARE(crypter.encryptStringAES(QStringLiteral("secret")), cipher);
    bool ok = false;
    QCOMPARE(crypter.decryptStringAES(cipher, &ok), QStringLiteral("secret"));
    QVERIFY(ok);

    // The fallback rows use the built-in key, where this text would decrypt correctly. Elsewhere a
    // wrong key can by chance leave valid padding, so the test asks only that the result differs,
    // not that ok is false.
    if (cipher != kSecretDefault) {
        // A text written under another key does not pass for a password.
        QVERIFY(crypter.decryptStringAES(kSecretDefault, &ok) != QStringLiteral("secret"));
    }
}

// No widgets are used, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestEnDeCrypter)
#include "tst_endecrypter.moc"
