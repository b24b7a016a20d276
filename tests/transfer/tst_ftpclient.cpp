// What the FTP client says to the server, read from pyftpdlib's command log: explicit
// TLS, passive data, CCC when asked, SIZE before a resumed upload and APPE for it, REST
// for a resumed download, a fresh login when the encryption setting changes, no success
// for an upload the server holds short after its 226 (the SIZE right after it, no REST),
// the 226 standing when that SIZE goes unanswered; and which servers it refuses
// (unknown CA, FTP gateway proxies).

#include <QtTest>

#include "recordingtransfercallback.h"
#include "testcertificates.h"
#include "testftpgateway.h"
#include "testftpserver.h"

#include "transfer/transferclient.h"

#include <QTcpServer>

namespace {

// Makes missing parent folders, replaces an existing file, and returns true only when write() took
// every byte. The file is closed on return, so the path can go straight to a client. Tests also
// use it to plant files in the server's folder without going through FTP.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace

// Runs clients from createTransferClient() against one local server and judges them by its command
// log, the files it stored and the TransferResult. The server, the certificates and data.bin are
// shared by all tests, but each test makes its own client and so starts without a login. Stored
// files are not removed between tests, so each test keeps to its own remote folder. A fault or
// limit set on the server outlives the test unless the test takes it back.
class TestFtpClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void explicitTlsAndPassiveData();
    void clearCommandChannelWhenAsked_data();
    void clearCommandChannelWhenAsked();
    void resumedUploadAsksSizeThenAppends();
    void shortStoredCopyIsNoSuccess_data();
    void shortStoredCopyIsNoSuccess();
    void sizeAskedRightAfterTheEnd_data();
    void sizeAskedRightAfterTheEnd();
    void unansweredSizeLeavesTheEndStanding_data();
    void unansweredSizeLeavesTheEndStanding();
    void resumedDownloadRestarts();
    void encryptionSwitchLogsInAnew();
    void certificateMustBeTrusted_data();
    void certificateMustBeTrusted();
    void ftpGatewayProxyRefused_data();
    void ftpGatewayProxyRefused();
    void ftpGatewayLoginSpoken_data();
    void ftpGatewayLoginSpoken();
    void abortWhileTheServerIsSilent();

private:
    QString local(const QString &name) const { return m_local.path() + QLatin1Char('/') + name; }
    // Returned by value: a test can change the CA file, the proxy or the port in its copy without
    // touching the other tests.
    TransferServer tls() const { return m_ftp.transferServer(true, m_certificates.caFile()); }

    TestCertificates m_certificates;
    // Gets a CA only, no server certificate. The server starts with m_certificates, so this CA
    // vouches for nothing the server presents.
    TestCertificates m_otherCa;
    TestFtpServer m_ftp;
    QTemporaryDir m_local;
    QByteArray m_data;
};

// The certificates have to exist before the server starts, because start() takes them. When a
// check fails here, Qt Test runs none of the test functions.
void TestFtpClient::initTestCase()
{
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    QVERIFY2(m_otherCa.makeCa(QStringLiteral("Unknown CA")), qPrintable(m_otherCa.errorString()));
    QVERIFY2(m_ftp.start(&m_certificates), qPrintable(m_ftp.errorString()));
    // Two unlike halves, 600000 bytes in all: a copy continued at the wrong offset differs in
    // length or in the place where 'x' turns into 'y'.
    m_data = QByteArray(300000, 'x') + QByteArray(300000, 'y');
    QVERIFY(writeFile(local(QStringLiteral("data.bin")), m_data));
}

// Qt Test calls this before each test function and again before each data row, so a count such as
// "one USER" covers a single row and does not depend on the order of the tests.
void TestFtpClient::init()
{
    m_ftp.clearCommands();
}

