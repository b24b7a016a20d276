// The libcurl client against real servers, for every transport alike: pyftpdlib for FTP
// and FTPS (explicit TLS, a test CA), OpenSSH's sshd for SFTP.

#include <QtTest>

#include "debugcapture.h"
#include "recordingtransfercallback.h"
#include "testbytes.h"
#include "testcertificates.h"
#include "testftpserver.h"
#include "testsftpserver.h"

#include "transfer/transferclient.h"

#include <algorithm>
#include <unistd.h>

#include <memory>

namespace {

// Takes the transfer client through uploads, downloads, size queries, aborts and failures, and
// judges each by its result, by the bytes that arrived and by the servers' own login records. The
// servers are started once and shared, so files and login counts left by one run are still there
// in the next. Where a test covers several transports, a table supplies the name; server() turns
// it into connection settings and onServer() into the place of a remote file on the local disk.
// Tests can thus place and read remote files without going through the client they are testing.
const qint64 MiB = 1024 * 1024;

using TestBytes::readFile;
using TestBytes::writeFile;

} // namespace

class TestTransferClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void uploadWholeAndResumed_data();
    void uploadWholeAndResumed();
    void downloadWholeAndResumed_data();
    void downloadWholeAndResumed();
    void remoteSize_data();
    void remoteSize();
    void wrongPasswordIsNoConnection_data();
    void wrongPasswordIsNoConnection();
    void abortStopsThrottledTransfer_data();
    void abortStopsThrottledTransfer();
    void downloadToFullDiskFails_data();
    void downloadToFullDiskFails();
    void oneLoginForManyFiles_data();
    void oneLoginForManyFiles();
    void abortedSftpUploadResumesExactly_data();
    void abortedSftpUploadResumesExactly();
    void unusableRequestsFail_data();
    void unusableRequestsFail();

private:
    void addTransports();
    TransferServer server(const QString &transport);
    QString onServer(const QString &transport, const QString &remotePath) const;
    // A partial copy on the server, owned by the login user so it can be appended to.
    void placeOnServer(const QString &transport, const QString &remotePath, const QByteArray &data);
    // Counts from the server's start, so a test has to take the value beforehand and compare the
    // difference.
    int logins(const QString &transport) const;
    QString local(const QString &name) const { return m_local.path() + QLatin1Char('/') + name; }

    TestCertificates m_certificates;
    TestFtpServer m_ftp;
    TestSftpServer m_sftp;
    // Stays false where sshd cannot run; the SFTP rows are then skipped with the reason in
    // m_sftpWhy, and the FTP rows still run.
    bool m_sftpRuns = false;
    QString m_sftpWhy;
    QTemporaryDir m_local;
    QByteArray m_data; // 3 MiB
};

void TestTransferClient::initTestCase()
{
    // The certificates come first because the FTP server is started with them, and FTPS clients
    // are later given the CA file of the same set.
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    QVERIFY2(m_ftp.start(&m_certificates), qPrintable(m_ftp.errorString()));
    m_sftpRuns = TestSftpServer::canRun(&m_sftpWhy);
    if (m_sftpRuns)
        QVERIFY2(m_sftp.start(), qPrintable(m_sftp.errorString()));
    m_data = TestBytes::content(3 * MiB);
    // This file is the source of the uploads in many tests, so no test may change it; downloads go
    // to names of their own.
    QVERIFY(writeFile(local(QStringLiteral("three.bin")), m_data));
}

void TestTransferClient::addTransports()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("ftp") << QStringLiteral("ftp");
    QTest::newRow("ftps") << QStringLiteral("ftps");
    QTest::newRow("sftp") << QStringLiteral("sftp");
}

TransferServer TestTransferClient::server(const QString &transport)
{
    // All SFTP runs share one known-hosts file: the first connection records the server's key and
    // later ones find it there.
    if (transport == QLatin1String("sftp"))
        return m_sftp.transferServer(local(QStringLiteral("known_hosts")));
    // The same server answers for FTP and FTPS; the flag only chooses whether the client uses TLS.
    return m_ftp.transferServer(transport == QLatin1String("ftps"), m_certificates.caFile());
}

