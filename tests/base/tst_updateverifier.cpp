// Update files are installed only with a signature by the maker's key or the
// installation's own key file.

#include <QtTest>

#include "base/updateverifier.h"

#include "../support/updatesigning.h"

#include <QTemporaryDir>

class TestUpdateVerifier : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void verifyFile_data();
    void verifyFile();
    void verifyInMemory();
    void identities_data();
    void identities();
    void boundToNameAndBuild_data();
    void boundToNameAndBuild();
    void keyFileProblems_data();
    void keyFileProblems();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    static void writeFile(const QString &path, const QByteArray &data);
    static QByteArray readFile(const QString &path);

    QTemporaryDir m_dir;
    // The bytes that get signed, the same for update.zip and other.zip.
    QByteArray m_content;
};

void TestUpdateVerifier::writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), qint64(data.size()));
}

// A file that cannot be opened gives empty bytes and no failure here; verifyFile therefore
// compares the size of update.zip.sig before it goes on.
QByteArray TestUpdateVerifier::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestUpdateVerifier::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(UpdateSigning::makeKey(path("test.key"), path("test.pub")));
    QVERIFY(UpdateSigning::makeKey(path("other.key"), path("other.pub")));
    m_content.resize(300 * 1024);
    // A fixed pattern, so each run signs the same content. Each byte is the low eight bits of i *
    // 7919 / 8: i = 1 gives 989, stored as 0xDD. The last product is about 2.43 billion, more than
    // a 32-bit int holds, hence the qint64.
    for (int i = 0; i < m_content.size(); ++i)
        m_content[i] = char((qint64(i) * 7919) >> 3);
    writeFile(path("update.zip"), m_content);
    QVERIFY(UpdateSigning::sign(path("update.zip"), path("test.key")));
    // The signature lies beside the file with ".sig" added to its name. The rows with a short or
    // long signature count on it starting out at exactly this size.
    QCOMPARE(QFileInfo(path("update.zip.sig")).size(), qint64(UpdateVerifier::signatureSize));
    // The same bytes signed with the second key give the "other-sig" row a real signature by a key
    // that the row does not trust.
    writeFile(path("other.zip"), m_content);
    QVERIFY(UpdateSigning::sign(path("other.zip"), path("other.key")));
}

// Each row: how the file or its signature is spoilt before the check.
void TestUpdateVerifier::verifyFile_data()
{
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("signed with the trusted key") << "test.pub" << "" << true;
    QTest::newRow("one byte changed after signing") << "test.pub" << "flip-byte" << false;
    QTest::newRow("byte appended after signing") << "test.pub" << "append" << false;
    QTest::newRow("truncated after signing") << "test.pub" << "truncate" << false;
    QTest::newRow("signature missing") << "test.pub" << "no-sig" << false;
    QTest::newRow("signature short") << "test.pub" << "short-sig" << false;
    QTest::newRow("signature with a byte more") << "test.pub" << "long-sig" << false;
    QTest::newRow("signature bit flipped") << "test.pub" << "flip-sig" << false;
    QTest::newRow("another key's signature") << "test.pub" << "other-sig" << false;
    // An empty name builds the verifier without a key file, so a sound file with a sound signature
    // must still be refused.
    QTest::newRow("test key not trusted") << "" << "" << false;
    QTest::newRow("other key trusted instead") << "other.pub" << "" << false;
    QTest::newRow("update file missing") << "test.pub" << "no-file" << false;
}

