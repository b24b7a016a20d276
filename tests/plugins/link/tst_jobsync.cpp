// Job-state synchronisation: the server's pushes and replies turned into job states,
// menu texts, notifications and requests; the project-states merge; jobs deleted on
// the server lose their local files; names that would leave the user folder are refused.
#include <QtTest>

#include "cfgreader.h"
#include "linktestsupport.h"

#include <QAction>

namespace {

// Reads the tag a request carries in data.custom.info, which names the code path that sent it. A
// missing level reads as an empty object and a missing tag as an empty string, so a comparison
// fails with a readable difference.
QString info(const QString &text)
{
    return parsed(text).value("data").toObject().value("custom").toObject().value("info").toString();
}

// Builds the farm's answer to a progress question. Scene and id are fixed to "shot.max" and "J7",
// so only a test whose job fits one of them can use it; the state and the counts are what vary.
QString progressReply(const QString &state, const QString &started, const QString &engines, const QString &progress,
                      const QJsonObject &custom = QJsonObject())
{
    // The counts and ispaid are text on purpose: sent as JSON numbers, the counts would read as 0,
    // which progressInfos() checks separately. The state's key is "State" with a capital S.
    QJsonObject message{{"action", "getProgressInfos"},
                        {"data", QJsonObject{{"scene", "shot.max"}, {"id", "J7"}, {"State", state}, {"started", started},
                                             {"engines", engines}, {"progress", progress}, {"ispaid", "1"}}}};
    // The echoed block stands beside "data" here, while info() looks for one inside "data". It is
    // left out when empty, because a question without the block gets an answer without it.
    if (!custom.isEmpty())
        message.insert("custom", custom);
    return compact(message);
}

// Every notification, from the jobs (through the settings store) and from the link.
struct Notifications
{
    // One entry per message, as "type: text" with outer blanks trimmed, for example "Progress:
    // shot.max 25%". Title and job are dropped, so a test that cares about them has to listen for
    // itself.
    QStringList seen;
    // The lambda keeps a pointer to this object and serves both connections, so messages from the
    // two senders land in one list in the order they were emitted. Copying a Notifications would
    // not move the connections to the copy.
    Notifications(PeskSettings &settings, VaneLink &link)
    {
        auto note = [this](const QString &, const QString &text, const QString &type, PeskProject *) {
            seen << type + ": " + text.trimmed();
        };
        QObject::connect(&settings, &PeskSettings::showMessageSignal, note);
        QObject::connect(&link, &VaneLink::showMessageSignal, note);
    }
};

// Building the download lists belongs to the downloads side: here only the signal
// that asks for them counts.
void withoutDownloadLists(VaneLink &link)
{
    // Takes away this one receiver only; the signal is still emitted, so a QSignalSpy on it goes
    // on counting. Call it after the link is built and before the first message is fed in.
    QObject::disconnect(&link, &VaneLink::generateDownloadFileListSignal, &link, &VaneLink::generateDownloadFileListSlot);
}

// Settings shared by the tests, with progress notifications switched on. notificationProgress is
// an index into a choice of steps, not a percentage, so a test that wants another step sets
// another index.
struct SyncFixture : LinkSettings
{
    SyncFixture()
    {
        settings.firstRunDone = true;
        settings.notificationProgressEnabled = true;
        settings.notificationProgress = 1; // every 25 %
    }
};

} // namespace

// QtTest runs the private slots in the order they are declared, with initTestCase first. A slot
// with a _data partner runs once per row and builds a fresh fixture each time, so no row sees the
// jobs or files of another.
class TestJobSync : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pushSequenceOverTheWire();
    void jobStateChangeForUnknownJob_data();
    void jobStateChangeForUnknownJob();
    void progressInfos();
    void progressNotificationSteps_data();
    void progressNotificationSteps();
    void downloadListsAfterProgress();
    void projectUploadingAndUploaded();
    void syncSlotWhileSyncIsOff();
    void projectStatesMerge();
    void projectStatesEntryValues_data();
    void projectStatesEntryValues();
    void projectStatesFindJobs_data();
    void projectStatesFindJobs();
    void projectStatesRestartsUploadsAndDownloads();
    void firstStatesAfterLoginRescan();
    void deleteFromTheJobMenu();
    void serverNamesAreFileNames_data();
    void serverNamesAreFileNames();
    void serverMadeJobsAreBounded();
    void downloadFolderThatCannotBeMadeFailsOnce();

private:
    // Made once in initTestCase() because the object outlives the single tests. When making them
    // fails, initTestCase fails and QtTest runs none of the other slots.
    TestCertificates certificates;
};

void TestJobSync::initTestCase()
{
    QVERIFY2(certificates.make(), qPrintable(certificates.errorString()));
    // Signals that carry a PeskProject pointer can be stored by QSignalSpy or delivered through a
    // queue only when the pointer type is known to the meta-type system.
    qRegisterMetaType<PeskProject *>();
}

