#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSysInfo>
#include <QTcpServer>
#include <QWebSocket>

#include "base/jsonframe.h"
#include "base/secretfilter.h"
#include "linktestsupport.h"
#include "peskwebsocketconnection.h"
#include "rawwebsocketserver.h"

#include <memory>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace {

QString request(const QString &action, const QJsonObject &data = QJsonObject())
{
    return compact({{QStringLiteral("action"), action}, {QStringLiteral("data"), data}});
}

// Accepts TCP connections and never answers, so a TLS handshake never completes.
class SilentServer
{
public:
    bool listen()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            v6 = std::make_unique<QTcpServer>();
            v4 = std::make_unique<QTcpServer>();
            const bool haveV6 = v6->listen(QHostAddress::LocalHostIPv6, 0);
            if (v4->listen(QHostAddress::LocalHost, haveV6 ? v6->serverPort() : 0))
                return true;
        }
        return false;
    }
    quint16 port() const { return v4->serverPort(); }
    std::unique_ptr<QTcpServer> v6, v4;
};

// The TCP sockets under the client's queue connection that are open, and how many of
// them send without Nagle's delay.
QPair<int, int> tcpSocketsWithoutDelay(const QWebSocket *webSocket)
{
    int open = 0;
    int withoutDelay = 0;
    for (const QAbstractSocket *socket : webSocket->findChildren<QAbstractSocket *>()) {
        const qintptr descriptor = socket->socketDescriptor();
        if (descriptor < 0)
            continue;
        ++open;
        int flag = 0;
        socklen_t length = sizeof flag;
        if (::getsockopt(int(descriptor), IPPROTO_TCP, TCP_NODELAY, &flag, &length) == 0 && flag != 0)
            ++withoutDelay;
    }
    return {open, withoutDelay};
}

// The process's peak resident size so far, in KiB.
long peakResidentKiB()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

class TestPeskWebSocketConnection : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<PeskWebSocketConnection> makeConnection(int connectTimeoutMs = 10000);
    // Stands in for the login-reply handling of the plug-in: an accepted "login" reply
    // sets the flag and releases the held message.
    void answerLoginReplies(PeskWebSocketConnection *connection);
    QString logText() const;
    // A raw server on the test CA with the login answered; the settings point at it.
    std::unique_ptr<RawWebSocketServer> rawServer(bool tls = true);
    // Connected and logged in through the server the settings point at.
    bool logIn(PeskWebSocketConnection *connection);
    // Large texts parsed only once the test releases them, one per release; what reaches
    // the owner goes to `delivered`, in order: "text <action>", "parsed <action>",
    // "timeout", "failed".
    void holdParsing(PeskWebSocketConnection *connection, QStringList *delivered);
    QSemaphore m_parseGate;

    TestCertificates m_certificates; // trusted through the CA file
    TestCertificates m_unknown;      // a CA the client does not know
    std::unique_ptr<TestAppFolder> m_folder;
    std::unique_ptr<PeskSettings> m_settings;
    std::unique_ptr<TestQueueServer> m_server;
    std::unique_ptr<DebugCapture> m_debug; // the program's debug output of one test
    PeskSettings *settings = nullptr;

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void defaults();
    void loginFrameThenHeldMessage_data();
    void loginFrameThenHeldMessage();
    void onlyTheLastHeldMessageIsSent();
    void loginRequestIsNotKept();
    void requestBeforeLoginReplyKeepsTheAttempt();
    void requestStreamWithSlowHandshakeEndsInLogin();
    void failedAttemptGivesWayKeepingItsTimeout();
    void heldMessageNeverGoesOutForAnotherAccount();

    void usernameQueryIsEncoded_data();
    void usernameQueryIsEncoded();
    void untrustedServerGetsNoLogin_data();
    void untrustedServerGetsNoLogin();
    void heldMessageSurvivesReconnectDuringLoginReply();
    void connectTimeout_data();
    void connectTimeout();
    void silentServerIsLostAfterThreePings_data();
    void silentServerIsLostAfterThreePings();
    void splitFrameArrivesWhole_data();
    void splitFrameArrivesWhole();
    void misframedFrameTakesLostConnectionPath_data();
    void misframedFrameTakesLostConnectionPath();
    void lostConnectionIsTimeoutThenFailure();
    void pingAfterInterval();
    void closeWithUserLogout();
    void reconnectOpensCurrentAddress();
    void requestsLeaveWithoutNagleDelay();
    void incomingTextsReachDispatcherUnchanged_data();
    void incomingTextsReachDispatcherUnchanged();
    void largeTextsKeepTheirPlace_data();
    void largeTextsKeepTheirPlace();
    void lateEndLeavesNewAttemptAlone();
    void logsCarryNoSecrets();
    void receivedTextFilteredOnlyWhenLogged();
    // Last: it raises the process's peak size, which the test above measures.
    void oversizedFrameRefused_data();
    void oversizedFrameRefused();
};

std::unique_ptr<PeskWebSocketConnection> TestPeskWebSocketConnection::makeConnection(int connectTimeoutMs)
{
    return std::make_unique<PeskWebSocketConnection>(settings, nullptr, connectTimeoutMs);
}

void TestPeskWebSocketConnection::answerLoginReplies(PeskWebSocketConnection *connection)
{
    connect(connection, &PeskWebSocketConnection::parseJsonMessageSignal, connection,
            [this, connection](const QString &text) {
                const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                if (message.value(QStringLiteral("action")).toString() != QLatin1String("login"))
                    return;
                if (!message.value(QStringLiteral("data")).toObject().value(QStringLiteral("is_logged_in")).toBool())
                    return;
                settings->websocketIsLoggedIn = true;
                connection->websocketLoginStatusSlot(true);
            });
}

QString TestPeskWebSocketConnection::logText() const
{
    return QString::fromUtf8(m_folder->readFile(QStringLiteral("logFile.log")));
}

std::unique_ptr<RawWebSocketServer> TestPeskWebSocketConnection::rawServer(bool tls)
{
    auto server = std::make_unique<RawWebSocketServer>();
    if (!server->listen(tls ? &m_certificates : nullptr))
        return nullptr;
    server->reply(QStringLiteral("login"), {compact(TestQueueServer::loginReply())});
    settings->serverWss = server->address();
    return server;
}

bool TestPeskWebSocketConnection::logIn(PeskWebSocketConnection *connection)
{
    answerLoginReplies(connection);
    connection->webSocketMessageSlot(request(QStringLiteral("getRenderpoints")));
    return QTest::qWaitFor([&] { return settings->websocketIsLoggedIn && connection->pendingMessage().isEmpty(); },
                           10000);
}

