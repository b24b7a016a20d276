/*
 * Tests the records that describe file transfers: their default values, their comparison
 * operators, their trip through queued signals into another thread, and what their job pointer
 * holds once the job is deleted. The sample functions build filled records that the tests share.
 * Sender emits them from the test thread, and Receiver stores what arrives in a worker thread,
 * where the test reads it back after nine calls have been counted. The types are registered once
 * before the other tests run, since the queued connections look them up by name.
 */
#include <QtTest>

#include "jobtestfixture.h"
#include "transferfiles.h"

#include <atomic>
#include <list>

namespace {


// Gives every field a value other than its default, so a field lost in copying shows up in a
// comparison. A null job is allowed and leaves that one field at its default. The number n tells
// records apart: n = 1 gives frame_1.exr, a size of 5000000001 and an error counter of 3.
DownloadFile sampleDownload(PeskProject *job, int n)
{
    DownloadFile d;
    d.serverFile = QStringLiteral("output/frame_%1.exr").arg(n);
    d.remotePath = QStringLiteral("/user/output/frame_%1.exr").arg(n);
    d.localDir = QStringLiteral("/tmp/downloads/job");
    d.localPath = QStringLiteral("/tmp/downloads/job/frame_%1.exr").arg(n);
    d.fileSize = 5000000000LL + n;
    d.resume = true;
    // Above 2147483647, so an offset squeezed through a signed 32-bit integer would come out
    // changed.
    d.resumeOffset = 4000000000LL;
    d.job = job;
    d.transportType = 3;
    d.isUpdate = true;
    d.errorCounter = 2 + n;
    return d;
}

UploadFile sampleUpload(PeskProject *job, int n)
{
    UploadFile u;
    u.fileName = QStringLiteral("tex/wood_%1.jpg").arg(n);
    // The literal is split after \xB6 because a hex escape takes in every hex digit that follows,
    // and the b would become part of it. The two bytes are one non-ASCII letter in UTF-8, which
    // puts such a path through the copy as well.
    u.localPath = QString::fromUtf8("/tmp/projects/j\xC3\xB6" "b/tex/wood_%1.jpg").arg(n);
    u.fileSize = 6000000000LL + n;
    u.resume = true;
    u.resumeOffset = 12345;
    u.job = job;
    u.transportType = 2;
    u.zip = true;
    u.alreadyUploading = true;
    u.alreadyFinished = true;
    u.errorCounter = 4;
    u.texCacheState = 2;
    u.texCacheRequestTime = 1700000000 + n;
    return u;
}

TransferState sampleState(int n)
{
    TransferState s;
    s.active = true;
    s.fileName = QStringLiteral("tex/stone_%1.png").arg(n);
    s.bytesDone = 6000 + n;
    // Rate and size both exceed the signed 32-bit range, while the small bytesDone still varies
    // with n, being 6001 for n = 1.
    s.bytesPerSecond = 3000000000LL;
    s.fileSize = 7000000000LL;
    return s;
}

// Cleanup policy for QScopedPointer that stops the thread instead of deleting it, as the thread it
// guards lives on the stack. The wait matters: quit() only asks the event loop to end, and
// destroying a QThread that is still running aborts the program.
struct ThreadStopper
{
    static void cleanup(QThread *thread)
    {
        thread->quit();
        thread->wait();
    }
};

} // namespace

// Carries one signal for each kind of argument under test: single records, QList and std::list
// containers, and plain integers. It stays in the test thread, so each emission crosses to the
// receiver's thread.
class Sender : public QObject
{
    Q_OBJECT
signals:
    void download(const DownloadFile &file, int slot);
    void upload(const UploadFile &file, int slot);
    void state(const TransferState &state);
    void progress(const PeskProgress &progress);
    void downloads(const QList<DownloadFile> &files);
    void linkedDownloads(const std::list<DownloadFile> &files);
    void uploads(const QList<UploadFile> &files);
    void states(const QList<TransferState> &states);
    void rate(unsigned long bytesPerSec, __int64 byteCount);
};