// Takes one job through queued, rendering, rendered and deleted over a real connection. Each push
// makes the link ask for the progress, and the scripted answers are used up in order, so every
// step waits for its effect before the next push goes out.
void TestJobSync::pushSequenceOverTheWire()
{
    SyncFixture f;
    TestQueueServer server;
    QVERIFY2(server.listen(certificates), qPrintable(server.errorString()));
    useQueueServer(f.settings, server, certificates);
    server.reply("login", TestQueueServer::loginReply());

    // The job with its files; another job shares one texture.
    QVERIFY(f.writeCfg("shot.max", "[region]\r\n[files]\r\npath0=tex/shared.jpg\r\npathsize0=4\r\npath1=tex/own.jpg\r\npathsize1=4\r\n"));
    // shot.max.jpg is not listed in the .cfg, yet it has to go with the job when the project is
    // deleted below; that is why it is created here beside the listed textures.
    for (const char *name : {"shot.max", "shot.max.jpg", "tex/shared.jpg", "tex/own.jpg"})
        QVERIFY(writeUserFile(f, name));
    // This second listing of tex/shared.jpg is what keeps the texture on disk when shot.max is
    // deleted. Without it the file would belong to one job only, like tex/own.jpg.
    QVERIFY(f.writeCfg("other.max", "[files]\r\npath0=tex/shared.jpg\r\npathsize0=4\r\n"));
    PeskProject *job = f.addJob("shot.max", "J7");
    f.addJob("other.max", "J8");
    CfgReader(&f.settings).readPathsFromCfg(job, true, false);

    // The farm answers progress questions from a script; echoes the custom block.
    QStringList progress{"QUEUED 0 0 0", "RENDERING 1 2 24", "RENDERING 1 2 25", "RENDERING 1 2 50", "RENDERED 1 2 100"};
    server.reply("getProgressInfos", [&](const TestQueueServer::Frame &frame) {
        // A script line holds state, started, engines and percent. Taking a line shortens the
        // list, so its size tells how many questions were answered; a question beyond the script
        // gets "NONE" with zeros instead of reading past the end.
        const QStringList next = progress.isEmpty() ? QStringList{"NONE", "0", "0", "0"} : progress.takeFirst().split(' ');
        return QStringList{progressReply(next.at(0), next.at(1), next.at(2), next.at(3),
                                         frame.json.value("custom").toObject())};
    });

    VaneLink link(serverTimings());
    link.setPeskSettings(&f.settings);
    withoutDownloadLists(link);
    // The status menu's part of a login: synchronisation on.
    connect(&link, &VaneLink::setSyncStateSignal, [&] { f.settings.syncActive = true; });
    Notifications notes(f.settings, link);
    QSignalSpy menu(&link, &VaneLink::buildRenderJobSubmenuSignal);
    link.loginSlot("anna", "pw-Secret-1");
    QVERIFY(server.waitForFrame("login"));
    // Arrival of the login frame only shows that the link asked. The pushes have to wait until the
    // reply has been taken in as well.
    QTRY_VERIFY(f.settings.websocketIsLoggedIn);
    // Read after the login, so that the pushes go to the connection the link is logged in on.
    const int connection = server.lastConnection();
    auto push = [&](const QJsonObject &message) { QVERIFY(server.send(connection, message)); };

    push({{"action", "jobStateChange"}, {"data", QJsonObject{{"jobid", "J7"}, {"state", "QUEUED"}}}});
    QVERIFY(server.waitForFrame("getProgressInfos", 1));
    // Four of the five script lines are left, so exactly one question has been answered.
    QTRY_COMPARE(progress.size(), 4);
    QTRY_VERIFY(server.frames("getRenderpoints").size() >= 1);
    QVERIFY(job->isQueued);
    QCOMPARE(job->jobAction->text(), QStringLiteral("shot.max QUEUED"));
    // The question after a jobStateChange carries only id and scene. The one after a
    // frameStateChange also has a custom block, which is checked further down.
    QCOMPARE(compact(server.frames("getProgressInfos").at(0).json),
             QStringLiteral(R"({"action":"getProgressInfos","data":{"id":"J7","scene":"shot.max"}})"));
    QCOMPARE(compact(server.frames("getRenderpoints").at(0).json),
             QStringLiteral(R"({"action":"getRenderpoints","data":{"virtual":true}})"));

    push({{"action", "jobStateChange"}, {"data", QJsonObject{{"jobid", "J7"}, {"state", "RENDERING"}}}});
    QTRY_COMPARE(job->renderProgress, 24);
    QVERIFY(!job->isQueued);
    // The menu shows 24 %, although no notification is due yet: the text follows each reply, the
    // notifications follow the 25 % step.
    QCOMPARE(job->jobAction->text(), QStringLiteral("shot.max RENDERING (24%)"));

    push({{"action", "frameStateChange"}, {"data", QJsonObject{{"jobid", "J7"}}}});
    QTRY_COMPARE(job->renderProgress, 25);
    QCOMPARE(job->jobAction->text(), QStringLiteral("shot.max RENDERING (25%)"));
    // Asked for with the job: the reply found it by the echoed custom block.
    QCOMPARE(server.frames("getProgressInfos").at(2).json.value("custom").toObject(), (QJsonObject{{"scene", "shot.max"}}));
    QCOMPARE(compact(server.frames("getRenderpoints").last().json),
             QStringLiteral(R"({"action":"getRenderpoints","data":{"id":"J7","scene":"shot.max","virtual":true}})"));

    push({{"action", "frameStateChange"}, {"data", QJsonObject{{"jobid", "J7"}}}});
    QTRY_COMPARE(job->renderProgress, 50);

    push({{"action", "jobStateChange"}, {"data", QJsonObject{{"jobid", "J7"}, {"state", "RENDERED"}}}});
    QTRY_COMPARE(job->renderProgress, 100);
    QVERIFY(job->isRenderComplete);
    QCOMPARE(job->jobAction->text(), QStringLiteral("shot.max RENDERED (100%)"));
    // The file was written with CRLF line ends, and the added line has to use them too. The
    // finished state is kept on disk as well as in the job.
    QVERIFY(f.cfg("shot.max").contains("\r\nrendercomplete=true\r\n"));

    // With a step of 25, the reply of 24 % stays silent, while 25 and 50 are announced. The last
    // reply has the state RENDERED, so it gives the RenderingEnd message and no "Progress:
    // shot.max 100%".
    QCOMPARE(notes.seen, (QStringList{"RenderingQueued: shot.max", "Progress: shot.max 25%", "Progress: shot.max 50%",
                                      "RenderingEnd: shot.max"}));
    QStringList asked;
    for (const TestQueueServer::Frame &frame : server.frames())
        asked << frame.action();
    asked.removeAll("login");
    asked.removeAll("ping");
    // Five pushes were sent so far, and each may cause one progress question followed by one
    // getRenderpoints. A push that asked twice or in the other order would break the alternation.
    // Other requests, such as pings, depend on timing and are kept out of the comparison.
    QCOMPARE(asked.filter(QRegularExpression("^(getProgressInfos|getRenderpoints)$")),
             (QStringList{"getProgressInfos", "getRenderpoints", "getProgressInfos", "getRenderpoints",
                          "getProgressInfos", "getRenderpoints", "getProgressInfos", "getRenderpoints",
                          "getProgressInfos", "getRenderpoints"}));

    // Deleted on the server: transfers paused, local files gone but the shared texture.
    QSignalSpy pausedUp(job, &PeskProject::pauseUploadSignal);
    // Forget the rebuilds caused by the earlier steps, so that the check below sees only those
    // that follow the deletion.
    menu.clear();
    push({{"action", "projectDeleted"}, {"data", QJsonObject{{"scene", "shot.max"}}}});
    QTRY_VERIFY(job->isDeletedLocal);
    QVERIFY(job->isDeleted);
    QVERIFY(job->isUploadPaused);
    // A pause caused by the deletion must not carry the mark of the transfer test's pause, which
    // downloadListsAfterProgress() expects to be set.
    QVERIFY(!job->downloadPausedForTest);
    QVERIFY(pausedUp.size() >= 1);
    // The job's name changes with the deletion, so the file checks below spell out the original
    // names instead of building paths from job->name.
    QCOMPARE(job->name, QStringLiteral("shot.max(deleted)"));
    for (const char *name : {"shot.max.cfg", "shot.max", "shot.max.jpg", "tex/own.jpg"})
        QVERIFY2(!QFile::exists(f.userFilePath(name)), name);
    QVERIFY(QFile::exists(f.userFilePath("tex/shared.jpg")));
    QTRY_VERIFY(menu.size() >= 1);
    // A deleted job is marked and stays in the list. Code that looks up jobs therefore has to skip
    // those with isDeleted set.
    QVERIFY(f.settings.jobList.contains(job));

    // Names that would leave the user folder make no job and delete nothing.
    QVERIFY(f.folder.writeFile("projects/outside.max", "data"));
    // Counted after the deletion; the deleted shot.max is still included.
    const int jobs = f.settings.jobList.size();
    push({{"action", "projectUploading"}, {"data", QJsonObject{{"scene", "../outside.max"}}}});
    push({{"action", "projectDeleted"}, {"data", QJsonObject{{"scene", "../outside.max"}}}});
    // This acceptable name also serves as a marker. The messages of one connection are handled in
    // order, so once remote.max has its job, the two refused messages before it have been handled
    // too.
    push({{"action", "projectUploading"}, {"data", QJsonObject{{"scene", "remote.max"}}}});
    QTRY_COMPARE(f.settings.jobList.size(), jobs + 1);
    QCOMPARE(f.settings.jobList.last()->name, QStringLiteral("remote.max"));
    QCOMPARE(f.settings.jobList.last()->jobAction->text(), QStringLiteral("remote.max REMOTE UPLOAD "));
    // "../outside.max" seen from the user folder is this file one level up, so its survival shows
    // that the refused deletion touched nothing there.
    QVERIFY(QFile::exists(f.settings.localProjectsFolder + "/outside.max"));
}

