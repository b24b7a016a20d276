// The update check: installed versions from settings.ini with the absent hosts at 99999,
// the "autoupdate" request and answer, the schedule of "autoupdatesignal", the update
// job from the auto-updater's list and the update timer.

#include <QtTest>

#include "linktestsupport.h"

#include <limits>

namespace {

using Versions = QMap<QString, int>;
const int X = 99999;

// Ties a settings member to its name, so the tests can set, read and compare the members in one
// loop and a failed comparison can be traced to a name.
struct Member
{
    const char *name;
    int PeskSettings::*member;
};

// expected() and versions() both build their maps from this table, so the two always have the same
// keys. A version member that is not listed here is neither preset nor compared by the tests.
const Member kMembers[] = {
    {"version3ds", &PeskSettings::version3ds},
    {"version3dsPlugins", &PeskSettings::version3dsPlugins},
    {"versionBlender", &PeskSettings::versionBlender},
    {"versionBlender28", &PeskSettings::versionBlender28},
    {"versionCinema4d", &PeskSettings::versionCinema4d},
    {"versionCinema4d14", &PeskSettings::versionCinema4d14},
    {"versionCinema4d21", &PeskSettings::versionCinema4d21},
    {"versionCinema4dPlugins", &PeskSettings::versionCinema4dPlugins},
    {"versionLightwave", &PeskSettings::versionLightwave},
    {"versionMaxwell", &PeskSettings::versionMaxwell},
    {"versionMaya", &PeskSettings::versionMaya},
    {"versionModo", &PeskSettings::versionModo},
    {"versionXSI", &PeskSettings::versionXSI},
    {"versionMentalray", &PeskSettings::versionMentalray},
    {"versionVray", &PeskSettings::versionVray},
    {"versionArnold", &PeskSettings::versionArnold},
    {"versionOctane", &PeskSettings::versionOctane},
    {"versionKeyshot", &PeskSettings::versionKeyshot},
    {"versionRenderman", &PeskSettings::versionRenderman},
    {"versionRhino", &PeskSettings::versionRhino},
    {"versionRevit", &PeskSettings::versionRevit},
    {"versionHoudini", &PeskSettings::versionHoudini},
    {"versionSketchup", &PeskSettings::versionSketchup},
    {"versionClarisse", &PeskSettings::versionClarisse},
    {"versionRedshift", &PeskSettings::versionRedshift},
    {"versionHostsetter", &PeskSettings::versionHostsetter},
};

// Every member at 99999 except the ones given (and versionHostsetter, given always).
QMap<QString, int> expected(const QMap<QString, int> &values)
{
    QMap<QString, int> all;
    for (const Member &m : kMembers)
        all.insert(QString::fromLatin1(m.name), X);
    // insert() replaces the 99999 set above. A misspelt name would add a key that versions() does
    // not have, and the comparison would fail.
    for (auto it = values.begin(); it != values.end(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

QMap<QString, int> versions(const PeskSettings &s)
{
    QMap<QString, int> all;
    for (const Member &m : kMembers)
        all.insert(QString::fromLatin1(m.name), s.*m.member);
    return all;
}

// Reads the log as it stands at the moment of the call, so it has to be called again after each
// step whose lines are wanted.
QString logOf(const LinkSettings &f)
{
    return QString::fromUtf8(f.folder.readFile(PeskSettings::mainLogName()));
}

} // namespace

class TestUpdateCheck : public QObject
{
    Q_OBJECT
private slots:
    void installedVersions_data();
    void installedVersions();
    void updateAnswer();
    void schedule_data();
    void schedule();
    void laterPushReplacesTheSchedule();
    void updateJob();
    void hostileEntriesAreLeftOut_data();
    void hostileEntriesAreLeftOut();
    void emptyList();
    void updateTimer_data();
    void updateTimer();
};

void TestUpdateCheck::installedVersions_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<Versions>("values");

    // Nothing from the file survives: every host is absent. The installer tool keeps its value.
    QTest::newRow("no pluginpaths") << "no-pluginpaths.ini"
                                    << expected({{"versionHostsetter", 23}});
    // The 0 for versionBlender28 is a version that was found, not an absent host; absence is
    // 99999.
    QTest::newRow("several hosts")
        << "hosts.ini"
        << expected({{"version3ds", 12}, {"version3dsPlugins", 3}, {"versionBlender28", 0}, {"versionMaya", 7},
                     {"versionCinema4d", 9}, {"versionCinema4d14", 10}, {"versionCinema4dPlugins", 11},
                     {"versionHostsetter", 41}});
    // Here the installer tool's own 0 replaces the 23 that the test sets beforehand.
    QTest::newRow("blender alone and c4d14")
        << "blender-c4d14.ini"
        << expected({{"versionBlender", 2}, {"versionCinema4d14", 0}, {"versionCinema4dPlugins", 6},
                     {"versionHostsetter", 0}});
    QTest::newRow("c4d alone") << "c4d-only.ini"
                               << expected({{"versionCinema4d", 9}, {"versionCinema4dPlugins", 6},
                                            {"versionHostsetter", 23}});
}

void TestUpdateCheck::installedVersions()
{
    QFETCH(QString, fixture);
    QFETCH(Versions, values);
    LinkSettings f;
    QVERIFY(f.folder.copyFixture(QStringLiteral("updatecheck/") + fixture, QStringLiteral("settings.ini")));
    PeskSettings &s = f.settings;
    // 555 appears in no expected map, so a member that the check forgets to set is noticed.
    // versionHostsetter gets 23 instead, because its earlier value may survive the check.
    for (const Member &m : kMembers)
        s.*m.member = 555;
    s.versionHostsetter = 23;
    // Kept for the comparison at the end: the versions are worked out in memory, and the file must
    // come out byte for byte the same.
    const QByteArray before = f.folder.readFile(QStringLiteral("settings.ini"));

    CaughtLink<> link(s);
    link.checkforUpdates();
    QCOMPARE(versions(s), values);
    QVERIFY(s.updateDownloadStarted);
    // This flag is what lets the server's answer through later; updateAnswer() shows an answer
    // being dropped without it.
    QVERIFY(s.autoupdatePending);
    QCOMPARE(link.texts(), QStringList{R"({"action":"autoupdate","data":{"custom":"autoupdate"}})"});
    QVERIFY(logOf(f).contains(QStringLiteral("Checking for updates...")));
    // In memory only.
    QCOMPARE(f.folder.readFile(QStringLiteral("settings.ini")), before);
}

// Each check opens the gate for one answer. The answer closes it again by clearing
// autoupdatePending, so repeated or unrequested answers start no update.
void TestUpdateCheck::updateAnswer()
{
    LinkSettings f;
    CaughtLink<> link(f.settings);
    QSignalSpy data(&link, SIGNAL(updateDataSignal(QJsonObject)));
    const QString reply = R"({"action":"autoupdate","data":{"content":{"linux15beta":{"VaneLink":18}}}})";

    link.parseJsonMessageSlot(reply);
    QCOMPARE(data.size(), 0);
    QVERIFY(logOf(f).contains(QStringLiteral("autoupdate received without sending before")));

    link.checkforUpdates();
    link.parseJsonMessageSlot(reply);
    QCOMPARE(data.size(), 1);
    // The signal carries only what is inside "content", without the envelope of the message.
    QCOMPARE(compact(data.at(0).at(0).toJsonObject()), QStringLiteral(R"({"linux15beta":{"VaneLink":18}})"));
    QVERIFY(!f.settings.autoupdatePending);
    // The same answer once more: the flag is cleared by now, so the count of signals stays at 1.
    link.parseJsonMessageSlot(reply);
    QCOMPARE(data.size(), 1);

    link.checkforUpdates();
    // An answer without "content" still answers the check. The signal goes out with an empty
    // object instead of being held back.
    link.parseJsonMessageSlot(R"({"action":"autoupdate","data":{}})");
    QCOMPARE(data.size(), 2);
    QVERIFY(data.at(1).at(0).toJsonObject().isEmpty());
}

void TestUpdateCheck::schedule_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("random");
    QTest::addColumn<int>("delay");
    QTest::addColumn<QString>("logLine");

    // The delay is the time span multiplied by the draw and divided by 2^31, so 1 << 30 stands for
    // one half. With 60 minutes that is 3600000 / 2 = 1800000 ms. A time of 0 uses a span of 1000
    // ms and gives 500.
    const int half = 1 << 30;
    QTest::newRow("0: within a second") << "0" << half << 500 << "autoupdatesignal received: ";
    QTest::newRow("60: within an hour") << "60" << half << 1800000 << "autoupdatesignal received: ";
    QTest::newRow("60, smallest draw") << "60" << 0 << 0 << "autoupdatesignal received: ";
    // 2^29 is a quarter of 2^31, and a quarter of 3600000 ms is 900000 ms.
    QTest::newRow("60, a quarter") << "60" << (1 << 29) << 900000 << "autoupdatesignal received: ";
    // A text is not read as a number, so the time counts as 0, but the text itself appears in the
    // log. For numbers nothing follows the colon and the space.
    QTest::newRow("text: logged, under a second") << "\"60\"" << half << 500 << "autoupdatesignal received: 60";
    QTest::newRow("negative counts as 0") << "-5" << half << 500 << "autoupdatesignal received: ";
    QTest::newRow("fraction counts as 0") << "1.5" << half << 500 << "autoupdatesignal received: ";
    // Half of 1e12 minutes is far more milliseconds than an int holds, so the delay is held at the
    // largest value the timer accepts.
    QTest::newRow("huge: the timer's largest interval") << "1e12" << half << std::numeric_limits<int>::max()
                                                        << "autoupdatesignal received: ";
    // 525600 * 60000 is 31536000000 ms, and half of it is 15768000000. That is beyond 2147483647,
    // so the calculation must not be made in 32 bits, where it would wrap to a wrong delay.
    QTest::newRow("a year: no overflow") << "525600" << half << std::numeric_limits<int>::max()
                                         << "autoupdatesignal received: ";
}

void TestUpdateCheck::schedule()
{
    QFETCH(QString, time);
    QFETCH(int, random);
    QFETCH(int, delay);
    QFETCH(QString, logLine);
    LinkSettings f;
    VaneLink::Timings timings;
    // Replaces the random draw by the row's fixed number, which makes the delay predictable.
    timings.random = [random] { return random; };
    CaughtLink<> link(f.settings, timings);
    link.parseJsonMessageSlot(QStringLiteral(R"({"action":"autoupdatesignal","data":{"time":%1}})").arg(time));
    const QTimer *timer = link.updateCheckTimer();
    QVERIFY(timer->isActive());
    QVERIFY(timer->isSingleShot());
    QCOMPARE(timer->interval(), delay);
    const QString log = logOf(f);
    // The line has to end directly after the expected text, with either kind of line break. A time
    // that was logged although it should not be would fail here.
    QVERIFY(log.contains(logLine + QLatin1Char('\n')) || log.contains(logLine + QStringLiteral("\r\n")));
    QVERIFY(log.contains(QStringLiteral("randomTime: ") + QString::number(delay)));
}

void TestUpdateCheck::laterPushReplacesTheSchedule()
{
    LinkSettings f;
    VaneLink::Timings timings;
    timings.random = [] { return 1 << 30; };
    CaughtLink<> link(f.settings, timings);
    // A check the login armed is replaced as well.
    f.settings.firstRunDone = true;
    // The login's answer arms the same timer, with a fixed 10 seconds.
    link.parseJsonMessageSlot(R"({"action":"login","data":{"is_logged_in":true}})");
    QCOMPARE(link.updateCheckTimer()->interval(), 10000);
    link.parseJsonMessageSlot(R"({"action":"autoupdatesignal","data":{"time":60}})");
    link.parseJsonMessageSlot(R"({"action":"autoupdatesignal","data":{"time":2}})");
    QVERIFY(link.updateCheckTimer()->isActive());
    // Two minutes are 120000 ms, and the draw of one half makes that 60000. Had the first push
    // stayed in force, the interval would be 1800000.
    QCOMPARE(link.updateCheckTimer()->interval(), 60000);
}

void TestUpdateCheck::updateJob()
{
    LinkSettings f;
    PeskSettings &s = f.settings;
    s.pluginFolder = QStringLiteral("plugins");
    s.pluginDir = f.folder.filePath(QStringLiteral("plugins"));
    // Starts at 2 so that the 3 checked later proves an increment and not an assignment.
    s.runningJobDownloads = 2;
    CaughtLink<> link(s);
    QSignalSpy started(&link, SIGNAL(downloadJobSignal()));
    QSignalSpy progress(&s, SIGNAL(updateDownloadProgressSignal(float)));

    // An entry is a name, a colon and a size. The name may carry a query part, which stays in it;
    // the sizes are added up, here 100 + 250 = 350.
    link.downloadUpdateFiles({QStringLiteral("libVaneFetch17.so.zip:100"), QStringLiteral("Hostsetter.zip?v=23:250")});
    QCOMPARE(s.jobList.size(), 1);
    PeskProject *job = s.jobList.first();
    QCOMPARE(job->name, QStringLiteral("updateDownload"));
    QVERIFY(job->id.isEmpty());
    // Without a parent the job is not deleted along with the link. It is reached through jobList.
    QVERIFY(!job->parent());
    QVERIFY(job->isUpdateDownloadJob);
    QVERIFY(job->isDownloading);
    QVERIFY(!job->isUnknown);
    QCOMPARE(job->downloadPath, QStringLiteral("plugins"));
    QCOMPARE(job->localDownloadDir, s.pluginDir);
    QCOMPARE(job->downloadPriority, 99999);
    QCOMPARE(job->downloadBytesTotal, qint64(350));
    QStringList files;
    for (const DownloadFile &file : job->downloadList) {
        files << file.serverFile;
        // Only the server's file name is filled in. The size from the entry goes into the job's
        // total and not into the file's own field, so that field stays 0.
        QVERIFY(file.remotePath.isEmpty() && file.localPath.isEmpty() && file.fileSize == 0);
    }
    QCOMPARE(files, (QStringList{"libVaneFetch17.so.zip", "Hostsetter.zip?v=23"}));
    QCOMPARE(s.runningJobDownloads, 3);
    QCOMPARE(started.size(), 1);
    const QString log = logOf(f);
    QVERIFY(log.contains(QStringLiteral("downloadUpdateFiles: 2")));
    QVERIFY(log.contains(QStringLiteral("UPDATEFILELIST: Hostsetter.zip?v=23:250")));
    QVERIFY(log.contains(QStringLiteral("++ appended updateDownloadJob")));

    // The job's progress reaches the settings store's relay.
    emit job->downloadProgressSignal(42.5f);
    // The signal is emitted on the job but watched on the settings object, so one count shows that
    // the job was connected to the relay exactly once.
    QCOMPARE(progress.size(), 1);
    QCOMPARE(progress.at(0).at(0).toFloat(), 42.5f);

    // Every call makes a new job.
    link.downloadUpdateFiles({QStringLiteral("a.zip:1")});
    QCOMPARE(s.jobList.size(), 2);
    QVERIFY(s.jobList.at(1) != job);
}

void TestUpdateCheck::hostileEntriesAreLeftOut_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<qint64>("total");

