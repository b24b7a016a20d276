// Account data without a server: the team files from "getTeams" and login replies,
// beta.txt and the teams flags, what a login does before and after the first run, the
// once-per-process update check, and a refused result in loginSuccessSlot.

#include <QtTest>

#include "linktestsupport.h"

#include <QFileSystemWatcher>

namespace {

// Tells a file that is gone from one that is empty: some cases below expect a deletion, others an
// empty file, and readAll() must not return the same for both.
const QByteArray kMissing("<missing>");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : kMissing;
}

// Wraps the data in a login reply. The text goes in unquoted, so it must be a complete JSON value
// itself.
QString loginText(const QString &dataJson)
{
    return QStringLiteral(R"({"action":"login","data":%1})").arg(dataJson);
}

// Searches the whole log written so far, so a hit can come from an earlier step of the same test
// as well as from the last one.
bool logContains(const LinkSettings &fixture, const QString &line)
{
    return QString::fromUtf8(fixture.folder.readFile(QStringLiteral("logFile.log"))).contains(line);
}

} // namespace

// The tests hand reply texts straight to parseJsonMessageSlot and then look at files, settings,
// signals and the log. In each test the fixture is declared before the link, so the link is
// destroyed first and never outlives the settings it points to.
class TestAccountFiles : public QObject
{
    Q_OBJECT
private slots:
    void teamFiles_data();
    void teamFiles();
    void unwritableUserCopy();
    void userNameLeavingTheProjectsFolder();
    void teamsOffKeepsTheFlags();
    void loginBeforeAndAfterFirstRun_data();
    void loginBeforeAndAfterFirstRun();
    void updateCheckOncePerProcess();
    void refusedResultOnlyClearsTheWaitingRequest();
    void requestsHeldWhileMoving_data();
    void requestsHeldWhileMoving();
};

void TestAccountFiles::teamFiles_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("content"); // of both copies; kMissing: deleted

    // Both copies start with this line, so "left alone" can be told from "written again" and from
    // "deleted".
    const QByteArray old("1,old,2\n");
    // The two replies treat a missing or empty list differently. For getTeams it means that there
    // are no teams, and the files go; a login reply without a usable list says nothing about
    // teams, and the files stay.
    QTest::newRow("getTeams with an empty list deletes both")
        << R"({"action":"getTeams","data":{"teams":[]}})" << kMissing;
    QTest::newRow("getTeams without a list deletes both") << R"({"action":"getTeams","data":{}})" << kMissing;
    QTest::newRow("login with an empty list leaves both") << loginText(R"({"is_logged_in":true,"teams":[]})") << old;
    QTest::newRow("login with teams as an object leaves both")
        << loginText(R"({"is_logged_in":true,"teams":{"id":"1"}})") << old;
    QTest::newRow("refused login with teams leaves both")
        << loginText(R"({"is_logged_in":false,"teams":[{"active":true,"id":"1","name":"a","approxrp":"1"}]})") << old;
    // A team counts only when "active" is true; the second one has no such field and is left out
    // as well. The list itself was not empty, so the files are written with no lines instead of
    // being deleted.
    QTest::newRow("only inactive teams: both empty")
        << R"({"action":"getTeams","data":{"teams":[{"active":false,"id":"1","name":"a"},{"id":"2","name":"b"}]}})"
        << QByteArray();
    // Each line is id, name and points. The comma in "Night, shift" stays as it is, while the line
    // break in the second name is dropped because it would split the entry. Team 4 has approxrp
    // 0.0 and gets its rp_available, 7.25; team 3 has no rp_available and keeps 0. In the raw
    // string, \r\n is a JSON escape and not a real line break.
    QTest::newRow("getTeams with teams")
        << R"({"action":"getTeams","data":{"teams":[{"active":true,"id":"3","name":"Night, shift","approxrp":"0"},
              {"active":true,"id":"4","name":"Crlf\r\nname","approxrp":"0.0","rp_available":"7.25"}]}})"
        << QByteArray("3,Night, shift,0\n4,Crlfname,7.25\n");
    QTest::newRow("login with teams")
        << loginText(R"({"is_logged_in":true,"teams":[{"active":true,"id":"5","name":"Solo","approxrp":"0.00"}]})")
        << QByteArray("5,Solo,0.00\n");
}