void TestPeskWebSocketConnection::holdParsing(PeskWebSocketConnection *connection, QStringList *delivered)
{
    m_parseGate.tryAcquire(m_parseGate.available()); // what an earlier test let go
    connection->setParser([this](const QString &text, QJsonParseError *error) {
        m_parseGate.acquire();
        return JsonFrame::parseLast(text, error);
    });
    auto actionOf = [](const QJsonObject &message) {
        const QString action = message.value(QStringLiteral("action")).toString();
        return action.isEmpty() ? QStringLiteral("broken") : action;
    };
    connect(connection, &PeskWebSocketConnection::parseJsonMessageSignal, this, [=](const QString &text) {
        *delivered << QStringLiteral("text ") + actionOf(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    connect(connection, &PeskWebSocketConnection::parsedJsonMessageSignal, this, [=](const QJsonDocument &document) {
        *delivered << QStringLiteral("parsed ") + actionOf(document.object());
    });
    connect(connection, &PeskWebSocketConnection::websocketTimeoutSignal, this, [=] { *delivered << "timeout"; });
    connect(connection, &PeskWebSocketConnection::websocketFailedSignal, this, [=] { *delivered << "failed"; });
}

void TestPeskWebSocketConnection::initTestCase()
{
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    QVERIFY2(m_unknown.make(), qPrintable(m_unknown.errorString()));
}

void TestPeskWebSocketConnection::init()
{
    m_debug.reset(); // before the next one installs itself
    m_debug = std::make_unique<DebugCapture>();
    m_folder = std::make_unique<TestAppFolder>();
    QVERIFY(m_folder->isValid());
    m_server = std::make_unique<TestQueueServer>();
    QVERIFY2(m_server->listen(m_certificates), qPrintable(m_server->errorString()));
    m_server->reply(QStringLiteral("login"), TestQueueServer::loginReply());

    m_settings = std::make_unique<PeskSettings>();
    settings = m_settings.get();
    settings->logLevel = 10;
    settings->username = QStringLiteral("anna");
    settings->password = QStringLiteral("pw-Secret-42");
    settings->peskId = QStringLiteral("5d1c7a52-0000-4000-8000-000000000001");
    settings->hostName = QStringLiteral("workstation-7");
    settings->quilmPeskVersion = QStringLiteral("1.4.");
    settings->quilmPeskVersionSub = 17;
    settings->use30plugins = true;
    settings->serviceDomain = m_server->serviceDomain();
    settings->subdomainWss = QStringLiteral("queue");
    settings->resetServerWss();
    settings->caCertificatesFile = m_certificates.caFile();
}

void TestPeskWebSocketConnection::cleanup()
{
    m_server.reset();
    m_settings.reset();
    settings = nullptr;
    m_folder.reset();
    m_debug.reset();
}

void TestPeskWebSocketConnection::defaults()
{
    PeskWebSocketConnection connection(settings);
    QCOMPARE(connection.connectTimeout(), 20000);
    auto *timer = connection.findChild<QTimer *>(QStringLiteral("timeoutTimer"));
    QVERIFY(timer);
    QVERIFY(timer->isSingleShot());
    QVERIFY(!timer->isActive()); // nothing opens the socket before a message
    QCOMPARE(m_server->connectionCount(), 0);

    connection.connectWebSocketSlot();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 20000);
    QVERIFY(m_server->waitForFrame(QStringLiteral("login")));
    QTRY_VERIFY(!timer->isActive()); // stopped once the login is answered
}

void TestPeskWebSocketConnection::loginFrameThenHeldMessage_data()
{
    QTest::addColumn<bool>("generation3");
    QTest::addColumn<bool>("staleLoginFlag");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("generationText");
    QTest::newRow("logged out") << true << false << "1.4.17" << "1";
    QTest::newRow("older generation") << false << false << "1.2.17" << "0";
    // The flag alone is not enough: without a connected socket the message is held too.
    QTest::newRow("flag set, socket closed") << true << true << "1.4.17" << "1";
}

void TestPeskWebSocketConnection::loginFrameThenHeldMessage()
{
    QFETCH(bool, generation3);
    QFETCH(bool, staleLoginFlag);
    QFETCH(QString, version);
    QFETCH(QString, generationText);
    settings->use30plugins = generation3;
    settings->quilmPeskVersion = generation3 ? QStringLiteral("1.4.") : QStringLiteral("1.2.");

    auto connection = makeConnection();
    QCOMPARE(settings->websocketIsLoggedIn, false); // cleared at construction
    settings->websocketIsLoggedIn = staleLoginFlag;
    QSignalSpy incoming(connection.get(), &PeskWebSocketConnection::parseJsonMessageSignal);

    const QString held = request(QStringLiteral("getProjectStates"),
                                 {{QStringLiteral("client_type"), QStringLiteral("pesk")}});
    connection->webSocketMessageSlot(held);
    QCOMPARE(connection->pendingMessage(), held);

    QVERIFY(m_server->waitForFrame(QStringLiteral("login")));
    const TestQueueServer::Connection info = m_server->connection(1);
    QCOMPARE(info.path(), QStringLiteral("/queue/socket"));
    QCOMPARE(info.host, QStringLiteral("queue.localhost"));
    QCOMPARE(info.queryValues(QStringLiteral("username")), QStringList{QStringLiteral("anna")});

    const TestQueueServer::Frame login = m_server->frames().first();
    QCOMPARE(login.action(), QStringLiteral("login"));
    QCOMPARE(login.json.keys(), (QStringList{QStringLiteral("action"), QStringLiteral("data")}));
    QCOMPARE(login.text, compact(login.json)); // compact, keys in order
    const QJsonObject expected{
        {QStringLiteral("user"), QStringLiteral("anna")},
        {QStringLiteral("pass"), QStringLiteral("pw-Secret-42")},
        {QStringLiteral("client"), QStringLiteral("pesk")},
        {QStringLiteral("getTeams"), QStringLiteral("getTeams")},
        {QStringLiteral("customFtpPass"), QStringLiteral("1")},
        {QStringLiteral("peskId"), settings->peskId},
        {QStringLiteral("peskHostname"), QStringLiteral("workstation-7")},
        {QStringLiteral("peskOSName"), QSysInfo::prettyProductName()},
        {QStringLiteral("peskVersion"), version},
        {QStringLiteral("isBeta"), generationText},
        {QStringLiteral("use30plugins"), generationText},
    };
    QCOMPARE(login.data(), expected);

    // The reply has arrived, but until the login is handled the message stays held.
    QTRY_COMPARE(incoming.count(), 1);
    QCOMPARE(m_server->frames().size(), 1);
    QCOMPARE(connection->pendingMessage(), held);

    settings->websocketIsLoggedIn = true;
    connection->websocketLoginStatusSlot(true);
    QVERIFY(m_server->waitForFrames(2));
    QCOMPARE(m_server->frames().at(1).text, held);
    QCOMPARE(m_server->frames().at(1).connection, 1);
    QVERIFY(connection->pendingMessage().isEmpty());

    // Logged in: later messages go straight out on the same connection.
    const QString next = request(QStringLiteral("getRenderpoints"));
    connection->webSocketMessageSlot(next);
    QVERIFY(m_server->waitForFrames(3));
    QCOMPARE(m_server->frames().at(2).text, next);
    QCOMPARE(m_server->connectionCount(), 1);

    // A second release has nothing left to send.
    connection->websocketLoginStatusSlot(true);
    QVERIFY(!m_server->waitForFrames(4, 300));
}

void TestPeskWebSocketConnection::onlyTheLastHeldMessageIsSent()
{
    auto connection = makeConnection();
    answerLoginReplies(connection.get());
    const QString first = request(QStringLiteral("getProjectStates"));
    const QString second = request(QStringLiteral("getRenderpoints"));
    connection->webSocketMessageSlot(first);
    connection->webSocketMessageSlot(second);

    QVERIFY(m_server->waitForFrame(QStringLiteral("getRenderpoints")));
    QVERIFY(!m_server->waitForFrames(3, 300));
    QStringList texts;
    for (const TestQueueServer::Frame &frame : m_server->frames())
        texts << frame.text;
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts.at(1), second);
    QVERIFY(!texts.contains(first));
    // The message went out on the connection that logged in.
    QCOMPARE(m_server->frames().at(1).connection, m_server->frames().at(0).connection);
}

void TestPeskWebSocketConnection::loginRequestIsNotKept()
{
    auto connection = makeConnection();
    answerLoginReplies(connection.get());
    const QJsonObject envelopeData{{QStringLiteral("user"), QStringLiteral("anna")},
                                   {QStringLiteral("pass"), QStringLiteral("pw-Secret-42")}};
    connection->webSocketMessageSlot(request(QStringLiteral("login"), envelopeData));
    QVERIFY(connection->pendingMessage().isEmpty());

    QVERIFY(m_server->waitForFrame(QStringLiteral("login")));
    QTRY_VERIFY(settings->websocketIsLoggedIn);
    QVERIFY(!m_server->waitForFrames(2, 300));
    // What reached the server is the connection's own message, the one with "getTeams".
    QCOMPARE(m_server->frames().first().data().value(QStringLiteral("getTeams")).toString(),
             QStringLiteral("getTeams"));

    // Once logged in, a login request is sent as it is.
    const QString again = request(QStringLiteral("login"), envelopeData);
    connection->webSocketMessageSlot(again);
    QVERIFY(m_server->waitForFrames(2));
    QCOMPARE(m_server->frames().at(1).text, again);
}

void TestPeskWebSocketConnection::requestBeforeLoginReplyKeepsTheAttempt()
{
    m_server->clearReplies(); // the server keeps the login unanswered for now
    auto connection = makeConnection();
    answerLoginReplies(connection.get());
    QSignalSpy timedOut(connection.get(), &PeskWebSocketConnection::websocketTimeoutSignal);
    connection->webSocketMessageSlot(request(QStringLiteral("getProjectStates")));
    QVERIFY(m_server->waitForFrame(QStringLiteral("login")));
    QTRY_COMPARE(connection->socket()->state(), QAbstractSocket::ConnectedState);

    // Held, and the login under way is not abandoned for it.
    const QString later = request(QStringLiteral("getRenderpoints"));
    connection->webSocketMessageSlot(later);
    connection->webSocketMessageSlot(request(QStringLiteral("login")));
    QVERIFY(!m_server->waitForFrames(2, 300));
    QCOMPARE(m_server->connectionCount(), 1);

    m_server->send(1, TestQueueServer::loginReply());
    QVERIFY(m_server->waitForFrame(QStringLiteral("getRenderpoints")));
    QCOMPARE(m_server->lastFrame().text, later);
    QCOMPARE(m_server->lastFrame().connection, 1);
    QVERIFY(m_server->frames(QStringLiteral("getProjectStates")).isEmpty());
    QCOMPARE(timedOut.count(), 0);
}

// Progress reports while the connection is down, on a link where every handshake step
// takes its time: each request used to abandon the opening socket, so none logged in.
void TestPeskWebSocketConnection::requestStreamWithSlowHandshakeEndsInLogin()
{
    auto server = rawServer();
    QVERIFY(server);
    server->setHandshakeDelayMs(300);
    auto connection = makeConnection();
    answerLoginReplies(connection.get());
    QTimer stream;
    int sent = 0;
    connect(&stream, &QTimer::timeout, connection.get(), [&] {
        ++sent;
        connection->webSocketMessageSlot(request(QStringLiteral("setUploadProgress"),
                                                 QJsonObject{{QStringLiteral("n"), sent}}));
    });
    stream.start(10); // 100 requests a second
    QTRY_VERIFY_WITH_TIMEOUT(settings->websocketIsLoggedIn, 10000);
    stream.stop();
    QVERIFY(sent > 20);
    QCOMPARE(server->connectionCount(), 1);
    QVERIFY(server->waitForText(QStringLiteral("setUploadProgress")));
}

// An attempt that failed at once (nothing listens) is no attempt under way: the next
// request opens again, and the time-out of the first is reported all the same.
void TestPeskWebSocketConnection::failedAttemptGivesWayKeepingItsTimeout()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    settings->serverWss = QStringLiteral("wss://127.0.0.1:%1").arg(port);
    auto connection = makeConnection(3000);
    QSignalSpy timedOut(connection.get(), &PeskWebSocketConnection::websocketTimeoutSignal);
    connection->webSocketMessageSlot(request(QStringLiteral("getRenderpoints")));
    QTRY_COMPARE(connection->socket()->state(), QAbstractSocket::UnconnectedState);
    connection->webSocketMessageSlot(request(QStringLiteral("getProjectStates")));
    QCOMPARE(logText().count(QStringLiteral("websocket url: ")), 2);
    QTRY_COMPARE(connection->socket()->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(timedOut.wait(10000));
    QCOMPARE(timedOut.count(), 1);
    QCOMPARE(connection->pendingMessage(), request(QStringLiteral("getProjectStates")));
}

void TestPeskWebSocketConnection::heldMessageNeverGoesOutForAnotherAccount()
{
    m_server->clearReplies();
    auto connection = makeConnection();
    answerLoginReplies(connection.get());
    connection->webSocketMessageSlot(request(QStringLiteral("getRenderpoints")));
    QVERIFY(m_server->waitForFrame(QStringLiteral("login")));

    // Another account logs in before anna's session came up: a connection of its own,
    // and anna's request stays out of it.
    settings->username = QStringLiteral("bob");
    m_server->reply(QStringLiteral("login"), TestQueueServer::loginReply());
    connection->webSocketMessageSlot(request(QStringLiteral("login")));
    QVERIFY(m_server->waitForFrame(QStringLiteral("login"), 2));
    QTRY_VERIFY(settings->websocketIsLoggedIn);
    QCOMPARE(m_server->lastFrame().data().value(QStringLiteral("user")).toString(), QStringLiteral("bob"));
    QVERIFY(!m_server->waitForFrame(QStringLiteral("getRenderpoints"), 1, 300));
    QVERIFY(connection->pendingMessage().isEmpty());

    // bob's own request made while down goes out in bob's next session.
    settings->websocketIsLoggedIn = false;
    connection->webSocketMessageSlot(request(QStringLiteral("getProjectStates")));
    QVERIFY(m_server->waitForFrame(QStringLiteral("getProjectStates")));
}

void TestPeskWebSocketConnection::usernameQueryIsEncoded_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "anna";
    QTest::newRow("space") << "anna maria";
    QTest::newRow("ampersand") << "a&username=b&x=1";
    QTest::newRow("hash") << "anna#fragment";
    QTest::newRow("plus") << "anna+bob";
    QTest::newRow("percent escape") << "a%41b";
    QTest::newRow("slash and question mark") << "a/b?c=d";
    QTest::newRow("non-ASCII") << QStringLiteral("j\u00fcrgen \u00e5");
}

