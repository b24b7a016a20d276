// The upload scheduler and the slot dispatch with fake workers: which files go when,
// how often, and what a finished, failed or stopped file leaves behind.

#include "sendtestsupport.h"
#include "uploaderobject.h"

#include "transfer/zipstream.h"

#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cstring>

namespace {

// A total of 2 in the spy could also be two checks of the same job, so tests with several jobs
// count by the job pointer, which is the signal's first argument.
int checksFor(const QSignalSpy &spy, PeskProject *job)
{
    int count = 0;
    for (const QList<QVariant> &arguments : spy)
        count += arguments.at(0).value<PeskProject *>() == job ? 1 : 0;
    return count;
}

// Lets timers and late reports run, so that a second check would have come.
void settle(int ms = 300)
{
    // qWait runs the event loop while it waits. A plain sleep would hold back the timers and
    // queued reports that this wait is meant to let through.
    QTest::qWait(ms);
}

// True as well while no slot has been created yet, so an idle result alone doesn't prove that a
// transfer has run. Callers that wait for the end of a transfer also look at runningUploads or at
// a recorded check.
bool allSlotsIdle(const VaneSend &send)
{
    for (const UploaderObject *slot : send.uploaders)
        if (slot->active)
            return false;
    return true;
}

// A scheduler on fake workers, its checkFilesSignal recorded.
struct SchedulerRig
{
    // The wait after a file's first failure and its ceiling (short by default).
    explicit SchedulerRig(int retryBaseMs = 1, int retryMaxMs = 4)
        : send(timings(script, retryBaseMs, retryMaxMs))
    {
        // The scheduler gets a pointer into the fixture, not settings of its own to own, so a test
        // can change a setting between two runs and the fixture has to outlive the scheduler.
        send.setPeskSettings(&fixture.settings);
    }
    // Static because it runs while the members are still being built: it may use what it is given,
    // here the script, but not the rig itself.
    static VaneSend::Timings timings(const std::shared_ptr<FakeWorkerScript> &script, int baseMs, int maxMs)
    {
        VaneSend::Timings t = fastTimings(script);
        // The two retry values replace those of fastTimings. With the defaults 1 and 4 the waits
        // grow as 1, 2, 4, 4 ms, so even a dozen failures pass quickly; a test that passes 60000
        // makes a retry impossible within its own timeout.
        t.retryBaseMs = baseMs;
        t.retryMaxMs = maxMs;
        return t;
    }

    // The order of these four members matters. The script must exist before send is built from it,
    // and the spy needs a finished send. In reverse, send is destroyed before the settings it
    // points to. The tests also unpack the rig by position into fixture, script, send and checks,
    // so a member added or moved here breaks them all.
    SendFixture fixture;
    std::shared_ptr<FakeWorkerScript> script = std::make_shared<FakeWorkerScript>();
    VaneSend send;
    QSignalSpy checks{&send, &VaneSend::checkFilesSignal};
};

// Builds a run of equal results for the fake worker. When the run is used up the next attempt
// succeeds, so 4 failures give 5 attempts.
QList<int> repeated(int value, int times)
{
    QList<int> list;
    for (int i = 0; i < times; ++i)
        list << value;
    return list;
}

} // namespace

// Qt Test finds the tests through the private slots. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. Each test builds its own scheduler, so
// no state passes from one to the next.
class TestUploadScheduler : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. The spies keep signal arguments as QVariant, and the job pointer
    // can be stored and read back that way when its type is registered.
    void initTestCase() { qRegisterMetaType<PeskProject *>("PeskProject*"); }

    void sharedTextureUploadedOnce_data();
    void sharedTextureUploadedOnce();
    void priorityChoosesJob_data();
    void priorityChoosesJob();
    void oneCheckPerJob();
    void entriesThatLeaveUnsent();
    void retryAndResumeCounters();
    void abortKeepsFilePending();
    void failedFileWaitsLongerWhileOthersGo();
    void failingFileGivesUpAtItsBound();
    void failureNoAttemptMendsLeavesAtOnce_data();
    void failureNoAttemptMendsLeavesAtOnce();
    void waitingFileLetsOtherJobsGo();
    void usersRestartDoesNotWait();
    void nestedRunsWaitForTheWalk();
    void zipRule_data();
    void zipRule();
    void failedZipKeepsArchive();
    void slotsReusedPerTransport();
    void copiedFromTextureCache();
    void errorTestFailsTheFile();
    void transferStatesPublished();
    void nothingWithoutSyncOrInAdminMode_data();
    void nothingWithoutSyncOrInAdminMode();
    void uploadLogLines();
    void exitDisconnectsAndAnswers();
};

// With one upload at a time the shared file comes up again after its transfer has ended; with
// three it can come up while that transfer is still running. Both cases must lead to a single
// attempt.
void TestUploadScheduler::sharedTextureUploadedOnce_data()
{
    QTest::addColumn<int>("maxUploads");
    QTest::newRow("one at a time") << 1;
    QTest::newRow("three at a time") << 3;
}

