// The download-list builder on fixture listings and a fixture folder: new, complete,
// partial and placeholder files, the overwrite answers, duplicates and waiting records,
// hostile names that must write nothing outside, the outcome table with the team and
// credit rows, the missing folder and the request for other jobs' listings.
#include <QtTest>

#include "base/fileworkqueue.h"
#include "downloadlistupdater.h"
#include "linktestsupport.h"

#include <QDirIterator>
#include <QJsonArray>

namespace {

// Names both the job and the last part of its local folder, and listing() expects the job's
// downloadPath to be this name followed by a slash.
const QString kJob = QStringLiteral("shot.max");

// Gives an empty object when the fixture can't be opened or doesn't hold a JSON object. listing()
// checks for that before it runs the builder; Builder::run() would take it as a listing without
// files or folders.
QJsonObject fixtureListing(const QString &name)
{
    QFile file(TestAppFolder::dataPath(QStringLiteral("downloadlist/") + name));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// One "path:size:offset" line per record, in list order, so a comparison also fixes the order in
// which files are queued. The arg() calls are chained, so fixture names must not contain a percent
// sign followed by a digit.
QStringList describe(const std::list<DownloadFile> &list)
{
    QStringList lines;
    for (const DownloadFile &file : list)
        lines << QStringLiteral("%1:%2:%3").arg(file.serverFile).arg(file.fileSize).arg(file.resumeOffset);
    return lines;
}

// Every file and folder below `root`, relative, sorted.
QStringList tree(const QString &root)
{
    QStringList entries;
    // Hidden entries are included so that a stray dot file shows up too. The iterator promises no
    // order, which is why the result is sorted before it is compared.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

// One job and one updater on a fixture folder, with spies on the updater's signals. Member order
// matters: the updater takes the address of `f`, and the spies attach to the updater, so each must
// be declared after what it uses.
struct Builder
{
    Builder()
        : updater(&f.settings)
        , downloadJobs(&updater, &DownloadListUpdater::downloadJobSignal)
        , finished(&updater, &DownloadListUpdater::jobDownloadFinishedSignal)
        , otherListings(&updater, &DownloadListUpdater::generateDownloadFileListSignal)
        , questions(&updater, &DownloadListUpdater::confirmOverwriteSignal)
    {
        // The starting state is a known, uploaded, fully rendered job whose folder exists. With it
        // an empty listing ends in "finished"; outcome() changes these flags to reach the other
        // results.
        job = f.addJob(kJob, QStringLiteral("job-1"));
        job->isUnknown = false;
        job->isRenderComplete = true;
        job->isUploaded = true;
        job->localDownloadDir = f.folder.filePath(QStringLiteral("out/") + kJob);
        QDir().mkpath(job->localDownloadDir);
    }

    // Calls the slot directly, without an event loop. The tests read the job and the spies right
    // after it, so the slot has to finish its work before it returns. A missing key gives an empty
    // array.
    void run(const QJsonObject &data)
    {
        updater.fileListUpdateSlot(data.value(QStringLiteral("files")).toArray(),
                                   data.value(QStringLiteral("folders")).toArray(), job);
    }
    // Joined at the time of the call, so the result follows later changes to localDownloadDir.
    QString local(const QString &path) const { return job->localDownloadDir + QLatin1Char('/') + path; }

    LinkSettings f;
    DownloadListUpdater updater;
    PeskProject *job = nullptr;
    QSignalSpy downloadJobs;
    QSignalSpy finished;
    QSignalSpy otherListings;
    QSignalSpy questions;
};

// Creates the parent folders and fills the file with `size` bytes; size 0 leaves an existing,
// empty file. Opening with WriteOnly truncates older content. The file is closed on return, so the
// builder sees its full size.
bool writeLocal(const QString &path, int size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

} // namespace

// Each test function creates its own Builder, once per data row where there are rows, so jobs,
// settings and spies don't carry over. FileWorkQueue::instance() is the exception, being shared by
// the process.
class TestDownloadList : public QObject
{
    Q_OBJECT
private slots:
    // QSignalSpy stores signal arguments through Qt's meta-type system, so the pointer type is
    // registered before the first Builder creates its spies.
    void initTestCase() { qRegisterMetaType<PeskProject *>("PeskProject*"); }
    void listing_data();
    void listing();
    void hostileNamesStayInside();
    void outcome_data();
    void outcome();
    void missingFolderChoosesADefault();
    void folderStillQueuedIsUsed();
    void otherJobsAreListedNext();
    void questionsReachOnlyThisJob();
};

void TestDownloadList::listing_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("local");   // "path:size"
    QTest::addColumn<QStringList>("setup");   // overwriteAll, skipAll, yes=<path>, no=<path>, waiting=<path>
    QTest::addColumn<QStringList>("records"); // "path:size:offset"
    // Paths that need an overwrite answer, the pending one first and then the queued ones.
    QTest::addColumn<QStringList>("asked");
    // Bytes of the listing, then bytes already here. In the first row 10 + 20 + 30 + 0 gives 60,
    // and the complete b.exr gives 20.
    QTest::addColumn<QString>("totals");      // total/already

    const QStringList none;
    QTest::newRow("new files, a placeholder, a listed 0-byte file, a complete one")
        << "fresh.json" << QStringList{"b.exr:20"} << none
        << QStringList{"a.exr:10:0", "sub/c.exr:30:0", "zero.exr:0:0"} << none << "60/20";
    QTest::newRow("a local file of 0 bytes counts as missing")
        << "fresh.json" << QStringList{"a.exr:0", "a.exr.dlstarted:0", "b.exr:20"} << none
        << QStringList{"a.exr:10:0", "sub/c.exr:30:0", "zero.exr:0:0"} << none << "60/20";
    QTest::newRow("all present") << "complete.json" << QStringList{"a.exr:10", "sub/b.exr:20"} << none << none
                                 << none << "30/30";
    // started.exr has 40 of 100 bytes and a marker, so it resumes at 40 and those 40 count as
    // already here. other.exr and second.exr lack the marker: they are asked about, get no record
    // yet, and their local bytes are not counted. The total still covers all four: 100 + 100 + 100
    // + 50 = 350.
    QTest::newRow("partial with marker resumes, without one asks")
        << "partial.json"
        << QStringList{"started.exr:40", "started.exr.dlstarted:0", "other.exr:40", "emptymarked.exr:0",
                       "emptymarked.exr.dlstarted:0", "second.exr:20"}
        << none << QStringList{"started.exr:100:40", "emptymarked.exr:100:0"}
        << QStringList{"other.exr", "second.exr"} << "350/40";
    // A yes gives a record that starts at the local size, 40, yet adds nothing to the bytes
    // already here. A no gives neither record nor question, but the file's 50 bytes stay in the
    // total.
    QTest::newRow("overwrite one, skip one")
        << "partial.json" << QStringList{"other.exr:40", "second.exr:20"}
        << QStringList{"yes=other.exr", "no=second.exr"}
        << QStringList{"started.exr:100:0", "other.exr:100:40", "emptymarked.exr:100:0"} << none << "350/0";
    QTest::newRow("overwrite all") << "partial.json" << QStringList{"other.exr:40", "second.exr:20"}
                                   << QStringList{"overwriteAll"}
                                   << QStringList{"started.exr:100:0", "other.exr:100:40", "emptymarked.exr:100:0",
                                                  "second.exr:50:20"}
                                   << none << "350/0";
    // Only files that exist locally are skipped; the two missing ones still get records.
    QTest::newRow("skip all") << "partial.json" << QStringList{"other.exr:40", "second.exr:20"}
                              << QStringList{"skipAll"} << QStringList{"started.exr:100:0", "emptymarked.exr:100:0"}
                              << none << "350/0";
    QTest::newRow("a duplicate once, a waiting record not twice")
        << "duplicate.json" << none << QStringList{"waiting=waiting.exr"}
        << QStringList{"waiting.exr:40:0", "a.exr:10:0"} << none << "50/0";
    // The waiting record keeps its own spelling and its size of 40. The total of 30 is smaller
    // than that, so it can't be a sum over the records: it has to come from the listing.
    QTest::newRow("names in other spellings: one record per local file, a complete one not fetched")
        << "noncanonical.json" << QStringList{"sub/a.exr:20"} << QStringList{"waiting=./b.exr"}
        << QStringList{"./b.exr:40:0"} << none << "30/20";
}

void TestDownloadList::listing()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, local);
    QFETCH(QStringList, setup);
    QFETCH(QStringList, records);
    QFETCH(QStringList, asked);
    QFETCH(QString, totals);