void TestJobSync::jobStateChangeForUnknownJob_data()
{
    QTest::addColumn<QString>("jobid");
    QTest::newRow("unknown id") << "J99";
    // A job the farm has not numbered yet has an empty id: an empty jobid is not it.
    QTest::newRow("empty id") << "";
}

// A push about a job the link cannot find by id must change no job. The link logs it and asks for
// the whole project list instead, since the job may have been created elsewhere.
void TestJobSync::jobStateChangeForUnknownJob()
{
    QFETCH(QString, jobid);
    SyncFixture f;
    CaughtLink<> link(f.settings);
    withoutDownloadLists(link);
    PeskProject *unnumbered = f.addJob("new.max");
    // Drop whatever the set-up sent, so that the list below holds only requests caused by the
    // push.
    link.sent.clear();
    DebugCapture capture;
    link.parseJsonMessageSlot(compact({{"action", "jobStateChange"}, {"data", QJsonObject{{"jobid", jobid}, {"state", "QUEUED"}}}}));
    QCOMPARE(requestActions(link.texts()), (QStringList{"getProjectStates", "getRenderpoints"}));
    // The tag tells this getProjectStates from those sent for other reasons, such as "syncslot" or
    // "uploaded".
    QCOMPARE(info(link.texts().at(0)), QStringLiteral("jobstatechange"));
    QVERIFY(capture.all().contains("1123 job not found!"));
    QVERIFY(!unnumbered->isQueued);
}

// Feeds three replies to one link, each building on the state left by the one before: first unpaid
// and rendering, then paid and paused, then a reply for a scene that has no job.
void TestJobSync::progressInfos()
{
    SyncFixture f;
    CaughtLink<> link(f.settings);
    withoutDownloadLists(link);
    PeskProject *job = f.addJob("shot.max", "J7");
    job->cfgRead = true;
    QSignalSpy menu(&link, &VaneLink::buildRenderJobSubmenuSignal);
    Notifications notes(f.settings, link);

    // Counts sent as JSON numbers read as 0: the job counts as queued for the first
    // state, so the notification says queued; the second state shows the new percent.
    link.parseJsonMessageSlot(compact({{"action", "getProgressInfos"},
                                       {"data", QJsonObject{{"scene", "shot.max"}, {"State", "RENDERING"}, {"started", 5},
                                                            {"engines", 2}, {"progress", "30"}, {"ispaid", "0"}}}}));
    QVERIFY(job->isRendering);
    // Starting from 0, 30 % is past the 25 % step, so it is announced by its own value and not as
    // 25 %.
    QCOMPARE(notes.seen, (QStringList{"RenderingQueued: shot.max", "Progress: shot.max 30%"}));
    QCOMPARE(job->jobAction->text(), QStringLiteral("shot.max RENDERING (30%)"));
    QVERIFY(!f.settings.isPaid);
    // One reply rebuilds the menu once, even though it led to two notifications.
    QCOMPARE(menu.size(), 1);

    // Paused on the farm.
    link.parseJsonMessageSlot(compact({{"action", "getProgressInfos"},
                                       {"data", QJsonObject{{"scene", "shot.max"}, {"State", "PAUSED"}, {"started", "1"},
                                                            {"engines", "1"}, {"paused", true}, {"ispaid", "1"}}}}));
    QVERIFY(job->isPaused);
    QVERIFY(!job->isQueued);
    // The paid flag belongs to the settings, not to the job, and follows the latest accepted
    // reply. The value true is also what the last part of this test starts from.
    QVERIFY(f.settings.isPaid);
    QCOMPARE(job->jobAction->text(), QStringLiteral("shot.max PAUSED "));

    // No job: nothing at all.
    menu.clear();
    link.sent.clear();
    link.parseJsonMessageSlot(R"({"action":"getProgressInfos","data":{"scene":"nobody","ispaid":"0"}})");
    QCOMPARE(menu.size(), 0);
    // The reply said "0", but a reply that finds no job is dropped as a whole, so the flag keeps
    // the value of the previous one.
    QVERIFY(f.settings.isPaid);
}

