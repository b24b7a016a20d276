// The ExpeDat (TORVA) upload worker on our accelerated-transport client against our
// loopback server: the whole file with the worker woken from the client's thread, the
// end codes (0, 32 aborted, others failed), a refused login, a server that does not
// answer (named in the log and the job's error), the certificate check, a client that
// could not be initialised, unreadable files, the simulated failure, and the address
// rule.

#include "sendtestsupport.h"

#include "debugcapture.h"
#include "expedatworkerupload.h"
#include "testcertificates.h"
#include "testexpedatserver.h"
#include "uploaderobject.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>

// Runs the real upload worker against a loopback server and checks the result code, what the
// server received and what the client reported. One server and two certificate sets are made once
// and shared by the tests, while each test builds its own settings fixture. Seven tests send files
// through a single worker in the test's thread, where the result is there when send() returns; the
// two on an unreachable server and on stopping go through the VaneSend scheduler and have to poll.
// The client's initialisation is static state that outlives a worker, so init() drops it, together
// with the server's faults, before every test and data row.
class TestExpedatUpload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void addressRule_data();
    void addressRule();
    void wholeFileDelivered();
    void endCodes_data();
    void endCodes();
    void refusedLogin();
    void untrustedServer();
    void noServerAnswersNamesTheTransport();
    void failedInitialisationIsTriedAgain();
    void unreadableFile();
    void simulatedFailure();
    void stopEndsARunningDelivery_data();
    void stopEndsARunningDelivery();

private:
    void useServer(SendFixture &fixture) const;
    std::unique_ptr<WorkerDriver> rig(SendFixture &fixture) const;

    TestCertificates m_certificates;
    // A second authority that did not issue the server's certificate, for the test in which the
    // client must not accept the server.
    TestCertificates m_otherCa;
    TestExpedatServer m_server;
    QTemporaryDir m_workingDir;
    QString m_previousDir;
};

void TestExpedatUpload::initTestCase()
{
    registerTransferTypes();
    qRegisterMetaType<PeskProject *>("PeskProject*");
    m_previousDir = QDir::currentPath();
    // Relative paths now resolve inside the temporary folder. The old folder is kept first,
    // because cleanupTestCase() has to leave this one before m_workingDir deletes it.
    QDir::setCurrent(m_workingDir.path());
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    QVERIFY2(m_otherCa.make(), qPrintable(m_otherCa.errorString()));
    // The server needs the finished certificates, and its port is known only once it runs, so
    // useServer() depends on this having succeeded.
    QVERIFY2(m_server.start(m_certificates), qPrintable(m_server.errorString()));
}

void TestExpedatUpload::cleanupTestCase()
{
    QDir::setCurrent(m_previousDir);
}

void TestExpedatUpload::init()
{
    // Clearing here and not only at the end of a test matters: a failed check returns from the
    // test function at once, and endCodes() leaves its faults set.
    m_server.setFaults({});
    // Every test starts from a client that the next file initialises with its settings.
    ExpedatWorkerUpload::forgetInitialisation();
}

// Points a fixture at the loopback server with a valid login and the right CA. Tests that need a
// failure call this first and then overwrite the one setting they are about.
void TestExpedatUpload::useServer(SendFixture &fixture) const
{
    PeskSettings &s = fixture.settings;
    s.useExpedatUp = true;
    s.serverUdp = "localhost"; // ::1 and 127.0.0.1: the IPv4 address is taken
    s.serverUdpPort = m_server.port();
    s.username = "Anna"; // sent in lower case
    s.password = m_server.password();
    s.caCertificatesFile = m_certificates.caFile();
    QDir().mkpath(fixture.userFolder());
}

// The worker keeps a pointer to the fixture's settings, so the fixture must outlive the driver.
// Declaring the fixture first in each test ensures that.
std::unique_ptr<WorkerDriver> TestExpedatUpload::rig(SendFixture &fixture) const
{
    return std::make_unique<WorkerDriver>(&fixture.settings, std::make_unique<ExpedatWorkerUpload>(&fixture.settings));
}

