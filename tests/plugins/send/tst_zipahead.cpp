// Archives packed while the previous file is sent: the files and the requests keep
// their order, a file looked up in the texture cache is packed only at its turn (one
// the farm copied is never packed), an archive that will not be sent is deleted, and
// one of a file changed since is packed again.

#include "sendtestsupport.h"
#include "testbytes.h"

#include "zipahead.h"

#include "transfer/transfercallback.h"
#include "transfer/zipstream.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The archives packed ahead: in the order their packs began, and those made.
struct PackLog
{
    void add(QStringList *to, const QString &path)
    {
        // The packer adds entries while a test polls packed() and made(), possibly from another
        // thread. The pointer leads to begun or done of this same object, so the one mutex covers
        // both lists.
        QMutexLocker lock(&mutex);
        *to << path;
    }
    QStringList packed() const
    {
        QMutexLocker lock(&mutex);
        // The copy to return is made before the lock is released, so the caller gets a list that
        // later packs cannot change under it.
        return begun;
    }
    QStringList made() const
    {
        QMutexLocker lock(&mutex);
        return done;
    }
    // Mutable so that the const readers can lock it.
    mutable QMutex mutex;
    // A path is added here before its pack starts and to done only after it succeeds. A pack that
    // is still running or has failed therefore shows in begun alone.
    QStringList begun;
    QStringList done;
};