void TestPeskWebSocketConnection::usernameQueryIsEncoded()
{
    QFETCH(QString, name);
    settings->username = name;
    auto connection = makeConnection();
    connection->webSocketMessageSlot(request(QStringLiteral("getProjectStates")));
    QVERIFY(m_server->waitForFrame(QStringLiteral("login")));

    const TestQueueServer::Connection info = m_server->connection(1);
    QCOMPARE(info.path(), QStringLiteral("/queue/socket"));
    QCOMPARE(info.queryKeys(), QStringList{QStringLiteral("username")});
    QCOMPARE(info.queryValues(QStringLiteral("username")), QStringList{name});
    QVERIFY(!info.requestUrl.hasFragment());
    // Fully encoded: a server that reads "+" as a space must see the name too.
    const QString rawQuery = info.requestUrl.query(QUrl::FullyEncoded);
    QVERIFY2(!rawQuery.contains(QLatin1Char('+')) && !rawQuery.contains(QLatin1Char(' ')), qPrintable(rawQuery));
    QCOMPARE(m_server->lastFrame(QStringLiteral("login")).data().value(QStringLiteral("user")).toString(), name);
}

void TestPeskWebSocketConnection::untrustedServerGetsNoLogin_data()
{
    QTest::addColumn<bool>("unknownCa");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("caFileSet");
    QTest::newRow("certificate from an unknown CA") << true << "queue" << true;
    QTest::newRow("host name not in the certificate") << false << "queue3" << true;
    QTest::newRow("no CA file, system store only") << false << "queue" << false;
}

