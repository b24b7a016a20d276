// VaneLink against a queue server on the loopback: connection on demand, the login,
// the held request, lost and failed connections, remote commands, job resolution
// over the wire, TLS refusal and secrets kept out of the logs.

#include <QtTest>

#include "linktestsupport.h"
#include "testcertificates.h"
#include "testqueueserver.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Records the job-bound handlers with the job they received.
class EchoLink : public VaneLink
{
    Q_OBJECT
public:
    using VaneLink::VaneLink;
    // Calls in order of arrival, each as "handler:job name".
    QStringList calls;

protected:
    // A null job is recorded as "-", so a message that resolved to no job still leaves an entry
    // and can't be mistaken for a handler that was not called. A createDirs message for job beta
    // gives "createDirs:beta".
    void note(const char *handler, PeskProject *job)
    {
        calls << QString::fromLatin1(handler) + QLatin1Char(':') + (job ? job->name : QStringLiteral("-"));
    }
    // The three overrides drop the JSON and don't call the base class, so the tests see which job
    // was resolved without the handler's real work being done.
    void parseCreateDirs(QJsonObject, PeskProject *job) override { note("createDirs", job); }
    void parseCheckFiles(QJsonObject, PeskProject *job) override { note("checkFiles", job); }
    void parseGetOutputDir(QJsonObject, PeskProject *job) override { note("getOutputDir", job); }
};

} // namespace

// Each test builds its own link against the settings and server that init() has just made. The
// link is a local of the test, so it is gone before cleanup() frees the settings it points to.
// Waits are bounded, and a negative check comes after an event that would have followed the
// unwanted one.
class TestVaneLinkServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void heldRequestFollowsTheLogin();
    void loginRequestIsNotKept();
    void refusedLogin_data();
    void refusedLogin();
    void lostConnectionIsATimeoutThenAFailure();
    void connectTimeout();
    void reconnectLogsInAgain();
    void remoteCommandForUnknownJob();
    void jobResolution_data();
    void jobResolution();
    void echoedCustomReachesTheJob();
    void tlsRefusals_data();
    void tlsRefusals();
    void secretsStayOutOfLogs();

private:
    // Logs in through a held request and waits for it to arrive.
    bool logIn(VaneLink &link);

    // Made once in initTestCase() and shared by the tests; the settings and the server below are
    // new for each test and each data row.
    TestCertificates certificates;
    std::unique_ptr<LinkSettings> fixture;
    std::unique_ptr<TestQueueServer> server;
};

void TestVaneLinkServer::initTestCase()
{
    // A failure here makes Qt Test skip all the test functions, which could not listen without a
    // certificate.
    QVERIFY2(certificates.make(), qPrintable(certificates.errorString()));
}

void TestVaneLinkServer::init()
{
    fixture = std::make_unique<LinkSettings>();
    server = std::make_unique<TestQueueServer>();
    QVERIFY2(server->listen(certificates), qPrintable(server->errorString()));
    // The default script accepts the login and answers nothing else. Tests that need a refusal or
    // silence call clearReplies() first.
    server->reply(QStringLiteral("login"), TestQueueServer::loginReply());
    // Comes after listen(), so the server is already bound when the settings are pointed at it.
    useQueueServer(fixture->settings, *server, certificates);
}

void TestVaneLinkServer::cleanup()
{
    server.reset();
    fixture.reset();
}

bool TestVaneLinkServer::logIn(VaneLink &link)
{
    // The link is not connected yet, so this one call starts the connection, the login and then
    // the held request.
    link.makeRequest(QStringLiteral("getRenderpoints"), QJsonObject{{QStringLiteral("virtual"), true}});
    return server->waitForFrame(QStringLiteral("getRenderpoints")) && fixture->settings.websocketIsLoggedIn;
}

