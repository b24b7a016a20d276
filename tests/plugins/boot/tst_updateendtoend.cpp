// An update from end to end in the loaded client: the test queue server answers each
// "autoupdate" with the same update data, Apache serves the signed files under
// "/quilmpeskupdate/". The first check requests them; the update server stops while
// they arrive, which installs and records nothing; back again, a later request fetches
// them, the download plug-in verifies and installs them, and the next check finds them
// in place: the new library's name and the host versions are recorded, the tool beside
// the program is the new one, the configurations of 3ds Max and Cinema 4D are asked for
// and a restart is announced.
#include <QtTest>

#include "autoupdater.h"
#include "base/endecrypter.h"
#include "base/platform.h"
#include "bootfixtures.h"
#include "fakeprogram.h"
#include "pesksettings.h"
#include "temporaryhome.h"
#include "testappfolder.h"
#include "testbytes.h"
#include "testcertificates.h"
#include "testdavserver.h"
#include "testqueueserver.h"
#include "updatesigning.h"
#include "vaneboot.h"
#include "vanelinkinterface.h"

#include <QPluginLoader>

using TestBytes::readFile;
using TestBytes::writeFile;

namespace {

const QByteArray kNewTool = "#!/bin/sh\nexit 0\n";

QJsonObject row(const QString &version, qint64 size)
{
    return QJsonObject{{"version", version}, {"size", QString::number(size)}};
}

} // namespace

class TestUpdateEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void twoChecksCompleteAnUpdate();
};

