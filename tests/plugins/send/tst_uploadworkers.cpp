// The FTP and SFTP upload workers and their common part against the scripted transfer
// client: connection reuse and replacement, resume, result codes, error files, the
// zip step, the connect pacing and the wait for the server's unpacking.

#include "sendtestsupport.h"

#include "faketransferclient.h"
#include "ftpworkerupload.h"
#include "sftpworkerupload.h"
#include "workerclock.h"

#include "transfer/ftp2object.h"
#include "transfer/zipstream.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Records what the worker asks of its client, then lets the fake answer.
class RecordingClient : public TransferClient
{
public:
    // The remote is shared with the rig, so a test can script faults and read results there while
    // the worker owns this client.
    explicit RecordingClient(std::shared_ptr<FakeTransferRemote> remote)
        : m_fake(std::move(remote))
    {
    }
    void setServer(const TransferServer &server) override
    {
        servers << server;
        m_fake.setServer(server);
    }
    TransferServer server() const override { return m_fake.server(); }
    TransferResult connect(TransferCallback *callback) override { return m_fake.connect(callback); }
    bool isConnected() const override { return m_fake.isConnected(); }
    void disconnect() override { m_fake.disconnect(); }
    TransferResult remoteSize(const QString &remotePath, TransferCallback *callback) override
    {
        return m_fake.remoteSize(remotePath, callback);
    }
    TransferResult upload(const TransferRequest &request, TransferCallback *callback) override
    {
        // The request is noted before the fake answers, so failed uploads are listed too. An empty
        // list therefore proves that no upload was even tried.
        requests << request;
        return m_fake.upload(request, callback);
    }
    TransferResult download(const TransferRequest &request, TransferCallback *callback) override
    {
        return m_fake.download(request, callback);
    }

    QList<TransferServer> servers;
    QList<TransferRequest> requests;

private:
    FakeTransferClient m_fake;
};

// Time stands still except for the sleeps, which it records.
class FakeClock : public WorkerClock
{
public:
    QDateTime now() const override { return m_now; }
    void sleep(int ms) override
    {
        // Returns at once but moves the time on by the same amount, so a worker that compares
        // times before and after sees the wait as real.
        sleeps << ms;
        m_now = m_now.addMSecs(ms);
    }
    // Lets time pass between two sends without an entry in sleeps, which stays a record of the
    // worker's own waits.
    void advance(int ms) { m_now = m_now.addMSecs(ms); }
    QList<int> sleeps;

private:
    // A fixed start keeps the results independent of the real time of day.
    QDateTime m_now = QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5));
};

// A worker of the type on a scripted client, with a clock that only records sleeps.
template <typename Worker>
struct WorkerRig
{
    explicit WorkerRig(SendFixture &fixture)
        : remote(std::make_shared<FakeTransferRemote>())
        , clock(std::make_shared<FakeClock>())
    {
        auto recording = std::make_unique<RecordingClient>(remote);
        // The plain pointers are taken before the moves: the client goes to the worker and the
        // worker goes to the driver. They own nothing and are valid as long as the driver lives.
        client = recording.get();
        auto typed = std::make_unique<Worker>(&fixture.settings, std::move(recording));
        worker = typed.get();
        // The clock has to be in place before the first send, or the worker would pace its
        // connects by another clock.
        worker->setClock(clock);
        driver = std::make_unique<WorkerDriver>(&fixture.settings, std::move(typed));
    }
    int send(const UploadFile &file)
    {
        // Tests may pass rig.returned itself as the file, so it is overwritten only after the
        // driver has finished with the argument.
        const int code = driver->send(file);
        returned = driver->returned;
        return code;
    }

    std::shared_ptr<FakeTransferRemote> remote;
    std::shared_ptr<FakeClock> clock;
    RecordingClient *client = nullptr;
    Worker *worker = nullptr;
    std::unique_ptr<WorkerDriver> driver;
    UploadFile returned;
};

// Runs the check with an SFTP or an FTP rig.
template <typename Check>
void withRig(SendFixture &fixture, bool sftp, Check check)
{
    // The two rigs are different types, so the check is a generic lambda that has to compile for
    // both. A failed QCOMPARE inside it returns from the lambda only, so code placed after the
    // withRig() call would still run.
    if (sftp) {
        WorkerRig<SftpWorkerUpload> rig(fixture);
        check(rig);
    } else {
        WorkerRig<FtpWorkerUpload> rig(fixture);
        check(rig);
    }
}

} // namespace