// Keeps the last value delivered by each signal. The worker thread writes the fields without a
// lock, so the test thread may read them only after calls has reached the expected count.
class Receiver : public QObject
{
    Q_OBJECT
public:
    QThread *thread = nullptr;
    std::atomic<int> calls{0}; // written last by each slot, so reading 9 sees every copy
    DownloadFile download;
    // Starts at -1, which differs from the index the test sends, so an index that never arrived
    // can't pass.
    int downloadSlot = -1;
    UploadFile upload;
    int uploadSlot = -1;
    TransferState state;
    PeskProgress progress;
    QList<DownloadFile> downloads;
    std::list<DownloadFile> linkedDownloads;
    QList<UploadFile> uploads;
    QList<TransferState> states;
    unsigned long bytesPerSec = 0;
    __int64 byteCount = 0;

public slots:
    void onDownload(const DownloadFile &f, int slot) { download = f; downloadSlot = slot; seen(); }
    // Takes its record by value although the signal passes a const reference. Qt normalizes both
    // signatures to the same text, so the two still connect.
    void onUpload(UploadFile f, int slot) { upload = f; uploadSlot = slot; seen(); }
    void onState(TransferState s) { state = s; seen(); }
    void onProgress(const PeskProgress &p) { progress = p; seen(); }
    void onDownloads(const QList<DownloadFile> &l) { downloads = l; seen(); }
    void onLinkedDownloads(const std::list<DownloadFile> &l) { linkedDownloads = l; seen(); }
    void onUploads(QList<UploadFile> l) { uploads = l; seen(); }
    void onStates(const QList<TransferState> &l) { states = l; seen(); }
    void onRate(unsigned long perSec, __int64 count) { bytesPerSec = perSec; byteCount = count; seen(); }

private:
    // Each slot must call this last. The atomic increment publishes the plain writes made before
    // it, including the thread pointer set here.
    void seen()
    {
        thread = QThread::currentThread();
        ++calls;
    }
};

class TestTransferFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void defaults();
    void equalityCoversEveryMember();
    void queuedToAnotherThread();
    void deletedJobLeavesNoDanglingPointer();
};

void TestTransferFiles::initTestCase()
{
    // Qt Test calls initTestCase before the other tests, so the type names are known by the time
    // the queued connections are made.
    registerTransferTypes();
    registerTransferTypes(); // a second plug-in registering again is harmless
}

void TestTransferFiles::defaults()
{
    const UploadFile u;
    QVERIFY(u.fileName.isEmpty() && u.localPath.isEmpty());
    // Size and offset of a new upload start at -1, whereas those of a new download start at 0;
    // code that checks for an unset value has to tell the two apart.
    QCOMPARE(u.fileSize, qint64(-1));
    QCOMPARE(u.resumeOffset, qint64(-1));
    QVERIFY(u.job.isNull());
    QCOMPARE(u.transportType, 0);
    QVERIFY(!u.resume && !u.zip && !u.alreadyUploading && !u.alreadyFinished);
    QVERIFY(!u.removeFromList);
    QCOMPARE(u.errorCounter, 0);
    QCOMPARE(u.texCacheState, 0);
    QCOMPARE(u.texCacheRequestTime, 0);

    const DownloadFile d;
    QVERIFY(d.serverFile.isEmpty() && d.remotePath.isEmpty() && d.localDir.isEmpty()
            && d.localPath.isEmpty());
    QCOMPARE(d.fileSize, qint64(0));
    QCOMPARE(d.resumeOffset, qint64(0));
    QVERIFY(d.job.isNull());
    QVERIFY(!d.resume && !d.isUpdate);
    QCOMPARE(d.transportType, 0);
    QCOMPARE(d.errorCounter, 0);

    // A default state is that of an idle slot.
    const TransferState s;
    QVERIFY(!s.active);
    QVERIFY(s.fileName.isEmpty());
    QCOMPARE(s.bytesDone, qint64(0));
    QCOMPARE(s.bytesPerSecond, qint64(0));
    QCOMPARE(s.fileSize, qint64(0));

    const PeskProgress p;
    QVERIFY(p.title.isEmpty() && p.text.isEmpty());
    QCOMPARE(p.counter, 0);
}

