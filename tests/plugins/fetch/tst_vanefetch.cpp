// The download scheduler with workers that move no byte: job choice, limits,
// transports, paths and resume, the end of files and jobs, aborted files, deleted jobs,
// slots and their states, exit and the download log.
#include <QtTest>

#include "downloaderobject.h"
#include "fetchtestsupport.h"
#include "vanefetch.h"

#include <QSignalSpy>

namespace {

struct Scheduler
{
    Scheduler()
        : downloads(std::make_shared<FakeDownloads>())
        , fetch(fakeWorkers(downloads))
    {
        // The scheduler works on the fixture's settings by pointer, so a test may change them
        // after construction and the next pass sees the new values.
        fetch.setPeskSettings(&f.settings);
    }
    ~Scheduler()
    {
        // Held transfers must end before the slots join their threads.
        downloads->setHold(false);
    }

    // The order of the members matters: fetch is built from downloads, so it must come after it,
    // and it is destroyed first, while the settings it points to still exist.
    FetchSettings f;
    std::shared_ptr<FakeDownloads> downloads;
    VaneFetch fetch;
};

// Builds a job's file list as pairs of server name and listed size. An empty name list gives a job
// without files.
QList<QPair<QString, qint64>> files(const QStringList &names, qint64 size = 10)
{
    QList<QPair<QString, qint64>> list;
    for (const QString &name : names)
        list << qMakePair(name, size);
    return list;
}

// Creates missing parent folders first. A size of 0 gives an empty file and still returns true,
// which the resume test uses for its marker.
bool writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(int(size), 'x')) == size;
}

} // namespace

// QtTest runs a test with a matching _data function once for each row. The tests that use the
// scheduler build their own, so no jobs, slots or counters carry over from one row to the next.
class TestVaneFetch : public QObject
{
    Q_OBJECT
private slots:
    // The end signal carries a job pointer. The type is registered under its name before the first
    // test so that QSignalSpy can record it and jobDeletedMidFile can read it back.
    void initTestCase() { qRegisterMetaType<PeskProject *>("PeskProject*"); }
    void jobChoice_data();
    void jobChoice();
    void concurrency_data();
    void concurrency();
    void transports_data();
    void transports();
    void paths_data();
    void paths();
    void resume_data();
    void resume();
    void refusedPathFailsWithoutTransfer();
    void jobEnd_data();
    void jobEnd();
    void causeOfAFailureIsLoggedAndKept();
    void stillRenderingStaysOpen();
    void pauseAbortsAndKeepsTheFile();
    void jobDeletedMidFile();
    void pausedBeforeItsFileStarts();
    void nothingEligible();
    void adminMode();
    void outOfRenderPoints_data();
    void outOfRenderPoints();
    void syncOffPausesAll();
    void slotsReusedPerTransport();
    void transferStateOfResumedFile();
    void exitDisconnectsEverySlot();
    void downloadLog();
};

// Jobs as "name:priority[:flags]", flags from p (download paused), d (downloaded),
// x (deleted), l (deleted locally), u (the update job), e (empty list).
void TestVaneFetch::jobChoice_data()
{
    QTest::addColumn<QStringList>("jobs");
    QTest::addColumn<bool>("updateRunning");
    // The name of the job whose file must start first; empty means that no transfer may start.
    QTest::addColumn<QString>("first");

    QTest::newRow("equal priorities: the first listed") << QStringList{"a:0", "b:0"} << false << "a";
    QTest::newRow("raised priority first") << QStringList{"a:0", "b:0", "c:100"} << false << "c";
    QTest::newRow("the update job before all") << QStringList{"a:100", "upd:99999:u", "b:0"} << false << "upd";
    QTest::newRow("priority -1 is never chosen") << QStringList{"a:-1"} << false << "";
    // The jobs to be skipped have priority 100 and stand before b with priority 0, so one that was
    // not skipped would win and fail the row.
    QTest::newRow("paused, downloaded, deleted, empty skipped")
        << QStringList{"p:100:p", "d:100:d", "x:100:x", "l:100:l", "e:100:e", "b:0"} << false << "b";
    // Here the update job has the lower priority and stands second, so neither priority nor
    // position can explain its choice; its flag must.
    QTest::newRow("update running: only the update job")
        << QStringList{"a:100", "upd:0:u"} << true << "upd";
    QTest::newRow("update running without the update job: none") << QStringList{"a:100"} << true << "";
}