// Accelerated uploads (one at a time), zip on, fake workers, the archives made ahead logged.
struct AheadRig
{
    // With a spares folder the product's own packer runs, unlogged.
    explicit AheadRig(const QString &sparesFolder = {})
        : script(std::make_shared<FakeWorkerScript>())
        , packs(std::make_shared<PackLog>())
        , send(timings(script, packs, sparesFolder))
        , checks(&send, &VaneSend::checkFilesSignal)
    {
        // AheadRig's default transport; a test that wants another one has to switch this off
        // again.
        fixture.settings.useExpedatUp = true;
        fixture.settings.zipUpEnabled = true;
        send.setPeskSettings(&fixture.settings);
    }
    // Static because it runs in the constructor's initialiser list, before send exists; it gets
    // the script and the log as arguments instead of reading members.
    static VaneSend::Timings timings(const std::shared_ptr<FakeWorkerScript> &script,
                                     const std::shared_ptr<PackLog> &packs, const QString &sparesFolder)
    {
        VaneSend::Timings t = fastTimings(script);
        t.sparesFolder = sparesFolder;
        // Returning here leaves zipAheadPacker as fastTimings() set it, so the PackLog stays empty
        // and a test with a spares folder has to judge by the archives themselves.
        if (!sparesFolder.isEmpty())
            return t;
        // Captures the shared pointer by value, so the log lives as long as any copy of the packer
        // does.
        t.zipAheadPacker = [packs](const QString &path, TransferCallback *callback) {
            packs->add(&packs->begun, path);
            const bool packed = ZipStream::pack(path, callback, 250).succeeded();
            if (packed)
                packs->add(&packs->done, path);
            return packed;
        };
        return t;
    }
    QString archive(const QString &name) const { return ZipStream::archivePath(fixture.userFilePath(name)); }
    // Every ".zipstream" below the user folder.
    QStringList archivesLeft() const
    {
        QStringList found;
        // Searches subfolders too, since the tests keep their files under "tex/".
        QDirIterator it(fixture.userFolder(), {"*.zipstream"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    // The order of these members matters. The script and the log must exist before send is built
    // from them, and the fixture, whose settings send points to, must be destroyed after send.
    SendFixture fixture;
    std::shared_ptr<FakeWorkerScript> script;
    std::shared_ptr<PackLog> packs;
    VaneSend send;
    QSignalSpy checks;
};

} // namespace

class TestZipAhead : public QObject
{
    Q_OBJECT

private slots:
    // Registered by name before the first test, so that queued connections and signal spies can
    // store a PeskProject pointer as an argument.
    void initTestCase() { qRegisterMetaType<PeskProject *>("PeskProject*"); }

    void filesAndRequestsKeepTheirOrder();
    void oneArchiveAheadPerSlot_data();
    void oneArchiveAheadPerSlot();
    void archiveNotSentIsDeleted_data();
    void archiveNotSentIsDeleted();
    void fileChangedSinceItWasPackedIsPackedAgain_data();
    void fileChangedSinceItWasPackedIsPackedAgain();
    void claimWaitsForAPackUnderWay();
    void discardedPackLeavesNoArchive();
    void sentArchivesAreWrittenOver();
};

void TestZipAhead::filesAndRequestsKeepTheirOrder()
{
    AheadRig rig;
    PeskSettings &s = rig.fixture.settings;
    s.textureCacheEnabled = true;
    // a, d, e are too small for the texture cache; b and c are looked up, and the farm
    // copies c from its cache.
    const QHash<QString, qint64> sizes{
        {"tex/a.tif", 200000}, {"tex/b.tif", 600000}, {"tex/c.tif", 600000}, {"tex/d.tif", 200000}, {"tex/e.tif", 200000}};
    // The hash has no defined order, so this list fixes the order of the uploads and of every loop
    // below.
    const QStringList names{"tex/a.tif", "tex/b.tif", "tex/c.tif", "tex/d.tif", "tex/e.tif"};
    // Starts with an empty list because the entries differ in size; each is written and appended
    // below with its own size.
    PeskProject *job = rig.fixture.readyJob("job.max", {});
    for (const QString &name : names) {
        QVERIFY(rig.fixture.writeUserFile(name, sizes.value(name)));
        job->uploadList.append(rig.fixture.entry(name, sizes.value(name)));
    }

    QMutex mutex;
    QStringList events;
    // Hooks and the request handler share one event list, which gives a single order across sends
    // and lookups. The lock is needed because they may run on different threads.
    auto note = [&](const QString &event) {
        QMutexLocker lock(&mutex);
        events << event;
    };
    QHash<QString, QByteArray> sentContent;
    for (const QString &name : names) {
        // The name is captured by value, as the hook runs long after this pass of the loop has
        // ended.
        rig.script->setHook(name + ".zipstream", [&, name](const UploadFile &file) {
            QByteArray entry;
            ZipStream::readEntry(file.localPath, QFileInfo(name).fileName(), &entry);
            // Adds the event directly instead of through note(), which would lock the same
            // non-recursive mutex a second time and hang.
            QMutexLocker lock(&mutex);
            sentContent.insert(name, entry);
            events << "send " + name;
        });
    }
    connect(&s, &PeskSettings::makeRequest, &rig.send,
            [&](QString action, QJsonObject data, PeskProject *, QString) {
                const QString path = data.value("onlinePath").toString();
                // Every request is logged, but only lookups are answered, so an unexpected request
                // would show up in the comparison of the events.
                note(action + " " + path);
                if (action != "textureCacheLookup")
                    return;
                // "1" means that the farm has the texture, so c is not sent; "0" makes b go
                // through the normal upload.
                const QString answer = path == "tex/c.tif" ? "1" : "0";
                const QString checksum = data.value("checksum").toString();
                // Answers from the event loop, after the signal's emission has returned, as a real
                // reply would. Path, checksum and answer are copied because the handler's locals
                // are gone by then.
                QTimer::singleShot(0, &rig.send, [&rig, path, checksum, answer] {
                    rig.send.texDbResultSlot(path, checksum, answer);
                });
            });

    // While b is sent, c (to be looked up) is next; while d is sent, e.
    rig.script->hold("tex/b.tif.zipstream");
    // Both holds are set before the upload starts, so neither file can pass before the test looks.
    rig.script->hold("tex/d.tif.zipstream");
    rig.send.uploadJobSlot();
    QVERIFY(rig.script->waitUntilWaiting("tex/b.tif.zipstream"));
    rig.script->release("tex/b.tif.zipstream");
    QVERIFY(rig.script->waitUntilWaiting("tex/d.tif.zipstream"));
    const QString e = rig.fixture.userFilePath("tex/e.tif");
    // d is still held here, so a logged pack of e can only have begun ahead of its turn.
    QTRY_VERIFY_WITH_TIMEOUT(rig.packs->packed().contains(e), 10000);
    rig.script->release("tex/d.tif.zipstream");
    QTRY_COMPARE_WITH_TIMEOUT(rig.checks.count(), 1, 20000);

    // c has a lookup but no send, while a, d and e have a send but no lookup. The lookup of c
    // comes after the send of b, so looking ahead did not move the request forward.
    QCOMPARE(events, QStringList({"send tex/a.tif", "textureCacheLookup tex/b.tif", "send tex/b.tif",
                                  "textureCacheLookup tex/c.tif", "send tex/d.tif", "send tex/e.tif"}));
    // Looked-up files are packed at their turn only: c, copied by the farm, never.
    // (d may be packed ahead while c is looked up, or by its worker.)
    for (const QString &name : {"tex/a.tif", "tex/b.tif", "tex/c.tif"})
        QVERIFY2(!rig.packs->packed().contains(rig.fixture.userFilePath(name)), qPrintable(name));
    // c is left out because its hook never ran and it has no recorded content.
    for (const QString &name : {"tex/a.tif", "tex/b.tif", "tex/d.tif", "tex/e.tif"})
        QCOMPARE(sentContent.value(name), readFile(rig.fixture.userFilePath(name)));
    QCOMPARE(rig.archivesLeft(), QStringList());
    // If the list has not been cleared yet, all five files must count as finished, including c,
    // which was never sent.
    QVERIFY(job->uploadList.isEmpty() || job->uploadFinishedList.size() == names.size());
}

void TestZipAhead::oneArchiveAheadPerSlot_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("lanes");
    QTest::newRow("accelerated, one upload at a time") << "expedat" << 1;
    QTest::newRow("https, two slots") << "https" << 2;
    QTest::newRow("sftp, three slots") << "sftp" << 3;
}

void TestZipAhead::oneArchiveAheadPerSlot()
{
    QFETCH(QString, transport);
    QFETCH(int, lanes);
    AheadRig rig;
    PeskSettings &s = rig.fixture.settings;
    // Exactly one transport is on in each row; this also undoes the accelerated default of the rig
    // where needed.
    s.useExpedatUp = transport == "expedat";
    s.useHttpsUp = transport == "https";
    s.useSftpUp = transport == "sftp";
    s.maxRunningUploads = lanes;
    QStringList names;
    // Enough files for one being sent and one packed ahead in each slot, plus one that must stay
    // untouched. With three slots that is seven files: t0 to t2 are held, t3 to t5 are packed and
    // t6 has no archive.
    for (int i = 0; i < 2 * lanes + 1; ++i)
        names << QString("tex/t%1.tif").arg(i);
    for (int i = 0; i < lanes; ++i)
        rig.script->hold(names.at(i) + ".zipstream");
    PeskProject *job = rig.fixture.readyJob("job.max", names, 150000);
    rig.send.uploadJobSlot();
    for (int i = 0; i < lanes; ++i)
        QVERIFY(rig.script->waitUntilWaiting(names.at(i) + ".zipstream"));

    // While every slot sends, the next file of each is packed, and no more.
    QTRY_COMPARE_WITH_TIMEOUT(rig.packs->made().size(), lanes, 10000);
    // The finished packs have just reached the number of slots; the same count of begun ones shows
    // that no further pack has started.
    QCOMPARE(rig.packs->packed().size(), lanes);
    // Beside those of the files being sent.
    QStringList expected;
    for (int i = 0; i < 2 * lanes; ++i)
        expected << rig.archive(names.at(i));
    QStringList left = rig.archivesLeft();
    // The folder iterator promises no order, so both lists are sorted before they are compared.
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);