void TestUpdateVerifier::verifyFile()
{
    QFETCH(QString, keyFile);
    QFETCH(QString, change);
    QFETCH(bool, accepted);

    QTemporaryDir work;
    const QString file = work.filePath("update.zip");
    const QString sig = file + ".sig";
    QByteArray data = m_content;
    QByteArray signature = readFile(path("update.zip.sig"));
    QCOMPARE(signature.size(), UpdateVerifier::signatureSize);
    // An empty change matches no branch and leaves file and signature as they were signed.
    // "no-file" and "no-sig" match none either; they work further down, where the write is left
    // out.
    if (change == "flip-byte")
        data[data.size() / 2] = char(data[data.size() / 2] ^ 0x01);
    else if (change == "append")
        data.append('\0');
    else if (change == "truncate")
        data.chop(1);
    else if (change == "short-sig")
        signature.chop(1);
    else if (change == "long-sig")
        signature.append('\0');
    else if (change == "flip-sig")
        signature[5] = char(signature[5] ^ 0x80);
    else if (change == "other-sig")
        signature = readFile(path("other.zip.sig"));
    if (change != "no-file")
        writeFile(file, data);
    if (change != "no-sig")
        writeFile(sig, signature);

    const UpdateVerifier verifier(keyFile.isEmpty() ? QString() : path(keyFile));
    QString error;
    QCOMPARE(verifier.verifyFile(file, sig, UpdateVerifier::identity("update.zip"), &error), accepted);
    // The error must be empty exactly when the file is accepted: a refusal without a reason fails,
    // and so does a message left behind on success.
    QCOMPARE(error.isEmpty(), accepted);
    if (!accepted && change == "no-sig")
        QVERIFY2(error.contains("signature"), qPrintable(error));
}

void TestUpdateVerifier::verifyInMemory()
{
    const UpdateVerifier verifier(path("test.pub"));
    const QByteArray signature = readFile(path("update.zip.sig"));
    const UpdateVerifier::Identity id = UpdateVerifier::identity("update.zip");
    // The untouched bytes pass first, so each refusal below comes from the one thing it changes.
    QVERIFY(verifier.verify(m_content, signature, id));
    QByteArray changed = m_content;
    changed[0] = char(changed[0] ^ 0x40);
    QString error;
    QVERIFY(!verifier.verify(changed, signature, id, &error));
    QVERIFY(!error.isEmpty());
    // An empty signature has the wrong size and must be refused like any other bad one.
    QVERIFY(!verifier.verify(m_content, QByteArray(), id));
    // No key accepts an all-zero signature.
    QVERIFY(!verifier.verify(m_content, QByteArray(UpdateVerifier::signatureSize, '\0'), id));
    // Without a key file the test key is unknown, so the very bytes and signature that passed
    // above must fail.
    QVERIFY(!UpdateVerifier().verify(m_content, signature, id));
}

void TestUpdateVerifier::identities_data()
{
    // listed is the text handed to identity; name and build are the two parts it must yield.
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("build");
    QTest::newRow("host archive") << "maya.zip?v=57" << "maya.zip" << "57";
    // Where v is given, digits in the name do not count: the build is 7, not 3.
    QTest::newRow("beta archive") << "3ds_QF3.zip?v=7" << "3ds_QF3.zip" << "7";
    // The build is looked up by its key, not taken as whatever follows the question mark.
    QTest::newRow("v among other keys") << "c4d.zip?x=1&v=12" << "c4d.zip" << "12";
    // With no query the build is the number before the extensions, 18 here and 24 in the next row,
    // and the name keeps its digits.
    QTest::newRow("library") << "libVaneFetch18.dylib.zip" << "libVaneFetch18.dylib.zip" << "18";
    QTest::newRow("installer tool") << "HostsetterMac24.zip" << "HostsetterMac24.zip" << "24";
    // Neither a query nor digits: the build is the text "0", not an empty string.
    QTest::newRow("no build at all") << "maya.zip" << "maya.zip" << "0";
}

void TestUpdateVerifier::identities()
{
    QFETCH(QString, listed);
    QFETCH(QString, name);
    QFETCH(QString, build);
    const UpdateVerifier::Identity id = UpdateVerifier::identity(listed);
    QCOMPARE(id.name, name);
    QCOMPARE(id.build, build);
}

