// The texture cache between the scheduler and the upload slots: which files are looked
// up, what the farm's answer (1, 2, another value, none) does to the upload, answers
// that match no queued file, unreadable files, the 10-second wait on a clock of the
// test's own, digests computed outside the GUI thread, and a move that reuses the
// lookup's digest only for a file unchanged since.

#include "sendtestsupport.h"

#include "debugcapture.h"
#include "texcachehandler.h"
#include "uploaderobject.h"

#include "filechecksum.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QMutex>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// The expected digest, worked out apart from FileChecksum so that the two check each other.
// Lookups are compared with it exactly, so they must carry upper-case hex.
QString md5Of(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex().toUpper());
}

// The requests the settings store carried to the server connection.
struct RequestLog
{
    // The spy records from construction on, so the log has to exist before the scheduler sends
    // anything.
    explicit RequestLog(PeskSettings *settings)
        : spy(settings, &PeskSettings::makeRequest)
    {
    }
    // Returns the JSON of the requests with this action, in the order they were made. Argument 0
    // of the signal is the action's name and argument 1 its data.
    QList<QJsonObject> data(const QString &action) const
    {
        QList<QJsonObject> found;
        for (const QList<QVariant> &arguments : spy)
            if (arguments.at(0).toString() == action)
                found << arguments.at(1).toJsonObject();
        return found;
    }
    QSignalSpy spy;
};

// Each digest computed: the file and the thread it was computed in.
struct HashLog
{
    // Runs in the hashing threads while the test reads the lists from its own, hence the lock here
    // and in both readers. The mutex is mutable so that the readers can stay const.
    void add(const QString &path)
    {
        QMutexLocker lock(&mutex);
        paths << path;
        threads << QThread::currentThread();
    }
    int count(const QString &path) const
    {
        QMutexLocker lock(&mutex);
        return paths.count(path);
    }
    bool anyIn(QThread *thread) const
    {
        QMutexLocker lock(&mutex);
        return threads.contains(thread);
    }
    mutable QMutex mutex;
    QStringList paths;
    QList<QThread *> threads;
};

// A VaneSend with fake workers and the texture cache on a clock of the test's own,
// every digest it computes logged.
struct CacheRig
{
    // Members are initialised in the order they are declared, not the order written here: script
    // has to come before send, which is built from it, and send before the spy on its signal.
    explicit CacheRig(SendFixture &fixture)
        : script(std::make_shared<FakeWorkerScript>())
        , send(fastTimings(script))
        , requests(&fixture.settings)
        , checks(&send, &VaneSend::checkFilesSignal)
        , hashes(std::make_shared<HashLog>())
    {
        // Switched on for every rig; a test that wants the cache off changes the setting after
        // building the rig.
        fixture.settings.textureCacheEnabled = true;
        send.setPeskSettings(&fixture.settings);
        // Time stands still unless a test moves now. The lambda holds the rig's address, so a rig
        // must stay where it was built.
        send.texCacheHandler->setClock([this] { return now; });
        // The log is captured as a shared pointer because hashes, declared last, is destroyed
        // before send, whose hashing threads may still be adding to it.
        send.texCacheHandler->hasher().setChecksum([log = hashes](const QString &path) {
            log->add(path);
            return FileChecksum::md5(path);
        });
    }
    // Each test with a rig thereby also checks that no logged digest was computed in the test's
    // own thread, which is the GUI thread here.
    ~CacheRig() { QVERIFY(!hashes->anyIn(QThread::currentThread())); }
    // The lookups sent so far, once the digests asked for are computed.
    QList<QJsonObject> lookups()
    {
        // Waiting runs the event loop, which lets finished digests be delivered and their lookups
        // sent. The result is dropped on purpose: after a time-out the caller's check on the
        // number of lookups fails instead.
        [[maybe_unused]] const bool settled = QTest::qWaitFor([this] { return send.texCacheHandler->hasher().pending() == 0; });
        return requests.data("textureCacheLookup");
    }
    // In seconds, the unit in which the tests advance it.
    qint64 now = 1700000000;
    std::shared_ptr<FakeWorkerScript> script;
    VaneSend send;
    RequestLog requests;
    QSignalSpy checks;
    std::shared_ptr<HashLog> hashes;
};

} // namespace

class TestTexCacheHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<PeskProject *>("PeskProject*"); }

    void whichFilesAreLookedUp_data();
    void whichFilesAreLookedUp();
    void answerDecides_data();
    void answerDecides();
    void noAnswerWithinTenSeconds();
    void answerMustMatchPathAndChecksum();
    void unreadableFileGoesOnWithoutLookup();
    void twoQueuedFilesOfOnePath();
    void hashingLeavesTheGuiThread();
    void moveReusesTheDigestOfAnUnchangedFile_data();
    void moveReusesTheDigestOfAnUnchangedFile();
    void digestMadeAheadServesAnUnchangedFile_data();
    void digestMadeAheadServesAnUnchangedFile();
};