// Each row gives the setting, whether the farm reports rendering, and the percentages that should
// be announced out of 24, 25, 49, 50, 74 and 100.
void TestJobSync::progressNotificationSteps_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<bool>("rendering");
    QTest::addColumn<QList<int>>("notified");
    // 24 is below the first step and 25 reaches it. 49 is only 24 past 25, so the next is 50; 74
    // is 24 past 50, and 100 ends the row.
    QTest::newRow("25 %") << 1 << true << QList<int>{25, 50, 100};
    // The step counts from the last announced value, not from round tens: after 24, 25 is only 1
    // further, and after 49, so is 50. If crossing a multiple of ten were enough, 50 would be in
    // the list.
    QTest::newRow("10 %") << 0 << true << QList<int>{24, 49, 74, 100};
    // An index outside the known choices falls back to the widest step, so only the finished job
    // is announced.
    QTest::newRow("unknown setting: 100 %") << 7 << true << QList<int>{100};
    QTest::newRow("not rendering") << 1 << false << QList<int>{};
}

void TestJobSync::progressNotificationSteps()
{
    QFETCH(int, setting);
    QFETCH(bool, rendering);
    QFETCH(QList<int>, notified);
    SyncFixture f;
    f.settings.notificationProgress = setting;
    CaughtLink<> link(f.settings);
    withoutDownloadLists(link);
    PeskProject *job = f.addJob("shot.max", "J7");
    QList<int> seen;
    // Listens to the link's own signal only. The comparisons inside also make a message of any
    // other kind or for another job fail the test.
    connect(&link, &VaneLink::showMessageSignal, [&](const QString &title, const QString &text, const QString &type, PeskProject *which) {
        QCOMPARE(title, QStringLiteral("Render Progress"));
        QCOMPARE(type, QStringLiteral("Progress"));
        QCOMPARE(which, job);
        // For "shot.max 25%", the part after the first blank is "25%", and without its last
        // character it reads as 25. This relies on a job name without blanks.
        seen << text.section(' ', 1).chopped(1).toInt();
    });
    for (int percent : {24, 25, 49, 50, 74, 100}) {
        link.parseJsonMessageSlot(progressReply(rendering ? "RENDERING" : "RENDERABLE", "1", "1", QString::number(percent)));
    }
    QCOMPARE(seen, notified);
    // The job remembers the last announced value, and it stays 0 when nothing was announced.
    // Storing each received value instead would keep 25 from ever being 25 past the last one.
    QCOMPARE(job->lastNotifiedProgress, notified.isEmpty() ? 0 : notified.last());
}

// The lists are asked for by a progress reply only if no project-states request is out and no
// transfer test is running. Each part changes one of these conditions and watches the same spy,
// whose count is never reset.
void TestJobSync::downloadListsAfterProgress()
{
    SyncFixture f;
    CaughtLink<> link(f.settings);
    withoutDownloadLists(link);
    PeskProject *job = f.addJob("shot.max", "J7");
    QSignalSpy lists(&link, &VaneLink::generateDownloadFileListSignal);
    // A new job starts with this flag set, so the missing signal in the next step is due to the
    // running request and not to the job.
    QVERIFY(job->checkForFilesToDownload);

    // While a project-states request is out, the lists wait for its answer.
    link.getProjectStatesSlot();
    QVERIFY(link.projectStatesRequestRunning());
    link.parseJsonMessageSlot(progressReply("RENDERING", "1", "1", "10"));
    QCOMPARE(lists.size(), 0);

    // An answer without projects still ends the request; after it, the next progress reply may ask
    // for the lists.
    link.parseJsonMessageSlot(R"({"action":"getProjectStates","data":{"projects":[]}})");
    link.parseJsonMessageSlot(progressReply("RENDERING", "1", "1", "20"));
    QCOMPARE(lists.size(), 1);

    // During the transfer optimizer's tests the download is paused for the test instead.
    f.settings.transferTestRunning = true;
    // Set again, whatever the previous reply left, so that only the running test can hold the
    // lists back.
    job->checkForFilesToDownload = true;
    link.parseJsonMessageSlot(progressReply("RENDERING", "1", "1", "30"));
    QCOMPARE(lists.size(), 1);
    QVERIFY(job->isDownloadPaused);
    QVERIFY(job->downloadPausedForTest);
}

void TestJobSync::projectUploadingAndUploaded()
{
    SyncFixture f;
    CaughtLink<> link(f.settings);
    withoutDownloadLists(link);
    PeskProject *local = f.addJob("local.max");
    // isLocal decides what projectUploaded does: this job needs no request, while elsewhere.max,
    // which lacks the mark, has to be looked up on the server.
    local->isLocal = true;
    f.addJob("gone.max")->isDeleted = true;
    f.addJob("elsewhere.max");
    link.sent.clear();

    // Known names make no second job; a name only a deleted job has makes one.
    link.parseJsonMessageSlot(R"({"action":"projectUploading","data":{"scene":"local.max"}})");
    link.parseJsonMessageSlot(R"({"action":"projectUploading","data":{"scene":"gone.max"}})");
    link.parseJsonMessageSlot(R"({"action":"projectUploading","data":{}})");
    link.parseJsonMessageSlot(R"({"action":"projectUploading","data":{"scene":"tex/../../x.max"}})");
    // Three jobs were there and only gone.max adds one. The message without a scene and the path
    // that climbs out of the user folder add none.
    QCOMPARE(f.settings.jobList.size(), 4);
    QCOMPARE(f.settings.jobList.last()->name, QStringLiteral("gone.max"));
    QVERIFY(!f.settings.jobList.last()->isDeleted);

    link.parseJsonMessageSlot(R"({"action":"projectUploaded","data":{"scene":"local.max"}})");
    QVERIFY(link.texts().isEmpty());
    link.parseJsonMessageSlot(R"({"action":"projectUploaded","data":{"scene":"elsewhere.max"}})");
    // Ends the request that elsewhere.max started. While it was still running, the next request
    // would be held back and the list below would have one entry.
    link.parseJsonMessageSlot(R"({"action":"getProjectStates","data":{}})");
    link.parseJsonMessageSlot(R"({"action":"projectUploaded","data":{"scene":"nobody.max"}})");
    QCOMPARE(requestActions(link.texts()), (QStringList{"getProjectStates", "getProjectStates"}));
    // A known job that is not local is tagged "uploaded2", and an unknown name "uploaded", so the
    // two tags show which branch sent each request.
    QCOMPARE(info(link.texts().at(0)), QStringLiteral("uploaded2"));
    QCOMPARE(info(link.texts().at(1)), QStringLiteral("uploaded"));
}