QString TestTransferClient::onServer(const QString &transport, const QString &remotePath) const
{
    return transport == QLatin1String("sftp") ? m_sftp.filePath(remotePath)
                                              : m_ftp.filePath(remotePath);
}

void TestTransferClient::placeOnServer(const QString &transport, const QString &remotePath,
                                       const QByteArray &data)
{
    const QString path = onServer(transport, remotePath);
    // A failing QVERIFY leaves only this helper: the test is marked as failed, but its body goes
    // on after the call.
    QVERIFY(writeFile(path, data));
    if (transport == QLatin1String("sftp")) {
        const QFileInfo home(m_sftp.home());
        // The test wrote the file under its own user, while the SFTP login writes as the owner of
        // the home folder. Only the file and the folder directly above it change hands; folders
        // higher up keep their owner.
        QVERIFY(::chown(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                        home.ownerId(), home.groupId()) == 0);
        QVERIFY(::chown(QFile::encodeName(path).constData(), home.ownerId(), home.groupId()) == 0);
    }
}

int TestTransferClient::logins(const QString &transport) const
{
    // SFTP counts accepted logins, FTP the USER commands received, refused ones included. The two
    // mean the same only while the password is right. FTP and FTPS add to the same count.
    return transport == QLatin1String("sftp") ? m_sftp.acceptedLogins()
                                              : m_ftp.commands(QStringLiteral("USER")).size();
}

// A macro because QSKIP returns from the function it stands in; inside a helper it would end the
// helper and let the test run on. It brings its own semicolon, so its uses have none.
#define SKIP_WITHOUT_SFTP(transport)                                                               \
    if ((transport) == QLatin1String("sftp") && !m_sftpRuns)                                       \
        QSKIP(qPrintable(m_sftpWhy));

void TestTransferClient::uploadWholeAndResumed_data()
{
    addTransports();
}

void TestTransferClient::uploadWholeAndResumed()
{
    QFETCH(QString, transport);
    SKIP_WITHOUT_SFTP(transport)
    auto client = createTransferClient();
    client->setServer(server(transport));
    RecordingTransferCallback callback;
    TransferRequest request;
    request.localPath = local(QStringLiteral("three.bin"));

    // Whole, into folders that do not exist yet; names that need encoding.
    // FTP and FTPS share one server: each transport has a folder of its own.
    const QString jobs = transport + QStringLiteral("/jobs/");
    // The folder name holds a literal "%20", which has to be encoded again as "%2520"; passed on
    // as it is, it would reach the server as a space. The "#" would end the path if it were not
    // encoded.
    request.remotePath = jobs + QStringLiteral("shot #1/tex%20/whole.bin");
    TransferResult result = client->upload(request, &callback);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    QCOMPARE(result.bytesTransferred, 3 * MiB);
    QCOMPARE(result.offset, 0);
    QVERIFY(readFile(onServer(transport, request.remotePath)) == m_data);
    // Checked after the first upload, while the callback has seen a single file.
    QCOMPARE(callback.begins, 1);
    QCOMPARE(callback.ends, 1);
    QCOMPARE(callback.lastBytes, 3 * MiB);
    QCOMPARE(callback.lastPercent, 100);

    // Resumed from a 1 MiB partial copy: only the rest is sent.
    request.remotePath = jobs + QStringLiteral("part.bin");
    request.resume = true;
    // With 1 MiB of 3 MiB in place, the upload has to start at 1 MiB and send the other 2 MiB.
    placeOnServer(transport, request.remotePath, m_data.left(int(MiB)));
    result = client->upload(request, &callback);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    QCOMPARE(result.offset, MiB);
    QCOMPARE(result.bytesTransferred, 2 * MiB);
    QCOMPARE(callback.beginOffset, MiB);
    QVERIFY(readFile(onServer(transport, request.remotePath)) == m_data);

    // A complete copy leaves nothing to send.
    result = client->upload(request, &callback);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    // The request is the same as before, and the last upload completed the copy, so both sizes are
    // now 3 MiB.
    QVERIFY(result.nothingLeft);
    QCOMPARE(result.bytesTransferred, 0);

    // A copy larger than the file is replaced from byte 0, never continued.
    placeOnServer(transport, request.remotePath, m_data + QByteArray("tail"));
    result = client->upload(request, &callback);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    QCOMPARE(result.offset, 0);
    QCOMPARE(result.bytesTransferred, 3 * MiB);
    // Comparing the whole content also shows that the four extra bytes are gone, which the byte
    // count alone would not.
    QVERIFY(readFile(onServer(transport, request.remotePath)) == m_data);

    // No copy at all: resume starts from byte 0.
    request.remotePath = jobs + QStringLiteral("fresh.bin");
    // Resume is still on: finding no remote file to continue is no error, only a start from byte
    // 0.
    result = client->upload(request, &callback);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    QCOMPARE(result.offset, 0);
    QVERIFY(readFile(onServer(transport, request.remotePath)) == m_data);
}