void TestVaneLinkServer::heldRequestFollowsTheLogin()
{
    VaneLink link(serverTimings());
    link.setPeskSettings(&fixture->settings);
    QSignalSpy result(&link, SIGNAL(loginSuccessSignal(int)));

    link.makeRequest(QStringLiteral("getRenderpoints"), QJsonObject{{QStringLiteral("virtual"), true}});
    // The held request goes out after the login, so once it is here the checks below need no
    // further waiting.
    QVERIFY(server->waitForFrame(QStringLiteral("getRenderpoints")));

    QCOMPARE(server->connectionCount(), 1);
    // Connections are numbered from 1, in the order the server took them.
    const TestQueueServer::Connection connection = server->connection(1);
    QCOMPARE(connection.path(), QStringLiteral("/queue/socket"));
    QCOMPARE(connection.host, QStringLiteral("queue.localhost"));
    QCOMPARE(connection.queryValues(QStringLiteral("username")), QStringList{QStringLiteral("anna")});

    const QList<TestQueueServer::Frame> frames = server->framesOn(1);
    // Exactly two frames in this order: the login at index 0, then the held request at index 1.
    QCOMPARE(frames.size(), 2);
    const QJsonObject login = frames.at(0).json;
    QCOMPARE(login.keys(), (QStringList{"action", "data"}));
    QCOMPARE(login.value(QStringLiteral("action")).toString(), QStringLiteral("login"));
    QJsonObject data = login.value(QStringLiteral("data")).toObject();
    QVERIFY(!data.value(QStringLiteral("peskOSName")).toString().isEmpty());
    // The system name depends on the machine running the test, so it is checked for being
    // non-empty and taken out before the exact comparison.
    data.remove(QStringLiteral("peskOSName"));
    const QJsonObject expectedData{
        {"user", "anna"},          {"pass", "pw-Secret-1"},     {"client", "pesk"},
        {"getTeams", "getTeams"},  {"customFtpPass", "1"},      {"peskId", "pesk-0001"},
        {"peskHostname", "test-host"}, {"peskVersion", "1.4.17"}, {"isBeta", "1"},
        {"use30plugins", "1"},
    };
    // Comparing the whole object also catches a field that was added to the login, not just a
    // missing or changed one.
    QCOMPARE(data, expectedData);
    // Compares the raw text, so an additional top-level key such as "custom" or "id" would fail
    // here. QJsonObject writes its keys sorted, which keeps the text stable.
    QCOMPARE(frames.at(1).text, QStringLiteral(R"({"action":"getRenderpoints","data":{"virtual":true}})"));

    QCOMPARE(result.count(), 1);
    // Code 0 reports an accepted login; refusedLogin() expects 1 for a refused one.
    QCOMPARE(result.at(0).at(0).toInt(), 0);
    QVERIFY(fixture->settings.websocketIsLoggedIn);
    QCOMPARE(fixture->settings.passwordFiles, QStringLiteral("transfer-secret"));

    // Logged in: the next request goes out at once on the same socket.
    link.makeRequest(QStringLiteral("getRenderpoints"), QJsonObject());
    // The count includes the held request from before, so 2 means one new frame.
    QVERIFY(server->waitForFrame(QStringLiteral("getRenderpoints"), 2));
    QCOMPARE(server->connectionCount(), 1);
}

void TestVaneLinkServer::loginRequestIsNotKept()
{
    VaneLink link(serverTimings());
    link.setPeskSettings(&fixture->settings);
    QSignalSpy result(&link, SIGNAL(loginSuccessSignal(int)));

    // The link has no connection yet, so this call opens one, and that connection logs in by
    // itself with the new password. Sending the slot's own login as well would give the server
    // two.
    link.loginSlot(QStringLiteral("anna"), QStringLiteral("pw-Other-2"));
    QVERIFY(result.wait(10000));
    QCOMPARE(fixture->settings.password, QStringLiteral("pw-Other-2"));
    // Gives a second login that might still be queued a chance to go out before the frames are
    // counted.
    QCoreApplication::processEvents();

    // The only login that reached the server is the connection's own, with "getTeams".
    const QList<TestQueueServer::Frame> frames = server->frames();
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.at(0).data().value(QStringLiteral("getTeams")).toString(), QStringLiteral("getTeams"));
    QCOMPARE(frames.at(0).data().value(QStringLiteral("pass")).toString(), QStringLiteral("pw-Other-2"));
}

void TestVaneLinkServer::refusedLogin_data()
{
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QList<int>>("results");
    // An ordinary refusal emits the signal once with code 1. A blocked account must emit nothing,
    // hence the empty list in the next row.
    QTest::newRow("refused") << false << QList<int>{1};
    QTest::newRow("blocked account: no result") << true << QList<int>();
}