void TestUpdateEndToEnd::twoChecksCompleteAnUpdate()
{
    QString why;
    if (!TestDavServer::canRun(&why))
        QSKIP(qPrintable(why));
    TemporaryHome home;
    TestAppFolder app;
    TestCertificates certificates;
    QVERIFY2(certificates.make(), qPrintable(certificates.errorString()));
    TestDavServer dav;
    QVERIFY2(dav.start(certificates), qPrintable(dav.errorString()));
    TestQueueServer server;
    QVERIFY2(server.listen(certificates), qPrintable(server.errorString()));
    server.reply("login", TestQueueServer::loginReply());

    // The maker's files: a new VaneLink build, the tool and the two host plug-ins,
    // signed with a key of this test that the installation trusts.
    QTemporaryDir work;
    const QString key = work.filePath("maker.pem");
    QVERIFY(UpdateSigning::makeKey(key, work.filePath("maker.pub.pem")));
    const QString library = Platform::pluginFileName("VaneLink18");
    const QByteArray libraryBytes = readFile(BootFixtures::builtPluginDir() + "/" + Platform::pluginFileName("VaneLink"));
    QVERIFY(!libraryBytes.isEmpty());
    struct Archive
    {
        QString name;
        QString listed; // as the update list names it
        QList<QPair<QString, QByteArray>> entries;
    };
    const QList<Archive> archives = {
        {library + ".zip", library + ".zip", {{library, libraryBytes}}},
        {"HostsetterMac24.zip", "HostsetterMac24.zip", {{"Hostsetter", kNewTool}}},
        {"3ds_QF3.zip", "3ds_QF3.zip?v=7", {{"3ds/plugin.ms", "max plug-in"}}},
        {"Cinema4D_QF3.zip", "Cinema4D_QF3.zip?v=9", {{"Cinema4D/plugin.pyp", "c4d plug-in"}}},
    };
    QMap<QString, qint64> sizes;
    for (const Archive &a : archives) {
        const QString path = work.filePath(a.name);
        QVERIFY(UpdateSigning::makeZip(path, a.entries));
        QVERIFY(UpdateSigning::sign(path, key, a.listed));
        // The update job's download path: the plug-in folder's name below "output/".
        QVERIFY(dav.putFile("quilmpeskupdate/output/plugins/" + a.name, readFile(path)));
        QVERIFY(dav.putFile("quilmpeskupdate/output/plugins/" + a.name + ".sig", readFile(path + ".sig")));
        sizes.insert(a.name, QFileInfo(path).size());
    }
    QJsonObject content{
        {"path1", QJsonObject{{"mac15beta", QJsonObject{{"vaneLink", row("18", libraryBytes.size())},
                                                        {"hostSetter", row("24", kNewTool.size())}}}}},
        {"path2", QJsonObject{{"plugin3dsBeta", row("7", sizes.value("3ds_QF3.zip"))},
                              {"pluginCinema4DBeta", row("9", sizes.value("Cinema4D_QF3.zip"))}}},
        {"path3", QJsonObject{{"serverAutoupdateHost", QStringLiteral("localhost:%1").arg(dav.port())}}}};
    server.reply("autoupdate", QJsonObject{{"action", "autoupdate"}, {"data", QJsonObject{{"content", content}}}});

    const QString plugins = app.filePath("plugins");
    QVERIFY(BootFixtures::linkBuiltPlugins(plugins));
    FakeProgram oldTool(app.filePath(Platform::executableName("Hostsetter")));
    QVERIFY(oldTool.install());
    const QByteArray oldToolBytes = readFile(oldTool.path());
    const QString projects = app.filePath("projects");
    // The update host takes the user's own login, as the farm's file servers do.
    QVERIFY(QDir().mkpath(projects + "/" + dav.user()));
    {
        const auto ini = BootFixtures::openClientSettings(app.filePath("settings.ini"), server, certificates, projects);
        ini->setValue("UserData/username", dav.user());
        ini->setValue("UserData/password", EnDeCrypter().encryptStringAES(dav.password()));
        ini->setValue("UserData/firstRunDone", true);
        ini->setValue("System/updateKeyFile", work.filePath("maker.pub.pem"));
        // The restart is announced, not carried out, while the test looks on.
        ini->setValue("Settings/autoProgramUpdate", false);
        // Slow enough (2 MB/s) to stop the update server while the library arrives.
        ini->setValue("Network/bandwidthLimitDownload", true);
        ini->setValue("Network/bandwidthLimitDownloadvalue", 16000);
        // 3ds Max and Cinema 4D are on this machine.
        ini->beginWriteArray("pluginpaths");
        ini->setArrayIndex(0);
        ini->setValue("application", "3dsmax2024");
        ini->setValue("path", home.path() + "/max");
        ini->setArrayIndex(1);
        ini->setValue("application", "c4d");
        ini->setValue("path", home.path() + "/c4d");
        ini->endArray();
        ini->sync();
        QCOMPARE(ini->status(), QSettings::NoError);
    }

    // A box (the retry dialog after failed downloads) would stop the test.
    ModalBoxCloser boxes;
    VaneBoot::Options options;
    options.unloadDelayMs = 50;
    int stops = 0;
    options.terminate = [&stops](int) { ++stops; };
    VaneBoot boot(options);
    boot.loadAndConnectPlugins(false);
    QVERIFY(!boot.loadFailed());
    AutoUpdater *updater = boot.autoUpdater();
    PeskSettings *settings = boot.peskSettings();
    QVERIFY(updater && settings);
    settings->caCertificatesFile = certificates.caFile();
    QVERIFY2(server.waitForFrame("login", 1, 30000), qPrintable(app.readFile("logFile.log")));
    QSignalSpy requests(updater, &AutoUpdater::downloadUpdateFilesSignal);
    QSignalSpy installed(updater, &AutoUpdater::updateReadyForInstallSignal);
    QObject *prefs = boot.endpoint(BootEndpoint::Prefs);

    // First check: everything is missing and requested.
    QVERIFY(QMetaObject::invokeMethod(prefs, "requestUpdateSignal"));
    QVERIFY2(requests.wait(30000), qPrintable(app.readFile("logFile.log")));
    QCOMPARE(requests.first().first().toStringList().size(), 4);
    // The update server stops mid-download: nothing is installed or recorded.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(plugins + "/" + library + ".zip").size() > 1000000, 30000);
    dav.stop();
    QTRY_VERIFY_WITH_TIMEOUT(app.readFile("logFile.log").contains("error while downloading update files"), 30000);
    QCOMPARE(readFile(app.filePath("Hostsetter")), oldToolBytes);
    QVERIFY(!QFile::exists(plugins + "/" + library));
    QVERIFY(!QFile::exists(plugins + "/3ds"));
    QCOMPARE(installed.count(), 0);
    {
        const auto ini = PeskSettings::openSettingsFile(app.filePath("settings.ini"));
        QCOMPARE(ini->value("plugins/vaneLink").toString(), Platform::pluginFileName("VaneLink"));
        QVERIFY(ini->value("plugins/version3ds").toInt() != 7);
        QVERIFY(ini->value("plugins/versionHostsetter").toInt() != 24);
    }

    // Back on another port, at full speed: a later request fetches everything.
    settings->bandwidthLimitDownload = false;
    QVERIFY2(dav.start(certificates), qPrintable(dav.errorString()));
    content["path3"] = QJsonObject{{"serverAutoupdateHost", QStringLiteral("localhost:%1").arg(dav.port())}};
    server.reply("autoupdate", QJsonObject{{"action", "autoupdate"}, {"data", QJsonObject{{"content", content}}}});
    // The download job ends with the files installed by the download side.
    QTRY_VERIFY2_WITH_TIMEOUT(app.readFile("logFile.log").contains("updateDownload: Updatedownloadjobfinished"),
                              qPrintable(app.readFile("logFile.log").right(3000)), 60000);

    // Second check (the server connection may already have made it at the job's end):
    // found in place.
    if (installed.isEmpty())
        QVERIFY(QMetaObject::invokeMethod(prefs, "requestUpdateSignal"));
    QTRY_COMPARE_WITH_TIMEOUT(installed.count(), 1, 30000);
    QVERIFY(server.frames("autoupdate").size() >= 2);
    QCOMPARE(installed.first().first().toBool(), true);
    QVERIFY(requests.count() >= 2);
    QVERIFY(updater->updateFilesToDownload.isEmpty());
    QVERIFY(settings->restartAfterExit);

    const auto ini = PeskSettings::openSettingsFile(app.filePath("settings.ini"));
    QCOMPARE(ini->value("plugins/vaneLink").toString(), library);
    QCOMPARE(ini->value("plugins/version3ds").toInt(), 7);
    QCOMPARE(ini->value("plugins/versionCinema4d").toInt(), 9);
    QCOMPARE(ini->value("plugins/versionHostsetter").toInt(), 24);
    QCOMPARE(readFile(plugins + "/" + library), libraryBytes);
    // What the next start loads under the stored name.
    QCOMPARE(QPluginLoader(plugins + "/" + ini->value("plugins/vaneLink").toString()).metaData().value("IID").toString(),
             QString(VaneLinkInterface_iid));
    QCOMPARE(readFile(plugins + "/3ds/plugin.ms"), QByteArray("max plug-in"));
    // The tool beside the program is the archive's, and runs.
    QCOMPARE(readFile(app.filePath("Hostsetter")), kNewTool);
    QVERIFY(readFile(app.filePath("Hostsetter")) != oldToolBytes);
    QVERIFY(QFileInfo(app.filePath("Hostsetter")).isExecutable());

    QTRY_VERIFY_WITH_TIMEOUT(server.frames("getPluginConfig").size() >= 2, 30000);
    QStringList programs;
    for (const TestQueueServer::Frame &frame : server.frames("getPluginConfig"))
        programs << frame.data().value("program").toString();
    QVERIFY2(programs.contains("max") && programs.contains("c4d"), qPrintable(programs.join(',')));
    QCOMPARE(stops, 0);
    QVERIFY(!app.readFile("logFile.log").contains(dav.password().toUtf8()));
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
}

QTEST_MAIN(TestUpdateEndToEnd)
#include "tst_updateendtoend.moc"
