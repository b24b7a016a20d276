// The job's transfer side: speed texts, rate ticks with an injected clock and the
// progress requests they send, download finish / error / restart, the default
// download folder with its collisions, the .cfg lines, the overwrite questions
// answered through their buttons, and the folder chooser.

#include <QtTest>

#include <limits>
#include <memory>

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "base/foldernames.h"
#include "base/textfilecache.h"
#include "dirselectdialog.h"
#include "downloadfolderindex.h"
#include "downloadrestartpass.h"
#include "fileworkgate.h"
#include "jobtestfixture.h"
#include "urlrecorder.h"

namespace {

// A clock the tests turn by hand. A job that takes function() through setRateClock() measures its
// tick lengths from now, so a row can state an elapsed time and expect an exact rate without any
// waiting.
struct FakeClock
{
    // Milliseconds. It starts at 0, so setting it to 2000 after the clock was handed over makes
    // the next tick two seconds long.
    qint64 now = 0;
    // The lambda holds this and reads now at each call, so later assignments to now are seen. The
    // clock object therefore has to stay in place, neither moved nor gone, for as long as the
    // function is called.
    std::function<qint64()> function()
    {
        return [this] { return now; };
    }
};

// Walks the recorded makeRequest signals, keeps those whose first argument is the given action,
// and returns the progress number from each one's JSON argument in the order sent. An empty list
// means that no such request went out. A progress that is missing or not a number would show up as
// 0.
QList<int> progressRequests(const QSignalSpy &spy, const QString &action)
{
    QList<int> values;
    for (const QList<QVariant> &args : spy) {
        if (args.at(0).toString() == action)
            values << args.at(1).toJsonObject().value("progress").toInt();
    }
    return values;
}

} // namespace

// Each test function builds its own JobFixture and its own jobs, so no settings or .cfg content
// pass from one row to the next. Many checks read and write the job's members directly, which ties
// these tests to the member names and to the exact order in which the job's methods change them.
class TestPeskProjectTransfers : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this once before the first test, and cleanup() after every test function and
    // every data row.
    void initTestCase();
    void cleanup();

    // QtTest pairs a function with the _data function of the same name and runs it once per row.
    // Renaming one without the other leaves the QFETCH calls without their columns.
    void speedText_data();
    void speedText();

    void downloadTick_data();
    void downloadTick();
    void updateJobReportsProgress();
    void uploadTick_data();
    void uploadTick();
    void rateSignalsCarryInt64();

    void pauseTexts();
    void pauseSwitches();
    void downloadStartedMakesLink();
    void settersMakeLink_data();
    void settersMakeLink();
    void downloadFinished();
    void downloadFinishedReportsOnce_data();
    void downloadFinishedReportsOnce();
    void downloadErrorRestartsLater();

    void defaultFolderCollisions_data();
    void defaultFolderCollisions();
    void folderChoicesOfOnePass();
    void folderChoicesFromOneListing();
    void passFileWorkLandsAsAtOnce_data();
    void passFileWorkLandsAsAtOnce();
    void folderThatFailsInTheQueue();
    void serverNamesStayInsideTheirFolders_data();
    void serverNamesStayInsideTheirFolders();
    void userNamesStayInsideTheProjectsFolder_data();
    void userNamesStayInsideTheProjectsFolder();

    void cfgLines_data();
    void cfgLines();
    void restartCountLine_data();
    void restartCountLine();
    void cfgLastSays_data();
    void cfgLastSays();
    void jobLocalId();
    void unwritableCfgKeepsWorking();
    void restartAgainInOnePass_data();
    void restartAgainInOnePass();

    void overwriteQuestions_data();
    void overwriteQuestions();
    void overwriteQuestionIsNotAskedTwice();

    void folderChooser_data();
    void folderChooser();

public slots:

private:
    // Shared by all tests of the run and owned through the QObject parent. Its list is emptied in
    // cleanup(), so a test may count the URLs from zero.
    UrlRecorder *m_urls = nullptr;
};

void TestPeskProjectTransfers::initTestCase()
{
    // QSignalSpy stores signal arguments as QVariant and needs their types registered. The
    // makeRequest signal carries the job pointer, which downloadTick() reads back from the third
    // argument.
    qRegisterMetaType<PeskProject *>();
    m_urls = new UrlRecorder({QStringLiteral("file")});
    m_urls->setParent(this);
}

void TestPeskProjectTransfers::cleanup()
{
    // Dialogs are looked up among the open windows by object name, so one left over from an
    // earlier row would be found in place of the new one.
    closeTopLevelWindows();
    m_urls->urls.clear();
}

void TestPeskProjectTransfers::speedText_data()
{
    QTest::addColumn<double>("bytesPerSecond");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0 b/s";
    QTest::newRow("100 B/s") << 100.0 << "800 b/s";
    // The input is bytes and the text is bits: 127 * 8 = 1016, still below the 1024 at which the
    // text changes to Kb/s.
    QTest::newRow("just below a kilobit") << 127.0 << "1016 b/s";
    QTest::newRow("one kilobit") << 128.0 << "1 Kb/s";
    // The unit is chosen before the number is rounded. 131071 * 8 = 1048568 bits is 8 short of a
    // megabit, so the text stays in Kb/s although 1023.99 is then shown as 1024.
    QTest::newRow("just below a megabit") << 131071.0 << "1024 Kb/s";
    QTest::newRow("one megabit") << 131072.0 << "1.00 Mb/s";
    QTest::newRow("ten megabits") << 1310720.0 << "10.00 Mb/s";
}

void TestPeskProjectTransfers::speedText()
{
    QFETCH(double, bytesPerSecond);
    QFETCH(QString, text);
    QCOMPARE(humanReadableTransferspeed(bytesPerSecond), text);
}

void TestPeskProjectTransfers::downloadTick_data()
{
    QTest::addColumn<QStringList>("presets");
    QTest::addColumn<qint64>("total");
    // The percent last reported to the server. A new request is expected only when the progress
    // has moved on by more than one point from here.
    QTest::addColumn<int>("percentSent");
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("requests");

    // 100 of 1000 bytes is 10%, and the request goes out, but a tick shorter than a second gives a
    // rate of 0. Uploads differ here: there, half a second is divided by one.
    QTest::newRow("half a second shows no rate")
        << QStringList{} << qint64(1000) << 0 << 500 << qint64(100) << " DOWNLOADING 10% (0 b/s)" << QList<int>{10};
    // 2000 bytes in 2 s are 1000 bytes or 8000 bits per second, and 8000 / 1024 = 7.8 is shown as
    // 8 Kb/s.
    QTest::newRow("two seconds") << QStringList{} << qint64(100000) << 0 << 2000 << qint64(2000)
                                 << " DOWNLOADING 2% (8 Kb/s)" << QList<int>{2};
    // 110 of 1000 is 11%, one point above the 10 already sent, so only the text changes. The rate
    // is 55 bytes, or 440 bits, per second.
    QTest::newRow("one point more sends nothing")
        << QStringList{} << qint64(1000) << 10 << 2000 << qint64(110) << " DOWNLOADING 11% (440 b/s)" << QList<int>{};
    // 231 of 2000 is 11.55%. The text rounds it to 12 while the request carries the whole part,
    // 11. The rate drops its fraction as well: 231 / 2 becomes 115 bytes, and 115 * 8 = 920 rather
    // than 924.
    QTest::newRow("more than one point sends the whole percent")
        << QStringList{} << qint64(2000) << 10 << 2000 << qint64(231) << " DOWNLOADING 12% (920 b/s)" << QList<int>{11};
    // More bytes than the total are shown as they are, 150%, but a percent above 100 is not sent
    // to the server.
    QTest::newRow("above 100 sends nothing")
        << QStringList{} << qint64(100) << 0 << 2000 << qint64(150) << " DOWNLOADING 150% (600 b/s)" << QList<int>{};
    // With a total of 0 there is no percent to work out, so the text carries the rate alone and no
    // request is made. 250 bytes per second are 2000 bits, 1.95 Kb shown as 2.
    QTest::newRow("total unknown") << QStringList{} << qint64(0) << 0 << 2000 << qint64(500)
                                   << " DOWNLOADING (2 Kb/s)" << QList<int>{};
    // While frames are still being rendered the total can grow, so the text leaves the percent
    // out. The server is told 50 all the same.
    QTest::newRow("render not complete") << QStringList{"rendering"} << qint64(1000) << 0 << 1000 << qint64(500)
                                         << " DOWNLOADING (4 Kb/s)" << QList<int>{50};
    // With sync off the bytes are not even counted, the entry keeps its plain name and the tick
    // sends nothing.
    QTest::newRow("sync off") << QStringList{"nosync"} << qint64(1000) << 0 << 2000 << qint64(500) << ""
                              << QList<int>{};
    // For a finished job the slot still counts the bytes, but the tick leaves them alone:
    // downloadBytesSinceTick keeps its 500 and the text is not touched.
    QTest::newRow("downloaded") << QStringList{"downloaded"} << qint64(1000) << 0 << 2000 << qint64(500) << ""
                                << QList<int>{};
    // A negative count must not lower the total or the rate. The tick still runs and shows 0% at 0
    // b/s.
    QTest::newRow("negative count ignored")
        << QStringList{} << qint64(1000) << 0 << 2000 << qint64(-500) << " DOWNLOADING 0% (0 b/s)" << QList<int>{};
}

