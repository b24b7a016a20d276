// Update files through the HTTPS slot against Apache (and once through the scheduler,
// which takes HTTPS for them while SFTP is the download transport): fetched from the
// update host with their signature while HTTPS downloads are off, installed into the plug-in folder or
// beside the program only when signed by a trusted key, and failed (1) otherwise.
#include <QtTest>

#include "downloaderobject.h"
#include "fetchtestsupport.h"
#include "vanefetch.h"
#include "testbytes.h"
#include "testcertificates.h"
#include "testdavserver.h"
#include "updatesigning.h"

#include "base/platform.h"
#include "base/settingsfile.h"

#include <QSignalSpy>

#include <sys/stat.h>
#include <unistd.h>

using TestBytes::readFile;
using TestBytes::writeFile;

namespace {

// prepare() puts this text in place as the program's Hostsetter, and the failing rows compare
// against it. It must differ from kNewTool, or a replaced tool would look like an untouched one.
const QByteArray kOldTool = "#!/bin/sh\necho old tool\n";
const QByteArray kNewTool = "#!/bin/sh\necho new tool\n";

// updateFiles() treats an archive as the tool when its name starts with "Hostsetter", so the
// platform prefix has to start that way for the tool rows to check what they claim.
QString toolArchive()
{
    return Platform::installerArchivePrefix() + QStringLiteral("24.zip");
}

} // namespace

// One Apache server and two key pairs serve all the test functions, while each function builds its
// own FetchSettings with its own folders. Files put on the server stay there from row to row, so a
// test has to replace or remove what it depends on.
class TestHttpsUpdates : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void updateFiles_data();
    void updateFiles();
    void untrustedUpdateHost();
    void updateJobThroughTheScheduler();
    void toolBesideTheProgramWithPluginsElsewhere();

private:
    // Runs one update file through a slot; returns the result.
    int fetchUpdate(FetchSettings &f, const QString &serverFile, qint64 size, const QString &caFile);
    // Call it after any change to pluginDir and before the download starts. Its QVERIFY returns
    // only from the helper itself, so the calling test runs on after a failure here.
    void prepare(FetchSettings &f);

    TestCertificates m_certificates;
    // A second authority that the server's certificate does not come from; untrustedUpdateHost()
    // gives it to the client as the only CA file.
    TestCertificates m_otherCa;
    TestDavServer m_dav;
    // Holds test.key and test.pub, the pair the client is told to trust, and other.key and
    // other.pub, which no setting names.
    QTemporaryDir m_keys;
    bool m_davRuns = false;
    // Filled by canRun() and shown as the skip message when the server cannot run.
    QString m_davWhy;
};

void TestHttpsUpdates::initTestCase()
{
    // Signal arguments that a QSignalSpy records or that are queued between threads need
    // registered meta types.
    registerTransferTypes();
    qRegisterMetaType<fetch::DownloaderObject *>("fetch::DownloaderObject*");
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    QVERIFY2(m_otherCa.make(), qPrintable(m_otherCa.errorString()));
    QVERIFY(UpdateSigning::makeKey(m_keys.filePath("test.key"), m_keys.filePath("test.pub")));
    QVERIFY(UpdateSigning::makeKey(m_keys.filePath("other.key"), m_keys.filePath("other.pub")));
    // A machine without a usable server is no failure: the flag and reason are kept and each test
    // skips itself. The certificates are made earlier because start() needs them.
    m_davRuns = TestDavServer::canRun(&m_davWhy);
    if (m_davRuns)
        QVERIFY2(m_dav.start(m_certificates), qPrintable(m_dav.errorString()));
}