void TestJobSync::syncSlotWhileSyncIsOff()
{
    SyncFixture f;
    CaughtLink<> link(f.settings);
    withoutDownloadLists(link);
    f.settings.syncActive = false;
    link.sent.clear();
    link.syncSlot();
    // value(0) gives an empty string when nothing was sent, so the comparison fails instead of
    // reading outside the list.
    QCOMPARE(compact(parsed(link.texts().value(0))),
             QStringLiteral(R"({"action":"getRenderpoints","data":{"custom":{"info":"syncslot"},"virtual":true}})"));
    QCOMPARE(link.texts().size(), 1);

    f.settings.syncActive = true;
    link.syncSlot();
    // The list was not cleared, so its first entry still comes from the call with synchronisation
    // off. The second call adds getProjectStates and then getRenderpoints.
    QCOMPARE(requestActions(link.texts()), (QStringList{"getRenderpoints", "getProjectStates", "getRenderpoints"}));
    QCOMPARE(info(link.texts().at(1)), QStringLiteral("syncslot"));
}

// One answer with three entries: a job known by name, a project that has only a .cfg on disk, and
// a name that leaves the user folder. The first is updated, the second becomes a job, and the
// third is ignored.
void TestJobSync::projectStatesMerge()
{
    SyncFixture f;
    CaughtLink<> link(f.settings);
    withoutDownloadLists(link);
    PeskProject *known = f.addJob("known.max");
    QVERIFY(f.writeCfg("fromServer.max", "[region]\nprio=4\nuploadfinished=true\n"));
    QSignalSpy menu(&link, &VaneLink::buildRenderJobSubmenuSignal);
    QSignalSpy status(&link, &VaneLink::updateStatusInfoSignal);
    link.getProjectStatesSlot();
    link.getProjectStatesSlot(); // a second one waits for the answer
    // The first request has gone out and is dropped here; the second is still held back, so it can
    // only appear after the answer.
    link.sent.clear();

    link.parseJsonMessageSlot(compact(
        {{"action", "getProjectStates"},
         {"data", QJsonObject{{"projects", QJsonArray{
                      QJsonObject{{"name", "known.max"}, {"id", "K1"}, {"status", "ERROR_REND"}, {"error_text", "bad frame"},
                                  {"teamid", "5"}, {"server_download", 2}, {"download_enabled", false}},
                      QJsonObject{{"name", "fromServer.max"}, {"id", "S1"}, {"status", "QUEUED"}, {"teamid", 5},
                                  {"queued", true}},
                      QJsonObject{{"name", "../escape.max"}, {"id", "E1"}, {"status", "QUEUED"}}}}}}}));

    // The job had no id. It was found by its name and took the id from the entry.
    QCOMPARE(known->id, QStringLiteral("K1"));
    QCOMPARE(known->errorMessage, QStringLiteral("bad frame"));
    QCOMPARE(known->teamid, 5);
    QCOMPARE(known->serverNumber, 2);
    QVERIFY(!known->downloadEnabled);
    // A render error counts as the end of rendering, just like a finished render.
    QVERIFY(known->isRenderComplete);
    // known.max and fromServer.max; "../escape.max" made no job.
    QCOMPARE(f.settings.jobList.size(), 2);
    PeskProject *created = f.settings.jobList.last();
    QCOMPARE(created->name, QStringLiteral("fromServer.max"));
    QCOMPARE(created->id, QStringLiteral("S1"));
    QCOMPARE(created->prio, 53); // read from its .cfg, header only
    QCOMPARE(created->teamid, 0);   // a number, not text
    QVERIFY(created->isQueued);
    QCOMPARE(created->jobAction->text(), QStringLiteral("fromServer.max QUEUED"));
    // Menu and status are refreshed once for the whole answer, not once per entry.
    QCOMPARE(menu.size(), 1);
    QCOMPARE(status.size(), 1);
    // The waiting request goes out now, once.
    QCOMPARE(requestActions(link.texts()), QStringList{"getProjectStates"});
    QCOMPARE(info(link.texts().at(0)), QStringLiteral("whilerunning"));
    // Sending the held-back request makes it the running one and clears the waiting mark. If that
    // mark stayed set, every answer would cause another request.
    QVERIFY(link.projectStatesRequestRunning());
    QVERIFY(!link.projectStatesRequestWaiting());
}