void TestPeskProjectTransfers::downloadTick()
{
    QFETCH(QStringList, presets);
    QFETCH(qint64, total);
    QFETCH(int, percentSent);
    QFETCH(int, elapsed);
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QFETCH(QList<int>, requests);

    JobFixture f;
    f.settings.syncActive = !presets.contains("nosync");
    PeskProject job(&f.settings, "shot_010", QString());
    FakeClock clock;
    // Handed over while now is 0, so the first tick is measured from 0.
    job.setRateClock(clock.function());
    job.isRenderComplete = !presets.contains("rendering");
    job.isDownloaded = presets.contains("downloaded");
    job.downloadBytesTotal = total;
    job.downloadPercentSent = percentSent;
    // Created after the presets, so it records only what the slot and the tick send.
    QSignalSpy spy(&f.settings, &PeskSettings::makeRequest);

    // The slot adds the bytes and the tick turns them into text and requests, so the time is moved
    // first and the tick called last. The timer itself plays no part: its slot is called directly.
    clock.now = elapsed;
    job.downloadRateSlot(0, 1234, bytes);
    job.downloadRateTimerSlot();

    QCOMPARE(job.jobAction->text(), QStringLiteral("shot_010") + text);
    QCOMPARE(progressRequests(spy, "setDownloadProgress"), requests);
    if (!requests.isEmpty()) {
        // A request carries the job's name in its JSON and the job itself as the third argument.
        QCOMPARE(spy.at(0).at(1).toJsonObject().value("scene").toString(), QStringLiteral("shot_010"));
        QCOMPARE(spy.at(0).at(2).value<PeskProject *>(), &job);
        // What was sent becomes the new base for the next comparison: 11 in the 11.55% row, not
        // the rounded 12 of the text.
        QCOMPARE(job.downloadPercentSent, requests.last());
    }
    // The pause entry is shown exactly when the tick wrote a download text.
    QCOMPARE(job.pauseDownloadAction->action()->isVisible(), !text.isEmpty());
    // Two things keep bytes out of the sum: sync switched off and a negative count. Being
    // downloaded already does not.
    const bool counted = f.settings.syncActive && bytes >= 0;
    QCOMPARE(job.downloadedBytes, counted ? bytes : qint64(0));
    // The tick uses up the bytes since the last one and sets them back to 0. Only the downloaded
    // row, where it stops early, leaves them standing.
    QCOMPARE(job.downloadBytesSinceTick, presets.contains("downloaded") ? bytes : qint64(0));
}

// The update's own download reports through the job's signals and sends the server nothing. 100 of
// 400 bytes arrive as 25 percent in downloadProgressSignal, and the second slot argument, 5000, is
// passed on unchanged in downloadRateSignal.
void TestPeskProjectTransfers::updateJobReportsProgress()
{
    JobFixture f;
    PeskProject job(&f.settings, "updateDownload", QString());
    job.isUpdateDownloadJob = true;
    job.isRenderComplete = true;
    job.downloadBytesTotal = 400;
    QSignalSpy progress(&job, &PeskProject::downloadProgressSignal);
    // Connected by signature text. If the type names stopped matching, the spy would be invalid
    // and the count below would stay 0.
    QSignalSpy rates(&job, SIGNAL(downloadRateSignal(unsigned long, __int64)));
    QSignalSpy requests(&f.settings, &PeskSettings::makeRequest);
    job.downloadRateSlot(0, 5000, 100);
    job.downloadRateTimerSlot();
    QCOMPARE(rates.count(), 1);
    QCOMPARE(rates.at(0).at(0).value<unsigned long>(), 5000ul);
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.at(0).at(0).toFloat(), 25.0f);
    QCOMPARE(requests.count(), 0);
}

void TestPeskProjectTransfers::uploadTick_data()
{
    QTest::addColumn<QStringList>("presets");
    QTest::addColumn<qint64>("total");
    // Bytes already sent before the tick. They count for the percent but not for the rate.
    QTest::addColumn<qint64>("before");
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("requests");
    QTest::addColumn<bool>("timerActive");

    // A tick shorter than a second is divided by one second: 1000 bytes give 8000 bits per second,
    // shown as 8 Kb/s. Dividing by the real half second would give twice that.
    QTest::newRow("half a second divides by one") << QStringList{} << qint64(100000) << qint64(0) << 500
                                                  << qint64(1000) << " UPLOADING 1% (8 Kb/s)" << QList<int>{} << true;
    // 500000 bytes in 5 s are 100000 per second, or 800000 bits, and 800000 / 1024 = 781.25 is
    // shown as 781 Kb/s.
    QTest::newRow("five seconds") << QStringList{} << qint64(1000000) << qint64(0) << 5000 << qint64(500000)
                                  << " UPLOADING 50% (781 Kb/s)" << QList<int>{50} << true;
    // 1030 of 1000 bytes is capped to 100 for both the text and the request, and reaching 100
    // stops the timer. The rate uses the uncapped bytes: 206 per second, 1648 bits, shown as 2
    // Kb/s.
    QTest::newRow("103 percent counts as 100 and ends")
        << QStringList{} << qint64(1000) << qint64(0) << 5000 << qint64(1030) << " UPLOADING 100% (2 Kb/s)"
        << QList<int>{100} << false;
    // The waiting text needs both the flag and a tick without bytes. The 500 bytes sent earlier
    // still give 50%, and the request goes out.
    QTest::newRow("waiting for another job") << QStringList{"waiting"} << qint64(1000) << qint64(500) << 5000
                                             << qint64(0) << " UPLOAD WAITING (50%)" << QList<int>{50} << true;
    // With bytes moving the waiting flag no longer decides the text: 500 + 100 of 1000 is 60%, and
    // 100 bytes in 5 s are 160 bits per second.
    QTest::newRow("moving while another job uploads") << QStringList{"waiting"} << qint64(1000) << qint64(500)
                                                      << 5000 << qint64(100) << " UPLOADING 60% (160 b/s)"
                                                      << QList<int>{60} << true;
    // Between the start of zipping and the first bytes the text names the preparation and shows no
    // rate.
    QTest::newRow("zipping") << QStringList{"zipping"} << qint64(1000) << qint64(500) << 5000 << qint64(0)
                             << " PREPARING UPLOAD 50%" << QList<int>{50} << true;
    QTest::newRow("negative count ignored") << QStringList{} << qint64(1000) << qint64(500) << 5000 << qint64(-100)
                                            << " UPLOADING 50% (0 b/s)" << QList<int>{50} << true;
    // Here the tick ends itself: it stops its own timer and leaves the text and the server alone.
    QTest::newRow("sync off stops the tick") << QStringList{"nosync"} << qint64(1000) << qint64(500) << 5000
                                             << qint64(100) << "" << QList<int>{} << false;
    QTest::newRow("uploaded stops the tick") << QStringList{"uploaded"} << qint64(1000) << qint64(500) << 5000
                                             << qint64(100) << "" << QList<int>{} << false;
}

void TestPeskProjectTransfers::uploadTick()
{
    QFETCH(QStringList, presets);
    QFETCH(qint64, total);
    QFETCH(qint64, before);
    QFETCH(int, elapsed);
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QFETCH(QList<int>, requests);
    QFETCH(bool, timerActive);

    JobFixture f;
    f.settings.syncActive = !presets.contains("nosync");
    PeskProject job(&f.settings, "shot_010", QString());
    FakeClock clock;
    job.setRateClock(clock.function());
    // Comes before the flags and byte counts below, which would otherwise be subject to whatever
    // this call sets. The timer has to be running for the timerActive column to mean anything.
    job.setUploading(); // starts the tick
    QVERIFY(job.uploadSpeedTimer->isActive());
    job.isUploaded = presets.contains("uploaded");
    job.waitingForUploadFromOtherJob = presets.contains("waiting");
    if (presets.contains("zipping"))
        job.writeZipBeginSlot();
    job.uploadBytesTotal = total;
    job.bytesSentTotal = before;
    QSignalSpy spy(&f.settings, &PeskSettings::makeRequest);

    clock.now = elapsed;
    job.uploadRateSlot(0, 1234, bytes);
    job.uploadRateTimerSlot();

    QCOMPARE(job.jobAction->text(), QStringLiteral("shot_010") + text);
    QCOMPARE(progressRequests(spy, "setUploadProgress"), requests);
    QCOMPARE(job.uploadSpeedTimer->isActive(), timerActive);
    // An upload, a wait and a preparation share one icon, so the text alone tells them apart.
    if (!text.isEmpty())
        QCOMPARE(job.menuIconPath(), QStringLiteral("://menuicons/uploadingorange.png"));
}