void TestHttpsUpdates::prepare(FetchSettings &f)
{
    PeskSettings &s = f.settings;
    // Both host entries point at the one test server, so whichever of the two is picked leads to
    // the same place.
    s.serverHttpsHost = s.serverHttpsHost2 = m_dav.host();
    s.serverHttpsPort = s.serverHttpsPort2 = m_dav.port();
    s.serverHttpsPath = s.serverHttpsPath2 = m_dav.basePath();
    // The update host is a single setting, so the port travels inside the string, unlike the
    // separate host and port fields above.
    s.serverAutoupdateHost = QStringLiteral("localhost:%1").arg(m_dav.port());
    s.useHttpsDown = false; // update files go over HTTPS all the same
    s.username = m_dav.user();
    s.password = m_dav.password();
    // The trusted key is named in the settings file, not in PeskSettings. sync() writes it out at
    // once, so that code opening the file afterwards finds the path.
    auto ini = SettingsFile::open();
    ini->setValue(QStringLiteral("System/updateKeyFile"), m_keys.filePath("test.pub"));
    ini->sync();
    QVERIFY(writeFile(f.folder.filePath("Hostsetter"), kOldTool));
    QDir().mkpath(s.pluginDir);
}

// Builds the job and file entry by hand, starts one HTTPS slot and waits for its signal. The
// result is 0 for installed and 1 for failed; -1 means that no result came within 60 seconds and
// matches neither expectation.
int TestHttpsUpdates::fetchUpdate(FetchSettings &f, const QString &serverFile, qint64 size, const QString &caFile)
{
    PeskSettings &s = f.settings;
    s.caCertificatesFile = caFile;
    PeskProject *job = f.addJob(QStringLiteral("updateDownload"), QStringLiteral("update-id"));
    job->isUpdateDownloadJob = true;
    job->localDownloadDir = s.pluginDir;

    DownloadFile file;
    file.serverFile = serverFile;
    file.remotePath = serverFile;
    file.localDir = s.pluginDir;
    // The local name drops the version query: in "maya.zip?v=57" the '?' is at index 8, so left(8)
    // gives "maya.zip". Without a '?' indexOf() returns -1, and left(-1) returns the whole name.
    file.localPath = s.pluginDir + QLatin1Char('/') + serverFile.left(serverFile.indexOf(QLatin1Char('?')));
    file.fileSize = size;
    file.job = job;
    file.transportType = 1;
    file.isUpdate = true;

    fetch::DownloaderObject slot(&s, 0, 1);
    // The spy has to exist before setDownload(), or a result emitted during that call would be
    // lost.
    QSignalSpy finished(&slot, &fetch::DownloaderObject::downloadFinishedSignal);
    slot.setDownload(file, 0);
    // wait() only notices signals that arrive while it waits. A result emitted earlier makes it
    // return false, so the recorded list is checked before giving up.
    if (!finished.wait(60000) && finished.isEmpty())
        return -1;
    return finished.last().at(1).toInt();
}

// Each row: the archive on the update server, how it is spoilt, what is installed.
void TestHttpsUpdates::updateFiles_data()
{
    QTest::addColumn<QString>("serverFile");
    QTest::addColumn<QString>("spoil");
    QTest::addColumn<int>("expected");

    QTest::newRow("signed host archive with its version query") << "maya.zip?v=57" << "" << 0;
    QTest::newRow("installer tool archive") << toolArchive() << "" << 0;
    // The same tool under a fixed name, which must be recognised whatever prefix toolArchive()
    // yields on this platform.
    QTest::newRow("tool archive as the update list names it") << "HostsetterMac24.zip" << "" << 0;
    QTest::newRow("changed after signing") << "maya.zip?v=57" << "change" << 1;
    QTest::newRow("without its signature") << "maya.zip" << "unsigned" << 1;
    QTest::newRow("another key's signature") << "maya.zip" << "other-key" << 1;
    QTest::newRow("signed file that is no zip") << "maya.zip" << "notzip" << 1;
    QTest::newRow("signed archive with ../ entries") << "maya.zip" << "dotdot" << 1;
    // Here the archive and signature are good and only the destination refuses the write.
    QTest::newRow("tool into a read-only program folder") << toolArchive() << "read-only" << 1;
}

