// The server connection's side of downloads, with requests caught before the socket:
// which jobs a listing pass asks for, the listing replies, the end of a job's download
// (the .cfg lines, the last listing, the finish and its notification), error ends and
// their restarts, the update and test jobs, and the count of running job downloads.
#include <QtTest>

#include "cfgreader.h"
#include "linktestsupport.h"

#include <QAction>

namespace {

const QString kJob = QStringLiteral("shot.max");

QString listingReply(const QJsonArray &files = QJsonArray(), const QJsonArray &folders = QJsonArray(),
                     const QString &scene = kJob)
{
    return compact(QJsonObject{{"action", "getOutputDir"},
                               {"data", QJsonObject{{"scene", scene}, {"files", files}, {"folders", folders}}}});
}

QStringList actionsOf(const QStringList &texts)
{
    QStringList actions;
    for (const QString &text : texts)
        actions << parsed(text).value("action").toString();
    return actions;
}

struct Ends : LinkSettings
{
    explicit Ends(const VaneLink::Timings &timings = VaneLink::Timings())
        : link(settings, timings)
        , downloadJobs(&link, SIGNAL(downloadJobSignal()))
        , lists(&link, SIGNAL(fileListUpdateSignal(QJsonArray,QJsonArray,PeskProject*)))
    {
        settings.firstRunDone = true;
        // The jobs' own requests reach the link as the settings plug-in relays them.
        QObject::connect(&settings, &PeskSettings::makeRequest, &link,
                         [this](QString action, QJsonObject data, PeskProject *job, QString custom) {
                             link.makeRequest(action, data, job, custom);
                         });
        auto note = [this](const QString &, const QString &text, const QString &type, PeskProject *) {
            notifications << type + ": " + text.trimmed();
        };
        QObject::connect(&settings, &PeskSettings::showMessageSignal, note);
        QObject::connect(&link, &VaneLink::showMessageSignal, note);

        job = addJob(kJob, QStringLiteral("J1"));
        job->isUnknown = false;
        job->isRenderComplete = true;
        job->isUploaded = true;
        job->localDownloadDir = folder.filePath(QStringLiteral("out"));
        QDir().mkpath(job->localDownloadDir);
        writeCfg(kJob);
    }

    QStringList actions() const { return actionsOf(link.texts()); }
    QStringList cfgLines() const
    {
        QStringList lines = QString::fromUtf8(cfg(kJob)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        lines.removeFirst(); // program=max
        return lines;
    }
    // The end of a pass, with the bookkeeping the download plug-in does before it.
    void failingEnd(int code = 1)
    {
        job->hasDownloadError = true;
        job->failedDownloads << QStringLiteral("f.exr");
        ++job->downloadJobErrorCount;
        link.downloadJobFinishedSlot(job, code);
    }
    void successfulEnd()
    {
        if (job->hasDownloadError)
            ++job->downloadJobErrorCount;
        link.downloadJobFinishedSlot(job, 0);
    }

    CaughtLink<> link;
    PeskProject *job = nullptr;
    QSignalSpy downloadJobs;
    QSignalSpy lists;
    QStringList notifications;
};

} // namespace

class TestDownloadFinished : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<PeskProject *>("PeskProject*"); }
    void listingPass_data();
    void listingPass();
    void listingPassFindsTheFolderInTheCfg();
    void listingReplies();
    void listingLinesAtEachLevel_data();
    void listingLinesAtEachLevel();
    void firstEndListsAgainSecondFinishes();
    void lastListingLostWithTheConnection_data();
    void lastListingLostWithTheConnection();
    void stillRenderingWritesNoLine();
    void errorEnds_data();
    void errorEnds();
    void errorCodeIsNotRead();
    void shortOutageShowsNoError();
    void updateJob_data();
    void updateJob();
    void testJobReportsItsResult();
    void openQuestionHoldsTheFinish();
    void onlyACountedPassIsGivenBack();
};