void TestPeskProjectTransfers::rateSignalsCarryInt64()
{
    // The transfer optimizer connects by these exact signatures.
    JobFixture f;
    PeskProject job(&f.settings, "testUpload_1", QString());
    job.isUploadTest = true;
    QSignalSpy up(&job, SIGNAL(uploadRateSignal(unsigned long, __int64)));
    QVERIFY(up.isValid());
    // indexOfSignal() compares with the normalized signature, without spaces and with "unsigned
    // long" written as "ulong". It returns -1 if there is no match.
    QVERIFY(job.metaObject()->indexOfSignal("downloadRateSignal(ulong,__int64)") >= 0);
    // 21474836480, whose lower 32 bits are all zero. If any step on the way cut it to 32 bits, the
    // result would be 0 and could not be mistaken for a nearly right number.
    const qint64 big = qint64(5) << 32;
    job.uploadRateSlot(0, 77, big);
    QCOMPARE(up.count(), 1);
    QCOMPARE(up.at(0).at(1).value<qint64>(), big);
    QCOMPARE(job.bytesSentTotal, big);

    // A transfer thread reports through a queued connection.
    QThread thread;
    QObject reporter;
    // The lambda below runs in the thread that the reporter lives in. Left in this thread, the
    // blocking call would wait for itself and never return.
    reporter.moveToThread(&thread);
    thread.start();
    // The blocking outer call ends once the inner one has posted its event to the job, so the
    // thread can be stopped right after without losing the report.
    QMetaObject::invokeMethod(
        &reporter, [&job] {
            // The queued call finds the slot by name and by the type names in Q_ARG, so these have
            // to match the slot's declaration: int, unsigned long, long long.
            QMetaObject::invokeMethod(&job, "uploadRateSlot", Qt::QueuedConnection, Q_ARG(int, 0),
                                      Q_ARG(unsigned long, 1ul), Q_ARG(long long, 10ll));
        },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    // The posted call is delivered only when this thread's event loop runs, which QTRY_COMPARE
    // sees to while it waits.
    QTRY_COMPARE(job.bytesSentTotal, big + 10);
}

// Both pause setters take the percent from the byte counts: 40 of 80 MB is 50% and 100 of 400
// bytes is 25%. They clear the running state and emit their signal once. The argument ends up in
// uploadPausedForTest or downloadPausedForTest.
void TestPeskProjectTransfers::pauseTexts()
{
    JobFixture f;
    PeskProject job(&f.settings, "shot_010", QString());
    job.uploadBytesTotal = 80LL * 1024 * 1024;
    job.bytesSentTotal = 40LL * 1024 * 1024;
    job.downloadBytesTotal = 400;
    job.downloadedBytes = 100;
    job.isUploading = true;
    job.isMarkedForUpload = true;
    job.setUploading();
    QSignalSpy pauseUp(&job, &PeskProject::pauseUploadSignal);
    QSignalSpy pauseDown(&job, &PeskProject::pauseDownloadSignal);

    job.setUploadPaused(true);
    QCOMPARE(job.jobAction->text(), QStringLiteral("shot_010 UPLOAD PAUSED 50%"));
    QVERIFY(job.pauseUploadAction->action()->isChecked());
    QVERIFY(job.isUploadPaused && job.uploadPausedForTest);
    QVERIFY(!job.isUploading && !job.isMarkedForUpload);
    QVERIFY(!job.uploadSpeedTimer->isActive());
    QCOMPARE(pauseUp.count(), 1);

    // Pausing the download takes the finished state back and asks for a new look at the files, so
    // that resuming does not take the job for complete.
    job.isDownloaded = true;
    job.setDownloadPaused(false);
    QCOMPARE(job.jobAction->text(), QStringLiteral("shot_010 DOWNLOAD PAUSED 25%"));
    QVERIFY(job.isDownloadPaused && !job.downloadPausedForTest && !job.isDownloaded);
    QVERIFY(job.checkForFilesToDownload);
    QCOMPARE(pauseDown.count(), 1);
}

// The same entry pauses and resumes, so each call here depends on the one before it. Resuming an
// upload clears its error and asks for the project folder's listing, while resuming a download
// restarts it, which shows as one sync.
void TestPeskProjectTransfers::pauseSwitches()
{
    JobFixture f;
    PeskProject job(&f.settings, "shot_010", QString());
    QSignalSpy listing(&f.settings, &PeskSettings::getProjectFolderContentsSignal);
    QSignalSpy sync(&f.settings, &PeskSettings::syncSignal);

    job.pauseUploadAction->action()->trigger(); // pause
    QVERIFY(job.isUploadPaused);
    job.uploadError = true;
    job.pauseUploadAction->action()->trigger(); // resume: the upload starts again from the server listing
    QVERIFY(!job.isUploadPaused);
    QVERIFY(!job.uploadError);
    QVERIFY(!job.pauseUploadAction->action()->isChecked());
    QCOMPARE(job.jobAction->text(), QStringLiteral("shot_010 UPLOAD IDLE"));
    QCOMPARE(listing.count(), 1);

    job.downloadPausedSwitchSlot(false); // pause
    QVERIFY(job.isDownloadPaused);
    QCOMPARE(sync.count(), 0);
    job.downloadPausedSwitchSlot(false); // resume through a restart
    QVERIFY(!job.isDownloadPaused);
    QVERIFY(!job.pauseDownloadAction->action()->isChecked());
    QCOMPARE(sync.count(), 1);
}

void TestPeskProjectTransfers::downloadStartedMakesLink()
{
    JobFixture f;
    PeskProject job(&f.settings, "shot_010", QString());
    const QString folder = f.folder.filePath("frames");
    QDir().mkpath(folder);
    job.localDownloadDir = folder;

    job.setDownloadStarted();
    QVERIFY(job.isDownloading && job.isUploaded && !job.isUnknown);
    QCOMPARE(job.jobAction->text(), QStringLiteral("shot_010 DOWNLOADING "));
    QCOMPARE(job.menuIconPath(), QStringLiteral("://menuicons/downloadingorange.png"));
    QVERIFY(job.downloadSpeedTimer->isActive());
    QCOMPARE(job.downloadSpeedTimer->interval(), 2000);
    // Built only now because QFileInfo may cache what it read. An object that was asked before the
    // link was made could keep saying that there is none.
    const QFileInfo link(f.downloadFolder() + "/shot_010.lnk");
    QVERIFY(link.isSymLink());
    QCOMPARE(link.symLinkTarget(), folder);

    job.setNoActiveDownloads();
    QVERIFY(!job.isDownloading);
    QVERIFY(!job.downloadSpeedTimer->isActive());

    // No link for a job whose local files are gone.
    PeskProject gone(&f.settings, "shot_020", QString());
    gone.isDeletedLocal = true;
    gone.localDownloadDir = folder;
    gone.setDownloadStarted();
    QVERIFY(!QFileInfo(f.downloadFolder() + "/shot_020.lnk").isSymLink());
}

void TestPeskProjectTransfers::settersMakeLink_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("jobName");
    // "dir" sets localDownloadDir and "custom" sets localDownloadDirCustom. State changes make a
    // link from the first only, as the third row shows, while a restart makes one from the second.
    QTest::addColumn<QString>("member"); // which folder member holds the folder
    QTest::addColumn<bool>("deletedLocal");
    QTest::addColumn<bool>("link");
    QTest::newRow("rendering") << "RENDERING" << "shot_010" << "dir" << false << true;
    QTest::newRow("paused") << "PAUSED" << "shot_010" << "dir" << false << true;
    QTest::newRow("rendering with a chosen folder only") << "RENDERING" << "shot_010" << "custom" << false << false;
    QTest::newRow("rendering, local files deleted") << "RENDERING" << "shot_010" << "dir" << true << false;
    // The update job is told apart by its name alone here, as no flag is set. It gets no link from
    // a state change or from a restart.
    QTest::newRow("paused update job") << "PAUSED" << "updateDownload" << "dir" << false << false;
    QTest::newRow("restart") << "restart" << "shot_010" << "custom" << false << true;
    QTest::newRow("restart, local files deleted") << "restart" << "shot_010" << "custom" << true << false;
    QTest::newRow("restart of the update job") << "restart" << "updateDownload" << "custom" << false << false;
}

void TestPeskProjectTransfers::settersMakeLink()
{
    QFETCH(QString, operation);
    QFETCH(QString, jobName);
    QFETCH(QString, member);
    QFETCH(bool, deletedLocal);
    QFETCH(bool, link);
    JobFixture f;
    PeskProject job(&f.settings, jobName, QString());
    const QString folder = f.folder.filePath("frames");
    // Before the operation, so that a missing link is due to the row's job or member and not to a
    // missing folder.
    QDir().mkpath(folder);
    (member == "dir" ? job.localDownloadDir : job.localDownloadDirCustom) = folder;
    job.isDeletedLocal = deletedLocal;
    if (operation == "restart")
        job.restartDownloadSlot(true, true);
    else
        job.assignState(operation);
    const QFileInfo info(f.downloadFolder() + "/" + jobName + ".lnk");
    QCOMPARE(info.isSymLink(), link);
    if (link)
        QCOMPARE(info.symLinkTarget(), folder);
}

// Finishing sends two requests with the same content, the progress of 100 first and the completion
// after it. It then puts the flags, the menu and the .cfg in the finished state, and makes the
// link if a folder is known.
void TestPeskProjectTransfers::downloadFinished()
{
    JobFixture f;
    f.writeCfg("shot_010");
    PeskProject job(&f.settings, "shot_010", QString());
    job.serverNumber = 2;
    job.isDownloading = true;
    QSignalSpy requests(&f.settings, &PeskSettings::makeRequest);

    job.setDownloadFinished();

    QCOMPARE(requests.count(), 2);
    const QJsonObject expected{{"scene", "shot_010"}, {"progress", 100}, {"server_download", 2}};
    QCOMPARE(requests.at(0).at(0).toString(), QStringLiteral("setDownloadProgress"));
    QCOMPARE(requests.at(0).at(1).toJsonObject(), expected);
    QCOMPARE(requests.at(1).at(0).toString(), QStringLiteral("setDownloadComplete"));
    QCOMPARE(requests.at(1).at(1).toJsonObject(), expected);

    QVERIFY(job.isDownloaded && job.isRenderComplete && job.isUploaded);
    QVERIFY(!job.isDownloading && !job.checkForFilesToDownload);
    QCOMPARE(job.jobAction->text(), QStringLiteral("shot_010 DOWNLOADED (100%)"));
    QCOMPARE(job.menuIconPath(), QStringLiteral("://menuicons/completeorange.png"));
    // The finished job swaps its menu entries: restarting and opening the folder appear, pausing
    // and deleting go.
    QVERIFY(job.restartDownloadAction->action()->isVisible() && job.openFolderAction->action()->isVisible());
    QVERIFY(!job.pauseDownloadAction->action()->isVisible() && !job.deleteAction->action()->isVisible());

    // No folder was set, so no link was made.
    QVERIFY(!job.linkCreated);
    // Each append puts a line break before its line as well as after it, which gives the blank
    // lines. No linkCreated line may appear, since no link was made.
    QCOMPARE(f.cfg("shot_010"),
             QByteArray("program=max\r\n\r\ndownloadFinishedSent=true\r\n\r\nrestartDownload=false\r\n"));

    // With a folder: the link is made once and recorded.
    PeskProject second(&f.settings, "shot_020", QString());
    // This job has no .cfg yet, so the appends create it. The folder must exist before the finish,
    // which links to it.
    second.localDownloadDirCustom = f.folder.filePath("out20");
    QDir().mkpath(second.localDownloadDirCustom);
    second.setDownloadFinished();
    QVERIFY(second.linkCreated);
    QVERIFY(QFileInfo(f.downloadFolder() + "/shot_020.lnk").isSymLink());
    QVERIFY(f.cfg("shot_020").endsWith("\r\nlinkCreated=true\r\n"));

    // The entry itself now opens the folder.
    second.jobAction->trigger();
    QCOMPARE(m_urls->urls.size(), 1);
    QCOMPARE(m_urls->urls.at(0), QUrl::fromLocalFile(second.localDownloadDirCustom));
}

