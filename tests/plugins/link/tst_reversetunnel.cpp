// The licence tunnel's supervisor against a scripted stand-in for the SSH client: the
// command line, the password dialogue, the ping and the restart after a missed pong,
// the back-off, the stops the user orders and the published state.

#include <QtTest>

#include "base/appfolder.h"
#include "faketunnelclient.h"
#include "linktestsupport.h"
#include "reversetunnelprocess.h"

#include <memory>

namespace {

// passwordDialogue counts the input lines equal to this text and searches the debug output and the
// main log for it, so no other setting or message may contain it.
const QString kPassword = QStringLiteral("ftp-Secret-7");
const QString kHostKey = QStringLiteral("0f:1e:2d:3c:4b:5a:69:78:87:96:a5:b4:c3:d2:e1:f0");

// The first argument of each emission, in order, so that a test can compare the whole history of
// published states and notices an extra or a lost one, not only the latest.
QList<bool> states(const QSignalSpy &spy)
{
    QList<bool> result;
    for (const QList<QVariant> &arguments : spy)
        result << arguments.at(0).toBool();
    return result;
}

// A file that cannot be opened gives "<missing>" instead of an empty text, which lets a test tell
// "never written" from "written empty".
QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A supervisor on the fixture's settings, starting the fake client with short waits.
struct Rig
{
    // Only prepares settings and options. The supervisor gets both in make(), so a test changes
    // them between the two calls. The count 4 and the limit 2 come back in the expected status
    // file texts.
    Rig()
    {
        PeskSettings &s = f.settings;
        s.connectLicenseServer = true;
        s.passwordFiles = kPassword;
        s.sshTunnelHostKey = kHostKey;
        s.serverSshTunnel = QStringLiteral("tunnel.example");
        s.licenseCountArnold = 4;
        s.licenseLimitArnold = 2;
        options.program = fake.path();
        options.pingIntervalMs = 150;
        options.pongTimeoutMs = 100;
        options.exitWaitMs = 150;
        options.startWaitMs = 5000;
        // One delay for each step of the back-off table, all different, so that a measured delay
        // names its step: ends 1 to 5 wait 50 ms, 6 to 10 wait 60, 11 to 20 wait 70, 21 to 30 wait
        // 80, later ones 90.
        options.reconnectMs = {{50, 60, 70, 80, 90}};
    }
    // The spy is attached before the caller can start the tunnel, so a state published during
    // connectTunnel() itself is recorded too.
    ReverseTunnelProcess &make()
    {
        tunnel = std::make_unique<ReverseTunnelProcess>(&f.settings, options);
        spy = std::make_unique<QSignalSpy>(tunnel.get(), &ReverseTunnelProcess::tunnelConnectedSignal);
        return *tunnel;
    }
    QString statusFile() const { return f.userFilePath(QStringLiteral("tunnelstate.txt")); }
    QString log() const { return QString::fromUtf8(f.folder.readFile(PeskSettings::mainLogName())); }
    // False also when nothing was published yet. A test that needs a published false has to see a
    // true first or compare states().
    bool lastState() const { return !spy->isEmpty() && spy->last().at(0).toBool(); }

    // The order of the members matters: they are destroyed from the last to the first, so the
    // supervisor goes while the settings it points to and the fake client still exist.
    LinkSettings f;
    FakeTunnelClient fake;
    ReverseTunnelProcess::Options options;
    std::unique_ptr<ReverseTunnelProcess> tunnel;
    std::unique_ptr<QSignalSpy> spy;
};

} // namespace

// Tests that need a supervisor build their own Rig, so the fake client's starts count from 1 in
// every data row, and input(1) is the first client's input.
class TestReverseTunnel : public QObject
{
    Q_OBJECT
private slots:
    void commandLine_data();
    void commandLine();
    void passwordDialogue_data();
    void passwordDialogue();
    void missedPong_data();
    void missedPong();
    void backoffTable_data();
    void backoffTable();
    void backoffAfterEnds();
    void orderedStops_data();
    void orderedStops();
    void failedStartRetriesByPing();
    void featureOff();
    void statusFile();
};