void TestFtpClient::explicitTlsAndPassiveData()
{
    auto client = createTransferClient();
    client->setServer(tls());
    TransferRequest request;
    request.localPath = local(QStringLiteral("data.bin"));
    request.remotePath = QStringLiteral("tls/data.bin");
    // No connect() comes first: upload() opens the connection and logs in by itself.
    const TransferResult result = client->upload(request, nullptr);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));

    const QStringList commands = m_ftp.commands();
    // AUTH TLS before the login, the data channel protected, passive, binary.
    QVERIFY(commands.indexOf(QStringLiteral("AUTH TLS")) >= 0);
    // indexOf() gives -1 for a missing entry, which would pass this less-than, hence the check
    // above that AUTH TLS is there at all. The pattern ends in .* because it has to match the
    // whole entry, user name included.
    QVERIFY(commands.indexOf(QStringLiteral("AUTH TLS")) < commands.indexOf(QRegularExpression("USER .*")));
    QVERIFY(commands.contains(QStringLiteral("PBSZ 0")));
    QVERIFY(commands.contains(QStringLiteral("PROT P")));
    QVERIFY(commands.contains(QStringLiteral("TYPE I")));
    // Either passive command will do, the extended EPSV or the older PASV. PORT and EPRT are their
    // active counterparts, where the server would connect back to the client, and must not appear.
    QVERIFY(!m_ftp.commands(QStringLiteral("EPSV")).isEmpty() || !m_ftp.commands(QStringLiteral("PASV")).isEmpty());
    QVERIFY(m_ftp.commands(QStringLiteral("PORT")).isEmpty());
    QVERIFY(m_ftp.commands(QStringLiteral("EPRT")).isEmpty());
    QVERIFY(m_ftp.commands(QStringLiteral("CCC")).isEmpty());
    // The folder is missing from the argument because the client changes into tls/ first and then
    // names only the file. The log masks the password, so PASS is looked up with asterisks.
    QVERIFY(commands.contains(QStringLiteral("STOR data.bin")));
    QVERIFY(commands.contains(QStringLiteral("PASS ***")));

    // Without TLS nothing of it.
    m_ftp.clearCommands();
    // The same client gets a server without TLS, so this upload needs a second, plain login. The
    // log was cleared just before; otherwise the AUTH and PROT of the first login would still be
    // found.
    client->setServer(m_ftp.transferServer(false));
    QVERIFY(client->upload(request, nullptr).succeeded());
    QVERIFY(m_ftp.commands(QStringLiteral("AUTH")).isEmpty());
    QVERIFY(m_ftp.commands(QStringLiteral("PROT")).isEmpty());
}

void TestFtpClient::clearCommandChannelWhenAsked_data()
{
    QTest::addColumn<bool>("ccc");
    QTest::newRow("asked") << true;
    QTest::newRow("not asked") << false;
}

void TestFtpClient::clearCommandChannelWhenAsked()
{
    QFETCH(bool, ccc);
    TransferServer server = tls();
    server.clearCommandChannel = ccc;
    auto client = createTransferClient();
    client->setServer(server);
    const TransferResult result = client->connect();

    const QStringList commands = m_ftp.commands();
    // The row without CCC ends here; what follows holds only for the row that asked for it.
    if (!ccc) {
        QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
        QVERIFY(m_ftp.commands(QStringLiteral("CCC")).isEmpty());
        return;
    }
    // CCC goes out after the login and the data protection. This server knows no CCC
    // and refuses it: the control channel then simply stays encrypted.
    QCOMPARE(m_ftp.commands(QStringLiteral("CCC")).size(), 1);
    QVERIFY(commands.indexOf(QStringLiteral("CCC")) > commands.indexOf(QStringLiteral("PASS ***")));
    QVERIFY(commands.indexOf(QStringLiteral("CCC")) > commands.indexOf(QStringLiteral("PROT P")));
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    TransferRequest request;
    request.localPath = local(QStringLiteral("data.bin"));
    request.remotePath = QStringLiteral("ccc/data.bin");
    // The upload runs on the login whose CCC was refused. The count staying at 1 shows that the
    // client neither asked again for the transfer nor logged in a second time.
    QVERIFY(client->upload(request, nullptr).succeeded());
    QCOMPARE(m_ftp.commands(QStringLiteral("CCC")).size(), 1); // once per login
}

