// The HTTPS upload worker against Apache (mod_dav) and our stub of the farm's file
// service: a whole file, a resume in the farm's Content-Range form, the fall-back to a
// whole file when the server refuses the form or keeps a copy of the wrong size, the
// size asked first, a refused login, an unreachable server, sync switched off, the
// simulated failure, and a job sent through the scheduler's HTTPS slots.

#include "sendtestsupport.h"

#include "httpworkerupload.h"
#include "uploaderobject.h"
#include "testcertificates.h"
#include "testdavserver.h"
#include "testhttpsstub.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

class TestHttpsUpload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void wholeFileToApache();
    void resumeToStub();
    void resumeFallsBackToWholeFile_data();
    void resumeFallsBackToWholeFile();
    void sizeAskedFirst();
    void refusedLogin();
    void unreachableServer();
    void syncOffStopsTransfer();
    void simulatedFailure();
    void jobThroughTheScheduler();

private:
    // Points the fixture's settings at one server, with its login and the test's own certificate
    // authority. A test that wants a wrong password or port sets it after this call, which would
    // otherwise overwrite it.
    void useServer(SendFixture &fixture, const HttpsTestPeer &peer) const;
    // The worker and its driver get the address of the fixture's settings, so the fixture has to
    // outlive them. Each test declares the fixture first, which destroys it last.
    std::unique_ptr<WorkerDriver> rig(SendFixture &fixture) const;

    TestCertificates m_certificates;
    TestDavServer m_dav;
    TestHttpsStub m_stub;
    bool m_davRuns = false;
    QString m_davWhy;
    QTemporaryDir m_workingDir;
    QString m_previousDir;
};

void TestHttpsUpload::initTestCase()
{
    registerTransferTypes();
    qRegisterMetaType<PeskProject *>("PeskProject*");
    m_previousDir = QDir::currentPath();
    QDir::setCurrent(m_workingDir.path()); // the worker's error file
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    QVERIFY2(m_stub.start(m_certificates), qPrintable(m_stub.errorString()));
    // Apache is optional. Where it cannot run, m_davWhy holds the reason, the Apache test is
    // skipped with it, and the resume test leaves out its Apache row; the stub serves everything
    // else.
    m_davRuns = TestDavServer::canRun(&m_davWhy);
    if (m_davRuns)
        QVERIFY2(m_dav.start(m_certificates), qPrintable(m_dav.errorString()));
}

void TestHttpsUpload::cleanupTestCase()
{
    // Leaves the temporary folder before its QTemporaryDir member deletes it, since some systems
    // refuse to delete the current folder.
    QDir::setCurrent(m_previousDir);
}

void TestHttpsUpload::useServer(SendFixture &fixture, const HttpsTestPeer &peer) const
{
    PeskSettings &s = fixture.settings;
    s.useHttpsUp = true;
    s.setServerHttpsHost(peer.host());
    s.serverHttpsPort = peer.port();
    s.serverHttpsPath = peer.basePath();
    s.username = peer.user();
    s.password = peer.password();
    s.caCertificatesFile = m_certificates.caFile();
    // The fixture's user folder depends on the settings, so it is made only after the user name is
    // set.
    QDir().mkpath(fixture.userFolder());
}

std::unique_ptr<WorkerDriver> TestHttpsUpload::rig(SendFixture &fixture) const
{
    return std::make_unique<WorkerDriver>(&fixture.settings, std::make_unique<HttpWorkerUpload>(&fixture.settings));
}

void TestHttpsUpload::wholeFileToApache()
{
    if (!m_davRuns)
        QSKIP(qPrintable(m_davWhy));
    SendFixture fixture;
    useServer(fixture, m_dav);
    // 2097157 bytes is an odd number, so whatever even block size the transfer uses, the last
    // block is a short one.
    const QByteArray data = content(2 * 1024 * 1024 + 5);
    QVERIFY(writeFile(fixture.userFilePath("scenes/tex/a.tga"), data));

    auto worker = rig(fixture);
    QCOMPARE(worker->send(fixture.entry("scenes/tex/a.tga", data.size())), int(UploadSent));
    QCOMPARE(readFile(m_dav.filePath("scenes/tex/a.tga")), data);
    // Apache logs a request once its answer is out.
    QTRY_VERIFY(!m_dav.requests().filter("PUT /filetransfers/scenes/tex/a.tga 201").isEmpty());
}