void TestExpedatUpload::addressRule_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("IPv6 and two IPv4: the last IPv4") << QStringList{"::1", "10.0.0.1", "10.0.0.2"} << "10.0.0.2";
    QTest::newRow("IPv4 before IPv6") << QStringList{"192.0.2.7", "2001:db8::1"} << "192.0.2.7";
    // An empty text stands for "no usable address", which pickAddress() reports as 0.
    QTest::newRow("IPv6 only") << QStringList{"::1"} << "";
    QTest::newRow("none") << QStringList{} << "";
}

void TestExpedatUpload::addressRule()
{
    QFETCH(QStringList, addresses);
    QFETCH(QString, chosen);
    QList<QHostAddress> list;
    for (const QString &text : addresses)
        list << QHostAddress(text);
    const uint32_t address = ExpedatWorkerUpload::pickAddress(list);
    QCOMPARE(address == 0 ? QString() : QHostAddress(quint32(ntohl(address))).toString(), chosen);
}

void TestExpedatUpload::wholeFileDelivered()
{
    SendFixture fixture;
    useServer(fixture);
    // 3145739 bytes: the odd tail of 11 means the last block is a partial one for any even block
    // size.
    const QByteArray data = content(3 * 1024 * 1024 + 11);
    QVERIFY(writeFile(fixture.userFilePath("tex/deep/a.exr"), data));
    UploadFile file = fixture.entry("tex/deep/a.exr", data.size());
    // A record that claims 1000 bytes are already there. If the worker honoured it, the delivered
    // file would differ from data.
    file.resume = true;
    file.resumeOffset = 1000;

    auto worker = rig(fixture);
    QSignalSpy rates(&worker->progress, &FtpProgressObject::uploadRateSignal);
    QCOMPARE(worker->send(file), int(UploadSent));
    QVERIFY(ExpedatWorkerUpload::clientInitialised());
    QCOMPARE(readFile(m_server.filePath("tex/deep/a.exr")), data);
    const TestExpedatServer::Delivery delivery = m_server.deliveries().last();
    QCOMPARE(delivery.user, QString("anna"));
    QCOMPARE(delivery.features, QString("r"));
    QCOMPARE(delivery.size, qint64(data.size()));
    // Always whole, whatever the record said.
    QVERIFY(!worker->returned.resume);
    QCOMPARE(worker->returned.resumeOffset, qint64(0));
    // The byte counts came from the client's thread.
    QCOMPARE(worker->progress.lastByteCount.load(), qint64(data.size()));
    QVERIFY(rates.count() >= 1);
    // Back at -1 once the file is reported, so no transfer stays attached to the worker. The cast
    // holds because rig() always puts this worker type in the driver.
    QCOMPARE(static_cast<ExpedatWorkerUpload *>(worker->worker.get())->transferId, -1);

    // A second file on the same worker waits for its own end.
    QVERIFY(writeFile(fixture.userFilePath("b.max"), "scene"));
    QCOMPARE(worker->send(fixture.entry("b.max", 5)), int(UploadSent));
    QCOMPARE(readFile(m_server.filePath("b.max")), QByteArray("scene"));
}

void TestExpedatUpload::endCodes_data()
{
    QTest::addColumn<QJsonObject>("faults");
    QTest::addColumn<int>("result");
    // The file is 1048576 bytes, so the ends at byte 100000 and 300000 both fall in the middle of
    // it.
    QTest::newRow("32 at byte 100000: aborted, not sent") << QJsonObject{{"endCode", 32}, {"atByte", 100000}}
                                                          << int(UploadAborted);
    QTest::newRow("5 at once: failed") << QJsonObject{{"endCode", 5}} << int(UploadFailed);
    QTest::newRow("7 midway: failed") << QJsonObject{{"endCode", 7}, {"atByte", 300000}} << int(UploadFailed);
    QTest::newRow("late end line: sent") << QJsonObject{{"holdMs", 600}} << int(UploadSent);
}

void TestExpedatUpload::endCodes()
{
    QFETCH(QJsonObject, faults);
    QFETCH(int, result);
    SendFixture fixture;
    useServer(fixture);
    const QByteArray data = content(1024 * 1024);
    QVERIFY(writeFile(fixture.userFilePath("tex/e.tif"), data));
    m_server.setFaults(faults);
    auto worker = rig(fixture);
    QSignalSpy errors(worker->worker.get(), &UploadWorker::uploadWorkerErrorSignal);
    QCOMPARE(worker->send(fixture.entry("tex/e.tif", data.size())), result);
    // Rows without an endCode, such as the late end line, expect the server to have recorded 0.
    QCOMPARE(m_server.deliveries().last().end, faults.value("endCode").toInt(0));
    // Only a failure emits the error signal, exactly once; an abort ends with its result code and
    // no message.
    QCOMPARE(errors.count(), result == UploadFailed ? 1 : 0);
    if (result == UploadFailed)
        QVERIFY(errors.first().at(0).toString().contains("TORVA: "));
}