void TestFtpClient::resumedUploadAsksSizeThenAppends()
{
    auto client = createTransferClient();
    client->setServer(tls());
    // Plants the first 100000 bytes on the server, as an interrupted upload would leave them.
    QVERIFY(writeFile(m_ftp.filePath(QStringLiteral("resume/data.bin")), m_data.left(100000)));
    TransferRequest request;
    request.localPath = local(QStringLiteral("data.bin"));
    request.remotePath = QStringLiteral("resume/data.bin");
    request.resume = true;
    const TransferResult result = client->upload(request, nullptr);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    // SIZE answers 100000, so the upload skips that much of the local file and appends the other
    // 500000 bytes.
    QCOMPARE(result.offset, 100000);

    const QStringList commands = m_ftp.commands();
    const int size = commands.indexOf(QStringLiteral("SIZE data.bin"));
    const int append = commands.indexOf(QStringLiteral("APPE data.bin"));
    QVERIFY(size >= 0);
    // Also fails when APPE is missing: append is then -1, which is not above a size position of 0
    // or more.
    QVERIFY(append > size);
    QVERIFY(m_ftp.commands(QStringLiteral("STOR")).isEmpty());
    // Catches a restart at a negative offset; an append needs no REST, because APPE itself puts
    // the data at the end.
    QVERIFY(commands.filter(QRegularExpression("^REST -")).isEmpty());

    // Unknown on the server (no such file): a plain STOR from byte 0, no REST at all.
    m_ftp.clearCommands();
    request.remotePath = QStringLiteral("resume/new.bin");
    QVERIFY(client->upload(request, nullptr).succeeded());
    QVERIFY(m_ftp.commands().contains(QStringLiteral("STOR new.bin")));
    QVERIFY(m_ftp.commands(QStringLiteral("APPE")).isEmpty());
    QVERIFY(m_ftp.commands().filter(QRegularExpression("^REST [1-9-]")).isEmpty());
}

void TestFtpClient::shortStoredCopyIsNoSuccess_data()
{
    QTest::addColumn<bool>("explicitTls");
    QTest::addColumn<bool>("resume");
    // How many bytes of this one store the server keeps, not counting what the file held before.
    QTest::addColumn<qint64>("kept");
    QTest::newRow("FTPS STOR") << true << false << qint64(114688);
    QTest::newRow("FTPS APPE") << true << true << qint64(250000);
    QTest::newRow("FTP STOR") << false << false << qint64(1);
    QTest::newRow("FTPS nothing kept") << true << false << qint64(0);
}

void TestFtpClient::shortStoredCopyIsNoSuccess()
{
    // The server answers 226 but keeps only part of the data (as pyftpdlib does when the
    // client's data connection ends in a reset): the upload is not done, and the next
    // resumed run continues the server's copy.
    QFETCH(bool, explicitTls);
    QFETCH(bool, resume);
    QFETCH(qint64, kept);
    // The row's name becomes the file name with blanks turned into underscores, such as
    // short/FTPS_STOR.bin, so no row meets another row's file.
    const QString remote = QStringLiteral("short/%1.bin").arg(QTest::currentDataTag()).replace(' ', '_');
    QFile::remove(m_ftp.filePath(remote));
    // Bytes on the server before the cut upload: 100000 in the resume row, else 0, as the file was
    // just removed.
    qint64 already = 0;
    if (resume) {
        already = 100000;
        QVERIFY(writeFile(m_ftp.filePath(remote), m_data.left(int(already))));
    }
    auto client = createTransferClient();
    client->setServer(m_ftp.transferServer(explicitTls, m_certificates.caFile()));
    TransferRequest request;
    request.localPath = local(QStringLiteral("data.bin"));
    request.remotePath = remote;
    request.createRemoteDirectories = true;
    request.resume = resume;
    RecordingTransferCallback callback;
    m_ftp.setStoreLimit(kept);
    const TransferResult cut = client->upload(request, &callback);
    // Lifted before the first check, because a failing QCOMPARE leaves the function at once and
    // the limit would then cut the uploads of later tests too. The second upload below also needs
    // it gone.
    m_ftp.setStoreLimit(-1);
    const qint64 onServer = QFileInfo(m_ftp.filePath(remote)).size();
    // In the APPE row 100000 bytes were there and 250000 were kept, so the file holds 350000 and
    // the error text below must contain "350000 of 600000".
    QCOMPARE(onServer, already + kept);
    QCOMPARE(cut.outcome, TransferOutcome::Failed);
    QCOMPARE(cut.error.code, TransferError::Code::ConnectionLost);
    QVERIFY2(cut.error.text.contains(QStringLiteral("%1 of %2").arg(onServer).arg(m_data.size())),
             qPrintable(cut.error.text));
    QCOMPARE(cut.error.path, remote);
    // The end must not be reported for a cut upload. The same callback serves the second upload,
    // so the 1 expected there counts that one alone.
    QCOMPARE(callback.ends, 0);
    QVERIFY(client->isConnected()); // the login itself is fine

    // Resume is now on in every row, also in those that began with a plain STOR. The client has to
    // start from what the server really holds: after "FTPS STOR" it goes on at 114688 and sends
    // the remaining 485312 bytes, after "nothing kept" it starts at 0.
    request.resume = true;
    const TransferResult mended = client->upload(request, &callback);
    QVERIFY2(mended.succeeded(), qPrintable(mended.error.toText()));
    QCOMPARE(mended.offset, onServer);
    QCOMPARE(callback.ends, 1);
    QFile copy(m_ftp.filePath(remote));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // Compares the contents, since a copy joined at the wrong place could still have the right
    // length.
    QVERIFY(copy.readAll() == m_data);
}

