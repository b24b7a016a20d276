// The FTP client against proftpd with its defaults, as the farm's servers run: every
// FTPS data connection resumes the control connection's TLS session (none refused with
// 425); a refused STOR is reported with the server's own reply and the next attempt logs
// in afresh instead of reading a stale reply; failures that no retry mends are marked
// permanent, in words a user can read.

#include <QtTest>

#include "testcertificates.h"
#include "testproftpdserver.h"

#include "transfer/transferclient.h"

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A file that cannot be opened gives an empty array, so a comparison with m_data fails in that
// case too.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Uploads and downloads through the client against one proftpd that all tests share, then reads
// the server's commands, replies and TLS log next to the client's results. Nothing clears that log
// between tests, so login counts run on through the whole program. A test must therefore either be
// the first to log in or compare with a count it took beforehand.
class TestFtpProductionServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyTlsDataConnectionAccepted();
    void refusedStoreThenCleanLogin_data();
    void refusedStoreThenCleanLogin();
    void permanentFailures_data();
    void permanentFailures();
    void fullLocalDiskNamed();

private:
    QString local(const QString &name) const { return m_local.path() + QLatin1Char('/') + name; }
    TransferServer server(bool tls) const { return m_proftpd.transferServer(tls, m_certificates.caFile()); }

    TestCertificates m_certificates;
    TestProftpdServer m_proftpd;
    QTemporaryDir m_local;
    QByteArray m_data;
};

void TestFtpProductionServer::initTestCase()
{
    QString why;
    // A skip in initTestCase() skips all the tests, so a machine where proftpd cannot run reports
    // a skip with the reason, not failures.
    if (!TestProftpdServer::canRun(&why))
        QSKIP(qPrintable(why));
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    QVERIFY2(m_proftpd.start(&m_certificates), qPrintable(m_proftpd.errorString()));
    m_data = QByteArray(200000, 'p') + QByteArray(100000, 'q');
    QVERIFY(writeFile(local(QStringLiteral("data.bin")), m_data));
}

void TestFtpProductionServer::everyTlsDataConnectionAccepted()
{
    // One login, many data connections both ways (the upload's stored-size check and
    // resumed downloads included): each must resume the control connection's session.
    auto client = createTransferClient();
    client->setServer(server(true));
    const int files = 12;
    for (int i = 0; i < files; ++i) {
        TransferRequest up;
        up.localPath = local(QStringLiteral("data.bin"));
        up.remotePath = QStringLiteral("many/f%1.bin").arg(i);
        // Odd-numbered uploads ask for resume, so plain and resumed uploads alternate on the one
        // login.
        up.resume = i % 2 == 1;
        const TransferResult sent = client->upload(up, nullptr);
        QVERIFY2(sent.succeeded(), qPrintable(sent.error.toText()));
    }
    for (int i = 0; i < files; ++i) {
        TransferRequest down;
        down.localPath = local(QStringLiteral("back/f%1.bin").arg(i));
        down.remotePath = QStringLiteral("many/f%1.bin").arg(i);
        // Here the even numbers resume, so a file uploaded plainly comes back resumed and the
        // other way round.
        down.resume = i % 2 == 0;
        QDir().mkpath(local(QStringLiteral("back")));
        // Plants a beginning of 1000 * i bytes: for f0 an empty file, for f10 the first 10000,
        // which leaves 290000 to fetch.
        if (down.resume)
            QVERIFY(writeFile(down.localPath, m_data.left(1000 * i)));
        const TransferResult got = client->download(down, nullptr);
        QVERIFY2(got.succeeded(), qPrintable(got.error.toText()));
        QCOMPARE(readFile(down.localPath), m_data);
    }
    // Counts the logins of the whole log, so this test has to stay the first that logs in. Qt Test
    // runs the slots in the order of their declaration.
    QCOMPARE(m_proftpd.commands(QStringLiteral("USER")).size(), 1);
    QVERIFY2(m_proftpd.replies(QStringLiteral("425")).isEmpty(),
             qPrintable(m_proftpd.replies(QStringLiteral("425")).join(QLatin1Char('\n'))));
    QVERIFY2(!m_proftpd.tlsLog().contains(QStringLiteral("did not reuse")), qPrintable(m_proftpd.tlsLog()));
}

void TestFtpProductionServer::refusedStoreThenCleanLogin_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("ftp") << false;
    QTest::newRow("ftps") << true;
}

