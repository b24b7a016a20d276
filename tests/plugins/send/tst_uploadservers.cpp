// The file servers of the uploads as the settings describe them.

#include "sendtestsupport.h"
#include "uploadservers.h"

#include "base/appfolder.h"

#include <QTest>

// Checks how PeskSettings turns into a TransferServer for FTP and SFTP uploads, and how a file
// name becomes a path on the server. Qt Test runs the matching _data slot first and then calls the
// test once per row. ftp() and sftpProxy() fill the settings of a new SendFixture, ask
// UploadServers for one server and compare the returned description field by field. As the fixture
// is local to the test, no setting carries over from one row to the next.
class TestUploadServers : public QObject
{
    Q_OBJECT

private slots:
    void ftp_data();
    void ftp();
    void sftpProxy_data();
    void sftpProxy();
    void remotePath_data();
    void remotePath();
};

void TestUploadServers::ftp_data()
{
    // Data centre 2 selects the second host and port, while 0 and 1 both give the first.
    QTest::addColumn<int>("dataCentre");
    QTest::addColumn<bool>("encryption");
    QTest::addColumn<bool>("ccc");
    // Two columns decide the gateway: 1 expects none, 2 expects it although nothing was detected,
    // and 0 follows autoDetected. So 0 with true gives a gateway and 0 with false gives none.
    QTest::addColumn<int>("proxySetting");
    QTest::addColumn<bool>("autoDetected");
    QTest::addColumn<bool>("proxyLogin");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<bool>("gateway");
    QTest::newRow("dc 1, FTPS") << 1 << true << false << 1 << false << false << "ftp1.localhost" << true << false
                                << false;
    QTest::newRow("dc 2, FTPS with CCC")
        << 2 << true << true << 1 << false << false << "ftp2.localhost" << true << true << false;
    // CCC drops TLS from the command channel, so it has no meaning without encryption: ccc is true
    // here and clear is still expected to be false.
    QTest::newRow("dc 0 counts as 1, plain FTP: no CCC")
        << 0 << false << true << 1 << false << false << "ftp1.localhost" << false << false << false;
    QTest::newRow("manual proxy") << 1 << true << false << 2 << false << false << "ftp1.localhost" << true << false
                                  << true;
    QTest::newRow("manual proxy with login")
        << 1 << true << false << 2 << false << true << "ftp1.localhost" << true << false << true;
    QTest::newRow("automatic, detected") << 1 << true << false << 0 << true << false << "ftp1.localhost" << true
                                         << false << true;
    QTest::newRow("automatic, none found")
        << 1 << true << false << 0 << false << false << "ftp1.localhost" << true << false << false;
}

void TestUploadServers::ftp()
{
    QFETCH(int, dataCentre);
    QFETCH(bool, encryption);
    QFETCH(bool, ccc);
    QFETCH(int, proxySetting);
    QFETCH(bool, autoDetected);
    QFETCH(bool, proxyLogin);
    QFETCH(QString, host);
    QFETCH(bool, tls);
    QFETCH(bool, clear);
    QFETCH(bool, gateway);
    SendFixture fixture;
    PeskSettings &s = fixture.settings;
    // The two servers differ in host and port, so a mix-up between the data centres shows: 2 must
    // give ftp2.localhost with 2102, not 2101.
    s.serverFtp = "ftp1.localhost";
    s.serverFtpPort = 2101;
    s.serverFtp2 = "ftp2.localhost";
    s.serverFtpPort2 = 2102;
    s.password = "login-pw";
    s.ftpEncryptionUp = encryption;
    s.ftpCCC = ccc;
    s.caCertificatesFile = "/etc/test-ca.pem";
    s.sftpSendBuffer = 131072;
    s.proxySettingFtp = proxySetting;
    s.proxySettingFtpAutoDetected = autoDetected;
    s.proxyFtpAddress = "gate.localhost";
    s.proxyFtpPort = 2121;
    s.proxyFtpMethod = 2;
    // The gateway's user and password are filled in even where the login is off. A row with
    // proxyLogin false therefore proves that they are withheld, not just that they were unset.
    s.proxyFtpLogin = proxyLogin;
    s.proxyFtpUsername = "gate-user";
    s.proxyFtpPassword = "gate-pw";

    const TransferServer server = UploadServers::ftp(s, dataCentre);
    QCOMPARE(server.protocol, TransferProtocol::Ftp);
    QCOMPARE(server.host, host);
    QCOMPARE(server.port, dataCentre == 2 ? 2102 : 2101);
    // This name comes from the fixture, as the test itself sets only the password.
    QCOMPARE(server.user, QString("anna"));
    QCOMPARE(server.password, QString("login-pw"));
    QCOMPARE(server.explicitTls, tls);
    QCOMPARE(server.clearCommandChannel, clear);
    QVERIFY(server.passive);
    QCOMPARE(server.caCertificatesFile, QString("/etc/test-ca.pem"));
    QCOMPARE(server.sendBufferBytes, 131072);
    QCOMPARE(server.idleTimeoutMs, 60000); // a stalled upload fails, as downloads do
    QCOMPARE(server.proxy.kind == TransferProxy::Kind::FtpGateway, gateway);
    if (gateway) {
        QCOMPARE(server.proxy.ftpMethod, 2);
        QCOMPARE(server.proxy.host, QString("gate.localhost"));
        QCOMPARE(server.proxy.port, 2121);
        QCOMPARE(server.proxy.user, proxyLogin ? QString("gate-user") : QString());
        QCOMPARE(server.proxy.password, proxyLogin ? QString("gate-pw") : QString());
    }
}