// Each "-R" is made of the server's port, the licence host and the local port: licensePort1 7001
// and licensePort1local 5053 give "7001:lic.lan:5053". Six different ports make a swapped pair
// visible.
void TestReverseTunnel::commandLine_data()
{
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("ports from the server and the dialog") << true
        << QStringList{"-hostkey", kHostKey, "-R", "7001:lic.lan:5053", "-R", "7002:lic.lan:2080",
                       "-R", "7003:lic.lan:2081", "-C", "-P", "54222", "-ssh", "anna@tunnel.example"};
    // Untouched settings still give three complete forwardings, with -1 and localhost in the
    // places of the ports and the host.
    QTest::newRow("settings never filled") << false
        << QStringList{"-hostkey", kHostKey, "-R", "-1:localhost:-1", "-R", "-1:localhost:-1",
                       "-R", "-1:localhost:-1", "-C", "-P", "54222", "-ssh", "anna@tunnel.example"};
}

void TestReverseTunnel::commandLine()
{
    QFETCH(bool, filled);
    QFETCH(QStringList, arguments);
    Rig rig;
    QVERIFY(rig.fake.isValid());
    PeskSettings &s = rig.f.settings;
    if (filled) {
        s.licenseServerArnold = QStringLiteral("lic.lan");
        s.licensePort1 = 7001;
        s.licensePort2 = 7002;
        s.licensePort3 = 7003;
        s.licensePort1local = 5053;
        s.licensePort2local = 2080;
        s.licensePort3local = 2081;
    }
    // Built from default options, yet equal to what the client receives below from the rig's
    // options: the shortened waits and the replaced program do not change the arguments.
    QCOMPARE(ReverseTunnelProcess::clientArguments(s, ReverseTunnelProcess::Options()), arguments);
    ReverseTunnelProcess &tunnel = rig.make();
    tunnel.connectTunnel();
    QTRY_COMPARE(rig.fake.starts(), 1);
    QCOMPARE(rig.fake.arguments(1), arguments);
    QVERIFY(tunnel.isConnected());

    // Beside the executable by default, under the platform table's name.
    QCOMPARE(ReverseTunnelProcess(&s).program(), AppFolder::filePath(QStringLiteral("sshbridge")));
}

// The expected number of passwords is one for the first prompt and one more for each refusal, so 2
// refusals make 3.
void TestReverseTunnel::passwordDialogue_data()
{
    QTest::addColumn<int>("refusals");
    QTest::addColumn<bool>("login");
    QTest::addColumn<bool>("together");
    QTest::addColumn<bool>("laterPrompt");
    QTest::addColumn<int>("passwords");

    QTest::newRow("prompt, then the login") << 0 << true << false << false << 1;
    QTest::newRow("a refusal prompts again, answered again") << 2 << true << false << false << 3;
    QTest::newRow("prompt text after the login is not answered") << 0 << true << false << true << 1;
    QTest::newRow("prompt and login in one read") << 0 << true << true << false << 1;
    QTest::newRow("no login: no state true") << 0 << false << false << false << 1;
}

void TestReverseTunnel::passwordDialogue()
{
    QFETCH(int, refusals);
    QFETCH(bool, login);
    QFETCH(bool, together);
    QFETCH(bool, laterPrompt);
    QFETCH(int, passwords);

    // Constructed before the rig, so that output from the rig's construction on is covered as
    // well.
    DebugCapture debug;
    Rig rig;
    FakeTunnelClient::Behaviour behaviour;
    behaviour.refusals = refusals;
    behaviour.login = login;
    behaviour.together = together;
    behaviour.laterPrompt = laterPrompt;
    QVERIFY(rig.fake.setBehaviour(behaviour));
    ReverseTunnelProcess &tunnel = rig.make();
    tunnel.connectTunnel();

    // Several pings later nothing more was answered with the password.
    QTRY_VERIFY(rig.fake.input(1).count(QStringLiteral("pingpong")) >= 3);
    // One snapshot for both checks, because the running client keeps receiving pings.
    const QStringList input = rig.fake.input(1);
    QCOMPARE(input.count(kPassword), passwords);
    // The answers must be the very first lines: with 2 refusals the input starts with three
    // passwords, and a ping between them would fail here.
    QCOMPARE(input.mid(0, passwords), QStringList(QVector<QString>(passwords, kPassword).toList()));
    QCOMPARE(rig.lastState(), login);
    QCOMPARE(rig.f.settings.licenseTunnelConnected, login);
    // Without a login the status file must not exist at all; a file saying false would fail too.
    // The three pings awaited above came in that row as well, so pinging does not depend on the
    // login.
    QCOMPARE(fileText(rig.statusFile()),
             login ? QByteArray(R"({"connected": true,"licenseCount": 4,"licenseLimit": 2})") : QByteArray("<missing>"));
    // The password goes to the client only.
    QVERIFY(!debug.all().contains(kPassword));
    QVERIFY(!rig.log().contains(kPassword));
}