    Builder b;
    for (const QString &entry : local) {
        // The last colon separates the size, so a path may contain colons itself.
        const int colon = entry.lastIndexOf(QLatin1Char(':'));
        QVERIFY(writeLocal(b.local(entry.left(colon)), entry.mid(colon + 1).toInt()));
    }
    for (const QString &item : setup) {
        if (item == QLatin1String("overwriteAll"))
            b.job->overwriteAll = true;
        else if (item == QLatin1String("skipAll"))
            b.job->skipAll = true;
        else if (item.startsWith(QLatin1String("yes=")))
            b.job->overwriteyeslist.insert(item.mid(4));
        else if (item.startsWith(QLatin1String("no=")))
            b.job->overwriteNoList.insert(item.mid(3));
        else if (item.startsWith(QLatin1String("waiting="))) {
            DownloadFile waiting;
            waiting.serverFile = item.mid(8);
            // Every "waiting=" entry gets this size, which is why such records appear with 40 in
            // the expected lists.
            waiting.fileSize = 40;
            b.job->downloadList.push_back(waiting);
        }
    }
    const QJsonObject data = fixtureListing(fixture);
    QVERIFY(!data.isEmpty());
    b.run(data);

    QCOMPARE(describe(b.job->downloadList), records);
    // One signal is expected per file asked about, even though only one question is pending at a
    // time.
    QCOMPARE(b.questions.count(), asked.size());
    QStringList queued = b.job->overwriteQuestionList;
    // The pending file is held apart from the queue, so it goes in front to restore the order of
    // asking.
    if (!b.job->pendingOverwriteFile.isEmpty())
        queued.prepend(b.job->pendingOverwriteFile);
    QCOMPARE(queued, asked);
    QCOMPARE(QStringLiteral("%1/%2").arg(b.job->downloadBytesTotal).arg(b.job->downloadedBytes), totals);
    // Every listed folder exists afterwards, empty ones too.
    for (const QJsonValue &folder : data.value(QStringLiteral("folders")).toArray())
        QVERIFY(QFileInfo(b.local(folder.toObject().value(QStringLiteral("file")).toString())).isDir());
    QCOMPARE(b.job->downloadPath, kJob + QLatin1Char('/'));
    QVERIFY(!b.job->outputListRequested);
}

