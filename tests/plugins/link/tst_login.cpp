// The login against a queue server on the loopback: scripted login replies and what
// each does to the settings, the account files and the connection; the move to a new
// sub-domain with the request held meanwhile; sub-domains that are refused.

#include "base/logqueue.h"

#include <QtTest>

#include "base/queueaddress.h"
#include "linktestsupport.h"
#include "testcertificates.h"
#include "testqueueserver.h"

#include <QFileSystemWatcher>
#include <QSettings>

namespace {

// Filled by collect() while that handler is installed. A test clears it before it installs the
// handler and reads it after the log queue is flushed and the old handler is back.
QStringList g_debug;
// The handler that was active before collect(), kept so that the test can put it back.
QtMessageHandler g_previous = nullptr;
// The log's thread sends the log lines' copies.
void collect(QtMsgType, const QMessageLogContext &, const QString &text)
{
    // Messages arrive from the log's thread as well as from the test's own, and two appends to one
    // list at the same time would corrupt it. The lock covers the appends only; the tests read the
    // list without it, after LogQueue::flush() and after the handler is gone.
    static QMutex lock;
    QMutexLocker guard(&lock);
    g_debug << text;
}

// Only the connect timeout is set here; the other timings keep the defaults of VaneLink::Timings.
VaneLink::Timings e2eTimings()
{
    VaneLink::Timings t;
    t.connectTimeoutMs = 5000;
    return t;
}

// Puts the data into the envelope the link expects: {"is_logged_in":true} becomes
// {"action":"login","data":{"is_logged_in":true}}.
QJsonObject loginMessage(const QJsonObject &data)
{
    return QJsonObject{{QStringLiteral("action"), QStringLiteral("login")}, {QStringLiteral("data"), data}};
}

// A file that cannot be opened gives the marker instead of an empty array, so a deleted file and
// an empty one compare as different.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Each entry of the spy holds the arguments of one emission, in the order they came. {0, 0}
// therefore means two accepted logins, and an empty list means that the signal was not emitted.
QList<int> codesOf(const QSignalSpy &spy)
{
    QList<int> codes;
    for (const QList<QVariant> &arguments : spy)
        codes << arguments.at(0).toInt();
    return codes;
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, so no row sees the settings, files or
// connections of another. Connection numbers can therefore be written out in the tests: 1 is the
// first connection of the row.
class TestLogin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginReplies_data();
    void loginReplies();
    void acceptedLoginWritesTheAccount();
    void newSubdomainMovesTheConnection_data();
    void newSubdomainMovesTheConnection();
    void refusedSubdomain_data();
    void refusedSubdomain();
    void heldRequestsEndWithTheSession_data();
    void heldRequestsEndWithTheSession();
    void subdomainLabels_data();
    void subdomainLabels();

private:
    // Valid only between init() and cleanup(), while the fixture exists.
    QString projectsFile(const QString &name) const
    {
        return fixture->settings.localProjectsFolder + QLatin1Char('/') + name;
    }

    // Made once in initTestCase() and used by the server of each row.
    TestCertificates certificates;
    std::unique_ptr<LinkSettings> fixture;
    std::unique_ptr<TestQueueServer> server;
};

// When this fails, Qt Test runs none of the test functions, so they can rely on the certificates.
void TestLogin::initTestCase()
{
    QVERIFY2(certificates.make(), qPrintable(certificates.errorString()));
}

// The server has to listen before the settings are pointed at it. A failed QVERIFY2 here makes Qt
// Test skip the test function for that row.
void TestLogin::init()
{
    fixture = std::make_unique<LinkSettings>();
    server = std::make_unique<TestQueueServer>();
    QVERIFY2(server->listen(certificates), qPrintable(server->errorString()));
    useQueueServer(fixture->settings, *server, certificates);
}

// Runs after a failed row too. The server goes first, in the reverse order of init().
void TestLogin::cleanup()
{
    server.reset();
    fixture.reset();
}

// ---------------------------------------------------------------------------------

void TestLogin::loginReplies_data()
{
    // The values of a row are streamed in the order of these columns, and their types must match
    // exactly. This is why the last one is written as QByteArray("1\n"): a bare literal would be
    // taken as a QString.
    QTest::addColumn<QString>("replyData");
    // 0 stands for an accepted login and 1 for a refused one; an empty list expects no signal at
    // all.
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<int>("downloads");
    QTest::addColumn<int>("uploads");
    QTest::addColumn<bool>("textureCache");
    QTest::addColumn<bool>("allToDc2");
    QTest::addColumn<QString>("filesPassword");
    QTest::addColumn<QByteArray>("beta"); // "<missing>": deleted

    // Before each row: 4 downloads, 1 upload, both flags off, "old-pass", beta.txt "old".
    const QByteArray old("old\n");
    // The only row with enableTeams as true in an accepted reply, and the only one where beta.txt
    // is rewritten, from "old" to "1".
    QTest::newRow("accepted with every option")
        << R"({"is_logged_in":true,"customFtpPass":"ftp-new","maxRunningDownloads":3,"maxRunningUploads":2,
              "textureCacheEnabled":true,"uploadAllToDc2":true,"enableTeams":true})"
        << QList<int>{0} << 3 << 2 << true << true << "ftp-new" << QByteArray("1\n");
    // 2.7 gives 2, where rounding would give 3. 1e0 is simply the number 1 in JSON, so it is a
    // valid count.
    QTest::newRow("count with a fraction is cut")
        << R"({"is_logged_in":true,"maxRunningDownloads":2.7,"maxRunningUploads":1e0})"
        << QList<int>{0} << 2 << 1 << false << false << "old-pass" << old;
    QTest::newRow("accepted, only is_logged_in: everything kept")
        << R"({"is_logged_in":true})" << QList<int>{0} << 4 << 1 << false << false << "old-pass" << old;
    // No value is converted: "3" does not become 3, and neither 1 nor "true" counts as a true
    // flag. For enableTeams this also means that "true" neither rewrites beta.txt nor deletes it.
    QTest::newRow("numbers and flags sent as text are ignored")
        << R"({"is_logged_in":true,"maxRunningDownloads":"3","maxRunningUploads":"2","textureCacheEnabled":"true",
              "uploadAllToDc2":1,"enableTeams":"true","customFtpPass":7})"
        << QList<int>{0} << 4 << 1 << false << false << "old-pass" << old;
    QTest::newRow("empty file-transfer password keeps the old one")
        << R"({"is_logged_in":true,"customFtpPass":""})" << QList<int>{0} << 4 << 1 << false << false
        << "old-pass" << old;
    // An explicit false is not the same as a missing key: the row with only is_logged_in leaves
    // beta.txt alone, this one removes it.
    QTest::newRow("teams switched off deletes beta.txt")
        << R"({"is_logged_in":true,"enableTeams":false})" << QList<int>{0} << 4 << 1 << false << false
        << "old-pass" << QByteArray("<missing>");
    // The options of a refused reply are not taken over: the password and the download count it
    // carries must leave no trace.
    QTest::newRow("refused") << R"({"is_logged_in":false,"customFtpPass":"ftp-new","maxRunningDownloads":3})"
                             << QList<int>{1} << 4 << 1 << false << false << "old-pass" << old;
    // The user gets no result code here, yet the connection is closed as for any refused login.
    QTest::newRow("blocked: no result at all")
        << R"({"is_logged_in":false,"isBlocked":true})" << QList<int>{} << 4 << 1 << false << false
        << "old-pass" << old;
    QTest::newRow("isBlocked as text is not blocked")
        << R"({"is_logged_in":false,"isBlocked":"true"})" << QList<int>{1} << 4 << 1 << false << false
        << "old-pass" << old;
    // Only the JSON value true logs in. The text "true", the number 1 and a missing key are each
    // treated like false, and the options beside them are ignored.
    QTest::newRow("is_logged_in as text is refused")
        << R"({"is_logged_in":"true","customFtpPass":"ftp-new","enableTeams":true})" << QList<int>{1} << 4 << 1
        << false << false << "old-pass" << old;
    QTest::newRow("is_logged_in as number is refused")
        << R"({"is_logged_in":1})" << QList<int>{1} << 4 << 1 << false << false << "old-pass" << old;
    QTest::newRow("is_logged_in missing is refused")
        << R"({"customFtpPass":"ftp-new"})" << QList<int>{1} << 4 << 1 << false << false << "old-pass" << old;
}