void TestDownloadFinished::listingPass_data()
{
    QTest::addColumn<QStringList>("state");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("rendered and waiting for output") << QStringList{} << true << "getOutputDir - download job id: J1";
    QTest::newRow("rendering") << QStringList{"rendering"} << true << "";
    QTest::newRow("paused on the farm") << QStringList{"paused"} << true << "";
    QTest::newRow("sync off") << QStringList{"nosync"} << false << "";
    QTest::newRow("optimizer tests running") << QStringList{"tests"} << false << "";
    QTest::newRow("download disabled") << QStringList{"disabled"} << false << "";
    QTest::newRow("deleted") << QStringList{"deleted"} << false << "";
    QTest::newRow("deleted locally") << QStringList{"deletedLocal"} << false << "";
    QTest::newRow("no server state") << QStringList{"unknown"} << false << "";
    QTest::newRow("downloaded") << QStringList{"downloaded"} << false << "already downloaded, skip";
    QTest::newRow("not waiting for output") << QStringList{"notChecking"} << false << "already downloaded, skip";
    QTest::newRow("neither rendering, paused nor complete") << QStringList{"queued"} << false
                                                          << "continue 232, not started or rendered";
    QTest::newRow("a file still running") << QStringList{"running"} << false << "continue 239";
}

void TestDownloadFinished::listingPass()
{
    QFETCH(QStringList, state);
    QFETCH(bool, asked);
    QFETCH(QString, logLine);

    Ends e;
    PeskProject *job = e.job;
    e.settings.syncActive = !state.contains("nosync");
    e.settings.transferTestRunning = state.contains("tests");
    job->downloadEnabled = !state.contains("disabled");
    job->isDeleted = state.contains("deleted");
    job->isDeletedLocal = state.contains("deletedLocal");
    job->isUnknown = state.contains("unknown");
    job->isDownloaded = state.contains("downloaded");
    job->checkForFilesToDownload = !state.contains("notChecking");
    job->isRendering = state.contains("rendering");
    job->isPaused = state.contains("paused");
    job->isRenderComplete = state.isEmpty() || state.contains("running") || state.contains("downloaded")
                            || state.contains("notChecking") || state.contains("nosync");
    job->runningDownloadsOfJob = state.contains("running") ? 1 : 0;

    e.link.generateDownloadFileListSlot();
    QCOMPARE(e.actions().count("getOutputDir"), asked ? 1 : 0);
    if (asked) {
        const QJsonObject data = parsed(e.link.texts().last()).value("data").toObject();
        QCOMPARE(data, (QJsonObject{{"scene", kJob}, {"size", true}}));
        QVERIFY(!job->checkForFilesToDownload);
        QVERIFY(job->outputListRequested);
        QVERIFY(!job->outputListReceived);
    }
    if (!logLine.isEmpty())
        QVERIFY(e.folder.readFile(PeskSettings::mainLogName()).contains(logLine.toUtf8()));
}

void TestDownloadFinished::listingPassFindsTheFolderInTheCfg()
{
    Ends e;
    e.job->localDownloadDir.clear();
    const QString chosen = e.folder.filePath(QStringLiteral("chosen"));
    QVERIFY(e.writeCfg(kJob, "program=max\r\ndownloadpath=" + chosen.toUtf8() + "\r\n"));
    e.link.generateDownloadFileListSlot();
    QCOMPARE(e.job->localDownloadDir, chosen);
    QCOMPARE(e.actions().count("getOutputDir"), 0); // listed at the next pass
    e.link.generateDownloadFileListSlot();
    QCOMPARE(e.actions().count("getOutputDir"), 1);

    // Without a folder anywhere, a default one is chosen.
    Ends bare;
    bare.job->localDownloadDir.clear();
    bare.link.generateDownloadFileListSlot();
    QCOMPARE(bare.actions().count("getOutputDir"), 0);
    QCOMPARE(QDir::cleanPath(bare.job->localDownloadDirCustom), QDir::cleanPath(bare.job->defaultDownloadBase()));
}