void TestDownloadList::hostileNamesStayInside()
{
    Builder b;
    // The parent of the job's folder, so anything created beside that folder is noticed as well.
    const QString outside = b.f.folder.filePath(QStringLiteral("out"));
    b.run(fixtureListing(QStringLiteral("hostile.json")));
    // An absolute name keeps its spelling in the record, but its folder is made below the job's
    // own, as the tree shows. The entries with unusable sizes stay in the list with size 0.
    QCOMPARE(describe(b.job->downloadList),
             (QStringList{"/abs/inside.exr:5:0", "ok.exr:5:0", "negative.exr:0:0", "huge.exr:0:0", "text.exr:0:0"}));
    // Only the job's own folder and what lies inside it.
    QCOMPARE(tree(outside), (QStringList{kJob, kJob + "/abs", kJob + "/ok", kJob + "/ok/deep"}));
    // Looks one level higher, where a name that climbs out of "out" would land.
    QCOMPARE(QDir(b.f.folder.path()).entryList(QStringList{"outside", "up", "escape*", "windows*"}), QStringList());
    QVERIFY(b.f.folder.readFile(PeskSettings::mainLogName()).contains("file left out, it leaves the download folder: ../escape.exr"));
}

void TestDownloadList::outcome_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("setup");
    // Names the expected end state; outcome() translates it into signal counts and job flags.
    QTest::addColumn<QString>("outcome"); // start, finished, wait, outOfPoints, testPause, held
    QTest::addColumn<int>("runningJobDownloads");

    QTest::newRow("records: a pass starts") << "fresh.json" << QStringList{} << "start" << 1;
    QTest::newRow("nothing left: the end is reported") << "empty.json" << QStringList{} << "finished" << 1;
    QTest::newRow("nothing yet while rendering: asked again later")
        << "empty.json" << QStringList{"rendering"} << "wait" << 0;
    QTest::newRow("nothing yet while paused") << "empty.json" << QStringList{"paused"} << "wait" << 0;
    QTest::newRow("nothing while unknown") << "empty.json" << QStringList{"unknown"} << "wait" << 0;
    // The pass is counted before the listing arrives, and the counter must still be 1 afterwards,
    // not 2.
    QTest::newRow("a counted pass is not counted twice")
        << "fresh.json" << QStringList{"counted"} << "start" << 1;
    QTest::newRow("downloaded: records wait, no pass") << "fresh.json" << QStringList{"downloaded"} << "held" << 0;
    QTest::newRow("tests running: paused for them") << "fresh.json" << QStringList{"tests"} << "testPause" << 0;
    // This row and the next three fix the credit rule: an account in credit is enough, and without
    // it only a team job that is itself paid may start.
    QTest::newRow("account out of points, own job") << "fresh.json" << QStringList{"accountUnpaid"} << "outOfPoints" << 0;
    QTest::newRow("account out of points, team in credit")
        << "fresh.json" << QStringList{"accountUnpaid", "team"} << "start" << 1;
    QTest::newRow("account and team out of points")
        << "fresh.json" << QStringList{"accountUnpaid", "team", "jobUnpaid"} << "outOfPoints" << 0;
    QTest::newRow("account in credit, team not: starts")
        << "fresh.json" << QStringList{"team", "jobUnpaid"} << "start" << 1;
}