void TestUploadScheduler::sharedTextureUploadedOnce()
{
    QFETCH(int, maxUploads);
    SchedulerRig rig;
    auto &[fixture, script, send, checks] = rig;
    fixture.settings.maxRunningUploads = maxUploads;

    // Six entries, but five different names: the shared texture stands in both lists, and its one
    // attempt has to satisfy both jobs.
    PeskProject *first = fixture.readyJob("first.max", {"first.max", "tex/shared.png", "tex/one.png"});
    PeskProject *second = fixture.readyJob("second.max", {"second.max", "tex/shared.png", "tex/two.png"});
    send.uploadJobSlot();

    // The total may reach 2 before a surplus check arrives, hence the settling time before the
    // counts. The counts per job below then rule out that one job was checked twice and the other
    // not at all.
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 2, 10000);
    settle();
    QCOMPARE(script->attempts("tex/shared.png").size(), 1);
    for (const QString &name : {"first.max", "second.max", "tex/one.png", "tex/two.png"})
        QCOMPARE(script->attempts(name).size(), 1);
    QCOMPARE(checksFor(checks, first), 1);
    QCOMPARE(checksFor(checks, second), 1);
    QVERIFY(first->uploadList.isEmpty());
    QVERIFY(second->uploadList.isEmpty());
    // The running count and the set of names in transfer must both return to empty. A count left
    // over would take a place from later uploads, and a name left over would look like a transfer
    // still going on.
    QCOMPARE(send.runningUploads, 0);
    QVERIFY(send.filesInTransfer.isEmpty());
}

// The expected order lists all four files, so it also fixes that a job's files stay together: with
// priorities 0 and 100 both files of b.max go before the first of a.max.
void TestUploadScheduler::priorityChoosesJob_data()
{
    QTest::addColumn<int>("firstPriority");
    QTest::addColumn<int>("secondPriority");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("100 listed second goes first")
        << 0 << 100 << QStringList{"b.max", "tex/b.png", "a.max", "tex/a.png"};
    QTest::newRow("100 listed first goes first")
        << 100 << 0 << QStringList{"a.max", "tex/a.png", "b.max", "tex/b.png"};
    QTest::newRow("equal: list order") << 0 << 0 << QStringList{"a.max", "tex/a.png", "b.max", "tex/b.png"};
}

void TestUploadScheduler::priorityChoosesJob()
{
    QFETCH(int, firstPriority);
    QFETCH(int, secondPriority);
    QFETCH(QStringList, order);
    SchedulerRig rig;
    auto &[fixture, script, send, checks] = rig;

    // The priority is set before the first run, because that run already chooses the job whose
    // file starts.
    fixture.readyJob("a.max", {"a.max", "tex/a.png"})->uploadPriority = firstPriority;
    fixture.readyJob("b.max", {"b.max", "tex/b.png"})->uploadPriority = secondPriority;
    send.uploadJobSlot();

    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 2, 10000);
    QCOMPARE(script->order(), order);
}

void TestUploadScheduler::oneCheckPerJob()
{
    SchedulerRig rig;
    auto &[fixture, script, send, checks] = rig;
    fixture.settings.maxRunningUploads = 2;

    PeskProject *job = fixture.readyJob("job.max", {"job.max", "job.max.jpg", "job.max.cfg", "tex/a.png"});
    send.uploadJobSlot();
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 10000);
    // The flag stays set after the check was asked for. It is what keeps the runs below from
    // asking again although the list is already empty.
    QVERIFY(job->waitingForCheckFiles);

    // More runs, from every source the scheduler has, add no second check.
    for (int i = 0; i < 5; ++i)
        send.uploadJobSlot();
    settle();
    QCOMPARE(checks.count(), 1);
    QCOMPARE(checksFor(checks, job), 1);

    // The server connection clears the flag with its answer; a finished job whose list is
    // empty is then checked once more by the pass over finished jobs.
    job->waitingForCheckFiles = false;
    send.uploadJobSlot();
    // Compared without waiting: for a job with nothing left to send, the check is signalled inside
    // the call itself. The call also sets the flag again, which is why the next run leaves the
    // count at 2.
    QCOMPARE(checks.count(), 2);
    send.uploadJobSlot();
    QCOMPARE(checks.count(), 2);
}

void TestUploadScheduler::entriesThatLeaveUnsent()
{
    SchedulerRig rig;
    auto &[fixture, script, send, checks] = rig;

    PeskProject *job = fixture.readyJob("job.max", {"job.max", "tex/removed.png", "tex/given-up.png", "tex/there.png"});
    // Three entries leave the list for three different reasons: marked for removal, too many
    // errors, already on the server side of things as finished. The entry at index 0 stays plain,
    // so that the job still has one real transfer.
    job->uploadList[1].removeFromList = true;
    job->uploadList[2].errorCounter = 51;
    job->uploadList[3].alreadyFinished = true;
    send.uploadJobSlot();

    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 10000);
    // The script records just the one real file, so the other three were dropped without ever
    // reaching a worker, and the check still came once the list was empty.
    QCOMPARE(script->order(), QStringList{"job.max"});
    QVERIFY(job->uploadList.isEmpty());
}