void TestVaneLinkServer::refusedLogin()
{
    QFETCH(bool, blocked);
    QFETCH(QList<int>, results);

    // Removes the accepting reply that init() scripted, so the refusal is what answers the login.
    server->clearReplies();
    server->reply(QStringLiteral("login"),
                  TestQueueServer::loginReply(false, QJsonObject{{QStringLiteral("isBlocked"), blocked}}));
    VaneLink link(serverTimings());
    link.setPeskSettings(&fixture->settings);
    QSignalSpy result(&link, SIGNAL(loginSuccessSignal(int)));

    link.makeRequest(QStringLiteral("getRenderpoints"), QJsonObject());
    QVERIFY(server->waitForFrame(QStringLiteral("login")));
    // The close comes after the refusal was handled, so a result signal would have been recorded
    // by now. Without this wait the empty list of the blocked row would prove nothing.
    QVERIFY(server->waitForClosed(1));

    QList<int> codes;
    for (const QList<QVariant> &arguments : result)
        codes << arguments.at(0).toInt();
    // Comparing lists checks the number of signals and their codes together.
    QCOMPARE(codes, results);
    const TestQueueServer::Connection connection = server->connection(1);
    QCOMPARE(connection.closeCode, QWebSocketProtocol::CloseCodeNormal);
    // The connection ends in an orderly way, with a normal close code and the reason of a logout,
    // not by a dropped socket.
    QCOMPARE(connection.closeReason, QStringLiteral("user logout"));
    QVERIFY(!fixture->settings.websocketIsLoggedIn);
    // The request held for the login must not slip out after the refusal.
    QCOMPARE(server->frames(QStringLiteral("getRenderpoints")).size(), 0);
}

void TestVaneLinkServer::lostConnectionIsATimeoutThenAFailure()
{
    VaneLink link(serverTimings());
    link.setPeskSettings(&fixture->settings);
    QSignalSpy timeout(&link, SIGNAL(websocketTimeoutSignal()));
    QSignalSpy failed(&link, SIGNAL(websocketFailedSignal()));
    QVERIFY(logIn(link));
    fixture->settings.loggedIn = true; // as the status menu sets it
    fixture->settings.syncActive = true; // the login stops syncing; the status menu restarts it

    link.makeRequest(QStringLiteral("getProjectStates"), QJsonObject());
    QVERIFY(server->waitForFrame(QStringLiteral("getProjectStates")));
    // The server has no reply scripted for getProjectStates, so the request is still open when the
    // connection is closed below.
    QVERIFY(link.projectStatesRequestRunning());

    server->close(1);
    QVERIFY(timeout.wait(10000));
    // Losing a connection that was logged in reports a timeout first; the failure signal is left
    // for the next unsuccessful attempt.
    QCOMPARE(failed.count(), 0);
    QVERIFY(!fixture->settings.loggedIn);
    QVERIFY(!fixture->settings.websocketIsLoggedIn);
    // The answer can no longer come, so the loss itself has to end the running state.
    QVERIFY(!link.projectStatesRequestRunning());

    // Next attempt: the server takes the login but never answers, then drops it.
    server->clearReplies();
    link.makeRequest(QStringLiteral("getRenderpoints"), QJsonObject());
    // The first connection's login counts as 1, so 2 is the login of the new attempt.
    QVERIFY(server->waitForFrame(QStringLiteral("login"), 2));
    server->close(2);
    QVERIFY(failed.wait(10000));
    // Still the one timeout from the first loss: the second drop reports a failure and no further
    // timeout.
    QCOMPARE(timeout.count(), 1);
    // Just the login reached the second connection; getRenderpoints was still held when it
    // dropped.
    QCOMPARE(server->framesOn(2).size(), 1);
}

void TestVaneLinkServer::connectTimeout()
{
    // A peer that accepts the connection and never answers the TLS handshake.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    // Taking each socket records that the TCP connection was made. The sockets stay children of
    // the QTcpServer and are deleted with it.
    connect(&silent, &QTcpServer::newConnection, this, [&] { held << silent.nextPendingConnection(); });
    // Replaces the address set in init(), so this test never talks to the queue server.
    fixture->settings.serverWss = QStringLiteral("wss://127.0.0.1:%1").arg(silent.serverPort());

    VaneLink::Timings timings;
    // Short, to keep the test quick; the 5000 ms wait below leaves ample room for a slow machine.
    timings.connectTimeoutMs = 200;
    VaneLink link(timings);
    link.setPeskSettings(&fixture->settings);
    QSignalSpy timeout(&link, SIGNAL(websocketTimeoutSignal()));
    QSignalSpy logged(&link, SIGNAL(writeToLog(QString,int)));

    link.makeRequest(QStringLiteral("getProjectStates"), QJsonObject());
    // The running state is set as soon as the request is made, even while it is held and no
    // connection exists.
    QVERIFY(link.projectStatesRequestRunning());
    QVERIFY(timeout.wait(5000));
    QVERIFY(!link.projectStatesRequestRunning());
    bool relayed = false;
    // The log line may come anywhere among the others, so the whole record is searched.
    for (const QList<QVariant> &line : logged)
        relayed |= line.at(0).toString() == QLatin1String("relaying timeout signal to traymenu...");
    QVERIFY(relayed);
    // Shows that the peer did accept the connection. A refused connection could otherwise pass for
    // the timeout meant here.
    QVERIFY(!held.isEmpty());
}