    // The refused entry takes its size with it: the total is 5 and not 15.
    QTest::newRow("climbing out") << QStringList{"../evil.zip:10", "ok.zip:5"} << QStringList{"ok.zip"} << qint64(5);
    QTest::newRow("absolute name") << QStringList{"/etc/cron.d/x:10", "ok.zip:5"} << QStringList{"ok.zip"} << qint64(5);
    // The name has to be followed through to its end: it enters "sub", then climbs two levels and
    // lands one above the target folder. A look at the first part alone would accept it.
    QTest::newRow("climbing out in the middle") << QStringList{"sub/../../x.zip?v=1:7"} << QStringList{} << qint64(0);
    // Everything from the "?" on belongs to the request and not to the file on disk, so the dots
    // there do no harm. The files are named "ok.zip" and "a", and the sizes add up to 3 + 1 = 4.
    QTest::newRow("only the part before ? names the file")
        << QStringList{"ok.zip?v=../../x:3", "a?/../../../b:1"} << QStringList{"ok.zip?v=../../x", "a?/../../../b"} << qint64(4);
    // "..", the empty name and a name that is empty before its "?" are refused. A subfolder of the
    // target is allowed.
    QTest::newRow("dots and empty names") << QStringList{"..:1", ":2", "?v=1:3", "sub/inner.zip:4"}
                                          << QStringList{"sub/inner.zip"} << qint64(4);
    QTest::newRow("a line break") << QStringList{"a\nb.zip:1"} << QStringList{} << qint64(0);
    // An unusable size does not cost the entry its place. A missing size and "abc" count as 0, and
    // 12.7 loses its fraction, so the total is 12.
    QTest::newRow("sizes: missing, text, fraction") << QStringList{"a.zip", "b.zip:abc", "c.zip:12.7"}
                                                    << QStringList{"a.zip", "b.zip", "c.zip"} << qint64(12);
}