// Each row sets one reason for not telling the server about a finish: it was told before, the
// program is in admin mode, or the job is an update or a test. Only a test job reports elsewhere,
// through testFinishedSignal, even when it is the update job too.
void TestPeskProjectTransfers::downloadFinishedReportsOnce_data()
{
    QTest::addColumn<QStringList>("presets");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("testFinished");
    QTest::newRow("second finish") << QStringList{"sent"} << 0 << 0;
    QTest::newRow("admin mode") << QStringList{"admin"} << 0 << 0;
    QTest::newRow("update job") << QStringList{"update"} << 0 << 0;
    QTest::newRow("download test job") << QStringList{"test"} << 0 << 1;
    QTest::newRow("update job that is a test job") << QStringList{"update", "test"} << 0 << 1;
}

void TestPeskProjectTransfers::downloadFinishedReportsOnce()
{
    QFETCH(QStringList, presets);
    QFETCH(int, requests);
    QFETCH(int, testFinished);
    JobFixture f;
    f.settings.adminMode = presets.contains("admin");
    PeskProject job(&f.settings, "testDownload_1", QString());
    job.downloadFinishedSent = presets.contains("sent");
    job.isUpdateDownloadJob = presets.contains("update");
    job.isDownloadTest = presets.contains("test");
    job.testType = "https";
    // Comes back as the second argument of testFinishedSignal, next to the test type. Finishing
    // must therefore not clear the flag before it emits.
    job.hasDownloadError = true;
    QSignalSpy requestSpy(&f.settings, &PeskSettings::makeRequest);
    QSignalSpy testSpy(&job, &PeskProject::testFinishedSignal);
    job.setDownloadFinished();
    QCOMPARE(requestSpy.count(), requests);
    QCOMPARE(testSpy.count(), testFinished);
    if (testFinished) {
        QCOMPARE(testSpy.at(0).at(0).toString(), QStringLiteral("https"));
        QCOMPARE(testSpy.at(0).at(1).toBool(), true);
    }
}

// A failed download pauses the job, shows a message, turns the error entry into a way to the
// folder dialog and arms a one-minute timer. Opening the dialog stops the timer. A restart then
// clears the error, its count and both file lists.
void TestPeskProjectTransfers::downloadErrorRestartsLater()
{
    JobFixture f;
    f.writeCfg("shot_010");
    PeskProject job(&f.settings, "shot_010", QString());
    job.isDownloading = true;
    job.downloadJobErrorCount = 3;
    job.failedDownloads << "a.exr";
    // An entry left from the failed run. The restart must empty the list, or the next run would
    // start with old files in it.
    job.downloadList.push_back(DownloadFile());
    job.errorMessage = "x";
    job.setErrorUpload(false); // the error entry first reads "Read me!"
    QSignalSpy messages(&f.settings, &PeskSettings::showMessageSignal);

    job.setDownloadError();
    QVERIFY(job.hasDownloadError && job.isDownloadPaused && !job.isDownloading);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(2).toString(), QStringLiteral("DownloadError"));
    QCOMPARE(job.errorAction->action()->text(), QStringLiteral("Download Error"));
    // One shot of 60000 ms: an error leads to one restart a minute later and not to a repeated
    // one.
    QVERIFY(job.downloadRestartTimer->isSingleShot());
    QCOMPARE(job.downloadRestartTimer->interval(), 60000);
    QVERIFY(job.downloadRestartTimer->isActive());

    // The entry now opens the folder dialog in retry form, not the read-me dialog;
    // rewiring it keeps the submenu's own link to it, so the menu still reports it.
    QSignalSpy menuClicks(job.menu(), &QMenu::triggered);
    job.errorAction->action()->trigger();
    QCOMPARE(menuClicks.count(), 1);
    DirSelectDialog *dialog = findWindow<DirSelectDialog>("DirSelectDialog");
    QVERIFY(dialog);
    QVERIFY(dialog->isRetryMode());
    QVERIFY(!job.errorDialog);
    // While the user is deciding in the dialog, a restart must not run underneath it.
    QVERIFY(!job.downloadRestartTimer->isActive());
    dialog->findChild<QPushButton *>("pushButtonCancel")->click();
    QVERIFY(!job.dirDialogOpen);

    // Unattended, the restart comes when the timer fires (interval shortened here).
    QSignalSpy sync(&f.settings, &PeskSettings::syncSignal);
    // start(0) replaces the interval and fires at the next turn of the event loop, which
    // QTRY_COMPARE provides. The slot connected to the timer is the real one.
    job.downloadRestartTimer->start(0);
    QTRY_COMPARE(sync.count(), 1);
    QVERIFY(!job.hasDownloadError && !job.isDownloadPaused);
    QCOMPARE(job.downloadJobErrorCount, 0);
    QVERIFY(job.failedDownloads.isEmpty());
    QVERIFY(job.downloadList.empty());
    QVERIFY(job.checkForFilesToDownload);
    QVERIFY(f.cfg("shot_010").endsWith("\r\ndownloaded=false\r\n"));
}

// Two checks decide a folder: what lies on disk and what other jobs hold. Either one can push the
// number on, and after a push both have to hold for the new name. Jobs with the same name are left
// out of the second check unless they are deleted.
void TestPeskProjectTransfers::defaultFolderCollisions_data()
{
    QTest::addColumn<QStringList>("used");   // folders below output that hold a file
    QTest::addColumn<QStringList>("empty");  // empty folders below output
    QTest::addColumn<QStringList>("others"); // "name|dir or custom|folder[|deleted]"
    QTest::addColumn<QString>("result");

    const QStringList none;
    QTest::newRow("fresh") << none << none << none << "render";
    QTest::newRow("empty folder is free") << none << QStringList{"render"} << none << "render";
    QTest::newRow("used folder") << QStringList{"render"} << none << none << "render_1";
    // render holds files, so the choice moves to render_1, and job a holds that although it is not
    // on disk. The result is render_2.
    QTest::newRow("next one is another job's")
        << QStringList{"render"} << none << QStringList{"a|custom|render_1"} << "render_2";
    QTest::newRow("two other jobs") << QStringList{"render"} << none
                                    << QStringList{"a|custom|render_1", "b|dir|render_2"} << "render_3";
    // The numbers differ by cause: a used folder is followed by _1, but a free folder held by
    // another job is followed by _2.
    QTest::newRow("free but another job's") << none << none << QStringList{"a|dir|render"} << "render_2";
    QTest::newRow("same name is skipped") << none << none << QStringList{"render|custom|render"} << "render";
    QTest::newRow("same name counts once deleted")
        << none << none << QStringList{"render|custom|render|deleted"} << "render_2";
    QTest::newRow("other job's folder not on disk")
        << QStringList{"render", "render_1"} << none << QStringList{"a|dir|render_2"} << "render_3";
    // The checks take turns: render is used, render_1 is held by a, render_2 is used again, and
    // render_3 is the first name that passes both.
    QTest::newRow("moved onto a used folder")
        << QStringList{"render", "render_2"} << none << QStringList{"a|dir|render_1"} << "render_3";
    // A job earlier in the list holds the folder that a later one moves the choice to.
    QTest::newRow("moved onto an earlier job's folder")
        << none << none << QStringList{"b|dir|render_2", "a|dir|render"} << "render_3";
    QTest::newRow("a chain of other jobs' folders")
        << none << none << QStringList{"c|custom|render_3", "b|dir|render_2", "a|custom|render"} << "render_4";
}

void TestPeskProjectTransfers::defaultFolderCollisions()
{
    QFETCH(QStringList, used);
    QFETCH(QStringList, empty);
    QFETCH(QStringList, others);
    QFETCH(QString, result);

    JobFixture f;
    f.writeCfg("render");
    for (const QString &name : used)
        f.makeUsedFolder(name);
    for (const QString &name : empty)
        QDir().mkpath(f.outputFolder() + "/" + name);

    PeskProject job(&f.settings, "render", QString());
    std::vector<std::unique_ptr<PeskProject>> otherJobs;
    for (const QString &spec : others) {
        // The parts are name, member and folder. A fourth part, whatever its text, marks the job
        // as deleted.
        const QStringList parts = spec.split('|');
        otherJobs.emplace_back(new PeskProject(&f.settings, parts.at(0), QString()));
        PeskProject *other = otherJobs.back().get();
        const QString folder = f.outputFolder() + "/" + parts.at(2);
        (parts.at(1) == "dir" ? other->localDownloadDir : other->localDownloadDirCustom) = folder;
        other->isDeleted = parts.size() > 3;
        f.settings.jobList << other;
    }
    // The job is last in the list, after those it is compared with, and must not take its own
    // entry for another job's.
    f.settings.jobList << &job;
    QSignalSpy sync(&f.settings, &PeskSettings::syncSignal);

    job.setDefaultDownloadPath(false);

    const QString expected = f.outputFolder() + "/" + result;
    QCOMPARE(job.localDownloadDirCustom, expected);
    QVERIFY(QFileInfo(expected).isDir());
    // The path line is written without a line end of its own. The next append starts with a line
    // break and so closes it.
    QVERIFY(f.cfg("render").endsWith(QByteArray("\r\ndownloadpath=") + expected.toUtf8()));
    // Called with false, the choice of a folder does not start a sync.
    QCOMPARE(sync.count(), 0);
    QCOMPARE(job.getLinkFileName(false), expected);
    // The list holds plain pointers to jobs that go out of scope before the settings do, so it is
    // emptied while they still live.
    f.settings.jobList.clear();
}