// Starts each row from the same known state, lets the server answer the login with the row's reply
// and then compares everything the reply may have touched. The connection is checked first,
// because what to wait for depends on whether the login was accepted.
void TestLogin::loginReplies()
{
    QFETCH(QString, replyData);
    QFETCH(QList<int>, codes);
    QFETCH(int, downloads);
    QFETCH(int, uploads);
    QFETCH(bool, textureCache);
    QFETCH(bool, allToDc2);
    QFETCH(QString, filesPassword);
    QFETCH(QByteArray, beta);

    PeskSettings &s = fixture->settings;
    s.passwordFiles = QStringLiteral("old-pass");
    QVERIFY(fixture->folder.writeFile(QStringLiteral("projects/beta.txt"), "old\n"));
    QVERIFY(fixture->folder.writeFile(QStringLiteral("projects/accounts.txt"), "1,old,2\n"));
    const QJsonObject data = parsed(replyData);
    // An empty object is expected only from the text {}. From any other row it would mean that the
    // JSON did not parse, and the test would go on with a reply without is_logged_in.
    QVERIFY(!data.isEmpty() || replyData == QLatin1String("{}"));
    server->reply(QStringLiteral("login"), loginMessage(data));

    VaneLink link(e2eTimings());
    link.setPeskSettings(&s);
    QSignalSpy result(&link, SIGNAL(loginSuccessSignal(int)));

    // No login is asked for explicitly. A request made while logged out opens the connection, the
    // login goes first and the request is held until the reply is in.
    link.makeRequest(QStringLiteral("getRenderpoints"), QJsonObject{{QStringLiteral("virtual"), true}});
    // Both {1} and the empty list of the blocked row take the other branch.
    const bool accepted = codes == QList<int>{0};
    if (accepted) {
        // The request held while logging in follows the reply on the same socket.
        QVERIFY(server->waitForFrame(QStringLiteral("getRenderpoints")));
        // The login and the held request, nothing else.
        QCOMPARE(server->framesOn(1).size(), 2);
        QVERIFY(s.websocketIsLoggedIn);
        QCOMPARE(server->connection(1).open, true);
    } else {
        // The close code and reason are only known once the connection is closed, so wait for that
        // before reading them.
        QVERIFY(server->waitForFrame(QStringLiteral("login")));
        QVERIFY(server->waitForClosed(1));
        QCOMPARE(server->connection(1).closeCode, QWebSocketProtocol::CloseCodeNormal);
        QCOMPARE(server->connection(1).closeReason, QStringLiteral("user logout"));
        QVERIFY(!s.websocketIsLoggedIn);
        QCOMPARE(server->frames(QStringLiteral("getRenderpoints")).size(), 0);
    }
    // Delivers what is still queued, so that a late or second result signal is counted below.
    QCoreApplication::processEvents();

    QCOMPARE(codesOf(result), codes);
    QCOMPARE(s.maxRunningDownloads, downloads);
    QCOMPARE(s.maxRunningUploads, uploads);
    QCOMPARE(s.textureCacheEnabled, textureCache);
    QCOMPARE(s.uploadAllToDc2, allToDc2);
    QCOMPARE(s.passwordFiles, filesPassword);
    QCOMPARE(readAll(projectsFile(QStringLiteral("beta.txt"))), beta);
    // No teams in any row: the team file stays as it was.
    QCOMPARE(readAll(projectsFile(QStringLiteral("accounts.txt"))), QByteArray("1,old,2\n"));
    // Neither the teams flag nor the rescan, both of which an accepted login can set, may come
    // from a login that failed.
    if (!accepted) {
        QVERIFY(!s.enableTeams);
        QVERIFY(!link.rescanOnNextStates());
    }
    // After a refusal the link must not connect again by itself.
    QCOMPARE(server->connectionCount(), 1);
}