void TestVaneLinkServer::reconnectLogsInAgain()
{
    VaneLink link(serverTimings());
    link.setPeskSettings(&fixture->settings);
    QSignalSpy result(&link, SIGNAL(loginSuccessSignal(int)));
    QVERIFY(logIn(link));

    link.reconnectWebsocketSlot();
    // The old connection must really close, not just be replaced by a second one beside it.
    QVERIFY(server->waitForClosed(1));
    QVERIFY(server->waitForFrame(QStringLiteral("login"), 2));
    // The new connection carries the login alone; the request already sent on the first one is not
    // repeated.
    QCOMPARE(server->framesOn(2).size(), 1);
    // The server has the login before the link has its answer, so the second result is waited for.
    // The count of 2 is one from logIn() and one from the reconnect.
    QTRY_COMPARE_WITH_TIMEOUT(result.count(), 2, 10000);
    QVERIFY(fixture->settings.websocketIsLoggedIn);
}

void TestVaneLinkServer::remoteCommandForUnknownJob()
{
    VaneLink link(serverTimings());
    link.setPeskSettings(&fixture->settings);
    // A known job that doesn't match "ghost", so the job list is not empty and the commands still
    // find nothing.
    fixture->addJob(QStringLiteral("alpha"), QStringLiteral("100"));
    QVERIFY(logIn(link));

    // This command carries no controlcenter_id and gets no answer. The next one carries "cc-9" and
    // is answered although its job is unknown as well.
    QVERIFY(server->send(1, QStringLiteral(R"({"action":"restartDownload","data":{"scene":"ghost","restartDownloadCount":2}})")));
    QVERIFY(server->send(1, QStringLiteral(R"({"action":"pauseUpload","data":{"scene":"ghost","controlcenter_id":"cc-9"}})")));
    QVERIFY(server->waitForFrame(QStringLiteral("sendResult")));
    // A ping behind it shows that nothing else was answered meanwhile.
    link.makeRequest(QStringLiteral("ping"), QJsonObject());
    QVERIFY(server->waitForFrame(QStringLiteral("ping")));

    const QList<TestQueueServer::Frame> answers = server->frames(QStringLiteral("sendResult"));
    QCOMPARE(answers.size(), 1);
    // The sender's id "cc-9" comes back as both clientId and controlcenter_id, and the custom
    // block repeats the action and scene of the command. The raw text is compared, so the fixed
    // ids and the absence of other keys are covered too.
    QCOMPARE(answers.at(0).text,
             QStringLiteral(R"({"action":"sendResult","custom":{"action":"pauseUpload","scene":"ghost"},"data":{"clientId":"cc-9","clientType":"controlcenter","controlcenter_id":"cc-9","error":false,"result":"Received","scene":"ghost"},"id":"quilm","requestId":"quilm"})"));
    // A command for an unknown job must not create one.
    QCOMPARE(fixture->settings.jobList.size(), 1);
}

// Each row is a message from the server and the call it should cause, given the jobs alpha (100),
// beta (200) and gamma (300) that jobResolution() adds.
void TestVaneLinkServer::jobResolution_data()
{
    QTest::addColumn<QString>("push");
    QTest::addColumn<QString>("call");

    QTest::newRow("by data scene") << R"({"action":"createDirs","data":{"scene":"beta","result":true}})"
                                   << "createDirs:beta";
    // No job is called "renamed", so the id 300 has to lead to gamma.
    QTest::newRow("by data id") << R"({"action":"checkFiles","data":{"scene":"renamed","id":"300"}})"
                                << "checkFiles:gamma";
    // The scene "x" matches nothing and the data is empty, which leaves the id 100 in the custom
    // block, that of alpha.
    QTest::newRow("by top-level scene and custom id")
        << R"({"action":"createDirs","scene":"x","custom":{"id":"100"},"data":{}})" << "createDirs:alpha";
    // Both scenes name existing jobs, so the row settles precedence: beta from the custom block
    // wins over alpha from the data.
    QTest::newRow("by echoed custom scene over data scene")
        << R"({"action":"getOutputDir","data":{"scene":"alpha"},"custom":{"scene":"beta"}})" << "getOutputDir:beta";
    // Like the id rows, but under the key "jobId" and with no data block at all.
    QTest::newRow("by echoed custom job id")
        << R"({"action":"getOutputDir","custom":{"scene":"renamed","jobId":"300"}})" << "getOutputDir:gamma";
}

