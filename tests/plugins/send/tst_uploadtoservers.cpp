// The FTP/FTPS and SFTP upload workers against real servers on the loopback: whole and
// resumed files, a refused login, zipped files, host keys.

#include "sendtestsupport.h"

#include "ftpsuploadfixture.h"
#include "ftpworkerupload.h"
#include "sftpworkerupload.h"
#include "testsftpserver.h"
#include "uploadservers.h"

#include "transfer/knownhostsfile.h"
#include "transfer/transferclient.h"
#include "transfer/zipstream.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A real worker of the transport in the test's thread.
std::unique_ptr<WorkerDriver> serverRig(SendFixture &fixture, bool sftp)
{
    // Worker and driver get the address of the same fixture settings, so the fixture has to be
    // declared before the rig and outlive it.
    std::unique_ptr<UploadWorker> worker;
    if (sftp)
        worker = std::make_unique<SftpWorkerUpload>(&fixture.settings);
    else
        worker = std::make_unique<FtpWorkerUpload>(&fixture.settings);
    return std::make_unique<WorkerDriver>(&fixture.settings, std::move(worker));
}

} // namespace

// Runs the workers against one FTP server and one SFTP server that initTestCase() starts and the
// tests share. A test points its fixture at a server with useServer(), writes a local file, sends
// it through a rig and then reads the server's own copy from disk. SFTP rows are skipped where
// that server cannot run.
class TestUploadToServers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void wholeAndResumed_data();
    void wholeAndResumed();
    void wrongPassword_data();
    void wrongPassword();
    void frozenServerStallsThenResumes_data();
    void frozenServerStallsThenResumes();
    void zippedUpload_data();
    void zippedUpload();
    void hostKeys();

private:
    // These helpers are outside the slots section, because Qt Test would run a private slot
    // without arguments as a test.
    bool sftpRow(const QString &transport);
    void useServer(SendFixture &fixture, const QString &transport);

    // Files stay on the servers between rows, and the ftp and ftps rows share this one. Tests with
    // rows for both put the transport into the file name so that they do not meet each other's
    // copies.
    FtpsUploadFixture m_server;
    TestSftpServer m_sftp;
    // Set once in initTestCase(). When it is false, m_sftpWhy holds the reason that the skipped
    // rows print.
    bool m_sftpRuns = false;
    QString m_sftpWhy;
};

void TestUploadToServers::initTestCase()
{
    registerTransferTypes();
    // Without the FTP server nothing can be tested, so this failure stops the whole run. A missing
    // SFTP server only costs the SFTP rows.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_sftpRuns = TestSftpServer::canRun(&m_sftpWhy);
    if (m_sftpRuns)
        QVERIFY2(m_sftp.start(), qPrintable(m_sftp.errorString()));
}

bool TestUploadToServers::sftpRow(const QString &transport)
{
    return transport == QLatin1String("sftp");
}

void TestUploadToServers::useServer(SendFixture &fixture, const QString &transport)
{
    PeskSettings &s = fixture.settings;
    if (sftpRow(transport)) {
        s.serverSftp = m_sftp.host();
        s.serverSftpPort = m_sftp.port();
        s.username = m_sftp.user();
        s.password = m_sftp.password();
    } else {
        s.serverFtp = m_server.ftp.host();
        s.serverFtpPort = m_server.ftp.port();
        s.username = m_server.ftp.user();
        s.password = m_server.ftp.password();
        // Plain ftp and ftps use the same server, port and login and differ only in this flag.
        s.ftpEncryptionUp = transport == QLatin1String("ftps");
        s.caCertificatesFile = m_server.certificates.caFile();
    }
    QDir().mkpath(fixture.userFolder());
}

void TestUploadToServers::wholeAndResumed_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("ftp") << "ftp";
    QTest::newRow("ftps") << "ftps";
    QTest::newRow("sftp") << "sftp";
}