// Plays one complete reply from the test data through a real connection and compares the files,
// the messages and the settings it leads to. The debug output is collected during the login to
// look for the two passwords in it at the end.
void TestLogin::acceptedLoginWritesTheAccount()
{
    PeskSettings &s = fixture->settings;
    s.firstRunDone = true;
    s.connectLicenseServer = true;
    s.licenseServerArnold = QStringLiteral("lic.studio.lan");
    s.licensePort1local = 27000;
    s.licensePort2local = 27001;
    s.licenseCountArnold = 4;
    // Starts at -1 and is expected to be 4 after the login, the same number as the licence count,
    // both in the message and in the settings.
    s.licenseLimitArnold = -1;
    QFile reply(TestAppFolder::dataPath(QStringLiteral("login/login-reply-full.json")));
    QVERIFY(reply.open(QIODevice::ReadOnly));
    server->reply(QStringLiteral("login"), QJsonDocument::fromJson(reply.readAll()).object());

    // Both jobs wait for a file check and differ only in isDeleted, so the last checks on them
    // show the effect of that flag alone.
    PeskProject *pending = fixture->addJob(QStringLiteral("alpha"), QStringLiteral("100"));
    PeskProject *deleted = fixture->addJob(QStringLiteral("beta (deleted)"), QStringLiteral("200"));
    pending->waitingForCheckFiles = true;
    deleted->waitingForCheckFiles = true;
    deleted->isDeleted = true;

    // The list is global and may still hold lines of an earlier test.
    g_debug.clear();
    g_previous = qInstallMessageHandler(collect);
    VaneLink link(e2eTimings());
    link.setPeskSettings(&s);
    // Written with some content, so that the size of 0 expected later can only come from the login
    // emptying it.
    QVERIFY(fixture->folder.writeFile(QStringLiteral("projects/orvex_qzlm_refresh.txt"), "stale"));
    QSignalSpy result(&link, SIGNAL(loginSuccessSignal(int)));
    QSignalSpy syncState(&link, SIGNAL(setSyncStateSignal()));

    link.loginSlot(QStringLiteral("anna"), QStringLiteral("pw-Secret-1"));
    // The result is kept and checked only after the old handler is back: a failed QVERIFY returns
    // at once and would leave collect() installed for the following tests. The message is sent
    // after the accepted login, so waiting for it also waits for the login's work before it.
    const bool sshInfoSent = server->waitForFrame(QStringLiteral("sshInfo"));
    LogQueue::flush(); // the log lines' debug copies come from the log's thread
    qInstallMessageHandler(g_previous);
    QVERIFY(sshInfoSent);

    QCOMPARE(codesOf(result), QList<int>{0});
    // Account files, byte for byte, in both places.
    const QByteArray golden = readAll(TestAppFolder::dataPath(QStringLiteral("login/accounts.txt")));
    // The same bytes are expected in the projects folder and in the user folder.
    QCOMPARE(readAll(projectsFile(QStringLiteral("accounts.txt"))), golden);
    QCOMPARE(readAll(fixture->userFolder() + QStringLiteral("/accounts.txt")), golden);
    QCOMPARE(readAll(projectsFile(QStringLiteral("beta.txt"))),
             readAll(TestAppFolder::dataPath(QStringLiteral("login/beta.txt"))));
    QVERIFY(s.enableTeams && s.enableV40);
    QCOMPARE(QFileInfo(projectsFile(QStringLiteral("orvex_qzlm_refresh.txt"))).size(), qint64(0));

    // The licence-server information after the login.
    QCOMPARE(server->lastFrame(QStringLiteral("sshInfo")).text,
             QStringLiteral(R"({"action":"sshInfo","data":{"licenseCount":4,"licenseLimit":4,"localPort1":27000,)"
                            R"("localPort2":27001,"localPort3":-1,"serverHost":"lic.studio.lan"}})"));
    QCOMPARE(readAll(projectsFile(QStringLiteral("license_arnold.txt"))),
             readAll(TestAppFolder::dataPath(QStringLiteral("login/license_arnold.txt"))));
    QCOMPARE(s.licenseLimitArnold, 4);

    // Options of the reply.
    QCOMPARE(s.uploadToDc2Programs, (QStringList{"max", "maya"}));
    QCOMPARE(s.uploadToDc2Renderers, QStringList{"arnold"});
    QVERIFY(s.uploadAllToDc2 && s.textureCacheEnabled);
    QCOMPARE(s.maxRunningDownloads, 3);
    QCOMPARE(s.maxRunningUploads, 2);
    QCOMPARE(s.passwordFiles, QStringLiteral("ftp-Secret-9"));
    // The stored sub-domain again: no move.
    QCOMPARE(server->connectionCount(), 1);

    // After the first run: syncing restarts through the status menu, the folder watcher
    // watches the projects folder again, the update check is armed once.
    QVERIFY(!s.syncActive);
    // The link does not switch syncing on itself: syncActive stays false and the signal is emitted
    // exactly once.
    QCOMPARE(syncState.count(), 1);
    QVERIFY(link.rescanOnNextStates());
    QCOMPARE(link.findChild<QFileSystemWatcher *>()->directories(), QStringList{s.localProjectsFolder});
    QVERIFY(link.updateCheckTimer()->isActive());
    QVERIFY(link.updateCheckTimer()->isSingleShot());
    // In milliseconds, so the check comes 10 seconds after the login.
    QCOMPARE(link.updateCheckTimer()->interval(), 10000);

    // Jobs start over with their pending requests, except deleted ones.
    QVERIFY(!pending->waitingForCheckFiles);
    QVERIFY(deleted->waitingForCheckFiles);

    // Neither password shows in a log line or the debug output.
    const QString log = QString::fromUtf8(fixture->folder.readFile(QStringLiteral("logFile.log")));
    const QString debug = g_debug.join(QLatin1Char('\n'));
    // These two lines must be there first. Without them an empty log or an empty debug list would
    // pass the search for the passwords below.
    QVERIFY(log.contains(QLatin1String("1730 create accounts.txt: ")));
    QVERIFY(debug.contains(QLatin1String("1702 login: ")));
    for (const QString &secret : {QStringLiteral("pw-Secret-1"), QStringLiteral("ftp-Secret-9")}) {
        QVERIFY2(!log.contains(secret), qPrintable(secret + QStringLiteral(" in logFile.log")));
        QVERIFY2(!debug.contains(secret), qPrintable(secret + QStringLiteral(" in the debug output")));
    }
}