void TestVaneLinkServer::jobResolution()
{
    QFETCH(QString, push);
    QFETCH(QString, call);

    EchoLink link(serverTimings());
    link.setPeskSettings(&fixture->settings);
    // Three jobs with different names and ids, so a lookup that picks the wrong one shows up as
    // another name in the recorded call.
    fixture->addJob(QStringLiteral("alpha"), QStringLiteral("100"));
    fixture->addJob(QStringLiteral("beta"), QStringLiteral("200"));
    fixture->addJob(QStringLiteral("gamma"), QStringLiteral("300"));
    QVERIFY(logIn(link));

    QVERIFY(server->send(1, push));
    QTRY_COMPARE_WITH_TIMEOUT(link.calls, QStringList{call}, 10000);
}

void TestVaneLinkServer::echoedCustomReachesTheJob()
{
    // The server returns the custom block of a request unchanged; the reply names no job
    // in its data, so the echo alone finds it.
    EchoLink link(serverTimings());
    link.setPeskSettings(&fixture->settings);
    fixture->addJob(QStringLiteral("alpha"), QStringLiteral("100"));
    // The job has no id, so its name is the one thing that can identify it. The slash and the
    // extension have to survive the round trip unchanged.
    PeskProject *beta = fixture->addJob(QStringLiteral("shots/beta.max"), QString());
    // The reply is built when the request arrives, because the custom block to return is not known
    // before.
    server->reply(QStringLiteral("getOutputDir"), [](const TestQueueServer::Frame &frame) {
        const QJsonObject reply{{QStringLiteral("action"), QStringLiteral("getOutputDir")},
                                {QStringLiteral("custom"), frame.json.value(QStringLiteral("custom"))},
                                {QStringLiteral("data"), QJsonObject{{QStringLiteral("files"), QJsonArray()}}}};
        return QStringList{compact(reply)};
    });
    QVERIFY(logIn(link));

    link.makeRequest(QStringLiteral("getOutputDir"), QJsonObject{{QStringLiteral("size"), true}}, beta);
    QTRY_COMPARE_WITH_TIMEOUT(link.calls, QStringList{QStringLiteral("getOutputDir:shots/beta.max")}, 10000);
}

void TestVaneLinkServer::tlsRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("certificate of an unknown CA") << "foreign";
    QTest::newRow("server offering TLS 1.3 only") << "tls13";
    QTest::newRow("server offering TLS 1.1 only") << "tls11";
}

void TestVaneLinkServer::tlsRefusals()
{
    QFETCH(QString, kind);

    TestCertificates foreign;
    // Starts from the certificate the other tests connect with, so in the two TLS version rows the
    // protocol is the only difference.
    QSslConfiguration configuration = certificates.serverConfiguration();
    if (kind == QLatin1String("foreign")) {
        QVERIFY2(foreign.make(), qPrintable(foreign.errorString()));
        configuration = foreign.serverConfiguration();
    } else if (kind == QLatin1String("tls13")) {
        configuration.setProtocol(QSsl::TlsV1_3);
    } else {
        configuration.setProtocol(QSsl::TlsV1_1);
    }
    TestQueueServer refusing;
    // A second server, since the one from init() is already listening with the accepted
    // configuration.
    QVERIFY2(refusing.listen(configuration), qPrintable(refusing.errorString()));
    // This server would accept the login, so a missing result comes from the refused handshake and
    // not from a missing reply.
    refusing.reply(QStringLiteral("login"), TestQueueServer::loginReply());
    // Points the settings at the refusing server in place of the one from init().
    fixture->settings.serviceDomain = refusing.serviceDomain();
    fixture->settings.resetServerWss();

    VaneLink link(serverTimings());
    link.setPeskSettings(&fixture->settings);
    QSignalSpy failed(&link, SIGNAL(websocketFailedSignal()));
    QSignalSpy result(&link, SIGNAL(loginSuccessSignal(int)));

    link.makeRequest(QStringLiteral("getRenderpoints"), QJsonObject());
    QVERIFY(failed.wait(10000));
    // No WebSocket was opened and no frame arrived, so the login data never left the client.
    QCOMPARE(refusing.connectionCount(), 0);
    QVERIFY(refusing.frames().isEmpty());
    QCOMPARE(result.count(), 0);
    QVERIFY(!fixture->settings.websocketIsLoggedIn);
}