void TestVaneFetch::jobChoice()
{
    QFETCH(QStringList, jobs);
    QFETCH(bool, updateRunning);
    QFETCH(QString, first);

    Scheduler s;
    // With one download at a time and the transfer held, exactly one file can start, and that file
    // reveals the chosen job.
    s.f.settings.maxRunningDownloads = 1;
    s.f.settings.updateDownloadRunning = updateRunning;
    s.f.settings.serverAutoupdateHost = QStringLiteral("updates.localhost");
    s.downloads->setHold(true);
    for (const QString &spec : jobs) {
        const QStringList parts = spec.split(QLatin1Char(':'));
        // value(2) gives an empty string for a spec without flags, such as "a:0", where an index
        // would run past the end of the list.
        const QString flags = parts.value(2);
        PeskProject *job = s.f.addRenderedJob(parts[0], flags.contains('e') ? files({}) : files({"f.exr"}));
        job->downloadPriority = parts[1].toInt();
        job->isDownloadPaused = flags.contains('p');
        job->isDownloaded = flags.contains('d');
        job->isDeleted = flags.contains('x');
        job->isDeletedLocal = flags.contains('l');
        job->isUpdateDownloadJob = flags.contains('u');
    }
    s.fetch.downloadJob();
    if (first.isEmpty()) {
        // A transfer that must not start gives nothing to wait for, so the event loop gets 50 ms
        // in which a wrong start would show up.
        QTest::qWait(50);
        QCOMPARE(s.downloads->startCount(), 0);
        QCOMPARE(s.fetch.runningDownloadCount(), 0);
        return;
    }
    QTRY_COMPARE(s.downloads->startCount(), 1);
    // An ordinary file has a relative remote path and an update file a full URL. Both contain
    // "/<job>/f.exr", so this part is compared instead of the whole path.
    QVERIFY2(s.downloads->startedRemotePaths().first().contains(QStringLiteral("/") + first + QStringLiteral("/f.exr")),
             qPrintable(s.downloads->startedRemotePaths().first()));
}

void TestVaneFetch::concurrency_data()
{
    QTest::addColumn<int>("maxDownloads");
    QTest::addColumn<bool>("bandwidthLimit");
    QTest::addColumn<bool>("expedat");
    QTest::addColumn<int>("expected");

    QTest::newRow("four at a time by default") << 4 << false << false << 4;
    QTest::newRow("the setting's maximum") << 2 << false << false << 2;
    // The bandwidth limit overrides the setting: the maximum is still 4 here, yet one transfer
    // runs.
    QTest::newRow("one while the bandwidth limit is on") << 4 << true << false << 1;
    QTest::newRow("one over ExpeDat") << 4 << false << true << 1;
}

void TestVaneFetch::concurrency()
{
    QFETCH(int, maxDownloads);
    QFETCH(bool, bandwidthLimit);
    QFETCH(bool, expedat);
    QFETCH(int, expected);

    Scheduler s;
    s.f.settings.maxRunningDownloads = maxDownloads;
    s.f.settings.bandwidthLimitDownload = bandwidthLimit;
    // SFTP takes precedence over ExpeDat, so it has to be off for the ExpeDat row to reach its
    // transport.
    s.f.settings.useSftpDown = false;
    s.f.settings.useExpedatDown = expedat;
    // Six files are more than the highest limit of 4, so the limit and not the length of the list
    // stops further starts.
    PeskProject *job = s.f.addRenderedJob(QStringLiteral("a"), files({"1", "2", "3", "4", "5", "6"}));
    QSignalSpy ended(&s.fetch, &VaneFetch::jobDownloadFinishedSignal);
    s.downloads->setHold(true);
    s.fetch.downloadJob();
    QTRY_COMPARE(s.downloads->runningCount(), expected);
    // Reaching the expected number is not enough. The extra wait shows that no further transfer
    // starts beyond it.
    QTest::qWait(50);
    QCOMPARE(s.downloads->runningCount(), expected);
    QCOMPARE(s.fetch.runningDownloadCount(), expected);
    QCOMPARE(job->runningDownloadsOfJob, expected);
    // A file leaves the list when it starts, not when it arrives: with 4 running, 2 of the 6
    // remain, and with 1 running, 5 remain.
    QCOMPARE(int(job->downloadList.size()), 6 - expected);

    s.downloads->setHold(false);
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(s.downloads->startCount(), 6);
    // The peak covers the whole run, so it also catches a limit exceeded while finished transfers
    // were being replaced by waiting files.
    QCOMPARE(s.downloads->mostRunning, expected);
    QCOMPARE(s.fetch.runningDownloadCount(), 0);
    QCOMPARE(job->runningDownloadsOfJob, 0);
    QVERIFY(job->isDownloaded);
}

void TestVaneFetch::transports_data()
{
    QTest::addColumn<bool>("sftp");
    QTest::addColumn<bool>("https");
    QTest::addColumn<bool>("expedat");
    QTest::addColumn<bool>("updateJob");
    // The rows show the numbers: 0 is FTP, 1 HTTPS, 2 SFTP and 3 ExpeDat. The settings are tried
    // in the order SFTP, HTTPS, ExpeDat, with FTP left when none is on.
    QTest::addColumn<int>("type");

    QTest::newRow("SFTP before HTTPS") << true << true << false << false << 2;
    QTest::newRow("HTTPS before ExpeDat") << false << true << true << false << 1;
    QTest::newRow("ExpeDat") << false << false << true << false << 3;
    QTest::newRow("FTP when none is set") << false << false << false << false << 0;
    // HTTPS is off and SFTP on in this row, so type 1 can come only from the job being the update
    // job.
    QTest::newRow("update files always over HTTPS") << true << false << false << true << 1;
}

