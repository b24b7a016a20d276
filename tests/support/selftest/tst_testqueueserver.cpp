/*
 * Checks the queue server in two forms: as an object inside the test process, and as a separate
 * program driven by text lines on its standard input and output. In both, real WebSocket clients
 * connect over TLS, trusting only the certificate authority that the test run made. Connections
 * are numbered from 1 in the order they open, and that number addresses later sends, closes and
 * records.
 */
#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebSocket>

#include "testcertificates.h"
#include "testqueueserver.h"

#include <memory>

namespace {

// Replaces the default authorities instead of adding to them, so a connection succeeds only if the
// server's certificate chains to caFile and fits the host name in the URL. The file must exist by
// the time of this call.
std::unique_ptr<QWebSocket> client(const QString &caFile)
{
    auto socket = std::make_unique<QWebSocket>();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(caFile));
    socket->setSslConfiguration(configuration);
    return socket;
}

} // namespace

// The shared test servers themselves: other tests rely on these facts.
class TestTestQueueServer : public QObject
{
    Q_OBJECT
private slots:
    void servesBothLoopbackAddresses();
    void program();
};

void TestTestQueueServer::servesBothLoopbackAddresses()
{
    TestCertificates certificates;
    QVERIFY2(certificates.make(), qPrintable(certificates.errorString()));
    TestQueueServer server;
    QVERIFY2(server.listen(certificates), qPrintable(server.errorString()));
    server.reply(QStringLiteral("hello"), QJsonObject{{QStringLiteral("action"), QStringLiteral("hello")}});

    // An IPv4 address, an IPv6 address and a name below localhost must all reach the one server
    // and pass the certificate check.
    const QStringList hosts{QStringLiteral("127.0.0.1"), QStringLiteral("[::1]"), QStringLiteral("queue2.localhost")};
    std::vector<std::unique_ptr<QWebSocket>> clients;
    for (const QString &host : hosts) {
        clients.push_back(client(certificates.caFile()));
        QSignalSpy connected(clients.back().get(), &QWebSocket::connected);
        // arg() reads %26 as marker 26 and fills the lowest numbers first, so host and port
        // replace %1 and %2 and the escape survives. The server must decode it to "a&b" as one
        // value, not split the query there.
        clients.back()->open(QUrl(QStringLiteral("wss://%1:%2/queue/socket?username=a%26b").arg(host).arg(server.port())));
        // Waiting here before opening the next client ties connection numbers to the order of
        // hosts: clients[0] is connection 1, clients[2] is connection 3.
        QVERIFY2(connected.wait(10000), qPrintable(host));
    }
    QVERIFY(server.waitForConnections(3));
    QCOMPARE(server.connection(1).host, QStringLiteral("127.0.0.1"));
    QCOMPARE(server.connection(2).host, QStringLiteral("::1"));
    QCOMPARE(server.connection(3).host, QStringLiteral("queue2.localhost"));
    QCOMPARE(server.connection(3).queryValues(QStringLiteral("username")), QStringList{QStringLiteral("a&b")});

    // Frames are recorded per connection; scripted answers go back on the same one.
    QSignalSpy second(clients[1].get(), &QWebSocket::textMessageReceived);
    QSignalSpy third(clients[2].get(), &QWebSocket::textMessageReceived);
    clients[1]->sendTextMessage(QStringLiteral(R"({"action":"hello","data":{}})"));
    // Text that doesn't parse is still recorded as a frame, with an empty JSON object, and gets no
    // scripted answer.
    clients[2]->sendTextMessage(QStringLiteral("not json"));
    QVERIFY(server.waitForFrames(2));
    QTRY_COMPARE(second.count(), 1);
    QCOMPARE(server.frames(QStringLiteral("hello")).first().connection, 2);
    QCOMPARE(server.lastFrame().json, QJsonObject());
    QVERIFY(server.send(3, QStringLiteral("push")));
    QTRY_COMPARE(third.count(), 1);
    QCOMPARE(third.first().first().toString(), QStringLiteral("push"));
    // Still one message: the push to connection 3 didn't reach connection 2.
    QCOMPARE(second.count(), 1);

    // Close codes travel both ways.
    QSignalSpy closed(clients[2].get(), &QWebSocket::disconnected);
    server.close(3, QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("bye"));
    QVERIFY(closed.wait(10000));
    QCOMPARE(clients[2]->closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
    QCOMPARE(clients[2]->closeReason(), QStringLiteral("bye"));
    clients[0]->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("user logout"));
    QVERIFY(server.waitForClosed(1));
    QCOMPARE(server.connection(1).closeReason, QStringLiteral("user logout"));
    // Of three connections the server closed one and the client another, so one is left.
    QCOMPARE(server.openConnectionCount(), 1);
}