// Builds and signs an archive, spoils it as the row says, publishes it, fetches it through a slot,
// then checks four things: the result, the server's request log, what was installed, and which
// files were left behind.
void TestHttpsUpdates::updateFiles()
{
    if (!m_davRuns)
        QSKIP(qPrintable(m_davWhy));
    QFETCH(QString, serverFile);
    QFETCH(QString, spoil);
    QFETCH(int, expected);

    FetchSettings f;
    prepare(f);
    const QString plugins = f.settings.pluginDir;
    // This older file shows both outcomes: a successful install clears it away, a failed one must
    // leave it as it was.
    QVERIFY(writeFile(plugins + "/maya/old.py", "installed\n"));
    const QString name = serverFile.left(serverFile.indexOf('?'));
    const bool tool = name.startsWith("Hostsetter");

    // The archive is made and signed beside the test, then put on the server.
    QTemporaryDir work;
    const QString archive = work.filePath(name);
    // The HTML text is signed with the trusted key like a real archive, so it passes the signature
    // check and fails only when it is unpacked.
    if (spoil == "notzip")
        QVERIFY(writeFile(archive, "<html>moved</html>\n"));
    else if (spoil == "dotdot")
        QVERIFY(UpdateSigning::makeZip(archive, {{"maya/new.py", "new\n"}, {"../escaped.txt", "out\n"}}));
    else if (tool)
        QVERIFY(UpdateSigning::makeZip(archive, {{"Hostsetter", kNewTool}}));
    else
        QVERIFY(UpdateSigning::makeZip(archive, {{"maya/", {}}, {"maya/new.py", "new\n"}, {"maya/icons/a.png", "icon\n"}}));
    if (spoil != "unsigned")
        QVERIFY(UpdateSigning::sign(archive, m_keys.filePath(spoil == "other-key" ? "other.key" : "test.key"), serverFile));
    QByteArray data = readFile(archive);
    // Flips one bit in the middle byte after signing. The length is unchanged, so the size check
    // still passes and the signature has to expose the change.
    if (spoil == "change")
        data[data.size() / 2] = char(data[data.size() / 2] ^ 0x10);
    QVERIFY(m_dav.putFile("quilmpeskupdate/" + name, data));
    // Several rows share the name maya.zip, and an earlier row's signature would still lie on the
    // server. Without this removal the unsigned row would find one.
    QFile::remove(m_dav.filePath("quilmpeskupdate/" + name + ".sig"));
    if (spoil != "unsigned")
        QVERIFY(m_dav.putFile("quilmpeskupdate/" + name + ".sig", readFile(archive + ".sig")));
    const QMap<QString, QByteArray> before{{"maya/old.py", "installed\n"}};

    const QString program = f.folder.path();
    const bool readOnly = spoil == "read-only";
    // True only in the read-only row, when the folder could not be locked against writing. The
    // fetch is then left out, since the install would succeed and prove nothing.
    const bool writable = readOnly && !UpdateSigning::setFolderReadOnly(program, true);
    m_dav.clearRequests();
    const int result = writable ? -1 : fetchUpdate(f, serverFile, data.size(), m_certificates.caFile());
    // Write access comes back before any check or skip, because those return from the function and
    // would leave a folder that cannot be cleaned up.
    if (readOnly)
        UpdateSigning::setFolderReadOnly(program, false);
    if (writable)
        QSKIP("this file system lets the test write into a read-only folder");
    QCOMPARE(result, expected);

    const QStringList requests = m_dav.requests();
    // The request log ends with the query in quotes, so a row without one expects a pair of empty
    // quotes. Both parts are escaped because '.' and '?' have meanings of their own in a pattern.
    const QString query = serverFile.contains('?') ? "\"?v=57\"" : "\"\"";
    QVERIFY2(!requests.filter(QRegularExpression(QStringLiteral("^GET /quilmpeskupdate/%1 200 .* %2$")
                                                     .arg(QRegularExpression::escape(name), QRegularExpression::escape(query))))
                  .isEmpty(),
             qPrintable(requests.join('\n')));
    QVERIFY(!QFile::exists(plugins + "/" + name + ".dlstarted"));
    QVERIFY(!QFile::exists(f.folder.filePath("escaped.txt")));
    QVERIFY(!QFile::exists(plugins + "/../escaped.txt"));
    // The staging name starts with a dot, and entryList() leaves such entries out unless
    // QDir::Hidden is given.
    QStringList staging = QDir(plugins).entryList({".update-staging*"}, QDir::AllEntries | QDir::Hidden);
    QVERIFY2(staging.isEmpty(), qPrintable(staging.join(' ')));

    if (expected == 0 && tool) {
        QCOMPARE(readFile(program + "/Hostsetter"), kNewTool);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(program + "/Hostsetter").constData(), &st), 0);
        // The mask 07777 drops the file type but keeps the set-id and sticky bits, so an
        // unexpected one fails too. 0744 lets the owner run the tool and others only read it.
        QCOMPARE(int(st.st_mode & 07777), 0744);
        QVERIFY(!QFile::exists(plugins + "/Hostsetter"));
    } else if (expected == 0) {
        QCOMPARE(readFile(plugins + "/maya/new.py"), QByteArray("new\n"));
        QCOMPARE(readFile(plugins + "/maya/icons/a.png"), QByteArray("icon\n"));
        QVERIFY(!QFile::exists(plugins + "/maya/old.py")); // the folder's loose files went first
        // The signature is asked for exactly once and with the archive's own version query.
        QVERIFY(requests.filter(QRegularExpression("^GET /quilmpeskupdate/maya.zip.sig 200 .* \"\\?v=57\"$")).size() == 1);
    } else {
        // Nothing installed, the old tool in place.
        QCOMPARE(readFile(plugins + "/maya/old.py"), QByteArray("installed\n"));
        QVERIFY(!QFile::exists(plugins + "/maya/new.py"));
        QCOMPARE(readFile(program + "/Hostsetter"), kOldTool);
    }
    // A verified archive stays for the updater's own check, also one that did not
    // extract; one that failed its signature is gone, so the next try fetches it whole.
    const bool signatureGood = spoil.isEmpty() || spoil == "notzip" || spoil == "dotdot" || spoil == "read-only";
    QCOMPARE(QFile::exists(plugins + "/" + name), signatureGood);
    if (spoil == "notzip")
        QCOMPARE(readFile(plugins + "/" + name), QByteArray("<html>moved</html>\n"));
}

