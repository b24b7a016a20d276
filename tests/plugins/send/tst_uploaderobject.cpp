// One upload slot with its thread, fake worker and progress object: which calls it takes,
// what reaches the job, and the transfer state it publishes.

#include "sendtestsupport.h"
#include "uploaderobject.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Destruction runs in reverse, so the spy goes before the slot and the slot before the rig's hold
// on the script. The fixture must outlive the rig, because the slot works on a pointer to its
// settings.
struct SlotRig
{
    explicit SlotRig(SendFixture &fixture, int index = 0)
        : script(std::make_shared<FakeWorkerScript>())
        , slot(&fixture.settings, index, UploaderSftp, nullptr, fakeWorkers(script))
        , finished(&slot, &UploaderObject::uploadFinishedSignal)
    {
    }
    // Starts the file and holds it in the worker until release.
    bool startHeld(const UploadFile &file)
    {
        // The hold has to be in place before the slot gets the file; otherwise the worker could
        // run past it before the test looks.
        script->hold(file.fileName);
        // Passing the slot's own index makes the call count; a different index is ignored.
        slot.setUpload(file, slot.slotIndex);
        return script->waitUntilWaiting(file.fileName);
    }

    // Members are built in this order, and both later ones depend on it: the slot's worker factory
    // takes the script, and the spy needs the finished slot.
    std::shared_ptr<FakeWorkerScript> script;
    UploaderObject slot;
    QSignalSpy finished;
};

// The only file of a new ready job, as the scheduler hands it on.
UploadFile jobFile(SendFixture &fixture, const QString &name, qint64 size = 1000)
{
    PeskProject *job = fixture.readyJob("job.max", {name}, size);
    // This is a copy of the list entry, so what a test changes on it, such as the zip flag, does
    // not alter the job's list.
    UploadFile file = job->uploadList.first();
    file.job = job;
    return file;
}

} // namespace

// Each test builds its own SendFixture, so no settings or jobs carry over from one to the next or
// between data rows.
class TestUploaderObject : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerTransferTypes(); }
    void otherIndexIgnored();
    void fileRunsInTheSlotThread();
    void rateReports_data();
    void rateReports();
    void zipNoticesReachTheJob();
    void transferState();
    void httpsByteBase();
    void deliveryEnd_data();
    void deliveryEnd();
    void pauseOfTheJobStopsItsFile_data();
    void pauseOfTheJobStopsItsFile();
};

void TestUploaderObject::otherIndexIgnored()
{
    SendFixture fixture;
    SlotRig rig(fixture, 1);
    UploadFile file = jobFile(fixture, "a.max");
    PeskProject *job = file.job;

    rig.slot.setUpload(file, 0);
    // An upload started by mistake would run in another thread, so it gets 50 ms to show up before
    // the attempts are checked.
    QTest::qWait(50);
    QVERIFY(!rig.slot.active);
    QVERIFY(rig.script->attempts().isEmpty());
    QCOMPARE(rig.slot.getUploadState(), TransferState());
}

void TestUploaderObject::fileRunsInTheSlotThread()
{
    SendFixture fixture;
    SlotRig rig(fixture);
    UploadFile file = jobFile(fixture, "a.max");
    PeskProject *job = file.job;
    // The entry was copied out of the list before this, so the 2 expected in the attempt has to
    // enter the record when the slot takes the file.
    job->serverNumberUpload = 2;
    rig.script->setResults("a.max", {int(UploadFailed)});

    rig.slot.setUpload(file, 0);
    // No event loop has run since the call, so setUpload itself must mark the slot active.
    QVERIFY(rig.slot.active);
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    QVERIFY(!rig.slot.active);
    QCOMPARE(rig.slot.result, int(UploadFailed));
    QCOMPARE(rig.finished.first().at(0).value<UploaderObject *>(), &rig.slot);
    QCOMPARE(rig.finished.first().at(1).value<UploadFile>().fileName, QString("a.max"));
    // The worker's thread learns the data centre from the record, not from the job.
    QCOMPARE(rig.script->attempts().first().serverNumberUpload, 2);
    // The thread outlives the file: it belongs to the slot and stays ready for the next one.
    QVERIFY(rig.slot.thread->isRunning());
    QVERIFY(rig.slot.worker->thread() == rig.slot.thread);
    QVERIFY(rig.slot.progress->thread() == rig.slot.thread);
}