void TestPeskWebSocketConnection::untrustedServerGetsNoLogin()
{
    QFETCH(bool, unknownCa);
    QFETCH(QString, label);
    QFETCH(bool, caFileSet);
    if (unknownCa)
        QVERIFY(m_server->listen(m_unknown, m_server->port()) || m_server->listen(m_unknown));
    settings->serverWss = m_server->address(label);
    if (!caFileSet)
        settings->caCertificatesFile.clear();

    auto connection = makeConnection();
    QSignalSpy failed(connection.get(), &PeskWebSocketConnection::websocketFailedSignal);
    const QString held = request(QStringLiteral("getProjectStates"));
    connection->webSocketMessageSlot(held);

    QVERIFY(failed.wait(10000));
    QCOMPARE(m_server->connectionCount(), 0);
    QVERIFY(m_server->frames().isEmpty());
    QCOMPARE(settings->websocketIsLoggedIn, false);
    QCOMPARE(connection->pendingMessage(), held); // kept for a later attempt
    QVERIFY(logText().contains(QLatin1String("sslerror: ")));
}

void TestPeskWebSocketConnection::heldMessageSurvivesReconnectDuringLoginReply()
{
    // A login reply that names another sub-domain reconnects before the login is
    // marked, so the release finds no connected socket.
    auto connection = makeConnection();
    bool first = true;
    connect(connection.get(), &PeskWebSocketConnection::parseJsonMessageSignal, connection.get(),
            [&](const QString &text) {
                if (!text.contains(QLatin1String("\"is_logged_in\":true")))
                    return;
                if (first) {
                    first = false;
                    settings->subdomainWss = QStringLiteral("queue2");
                    settings->resetServerWss();
                    connection->reconnectWebSocketSlot();
                }
                settings->websocketIsLoggedIn = true;
                connection->websocketLoginStatusSlot(true);
            });
    const QString held = request(QStringLiteral("getProjectStates"));
    connection->webSocketMessageSlot(held);

    QVERIFY(m_server->waitForFrame(QStringLiteral("getProjectStates")));
    QCOMPARE(m_server->lastFrame().text, held);
    const int last = m_server->lastFrame().connection;
    QVERIFY(last > 1);
    QCOMPARE(m_server->connection(last).host, QStringLiteral("queue2.localhost"));
    QCOMPARE(m_server->framesOn(last).first().action(), QStringLiteral("login"));
}

void TestPeskWebSocketConnection::connectTimeout_data()
{
    QTest::addColumn<bool>("loggedOut");
    QTest::addColumn<bool>("loginUnanswered"); // connected, the login frame taken, no answer
    QTest::addColumn<QString>("logLine");
    QTest::newRow("logging in") << false << false << "websocket timeout\n";
    QTest::newRow("user logged out") << true << false << "websocket timeout\n";
    QTest::newRow("login not answered") << false << true << "websocket timeout, login not answered\n";
    QTest::newRow("login not answered, user logged out") << true << true << "websocket timeout, login not answered\n";
}

void TestPeskWebSocketConnection::connectTimeout()
{
    QFETCH(bool, loggedOut);
    QFETCH(bool, loginUnanswered);
    QFETCH(QString, logLine);
    SilentServer silent;
    if (loginUnanswered) {
        m_server->clearReplies();
    } else {
        QVERIFY(silent.listen());
        settings->serverWss = QStringLiteral("wss://queue.localhost:%1").arg(silent.port());
    }
    settings->loggedOut = loggedOut;

    // Long enough for the TLS handshake of a loaded machine, the login then waits as long.
    auto connection = makeConnection(loginUnanswered ? 1500 : 300);
    QSignalSpy timedOut(connection.get(), &PeskWebSocketConnection::websocketTimeoutSignal);
    QSignalSpy failed(connection.get(), &PeskWebSocketConnection::websocketFailedSignal);
    connection->webSocketMessageSlot(request(QStringLiteral("getProjectStates")));
    if (loginUnanswered) {
        QVERIFY(m_server->waitForFrame(QStringLiteral("login")));
        QVERIFY(!logText().contains(QLatin1String("websocket timeout")));
    }

    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(logLine), 10000);
    QCOMPARE(timedOut.count(), loggedOut ? 0 : 1);
    QCOMPARE(failed.count(), 0);
    // The attempt is neither closed nor aborted by the time-out.
    QVERIFY(connection->socket()->state() != QAbstractSocket::UnconnectedState);
    QVERIFY(!timedOut.wait(500)); // reported once
    if (loginUnanswered)
        QVERIFY(m_server->connection(1).open);
}

// The plug-in's ping timer, shortened to 100 ms: each tick pings the socket. A server
// that answers no ping for three ticks is dropped, and the loss is reported as for a
// connection that broke off while the user was logged in.
void TestPeskWebSocketConnection::silentServerIsLostAfterThreePings_data()
{
    QTest::addColumn<bool>("pongs");
    QTest::newRow("pongs come back") << true;
    QTest::newRow("no pong") << false;
}