void TestFtpClient::sizeAskedRightAfterTheEnd_data()
{
    QTest::addColumn<bool>("explicitTls");
    QTest::newRow("FTP") << false;
    QTest::newRow("FTPS") << true;
}

void TestFtpClient::sizeAskedRightAfterTheEnd()
{
    // Each file's check is the command right after its STOR, on the same login, in the
    // file's folder, and nothing else comes between files: no REST, no second login.
    QFETCH(bool, explicitTls);
    auto client = createTransferClient();
    client->setServer(m_ftp.transferServer(explicitTls, m_certificates.caFile()));
    TransferRequest request;
    request.localPath = local(QStringLiteral("data.bin"));
    request.createRemoteDirectories = true;
    // The second path has blanks in both folder and file name and lies in another folder than the
    // first, so the client has to change folder on the same login and keep the blanks intact in
    // STOR and SIZE.
    for (const QString &remote : {QStringLiteral("seq/first.bin"), QStringLiteral("seq/a b/second one.bin")}) {
        request.remotePath = remote;
        const TransferResult result = client->upload(request, nullptr);
        QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
        QCOMPARE(QFileInfo(m_ftp.filePath(remote)).size(), qint64(m_data.size()));
    }
    const QStringList commands = m_ftp.commands();
    for (const QString &name : {QStringLiteral("first.bin"), QStringLiteral("second one.bin")}) {
        const int stored = commands.indexOf(QStringLiteral("STOR ") + name);
        QVERIFY2(stored >= 0, qPrintable(commands.join(QLatin1Char('|'))));
        // value() gives an empty string past the end of the list, so a STOR that is the last
        // command fails the comparison instead of reading out of range.
        QCOMPARE(commands.value(stored + 1), QStringLiteral("SIZE ") + name);
    }
    QVERIFY2(m_ftp.commands(QStringLiteral("REST")).isEmpty(), qPrintable(commands.join(QLatin1Char('|'))));
    QCOMPARE(m_ftp.commands(QStringLiteral("USER")).size(), 1);
    // One SIZE for each file: resume is not set, so none is sent before the STOR and both are
    // checks after it.
    QCOMPARE(m_ftp.commands(QStringLiteral("SIZE")).size(), 2);
}

void TestFtpClient::unansweredSizeLeavesTheEndStanding_data()
{
    QTest::addColumn<QString>("fault");
    // Whether the login outlives the fault: a 502 leaves the control connection open, a close ends
    // it.
    QTest::addColumn<bool>("sameLogin");
    QTest::newRow("SIZE refused") << QStringLiteral("502") << true;
    QTest::newRow("connection closed at SIZE") << QStringLiteral("close") << false;
}