void TestUploaderObject::rateReports_data()
{
    QTest::addColumn<bool>("sync");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("counted");
    // The reports 300 and 700 are running totals: 300 + (700 - 300) gives 700, where plain adding
    // would give 1000.
    QTest::newRow("own file") << true << "tex/a.tif" << qint64(700);
    QTest::newRow("no name") << true << "" << qint64(700);
    QTest::newRow("another file") << true << "tex/b.tif" << qint64(0);
    QTest::newRow("sync off") << false << "tex/a.tif" << qint64(0);
}

void TestUploaderObject::rateReports()
{
    QFETCH(bool, sync);
    QFETCH(QString, name);
    QFETCH(qint64, counted);
    SendFixture fixture;
    SlotRig rig(fixture);
    UploadFile file = jobFile(fixture, "tex/a.tif");
    PeskProject *job = file.job;
    // The file must be in progress while the reports come, since the job is connected to the slot
    // only for the length of its file.
    QVERIFY(rig.startHeld(file));
    QSignalSpy forwarded(&rig.slot, &UploaderObject::uploadRateSignal);

    fixture.settings.syncActive = sync;
    // Cumulative counts from the transfer layer become differences.
    rig.slot.progress->fileName = name;
    rig.slot.progress->transferRate(300, 100);
    rig.slot.progress->transferRate(700, 100);
    QTest::qWait(50);
    QCOMPARE(job->bytesSentTotal, counted);
    // Reports that do not count are not forwarded either: a wrong name or sync off gives 0
    // signals, not signals with 0 bytes.
    QCOMPARE(forwarded.count(), counted ? 2 : 0);

    // Sync goes back on before the release, so in the "sync off" row too the file ends with sync
    // on.
    fixture.settings.syncActive = true;
    rig.script->release("tex/a.tif");
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    // The per-file connection to the job is gone with the file.
    const qint64 before = job->bytesSentTotal;
    emit rig.slot.uploadRateSignal(0, 1, 50);
    QCOMPARE(job->bytesSentTotal, before);
}

void TestUploaderObject::zipNoticesReachTheJob()
{
    SendFixture fixture;
    SlotRig rig(fixture);
    UploadFile file = jobFile(fixture, "tex/a.tif", 200000);
    PeskProject *job = file.job;
    file.zip = true;
    QSignalSpy begins(&rig.slot, &UploaderObject::writeZipStartSignal);
    QSignalSpy ends(&rig.slot, &UploaderObject::writeZipEndSignal);

    rig.slot.setUpload(file, 0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    // The end notice is awaited separately from the finish, so the test does not depend on which
    // arrives first.
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 10000);
    QCOMPARE(begins.count(), 1);
    QCOMPARE(job->zipsRunning, 0); // raised and lowered again
    QCOMPARE(rig.script->attempts().first().fileName, QString("tex/a.tif.zipstream"));
}

void TestUploaderObject::transferState()
{
    SendFixture fixture;
    SlotRig rig(fixture);
    QCOMPARE(rig.slot.getUploadState(), TransferState());

    UploadFile file = jobFile(fixture, "tex/a.tif", 5000);
    PeskProject *job = file.job;
    QVERIFY(rig.startHeld(file));

    // The transfer started at byte 2000 of the file and has moved 1000 since.
    rig.slot.progress->transferBegin("tex/a.tif", 2000, 5000);
    rig.slot.progress->transferRate(1000, 400);
    // One snapshot is taken and checked field by field, so all values belong to the same moment.
    const TransferState state = rig.slot.getUploadState();
    QVERIFY(state.active);
    QCOMPARE(state.fileName, QString("tex/a.tif"));
    // Offset plus running count: 2000 + 1000 = 3000 of 5000.
    QCOMPARE(state.bytesDone, qint64(3000));
    QCOMPARE(state.bytesPerSecond, qint64(400));
    QCOMPARE(state.fileSize, qint64(5000));

    rig.script->release("tex/a.tif");
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    QCOMPARE(rig.slot.getUploadState(), TransferState());
}

void TestUploaderObject::httpsByteBase()
{
    SendFixture fixture;
    fixture.settings.useHttpsUp = true;
    SlotRig rig(fixture);
    UploadFile file = jobFile(fixture, "tex/a.tif", 5000);
    PeskProject *job = file.job;
    QVERIFY(rig.startHeld(file));

    rig.slot.progress->lastByteCount = 800;
    rig.slot.progress->httpByteBase = 300;
    // With a usable base the state shows the difference: 800 - 300 = 500.
    QCOMPARE(rig.slot.getUploadState().bytesDone, qint64(500));
    // A base beyond the count: the count itself, and the base starts again at 0.
    rig.slot.progress->httpByteBase = 900;
    // 800 - 900 would be negative. Reading the state also resets the base, so this call must come
    // before the check of the base below.
    QCOMPARE(rig.slot.getUploadState().bytesDone, qint64(800));
    QCOMPARE(rig.slot.progress->httpByteBase.load(), qint64(0));
    // The library's counter runs on across requests: a lower count starts a new one.
    rig.slot.progress->sendRate(100, 10);
    QCOMPARE(rig.slot.progress->lastByteCount.load(), qint64(100));

    rig.script->release("tex/a.tif");
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
}