void TestExpedatUpload::refusedLogin()
{
    SendFixture fixture;
    useServer(fixture);
    fixture.settings.password = "not-the-Password-5";
    QVERIFY(writeFile(fixture.userFilePath("a.max"), "scene"));
    auto worker = rig(fixture);
    QSignalSpy errors(worker->worker.get(), &UploadWorker::uploadWorkerErrorSignal);
    QCOMPARE(worker->send(fixture.entry("a.max", 5)), int(UploadFailed));
    // The refusal is itself recorded as a delivery, with end code 4, so last() refers to this
    // attempt.
    QCOMPARE(m_server.deliveries().last().end, 4);
    QVERIFY(errors.first().at(0).toString().contains("refused the login"));
    // The message may end up in logs, so it must not repeat the password that was tried.
    QVERIFY(!errors.first().at(0).toString().contains("not-the-Password-5"));
}

void TestExpedatUpload::untrustedServer()
{
    SendFixture fixture;
    useServer(fixture);
    fixture.settings.caCertificatesFile = m_otherCa.caFile();
    QVERIFY(writeFile(fixture.userFilePath("a.max"), "scene"));
    // Counted before the attempt because the server is shared and its list already holds other
    // tests' deliveries. An equal count afterwards shows that the certificate check stopped the
    // transfer before a delivery was recorded.
    const int before = m_server.deliveries().size();
    auto worker = rig(fixture);
    QSignalSpy errors(worker->worker.get(), &UploadWorker::uploadWorkerErrorSignal);
    QCOMPARE(worker->send(fixture.entry("a.max", 5)), int(UploadFailed));
    QVERIFY(errors.first().at(0).toString().contains("certificate"));
    QCOMPARE(m_server.deliveries().size(), before);
}

void TestExpedatUpload::noServerAnswersNamesTheTransport()
{
    SendFixture fixture;
    useServer(fixture);
    QTcpServer closed;
    // Listening briefly lets the system pick a free port; once closed, nothing answers on it.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    fixture.settings.serverUdpPort = closed.serverPort();
    closed.close();
    DebugCapture debug;
    VaneSend send;
    send.setPeskSettings(&fixture.settings);
    PeskProject *job = fixture.readyJob("job.max", {"job.max"}, 5000);

    send.uploadJobSlot();
    QTRY_VERIFY_WITH_TIMEOUT(job->errorMessage.contains("TORVA"), 30000);
    fixture.settings.syncActive = false;
    QVERIFY2(job->errorMessage.contains("no accelerated-transport server answers"), qPrintable(job->errorMessage));
    QVERIFY(debug.all().contains("job.max: The file server cannot be reached. (TORVA: no accelerated-transport server "
                                 "answers (localhost:"));
    QTRY_COMPARE_WITH_TIMEOUT(send.runningUploads, 0, 30000);
    QCOMPARE(send.uploaders.first()->type, UploaderExpedat);
}

void TestExpedatUpload::failedInitialisationIsTriedAgain()
{
    SendFixture fixture;
    useServer(fixture);
    // No such file exists in the temporary folder, so the client cannot be initialised.
    fixture.settings.caCertificatesFile = m_workingDir.filePath("missing-ca.pem");
    QVERIFY(writeFile(fixture.userFilePath("a.max"), "scene"));
    auto worker = rig(fixture);
    QCOMPARE(worker->send(fixture.entry("a.max", 5)), int(UploadFailed));
    QVERIFY(!ExpedatWorkerUpload::clientInitialised());

    // Same worker, corrected setting: the failed attempt must not be remembered, and the CA path
    // has to be read again for the next file.
    fixture.settings.caCertificatesFile = m_certificates.caFile();
    QCOMPARE(worker->send(fixture.entry("a.max", 5)), int(UploadSent));
    QVERIFY(ExpedatWorkerUpload::clientInitialised());
}

