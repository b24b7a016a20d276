// A job's download from end to end: the server connection asks the test queue server
// for the job's output, the list builder compares it with the download folder, the
// download plug-in (loaded as the client loads it) fetches from the real FTP/FTPS or
// SFTP server, and the job ends with its .cfg lines, a last listing, the farm's
// completion requests and the "DownloadEnd" notification. Also: a pause under the
// bandwidth limit and its resume, a file server that dies and comes back, a render-error
// job, and a job restarted after "downloaded=true" and read again from its .cfg.
#include <QtTest>

#include "cfgreader.h"
#include "linktestsupport.h"
#include "testbytes.h"
#include "testcertificates.h"
#include "testftpserver.h"
#include "testqueueserver.h"
#include "testsftpserver.h"
#include "vanefetchinterface.h"

#include "base/platform.h"

#include <QAction>
#include <QMenu>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QPluginLoader>

namespace {

using TestBytes::content;
using TestBytes::readFile;
using TestBytes::writeFile;

// The farm's answer to "getOutputDir": what the file server holds below output/<job>/.
QJsonObject outputListing(const QString &root, const QString &scene, const QJsonObject &custom)
{
    QJsonArray files;
    QJsonArray folders;
    const QString base = root + QStringLiteral("/output/") + scene;
    QDirIterator it(base, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(base).relativeFilePath(path);
        if (it.fileInfo().isDir())
            folders.append(QJsonObject{{"file", relative}});
        else
            files.append(QJsonObject{{"file", relative}, {"size", double(it.fileInfo().size())}});
    }
    return QJsonObject{{"action", "getOutputDir"},
                       {"data", QJsonObject{{"scene", scene}, {"files", files}, {"folders", folders}}},
                       {"custom", custom}};
}

} // namespace

class TestDownloadFlow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void jobArrivesAndEnds_data();
    void jobArrivesAndEnds();
    void pauseUnderTheLimitAndResume();
    void fileServerDiesAndComesBack();
    void renderErrorJobKeepsItsEntry();
    void restartedAfterDownloadedIsFetchedAgain();

private:
    // The job as the projects scanner and the state synchronisation leave it: rendered,
    // waiting for its output, with a .cfg and a download folder.
    PeskProject *renderedJob(const QString &name);
    QString serverRoot() const { return m_useSftp ? m_sftp.home() : m_ftp.root(); }
    void putOnServer(const QString &job, const QString &name, const QByteArray &data);
    // Serves "big.exr" for the job, has it listed and fetched under the bandwidth limit
    // (kilobits a second) and waits until part of it is there; its local path, or empty.
    QString startSlowly(PeskProject *job, int limit, const QByteArray &data);
    // Waits until the job's download has ended for good.
    bool waitForFinish(PeskProject *job, int timeoutMs = 60000);
    QStringList cfgLines(const QString &job) const;
    QStringList actions() const;

    TestCertificates m_certificates;
    TestQueueServer m_queue;
    TestFtpServer m_ftp;
    TestSftpServer m_sftp;
    bool m_sftpRuns = false;
    QString m_sftpWhy;
    bool m_useSftp = false;
    bool m_holdListings = false;
    QList<TestQueueServer::Frame> m_heldListings;

    std::unique_ptr<SettingsFixture> m_fixture;
    std::unique_ptr<VaneLink> m_link;
    std::unique_ptr<QPluginLoader> m_fetchLoader;
    QObject *m_fetch = nullptr;
    QStringList m_notifications;
};

void TestDownloadFlow::initTestCase()
{
    qRegisterMetaType<PeskProject *>("PeskProject*");
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    QVERIFY2(m_queue.listen(m_certificates), qPrintable(m_queue.errorString()));
    QVERIFY2(m_ftp.start(&m_certificates), qPrintable(m_ftp.errorString()));
    m_sftpRuns = TestSftpServer::canRun(&m_sftpWhy);
    if (m_sftpRuns)
        QVERIFY2(m_sftp.start(), qPrintable(m_sftp.errorString()));
    m_queue.reply(QStringLiteral("login"), TestQueueServer::loginReply());
    m_queue.reply(QStringLiteral("getOutputDir"), [this](const TestQueueServer::Frame &frame) -> QStringList {
        if (m_holdListings) {
            m_heldListings << frame;
            return {};
        }
        const QJsonObject custom = frame.json.value("custom").toObject();
        return {compact(outputListing(serverRoot(), frame.data().value("scene").toString(), custom))};
    });
}