    for (int i = 0; i < lanes; ++i)
        rig.script->release(names.at(i) + ".zipstream");
    QTRY_COMPARE_WITH_TIMEOUT(rig.checks.count(), 1, 20000);
    QStringList sent = rig.script->order();
    QCOMPARE(sent.size(), names.size());
    // Only a single slot gives a fixed order of sends; with several, just the number of sends is
    // checked.
    if (lanes == 1) {
        QStringList inOrder;
        for (const QString &name : names)
            inOrder << name + ".zipstream";
        QCOMPARE(sent, inOrder);
    }
    // A zip file starts with the letters PK, so this shows that the worker was given an archive
    // and not the plain file.
    for (const FakeAttempt &attempt : rig.script->attempts())
        QVERIFY2(attempt.head.startsWith("PK"), qPrintable(attempt.fileName));
    QCOMPARE(job->uploadFinishedList.size(), names.size());
    QCOMPARE(rig.archivesLeft(), QStringList());
}

void TestZipAhead::archiveNotSentIsDeleted_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("job paused") << "pause";
    QTest::newRow("job deleted") << "delete";
    QTest::newRow("sync off") << "sync";
    QTest::newRow("application exits") << "exit";
    QTest::newRow("job has an upload error") << "error";
    QTest::newRow("entry left the list") << "removed";
}