void TestDownloadFinished::listingReplies()
{
    Ends e;
    const QJsonArray files{QJsonObject{{"file", "a.exr"}, {"size", 3}}};
    const QJsonArray folders{QJsonObject{{"file", "sub"}}};
    // A reply that names no job is dropped.
    e.link.parseJsonMessageSlot(listingReply(files, folders, QStringLiteral("nobody.max")));
    QCOMPARE(e.lists.count(), 0);

    e.job->lastDownloadCheck = true;
    e.job->isRendering = true; // the list builder keeps the job open
    e.link.parseJsonMessageSlot(listingReply(files, folders));
    QCOMPARE(e.lists.count(), 1);
    QCOMPARE(e.lists.first().at(0).toJsonArray(), files);
    QCOMPARE(e.lists.first().at(1).toJsonArray(), folders);
    QVERIFY(e.job->lastDownloadCheckReceived);
    QVERIFY(e.job->outputListReceived);
    // A second answer to the same request changes nothing.
    e.link.parseJsonMessageSlot(listingReply(files, folders));
    QCOMPARE(e.lists.count(), 1);
    QCOMPARE(int(e.job->downloadList.size()), 1);

    // A job without a download folder: the answer is discarded.
    e.job->getOutputDirRunning = false;
    e.job->localDownloadDir.clear();
    e.link.parseJsonMessageSlot(listingReply(files, folders));
    QCOMPARE(e.lists.count(), 1);
}

void TestDownloadFinished::listingLinesAtEachLevel_data()
{
    QTest::addColumn<int>("logLevel");
    QTest::addColumn<bool>("details"); // the level-3 lines of the request and its answer

    QTest::newRow("default level: the job's lines, not the details") << 2 << false;
    QTest::newRow("level 3 kept: every line") << 4 << true;
}

// A listing pass and its answer, as every job of a long list goes through them.
void TestDownloadFinished::listingLinesAtEachLevel()
{
    QFETCH(int, logLevel);
    QFETCH(bool, details);
    Ends e;
    e.settings.logLevel = logLevel;
    e.job->isRendering = true; // the list builder keeps the job open
    e.link.generateDownloadFileListSlot();
    e.link.parseJsonMessageSlot(listingReply(QJsonArray{QJsonObject{{"file", "a.exr"}, {"size", 3}}}));
    QCOMPARE(e.lists.count(), 1);

    const QByteArray log = e.folder.readFile(PeskSettings::mainLogName());
    for (const char *line : {"shot.max: runningDownloadsOfJob 0", "shot.max: getOutputDir - download job id: J1",
                             "shot.max: checkForFilesToDownloadOnNextUpdate = false (505)"})
        QVERIFY2(log.contains(line), line);
    for (const char *line : {"makeRequest(\"getOutputDir\" 301", "makeRequest: getOutputDir for job: shot.max",
                             "shot.max: jsonAction == \"getOutputDir\" ", "1654 jobObject->getOutputDirRunning: 0",
                             "shot.max: build dirList", "shot.max: send fileListUpdateSignal for job"})
        QVERIFY2(log.contains(line) == details, line);
}

void TestDownloadFinished::firstEndListsAgainSecondFinishes()
{
    Ends e;
    e.job->countDownloadPass();
    e.link.downloadJobFinishedSlot(e.job, 0);
    // Not recorded yet: the last listing may still bring frames.
    QVERIFY(e.cfgLines().isEmpty());
    QVERIFY(!e.job->downloadedLineWritten);
    QCOMPARE(e.actions(), QStringList{"getOutputDir"});
    QVERIFY(e.job->lastDownloadCheck);
    QVERIFY(!e.job->isDownloaded);
    QCOMPARE(e.downloadJobs.count(), 0);
    QVERIFY(e.notifications.isEmpty());
    QCOMPARE(e.settings.runningJobDownloads, 0);

    // The last listing brings nothing new: the list builder reports the end at once.
    e.link.parseJsonMessageSlot(listingReply());
    QCOMPARE(e.settings.runningJobDownloads, 0);
    QCOMPARE(e.actions(), (QStringList{"getOutputDir", "setDownloadProgress", "setDownloadComplete"}));
    const QJsonObject progress = parsed(e.link.texts().at(1)).value("data").toObject();
    QCOMPARE(progress.value("progress").toInt(), 100);
    QVERIFY(e.notifications.contains("DownloadEnd: " + kJob + " 100%... \nClick here to open folder"));
    QCOMPARE(e.downloadJobs.count(), 1);
    QCOMPARE(e.job->downloadPriority, -1);
    QVERIFY(e.job->isDownloaded);
    QVERIFY(!e.job->lastDownloadCheck);
    QVERIFY(!e.job->checkForFilesToDownload);
    // Recorded now, once, ahead of the completion's own lines.
    const QStringList lines = e.cfgLines();
    QCOMPARE(lines.count("downloaded=true"), 1);
    QCOMPARE(lines.mid(0, 2), (QStringList{"downloaded=true", "restartDownload=false"}));
    QVERIFY(lines.indexOf("downloadFinishedSent=true") > lines.indexOf("restartDownload=false"));
    QVERIFY(e.job->downloadedLineWritten);
}