void TestVaneFetch::transports()
{
    QFETCH(bool, sftp);
    QFETCH(bool, https);
    QFETCH(bool, expedat);
    QFETCH(bool, updateJob);
    QFETCH(int, type);

    Scheduler s;
    s.f.settings.useSftpDown = sftp;
    s.f.settings.useHttpsDown = https;
    s.f.settings.useExpedatDown = expedat;
    s.f.settings.serverAutoupdateHost = QStringLiteral("updates.localhost");
    PeskProject *job = s.f.addRenderedJob(QStringLiteral("a"), files({"f.zip"}));
    job->isUpdateDownloadJob = updateJob;
    QSignalSpy ended(&s.fetch, &VaneFetch::jobDownloadFinishedSignal);
    s.fetch.downloadJob();
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(s.downloads->startCount(), 1);
    QCOMPARE(s.downloads->starts.first().transportType, type);
    // Only the update job's files are unpacked; a job's output stays as it came.
    QCOMPARE(s.downloads->starts.first().isUpdate, updateJob);
    // One file needs one slot, and the slot's type must agree with the transport its worker was
    // given.
    QCOMPARE(s.fetch.downloaders().size(), 1);
    QCOMPARE(s.fetch.downloaders().first()->downloaderType, type);
}

void TestVaneFetch::paths_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("downloadPath");
    QTest::addColumn<QString>("serverFile");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("local"); // below the download folder

    // The subfolder "a/" of the server name is kept on both sides: it follows the job folder in
    // the remote path and the download folder in the local one.
    QTest::newRow("job folder with its slash") << "" << "shot/" << "a/f 1.exr" << "output/shot/a/f 1.exr" << "a/f 1.exr";
    QTest::newRow("job folder without a slash") << "" << "shot" << "f.exr" << "output/shot/f.exr" << "f.exr";
    // The name is passed on literally: "%20" is not decoded to a blank and "#" does not cut it
    // off.
    QTest::newRow("names keep #, % and blanks") << "" << "shot/" << "r#1 %20.exr" << "output/shot/r#1 %20.exr"
                                               << "r#1 %20.exr";
    // A download test job ignores its own downloadPath: "shot/" does not appear, and the file is
    // fetched from "optimizer/" instead.
    QTest::newRow("download test job") << "test" << "shot/" << "test250.dat" << "optimizer/test250.dat"
                                       << "test250.dat";
    // The URL is built from the host setting with its port, a fixed folder, the job's downloadPath
    // "plugins" and the server name. The local name ends before the "?", so "max.zip?v=12" is
    // stored as "max.zip".
    QTest::newRow("update archive: version query only in the request")
        << "update" << "plugins" << "max.zip?v=12"
        << "https://updates.localhost:8443/quilmpeskupdate/output/plugins/max.zip?v=12" << "max.zip";
    QTest::newRow("custom folder wins") << "custom" << "shot/" << "f.exr" << "output/shot/f.exr" << "f.exr";
}

void TestVaneFetch::paths()
{
    QFETCH(QString, kind);
    QFETCH(QString, downloadPath);
    QFETCH(QString, serverFile);
    QFETCH(QString, remote);
    QFETCH(QString, local);

    Scheduler s;
    s.f.settings.serverAutoupdateHost = QStringLiteral("updates.localhost:8443");
    PeskProject *job = s.f.addRenderedJob(QStringLiteral("shot"), files({serverFile}));
    job->downloadPath = downloadPath;
    job->isDownloadTest = kind == QLatin1String("test");
    job->isUpdateDownloadJob = kind == QLatin1String("update");
    QString folder = job->localDownloadDir;
    // The job keeps its ordinary localDownloadDir here as well, so the local path shows which of
    // the two folders was used.
    if (kind == QLatin1String("custom")) {
        folder = s.f.folder.filePath(QStringLiteral("chosen"));
        job->localDownloadDirCustom = folder;
    }
    QSignalSpy ended(&s.fetch, &VaneFetch::jobDownloadFinishedSignal);
    s.fetch.downloadJob();
    QTRY_COMPARE(ended.count(), 1);
    // The second argument of the end signal is the result code; 0 stands for success.
    QCOMPARE(ended.first().at(1).toInt(), 0);
    QCOMPARE(s.downloads->startCount(), 1);
    QCOMPARE(s.downloads->starts.first().remotePath, remote);
    QCOMPARE(s.downloads->starts.first().localPath, QDir::cleanPath(folder + QLatin1Char('/') + local));
    // For "a/f 1.exr" this also proves that the subfolder was created below the download folder.
    QVERIFY(QFileInfo::exists(folder + QLatin1Char('/') + local));
}