void TestPeskProjectTransfers::folderChoicesOfOnePass()
{
    // One index serves the pass: what a job chose, or read from its .cfg, during the
    // pass counts for the jobs after it.
    JobFixture f;
    // With render used, the third job has to go past render_1 and render_2, which the two jobs
    // before it take during the pass, and ends at render_3.
    f.makeUsedFolder("render");
    PeskProject first(&f.settings, "render_1", QString());
    PeskProject reader(&f.settings, "reader", QString());
    PeskProject job(&f.settings, "render", QString());
    PeskProject last(&f.settings, "late", QString());
    f.settings.jobList << &first << &reader << &job << &last;
    {
        DownloadFolderPass pass(&f.settings);
        first.setDefaultDownloadPath(false);
        QCOMPARE(first.localDownloadDirCustom, f.outputFolder() + "/render_1");
        // Free (empty) but now render_1's: the next one.
        reader.localDownloadDir = f.outputFolder() + "/render_2";
        // A folder set on the job directly is not known to the index until update() tells it.
        // Without this call the next job could be given render_2 as free.
        pass.update(&reader);
        job.setDefaultDownloadPath(false);
        QCOMPARE(job.localDownloadDirCustom, f.outputFolder() + "/render_3");
        // A nested pass shares the index.
        DownloadFolderPass inner(&f.settings);
        last.setDefaultDownloadPath(false);
        QCOMPARE(last.localDownloadDirCustom, f.outputFolder() + "/late");
    }
    // The index lives only as long as the outermost pass. The nested one must not take it along
    // early, and none may remain afterwards to answer with old folders.
    QVERIFY(!f.settings.downloadFolderIndex);
    f.settings.jobList.clear();
}

// Many jobs choose their folders in one pass: past the first few the free-folder check
// answers from one listing of the output folder, and each job gets the folder that a
// look at it gives without a pass.
void TestPeskProjectTransfers::folderChoicesFromOneListing()
{
    // The first kAsksBeforeListing jobs are answered by looking at each folder. The 12 after them,
    // and the accented one, fall to the listing, so the special cases below are given late
    // numbers.
    const int listedFrom = FolderNames::kAsksBeforeListing;
    const int jobs = listedFrom + 12;
    auto late = [listedFrom](int n) { return QStringLiteral("job_%1").arg(listedFrom + n); };
    const QString accented = QString::fromUtf8("caf\xC3\xA9");    // asked for as NFC
    const QString decomposed = QString::fromUtf8("cafe\xCC\x81"); // on disk as NFD
    // Runs the whole choice in a fresh fixture and returns the chosen names in job order, with a
    // mark on a folder that was not made. With pass set, the file work is queued and the .cfg
    // reads share one cache pass. The folder index is in use either way.
    auto choose = [&](bool pass) {
        JobFixture f;
        QDir().mkpath(f.outputFolder());
        // Every third of the early names is taken, so used and free folders alternate before the
        // listing comes into play.
        for (int i = 0; i < listedFrom; i += 3)
            f.makeUsedFolder(QStringLiteral("job_%1").arg(i));
        f.makeUsedFolder(late(4));
        QDir().mkpath(f.outputFolder() + "/" + late(4) + "_1"); // empty: free
        // The link points to nothing. QFileInfo::exists() says false for such a link, yet its name
        // is taken and no folder can be made there.
        QFile::link(f.outputFolder() + "/nowhere", f.outputFolder() + "/" + late(5));
        QFile file(f.outputFolder() + "/" + late(6));
        if (file.open(QIODevice::WriteOnly))
            file.write("x");
        file.close();
        // Whether this and the decomposed name below clash with a job's folder depends on the file
        // system's treatment of case and accents. The listing has to agree with it, so the two
        // runs are compared with each other and no fixed name is expected.
        f.makeUsedFolder(late(7).toUpper());
        f.makeUsedFolder(decomposed);
        std::vector<std::unique_ptr<PeskProject>> list;
        for (int i = 0; i < jobs; ++i)
            list.emplace_back(new PeskProject(&f.settings, QStringLiteral("job_%1").arg(i), QString()));
        list.emplace_back(new PeskProject(&f.settings, accented, QString()));
        for (const auto &job : list)
            f.settings.jobList << job.get();
        {
            // Scope ends in reverse order: the folder pass goes first, then the .cfg pass, and the
            // deferral last.
            std::unique_ptr<FileWorkQueue::Deferral> files(pass ? new FileWorkQueue::Deferral : nullptr);
            std::unique_ptr<TextFileCache::Pass> cfgs(pass ? new TextFileCache::Pass : nullptr);
            DownloadFolderPass folders(&f.settings);
            for (const auto &job : list)
                job->setDefaultDownloadPath(false);
        }
        // The queued folders must have been made before the isDir() checks below look for them.
        FileWorkQueue::instance().drain();
        QStringList chosen;
        for (const auto &job : list) {
            // Cuts the output folder off, since the two runs have different temporary folders and
            // only the names can be compared.
            chosen << job->localDownloadDirCustom.mid(f.outputFolder().size() + 1);
            if (!QFileInfo(job->localDownloadDirCustom).isDir())
                chosen.last() += " (not made)";
        }
        f.settings.jobList.clear();
        return chosen;
    };
    const QStringList atOnce = choose(false);
    QCOMPARE(choose(true), atOnce);
    QCOMPARE(atOnce.at(listedFrom + 4), late(4) + "_1"); // used, the next one empty
    QCOMPARE(atOnce.at(listedFrom + 5), late(5) + "_1"); // a dangling link
    QCOMPARE(atOnce.at(listedFrom + 6), late(6) + "_1"); // a file
    // Nothing lies at this name, so it has to be chosen unchanged. This would catch a listing that
    // calls too much used.
    QCOMPARE(atOnce.at(listedFrom + 8), late(8));
}

void TestPeskProjectTransfers::passFileWorkLandsAsAtOnce_data()
{
    QTest::addColumn<bool>("queued");
    QTest::addColumn<QString>("name");
    QTest::newRow("at once") << false << "farm_7";
    QTest::newRow("in a pass, behind a busy worker") << true << "farm_7";
    // Lines beyond ASCII land as UTF-8 either way.
    QTest::newRow("at once, a name beyond ASCII") << false << QString::fromUtf8("f\xc3\xa4rm_\xe2\x82\xac" "7");
    QTest::newRow("in a pass, a name beyond ASCII") << true << QString::fromUtf8("f\xc3\xa4rm_\xe2\x82\xac" "7");
}

// A farm-only job's .cfg lines, download folder and link: in a pass they wait in the
// queue, while the job sees them as done, and land byte for byte as without one.
void TestPeskProjectTransfers::passFileWorkLandsAsAtOnce()
{
    QFETCH(bool, queued);
    QFETCH(QString, name);
    JobFixture f;
    PeskProject job(&f.settings, name, QString());
    f.settings.jobList << &job;
    const QString folder = f.outputFolder() + "/" + name;
    QDir().mkpath(f.outputFolder());
    {
        std::unique_ptr<FileWorkQueue::Deferral> pass(queued ? new FileWorkQueue::Deferral : nullptr);
        FileWorkGate gate;
        // Keeps the worker occupied until gate.release(), so the checks in between surely see work
        // that is still waiting. Without it the worker might finish first and the queued rows
        // would prove nothing.
        if (queued)
            gate.hold(f.folder.filePath("busy"));
        // What a reader of the .cfg gets between the job's appends, queued or written.
        const auto cfgSays = [&job](const QByteArray &expected) {
            // The bytes are compared exactly and the lines without their carriage returns. A
            // failing QCOMPARE in here leaves only the lambda: the test is marked as failed, but
            // its later lines still run.
            QStringList lines;
            QByteArray bytes;
            QCOMPARE(TextFileCache::read(job.cfgFilePath(), 1 << 20, &lines, &bytes), TextFileCache::Read::Read);
            QCOMPARE(bytes, expected);
            QCOMPARE(lines, QString::fromUtf8(expected).split('\n').replaceInStrings(QRegularExpression("\r$"), QString()));
        };
        job.appendToCfgFile("rendercomplete=true");
        cfgSays("\r\nrendercomplete=true\r\n");
        job.setRestartDownloadCount(1);
        job.setDefaultDownloadPath(true);
        // With true, the choice also records downloaded=false. The break that starts this line
        // closes the path line, so only one line end stands between the two.
        cfgSays("\r\nrendercomplete=true\r\n\r\nrestartDownloadCount=1\r\n\r\ndownloadpath=" + folder.toUtf8()
                + "\r\ndownloaded=false\r\n");
        QCOMPARE(job.localDownloadDirCustom, folder);
        // At once, the folder is there already. In the pass it must still be missing, which proves
        // that the gate holds.
        QCOMPARE(QFileInfo(folder).isDir(), !queued);
        // Asked again within the pass: the waiting folder is the job's, no "_1".
        job.localDownloadDir = folder;
        QCOMPARE(job.getLinkFileName(false), folder);
        job.setDefaultDownloadPath(false);
        QCOMPARE(job.localDownloadDirCustom, folder);
        // The lines count as written: none twice.
        QVERIFY(PeskProject::cfgLastSays(job.cfgFilePath(), "downloadpath=" + folder));
        // Asked for a line that the .cfg already ends on for its key, the append reports success
        // and adds nothing, as the exact content below confirms.
        QVERIFY(job.appendToCfgFile("downloaded=false"));
        gate.release();
    }
    // The pass has ended by here and its work has to be on disk, without a call to drain(). Both
    // modes are held to the same bytes.
    QCOMPARE(f.cfg(name), QByteArray("\r\nrendercomplete=true\r\n\r\nrestartDownloadCount=1\r\n\r\ndownloadpath=")
                                  + folder.toUtf8() + "\r\ndownloaded=false\r\n");
    QVERIFY(QFileInfo(folder).isDir());
    const QFileInfo link(f.downloadFolder() + "/" + name + ".lnk");
    QVERIFY(link.isSymLink());
    QCOMPARE(link.symLinkTarget(), folder);
    QVERIFY(!job.hasDownloadError);
    QVERIFY(QString::fromUtf8(f.folder.readFile(PeskSettings::mainLogName())).contains("writing new path to config: " + folder));
    f.settings.jobList.clear();
}

