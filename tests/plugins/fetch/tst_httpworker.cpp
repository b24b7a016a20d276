/*
 * Runs HttpWorker against an in-memory remote that stands in for the server, records the calls
 * made to it and can be told to fail at a chosen point. Each test fills a remote, passes its
 * client factory to a worker, sets the options, then hands over a file. The download runs inside
 * that last call, so results are read directly afterwards without an event loop. Ordinary files
 * are judged by content, size and marker; update files also need an acceptable address and a valid
 * signature before they are installed.
 */
#include "downloadoptions.h"
#include "downloadresult.h"
#include "httpworker.h"

#include "faketransferclient.h"
#include "testappfolder.h"
#include "testbytes.h"
#include "updatesigning.h"

#include "base/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using fetch::DownloadOptions;
using fetch::HttpWorker;
using TestBytes::readFile;
using TestBytes::writeFile;

namespace {

// 16 bytes repeated 4096 times make 65536 bytes, so a resume at 1000 or a fault at 4096 falls well
// inside the file.
const QByteArray kData = QByteArray("0123456789abcdef").repeated(4096);

// The host only has to be filled in, because the fake client opens no connection to it.
DownloadOptions httpsOptions()
{
    DownloadOptions options;
    options.server.protocol = TransferProtocol::Https;
    options.server.host = QStringLiteral("127.0.0.1");
    options.server.basePath = QStringLiteral("/filetransfers/");
    return options;
}

// An update file as the slot hands it over: the full address, stored in the plug-in folder.
DownloadFile updateFile(const QString &address, const QString &plugins, qint64 size = 0)
{
    // The remote path is the full address, while the local name is plain maya.zip even when the
    // address carries a version query. The default size of 0 serves the tests whose address is
    // refused before any transfer.
    DownloadFile file;
    file.serverFile = QStringLiteral("maya.zip");
    file.remotePath = address;
    file.localDir = plugins;
    file.localPath = plugins + QStringLiteral("/maya.zip");
    file.fileSize = size;
    file.isUpdate = true;
    file.transportType = 1;
    return file;
}

// The file through a worker on clients of the remote: its one result.
int runWorker(const std::shared_ptr<FakeTransferRemote> &remote, const DownloadFile &file,
              const DownloadOptions &options = httpsOptions())
{
    // The options have to be set before the file is handed over, since setDownloadSlot() does the
    // whole download before it returns.
    HttpWorker worker(nullptr, FakeTransferClient::factory(remote));
    worker.setOptionsSlot(options);
    QSignalSpy finished(&worker, &HttpWorker::downloadWorkerFinishedSignal);
    worker.setDownloadSlot(file, nullptr);
    // Exactly one result is the rule. A worker that reports twice or not at all gives -1, which
    // fails the comparison in the calling test.
    return finished.count() == 1 ? finished.at(0).at(0).toInt() : -1;
}

} // namespace

// There is no shared fixture: each test and row makes its own remote and folders, so a fault set
// in one cannot reach another.
class TestHttpWorker : public QObject
{
    Q_OBJECT
private slots:
    void fetchesOneFile_data();
    void fetchesOneFile();
    void updateAddressRefused_data();
    void updateAddressRefused();
    void updateFileOutcomes_data();
    void updateFileOutcomes();
    void freshClientPerFile();
    void workerChoiceMakesHttps();
};