// The listed size is 1000 in all rows. A file is resumed when its marker exists, its local size
// lies above 0 and below the listed size, and the job is no upload or download test. So 400 bytes
// with a marker continue at offset 400, while 0, 1000 and 1500 bytes start again at 0.
void TestVaneFetch::resume_data()
{
    QTest::addColumn<qint64>("localSize"); // -1: no local file
    QTest::addColumn<bool>("marker");
    QTest::addColumn<QString>("testJob"); // "upload", "download" or none
    QTest::addColumn<bool>("resumed");

    QTest::newRow("no local file") << qint64(-1) << true << "" << false;
    QTest::newRow("empty file with marker: from the start") << qint64(0) << true << "" << false;
    QTest::newRow("partial with marker: resumed") << qint64(400) << true << "" << true;
    QTest::newRow("partial without marker: from the start") << qint64(400) << false << "" << false;
    QTest::newRow("as large as listed, marker: from the start") << qint64(1000) << true << "" << false;
    QTest::newRow("larger than listed, marker: from the start") << qint64(1500) << true << "" << false;
    QTest::newRow("upload test job never resumes") << qint64(400) << true << "upload" << false;
    // A test cut by its time budget leaves its marker; the next method measures the whole file.
    QTest::newRow("download test job never resumes") << qint64(400) << true << "download" << false;
}

void TestVaneFetch::resume()
{
    QFETCH(qint64, localSize);
    QFETCH(bool, marker);
    QFETCH(QString, testJob);
    QFETCH(bool, resumed);

    Scheduler s;
    PeskProject *job = s.f.addRenderedJob(QStringLiteral("a"), files({"f.exr"}, 1000));
    job->isUploadTest = testJob == QLatin1String("upload");
    job->isDownloadTest = testJob == QLatin1String("download");
    const QString path = job->localDownloadDir + QStringLiteral("/f.exr");
    // A size of -1 leaves the file out altogether, which differs from 0, where an empty file
    // exists.
    if (localSize >= 0)
        QVERIFY(writeFile(path, localSize));
    // The marker is an empty file beside the target, here "f.exr.dlstarted". It tells a partial
    // download from a smaller file of other origin.
    if (marker)
        QVERIFY(writeFile(path + QStringLiteral(".dlstarted"), 0));
    QSignalSpy ended(&s.fetch, &VaneFetch::jobDownloadFinishedSignal);
    s.fetch.downloadJob();
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(s.downloads->startCount(), 1);
    QCOMPARE(s.downloads->starts.first().resume, resumed);
    QCOMPARE(s.downloads->starts.first().resumeOffset, resumed ? localSize : qint64(0));
    // A successful end removes the marker, whether the file was resumed or not. After an abort it
    // stays, as pauseAbortsAndKeepsTheFile checks.
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".dlstarted")));
}

// A server name that leads out of the job's folder is refused before a worker sees it. It counts
// as a failed file, but the remaining files still arrive and the job still ends with its signal.
void TestVaneFetch::refusedPathFailsWithoutTransfer()
{
    Scheduler s;
    PeskProject *job = s.f.addRenderedJob(QStringLiteral("a"), files({"../outside.exr", "ok.exr"}));
    job->isUpdateDownloadJob = false;
    QSignalSpy ended(&s.fetch, &VaneFetch::jobDownloadFinishedSignal);
    s.fetch.downloadJob();
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(s.downloads->startedRemotePaths(), QStringList{"output/a/ok.exr"});
    QCOMPARE(job->failedDownloads, QList<QString>{"../outside.exr"});
    QVERIFY(job->hasDownloadError);
    QVERIFY(!QFileInfo::exists(s.f.folder.filePath(QStringLiteral("downloads/outside.exr"))));
    // The refused file must not keep a place in either running counter, or the counters would stay
    // above zero after the job has ended.
    QCOMPARE(s.fetch.runningDownloadCount(), 0);
    QCOMPARE(job->runningDownloadsOfJob, 0);
}

// The signal carries the code of the last file to end, not a verdict on the job. With codes 2 and
// 0 it reports 0 although f1 failed, so a receiver has to look at the job's error fields to learn
// of earlier failures.
void TestVaneFetch::jobEnd_data()
{
    QTest::addColumn<QList<int>>("codes"); // of f1, f2 (the last to end)
    QTest::addColumn<int>("signalled");
    QTest::addColumn<int>("errorCount");
    QTest::addColumn<bool>("downloaded");
    QTest::addColumn<QStringList>("failed");

    QTest::newRow("all arrive") << QList<int>{0, 0} << 0 << 0 << true << QStringList{};
    QTest::newRow("the last fails: its code, one error count")
        << QList<int>{0, 1} << 1 << 1 << false << QStringList{"f2"};
    QTest::newRow("an earlier one fails: the last file's code") << QList<int>{2, 0} << 0 << 1 << false
                                                                << QStringList{"f1"};
    QTest::newRow("simulated failure") << QList<int>{0, 9} << 9 << 1 << false << QStringList{"f2"};
}