void TestExpedatUpload::unreadableFile()
{
    SendFixture fixture;
    useServer(fixture);
    // entry() only fills in the record; nothing is written to disk, so opening the file fails
    // despite the claimed 100 bytes.
    UploadFile file = fixture.entry("tex/none.tif", 100);
    DebugCapture debug;
    auto worker = rig(fixture);
    QCOMPARE(worker->send(file), int(UploadFailed));
    QVERIFY(debug.lines().contains("TORVA: CreateFile Error"));
}

void TestExpedatUpload::simulatedFailure()
{
    SendFixture fixture;
    useServer(fixture);
    fixture.settings.errorTest = true;
    QVERIFY(writeFile(fixture.userFilePath("tex/e.tif"), "texture"));
    QVERIFY(writeFile(fixture.userFilePath("tex/e.tif.err"), ""));
    const int before = m_server.deliveries().size();
    auto worker = rig(fixture);
    QCOMPARE(worker->send(fixture.entry("tex/e.tif", 7)), int(UploadSimulatedFailure));
    QCOMPARE(m_server.deliveries().size(), before);
}

void TestExpedatUpload::stopEndsARunningDelivery_data()
{
    // The test compares only "exit" and "pause"; any other text, here "deleted", takes the
    // deletion branch.
    QTest::addColumn<QString>("stop");
    QTest::newRow("exit") << "exit";
    QTest::newRow("Pause upload") << "pause";
    QTest::newRow("job deleted") << "deleted";
}

// Quitting while a delivery waits for the server's end line: the exit ends the wait (each
// plug-in has its own copy of the transfer layer, so the upload side stops its own), the
// file is neither sent nor failed, and the slot's thread is free to be joined at once.
// A pause of the job (or its deletion) ends it the same way, while synchronisation goes on.
void TestExpedatUpload::stopEndsARunningDelivery()
{
    QFETCH(QString, stop);
    SendFixture fixture;
    useServer(fixture);
    // Two minutes is far beyond the 6 seconds allowed at the end, so the test can pass only if the
    // stop itself ends the wait.
    m_server.setFaults({{"holdMs", 120000}});
    // Without a script fastTimings() leaves the worker factory alone, so the real worker runs. The
    // scheduler is on the heap so that its deletion can be timed too.
    auto *send = new VaneSend(fastTimings());
    send->setPeskSettings(&fixture.settings);
    PeskProject *job = fixture.readyJob("held.max", {"tex/held.tif"}, 300000);
    send->uploadJobSlot();
    // A byte count above 0 proves the delivery is under way; stopping earlier could hit a slot
    // that has not started.
    QTRY_VERIFY_WITH_TIMEOUT(!send->uploaders.isEmpty()
                                 && send->uploaders.first()->progress->lastByteCount.load() > 0,
                             30000);

    QElapsedTimer exiting;
    exiting.start();
    if (stop == QLatin1String("exit")) {
        // As the status menu quits: the flag first, then every plug-in's exit slot.
        fixture.settings.exitingApplication = true;
        send->exitApplicationSlot();
    } else if (stop == QLatin1String("pause")) {
        job->uploadPausedSwitchSlot();
    } else {
        // As the job deleter does it.
        emit job->pauseUploadSignal();
        job->setDeleted();
    }
    QTRY_VERIFY_WITH_TIMEOUT(send->runningUploads == 0, 10000);
    QCOMPARE(send->uploaders.first()->result, int(UploadAborted));
    // The file stays in the upload list, still to be sent.
    QCOMPARE(job->uploadList.size(), 1);
    QVERIFY(!job->uploadFinishedList.contains("tex/held.tif"));
    QVERIFY(job->uploadErrorFiles.isEmpty());
    // Neither global flag changed, so the abort came from the job's own pause or deletion.
    if (stop != QLatin1String("exit"))
        QVERIFY(fixture.settings.syncActive && !fixture.settings.exitingApplication);
    delete send; // joins the slot's thread
    QVERIFY2(exiting.elapsed() < 6000, qPrintable(QString::number(exiting.elapsed())));
    m_server.setFaults({});
}

QTEST_MAIN(TestExpedatUpload)
#include "tst_expedatupload.moc"
