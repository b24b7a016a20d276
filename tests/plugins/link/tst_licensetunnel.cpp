// The licence tunnel end to end: the login and "sshInfo" through the test queue server,
// our sshbridge client against OpenSSH's sshd as the tunnel server, a QTcpServer echo as
// the licence server; then the logout and the plug-in's teardown.

#include <QtTest>

#include "base/platform.h"
#include "echoserver.h"
#include "linktestsupport.h"
#include "reversetunnelprocess.h"
#include "sshdrunner.h"
#include "tunnelsshd.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace {

// Compared byte for byte, spaces included; 4 and 2 are the count and limit that init() puts in the
// settings.
const QByteArray kConnected = R"({"connected": true,"licenseCount": 4,"licenseLimit": 2})";
const QByteArray kDisconnected = R"({"connected": false,"licenseCount": 4,"licenseLimit": 2})";

QString bridgeProgram()
{
    return qEnvironmentVariable("PESK_BIN_DIR") + QLatin1Char('/') + Platform::sshClientFileName();
}

QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Blocks for up to one second per call; the local socket closes again on return, so repeated
// polling leaves no connections open.
bool portAccepts(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(1000);
}

} // namespace

class TestLicenseTunnel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tunnelUpThenLogout();
    void wrongHostKeyGetsNoPassword();

private:
    // Logs in through the queue server, whose "sshInfo" answer hands out the ports.
    void login(VaneLink &link);
    // Both helpers read through f, so they work only between init() and cleanup().
    QString statusFile() const { return f->settings.localProjectsFolder + QLatin1Char('/') + account + QStringLiteral("/tunnelstate.txt"); }
    QString log() const { return QString::fromUtf8(f->folder.readFile(PeskSettings::mainLogName())); }
    VaneLink::Timings timings() const;

    TestCertificates certificates;
    // The certificates, sshd and echo server serve the whole run, while init() replaces the queue
    // server, settings and ports for each test.
    std::unique_ptr<TunnelSshd> tunnel;
    EchoServer echo;
    std::unique_ptr<TestQueueServer> server;
    std::unique_ptr<LinkSettings> f;
    QString account;
    QList<int> ports;
};

// A missing bridge program fails the run, but a machine where sshd cannot run skips all the tests.
void TestLicenseTunnel::initTestCase()
{
    QVERIFY2(QFileInfo(bridgeProgram()).isExecutable(), qPrintable(bridgeProgram()));
    QString why;
    if (!TunnelSshd::canRun(&why))
        QSKIP(qPrintable(why));
    QVERIFY2(certificates.make(), qPrintable(certificates.errorString()));
    tunnel = std::make_unique<TunnelSshd>();
    QVERIFY2(tunnel->start(), qPrintable(tunnel->errorString()));
    QVERIFY(echo.listen(QHostAddress::LocalHost));
    // The queue server login uses sshd's user name, because the tunnel signs in under the same
    // account.
    account = tunnel->user();
}

void TestLicenseTunnel::init()
{
    server = std::make_unique<TestQueueServer>();
    QVERIFY2(server->listen(certificates), qPrintable(server->errorString()));
    f = std::make_unique<LinkSettings>();
    PeskSettings &s = f->settings;
    useQueueServer(s, *server, certificates);
    s.username = account;
    QVERIFY(QDir().mkpath(s.localProjectsFolder + QLatin1Char('/') + account));
    s.connectLicenseServer = true;
    s.serverSshTunnel = tunnel->host();
    s.sshTunnelHostKey = tunnel->hostKeyMd5();
    s.licenseServerArnold = QStringLiteral("localhost");
    // All three local ports lead to the one echo server, so whichever forwarded port is used, the
    // same listener answers.
    s.licensePort1local = echo.serverPort();
    s.licensePort2local = echo.serverPort();
    s.licensePort3local = echo.serverPort();
    s.licenseCountArnold = 4;
    s.licenseLimitArnold = 2;

    ports = {SshdRunner::freePort(), SshdRunner::freePort(), SshdRunner::freePort()};
    // The tunnel password reaches the plug-in only in this reply; it differs from the password
    // that login() sends.
    server->reply(QStringLiteral("login"),
                  TestQueueServer::loginReply(true, {{QStringLiteral("customFtpPass"), tunnel->password()}}));
    server->reply(QStringLiteral("sshInfo"),
                  QJsonObject{{QStringLiteral("action"), QStringLiteral("sshInfo")},
                              {QStringLiteral("data"), QJsonObject{{QStringLiteral("port1"), QString::number(ports[0])},
                                                                   {QStringLiteral("port2"), QString::number(ports[1])},
                                                                   {QStringLiteral("port3"), QString::number(ports[2])}}}});
}

// QtTest calls this after a failed test too, so the next init() starts without leftovers.
void TestLicenseTunnel::cleanup()
{
    f.reset();
    server.reset();
}