void TestVaneFetch::jobEnd()
{
    QFETCH(QList<int>, codes);
    QFETCH(int, signalled);
    QFETCH(int, errorCount);
    QFETCH(bool, downloaded);
    QFETCH(QStringList, failed);

    Scheduler s;
    s.f.settings.maxRunningDownloads = 1; // f1 ends before f2
    s.downloads->codes.insert(QStringLiteral("f1"), codes[0]);
    s.downloads->codes.insert(QStringLiteral("f2"), codes[1]);
    PeskProject *job = s.f.addRenderedJob(QStringLiteral("a"), files({"f1", "f2"}, 7));
    QSignalSpy ended(&s.fetch, &VaneFetch::jobDownloadFinishedSignal);
    s.fetch.downloadJob();
    QTRY_COMPARE(ended.count(), 1);
    // Gives a second end signal for the same job time to arrive; the next comparison would catch
    // it.
    QTest::qWait(20);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().at(1).toInt(), signalled);
    QCOMPARE(job->downloadJobErrorCount, errorCount);
    QCOMPARE(job->isDownloaded, downloaded);
    QCOMPARE(job->hasDownloadError, !failed.isEmpty());
    QCOMPARE(QStringList(job->failedDownloads), failed);
    // A job with a failed file stays marked for another look at its files; one whose files all
    // arrived does not.
    QCOMPARE(job->checkForFilesToDownload, !downloaded);
    QCOMPARE(job->downloadedFiles.size(), 2 - failed.size());
}

// The cause a worker names (a full disk here) reaches the main log at level 0 and the
// job, which shows it with its download error.
void TestVaneFetch::causeOfAFailureIsLoggedAndKept()
{
    Scheduler s;
    s.f.settings.logLevel = 1;
    const QString cause = QStringLiteral("The disk is full: no space left on the disk for the file. "
                                         "(cannot write /dl/f1: No space left on device)");
    // Only f1 fails. f2 arrives without an error, and its success must not wipe the cause kept
    // from f1.
    s.downloads->codes.insert(QStringLiteral("f1"), fetch::DownloadFailed);
    s.downloads->errors.insert(QStringLiteral("f1"), cause);
    PeskProject *job = s.f.addRenderedJob(QStringLiteral("a"), files({"f1", "f2"}, 7));
    QSignalSpy ended(&s.fetch, &VaneFetch::jobDownloadFinishedSignal);
    s.fetch.downloadJob();
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(job->downloadErrorText, cause);
    const QString log = QString::fromUtf8(s.f.folder.readFile(QStringLiteral("logFile.log")));
    // The log line names the job and then the file before the cause, so the entry can be assigned
    // without the lines around it.
    QVERIFY2(log.contains(QStringLiteral(": a: f1: ") + cause), qPrintable(log));

    // The message is requested directly through setDownloadError(), which must add the kept cause
    // on a line of its own below the general text.
    QSignalSpy notes(job, &PeskProject::showMessageSignal);
    job->setDownloadError();
    QCOMPARE(notes.count(), 1);
    QCOMPARE(notes.first().at(1).toString(), QStringLiteral("Download of job output failed several times\n") + cause);
}

// Running out of files does not end a job that is still rendering: f1 arrives, but no end signal
// follows and the job is not marked as downloaded, since further output may come.
void TestVaneFetch::stillRenderingStaysOpen()
{
    Scheduler s;
    PeskProject *job = s.f.addRenderedJob(QStringLiteral("a"), files({"f1"}));
    job->isRenderComplete = false;
    job->isRendering = true;
    QSignalSpy ended(&s.fetch, &VaneFetch::jobDownloadFinishedSignal);
    s.fetch.downloadJob();
    QTRY_COMPARE(s.fetch.runningDownloadCount(), 0);
    QTRY_VERIFY(job->downloadedFiles.contains(QStringLiteral("f1")));
    QCOMPARE(ended.count(), 0);
    QVERIFY(job->checkForFilesToDownload);
    QVERIFY(!job->isDownloaded);
}