void TestDownloadFlow::init()
{
    m_useSftp = false;
    m_holdListings = false;
    m_heldListings.clear();
    m_notifications.clear();
    m_queue.clearFrames();
    m_ftp.clearCommands();

    m_fixture = std::make_unique<SettingsFixture>(m_ftp.user());
    PeskSettings &s = m_fixture->settings;
    s.peskId = QStringLiteral("pesk-0001");
    s.logLevel = 10;
    s.syncActive = true;
    s.firstRunDone = true;
    useQueueServer(s, m_queue, m_certificates);
    s.serverFtp = s.serverFtp2 = m_ftp.host();
    s.serverFtpPort = s.serverFtpPort2 = m_ftp.port();
    s.username = m_ftp.user();
    s.password = m_ftp.password();
    s.useSftpDown = false;
    s.ftpEncryptionDown = true;
    s.maxRunningDownloads = 2;
    QDir().mkpath(m_fixture->userFolder());

    m_link = std::make_unique<VaneLink>(serverTimings());
    m_link->setPeskSettings(&s);
    // The settings plug-in relays the jobs' requests to the server connection.
    connect(&s, &PeskSettings::makeRequest, m_link.get(),
            [this](QString action, QJsonObject data, PeskProject *job, QString custom) {
                m_link->makeRequest(action, data, job, custom);
            });
    // A login clears synchronisation and asks the status menu to switch it on again.
    connect(m_link.get(), &VaneLink::setSyncStateSignal, this, [this] { m_fixture->settings.syncActive = true; });
    connect(m_link.get(), &VaneLink::showMessageSignal, this,
            [this](const QString &, const QString &text, const QString &type, PeskProject *) {
                m_notifications << type + QStringLiteral(": ") + text.trimmed();
            });

    const QString file = qEnvironmentVariable("PESK_PLUGIN_DIR") + QLatin1Char('/') + Platform::pluginFileName("VaneFetch");
    m_fetchLoader = std::make_unique<QPluginLoader>(file);
    m_fetch = m_fetchLoader->instance();
    QVERIFY2(m_fetch, qPrintable(m_fetchLoader->errorString()));
    auto *fetch = qobject_cast<VaneFetchInterface *>(m_fetch);
    QVERIFY(fetch);
    fetch->setPeskSettings(&s);
    // As the client's starter joins the plug-ins: by signature.
    QVERIFY(connect(m_link.get(), SIGNAL(downloadJobSignal()), m_fetch, SLOT(downloadJob())));
    QVERIFY(connect(m_fetch, SIGNAL(jobDownloadFinishedSignal(PeskProject*,int)), m_link.get(),
                    SLOT(downloadJobFinishedSlot(PeskProject*,int))));
}

void TestDownloadFlow::cleanup()
{
    if (m_fetch) {
        m_fixture->settings.exitingApplication = true;
        QMetaObject::invokeMethod(m_fetch, "exitApplicationSlot");
        // The plug-in object and its slots go with the loader.
        delete m_fetch;
        m_fetch = nullptr;
    }
    m_fetchLoader.reset();
    m_link.reset();
    m_fixture.reset();
}

PeskProject *TestDownloadFlow::renderedJob(const QString &name)
{
    PeskProject *job = m_fixture->addJob(name, name + QStringLiteral("-id"));
    m_fixture->writeCfg(name, "program=max\r\nuploadfinished=true\r\n");
    job->isUnknown = false;
    job->isUploaded = true;
    job->setRendered(false);
    job->checkForFilesToDownload = true;
    job->localDownloadDir = m_fixture->folder.filePath(QStringLiteral("downloads/") + name);
    QDir().mkpath(job->localDownloadDir);
    return job;
}