void TestPeskWebSocketConnection::silentServerIsLostAfterThreePings()
{
    QFETCH(bool, pongs);
    auto server = rawServer();
    QVERIFY(server);
    server->setAnswerPings(pongs);
    auto connection = makeConnection();
    QVERIFY(logIn(connection.get()));
    settings->loggedIn = true;
    QSignalSpy timedOut(connection.get(), &PeskWebSocketConnection::websocketTimeoutSignal);
    QSignalSpy failed(connection.get(), &PeskWebSocketConnection::websocketFailedSignal);

    QTimer pingTimer;
    int ticks = 0;
    connect(&pingTimer, &QTimer::timeout, connection.get(), [&] {
        ++ticks;
        connection->websocketPingSlot();
    });
    pingTimer.start(100);
    if (pongs) {
        QVERIFY(QTest::qWaitFor([&] { return ticks >= 8; }, 10000));
        QCOMPARE(timedOut.count(), 0);
        QCOMPARE(connection->socket()->state(), QAbstractSocket::ConnectedState);
        QVERIFY(server->pingCount() >= 7);
        QVERIFY(settings->loggedIn);
        return;
    }
    QVERIFY(timedOut.wait(10000));
    pingTimer.stop();
    QCOMPARE(ticks, PeskWebSocketConnection::MaxUnansweredPings + 1); // lost on the tick after the third ping
    QCOMPARE(server->pingCount(), PeskWebSocketConnection::MaxUnansweredPings);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(settings->loggedIn, false);
    QCOMPARE(settings->websocketIsLoggedIn, false);
    QCOMPARE(connection->socket()->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(logText().contains(QLatin1String("websocket: no pong to 3 pings, connection lost")));
    QVERIFY(server->waitForClosed(1));

    // The next message opens and logs in anew.
    server->setAnswerPings(true);
    connection->webSocketMessageSlot(request(QStringLiteral("getProjectStates")));
    QTRY_COMPARE(server->connectionCount(), 2);
    QVERIFY(server->waitForText(QStringLiteral("getProjectStates")));
}

// One text frame written in two parts with a pause between them (from the server's
// timer): split in the header, in the extended length and in the payload, with and
// without TLS, with a protocol ping in the pause. It arrives whole and nothing drops.
void TestPeskWebSocketConnection::splitFrameArrivesWhole_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("payloadSize");
    QTest::addColumn<int>("splitAt");
    QTest::addColumn<bool>("pingInPause");
    QTest::newRow("in the header") << true << 100 << 1 << false;
    QTest::newRow("in the extended length") << true << 300 << 3 << false;
    QTest::newRow("in the payload") << true << 5000 << 1500 << false;
    QTest::newRow("in a payload of 64 KiB and more") << true << 70000 << 40000 << false;
    QTest::newRow("plain TCP, in the payload") << false << 5000 << 1500 << false;
    QTest::newRow("protocol ping in the pause") << true << 5000 << 1500 << true;
}

void TestPeskWebSocketConnection::splitFrameArrivesWhole()
{
    QFETCH(bool, tls);
    QFETCH(int, payloadSize);
    QFETCH(int, splitAt);
    QFETCH(bool, pingInPause);
    auto server = rawServer(tls);
    QVERIFY(server);
    auto connection = makeConnection();
    QVERIFY(logIn(connection.get()));
    settings->loggedIn = true;
    QSignalSpy incoming(connection.get(), &PeskWebSocketConnection::parseJsonMessageSignal);
    QSignalSpy timedOut(connection.get(), &PeskWebSocketConnection::websocketTimeoutSignal);
    QSignalSpy failed(connection.get(), &PeskWebSocketConnection::websocketFailedSignal);

    const QString prefix = QStringLiteral(R"({"action":"jobStateChange","data":{"state":")");
    const QString text = prefix + QString(payloadSize - prefix.size() - 3, QLatin1Char('r')) + QStringLiteral("\"}}");
    QVERIFY(server->sendTextSplit(1, text, splitAt, 300));
    if (pingInPause)
        QTimer::singleShot(150, connection.get(), [&] { connection->websocketPingSlot(); });

    QTRY_COMPARE(incoming.count(), 1);
    QCOMPARE(incoming.first().first().toString(), text);
    QCOMPARE(server->splitWritesDone(), 1);
    QVERIFY(!timedOut.wait(300));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(connection->socket()->state(), QAbstractSocket::ConnectedState);
    QVERIFY(settings->websocketIsLoggedIn);
    if (pingInPause)
        QCOMPARE(server->pingCount(), 1);
}

// A server that writes its pong into the middle of a text frame it is still sending
// breaks the frame: Qt refuses it with 1007 ("Invalid UTF-8") although the text is
// plain ASCII. The client cannot mend the stream; the drop goes the way of every lost
// connection (time-out while the user is logged in, failure otherwise), and the log
// names the close code.
void TestPeskWebSocketConnection::misframedFrameTakesLostConnectionPath_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("user logged in") << true;
    QTest::newRow("user not logged in") << false;
}

void TestPeskWebSocketConnection::misframedFrameTakesLostConnectionPath()
{
    QFETCH(bool, loggedIn);
    auto server = rawServer();
    QVERIFY(server);
    server->setInterleaveAnswers(true);
    auto connection = makeConnection();
    QVERIFY(logIn(connection.get()));
    settings->loggedIn = loggedIn;
    QSignalSpy incoming(connection.get(), &PeskWebSocketConnection::parseJsonMessageSignal);
    QSignalSpy timedOut(connection.get(), &PeskWebSocketConnection::websocketTimeoutSignal);
    QSignalSpy failed(connection.get(), &PeskWebSocketConnection::websocketFailedSignal);

    const QString text = QStringLiteral(R"({"action":"jobStateChange","data":{"state":"%1"}})")
                             .arg(QString(3000, QLatin1Char('r')));
    QVERIFY(server->sendTextSplit(1, text, 1500, 300));
    QTimer::singleShot(100, connection.get(), [&] { connection->websocketPingSlot(); });

    QSignalSpy &reported = loggedIn ? timedOut : failed;
    QVERIFY(reported.wait(10000));
    QCOMPARE((loggedIn ? failed : timedOut).count(), 0);
    QCOMPARE(incoming.count(), 0);
    QCOMPARE(settings->loggedIn, false);
    QCOMPARE(settings->websocketIsLoggedIn, false);
    QCOMPARE(connection->socket()->closeCode(), QWebSocketProtocol::CloseCodeWrongDatatype);
    QTRY_COMPARE(server->closeCode(1), 1007);
    QVERIFY2(logText().contains(QLatin1String("websocket closed with code 1007: ")), qPrintable(logText()));
}

void TestPeskWebSocketConnection::lostConnectionIsTimeoutThenFailure()
{
    // Long enough for a handshake under the sanitizer build, short enough to wait out.
    auto connection = makeConnection(1500);
    answerLoginReplies(connection.get());
    QSignalSpy timedOut(connection.get(), &PeskWebSocketConnection::websocketTimeoutSignal);
    QSignalSpy failed(connection.get(), &PeskWebSocketConnection::websocketFailedSignal);
    connection->webSocketMessageSlot(request(QStringLiteral("getProjectStates")));
    QVERIFY(m_server->waitForFrame(QStringLiteral("getProjectStates")));
    settings->loggedIn = true; // the status menu shows the user logged in

    // Lost while the user was logged in: a time-out.
    m_server->close(1, QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("restart"));
    QTRY_COMPARE(timedOut.count(), 1);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(settings->loggedIn, false);
    QCOMPARE(settings->websocketIsLoggedIn, false);

    // Lost again before any login: a failure. The held message survives it.
    m_server->clearReplies();
    const QString held = request(QStringLiteral("getRenderpoints"));
    connection->webSocketMessageSlot(held);
    QVERIFY(m_server->waitForFrame(QStringLiteral("login"), 2));
    m_server->close(2);
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(timedOut.count(), 1); // connected in time: no connect time-out
    QVERIFY(!failed.wait(2000));
    QCOMPARE(timedOut.count(), 1);
    QCOMPARE(connection->pendingMessage(), held);

    // The next successful login delivers it.
    m_server->reply(QStringLiteral("login"), TestQueueServer::loginReply());
    connection->connectWebSocketSlot();
    QVERIFY(m_server->waitForFrame(QStringLiteral("getRenderpoints")));
    QCOMPARE(m_server->lastFrame().text, held);
    QCOMPARE(m_server->lastFrame().connection, 3);
}

