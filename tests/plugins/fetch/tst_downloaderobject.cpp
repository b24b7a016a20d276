// The download slot: the update address, the relays of rates and pauses, a transport
// without a worker, and a slot destroyed while its transfer runs.
#include <QtTest>

#include "downloaderobject.h"
#include "fetchtestsupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>

namespace {

// Builds the one file record these tests hand to a slot. The local path is the given folder plus
// "/f.exr", and the names of the ".err" and ".dlstarted" files are later derived from it. The size
// of 10 is only what the slot is told.
DownloadFile fileOf(PeskProject *job, const QString &folder)
{
    DownloadFile file;
    file.serverFile = QStringLiteral("f.exr");
    file.remotePath = QStringLiteral("output/a/f.exr");
    file.localPath = folder + QStringLiteral("/f.exr");
    file.fileSize = 10;
    file.job = job;
    return file;
}

} // namespace

// Tests that look at an outcome start a file with setDownload and read the result code from the
// second argument of downloadFinishedSignal. Where a FakeDownloads is shared between the test and
// the slot's workers, its counters show whether a transfer was started or is still running.
class TestDownloaderObject : public QObject
{
    Q_OBJECT
private slots:
    void updateAddress_data();
    void updateAddress();
    void unusableUpdateHostFailsTheFile();
    void relays();
    void transportWithoutWorkerFails();
    void destroyedSlotStopsItsTransfer();
    void simulatedFailureTouchesNoServer();
};

// An empty address column stands for a refused host. The other rows give the full https address,
// with the fixed folder between the host and the remote path.
void TestDownloaderObject::updateAddress_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("address");

    QTest::newRow("version query kept as the query")
        << "updates.localhost" << "output/plugins/max.zip?v=12"
        << "https://updates.localhost/quilmpeskupdate/output/plugins/max.zip?v=12";
    QTest::newRow("host with port") << "updates.localhost:8443" << "output/plugins/a.zip"
                                    << "https://updates.localhost:8443/quilmpeskupdate/output/plugins/a.zip";
    // A raw "#" would begin the fragment and cut off the query, so "a #1 %.zip" has to become
    // "a%20%231%20%25.zip". The lone "%" is encoded too and not taken as the start of an escape.
    QTest::newRow("#, % and blanks in the name stay in the path")
        << "updates.localhost" << "output/plugins/a #1 %.zip?v=2"
        << "https://updates.localhost/quilmpeskupdate/output/plugins/a%20%231%20%25.zip?v=2";
    // A second "?" is legal inside a query, so "v=2?x" passes through without being encoded.
    QTest::newRow("only the first ? splits") << "updates.localhost" << "output/plugins/a.zip?v=2?x"
                                             << "https://updates.localhost/quilmpeskupdate/output/plugins/a.zip?v=2?x";
    // The brackets keep the colons of the address apart from the one before the port.
    QTest::newRow("IPv6 address") << "[::1]:8443" << "output/plugins/a.zip"
                                  << "https://[::1]:8443/quilmpeskupdate/output/plugins/a.zip";
    QTest::newRow("no host") << "" << "output/plugins/a.zip" << "";
    // From here on the host field holds more than a host and port. Put in front of the fixed
    // folder, such text would change which server or path the address means.
    QTest::newRow("a path in the host") << "evil.localhost/x" << "output/plugins/a.zip" << "";
    QTest::newRow("a user in the host") << "me@evil.localhost" << "output/plugins/a.zip" << "";
    // Port numbers end at 65535, so 99999 cannot be used although the text has the right form.
    QTest::newRow("a bad port") << "updates.localhost:99999" << "output/plugins/a.zip" << "";
    QTest::newRow("a query in the host") << "updates.localhost?x=1" << "output/plugins/a.zip" << "";
}

void TestDownloaderObject::updateAddress()
{
    QFETCH(QString, host);
    QFETCH(QString, remote);
    QFETCH(QString, address);
    QCOMPARE(fetch::DownloaderObject::updateAddress(host, remote), address);
}

void TestDownloaderObject::unusableUpdateHostFailsTheFile()
{
    FetchSettings f;
    f.settings.serverAutoupdateHost = QStringLiteral("evil.localhost/x");
    auto downloads = std::make_shared<FakeDownloads>();
    fetch::DownloaderObject slot(&f.settings, 0, 1, nullptr, fakeWorkers(downloads));
    PeskProject *job = f.addRenderedJob(QStringLiteral("a"));
    DownloadFile file = fileOf(job, job->localDownloadDir);
    // Marked as an update, the file is to come from the update host, which was set above to one
    // that updateAddress() refuses.
    file.isUpdate = true;
    QSignalSpy finished(&slot, &fetch::DownloaderObject::downloadFinishedSignal);
    slot.setDownload(file, 0);
    // wait() only counts signals that arrive while it runs, so this also asks that the failure is
    // reported through the event loop and not from inside setDownload.
    QVERIFY(finished.wait());
    QCOMPARE(finished.first().at(1).toInt(), int(fetch::DownloadFailed));
    // No start counted means the host was refused before a worker got the file. The slot must then
    // be free again for the next one.
    QCOMPARE(downloads->startCount(), 0);
    QVERIFY(!slot.busy);
}