void TestHttpsUpload::resumeToStub()
{
    SendFixture fixture;
    useServer(fixture, m_stub);
    const QByteArray data = content(1000);
    QVERIFY(writeFile(fixture.userFilePath("tex/r.tga"), data));
    QVERIFY(m_stub.putFile("tex/r.tga", data.left(400)));
    // Starts the log afresh, so that first(), last() and size() below speak of the worker's
    // requests alone.
    m_stub.clearRequests();
    UploadFile file = fixture.entry("tex/r.tga", data.size());
    file.resume = true;
    file.resumeOffset = 400;

    auto worker = rig(fixture);
    QCOMPARE(worker->send(file), int(UploadSent));
    QCOMPARE(readFile(m_stub.filePath("tex/r.tga")), data);
    const QList<TestHttpsStub::Request> requests = m_stub.requests();
    QCOMPARE(requests.first().method, QString("PUT"));
    // The farm's form ends the range with the file's size. The standard form names the last byte
    // instead, which would be 400-999/1000. The body is the missing part: 1000 - 400 = 600 bytes.
    QCOMPARE(requests.first().contentRange, QString("bytes 400-1000/1000"));
    QCOMPARE(requests.first().length, qint64(600));
    // The size is checked after the resumed PUT; nothing is sent twice.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.last().method, QString("PROPFIND"));
    // The resume held, so the returned file keeps its flag; a fall-back to the whole file clears
    // it, as the next test checks.
    QVERIFY(worker->returned.resume);
}

void TestHttpsUpload::resumeFallsBackToWholeFile_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QJsonObject>("faults");
    // The row exists only when Apache runs, because the data function cannot skip a single row.
    if (m_davRuns)
        QTest::newRow("Apache refuses the farm's form") << "apache" << QJsonObject();
    QTest::newRow("range refused, 416") << "stub" << QJsonObject{{"refuseRange", 416}};
    // The stub reports 999 for a file of 1000 bytes, so the resumed copy looks wrong although its
    // bytes were accepted.
    QTest::newRow("wrong size after the resume") << "stub" << QJsonObject{{"propfindSize", 999}};
}

void TestHttpsUpload::resumeFallsBackToWholeFile()
{
    QFETCH(QString, peer);
    QFETCH(QJsonObject, faults);
    // The cast gives both branches the common base type; without it the conditional would have two
    // unrelated types.
    HttpsTestPeer &server = peer == "apache" ? static_cast<HttpsTestPeer &>(m_dav) : m_stub;
    SendFixture fixture;
    useServer(fixture, server);
    const QByteArray data = content(1000);
    // Each row gets a file name of its own, so no row finds the copy another one left on the
    // server. The 416 row, for example, uses "tex/fallback-range_refused,_416.tga".
    const QString name = "tex/fallback-" + QString(QTest::currentDataTag()).replace(' ', '_') + ".tga";
    QVERIFY(writeFile(fixture.userFilePath(name), data));
    QVERIFY(server.putFile(name, data.left(400)));
    m_stub.clearRequests();
    m_dav.clearRequests();
    m_stub.setFaults(faults);
    UploadFile file = fixture.entry(name, data.size());
    file.resume = true;
    file.resumeOffset = 400;

    auto worker = rig(fixture);
    const int result = worker->send(file);
    // The stub is shared by all tests. The faults go before the first check, because a failing
    // QCOMPARE returns at once and would leave them set for the tests that follow.
    m_stub.setFaults({});
    QCOMPARE(result, int(UploadSent));
    QCOMPARE(readFile(server.filePath(name)), data);
    QVERIFY(!worker->returned.resume);
    if (peer == "apache") {
        // The quoted field of the log line is the request's Content-Range, with "-" for none. One
        // accepted PUT without a range is the whole file, answered 201 for a new file or 204 for a
        // replaced one. The retry allows for the log being written after the answer.
        QTRY_COMPARE(m_dav.requests().filter(QRegularExpression("^PUT .* 20[14] \"-\"")).size(), 1);
        QCOMPARE(m_dav.requests().filter(QRegularExpression("^PUT .* 400 \"bytes 400-1000/1000\"")).size(), 1);
    } else {
        const QList<TestHttpsStub::Request> requests = m_stub.requests();
        QCOMPARE(requests.first().contentRange, QString("bytes 400-1000/1000"));
        // The last request being a PUT also shows that no size query follows the whole file; in
        // the wrong-size row it would be told 999 again.
        QCOMPARE(requests.last().method, QString("PUT"));
        QCOMPARE(requests.last().contentRange, QString());
        QCOMPARE(requests.last().length, qint64(1000));
    }
}

void TestHttpsUpload::sizeAskedFirst()
{
    SendFixture fixture;
    useServer(fixture, m_stub);
    const QByteArray data = content(3000);
    QVERIFY(writeFile(fixture.userFilePath("tex/ask.tga"), data));
    QVERIFY(m_stub.putFile("tex/ask.tga", data.left(700)));
    m_stub.clearRequests();
    UploadFile file = fixture.entry("tex/ask.tga", data.size());
    // No offset is given here: the worker has to learn it from the server. The PROPFIND answers
    // 700, so the PUT starts at 700 and carries the remaining 2300 bytes, and the returned file
    // holds the offset found.
    file.checkRemoteSize = true;

    auto worker = rig(fixture);
    QCOMPARE(worker->send(file), int(UploadSent));
    QCOMPARE(readFile(m_stub.filePath("tex/ask.tga")), data);
    const QList<TestHttpsStub::Request> requests = m_stub.requests();
    QCOMPARE(requests.first().method, QString("PROPFIND"));
    // Depth 0 asks about the file itself and nothing below it.
    QCOMPARE(requests.first().depth, QString("0"));
    QCOMPARE(requests.at(1).contentRange, QString("bytes 700-3000/3000"));
    QCOMPARE(worker->returned.resumeOffset, qint64(700));
}