void TestFtpClient::unansweredSizeLeavesTheEndStanding()
{
    // A server that cannot say the size after its 226, by a refusal or by closing the
    // connection: the 226 stands (no failure, no retry of a stored file), and a closed
    // connection is replaced by a fresh login for the next file.
    QFETCH(QString, fault);
    QFETCH(bool, sameLogin);
    auto client = createTransferClient();
    client->setServer(m_ftp.transferServer(true, m_certificates.caFile()));
    TransferRequest request;
    request.localPath = local(QStringLiteral("data.bin"));
    // The fault's text is also the file name, which keeps the files of the two rows apart.
    request.remotePath = QStringLiteral("unanswered/%1.bin").arg(fault);
    request.createRemoteDirectories = true;
    RecordingTransferCallback callback;
    // Only SIZE is disturbed, so login, folders and STOR run as usual and the fault strikes after
    // the 226.
    m_ftp.setCommandFault(QStringLiteral("SIZE"), fault);
    const TransferResult result = client->upload(request, &callback);
    // Taken back before the first check, because a failing check returns at once and the fault
    // would stay on for the later tests. The next upload below also needs its SIZE answered.
    m_ftp.setCommandFault(QString(), QString());
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    // The full 600000 bytes are reported although no size could confirm them; the file on the
    // server is measured directly below.
    QCOMPARE(result.bytesTransferred, qint64(m_data.size()));
    QCOMPARE(callback.ends, 1);
    QCOMPARE(QFileInfo(m_ftp.filePath(request.remotePath)).size(), qint64(m_data.size()));
    // The client must already know that its connection is gone when upload() returns, not find out
    // only at the next transfer.
    QCOMPARE(client->isConnected(), sameLogin);

    request.remotePath = QStringLiteral("unanswered/%1-next.bin").arg(fault);
    const TransferResult next = client->upload(request, &callback);
    QVERIFY2(next.succeeded(), qPrintable(next.error.toText()));
    QCOMPARE(next.newConnection, !sameLogin);
    // The log still holds the first login: after the 502 the second upload reuses it and the count
    // stays 1, after the close a new one makes it 2.
    QCOMPARE(m_ftp.commands(QStringLiteral("USER")).size(), sameLogin ? 1 : 2);
}

void TestFtpClient::resumedDownloadRestarts()
{
    auto client = createTransferClient();
    client->setServer(tls());
    QVERIFY(writeFile(m_ftp.filePath(QStringLiteral("out/frame.exr")), m_data));
    const QString target = local(QStringLiteral("frame.exr"));
    // The local file already holds the first 250000 bytes, as after a broken download.
    QVERIFY(writeFile(target, m_data.left(250000)));
    TransferRequest request;
    request.localPath = target;
    request.remotePath = QStringLiteral("out/frame.exr");
    request.resume = true;
    const TransferResult result = client->download(request, nullptr);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    // The restart offset is the size of the local file, so the server sends only the last 350000
    // bytes. The comparison below shows that they were added behind the old part and did not
    // replace it.
    QVERIFY(m_ftp.commands().contains(QStringLiteral("REST 250000")));
    QVERIFY(m_ftp.commands().contains(QStringLiteral("RETR frame.exr")));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == m_data);
}

void TestFtpClient::encryptionSwitchLogsInAnew()
{
    auto client = createTransferClient();
    client->setServer(m_ftp.transferServer(false));
    QVERIFY(client->connect().succeeded());
    client->setServer(tls());
    // setServer() alone drops the plain login, before connect() is called, so no transfer can go
    // on unencrypted after the switch.
    QVERIFY(!client->isConnected());
    const TransferResult result = client->connect();
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    QVERIFY(result.newConnection);
    const QStringList commands = m_ftp.commands();
    QCOMPARE(m_ftp.commands(QStringLiteral("USER")).size(), 2);
    // The second login is the encrypted one.
    QVERIFY(commands.indexOf(QStringLiteral("AUTH TLS")) > commands.indexOf(QRegularExpression("USER .*")));
    QCOMPARE(m_ftp.commands(QStringLiteral("QUIT")).size(), 1); // the plain one was closed
}

