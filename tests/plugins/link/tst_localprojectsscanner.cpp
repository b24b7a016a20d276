// The projects scanner: jobs from the user folder's .cfg files, the server's check
// markers, and the upload pass that queues the base files, compares them with the
// listing and hands the jobs that may be uploaded to the upload preparation.
#include <QtTest>

#include "linktestsupport.h"
#include "localprojectsscanner.h"

#include <QJsonArray>

namespace {

QJsonObject listed(const QString &file, double size)
{
    return QJsonObject{{QStringLiteral("file"), file}, {QStringLiteral("size"), size}};
}

PeskProject *jobNamed(const PeskSettings &settings, const QString &name)
{
    for (PeskProject *job : settings.jobList) {
        if (job->name == name)
            return job;
    }
    return nullptr;
}

// What the scan told the plug-in, in order.
struct ScanRecorder
{
    QStringList events;
    explicit ScanRecorder(LocalProjectsScanner &scanner)
    {
        QObject::connect(&scanner, &LocalProjectsScanner::jobForUploadSignal,
                         [this](PeskProject *job) { events << QStringLiteral("upload:") + job->name; });
        QObject::connect(&scanner, &LocalProjectsScanner::getProjectStatesSignal,
                         [this] { events << QStringLiteral("states"); });
        QObject::connect(&scanner, &LocalProjectsScanner::buildRenderJobSubmenuSignal,
                         [this] { events << QStringLiteral("menu"); });
    }
    QStringList uploads() const { return events.filter(QStringLiteral("upload:")); }
};

} // namespace

class TestLocalProjectsScanner : public QObject
{
    Q_OBJECT
private slots:
    void scanCreatesAndSelectsJobs();
    void secondScanSelectsNothing();
    void changedCfgReadAgain();
    void baseFilesAgainstListing_data();
    void baseFilesAgainstListing();
    void liveUploadJobFromItsCfg();
};

void TestLocalProjectsScanner::scanCreatesAndSelectsJobs()
{
    LinkSettings f;
    // New, complete job.
    QVERIFY(f.writeCfg("new.max", "[region]\nprogram=MAX\n"));
    QVERIFY(writeUserFile(f, "new.max", "scene-bytes"));
    QVERIFY(writeUserFile(f, "new.max.jpg", "jpg"));
    // A .cfg without its job file: listed, not local, never uploaded.
    QVERIFY(f.writeCfg("orphan.max", "[region]\n"));
    // Ends in "cfg" without the dot: no job's file.
    QVERIFY(writeUserFile(f, "notes_cfg", "[region]\n"));
    // Known and rendered already (the scan reads a known job's .cfg): marked, not handed on.
    QVERIFY(f.writeCfg("rendered.max", "[region]\nrendercomplete=true\n"));
    QVERIFY(writeUserFile(f, "rendered.max", "s"));
    f.addJob("rendered.max");
    // The server's marker of a checked upload.
    QVERIFY(f.writeCfg("checked.max", "[region]\n"));
    QVERIFY(writeUserFile(f, "checked.max", "s"));
    // A restarted upload ignores the marker and goes again.
    QVERIFY(f.writeCfg("restarted.max", "[region]\n"));
    QVERIFY(writeUserFile(f, "restarted.max", "s"));
    PeskProject *restarted = f.addJob("restarted.max");
    restarted->isRestartUpload = true;
    // Paused: skipped before anything else.
    QVERIFY(f.writeCfg("paused.max", "[region]\nteamid=4\n"));
    QVERIFY(writeUserFile(f, "paused.max", "s"));
    PeskProject *paused = f.addJob("paused.max");
    paused->isUploadPaused = true;
    // Deleted here before: its .cfg makes a new job.
    PeskProject *deletedBefore = f.addJob("again.max");
    deletedBefore->isDeletedLocal = true;
    QVERIFY(f.writeCfg("again.max", "[region]\n"));

    LocalProjectsScanner scanner(&f.settings);
    ScanRecorder recorder(scanner);
    const QJsonArray listing{listed("checked.max.ischecked", 0), listed("restarted.max.ischecked", 0)};
    scanner.scanProjectsSlot(listing, 2);

    PeskProject *created = jobNamed(f.settings, "new.max");
    QVERIFY(created);
    QVERIFY(created->isLocal);
    QVERIFY(created->isMarkedForUpload);
    QVERIFY(!created->isLiveUploadJob);
    QCOMPARE(created->serverNumberUpload, 2);
    QStringList queued;
    for (const UploadFile &file : created->uploadList)
        queued << file.fileName + ':' + QString::number(file.fileSize);
    QCOMPARE(queued, (QStringList{"new.max:11", "new.max.jpg:3", "new.max.cfg:" + QString::number(QFileInfo(f.userFilePath("new.max.cfg")).size())}));
    QCOMPARE(created->uploadBytesTotal, 11 + 3 + QFileInfo(f.userFilePath("new.max.cfg")).size());

    PeskProject *orphan = jobNamed(f.settings, "orphan.max");
    QVERIFY(orphan);
    QVERIFY(!orphan->isLocal);
    QVERIFY(orphan->uploadList.isEmpty());
    QVERIFY(!jobNamed(f.settings, "notes_"));
    QVERIFY(!jobNamed(f.settings, "notes"));

    PeskProject *rendered = jobNamed(f.settings, "rendered.max");
    QVERIFY(rendered->isRenderComplete);
    QVERIFY(rendered->isMarkedForUpload);
    QVERIFY(jobNamed(f.settings, "checked.max")->isUploaded);
    QVERIFY(!restarted->isUploaded);
    QVERIFY(!paused->isMarkedForUpload);
    QVERIFY(paused->uploadList.isEmpty());
    // Known jobs are read again, header keys only, without touching the byte total.
    QCOMPARE(paused->teamid, 0); // paused: not read
    QCOMPARE(f.settings.jobList.count(), 8);
    QCOMPARE(f.settings.jobList.count(QPointer<PeskProject>(deletedBefore).data()), 1);
    int againCount = 0;
    for (PeskProject *job : f.settings.jobList)
        againCount += job->name == QLatin1String("again.max") && !job->isDeletedLocal;
    QCOMPARE(againCount, 1);

    // New jobs are shown at once, all of them by one rebuild of the menu; the states
    // are asked for before the upload pass.
    const int firstUpload = recorder.events.indexOf(QRegularExpression("^upload:.*"));
    QVERIFY(recorder.events.indexOf("states") >= 0);
    QVERIFY(recorder.events.indexOf("states") < firstUpload);
    QCOMPARE(recorder.events.count("states"), 1);
    QCOMPARE(recorder.events.count("menu"), 1);
    QVERIFY(recorder.events.indexOf("menu") < recorder.events.indexOf("states"));
    QStringList uploads = recorder.uploads();
    uploads.sort();
    QCOMPARE(uploads, (QStringList{"upload:new.max", "upload:restarted.max"}));
}