void TestUploaderObject::deliveryEnd_data()
{
    QTest::addColumn<int>("earlier");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("kept");
    QTest::newRow("error") << 0 << 5 << 5;
    // Code 32 must not hide the reason already stored: 7 stays. With nothing stored, as in the
    // next row, 32 itself is kept.
    QTest::newRow("abort code after an error") << 7 << 32 << 7;
    QTest::newRow("abort code alone") << 0 << 32 << 32;
}

void TestUploaderObject::deliveryEnd()
{
    QFETCH(int, earlier);
    QFETCH(int, code);
    QFETCH(int, kept);
    SendFixture fixture;
    FtpProgressObject progress(&fixture.settings, 0);
    progress.deliveryError = earlier;
    progress.setUploadFinished(code);
    QCOMPARE(progress.deliveryError.load(), kept);
    QVERIFY(progress.deliveryFinished);
    // One progress object serves file after file, so both the end mark and the error have to be
    // cleared, or the next file would start as already ended.
    progress.startNewFileSlot();
    QVERIFY(!progress.deliveryFinished);
    QCOMPARE(progress.deliveryError.load(), 0);
}

void TestUploaderObject::pauseOfTheJobStopsItsFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Pause upload") << "menu";
    QTest::newRow("deleted") << "deleted";
    QTest::newRow("paused before the slot took it") << "before";
}

void TestUploaderObject::pauseOfTheJobStopsItsFile()
{
    QFETCH(QString, how);
    SendFixture fixture;
    SlotRig paused(fixture, 0);
    SlotRig other(fixture, 1);
    UploadFile file = jobFile(fixture, "a.max");
    // Each jobFile call makes a new job, so b.max belongs to a different job although both are
    // called job.max.
    UploadFile otherFile = jobFile(fixture, "b.max");
    PeskProject *job = file.job;
    if (how == QLatin1String("before")) {
        job->setUploadPaused(false);
        paused.script->hold("a.max");
        // This row does not use startHeld: the file may be stopped before the worker reaches the
        // hold, and waiting for it there could fail.
        paused.slot.setUpload(file, 0);
    } else {
        QVERIFY(paused.startHeld(file));
    }
    QVERIFY(other.startHeld(otherFile));

    if (how == QLatin1String("menu")) {
        job->uploadPausedSwitchSlot();
    } else if (how == QLatin1String("deleted")) {
        emit job->pauseUploadSignal();
        job->setDeleted();
    }
    // Nothing releases a.max, so only the stop can end it.
    QTRY_COMPARE_WITH_TIMEOUT(paused.finished.count(), 1, 10000);
    QCOMPARE(paused.slot.result, int(UploadAborted));
    // The stop came through the job alone; the global sync switch, which would halt the other slot
    // too, is untouched.
    QVERIFY(fixture.settings.syncActive);
    // Another job's file goes on, and the slot's next file is not stopped.
    QTest::qWait(50);
    QCOMPARE(other.finished.count(), 0);
    other.script->release("b.max");
    QTRY_COMPARE_WITH_TIMEOUT(other.finished.count(), 1, 10000);
    QCOMPARE(other.slot.result, int(UploadSent));

    UploadFile next = jobFile(fixture, "c.max");
    // The same slot and progress object are used again, so a stop request left over from a.max
    // would abort this file. The spy's count of 2 includes that first end.
    paused.slot.setUpload(next, 0);
    QTRY_COMPARE_WITH_TIMEOUT(paused.finished.count(), 2, 10000);
    QCOMPARE(paused.slot.result, int(UploadSent));
    // The paused job's later pause signals reach no slot that has moved on.
    emit job->pauseUploadSignal();
    QVERIFY(!paused.slot.progress->stopWanted());
}

// The macro supplies main() with an application object, which the event processing in the QTRY
// waits relies on. The moc include is needed because the Q_OBJECT class is declared in a .cpp.
QTEST_MAIN(TestUploaderObject)
#include "tst_uploaderobject.moc"