void TestTexCacheHandler::whichFilesAreLookedUp_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("testJob");
    QTest::addColumn<bool>("lookedUp");
    // Both limits are exclusive: a file is looked up when 512000 < size < 52428800, that is, above
    // 500 KiB and below 50 MiB. The four size rows stand on either side of each limit.
    QTest::newRow("512000: too small") << qint64(512000) << true << false << false;
    QTest::newRow("512001") << qint64(512001) << true << false << true;
    QTest::newRow("52428799") << qint64(52428799) << true << false << true;
    QTest::newRow("52428800: too large") << qint64(52428800) << true << false << false;
    QTest::newRow("cache switched off") << qint64(600000) << false << false << false;
    QTest::newRow("transfer test job") << qint64(600000) << true << true << false;
}

void TestTexCacheHandler::whichFilesAreLookedUp()
{
    QFETCH(qint64, size);
    QFETCH(bool, enabled);
    QFETCH(bool, testJob);
    QFETCH(bool, lookedUp);
    SendFixture fixture;
    CacheRig rig(fixture);
    // Comes after the rig, whose constructor switches the cache on.
    fixture.settings.textureCacheEnabled = enabled;
    PeskProject *job = fixture.readyJob("job.max", {"tex/a.tif"}, size);
    job->isUploadTest = testJob;

    rig.send.uploadJobSlot();
    const QList<QJsonObject> lookups = rig.lookups();
    if (lookedUp) {
        QCOMPARE(lookups.size(), 1);
        QCOMPARE(lookups.first(), (QJsonObject{{"checksum", md5Of(fixture.userFilePath("tex/a.tif"))},
                                               {"onlinePath", "tex/a.tif"}}));
        QCOMPARE(rig.send.texCacheHandler->queuedCount(), 1);
        // Until an answer or the time-out comes, a file that was looked up stays in the queue and
        // no worker may touch it.
        QVERIFY(rig.script->attempts().isEmpty());
    } else {
        QVERIFY(lookups.isEmpty());
        // A file that is not looked up goes straight to a worker; nothing has to answer first.
        QTRY_COMPARE(rig.script->attempts("tex/a.tif").size(), 1);
    }
}

void TestTexCacheHandler::answerDecides_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("transferred");
    QTest::addColumn<bool>("moved");
    QTest::newRow("1: copied from the cache") << "1" << false << false;
    QTest::newRow("2: upload, then move") << "2" << true << true;
    QTest::newRow("0: upload") << "0" << true << false;
    // Text that is no number is treated like any value other than 1 and 2: the file is uploaded
    // and no move is asked for.
    QTest::newRow("no number: upload") << "yes" << true << false;
}

void TestTexCacheHandler::answerDecides()
{
    QFETCH(QString, result);
    QFETCH(bool, transferred);
    QFETCH(bool, moved);
    SendFixture fixture;
    CacheRig rig(fixture);
    PeskProject *job = fixture.readyJob("job.max", {"tex/a.tif"}, 700000);
    rig.send.uploadJobSlot();
    QCOMPARE(rig.lookups().size(), 1);
    const QString checksum = rig.lookups().first().value("checksum").toString();

    // Plays the farm's answer by calling the slot directly, with the checksum of the lookup, since
    // path and checksum together pick the queued file.
    rig.send.texDbResultSlot("tex/a.tif", checksum, result);
    QTRY_COMPARE(rig.checks.count(), 1);
    QCOMPARE(rig.script->attempts("tex/a.tif").size(), transferred ? 1 : 0);
    QVERIFY(job->uploadFinishedList.contains("tex/a.tif") || job->uploadList.isEmpty());
    // A copy from the cache skips the worker, yet the file's full 700000 bytes count as sent for
    // the job.
    QCOMPARE(job->bytesSentTotal, transferred ? qint64(0) : qint64(700000));
    const QList<QJsonObject> moves = rig.requests.data("textureCacheMoveToCache");
    QCOMPARE(moves.size(), moved ? 1 : 0);
    // The file has not changed since the lookup, so the move names the same checksum and path.
    if (moved)
        QCOMPARE(moves.first(), (QJsonObject{{"checksum", checksum}, {"onlinePath", "tex/a.tif"}}));
    QCOMPARE(rig.send.texCacheHandler->queuedCount(), 0);
}