void TestLocalProjectsScanner::secondScanSelectsNothing()
{
    LinkSettings f;
    QVERIFY(f.writeCfg("a.max", "[region]\n"));
    QVERIFY(writeUserFile(f, "a.max", "s"));
    LocalProjectsScanner scanner(&f.settings);
    ScanRecorder recorder(scanner);
    scanner.scanProjectsSlot(QJsonArray(), 1);
    scanner.scanProjectsSlot(QJsonArray(), 1);
    QCOMPARE(recorder.uploads(), QStringList{"upload:a.max"});
    QCOMPARE(f.settings.jobList.size(), 1);

    // The job file went away: no longer local, no longer marked.
    QFile::remove(f.userFilePath("a.max"));
    scanner.scanProjectsSlot(QJsonArray(), 1);
    QVERIFY(!f.settings.jobList.first()->isLocal);
    QVERIFY(!f.settings.jobList.first()->isMarkedForUpload);
    QCOMPARE(recorder.uploads().size(), 1);
}

// The scans keep unchanged .cfg files in memory: a host plug-in's change between two
// scans is read all the same, whether it grows the file or rewrites it.
void TestLocalProjectsScanner::changedCfgReadAgain()
{
    LinkSettings f;
    QVERIFY(f.writeCfg("a.max", "[region]\nteamid=3\n"));
    QVERIFY(writeUserFile(f, "a.max", "s"));
    LocalProjectsScanner scanner(&f.settings);
    scanner.scanProjectsSlot(QJsonArray(), 1);
    scanner.scanProjectsSlot(QJsonArray(), 1);
    PeskProject *job = f.settings.jobList.value(0);
    QVERIFY(job);
    QCOMPARE(job->teamid, 3);

    QFile cfg(f.userFilePath("a.max.cfg"));
    QVERIFY(cfg.open(QIODevice::WriteOnly | QIODevice::Append));
    cfg.write("teamid=4\n");
    cfg.close();
    scanner.scanProjectsSlot(QJsonArray(), 1);
    QCOMPARE(job->teamid, 4);

    // Same size, a later time: what a quick rewrite by a host plug-in looks like.
    const QDateTime stamp = QFileInfo(cfg).lastModified();
    QVERIFY(f.writeCfg("a.max", "[region]\nteamid=3\nteamid=5\n"));
    QVERIFY(cfg.open(QIODevice::ReadWrite));
    QVERIFY(cfg.setFileTime(stamp.addSecs(2), QFileDevice::FileModificationTime));
    cfg.close();
    scanner.scanProjectsSlot(QJsonArray(), 1);
    QCOMPARE(job->teamid, 5);
}