void TestLogin::newSubdomainMovesTheConnection_data()
{
    QTest::addColumn<bool>("loggedInBefore");
    QTest::newRow("first login") << false;
    QTest::newRow("login again while logged in") << true;
}

// The first reply names a new sub-domain, so the link has to close its connection, connect to the
// new host, log in again and only then send what was held. The test follows two requests through
// this: one made before the login and one made between the two logins.
void TestLogin::newSubdomainMovesTheConnection()
{
    QFETCH(bool, loggedInBefore);
    PeskSettings &s = fixture->settings;
    // Covers both starting states: the move must work the same when the user already counts as
    // logged in.
    s.loggedIn = loggedInBefore;
    // The first connection is told to move; on the new one the same name changes nothing.
    server->reply(QStringLiteral("login"), [](const TestQueueServer::Frame &) {
        QJsonObject data{{QStringLiteral("is_logged_in"), true},
                         {QStringLiteral("customFtpPass"), QStringLiteral("ftp-pass")},
                         {QStringLiteral("subdomainWss"), QStringLiteral("queue2")}};
        return QStringList{compact(loginMessage(data))};
    });

    VaneLink link(e2eTimings());
    link.setPeskSettings(&s);
    QSignalSpy result(&link, SIGNAL(loginSuccessSignal(int)));
    QSignalSpy timeout(&link, SIGNAL(websocketTimeoutSignal()));
    QSignalSpy failed(&link, SIGNAL(websocketFailedSignal()));
    // As the status menu does on the first result: logged in, and a request right away.
    int results = 0;
    connect(&link, &VaneLink::loginSuccessSignal, this, [&](int code) {
        // A refused result leaves the counter alone, because || stops before the increment. With
        // results 0 and 0 the first one makes the request; at the second the counter is 2 and
        // nothing happens, so the request is made once.
        if (code != 0 || ++results != 1)
            return;
        s.loggedIn = true;
        // Made from inside the signal, before the login on the new host, so it has to be held and
        // not sent over the old connection.
        link.makeRequest(QStringLiteral("getProjectFolderContents"), QJsonObject{{QStringLiteral("held"), true}});
    });

    link.makeRequest(QStringLiteral("getRenderpoints"), QJsonObject{{QStringLiteral("virtual"), true}});
    QVERIFY(server->waitForFrame(QStringLiteral("getProjectFolderContents")));
    // One result for each host: the moving reply counts as an accepted login too.
    QTRY_COMPARE_WITH_TIMEOUT(result.count(), 2, 10000);
    QCOMPARE(codesOf(result), (QList<int>{0, 0}));

    // Nothing but the login went over the first connection, which the client closed.
    QCOMPARE(server->framesOn(1).size(), 1);
    QVERIFY(server->waitForClosed(1));
    QCOMPARE(server->connection(1).host, QStringLiteral("queue.localhost"));
    // The last connection is the new host's; its login comes first, then the request
    // kept while logging in, then the one made while moving.
    const int last = server->lastConnection();
    // Not exactly 2, because connections given up on the way are allowed; the loop below limits
    // what they may carry.
    QVERIFY(last >= 2);
    QCOMPARE(server->connection(last).host, QStringLiteral("queue2.localhost"));
    // A list with one entry, so the name must be in the address exactly once.
    QCOMPARE(server->connection(last).queryValues(QStringLiteral("username")), QStringList{"anna"});
    QStringList actions;
    for (const TestQueueServer::Frame &frame : server->framesOn(last))
        actions << frame.action();
    QCOMPARE(actions, (QStringList{"login", "getRenderpoints", "getProjectFolderContents"}));
    QCOMPARE(server->framesOn(last).at(0).data().value(QStringLiteral("pass")).toString(), s.password);
    // Looks at the connections between the first and the last. With last at 2 there are none and
    // the loop does not run.
    for (int id = 2; id < last; ++id)
        QVERIFY2(server->framesOn(id).size() <= 1, "an abandoned connection carried more than a login");
    // No further connection was opened while the checks above ran.
    QCOMPARE(server->connectionCount(), last);

    // The new name has to arrive in three places: the setting, the server address built from it
    // and the settings file, where the next start finds it.
    QCOMPARE(s.subdomainWss, QStringLiteral("queue2"));
    QCOMPARE(s.serverWss, server->address(QStringLiteral("queue2")));
    const auto ini = PeskSettings::openSettingsFile();
    QCOMPARE(ini->value(QStringLiteral("Network/subdomainWss")).toString(), QStringLiteral("queue2"));
    QVERIFY(s.websocketIsLoggedIn);
    // Both held requests went out, and none may stay behind to be sent a second time.
    QVERIFY(link.requestsHeldForReconnect().isEmpty());
    // The move is no lost connection.
    QCOMPARE(timeout.count(), 0);
    QCOMPARE(failed.count(), 0);

    // Logged in on the new host: requests go straight out.
    link.makeRequest(QStringLiteral("ping"), QJsonObject());
    QVERIFY(server->waitForFrame(QStringLiteral("ping")));
    QCOMPARE(server->lastFrame(QStringLiteral("ping")).connection, last);
}