void TestReverseTunnel::missedPong_data()
{
    QTest::addColumn<bool>("obeyExit");
    QTest::addColumn<QList<bool>>("published");
    QTest::addColumn<int>("ends");
    // A client that obeys "exit" ends within the wait: its end counts and is published.
    QTest::newRow("client ends on exit") << true << QList<bool>{true, false, true} << 1;
    // One that ignores it is killed and let go: its late end must not touch the new one.
    QTest::newRow("client ignores exit") << false << QList<bool>{true, true} << 0;
}

// The first client logs in but never answers a ping. The supervisor has to tell it to exit and
// start a second one, whichever way the first one goes.
void TestReverseTunnel::missedPong()
{
    QFETCH(bool, obeyExit);
    QFETCH(QList<bool>, published);
    QFETCH(int, ends);

    Rig rig;
    FakeTunnelClient::Behaviour mute;
    mute.pong = false;
    mute.obeyExit = obeyExit;
    QVERIFY(rig.fake.setBehaviour(mute));
    ReverseTunnelProcess &tunnel = rig.make();
    tunnel.connectTunnel();
    QTRY_VERIFY(rig.lastState());
    // Changed only after the first client's login was published, so that the mute behaviour
    // applies to the first start and the normal one to the second.
    QVERIFY(rig.fake.setBehaviour(FakeTunnelClient::Behaviour()));

    QTRY_COMPARE(rig.fake.starts(), 2);
    QTRY_COMPARE(states(*rig.spy), published);
    // "exit" must directly follow the unanswered ping; a second ping in between would fail here.
    const QStringList first = rig.fake.input(1);
    QCOMPARE(first.mid(first.size() - 2), (QStringList{QStringLiteral("pingpong"), QStringLiteral("exit")}));

    // Past the back-off and several pings: still the one new client, pinged and connected.
    QTRY_VERIFY(rig.fake.input(2).count(QStringLiteral("pingpong")) >= 4);
    QCOMPARE(rig.fake.starts(), 2);
    QCOMPARE(states(*rig.spy), published);
    QVERIFY(tunnel.clientRunning());
    QVERIFY(tunnel.pinging());
    QVERIFY(rig.f.settings.licenseTunnelConnected);
    // Only an end that was waited for counts. The killed client leaves the count at 0 and so does
    // not move the back-off forward.
    QCOMPARE(tunnel.endCount(), ends);
    QCOMPARE(fileText(rig.statusFile()), QByteArray(R"({"connected": true,"licenseCount": 4,"licenseLimit": 2})"));
}

// The rows sit on both sides of each limit: the 20th end still waits 30000 ms, the 21st already
// 60000. The 500th shows that the last step has no upper end.
void TestReverseTunnel::backoffTable_data()
{
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("delay");
    QTest::newRow("1st") << 1 << 10;
    QTest::newRow("5th") << 5 << 10;
    QTest::newRow("6th") << 6 << 10000;
    QTest::newRow("10th") << 10 << 10000;
    QTest::newRow("11th") << 11 << 30000;
    QTest::newRow("20th") << 20 << 30000;
    QTest::newRow("21st") << 21 << 60000;
    QTest::newRow("30th") << 30 << 60000;
    QTest::newRow("31st") << 31 << 120000;
    QTest::newRow("500th") << 500 << 120000;
}

void TestReverseTunnel::backoffTable()
{
    QFETCH(int, end);
    QFETCH(int, delay);
    QCOMPARE(ReverseTunnelProcess::reconnectTimeoutFor(end, ReverseTunnelProcess::Options()), delay);
}