void TestHttpWorker::fetchesOneFile_data()
{
    QTest::addColumn<QByteArray>("localBefore");
    QTest::addColumn<bool>("resume");
    QTest::addColumn<qint64>("listedSize");
    QTest::addColumn<int>("fault"); // 0 none, 1 fails, 2 aborted, 3 login refused
    QTest::addColumn<int>("expected");
    // The download entry expected in the remote's call log, with the start offset at its end. An
    // empty text means the log is not checked.
    QTest::addColumn<QString>("call");

    const qint64 size = kData.size();
    // The old file is 8 bytes longer than the new one. If it were overwritten without being cut,
    // "old tail" would remain at the end and the content check would fail.
    QTest::newRow("whole, replacing a longer old file") << kData + "old tail" << false << size << 0
                                                        << int(fetch::DownloadDone) << "download sub dir/a #1%.exr from 0";
    // The first 1000 bytes are already on disk and correct, so the transfer must start at 1000 and
    // the joined file must equal kData.
    QTest::newRow("resumed from the partial copy") << kData.left(1000) << true << size << 0
                                                   << int(fetch::DownloadDone) << "download sub dir/a #1%.exr from 1000";
    // The list says 65541 bytes but the remote sends 65536. The transfer itself succeeds, and the
    // mismatch alone must make it a failure.
    QTest::newRow("size changed since the listing") << QByteArray() << false << size + 5 << 0
                                                    << int(fetch::DownloadFailed) << "download sub dir/a #1%.exr from 0";
    QTest::newRow("transfer fails") << QByteArray() << false << size << 1 << int(fetch::DownloadFailed)
                                    << "download sub dir/a #1%.exr from 0";
    QTest::newRow("aborted by the progress check") << QByteArray() << false << size << 2
                                                   << int(fetch::DownloadAborted)
                                                   << "download sub dir/a #1%.exr from 0";
    QTest::newRow("wrong password") << QByteArray() << false << size << 3 << int(fetch::DownloadFailed) << "";
}

void TestHttpWorker::fetchesOneFile()
{
    QFETCH(QByteArray, localBefore);
    QFETCH(bool, resume);
    QFETCH(qint64, listedSize);
    QFETCH(int, fault);
    QFETCH(int, expected);
    QFETCH(QString, call);

    QTemporaryDir dir;
    auto remote = std::make_shared<FakeTransferRemote>();
    // The name holds a space, '#' and '%', which have special meaning in a URL. The path must
    // still reach the remote unchanged.
    remote->setFile(QStringLiteral("sub dir/a #1%.exr"), kData);
    if (fault == 1)
        remote->failDownloadAtByte(4096);
    else if (fault == 2)
        remote->failNext(FakeTransferRemote::Operation::Download, TransferOutcome::Aborted,
                         TransferError::Code::Aborted, 4096);
    else if (fault == 3)
        remote->failConnect(TransferError::Code::LoginFailed);

    DownloadFile file;
    file.serverFile = QStringLiteral("a #1%.exr");
    file.remotePath = QStringLiteral("sub dir/a #1%.exr");
    // The folders job/sub dir exist only in rows with an old local file; in the others the worker
    // has to create them.
    file.localPath = dir.filePath(QStringLiteral("job/sub dir/a #1%.exr"));
    file.fileSize = listedSize;
    file.resume = resume;
    // Set even when resume is false. In the first row it is 65544, beyond the end of the remote
    // file, and the worker must ignore it and start from 0.
    file.resumeOffset = localBefore.size();
    file.transportType = 1;
    if (!localBefore.isEmpty())
        QVERIFY(writeFile(file.localPath, localBefore));

    HttpWorker worker(nullptr, FakeTransferClient::factory(remote));
    worker.setOptionsSlot(httpsOptions());
    QSignalSpy finished(&worker, &HttpWorker::downloadWorkerFinishedSignal);
    worker.setDownloadSlot(file, nullptr);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), expected);

    const bool marker = QFile::exists(HttpWorker::markerPath(file.localPath));
    // The marker beside the local file tells an unfinished download from a complete one, so it may
    // be gone only after success. This also holds for a wrong size, where an update file leaves no
    // marker.
    QCOMPARE(marker, expected != int(fetch::DownloadDone));
    if (expected == int(fetch::DownloadDone))
        QCOMPARE(readFile(file.localPath), kData);
    if (!call.isEmpty())
        QVERIFY2(remote->calls().contains(call), qPrintable(remote->calls().join(" | ")));
}