void TestUpdateCheck::hostileEntriesAreLeftOut()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, kept);
    QFETCH(qint64, total);
    LinkSettings f;
    f.settings.pluginDir = f.folder.filePath(QStringLiteral("plugins"));
    CaughtLink<> link(f.settings);
    link.downloadUpdateFiles(entries);
    // A job is made even when all entries were refused, as in the rows that expect an empty list.
    QCOMPARE(f.settings.jobList.size(), 1);
    QStringList files;
    for (const DownloadFile &file : f.settings.jobList.first()->downloadList)
        files << file.serverFile;
    QCOMPARE(files, kept);
    QCOMPARE(f.settings.jobList.first()->downloadBytesTotal, total);
    // Each refused entry must leave its own line in the log, so none is dropped silently.
    const int refused = entries.size() - kept.size();
    QCOMPARE(logOf(f).count(QStringLiteral("update file refused")), refused);
}

// An empty list is treated like any other: a job with no files is appended and the start signal is
// given once.
void TestUpdateCheck::emptyList()
{
    LinkSettings f;
    CaughtLink<> link(f.settings);
    QSignalSpy started(&link, SIGNAL(downloadJobSignal()));
    link.downloadUpdateFiles({});
    QCOMPARE(f.settings.jobList.size(), 1);
    QVERIFY(f.settings.jobList.first()->downloadList.empty());
    QCOMPARE(f.settings.jobList.first()->downloadBytesTotal, qint64(0));
    QCOMPARE(started.size(), 1);
}