void TestUploadScheduler::retryAndResumeCounters()
{
    SchedulerRig rig;
    auto &[fixture, script, send, checks] = rig;
    // Twelve results that are not a success, so the thirteenth attempt is the one that gets
    // through. The second result is 2 instead of 1 and must count in the same way: the third
    // attempt arrives with errorCounter 2.
    script->setResults("tex/flaky.tif", QList<int>() << 1 << 2 << 1 << 1 << 1 << 1 << 1 << 1 << 1 << 1 << 1 << 1);

    PeskProject *job = fixture.readyJob("job.max", {"tex/flaky.tif"});
    send.uploadJobSlot();
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 10000);

    const QList<FakeAttempt> attempts = script->attempts("tex/flaky.tif");
    QCOMPARE(attempts.size(), 13);
    // The first try is plain. Every failure raises the counter, so that the give-up is
    // reached; every retry resumes.
    for (int i = 0; i < attempts.size(); ++i) {
        QCOMPARE(attempts.at(i).errorCounter, i);
        QCOMPARE(attempts.at(i).resume, i > 0);
        // A failed file asks the server what it holds before it continues.
        QCOMPARE(attempts.at(i).checkRemoteSize, i > 0);
    }
    QVERIFY(job->uploadFinishedList.contains("tex/flaky.tif"));
    // Success doesn't wipe out the earlier failures: the file is in the finished list and still
    // marked as one that had errors.
    QVERIFY(job->uploadErrorFiles.value("tex/flaky.tif"));
    QCOMPARE(checksFor(checks, job), 1);
}

void TestUploadScheduler::abortKeepsFilePending()
{
    // A failure would wait a minute: a stop is no failure and waits for nothing.
    SchedulerRig rig(60000, 60000);
    auto &[fixture, script, send, checks] = rig;

    PeskProject *job = fixture.readyJob("job.max", {"tex/big.tif"});
    // The hold is set before the run starts. Otherwise the fake worker could finish the file
    // before the test switches sync off.
    script->hold("tex/big.tif");
    send.uploadJobSlot();
    QVERIFY(script->waitUntilWaiting("tex/big.tif"));

    // Sync off: the running transfer stops at its next abort check.
    fixture.settings.syncActive = false;
    // Both conditions are needed before the job is inspected: the count shows that the scheduler
    // has booked the end of the transfer, the idle slots that no worker is still busy with it.
    QTRY_VERIFY_WITH_TIMEOUT(send.runningUploads == 0 && allSlotsIdle(send), 10000);
    QCOMPARE(send.uploaders.first()->result, int(UploadAborted));
    QCOMPARE(job->uploadList.size(), 1);
    QVERIFY(job->uploadList.first().checkRemoteSize);
    // A stop leaves the counter at 0, so it brings the file no nearer to being given up. The entry
    // stays in the list with checkRemoteSize set, because part of the file may already be on the
    // server.
    QCOMPARE(job->uploadList.first().errorCounter, 0);
    QVERIFY(!job->uploadFinishedList.contains("tex/big.tif"));
    QVERIFY(!job->retryFiles.contains("tex/big.tif"));
    QVERIFY(!job->uploadErrorFiles.contains("tex/big.tif"));
    QVERIFY(!job->uploadStartedList.contains("tex/big.tif"));
    QVERIFY(send.filesInTransfer.isEmpty());
    settle();
    // No check may come here, since the entry is still in the list and the job is therefore not
    // done.
    QCOMPARE(checks.count(), 0);

    // Sync on again: the file goes once more, asking first what the server holds.
    script->release("tex/big.tif");
    fixture.settings.syncActive = true;
    send.uploadJobSlot();
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 10000);
    const QList<FakeAttempt> attempts = script->attempts("tex/big.tif");
    // The stopped attempt counts as an attempt in the script, so the resumed one is at index 1.
    QCOMPARE(attempts.size(), 2);
    QVERIFY(attempts.at(1).checkRemoteSize);
    QCOMPARE(attempts.at(1).errorCounter, 0);
}