void TestTransferClient::downloadWholeAndResumed_data()
{
    addTransports();
}

void TestTransferClient::downloadWholeAndResumed()
{
    QFETCH(QString, transport);
    SKIP_WITHOUT_SFTP(transport)
    auto client = createTransferClient();
    client->setServer(server(transport));
    const QString remote = QStringLiteral("output/job/frame 0001.exr");
    placeOnServer(transport, remote, m_data);
    TransferRequest request;
    request.remotePath = remote;
    // The transport is part of the name, so one row does not find the local file of another.
    request.localPath = local(transport + QStringLiteral("-down.exr"));

    // A null callback is allowed; the transfer then runs without reporting to anyone.
    TransferResult result = client->download(request, nullptr);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    QCOMPARE(result.bytesTransferred, 3 * MiB);
    QCOMPARE(result.size, 3 * MiB);
    QVERIFY(readFile(request.localPath) == m_data);

    request.resume = true;
    // Cuts the complete local file back to its first 1 MiB. Its bytes match the remote ones, so
    // appending the rest gives the whole again.
    QVERIFY(writeFile(request.localPath, m_data.left(int(MiB))));
    result = client->download(request, nullptr);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    QCOMPARE(result.offset, MiB);
    QCOMPARE(result.bytesTransferred, 2 * MiB);
    QVERIFY(readFile(request.localPath) == m_data);

    result = client->download(request, nullptr);
    QVERIFY(result.succeeded());
    QVERIFY(result.nothingLeft);

    // Short beats pass short blocks to the file and the resumed start falls between
    // blocks: the bytes after them still land where they belong.
    request.heartbeatMs = 10;
    request.maxBytesPerSecond = 4 * 1000 * 1000; // a beat every 40,000 bytes or so
    // 1048576 + 131072 + 4097 is 1183745, one byte past a multiple of 4096, so the start fits no
    // usual block size.
    const int odd = int(MiB) + 131072 + 4097;
    QVERIFY(writeFile(request.localPath, m_data.left(odd)));
    result = client->download(request, nullptr);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    QCOMPARE(result.offset, qint64(odd));
    QVERIFY(readFile(request.localPath) == m_data);
    // The short beat and the rate limit served the step above; the steps that follow go without
    // them.
    request.heartbeatMs = 250;
    request.maxBytesPerSecond = 0;

    // A local file larger than the remote one is fetched anew.
    QVERIFY(writeFile(request.localPath, m_data + QByteArray("junk")));
    result = client->download(request, nullptr);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    QCOMPARE(result.offset, 0);
    QVERIFY(readFile(request.localPath) == m_data);

    // A missing remote file fails and leaves an existing local file alone.
    request.remotePath = QStringLiteral("output/job/missing.exr");
    request.resume = false;
    result = client->download(request, nullptr);
    QCOMPARE(result.outcome, TransferOutcome::Failed);
    QCOMPARE(result.error.code, TransferError::Code::RemoteNotFound);
    // A download without resume starts the local file from byte 0, so opening it before the server
    // has offered the remote file would already have emptied it.
    QVERIFY(readFile(request.localPath) == m_data);
}