void TestLogin::refusedSubdomain_data()
{
    // Raw JSON that is pasted into the reply, with its quotes: "queue 2" in quotes is a text, a
    // bare 2 is a number. A null QString leaves the key out.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("debugLine"); // expected among the debug output

    QTest::newRow("two labels") << R"("queue2.evil.example")" << QString();
    QTest::newRow("host and path") << R"("evil.example:443/x")" << QString();
    QTest::newRow("user info") << R"("me@evil")" << QString();
    QTest::newRow("space") << R"("queue 2")" << QString();
    // The value is two quote characters and so not null: the key is present with an empty text,
    // unlike in the row "absent".
    QTest::newRow("empty text") << R"("")" << QString();
    QTest::newRow("leading hyphen") << R"("-queue")" << QString();
    QTest::newRow("non-ASCII letter") << R"("qüeue")" << QString();
    // A valid name, but the one already in use, so there is nothing to move to.
    QTest::newRow("same as stored") << R"("queue")" << QString();
    QTest::newRow("number") << R"(2)" << QStringLiteral("1724 ");
    QTest::newRow("absent") << QString() << QStringLiteral("1724 ");
}

// The login itself is accepted in each row; only the sub-domain is ignored. The link has to stay
// on its first connection with its old address and must take over the other options of the reply.
void TestLogin::refusedSubdomain()
{
    QFETCH(QString, value);
    QFETCH(QString, debugLine);

    PeskSettings &s = fixture->settings;
    // The "1724 " line shows the whole reply: the file-transfer password must not.
    QJsonObject data{{QStringLiteral("is_logged_in"), true}, {QStringLiteral("customFtpPass"), "ftp-Secret-7"}};
    // isNull() and not isEmpty(): only the row "absent" has a null value.
    if (!value.isNull())
        data = parsed(QStringLiteral(R"({"is_logged_in":true,"customFtpPass":"ftp-Secret-7","subdomainWss":%1})")
                          .arg(value));
    // A value that breaks the JSON would lose this key; stop here before the server sends such a
    // reply.
    QVERIFY(data.contains(QStringLiteral("is_logged_in")));
    server->reply(QStringLiteral("login"), loginMessage(data));
    const QString address = s.serverWss;

    g_debug.clear();
    g_previous = qInstallMessageHandler(collect);
    VaneLink link(e2eTimings());
    link.setPeskSettings(&s);
    QSignalSpy result(&link, SIGNAL(loginSuccessSignal(int)));
    link.makeRequest(QStringLiteral("getRenderpoints"), QJsonObject());
    const bool sent = server->waitForFrame(QStringLiteral("getRenderpoints"));
    // A second request after the first shows that the connection stays in use and no move follows
    // late.
    link.makeRequest(QStringLiteral("ping"), QJsonObject());
    const bool pinged = server->waitForFrame(QStringLiteral("ping"));
    LogQueue::flush(); // the log lines' debug copies come from the log's thread
    qInstallMessageHandler(g_previous);
    // Checked only now, with the old handler back in place.
    QVERIFY(sent && pinged);

    QCOMPARE(codesOf(result), QList<int>{0});
    QCOMPARE(server->connectionCount(), 1);
    // The login, getRenderpoints and ping.
    QCOMPARE(server->framesOn(1).size(), 3);
    QCOMPARE(s.subdomainWss, QStringLiteral("queue"));
    QCOMPARE(s.serverWss, address);
    // The refused name must not be stored: no settings file is written at all.
    QVERIFY(!QFile::exists(PeskSettings::settingsFilePath()));
    QCOMPARE(s.passwordFiles, QStringLiteral("ftp-Secret-7"));
    if (!debugLine.isEmpty()) {
        bool found = false;
        for (const QString &line : qAsConst(g_debug))
            found |= line.startsWith(debugLine);
        // At least one line has to begin with the expected number. The other rows make no claim
        // about such a line.
        QVERIFY(found);
    }
    const QString log = QString::fromUtf8(fixture->folder.readFile(QStringLiteral("logFile.log")));
    QVERIFY(!log.contains(QLatin1String("ftp-Secret-7")));
    QVERIFY(!g_debug.join(QLatin1Char('\n')).contains(QLatin1String("ftp-Secret-7")));
}