void TestLocalProjectsScanner::baseFilesAgainstListing_data()
{
    // Sizes on the server of the job file (10 bytes here) and of the .cfg (8 bytes);
    // -1: not listed.
    QTest::addColumn<double>("remoteScene");
    QTest::addColumn<double>("remoteCfg");
    QTest::addColumn<QString>("sceneFlags");
    QTest::addColumn<QString>("cfgFlags");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<double>("sceneAgain"); // a second object of the job file's name; -1: none
    QTest::newRow("nothing on the server") << -1.0 << -1.0 << "" << "" << qint64(18) << -1.0;
    QTest::newRow("whole scene, half the cfg") << 10.0 << 4.0 << "removeFromList" << "resume" << qint64(10 + 8 + 4) << -1.0;
    QTest::newRow("larger on the server: counted again") << 25.0 << -1.0 << "" << "" << qint64(10 + 10 + 8) << -1.0;
    QTest::newRow("empty copy on the server resumes") << 0.0 << 8.0 << "resume" << "removeFromList" << qint64(18 + 10) << -1.0;
    QTest::newRow("listed twice: each object applied")
        << 25.0 << -1.0 << "resume" << "" << qint64(18 + 10 + 6) << 4.0;
}

void TestLocalProjectsScanner::baseFilesAgainstListing()
{
    QFETCH(double, remoteScene);
    QFETCH(double, remoteCfg);
    QFETCH(QString, sceneFlags);
    QFETCH(QString, cfgFlags);
    QFETCH(qint64, bytes);
    QFETCH(double, sceneAgain);
    LinkSettings f;
    QVERIFY(f.writeCfg("a.max", "[files]\n"));
    QVERIFY(writeUserFile(f, "a.max", "0123456789"));
    QJsonArray listing;
    if (remoteScene >= 0)
        listing.append(listed("a.max", remoteScene));
    if (remoteCfg >= 0)
        listing.append(listed("a.max.cfg", remoteCfg));
    listing.append(listed("other.max", 10));
    if (sceneAgain >= 0)
        listing.append(listed("a.max", sceneAgain));

    LocalProjectsScanner scanner(&f.settings);
    scanner.scanProjectsSlot(listing, 1);
    PeskProject *job = jobNamed(f.settings, "a.max");
    QVERIFY(job);
    QCOMPARE(job->uploadList.size(), 2);
    auto flags = [](const UploadFile &file) {
        QStringList set;
        if (file.removeFromList)
            set << "removeFromList";
        if (file.resume)
            set << "resume";
        return set.join(',');
    };
    QCOMPARE(job->uploadList.at(0).fileName, QStringLiteral("a.max"));
    QCOMPARE(flags(job->uploadList.at(0)), sceneFlags);
    QCOMPARE(job->uploadList.at(1).fileName, QStringLiteral("a.max.cfg"));
    QCOMPARE(flags(job->uploadList.at(1)), cfgFlags);
    QCOMPARE(job->uploadBytesTotal, bytes);
}

void TestLocalProjectsScanner::liveUploadJobFromItsCfg()
{
    LinkSettings f;
    QVERIFY(f.writeCfg("liveUploadJob", "path0=live/a.exr\npathlocal0=/x/a.exr\npathsize0=1\n"));
    LocalProjectsScanner scanner(&f.settings);
    scanner.scanProjectsSlot(QJsonArray(), 1);
    PeskProject *live = jobNamed(f.settings, "liveUploadJob");
    QVERIFY(live);
    QVERIFY(live->isLiveUploadJob);

    // Found again, its live-files list is merged by the scan's read.
    QVERIFY(f.folder.writeFile("projects/orvex_qzlm_livefiles.txt", "/x/b.exr|/live\n"));
    scanner.scanProjectsSlot(QJsonArray(), 1);
    QVERIFY(f.cfg("liveUploadJob").startsWith("path0=live/b.exr\npathlocal0=/x/b.exr\n"));
    QVERIFY(!QFile::exists(f.settings.localProjectsFolder + "/orvex_qzlm_livefiles.txt"));
    QCOMPARE(f.settings.jobList.size(), 1);
}

QTEST_MAIN(TestLocalProjectsScanner)
#include "tst_localprojectsscanner.moc"
