// The host plug-in installation across the loaded client (all seven plug-ins) against
// the test queue server: the first login opens the preferences, their first-run Save
// re-installs the detected hosts (each uninstalled by the fake tool, one at a time),
// the update check reaches the server, the update's end starts the tool with
// "reinstall", the progress window closes and Save writes settings.ini and hides.
#include <QtTest>

#include "base/endecrypter.h"
#include "base/platform.h"
#include "bootfixtures.h"
#include "boxanswerer.h"
#include "fakehostsetter.h"
#include "fakehosts.h"
#include "pesksettings.h"
#include "temporaryhome.h"
#include "testappfolder.h"
#include "testcertificates.h"
#include "testqueueserver.h"
#include "vaneprefsinterface.h"

#include <QPluginLoader>

namespace {

QWidget *visibleWindow(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == objectName && w->isVisible())
            return w;
    }
    return nullptr;
}

} // namespace

class TestInstallChain : public QObject
{
    Q_OBJECT
private slots:
    void firstRunInstallsTheDetectedHosts();
};

void TestInstallChain::firstRunInstallsTheDetectedHosts()
{
    if (Platform::os() == Platform::Os::Windows)
        QSKIP("the fake installer is a shell script");

    TemporaryHome home;
    TestAppFolder app;
    TestCertificates certificates;
    QVERIFY2(certificates.make(), qPrintable(certificates.errorString()));
    TestQueueServer server;
    QVERIFY2(server.listen(certificates), qPrintable(server.errorString()));
    server.reply("login", TestQueueServer::loginReply());
    const QJsonObject content{{"path1", QJsonObject()}, {"path2", QJsonObject()}, {"path3", QJsonObject()}};
    // The update check is answered once the uninstall runs have been looked at.
    const QJsonObject updateAnswer{{"action", "autoupdate"}, {"data", QJsonObject{{"content", content}}}};

    // Two hosts for detection (Maya and Blender 2.80), the fake tool, the plug-ins and a first start's settings.
    QVERIFY(FakeHosts::layOut(home.path(), "studio.txt"));
    QVERIFY(QDir(home.path() + "/.config/MAXON").removeRecursively());
    QVERIFY(QDir(home.path() + "/.local/share/Autodesk").removeRecursively());
    QVERIFY(QDir(home.path() + "/.local/share/Luxology").removeRecursively());
    QVERIFY(QDir(home.path() + "/.local/share/Blender/2.79").removeRecursively());
    QVERIFY(QDir(home.path() + "/.local/share/Blender/3.6").removeRecursively());
    const QString maya = home.path() + "/.config/Autodesk/maya/2020-x64";
    FakeHostsetter hostsetter(app.path());
    QVERIFY(hostsetter.install());
    QVERIFY(BootFixtures::linkBuiltPlugins(app.filePath("plugins")));
    const QString projects = app.filePath("projects");
    QVERIFY(QDir().mkpath(projects));
    {
        const auto ini = BootFixtures::openClientSettings(app.filePath("settings.ini"), server, certificates, projects);
        ini->setValue("UserData/username", "anna");
        ini->setValue("UserData/password", EnDeCrypter().encryptStringAES("pw-Secret-1"));
        ini->setValue("Settings/installMessageShown", true);
        ini->sync();
        QCOMPARE(ini->status(), QSettings::NoError);
    }
    // The re-installation's question.
    BoxAnswerer boxes({"OK"});

    QPluginLoader bootLoader(app.filePath("plugins/" + Platform::launcherPluginFileName()));
    QObject *boot = bootLoader.instance();
    QVERIFY2(boot, qPrintable(bootLoader.errorString()));
    QPluginLoader prefsLoader(app.filePath("plugins/" + Platform::pluginFileName("VanePrefs")));
    auto *prefs = qobject_cast<VanePrefsInterface *>(prefsLoader.instance());
    QVERIFY(prefs);
    PeskSettings *settings = prefs->getPeskSettings();
    QPluginLoader linkLoader(app.filePath("plugins/" + Platform::pluginFileName("VaneLink")));
    QVERIFY(linkLoader.instance());
    QSignalSpy updateRequests(prefs->getObject(), SIGNAL(requestUpdateSignal()));
    // The auto-updater's notice, as the settings plug-in's relay passes it on.
    QSignalSpy updateReady(prefs->getObject(), SIGNAL(updateReadySignal()));
    // The update data, handed to the auto-updater (connected before this spy).
    QSignalSpy updateData(linkLoader.instance(), SIGNAL(updateDataSignal(QJsonObject)));
    QSignalSpy saved(prefs->getObject(), SIGNAL(settingsSavedSignal()));

    // The stored password logs in; the first run opens the preferences and saves them.
    QVERIFY2(server.waitForFrame("login", 1, 30000), qPrintable(app.readFile("logFile.log")));
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindow("PreferencesDialog"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(updateRequests.count(), 1, 30000);
    QCOMPARE(boxes.texts(), QStringList{"Re-Install all Tessolizer plugins"});
    const QString blender = home.path() + "/.local/share/Blender/2.80";
    QCOMPARE(hostsetter.calls(), (QList<QStringList>{{"uninstallPlugin", "(blender28) " + blender},
                                                     {"uninstallPlugin", "(maya) " + maya}}));
    QVERIFY(hostsetter.startedAfterEnd(2, 1));
    QVERIFY(visibleWindow("UpdatingPluginsProgress"));

    // The update check reaches the server; its answer, with nothing to download, ends
    // in the update-ready notice.
    QVERIFY2(server.waitForFrame("autoupdate", 1, 30000), qPrintable(app.readFile("logFile.log")));
    // The last "c4d" request (the store's building) lies more than 30 s back: the
    // auto-updater itself lets the installation run.
    settings->pluginConfigRequestTimeC4d = QDateTime::currentDateTime().addSecs(-31);
    QVERIFY(server.send(server.frames("autoupdate").constFirst().connection, updateAnswer));
    QVERIFY2(updateData.count() > 0 || updateData.wait(30000), qPrintable(app.readFile("logFile.log")));
    // The auto-updater's own notice, through the settings plug-in's relay.
    QTRY_COMPARE_WITH_TIMEOUT(updateReady.count(), 1, 30000);
    QVERIFY(app.readFile("logFile.log").contains("1020 updateReadySignal"));
    // Neither 3ds Max nor Cinema 4D is on this machine: their rows stay pinned and no
    // configuration is asked for.
    QVERIFY(server.frames("getPluginConfig").isEmpty());

    QVERIFY(hostsetter.waitForEnds(3, 30000));
    QCOMPARE(hostsetter.lastArguments(), QStringList{"reinstall"});
    QVERIFY(hostsetter.startedAfterEnd(3, 2));
    const auto seen = PeskSettings::openSettingsFile(hostsetter.seenSettings(3));
    QCOMPARE(seen->value("pluginpaths/size").toInt(), 2);
    QCOMPARE(seen->value("pluginpaths/1/path").toString(), blender);
    QCOMPARE(seen->value("pluginpaths/2/path").toString(), maya);
    QCOMPARE(seen->value("UserData/username").toString(), QStringLiteral("anna"));

    // The progress window closes, Save runs again, writes and hides the window.
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindow("UpdatingPluginsProgress"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindow("PreferencesDialog"), 30000);
    QCOMPARE(saved.count(), 1);
    QVERIFY(settings->firstRunDone);
    const auto ini = PeskSettings::openSettingsFile(app.filePath("settings.ini"));
    QVERIFY(ini->value("UserData/firstRunDone").toBool());
    QCOMPARE(ini->value("pluginpaths/2/application").toString(), QStringLiteral("maya"));
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY(!app.readFile("logFile.log").contains("pw-Secret-1"));
}

QTEST_MAIN(TestInstallChain)
#include "tst_installchain.moc"