void TestJobSync::projectStatesEntryValues_data()
{
    // An entry's text (the name and id added) and the new job it makes: "server teamid
    // enabled queued restarts" and its menu text.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("text");
    // Keys that are absent leave the defaults of a new job: data centre 1, team 0, download
    // enabled, not queued, no restarts.
    QTest::newRow("defaults") << R"("status":"RENDERED")" << "1 0 1 0 0" << "RENDERED (100%)";
    QTest::newRow("all given") << R"("status":"RENDERED","teamid":"7","server_download":2,"download_enabled":false,)"
                                  R"("queued":false,"restartDownloadCount":3)"
                               << "2 7 0 0 3" << "RENDERED (100%)";
    QTest::newRow("keys in another order, unknown ones among them")
        << R"("restartDownloadCount":2,"extra":{"a":1},"server_download":2,"status":"PAUSED","zzz":0)"
        << "2 0 1 0 2" << "PAUSED ";
    // A default applies only when the key is absent. A key with a value of the wrong type reads as
    // 0 or false: server_download "2" gives 0 rather than 1, and download_enabled "false" gives 0
    // because it is text, not because of the word. 1.5 is no whole number and gives 0.
    QTest::newRow("values of other types") << R"("status":"RENDERED","teamid":7,"server_download":"2",)"
                                              R"("download_enabled":"false","queued":1,"restartDownloadCount":1.5)"
                                           << "0 0 0 0 0" << "RENDERED (100%)";
    // null behaves like a wrong type, not like an absent key, so the server is 0 and the download
    // is off. The empty state leaves the bare name in the menu.
    QTest::newRow("null values") << R"("status":null,"teamid":null,"server_download":null,"download_enabled":null,)"
                                    R"("queued":null,"restartDownloadCount":null)"
                                 << "0 0 0 0 0" << "";
    // The team's digits are read where they lie; other text as QString::toInt reads it.
    QTest::newRow("teamid with leading zeros") << R"("status":"RENDERED","teamid":"007")" << "1 7 1 0 0"
                                               << "RENDERED (100%)";
    QTest::newRow("teamid with a sign and blanks") << R"("status":"RENDERED","teamid":" -12 ")" << "1 -12 1 0 0"
                                                   << "RENDERED (100%)";
    // Ten digits can still fit an int, whose largest value is 2147483647, so the number of digits
    // alone cannot decide. The next row has eleven and overflows to 0.
    QTest::newRow("teamid of ten digits") << R"("status":"RENDERED","teamid":"1234567890")"
                                          << "1 1234567890 1 0 0" << "RENDERED (100%)";
    QTest::newRow("teamid past the range") << R"("status":"RENDERED","teamid":"99999999999")" << "1 0 1 0 0"
                                           << "RENDERED (100%)";
    QTest::newRow("teamid not a number") << R"("status":"RENDERED","teamid":"7a")" << "1 0 1 0 0"
                                         << "RENDERED (100%)";
    // The later value wins for each key: RENDERED replaces PAUSED, and 3 replaces 2.
    QTest::newRow("a key twice") << R"("status":"PAUSED","server_download":2,"status":"RENDERED","server_download":3)"
                                 << "3 0 1 0 0" << "RENDERED (100%)";
}

void TestJobSync::projectStatesEntryValues()
{
    QFETCH(QString, entry);
    QFETCH(QString, values);
    QFETCH(QString, text);
    SyncFixture f;
    CaughtLink<> link(f.settings);
    withoutDownloadLists(link);
    // The message is put together as text because a QJsonObject would sort the keys and keep one
    // value per key, and the rows on key order and repeated keys would then test nothing.
    link.parseJsonMessageSlot(QStringLiteral(R"({"action":"getProjectStates","data":{"projects":[)"
                                             R"({"name":"new.max","id":"N1",%1}]}})")
                                  .arg(entry));
    QCOMPARE(f.settings.jobList.size(), 1);
    const PeskProject *job = f.settings.jobList.constFirst();
    QCOMPARE(job->id, QStringLiteral("N1"));
    // The five numbers are joined in the order of the values column, with the booleans as 0 or 1,
    // so that a failure shows the whole job at once.
    QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5")
                 .arg(job->serverNumber)
                 .arg(job->teamid)
                 .arg(int(job->downloadEnabled))
                 .arg(int(job->isQueued))
                 .arg(job->restartDownloadCount),
             values);
    QCOMPARE(job->jobAction->text(), QStringLiteral("new.max") + (text.isEmpty() ? QString() : " " + text));
}

// The rows pin down the lookup: first by name, then by id, taking the first job in list order that
// is not deleted. Ids changed by earlier entries of the same answer already count for the later
// ones.
void TestJobSync::projectStatesFindJobs_data()
{
    // The jobs before the reply ("name:id", ":deleted" added for a deleted one), the
    // reply's entries ("name:id"; the n-th sets teamid n) and the jobs after it, in list
    // order, with the teamid of the entry that took each last.
    QTest::addColumn<QStringList>("local");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("after");
    // The name decides before the id. The first a.max takes id X and team 1, and the second keeps
    // its own X and team 0, so two jobs end up with the same id.
    QTest::newRow("same name twice: the first listed, even with the other's id")
        << QStringList{"a.max:", "a.max:X"} << QStringList{"a.max:X"} << QStringList{"a.max:X:1", "a.max:X:0"};
    // No job is called c.max, so the id decides. The job that is found keeps its own name.
    QTest::newRow("of two jobs with the id, the first listed")
        << QStringList{"a.max:X", "b.max:X"} << QStringList{"c.max:X"} << QStringList{"a.max:X:1", "b.max:X:0"};
    // The first entry gives a.max the id Z. The second finds no b.max but finds Z on that job, so
    // no new job is made and the team becomes 2.
    QTest::newRow("an id given earlier in the reply finds its job")
        << QStringList{"a.max:"} << QStringList{"a.max:Z", "b.max:Z"} << QStringList{"a.max:Z:2"};
    // The first entry changes X to Y on a.max. When b.max asks for X, nobody has it any more, so a
    // new job is made; a lookup table built before the answer would wrongly return a.max.
    QTest::newRow("an id the reply took away finds nobody")
        << QStringList{"a.max:X"} << QStringList{"a.max:Y", "b.max:X"} << QStringList{"a.max:Y:1", "b.max:X:2"};
    // Once a.max has given up X, the id has to lead to b.max, the next job holding it. A table
    // with just one job per id would miss that.
    QTest::newRow("an id the reply took away: the next job that has it")
        << QStringList{"a.max:X", "b.max:X"} << QStringList{"a.max:Y", "c.max:X"}
        << QStringList{"a.max:Y:1", "b.max:X:2"};
    // The deleted job fits by name and by id but is passed over. It keeps its team 0, and a second
    // a.max is made behind it.
    QTest::newRow("a deleted job is never found")
        << QStringList{"a.max:X:deleted"} << QStringList{"a.max:X"}
        << QStringList{"a.max:X:0:deleted", "a.max:X:1"};
    QTest::newRow("a job the reply made, found by a later entry's name")
        << QStringList{} << QStringList{"n.max:1", "n.max:2"} << QStringList{"n.max:2:2"};
    QTest::newRow("a job the reply made, found by its id under another name")
        << QStringList{} << QStringList{"n.max:1", "m.max:1"} << QStringList{"n.max:1:2"};
}