void TestUploadToServers::wholeAndResumed()
{
    QFETCH(QString, transport);
    // QSKIP leaves only the current row, so the FTP rows still run.
    if (sftpRow(transport) && !m_sftpRuns)
        QSKIP(qPrintable(m_sftpWhy));
    SendFixture fixture;
    useServer(fixture, transport);
    const QByteArray data = content(3 * 1024 * 1024);
    const QString name = "tex/whole-" + transport + ".tif";
    QVERIFY(writeFile(fixture.userFilePath(name), data));
    const QString onServer = sftpRow(transport) ? m_sftp.filePath(name) : m_server.ftp.filePath(name);

    auto rig = serverRig(fixture, sftpRow(transport));
    QCOMPARE(rig->send(fixture.entry(name, data.size())), 0);
    QCOMPARE(readFile(onServer), data);

    // The server keeps the first MiB of an earlier try; the next one asks and continues.
    QVERIFY(writeFile(onServer, data.left(1024 * 1024)));
    // The same local file is sent again with the size query on. The worker must find 1048576 of
    // the 3145728 bytes on the server and send only the remaining 2 MiB.
    UploadFile again = fixture.entry(name, data.size());
    again.checkRemoteSize = true;
    QCOMPARE(rig->send(again), 0);
    QVERIFY(rig->returned.resume);
    QCOMPARE(rig->returned.resumeOffset, qint64(1024 * 1024));
    QCOMPARE(readFile(onServer), data);
    // A full second upload would leave the same bytes on the server, so the FTP rows also look for
    // a command that continues a file: REST or APPE.
    if (!sftpRow(transport))
        QVERIFY2(!m_server.ftp.commands("REST").isEmpty() || !m_server.ftp.commands("APPE").isEmpty(),
                 qPrintable(m_server.ftp.commands().join(" | ")));
}

void TestUploadToServers::wrongPassword_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("ftps") << "ftps";
    QTest::newRow("sftp") << "sftp";
}

void TestUploadToServers::wrongPassword()
{
    QFETCH(QString, transport);
    if (sftpRow(transport) && !m_sftpRuns)
        QSKIP(qPrintable(m_sftpWhy));
    SendFixture fixture;
    useServer(fixture, transport);
    // This must follow useServer(), which fills in the correct password.
    fixture.settings.password = "not-the-Password-7";
    QVERIFY(writeFile(fixture.userFilePath("a.max"), "scene"));
    const QString errorFile = sftpRow(transport) ? "sftpLogUpConnectError.xml" : "ftpLogUpConnectError.xml";
    // The name is relative to the working directory, and a file left by an earlier run would
    // satisfy the exists check below.
    QFile::remove(errorFile);

    auto rig = serverRig(fixture, sftpRow(transport));
    QCOMPARE(rig->send(fixture.entry("a.max", 5)), int(UploadNoConnection));
    QVERIFY(QFile::exists(errorFile));
    const QByteArray error = readFile(errorFile);
    QVERIFY2(!error.contains("not-the-Password-7"), error.constData());
}

void TestUploadToServers::frozenServerStallsThenResumes_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("ftp") << "ftp";
    QTest::newRow("ftps") << "ftps";
}

void TestUploadToServers::frozenServerStallsThenResumes()
{
    // The server stops itself (SIGSTOP) after the first MiB of the STOR: the upload
    // fails at the stall limit (1 s here, 60 s in the client) instead of waiting for the
    // server, and the next attempt continues from the server's size once it is back.
    QFETCH(QString, transport);
    SendFixture fixture;
    useServer(fixture, transport);
    const QByteArray data = content(48 * 1024 * 1024); // more than the sockets buffer
    const QString name = "tex/frozen-" + transport + ".exr";
    QVERIFY(writeFile(fixture.userFilePath(name), data));
    // The driver is built by hand because serverRig() has no way to pass the stall limit of 1000
    // ms.
    WorkerDriver rig(&fixture.settings, std::make_unique<FtpWorkerUpload>(&fixture.settings, nullptr, nullptr, 1000));

    m_server.ftp.freezeAfter(1024 * 1024);
    const int stalled = rig.send(fixture.entry(name, data.size()));
    // The state is read before thaw() ends it, and thaw() comes before the first QVERIFY. A failed
    // QVERIFY returns at once and would leave the server stopped for the tests that follow.
    const bool wasFrozen = m_server.ftp.isFrozen();
    m_server.ftp.thaw();
    QVERIFY(wasFrozen);
    QVERIFY2(stalled != 0 && stalled != -1, qPrintable(QString::number(stalled)));

    UploadFile again = fixture.entry(name, data.size());
    again.checkRemoteSize = true;
    QCOMPARE(rig.send(again), 0);
    // The offset has only a lower bound, since data already waiting in the socket buffers may
    // still be written after the thaw. The full comparison below shows that the two parts join
    // without a gap or overlap.
    QVERIFY(rig.returned.resumeOffset >= 1024 * 1024);
    QCOMPARE(readFile(m_server.ftp.filePath(name)), data);
}