// A folder that the queue cannot make after all: the download error, as at once.
void TestPeskProjectTransfers::folderThatFailsInTheQueue()
{
    JobFixture f;
    PeskProject job(&f.settings, "farm_8", QString());
    const QString folder = f.outputFolder() + "/farm_8";
    QDir().mkpath(f.outputFolder());
    {
        FileWorkQueue::Deferral pass;
        FileWorkGate gate;
        gate.hold(f.folder.filePath("busy"));
        // Only the queued half of the work can fail, so right after the call the job still counts
        // as good.
        job.setDefaultDownloadPath(false);
        QVERIFY(!job.hasDownloadError);
        // Something takes the name before the worker gets to it.
        QFile taken(folder);
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        gate.release();
    }
    // The failure reaches the job only after the queued work has run, so the error is checked
    // after the queue is empty.
    FileWorkQueue::instance().drain();
    QVERIFY(job.hasDownloadError);
    QVERIFY(!job.checkForFilesToDownload);
    QCOMPARE(job.errorMessage, "The download folder cannot be made: " + folder);
    QVERIFY(QString::fromUtf8(f.folder.readFile(PeskSettings::mainLogName())).contains("farm_8: download folder cannot be made"));
}

// The job name comes from the server and is used in file names and .cfg lines. The first two rows
// try to climb out of the folder. The third carries a line break, which would otherwise put an
// uploadfinished line of its own into a .cfg.
void TestPeskProjectTransfers::serverNamesStayInsideTheirFolders_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent folder") << "../../escaped";
    QTest::newRow("back out of a subfolder") << "shots/../../x";
    QTest::newRow("line break") << "a\r\nuploadfinished=true";
}

void TestPeskProjectTransfers::serverNamesStayInsideTheirFolders()
{
    QFETCH(QString, name);
    JobFixture f;
    // What lies directly in the fixture's folder, except the log and the folder this test makes
    // itself. QDir::System is included so that links without a target are listed too.
    auto entries = [&f] {
        QStringList list = QDir(f.folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        list.removeAll("logFile.log");
        list.removeAll("elsewhere");
        return list;
    };
    const QStringList before = entries();
    PeskProject job(&f.settings, name, QString());
    job.setDefaultDownloadPath(true);
    QVERIFY(job.localDownloadDirCustom.isEmpty());
    QVERIFY(!job.appendToCfgFile("downloaded=true"));
    // Set by hand because the job refused to choose a folder. With an existing folder to link to,
    // a missing link can only be due to the name.
    job.localDownloadDirCustom = f.folder.filePath("elsewhere");
    QDir().mkpath(job.localDownloadDirCustom);
    job.setDownloadFinished();
    QVERIFY(!job.linkCreated);

    // Nothing appeared outside the job's folders: only the output tree and "elsewhere".
    QCOMPARE(entries(), before);
    QVERIFY(QDir(f.userFolder()).entryList(QDir::Files | QDir::System).isEmpty());
    QVERIFY(QDir(f.settings.localProjectsFolder).entryList(QDir::Files | QDir::System).isEmpty());
    QVERIFY(QDir(f.userFolder() + "/QuilmPesk").entryList(QDir::Files | QDir::System).isEmpty());
    QVERIFY(QDir(f.downloadFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
    QVERIFY(!QFileInfo::exists(f.settings.localProjectsFolder + "/escaped"));
    QVERIFY(!QFileInfo::exists(f.folder.path() + "/../escaped"));
}

void TestPeskProjectTransfers::userNamesStayInsideTheProjectsFolder_data()
{
    // The user name comes from settings.ini or the login form and names the job folder.
    QTest::addColumn<QString>("username");
    QTest::newRow("parent") << "..";
    QTest::newRow("escape") << "../escaped";
    QTest::newRow("the projects folder itself") << ".";
    QTest::newRow("line break") << "a\nb";
}

void TestPeskProjectTransfers::userNamesStayInsideTheProjectsFolder()
{
    QFETCH(QString, username);
    JobFixture f;
    f.settings.username = username;
    // Where the files would land if the name were taken as it is; existing, so a write there would succeed.
    const QString outside = f.folder.filePath("escaped");
    QDir().mkpath(outside);
    // An unusable user name gives an empty user folder, and the checks below follow from that: the
    // paths built on it are empty too, and appending or choosing a folder does nothing.
    QVERIFY(f.settings.userFolder().isEmpty());

    PeskProject job(&f.settings, "shot_010", QString());
    QVERIFY(job.cfgFilePath().isEmpty());
    QVERIFY(job.defaultDownloadBase().isEmpty());
    QVERIFY(job.linkFilePath().isEmpty());
    QVERIFY(!job.appendToCfgFile("downloaded=true"));
    job.setDefaultDownloadPath(false);
    QVERIFY(job.localDownloadDirCustom.isEmpty());

    QVERIFY(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
    // Where the .cfg would land if ".." were taken as a folder name.
    QVERIFY(!QFileInfo::exists(f.folder.filePath("shot_010.cfg")));
    QVERIFY(!QFileInfo::exists(f.folder.filePath("QuilmPesk")));
    QVERIFY(QDir(f.settings.localProjectsFolder).entryList(QDir::Files | QDir::System).isEmpty());
}

// Each row names an operation and the exact bytes it adds to the .cfg. An empty result matters as
// much as a line: repeating an operation, or taking a value over from the .cfg, must not make the
// file grow.
void TestPeskProjectTransfers::cfgLines_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("presets");
    QTest::addColumn<QByteArray>("appended");
    QTest::newRow("restart count") << "restartCount" << QStringList{} << QByteArray("\r\nrestartDownloadCount=3\r\n");
    QTest::newRow("autostart switched on") << "autostart" << QStringList{} << QByteArray("\r\nautostart=1\r\n");
    QTest::newRow("autostart switched off")
        << "autostart" << QStringList{"autostart"} << QByteArray("\r\nautostart=0\r\n");
    // The argument of setAutostartSlot() decides only whether the line is written. The switch
    // itself flips in both cases, from false to true here.
    QTest::newRow("autostart read from the cfg") << "autostartQuiet" << QStringList{} << QByteArray();
    QTest::newRow("restart download from the menu")
        << "menuRestart" << QStringList{} << QByteArray("\r\nrestartDownload=true\r\n\r\ndownloaded=false\r\n");
    QTest::newRow("first render complete") << "rendered" << QStringList{} << QByteArray("\r\nrendercomplete=true\r\n");
    QTest::newRow("render complete again") << "rendered" << QStringList{"complete"} << QByteArray();
    QTest::newRow("download finished") << "finished" << QStringList{}
                                       << QByteArray("\r\ndownloadFinishedSent=true\r\n\r\nrestartDownload=false\r\n");
    QTest::newRow("download finished again") << "finished" << QStringList{"downloaded"} << QByteArray();
}

void TestPeskProjectTransfers::cfgLines()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, presets);
    QFETCH(QByteArray, appended);
    JobFixture f;
    const QByteArray original("program=max\r\npath0=scene.max\r\n");
    f.writeCfg("shot_010", original);
    PeskProject job(&f.settings, "shot_010", QString());
    job.autostart = presets.contains("autostart");
    job.isRenderComplete = presets.contains("complete");
    if (presets.contains("downloaded")) {
        job.isDownloaded = true;
        job.downloadFinishedSent = true;
    }

    if (operation == "restartCount") {
        job.setRestartDownloadCount(3);
        QCOMPARE(job.restartDownloadCount, 3);
    } else if (operation == "autostart") {
        // The slot turns the current value around, so the presets decide which line is written:
        // false gives autostart=1 and true gives autostart=0.
        job.setAutostartSlot(true);
    } else if (operation == "autostartQuiet") {
        job.setAutostartSlot(false);
        QVERIFY(job.autostart && job.autostartAction->action()->isChecked());
    } else if (operation == "menuRestart") {
        job.restartDownloadAction->action()->trigger();
    } else if (operation == "rendered") {
        job.setRendered(true);
    } else if (operation == "finished") {
        job.setDownloadFinished();
    }
    // Comparing the whole file also proves that the original lines stay as they were and that
    // additions go to the end.
    QCOMPARE(f.cfg("shot_010"), original + appended);
}

// The count's line says the number as QByteArray::number writes it, whatever its size
// and sign.
void TestPeskProjectTransfers::restartCountLine_data()
{
    QTest::addColumn<int>("count");
    // The limits are in because the smallest int has no positive counterpart: code that drops the
    // sign first and then writes the digits would overflow on it.
    for (const int count : {0, 7, 10, 1234567890, std::numeric_limits<int>::max(), -1, std::numeric_limits<int>::min()})
        QTest::addRow("%d", count) << count;
}

void TestPeskProjectTransfers::restartCountLine()
{
    QFETCH(int, count);
    JobFixture f;
    f.writeCfg("shot_010", "program=max\r\n");
    PeskProject job(&f.settings, "shot_010", QString());
    job.setRestartDownloadCount(count);
    QCOMPARE(f.cfg("shot_010"), "program=max\r\n\r\nrestartDownloadCount=" + QByteArray::number(count) + "\r\n");
}

void TestPeskProjectTransfers::cfgLastSays_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("says");
    // The later line of a key wins, so a=3 is what the file says and a=1, asked in the next row,
    // no longer is.
    QTest::newRow("last of its key") << QByteArray("a=1\r\nb=2\r\na=3\r\n") << "a=3" << true;
    QTest::newRow("an earlier value") << QByteArray("a=1\r\nb=2\r\na=3\r\n") << "a=1" << false;
    QTest::newRow("key not there") << QByteArray("a=1\r\n") << "c=1" << false;
    QTest::newRow("key a prefix of another") << QByteArray("ab=1\r\n") << "a=1" << false;
    QTest::newRow("no line end at the end") << QByteArray("a=1\r\nb=2") << "b=2" << true;
    QTest::newRow("a carriage return at the end") << QByteArray("a=1\r\nb=2\r") << "b=2" << true;
    // Up to two carriage returns before the line feed are taken as part of the line end. With
    // three, one is left over and belongs to the value.
    QTest::newRow("two carriage returns") << QByteArray("b=2\r\r\n") << "b=2" << true;
    QTest::newRow("three carriage returns") << QByteArray("b=2\r\r\r\n") << "b=2" << false;
    QTest::newRow("lone carriage return inside") << QByteArray("b=2\rx\n") << "b=2" << false;
    // restartDownload and downloaded count as one key here: a later line of either overrides an
    // earlier one of the other. So downloaded=false does not hold after restartDownload=true, and
    // has to be written again.
    QTest::newRow("restart counts as downloaded") << QByteArray("downloaded=false\r\nrestartDownload=true\r\n")
                                                  << "downloaded=false" << false;
    QTest::newRow("downloaded after restart") << QByteArray("restartDownload=true\r\ndownloaded=false\r\n")
                                              << "restartDownload=true" << false;
    QTest::newRow("restart line itself") << QByteArray("downloaded=true\r\nrestartDownload=false\r\n")
                                         << "restartDownload=false" << true;
    QTest::newRow("lines without a key") << QByteArray("a=1\r\n\r\n[files]\r\nscene.max\r\n") << "a=1" << true;
    // The size is given because the constructor would otherwise stop at the NUL and the row would
    // test plain "a=1".
    QTest::newRow("a NUL in the line") << QByteArray("a=1\0x\r\n", 8) << "a=1" << false;
    QTest::newRow("empty file") << QByteArray() << "a=1" << false;
    QTest::newRow("an equals sign in the value") << QByteArray("a=b=c\r\n") << "a=b=c" << true;
    QTest::newRow("key up to the first equals sign") << QByteArray("a=b=c\r\n") << "a=b" << false;
    QTest::newRow("empty key") << QByteArray("x=1\r\n=2\r\n") << "=2" << true;
    QTest::newRow("no line end anywhere") << QByteArray("a=1") << "a=1" << true;
    // The 71680 filler bytes push a=old out of the tail that is read from a large file. The answer
    // is then false, and the caller writes the line again, which does no harm.
    QByteArray large = "a=old\r\n" + QByteArray(70 * 1024, 'x') + "\r\nb=2\r\r\n";
    QTest::newRow("key only before the tail of a large file") << large << "a=old" << false;
    // In a large file's tail only one carriage return is accepted before the line feed, so the
    // line that holds in a small file does not hold here.
    QTest::newRow("two carriage returns in a large file's tail") << large << "b=2" << false;
    QTest::newRow("large file, last line") << large + "a=new" << "a=new" << true;
}