// A file that fails waits before its next attempt, twice as long after each failure up
// to the ceiling (less at most a fifth), while the job's other files go on.
void TestUploadScheduler::failedFileWaitsLongerWhileOthersGo()
{
    const int base = 60;
    SchedulerRig rig(base, 4 * base);
    auto &[fixture, script, send, checks] = rig;
    // Four failures produce four waits: 60, 120, 240 and again 240 ms, the last one held at the
    // ceiling of 4 * 60.
    script->setResults("tex/flaky.tif", repeated(UploadFailed, 4));

    PeskProject *job = fixture.readyJob("job.max", {"tex/flaky.tif", "tex/b.png", "tex/c.png"});
    send.uploadJobSlot();
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 20000);

    const QList<FakeAttempt> attempts = script->attempts("tex/flaky.tif");
    QCOMPARE(attempts.size(), 5);
    const QList<int> ceilings{base, 2 * base, 4 * base, 4 * base};
    for (int i = 1; i < attempts.size(); ++i) {
        // The least gap allowed is the wait less a fifth, less another 5 %: for 60 ms that is 48 -
        // 3 = 45, for 120 ms 90 and for 240 ms 180. There is no upper limit, because a busy
        // machine may delay any attempt.
        const qint64 gap = attempts.at(i).atMs - attempts.at(i - 1).atMs;
        // Timers may fire a little early (coarse timers: 5 %).
        QVERIFY2(gap >= ceilings.at(i - 1) * 4 / 5 - ceilings.at(i - 1) / 20,
                 qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(gap)));
    }
    // The other files did not wait for the failing one.
    QCOMPARE(script->order().mid(0, 3), (QStringList{"tex/flaky.tif", "tex/b.png", "tex/c.png"}));
    // The last of the other files has to start before the failing file's second attempt, so its
    // start falls within the first wait.
    QVERIFY(script->attempts("tex/c.png").first().atMs < attempts.at(1).atMs);
    QVERIFY(job->uploadFinishedList.contains("tex/flaky.tif"));
    QCOMPARE(checksFor(checks, job), 1);
}

// A file that keeps failing leaves the list after its bound of attempts, and the job is
// still checked by the server (which decides about the upload error).
void TestUploadScheduler::failingFileGivesUpAtItsBound()
{
    SchedulerRig rig;
    auto &[fixture, script, send, checks] = rig;
    // The run of failures must be longer than giveUpAttempts. If it ended sooner, the file would
    // succeed and the bound would not be reached.
    script->setResults("tex/refused.tif", repeated(UploadFailed, 200));
    TransferError refused(TransferError::Code::RemoteRefused, "550 Permission denied");
    // The reply code is a field of its own beside the text, so the error carries 550 both as a
    // number and in its message.
    refused.serverReply = 550;
    script->setError("tex/refused.tif", refused);

    PeskProject *job = fixture.readyJob("job.max", {"tex/refused.tif", "tex/ok.png"});
    send.uploadJobSlot();
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 30000);
    settle();
    QCOMPARE(script->attempts("tex/refused.tif").size(), VaneSend::giveUpAttempts);
    QCOMPARE(script->attempts("tex/ok.png").size(), 1);
    QVERIFY(job->uploadList.isEmpty());
    // Leaving the list is not the same as being finished: a file that was given up must not pass
    // for one that was sent.
    QVERIFY(!job->uploadFinishedList.contains("tex/refused.tif"));
    // Using up the attempts does not set this flag. It is kept for errors that no attempt can
    // mend, as the next test shows.
    QVERIFY(!job->uploadFailedForGood);
    QVERIFY2(job->errorMessage.startsWith("The file server refused to write the file"), qPrintable(job->errorMessage));
    QVERIFY(job->errorMessage.contains("550"));
    QCOMPARE(checks.count(), 1);
}

// The error code is passed as an int, which needs no registered type for the column, and is cast
// back in the test.
void TestUploadScheduler::failureNoAttemptMendsLeavesAtOnce_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // The reason is taken from strerror when the test runs, since its wording depends on the
    // platform and the language.
    QTest::newRow("local file gone")
        << int(TransferError::Code::LocalFileError)
        << "cannot read /u/tex/gone.png: " + QString::fromLocal8Bit(std::strerror(ENOENT)) << "The local file is gone";
    QTest::newRow("login refused") << int(TransferError::Code::LoginFailed) << "Access denied: 530"
                                   << "The file server refused the login";
    QTest::newRow("proxy method not spoken") << int(TransferError::Code::ProxyUnsupported)
                                             << "FTP proxy method 7 cannot be spoken"
                                             << "The FTP proxy's login method cannot be used";
}

// No attempt mends it: one attempt, the file leaves the list at once, the job goes on to
// its check, marked so that the failed check shows the upload error without restarts.
void TestUploadScheduler::failureNoAttemptMendsLeavesAtOnce()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QString, message);
    // With a wait of a minute, one retry would exceed the 10 seconds allowed for the check. The
    // job can reach it in time just because the failed file is dropped and not kept waiting.
    SchedulerRig rig(60000, 60000);
    auto &[fixture, script, send, checks] = rig;
    // Ten failures are ready, so a second attempt would fail as well and show up in the count of
    // attempts.
    script->setResults("tex/gone.png", repeated(UploadFailed, 10));
    script->setError("tex/gone.png", TransferError(TransferError::Code(code), text));

    PeskProject *job = fixture.readyJob("job.max", {"tex/gone.png", "tex/ok.png"});
    send.uploadJobSlot();
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 10000);
    settle();
    QCOMPARE(script->attempts("tex/gone.png").size(), 1);
    QCOMPARE(script->attempts("tex/ok.png").size(), 1);
    QVERIFY(job->uploadList.isEmpty());
    QVERIFY(job->uploadFailedForGood);
    // The message opens with a sentence for the user and must also keep the technical text, so
    // that the cause can still be read.
    QVERIFY2(job->errorMessage.startsWith(message), qPrintable(job->errorMessage));
    QVERIFY(job->errorMessage.contains(text));
}