// Both copies, the one in the projects folder and the one in the user's folder below it, must end
// up the same in every row.
void TestAccountFiles::teamFiles()
{
    QFETCH(QString, message);
    QFETCH(QByteArray, content);

    LinkSettings fixture;
    QVERIFY(fixture.folder.writeFile(QStringLiteral("projects/accounts.txt"), "1,old,2\n"));
    QVERIFY(fixture.folder.writeFile(QStringLiteral("projects/anna/accounts.txt"), "1,old,2\n"));
    VaneLink link;
    link.setPeskSettings(&fixture.settings);
    detachTransport(link);

    link.parseJsonMessageSlot(message);
    QCOMPARE(readAll(fixture.settings.localProjectsFolder + QStringLiteral("/accounts.txt")), content);
    QCOMPARE(readAll(fixture.userFolder() + QStringLiteral("/accounts.txt")), content);
}

void TestAccountFiles::unwritableUserCopy()
{
    // The user folder is not made here; the copy in the projects folder is still written.
    LinkSettings fixture;
    // The fixture was set up for "anna", so changing the name now leaves a user whose folder does
    // not exist.
    fixture.settings.username = QStringLiteral("bert");
    VaneLink link;
    link.setPeskSettings(&fixture.settings);
    detachTransport(link);

    link.parseJsonMessageSlot(QStringLiteral(
        R"({"action":"getTeams","data":{"teams":[{"active":true,"id":"1","name":"T","approxrp":"2"}]}})"));
    const QString userCopy = fixture.settings.localProjectsFolder + QStringLiteral("/bert/accounts.txt");
    // The failed write must not create the folder as a side effect. The log holds both the attempt
    // and the failure, each with the full path.
    QVERIFY(!QFileInfo::exists(fixture.settings.localProjectsFolder + QStringLiteral("/bert")));
    QCOMPARE(readAll(fixture.settings.localProjectsFolder + QStringLiteral("/accounts.txt")), QByteArray("1,T,2\n"));
    QVERIFY(logContains(fixture, QStringLiteral("1730 create accounts.txt: ") + userCopy));
    QVERIFY(logContains(fixture, QStringLiteral("3647 could not open file for writing: ") + userCopy));
}

void TestAccountFiles::userNameLeavingTheProjectsFolder()
{
    // The user copy goes nowhere; the copy in the projects folder is still written.
    LinkSettings fixture;
    // Joined to the projects folder, this name leads to a folder beside it. A file is put there
    // first, so a write or a deletion that followed the name would show.
    fixture.settings.username = QStringLiteral("../outside");
    const QString outside = QDir::cleanPath(fixture.settings.localProjectsFolder + QStringLiteral("/../outside"));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(fixture.folder.writeFile(QStringLiteral("outside/accounts.txt"), "1,old,2\n"));
    // Read back through the path built from the settings, which confirms that the fixture wrote to
    // the very place the user name leads to. Otherwise the later checks would pass without testing
    // anything.
    QCOMPARE(readAll(outside + QStringLiteral("/accounts.txt")), QByteArray("1,old,2\n"));
    VaneLink link;
    link.setPeskSettings(&fixture.settings);
    detachTransport(link);

    link.parseJsonMessageSlot(QStringLiteral(
        R"({"action":"getTeams","data":{"teams":[{"active":true,"id":"1","name":"T","approxrp":"2"}]}})"));
    QCOMPARE(readAll(fixture.settings.localProjectsFolder + QStringLiteral("/accounts.txt")), QByteArray("1,T,2\n"));
    QCOMPARE(readAll(outside + QStringLiteral("/accounts.txt")), QByteArray("1,old,2\n"));
    QVERIFY(logContains(fixture, QStringLiteral("no user copy of accounts.txt")));

    // Deleting takes its own path through the code, so it is tried too: the empty list removes the
    // copy in the projects folder and must not touch the one outside.
    link.parseJsonMessageSlot(QStringLiteral(R"({"action":"getTeams","data":{"teams":[]}})"));
    QCOMPARE(readAll(fixture.settings.localProjectsFolder + QStringLiteral("/accounts.txt")), kMissing);
    QCOMPARE(readAll(outside + QStringLiteral("/accounts.txt")), QByteArray("1,old,2\n"));
}

// beta.txt follows each reply, but the two flags only go one way here: a reply with enableTeams
// true sets both, and a later false removes the file without clearing them.
void TestAccountFiles::teamsOffKeepsTheFlags()
{
    LinkSettings fixture;
    VaneLink link;
    link.setPeskSettings(&fixture.settings);
    detachTransport(link);
    const QString beta = fixture.settings.localProjectsFolder + QStringLiteral("/beta.txt");

    link.parseJsonMessageSlot(loginText(R"({"is_logged_in":true,"enableTeams":true})"));
    QCOMPARE(readAll(beta), QByteArray("1\n"));
    QVERIFY(fixture.settings.enableTeams && fixture.settings.enableV40);
    QVERIFY(logContains(fixture, QStringLiteral("1749 enableTeams")));

    link.parseJsonMessageSlot(loginText(R"({"is_logged_in":true,"enableTeams":false})"));
    QCOMPARE(readAll(beta), kMissing);
    QVERIFY(fixture.settings.enableTeams && fixture.settings.enableV40);

    link.parseJsonMessageSlot(loginText(R"({"is_logged_in":true})"));
    QVERIFY(logContains(fixture, QStringLiteral("1749 not enableTeams")));
}

