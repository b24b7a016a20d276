// Recording and finding hosts in an OpenSSH known-hosts file.

#include <QtTest>

#include "transfer/knownhostsfile.h"

#include <QMessageAuthenticationCode>

namespace {

// An SSH string: 32-bit length, then the bytes.
QByteArray sshString(const QByteArray &bytes)
{
    // Four bytes are reserved and then overwritten with the length in big-endian order: for
    // "ssh-ed25519" they are 0, 0, 0, 11.
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(bytes.size()), out.data());
    return out + bytes;
}

// Builds a public key blob as SSH lays it out, the type first and then the key data. With the
// default key, "ssh-ed25519" gives 4 + 11 + 4 + 32 = 51 bytes.
QByteArray blob(const QByteArray &type, const QByteArray &key = QByteArray(32, 'k'))
{
    return sshString(type) + sshString(key);
}

// A file that cannot be opened reads as empty, so a comparison with an expected line fails instead
// of crashing.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

} // namespace

class TestKnownHostsFile : public QObject
{
    Q_OBJECT
private slots:
    void hostPattern_data();
    void hostPattern();
    void keyType_data();
    void keyType();
    void recordAppendsOnce();
    void knowsHost_data();
    void knowsHost();

private:
    QTemporaryDir m_folder;
};

void TestKnownHostsFile::hostPattern_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("pattern");
    // OpenSSH writes the bare name for port 22; any other port needs the form with brackets.
    QTest::newRow("standard port") << "sftp.example" << 22 << "sftp.example";
    QTest::newRow("other port") << "sftp.example" << 2222 << "[sftp.example]:2222";
    QTest::newRow("address") << "127.0.0.1" << 40022 << "[127.0.0.1]:40022";
}

void TestKnownHostsFile::hostPattern()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, pattern);
    QCOMPARE(KnownHostsFile::hostPattern(host, port), pattern);
}

void TestKnownHostsFile::keyType_data()
{
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<QString>("type");
    QTest::newRow("ed25519") << blob("ssh-ed25519") << "ssh-ed25519";
    QTest::newRow("ecdsa") << blob("ecdsa-sha2-nistp256") << "ecdsa-sha2-nistp256";
    QTest::newRow("empty") << QByteArray() << "";
    // The explicit size is needed: the text starts with a zero byte and would otherwise be taken
    // as empty. Two bytes are too few for the length field.
    QTest::newRow("short") << QByteArray("\0\0", 2) << "";
    // The length says 7, but only the 4 bytes "ssh-" follow it, so reading on would run past the
    // end.
    QTest::newRow("length beyond the end") << sshString("ssh-rsa").left(8) << "";
    QTest::newRow("zero length") << sshString(QByteArray()) << "";
    // Fields in a known-hosts line are separated by blanks and entries by line breaks. A type
    // holding either would corrupt the file, so it counts as no type.
    QTest::newRow("space in the type") << blob("ssh rsa") << "";
    QTest::newRow("line break in the type") << blob("ssh\nrsa") << "";
}

void TestKnownHostsFile::keyType()
{
    // The fetched variable hides the helper function blob() within this test.
    QFETCH(QByteArray, blob);
    QFETCH(QString, type);
    QCOMPARE(KnownHostsFile::keyType(blob), type);
}

void TestKnownHostsFile::recordAppendsOnce()
{
    // The folder "sub" does not exist yet, so record() has to make it as well.
    const QString file = m_folder.path() + QStringLiteral("/sub/known_hosts");
    QString error;
    const QByteArray key = blob("ssh-ed25519");
    QVERIFY(KnownHostsFile::record(file, QStringLiteral("127.0.0.1"), 2222, key, &error));
    // Recording a known entry again succeeds but adds nothing; the file is compared with a single
    // line below.
    QVERIFY(KnownHostsFile::record(file, QStringLiteral("127.0.0.1"), 2222, key, &error));
    const QString line = QStringLiteral("[127.0.0.1]:2222 ssh-ed25519 ") + QString::fromLatin1(key.toBase64());
    QCOMPARE(readText(file), line + QLatin1Char('\n'));

    // A file edited by hand without a last line break keeps its lines apart.
    QFile edited(file);
    QVERIFY(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
    edited.write("other.example ssh-ed25519 AAAA");
    edited.close();
    QVERIFY(KnownHostsFile::record(file, QStringLiteral("127.0.0.1"), 2222, key, &error));
    QCOMPARE(readText(file), QStringLiteral("other.example ssh-ed25519 AAAA\n") + line + QLatin1Char('\n'));

    // Read as a length, the four letters give a number far beyond the end of the blob, so there is
    // no key type to write and the call must fail with a message.
    QVERIFY(!KnownHostsFile::record(file, QStringLiteral("127.0.0.1"), 2222, QByteArray("junk"), &error));
    QVERIFY(!error.isEmpty());
}

void TestKnownHostsFile::knowsHost_data()
{
    const QByteArray salt("0123456789abcdefghij");
    // A hashed entry holds the salt and the HMAC-SHA1 of the host pattern, both in Base64, with
    // the salt as key. The hash covers the form with brackets and port, not just the address.
    const QByteArray hash = QMessageAuthenticationCode::hash("[10.0.0.5]:2222", salt, QCryptographicHash::Sha1);
    const QString hashed = QStringLiteral("|1|%1|%2 ssh-ed25519 AAAA\n")
                               .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("known");
    QTest::newRow("plain") << "[10.0.0.5]:2222 ssh-ed25519 AAAA\n" << true;
    QTest::newRow("one of several names") << "a.example,[10.0.0.5]:2222 ssh-rsa AAAA\n" << true;
    QTest::newRow("hashed") << hashed << true;
    QTest::newRow("other port") << "[10.0.0.5]:22 ssh-ed25519 AAAA\n" << false;
    QTest::newRow("prefix of the name") << "[10.0.0.5]:222 ssh-ed25519 AAAA\n" << false;
    QTest::newRow("comment") << "# [10.0.0.5]:2222 ssh-ed25519 AAAA\n" << false;
    // The marker says that the key must not be accepted, so such a line does not make the host
    // known.
    QTest::newRow("revoked marker") << "@revoked [10.0.0.5]:2222 ssh-ed25519 AAAA\n" << false;
    QTest::newRow("empty") << "" << false;
}

void TestKnownHostsFile::knowsHost()
{
    QFETCH(QString, content);
    QFETCH(bool, known);
    const QString file = m_folder.path() + QStringLiteral("/knows");
    QFile out(file);
    // All rows share one file; truncating it keeps an earlier row's lines out of this one.
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(content.toLatin1());
    // Closing writes out the buffered bytes before knowsHost() opens the file by its path.
    out.close();
    QCOMPARE(KnownHostsFile::knowsHost(file, QStringLiteral("10.0.0.5"), 2222), known);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestKnownHostsFile)
#include "tst_knownhostsfile.moc"