// While a job's only file waits after a failure, a job behind it in the list is served.
void TestUploadScheduler::waitingFileLetsOtherJobsGo()
{
    SchedulerRig rig(60000, 60000);
    auto &[fixture, script, send, checks] = rig;
    script->setResults("tex/first.tif", {UploadFailed});

    PeskProject *first = fixture.readyJob("first.max", {"tex/first.tif"});
    // The higher priority puts this job ahead of the other in every choice. It still must not
    // block the second job while its only file waits.
    first->uploadPriority = 100;
    PeskProject *second = fixture.readyJob("second.max", {"tex/second.png"});
    send.uploadJobSlot();
    QTRY_VERIFY_WITH_TIMEOUT(checksFor(checks, second) == 1, 10000);
    settle();
    QCOMPARE(script->attempts("tex/first.tif").size(), 1);
    QCOMPARE(first->uploadList.size(), 1);
    // The waiting file is still in the list, so the job has not earned its check, and the flag
    // that would suppress a later one must stay clear.
    QCOMPARE(checksFor(checks, first), 0);
    QVERIFY(!first->waitingForCheckFiles);
}

// The user restarts the upload (menu, error dialog): a file that waited goes at once.
void TestUploadScheduler::usersRestartDoesNotWait()
{
    SchedulerRig rig(60000, 60000);
    auto &[fixture, script, send, checks] = rig;
    script->setResults("tex/a.tif", {UploadFailed});
    PeskProject *job = fixture.readyJob("job.max", {"tex/a.tif"});
    send.uploadJobSlot();
    QTRY_COMPARE_WITH_TIMEOUT(script->attempts("tex/a.tif").size(), 1, 10000);
    // An attempt is recorded when it starts, before its result is known. The failure has to be
    // booked first, or the run below would meet a transfer still going on instead of a file that
    // waits.
    QTRY_VERIFY_WITH_TIMEOUT(send.runningUploads == 0 && allSlotsIdle(send), 10000);
    // An ordinary run doesn't cut the wait short: the count stays at 1. That makes the restart
    // below the cause of the second attempt.
    send.uploadJobSlot();
    settle(100);
    QCOMPARE(script->attempts("tex/a.tif").size(), 1);

    // What the server connection does after the restart: a fresh list from the listing.
    job->retryUploadSlot(0);
    job->isReadyForUpload = true;
    job->isMarkedForUpload = true;
    job->uploadList.append(fixture.entry("tex/a.tif"));
    send.uploadJobSlot();
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 10000);
    QCOMPARE(script->attempts("tex/a.tif").size(), 2);
}

void TestUploadScheduler::nestedRunsWaitForTheWalk()
{
    SchedulerRig rig;
    auto &[fixture, script, send, checks] = rig;
    // Five places for five files let a single walk through the list hand off all of them, which is
    // when a change to the list can do harm.
    fixture.settings.maxRunningUploads = 5;
    PeskProject *job = fixture.readyJob("job.max", {"f1", "f2", "f3", "f4", "f5"});

    // While the walk hands off its first file, another run is asked for and the list
    // changes: the entry in hand and one not yet reached leave it.
    bool hooked = false;
    bool nestedRunChangedNothing = false;
    // Sender and receiver live in the same thread, so the lambda runs inside the emit, in the
    // middle of the walk. The hooked flag limits it to the first hand-off of f1; without it a
    // later signal could remove further entries.
    connect(&send, &VaneSend::startUploadSignal, this, [&](UploadFile file, int) {
        if (hooked || file.fileName != QLatin1String("f1"))
            return;
        hooked = true;
        // The three values are taken before the nested run and compared right after it. A nested
        // run that started a file or dropped an entry would change at least one of them.
        const QSet<QString> inTransfer = send.filesInTransfer;
        const int running = send.runningUploads;
        const int entries = job->uploadList.size();
        send.uploadJobSlot();
        nestedRunChangedNothing = send.filesInTransfer == inTransfer && send.runningUploads == running
                                  && job->uploadList.size() == entries;
        // The higher index goes first. If f1 were removed first, f2 would move to index 0 and
        // removeAt(1) would take f3.
        job->uploadList.removeAt(1); // f2
        job->uploadList.removeAt(0); // f1
    });
    send.uploadJobSlot();

    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 10000);
    settle();
    QVERIFY(hooked);
    QVERIFY(nestedRunChangedNothing);
    // The entry not yet reached is never sent. The one in hand, f1, is still sent once, since its
    // hand-off had begun and the signal carries the file by value.
    QCOMPARE(script->attempts("f2").size(), 0);
    for (const QString &name : {"f1", "f3", "f4", "f5"})
        QCOMPARE(script->attempts(name).size(), 1);
    QCOMPARE(checks.count(), 1);
    QVERIFY(job->uploadList.isEmpty());
    QCOMPARE(send.runningUploads, 0);
}