void TestDownloadList::outcome()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, setup);
    QFETCH(QString, outcome);
    QFETCH(int, runningJobDownloads);

    Builder b;
    PeskProject *job = b.job;
    // Rendering, paused and unknown all mean that more output may come, so none of them may be
    // combined with a complete render.
    job->isRenderComplete = !setup.contains("rendering") && !setup.contains("paused") && !setup.contains("unknown");
    job->isRendering = setup.contains("rendering");
    job->isPaused = setup.contains("paused");
    job->isUnknown = setup.contains("unknown");
    job->isDownloaded = setup.contains("downloaded");
    // 0 marks the account's own job; 42 is just some nonzero team id.
    job->teamid = setup.contains("team") ? 42 : 0;
    job->isPaid = !setup.contains("jobUnpaid");
    b.f.settings.isPaid = !setup.contains("accountUnpaid");
    b.f.settings.transferTestRunning = setup.contains("tests");
    if (setup.contains("counted"))
        job->countDownloadPass();
    // Cleared first, so that a true value afterwards can only have been set by the run.
    job->checkForFilesToDownload = false;

    b.run(fixtureListing(fixture));

    QCOMPARE(b.f.settings.runningJobDownloads, runningJobDownloads);
    // A pause for the tests still emits the download signal, although isDownloading stays false.
    // The conditional operator binds more loosely than ||, so the 1 applies to both outcomes.
    QCOMPARE(b.downloadJobs.count(), outcome == "start" || outcome == "testPause" ? 1 : 0);
    QCOMPARE(b.finished.count(), outcome == "finished" ? 1 : 0);
    if (outcome == "finished")
        QCOMPARE(b.finished.first().at(1).toInt(), 0);
    QCOMPARE(job->isDownloading, outcome == "start");
    QCOMPARE(job->progressPercent, outcome == "start" || outcome == "testPause" || outcome == "outOfPoints" ? 100.0 : 0.0);
    QCOMPARE(job->isOutOfRenderPoints, outcome == "outOfPoints");
    QCOMPARE(job->downloadPausedForTest, outcome == "testPause");
    QCOMPARE(job->isDownloadPaused, outcome == "testPause" || outcome == "outOfPoints");
    // Every outcome except a started or finished download must leave the job marked to be checked
    // again.
    QCOMPARE(job->checkForFilesToDownload, outcome != "start" && outcome != "finished");
    QCOMPARE(job->downloadPassCounted, runningJobDownloads == 1);
}

void TestDownloadList::missingFolderChoosesADefault()
{
    Builder b;
    // This folder is never created, so the builder has to fall back to the default base. It then
    // drops the listing: no records, no signals and no "sub" folder.
    b.job->localDownloadDirCustom = b.f.folder.filePath(QStringLiteral("gone"));
    b.run(fixtureListing(QStringLiteral("fresh.json")));
    QVERIFY(b.job->downloadList.empty());
    // Both paths are cleaned so that a trailing or doubled slash makes no difference.
    QCOMPARE(QDir::cleanPath(b.job->localDownloadDirCustom), QDir::cleanPath(b.job->defaultDownloadBase()));
    QCOMPARE(b.downloadJobs.count() + b.finished.count(), 0);
    QCOMPARE(b.f.settings.runningJobDownloads, 0);
    QVERIFY(!QFileInfo::exists(b.local(QStringLiteral("sub"))));
}