// Update files are fetched only from an https address without a login of its own.
void TestHttpWorker::updateAddressRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("plain http") << "http://update.localhost/quilmpeskupdate/maya.zip";
    QTest::newRow("ftp") << "ftp://update.localhost/quilmpeskupdate/maya.zip";
    QTest::newRow("login in the address") << "https://anna:pw@update.localhost/quilmpeskupdate/maya.zip";
    QTest::newRow("no host") << "https:///quilmpeskupdate/maya.zip";
    QTest::newRow("relative path only") << "quilmpeskupdate/maya.zip";
    QTest::newRow("fragment") << "https://update.localhost/quilmpeskupdate/maya.zip#x";
}

void TestHttpWorker::updateAddressRefused()
{
    QFETCH(QString, address);
    QTemporaryDir dir;
    auto remote = std::make_shared<FakeTransferRemote>();
    // The file is there to be fetched, so a failure comes from the refused address and not from a
    // missing file.
    remote->setFile(QStringLiteral("/quilmpeskupdate/maya.zip"), kData);
    const DownloadFile file = updateFile(address, dir.filePath(QStringLiteral("plugins")));
    QCOMPARE(runWorker(remote, file), int(fetch::DownloadFailed));
    // The address has to be rejected before the remote is used at all, so even a login to it would
    // be too much.
    QVERIFY2(remote->calls().isEmpty(), qPrintable(remote->calls().join(" | ")));
    QVERIFY(!QFile::exists(file.localPath));
}

// What stays of an update file after each way its transfer or check can end.
void TestHttpWorker::updateFileOutcomes_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("expected");
    // Two patterns run through the failing rows. A transfer that breaks off keeps the partial
    // archive with its marker; an archive that arrived but was refused for its size, signature or
    // key loses both.
    QTest::addColumn<bool>("archiveKept");
    QTest::addColumn<bool>("markerKept");
    QTest::newRow("signed and installed") << "" << int(fetch::DownloadDone) << true << false;
    QTest::newRow("no file service host set: the update host serves") << "no-file-host" << int(fetch::DownloadDone)
                                                                        << true << false;
    QTest::newRow("paused during the archive") << "abort" << int(fetch::DownloadAborted) << true << true;
    QTest::newRow("archive transfer fails") << "fail" << int(fetch::DownloadFailed) << true << true;
    QTest::newRow("no signature on the server") << "no-sig" << int(fetch::DownloadFailed) << false << false;
    // Differs from the ordinary download with a wrong size, which keeps its marker.
    QTest::newRow("another size than listed: refused, no marker") << "size" << int(fetch::DownloadFailed) << false
                                                                   << false;
    QTest::newRow("signature of other bytes") << "wrong-sig" << int(fetch::DownloadFailed) << false << false;
    QTest::newRow("key file setting names no file") << "no-key" << int(fetch::DownloadFailed) << false << false;
}