void TestUploadScheduler::zipRule_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("zipEnabled");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("zipped");
    QTest::newRow("ftp never zips") << "ftp" << true << qint64(200000) << "tex/a.tif" << false;
    // This row and the next fix the limit: a file of exactly 100000 bytes goes as it is, and one
    // more byte makes it an archive.
    QTest::newRow("sftp 100000 bytes") << "sftp" << true << qint64(100000) << "tex/a.tif" << false;
    QTest::newRow("sftp 100001 bytes") << "sftp" << true << qint64(100001) << "tex/a.tif" << true;
    QTest::newRow("https 100001 bytes") << "https" << true << qint64(100001) << "tex/a.tif" << true;
    QTest::newRow("expedat 100001 bytes") << "expedat" << true << qint64(100001) << "tex/a.tif" << true;
    QTest::newRow("zipping off") << "sftp" << false << qint64(200000) << "tex/a.tif" << false;
    // The remaining rows use 200000 bytes, well above the limit, so that the name's ending alone
    // decides.
    QTest::newRow(".hdri") << "sftp" << true << qint64(200000) << "tex/a.hdri" << false;
    QTest::newRow(".rar") << "sftp" << true << qint64(200000) << "tex/a.rar" << false;
    QTest::newRow(".PNG upper case") << "sftp" << true << qint64(200000) << "tex/a.PNG" << true;
    QTest::newRow("3dsmax without dot") << "sftp" << true << qint64(200000) << "scene.3dsmax" << false;
}

void TestUploadScheduler::zipRule()
{
    QFETCH(QString, transport);
    QFETCH(bool, zipEnabled);
    QFETCH(qint64, size);
    QFETCH(QString, name);
    QFETCH(bool, zipped);
    SchedulerRig rig;
    auto &[fixture, script, send, checks] = rig;
    // At most one of these flags is set. For ftp all three stay off, which selects transport type
    // 0 at the end of the test.
    fixture.settings.useSftpUp = transport == "sftp";
    fixture.settings.useHttpsUp = transport == "https";
    fixture.settings.useExpedatUp = transport == "expedat";
    fixture.settings.zipUpEnabled = zipEnabled;

    PeskProject *job = fixture.readyJob("job.max", {name}, size);
    job->retryFiles.insert(name); // would resume, but an archive is sent whole
    send.uploadJobSlot();
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 10000);

    const QList<FakeAttempt> attempts = script->attempts();
    QCOMPARE(attempts.size(), 1);
    const FakeAttempt attempt = attempts.first();
    // A zipped file travels under its own name plus .zipstream, so the script has to be asked for
    // that name and not for the original one.
    QCOMPARE(attempt.fileName, zipped ? name + ".zipstream" : name);
    QCOMPARE(attempt.zip, zipped);
    QCOMPARE(attempt.zipped, zipped);
    if (zipped) {
        QVERIFY(!attempt.resume);
        // Zip data begins with the letters PK, so this looks at the bytes the worker was given and
        // not just at the flags.
        QVERIFY(attempt.head.startsWith("PK"));
        // A sent archive is removed.
        QVERIFY(!QFile::exists(fixture.userFilePath(name) + ".zipstream"));
    }
    const int code = transport == "sftp" ? 2 : transport == "https" ? 1 : transport == "expedat" ? 3 : 0;
    QCOMPARE(attempt.transportType, code);
}

void TestUploadScheduler::failedZipKeepsArchive()
{
    SchedulerRig rig;
    auto &[fixture, script, send, checks] = rig;
    // The test needs a transport that zips, and ftp never does. The 150000 bytes below are over
    // the size limit for the same reason.
    fixture.settings.useSftpUp = true;
    const QString name = "tex/wall.tif";
    script->setResults(name + ".zipstream", {1});
    // The first try leaves its archive with a mark that a second zip would overwrite.
    int tries = 0;
    // The hook runs after the fake worker has noted the head of the file. The first attempt
    // therefore still shows PK, and the mark written here becomes visible in the second attempt if
    // the archive was not built again.
    script->setHook(name + ".zipstream", [&tries](const UploadFile &file) {
        if (tries++ == 0) {
            QFile archive(file.localPath);
            if (archive.open(QIODevice::WriteOnly | QIODevice::Truncate))
                archive.write("KEPT-ARCHIVE");
        }
    });

    PeskProject *job = fixture.readyJob("job.max", {name}, 150000);
    send.uploadJobSlot();
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 10000);

    const QList<FakeAttempt> attempts = script->attempts(name + ".zipstream");
    QCOMPARE(attempts.size(), 2);
    QVERIFY(attempts.at(0).head.startsWith("PK"));
    QCOMPARE(attempts.at(1).head, QByteArray("KEPT-ARCHIVE"));
    // The job remembers the file under its original name, not the archive's. The archive itself is
    // gone after the second attempt, which succeeded.
    QVERIFY(job->zipStreamFiles.contains(name));
    QVERIFY(!QFile::exists(fixture.userFilePath(name) + ".zipstream"));
}

