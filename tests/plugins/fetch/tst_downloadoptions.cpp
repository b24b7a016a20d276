// What a download worker is told of the settings: the file server of each data centre,
// encryption and CCC, the proxies each transport takes, buffers, time-outs and the
// bandwidth limit.
#include <QtTest>

#include "base/appfolder.h"
#include "downloadoptions.h"
#include "fetchtestsupport.h"

// The tests fill a PeskSettings, call forTransport() with a transport number and a data centre,
// and compare the options it returns. No connection is opened. The transport numbers are 0 for
// FTP, 1 for HTTPS, 2 for SFTP and 3 for ExpeDat.
class TestDownloadOptions : public QObject
{
    Q_OBJECT
private slots:
    void servers_data();
    void servers();
    void ftpProxy_data();
    void ftpProxy();
    void sftpProxy_data();
    void sftpProxy();
    void limitAndSwitches();
};

namespace {

// Hosts and ports differ from field to field, so a value taken from the wrong one cannot pass by
// chance: SFTP in data centre 2 must give 2222, and 2122 would betray the FTP field. User,
// password and receive buffer exist once and serve the transports together.
void fillServers(PeskSettings &s)
{
    s.serverFtp = QStringLiteral("ftp1.localhost");
    s.serverFtpPort = 2121;
    s.serverFtp2 = QStringLiteral("ftp2.localhost");
    s.serverFtpPort2 = 2122;
    s.serverSftp = QStringLiteral("sftp1.localhost");
    s.serverSftpPort = 2221;
    s.serverSftp2 = QStringLiteral("sftp2.localhost");
    s.serverSftpPort2 = 2222;
    s.username = QStringLiteral("anna");
    s.password = QStringLiteral("pw-Secret-1");
    s.serverHttpsHost = QStringLiteral("https1.localhost");
    s.serverHttpsPort = 8443;
    s.serverHttpsHost2 = QStringLiteral("https2.localhost");
    s.serverHttpsPort2 = 9443;
    s.caCertificatesFile = QStringLiteral("/tmp/test-ca.pem");
    s.sftpReceiveBuffer = 123456;
}

} // namespace

void TestDownloadOptions::servers_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("dataCentre");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("FTP, data centre 1") << 0 << 1 << "ftp1.localhost" << 2121;
    QTest::newRow("FTP, data centre 2") << 0 << 2 << "ftp2.localhost" << 2122;
    QTest::newRow("SFTP, data centre 1") << 2 << 1 << "sftp1.localhost" << 2221;
    QTest::newRow("SFTP, data centre 2") << 2 << 2 << "sftp2.localhost" << 2222;
    // 7 is neither of the two known numbers. Falling back to the first centre keeps a job with an
    // odd number downloadable.
    QTest::newRow("an unknown data centre is the first") << 2 << 7 << "sftp1.localhost" << 2221;
    QTest::newRow("HTTPS, data centre 1") << 1 << 1 << "https1.localhost" << 8443;
    QTest::newRow("HTTPS, data centre 2") << 1 << 2 << "https2.localhost" << 9443;
    // An empty host and port 0 are the expected answer here, not an error.
    QTest::newRow("ExpeDat: no file server here") << 3 << 1 << "" << 0;
}

void TestDownloadOptions::servers()
{
    QFETCH(int, type);
    QFETCH(int, dataCentre);
    QFETCH(QString, host);
    QFETCH(int, port);

    FetchSettings f;
    fillServers(f.settings);
    const fetch::DownloadOptions options = fetch::DownloadOptions::forTransport(f.settings, type, dataCentre);
    QCOMPARE(options.server.host, host);
    QCOMPARE(options.server.port, port);
    // The options carry the corrected number and not the one passed in: 7 comes back as 1.
    QCOMPARE(options.dataCentre, dataCentre == 2 ? 2 : 1);
    if (host.isEmpty())
        return;
    QCOMPARE(options.server.user, QStringLiteral("anna"));
    QCOMPARE(options.server.password, QStringLiteral("pw-Secret-1"));
    // The setting has SFTP in its name, yet FTP and HTTPS are expected to carry it as well.
    QCOMPARE(options.server.receiveBufferBytes, 123456);
    if (type == 2) {
        QCOMPARE(options.server.protocol, TransferProtocol::Sftp);
        QVERIFY(options.server.compression);
        // SFTP gives up sooner than the others: 5 seconds to connect and 10 seconds of silence,
        // against 60 seconds of silence for FTP and HTTPS.
        QCOMPARE(options.server.connectTimeoutMs, 5000);
        QCOMPARE(options.server.idleTimeoutMs, 10000);
        QCOMPARE(options.server.knownHostsFile, AppFolder::filePath(QStringLiteral("sftp_known_hosts")));
    } else if (type == 1) {
        QCOMPARE(options.server.protocol, TransferProtocol::Https);
        // Only the end of the base path is fixed here; what precedes it may change without
        // breaking this test.
        QVERIFY(options.server.basePath.endsWith(QStringLiteral("/filetransfers/")));
        QCOMPARE(options.server.caCertificatesFile, QStringLiteral("/tmp/test-ca.pem"));
        QCOMPARE(options.server.idleTimeoutMs, 60000);
    } else {
        QCOMPARE(options.server.protocol, TransferProtocol::Ftp);
        QVERIFY(options.server.passive);
        // A silent server must not hold a slot for ever.
        QCOMPARE(options.server.idleTimeoutMs, 60000);
    }
}

