// The ExpeDat (TORVA) download worker in its slot against our accelerated-transport
// loopback server: a whole file byte-identical, an old local file truncated first, the
// user name in lower case and the password kept out of the debug output; the end codes
// (0 done, 32 stopped with the marker kept, others failed); a pause that aborts the
// document; a name without an IPv4 address; a server that goes silent; the end record
// of the progress object; and the scheduler's exit, which shuts the client down, also
// when it never ran, and stops a running transfer.

#include <QtTest>

#include "debugcapture.h"
#include "downloaderobject.h"
#include "expedatworker.h"
#include "fetchtestsupport.h"
#include "vanefetch.h"

#include "testbytes.h"
#include "testcertificates.h"
#include "testexpedatserver.h"

#include "transfer/acceleratedclient.h"
#include "transfer/expedat.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>

using fetch::ExpedatWorker;
using TestBytes::content;
using TestBytes::readFile;
using TestBytes::writeFile;

namespace {

// A slot of transport 3 with the real worker, its idle time-out shortened.
struct Rig
{
    explicit Rig(PeskSettings *settings, int idleTimeoutMs = 0)
        : slot(settings, 0, 3, nullptr, [idleTimeoutMs](int, PeskSettings *s) -> fetch::DownloadWorker * {
            return new ExpedatWorker(s, nullptr, idleTimeoutMs);
        })
        , finished(&slot, &fetch::DownloaderObject::downloadFinishedSignal)
    {
    }

    void start(const DownloadFile &file) { slot.setDownload(file, slot.slotIndex); }
    int result(int limitMs = 30000)
    {
        if (finished.isEmpty() && !finished.wait(limitMs))
            return -1;
        return finished.takeFirst().at(1).toInt();
    }
    int download(const DownloadFile &file)
    {
        start(file);
        return result();
    }

    fetch::DownloaderObject slot;
    QSignalSpy finished;
};

} // namespace

class TestExpedatWorker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void wholeDownload_data();
    void wholeDownload();
    void initialisationOncePerProcess();
    void endCodes_data();
    void endCodes();
    void pauseAbortsTheDocument();
    void noIPv4AddressSendsNothing();
    void silentServerFails();
    void unwritableLocalFile();
    void endRecord_data();
    void endRecord();
    void exitShutsTheClientDown();
    void exitStopsARunningTransfer();

private:
    void useServer(PeskSettings &settings) const;
    DownloadFile fileFor(const QString &remotePath) const;

    TestCertificates m_certificates;
    TestExpedatServer m_server;
    QTemporaryDir m_local;
    FetchSettings *m_fixture = nullptr;
};

void TestExpedatWorker::initTestCase()
{
    registerTransferTypes();
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    QVERIFY2(m_server.start(m_certificates), qPrintable(m_server.errorString()));
}

void TestExpedatWorker::init()
{
    m_server.setFaults({});
    // Every test initialises the client anew, with its own idle time-out.
    ExpedatWorker::shutdown();
}

void TestExpedatWorker::cleanupTestCase()
{
    ExpedatWorker::shutdown();
}

void TestExpedatWorker::useServer(PeskSettings &settings) const
{
    settings.useSftpDown = false; // SFTP and HTTPS come before ExpeDat
    settings.useHttpsDown = false;
    settings.useExpedatDown = true;
    settings.serverUdp = QStringLiteral("localhost");
    settings.serverUdpPort = m_server.port();
    settings.username = QStringLiteral("AnNa"); // sent in lower case
    settings.password = m_server.password();
    settings.caCertificatesFile = m_certificates.caFile();
}

DownloadFile TestExpedatWorker::fileFor(const QString &remotePath) const
{
    DownloadFile file;
    file.serverFile = remotePath.section(QLatin1Char('/'), -1);
    file.remotePath = remotePath;
    file.localPath = m_local.filePath(QStringLiteral("job/") + remotePath);
    file.fileSize = QFileInfo(m_server.filePath(remotePath)).size();
    file.transportType = 3;
    return file;
}

void TestExpedatWorker::wholeDownload_data()
{
    QTest::addColumn<QByteArray>("localBefore"); // null: no local file
    QTest::addColumn<bool>("markerBefore");

    QTest::newRow("no local file") << QByteArray() << false;
    QTest::newRow("a longer old file is truncated first") << content(5 * 1024 * 1024, 7) << false;
    QTest::newRow("a partial copy with its marker is not resumed") << content(1000) << true;
}