void TestFtpClient::certificateMustBeTrusted_data()
{
    // Only picks one of the two cases below; the text is never used as a path.
    QTest::addColumn<QString>("ca");
    QTest::newRow("another CA") << QStringLiteral("other");
    QTest::newRow("system store only") << QString();
}

void TestFtpClient::certificateMustBeTrusted()
{
    QFETCH(QString, ca);
    TransferServer server = tls();
    server.caCertificatesFile = ca.isEmpty() ? QString() : m_otherCa.caFile();
    auto client = createTransferClient();
    client->setServer(server);
    const TransferResult result = client->connect();
    // NoConnection, not Failed: the run ends at the certificate, before there is a login on which
    // a transfer could fail.
    QCOMPARE(result.outcome, TransferOutcome::NoConnection);
    QCOMPARE(result.error.code, TransferError::Code::CertificateRejected);
    QVERIFY(m_ftp.commands(QStringLiteral("USER")).isEmpty()); // no login over it

    // A CA file that cannot be read is an error, not a silent fall-back.
    server.caCertificatesFile = local(QStringLiteral("no-such-ca.pem"));
    client->setServer(server);
    QCOMPARE(client->connect().error.code, TransferError::Code::BadRequest);
}

void TestFtpClient::ftpGatewayProxyRefused_data()
{
    QTest::addColumn<int>("method");
    // Not just a label: the error message must contain this text, so it has to match the client's
    // own wording for the method.
    QTest::addColumn<QString>("name");
    // The methods that need commands between two logins; the others are spoken.
    QTest::newRow("SITE site") << 1 << "SITE site";
    QTest::newRow("USER with login") << 3 << "USER with login";
    QTest::newRow("OPEN site") << 5 << "OPEN site";
    // A method number the client does not know must be refused as well, not treated as one of the
    // others.
    QTest::newRow("unknown") << 9 << "unknown";
}

void TestFtpClient::ftpGatewayProxyRefused()
{
    QFETCH(int, method);
    QFETCH(QString, name);
    TransferServer server = tls();
    server.proxy.kind = TransferProxy::Kind::FtpGateway;
    server.proxy.ftpMethod = method;
    server.proxy.host = QStringLiteral("127.0.0.1");
    // Proxy and server are the same test server here, so whether the client went through the proxy
    // or past it, commands would show in the log. That is why the empty log at the end proves that
    // neither was tried.
    server.proxy.port = m_ftp.port();
    server.proxy.user = QStringLiteral("proxyuser");
    server.proxy.password = QStringLiteral("proxy-Secret");
    auto client = createTransferClient();
    client->setServer(server);
    TransferRequest request;
    request.localPath = local(QStringLiteral("data.bin"));
    request.remotePath = QStringLiteral("proxy/data.bin");
    // The elements run in order on one client: connect() first, then upload(), which has to meet
    // the same refusal instead of connecting on its own.
    for (const TransferResult &result : {client->connect(), client->upload(request, nullptr)}) {
        QCOMPARE(result.outcome, TransferOutcome::NoConnection);
        QCOMPARE(result.error.code, TransferError::Code::ProxyUnsupported);
        QVERIFY(result.error.text.contains(name));
        QVERIFY(result.error.text.contains(QStringLiteral("cannot be spoken")));
        QVERIFY(result.error.isPermanent()); // retrying cannot mend it
        // The message names the method but must not give away the proxy password.
        QVERIFY(!result.error.toText().contains(server.proxy.password));
    }
    QVERIFY(m_ftp.commands().isEmpty()); // not silently sent straight to the server
}

void TestFtpClient::ftpGatewayLoginSpoken_data()
{
    QTest::addColumn<int>("method");
    // True for the method that also sends ACCT; it decides what the gateway is started with and
    // whether ACCT must show in its log.
    QTest::addColumn<bool>("account");
    QTest::newRow("General") << 0 << false;
    QTest::newRow("USER user @ site") << 2 << false;
    QTest::newRow("USER/PASS/ACCT") << 4 << true;
}