void TestZipAhead::archiveNotSentIsDeleted()
{
    QFETCH(QString, how);
    AheadRig rig;
    rig.script->hold("tex/a.tif.zipstream");
    PeskProject *job = rig.fixture.readyJob("job.max", {"tex/a.tif", "tex/b.tif"}, 150000);
    rig.send.uploadJobSlot();
    QVERIFY(rig.script->waitUntilWaiting("tex/a.tif.zipstream"));
    // Waits for the finished pack and not just its start, so that there is a complete archive to
    // delete.
    QTRY_COMPARE_WITH_TIMEOUT(rig.packs->made(), QStringList({rig.fixture.userFilePath("tex/b.tif")}), 10000);
    QVERIFY(QFile::exists(rig.archive("tex/b.tif")));

    // The first four cases act while a is still held, so its upload has to end without a release.
    // The last two release a, so the queue moves on to b and has to pass it over.
    if (how == "pause") {
        job->uploadPausedSwitchSlot();
        QVERIFY(job->isUploadPaused);
    } else if (how == "delete") {
        emit job->pauseUploadSignal();
        job->setDeleted();
    } else if (how == "sync") {
        rig.fixture.settings.syncActive = false;
    } else if (how == "exit") {
        rig.fixture.settings.exitingApplication = true;
        rig.send.exitApplicationSlot();
    } else if (how == "error") {
        job->uploadError = true;
        rig.script->release("tex/a.tif.zipstream");
    } else {
        job->uploadList[1].removeFromList = true;
        rig.script->release("tex/a.tif.zipstream");
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.send.runningUploads, 0, 10000);
    // Polled, because the archive may be deleted only after the running uploads have dropped to
    // zero.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(rig.archive("tex/b.tif")), 10000);
    QCOMPARE(rig.script->order(), QStringList({"tex/a.tif.zipstream"}));
    // Unzipped files stay.
    QVERIFY(QFile::exists(rig.fixture.userFilePath("tex/b.tif")));
}

void TestZipAhead::fileChangedSinceItWasPackedIsPackedAgain_data()
{
    QTest::addColumn<bool>("changed");
    QTest::newRow("unchanged: sent as packed") << false;
    QTest::newRow("changed after its pack") << true;
}