// The tests need no server: a rig joins a real worker to a scripted remote and a clock that does
// not really wait. A test sets up the fixture and the remote, sends files, and then looks at four
// places: the result code, the returned entry, the calls and files of the remote, and the sleeps.
// init() and cleanup() run around each row, so rows do not see each other's error files.
class TestUploadWorkers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectionReusedAndReplaced_data();
    void connectionReusedAndReplaced();
    void ftpConnectFailure();
    void ftpReconnectFailure();
    void resumeAfterSizeQuery_data();
    void resumeAfterSizeQuery();
    void transferOutcomes_data();
    void transferOutcomes();
    void bandwidthLimit_data();
    void bandwidthLimit();
    void sftpSizeQueryRetriedOnce();
    void sftpSimulatedFailure();
    void sftpFailureGrowsResumeSize();
    void zipStep();
    void zipFailure();
    void zipOutsideUserFolderSendsPlainFile();
    void unpackWait_data();
    void unpackWait();
    void connectPacing();

private:
    // One directory serves the whole class and is emptied before each row.
    QTemporaryDir m_workingDir;
    QString m_previousDir;
};

void TestUploadWorkers::initTestCase()
{
    registerTransferTypes();
}

void TestUploadWorkers::init()
{
    // The error files land in the working directory.
    m_previousDir = QDir::currentPath();
    // The previous directory is saved first, because cleanup() has to return to it. Error files
    // have relative names, so leftovers are deleted here; otherwise an exists check could pass on
    // the file of an earlier row.
    QDir::setCurrent(m_workingDir.path());
    for (const QString &name : QDir(m_workingDir.path()).entryList(QDir::Files))
        QFile::remove(m_workingDir.filePath(name));
}

void TestUploadWorkers::cleanup()
{
    QDir::setCurrent(m_previousDir);
}

void TestUploadWorkers::connectionReusedAndReplaced_data()
{
    QTest::addColumn<bool>("sftp");
    QTest::newRow("ftp") << false;
    QTest::newRow("sftp") << true;
}

void TestUploadWorkers::connectionReusedAndReplaced()
{
    QFETCH(bool, sftp);
    SendFixture fixture;
    fixture.settings.serverFtp = "ftp1.localhost";
    fixture.settings.serverFtp2 = "ftp2.localhost";
    fixture.settings.serverFtpPort2 = 2121;
    fixture.settings.serverSftp = "sftp1.localhost";
    fixture.settings.serverSftp2 = "sftp2.localhost";
    fixture.settings.serverSftpPort2 = 2222;
    QVERIFY(fixture.writeUserFile("a.max", 100));
    QVERIFY(fixture.writeUserFile("b.max", 200));

    auto check = [&](auto &rig) {
        // Both files go to the same data centre, so the second finds the connection open and
        // logins() stays at 1.
        QCOMPARE(rig.send(fixture.entry("a.max", 100)), 0);
        QCOMPARE(rig.send(fixture.entry("b.max", 200)), 0);
        // Two files of one data centre: one login, no pacing.
        QCOMPARE(rig.remote->logins(), 1);
        QVERIFY(rig.clock->sleeps.isEmpty());
        UploadFile second = fixture.entry("a.max", 100);
        // Only the data centre changes here. The open connection belongs to the other server, so
        // the worker must log in again with the second host and port.
        second.serverNumberUpload = 2;
        QCOMPARE(rig.send(second), 0);
        QCOMPARE(rig.remote->logins(), 2);
        QCOMPARE(rig.client->server().host, QString(sftp ? "sftp2.localhost" : "ftp2.localhost"));
        QCOMPARE(rig.client->server().port, sftp ? 2222 : 2121);
        QCOMPARE(rig.client->server().user, QString("anna"));
        QCOMPARE(rig.remote->file("b.max"), readFile(fixture.userFilePath("b.max")));
        // "Disconnect all" closes the connection; the next file logs in again.
        rig.worker->disconnectFtpSlot();
        // Without the closed connection the next send would reuse it and the third login would not
        // happen.
        QVERIFY(!rig.client->isConnected());
        QCOMPARE(rig.send(fixture.entry("b.max", 200)), 0);
        QCOMPARE(rig.remote->logins(), 3);
    };
    withRig(fixture, sftp, check);
}