VaneLink::Timings TestLicenseTunnel::timings() const
{
    VaneLink::Timings t = serverTimings();
    t.tunnel.program = bridgeProgram();
    t.tunnel.sshPort = tunnel->port();
    // Each restart delay is 300 ms, which keeps the wait for a second attempt short and lets the
    // 800 ms pause after the logout outlast a back-off.
    t.tunnel.reconnectMs = {{300, 300, 300, 300, 300}};
    return t;
}

// A failed check in here returns from this helper only; the calling test goes on, already marked
// as failed.
void TestLicenseTunnel::login(VaneLink &link)
{
    link.loginSlot(account, QStringLiteral("pw-Secret-1"));
    QVERIFY(server->waitForFrame(QStringLiteral("sshInfo")));
    // The single arg() fills all three %1 places, since every local port is the echo server's.
    const QJsonObject data = server->lastFrame(QStringLiteral("sshInfo")).data();
    QCOMPARE(compact(data), QStringLiteral(R"({"licenseCount":4,"licenseLimit":2,"localPort1":%1,"localPort2":%1,)"
                                           R"("localPort3":%1,"serverHost":"localhost"})")
                                .arg(echo.serverPort()));
}

void TestLicenseTunnel::tunnelUpThenLogout()
{
    QPointer<ReverseTunnelProcess> supervisor;
    {
        VaneLink link(timings());
        link.setPeskSettings(&f->settings);
        QSignalSpy published(&link, SIGNAL(tunnelConnectedSignal(bool)));
        login(link);
        QTRY_COMPARE_WITH_TIMEOUT(fileText(statusFile()), kConnected, 20000);
        QVERIFY(f->settings.licenseTunnelConnected);
        // Earlier signals may have said false; only the latest state has to be true.
        QVERIFY(!published.isEmpty() && published.last().at(0).toBool());
        QCOMPARE(tunnel->acceptedLogins(), 1);
        QCOMPARE(f->settings.licensePort1, ports[0]);

        // A licence request through a forwarded port reaches the licence server and back.
        for (int port : ports) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(port));
            QVERIFY(socket.waitForConnected(5000));
            socket.write("FLEXlm hello " + QByteArray::number(port));
            QByteArray back;
            // Each poll appends what has arrived since the last one, so a reply split into pieces
            // still adds up. The port number in the text makes each reply distinct.
            QTRY_COMPARE_WITH_TIMEOUT((back += socket.readAll()), "FLEXlm hello " + QByteArray::number(port), 10000);
        }
        QVERIFY(!log().contains(QStringLiteral("license error:")));
        QVERIFY(!log().contains(tunnel->password()));

        // The logout: the status menu empties the user name, then the plug-in is told.
        f->settings.username.clear();
        // The checks after this call do not poll: the client must have stopped and the status file
        // must be rewritten by the time it returns.
        link.disconnectSlot();
        supervisor = link.licenseTunnel();
        QVERIFY(!supervisor->clientRunning());
        QCOMPARE(fileText(statusFile()), kDisconnected);
        QVERIFY(!f->settings.licenseTunnelConnected);
        // Polled, unlike the checks above, because sshd releases the forwarded port in its own
        // time.
        QTRY_VERIFY_WITH_TIMEOUT(!portAccepts(ports[0]), 10000);
        // Past the back-off: nothing started again for the account that left.
        QTest::qWait(800);
        QVERIFY(!supervisor->clientRunning());
        QCOMPARE(tunnel->acceptedLogins(), 1);
    }
    // Checked again once the link is destroyed: its teardown must leave the disconnected state in
    // place.
    QCOMPARE(fileText(statusFile()), kDisconnected);
}

void TestLicenseTunnel::wrongHostKeyGetsNoPassword()
{
    // Replaces the right fingerprint from init() and has to be set before the login, which leads
    // to the tunnel's start.
    f->settings.sshTunnelHostKey = QStringLiteral("00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff");
    // This text occurs in sshd's lines for accepted and for failed passwords alike, so one count
    // covers both.
    const QString attempt = QStringLiteral("password for ") + account;
    // Both tests share one sshd and its log, so the count is taken as a baseline and compared at
    // the end rather than expected to be zero.
    const int attempts = tunnel->log().count(attempt);
    QPointer<ReverseTunnelProcess> supervisor;
    {
        VaneLink link(timings());
        link.setPeskSettings(&f->settings);
        login(link);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("license error: ERROR: host key")), 20000);
        supervisor = link.licenseTunnel();
        // Waiting for two ended clients proves that a restart took place, so the password check at
        // the end covers a retry as well as the first attempt.
        QTRY_VERIFY_WITH_TIMEOUT(supervisor->endCount() >= 2, 10000);
        QCOMPARE(fileText(statusFile()), kDisconnected);
        QVERIFY(!f->settings.licenseTunnelConnected);
    }
    // The plug-in's teardown ended the restarts with the supervisor.
    QVERIFY(supervisor.isNull());
    // sshd saw no password at all, neither a good nor a failed one.
    QCOMPARE(tunnel->log().count(attempt), attempts);
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included here, after the
// class, for QtTest to find the slots.
QTEST_MAIN(TestLicenseTunnel)
#include "tst_licensetunnel.moc"