void TestTransferClient::remoteSize_data()
{
    addTransports();
}

void TestTransferClient::remoteSize()
{
    QFETCH(QString, transport);
    SKIP_WITHOUT_SFTP(transport)
    auto client = createTransferClient();
    client->setServer(server(transport));
    placeOnServer(transport, QStringLiteral("sizes/known.bin"), m_data.left(12345));
    TransferResult result = client->remoteSize(QStringLiteral("sizes/known.bin"));
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    QCOMPARE(result.size, 12345);
    // The first name is missing from a folder that exists, the second has no folder either; both
    // have to give the same answer.
    for (const QString &missing : {QStringLiteral("sizes/missing.bin"),
                                   QStringLiteral("no/such/folder/missing.bin")}) {
        result = client->remoteSize(missing);
        QVERIFY2(result.succeeded(), qPrintable(missing + result.error.toText()));
        // A missing file is an answer, not a failure: the call succeeds with size -1. A caller can
        // so tell "not there" from a query that went wrong.
        QCOMPARE(result.size, -1);
    }
}

void TestTransferClient::wrongPasswordIsNoConnection_data()
{
    addTransports();
}

void TestTransferClient::wrongPasswordIsNoConnection()
{
    QFETCH(QString, transport);
    SKIP_WITHOUT_SFTP(transport)
    DebugCapture debug;
    TransferServer wrong = server(transport);
    const QString rightPassword = wrong.password;
    // An unusual text with the transport in it, so that finding it in a message cannot be a
    // coincidence.
    wrong.password = QStringLiteral("Wr0ng-Secret-%1").arg(transport);
    auto client = createTransferClient();
    client->setServer(wrong);

    const TransferResult connected = client->connect();
    QCOMPARE(connected.outcome, TransferOutcome::NoConnection);
    QCOMPARE(connected.error.code, TransferError::Code::LoginFailed);
    QVERIFY(!client->isConnected());

    TransferRequest request;
    request.localPath = local(QStringLiteral("three.bin"));
    request.remotePath = QStringLiteral("denied.bin");
    // There is no connection at this point, so the upload has to log in by itself and must report
    // the refusal just as connect() did.
    const TransferResult uploaded = client->upload(request, nullptr);
    QCOMPARE(uploaded.outcome, TransferOutcome::NoConnection);
    QCOMPARE(uploaded.error.code, TransferError::Code::LoginFailed);

    for (const TransferResult &result : {connected, uploaded}) {
        const QString text = result.error.toText();
        QVERIFY(!text.contains(wrong.password));
        QVERIFY(!text.contains(rightPassword));
        QCOMPARE(result.error.host, wrong.host);
        QVERIFY(!result.error.trace.isEmpty());
        // In words for the user, and no retry mends it.
        QVERIFY2(result.error.text.startsWith(QStringLiteral("The server refused the login")),
                 qPrintable(result.error.text));
        QVERIFY(result.error.isPermanent());
    }
    // The FTP trace must still show that a password was sent, while the checks above make sure
    // that its text is not there. SFTP has no PASS command, so it is exempt.
    QVERIFY(!connected.error.trace.filter(QStringLiteral("PASS")).isEmpty()
            || transport == QLatin1String("sftp"));
    QVERIFY(!debug.all().contains(wrong.password));
}

void TestTransferClient::abortStopsThrottledTransfer_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("upload");
    for (const char *transport : {"ftp", "ftps", "sftp"}) {
        QTest::addRow("%s up", transport) << QString::fromLatin1(transport) << true;
        QTest::addRow("%s down", transport) << QString::fromLatin1(transport) << false;
    }
}