void TestUpdateCheck::updateTimer_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<int>("requests");
    QTest::newRow("logged in") << true << 1;
    QTest::newRow("logged out") << false << 0;
}

void TestUpdateCheck::updateTimer()
{
    QFETCH(bool, loggedIn);
    QFETCH(int, requests);
    LinkSettings f;
    f.settings.loggedIn = loggedIn;
    VaneLink::Timings timings;
    // A draw of 0 makes the delay 0 whatever the time in the push, so the timer runs out on the
    // next turn of the event loop.
    timings.random = [] { return 0; };
    CaughtLink<> link(f.settings, timings);
    // Armed by a push with a delay of 0: its expiry runs the check.
    link.parseJsonMessageSlot(R"({"action":"autoupdatesignal","data":{"time":5}})");
    // A single-shot timer is inactive once it has fired, so this waits for the expiry. The
    // processEvents() below then handles whatever the slot may have queued.
    QTRY_VERIFY(!link.updateCheckTimer()->isActive());
    QCoreApplication::processEvents();
    // Logged out, the slot runs and writes its log line but sends no request. The log check below
    // tells this apart from a timer that never reached the slot.
    QCOMPARE(requestActions(link.texts()).count(QStringLiteral("autoupdate")), requests);
    QVERIFY(logOf(f).contains(QStringLiteral("updateTimerSlot()")));
}

QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