void TestTransferFiles::equalityCoversEveryMember()
{
    // The thread test relies on operator==; a member it forgot would pass unnoticed.
    JobFixture fixture;
    // Declared after the fixture whose settings it points to, so it is destroyed first.
    PeskProject job(&fixture.settings, QStringLiteral("equality"), QString());
    const DownloadFile d = sampleDownload(&job, 1);
    // Each entry alters exactly one member, so a failure points to a single comparison. Clearing
    // the job counts as a change only because the sample was given a real one. A new member needs
    // an entry here, or nothing checks that operator== looks at it.
    const QList<std::function<void(DownloadFile &)>> downloadChanges = {
        [](DownloadFile &x) { x.serverFile += 'x'; },  [](DownloadFile &x) { x.remotePath += 'x'; },
        [](DownloadFile &x) { x.localDir += 'x'; },    [](DownloadFile &x) { x.localPath += 'x'; },
        [](DownloadFile &x) { ++x.fileSize; },         [](DownloadFile &x) { x.resume = !x.resume; },
        [](DownloadFile &x) { ++x.resumeOffset; },     [](DownloadFile &x) { x.job = nullptr; },
        [](DownloadFile &x) { ++x.transportType; },    [](DownloadFile &x) { x.isUpdate = !x.isUpdate; },
        [](DownloadFile &x) { ++x.errorCounter; },
    };
    for (const auto &change : downloadChanges) {
        DownloadFile copy = d;
        // Without this check, an operator== that always returned false would pass the test below.
        // The copy is made afresh in each round, so changes never add up.
        QVERIFY(copy == d);
        change(copy);
        QVERIFY(copy != d);
    }

    const UploadFile u = sampleUpload(&job, 1);
    // Includes removeFromList, which sampleUpload leaves at its default of false; here it is
    // flipped to true.
    const QList<std::function<void(UploadFile &)>> uploadChanges = {
        [](UploadFile &x) { x.fileName += 'x'; },      [](UploadFile &x) { x.localPath += 'x'; },
        [](UploadFile &x) { ++x.fileSize; },           [](UploadFile &x) { x.resume = !x.resume; },
        [](UploadFile &x) { ++x.resumeOffset; },       [](UploadFile &x) { x.job = nullptr; },
        [](UploadFile &x) { ++x.transportType; },      [](UploadFile &x) { x.zip = !x.zip; },
        [](UploadFile &x) { x.alreadyUploading = !x.alreadyUploading; },
        [](UploadFile &x) { x.alreadyFinished = !x.alreadyFinished; },
        [](UploadFile &x) { x.removeFromList = !x.removeFromList; },
        [](UploadFile &x) { ++x.errorCounter; },       [](UploadFile &x) { ++x.texCacheState; },
        [](UploadFile &x) { ++x.texCacheRequestTime; },
    };
    for (const auto &change : uploadChanges) {
        UploadFile copy = u;
        QVERIFY(copy == u);
        change(copy);
        QVERIFY(copy != u);
    }

    const TransferState s = sampleState(1);
    const QList<std::function<void(TransferState &)>> stateChanges = {
        [](TransferState &x) { x.active = !x.active; }, [](TransferState &x) { x.fileName += 'x'; },
        [](TransferState &x) { ++x.bytesDone; },        [](TransferState &x) { ++x.bytesPerSecond; },
        [](TransferState &x) { ++x.fileSize; },
    };
    for (const auto &change : stateChanges) {
        TransferState copy = s;
        change(copy);
        QVERIFY(copy != s);
    }

    PeskProgress p;
    p.title = QStringLiteral("a");
    p.text = QStringLiteral("b");
    p.counter = 3;
    const QList<std::function<void(PeskProgress &)>> progressChanges = {
        [](PeskProgress &x) { x.title += 'x'; }, [](PeskProgress &x) { x.text += 'x'; },
        [](PeskProgress &x) { ++x.counter; },
    };
    for (const auto &change : progressChanges) {
        PeskProgress copy = p;
        change(copy);
        QVERIFY(copy != p);
    }
}