void TestHttpsUpload::refusedLogin()
{
    SendFixture fixture;
    useServer(fixture, m_stub);
    fixture.settings.password = "not-the-Password-3";
    QVERIFY(writeFile(fixture.userFilePath("a.max"), "scene"));
    // An error file left by an earlier test would otherwise satisfy the check on its text.
    QFile::remove("httpLogUpError.xml");

    auto worker = rig(fixture);
    QCOMPARE(worker->send(fixture.entry("a.max", 5)), int(UploadFailed));
    const QByteArray error = readFile("httpLogUpError.xml");
    QVERIFY2(error.contains("login failed"), error.constData());
    // The error text may say that the login failed but must not repeat the password.
    QVERIFY(!error.contains("not-the-Password-3"));
    QVERIFY(!QFile::exists(m_stub.filePath("a.max")));
}

void TestHttpsUpload::unreachableServer()
{
    SendFixture fixture;
    useServer(fixture, m_stub);
    QTcpServer closed;
    // Listening for a moment yields a port that was free, and closing it leaves nobody to answer
    // there. The number is read before close(), after which the server no longer reports one.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    fixture.settings.serverHttpsPort = closed.serverPort();
    closed.close();
    QVERIFY(writeFile(fixture.userFilePath("a.max"), "scene"));

    auto worker = rig(fixture);
    QCOMPARE(worker->send(fixture.entry("a.max", 5)), int(UploadFailed));
}

void TestHttpsUpload::syncOffStopsTransfer()
{
    SendFixture fixture;
    useServer(fixture, m_stub);
    fixture.settings.bandwidthLimitUpload = true;
    // At this rate 4 MiB takes about 20 seconds, so the switch after half a second falls well
    // inside the transfer.
    fixture.settings.bandwidthLimitUploadValue = 200; // 200 kB/s
    const QByteArray data = content(4 * 1024 * 1024);
    QVERIFY(writeFile(fixture.userFilePath("tex/slow.tif"), data));
    auto worker = rig(fixture);
    // The worker blocks this thread: sync goes off from another one.
    QThread *switcher = QThread::create([&] {
        QThread::msleep(500);
        fixture.settings.syncActive = false;
    });
    switcher->start();
    const int result = worker->send(fixture.entry("tex/slow.tif", data.size()));
    // The thread refers to this function's fixture, so it is joined before any check can return
    // and destroy it.
    switcher->wait();
    delete switcher;
    QCOMPARE(result, int(UploadAborted));
    QVERIFY(readFile(m_stub.filePath("tex/slow.tif")) != data);
}

void TestHttpsUpload::simulatedFailure()
{
    SendFixture fixture;
    useServer(fixture, m_stub);
    fixture.settings.errorTest = true;
    QVERIFY(writeFile(fixture.userFilePath("tex/e.tif"), "texture"));
    // With errorTest on, a neighbour named like the file plus ".err" makes the worker fail that
    // file before it sends any request.
    QVERIFY(writeFile(fixture.userFilePath("tex/e.tif.err"), ""));
    m_stub.clearRequests();
    auto worker = rig(fixture);
    QCOMPARE(worker->send(fixture.entry("tex/e.tif", 7)), int(UploadSimulatedFailure));
    QVERIFY(m_stub.requests().isEmpty());
    QVERIFY(QFile::exists("httpLogUpError.xml"));
}

void TestHttpsUpload::jobThroughTheScheduler()
{
    SendFixture fixture;
    useServer(fixture, m_stub);
    // Four files for two slots: the job ends only if slots are used again. Zipping is off so that
    // each file arrives under its own name and can be compared with its source.
    fixture.settings.maxRunningUploads = 2;
    fixture.settings.zipUpEnabled = false;
    VaneSend send;
    send.setPeskSettings(&fixture.settings);
    QSignalSpy checks(&send, &VaneSend::checkFilesSignal);
    const QStringList files{"job.max", "job.max.jpg", "tex/one.png", "tex/deep/two.tif"};
    PeskProject *job = fixture.readyJob("job.max", files, 300000);

    send.uploadJobSlot();
    // The signal comes once for the whole job, not once per file, so the server's copies are
    // complete when it has been counted.
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 60000);
    for (const QString &name : files)
        QCOMPARE(readFile(m_stub.filePath(name)), readFile(fixture.userFilePath(name)));
    QVERIFY(job->uploadList.isEmpty());
    for (const UploaderObject *slot : send.uploaders)
        QCOMPARE(slot->type, UploaderHttps);
}

QTEST_MAIN(TestHttpsUpload)
#include "tst_httpsupload.moc"