void TestUploadWorkers::ftpConnectFailure()
{
    SendFixture fixture;
    QVERIFY(fixture.writeUserFile("a.max", 100));
    WorkerRig<FtpWorkerUpload> rig(fixture);
    // The scripted failure is used up by one connect, which is why the second send below succeeds
    // without any reset.
    rig.remote->failConnect(TransferError::Code::LoginFailed);

    QCOMPARE(rig.send(fixture.entry("a.max", 100)), int(UploadNoConnection));
    QVERIFY(QFile::exists("ftpLogDownConnectError.txt"));
    QVERIFY(QFile::exists("ftpLogUpConnectError.xml"));
    QVERIFY(!rig.worker->connected);
    QVERIFY(rig.client->requests.isEmpty());
    // A failed connect leaves nothing open: the next file connects from scratch.
    QCOMPARE(rig.send(fixture.entry("a.max", 100)), 0);
    // Refused logins are not counted: two attempts were made and one got in.
    QCOMPARE(rig.remote->logins(), 1);
}

void TestUploadWorkers::ftpReconnectFailure()
{
    SendFixture fixture;
    QVERIFY(fixture.writeUserFile("a.max", 100));
    WorkerRig<FtpWorkerUpload> rig(fixture);
    // This send opens a connection, so that the next one fails while replacing it rather than on a
    // first connect.
    QCOMPARE(rig.send(fixture.entry("a.max", 100)), 0);

    UploadFile other = fixture.entry("a.max", 100);
    other.serverNumberUpload = 2;
    rig.remote->failConnect();
    QCOMPARE(rig.send(other), int(UploadNoConnection));
    // A failure while replacing the connection is reported under another name than one on the
    // first connect, which ftpConnectFailure() covers. Both names are checked so that the two
    // paths stay apart.
    QVERIFY(QFile::exists("sftpLogUpConnectError.xml"));
    QVERIFY(!QFile::exists("ftpLogUpConnectError.xml"));
}

void TestUploadWorkers::resumeAfterSizeQuery_data()
{
    QTest::addColumn<bool>("sftp");
    QTest::addColumn<int>("present"); // bytes on the server, -1: none
    QTest::addColumn<QString>("call");
    // The last column is the call that the remote must have logged. With 400 of 1000 bytes present
    // the upload starts at 400; with no copy or one of 1500 bytes it starts at 0.
    QTest::newRow("ftp, no copy") << false << -1 << "upload tex/a.tif from 0";
    QTest::newRow("ftp, partial copy") << false << 400 << "upload tex/a.tif from 400";
    QTest::newRow("ftp, larger copy is replaced") << false << 1500 << "upload tex/a.tif from 0";
    QTest::newRow("sftp, partial copy") << true << 400 << "upload tex/a.tif from 400";
    QTest::newRow("sftp, no copy") << true << -1 << "upload tex/a.tif from 0";
}

void TestUploadWorkers::resumeAfterSizeQuery()
{
    QFETCH(bool, sftp);
    QFETCH(int, present);
    QFETCH(QString, call);
    SendFixture fixture;
    QVERIFY(fixture.writeUserFile("tex/a.tif", 1000));
    const QByteArray local = readFile(fixture.userFilePath("tex/a.tif"));
    UploadFile file = fixture.entry("tex/a.tif", 1000);
    file.checkRemoteSize = true;

    auto check = [&](auto &rig) {
        // Up to 1000 bytes the copy is a true beginning of the local file, so a resumed upload can
        // end up equal to it. The larger copy is filled with 'x', so any byte left over from it
        // would show in the comparison.
        if (present >= 0)
            rig.remote->setFile("tex/a.tif", present <= 1000 ? local.left(present) : QByteArray(present, 'x'));
        QCOMPARE(rig.send(file), 0);
        QVERIFY(rig.returned.resume);
        // The entry returns the size as the server reported it, even where it cannot be used: for
        // the copy of 1500 bytes it is 1500 although the upload began at 0, and without a copy it
        // is -1.
        QCOMPARE(rig.returned.resumeOffset, qint64(present));
        QVERIFY2(rig.remote->calls().contains(call), qPrintable(rig.remote->calls().join(", ")));
        QCOMPARE(rig.remote->file("tex/a.tif"), local);
    };
    withRig(fixture, sftp, check);
}