// The queue connection drops (or the client is killed) after the first end, so the
// last listing never comes back; the job's .cfg is read again and the farm's states
// arrive. The job must be listed again and fetch what appeared meanwhile, not be
// reported complete.
void TestDownloadFinished::lastListingLostWithTheConnection_data()
{
    QTest::addColumn<bool>("restarted");
    QTest::newRow("logged in again") << false;
    QTest::newRow("client started again") << true;
}

void TestDownloadFinished::lastListingLostWithTheConnection()
{
    QFETCH(bool, restarted);

    Ends e;
    const QString out = e.job->localDownloadDir;
    QVERIFY(e.writeCfg(kJob, "program=max\r\ndownloadpath=" + out.toUtf8() + "\r\n"));
    e.job->countDownloadPass();
    e.link.downloadJobFinishedSlot(e.job, 0);
    QCOMPARE(e.actions(), QStringList{"getOutputDir"}); // lost with the connection
    e.link.sent.clear();

    PeskProject *job = e.job;
    if (restarted) {
        e.settings.jobList.removeAll(job);
        delete job; // the new process knows the job from the farm's states and its .cfg
        job = nullptr;
    } else {
        CfgReader reader(&e.settings);
        reader.readPathsFromCfg(job, true, true);
    }
    e.link.parseJsonMessageSlot(compact(
        {{"action", "getProjectStates"},
         {"data", QJsonObject{{"projects", QJsonArray{QJsonObject{{"name", kJob}, {"id", "J1"}, {"status", "RENDERED"}}}}}}}));
    if (restarted) {
        QCOMPARE(e.settings.jobList.size(), 1);
        job = e.settings.jobList.first();
    }
    QCOMPARE(job->localDownloadDir, out);
    QVERIFY(!job->isDownloaded);
    QVERIFY(!e.actions().contains("setDownloadComplete"));
    QVERIFY(!e.cfgLines().contains("downloaded=true"));
    QVERIFY(!e.cfgLines().contains("linkCreated=true"));
    QCOMPARE(e.actions().count("getOutputDir"), 1);

    // The frame rendered meanwhile is taken into the job's download list.
    const QJsonArray files{QJsonObject{{"file", "frame 0002.exr"}, {"size", 3}}};
    e.link.parseJsonMessageSlot(listingReply(files));
    QCOMPARE(int(job->downloadList.size()), 1);
    QCOMPARE(job->downloadList.front().serverFile, QStringLiteral("frame 0002.exr"));
    QVERIFY(!job->isDownloaded);

    // Its pass ends (the file arrived); after a last listing when this one was not it,
    // the job completes and is recorded once.
    job->downloadList.clear();
    QVERIFY(e.folder.writeFile(QStringLiteral("out/frame 0002.exr"), "abc"));
    e.link.downloadJobFinishedSlot(job, 0);
    if (!e.actions().contains("setDownloadComplete")) {
        QCOMPARE(e.actions().count("getOutputDir"), 2);
        QVERIFY(!e.cfgLines().contains("downloaded=true"));
        e.link.parseJsonMessageSlot(listingReply(files));
    }
    QCOMPARE(e.actions().count("setDownloadComplete"), 1);
    QVERIFY(job->isDownloaded);
    QCOMPARE(e.cfgLines().count("downloaded=true"), 1);
}

void TestDownloadFinished::stillRenderingWritesNoLine()
{
    Ends e;
    e.job->isRendering = true;
    e.link.downloadJobFinishedSlot(e.job, 0);
    QVERIFY(!e.cfgLines().contains("downloaded=true"));
    QVERIFY(!e.job->downloadedLineWritten);
}