void TestUploadScheduler::slotsReusedPerTransport()
{
    SchedulerRig rig;
    auto &[fixture, script, send, checks] = rig;
    fixture.settings.maxRunningUploads = 2;

    // Two at once need two slots.
    script->hold("a1");
    // While a1 is held it keeps its slot busy, so a2 cannot share it and a second slot has to be
    // created.
    fixture.readyJob("a", {"a1", "a2"});
    send.uploadJobSlot();
    QVERIFY(script->waitUntilWaiting("a1"));
    QTRY_COMPARE_WITH_TIMEOUT(send.uploaders.size(), 2, 10000);
    script->release("a1");
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 10000);
    // A check can be signalled before the last slot has become idle. Without this wait the next
    // job might find no idle slot and add a third one.
    QTRY_VERIFY_WITH_TIMEOUT(allSlotsIdle(send), 10000);

    // One after the other in the first idle slot of the transport.
    fixture.settings.maxRunningUploads = 1;
    fixture.readyJob("b", {"b1", "b2"});
    send.uploadJobSlot();
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 2, 10000);
    // Idle slots are kept and used again, so the number stays at 2 after two more files.
    QCOMPARE(send.uploaders.size(), 2);

    // Another transport gets a slot of its own; the old ones stay idle.
    fixture.settings.useSftpUp = true;
    fixture.readyJob("c", {"c1"});
    send.uploadJobSlot();
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 3, 10000);
    QCOMPARE(send.uploaders.size(), 3);
    // A slot keeps the transport it was made for: the first is still of type 0 after the setting
    // changed, and the new one has type 2.
    QCOMPARE(int(send.uploaders.at(0)->type), 0);
    QCOMPARE(int(send.uploaders.at(2)->type), 2);
    for (int i = 0; i < send.uploaders.size(); ++i)
        QCOMPARE(send.uploaders.at(i)->slotIndex, i);
}

void TestUploadScheduler::copiedFromTextureCache()
{
    SchedulerRig rig;
    auto &[fixture, script, send, checks] = rig;

    PeskProject *job = fixture.readyJob("job.max", {"tex/cached.tif"}, 4000);
    job->isReadyForUpload = false; // not the scheduler's: the file arrives as the cache hands it on
    UploadFile file = job->uploadList.first();
    file.job = job;
    file.texCacheState = 1;
    // The count and the name are entered by hand, as they would stand after a hand-off. Finishing
    // the file takes one off the count, so it has to start at 1 to end at 0.
    send.runningUploads = 1;
    send.filesInTransfer.insert(file.fileName);
    send.uploadFiles(file);

    // Nothing is waited for: a file with this cache state is finished inside the call, without a
    // worker. Its 4000 bytes still count as sent, so that the job's total comes out right.
    QVERIFY(script->attempts().isEmpty());
    QVERIFY(job->uploadFinishedList.contains("tex/cached.tif"));
    QCOMPARE(job->bytesSentTotal, qint64(4000));
    QCOMPARE(job->runningUploadsOfJob, 0);
    QCOMPARE(send.runningUploads, 0);
    QVERIFY(allSlotsIdle(send));
}

void TestUploadScheduler::errorTestFailsTheFile()
{
    SchedulerRig rig;
    auto &[fixture, script, send, checks] = rig;
    fixture.settings.errorTest = true;

    // With errorTest on, a file of the same name plus .err makes the upload fail, although the
    // fake worker was given no failing result.
    QVERIFY(fixture.writeUserFile("tex/a.png.err", 1));
    // The marker goes after the first failure, so the second try succeeds.
    auto calls = std::make_shared<int>(0);
    // The counter is 0 in the first attempt, so the marker stays and the upload fails. In the
    // second it is 1 and the marker is removed. This works because the marker is looked for after
    // the hook has run; otherwise a third attempt would be needed.
    script->setHook("tex/a.png", [&fixture, calls](const UploadFile &) {
        if ((*calls)++ == 1)
            QFile::remove(fixture.userFilePath("tex/a.png.err"));
    });
    PeskProject *job = fixture.readyJob("job.max", {"tex/a.png"});
    send.uploadJobSlot();
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 10000);
    QCOMPARE(script->attempts("tex/a.png").size(), 2);
    QCOMPARE(script->attempts("tex/a.png").at(1).errorCounter, 1);
    QVERIFY(job->uploadErrorFiles.value("tex/a.png"));
}