void TestVaneFetch::pauseAbortsAndKeepsTheFile()
{
    Scheduler s;
    s.f.settings.maxRunningDownloads = 1;
    PeskProject *job = s.f.addRenderedJob(QStringLiteral("a"), files({"f1", "f2"}));
    job->countDownloadPass(); // as the list builder does when it starts the pass
    QCOMPARE(s.f.settings.runningJobDownloads, 1);
    QSignalSpy ended(&s.fetch, &VaneFetch::jobDownloadFinishedSignal);
    s.downloads->setHold(true);
    s.fetch.downloadJob();
    QTRY_COMPARE(s.downloads->runningCount(), 1);

    // This call pauses the job although its argument is false; the argument is not the new state.
    // The transfer is still held, so it must end by being aborted and not by finishing.
    job->setDownloadPaused(false);
    QTRY_COMPARE(s.fetch.runningDownloadCount(), 0);
    QCOMPARE(ended.count(), 0);
    // The aborted file goes back in front of f2, so the next pass takes up f1 first.
    QCOMPARE(serverFiles(job->downloadList), (QStringList{"f1", "f2"}));
    // An abort by the user is not a failure: it leaves no failed file and no download error, and
    // the file does not count as downloaded either.
    QVERIFY(job->failedDownloads.isEmpty());
    QVERIFY(!job->hasDownloadError);
    QVERIFY(job->downloadedFiles.isEmpty());
    QCOMPARE(job->runningDownloadsOfJob, 0);
    // The pass counted above is given back when the job is paused, which takes the counter from 1
    // to 0.
    QCOMPARE(s.f.settings.runningJobDownloads, 0);
    // The marker has to survive the abort, because without it a later pass would fetch the partial
    // file from the start.
    QVERIFY(QFileInfo::exists(job->localDownloadDir + QStringLiteral("/f1.dlstarted")));
    QVERIFY(!s.fetch.downloaders().first()->busy);
    QCOMPARE(s.downloads->startCount(), 1); // nothing else of the paused job started

    // Resumed: the pass runs again and the files arrive.
    s.downloads->setHold(false);
    job->isDownloadPaused = false;
    s.fetch.downloadJob();
    QTRY_COMPARE(ended.count(), 1);
    // f1 appears twice, once for the aborted transfer and once for the new one, and f2 starts only
    // after it.
    QCOMPARE(s.downloads->startedRemotePaths(), (QStringList{"output/a/f1", "output/a/f1", "output/a/f2"}));
    QVERIFY(job->isDownloaded);
}

void TestVaneFetch::jobDeletedMidFile()
{
    Scheduler s;
    s.f.settings.maxRunningDownloads = 1;
    PeskProject *doomed = s.f.addRenderedJob(QStringLiteral("doomed"), files({"f1", "f2"}));
    PeskProject *other = s.f.addRenderedJob(QStringLiteral("other"), files({"g1"}));
    // The higher priority makes the doomed job the first to start, so it is the one in transfer
    // when it is deleted.
    doomed->downloadPriority = 100;
    doomed->countDownloadPass();
    QSignalSpy ended(&s.fetch, &VaneFetch::jobDownloadFinishedSignal);
    s.downloads->setHold(true);
    s.fetch.downloadJob();
    QTRY_COMPARE(s.downloads->runningCount(), 1);

    // The pointer leaves the job list before the job is deleted, so that the scheduler cannot come
    // upon a dangling one in its next pass.
    s.f.settings.jobList.removeAll(doomed);
    delete doomed;
    // Deleting the job gives back its counted pass at once, without waiting for its transfer to
    // end.
    QCOMPARE(s.f.settings.runningJobDownloads, 0);
    s.downloads->setHold(false);
    QTRY_COMPARE(ended.count(), 1);
    // No end is signalled for the deleted job, since the signal would carry a pointer to freed
    // memory. Its f2 never starts, and the single slot goes on to g1.
    QCOMPARE(ended.first().at(0).value<PeskProject *>(), other);
    QCOMPARE(s.downloads->startedRemotePaths(), (QStringList{"output/doomed/f1", "output/other/g1"}));
    QTRY_COMPARE(s.fetch.runningDownloadCount(), 0);
    QVERIFY(!s.fetch.downloaders().first()->busy);
}

void TestVaneFetch::pausedBeforeItsFileStarts()
{
    Scheduler s;
    PeskProject *job = s.f.addRenderedJob(QStringLiteral("a"), files({"f1"}));
    job->countDownloadPass();
    // Runs while the scheduler lets events through, between choosing the file and
    // starting it.
    QTimer::singleShot(0, job, [job] { job->setDownloadPaused(false); });
    s.fetch.downloadJob();
    QTest::qWait(30);
    QCOMPARE(s.downloads->startCount(), 0);
    // The file had already been chosen, so it must be put back into the list, and the running
    // counters, the pass and the slot must be released as if it had never been taken.
    QCOMPARE(serverFiles(job->downloadList), QStringList{"f1"});
    QCOMPARE(s.fetch.runningDownloadCount(), 0);
    QCOMPARE(job->runningDownloadsOfJob, 0);
    QCOMPARE(s.f.settings.runningJobDownloads, 0);
    QVERIFY(!s.fetch.downloaders().first()->busy);
}

void TestVaneFetch::nothingEligible()
{
    Scheduler s;
    PeskProject *job = s.f.addRenderedJob(QStringLiteral("a"));
    // Set by hand to show that a pass which finds nothing to fetch also clears a leftover
    // downloading state. The signal and the log line are checked without waiting, so they must
    // come from within the call.
    job->isDownloading = true;
    QSignalSpy disconnects(&s.fetch, &VaneFetch::disconnectAllFtpSignal);
    s.fetch.downloadJob();
    QCOMPARE(disconnects.count(), 1);
    QVERIFY(!job->isDownloading);
    QVERIFY(s.f.folder.readFile(PeskSettings::mainLogName()).contains("no more running downloads, disconnect"));
}