void TestJobSync::projectStatesFindJobs()
{
    QFETCH(QStringList, local);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, after);
    SyncFixture f;
    CaughtLink<> link(f.settings);
    withoutDownloadLists(link);
    for (const QString &job : local) {
        const QStringList parts = job.split(QLatin1Char(':'));
        // "a.max:" splits into the name and an empty id, because split() keeps empty parts. Only a
        // third part marks the job as deleted.
        f.addJob(parts.at(0), parts.at(1))->isDeleted = parts.size() > 2;
    }
    QJsonArray projects;
    for (int i = 0; i < entries.size(); ++i) {
        const QStringList parts = entries.at(i).split(QLatin1Char(':'));
        // The team is the entry's position counted from 1, so a job that still has 0 was taken by
        // no entry. It is sent as text because a number would read as 0.
        projects.append(QJsonObject{{"name", parts.at(0)}, {"id", parts.at(1)}, {"status", "RENDERED"},
                                    {"teamid", QString::number(i + 1)}});
    }
    link.parseJsonMessageSlot(compact({{"action", "getProjectStates"}, {"data", QJsonObject{{"projects", projects}}}}));
    QStringList jobs;
    for (const PeskProject *job : qAsConst(f.settings.jobList))
        jobs << job->name + QLatin1Char(':') + job->id + QLatin1Char(':') + QString::number(job->teamid)
                + (job->isDeleted ? QStringLiteral(":deleted") : QString());
    QCOMPARE(jobs, after);
}

// One answer for four jobs: an upload to restart, one with too many errors, one that failed for
// good, and a download the server wants started again.
void TestJobSync::projectStatesRestartsUploadsAndDownloads()
{
    SyncFixture f;
    VaneLink::Timings timings;
    // The delayed second restart has to come within the time QTRY_COMPARE waits.
    timings.restartDownloadRepeatMs = 50;
    CaughtLink<> link(f.settings, timings);
    withoutDownloadLists(link);
    PeskProject *failing = f.addJob("failing.max", "F1");
    failing->uploadErrorCount = 3;
    PeskProject *givenUp = f.addJob("givenup.max", "G1");
    givenUp->uploadErrorCount = 30;
    // A file failed in a way no restart mends: the job keeps its upload error and its cause.
    PeskProject *forGood = f.addJob("forgood.max", "P1");
    forGood->uploadErrorCount = 1;
    forGood->uploadFailedForGood = true;
    forGood->errorMessage = QStringLiteral("The local file is gone.");
    PeskProject *again = f.addJob("again.max", "A1");
    // The job has seen one restart and the server reports two; this difference is what starts the
    // download again.
    again->restartDownloadCount = 1;
    again->isDownloaded = true;
    QVERIFY(f.writeCfg("again.max", "[region]\n"));
    link.sent.clear();

    link.parseJsonMessageSlot(compact(
        {{"action", "getProjectStates"},
         {"data", QJsonObject{{"projects", QJsonArray{
                      QJsonObject{{"name", "failing.max"}, {"id", "F1"}, {"status", "ERROR_UPL"},
                                  {"error_text", "lost /home/ftphomes/anna/tex/a.jpg"}},
                      QJsonObject{{"name", "givenup.max"}, {"id", "G1"}, {"status", "ERROR_UPL"}},
                      QJsonObject{{"name", "forgood.max"}, {"id", "P1"}, {"status", "ERROR_UPL"}},
                      QJsonObject{{"name", "again.max"}, {"id", "A1"}, {"status", "RENDERED"}, {"restartDownloadCount", 2}}}}}}}));

    // The server's own path prefix is cut from the message, so the user sees a path that starts at
    // their folder.
    QCOMPARE(failing->errorMessage, QStringLiteral("lost /anna/tex/a.jpg"));
    QVERIFY(failing->isRestartUpload);
    // Restarting does not reset the error count. If it did, an upload that fails again and again
    // would never reach the point where givenup.max is left alone.
    QCOMPARE(failing->uploadErrorCount, 3);
    QVERIFY(!givenUp->isRestartUpload);
    QVERIFY(!forGood->isRestartUpload);
    // Its entry brings no error_text, and the cause found locally must not be overwritten by an
    // empty one.
    QCOMPARE(forGood->errorMessage, QStringLiteral("The local file is gone."));
    // The restart asks for the listing of the job's data centre.
    QCOMPARE(requestActions(link.texts()).count("getProjectFolderContents"), 1);
    // Asked again: restarted at once and once more later.
    QCOMPARE(again->restartDownloadCount, 2);
    QVERIFY(!again->isDownloaded);
    // Each restart asks for a sync; the second appends no line the file already ends in.
    QCOMPARE(requestActions(link.texts()).count("getRenderpoints"), 1);
    QTRY_COMPARE(requestActions(link.texts()).count("getRenderpoints"), 2);
    QCOMPARE(f.cfg("again.max").count("downloaded=false"), 1);
    QVERIFY(f.cfg("again.max").contains("restartDownloadCount=2"));
}

void TestJobSync::firstStatesAfterLoginRescan()
{
    SyncFixture f;
    CaughtLink<> link(f.settings);
    withoutDownloadLists(link);
    QVERIFY(f.writeCfg("new.max", "[region]\n"));
    // A login arms the rescan, and the first project-states answer uses it up;
    // rescanOnNextStates() shows both changes.
    link.loginSuccessSlot(0);
    QVERIFY(link.rescanOnNextStates());
    link.sent.clear();
    link.parseJsonMessageSlot(R"({"action":"getProjectStates","data":{"projects":[]}})");
    QCOMPARE(requestActions(link.texts()), QStringList{"getProjectFolderContents"});
    QVERIFY(!QFile::exists(f.settings.localProjectsFolder + "/orvex_qzlm_refresh.txt"));
    QVERIFY(!link.rescanOnNextStates());

    // Later answers do not scan again.
    QVERIFY(f.folder.writeFile("projects/orvex_qzlm_refresh.txt", QByteArray()));
    link.parseJsonMessageSlot(R"({"action":"getProjectStates","data":{"projects":[]}})");
    // Still the one request from the first answer; the list was not cleared in between.
    QCOMPARE(link.texts().size(), 1);
}