void TestFtpClient::ftpGatewayLoginSpoken()
{
    // Through a gateway that reaches the file server by "USER user@host:port" (and an
    // account, for the method that sends one): uploads and downloads arrive whole.
    QFETCH(int, method);
    QFETCH(bool, account);
    TestFtpGateway gateway;
    const QString proxyPassword = QStringLiteral("gate-Secret-4");
    // Only the account row hands the gateway a password to start with.
    QVERIFY2(gateway.start(account ? proxyPassword : QString()), qPrintable(gateway.errorString()));
    TransferServer server = m_ftp.transferServer(false);
    server.proxy.kind = TransferProxy::Kind::FtpGateway;
    server.proxy.ftpMethod = method;
    server.proxy.host = QStringLiteral("127.0.0.1");
    server.proxy.port = gateway.port();
    server.proxy.user = QStringLiteral("gate-user");
    server.proxy.password = proxyPassword;
    auto client = createTransferClient();
    client->setServer(server);

    TransferRequest up;
    up.localPath = local(QStringLiteral("data.bin"));
    // The method number is in the name because resume is on: a file left by another row would be
    // continued, not written afresh.
    up.remotePath = QStringLiteral("gateway/m%1.bin").arg(method);
    up.resume = true;
    const TransferResult sent = client->upload(up, nullptr);
    QVERIFY2(sent.succeeded(), qPrintable(sent.error.toText()));
    QFile stored(m_ftp.filePath(up.remotePath));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QVERIFY(stored.readAll() == m_data);

    TransferRequest down;
    down.localPath = local(QStringLiteral("gateway-m%1.bin").arg(method));
    down.remotePath = up.remotePath;
    // The download goes through the same client, so it reuses the upload's login; the count of
    // USER lines below relies on that.
    const TransferResult got = client->download(down, nullptr);
    QVERIFY2(got.succeeded(), qPrintable(got.error.toText()));
    QFile fetched(down.localPath);
    QVERIFY(fetched.open(QIODevice::ReadOnly));
    QVERIFY(fetched.readAll() == m_data);

    const QStringList lines = gateway.loginLines();
    // The login names the file server's user and address, not the gateway's own user, so the
    // gateway can tell where to connect.
    QCOMPARE(lines.value(0), QStringLiteral("USER %1@127.0.0.1:%2").arg(m_ftp.user()).arg(m_ftp.port()));
    // Checks both ways: ACCT must be there in the account row and must be absent in the others.
    QCOMPARE(lines.contains(QStringLiteral("ACCT ***")), account);
    QCOMPARE(lines.filter(QStringLiteral("USER ")).size(), 1); // one login for both
    QVERIFY(!sent.error.toText().contains(proxyPassword) && !got.error.toText().contains(proxyPassword));
}

void TestFtpClient::abortWhileTheServerIsSilent()
{
    // A server that takes the connection and never greets: no byte moves at all.
    QTcpServer silent;
    // Port 0 lets the system choose a free port; serverPort() then tells which one it was.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    TransferServer server = tls();
    // Only the port changes; the rest of the settings still describe the real test server.
    server.port = silent.serverPort();
    auto client = createTransferClient();
    client->setServer(server);
    RecordingTransferCallback callback;
    // The client learns of the abort only by asking the callback, so it has to keep asking while
    // it waits for the greeting.
    callback.abortAfterMs(600);
    const TransferResult result = client->connect(&callback);
    QCOMPARE(result.outcome, TransferOutcome::Aborted);
    // At least three questions in about 600 ms show that the client asks repeatedly during the
    // silence, not just once at the start.
    QVERIFY2(callback.abortCheckTimes.size() >= 3, qPrintable(QString::number(callback.abortCheckTimes.size())));
    // connect() must return within two seconds of the abort: if that came at 600 ms, it has to be
    // back before 2600 ms and not sit out a longer connection timeout.
    QVERIFY(callback.elapsedMs() - callback.abortedAtMs < 2000);
}

// Runs with a QCoreApplication, so no display is needed. The .moc include below belongs to it: a
// class with Q_OBJECT in a .cpp file needs its generated code in the same file.
QTEST_GUILESS_MAIN(TestFtpClient)
#include "tst_ftpclient.moc"