// The script signs a file for one listed name; the client checks it for the name and
// build it asked for.
void TestUpdateVerifier::boundToNameAndBuild_data()
{
    QTest::addColumn<QString>("signedFor");
    QTest::addColumn<QString>("checkedAs");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("its own name and build") << "3ds.zip?v=7" << "3ds.zip?v=7" << true;
    QTest::newRow("served as another host's archive") << "3ds.zip?v=7" << "maya.zip?v=7" << false;
    // Only the build differs, 7 against 8. Key, bytes and name all match, so nothing but the
    // signed build can cause the refusal.
    QTest::newRow("an old build served as a new one") << "3ds.zip?v=7" << "3ds.zip?v=8" << false;
    QTest::newRow("library of another build") << "libVaneFetch17.dylib.zip" << "libVaneFetch18.dylib.zip" << false;
    QTest::newRow("library of another plug-in") << "libVaneFetch18.dylib.zip" << "libVaneLink18.dylib.zip" << false;
    // An empty signedFor makes the test call signBytesOnly. Such a signature is refused although
    // the key and the bytes are right.
    QTest::newRow("the bytes-only form") << "" << "3ds.zip?v=7" << false;
}

void TestUpdateVerifier::boundToNameAndBuild()
{
    QFETCH(QString, signedFor);
    QFETCH(QString, checkedAs);
    QFETCH(bool, accepted);
    QTemporaryDir work;
    // The file on disk has a name that no row uses, so the result cannot come from the path; it
    // has to come from the identity passed in.
    const QString file = work.filePath("archive.zip");
    writeFile(file, m_content);
    QVERIFY(signedFor.isEmpty() ? UpdateSigning::signBytesOnly(file, path("test.key"))
                                : UpdateSigning::sign(file, path("test.key"), signedFor));
    const UpdateVerifier verifier(path("test.pub"));
    QString error;
    QCOMPARE(verifier.verifyFile(file, file + ".sig", UpdateVerifier::identity(checkedAs), &error), accepted);
    // The message must name the file that was asked for: in the second row that is maya.zip, not
    // 3ds.zip or archive.zip.
    if (!accepted)
        QVERIFY2(error.contains(UpdateVerifier::identity(checkedAs).name), qPrintable(error));
}

// A key file that cannot serve trusts nothing more, and the error says why.
void TestUpdateVerifier::keyFileProblems_data()
{
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<QByteArray>("keyText");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("missing") << "missing.pub" << QByteArray() << "unreadable";
    // "." makes the key path the temporary folder itself. The empty errorPart is found in any
    // text, so the test's last check asks only for some error here.
    QTest::newRow("folder") << "." << QByteArray() << "";
    QTest::newRow("garbage") << "garbage.pub" << QByteArray("not a key\n") << "no Ed25519";
    QTest::newRow("private key instead of public") << "private-copy.pub" << QByteArray("private") << "no Ed25519";
    QTest::newRow("another algorithm") << "ec.pub" << QByteArray("ec") << "no Ed25519";
}

void TestUpdateVerifier::keyFileProblems()
{
    QFETCH(QString, keyFile);
    QFETCH(QByteArray, keyText);
    QFETCH(QString, errorPart);

    QTemporaryDir work;
    const QString keyPath = work.filePath(keyFile);
    // "private" and "ec" are markers, not file content: they stand for a copy of the test's
    // private key and a fresh EC key. Other text is written as it is, and empty text writes
    // nothing, so the path stays missing or a folder.
    if (keyText == "private") {
        QVERIFY(QFile::copy(path("test.key"), keyPath));
    } else if (keyText == "ec") {
        // The private EC key comes first because the next command derives the public one from it.
        // The result is a well-formed public key of the wrong algorithm.
        QVERIFY(UpdateSigning::run("openssl", {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                                               "-out", work.filePath("ec.key")}));
        QVERIFY(UpdateSigning::run("openssl", {"pkey", "-in", work.filePath("ec.key"), "-pubout", "-out", keyPath}));
    } else if (!keyText.isEmpty()) {
        writeFile(keyPath, keyText);
    }
    const UpdateVerifier verifier(keyPath);
    QString error;
    // update.zip and its signature are the untouched originals, so the refusal comes from the key
    // file alone.
    QVERIFY(!verifier.verifyFile(path("update.zip"), path("update.zip.sig"), UpdateVerifier::identity("update.zip"),
                                 &error));
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    // Where a reason is expected, the message must also give the path of the key file, so that a
    // user can find it.
    QVERIFY(!errorPart.isEmpty() ? error.contains(keyPath) : !error.isEmpty());
}

QTEST_GUILESS_MAIN(TestUpdateVerifier)
#include "tst_updateverifier.moc"