void TestExpedatWorker::wholeDownload()
{
    QFETCH(QByteArray, localBefore);
    QFETCH(bool, markerBefore);
    FetchSettings f;
    useServer(f.settings);
    const QByteArray data = content(3 * 1024 * 1024 + 5);
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/job/shot 1/a.exr")), data));
    DownloadFile file = fileFor(QStringLiteral("output/job/shot 1/a.exr"));
    if (!localBefore.isNull())
        QVERIFY(writeFile(file.localPath, localBefore));
    if (markerBefore) {
        QVERIFY(writeFile(ExpedatWorker::markerPath(file.localPath), QByteArray()));
        file.resume = true;
        file.resumeOffset = localBefore.size();
    }

    DebugCapture debug; // the client's threads log too
    Rig rig(&f.settings);
    QSignalSpy rates(rig.slot.progressObject(), &fetch::FtpProgressObject::downloadRateSignal);
    QCOMPARE(rig.download(file), int(fetch::DownloadDone));
    QCOMPARE(readFile(file.localPath), data);
    // The transfer state counts the whole file, never from a resume offset.
    QVERIFY(!rig.slot.currentFile.resume);
    QCOMPARE(rig.slot.currentFile.resumeOffset, qint64(0));
    QVERIFY(!QFile::exists(ExpedatWorker::markerPath(file.localPath)));
    const TestExpedatServer::Delivery delivery = m_server.deliveries().last();
    QCOMPARE(delivery.direction, QStringLiteral("get"));
    QCOMPARE(delivery.path, file.remotePath);
    QCOMPARE(delivery.user, QStringLiteral("anna"));
    QCOMPARE(delivery.received, qint64(data.size()));
    QVERIFY(rates.count() >= 1);
    QCOMPARE(rig.slot.progressObject()->lastByteCount(), qint64(data.size()));
    QVERIFY(AcceleratedClient::initialised());
    const QString output = debug.all();
    QVERIFY(output.contains(QStringLiteral("TORVA: connectFtp Slot TorvaWorker")));
    QVERIFY(output.contains(QStringLiteral("TORVA: Finished %1 bytes in ").arg(data.size())));
    QVERIFY(!output.contains(m_server.password()));
}

// A failed initialisation fails the file without a delivery and is tried again by the
// next one; once it worked, later files do not initialise again.
void TestExpedatWorker::initialisationOncePerProcess()
{
    FetchSettings f;
    useServer(f.settings);
    const QByteArray data = content(200000, 3);
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/job/i.exr")), data));
    const DownloadFile file = fileFor(QStringLiteral("output/job/i.exr"));
    const QString goodCa = f.settings.caCertificatesFile;
    const int before = m_server.deliveries().size();
    Rig rig(&f.settings);

    f.settings.caCertificatesFile = m_local.filePath(QStringLiteral("no such ca.pem"));
    {
        DebugCapture debug; // the client's threads log too
        QCOMPARE(rig.download(file), int(fetch::DownloadFailed));
        QVERIFY2(debug.all().contains(QStringLiteral("TORVA: EXP_Init: ")), qPrintable(debug.all()));
    }
    QVERIFY(!AcceleratedClient::initialised());
    QCOMPARE(m_server.deliveries().size(), before);

    f.settings.caCertificatesFile = goodCa;
    QCOMPARE(rig.download(file), int(fetch::DownloadDone));
    QVERIFY(AcceleratedClient::initialised());
    // Initialised already: the settings' CA file is not read again.
    f.settings.caCertificatesFile = m_local.filePath(QStringLiteral("no such ca.pem"));
    QCOMPARE(rig.download(file), int(fetch::DownloadDone));
    QCOMPARE(readFile(file.localPath), data);
    QCOMPARE(m_server.deliveries().size(), before + 2);
}

void TestExpedatWorker::endCodes_data()
{
    QTest::addColumn<QString>("remotePath");
    QTest::addColumn<QJsonObject>("faults");
    QTest::addColumn<int>("result");

    QTest::newRow("stopped by the server (32): waits for the next pass")
        << "output/job/e.exr" << QJsonObject{{"endCode", 32}, {"atByte", 200000}} << int(fetch::DownloadAborted);
    QTest::newRow("refused (5): failed") << "output/job/e.exr" << QJsonObject{{"endCode", 5}}
                                         << int(fetch::DownloadFailed);
    QTest::newRow("lost midway (7): failed") << "output/job/e.exr" << QJsonObject{{"endCode", 7}, {"atByte", 300000}}
                                             << int(fetch::DownloadFailed);
    QTest::newRow("missing on the server: failed") << "output/job/none.exr" << QJsonObject()
                                                   << int(fetch::DownloadFailed);
}