void TestPeskWebSocketConnection::pingAfterInterval()
{
    auto connection = makeConnection();
    answerLoginReplies(connection.get());
    connection->webSocketMessageSlot(request(QStringLiteral("getRenderpoints")));
    QVERIFY(m_server->waitForFrame(QStringLiteral("getRenderpoints")));
    settings->loggedIn = true;

    // The plug-in's ping timer, shortened: each tick pings the socket and sends "ping".
    QTimer pingTimer;
    pingTimer.setInterval(150);
    connect(&pingTimer, &QTimer::timeout, connection.get(), [&] {
        if (!settings->loggedIn)
            return;
        connection->websocketPingSlot();
        connection->webSocketMessageSlot(request(QStringLiteral("ping")));
    });
    QSignalSpy pongs(connection->socket(), &QWebSocket::pong);
    pingTimer.start();

    QVERIFY(m_server->waitForFrame(QStringLiteral("ping"), 2));
    QTRY_VERIFY(pongs.count() >= 2);
    for (const QList<QVariant> &pong : qAsConst(pongs))
        QVERIFY(pong.at(1).toByteArray().isEmpty()); // protocol pings carry no payload
    const TestQueueServer::Frame ping = m_server->lastFrame(QStringLiteral("ping"));
    QCOMPARE(ping.json, (QJsonObject{{QStringLiteral("action"), QStringLiteral("ping")},
                                     {QStringLiteral("data"), QJsonObject()}}));
    QCOMPARE(m_server->connectionCount(), 1);
    QVERIFY(logText().contains(QLatin1String(": ping\n")));
}

void TestPeskWebSocketConnection::closeWithUserLogout()
{
    auto connection = makeConnection();
    answerLoginReplies(connection.get());

    // Still opening: nothing is closed, the login goes out.
    connection->connectWebSocketSlot();
    connection->disconnectWebSocketSlot();
    QVERIFY(m_server->waitForFrame(QStringLiteral("login")));
    QTRY_VERIFY(settings->websocketIsLoggedIn);
    QVERIFY(m_server->connection(1).open);

    connection->disconnectWebSocketSlot();
    QVERIFY(m_server->waitForClosed(1));
    QCOMPARE(m_server->connection(1).closeCode, QWebSocketProtocol::CloseCodeNormal);
    QCOMPARE(m_server->connection(1).closeReason, QStringLiteral("user logout"));
    QTRY_COMPARE(settings->websocketIsLoggedIn, false);
    QCOMPARE(m_server->connectionCount(), 1);
}

void TestPeskWebSocketConnection::reconnectOpensCurrentAddress()
{
    auto connection = makeConnection();
    answerLoginReplies(connection.get());
    connection->webSocketMessageSlot(request(QStringLiteral("getRenderpoints")));
    QVERIFY(m_server->waitForFrame(QStringLiteral("getRenderpoints")));

    settings->subdomainWss = QStringLiteral("queue2");
    settings->resetServerWss();
    connection->reconnectWebSocketSlot();
    QVERIFY(m_server->waitForFrame(QStringLiteral("login"), 2));
    QCOMPARE(m_server->connection(2).host, QStringLiteral("queue2.localhost"));
    QVERIFY(m_server->waitForClosed(1));
    QCOMPARE(m_server->connection(1).closeCode, QWebSocketProtocol::CloseCodeNormal);
    QCOMPARE(m_server->connection(1).closeReason, QStringLiteral("user logout"));
}

// A request that follows an unanswered one would wait for the server's delayed
// acknowledgement; checked on the system's own socket, for a first connection and for
// the one a reconnect makes.
void TestPeskWebSocketConnection::requestsLeaveWithoutNagleDelay()
{
    auto connection = makeConnection();
    QVERIFY(logIn(connection.get()));
    QPair<int, int> sockets = tcpSocketsWithoutDelay(connection->socket());
    QVERIFY(sockets.first > 0);
    QCOMPARE(sockets.second, sockets.first);

    connection->reconnectWebSocketSlot();
    QVERIFY(m_server->waitForFrame(QStringLiteral("login"), 2));
    QTRY_VERIFY(settings->websocketIsLoggedIn);
    sockets = tcpSocketsWithoutDelay(connection->socket());
    QVERIFY(sockets.first > 0);
    QCOMPARE(sockets.second, sockets.first);
}

namespace {

// "large:<action>" (a text parsed aside), "two:<action>" (two objects, the large one
// last), "broken" (large, no JSON), "small:<action>", "close" (the server ends it).
QString textFor(const QString &item)
{
    const QString padding(PeskWebSocketConnection::ParseAsideChars, QLatin1Char('p'));
    const QString action = item.section(QLatin1Char(':'), 1);
    if (item == QLatin1String("broken"))
        return QStringLiteral("{\"action\":\"x\",\"data\":\"") + padding;
    if (item.startsWith(QLatin1String("small:")))
        return request(action);
    const QString large = request(action, {{QStringLiteral("padding"), padding}});
    return item.startsWith(QLatin1String("two:")) ? request(QStringLiteral("first")) + large : large;
}

} // namespace

// A large text (a job list of thousands) is parsed outside the GUI thread. What comes
// after it, texts and the end of the connection, reaches the owner after it, as it came;
// meanwhile nothing is lost and the GUI thread goes on.
void TestPeskWebSocketConnection::largeTextsKeepTheirPlace_data()
{
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QStringList>("delivered");
    QTest::newRow("large, small, lost while logged in")
        << QStringList{"large:getProjectStates", "small:jobStateChange", "close"} << true
        << QStringList{"parsed getProjectStates", "text jobStateChange", "timeout"};
    QTest::newRow("small, large, small")
        << QStringList{"small:a", "large:getProjectFolderContents", "small:b"} << true
        << QStringList{"text a", "parsed getProjectFolderContents", "text b"};
    QTest::newRow("two large, lost while logged out")
        << QStringList{"large:x", "large:y", "close"} << false << QStringList{"parsed x", "parsed y", "failed"};
    QTest::newRow("large that does not parse") << QStringList{"broken", "small:b"} << true
                                                << QStringList{"text broken", "text b"};
    QTest::newRow("two objects, the last one taken") << QStringList{"two:getProjectStates"} << true
                                                      << QStringList{"parsed getProjectStates"};
}

