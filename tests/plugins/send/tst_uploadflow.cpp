// A job's upload from end to end with the real FTP worker: every file reaches the FTP
// server and the server connection (the VaneLink plug-in, loaded as the client loads
// it) sends "checkFiles" to the queue server; a transfer stopped by switching sync off
// stays pending and is resumed later; so does one whose job is paused or deleted.

#include "sendtestsupport.h"

#include "ftpsuploadfixture.h"
#include "testqueueserver.h"
#include "uploaderobject.h"
#include "vanelinkinterface.h"

#include "base/platform.h"

#include <QElapsedTimer>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QTest>

class TestUploadFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void jobReachesServerAndIsChecked();
    void stoppedTransferStaysPending();
    void pausedJobStopsItsTransfer_data();
    void pausedJobStopsItsTransfer();

private:
    void useFtpServer(SendFixture &fixture) const { ::useFtpServer(fixture, m_server.ftp, m_server.certificates); }

    FtpsUploadFixture m_server;
    TestQueueServer m_queue;
};

void TestUploadFlow::initTestCase()
{
    qRegisterMetaType<PeskProject *>("PeskProject*");
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QVERIFY2(m_queue.listen(m_server.certificates), qPrintable(m_queue.errorString()));
    m_queue.reply("login", TestQueueServer::loginReply());
}

void TestUploadFlow::jobReachesServerAndIsChecked()
{
    SendFixture fixture(m_server.ftp.user());
    useFtpServer(fixture);
    PeskSettings &s = fixture.settings;
    s.serviceDomain = m_queue.serviceDomain();
    s.subdomainWss = "queue";
    s.resetServerWss();
    s.peskId = "pesk-0001";
    s.hostName = "test-host";
    s.loggedIn = false; // the server connection logs in when it has a request to send
    s.maxRunningUploads = 2;

    const QString file = qEnvironmentVariable("PESK_PLUGIN_DIR") + '/' + Platform::pluginFileName("VaneLink");
    QPluginLoader loader(file);
    QObject *linkObject = loader.instance();
    QVERIFY2(linkObject, qPrintable(loader.errorString()));
    auto *link = qobject_cast<VaneLinkInterface *>(linkObject);
    QVERIFY(link);
    link->setPeskSettings(&s);

    VaneSend send;
    send.setPeskSettings(&s);
    // As the client's starter joins the two plug-ins: by signature.
    QVERIFY(connect(&send, SIGNAL(checkFilesSignal(PeskProject*)), linkObject, SLOT(checkFilesSlot(PeskProject*))));

    const QStringList files{"flow.max", "flow.max.jpg", "tex/wood.png", "tex/deep/stone.tif"};
    PeskProject *job = fixture.readyJob("flow.max", files, 200000);
    send.uploadJobSlot();

    QVERIFY(m_queue.waitForFrame("checkFiles", 1, 60000));
    const QJsonObject data = m_queue.lastFrame("checkFiles").data();
    QCOMPARE(data.value("scene").toString(), QString("flow.max"));
    QCOMPARE(data.value("uploadMethod").toString(), QString("FTPS"));
    QCOMPARE(data.value("error").toBool(true), false);
    QCOMPARE(data.value("serverNumberUpload").toInt(), 1);
    for (const QString &name : files)
        QCOMPARE(readFile(m_server.ftp.filePath(name)), readFile(fixture.userFilePath(name)));
    QVERIFY(job->uploadList.isEmpty());
    QCOMPARE(m_queue.frames("checkFiles").size(), 1);
    // One login for the job's files in each slot.
    QVERIFY(m_server.ftp.commands("USER").size() <= 2);

    send.exitApplicationSlot();
    loader.unload();
}