// The job's folder is still being made behind a busy queue when its listing comes: the
// listing fills it, no other folder is chosen.
void TestDownloadList::folderStillQueuedIsUsed()
{
    Builder b;
    const QString folder = b.f.folder.filePath(QStringLiteral("queued/") + kJob);
    // With the direct folder cleared, the job depends on the custom one, which doesn't exist yet.
    b.job->localDownloadDir.clear();
    b.job->localDownloadDirCustom = folder;
    {
        FileWorkQueue::Deferral pass;
        // These 2000 writes are queued ahead of the folder request to keep it waiting. They
        // alternate between two files, so neighbouring entries never name the same one.
        for (int i = 0; i < 2000; ++i)
            FileWorkQueue::instance().append(b.f.folder.filePath(i % 2 ? "a.txt" : "b.txt"), "x", 1 << 20, nullptr);
        FileWorkQueue::instance().makeFolder(folder, nullptr);
    }
    b.run(fixtureListing(QStringLiteral("fresh.json")));
    // A folder judged missing would have been replaced by the default, as in
    // missingFolderChoosesADefault().
    QCOMPARE(b.job->localDownloadDirCustom, folder);
    // Nothing is local in the new folder, so b.exr gets a record here too.
    QCOMPARE(describe(b.job->downloadList), (QStringList{"a.exr:10:0", "b.exr:20:0", "sub/c.exr:30:0", "zero.exr:0:0"}));
    QVERIFY(QFileInfo(folder + QStringLiteral("/sub")).isDir());
}

void TestDownloadList::otherJobsAreListedNext()
{
    Builder b;
    PeskProject *waiting = b.f.addJob(QStringLiteral("waiting.max"));
    waiting->checkForFilesToDownload = true;
    // Not uploaded, so this job must be passed over although it was added first and wants a check.
    waiting->isUploaded = false;
    PeskProject *ready = b.f.addJob(QStringLiteral("ready.max"));
    ready->checkForFilesToDownload = true;
    ready->isUploaded = true;
    PeskProject *alsoReady = b.f.addJob(QStringLiteral("alsoready.max"));
    alsoReady->checkForFilesToDownload = true;
    alsoReady->isUploaded = true;
    b.run(fixtureListing(QStringLiteral("fresh.json")));
    // Two jobs qualify, but one listing asks for just one of them: ready.max, the first added.
    QCOMPARE(b.otherListings.count(), 1);
    QVERIFY(b.f.folder.readFile(PeskSettings::mainLogName()).contains(": ++ more jobs to check ++: ready.max"));
}

void TestDownloadList::questionsReachOnlyThisJob()
{
    Builder b;
    PeskProject *other = b.f.addJob(QStringLiteral("other.max"));
    // 40 of the listed 100 bytes without a marker, which makes the builder ask.
    QVERIFY(writeLocal(b.local(QStringLiteral("other.exr")), 40));
    b.run(fixtureListing(QStringLiteral("partial.json")));
    QCOMPARE(b.job->pendingOverwriteFile, QStringLiteral("other.exr"));
    QVERIFY(other->pendingOverwriteFile.isEmpty());
    QVERIFY(other->overwriteQuestionList.isEmpty());
    QVERIFY(!other->overwriteQuestionBusy);
    // After the listing the signal is directed at no job.
    b.job->overwriteQuestionList << QStringLiteral("later.exr");
    // With the busy flag cleared, it can't be the reason why the queue below stays unchanged.
    b.job->overwriteQuestionBusy = false;
    emit b.updater.confirmOverwriteSignal(false, false, true);
    QCOMPARE(b.job->overwriteQuestionList, QStringList{"later.exr"});
}

// The test class is declared in a .cpp file, so its moc output has to be included here for its
// meta-object to be built.
QTEST_MAIN(TestDownloadList)
#include "tst_downloadlist.moc"