void TestExpedatWorker::endCodes()
{
    QFETCH(QString, remotePath);
    QFETCH(QJsonObject, faults);
    QFETCH(int, result);
    FetchSettings f;
    useServer(f.settings);
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/job/e.exr")), content(1024 * 1024)));
    m_server.setFaults(faults);
    Rig rig(&f.settings);
    DownloadFile file = fileFor(remotePath);
    file.fileSize = 1024 * 1024;
    QCOMPARE(rig.download(file), result);
    // Not done: the marker stays beside whatever arrived.
    QVERIFY(QFile::exists(ExpedatWorker::markerPath(file.localPath)));
}

void TestExpedatWorker::pauseAbortsTheDocument()
{
    FetchSettings f;
    useServer(f.settings);
    const QByteArray data = content(4 * 1024 * 1024);
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/job/slow.exr")), data));
    m_server.setFaults({{"frameDelayMs", 20}});
    Rig rig(&f.settings);
    const DownloadFile file = fileFor(QStringLiteral("output/job/slow.exr"));
    rig.start(file);
    QTRY_VERIFY(rig.slot.progressObject()->lastByteCount() > 0);
    rig.slot.pauseDownloadSignalRelaySlot();
    QCOMPARE(rig.result(10000), int(fetch::DownloadAborted));
    QVERIFY(QFile::exists(ExpedatWorker::markerPath(file.localPath)));
    QVERIFY(QFileInfo(file.localPath).size() < data.size());
    // The client left the server's transfer.
    QTRY_COMPARE(m_server.deliveries().last().end, -1);
    QVERIFY(m_server.deliveries().last().received < data.size());
}

void TestExpedatWorker::noIPv4AddressSendsNothing()
{
    FetchSettings f;
    useServer(f.settings);
    f.settings.serverUdp = QStringLiteral("::1");
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/job/v6.exr")), content(1000)));
    const DownloadFile file = fileFor(QStringLiteral("output/job/v6.exr"));
    QVERIFY(writeFile(file.localPath, "kept"));
    const int before = m_server.deliveries().size();

    DebugCapture debug; // the client's threads log too
    Rig rig(&f.settings);
    QCOMPARE(rig.download(file), int(fetch::DownloadFailed));
    QVERIFY(debug.all().contains(QStringLiteral("TORVA: no IPv4 address for ::1")));
    QCOMPARE(m_server.deliveries().size(), before);
    QCOMPARE(readFile(file.localPath), QByteArray("kept"));
}

void TestExpedatWorker::silentServerFails()
{
    FetchSettings f;
    useServer(f.settings);
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/job/s.exr")), content(1024 * 1024)));
    m_server.setFaults({{"silentAtByte", 100000}});
    Rig rig(&f.settings, 500);
    const DownloadFile file = fileFor(QStringLiteral("output/job/s.exr"));
    QCOMPARE(rig.download(file), int(fetch::DownloadFailed));
    QVERIFY(QFile::exists(ExpedatWorker::markerPath(file.localPath)));
    QCOMPARE(QFileInfo(file.localPath).size(), qint64(100000));
    // The client left the silent server (which logs the delivery only then, after the
    // worker's end: the next test counts the logged deliveries).
    QTRY_COMPARE(m_server.deliveries().last().end, -1);
}

void TestExpedatWorker::unwritableLocalFile()
{
    FetchSettings f;
    useServer(f.settings);
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/job/d.exr")), content(1000)));
    const DownloadFile file = fileFor(QStringLiteral("output/job/d.exr"));
    QVERIFY(QDir().mkpath(file.localPath)); // a folder where the file should go
    const int before = m_server.deliveries().size();
    DebugCapture debug; // the client's threads log too
    Rig rig(&f.settings);
    QCOMPARE(rig.download(file), int(fetch::DownloadFailed));
    QVERIFY(debug.all().contains(QStringLiteral("TORVA: CreateFile Error")));
    QCOMPARE(m_server.deliveries().size(), before);
}

void TestExpedatWorker::endRecord_data()
{
    QTest::addColumn<int>("detail");   // reported before the end; 0: none
    QTest::addColumn<int>("endCode");
    QTest::addColumn<int>("recorded");

    QTest::newRow("sent") << 0 << 0 << 0;
    QTest::newRow("aborted") << 0 << 32 << 32;
    QTest::newRow("failed") << 0 << 7 << 7;
    QTest::newRow("abort after a positive detail keeps the detail") << 5 << 32 << 5;
    QTest::newRow("another end code replaces the detail") << 5 << 7 << 7;
    QTest::newRow("a clean end replaces the detail") << 5 << 0 << 0;
}