// Ends as "f" (a file failed) and "s" (no file failed in the pass).
void TestDownloadFinished::errorEnds_data()
{
    QTest::addColumn<QString>("ends");
    QTest::addColumn<bool>("errorShown");
    QTest::addColumn<int>("restarts");
    QTest::addColumn<bool>("lineWritten");

    QTest::newRow("ten failing ends restart") << QString(10, 'f') << false << 10 << false;
    QTest::newRow("the eleventh shows the error") << QString(11, 'f') << true << 10 << false;
    QTest::newRow("a successful retry succeeds") << QStringLiteral("fs") << false << 0 << true;
    QTest::newRow("failures after a success count anew") << QString(5, 'f') + "s" + QString(10, 'f') << false << 10
                                                         << true;
    QTest::newRow("and the eleventh of those shows it") << QString(5, 'f') + "s" + QString(11, 'f') << true << 10
                                                        << true;
}

void TestDownloadFinished::errorEnds()
{
    QFETCH(QString, ends);
    QFETCH(bool, errorShown);
    QFETCH(int, restarts);
    QFETCH(bool, lineWritten);

    Ends e;
    for (const QChar end : ends) {
        if (end == QLatin1Char('f'))
            e.failingEnd();
        else
            e.successfulEnd();
    }
    QCOMPARE(e.job->downloadErrorMessageShown, errorShown);
    QCOMPARE(e.notifications.contains("DownloadError: Download of job output failed several times"), errorShown);
    QCOMPARE(e.job->downloadJobErrorRestartCount, restarts);
    QCOMPARE(e.job->downloadedLineWritten, lineWritten);
    QCOMPARE(e.job->hasDownloadError, ends.endsWith(QLatin1Char('f')));
    // A failing end lists again; a successful one after that listing finishes the job.
    QCOMPARE(e.job->isDownloaded, ends.endsWith(QLatin1Char('s')));
}

// A short outage: each failed pass lists the output again only after a wait that grows
// with the restarts (a listing pass in between leaves the job alone), so the restarts
// outlast the outage and the job finishes without "Download Error".
void TestDownloadFinished::shortOutageShowsNoError()
{
    VaneLink::Timings timings;
    timings.downloadRetryBaseMs = 80;
    timings.downloadRetryMaxMs = 320;
    Ends e(timings);
    QElapsedTimer clock;
    clock.start();
    auto listings = [&e] { return e.actions().count(QStringLiteral("getOutputDir")); };

    const QList<int> ceilings{80, 160, 320, 320};
    for (int restart = 0; restart < ceilings.size(); ++restart) {
        const int before = listings();
        const qint64 failedAt = clock.elapsed();
        e.failingEnd();
        QCOMPARE(listings(), before);
        e.link.generateDownloadFileListSlot(); // the job-state sync asks meanwhile
        QCOMPARE(listings(), before);
        QTRY_COMPARE_WITH_TIMEOUT(listings(), before + 1, 10000);
        const qint64 waited = clock.elapsed() - failedAt;
        const int ceiling = ceilings.at(restart);
        QVERIFY2(waited >= ceiling * 4 / 5 - ceiling / 20, qPrintable(QString::number(waited)));
    }
    QCOMPARE(e.job->downloadJobErrorRestartCount, 4);

    // The server is back: the pass succeeds and the job finishes, the old cause gone.
    e.job->downloadErrorText = QStringLiteral("The file server cannot be reached.");
    e.successfulEnd();
    QVERIFY(e.job->downloadErrorText.isEmpty());
    QVERIFY(e.job->isDownloaded);
    QVERIFY(!e.job->downloadErrorMessageShown);
    for (const QString &note : qAsConst(e.notifications))
        QVERIFY2(!note.startsWith("DownloadError"), qPrintable(note));
    QVERIFY(!e.notifications.filter("DownloadEnd").isEmpty());

    // The user's restart after an error starts without a wait.
    e.failingEnd();
    e.job->restartDownloadSlot(true, true);
    QVERIFY(e.job->downloadRestartWait.hasExpired());
}

void TestDownloadFinished::errorCodeIsNotRead()
{
    Ends zero;
    Ends one;
    for (Ends *e : {&zero, &one}) {
        e->job->hasDownloadError = true;
        e->job->failedDownloads << QStringLiteral("f.exr");
        e->job->downloadJobErrorCount = 1;
    }
    zero.link.downloadJobFinishedSlot(zero.job, 0);
    one.link.downloadJobFinishedSlot(one.job, 1);
    QCOMPARE(zero.actions(), one.actions());
    QCOMPARE(zero.job->downloadJobErrorRestartCount, one.job->downloadJobErrorRestartCount);
    QCOMPARE(zero.cfgLines(), one.cfgLines());
}