void TestUploadWorkers::transferOutcomes_data()
{
    QTest::addColumn<bool>("sftp");
    QTest::addColumn<QString>("fault");
    // The fault names are keys that the test itself turns into scripted errors or changed
    // settings. The numbers are the codes that send() must return.
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("errorFile");
    QTest::newRow("ftp sent") << false << "" << 0 << "";
    QTest::newRow("ftp transfer fails") << false << "upload" << 1 << "FtpLogUpError.xml";
    QTest::newRow("ftp abort check") << false << "sync off" << 4 << "FtpLogUpError.xml";
    QTest::newRow("ftp exiting") << false << "exit" << 4 << "FtpLogUpError.xml";
    QTest::newRow("sftp sent") << true << "" << 0 << "";
    QTest::newRow("sftp transfer fails") << true << "upload" << 1 << "sftpLogUpError.xml";
    QTest::newRow("sftp abort check") << true << "sync off" << 4 << "sftpLogUpError.xml";
    QTest::newRow("sftp login refused") << true << "login" << 2 << "sftpLogUpConnectError.xml";
}

void TestUploadWorkers::transferOutcomes()
{
    QFETCH(bool, sftp);
    QFETCH(QString, fault);
    QFETCH(int, result);
    QFETCH(QString, errorFile);
    SendFixture fixture;
    fixture.settings.password = "pw-Secret-9";
    QVERIFY(fixture.writeUserFile("tex/a.tif", 300000));

    auto check = [&](auto &rig) {
        // Small chunks split the 300000 bytes into 300 steps, so a fault or an abort strikes in
        // the middle of the file. The failure at byte 5000 comes after five of them.
        rig.remote->setChunkBytes(1000);
        if (fault == "upload")
            rig.remote->failUploadAtByte(5000);
        if (fault == "login")
            rig.remote->failConnect();
        if (fault == "sync off" || fault == "exit") {
            // The first abort check after the connect stops the transfer.
            rig.send(fixture.entry("tex/a.tif", 300000)); // connected now
            if (fault == "sync off")
                fixture.settings.syncActive = false;
            else
                fixture.settings.exitingApplication = true;
        }
        QCOMPARE(rig.send(fixture.entry("tex/a.tif", 300000)), result);
        if (!errorFile.isEmpty()) {
            QVERIFY2(QFile::exists(errorFile), qPrintable(errorFile));
            // The report must not repeat the password set above.
            QVERIFY(!readFile(errorFile).contains("pw-Secret-9"));
        }
        QCOMPARE(rig.returned.fileName, QString("tex/a.tif"));
    };
    withRig(fixture, sftp, check);
}

void TestUploadWorkers::bandwidthLimit_data()
{
    QTest::addColumn<bool>("sftp");
    QTest::addColumn<bool>("limit");
    QTest::addColumn<qint64>("bytesPerSecond");
    // The setting counts in units of 1000 bytes per second, so 50 becomes 50000. Without the limit
    // the request carries 0, although the value in the settings is still 50.
    QTest::newRow("ftp limit 50") << false << true << qint64(50000);
    QTest::newRow("ftp no limit") << false << false << qint64(0);
    QTest::newRow("sftp limit 50") << true << true << qint64(50000);
}

void TestUploadWorkers::bandwidthLimit()
{
    QFETCH(bool, sftp);
    QFETCH(bool, limit);
    QFETCH(qint64, bytesPerSecond);
    SendFixture fixture;
    fixture.settings.bandwidthLimitUpload = limit;
    fixture.settings.bandwidthLimitUploadValue = 50;
    QVERIFY(fixture.writeUserFile("a.max", 100));

    auto check = [&](auto &rig) {
        QCOMPARE(rig.send(fixture.entry("a.max", 100)), 0);
        QCOMPARE(rig.client->requests.size(), 1);
        QCOMPARE(rig.client->requests.first().maxBytesPerSecond, bytesPerSecond);
        QCOMPARE(rig.client->requests.first().heartbeatMs, 250);
    };
    withRig(fixture, sftp, check);
}