void TestTransferFiles::queuedToAnotherThread()
{
    JobFixture fixture;
    PeskProject realJob(&fixture.settings, QStringLiteral("queued"), QString());
    PeskProject *job = &realJob;

    QThread worker;
    Receiver receiver;
    // Must happen before any signal is sent, because queued calls run in the thread the receiver
    // belongs to. The receiver has no parent, which moveToThread requires.
    receiver.moveToThread(&worker);
    worker.start();
    // Stops the thread on every way out, failed checks included.
    const QScopedPointer<QThread, ThreadStopper> stopper(&worker);
    Sender sender;

    // By signature, as the plug-ins wire each other: this needs the names registered.
    const auto queued = Qt::QueuedConnection;
    QVERIFY(connect(&sender, SIGNAL(download(DownloadFile, int)), &receiver, SLOT(onDownload(DownloadFile, int)), queued));
    QVERIFY(connect(&sender, SIGNAL(upload(UploadFile, int)), &receiver, SLOT(onUpload(UploadFile, int)), queued));
    QVERIFY(connect(&sender, SIGNAL(state(TransferState)), &receiver, SLOT(onState(TransferState)), queued));
    QVERIFY(connect(&sender, SIGNAL(progress(PeskProgress)), &receiver, SLOT(onProgress(PeskProgress)), queued));
    QVERIFY(connect(&sender, SIGNAL(downloads(QList<DownloadFile>)), &receiver, SLOT(onDownloads(QList<DownloadFile>)), queued));
    QVERIFY(connect(&sender, SIGNAL(linkedDownloads(std::list<DownloadFile>)), &receiver, SLOT(onLinkedDownloads(std::list<DownloadFile>)), queued));
    QVERIFY(connect(&sender, SIGNAL(uploads(QList<UploadFile>)), &receiver, SLOT(onUploads(QList<UploadFile>)), queued));
    QVERIFY(connect(&sender, SIGNAL(states(QList<TransferState>)), &receiver, SLOT(onStates(QList<TransferState>)), queued));
    QVERIFY(connect(&sender, SIGNAL(rate(unsigned long, __int64)), &receiver, SLOT(onRate(unsigned long, __int64)), queued));

    DownloadFile download = sampleDownload(job, 1);
    UploadFile upload = sampleUpload(job, 1);
    TransferState state = sampleState(1);
    PeskProgress progress;
    progress.title = QStringLiteral("title");
    progress.text = QStringLiteral("text");
    progress.counter = 7;
    // Mixes filled records, a record without a job and a default one, so the list copy is tested
    // with null pointers and empty strings too.
    QList<DownloadFile> downloads{sampleDownload(job, 2), sampleDownload(nullptr, 3), DownloadFile()};
    std::list<DownloadFile> linkedDownloads(downloads.begin(), downloads.end());
    QList<UploadFile> uploads{sampleUpload(job, 2), UploadFile(), sampleUpload(nullptr, 3)};
    QList<TransferState> states{sampleState(2), TransferState(), sampleState(3)};

    // These copies hold the expected values and must be taken before the originals are altered
    // below.
    const DownloadFile sentDownload = download;
    const UploadFile sentUpload = upload;
    const TransferState sentState = state;
    const PeskProgress sentProgress = progress;
    const QList<DownloadFile> sentDownloads = downloads;
    const QList<UploadFile> sentUploads = uploads;
    const QList<TransferState> sentStates = states;

    emit sender.download(download, 3);
    emit sender.upload(upload, 1);
    emit sender.state(state);
    emit sender.progress(progress);
    emit sender.downloads(downloads);
    emit sender.linkedDownloads(linkedDownloads);
    emit sender.uploads(uploads);
    emit sender.states(states);
    // The count needs 64 bits: cut to 32 it would arrive as 705032705.
    emit sender.rate(123456UL, Q_INT64_C(5000000001));

    // The sender goes on changing its records while the copies are in flight.
    download.localPath.clear();
    download.resumeOffset = 0;
    upload.fileName = QStringLiteral("changed");
    upload.job = nullptr;
    state.bytesDone = 0;
    progress.counter = 0;
    downloads.first().remotePath.clear();
    linkedDownloads.front().fileSize = 0;
    uploads.clear();
    states[0].active = false;

    // Polls for up to ten seconds while the worker delivers the nine calls. Running out of time
    // returns from the test, and the scoped stopper still ends the thread.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.calls.load(), 9, 10000);

    // A direct call would have recorded the test thread here instead.
    QCOMPARE(receiver.thread, &worker);
    QVERIFY(receiver.download == sentDownload);
    QCOMPARE(receiver.downloadSlot, 3);
    QVERIFY(receiver.upload == sentUpload);
    QCOMPARE(receiver.uploadSlot, 1);
    QVERIFY(receiver.state == sentState);
    QVERIFY(receiver.progress == sentProgress);
    QVERIFY(receiver.downloads == sentDownloads);
    // The expected list is rebuilt from the saved downloads, since the linked list was filled from
    // the same records before either was altered.
    QVERIFY(receiver.linkedDownloads
            == std::list<DownloadFile>(sentDownloads.begin(), sentDownloads.end()));
    QVERIFY(receiver.uploads == sentUploads);
    QVERIFY(receiver.states == sentStates);
    QCOMPARE(receiver.bytesPerSec, 123456UL);
    QCOMPARE(receiver.byteCount, Q_INT64_C(5000000001));
}

void TestTransferFiles::deletedJobLeavesNoDanglingPointer()
{
    // The server may delete a job while its files still sit in transfer lists.
    JobFixture fixture;
    // Created on the heap so that it can be deleted while the records still refer to it.
    auto *job = new PeskProject(&fixture.settings, QStringLiteral("doomed"), QString());
    QList<DownloadFile> downloads{sampleDownload(job, 1), sampleDownload(job, 2)};
    UploadFile upload = sampleUpload(job, 1);
    // Shows that the pointer was set to begin with; otherwise the null checks after the delete
    // would prove nothing.
    QCOMPARE(downloads.at(1).job.data(), job);
    delete job;
    QVERIFY(downloads.at(0).job.isNull());
    QVERIFY(downloads.at(1).job.isNull());
    QVERIFY(upload.job.isNull());
}

QTEST_MAIN(TestTransferFiles)
#include "tst_transferfiles.moc"