void TestExpedatWorker::endRecord()
{
    QFETCH(int, detail);
    QFETCH(int, endCode);
    QFETCH(int, recorded);
    FetchSettings f;
    fetch::FtpProgressObject progress(&f.settings, 0);
    progress.setDownloadErrorCode(99);
    progress.startNewDownloadSlot(); // a new file clears the end state
    QVERIFY(!progress.downloadFinished());
    QCOMPARE(progress.downloadErrorCode(), 0);

    ExpStatistics statistics;
    statistics.bytes = 4096;
    ExpedatWorker::downloadProcCallback(nullptr, &statistics, &progress, 0, 0, detail, 0);
    QVERIFY(!progress.downloadFinished());
    QCOMPARE(progress.downloadErrorCode(), detail);
    MTP_Select(0, nullptr, 0); // takes any earlier wake
    ExpedatWorker::downloadProcCallback(nullptr, &statistics, &progress, 1, endCode, 0, 0);
    QVERIFY(progress.downloadFinished());
    QCOMPARE(progress.downloadErrorCode(), recorded);
    // The end wakes the worker's loop.
    QCOMPARE(MTP_Select(0, nullptr, 0), 1);
}

void TestExpedatWorker::exitShutsTheClientDown()
{
    // Never used: the sequence still runs and returns at once.
    {
        FetchSettings f;
        DebugCapture debug; // the client's threads log too
        VaneFetch fetch;
        fetch.setPeskSettings(&f.settings);
        QSignalSpy ready(&fetch, &VaneFetch::readyForExitSignal);
        QElapsedTimer clock;
        clock.start();
        fetch.exitApplicationSlot();
        QCOMPARE(ready.count(), 1);
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(debug.all().contains(QStringLiteral("TORVA: shutdown Slot TorvaWorker")));
    }
    // Initialised but nothing transferred: closed, so no get starts after the exit.
    FetchSettings f;
    useServer(f.settings);
    ExpedatWorker worker(&f.settings);
    worker.connectFtp();
    QVERIFY(AcceleratedClient::initialised());
    VaneFetch fetch;
    fetch.setPeskSettings(&f.settings);
    fetch.exitApplicationSlot();
    QVERIFY(!AcceleratedClient::initialised());
    ExpDelivery delivery;
    delivery.type = EXP_DELIVERY_DESCRIPTOR;
    delivery.callback = &ExpedatWorker::downloadProcCallback;
    delivery.descriptor = 0;
    QCOMPARE(EXP_Get(0x0100007f, m_server.port(), &delivery, "output/x", "anna", "pw", nullptr, nullptr, nullptr,
                     nullptr),
             int(EXP_ERR_NOT_INITIALISED));
}

void TestExpedatWorker::exitStopsARunningTransfer()
{
    FetchSettings f;
    useServer(f.settings);
    f.settings.isPaid = true;
    const QByteArray data = content(4 * 1024 * 1024);
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/a/f1.exr")), data));
    m_server.setFaults({{"frameDelayMs", 20}});
    PeskProject *job = f.addRenderedJob(QStringLiteral("a"), {{QStringLiteral("f1.exr"), data.size()}});
    VaneFetch fetch; // the real workers
    fetch.setPeskSettings(&f.settings);
    fetch.downloadJob();
    QCOMPARE(fetch.downloaders().size(), 1);
    fetch::DownloaderObject *slot = fetch.downloaders().first();
    QCOMPARE(slot->downloaderType, 3);
    QTRY_VERIFY(slot->progressObject()->lastByteCount() > 0);

    QSignalSpy ended(slot, &fetch::DownloaderObject::downloadFinishedSignal);
    fetch.exitApplicationSlot();
    // As the loader does after the plug-ins' exit; the worker's report is still queued.
    f.settings.exitingApplication = true;
    QVERIFY(ended.count() == 1 || ended.wait(10000));
    QCOMPARE(ended.first().at(1).toInt(), int(fetch::DownloadAborted));
    // Neither downloaded nor failed: back in the list with its marker.
    QCOMPARE(serverFiles(job->downloadList), QStringList{QStringLiteral("f1.exr")});
    QVERIFY(job->downloadedFiles.isEmpty());
    QVERIFY(job->failedDownloads.isEmpty());
    QVERIFY(QFile::exists(ExpedatWorker::markerPath(job->localDownloadDir + QStringLiteral("/f1.exr"))));
    QVERIFY(!AcceleratedClient::initialised());
}

QTEST_MAIN(TestExpedatWorker)
#include "tst_expedatworker.moc"
