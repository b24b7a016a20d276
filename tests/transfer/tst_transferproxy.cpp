// The proxies libcurl speaks, for every transport: an HTTP CONNECT tunnel with a proxy
// login carries FTP (control and data), FTPS and SFTP; a refused proxy login is "no
// connection" and its password appears nowhere.

#include <QtTest>

#include "testcertificates.h"
#include "testconnectproxy.h"
#include "testftpserver.h"
#include "testsftpserver.h"

#include "transfer/transferclient.h"

// Uploads through a local HTTP proxy to local FTP and SFTP servers, once per transport. The
// servers, the proxy and the temporary folder are started or filled once in initTestCase() and
// shared by all rows, so a test has to separate its own proxy requests and FTP commands from those
// of earlier rows.
class TestTransferProxy : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void throughHttpProxy_data();
    void throughHttpProxy();
    void proxyLoginRefused_data();
    void proxyLoginRefused();

private:
    // Builds the settings for one transport with the proxy filled in. The proxy password is a
    // parameter so that the same settings serve both the accepted and the refused login.
    TransferServer server(const QString &transport, const QString &proxyPassword);
    int serverPort(const QString &transport) const;

    TestCertificates m_certificates;
    TestFtpServer m_ftp;
    TestSftpServer m_sftp;
    TestConnectProxy m_proxy;
    // False when the SFTP server cannot run on this machine; the sftp rows are then skipped with
    // m_sftpWhy as the reason, while the ftp and ftps rows still run.
    bool m_sftpRuns = false;
    QString m_sftpWhy;
    QTemporaryDir m_local;
};

void TestTransferProxy::initTestCase()
{
    // The certificates come first because the FTP server is started with them. A failed check here
    // ends the set-up, and QtTest then runs none of the tests.
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    QVERIFY2(m_ftp.start(&m_certificates), qPrintable(m_ftp.errorString()));
    QVERIFY2(m_proxy.start(QStringLiteral("proxyuser")), qPrintable(m_proxy.errorString()));
    m_sftpRuns = TestSftpServer::canRun(&m_sftpWhy);
    if (m_sftpRuns)
        QVERIFY2(m_sftp.start(), qPrintable(m_sftp.errorString()));
    QFile file(m_local.path() + QStringLiteral("/data.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The size, 400000 bytes, is what throughHttpProxy() expects of the file that arrives. The
    // QFile is closed, and so flushed, when this function returns.
    file.write(QByteArray(400000, 'p'));
}

TransferServer TestTransferProxy::server(const QString &transport, const QString &proxyPassword)
{
    // The known_hosts file lies in the temporary folder, which keeps the user's own file out of
    // the test. Any transport other than sftp goes to the one FTP server, with the flag telling
    // ftps from ftp.
    TransferServer server = transport == QLatin1String("sftp")
                                ? m_sftp.transferServer(m_local.path() + QStringLiteral("/known_hosts"))
                                : m_ftp.transferServer(transport == QLatin1String("ftps"),
                                                       m_certificates.caFile());
    server.proxy.kind = TransferProxy::Kind::Http;
    server.proxy.host = QStringLiteral("127.0.0.1");
    server.proxy.port = m_proxy.port();
    server.proxy.user = QStringLiteral("proxyuser");
    server.proxy.password = proxyPassword;
    return server;
}

int TestTransferProxy::serverPort(const QString &transport) const
{
    return transport == QLatin1String("sftp") ? m_sftp.port() : m_ftp.port();
}

void TestTransferProxy::throughHttpProxy_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("ftp") << QStringLiteral("ftp");
    QTest::newRow("ftps") << QStringLiteral("ftps");
    QTest::newRow("sftp") << QStringLiteral("sftp");
}

void TestTransferProxy::throughHttpProxy()
{
    QFETCH(QString, transport);
    if (transport == QLatin1String("sftp") && !m_sftpRuns)
        QSKIP(qPrintable(m_sftpWhy));
    auto client = createTransferClient();
    client->setServer(server(transport, m_proxy.password()));
    TransferRequest request;
    request.localPath = m_local.path() + QStringLiteral("/data.bin");
    request.remotePath = transport + QStringLiteral("/proxied.bin");
    // The proxy's list keeps growing over the rows. Remembering its length first lets mid(before)
    // pick out the requests of this upload alone.
    const int before = m_proxy.requests().size();
    const TransferResult result = client->upload(request, nullptr);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    const QString landed = transport == QLatin1String("sftp") ? m_sftp.filePath(request.remotePath)
                                                              : m_ftp.filePath(request.remotePath);
    QCOMPARE(QFileInfo(landed).size(), 400000);
    const QStringList requests = m_proxy.requests().mid(before);
    // The upload would succeed without the proxy as well, since the server is on the same machine.
    // The CONNECT line with the server's port shows that the tunnel was used.
    QVERIFY2(requests.contains(QStringLiteral("CONNECT 127.0.0.1:%1").arg(serverPort(transport))),
             qPrintable(requests.join(QLatin1Char(','))));
    // FTP opens one connection for commands and another for the file, so at least two requests are
    // expected; SFTP carries both over a single connection.
    if (transport != QLatin1String("sftp"))
        QVERIFY(requests.size() >= 2); // the data connection went through the tunnel too
}

void TestTransferProxy::proxyLoginRefused_data()
{
    throughHttpProxy_data();
}

void TestTransferProxy::proxyLoginRefused()
{
    QFETCH(QString, transport);
    if (transport == QLatin1String("sftp") && !m_sftpRuns)
        QSKIP(qPrintable(m_sftpWhy));
    auto client = createTransferClient();
    const QString wrong = QStringLiteral("wrong-Proxy-Secret");
    client->setServer(server(transport, wrong));
    // Drops the commands left by earlier rows, so that the empty list checked at the end speaks
    // for this attempt only.
    m_ftp.clearCommands();
    const TransferResult result = client->connect();
    // A refused proxy login counts as no connection, and the code has to name the proxy, not the
    // file server, as the one that failed.
    QCOMPARE(result.outcome, TransferOutcome::NoConnection);
    QVERIFY2(result.error.code == TransferError::Code::ProxyFailed, qPrintable(result.error.toText()));
    // Neither the password that was sent nor the one the proxy would accept may appear in the
    // error text.
    QVERIFY(!result.error.toText().contains(wrong));
    QVERIFY(!result.error.toText().contains(m_proxy.password()));
    QVERIFY(m_proxy.requests().last().startsWith(QLatin1String("DENIED")));
    // With the tunnel denied, no FTP command may have reached the server behind it.
    QVERIFY(m_ftp.commands().isEmpty());
}

// Creates a QCoreApplication without any GUI, so the test runs on a machine without a display.
QTEST_GUILESS_MAIN(TestTransferProxy)
#include "tst_transferproxy.moc"