void TestDownloadFlow::putOnServer(const QString &job, const QString &name, const QByteArray &data)
{
    QVERIFY(writeFile(serverRoot() + QStringLiteral("/output/") + job + QLatin1Char('/') + name, data));
}

QString TestDownloadFlow::startSlowly(PeskProject *job, int limit, const QByteArray &data)
{
    PeskSettings &s = m_fixture->settings;
    s.bandwidthLimitDownload = true;
    s.bandwidthLimitDownloadValue = limit;
    s.sftpReceiveBuffer = 65536;
    putOnServer(job->name, QStringLiteral("big.exr"), data);
    const QString local = job->localDownloadDir + QStringLiteral("/big.exr");
    m_link->generateDownloadFileListSlot();
    QElapsedTimer clock;
    clock.start();
    while (QFileInfo(local).size() <= 200000) {
        if (clock.elapsed() > 30000)
            return QString();
        QTest::qWait(10);
    }
    return local;
}

bool TestDownloadFlow::waitForFinish(PeskProject *job, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (job->isDownloaded && job->downloadPriority == -1)
            return true;
        QTest::qWait(20);
    }
    return false;
}

QStringList TestDownloadFlow::cfgLines(const QString &job) const
{
    return QString::fromUtf8(m_fixture->cfg(job)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QStringList TestDownloadFlow::actions() const
{
    QStringList names;
    for (const TestQueueServer::Frame &frame : m_queue.frames())
        if (frame.action() != QLatin1String("login"))
            names << frame.action();
    return names;
}

void TestDownloadFlow::jobArrivesAndEnds_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("ftps") << "ftps";
    QTest::newRow("ftp") << "ftp";
    QTest::newRow("sftp") << "sftp";
}

void TestDownloadFlow::jobArrivesAndEnds()
{
    QFETCH(QString, transport);
    PeskSettings &s = m_fixture->settings;
    if (transport == QLatin1String("sftp")) {
        if (!m_sftpRuns)
            QSKIP(qPrintable(m_sftpWhy));
        m_useSftp = true;
        s.useSftpDown = true;
        s.serverSftp = s.serverSftp2 = m_sftp.host();
        s.serverSftpPort = s.serverSftpPort2 = m_sftp.port();
        s.username = m_sftp.user();
        s.password = m_sftp.password();
        QDir().mkpath(m_fixture->userFolder());
    }
    s.ftpEncryptionDown = transport == QLatin1String("ftps");
    const QString name = QStringLiteral("flow-") + transport;
    const QMap<QString, QByteArray> files{{"frames/left/frame 0001.exr", content(1500000, 1)},
                                          {"frames/left/frame 0002.exr", content(900000, 2)},
                                          {"r#1 %20.exr", content(5000, 3)},
                                          {"done.exr", content(7000, 4)},
                                          {"frames/placeholder.exr", content(128, 5)}};
    for (auto it = files.begin(); it != files.end(); ++it)
        putOnServer(name, it.key(), it.value());
    PeskProject *job = renderedJob(name);
    // Complete already: not fetched again.
    QVERIFY(writeFile(job->localDownloadDir + QStringLiteral("/done.exr"), files.value("done.exr")));

    m_link->generateDownloadFileListSlot();
    QVERIFY(waitForFinish(job));

    for (const QString &file : {"frames/left/frame 0001.exr", "frames/left/frame 0002.exr", "r#1 %20.exr", "done.exr"})
        QCOMPARE(readFile(job->localDownloadDir + QLatin1Char('/') + file), files.value(file));
    QVERIFY(!QFileInfo::exists(job->localDownloadDir + QStringLiteral("/frames/placeholder.exr")));
    QDirIterator markers(job->localDownloadDir, {"*.dlstarted"}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!markers.hasNext());
    if (transport != QLatin1String("sftp")) {
        const QStringList fetched = m_ftp.commands(QStringLiteral("RETR"));
        QCOMPARE(fetched.size(), 3);
        QVERIFY(!fetched.join(' ').contains("done.exr"));
    }

    // First end: the last listing; second: the .cfg lines and the farm is told. The
    // requests travel on their own: the last one is read once the server has it.
    QVERIFY(m_queue.waitForFrame(QStringLiteral("setDownloadComplete"), 1, 10000));
    QStringList sequence = actions();
    sequence.removeAll(QStringLiteral("setDownloadProgress")); // the rate timer's, any number
    sequence.removeAll(QStringLiteral("ping"));
    QCOMPARE(sequence, (QStringList{"getOutputDir", "getOutputDir", "setDownloadComplete"}));
    const TestQueueServer::Frame last = m_queue.frames(QStringLiteral("setDownloadProgress")).last();
    QCOMPARE(last.data().value("progress").toInt(), 100);
    QCOMPARE(last.data().value("scene").toString(), name);
    const QStringList lines = cfgLines(name);
    QCOMPARE(lines.count("downloaded=true"), 1);
    QCOMPARE(lines.mid(lines.indexOf("downloaded=true"), 2), (QStringList{"downloaded=true", "restartDownload=false"}));
    QVERIFY(m_notifications.contains(QStringLiteral("DownloadEnd: ") + name + QStringLiteral(" 100%... \nClick here to open folder")));
    QCOMPARE(s.runningJobDownloads, 0);
}

void TestDownloadFlow::pauseUnderTheLimitAndResume()
{
    PeskSettings &s = m_fixture->settings;
    const QString name = QStringLiteral("paused");
    const QByteArray data = content(6 * 1024 * 1024, 9);
    PeskProject *job = renderedJob(name);
    const QString local = startSlowly(job, 2000, data); // 250000 bytes a second
    QVERIFY(!local.isEmpty());
    QElapsedTimer clock;
    clock.start();
    job->downloadPausedSwitchSlot(); // the job menu's pause
    QTRY_COMPARE_WITH_TIMEOUT(job->runningDownloadsOfJob, 0, 5000);
    const qint64 took = clock.elapsed();
    qInfo("pause took %lld ms", took);
    // The abort check runs every 250 ms also while the limit holds the data back; the
    // file itself would take many seconds more. The time is measured, not judged here.
    QVERIFY2(took < 2000, qPrintable(QString::number(took)));
    QCOMPARE(int(job->downloadList.size()), 1); // still pending
    QVERIFY(QFileInfo::exists(local + QStringLiteral(".dlstarted")));
    QVERIFY(!cfgLines(name).contains("downloaded=true"));
    QVERIFY(!job->hasDownloadError);
    QCOMPARE(s.runningJobDownloads, 0);
    const qint64 partial = QFileInfo(local).size();

    // Resumed from the menu: the job is listed again (as the next project states ask)
    // and the partial copy continues from its size.
    s.bandwidthLimitDownload = false;
    m_ftp.clearCommands();
    job->downloadPausedSwitchSlot();
    m_link->generateDownloadFileListSlot();
    QVERIFY(waitForFinish(job));
    QCOMPARE(readFile(local), data);
    QVERIFY2(m_ftp.commands(QStringLiteral("REST")).contains(QStringLiteral("REST %1").arg(partial)),
             qPrintable(m_ftp.commands().join(" | ")));
    QCOMPARE(cfgLines(name).count("downloaded=true"), 1);
    QCOMPARE(s.runningJobDownloads, 0);
}

void TestDownloadFlow::fileServerDiesAndComesBack()
{
    PeskSettings &s = m_fixture->settings;
    const QString name = QStringLiteral("dies");
    // Well beyond the socket buffers, which a killed server's kernel still delivers.
    const QByteArray data = content(32 * 1024 * 1024, 13);
    PeskProject *job = renderedJob(name);
    const QString local = startSlowly(job, 32000, data); // 4 MB a second
    QVERIFY(!local.isEmpty());
    // The listing after the failure waits until the server is back.
    m_holdListings = true;
    const QString root = m_ftp.root();
    m_ftp.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!m_heldListings.isEmpty(), 30000);
    QVERIFY(job->downloadJobErrorRestartCount == 1);
    QVERIFY(QFileInfo::exists(local + QStringLiteral(".dlstarted")));

    QVERIFY2(m_ftp.start(&m_certificates), qPrintable(m_ftp.errorString()));
    QCOMPARE(m_ftp.root(), root);
    s.serverFtpPort = s.serverFtpPort2 = m_ftp.port();
    s.bandwidthLimitDownload = false;
    const qint64 partial = QFileInfo(local).size();
    m_holdListings = false;
    const TestQueueServer::Frame held = m_heldListings.takeFirst();
    m_queue.send(held.connection, outputListing(root, name, held.json.value("custom").toObject()));
    QVERIFY(waitForFinish(job));
    QCOMPARE(readFile(local), data);
    QVERIFY(m_ftp.commands(QStringLiteral("REST")).contains(QStringLiteral("REST %1").arg(partial)));
    // The retry in which nothing failed ends the job like any other.
    QVERIFY(!job->hasDownloadError);
    QCOMPARE(job->downloadJobErrorRestartCount, 0);
    QCOMPARE(cfgLines(name).count("downloaded=true"), 1);
    QVERIFY(m_notifications.contains(QStringLiteral("DownloadEnd: dies 100%... \nClick here to open folder")));
}