void TestAccountFiles::loginBeforeAndAfterFirstRun_data()
{
    QTest::addColumn<bool>("firstRunDone");
    QTest::addColumn<bool>("updateDownloadStarted");
    QTest::addColumn<bool>("syncActiveAfter");
    QTest::addColumn<bool>("watched");
    QTest::addColumn<bool>("updateCheck");

    // The fixture starts with syncActive on. A login turns it off in the first two rows, and only
    // a first run still open while an update downloads keeps it on. Watching the folder and the
    // update check depend on the first run alone.
    QTest::newRow("first run done") << true << false << false << true << true;
    QTest::newRow("first run not done") << false << false << false << false << false;
    QTest::newRow("first run not done, update downloading") << false << true << true << false << false;
}

void TestAccountFiles::loginBeforeAndAfterFirstRun()
{
    QFETCH(bool, firstRunDone);
    QFETCH(bool, updateDownloadStarted);
    QFETCH(bool, syncActiveAfter);
    QFETCH(bool, watched);
    QFETCH(bool, updateCheck);

    LinkSettings fixture;
    PeskSettings &s = fixture.settings;
    s.firstRunDone = firstRunDone;
    s.updateDownloadStarted = updateDownloadStarted;
    VaneLink link;
    link.setPeskSettings(&s);
    detachTransport(link);
    // Removed after the set-up, so that the marker found at the end can only come from the login.
    QFile::remove(s.localProjectsFolder + QStringLiteral("/orvex_qzlm_refresh.txt"));
    QSignalSpy syncState(&link, SIGNAL(setSyncStateSignal()));
    QSignalSpy result(&link, SIGNAL(loginSuccessSignal(int)));

    link.parseJsonMessageSlot(loginText(R"({"is_logged_in":true})"));
    QCOMPARE(result.count(), 1);
    QVERIFY(s.websocketIsLoggedIn);
    QCOMPARE(s.syncActive, syncActiveAfter);
    // The signal goes with a finished first run, not with the change of syncActive: in the second
    // row syncActive turns off as well, but no signal is sent.
    QCOMPARE(syncState.count(), firstRunDone ? 1 : 0);
    QCOMPARE(logContains(fixture, QStringLiteral("1109 peskSettings->syncActive = false")),
             !firstRunDone && !updateDownloadStarted);
    // Reaches the watcher as a child object of the link. It is used without a null check, so the
    // link has to own one by this point, whether or not the folder is watched.
    QCOMPARE(link.findChild<QFileSystemWatcher *>()->directories().contains(s.localProjectsFolder), watched);
    QCOMPARE(link.updateCheckTimer()->isActive(), updateCheck);
    // Always: the refresh marker, and the first states reply rescans.
    QVERIFY(QFileInfo::exists(s.localProjectsFolder + QStringLiteral("/orvex_qzlm_refresh.txt")));
    QVERIFY(link.rescanOnNextStates());
    QVERIFY(logContains(fixture, QStringLiteral("data == 0, logged in")));
    QVERIFY(logContains(fixture, QStringLiteral("1094 firstRunDone: ") + (firstRunDone ? "1" : "0")));
}

// Follows the update check through its states: started by the first login, still waiting at the
// second, run once, and not started again by the third. The wait is cut to 20 ms to keep the test
// short.
void TestAccountFiles::updateCheckOncePerProcess()
{
    LinkSettings fixture;
    fixture.settings.firstRunDone = true;
    VaneLink::Timings timings;
    timings.loginUpdateCheckMs = 20;
    VaneLink link(timings);
    link.setPeskSettings(&fixture.settings);
    detachTransport(link);

    link.parseJsonMessageSlot(loginText(R"({"is_logged_in":true})"));
    QVERIFY(link.updateCheckTimer()->isActive());
    // A second login while the check waits does not restart it.
    link.parseJsonMessageSlot(loginText(R"({"is_logged_in":true})"));
    QVERIFY(link.updateCheckTimer()->isActive());
    // The timer needs a running event loop to fire, and this macro provides one while it waits,
    // for up to five seconds on a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(!link.updateCheckTimer()->isActive(), 5000);
    QVERIFY(logContains(fixture, QStringLiteral("updateTimerSlot()")));

    // After it ran, later logins leave the update schedule to the server.
    link.parseJsonMessageSlot(loginText(R"({"is_logged_in":true})"));
    QVERIFY(!link.updateCheckTimer()->isActive());
}