void TestPeskWebSocketConnection::largeTextsKeepTheirPlace()
{
    QFETCH(QStringList, sent);
    QFETCH(bool, loggedIn);
    QFETCH(QStringList, delivered);
    auto connection = makeConnection();
    QVERIFY(logIn(connection.get()));
    settings->loggedIn = loggedIn;
    QStringList got;
    holdParsing(connection.get(), &got);
    // A failed check still lets the parse go, or the connection would wait for it forever.
    const auto letGo = qScopeGuard([this] { m_parseGate.release(100); });

    int firstLarge = -1;
    int large = 0;
    for (int i = 0; i < sent.size(); ++i) {
        if (sent[i] == QLatin1String("close")) {
            // Once the texts are in: a server's close may cut what it has not yet written.
            QTRY_COMPARE(connection->heldBack(), i - firstLarge);
            m_server->close(1, QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("restart"));
            continue;
        }
        const QString text = textFor(sent[i]);
        if (text.size() >= PeskWebSocketConnection::ParseAsideChars) {
            ++large;
            if (firstLarge < 0)
                firstLarge = i;
        }
        QVERIFY(m_server->send(1, text));
    }
    // Everything from the first large text on waits for it; what came before is through.
    QTRY_COMPARE(connection->heldBack(), sent.size() - firstLarge);
    QCOMPARE(got, delivered.mid(0, firstLarge));
    QCOMPARE(settings->loggedIn, loggedIn);

    m_parseGate.release(large);
    QTRY_COMPARE(got, delivered);
    QCOMPARE(connection->heldBack(), 0);
}

// The end of a connection reported behind a large text: a request its handler made
// meanwhile opens a new socket, which the late report leaves alone.
void TestPeskWebSocketConnection::lateEndLeavesNewAttemptAlone()
{
    auto connection = makeConnection();
    QVERIFY(logIn(connection.get()));
    settings->loggedIn = false;
    QStringList got;
    holdParsing(connection.get(), &got);
    // A failed check still lets the parse go, or the connection would wait for it forever.
    const auto letGo = qScopeGuard([this] { m_parseGate.release(100); });
    connect(connection.get(), &PeskWebSocketConnection::parsedJsonMessageSignal, this,
            [&] { connection->webSocketMessageSlot(request(QStringLiteral("getProjectStates"))); });

    QVERIFY(m_server->send(1, textFor(QStringLiteral("large:getProjectFolderContents"))));
    QTRY_COMPARE(connection->heldBack(), 1);
    m_server->close(1);
    QTRY_COMPARE(connection->heldBack(), 2);
    m_parseGate.release();
    // The end reported after the text, then the new connection's login.
    QTRY_COMPARE(got, (QStringList{"parsed getProjectFolderContents", "failed", "text login"}));
    // The kept request goes out on it.
    QVERIFY(m_server->waitForFrame(QStringLiteral("getProjectStates")));
    QCOMPARE(m_server->lastFrame(QStringLiteral("getProjectStates")).connection, 2);
    QTRY_VERIFY(settings->websocketIsLoggedIn);
    QCOMPARE(connection->socket()->state(), QAbstractSocket::ConnectedState);
}

void TestPeskWebSocketConnection::incomingTextsReachDispatcherUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("notLogged");
    QTest::newRow("state push")
        << R"({"action":"jobStateChange","data":{"state":"RENDERING"}})"
        << R"(PeskWebSocketConnection::onTextMessageReceived:{"action":"jobStateChange","data":{"state":"RENDERING"}})"
        << QString();
    QTest::newRow("host plug-in configuration")
        << R"({"action":"getPluginConfig","data":{"program": "max","cfg":"plugin-body"}})"
        << "PeskWebSocketConnection::onTextMessageReceived: plugs.cfg received" << "plugin-body";
    QTest::newRow("login reply with transfer password")
        << R"({"action":"login","data":{"is_logged_in":true,"customFtpPass":"ftp-Secret-7"}})"
        << "PeskWebSocketConnection::onTextMessageReceived login" << "ftp-Secret-7";
    QTest::newRow("not JSON") << "no json here"
                              << "PeskWebSocketConnection::onTextMessageReceived: unparsable text of 12 characters"
                              << "no json here";
    // Logged is what was parsed, the last object of the frame as the dispatcher takes
    // it, with secrets masked by their decoded keys.
    QTest::newRow("two objects in one frame")
        << R"({}{"action":"getUserToken","data":{"token":"tok-Secret-9","pass":"pw-Secret-42"}})"
        << R"(PeskWebSocketConnection::onTextMessageReceived:{"action":"getUserToken","data":{"pass":"***","token":"***"}})"
        << "Secret";
    QTest::newRow("escaped token key")
        << R"({"action":"getUserToken","data":{"tok\u0065n":"tok-Secret-9"}})"
        << R"(PeskWebSocketConnection::onTextMessageReceived:{"action":"getUserToken","data":{"token":"***"}})"
        << "tok-Secret-9";
    QTest::newRow("escaped transfer password key")
        << R"({"action":"login","data":{"is_logged_in":true,"customFtp\u0050ass":"ftp-Secret-7"}})"
        << "PeskWebSocketConnection::onTextMessageReceived login" << "ftp-Secret-7";
    QTest::newRow("two objects, escaped key in the second")
        << R"({"action":"a"} {"action":"b","data":{"p\u0061ss":"pw-Secret-42","n":1}})"
        << R"(PeskWebSocketConnection::onTextMessageReceived:{"action":"b","data":{"n":1,"pass":"***"}})"
        << "pw-Secret-42";
    QTest::newRow("secret in a relayed message")
        << R"({"action":"c","data":{"message":"{}{\"t\\u006fken\":\"tok-Secret-9\"}"}})"
        << QString() << "tok-Secret-9";
    QTest::newRow("repeated key")
        << R"({"action":"d","data":{"pass":"pw-Secret-42","pass":"***"}})"
        << R"(PeskWebSocketConnection::onTextMessageReceived:{"action":"d","data":{"pass":"***"}})"
        << "pw-Secret-42";
    QTest::newRow("cut off after a secret")
        << R"({"action":"getUserToken","data":{"tok\u0065n":"tok-Secret-9")"
        << "PeskWebSocketConnection::onTextMessageReceived: unparsable text of 60 characters" << "tok-Secret-9";
    QTest::newRow("text before the object")
        << R"(x{"action":"e","data":{"pass":"pw-Secret-42"}})"
        << "PeskWebSocketConnection::onTextMessageReceived: unparsable text of 46 characters" << "pw-Secret-42";
    // Line breaks and terminal controls from the server do not reach the log as they are.
    QTest::newRow("control characters")
        << QStringLiteral("{\"action\":\"f\",\"data\":{\"state\":\"a\u009b2J\u2028b\"}}")
        << R"(PeskWebSocketConnection::onTextMessageReceived:{"action":"f","data":{"state":"a\x9b2J\u2028b"}})"
        << QString();
}

void TestPeskWebSocketConnection::incomingTextsReachDispatcherUnchanged()
{
    QFETCH(QString, text);
    QFETCH(QString, logLine);
    QFETCH(QString, notLogged);
    m_server->clearReplies();
    auto connection = makeConnection();
    QSignalSpy incoming(connection.get(), &PeskWebSocketConnection::parseJsonMessageSignal);
    connection->webSocketMessageSlot(request(QStringLiteral("getRenderpoints")));
    QVERIFY(m_server->waitForFrame(QStringLiteral("login")));

    QVERIFY(m_server->send(1, text));
    QTRY_COMPARE(incoming.count(), 1);
    QCOMPARE(incoming.first().first().toString(), text);
    const QString log = logText();
    if (!logLine.isEmpty())
        QVERIFY2(log.contains(logLine + QLatin1Char('\n')), qPrintable(log));
    QVERIFY2(log.contains(QLatin1String("onTextMessageReceived")), qPrintable(log));
    if (!notLogged.isEmpty()) {
        QVERIFY2(!log.contains(notLogged), qPrintable(log));
        QVERIFY2(!m_debug->all().contains(notLogged), qPrintable(notLogged));
    }
}

