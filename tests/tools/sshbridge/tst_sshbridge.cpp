// The SSH client program against OpenSSH's sshd as the tunnel server: the pinned host
// key before any password, the password dialogue, the shell's ping lines, forwarded
// connections carried to a licence server (a QTcpServer echo), and its ends.

#include <QtTest>

#include "base/platform.h"
#include "echoserver.h"
#include "sshdrunner.h"
#include "tunnelsshd.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace {

// Runs the client program from the folder named by PESK_BIN_DIR as a child process and judges it
// by its output, its error text, its exit code and the server's count of logins. Bridge wraps the
// process, line() builds its arguments and loginTo() takes it past the password. In the forwarding
// test, data goes from a test socket to a port sshd listens on, through the client to an echo
// server in this process, and back. initTestCase() has to run first, as it starts the server and
// the echoes the other tests share.
QString bridgeProgram()
{
    return qEnvironmentVariable("PESK_BIN_DIR") + QLatin1Char('/') + Platform::sshClientFileName();
}

// The client under test, driven through its standard streams without blocking the
// event loop (the echo server needs it).
class Bridge
{
public:
    // Does not wait for the start. If the program cannot be started the state falls back to
    // NotRunning, which ends the waits below early.
    explicit Bridge(const QStringList &arguments)
    {
        process.start(bridgeProgram(), arguments);
    }
    // A failed check returns from the test at once, so the client may still run here; killing it
    // keeps it from holding its forwarded ports during the next test.
    ~Bridge()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // The end of the process also stops the wait, so a client that quits early does not cost the
    // whole timeout. The text is then looked for once more, since only its presence counts as
    // success. The search covers everything since the start, so a text seen before matches at
    // once.
    bool waitForOutput(const QString &text, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return output().contains(text) || process.state() == QProcess::NotRunning; },
                               timeoutMs)
               && output().contains(text);
    }
    bool waitForEnd(int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    // Reading takes the bytes out of the process, so they are gathered in out; that lets callers
    // count prompts over the whole run.
    QString output()
    {
        out += QString::fromUtf8(process.readAllStandardOutput());
        return out;
    }
    QString errors()
    {
        err += QString::fromUtf8(process.readAllStandardError());
        return err;
    }
    // Only queues the line; it goes out while a later wait runs the event loop.
    void send(const QByteArray &line) { process.write(line); }

    QProcess process;
    QString out;
    QString err;
};

} // namespace

class TestSshBridge : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void loginPingAndForwards();
    void pinnedKeyBeforeThePassword_data();
    void pinnedKeyBeforeThePassword();
    void refusedPasswordPromptsAgain_data();
    void refusedPasswordPromptsAgain();
    void unfilledPortsAreRefused();
    void endsWithItsInput();
    void licenceServerDown();

private:
    QStringList line(const QString &hostKey, int port1, int local1, int port2 = 0, int local2 = 0) const;
    bool loginTo(Bridge &bridge);

    // Stays null until initTestCase() has found that sshd can run here.
    std::unique_ptr<TunnelSshd> tunnel;
    EchoServer echo1;
    EchoServer echo2;
};

void TestSshBridge::initTestCase()
{
    // Checked before the skip below, so a client that was not built fails the run even where there
    // is no sshd.
    QVERIFY2(QFileInfo(bridgeProgram()).isExecutable(), qPrintable(bridgeProgram()));
    QString why;
    if (!TunnelSshd::canRun(&why))
        QSKIP(qPrintable(why));
    tunnel = std::make_unique<TunnelSshd>();
    QVERIFY2(tunnel->start(), qPrintable(tunnel->errorString()));
    QVERIFY(echo1.listen(QHostAddress::LocalHost));
    QVERIFY(echo2.listen(QHostAddress::LocalHost));
}

// A 0 for port2 means any free port and a 0 for local2 means the same target as local1, so most
// tests name one forward only. The third forward just completes the command line. With port1 7001
// and local1 5053 the first one reads 7001:localhost:5053.
QStringList TestSshBridge::line(const QString &hostKey, int port1, int local1, int port2, int local2) const
{
    if (!port2)
        port2 = SshdRunner::freePort();
    if (!local2)
        local2 = local1;
    const int port3 = SshdRunner::freePort();
    return {QStringLiteral("-hostkey"), hostKey,
            QStringLiteral("-R"), QStringLiteral("%1:localhost:%2").arg(port1).arg(local1),
            QStringLiteral("-R"), QStringLiteral("%1:127.0.0.1:%2").arg(port2).arg(local2),
            QStringLiteral("-R"), QStringLiteral("%1:localhost:%2").arg(port3).arg(local1),
            QStringLiteral("-C"), QStringLiteral("-P"), QString::number(tunnel->port()),
            QStringLiteral("-ssh"), tunnel->user() + QStringLiteral("@127.0.0.1")};
}