// The update host must show a certificate the client trusts, like every HTTPS host.
void TestHttpsUpdates::untrustedUpdateHost()
{
    if (!m_davRuns)
        QSKIP(qPrintable(m_davWhy));
    FetchSettings f;
    prepare(f);
    QTemporaryDir work;
    const QString archive = work.filePath("maya.zip");
    QVERIFY(UpdateSigning::makeZip(archive, {{"maya/new.py", "new\n"}}));
    QVERIFY(UpdateSigning::sign(archive, m_keys.filePath("test.key")));
    QVERIFY(m_dav.putFile("quilmpeskupdate/maya.zip", readFile(archive)));
    QVERIFY(m_dav.putFile("quilmpeskupdate/maya.zip.sig", readFile(archive + ".sig")));
    m_dav.clearRequests();
    // The archive is correctly signed, so only the server's certificate can cause this failure.
    QCOMPARE(fetchUpdate(f, "maya.zip", QFileInfo(archive).size(), m_otherCa.caFile()), int(fetch::DownloadFailed));
    QVERIFY(!QFile::exists(f.settings.pluginDir + "/maya/new.py"));
    // The TLS handshake ends before any HTTP request is sent, so the server's log stays empty.
    QVERIFY(m_dav.requests().isEmpty());
}

// The scheduler sends the update job over HTTPS to the update host whatever transport
// the settings choose, and the archive ends installed with the job done.
void TestHttpsUpdates::updateJobThroughTheScheduler()
{
    if (!m_davRuns)
        QSKIP(qPrintable(m_davWhy));
    FetchSettings f;
    prepare(f);
    PeskSettings &s = f.settings;
    // SFTP is chosen on purpose; the slot type checked below shows that the update job did not
    // follow it.
    s.useSftpDown = true;
    s.caCertificatesFile = m_certificates.caFile();
    QTemporaryDir work;
    const QString archive = work.filePath("maya.zip");
    QVERIFY(UpdateSigning::makeZip(archive, {{"maya/new.py", "new\n"}}));
    QVERIFY(UpdateSigning::sign(archive, m_keys.filePath("test.key"), "maya.zip?v=57"));
    // The update server's layout for the job's download path.
    const QString remote = "quilmpeskupdate/output/" + s.pluginFolder + "/maya.zip";
    QVERIFY(m_dav.putFile(remote, readFile(archive)));
    QVERIFY(m_dav.putFile(remote + ".sig", readFile(archive + ".sig")));

    PeskProject *job = f.addJob(QStringLiteral("updateDownload"), QStringLiteral("update-id"));
    job->isUpdateDownloadJob = true;
    job->downloadPath = s.pluginFolder;
    job->localDownloadDir = s.pluginDir;
    // Only name and size are given. Unlike in fetchUpdate(), the paths and the transport have to
    // come from the scheduler.
    DownloadFile listed;
    listed.serverFile = QStringLiteral("maya.zip?v=57");
    listed.fileSize = QFileInfo(archive).size();
    job->downloadList.push_back(listed);

    VaneFetch fetch;
    fetch.setPeskSettings(&s);
    QSignalSpy ended(&fetch, &VaneFetch::jobDownloadFinishedSignal);
    m_dav.clearRequests();
    fetch.downloadJob();
    // Keeps the event loop running until the job-finished signal has come once, for at most 30
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
    QCOMPARE(fetch.downloaders().size(), 1);
    // Type 1 is the HTTPS slot, the same number fetchUpdate() passes.
    QCOMPARE(fetch.downloaders().first()->downloaderType, 1);
    QCOMPARE(readFile(s.pluginDir + "/maya/new.py"), QByteArray("new\n"));
    QVERIFY(job->failedDownloads.isEmpty());
    QVERIFY2(!m_dav.requests().filter(QRegularExpression("^GET /" + QRegularExpression::escape(remote) + " 200 .* \"\\?v=57\"$")).isEmpty(),
             qPrintable(m_dav.requests().join('\n')));
}