void TestUploadWorkers::sftpSizeQueryRetriedOnce()
{
    SendFixture fixture;
    QVERIFY(fixture.writeUserFile("tex/a.tif", 1000));
    WorkerRig<SftpWorkerUpload> rig(fixture);
    rig.remote->setFile("tex/a.tif", readFile(fixture.userFilePath("tex/a.tif")).left(600));
    // Only the first size query fails. The worker has to connect anew and ask again, which gives
    // the two connects and the offset of 600 checked below.
    rig.remote->failNext(FakeTransferRemote::Operation::Size, TransferOutcome::Failed);
    UploadFile file = fixture.entry("tex/a.tif", 1000);
    file.checkRemoteSize = true;

    QCOMPARE(rig.send(file), 0);
    QCOMPARE(rig.returned.resumeOffset, qint64(600));
    QCOMPARE(rig.remote->calls().count("size tex/a.tif"), 3); // failed, asked again, the layer's own
    QCOMPARE(rig.remote->calls().count("connect"), 2);
    QVERIFY(rig.remote->calls().contains("upload tex/a.tif from 600"));
}

void TestUploadWorkers::sftpSimulatedFailure()
{
    SendFixture fixture;
    fixture.settings.errorTest = true;
    QVERIFY(fixture.writeUserFile("a.max", 100));
    // The simulated failure needs both the errorTest switch and this marker file beside the
    // upload, named after it with ".err" added.
    QVERIFY(fixture.writeUserFile("a.max.err", 1));
    WorkerRig<SftpWorkerUpload> rig(fixture);

    QCOMPARE(rig.send(fixture.entry("a.max", 100)), int(UploadSimulatedFailure));
    QVERIFY(rig.client->requests.isEmpty());
    QVERIFY(QFile::exists("sftpLogUpError.xml"));

    // The FTP worker has no such check: the scheduler applies the switch for every transport.
    WorkerRig<FtpWorkerUpload> ftp(fixture);
    // The fixture is the same, with switch and marker still in place, and the FTP worker sends the
    // file all the same.
    QCOMPARE(ftp.send(fixture.entry("a.max", 100)), 0);
}

void TestUploadWorkers::sftpFailureGrowsResumeSize()
{
    SendFixture fixture;
    QVERIFY(fixture.writeUserFile("tex/a.tif", 200000));
    WorkerRig<SftpWorkerUpload> rig(fixture);
    rig.remote->setChunkBytes(1000);
    rig.remote->failUploadAtByte(70000);
    UploadFile file = fixture.entry("tex/a.tif", 200000);
    file.resume = true;
    // The offset starts at -1, so the 70000 that comes back can only stem from the bytes sent
    // before the failure: 70 chunks of 1000. The next attempt can continue from there.
    file.resumeOffset = -1;

    QCOMPARE(rig.send(file), int(UploadFailed));
    QCOMPARE(rig.returned.resumeOffset, qint64(70000));
}

void TestUploadWorkers::zipStep()
{
    SendFixture fixture;
    QVERIFY(fixture.writeUserFile("tex/wall.tif", 150000));
    const QString archive = fixture.userFilePath("tex/wall.tif.zipstream");
    WorkerRig<SftpWorkerUpload> rig(fixture);
    // The spies must exist before the send, because they record only signals emitted after they
    // are connected.
    QSignalSpy zipBegin(&rig.driver->progress, &FtpProgressObject::writeZipBeginSignal);
    QSignalSpy zipEnd(&rig.driver->progress, &FtpProgressObject::writeZipEndSignal);
    UploadFile file = fixture.entry("tex/wall.tif", 150000);
    file.zip = true;

    QCOMPARE(rig.send(file), 0);
    QVERIFY(rig.remote->hasFile("tex/wall.tif.zipstream"));
    QVERIFY(!rig.remote->hasFile("tex/wall.tif"));
    QCOMPARE(ZipStream::entryNames(archive), QStringList{"wall.tif"});
    QCOMPARE(zipBegin.count(), 1);
    QCOMPARE(zipEnd.count(), 1);
    // The names come back unzipped, with zipped set.
    QCOMPARE(rig.returned.fileName, QString("tex/wall.tif"));
    QCOMPARE(rig.returned.localPath, fixture.userFilePath("tex/wall.tif"));
    QVERIFY(rig.returned.zipped);

    // A retry of a zipped file sends the archive made before.
    QFile marked(archive);
    QVERIFY(marked.open(QIODevice::WriteOnly | QIODevice::Truncate));
    marked.write("OLD ARCHIVE");
    marked.close();
    // The returned entry has zipped set, and that is what makes this send a retry.
    QCOMPARE(rig.send(rig.returned), 0);
    QCOMPARE(rig.remote->file("tex/wall.tif.zipstream"), QByteArray("OLD ARCHIVE"));

    // One that has gone meanwhile is made again rather than missed.
    QVERIFY(QFile::remove(archive));
    QCOMPARE(rig.send(rig.returned), 0);
    // A zip file begins with the letters PK, so this is a new archive and not the old text.
    QVERIFY(rig.remote->file("tex/wall.tif.zipstream").startsWith("PK"));
}