// The setting is 0 for automatic, 1 for no proxy and 2 for manual. The used column says whether a
// proxy must come out at all.
void TestDownloadOptions::ftpProxy_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<bool>("autoDetected");
    QTest::addColumn<bool>("login");
    QTest::addColumn<bool>("used");

    QTest::newRow("manual") << 2 << false << false << true;
    QTest::newRow("manual with login") << 2 << false << true << true;
    // In automatic mode the detection flag decides whether a proxy is used, while its address
    // still comes from the same fields as in manual mode.
    QTest::newRow("automatic, one found") << 0 << true << false << true;
    QTest::newRow("automatic, none found") << 0 << false << false << false;
    // Detection and login are both on here to show that the setting "no proxy" overrules them.
    QTest::newRow("no proxy") << 1 << true << true << false;
}

void TestDownloadOptions::ftpProxy()
{
    QFETCH(int, setting);
    QFETCH(bool, autoDetected);
    QFETCH(bool, login);
    QFETCH(bool, used);

    FetchSettings f;
    PeskSettings &s = f.settings;
    fillServers(s);
    s.proxySettingFtp = setting;
    s.proxySettingFtpAutoDetected = autoDetected;
    s.proxyFtpAddress = QStringLiteral("gate.localhost");
    s.proxyFtpPort = 2100;
    s.proxyFtpMethod = 3;
    s.proxyFtpLogin = login;
    s.proxyFtpUsername = QStringLiteral("gate-user");
    s.proxyFtpPassword = QStringLiteral("gate-Secret");
    const TransferProxy proxy = fetch::DownloadOptions::forTransport(s, 0, 1).server.proxy;
    QCOMPARE(proxy.isSet(), used);
    if (!used)
        return;
    QCOMPARE(proxy.kind, TransferProxy::Kind::FtpGateway);
    // The method number must reach the transport unchanged.
    QCOMPARE(proxy.ftpMethod, 3);
    QCOMPARE(proxy.host, QStringLiteral("gate.localhost"));
    QCOMPARE(proxy.port, 2100);
    // With the login switched off, the name and password still stored in the settings must not be
    // handed on, or the gateway would be sent credentials the user has disabled.
    QCOMPARE(proxy.user, login ? QStringLiteral("gate-user") : QString());
    QCOMPARE(proxy.password, login ? QStringLiteral("gate-Secret") : QString());
}

// The HTTP proxy as SFTP (when switched on for it) and HTTPS take it.
void TestDownloadOptions::sftpProxy_data()
{
    QTest::addColumn<bool>("forSftp");
    QTest::addColumn<int>("setting");
    QTest::addColumn<QString>("applicationProxy");
    QTest::addColumn<bool>("used");
    QTest::addColumn<int>("type");

    QTest::newRow("manual") << true << 2 << "" << true << 2;
    // The application's proxy only answers whether there is one. The host expected below is still
    // web.localhost from the HTTP proxy fields, not proxy.localhost.
    QTest::newRow("automatic with the application's proxy") << true << 0 << "proxy.localhost" << true << 2;
    QTest::newRow("automatic without one") << true << 0 << "" << false << 2;
    QTest::newRow("no proxy") << true << 1 << "proxy.localhost" << false << 2;
    // The switch for SFTP comes before the mode: even a manual proxy is left out when it is off.
    QTest::newRow("not for SFTP: every proxy setting ignored") << false << 2 << "proxy.localhost" << false << 2;
    QTest::newRow("HTTPS, manual, whatever the SFTP switch") << false << 2 << "" << true << 1;
    QTest::newRow("HTTPS, automatic with the application's proxy") << false << 0 << "proxy.localhost" << true << 1;
    QTest::newRow("HTTPS, automatic without one") << false << 0 << "" << false << 1;
    // The SFTP switch is on and an application proxy is present, but setting 1 still means no
    // proxy for HTTPS.
    QTest::newRow("HTTPS, no proxy") << true << 1 << "proxy.localhost" << false << 1;
}