void TestLogin::heldRequestsEndWithTheSession_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("refused login on the new connection") << QStringLiteral("refused");
    QTest::newRow("a new login") << QStringLiteral("login");
    QTest::newRow("log-out") << QStringLiteral("logout");
}

// Requests kept while the connection moves to a new sub-domain go out after that
// connection's login, never in a later session that may be another account's.
void TestLogin::heldRequestsEndWithTheSession()
{
    // The replies are handed directly to parseJsonMessageSlot() and the outgoing messages are read
    // back from the link, so each step happens in a fixed order without waiting for a connection.
    QFETCH(QString, end);
    PeskSettings &s = fixture->settings;
    CaughtLink<> link(s);
    const QJsonObject moving{{QStringLiteral("is_logged_in"), true},
                             {QStringLiteral("subdomainWss"), QStringLiteral("queue2")}};
    // Leaves the link in the middle of the move. The next request is therefore held, which the
    // size of 1 confirms before the session is ended.
    link.parseJsonMessageSlot(compact(loginMessage(moving)));
    link.makeRequest(QStringLiteral("getRenderpoints"), QJsonObject{{QStringLiteral("held"), true}});
    QCOMPARE(link.requestsHeldForReconnect().size(), 1);

    if (end == QLatin1String("refused"))
        link.parseJsonMessageSlot(compact(loginMessage(QJsonObject{{QStringLiteral("is_logged_in"), false}})));
    else if (end == QLatin1String("login"))
        link.loginSlot(QStringLiteral("bert"), QStringLiteral("pw-Other-2"));
    else
        link.disconnectSlot();
    QVERIFY(link.requestsHeldForReconnect().isEmpty());

    // The next accepted login sends nothing that was kept.
    link.sent.clear();
    // Without subdomainWss, so this login starts no move and would release held requests at once.
    link.parseJsonMessageSlot(compact(loginMessage(QJsonObject{{QStringLiteral("is_logged_in"), true}})));
    for (const QString &text : link.texts())
        QVERIFY2(!text.contains(QLatin1String("\"held\"")), qPrintable(text));
}