void TestTransferClient::abortStopsThrottledTransfer()
{
    QFETCH(QString, transport);
    QFETCH(bool, upload);
    SKIP_WITHOUT_SFTP(transport)
    auto client = createTransferClient();
    client->setServer(server(transport));
    // Logging in beforehand keeps the time for it out of the 600 ms after which the abort is due.
    QVERIFY2(client->connect().succeeded(), "no connection");
    TransferRequest request;
    request.remotePath = QStringLiteral("slow/") + (upload ? "up.bin" : "down.bin");
    request.localPath = upload ? local(QStringLiteral("three.bin")) : local(transport + "-slow.bin");
    request.maxBytesPerSecond = 100 * 1000; // 3 MiB would take half a minute
    if (!upload)
        placeOnServer(transport, request.remotePath, m_data);

    RecordingTransferCallback callback;
    callback.abortAfterMs(600);
    const TransferResult result =
        upload ? client->upload(request, &callback) : client->download(request, &callback);
    // Read straight after the call returns, so that the checks below do not count towards the time
    // the abort took.
    const qint64 ended = callback.elapsedMs();

    QVERIFY2(result.outcome == TransferOutcome::Aborted,
             qPrintable(QStringLiteral("%1 after %2 ms, %3 bytes: %4")
                            .arg(TransferResult::outcomeName(result.outcome))
                            .arg(ended)
                            .arg(result.bytesTransferred)
                            .arg(result.error.toText())));
    QCOMPARE(result.error.code, TransferError::Code::Aborted);
    // An aborted transfer gives up its connection, so the upload at the end of this test has to
    // log in anew.
    QVERIFY(!client->isConnected());
    // The limit held: some 60 kB by then; the bound is generous for bursts.
    QVERIFY2(result.bytesTransferred < 1 * MiB, qPrintable(QString::number(result.bytesTransferred)));
    QVERIFY(callback.abortedAtMs >= 600);
    if (!upload) {
        // What came before the abort is in the file (a resume continues after it), though
        // it fills no whole block of the file writer.
        const QByteArray written = readFile(request.localPath);
        // The file may hold less than was received but never more, and it must not be empty.
        QVERIFY2(written.size() > 0 && written.size() <= result.bytesTransferred,
                 qPrintable(QStringLiteral("%1 bytes in the file, %2 received").arg(written.size()).arg(result.bytesTransferred)));
        QVERIFY(written == m_data.left(written.size()));
    }
    // The abort check kept its heartbeat while the limit held the data back: about four
    // checks a second (at least two before the abort, counted loosely).
    const int checksBeforeAbort = int(std::count_if(callback.abortCheckTimes.cbegin(),
                                                    callback.abortCheckTimes.cend(),
                                                    [](qint64 t) { return t < 600; }));
    // At a beat of 250 ms, 600 ms hold two full beats. With no checks while the limit holds data
    // back, an abort would be noticed late.
    QVERIFY2(checksBeforeAbort >= 2, qPrintable(QString::number(checksBeforeAbort)));
    // It took effect at once: generous margin for a loaded machine.
    QVERIFY2(ended - callback.abortedAtMs < 2000,
             qPrintable(QStringLiteral("ended %1 ms after the abort").arg(ended - callback.abortedAtMs)));

    // The client is usable again afterwards.
    request.maxBytesPerSecond = 0;
    request.remotePath = QStringLiteral("slow/after.bin");
    request.localPath = local(QStringLiteral("three.bin"));
    const TransferResult again = client->upload(request, nullptr);
    QVERIFY2(again.succeeded(), qPrintable(again.error.toText()));
}

void TestTransferClient::oneLoginForManyFiles_data()
{
    addTransports();
}