void TestVaneLinkServer::secretsStayOutOfLogs()
{
    // In order: the login password, the transfer password in the login reply, the token in the
    // getUserToken reply and the token inside a pushed link. Each takes a different way through
    // the link, and later code refers to them by index.
    const QStringList secrets{QStringLiteral("pw-Secret-1"), QStringLiteral("ftp-Secret-2"),
                              QStringLiteral("tok-Secret-3"), QStringLiteral("tok-Secret-4")};
    server->clearReplies();
    server->reply(QStringLiteral("login"),
                  TestQueueServer::loginReply(true, QJsonObject{{QStringLiteral("customFtpPass"), secrets.at(1)}}));
    server->reply(QStringLiteral("getUserToken"), [&](const TestQueueServer::Frame &frame) {
        const QJsonObject reply{{QStringLiteral("action"), QStringLiteral("getUserToken")},
                                {QStringLiteral("custom"), frame.json.value(QStringLiteral("custom"))},
                                {QStringLiteral("data"), QJsonObject{{QStringLiteral("token"), secrets.at(2)}}}};
        return QStringList{compact(reply)};
    });

    // Declared outside the block so that the text outlives the capture.
    QString debug;
    {
        DebugCapture capture;
        VaneLink link(serverTimings());
        link.setPeskSettings(&fixture->settings);
        link.makeRequest(QStringLiteral("getRenderpoints"), QJsonObject());
        // The outcomes are kept in variables and checked at the end of the block, so the whole
        // exchange runs and the debug text is collected before a failed check returns.
        const bool loggedIn = server->waitForFrame(QStringLiteral("getRenderpoints"));
        // A login again while logged in, a token request, a pushed address with a token.
        link.loginSlot(QStringLiteral("anna"), secrets.at(0));
        auto *temporary = new PeskProject(&fixture->settings, QString(), QString(), nullptr);
        link.makeRequest(QStringLiteral("getUserToken"), QJsonObject(), temporary,
                         QStringLiteral("https://portal.localhost/my-quilm/payments"));
        // The four frames are the first login, getRenderpoints, the repeated login and
        // getUserToken.
        const bool token = server->waitForFrame(QStringLiteral("getUserToken")) && server->waitForFrames(4);
        server->send(1, QStringLiteral(R"({"action":"getTexFiles","data":{"link":"https://portal.localhost/p?ql_token=%1&x=1"}})")
                            .arg(secrets.at(3)));
        link.makeRequest(QStringLiteral("ping"), QJsonObject());
        const bool done = server->waitForFrame(QStringLiteral("ping"));
        QTest::qWait(50); // the pushed texts and the token reply are handled
        debug = capture.all();
        QVERIFY(loggedIn && token && done);
    }

    const QString log = QString::fromUtf8(fixture->folder.readFile(QStringLiteral("logFile.log")));
    // This and the next two checks prove that the traffic was recorded. An empty log would contain
    // no secret either and would pass the loop below for the wrong reason.
    QVERIFY2(log.contains(QLatin1String("2653 action: getUserToken")), "the traffic was logged at all");
    QVERIFY(log.contains(QLatin1String("2653 action: getTexFiles")));
    QVERIFY(debug.contains(QLatin1String("1702 login: ")));
    // Each secret is looked for in both outputs, whichever message carried it.
    for (const QString &secret : secrets) {
        QVERIFY2(!log.contains(secret), qPrintable(secret + QStringLiteral(" in logFile.log")));
        QVERIFY2(!debug.contains(secret), qPrintable(secret + QStringLiteral(" in the debug output")));
    }
}

// Supplies main() with the application object whose event loop the sockets and signal spies need.
// The .moc include below is required because the Q_OBJECT classes are declared in a .cpp file.
QTEST_MAIN(TestVaneLinkServer)
#include "tst_vanelinkserver.moc"