bool TestSshBridge::loginTo(Bridge &bridge)
{
    if (!bridge.waitForOutput(tunnel->user() + QStringLiteral("@127.0.0.1's password: ")))
        return false;
    bridge.send(tunnel->password().toUtf8() + '\n');
    // The greeting shows that the password was taken and the session is open; before it, lines
    // sent would not reach a shell.
    return bridge.waitForOutput(QStringLiteral("Last login:"));
}

void TestSshBridge::loginPingAndForwards()
{
    const int port1 = SshdRunner::freePort();
    const int port2 = SshdRunner::freePort();
    Bridge bridge(line(tunnel->hostKeyMd5(), port1, echo1.serverPort(), port2, echo2.serverPort()));
    QVERIFY2(loginTo(bridge), qPrintable(bridge.output() + bridge.errors()));

    bridge.send("pingpong\n");
    QTRY_VERIFY_WITH_TIMEOUT(bridge.output().count(QStringLiteral("pingpong")) == 1, 5000);

    // Both forwards reach their licence server port, in both directions, at once.
    QTcpSocket first;
    QTcpSocket second;
    // sshd runs on this machine, so its ends of the forwards are reached over loopback.
    first.connectToHost(QHostAddress::LocalHost, quint16(port1));
    second.connectToHost(QHostAddress::LocalHost, quint16(port2));
    QVERIFY(first.waitForConnected(5000));
    QVERIFY(second.waitForConnected(5000));
    first.write("license-request-1\n");
    second.write(QByteArray(100000, 'x'));
    QByteArray back1;
    QByteArray back2;
    // The comma expression drains both sockets at each try and tests only the large answer.
    // Reading appends just what is new, so evaluating it many times does no harm.
    QTRY_VERIFY_WITH_TIMEOUT((back1 += first.readAll(), back2 += second.readAll(), back2.size() >= 100000), 15000);
    // The short answer may come after the large one, so reading goes on here.
    QTRY_COMPARE_WITH_TIMEOUT((back1 += first.readAll()), QByteArray("license-request-1\n"), 5000);
    QCOMPARE(back2, QByteArray(100000, 'x'));
    QVERIFY(bridge.errors().isEmpty());

    // "exit" ends the remote shell, and with it the client.
    bridge.send("exit\n");
    QVERIFY(bridge.waitForEnd());
    // The exit code means something only after a normal exit, so this is checked first.
    QCOMPARE(bridge.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(bridge.process.exitCode(), 0);
}

void TestSshBridge::pinnedKeyBeforeThePassword_data()
{
    QTest::addColumn<QString>("hostKey");
    // The client's codes in these tests: 0 after a normal end, 2 for arguments it refuses, 3 for
    // another host key and 4 for a refused password.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::newRow("another key") << "00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff" << 3 << "is not the expected";
    QTest::newRow("no key configured") << "" << 2 << "no host key";
}

void TestSshBridge::pinnedKeyBeforeThePassword()
{
    QFETCH(QString, hostKey);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    // The server is shared with the other tests, so logins are compared with the count before this
    // client, not with zero.
    const int accepted = tunnel->acceptedLogins();
    Bridge bridge(line(hostKey, SshdRunner::freePort(), echo1.serverPort()));
    QVERIFY(bridge.waitForEnd());
    QCOMPARE(bridge.process.exitCode(), exitCode);
    QVERIFY2(bridge.errors().startsWith(QStringLiteral("ERROR: ")), qPrintable(bridge.errors()));
    QVERIFY2(bridge.errors().contains(error), qPrintable(bridge.errors()));
    QVERIFY(!bridge.output().contains(QStringLiteral("password")));
    QCOMPARE(tunnel->acceptedLogins(), accepted);
}

void TestSshBridge::refusedPasswordPromptsAgain_data()
{
    QTest::addColumn<int>("wrong");
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("one refusal, then the right one") << 1 << true;
    QTest::newRow("two refusals, then the right one") << 2 << true;
    QTest::newRow("three refusals end the client") << 3 << false;
}

void TestSshBridge::refusedPasswordPromptsAgain()
{
    QFETCH(int, wrong);
    QFETCH(bool, loggedIn);
    const QString prompt = tunnel->user() + QStringLiteral("@127.0.0.1's password: ");
    Bridge bridge(line(tunnel->hostKeyMd5(), SshdRunner::freePort(), echo1.serverPort()));
    for (int i = 1; i <= wrong; ++i) {
        // Waits for the prompt of this round before answering it; the count includes the earlier
        // ones.
        QTRY_VERIFY_WITH_TIMEOUT(bridge.output().count(prompt) == i, 15000);
        bridge.send("not-the-password\n");
    }
    if (loggedIn) {
        // loginTo() is satisfied by an earlier prompt, so the right password may go out before the
        // new prompt shows. That one is counted on the next line: after two refusals there are
        // three prompts.
        QVERIFY(loginTo(bridge));
        QCOMPARE(bridge.output().count(prompt), wrong + 1);
        QVERIFY(!bridge.errors().contains(QStringLiteral("ERROR")));
        bridge.process.closeWriteChannel();
        QVERIFY(bridge.waitForEnd());
    } else {
        QVERIFY(bridge.waitForEnd());
        // The third refusal ends the client without a fourth prompt.
        QCOMPARE(bridge.output().count(prompt), 3);
        QCOMPARE(bridge.process.exitCode(), 4);
        QVERIFY2(bridge.errors().contains(QStringLiteral("ERROR: permission denied")), qPrintable(bridge.errors()));
    }
}

void TestSshBridge::unfilledPortsAreRefused()
{
    QStringList arguments = line(tunnel->hostKeyMd5(), SshdRunner::freePort(), echo1.serverPort());
    // Index 3 is the value of the first -R in the list line() returns.
    arguments[3] = QStringLiteral("-1:localhost:-1");
    Bridge bridge(arguments);
    QVERIFY(bridge.waitForEnd());
    QCOMPARE(bridge.process.exitCode(), 2);
    QVERIFY2(bridge.errors().startsWith(QStringLiteral("ERROR: forward -1:localhost:-1")), qPrintable(bridge.errors()));
    // No output at all means it never came as far as the password prompt.
    QVERIFY(bridge.output().isEmpty());
}

void TestSshBridge::endsWithItsInput()
{
    // Before the password and after the login: a supervisor that went away ends it.
    {
        Bridge bridge(line(tunnel->hostKeyMd5(), SshdRunner::freePort(), echo1.serverPort()));
        QVERIFY(bridge.waitForOutput(QStringLiteral("'s password: ")));
        bridge.process.closeWriteChannel();
        // Shorter than the usual limit: the client has to notice the closed input by itself, well
        // before any kill in the destructor.
        QVERIFY(bridge.waitForEnd(5000));
    }
    {
        Bridge bridge(line(tunnel->hostKeyMd5(), SshdRunner::freePort(), echo1.serverPort()));
        QVERIFY(loginTo(bridge));
        bridge.process.closeWriteChannel();
        QVERIFY(bridge.waitForEnd(5000));
        QCOMPARE(bridge.process.exitCode(), 0);
    }
}

void TestSshBridge::licenceServerDown()
{
    // A connection to a forwarded port whose licence server is not there is reported and
    // dropped; the tunnel stays up.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    // Listening and closing again gives a port number that was free a moment ago, so connecting to
    // it should be refused.
    const int deadPort = closed.serverPort();
    closed.close();
    const int port1 = SshdRunner::freePort();
    Bridge bridge(line(tunnel->hostKeyMd5(), port1, deadPort));
    QVERIFY(loginTo(bridge));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port1));
    // This succeeds although the target is down: sshd accepts the connection first, and only then
    // does the client try the licence server.
    QVERIFY(socket.waitForConnected(5000));
    QTRY_VERIFY_WITH_TIMEOUT(bridge.errors().contains(QStringLiteral("ERROR: cannot connect to the licence server")), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 10000);
    bridge.send("pingpong\n");
    QTRY_VERIFY_WITH_TIMEOUT(bridge.output().contains(QStringLiteral("pingpong")), 5000);
}

QTEST_GUILESS_MAIN(TestSshBridge)
#include "tst_sshbridge.moc"