// The tool goes beside the program also when the plug-in folder is not the "plugins"
// folder there: never one folder above a plug-in folder chosen elsewhere.
void TestHttpsUpdates::toolBesideTheProgramWithPluginsElsewhere()
{
    if (!m_davRuns)
        QSKIP(qPrintable(m_davWhy));
    FetchSettings f;
    // Set before prepare(), which creates whatever folder pluginDir names at that moment. Its
    // parent is chosen/deep, where a tool installed one level above the plug-ins would land.
    f.settings.pluginDir = f.folder.filePath("chosen/deep/plugins");
    prepare(f);
    QTemporaryDir work;
    const QString name = toolArchive();
    const QString archive = work.filePath(name);
    QVERIFY(UpdateSigning::makeZip(archive, {{"Hostsetter", kNewTool}}));
    QVERIFY(UpdateSigning::sign(archive, m_keys.filePath("test.key")));
    QVERIFY(m_dav.putFile("quilmpeskupdate/" + name, readFile(archive)));
    QVERIFY(m_dav.putFile("quilmpeskupdate/" + name + ".sig", readFile(archive + ".sig")));

    QCOMPARE(fetchUpdate(f, name, QFileInfo(archive).size(), m_certificates.caFile()), 0);
    QCOMPARE(readFile(f.folder.filePath("Hostsetter")), kNewTool);
    QVERIFY(!QFile::exists(f.folder.filePath("chosen/deep/Hostsetter")));
    QVERIFY(!QFile::exists(f.settings.pluginDir + "/Hostsetter"));
}

QTEST_MAIN(TestHttpsUpdates)
#include "tst_httpsupdates.moc"