void TestPeskWebSocketConnection::logsCarryNoSecrets()
{
    const QStringList secrets{QStringLiteral("pw-Secret-42"), QStringLiteral("ftp-Secret-7"),
                              QStringLiteral("tok-Secret-9"), QStringLiteral("ql-Secret-5"),
                              QStringLiteral("file-Secret-3"), QStringLiteral("proxy-Secret-1")};
    m_server->reply(QStringLiteral("login"),
                    TestQueueServer::loginReply(true, {{QStringLiteral("customFtpPass"), QStringLiteral("ftp-Secret-7")}}));
    m_server->reply(QStringLiteral("getUserToken"), [](const TestQueueServer::Frame &) {
        return QStringList{compact(
            {{QStringLiteral("action"), QStringLiteral("getUserToken")},
             {QStringLiteral("data"), QJsonObject{{QStringLiteral("token"), QStringLiteral("tok-Secret-9")}}},
             {QStringLiteral("custom"),
              QJsonObject{{QStringLiteral("linkUrl"),
                           QStringLiteral("https://portal.localhost/?ql_token=ql-Secret-5&peskId=1")}}}})};
    });
    auto connection = makeConnection();
    answerLoginReplies(connection.get());
    QSignalSpy incoming(connection.get(), &PeskWebSocketConnection::parseJsonMessageSignal);

    const QString sendFile = request(QStringLiteral("sendFile"), {{QStringLiteral("content"), QStringLiteral("file-Secret-3")}});
    connection->webSocketMessageSlot(sendFile); // held while logged out
    QVERIFY(m_server->waitForFrame(QStringLiteral("sendFile")));
    connection->webSocketMessageSlot(sendFile); // sent while logged in
    connection->webSocketMessageSlot(request(QStringLiteral("setProxy"),
                                             {{QStringLiteral("password"), QStringLiteral("proxy-Secret-1")},
                                              {QStringLiteral("pass"), QStringLiteral("pw-Secret-42")}}));
    connection->webSocketMessageSlot(request(QStringLiteral("getUserToken")));
    QVERIFY(m_server->waitForFrame(QStringLiteral("sendFile"), 2));
    QTRY_COMPARE(incoming.count(), 2); // login and token replies

    // The secrets travelled as they are ...
    QCOMPARE(m_server->frames(QStringLiteral("login")).first().data().value(QStringLiteral("pass")).toString(),
             QStringLiteral("pw-Secret-42"));
    QVERIFY(incoming.at(1).first().toString().contains(QLatin1String("ql-Secret-5")));
    // ... but reached neither the log nor the debug output.
    const QString log = logText();
    QVERIFY(log.contains(QLatin1String("websocketIsLoggedIn send message: {\"action\":\"setProxy\"")));
    QVERIFY(log.contains(QLatin1String("peskId=1")));
    const QString debug = m_debug->all();
    for (const QString &secret : secrets) {
        QVERIFY2(!log.contains(secret), qPrintable(secret));
        QVERIFY2(!debug.contains(secret), qPrintable(secret));
    }
    QVERIFY(!log.contains(QLatin1String("sendFile")));
}

// With the built-in log level 2 no line about a received text is written, so the text
// is not parsed or filtered for one: a large message costs no extra memory here.
// Measured by the process's peak resident size, with a control that shows the
// filtering of the same text would raise it.
void TestPeskWebSocketConnection::receivedTextFilteredOnlyWhenLogged()
{
    settings->logLevel = 2;
    PeskWebSocketConnection connection(settings);
    QSignalSpy incoming(&connection, &PeskWebSocketConnection::parseJsonMessageSignal);
    const int blobSize = 40 * 1024 * 1024; // above the allocator's mmap threshold: fresh pages
    QString text = QStringLiteral(R"({"action":"jobStateChange","data":{"blob":")");
    text += QString(blobSize, QLatin1Char('b'));
    text += QStringLiteral(R"("}})");
    const long textKiB = long(text.size()) * 2 / 1024;

    // A text this large is parsed aside for the owner; that parse is not the log's and
    // is left out: the text comes back unparsed, as text.
    connection.setParser([](const QString &, QJsonParseError *error) {
        error->error = QJsonParseError::IllegalValue;
        return QJsonDocument();
    });

    const long before = peakResidentKiB();
    connection.onTextMessageReceived(text);
    connection.waitForParsing();
    QTRY_COMPARE(incoming.count(), 1);
    const long received = peakResidentKiB() - before;
    QVERIFY2(received < textKiB / 4, qPrintable(QStringLiteral("%1 KiB more").arg(received)));

    const long beforeFilter = peakResidentKiB();
    const QString filtered = SecretFilter::filter(text);
    QVERIFY2(peakResidentKiB() - beforeFilter > textKiB / 4, "the measurement would not show a filtering");
    QVERIFY(!logText().contains(QLatin1String("onTextMessageReceived")));
}

void TestPeskWebSocketConnection::oversizedFrameRefused_data()
{
    QTest::addColumn<quint64>("announced");
    QTest::addColumn<int>("frames"); // one frame, or a message of several
    QTest::addColumn<quint64>("written"); // payload bytes written per frame
    // Refused on its header: the close comes with a small part of the payload.
    QTest::newRow("one frame announcing 2^31 bytes") << (quint64(1) << 31) << 1 << quint64(1024 * 1024);
    QTest::newRow("a message of three 30 MB frames") << quint64(30) * 1024 * 1024 << 3 << quint64(30) * 1024 * 1024;
}

void TestPeskWebSocketConnection::oversizedFrameRefused()
{
    QFETCH(quint64, announced);
    QFETCH(int, frames);
    QFETCH(quint64, written);
    auto server = rawServer();
    QVERIFY(server);
    auto connection = makeConnection();
    QVERIFY(logIn(connection.get()));
    QSignalSpy incoming(connection.get(), &PeskWebSocketConnection::parseJsonMessageSignal);

    const QByteArray chunk(1024 * 1024, 'a');
    for (int f = 0; f < frames && server->isOpen(1); ++f) {
        // A text frame first, continuations after, FIN on the last; 127: a 64-bit length.
        QByteArray header;
        header += char((f == 0 ? 0x1 : 0x0) | (f == frames - 1 ? 0x80 : 0x00));
        header += char(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            header += char((announced >> shift) & 0xff);
        QVERIFY(server->sendRaw(1, header));
        for (quint64 done = 0; done < written && server->isOpen(1); done += quint64(chunk.size())) {
            server->sendRaw(1, chunk);
            QCoreApplication::processEvents();
        }
    }
    QTRY_COMPARE(server->closeCode(1), int(QWebSocketProtocol::CloseCodeTooMuchData));
    QCOMPARE(incoming.count(), 0);
}

QTEST_MAIN(TestPeskWebSocketConnection)
#include "tst_peskwebsocketconnection.moc"