// In admin mode an ordinary job is marked as downloaded within the call and nothing is
// transferred, while the update job is still fetched.
void TestVaneFetch::adminMode()
{
    Scheduler s;
    s.f.settings.adminMode = true;
    s.f.settings.serverAutoupdateHost = QStringLiteral("updates.localhost");
    PeskProject *job = s.f.addRenderedJob(QStringLiteral("a"), files({"f1"}));
    s.fetch.downloadJob();
    QVERIFY(job->isDownloaded);
    QCOMPARE(s.downloads->startCount(), 0);

    PeskProject *update = s.f.addRenderedJob(QStringLiteral("updateDownload"), files({"u.zip"}));
    update->isUpdateDownloadJob = true;
    QSignalSpy ended(&s.fetch, &VaneFetch::jobDownloadFinishedSignal);
    s.fetch.downloadJob();
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(s.downloads->startCount(), 1);
}

void TestVaneFetch::outOfRenderPoints_data()
{
    QTest::addColumn<int>("teamid");
    QTest::addColumn<bool>("stopped");

    QTest::newRow("own job stops") << 0 << true;
    QTest::newRow("team job goes on") << 7 << false;
}

// Without paid status a job of one's own (teamid 0) is paused and flagged, and its file stays in
// the list for a later pass. A team job is fetched to its end.
void TestVaneFetch::outOfRenderPoints()
{
    QFETCH(int, teamid);
    QFETCH(bool, stopped);

    Scheduler s;
    s.f.settings.isPaid = false;
    PeskProject *job = s.f.addRenderedJob(QStringLiteral("a"), files({"f1"}));
    job->teamid = teamid;
    QSignalSpy ended(&s.fetch, &VaneFetch::jobDownloadFinishedSignal);
    s.fetch.downloadJob();
    if (stopped) {
        QTest::qWait(30);
        QCOMPARE(s.downloads->startCount(), 0);
        QVERIFY(job->isDownloadPaused);
        QVERIFY(job->isOutOfRenderPoints);
        QCOMPARE(int(job->downloadList.size()), 1);
    } else {
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(s.downloads->startCount(), 1);
    }
}

// With synchronisation off, a pass starts nothing: it pauses the job that had a file waiting and
// asks for the connections to be closed.
void TestVaneFetch::syncOffPausesAll()
{
    Scheduler s;
    PeskProject *job = s.f.addRenderedJob(QStringLiteral("a"), files({"f1"}));
    job->isDownloading = true;
    s.f.settings.syncActive = false;
    QSignalSpy disconnects(&s.fetch, &VaneFetch::disconnectAllFtpSignal);
    s.fetch.downloadJob();
    QCOMPARE(disconnects.count(), 1);
    QVERIFY(job->isDownloadPaused);
    QCOMPARE(s.downloads->startCount(), 0);
}

void TestVaneFetch::slotsReusedPerTransport()
{
    Scheduler s;
    s.f.settings.maxRunningDownloads = 1;
    s.f.settings.useSftpDown = false;
    PeskProject *job = s.f.addRenderedJob(QStringLiteral("a"), files({"f1", "f2", "f3"}));
    QSignalSpy ended(&s.fetch, &VaneFetch::jobDownloadFinishedSignal);
    s.fetch.downloadJob();
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(s.fetch.downloaders().size(), 1);
    // The three files also share one worker, so neither slot nor worker is made anew for each
    // file.
    QCOMPARE(s.downloads->workersMade.load(), 1);

    // Another transport gets a slot of its own; the FTP one stays, idle.
    s.f.settings.useSftpDown = true;
    // Reopens the finished job for a second pass: a job marked as downloaded is skipped, and its
    // list is empty by now.
    job->isDownloaded = false;
    job->downloadList.push_back(DownloadFile{QStringLiteral("f4")});
    s.downloads->setHold(true);
    s.fetch.downloadJob();
    QTRY_COMPARE(s.downloads->runningCount(), 1);
    QCOMPARE(s.fetch.downloaders().size(), 2);
    s.fetch.downloadDetailsSlot();
    QCOMPARE(s.f.settings.downloadStates.size(), 2);
    // The states follow the order of the slots. The idle FTP slot keeps its place with a default
    // state, so the running SFTP transfer is found at index 1.
    QCOMPARE(s.f.settings.downloadStates.at(0), TransferState());
    QVERIFY(s.f.settings.downloadStates.at(1).active);
    QCOMPARE(s.f.settings.downloadStates.at(1).fileName, QStringLiteral("output/a/f4"));
    s.downloads->setHold(false);
    QTRY_COMPARE(ended.count(), 2);
}