void TestUploadFlow::stoppedTransferStaysPending()
{
    SendFixture fixture(m_server.ftp.user());
    useFtpServer(fixture);
    fixture.settings.bandwidthLimitUpload = true;
    fixture.settings.bandwidthLimitUploadValue = 200; // 200 kB/s: 3 MiB take some 15 s
    VaneSend send;
    send.setPeskSettings(&fixture.settings);
    QSignalSpy checks(&send, &VaneSend::checkFilesSignal);

    PeskProject *job = fixture.readyJob("slow.max", {"tex/slow.tif"}, 3 * 1024 * 1024);
    const QString onServer = m_server.ftp.filePath("tex/slow.tif");
    QFile::remove(onServer);
    send.uploadJobSlot();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(onServer).size() > 0, 20000);

    QElapsedTimer stopping;
    stopping.start();
    fixture.settings.syncActive = false;
    QTRY_VERIFY_WITH_TIMEOUT(send.runningUploads == 0, 10000);
    // The abort check runs every 250 ms also while the limit holds the data back; at the
    // limit the rest of the file takes some 15 s, so a stop within a few seconds is the
    // check's doing (the bound is loose for loaded machines).
    QVERIFY2(stopping.elapsed() < 8000, qPrintable(QString::number(stopping.elapsed())));
    QCOMPARE(send.uploaders.first()->result, int(UploadAborted));
    QCOMPARE(job->uploadList.size(), 1);
    QVERIFY(job->uploadList.first().checkRemoteSize);
    QVERIFY(!job->uploadFinishedList.contains("tex/slow.tif"));
    const qint64 partial = QFileInfo(onServer).size();
    QVERIFY(partial < 3 * 1024 * 1024);
    QCOMPARE(checks.count(), 0);

    // Sync on, limit off: the next run continues the server's copy.
    m_server.ftp.clearCommands();
    fixture.settings.bandwidthLimitUpload = false;
    fixture.settings.syncActive = true;
    send.uploadJobSlot();
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 30000);
    QCOMPARE(readFile(onServer), readFile(fixture.userFilePath("tex/slow.tif")));
    if (partial > 0)
        QVERIFY2(!m_server.ftp.commands("REST").isEmpty() || !m_server.ftp.commands("APPE").isEmpty(),
                 qPrintable(m_server.ftp.commands().join(" | ")));
}

void TestUploadFlow::pausedJobStopsItsTransfer_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("Pause upload in the job's menu") << false;
    QTest::newRow("job deleted") << true;
}

void TestUploadFlow::pausedJobStopsItsTransfer()
{
    QFETCH(bool, deleted);
    const qint64 size = 3 * 1024 * 1024;
    SendFixture fixture(m_server.ftp.user());
    useFtpServer(fixture);
    fixture.settings.bandwidthLimitUpload = true;
    fixture.settings.bandwidthLimitUploadValue = 200; // the rest of the file takes some 15 s
    VaneSend send;
    send.setPeskSettings(&fixture.settings);
    QSignalSpy checks(&send, &VaneSend::checkFilesSignal);

    PeskProject *job = fixture.readyJob("paused.max", {"tex/paused.tif"}, size);
    const QString onServer = m_server.ftp.filePath("tex/paused.tif");
    QFile::remove(onServer);
    send.uploadJobSlot();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(onServer).size() > 0, 20000);

    QElapsedTimer stopping;
    stopping.start();
    if (deleted) {
        // As the job deleter does it.
        emit job->pauseUploadSignal();
        job->setDeleted();
    } else {
        job->uploadPausedSwitchSlot();
        QVERIFY(job->isUploadPaused);
    }
    QTRY_VERIFY_WITH_TIMEOUT(send.runningUploads == 0, 10000);
    QVERIFY2(stopping.elapsed() < 8000, qPrintable(QString::number(stopping.elapsed())));
    QVERIFY(fixture.settings.syncActive);
    QCOMPARE(send.uploaders.first()->result, int(UploadAborted));
    const qint64 partial = QFileInfo(onServer).size();
    QVERIFY2(partial < size, qPrintable(QString::number(partial)));
    QVERIFY(!job->uploadFinishedList.contains("tex/paused.tif"));
    QVERIFY(job->uploadErrorFiles.isEmpty());
    QCOMPARE(checks.count(), 0);
    // Nothing starts it again while the job stays paused.
    send.uploadJobSlot();
    QCOMPARE(send.runningUploads, 0);
    QCOMPARE(QFileInfo(onServer).size(), partial);
    if (deleted)
        return;
    QCOMPARE(job->uploadList.size(), 1);
    QVERIFY(job->uploadList.first().checkRemoteSize);

    // The user goes on: the server connection lists the job again and finds the
    // server's part, and the upload continues from there.
    m_server.ftp.clearCommands();
    fixture.settings.bandwidthLimitUpload = false;
    job->uploadPausedSwitchSlot();
    QVERIFY(!job->isUploadPaused);
    UploadFile again = fixture.entry("tex/paused.tif", size);
    again.resume = true;
    again.resumeOffset = partial;
    job->uploadList = {again};
    job->isReadyForUpload = true;
    job->isMarkedForUpload = true;
    send.uploadJobSlot();
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 30000);
    QCOMPARE(readFile(onServer), readFile(fixture.userFilePath("tex/paused.tif")));
    if (partial > 0)
        QVERIFY2(!m_server.ftp.commands("REST").isEmpty() || !m_server.ftp.commands("APPE").isEmpty(),
                 qPrintable(m_server.ftp.commands().join(" | ")));
}

QTEST_MAIN(TestUploadFlow)
#include "tst_uploadflow.moc"