// Whether the .cfg's last line of a key already says it: the same answer for ASCII text
// and for text with other characters before or inside the line.
void TestPeskProjectTransfers::cfgLastSays()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, line);
    QFETCH(bool, says);
    JobFixture f;
    PeskProject job(&f.settings, "shot_010", QString());
    f.writeCfg("shot_010", content);
    // One content is asked up to four times: as it is, with a line beyond ASCII in front, for a
    // value that is not there yet, and once that value has been appended.
    QCOMPARE(PeskProject::cfgLastSays(job.cfgFilePath(), line), says);
    // Not ASCII: a line of its own at the start (cut off from a large file's tail).
    f.writeCfg("shot_010", "n\xc3\xa4me=x\r\n" + content);
    // The file was rewritten behind the cache's back, so its kept text has to go before the next
    // question.
    TextFileCache::clear();
    QCOMPARE(PeskProject::cfgLastSays(job.cfgFilePath(), line), says);
    // A value with other characters is told apart from its ASCII form.
    const int equals = line.indexOf('=');
    // Only rows that answered true and have a real key go on. For "a=3" the longer value must be
    // denied first, and once it is appended it holds while "a=3" no longer does.
    if (says && equals > 0) {
        const QString other = line + QString::fromUtf8("\xc3\xa4");
        QVERIFY(!PeskProject::cfgLastSays(job.cfgFilePath(), other));
        f.writeCfg("shot_010", content + "\r\n" + other.toUtf8() + "\r\n");
        TextFileCache::clear();
        QVERIFY(PeskProject::cfgLastSays(job.cfgFilePath(), other));
        QVERIFY(!PeskProject::cfgLastSays(job.cfgFilePath(), line));
    }
}

void TestPeskProjectTransfers::jobLocalId()
{
    JobFixture f;
    f.writeCfg("shot_010", QByteArray());
    PeskProject job(&f.settings, "shot_010", QString());
    job.createJobLocalId();
    const QString text = QString::fromUtf8(f.cfg("shot_010"));
    // The id is written in its 36-character form without braces, and the line is the only content
    // of the file.
    const QRegularExpression line("^\r\njobLocalId=([0-9a-f-]{36})\r\n$");
    const QRegularExpressionMatch match = line.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    QVERIFY(!QUuid(match.captured(1)).isNull());
    QVERIFY(job.jobLocalId.isEmpty()); // the cfg reader reads it back
    // Each generated id has to be new, since a repeated one would give two jobs the same identity.
    QVERIFY(job.generateJobUid() != match.captured(1));
}

void TestPeskProjectTransfers::unwritableCfgKeepsWorking()
{
    JobFixture f;
    // A folder where the .cfg should be: it cannot be opened for appending.
    QDir().mkpath(f.userFolder() + "/shot_010.cfg");
    PeskProject job(&f.settings, "shot_010", QString());
    job.isDownloaded = true;
    job.hasDownloadError = true;
    QSignalSpy sync(&f.settings, &PeskSettings::syncSignal);
    QVERIFY(!job.appendToCfgFile("downloaded=true"));
    // The failed write must not stop the restart: the flags are cleared, the sync is sent and a
    // folder can still be chosen afterwards.
    job.restartDownloadSlot(true, true);
    QVERIFY(!job.isDownloaded);
    QVERIFY(!job.hasDownloadError);
    QCOMPARE(sync.count(), 1);
    job.setDefaultDownloadPath(false);
    QVERIFY(QFileInfo(job.localDownloadDirCustom).isDir());
}

void TestPeskProjectTransfers::restartAgainInOnePass_data()
{
    // What happens to the job between two full restarts of one pass; each must be
    // undone by the second restart as by the first.
    QTest::addColumn<QString>("between");
    QTest::addColumn<bool>("samePass");
    QTest::newRow("nothing") << "" << true;
    QTest::newRow("nothing, the next pass") << "" << false;
    QTest::newRow("a downloaded line") << "line" << true;
    QTest::newRow("downloaded, the next pass") << "downloaded" << false;
    QTest::newRow("downloaded, no line") << "downloaded" << true;
    QTest::newRow("a file listed") << "listed" << true;
    QTest::newRow("paused") << "paused" << true;
    QTest::newRow("a download error") << "error" << true;
    QTest::newRow("an overwrite answer") << "overwrite" << true;
    QTest::newRow("nothing to fetch") << "checked" << true;
}