void TestDownloaderObject::relays()
{
    FetchSettings f;
    auto downloads = std::make_shared<FakeDownloads>();
    // Holding keeps the fake transfer running for as long as the test needs it, so the rate and
    // pause checks do not race against its end.
    downloads->setHold(true);
    fetch::DownloaderObject slot(&f.settings, 0, 0, nullptr, fakeWorkers(downloads));
    PeskProject *job = f.addRenderedJob(QStringLiteral("a"));
    job->downloadBytesTotal = 1000;

    slot.setDownload(fileOf(job, job->localDownloadDir), 0);
    QTRY_COMPARE(downloads->runningCount(), 1);
    // Rates reach the job while synchronisation is on, not after.
    slot.downloadRateSlot(0, 100, 40);
    QCOMPARE(job->downloadedBytes, qint64(40));
    f.settings.syncActive = false;
    slot.downloadRateSlot(0, 100, 40);
    QCOMPARE(job->downloadedBytes, qint64(40));
    // Switched on again so that the last rate call of this test is dropped because the transfer is
    // over, and not because of this switch.
    f.settings.syncActive = true;

    // The job's pause stops the running transfer.
    QSignalSpy finished(&slot, &fetch::DownloaderObject::downloadFinishedSignal);
    QElapsedTimer clock;
    clock.start();
    // The signal is emitted by hand, so this tests the connection from job to slot and not what
    // makes a job send it.
    emit job->pauseDownloadSignal();
    QVERIFY(finished.wait());
    QVERIFY(clock.elapsed() < 2000); // the held transfer ends only through the abort check
    QCOMPARE(finished.first().at(1).toInt(), int(fetch::DownloadAborted));

    // After the end the job's signals reach the slot no more.
    QSignalSpy relayed(&slot, &fetch::DownloaderObject::pauseDownloadSignalToProgress);
    emit job->pauseDownloadSignal();
    QCOMPARE(relayed.count(), 0);
    slot.downloadRateSlot(0, 100, 40);
    QCOMPARE(job->downloadedBytes, qint64(40));
}

void TestDownloaderObject::transportWithoutWorkerFails()
{
    FetchSettings f;
    // The factory returns null whatever it is asked for. The slot has to turn that into a failed
    // file, or the caller would wait for a result that never comes.
    fetch::DownloaderObject slot(&f.settings, 0, 3, nullptr,
                                 [](int, PeskSettings *) -> fetch::DownloadWorker * { return nullptr; });
    PeskProject *job = f.addRenderedJob(QStringLiteral("a"));
    QSignalSpy finished(&slot, &fetch::DownloaderObject::downloadFinishedSignal);
    slot.setDownload(fileOf(job, job->localDownloadDir), 0);
    QVERIFY(finished.wait());
    QCOMPARE(finished.first().at(1).toInt(), int(fetch::DownloadFailed));
}

void TestDownloaderObject::destroyedSlotStopsItsTransfer()
{
    FetchSettings f;
    auto downloads = std::make_shared<FakeDownloads>();
    downloads->setHold(true);
    // Made on the heap so that the test chooses the moment of destruction. The counters live in
    // the shared FakeDownloads and can still be read afterwards.
    auto *slot = new fetch::DownloaderObject(&f.settings, 0, 0, nullptr, fakeWorkers(downloads));
    PeskProject *job = f.addRenderedJob(QStringLiteral("a"));
    slot->setDownload(fileOf(job, job->localDownloadDir), 0);
    // The transfer has to be running before the delete, or there would be nothing to stop.
    QTRY_COMPARE(downloads->runningCount(), 1);
    QElapsedTimer clock;
    clock.start();
    delete slot;
    QVERIFY(clock.elapsed() < 2000);
    // Read at once and without polling: the destructor must have waited for the transfer to end,
    // not merely asked it to.
    QCOMPARE(downloads->runningCount(), 0);
}

void TestDownloaderObject::simulatedFailureTouchesNoServer()
{
    FetchSettings f;
    f.settings.serverFtp = QStringLiteral("127.0.0.1");
    f.settings.serverFtpPort = 1; // nothing listens: a try would end in "no connection"
    f.settings.ftpEncryptionDown = false;
    fetch::DownloaderObject slot(&f.settings, 0, 0); // the real FTP worker
    PeskProject *job = f.addRenderedJob(QStringLiteral("a"));
    const DownloadFile file = fileOf(job, job->localDownloadDir);
    // The temporary QFile closes at the end of the statement and leaves an empty ".err" file
    // beside the target. Together with errorTest it brings about the simulated failure.
    QVERIFY(QFile(file.localPath + QStringLiteral(".err")).open(QIODevice::WriteOnly));
    QSignalSpy finished(&slot, &fetch::DownloaderObject::downloadFinishedSignal);

    f.settings.errorTest = true;
    slot.setDownload(file, 0);
    QVERIFY(finished.wait());
    QCOMPARE(finished.last().at(1).toInt(), int(fetch::DownloadSimulatedFailure));
    // No start marker may be left, or a later run could take the file for one that was begun.
    QVERIFY(!QFileInfo::exists(file.localPath + QStringLiteral(".dlstarted")));

    // The ".err" file is still there, so the second run shows that it has no effect while
    // errorTest is off: the worker now really tries to connect.
    f.settings.errorTest = false;
    slot.setDownload(file, 0);
    // Longer than the default five seconds of wait(), since a real connection attempt may need
    // more. The spy now holds two results, hence last().
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.last().at(1).toInt(), int(fetch::DownloadNoConnection));
}

// Provides the application object that the event loop and queued signals need. The .moc include
// below is required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestDownloaderObject)
#include "tst_downloaderobject.moc"