void TestTransferClient::oneLoginForManyFiles()
{
    QFETCH(QString, transport);
    SKIP_WITHOUT_SFTP(transport)
    auto client = createTransferClient();
    client->setServer(server(transport));
    // The rows before this one have used the same servers, so their logins must not be counted
    // here.
    const int before = logins(transport);
    TransferRequest request;
    request.localPath = local(QStringLiteral("three.bin"));
    for (int i = 0; i < 3; ++i) {
        request.remotePath = QStringLiteral("many/file%1.bin").arg(i);
        request.resume = i == 2; // a size query on the same connection too
        const TransferResult result = client->upload(request, nullptr);
        QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
        // Only the first upload may open a connection; the other two have to find it still open.
        QCOMPARE(result.newConnection, i == 0);
        QVERIFY(client->isConnected());
    }
    QCOMPARE(logins(transport) - before, 1);

    // A server given again unchanged keeps the connection; a changed one logs in anew.
    client->setServer(server(transport));
    QVERIFY(client->isConnected());
    TransferServer other = server(transport);
    // A different timeout alone makes it another server: the settings are compared as a whole, not
    // just host and user.
    other.connectTimeoutMs = 9000;
    client->setServer(other);
    QVERIFY(!client->isConnected());
    QVERIFY(client->connect().newConnection);
    // QTRY_COMPARE asks again for some seconds, so a login that the server records a moment late
    // still counts.
    QTRY_COMPARE(logins(transport) - before, 2);
}

void TestTransferClient::abortedSftpUploadResumesExactly_data()
{
    QTest::addColumn<bool>("compressed");
    QTest::newRow("plain") << false;
    QTest::newRow("compressed") << true;
}

// SFTP uploads keep many write requests unanswered at once: what an aborted one counts
// has reached the server, what it leaves there is the file's beginning, and a resume
// completes it exactly, the pieces falling wherever they may.
void TestTransferClient::abortedSftpUploadResumesExactly()
{
    QFETCH(bool, compressed);
    SKIP_WITHOUT_SFTP(QStringLiteral("sftp"))
    const QByteArray data = TestBytes::content(24 * MiB + 12345);
    const QString path = local(QStringLiteral("large.bin"));
    QVERIFY(writeFile(path, data));
    TransferServer sftp = server(QStringLiteral("sftp"));
    sftp.compression = compressed;
    sftp.sendBufferBytes = 65535;
    auto client = createTransferClient();
    client->setServer(sftp);
    TransferRequest request;
    request.localPath = path;
    request.remotePath = QStringLiteral("aborted/") + (compressed ? "compressed.bin" : "plain.bin");
    // The abort is looked for at each beat. A short beat lets it take effect soon after 3 MiB,
    // well before the 24 MiB are through.
    request.heartbeatMs = 10;

    RecordingTransferCallback aborting;
    aborting.abortAtBytes(3 * MiB);
    const TransferResult aborted = client->upload(request, &aborting);
    QVERIFY2(aborted.outcome == TransferOutcome::Aborted,
             qPrintable(TransferResult::outcomeName(aborted.outcome) + QLatin1Char(' ') + aborted.error.toText()));
    // The upper bound shows that the abort came in mid-file; a finished upload would leave nothing
    // to resume and prove nothing.
    QVERIFY2(aborted.bytesTransferred >= 3 * MiB && aborted.bytesTransferred < data.size(),
             qPrintable(QString::number(aborted.bytesTransferred)));
    const QByteArray left = readFile(onServer(QStringLiteral("sftp"), request.remotePath));
    // Writes that were sent but not yet confirmed may have reached the file too, so the server can
    // hold more than was counted. Holding less would mean that unconfirmed bytes had been counted.
    QVERIFY2(left.size() >= aborted.bytesTransferred,
             qPrintable(QStringLiteral("%1 bytes on the server, %2 counted").arg(left.size()).arg(aborted.bytesTransferred)));
    // A gap from a write that never arrived would show here, and a resume judging by the size
    // alone would skip it.
    QVERIFY(left == data.left(left.size()));

    request.resume = true;
    RecordingTransferCallback resuming;
    const TransferResult resumed = client->upload(request, &resuming);
    QVERIFY2(resumed.succeeded(), qPrintable(resumed.error.toText()));
    // The resume starts from the size found on the server, not from the count of the aborted run,
    // so it may begin further on.
    QVERIFY2(resumed.offset >= aborted.bytesTransferred, qPrintable(QString::number(resumed.offset)));
    // The bytes skipped and the bytes sent have to add up to the file exactly, with no overlap and
    // no gap.
    QCOMPARE(resumed.offset + resumed.bytesTransferred, qint64(data.size()));
    QCOMPARE(resuming.lastPercent, 100);
    QVERIFY(readFile(onServer(QStringLiteral("sftp"), request.remotePath)) == data);
}