void TestTexCacheHandler::noAnswerWithinTenSeconds()
{
    SendFixture fixture;
    CacheRig rig(fixture);
    fixture.readyJob("job.max", {"tex/a.tif"}, 700000);
    rig.send.uploadJobSlot();
    QCOMPARE(rig.lookups().size(), 1);
    const QString checksum = rig.lookups().first().value("checksum").toString();

    DebugCapture debug;
    rig.now += 9;
    // Called by hand, so that the result at 9 seconds does not depend on when the timer fires: the
    // file is still queued and no upload has begun.
    rig.send.texCacheHandler->checkTimer();
    QCOMPARE(rig.send.texCacheHandler->queuedCount(), 1);
    QVERIFY(rig.script->attempts().isEmpty());

    // The product's own 100 ms timer hands it on once the clock says 10 seconds.
    rig.now += 1;
    QTRY_COMPARE(rig.script->attempts("tex/a.tif").size(), 1);
    QTRY_COMPARE(rig.checks.count(), 1);
    QVERIFY(debug.lines().contains("Tex cache did answer in time, upload anyway tex/a.tif"));

    // A late "1" finds nothing queued. It must not start a second upload, ask for a move or
    // disturb the finished job.
    rig.send.texDbResultSlot("tex/a.tif", checksum, "1");
    QVERIFY(debug.all().contains("texdbcache: file not found! "));
    QCOMPARE(rig.script->attempts("tex/a.tif").size(), 1);
    QVERIFY(rig.requests.data("textureCacheMoveToCache").isEmpty());
}

void TestTexCacheHandler::answerMustMatchPathAndChecksum()
{
    SendFixture fixture;
    CacheRig rig(fixture);
    fixture.readyJob("job.max", {"tex/a.tif"}, 700000);
    rig.send.uploadJobSlot();
    QCOMPARE(rig.lookups().size(), 1);
    const QString checksum = rig.lookups().first().value("checksum").toString();

    // Three near misses: the right path with another checksum, the right checksum with another
    // path, and an empty checksum. None may release the file, so the count stays at 1.
    rig.send.texDbResultSlot("tex/a.tif", QString(32, QLatin1Char('0')), "1");
    rig.send.texDbResultSlot("tex/b.tif", checksum, "1");
    rig.send.texDbResultSlot("tex/a.tif", QString(), "1");
    QCOMPARE(rig.send.texCacheHandler->queuedCount(), 1);

    // The checksum's case does not matter.
    rig.send.texDbResultSlot("tex/a.tif", checksum.toLower(), "2");
    // The lower-case checksum released the file, and its "2" is carried out in full: one upload,
    // then one move.
    QCOMPARE(rig.send.texCacheHandler->queuedCount(), 0);
    QTRY_COMPARE(rig.checks.count(), 1);
    QCOMPARE(rig.script->attempts("tex/a.tif").size(), 1);
    QCOMPARE(rig.requests.data("textureCacheMoveToCache").size(), 1);
}

void TestTexCacheHandler::unreadableFileGoesOnWithoutLookup()
{
    SendFixture fixture;
    CacheRig rig(fixture);
    PeskProject *job = fixture.readyJob("job.max", {}, 0);
    UploadFile missing = fixture.entry("tex/gone.tif", 700000);
    // Only the local path leads nowhere. The entry keeps its online path and a size between the
    // limits, so the cache does try to hash it.
    missing.localPath = fixture.folder.filePath("nowhere/gone.tif");
    job->uploadList.append(missing);

    rig.send.uploadJobSlot();
    QTRY_COMPARE(rig.script->attempts("tex/gone.tif").size(), 1);
    QVERIFY(rig.lookups().isEmpty());
    // With no digest there is nothing to ask the farm, so the file leaves the queue for a worker
    // without waiting 10 seconds.
    QCOMPARE(rig.send.texCacheHandler->queuedCount(), 0);

    // Had the farm asked for a move, a file that cannot be read sends none either.
    UploadFile asked = missing;
    asked.job = job;
    asked.texCacheState = 2;
    // Enters behind the lookup, with the state an answer of "2" would have given, so only the step
    // after the upload is tested.
    rig.send.uploadFiles(asked);
    QTRY_COMPARE(rig.script->attempts("tex/gone.tif").size(), 2);
    // The slot has to finish and the hasher has to run empty first; checked sooner, the absence of
    // a move would prove nothing.
    QTRY_VERIFY(!rig.send.uploaders.first()->active);
    QTRY_COMPARE(rig.send.texCacheHandler->hasher().pending(), 0);
    // One try for the lookup and one for the move: a failed digest is not kept for reuse.
    QCOMPARE(rig.hashes->count(missing.localPath), 2);
    QVERIFY(rig.requests.data("textureCacheMoveToCache").isEmpty());
}

