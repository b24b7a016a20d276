// The auto-updater among the loaded plug-ins: an update check of the real server
// connection against the test queue server, answered with fixture update data, reaches
// updateDataSlot once through the starter's wiring; the store changes, the price list
// appears in the projects folder and the upload plug-in is asked to go on.
#include <QtTest>

#include "autoupdater.h"
#include "base/endecrypter.h"
#include "base/platform.h"
#include "bootfixtures.h"
#include "fakeprogram.h"
#include "pesksettings.h"
#include "temporaryhome.h"
#include "testappfolder.h"
#include "testcertificates.h"
#include "testqueueserver.h"
#include "vaneboot.h"

#include <memory>

class TestAutoUpdaterWiring : public QObject
{
    Q_OBJECT
private slots:
    void updateCheckReachesTheUpdater();
};

void TestAutoUpdaterWiring::updateCheckReachesTheUpdater()
{
    TemporaryHome home;
    TestAppFolder app;
    TestCertificates certificates;
    QVERIFY2(certificates.make(), qPrintable(certificates.errorString()));
    TestQueueServer server;
    QVERIFY2(server.listen(certificates), qPrintable(server.errorString()));
    server.reply("login", TestQueueServer::loginReply());
    const QJsonObject content = QJsonDocument::fromJson(R"({
        "path1": {"mac15beta": {"vaneLink": {"version": "18", "size": "777"}}},
        "path2": {"pluginVray": {"version": "5", "size": "10"}},
        "path3": {"serverSftp": "sftp.fixture", "maxRunningDownloads": 2.5, "zipDownEnabled": true,
                  "subdomainWss": "elsewhere.example/x", "installerUpdateUntilMac15beta": 1767225600},
        "ghz_prices": {"cpu_price": 0.5}})").object();
    QVERIFY(!content.isEmpty());
    server.reply("autoupdate",
                 QJsonObject{{"action", "autoupdate"}, {"data", QJsonObject{{"content", content}}}});

    const QString plugins = app.filePath("plugins");
    QVERIFY(BootFixtures::linkBuiltPlugins(plugins));
    // The settings plug-in runs the installer tool after the login; a missing one would
    // stop the test at its error box.
    FakeProgram hostsetter(app.filePath(Platform::executableName("Hostsetter")));
    QVERIFY(hostsetter.install());
    const QString projects = app.filePath("projects");
    QVERIFY(QDir().mkpath(projects + "/anna"));
    {
        const auto ini = BootFixtures::openClientSettings(app.filePath("settings.ini"), server, certificates, projects);
        ini->setValue("plugins/pluginDir", plugins);
        ini->setValue("plugins/vanePrefs", Platform::pluginFileName("VanePrefs"));
        ini->setValue("UserData/username", "anna");
        ini->setValue("UserData/password", EnDeCrypter().encryptStringAES("pw-Secret-1"));
        // Not a first run: the login must not lead into the installation's questions.
        ini->setValue("UserData/firstRunDone", true);
        ini->beginWriteArray("pluginpaths");
        ini->setArrayIndex(0);
        ini->setValue("application", "maya2024");
        ini->setValue("path", "/opt/maya/2024");
        ini->endArray();
        ini->sync();
        QCOMPARE(ini->status(), QSettings::NoError);
    }

    VaneBoot::Options options;
    options.unloadDelayMs = 50;
    int stops = 0;
    options.terminate = [&stops](int) { ++stops; };
    VaneBoot boot(options);
    boot.loadAndConnectPlugins(false);
    QVERIFY(!boot.loadFailed());
    QCOMPARE(stops, 0);
    AutoUpdater *updater = boot.autoUpdater();
    QVERIFY(updater);
    PeskSettings *settings = boot.peskSettings();
    QVERIFY(settings && updater->settings == settings);
    QVERIFY2(server.waitForFrame("login", 1, 30000), qPrintable(app.readFile("logFile.log")));

    // The upload plug-in's scheduler, with nothing to send, lets its connections go:
    // one signal per call of its slot.
    settings->syncActive = true;
    QObject *send = boot.endpoint(BootEndpoint::Send);
    QObject *link = boot.endpoint(BootEndpoint::Link);
    QSignalSpy schedulerRuns(send, SIGNAL(disconnectAllFtpSignal()));
    QSignalSpy linkUploadCalls(link, SIGNAL(UploadJobSignal()));
    QSignalSpy updaterUploadCalls(updater, &AutoUpdater::UploadJobSignal);
    QSignalSpy downloads(updater, &AutoUpdater::downloadUpdateFilesSignal);
    QVERIFY(schedulerRuns.isValid() && linkUploadCalls.isValid());
    const QString wssBefore = settings->serverWss;

    // The preferences' update request, relayed to the server connection's check.
    QVERIFY(QMetaObject::invokeMethod(boot.endpoint(BootEndpoint::Prefs), "requestUpdateSignal"));
    QVERIFY(server.waitForFrame("autoupdate", 1, 30000));
    QVERIFY2(updaterUploadCalls.wait(30000), qPrintable(app.readFile("logFile.log")));

    QCOMPARE(server.frames("autoupdate").size(), 1);
    QCOMPARE(updaterUploadCalls.count(), 1);
    QCOMPARE(schedulerRuns.count(), updaterUploadCalls.count() + linkUploadCalls.count());
    QVERIFY(!settings->updateDownloadStarted);

    QCOMPARE(settings->serverSftp, QString("sftp.fixture"));
    QCOMPARE(settings->maxRunningDownloads, 2);
    QVERIFY(settings->zipDownEnabled);
    QCOMPARE(settings->installerUpdateUntil, Q_INT64_C(1767225600000));
    QCOMPARE(settings->subdomainWss, QString("queue"));
    QCOMPARE(settings->serverWss, wssBefore);
    QVERIFY(app.readFile("logFile.log").contains("497 subdomainWss ignored, not a host label: elsewhere.example/x"));
    QCOMPARE(PeskSettings::openSettingsFile(app.filePath("settings.ini"))->value("Settings/zipDownEnabled").toString(),
             QString("true"));

    QFile prices(projects + "/ghzprices.json");
    QVERIFY(prices.open(QIODevice::ReadOnly));
    QVERIFY(prices.readAll().startsWith("{\n\"cpu_price\":0.5,\n"));

    // The check marks host applications that are not installed, so V-Ray is not listed.
    QCOMPARE(updater->updateFilesToDownload, QStringList{Platform::pluginFileName("VaneLink18") + ".zip:777"});
    QCOMPARE(updater->vaneLinkFile, Platform::pluginFileName("VaneLink18"));
    // Not on disk: requested at once, as the server connection's download job.
    QCOMPARE(downloads.count(), 1);
    QCOMPARE(downloads.at(0).at(0).toStringList(), updater->updateFilesToDownload);
    QCOMPARE(updater->retryCount, 1);
    QVERIFY(app.readFile("logFile.log").contains(("UPDATEFILELIST: " + updater->updateFilesToDownload.constFirst()).toUtf8()));
    QVERIFY(!app.readFile("logFile.log").contains("pw-Secret-1"));
}

QTEST_MAIN(TestAutoUpdaterWiring)
#include "tst_autoupdaterwiring.moc"