// The deletion runs while the signal is being emitted, so the files are gone as soon as emit
// returns. No other job lists tex/a.jpg, so the texture goes as well.
void TestJobSync::deleteFromTheJobMenu()
{
    SyncFixture f;
    CaughtLink<> link(f.settings);
    withoutDownloadLists(link);
    QVERIFY(f.writeCfg("a.max", "[files]\npath0=tex/a.jpg\npathsize0=4\n"));
    QVERIFY(writeUserFile(f, "a.max"));
    QVERIFY(writeUserFile(f, "tex/a.jpg"));
    PeskProject *job = f.addJob("a.max");
    QSignalSpy menu(&link, &VaneLink::buildRenderJobSubmenuSignal);
    emit f.settings.deleteLocalJobSignal(job);
    QVERIFY(job->isDeletedLocal);
    QVERIFY(!QFile::exists(f.userFilePath("tex/a.jpg")));
    QVERIFY(!QFile::exists(f.userFilePath("a.max")));
    // The menu is rebuilt once the deleter is gone.
    QCOMPARE(menu.size(), 0);
    // Objects handed to deleteLater() are removed only when events are processed, which this
    // waiting check does and the plain comparison before it does not.
    QTRY_COMPARE(menu.size(), 1);
}

// A job from the server is named like a file of the user folder: a name with a
// separator, or "." / "..", makes no job, so a deletion for it finds none.
void TestJobSync::serverNamesAreFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("made");
    QTest::newRow("a sub-path") << "tex/shared.jpg" << false;
    QTest::newRow("a Windows sub-path") << "tex\\shared.jpg" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("a trailing separator") << "shot.max/" << false;
    // Two dots inside a name are harmless, so a simple search for ".." would refuse too much.
    QTest::newRow("dots inside a name") << "shot..v2.max" << true;
}

// Tries each name through both messages that can create a job, then sends a deletion for it.
// Whatever the name is, local.max and the texture it lists have to survive.
void TestJobSync::serverNamesAreFileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, made);
    SyncFixture f;
    CaughtLink<> link(f.settings);
    withoutDownloadLists(link);
    PeskProject *local = f.addJob("local.max");
    QVERIFY(f.writeCfg("local.max", "[files]\npath0=tex/shared.jpg\npathsize0=4\n"));
    QVERIFY(writeUserFile(f, "tex/shared.jpg"));
    QVERIFY(writeUserFile(f, "local.max"));

    const auto states = [&](const QString &scene) {
        return compact({{"action", "getProjectStates"},
                        {"data", QJsonObject{{"projects", QJsonArray{QJsonObject{
                                     {"name", scene}, {"id", "S1"}, {"status", "RENDERING"}}}}}}});
    };
    link.parseJsonMessageSlot(states(name));
    link.parseJsonMessageSlot(compact({{"action", "projectUploading"}, {"data", QJsonObject{{"scene", name}}}}));
    // A good name makes one job, not two: projectUploading finds the job that the project-states
    // answer has just made.
    QCOMPARE(f.settings.jobList.size(), made ? 2 : 1);
    link.parseJsonMessageSlot(compact({{"action", "projectDeleted"}, {"data", QJsonObject{{"scene", name}}}}));
    // Finish the pending deferred deletions now, so that the file checks see the state after all
    // clean-up that waits for the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(QFile::exists(f.userFilePath("tex/shared.jpg")));
    QVERIFY(QFile::exists(f.userFilePath("local.max")));
    QVERIFY(!local->isDeleted);
}

void TestJobSync::serverMadeJobsAreBounded()
{
    SyncFixture f;
    VaneLink::Timings timings;
    // A small limit lets six messages go past it: remote0 to remote2 get jobs, remote3 to remote5
    // are refused.
    timings.maxServerJobs = 3;
    CaughtLink<> link(f.settings, timings);
    withoutDownloadLists(link);
    for (int i = 0; i < 6; ++i)
        link.parseJsonMessageSlot(compact({{"action", "projectUploading"},
                                           {"data", QJsonObject{{"scene", QStringLiteral("remote%1.max").arg(i)}}}}));
    QCOMPARE(f.settings.jobList.size(), 3);
    // Known names still find their jobs.
    link.parseJsonMessageSlot(compact({{"action", "getProjectStates"},
                                       {"data", QJsonObject{{"projects", QJsonArray{QJsonObject{
                                                    {"name", "remote0.max"}, {"id", "R0"}, {"status", "QUEUED"}}}}}}}));
    // At the limit only new jobs are refused; remote0.max is found by name and still takes its id.
    QCOMPARE(f.settings.jobList.first()->id, QStringLiteral("R0"));
    QCOMPARE(f.settings.jobList.size(), 3);
    const QString log = QString::fromUtf8(f.folder.readFile(PeskSettings::mainLogName()));
    // Three names were refused, but the line is logged once, so a stream of such messages cannot
    // fill the log.
    QCOMPARE(log.count(QStringLiteral("jobs from server messages: limit of 3 reached")), 1);
}

// The default download folder cannot be made (here a file stands where its parent
// should be): one download error, no restart, and no request loop.
void TestJobSync::downloadFolderThatCannotBeMadeFailsOnce()
{
    SyncFixture f;
    // The download-list slot stays connected here, unlike in the other tests, because the failure
    // arises while the download is being prepared.
    CaughtLink<> link(f.settings);
    Notifications notes(f.settings, link);
    QVERIFY(writeUserFile(f, "QuilmPesk", "a file, not a folder"));
    PeskProject *job = f.addJob("shot.max", "J1");
    const QString states = compact({{"action", "getProjectStates"},
                                    {"data", QJsonObject{{"projects", QJsonArray{QJsonObject{
                                                 {"name", "shot.max"}, {"id", "J1"}, {"status", "RENDERING"}}}}}}});
    // The server goes on reporting the project, so the same answer comes five times. A job that
    // had not remembered its error would try, and fail, again in each round.
    for (int round = 0; round < 5; ++round) {
        link.sent.clear();
        link.parseJsonMessageSlot(states);
        // A restarted download asks for getRenderpoints, so its absence shows that none was
        // started.
        QVERIFY2(!requestActions(link.texts()).contains("getRenderpoints"), qPrintable(link.texts().join("\n")));
        QVERIFY(requestActions(link.texts()).count("getProjectStates") <= 1);
    }
    QVERIFY(job->hasDownloadError);
    QVERIFY(job->errorMessage.contains(job->defaultDownloadBase()));
    // Five rounds, one message: the user is told about the failure the first time only.
    QCOMPARE(notes.seen.filter(QStringLiteral("DownloadError")).size(), 1);
    // Nothing was written to the job's .cfg, so the failed attempt leaves no trace there.
    QVERIFY(f.cfg("shot.max").isEmpty());
}

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included here,
// after the declaration, for the slots to be found and linked.
QTEST_MAIN(TestJobSync)
#include "tst_jobsync.moc"