void TestTexCacheHandler::twoQueuedFilesOfOnePath()
{
    SendFixture fixture;
    CacheRig rig(fixture);
    PeskProject *job = fixture.readyJob("job.max", {"tex/a.tif"}, 700000);
    UploadFile file = fixture.entry("tex/a.tif", 700000);
    file.job = job;
    // The same file is queued twice, at 0 and at 5 seconds. Both entries have the same path and
    // checksum, so one answer fits either of them.
    rig.send.texCacheHandler->checkAndUploadFile(file);
    rig.now += 5;
    rig.send.texCacheHandler->checkAndUploadFile(file);
    QCOMPARE(rig.send.texCacheHandler->queuedCount(), 2);
    QCOMPARE(rig.lookups().size(), 2);
    const QString checksum = rig.lookups().first().value("checksum").toString();

    // One answer releases the first; the second waits for its own or the time-out.
    rig.send.texDbResultSlot("tex/a.tif", checksum, "0");
    QCOMPARE(rig.send.texCacheHandler->queuedCount(), 1);
    QTRY_COMPARE(rig.script->attempts("tex/a.tif").size(), 1);
    // The clock is at 10 seconds. The entry left has waited only 5 and stays, which shows that the
    // answer took the older one; that one would time out now. At 15 seconds the second has waited
    // its 10 and goes to a worker.
    rig.now += 5;
    rig.send.texCacheHandler->checkTimer();
    QCOMPARE(rig.send.texCacheHandler->queuedCount(), 1);
    rig.now += 5;
    rig.send.texCacheHandler->checkTimer();
    QCOMPARE(rig.send.texCacheHandler->queuedCount(), 0);
    QTRY_COMPARE(rig.script->attempts("tex/a.tif").size(), 2);
}

void TestTexCacheHandler::hashingLeavesTheGuiThread()
{
    SendFixture fixture;
    CacheRig rig(fixture);
    fixture.readyJob("job.max", {"tex/a.tif"}, 700000);
    // A digest that takes as long as the test says (released at the latest when the
    // test ends, so a failure leaves no thread waiting).
    const auto gate = std::make_shared<QSemaphore>();
    // The checksum set below replaces the rig's logging one, so the check in the rig's destructor
    // sees nothing in this test and this flag does its work.
    const auto inGui = std::make_shared<std::atomic<bool>>(false);
    // A scope guard made from a unique_ptr: its deleter releases the gate instead of deleting it.
    // Declared after the rig, it runs before the rig is destroyed, so a hashing thread held at the
    // gate can go on and end.
    const std::unique_ptr<QSemaphore, void (*)(QSemaphore *)> opened(gate.get(), [](QSemaphore *s) { s->release(8); });
    QThread *gui = QThread::currentThread();
    rig.send.texCacheHandler->hasher().setChecksum([gate, inGui, gui](const QString &path) {
        if (QThread::currentThread() == gui)
            *inGui = true;
        gate->acquire();
        return FileChecksum::md5(path);
    });

    // The scheduler returns with the file queued and its digest still being computed.
    rig.send.uploadJobSlot();
    // Queued before its digest exists: the count is 1 while the hasher still has one request open,
    // and no lookup can have left yet.
    QCOMPARE(rig.send.texCacheHandler->queuedCount(), 1);
    QCOMPARE(rig.send.texCacheHandler->hasher().pending(), 1);
    QVERIFY(rig.requests.data("textureCacheLookup").isEmpty());

    // Its 10 seconds began when it was queued, before its digest.
    rig.now += 10;
    // The upload does not wait for the digest; the time-out hands the file to a worker while the
    // gate is still closed.
    QTRY_COMPARE(rig.script->attempts("tex/a.tif").size(), 1);
    QCOMPARE(rig.send.texCacheHandler->queuedCount(), 0);

    // The lookup leaves once the digest is there; its answer finds nothing queued.
    gate->release();
    // The digest that comes too late still produces its lookup, with the right checksum, although
    // the file has already left the queue.
    QCOMPARE(rig.lookups().size(), 1);
    QCOMPARE(rig.lookups().first().value("checksum").toString(), md5Of(fixture.userFilePath("tex/a.tif")));
    QVERIFY(!*inGui);
}