// Tests a slot without the scheduler. A resumed file starts its progress at the resume offset, so
// the display does not fall back to zero.
void TestVaneFetch::transferStateOfResumedFile()
{
    FetchSettings f;
    auto downloads = std::make_shared<FakeDownloads>();
    downloads->setHold(true);
    fetch::DownloaderObject slot(&f.settings, 0, 0, nullptr, fakeWorkers(downloads));
    QCOMPARE(slot.getDownloadState(), TransferState());

    DownloadFile file;
    file.serverFile = QStringLiteral("f.exr");
    file.remotePath = QStringLiteral("output/a/f.exr");
    file.localPath = f.folder.filePath(QStringLiteral("f.exr"));
    file.fileSize = 9000;
    file.resume = true;
    file.resumeOffset = 5000;
    slot.setDownload(file, 1); // another slot's file
    QVERIFY(!slot.busy);
    // The number now matches the slot's own, so it accepts the file and becomes busy; with 1 it
    // stayed idle.
    slot.setDownload(file, 0);
    QVERIFY(slot.busy);
    QCOMPARE(slot.getDownloadState().bytesDone, qint64(5000));
    // Reports 1000 bytes moved in this run at 250 bytes a second. The slot adds the offset, so
    // 5000 + 1000 gives 6000 of 9000 bytes done.
    slot.progressObject()->transferRate(1000, 250);
    const TransferState state = slot.getDownloadState();
    QVERIFY(state.active);
    QCOMPARE(state.bytesDone, qint64(6000));
    QCOMPARE(state.bytesPerSecond, qint64(250));
    QCOMPARE(state.fileSize, qint64(9000));
    downloads->setHold(false);
    QSignalSpy finished(&slot, &fetch::DownloaderObject::downloadFinishedSignal);
    QVERIFY(finished.wait());
    // The end of the transfer resets the state to its default, so no name, size or rate of the
    // finished file remains visible.
    QCOMPARE(slot.getDownloadState(), TransferState());
}

void TestVaneFetch::exitDisconnectsEverySlot()
{
    Scheduler s;
    s.f.settings.maxRunningDownloads = 2;
    s.f.addRenderedJob(QStringLiteral("a"), files({"f1", "f2"}));
    QSignalSpy ended(&s.fetch, &VaneFetch::jobDownloadFinishedSignal);
    s.downloads->setHold(true);
    s.fetch.downloadJob();
    QTRY_COMPARE(s.downloads->runningCount(), 2);
    s.downloads->setHold(false);
    QTRY_COMPARE(ended.count(), 1);

    int shutdowns = 0;
    // A counter takes the place of the shutdown action, so the test can check that exit calls it
    // exactly once.
    s.fetch.acceleratedShutdown = [&shutdowns] { ++shutdowns; };
    QSignalSpy disconnects(&s.fetch, &VaneFetch::disconnectAllFtpSignal);
    QSignalSpy ready(&s.fetch, &VaneFetch::readyForExitSignal);
    QTRY_COMPARE(s.downloads->disconnects.load(), 2); // the idle scheduler's, once per slot
    s.fetch.exitApplicationSlot();
    QCOMPARE(disconnects.count(), 2);
    // Exit emits the signal twice and there are two slots, which adds 4 calls to the 2 that were
    // awaited before it.
    QTRY_COMPARE(s.downloads->disconnects.load(), 2 + 4); // each emission reaches every slot
    QCOMPARE(shutdowns, 1);
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.first().at(0).toString(), QStringLiteral("VaneFetch"));

    // While exiting, no pass starts a file.
    s.f.settings.exitingApplication = true;
    s.f.addRenderedJob(QStringLiteral("b"), files({"g1"}));
    s.fetch.downloadJob();
    QTest::qWait(30);
    // The count is still that of f1 and f2; g1 was not started.
    QCOMPARE(s.downloads->startCount(), 2);
}

// A line is written when its level is below the log level: at 3, level 2 is kept and level 3
// dropped. Exiting does not silence the log.
void TestVaneFetch::downloadLog()
{
    Scheduler s;
    s.f.settings.logLevel = 3;
    s.fetch.writeToDownloadLog(QStringLiteral("kept line"), 2);
    s.fetch.writeToDownloadLog(QStringLiteral("dropped line"), 3);
    s.f.settings.exitingApplication = true;
    s.fetch.writeToDownloadLog(QStringLiteral("while exiting"), 0);
    const QByteArray log = s.f.folder.readFile(QStringLiteral("logFileDownload.log"));
    QVERIFY(log.contains(": kept line\n"));
    QVERIFY(!log.contains("dropped line"));
    QVERIFY(log.contains(": while exiting\n"));
    // The milliseconds follow the seconds after a colon and have three digits. The pattern is
    // anchored at the start of the text, so the kept line must also be the first in the log.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}: kept line"))
                .match(QString::fromUtf8(log))
                .hasMatch());
}

// Supplies main() with an application object, which the timers and queued signals need. The moc
// file is included below because the class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_MAIN(TestVaneFetch)
#include "tst_vanefetch.moc"