void TestZipAhead::fileChangedSinceItWasPackedIsPackedAgain()
{
    QFETCH(bool, changed);
    AheadRig rig;
    const QString b = rig.fixture.userFilePath("tex/b.tif");
    rig.script->hold("tex/a.tif.zipstream");
    QByteArray sentEntry;
    QMutex mutex;
    rig.script->setHook("tex/b.tif.zipstream", [&](const UploadFile &file) {
        QByteArray entry;
        ZipStream::readEntry(file.localPath, "b.tif", &entry);
        QMutexLocker lock(&mutex);
        sentEntry = entry;
    });
    rig.fixture.readyJob("job.max", {"tex/a.tif", "tex/b.tif"}, 150000);
    rig.send.uploadJobSlot();
    QVERIFY(rig.script->waitUntilWaiting("tex/a.tif.zipstream"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.packs->made(), QStringList({b}), 10000);

    if (changed) {
        // Same size, new content and time: only the stamp tells.
        const QByteArray other = content(150000, 7);
        writeFile(b, other);
        // Opened for reading and writing without truncation, which keeps the new content while the
        // time is set.
        QFile touched(b);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        // The time is set explicitly because a rewrite soon after the first write could get the
        // same time on a file system with coarse time stamps.
        QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }
    // Read after the possible change, so both rows compare the sent entry with what is on disk
    // when a is released.
    const QByteArray expected = readFile(b);
    rig.script->release("tex/a.tif.zipstream");
    QTRY_COMPARE_WITH_TIMEOUT(rig.checks.count(), 1, 10000);
    QMutexLocker lock(&mutex);
    // The sizes are compared first so that a failure shows two numbers; the contents are then only
    // tested for equality.
    QCOMPARE(sentEntry.size(), expected.size());
    QVERIFY(sentEntry == expected);
    QCOMPARE(rig.archivesLeft(), QStringList());
}

void TestZipAhead::claimWaitsForAPackUnderWay()
{
    // The worker takes an archive only once its pack has ended, never half written.
    QTemporaryDir dir;
    const QString file = dir.filePath("wall.tif");
    const QByteArray data = content(300000, 5);
    writeFile(file, data);
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> gate{false};
    ZipAhead ahead({}, [&](const QString &path, TransferCallback *callback) {
        started = true;
        const bool packed = ZipStream::pack(path).succeeded();
        // Keeps the pack under way after its archive is written. The abort check is a second way
        // out, so a failed test does not leave this loop spinning.
        while (!gate && !callback->abortCheck())
            QThread::yieldCurrentThread();
        ended = true;
        return packed;
    });
    QVERIFY(ahead.pack(file));
    QTRY_VERIFY_WITH_TIMEOUT(started.load(), 10000);
    // The claim's stop check runs while it waits: the pack may end from then on.
    const bool claimed = ahead.claim(file, [&] {
        gate = true;
        return false;
    });
    // Had the claim returned early, this could still be false.
    QVERIFY(ended.load());
    QVERIFY(claimed);
    QByteArray entry;
    QVERIFY(ZipStream::readEntry(ZipStream::archivePath(file), "wall.tif", &entry));
    QVERIFY(entry == data);
    // Claimed: no longer held here.
    QCOMPARE(ahead.held(), QStringList());
}

void TestZipAhead::discardedPackLeavesNoArchive()
{
    // A pack that ends after its discard, whether it noticed it or not, leaves nothing.
    QTemporaryDir dir;
    const QString file = dir.filePath("wall.tif");
    writeFile(file, content(200000, 3));
    std::atomic<bool> started{false};
    std::atomic<bool> sawStop{false};
    ZipAhead ahead({}, [&](const QString &path, TransferCallback *callback) {
        // Packs without the callback, so the discard cannot interrupt it, and sets started only
        // afterwards. The archive is thus surely on disk when the test discards it.
        const bool packed = ZipStream::pack(path).succeeded();
        started = true;
        while (!callback->abortCheck())
            QThread::yieldCurrentThread();
        sawStop = true;
        // Still reports success after the stop, so the archive has to be removed in spite of a
        // good result.
        return packed;
    });
    QVERIFY(ahead.pack(file));
    // A file whose pack is already under way is not taken a second time.
    QVERIFY(!ahead.pack(file));
    QTRY_VERIFY_WITH_TIMEOUT(started.load(), 10000);
    QVERIFY(QFile::exists(ZipStream::archivePath(file)));
    ahead.discard(file);
    QTRY_VERIFY_WITH_TIMEOUT(sawStop.load(), 10000);
    // The claim waits for the pack's end and finds nothing made.
    QVERIFY(!ahead.claim(file, {}));
    // No polling is needed, since the claim above returned only after the pack had ended.
    QVERIFY(!QFile::exists(ZipStream::archivePath(file)));
    QCOMPARE(ahead.held(), QStringList());
}

QTEST_MAIN(TestZipAhead)
// A job of many files: each archive after the first few is written over one already
// sent, each file still arrives whole, and once the uploads are done no spare is left.
void TestZipAhead::sentArchivesAreWrittenOver()
{
    // Declared before the rig so that it is destroyed after it; the spares folder inside is only
    // named here, not created.
    QTemporaryDir sparesParent;
    const QString sparesFolder = sparesParent.filePath(QStringLiteral("spares"));
    AheadRig rig(sparesFolder);
    const int files = 6;
    QStringList names;
    PeskProject *job = rig.fixture.readyJob("job.max", {});
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("tex/r%1.exr").arg(i);
        // Sizes run from 300000 to 325000 bytes, all divisible by four, so the random fill covers
        // every byte. Random data hardly compresses, so each archive differs a little in length
        // from the one before.
        QByteArray data(300000 + 5000 * i, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
        QVERIFY(TestBytes::writeFile(rig.fixture.userFilePath(name), data));
        names << name;
        job->uploadList.append(rig.fixture.entry(name, data.size()));
    }
    QMutex mutex;
    QHash<QString, QByteArray> sentContent;
    QSet<quint64> inodes;
    QList<int> held;
    int writtenOver = 0;
    for (const QString &name : names) {
        rig.script->setHook(name + ".zipstream", [&, name](const UploadFile &file) {
            QByteArray entry;
            ZipStream::readEntry(file.localPath, QFileInfo(name).fileName(), &entry);
            // Held open, a removed archive's inode cannot come back as a new file's.
            const int descriptor = ::open(QFile::encodeName(file.localPath).constData(), O_RDONLY | O_CLOEXEC);
            struct stat status {};
            // An inode seen before means that this archive took over the file of an earlier one.
            // For example, inodes A, B, C, A, B, C would count three archives written over.
            const quint64 inode = ::fstat(descriptor, &status) == 0 ? status.st_ino : 0;
            QMutexLocker lock(&mutex);
            held << descriptor;
            sentContent.insert(name, entry);
            if (inodes.contains(inode))
                ++writtenOver;
            inodes.insert(inode);
        });
    }
    rig.send.uploadJobSlot();
    QTRY_COMPARE_WITH_TIMEOUT(rig.checks.count(), 1, 20000);
    // With no upload running any more, the values collected by the hooks can be read without the
    // lock.
    QTRY_COMPARE_WITH_TIMEOUT(rig.send.runningUploads, 0, 10000);
    for (const QString &name : names)
        QVERIFY2(sentContent.value(name) == readFile(rig.fixture.userFilePath(name)), qPrintable(name));
    for (const int descriptor : qAsConst(held))
        ::close(descriptor);
    // Up to three of the six archives may be new files, so at least three must reuse an earlier
    // one.
    QVERIFY2(writtenOver >= files - 3, qPrintable(QString::number(writtenOver)));
    QCOMPARE(rig.archivesLeft(), QStringList());
    // Hidden files count as well. A folder that no longer exists also gives an empty list, so
    // removing it altogether passes too.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(sparesFolder).entryList(QDir::Files | QDir::Hidden), QStringList(), 10000);
}

#include "tst_zipahead.moc"