// Signs a real archive, sets up the remote and settings for the fault, runs the worker once, then
// compares which files are left.
void TestHttpWorker::updateFileOutcomes()
{
    QFETCH(QString, fault);
    QFETCH(int, expected);
    QFETCH(bool, archiveKept);
    QFETCH(bool, markerKept);

    TestAppFolder app; // the program folder
    QTemporaryDir keys;
    QVERIFY(UpdateSigning::makeKey(keys.filePath("k.key"), keys.filePath("k.pub")));
    {
        // The inner block closes the settings object before the worker runs, so the key path is
        // already on disk when it is looked up.
        auto ini = SettingsFile::open();
        ini->setValue("System/updateKeyFile", fault == "no-key" ? keys.filePath("missing.pub") : keys.filePath("k.pub"));
        ini->sync();
    }
    const QString plugins = app.filePath("plugins");
    const QString built = keys.filePath("maya.zip");
    QVERIFY(UpdateSigning::makeZip(built, {{"maya/new.py", kData}}));
    // Signed under the name with its version query, matching the end of the address the worker is
    // given below.
    QVERIFY(UpdateSigning::sign(built, keys.filePath("k.key"), "maya.zip?v=3"));
    const QByteArray archive = readFile(built);

    auto remote = std::make_shared<FakeTransferRemote>();
    remote->setFile("/quilmpeskupdate/maya.zip", archive);
    // A signature file is present, but its 64 bytes were not made from this archive, so fetching
    // it works and checking it fails.
    if (fault == "wrong-sig")
        remote->setFile("/quilmpeskupdate/maya.zip.sig", QByteArray(64, 'x'));
    else if (fault != "no-sig")
        remote->setFile("/quilmpeskupdate/maya.zip.sig", readFile(built + ".sig"));
    // Both faults strike after 100 bytes, so part of the archive is already on disk when the
    // transfer stops.
    if (fault == "abort")
        remote->failNext(FakeTransferRemote::Operation::Download, TransferOutcome::Aborted, TransferError::Code::Aborted, 100);
    else if (fault == "fail")
        remote->failDownloadAtByte(100);

    const DownloadFile file =
        updateFile("https://update.localhost:8443/quilmpeskupdate/maya.zip?v=3", plugins,
                   archive.size() + (fault == "size" ? 5 : 0));
    DownloadOptions options = httpsOptions();
    // The update address brings its own host and port, so an empty file service host must not stop
    // the download.
    if (fault == "no-file-host")
        options.server.host.clear();
    QCOMPARE(runWorker(remote, file, options), expected);
    QCOMPARE(QFile::exists(file.localPath), archiveKept);
    QCOMPARE(QFile::exists(HttpWorker::markerPath(file.localPath)), markerKept);
    // Nothing may be unpacked unless the result is a success, even when the archive itself stays
    // on disk.
    QCOMPARE(QFile::exists(plugins + "/maya/new.py"), expected == int(fetch::DownloadDone));
    if (expected == int(fetch::DownloadDone)) {
        QCOMPARE(readFile(plugins + "/maya/new.py"), kData);
        // A successful result alone would not show that the signature was fetched. The log names
        // it by its path, without host or query.
        QVERIFY2(remote->calls().contains("download /quilmpeskupdate/maya.zip.sig from 0"),
                 qPrintable(remote->calls().join(" | ")));
    }
}

void TestHttpWorker::freshClientPerFile()
{
    QTemporaryDir dir;
    auto remote = std::make_shared<FakeTransferRemote>();
    remote->setFile(QStringLiteral("a"), "aaa");
    remote->setFile(QStringLiteral("b"), "bbb");
    HttpWorker worker(nullptr, FakeTransferClient::factory(remote));
    worker.setOptionsSlot(httpsOptions());
    // The same worker takes both files one after the other, so anything it kept from the first
    // would show in the second.
    for (const char *name : {"a", "b"}) {
        DownloadFile file;
        file.remotePath = QString::fromLatin1(name);
        file.localPath = dir.filePath(QString::fromLatin1(name));
        file.fileSize = 3;
        // A new spy for each file, so entry 0 is this file's result and not the previous one's.
        QSignalSpy finished(&worker, &HttpWorker::downloadWorkerFinishedSignal);
        worker.setDownloadSlot(file, nullptr);
        QCOMPARE(finished.at(0).at(0).toInt(), int(fetch::DownloadDone));
    }
    // Two files and two logins mean that the connection of the first file was not reused for the
    // second.
    QCOMPARE(remote->logins(), 2);
}

void TestHttpWorker::workerChoiceMakesHttps()
{
    // 1 is the transport number the update files carry in transportType. The cast gives null for a
    // worker of another class.
    std::unique_ptr<fetch::DownloadWorker> worker(fetch::createDownloadWorker(1, nullptr));
    QVERIFY(qobject_cast<HttpWorker *>(worker.get()));
}

// A guiless main is enough because no test needs a window. The .moc include that follows is
// required since the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestHttpWorker)
#include "tst_httpworker.moc"