void TestUploadToServers::zippedUpload_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("ftp") << "ftp";
    QTest::newRow("sftp") << "sftp";
}

void TestUploadToServers::zippedUpload()
{
    QFETCH(QString, transport);
    if (sftpRow(transport) && !m_sftpRuns)
        QSKIP(qPrintable(m_sftpWhy));
    SendFixture fixture;
    useServer(fixture, transport);
    const QByteArray data = content(300000);
    const QString name = "tex/zipped-" + transport + ".tif";
    QVERIFY(writeFile(fixture.userFilePath(name), data));
    UploadFile file = fixture.entry(name, data.size());
    file.zip = true;

    auto rig = serverRig(fixture, sftpRow(transport));
    QCOMPARE(rig->send(file), 0);
    const QString archive = (sftpRow(transport) ? m_sftp.filePath(name) : m_server.ftp.filePath(name)) + ".zipstream";
    QVERIFY2(QFile::exists(archive), qPrintable(archive));
    // The entry inside the archive carries the bare file name without the "tex/" folder, while the
    // archive itself keeps the folder on the server.
    const QString entry = "zipped-" + transport + ".tif";
    QCOMPARE(ZipStream::entryNames(archive), QStringList{entry});
    QByteArray unpacked;
    QVERIFY(ZipStream::readEntry(archive, entry, &unpacked));
    QCOMPARE(unpacked, data);
    QCOMPARE(rig->returned.fileName, name);
    QVERIFY(rig->returned.zipped);
}

void TestUploadToServers::hostKeys()
{
    if (!m_sftpRuns)
        QSKIP(qPrintable(m_sftpWhy));
    SendFixture fixture;
    useServer(fixture, "sftp");
    QVERIFY(writeFile(fixture.userFilePath("a.max"), "scene"));
    const QString knownHosts = UploadServers::knownHostsFile();
    // The list must be empty of this host for the first send to count as first use.
    QFile::remove(knownHosts);

    {
        // First use records the host beside the settings.
        auto rig = serverRig(fixture, true);
        QCOMPARE(rig->send(fixture.entry("a.max", 5)), 0);
        QVERIFY(KnownHostsFile::knowsHost(knownHosts, m_sftp.host(), m_sftp.port()));
    }

    // Another key for the host: refused, nothing sent.
    QTemporaryDir keys;
    const QByteArray otherKey = TestSftpServer::newKeyBlob(keys.path(), "ed25519");
    QVERIFY(!otherKey.isEmpty());
    // The list now names the same host and port with a key that the server does not own.
    QVERIFY(writeFile(knownHosts, KnownHostsFile::line(m_sftp.host(), m_sftp.port(), otherKey).toUtf8() + "\n"));
    // A copy left from before would make the check that nothing was sent fail for the wrong
    // reason.
    QFile::remove(m_sftp.filePath("b.max"));
    QVERIFY(writeFile(fixture.userFilePath("b.max"), "other"));
    // The first rig ended with its block. A new worker has to log in, and so compare the key,
    // whereas an open connection would be reused without that step.
    auto rig = serverRig(fixture, true);
    QCOMPARE(rig->send(fixture.entry("b.max", 5)), int(UploadNoConnection));
    QVERIFY(!QFile::exists(m_sftp.filePath("b.max")));
    QVERIFY(readFile("sftpLogUpConnectError.xml").contains("error: host key changed"));
}

QTEST_MAIN(TestUploadToServers)
#include "tst_uploadtoservers.moc"