void TestPeskProjectTransfers::restartAgainInOnePass()
{
    QFETCH(QString, between);
    QFETCH(bool, samePass);
    JobFixture f;
    QVERIFY(f.writeCfg("shot_010"));
    PeskProject job(&f.settings, "shot_010", QString());
    job.localDownloadDirCustom = f.outputFolder() + "/shot_010";
    QVERIFY(QDir().mkpath(job.localDownloadDirCustom));
    QSignalSpy sync(&f.settings, &PeskSettings::syncSignal);
    QByteArray cfg;
    {
        // Held by pointer so that a row can exchange the pass between the two restarts.
        std::unique_ptr<DownloadRestartPass> pass(new DownloadRestartPass(&f.settings));
        job.restartDownloadSlot(true, true);
        // Taken after the first restart, so the final comparison covers only what the second one
        // adds.
        cfg = f.cfg("shot_010");
        if (!samePass)
            pass.reset(new DownloadRestartPass(&f.settings));
        // The line is written with or without the flag: "line" leaves the flag alone, and
        // "downloaded" in the same pass sets only the flag. A shortcut that trusts only one of the
        // two would fail in one of these rows.
        if (between == "line" || (between == "downloaded" && !samePass))
            QVERIFY(job.appendToCfgFile("downloaded=true"));
        if (between == "downloaded")
            job.isDownloaded = true;
        if (between == "listed")
            job.downloadList.push_back(DownloadFile());
        if (between == "paused")
            job.isDownloadPaused = true;
        if (between == "error") {
            job.hasDownloadError = true;
            job.downloadJobErrorCount = 2;
        }
        if (between == "overwrite")
            job.overwriteNoList.insert("frame_0001.exr");
        if (between == "checked")
            job.checkForFilesToDownload = false;
        job.restartDownloadSlot(true, true);
    }
    QVERIFY(!job.isDownloaded && !job.isDownloadPaused && !job.hasDownloadError && job.checkForFilesToDownload);
    QCOMPARE(job.downloadJobErrorCount, 0);
    QVERIFY(job.downloadList.empty() && job.overwriteNoList.isEmpty());
    // The second restart may save itself file work but must still ask for a sync, even if nothing
    // happened in between.
    QCOMPARE(sync.count(), 2);
    QVERIFY(QFileInfo(job.linkFilePath()).isSymLink());
    // The .cfg's last word is "downloaded=false", written again only after another one.
    if (between == "line" || (between == "downloaded" && !samePass))
        cfg += "\r\ndownloaded=true\r\n\r\ndownloaded=false\r\n";
    QCOMPARE(f.cfg("shot_010"), cfg);
}

// The answers are clicked in turn, one box for each. The downloads column is what ends up in
// downloadList, skipped is the no-list, and syncs tells whether the round ended in a new sync or
// left its files to the list.
void TestPeskProjectTransfers::overwriteQuestions_data()
{
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QStringList>("presets"); // "downloaded", "no:<file>", "yes:<file>"
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("downloads");
    QTest::addColumn<QStringList>("skipped");
    QTest::addColumn<int>("syncs");

    const QStringList three{"f1", "f2", "f3"};
    // "Skip All" records only the file that was asked about, f1. The other two are neither listed
    // nor remembered as refused, and a sync follows.
    QTest::newRow("skip all on the first of three")
        << three << QStringList{} << QStringList{"Skip All"} << QStringList{} << QStringList{"f1"} << 1;
    QTest::newRow("overwrite all on the first of three")
        << three << QStringList{} << QStringList{"Overwrite All"} << three << QStringList{} << 0;
    QTest::newRow("one by one") << three << QStringList{} << QStringList{"Overwrite One", "Skip One", "Overwrite One"}
                                << QStringList{"f1", "f3"} << QStringList{"f2"} << 0;
    QTest::newRow("skip one at the end") << three << QStringList{}
                                         << QStringList{"Overwrite One", "Overwrite One", "Skip One"}
                                         << QStringList{"f1", "f2"} << QStringList{"f3"} << 0;
    // Only f1 is asked. f3 and f2 have their answers already and are passed over without a box; f3
    // is not listed a second time, and the round ends with a sync.
    QTest::newRow("answered names are not asked again")
        << QStringList{"f1", "f3", "f2"} << QStringList{"no:f2", "yes:f3"} << QStringList{"Overwrite One"}
        << QStringList{"f1"} << QStringList{"f2"} << 1;
    // A finished job is restarted, and the restart empties the lists, so even the file just
    // accepted is not in downloadList at the end.
    QTest::newRow("downloaded job restarts after the last answer")
        << QStringList{"f1"} << QStringList{"downloaded"} << QStringList{"Overwrite One"} << QStringList{}
        << QStringList{} << 1;
}

void TestPeskProjectTransfers::overwriteQuestions()
{
    QFETCH(QStringList, questions);
    QFETCH(QStringList, presets);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, downloads);
    QFETCH(QStringList, skipped);
    QFETCH(int, syncs);

    JobFixture f;
    PeskProject job(&f.settings, "shot_010", QString());
    job.isDownloaded = presets.contains("downloaded");
    for (const QString &p : presets) {
        if (p.startsWith("no:"))
            job.overwriteNoList.insert(p.mid(3));
        if (p.startsWith("yes:"))
            job.overwriteyeslist.insert(p.mid(4));
    }
    job.overwriteQuestionList = questions;
    QSignalSpy sync(&f.settings, &PeskSettings::syncSignal);

    // Opens the first box only. Each further one is opened by the answer to the one before, so the
    // loop never calls this again.
    job.confirmOverwriteSlot(false, false, true);
    for (const QString &answer : answers) {
        QMessageBox *box = findWindow<QMessageBox>("overwriteQuestion");
        QVERIFY2(box, qPrintable("no question open for " + answer));
        QCOMPARE(box->windowTitle(), QStringLiteral("Overwrite File? (Job: shot_010)"));
        QVERIFY(box->text().endsWith(
            "\nA file with the same filename but a different filesize is already in the target folder. Overwrite?"));
        QCOMPARE(box->buttons().size(), 4);
        QPushButton *button = nullptr;
        for (QAbstractButton *b : box->buttons()) {
            // The button is found by its exact text, so changing a caption, even by a mnemonic
            // sign, makes this test fail.
            if (b->text() == answer)
                button = qobject_cast<QPushButton *>(b);
        }
        QVERIFY(button);
        button->click();
        // Objects passed to deleteLater() go only when their deferred delete event is handled, and
        // no event loop runs here. Without this call the answered box could be found again as the
        // next question.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (QMessageBox *extra = findWindow<QMessageBox>("overwriteQuestion"))
        QFAIL(qPrintable("a question more than expected: " + extra->text()));
    // With the last answer the busy mark and the pending name have to be cleared, or the next
    // round of questions would be held back.
    QVERIFY(!job.overwriteQuestionBusy);
    QVERIFY(job.pendingOverwriteFile.isEmpty());

    QStringList listed;
    for (const DownloadFile &file : job.downloadList)
        listed << file.serverFile;
    QCOMPARE(listed, downloads);
    // A QSet has no fixed order, so the names are sorted before the comparison.
    QStringList no = job.overwriteNoList.values();
    no.sort();
    QCOMPARE(no, skipped);
    QCOMPARE(sync.count(), syncs);
}

void TestPeskProjectTransfers::overwriteQuestionIsNotAskedTwice()
{
    JobFixture f;
    PeskProject job(&f.settings, "shot_010", QString());
    job.overwriteQuestionList = {"f1", "f2"};
    job.confirmOverwriteSlot(false, false, true);
    QMessageBox *box = findWindow<QMessageBox>("overwriteQuestion");
    QVERIFY(box);
    QVERIFY(box->text().startsWith("f1\n"));
    // The list builder calls again while the box is open.
    job.overwriteQuestionList << "f3";
    // While a box is open the call must neither open a second one nor change the pending file,
    // since the click to come is applied to that name.
    job.confirmOverwriteSlot(false, false, true);
    QCOMPARE(countWindows<QMessageBox>("overwriteQuestion"), 1);
    QCOMPARE(job.pendingOverwriteFile, QStringLiteral("f1"));
}

void TestPeskProjectTransfers::folderChooser_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("restartAfterSelect");
    QTest::addColumn<int>("syncs");
    // Picking a folder causes one sync by itself. With restartAfterSelect the restart adds a
    // second, and cancelling causes none.
    QTest::newRow("picked") << true << false << 1;
    QTest::newRow("picked with restart") << true << true << 2;
    QTest::newRow("cancelled") << false << false << 0;
}

void TestPeskProjectTransfers::folderChooser()
{
    QFETCH(bool, accept);
    QFETCH(bool, restartAfterSelect);
    QFETCH(int, syncs);
    JobFixture f;
    f.writeCfg("shot_010", QByteArray());
    PeskProject job(&f.settings, "shot_010", QString());
    const QString target = f.folder.filePath("chosen");
    QDir().mkpath(target);
    QSignalSpy sync(&f.settings, &PeskSettings::syncSignal);

    job.dirSelectSlot(restartAfterSelect);
    QVERIFY(job.dirDialogOpen);
    QFileDialog *chooser = findWindow<QFileDialog>("downloadFolderChooser");
    QVERIFY(chooser);
    QVERIFY(chooser->fileMode() == QFileDialog::Directory);
    QCOMPARE(chooser->windowModality(), Qt::ApplicationModal);
    if (accept) {
        chooser->setDirectory(f.folder.path());
        chooser->selectFile(target);
        // QFileDialog makes accept() protected, while it is public in QDialog. The call is virtual
        // and so still runs the file dialog's own version.
        static_cast<QDialog *>(chooser)->accept();
    } else {
        chooser->reject();
    }
    // Cleared on both ways out. If it stayed set after a cancel, the job would go on believing
    // that its dialog is open.
    QVERIFY(!job.dirDialogOpen);
    QCOMPARE(sync.count(), syncs);
    if (accept) {
        QCOMPARE(job.localDownloadDirCustom, target);
        QCOMPARE(job.changeDestinationAction->action()->toolTip(), target);
        QVERIFY(f.cfg("shot_010").contains(QByteArray("\r\ndownloadpath=") + target.toUtf8() + "\r\n"));
    } else {
        QVERIFY(job.localDownloadDirCustom.isEmpty());
        QVERIFY(f.cfg("shot_010").isEmpty());
    }

    // A deleted job opens no chooser.
    cleanup();
    job.setDeleted();
    job.dirSelectSlot(false);
    QVERIFY(!findWindow<QFileDialog>("downloadFolderChooser"));
}

QTEST_MAIN(TestPeskProjectTransfers)
#include "tst_peskprojecttransfers.moc"