// The program prints its port first, then a line for each event, and takes commands a line at a
// time. The test reads those lines strictly in order, so a skipped one would shift all later
// checks.
void TestTestQueueServer::program()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile script(folder.filePath(QStringLiteral("script.json")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(R"({"login": {"action": "login", "data": {"is_logged_in": true}}})");
    script.close();

    QProcess server;
    const QString program = qEnvironmentVariable("PESK_BIN_DIR", QStringLiteral(PESK_SOURCE_DIR "/build/bin"))
                            + QStringLiteral("/pesk-queue-server");
    server.start(program, {QStringLiteral("--cert-dir"), folder.filePath(QStringLiteral("certs")),
                           QStringLiteral("--label"), QStringLiteral("farm"), QStringLiteral("--script"),
                           script.fileName()});
    QVERIFY2(server.waitForStarted(), qPrintable(server.errorString()));
    auto readLine = [&server]() {
        // qWaitFor keeps the event loop running, which the socket in this process needs. It also
        // ends when the program exits, so an early failure shows at once; the line is then empty
        // and the port check fails.
        QTest::qWaitFor([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; }, 20000);
        return QString::fromUtf8(server.readLine()).trimmed();
    };
    bool portOk = false;
    const int port = readLine().toInt(&portOk);
    QVERIFY2(portOk && port > 0, server.readAllStandardError().constData());

    // Read only after the port line has arrived, when the program has made its certificates.
    auto socket = client(folder.filePath(QStringLiteral("certs/ca.pem")));
    QSignalSpy received(socket.get(), &QWebSocket::textMessageReceived);
    QSignalSpy connected(socket.get(), &QWebSocket::connected);
    socket->open(QUrl(QStringLiteral("wss://farm.localhost:%1/queue/socket?username=anna").arg(port)));
    QVERIFY(connected.wait(10000));
    QCOMPARE(readLine(), QStringLiteral("open 1 wss://farm.localhost:%1/queue/socket?username=anna").arg(port));
    socket->sendTextMessage(QStringLiteral(R"({"action":"login","data":{"pass":"pw-Secret-1","user":"anna"}})"));
    QVERIFY(received.wait(10000));
    QCOMPARE(QJsonDocument::fromJson(received.first().first().toString().toUtf8()).object()
                 .value(QStringLiteral("data")).toObject().value(QStringLiteral("is_logged_in")).toBool(), true);
    // The recorded line must keep the user name but not the password, since this output can end up
    // in test logs.
    const QString recorded = readLine();
    QVERIFY2(recorded.startsWith(QLatin1String("recv 1 ")) && recorded.contains(QLatin1String("anna"))
                 && !recorded.contains(QLatin1String("pw-Secret-1")), qPrintable(recorded));

    // Both commands go in one write and are carried out in order, so the message arrives before
    // the close. The close takes a connection, a code and the rest of the line as reason, spaces
    // included.
    server.write("send 1 {\"action\":\"jobStateChange\"}\nclose 1 4001 going now\n");
    QSignalSpy closed(socket.get(), &QWebSocket::disconnected);
    QVERIFY(closed.wait(10000));
    // The login answer and the pushed message, nothing else.
    QCOMPARE(received.count(), 2);
    QCOMPARE(received.at(1).first().toString(), QStringLiteral("{\"action\":\"jobStateChange\"}"));
    QCOMPARE(int(socket->closeCode()), 4001);
    QCOMPARE(socket->closeReason(), QStringLiteral("going now"));

    server.write("quit\n");
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitCode(), 0);
}

QTEST_MAIN(TestTestQueueServer)
#include "tst_testqueueserver.moc"