void TestReverseTunnel::backoffAfterEnds()
{
    // A client that fails at once, 31 times: each end schedules the next start with the
    // delay of its number (shortened here, in the table's steps).
    Rig rig;
    FakeTunnelClient::Behaviour failing;
    failing.exitAtOnce = 1;
    failing.errorText = "ERROR: cannot connect to tunnel.example:54222";
    QVERIFY(rig.fake.setBehaviour(failing));
    ReverseTunnelProcess &tunnel = rig.make();
    QMap<int, int> delays; // end -> the delay then pending
    // Queued, so that the slot runs from the event loop after the emitting code has returned, when
    // the end count and the pending delay are settled. A false without a pending restart is
    // ignored, which leaves out the final stop.
    connect(&tunnel, &ReverseTunnelProcess::tunnelConnectedSignal, this, [&](bool connected) {
        if (!connected && tunnel.restartPending())
            delays.insert(tunnel.endCount(), tunnel.nextStartDelay());
    }, Qt::QueuedConnection);
    tunnel.connectTunnel();
    // The waits after ends 1 to 30 add up to 5*50 + 5*60 + 10*70 + 10*80 = 2050 ms; the rest of
    // the limit is for starting the processes.
    QTRY_VERIFY_WITH_TIMEOUT(delays.size() >= 31, 30000);
    tunnel.disconnectLicenseTunnelSlot();
    // Delivers states still queued from the stop. No restart is pending by then, so they add no
    // entry and the map can be compared.
    QCoreApplication::processEvents();

    QCOMPARE(delays.value(5), 50);
    QCOMPARE(delays.value(6), 60);
    QCOMPARE(delays.value(11), 70);
    QCOMPARE(delays.value(21), 80);
    QCOMPARE(delays.value(31), 90);
    QCOMPARE(delays.size(), 31);
    QCOMPARE(delays.firstKey(), 1);
    QVERIFY(rig.log().contains(QStringLiteral("license error: ERROR: cannot connect to tunnel.example:54222")));
    // Never a second client while one runs: one start per end.
    QVERIFY(rig.fake.starts() >= 31 && rig.fake.starts() <= 32);
}

void TestReverseTunnel::orderedStops_data()
{
    QTest::addColumn<QString>("stop");
    QTest::newRow("feature switched off") << "off";
    QTest::newRow("logout: the user name is emptied first") << "logout";
    QTest::newRow("teardown") << "teardown";
}

// The checks after the stop do not wait: when the call returns, the client must have ended, both
// timers must be off and the state must be published.
void TestReverseTunnel::orderedStops()
{
    QFETCH(QString, stop);
    Rig rig;
    ReverseTunnelProcess &tunnel = rig.make();
    tunnel.connectTunnel();
    QTRY_VERIFY(rig.lastState());
    // Taken before the logout row empties the user name, so that the later check reads the same
    // file.
    const QString annasFile = rig.statusFile();
    QCOMPARE(fileText(annasFile), QByteArray(R"({"connected": true,"licenseCount": 4,"licenseLimit": 2})"));

    if (stop == QLatin1String("logout"))
        rig.f.settings.username.clear();
    if (stop == QLatin1String("teardown"))
        tunnel.disconnectTunnel();
    else
        tunnel.disconnectLicenseTunnelSlot();

    QVERIFY(!tunnel.clientRunning());
    QVERIFY(!tunnel.pinging());
    QVERIFY(!tunnel.restartPending());
    QVERIFY(!tunnel.isConnected());
    QVERIFY(!rig.lastState());
    QVERIFY(!rig.f.settings.licenseTunnelConnected);
    // The state reaches the folder of the account the client ran for.
    QCOMPARE(fileText(annasFile), QByteArray(R"({"connected": false,"licenseCount": 4,"licenseLimit": 2})"));
    // With an empty user name the path would shrink to the projects folder itself; nothing may be
    // written there.
    QVERIFY(!QFile::exists(rig.f.settings.localProjectsFolder + QStringLiteral("/tunnelstate.txt")));

    // Well past the back-off and the ping interval: nothing started again.
    const int published = rig.spy->size();
    QTest::qWait(600);
    QCOMPARE(rig.fake.starts(), 1);
    QCOMPARE(rig.spy->size(), published);

    // The next start (a good "sshInfo" answer) starts a client again.
    rig.f.settings.username = QStringLiteral("anna");
    tunnel.connectTunnel();
    QTRY_COMPARE(rig.fake.starts(), 2);
    QTRY_VERIFY(rig.lastState());
}