void TestTexCacheHandler::moveReusesTheDigestOfAnUnchangedFile_data()
{
    QTest::addColumn<qint64>("newSize");      // -1: the file stays as it is
    QTest::addColumn<int>("secondsLater");    // its new modification time
    QTest::addColumn<bool>("hashedAgain");
    QTest::newRow("unchanged") << qint64(-1) << 0 << false;
    QTest::newRow("size changed") << qint64(700100) << 0 << true;
    // With 700000 bytes before and after, only the modification time can tell that the content is
    // different.
    QTest::newRow("same size, modification time changed") << qint64(700000) << 7 << true;
}

void TestTexCacheHandler::moveReusesTheDigestOfAnUnchangedFile()
{
    QFETCH(qint64, newSize);
    QFETCH(int, secondsLater);
    QFETCH(bool, hashedAgain);
    SendFixture fixture;
    CacheRig rig(fixture);
    fixture.readyJob("job.max", {"tex/a.tif"}, 700000);
    const QString path = fixture.userFilePath("tex/a.tif");
    // Taken before the rewrite, so that the new time is a fixed distance from the old one even if
    // both writes fall within one tick of the file system's clock.
    const QDateTime modified = QFileInfo(path).lastModified();
    rig.send.uploadJobSlot();
    QCOMPARE(rig.lookups().size(), 1);
    const QString looked = rig.lookups().first().value("checksum").toString();

    if (newSize >= 0) {
        // Other bytes, and the time stamp the test gives (a size alone may not differ).
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(int(newSize), 'z'));
        file.close();
        if (secondsLater > 0) {
            // Opened again only to set the time: data still buffered when the time is set would be
            // written at close() and move it once more.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(modified.addSecs(secondsLater), QFileDevice::FileModificationTime));
            file.close();
        }
    }
    // The answer carries the lookup's checksum although the file may have changed since; it still
    // matches, because the queued entry is compared by the digest that was sent.
    rig.send.texDbResultSlot("tex/a.tif", looked, "2");
    QTRY_COMPARE(rig.checks.count(), 1);
    QTRY_COMPARE(rig.requests.data("textureCacheMoveToCache").size(), 1);
    const QString moved = rig.requests.data("textureCacheMoveToCache").first().value("checksum").toString();
    // One digest serves lookup and move while size and modification time are the same; a change in
    // either costs a second one.
    QCOMPARE(rig.hashes->count(path), hashedAgain ? 2 : 1);
    // The move has to name the content now on disk. With a changed file the lookup's digest would
    // register other bytes under that checksum.
    QCOMPARE(moved, md5Of(path));
    QCOMPARE(moved == looked, !hashedAgain);
}

void TestTexCacheHandler::digestMadeAheadServesAnUnchangedFile_data()
{
    QTest::addColumn<bool>("changed");
    QTest::newRow("unchanged: looked up at once") << false;
    QTest::newRow("changed meanwhile: hashed again") << true;
}

void TestTexCacheHandler::digestMadeAheadServesAnUnchangedFile()
{
    QFETCH(bool, changed);
    SendFixture fixture;
    CacheRig rig(fixture);
    fixture.readyJob("job.max", {"tex/a.tif", "tex/b.tif"}, 700000);
    const QString b = fixture.userFilePath("tex/b.tif");
    const QDateTime modified = QFileInfo(b).lastModified();

    // One upload at a time: b waits, its digest made while a is looked up.
    rig.send.uploadJobSlot();
    // lookups() waits until the hasher has nothing open, so b's digest is finished too, yet only a
    // has been asked about.
    QCOMPARE(rig.lookups().size(), 1);
    QCOMPARE(rig.hashes->count(b), 1);
    QCOMPARE(rig.send.texCacheHandler->queuedCount(), 1);
    if (changed) {
        QFile file(b);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Other bytes of the same length; the time set below, 3 seconds on, is what gives the
        // change away.
        file.write(QByteArray(700000, 'y'));
        file.close();
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified.addSecs(3), QFileDevice::FileModificationTime));
        file.close();
    }

    const QString a = rig.lookups().first().value("checksum").toString();
    rig.send.texDbResultSlot("tex/a.tif", a, "0");
    // The answer takes a out of the queue, and the count returns to 1 when a's upload has ended
    // and b is queued in its place.
    QTRY_COMPARE(rig.send.texCacheHandler->queuedCount(), 1);
    QCOMPARE(rig.lookups().size(), 2);
    // In both rows the lookup must carry the digest of b as it is now, not the one made ahead if
    // the file changed in between.
    QCOMPARE(rig.lookups().at(1), (QJsonObject{{"checksum", md5Of(b)}, {"onlinePath", "tex/b.tif"}}));
    QCOMPARE(rig.hashes->count(b), changed ? 2 : 1);
}

QTEST_MAIN(TestTexCacheHandler)
#include "tst_texcachehandler.moc"
