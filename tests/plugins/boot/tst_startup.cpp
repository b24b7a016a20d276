// A whole start of the starter over a reinstall: the reset reaches the settings
// plug-in, the default files are loaded, plug-in files older than the oldest loaded
// plug-in (here an upload plug-in of version 16) go, no stored password means no
// automatic login, and autostart off removes the login item.
#include <QtTest>

#include "bootfixtures.h"
#include "pesksettings.h"
#include "base/platform.h"
#include "temporaryhome.h"
#include "testappfolder.h"
#include "vaneboot.h"

#include <functional>
#include <memory>

namespace {

// Counts signals from an object known only as a QObject. The string-based connect needs a real
// slot, hence the small class.
class Probe : public QObject
{
    Q_OBJECT
public:
    int fired = 0;
public slots:
    void fire() { ++fired; }
};

// Makes missing parent folders and leaves a file of one byte, replacing earlier content. False if
// the file cannot be opened or the byte is not written.
bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void reinstallStart();
};

void TestStartup::reinstallStart()
{
    TemporaryHome home;
    TestAppFolder app;
    const QString plugins = app.filePath("plugins");
    const QString send = Platform::pluginFileName("VaneSend");
    QVERIFY(BootFixtures::linkBuiltPlugins(
        plugins, {{send, QStringLiteral(PESK_BOOT_FIXTURES "/") + Platform::pluginFileName("OldSend")}}));
    // Empty on purpose: its presence is enough to ask for the reset, and the start must delete it.
    QVERIFY(app.writeFile("reinstall.txt", ""));
    {
        const auto ini = PeskSettings::openSettingsFile(app.filePath("settings.ini"));
        ini->setValue("UserData/username", "ann@example.org");
        ini->setValue("UserData/firstRunDone", true);
        ini->setValue("Settings/enableAutostart", false);
        ini->setValue("PathOptions/localProjectsFolder", app.filePath("projects"));
        // Versioned files of an earlier update that no longer exist.
        for (const QString &name : VaneBoot::pluginNames()) {
            QString key = "plugins/" + name;
            // "plugins/" takes up indexes 0 to 7, so index 8 is the first letter of the name:
            // "plugins/VaneLink" becomes "plugins/vaneLink".
            key[8] = key[8].toLower();
            ini->setValue(key, Platform::versionedPluginFileName(name, 16));
        }
        // Values that differ from those after the reset, so the change can be seen: 40 becomes 0
        // and 23 becomes 19.
        ini->setValue("plugins/versionMaya", 40);
        ini->setValue("plugins/versionHostsetter", 23);
    }
    QDir().mkpath(app.filePath("projects"));
    // The limit is the lowest loaded version, 16. Files of version 15 lie below it and go, both
    // library and archive; 16 itself and 17 stay.
    const QString old1 = plugins + "/" + Platform::versionedPluginFileName("VaneFetch", 15);
    const QString old2 = plugins + "/" + Platform::versionedPluginArchiveName("VaneLink", 15);
    const QStringList kept = {plugins + "/" + Platform::versionedPluginFileName("VaneSend", 16),
                              plugins + "/" + Platform::versionedPluginArchiveName("VaneLink", 16),
                              plugins + "/" + Platform::versionedPluginFileName("VaneLink", 17)};
    QVERIFY(touch(old1) && touch(old2));
    for (const QString &file : kept)
        QVERIFY(touch(file));
    const QString loginItem = Platform::loginItemFolder() + "/" + Platform::loginItemFileName();
    QVERIFY(touch(loginItem));

    // Loaders for the same file share one root object, so connecting here, before the start,
    // catches signals the starter's own copy emits. The path must be the one the starter loads.
    QPluginLoader statusLoader(plugins + "/" + Platform::pluginFileName("VaneStatus"));
    QVERIFY(statusLoader.instance());
    Probe submitLogin;
    // A misspelt signal name only fails at run time. Unchecked, it would leave the count at 0 and
    // make the later check pass for the wrong reason.
    QVERIFY(connect(statusLoader.instance(), SIGNAL(submitLogin()), &submitLogin, SLOT(fire())));

    int stops = 0;
    VaneBoot::Options options;
    options.terminate = [&stops](int) { ++stops; };
    VaneBoot boot(options);
    boot.start({"QuilmPesk", "--debug"});

    QCOMPARE(stops, 0);
    QVERIFY(!QFile::exists(app.filePath("reinstall.txt")));
    PeskSettings *settings = boot.peskSettings();
    QVERIFY(settings);
    // The settings plug-in read the file after the reset.
    QVERIFY(!settings->firstRunDone);
    QCOMPARE(settings->username, QString("ann@example.org"));
    QCOMPARE(settings->versionVaneLink, 17);
    QCOMPARE(settings->versionVaneIntake, 17);
    QCOMPARE(settings->versionVaneSend, 16);
    QCOMPARE(settings->quilmPeskVersionSub, 17); // the highest
    // The send library's 16 is the minimum among versions 16 and 17, and it sets the limit for the
    // clean-up checked below.
    QCOMPARE(boot.lowestVersion(), 16);
    QVERIFY2(QString::fromUtf8(app.readFile("logFile.log")).contains(": version: " + settings->quilmPeskVersion + "17\n"),
             app.readFile("logFile.log").constData());
    // The exact number of connections after a full start; adding or removing one in the starter
    // means changing it here.
    QCOMPARE(boot.madeConnections().size(), 63);
    // Opened anew to check what the start left in the file, not just the values held by the
    // settings object.
    const auto ini = PeskSettings::openSettingsFile(app.filePath("settings.ini"));
    QCOMPARE(ini->value("plugins/versionMaya").toInt(), 0);
    QCOMPARE(ini->value("plugins/versionHostsetter").toInt(), 19);

    QCOMPARE(submitLogin.fired, 0); // no stored password
    QVERIFY(!QFile::exists(old1));
    QVERIFY(!QFile::exists(old2));
    for (const QString &file : kept)
        QVERIFY2(QFile::exists(file), qPrintable(file));
    // The item was created above, so its absence shows that the start removed it because
    // enableAutostart is false.
    QVERIFY(!QFile::exists(loginItem));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