void TestReverseTunnel::failedStartRetriesByPing()
{
    Rig rig;
    const QString later = rig.f.folder.filePath(QStringLiteral("bin/sshbridge"));
    QVERIFY(QDir().mkpath(QFileInfo(later).path()));
    // Has to be set before make(), which hands the options to the supervisor. Nothing exists at
    // this path yet, so the first start fails.
    rig.options.program = later;
    ReverseTunnelProcess &tunnel = rig.make();
    tunnel.connectTunnel();
    // Compared without waiting: connectTunnel() publishes the failed start before it returns.
    QCOMPARE(states(*rig.spy), QList<bool>{false});
    QCOMPARE(fileText(rig.statusFile()), QByteArray(R"({"connected": false,"licenseCount": 4,"licenseLimit": 2})"));
    // isConnected() says that the tunnel is wanted, not that a login succeeded: it is true here
    // while the published state is false. The pings must go on, as they bring the retry.
    QVERIFY(tunnel.isConnected());
    QVERIFY(tunnel.pinging());

    // The program appears: the next ping starts it.
    QVERIFY(QFile::link(rig.fake.path(), later));
    QTRY_COMPARE(rig.fake.starts(), 1);
    QTRY_VERIFY(rig.lastState());
    // More than two ping intervals of 150 ms: once a client runs, a ping must not start another.
    QTest::qWait(400);
    QCOMPARE(rig.fake.starts(), 1);
}

// Refusing to connect is not a state change: no signal, no status file and no ping timer, only a
// line in the log.
void TestReverseTunnel::featureOff()
{
    Rig rig;
    rig.f.settings.connectLicenseServer = false;
    ReverseTunnelProcess &tunnel = rig.make();
    tunnel.connectTunnel();
    QVERIFY(rig.log().contains(QStringLiteral("do not connect tunnel")));
    QVERIFY(!tunnel.isConnected());
    QVERIFY(!tunnel.pinging());
    QCOMPARE(rig.spy->size(), 0);
    QCOMPARE(rig.fake.starts(), 0);
    QCOMPARE(fileText(rig.statusFile()), QByteArray("<missing>"));
}

void TestReverseTunnel::statusFile()
{
    Rig rig;
    ReverseTunnelProcess &tunnel = rig.make();
    // The file exists already, and the whole text is compared below, so appending to it would
    // fail.
    QVERIFY(rig.f.folder.writeFile(QStringLiteral("projects/anna/tunnelstate.txt"), "a longer line from before\n"));
    tunnel.setConnectedState(true);
    QCOMPARE(fileText(rig.statusFile()), QByteArray(R"({"connected": true,"licenseCount": 4,"licenseLimit": 2})"));
    // Count and limit are read at each write, not kept from the start, and a negative limit is
    // written as it is.
    rig.f.settings.licenseCountArnold = 12;
    rig.f.settings.licenseLimitArnold = -1;
    tunnel.setConnectedState(false);
    QCOMPARE(fileText(rig.statusFile()), QByteArray(R"({"connected": false,"licenseCount": 12,"licenseLimit": -1})"));

    // No user folder: logged, while the signal and the flag still follow.
    rig.f.settings.username = QStringLiteral("nobody");
    tunnel.setConnectedState(true);
    QVERIFY(rig.log().contains(QStringLiteral("Could not open file ") + rig.f.settings.localProjectsFolder
                               + QStringLiteral("/nobody/tunnelstate.txt")));
    QCOMPARE(states(*rig.spy), (QList<bool>{true, false, true}));
    QVERIFY(rig.f.settings.licenseTunnelConnected);
}

// The class is declared in a .cpp file, so its moc output has to be included after it for Q_OBJECT
// to link.
QTEST_MAIN(TestReverseTunnel)
#include "tst_reversetunnel.moc"