void TestDownloadFlow::renderErrorJobKeepsItsEntry()
{
    const QString name = QStringLiteral("failed-render");
    putOnServer(name, QStringLiteral("frame 0001.exr"), content(4000, 21));
    PeskProject *job = renderedJob(name);
    job->assignState(QStringLiteral("ERROR_REND"));
    QVERIFY(job->errorAction);
    m_link->generateDownloadFileListSlot();
    QVERIFY(waitForFinish(job));
    QCOMPARE(readFile(job->localDownloadDir + QStringLiteral("/frame 0001.exr")), content(4000, 21));
    // The frames that were rendered arrive; the job keeps its entry and its error entry.
    QVERIFY(m_fixture->settings.jobList.contains(job));
    QVERIFY(job->errorAction);
    QVERIFY(job->menu()->actions().contains(job->errorAction->action()));
    QVERIFY(job->renderErrorShown);
}

void TestDownloadFlow::restartedAfterDownloadedIsFetchedAgain()
{
    const QString name = QStringLiteral("again");
    const QByteArray data = content(20000, 31);
    putOnServer(name, QStringLiteral("f.exr"), data);
    PeskProject *job = renderedJob(name);
    m_link->generateDownloadFileListSlot();
    QVERIFY(waitForFinish(job));
    QVERIFY(cfgLines(name).contains("downloaded=true"));

    // The farm restarts the job's download; the client is then started anew and reads
    // the job's .cfg again.
    job->restartDownloadSlot(true, true);
    QCOMPARE(cfgLines(name).last(), QStringLiteral("downloaded=false"));
    QVERIFY(QFile::remove(job->localDownloadDir + QStringLiteral("/f.exr")));
    const QString folder = job->localDownloadDir;
    m_fixture->settings.jobList.removeAll(job);
    delete job;

    PeskProject *read = m_fixture->addJob(name, name + QStringLiteral("-id"));
    CfgReader reader(&m_fixture->settings);
    reader.readPathsFromCfg(read, true, true);
    QVERIFY(!read->isDownloaded);
    QVERIFY(read->checkForFilesToDownload);
    read->isUnknown = false;
    read->setRendered(false);
    read->localDownloadDir = folder;
    m_queue.clearFrames();
    m_link->generateDownloadFileListSlot();
    QVERIFY(waitForFinish(read));
    QCOMPARE(readFile(folder + QStringLiteral("/f.exr")), data);
    // Recorded as downloaded again, so the next start does not fetch it once more.
    const QStringList lines = cfgLines(name);
    QCOMPARE(lines.count("downloaded=true"), 2);
    QVERIFY(lines.lastIndexOf("downloaded=true") > lines.lastIndexOf("downloaded=false"));
    QCOMPARE(m_notifications.count(QStringLiteral("DownloadEnd: again 100%... \nClick here to open folder")), 2);
}

QTEST_MAIN(TestDownloadFlow)
#include "tst_downloadflow.moc"