void TestAccountFiles::refusedResultOnlyClearsTheWaitingRequest()
{
    LinkSettings fixture;
    VaneLink link;
    link.setPeskSettings(&fixture.settings);
    detachTransport(link);
    // Two equal requests are needed: the first becomes the running one and the second has to wait,
    // which gives the refusal below something to clear and something to leave.
    link.makeRequest(QStringLiteral("getProjectStates"), QJsonObject());
    link.makeRequest(QStringLiteral("getProjectStates"), QJsonObject());
    QVERIFY(link.projectStatesRequestWaiting());
    const QString marker = fixture.settings.localProjectsFolder + QStringLiteral("/orvex_qzlm_refresh.txt");
    // The marker exists by now, and the removal must succeed, or its absence at the end would
    // prove nothing.
    QVERIFY(QFile::remove(marker));

    // A result other than 0 is a refusal. It drops the waiting request but leaves the running one,
    // and it skips what a successful login does: no rescan is planned and no marker is written.
    link.loginSuccessSlot(1);
    QVERIFY(!link.projectStatesRequestWaiting());
    QVERIFY(link.projectStatesRequestRunning());
    QVERIFY(!link.rescanOnNextStates());
    QVERIFY(!QFileInfo::exists(marker));
}

void TestAccountFiles::requestsHeldWhileMoving_data()
{
    QTest::addColumn<bool>("logOut");
    QTest::newRow("the new connection's login sends them") << false;
    QTest::newRow("a log-out meanwhile discards them") << true;
}

void TestAccountFiles::requestsHeldWhileMoving()
{
    QFETCH(bool, logOut);
    LinkSettings fixture;
    PeskSettings &s = fixture.settings;
    // Has to differ from the "queue2" in the reply, since a changed sub-domain is what makes the
    // link treat the connection as moving.
    s.subdomainWss = QStringLiteral("queue");
    VaneLink link;
    link.setPeskSettings(&s);
    detachTransport(link);
    // Connected after detachTransport(), which cuts every receiver of this signal and would
    // silence the spy too.
    QSignalSpy sent(&link, SIGNAL(webSocketMessageSignal(QString)));
    QSignalSpy loginStatus(&link, SIGNAL(websocketLoginStatusSignal(bool)));
    QSignalSpy result(&link, SIGNAL(loginSuccessSignal(int)));

    // The reply names a new sub-domain: this socket is on its way out, not logged in.
    link.parseJsonMessageSlot(loginText(R"({"is_logged_in":true,"subdomainWss":"queue2"})"));
    QCOMPARE(s.subdomainWss, QStringLiteral("queue2"));
    // The login result is reported although the socket does not count as logged in. The separate
    // login status signal waits for the login on the new connection.
    QCOMPARE(result.count(), 1);
    QVERIFY(!s.websocketIsLoggedIn);
    QCOMPARE(loginStatus.count(), 0);
    // Requests made between the two connections are kept, not sent and not lost, and that includes
    // a plain ping.
    link.makeRequest(QStringLiteral("getRenderpoints"), QJsonObject{{QStringLiteral("virtual"), true}});
    link.makeRequest(QStringLiteral("ping"), QJsonObject());
    QCOMPARE(sent.count(), 0);
    QCOMPARE(link.requestsHeldForReconnect().size(), 2);

    if (logOut)
        link.disconnectSlot();
    // The same reply again, but the settings now hold "queue2" already, so nothing moves and this
    // one completes the login.
    link.parseJsonMessageSlot(loginText(R"({"is_logged_in":true,"subdomainWss":"queue2"})"));
    QVERIFY(s.websocketIsLoggedIn);
    QCOMPARE(loginStatus.count(), 1);
    // The list is empty in both rows, so it cannot show whether the requests were sent or thrown
    // away. The texts caught by the spy decide that, and they must come in the order they were
    // made.
    QVERIFY(link.requestsHeldForReconnect().isEmpty());
    QStringList actions;
    for (const QString &text : sentTexts(sent))
        actions << parsed(text).value(QStringLiteral("action")).toString();
    QCOMPARE(actions, logOut ? QStringList() : (QStringList{"getRenderpoints", "ping"}));
}

// Supplies the application object that the timer and the folder watcher need. The moc file has to
// be included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestAccountFiles)
#include "tst_accountfiles.moc"
