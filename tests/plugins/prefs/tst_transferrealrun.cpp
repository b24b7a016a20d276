// The transfer optimizer's real run in the loaded client (all seven plug-ins): the
// Settings page's optimizer against the loopback file servers set up as data centre 2
// (pyftpdlib FTPS, sshd SFTP, Apache HTTPS, the accelerated transport's server), each
// holding the download test file under "optimizer/", and the test queue server
// answering "prepareTestFileLink". Small files, a short budget.
#include <QtTest>

#include "base/endecrypter.h"
#include "base/platform.h"
#include "bootfixtures.h"
#include "fakehostsetter.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "preferencessettings.h"
#include "temporaryhome.h"
#include "testappfolder.h"
#include "testbytes.h"
#include "testcertificates.h"
#include "testdavserver.h"
#include "testexpedatserver.h"
#include "testftpserver.h"
#include "testqueueserver.h"
#include "testsftpserver.h"
#include "transferoptimizerdialog.h"
#include "transfertest.h"
#include "vaneprefsinterface.h"

#include <QLabel>
#include <QPluginLoader>
#include <QPushButton>

namespace {

const qint64 kSize = 7 * 3000000; // 21 MB each way

// A folder the servers' own users may write into.
bool openFolder(const QString &path)
{
    return QDir().mkpath(path)
        && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                           | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

bool placeFile(const QString &path, const QByteArray &data)
{
    return openFolder(QFileInfo(path).absolutePath()) && TestBytes::writeFile(path, data);
}

} // namespace

class TestTransferRealRun : public QObject
{
    Q_OBJECT
private slots:
    void allMethodsMeasured();
};

void TestTransferRealRun::allMethodsMeasured()
{
    QString why;
    if (!TestSftpServer::canRun(&why))
        QSKIP(qPrintable(why));
    if (!TestDavServer::canRun(&why))
        QSKIP(qPrintable(why));

    TemporaryHome home;
    TestAppFolder app;
    TestCertificates certificates;
    QVERIFY2(certificates.make(), qPrintable(certificates.errorString()));
    TestQueueServer server;
    QVERIFY2(server.listen(certificates), qPrintable(server.errorString()));
    server.reply("login", TestQueueServer::loginReply());
    server.reply("prepareTestFileLink",
                 QJsonObject{{"action", "prepareTestFileLink"}, {"data", QJsonObject{{"result", true}}}});

    // One login for the farm and all its file servers: the SFTP server's system user.
    TestSftpServer sftp;
    QVERIFY2(sftp.start(), qPrintable(sftp.errorString()));
    TestFtpServer ftp;
    ftp.setLogin(sftp.user(), sftp.password());
    QVERIFY2(ftp.start(&certificates), qPrintable(ftp.errorString()));
    TestDavServer dav;
    dav.setLogin(sftp.user(), sftp.password());
    QVERIFY2(dav.start(certificates), qPrintable(dav.errorString()));
    TestExpedatServer expedat;
    expedat.setLogin(sftp.user(), sftp.password());
    QVERIFY2(expedat.start(certificates), qPrintable(expedat.errorString()));

    // The server's download test file, and a folder for the uploads.
    const QByteArray served = TestBytes::content(kSize);
    QVERIFY(placeFile(ftp.filePath("optimizer/test250.dat"), served));
    QVERIFY(openFolder(ftp.filePath("tex")));
    QVERIFY(placeFile(sftp.filePath("optimizer/test250.dat"), served));
    QVERIFY(openFolder(sftp.filePath("tex")));
    QVERIFY(dav.putFile("optimizer/test250.dat", served));
    QVERIFY(dav.putFile("tex/.keep", QByteArray()));
    QVERIFY(placeFile(expedat.filePath("optimizer/test250.dat"), served));
    QVERIFY(openFolder(expedat.filePath("tex")));

    FakeHostsetter hostsetter(app.path());
    QVERIFY(hostsetter.install());
    QVERIFY(BootFixtures::linkBuiltPlugins(app.filePath("plugins")));
    const QString projects = app.filePath("projects");
    QVERIFY(QDir().mkpath(projects + "/" + sftp.user()));
    {
        const auto ini = BootFixtures::openClientSettings(app.filePath("settings.ini"), server, certificates, projects);
        ini->setValue("UserData/username", sftp.user());
        ini->setValue("UserData/password", EnDeCrypter().encryptStringAES(sftp.password()));
        ini->setValue("UserData/firstRunDone", true);
        ini->setValue("Settings/installMessageShown", true);
        // Before the run: plain FTP both ways.
        ini->setValue("Network/useSftpUp", false);
        ini->setValue("Network/useSftpDown", false);
        ini->setValue("Network/ftpEncryptionUp", false);
        ini->setValue("Network/ftpEncryptionDown", false);
        ini->sync();
        QCOMPARE(ini->status(), QSettings::NoError);
    }

    QPluginLoader bootLoader(app.filePath("plugins/" + Platform::launcherPluginFileName()));
    QVERIFY2(bootLoader.instance(), qPrintable(bootLoader.errorString()));
    QPluginLoader prefsLoader(app.filePath("plugins/" + Platform::pluginFileName("VanePrefs")));
    auto *prefs = qobject_cast<VanePrefsInterface *>(prefsLoader.instance());
    QVERIFY(prefs);
    PeskSettings *s = prefs->getPeskSettings();
    QTRY_VERIFY_WITH_TIMEOUT(s->websocketIsLoggedIn, 30000);

    // Data centre 2 on the loopback; the accelerated transport has one server.
    s->serverFtp2 = ftp.host();
    s->serverFtpPort2 = ftp.port();
    s->serverSftp2 = sftp.host();
    s->serverSftpPort2 = sftp.port();
    s->serverHttpsHost2 = dav.host();
    s->serverHttpsPort2 = dav.port();
    s->serverHttpsPath2 = dav.basePath();
    s->serverUdp = QStringLiteral("127.0.0.1");
    s->serverUdpPort = expedat.port();
    const int uploadsBefore = s->runningJobUploads;
    const int downloadsBefore = s->runningJobDownloads;

    // The Settings page, joined to the loaded settings plug-in as the preferences window joins it.
    PreferencesSettings page(s);
    OptimizerLimits limits;
    limits.uploadSize = kSize;
    limits.downloadSize = kSize;
    limits.budgetMs = 20000;
    page.setOptimizerLimits(limits);
    QObject *prefsObject = prefs->getObject();
    QVERIFY(connect(&page, SIGNAL(uploadJobSignal()), prefsObject, SIGNAL(uploadJobSignal())));
    QVERIFY(connect(&page, SIGNAL(downloadJobSignal()), prefsObject, SIGNAL(downloadJobSignal())));
    QVERIFY(connect(prefsObject, SIGNAL(testFilePreparedSignal(bool)), &page, SIGNAL(testFilePreparedSignal(bool))));

    page.findChild<QPushButton *>("pushButtonOptimizer")->click();
    QPointer<TransferOptimizerDialog> window = page.optimizer();
    QVERIFY(window);
    auto *ok = window->findChild<QPushButton *>("pushButton_2");
    QTRY_VERIFY_WITH_TIMEOUT(!ok->isHidden(), 240000);

    QStringList results;
    for (const QString &name : TransferOptimizerDialog::testNames()) {
        TransferTest *t = window->test(name);
        results << name + (t->error ? QStringLiteral(" failed") : QStringLiteral(" measured"));
    }
    QStringList all;
    for (const QString &name : TransferOptimizerDialog::testNames())
        all << name + QStringLiteral(" measured");
    QCOMPARE(results, all);

    // The uploads reached their servers; all but FTP send the file as a zip stream.
    const auto arrived = [](const QString &path) {
        return QFileInfo(path).size() == kSize || QFileInfo(path + ".zipstream").size() > 0;
    };
    QVERIFY(arrived(ftp.filePath("tex/quilmUploadTest250_FTPS_UP.dat")));
    QVERIFY(arrived(sftp.filePath("tex/quilmUploadTest250_SFTP_UP.dat")));
    QVERIFY(arrived(dav.filePath("tex/quilmUploadTest250_HTTPS_UP.dat")));
    QVERIFY(arrived(expedat.filePath("tex/quilmUploadTest250_TORVA_UP.dat")));

    // What the farm heard.
    QCOMPARE(server.frames("prepareTestFileLink").size(), 1);
    QTRY_COMPARE(server.frames("addTransferStats").size(), 8);
    QStringList types;
    for (const TestQueueServer::Frame &frame : server.frames("addTransferStats"))
        types << frame.data().value("type").toString();
    QCOMPARE(types, (QStringList{"TORVA", "TORVA", "SFTP", "SFTP", "HTTPS", "HTTPS", "FTPS", "FTPS"}));
    QVERIFY(server.waitForFrame("deleteTestFileLink"));

    // OK stores the choice.
    const QString upChoice = window->selectedUploadTest();
    const QString downChoice = window->selectedDownloadTest();
    QVERIFY(!upChoice.isEmpty() && !downChoice.isEmpty());
    ok->click();
    QCOMPARE(page.findChild<QLabel *>("label_optimized")->text(), QStringLiteral("Transfer Optimized"));
    const auto ini = PeskSettings::openSettingsFile(app.filePath("settings.ini"));
    const auto flag = [&](const char *key) { return ini->value(QLatin1String(key)).toBool(); };
    QCOMPARE(flag("Network/useSftpUp"), upChoice == "SFTP_UP");
    QCOMPARE(flag("Network/useHttpsUp"), upChoice == "HTTPS_UP");
    QCOMPARE(flag("Network/useExpedatUp"), upChoice == "TORVA_UP");
    QVERIFY(flag("Network/ftpEncryptionUp"));
    QCOMPARE(flag("Network/useSftpDown"), downChoice == "SFTP_DOWN");
    QCOMPARE(flag("Network/useHttpsDown"), downChoice == "HTTPS_DOWN");
    QCOMPARE(flag("Network/useExpedatDown"), downChoice == "TORVA_DOWN");
    QVERIFY(flag("Network/ftpEncryptionDown"));

    // Nothing of the run is left behind.
    QCOMPARE(QDir(projects + "/" + sftp.user() + "/tex").entryList(QDir::Files), QStringList{"quilmUploadTest250.dat"});
    QVERIFY(!QFile::exists(s->pluginDir + "/test250.dat"));
    QTRY_COMPARE(s->runningJobUploads, uploadsBefore);
    QTRY_COMPARE(s->runningJobDownloads, downloadsBefore);
    QVERIFY(!s->transferTestRunning);
    QVERIFY(!app.readFile("logFile.log").contains(sftp.password().toUtf8()));

    // The upload plug-in keeps its SFTP session open: it goes now, while the TLS and SSH
    // libraries are still set up, not in the plug-in clean-up at exit.
    QPluginLoader sendLoader(app.filePath("plugins/" + Platform::pluginFileName("VaneSend")));
    delete sendLoader.instance();
}

QTEST_MAIN(TestTransferRealRun)
#include "tst_transferrealrun.moc"