void TestFtpProductionServer::refusedStoreThenCleanLogin()
{
    QFETCH(bool, tls);
    auto client = createTransferClient();
    client->setServer(server(tls));
    TransferRequest refused;
    refused.localPath = local(QStringLiteral("data.bin"));
    refused.remotePath = QStringLiteral("readonly/data.bin");
    TransferRequest allowed = refused;
    // The flag becomes 0 or 1, so the rows write open/data-0.bin and open/data-1.bin.
    allowed.remotePath = QStringLiteral("open/data-%1.bin").arg(tls);

    // Repeated to show that the client recovers after every refusal, also when it comes on a login
    // that has already stored a file.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int logins = m_proftpd.commands(QStringLiteral("USER")).size();
        const TransferResult failed = client->upload(refused, nullptr);
        QVERIFY2(failed.outcome == TransferOutcome::Failed, qPrintable(failed.error.toText()));
        QCOMPARE(failed.error.code, TransferError::Code::RemoteRefused);
        QCOMPARE(failed.error.serverReply, 550);
        // The server's reply, not what libcurl made of the replies after it.
        QVERIFY2(failed.error.text.startsWith(QStringLiteral("The server refused to store the file: 550 ")),
                 qPrintable(failed.error.text));
        QVERIFY2(!failed.error.text.contains(QStringLiteral("PASV")), qPrintable(failed.error.text));
        // A refused store stays open to a retry, unlike the refused login in permanentFailures().
        QVERIFY(!failed.error.isPermanent());
        // The client gives up the login by itself after the refusal, which is why the next upload
        // has to report a new connection.
        QVERIFY(!client->isConnected());
        // The next attempt logs in afresh and goes through.
        const TransferResult sent = client->upload(allowed, nullptr);
        QVERIFY2(sent.succeeded(), qPrintable(sent.error.toText()));
        QVERIFY(sent.newConnection);
        // In the first round the refused upload logs in and the allowed one logs in again, which
        // makes two. Later the refused upload uses the login left by the round before, so only the
        // allowed one adds a login.
        QCOMPARE(m_proftpd.commands(QStringLiteral("USER")).size(), logins + (attempt == 0 ? 2 : 1));
        QCOMPARE(readFile(m_proftpd.filePath(allowed.remotePath)), m_data);
    }
}

void TestFtpProductionServer::permanentFailures_data()
{
    QTest::addColumn<QString>("fault");
    // The code travels as an int, so the enum need not be declared as a metatype for the data
    // table.
    QTest::addColumn<int>("code");
    // The beginning of the error text. The login row stops after "530 " because the server's own
    // wording follows.
    QTest::addColumn<QString>("words");
    QTest::newRow("login refused") << "password" << int(TransferError::Code::LoginFailed)
                                   << "The server refused the login: 530 ";
    QTest::newRow("local file gone") << "local" << int(TransferError::Code::LocalFileError) << "cannot read ";
    QTest::newRow("proxy method") << "proxy" << int(TransferError::Code::ProxyUnsupported)
                                  << "The FTP proxy method 1 (\"SITE site\") cannot be spoken";
}

void TestFtpProductionServer::permanentFailures()
{
    QFETCH(QString, fault);
    QFETCH(int, code);
    QFETCH(QString, words);
    TransferServer target = server(true);
    TransferRequest request;
    request.localPath = local(QStringLiteral("data.bin"));
    request.remotePath = QStringLiteral("permanent/data.bin");
    if (fault == QLatin1String("password")) {
        target.password = QStringLiteral("not-the-Password-7");
    } else if (fault == QLatin1String("local")) {
        request.localPath = local(QStringLiteral("gone.bin"));
    } else {
        // The proxy address is the running proftpd, so the refusal comes from the method and not
        // from an unreachable host.
        target.proxy.kind = TransferProxy::Kind::FtpGateway;
        target.proxy.ftpMethod = 1;
        target.proxy.host = m_proftpd.host();
        target.proxy.port = m_proftpd.port();
    }
    auto client = createTransferClient();
    client->setServer(target);
    const TransferResult failed = client->upload(request, nullptr);
    QVERIFY(!failed.succeeded());
    QCOMPARE(int(failed.error.code), code);
    QVERIFY2(failed.error.text.startsWith(words), qPrintable(failed.error.text));
    QVERIFY(failed.error.isPermanent());
    // Tells most in the password row, where this text really was sent to the server; the error may
    // quote the reply but not the password.
    QVERIFY(!failed.error.toText().contains(QStringLiteral("not-the-Password-7")));
}

void TestFtpProductionServer::fullLocalDiskNamed()
{
    // /dev/full answers every write with ENOSPC: the error says so in plain words, and
    // a disk the user clears mends it, so it is no permanent failure.
    QVERIFY(writeFile(m_proftpd.filePath(QStringLiteral("frames/f.exr")), m_data));
    auto client = createTransferClient();
    client->setServer(server(true));
    TransferRequest request;
    request.localPath = QStringLiteral("/dev/full");
    request.remotePath = QStringLiteral("frames/f.exr");
    const TransferResult failed = client->download(request, nullptr);
    QCOMPARE(failed.outcome, TransferOutcome::Failed);
    QCOMPARE(failed.error.code, TransferError::Code::LocalFileError);
    QVERIFY2(failed.error.text.startsWith(QStringLiteral("No space left on the disk: cannot write /dev/full")),
             qPrintable(failed.error.text));
    QVERIFY(!failed.error.isPermanent());
}

QTEST_GUILESS_MAIN(TestFtpProductionServer)
#include "tst_ftpproductionserver.moc"