void TestUploadScheduler::transferStatesPublished()
{
    SchedulerRig rig;
    auto &[fixture, script, send, checks] = rig;

    script->hold("tex/a.png");
    fixture.readyJob("job.max", {"tex/a.png"}, 5000);
    send.uploadJobSlot();
    QVERIFY(script->waitUntilWaiting("tex/a.png"));
    // Publishes the states by hand while the transfer is held, so that the record is seen active
    // without depending on a timer.
    send.uploadDetailsSlot();
    QCOMPARE(fixture.settings.uploadStates.size(), 1);
    QVERIFY(fixture.settings.uploadStates.first().active);
    QCOMPARE(fixture.settings.uploadStates.first().fileName, QString("tex/a.png"));
    QCOMPARE(fixture.settings.uploadStates.first().fileSize, qint64(5000));

    script->release("tex/a.png");
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 10000);
    // The finished file's report rebuilt the list: an idle slot shows an empty record.
    QCOMPARE(fixture.settings.uploadStates.size(), 1);
    QCOMPARE(fixture.settings.uploadStates.first(), TransferState());
}

void TestUploadScheduler::nothingWithoutSyncOrInAdminMode_data()
{
    QTest::addColumn<bool>("sync");
    QTest::addColumn<bool>("admin");
    QTest::newRow("sync off") << false << false;
    QTest::newRow("admin mode") << true << true;
}

void TestUploadScheduler::nothingWithoutSyncOrInAdminMode()
{
    QFETCH(bool, sync);
    QFETCH(bool, admin);
    SchedulerRig rig;
    auto &[fixture, script, send, checks] = rig;
    fixture.settings.syncActive = sync;
    fixture.settings.adminMode = admin;

    PeskProject *job = fixture.readyJob("job.max", {"job.max"});
    // A job with an empty list has nothing left to send and would normally be checked in the first
    // run, which makes it the probe for that pass.
    PeskProject *done = fixture.readyJob("done.max", {});
    send.uploadJobSlot();
    settle(100);
    QVERIFY(script->attempts().isEmpty());
    // In admin mode the job is marked as uploaded without any file being sent. With sync off it
    // stays as it was, so the expected value equals the admin column.
    QCOMPARE(job->isUploaded, admin);
    // Sync off: not even the finished job is checked.
    QCOMPARE(checksFor(checks, done), 0);
}

void TestUploadScheduler::uploadLogLines()
{
    SchedulerRig rig;
    auto &[fixture, script, send, checks] = rig;
    fixture.settings.logLevel = 10;

    fixture.readyJob("job.max", {"tex/a.png"}, 1234);
    send.uploadJobSlot();
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 10000);
    // A line is written when its level is below the set one: at 9, a line of level 8 gets through
    // and one of level 9 does not.
    fixture.settings.logLevel = 9;
    send.writeToUploadLog("not written at level 9", 9);
    send.writeToUploadLog("written at level 8", 8);

    const QString log = QString::fromUtf8(fixture.folder.readFile("logFileUpload.log"));
    QVERIFY2(log.contains("job.max: file: \"tex/a.png\": start upload, filesize: 1234 errorCounter: 0 r: 0 zip: 0 "
                          "type: 0"),
             qPrintable(log));
    QVERIFY(log.contains("job.max: file: \"tex/a.png: finished upload, errorcode: 0 errorCounter: 0 r: 0"));
    QVERIFY(log.contains("written at level 8"));
    QVERIFY(!log.contains("not written"));
    // Every line starts with date, time and three digits of milliseconds, set off by a colon
    // instead of a point. The empty part after the last line break is skipped, as it has no stamp.
    const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}: ");
    for (const QString &line : log.split('\n', Qt::SkipEmptyParts))
        QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
}

void TestUploadScheduler::exitDisconnectsAndAnswers()
{
    SendFixture fixture;
    // Built without the rig, since no file is sent here. The fixture is declared first so that the
    // settings outlive the scheduler.
    VaneSend send(fastTimings(std::make_shared<FakeWorkerScript>()));
    send.setPeskSettings(&fixture.settings);
    QSignalSpy disconnects(&send, &VaneSend::disconnectAllFtpSignal);
    QSignalSpy ready(&send, &VaneSend::readyForExitSignal);
    // Both answers are emitted inside this call, so the counts can be compared at once. The second
    // carries a name that tells the receiver which object is ready.
    send.exitApplicationSlot();
    QCOMPARE(disconnects.count(), 1);
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.first().first().toString(), QString("VaneSend"));
    QCOMPARE(send.getVersion(), 17);
    QCOMPARE(send.getObject(), &send);
}

// Supplies main with an application object, which the timers and queued signals of these tests
// need. The moc file is included below because the test class is declared in this source file and
// not in a header.
QTEST_MAIN(TestUploadScheduler)
#include "tst_uploadscheduler.moc"