void TestUploadWorkers::zipFailure()
{
    SendFixture fixture;
    WorkerRig<SftpWorkerUpload> rig(fixture);
    // Nothing is written to disk for this entry, so packing fails before any upload is requested.
    UploadFile file = fixture.entry("tex/missing.tif", 150000); // no such file to pack
    file.zip = true;

    QCOMPARE(rig.send(file), int(UploadZipFailed));
    // Both flags come back cleared and the name has no ".zipstream" ending, so the entry again
    // describes the plain file.
    QVERIFY(!rig.returned.zip);
    QVERIFY(!rig.returned.zipped);
    QCOMPARE(rig.returned.fileName, QString("tex/missing.tif"));
    QVERIFY(rig.client->requests.isEmpty());
}

void TestUploadWorkers::zipOutsideUserFolderSendsPlainFile()
{
    SendFixture fixture;
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("wall.tif");
    QFile file(outside);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(150000, 'w'));
    file.close();
    WorkerRig<SftpWorkerUpload> rig(fixture);
    UploadFile entry = fixture.entry("tex/wall.tif", 150000);
    // The entry keeps its name within the user folder while the local file lies elsewhere. The
    // worker then ignores zip, sends the plain bytes under the entry's name and creates no archive
    // beside the source.
    entry.localPath = outside;
    entry.zip = true;

    QCOMPARE(rig.send(entry), 0);
    QCOMPARE(rig.remote->file("tex/wall.tif"), QByteArray(150000, 'w'));
    QVERIFY(!QFile::exists(outside + ".zipstream"));
}

void TestUploadWorkers::unpackWait_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("sleeps");
    // The server never unpacks here: the size stays at the first value seen.
    QTest::newRow("10 MiB: no wait") << qint64(10485760) << 0;
    QTest::newRow("above 10 MiB: 11 unchanged polls") << qint64(10485761) << 10;
}

void TestUploadWorkers::unpackWait()
{
    QFETCH(qint64, size);
    QFETCH(int, sleeps);
    SendFixture fixture;
    QVERIFY(fixture.writeUserFile("tex/big.tif", size));
    WorkerRig<SftpWorkerUpload> rig(fixture);
    UploadFile file = fixture.entry("tex/big.tif", size);
    file.zip = true;

    QCOMPARE(rig.send(file), 0);
    QCOMPARE(rig.clock->sleeps.size(), sleeps);
    for (int ms : rig.clock->sleeps)
        QCOMPARE(ms, 1000);
    // The queries ask for the unpacked name, not the archive. The first one sets the value and 11
    // more find it unchanged, which makes 12 queries with 10 sleeps of a second between them, all
    // without real waiting.
    QCOMPARE(rig.remote->calls().count("size tex/big.tif"), sleeps ? 12 : 0);
}

void TestUploadWorkers::connectPacing()
{
    SendFixture fixture;
    QVERIFY(fixture.writeUserFile("a.max", 100));
    WorkerRig<FtpWorkerUpload> rig(fixture);

    // Within a second of the worker's construction: no wait.
    QCOMPARE(rig.send(fixture.entry("a.max", 100)), 0);
    QVERIFY(rig.clock->sleeps.isEmpty());
    // More than 2 s after the previous attempt: 2 s.
    rig.worker->disconnectFtpSlot();
    // The connection is closed first because a reused one needs no login and so no pacing. Then
    // 5000 ms pass, which is above the limit of 2 s, and one sleep of 2000 is recorded.
    rig.clock->advance(5000);
    QCOMPARE(rig.send(fixture.entry("a.max", 100)), 0);
    QCOMPARE(rig.clock->sleeps, QList<int>{2000});
    // A quicker one does not wait.
    rig.worker->disconnectFtpSlot();
    rig.clock->advance(1000);
    QCOMPARE(rig.send(fixture.entry("a.max", 100)), 0);
    // The list keeps growing over the test, so the same single entry means that no wait was added.
    // The attempt before has to be timed after its sleep: counted from before it, 3000 ms would
    // have passed instead of 1000.
    QCOMPARE(rig.clock->sleeps, QList<int>{2000});
}

QTEST_MAIN(TestUploadWorkers)
#include "tst_uploadworkers.moc"
