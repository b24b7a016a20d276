// The SFTP host-key check against a real sshd: a new host is recorded in the known-hosts
// file (in OpenSSH's format), a changed key is refused with its own code, and without a
// known-hosts file no connection is made at all.

#include <QtTest>

#include "testsftpserver.h"

#include "transfer/knownhostsfile.h"
#include "transfer/transferclient.h"

namespace {

// Connects the transfer client to a local SSH server with known-hosts files in different states:
// absent, holding another key, hashed, or not named at all. connectWith() creates a new client for
// each attempt, so a key learnt earlier is not simply remembered by the client object. The tests
// then compare the file's text and the server's count of accepted logins with what they were
// before, which shows what a refused connection left untouched.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// An empty text counts as written: write() returns 0 for it, and -1 only on failure.
bool writeText(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toLatin1()) >= 0;
}

} // namespace

class TestSftpHostKey : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void newHostIsRecorded();
    void changedKeyIsRefused_data();
    void changedKeyIsRefused();
    void hashedEntryIsAccepted();
    void noKnownHostsFileNoConnection();

private:
    TransferResult connectWith(const QString &knownHosts);
    QString path(const QString &name) const { return m_local.path() + QLatin1Char('/') + name; }

    TestSftpServer m_sftp;
    QTemporaryDir m_local;
};

void TestSftpHostKey::initTestCase()
{
    QString why;
    // A skip in initTestCase() skips all tests of the class, so none of them has to ask again
    // whether sshd is there.
    if (!TestSftpServer::canRun(&why))
        QSKIP(qPrintable(why));
    QVERIFY2(m_sftp.start(), qPrintable(m_sftp.errorString()));
}

TransferResult TestSftpHostKey::connectWith(const QString &knownHosts)
{
    auto client = createTransferClient();
    client->setServer(m_sftp.transferServer(knownHosts));
    return client->connect();
}

void TestSftpHostKey::newHostIsRecorded()
{
    // Nothing here creates the folder "beside-settings", so recording the key has to create it
    // too.
    const QString knownHosts = path(QStringLiteral("beside-settings/known_hosts"));
    TransferResult result = connectWith(knownHosts);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    QCOMPARE(readText(knownHosts), m_sftp.knownHostsLine() + QLatin1Char('\n'));

    // OpenSSH reads the entry as its own.
    QProcess keygen;
    // With -F, ssh-keygen looks the host up in the given file and exits with 0 only if it finds an
    // entry.
    keygen.start(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-F"), KnownHostsFile::hostPattern(m_sftp.host(), m_sftp.port()),
                  QStringLiteral("-f"), knownHosts});
    QVERIFY(keygen.waitForFinished(10000));
    QCOMPARE(keygen.exitCode(), 0);

    // Known now: the next connection passes and records nothing more.
    result = connectWith(knownHosts);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    QCOMPARE(readText(knownHosts), m_sftp.knownHostsLine() + QLatin1Char('\n'));
}

void TestSftpHostKey::changedKeyIsRefused_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("another key of the same type") << QStringLiteral("ed25519");
    QTest::newRow("a key of another type") << QStringLiteral("ecdsa");
}

void TestSftpHostKey::changedKeyIsRefused()
{
    QFETCH(QString, type);
    // The key is freshly made, so it differs from the server's even where the type is the same.
    // With the other type, the host must still count as known and changed, not as new.
    const QByteArray other = TestSftpServer::newKeyBlob(m_local.path(), type);
    QVERIFY(!other.isEmpty());
    const QString knownHosts = path(QStringLiteral("changed_") + type);
    const QString before = KnownHostsFile::line(m_sftp.host(), m_sftp.port(), other) + QLatin1Char('\n');
    QVERIFY(writeText(knownHosts, before));
    // Earlier tests have logged in to the same server, so only the difference says anything.
    const int logins = m_sftp.acceptedLogins();

    const TransferResult result = connectWith(knownHosts);
    QCOMPARE(result.outcome, TransferOutcome::NoConnection);
    QVERIFY2(result.error.code == TransferError::Code::HostKeyChanged,
             qPrintable(result.error.toText()));
    // The message names the file, so that the user can find the entry in question.
    QVERIFY(result.error.text.contains(knownHosts));
    QCOMPARE(readText(knownHosts), before); // neither replaced nor added to
    QCOMPARE(m_sftp.acceptedLogins(), logins); // the password never went out
}

void TestSftpHostKey::hashedEntryIsAccepted()
{
    const QString knownHosts = path(QStringLiteral("hashed"));
    QVERIFY(writeText(knownHosts, m_sftp.knownHostsLine() + QLatin1Char('\n')));
    QProcess keygen;
    // With -H, ssh-keygen rewrites the file in place and replaces host names by salted hashes. The
    // host can then be matched only by hashing its name with the entry's salt.
    keygen.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-H"), QStringLiteral("-f"), knownHosts});
    QVERIFY(keygen.waitForFinished(10000));
    QCOMPARE(keygen.exitCode(), 0);
    const QString hashed = readText(knownHosts);
    QVERIFY(hashed.startsWith(QLatin1String("|1|")));

    const TransferResult result = connectWith(knownHosts);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    // Had the hashed entry not been recognised, a plain line for the host would have been added.
    QCOMPARE(readText(knownHosts), hashed);
}

void TestSftpHostKey::noKnownHostsFileNoConnection()
{
    const int logins = m_sftp.acceptedLogins();
    const TransferResult result = connectWith(QString());
    QCOMPARE(result.outcome, TransferOutcome::NoConnection);
    // This code differs from HostKeyChanged: there is no recorded key that the server's could
    // contradict.
    QCOMPARE(result.error.code, TransferError::Code::HostKeyRejected);
    QCOMPARE(m_sftp.acceptedLogins(), logins);
}

QTEST_GUILESS_MAIN(TestSftpHostKey)
#include "tst_sftphostkey.moc"