void TestDownloadFinished::updateJob_data()
{
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("firstRunDone");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("arrived: synchronisation may start") << false << true << "Updatedownloadjobfinished";
    QTest::newRow("arrived before the first run: the control centre opens") << false << false
                                                                           << "Updatedownloadjobfinished";
    QTest::newRow("failed") << true << true << "error while downloading update files. try again";
}

void TestDownloadFinished::updateJob()
{
    QFETCH(bool, failed);
    QFETCH(bool, firstRunDone);
    QFETCH(QString, logLine);

    Ends e;
    e.settings.firstRunDone = firstRunDone;
    e.settings.syncActive = false;
    e.settings.updateDownloadRunning = true;
    e.settings.updateDownloadStarted = true;
    e.settings.urlControlCenter = QStringLiteral("https://portal.localhost/my-quilm/control-center/");
    PeskProject *update = e.addJob(QStringLiteral("updateDownload"));
    update->isUpdateDownloadJob = true;
    update->isUnknown = false;
    update->localDownloadDir = e.folder.filePath(QStringLiteral("plugins"));
    update->downloadPriority = 99999;
    QSignalSpy finishedUpdate(&e.link, SIGNAL(updateDownloadFinishedSignal()));
    if (failed) {
        update->hasDownloadError = true;
        update->failedDownloads << QStringLiteral("max.zip");
    }
    e.link.downloadJobFinishedSlot(update, failed ? 1 : 0);

    QVERIFY(e.folder.readFile(PeskSettings::mainLogName()).contains(logLine.toUtf8()));
    QCOMPARE(finishedUpdate.count(), failed ? 0 : 1);
    QCOMPARE(e.settings.updateDownloadRunning, failed);
    // Either way the update check asks again for what is missing.
    QCOMPARE(e.actions().count("autoupdate"), 1);
    QCOMPARE(bool(e.settings.syncActive), !failed && firstRunDone);
    QCOMPARE(e.actions().contains("getUserToken"), !failed && !firstRunDone);
    // The update job is never listed again and leaves the queue; the update check
    // makes a new one for what is missing.
    QVERIFY(!e.actions().contains("getOutputDir"));
    QCOMPARE(update->downloadPriority, -1);
    QVERIFY(e.cfgLines().isEmpty());
}

void TestDownloadFinished::testJobReportsItsResult()
{
    Ends e;
    PeskProject *test = e.addJob(QStringLiteral("testDownload_dc1"));
    test->isDownloadTest = true;
    test->testType = QStringLiteral("testDownload_dc1");
    QSignalSpy result(test, &PeskProject::testFinishedSignal);
    e.link.downloadJobFinishedSlot(test, 0);
    QCOMPARE(result.count(), 1);
    QCOMPARE(result.first().at(0).toString(), QStringLiteral("testDownload_dc1"));
    QCOMPARE(result.first().at(1).toBool(), false);
    QVERIFY(e.link.texts().isEmpty());
}

void TestDownloadFinished::openQuestionHoldsTheFinish()
{
    Ends e;
    e.job->lastDownloadCheckReceived = true;
    e.job->overwriteQuestionBusy = true;
    e.link.downloadJobFinishedSlot(e.job, 0);
    QCOMPARE(e.downloadJobs.count(), 1);
    QVERIFY(!e.actions().contains("setDownloadComplete"));
    QVERIFY(e.notifications.isEmpty());
}

void TestDownloadFinished::onlyACountedPassIsGivenBack()
{
    Ends e;
    e.settings.runningJobDownloads = 3; // other jobs' passes
    e.link.downloadJobFinishedSlot(e.job, 0);
    QCOMPARE(e.settings.runningJobDownloads, 3);
    e.job->countDownloadPass();
    QCOMPARE(e.settings.runningJobDownloads, 4);
    e.link.parseJsonMessageSlot(listingReply()); // the last listing: nothing new, counted and given back
    QCOMPARE(e.settings.runningJobDownloads, 3);
    QVERIFY(!e.job->downloadPassCounted);
}

QTEST_MAIN(TestDownloadFinished)
#include "tst_downloadfinished.moc"