void TestLogin::subdomainLabels_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("domain");
    // Separate from the address, because a valid label can still give no address when the domain
    // is unusable, as in the last two rows.
    QTest::addColumn<bool>("validLabel");
    QTest::addColumn<QString>("address"); // empty: refused

    const QString domain = QStringLiteral("quilmpesk.com");
    // A port in the domain stays at the end of the address.
    QTest::newRow("plain") << "queue2" << "localhost:4433" << true << "wss://queue2.localhost:4433";
    QTest::newRow("hyphen and digits") << "eu-1" << domain << true << "wss://eu-1.quilmpesk.com";
    // Upper case is a valid label, but the address is built in lower case.
    QTest::newRow("upper case") << "Queue2" << domain << true << "wss://queue2.quilmpesk.com";
    // 63 characters is the limit for one label in DNS, so 63 and 64 test both sides of it.
    QTest::newRow("63 characters") << QString(63, QLatin1Char('a')) << domain << true
                                   << QStringLiteral("wss://") + QString(63, QLatin1Char('a')) + ".quilmpesk.com";
    QTest::newRow("64 characters") << QString(64, QLatin1Char('a')) << domain << false << QString();
    QTest::newRow("trailing hyphen") << "queue-" << domain << false << QString();
    QTest::newRow("underscore") << "q_1" << domain << false << QString();
    QTest::newRow("dot") << "a.b" << domain << false << QString();
    QTest::newRow("slash") << "a/b" << domain << false << QString();
    // %2e is an encoded dot. Decoded later, it would split the label in two.
    QTest::newRow("percent") << "a%2e" << domain << false << QString();
    QTest::newRow("line break") << "a\nb" << domain << false << QString();
    // In many regular expressions $ also matches before a final line break, so a pattern that ends
    // in it would accept this label.
    QTest::newRow("trailing line break") << "queue\n" << domain << false << QString();
    QTest::newRow("domain turns the label into a user name") << "a" << "x@evil.example" << true << QString();
    QTest::newRow("no domain") << "a" << "" << true << QString();
}

// Checks the two functions directly, without a link or a connection.
void TestLogin::subdomainLabels()
{
    QFETCH(QString, label);
    QFETCH(QString, domain);
    QFETCH(bool, validLabel);
    QFETCH(QString, address);
    QCOMPARE(QueueAddress::isValidSubdomain(label), validLabel);
    QCOMPARE(QueueAddress::serverAddress(label, domain), address);
}

// The class with Q_OBJECT stands in a .cpp file, so its generated code has to be included at the
// end, after the class is known.
QTEST_MAIN(TestLogin)
#include "tst_login.moc"