void TestTransferClient::downloadToFullDiskFails_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("bytes");
    for (const char *transport : {"ftp", "ftps", "sftp"}) {
        // Within the writer's first block (its failure shows at the end) and over several.
        QTest::addRow("%s small", transport) << QString::fromLatin1(transport) << 100000;
        QTest::addRow("%s large", transport) << QString::fromLatin1(transport) << int(3 * MiB);
    }
}

// The local file's writes fail (the writer's thread meets the full disk): the download
// fails with the reason in words, never passes as done.
void TestTransferClient::downloadToFullDiskFails()
{
    QFETCH(QString, transport);
    QFETCH(int, bytes);
    SKIP_WITHOUT_SFTP(transport)
    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        QSKIP("no /dev/full");
    auto client = createTransferClient();
    client->setServer(server(transport));
    TransferRequest request;
    request.remotePath = QStringLiteral("full/down-%1.bin").arg(bytes);
    // This device opens like a file, but each write to it fails for lack of space. The error
    // therefore arises while writing, not when the file is opened.
    request.localPath = QStringLiteral("/dev/full");
    const QByteArray data = m_data.left(bytes);
    placeOnServer(transport, request.remotePath, data);
    const TransferResult result = client->download(request, nullptr);
    // The fault is on the local side, so the outcome is Failed and not NoConnection, which would
    // put the blame on the server.
    QCOMPARE(result.outcome, TransferOutcome::Failed);
    QCOMPARE(result.error.code, TransferError::Code::LocalFileError);
    QVERIFY2(result.error.text.startsWith(QStringLiteral("No space left on the disk")), qPrintable(result.error.text));

    // The next download is whole.
    request.localPath = local(QStringLiteral("%1-after-full-%2.bin").arg(transport).arg(bytes));
    // The same client is used again, so an error kept from the failed write would show here.
    const TransferResult again = client->download(request, nullptr);
    QVERIFY2(again.succeeded(), qPrintable(again.error.toText()));
    QVERIFY(readFile(request.localPath) == data);
}

void TestTransferClient::unusableRequestsFail_data()
{
    addTransports();
}

void TestTransferClient::unusableRequestsFail()
{
    QFETCH(QString, transport);
    SKIP_WITHOUT_SFTP(transport)
    auto client = createTransferClient();
    client->setServer(server(transport));
    TransferRequest request;
    request.localPath = local(QStringLiteral("no-such-file.bin"));
    request.remotePath = QStringLiteral("missing/local.bin");
    const TransferResult result = client->upload(request, nullptr);
    QCOMPARE(result.outcome, TransferOutcome::Failed);
    QCOMPARE(result.error.code, TransferError::Code::LocalFileError);
    // Had the remote file been created before the local one was opened, an empty file would be
    // left on the server.
    QVERIFY(!QFile::exists(onServer(transport, request.remotePath)));

    // No remote name: refused, never sent to the login folder itself.
    for (const QString &remote : {QString(), QStringLiteral(""), QStringLiteral("folder/")}) {
        // The download below has this shared file as its target; being refused before anything is
        // written is what leaves it intact.
        request.localPath = local(QStringLiteral("three.bin"));
        request.remotePath = remote;
        for (const TransferResult &refused : {client->upload(request, nullptr),
                                              client->download(request, nullptr)}) {
            QCOMPARE(refused.outcome, TransferOutcome::Failed);
            // BadRequest tells an unusable request from a file that could not be read, which gave
            // LocalFileError above.
            QCOMPARE(refused.error.code, TransferError::Code::BadRequest);
        }
    }
}

QTEST_GUILESS_MAIN(TestTransferClient)
#include "tst_transferclient.moc"