void TestDownloadOptions::sftpProxy()
{
    QFETCH(bool, forSftp);
    QFETCH(int, setting);
    QFETCH(QString, applicationProxy);
    QFETCH(bool, used);
    QFETCH(int, type);

    FetchSettings f;
    PeskSettings &s = f.settings;
    fillServers(s);
    s.useProxyForSftp = forSftp;
    s.proxySettingHttp = setting;
    // An empty host name stands for an application without a proxy.
    s.applicationProxy.setHostName(applicationProxy);
    s.proxyHttpAddress = QStringLiteral("web.localhost");
    s.proxyHttpPort = 3128;
    s.proxyHttpLogin = true;
    s.proxyHttpUsername = QStringLiteral("web-user");
    s.proxyHttpPassword = QStringLiteral("web-Secret");
    // The FTP proxy never reaches SFTP.
    s.proxySettingFtp = 2;
    // In the rows that expect no proxy, one picked up from these FTP fields would make isSet()
    // true and fail the test.
    s.proxyFtpAddress = QStringLiteral("gate.localhost");
    const TransferProxy proxy = fetch::DownloadOptions::forTransport(s, type, 1).server.proxy;
    QCOMPARE(proxy.isSet(), used);
    if (!used)
        return;
    QCOMPARE(proxy.kind, TransferProxy::Kind::Http);
    QCOMPARE(proxy.host, QStringLiteral("web.localhost"));
    QCOMPARE(proxy.port, 3128);
    QCOMPARE(proxy.user, QStringLiteral("web-user"));
}

void TestDownloadOptions::limitAndSwitches()
{
    FetchSettings f;
    PeskSettings &s = f.settings;
    fillServers(s);
    // The value alone does nothing: until the switch below is set, the limit stays 0, which means
    // unlimited.
    s.bandwidthLimitDownloadValue = 1000;
    QCOMPARE(fetch::DownloadOptions::forTransport(s, 0, 1).maxBytesPerSecond, qint64(0));
    s.bandwidthLimitDownload = true;
    // The setting counts kilobits and the options count bytes: 1000 * 1000 / 8 = 125000.
    QCOMPARE(fetch::DownloadOptions::forTransport(s, 0, 1).maxBytesPerSecond, qint64(125000));
    QCOMPARE(fetch::DownloadOptions::forTransport(s, 2, 1).maxBytesPerSecond, qint64(125000));

    s.ftpEncryptionDown = true;
    s.ftpCCC = true;
    s.caCertificatesFile = QStringLiteral("/tmp/ca.pem");
    TransferServer server = fetch::DownloadOptions::forTransport(s, 0, 1).server;
    QVERIFY(server.explicitTls);
    QVERIFY(server.clearCommandChannel);
    QCOMPARE(server.caCertificatesFile, QStringLiteral("/tmp/ca.pem"));
    // CCC belongs to TLS: a plain connection has nothing to clear.
    s.ftpEncryptionDown = false;
    // The options are built from the settings at the time of the call, so a changed setting needs
    // a new call. ftpCCC is still on here, which shows that it has no effect without encryption.
    server = fetch::DownloadOptions::forTransport(s, 0, 1).server;
    QVERIFY(!server.explicitTls);
    QVERIFY(!server.clearCommandChannel);

    // The failure switch must be off unless it is set, since with it on a worker may report
    // failures that never happened.
    QVERIFY(!fetch::DownloadOptions::forTransport(s, 0, 1).errorTest);
    s.errorTest = true;
    QVERIFY(fetch::DownloadOptions::forTransport(s, 0, 1).errorTest);
}

// The .moc include that follows holds the generated code for the test class above and has to stay
// in this source file.
QTEST_MAIN(TestDownloadOptions)
#include "tst_downloadoptions.moc"