void TestUploadServers::sftpProxy_data()
{
    // SFTP takes its proxy from the HTTP proxy settings, and useForSftp switches that on. The last
    // row has setting 2 with the switch off and expects no proxy.
    QTest::addColumn<bool>("useForSftp");
    QTest::addColumn<int>("proxySetting");
    QTest::addColumn<QString>("applicationProxyHost");
    QTest::addColumn<bool>("proxied");
    QTest::newRow("manual") << true << 2 << "" << true;
    // In automatic mode the application proxy only decides whether a proxy is used. The address
    // still comes from the settings: app-proxy.localhost is found here, yet the test expects
    // proxy.localhost and 3128.
    QTest::newRow("automatic with a proxy") << true << 0 << "app-proxy.localhost" << true;
    QTest::newRow("automatic without") << true << 0 << "" << false;
    QTest::newRow("none") << true << 1 << "app-proxy.localhost" << false;
    QTest::newRow("not for SFTP") << false << 2 << "app-proxy.localhost" << false;
}

void TestUploadServers::sftpProxy()
{
    QFETCH(bool, useForSftp);
    QFETCH(int, proxySetting);
    QFETCH(QString, applicationProxyHost);
    QFETCH(bool, proxied);
    SendFixture fixture;
    PeskSettings &s = fixture.settings;
    s.serverSftp = "sftp1.localhost";
    s.serverSftpPort = 2201;
    s.serverSftp2 = "sftp2.localhost";
    s.serverSftpPort2 = 2202;
    s.useProxyForSftp = useForSftp;
    s.proxySettingHttp = proxySetting;
    s.applicationProxy.setHostName(applicationProxyHost);
    s.proxyHttpAddress = "proxy.localhost";
    s.proxyHttpPort = 3128;
    s.proxyHttpLogin = true;
    s.proxyHttpUsername = "proxy-user";
    s.proxyHttpPassword = "proxy-pw";

    // Data centre 2 is used in all rows, so the second pair must come back: sftp2.localhost and
    // 2202.
    const TransferServer server = UploadServers::sftp(s, 2);
    QCOMPARE(server.protocol, TransferProtocol::Sftp);
    QCOMPARE(server.host, QString("sftp2.localhost"));
    QCOMPARE(server.port, 2202);
    QCOMPARE(server.knownHostsFile, AppFolder::filePath("sftp_known_hosts"));
    // The file must lie in the fixture's folder, or tests that record host keys would touch a list
    // outside it.
    QVERIFY(server.knownHostsFile.startsWith(fixture.folder.path()));
    QVERIFY(server.compression);
    QCOMPARE(server.connectTimeoutMs, 5000);
    QCOMPARE(server.idleTimeoutMs, 10000);
    QCOMPARE(server.proxy.kind, proxied ? TransferProxy::Kind::Http : TransferProxy::Kind::None);
    if (proxied) {
        QCOMPARE(server.proxy.host, QString("proxy.localhost"));
        QCOMPARE(server.proxy.port, 3128);
        QCOMPARE(server.proxy.user, QString("proxy-user"));
        QCOMPARE(server.proxy.password, QString("proxy-pw"));
    }
}

void TestUploadServers::remotePath_data()
{
    // Leading slashes go, however many there are, and inner ones stay: "//job.max" becomes
    // "job.max", while "/tex/a.png" keeps its folder.
    QTest::addColumn<QString>("filePath");
    QTest::addColumn<QString>("remote");
    QTest::newRow("relative") << "tex/a.png" << "tex/a.png";
    QTest::newRow("leading slash") << "/tex/a.png" << "tex/a.png";
    QTest::newRow("several") << "//job.max" << "job.max";
}

void TestUploadServers::remotePath()
{
    QFETCH(QString, filePath);
    QFETCH(QString, remote);
    QCOMPARE(UploadServers::remotePath(filePath), remote);
}

QTEST_MAIN(TestUploadServers)
#include "tst_uploadservers.moc"
