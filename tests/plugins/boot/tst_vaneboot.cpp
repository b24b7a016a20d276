// What the starter does without any plug-in: the debug switch, the reinstall reset,
// the settings plug-in's path, the old-file clean-up, the login item and the exit
// handshake with its guard.
#include <QtTest>

#include "autostart.h"
#include "bootfixtures.h"
#include "pesksettings.h"
#include "base/platform.h"
#include "temporaryhome.h"
#include "testappfolder.h"
#include "vaneboot.h"

#include <QXmlStreamReader>

#include <memory>

namespace {

// Lives at file scope because qInstallMessageHandler takes a plain function pointer, which cannot
// carry a list of its own. It outlasts a single data row, so a test clears it before use.
QStringList g_captured;

// Keeps the text alone and drops type and context, so a warning and a critical message are told
// apart only by their wording.
void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_captured << message;
}

// Gives an empty array when the file cannot be opened, so a missing golden file shows up as a
// failed comparison with the generated text.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Leaves exactly one byte, "x", in the file and truncates what was there before. The folder must
// exist already. Tests rely on that byte as stale or untouched content.
bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

// Every slot builds its own surroundings in local objects, so no files or settings pass from one
// test to the next. Qt Test runs a _data slot ahead of its namesake, which fetches one row per
// run. The exit tests play the plug-ins themselves: they call readyForExitSlot() with plug-in
// names, shorten the timers through VaneBoot::Options where waiting would be long, and watch
// readyForExitSignalToLoader for the one moment at which unloading may begin.
class TestVaneBoot : public QObject
{
    Q_OBJECT
private slots:
    void debugSwitch_data();
    void debugSwitch();
    void startWithoutDebugDiscardsMessages_data();
    void startWithoutDebugDiscardsMessages();

    void reinstallMarkerIsTakenOnce();
    void reinstallResetsItsKeysOnly();

    void prefsPluginPath_data();
    void prefsPluginPath();

    void pluginFilePathStaysInFolder_data();
    void pluginFilePathStaysInFolder();

    void oldPluginFiles_data();
    void oldPluginFiles();

    void launchAgentMatchesGoldenFile();
    void autostartEntryMatchesGoldenFile();
    void loginItemFolderFollowsXdgConfigHome();
    void autostartWritesAndRemovesLoginItem();
    void autostartIsSilentWhenFolderCannotBeMade();

    void exitWaitsForEveryPlugin_data();
    void exitWaitsForEveryPlugin();
    void exitPassesRestartFlag_data();
    void exitPassesRestartFlag();
    void exitUnloadsAboutOneSecondAfterLastReport();
    void exitGuardEndsSilentPlugin();
    void exitGuardWithoutAnyReport_data();
    void exitGuardWithoutAnyReport();
};

// The switch may stand anywhere after the program name, but it has to match as a whole: other
// case, an attached value or a single dash makes it a different argument.
void TestVaneBoot::debugSwitch_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("keeps");
    QTest::newRow("none") << QStringList{"QuilmPesk"} << false;
    QTest::newRow("exact") << QStringList{"QuilmPesk", "--debug"} << true;
    QTest::newRow("after other") << QStringList{"QuilmPesk", "updaterestart", "--debug"} << true;
    QTest::newRow("upper case") << QStringList{"QuilmPesk", "--DEBUG"} << false;
    QTest::newRow("with value") << QStringList{"QuilmPesk", "--debug=1"} << false;
    QTest::newRow("single dash") << QStringList{"QuilmPesk", "-debug"} << false;
}

void TestVaneBoot::debugSwitch()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, keeps);
    QCOMPARE(VaneBoot::keepsDebugOutput(arguments), keeps);
}

void TestVaneBoot::startWithoutDebugDiscardsMessages_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("kept");
    QTest::newRow("plain start") << QStringList{"QuilmPesk"} << false;
    QTest::newRow("--debug") << QStringList{"QuilmPesk", "--debug"} << true;
}

void TestVaneBoot::startWithoutDebugDiscardsMessages()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, kept);
    TestAppFolder app; // no settings plug-in here: the start stops at once
    int stops = 0;
    VaneBoot::Options options;
    // Counting replaces ending the process, so the test survives the stop and can check that it
    // came exactly once.
    options.terminate = [&stops](int) { ++stops; };
    VaneBoot boot(options);
    ModalBoxCloser closer;
    g_captured.clear();
    // capture has to be in place before start(): the probes reach g_captured only if start()
    // leaves this handler installed. Installing it afterwards would undo whatever start() had set.
    const QtMessageHandler testHandler = qInstallMessageHandler(capture);
    boot.start(arguments);
    qWarning("probe warning");
    qCritical("probe critical");
    // Put back before the comparisons, because a failing QCOMPARE returns from the function at
    // once and would leave the wrong handler active for the tests that follow.
    qInstallMessageHandler(testHandler);
    QCOMPARE(stops, 1);
    QCOMPARE(g_captured.contains("probe warning"), kept);
    QCOMPARE(g_captured.contains("probe critical"), kept);
}

// Asks three times: without the file, with it, and after it was taken. The second call must delete
// the file, or each later start would reset the settings again.
void TestVaneBoot::reinstallMarkerIsTakenOnce()
{
    TestAppFolder app;
    QVERIFY(!VaneBoot::takeReinstallMarker());
    QVERIFY(app.writeFile("reinstall.txt", "anything"));
    QVERIFY(VaneBoot::takeReinstallMarker());
    QVERIFY(!QFile::exists(app.filePath("reinstall.txt")));
    QVERIFY(!VaneBoot::takeReinstallMarker());
}

void TestVaneBoot::reinstallResetsItsKeysOnly()
{
    TestAppFolder app;
    QVERIFY(app.copyFixture("boot/settings-before-reinstall.ini", "settings.ini"));
    {
        // Leaving this scope destroys the QSettings object, whose destructor writes pending
        // changes out, so the second opening below meets a finished reset.
        const auto ini = PeskSettings::openSettingsFile(app.filePath("settings.ini"));
        VaneBoot::writeReinstallDefaults(*ini);
    }
    // Read back from the file: the reset must be on disk before the settings plug-in reads it.
    const auto ini = PeskSettings::openSettingsFile(app.filePath("settings.ini"));
    for (const char *key : {"Settings/use30plugins", "Settings/useBeta3dsPlugin",
                            "Settings/useBetaMayaPlugin", "Settings/useBetaCinema4dPlugin"})
        QVERIFY2(ini->value(key).toBool(), key);
    QCOMPARE(ini->value("UserData/firstRunDone").toBool(), false);
    for (const QString &name : VaneBoot::pluginNames()) {
        // "plugins/" fills the indexes 0 to 7, so index 8 is the first letter of the name:
        // "plugins/VaneFetch" becomes "plugins/vaneFetch".
        QString key = "plugins/" + name;
        key[8] = key[8].toLower(); // plugins/vaneFetch ...
        // Presence is checked apart from emptiness, because a missing key would also read back as
        // an empty string.
        QVERIFY2(ini->contains(key), qPrintable(key));
        QVERIFY2(ini->value(key).toString().isEmpty(), qPrintable(key));
    }
    const QStringList hostKeys = {
        "version3ds", "versionBlender", "versionBlender28", "versionCinema4d", "versionCinema4d14",
        "versionCinema4d21", "versionLightwave", "versionMaxwell", "versionMaya", "versionModo",
        "versionXSI", "versionMentalray", "versionVray", "versionArnold", "versionOctane",
        "versionKeyshot", "versionRenderman", "versionRhino", "versionRevit", "versionHoudini",
        "versionSketchup", "versionClarisse", "versionRedshift"};
    for (const QString &key : hostKeys)
        QVERIFY2(ini->value("plugins/" + key).toInt() == 0, qPrintable(key));
    // The one version key here that is expected to hold a number other than 0 after the reset.
    QCOMPARE(ini->value("plugins/versionHostsetter").toInt(), 19);
    // What the user set up survives.
    QCOMPARE(ini->value("UserData/username").toString(), QString("ann@example.org"));
    QCOMPARE(ini->value("UserData/password").toString(), QString("8f2c61d0a4b9e7"));
    QCOMPARE(ini->value("PathOptions/localProjectsFolder").toString(),
             QString("/home/ann/QuilmPesk Projects"));
    QCOMPARE(ini->value("plugins/pluginDir").toString(), QString("/opt/quilmpesk/plugins"));
    QCOMPARE(ini->value("Settings/logLevel").toInt(), 3);
    QCOMPARE(ini->value("Settings/enableAutostart").toBool(), false);
    // Begins like "version3ds", which is reset, yet keeps its 99: the reset has to go by whole
    // keys and not by a prefix.
    QCOMPARE(ini->value("plugins/version3dsPlugins").toInt(), 99);
}

// "-" and "" are different cases: the first leaves the key out of the file, the second stores it
// with an empty value.
void TestVaneBoot::prefsPluginPath_data()
{
    QTest::addColumn<QString>("pluginDir"); // "-": key absent
    QTest::addColumn<QString>("vanePrefs");
    QTest::addColumn<QString>("expected"); // "@": the application folder
    const QString prefs = Platform::pluginFileName("VanePrefs");
    QTest::newRow("both absent") << "-" << "-" << "@/plugins/" + prefs;
    QTest::newRow("both set") << "/opt/pesk/plug" << "libVanePrefs18.so" << "/opt/pesk/plug/libVanePrefs18.so";
    QTest::newRow("folder empty") << "" << "libVanePrefs18.so" << "@/plugins/libVanePrefs18.so";
    QTest::newRow("folder 'plugins'") << "plugins" << "libVanePrefs18.so" << "@/plugins/libVanePrefs18.so";
    // An empty file name means the default file in the default folder.
    QTest::newRow("file empty") << "/opt/pesk/plug" << "" << "@/plugins/" + prefs;
    // Joined to the folder, this name would resolve to /opt/lib/libEvil.so. Only the file name
    // falls back to the default here; the configured folder stays, unlike in the row with the
    // empty file name.
    QTest::newRow("file leads out") << "/opt/pesk/plug" << "../../lib/libEvil.so" << "/opt/pesk/plug/" + prefs;
}

void TestVaneBoot::prefsPluginPath()
{
    QFETCH(QString, pluginDir);
    QFETCH(QString, vanePrefs);
    QFETCH(QString, expected);
    TestAppFolder app;
    const auto ini = PeskSettings::openSettingsFile(app.filePath("settings.ini"));
    if (pluginDir != "-")
        ini->setValue("plugins/pluginDir", pluginDir);
    if (vanePrefs != "-")
        ini->setValue("plugins/vanePrefs", vanePrefs);
    // The application folder is known only at run time, so the placeholder is filled in here, in
    // cleaned form because the paths are compared as plain strings.
    expected.replace("@", QDir::cleanPath(app.path()));
    QCOMPARE(VaneBoot::prefsPluginPath(*ini), expected);
}

void TestVaneBoot::pluginFilePathStaysInFolder_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expected");
    const QString link = Platform::pluginFileName("VaneLink");
    QTest::newRow("plain") << "libVaneLink18.so" << "/opt/p/libVaneLink18.so";
    // Subfolders are allowed; what counts is where the joined path ends up.
    QTest::newRow("below") << "v18/libVaneLink.so" << "/opt/p/v18/libVaneLink.so";
    QTest::newRow("empty") << "" << "/opt/p/" + link;
    QTest::newRow("parent") << "../libVaneLink.so" << "/opt/p/" + link;
    // Starts harmlessly, but the three steps up lead from /opt/p/v18 to the root and so to
    // /etc/libX.so. Looking only at the beginning of the name would miss it.
    QTest::newRow("deep parent") << "v18/../../../etc/libX.so" << "/opt/p/" + link;
    // Resolves to /opt/p, which is the folder and not a file below it, so the default name steps
    // in.
    QTest::newRow("the folder itself") << "." << "/opt/p/" + link;
    QTest::newRow("line break") << "libVane\nLink.so" << "/opt/p/" + link;
}

void TestVaneBoot::pluginFilePathStaysInFolder()
{
    QFETCH(QString, fileName);
    QFETCH(QString, expected);
    fileName.replace("\\n", "\n");
    QCOMPARE(VaneBoot::pluginFilePath("/opt/p", fileName, "VaneLink"), expected);
}

// "lowest" is the lowest version to keep. With 17, the files of 15 and 16 go and those of 17 stay;
// with 1 or 0, none of the three versions lies below the limit.
void TestVaneBoot::oldPluginFiles_data()
{
    QTest::addColumn<int>("lowest");
    QTest::addColumn<QList<int>>("removed");
    QTest::newRow("lowest 17") << 17 << QList<int>{15, 16};
    QTest::newRow("lowest 16") << 16 << QList<int>{15};
    QTest::newRow("lowest 1") << 1 << QList<int>{};
    QTest::newRow("lowest 0") << 0 << QList<int>{};
}

void TestVaneBoot::oldPluginFiles()
{
    QFETCH(int, lowest);
    QFETCH(QList<int>, removed);
    QTemporaryDir dir;
    QStringList versioned;
    for (const QString &name : VaneBoot::pluginNames()) {
        for (int v : {15, 16, 17}) {
            versioned << Platform::versionedPluginFileName(name, v)
                      << Platform::versionedPluginArchiveName(name, v);
        }
    }
    // Names the clean-up must never touch.
    const QStringList others = {Platform::pluginFileName("VaneFetch"),
                                Platform::pluginFileName("VaneFetch") + ".zip",
                                Platform::versionedPluginFileName("VaneFetch", 15) + ".old",
                                Platform::versionedPluginFileName("VaneOther", 15),
                                Platform::versionedPluginFileName("VaneFetch", 150),
                                "VaneFetch15.txt"};
    // The extra names each miss the pattern in some way: no version, a further suffix, another
    // plug-in's name, or 150, which merely begins with 15. A loose wildcard would take some of
    // them along.
    for (const QString &file : versioned + others)
        QVERIFY(touch(dir.filePath(file)));

    VaneBoot::removeOldPluginFiles(dir.path(), lowest);

    // Builds the whole folder listing that should remain, so a file deleted by mistake fails the
    // test just as one left behind does.
    QStringList expected = others;
    for (const QString &name : VaneBoot::pluginNames()) {
        for (int v : {15, 16, 17}) {
            if (removed.contains(v))
                continue;
            expected << Platform::versionedPluginFileName(name, v)
                     << Platform::versionedPluginArchiveName(name, v);
        }
    }
    expected.sort();
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    // entryList() sorts without regard to case by default, while QStringList::sort() respects it;
    // sorting both lists the same way makes them comparable.
    left.sort();
    QCOMPARE(left, expected);
}

void TestVaneBoot::launchAgentMatchesGoldenFile()
{
    // The ampersand and the angle brackets have a meaning in XML and must be escaped in the list,
    // while the blanks must come through as they are.
    const QString folder = "/Applications/Q & P <1>";
    const QByteArray text = Platform::launchAgentPlist(folder + "/QuilmPesk", folder);
    QCOMPARE(text, readAll(TestAppFolder::dataPath("boot/com.quilm.quilmpesk.plist")));

    // The list stays readable whatever the path holds, and gives the paths back.
    QXmlStreamReader xml(text);
    QStringList strings;
    while (!xml.atEnd()) {
        // readElementText() also moves the reader on to the closing tag, so the loop continues
        // behind the element and the strings are gathered in document order.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("string"))
            strings << xml.readElementText();
    }
    // atEnd() turns true on a parse error as well, so the end of the loop alone does not prove
    // that the XML was well formed.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(strings, (QStringList{"com.quilm.quilmpesk", "Aqua", folder + "/QuilmPesk", folder}));
}

void TestVaneBoot::autostartEntryMatchesGoldenFile()
{
    // Blank, percent sign, quotes and dollar sign, with one backslash in the program name below,
    // all need care in a desktop entry's command line; a percent sign, for one, begins a field
    // code there.
    const QString folder = "/opt/Q & P/100% \"new\" $v";
    const QByteArray text = Platform::xdgAutostartEntry(folder + "/Quilm\\Pesk", folder);
    QCOMPARE(text, readAll(TestAppFolder::dataPath("boot/com.quilm.quilmpesk.desktop")));
}

void TestVaneBoot::loginItemFolderFollowsXdgConfigHome()
{
    if (Platform::os() != Platform::Os::Linux)
        QSKIP("XDG autostart is the Linux login item");
    TemporaryHome home;
    QCOMPARE(Platform::loginItemFolder(), home.path() + "/.config/autostart");
    // The same process asks three times under changing values, so loginItemFolder() has to read
    // the variable on each call and must not remember an earlier answer.
    qputenv("XDG_CONFIG_HOME", "/tmp/pesk-config");
    QCOMPARE(Platform::loginItemFolder(), QString("/tmp/pesk-config/autostart"));
    // Relative values are to be ignored.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    QCOMPARE(Platform::loginItemFolder(), home.path() + "/.config/autostart");
}

void TestVaneBoot::autostartWritesAndRemovesLoginItem()
{
    TemporaryHome home;
    const QString item = Platform::loginItemFolder() + "/" + Platform::loginItemFileName();
    // Has to hold before autostart() runs: the calls below write and delete this file, which would
    // otherwise be the login item of whoever runs the tests. The closing slash rules out a sibling
    // folder with a longer name.
    QVERIFY(item.startsWith(home.path() + "/"));
    QVERIFY(!QFile::exists(item));

    autostart(true);
    const QByteArray first = readAll(item);
    QCOMPARE(first, Platform::loginItemContent(QCoreApplication::applicationFilePath(),
                                               QCoreApplication::applicationDirPath()));
    // A stale item from another installation is replaced, not kept.
    QVERIFY(touch(item));
    autostart(true);
    QCOMPARE(readAll(item), first);

    autostart(false);
    QVERIFY(!QFile::exists(item));
    // Switching off twice covers the case where there is no item left to remove.
    autostart(false);
    QVERIFY(!QFile::exists(item));
}

void TestVaneBoot::autostartIsSilentWhenFolderCannotBeMade()
{
    if (Platform::os() != Platform::Os::Linux)
        QSKIP("uses XDG_CONFIG_HOME");
    TemporaryHome home;
    const QString blocker = home.path() + "/config-is-a-file";
    QVERIFY(touch(blocker));
    // A regular file sits where the configuration folder belongs, so no folder can be made below
    // it. Unlike withdrawn write permission, this also stops a privileged user.
    qputenv("XDG_CONFIG_HOME", blocker.toUtf8());
    autostart(true);
    QVERIFY(!QFile::exists(blocker + "/autostart"));
    // The single byte from touch() is still there, so the file in the way was neither replaced nor
    // overwritten.
    QCOMPARE(readAll(blocker), QByteArray("x"));
}

void TestVaneBoot::exitWaitsForEveryPlugin_data()
{
    QTest::addColumn<QStringList>("reports");
    // Counts from zero: with five awaited names and nothing else in between, the last one has
    // index 4.
    QTest::addColumn<int>("completingReport"); // index after which all awaited plug-ins reported
    QTest::newRow("status order")
        << QStringList{"VaneFetch", "VaneIntake", "VanePrefs", "VaneSend", "VaneStatus"} << 4;
    QTest::newRow("reversed")
        << QStringList{"VaneStatus", "VaneSend", "VanePrefs", "VaneIntake", "VaneFetch"} << 4;
    // VaneLink at index 0 takes nothing off the list, which moves the completing report from 4 to
    // 5.
    QTest::newRow("link is not awaited")
        << QStringList{"VaneLink", "VaneSend", "VaneFetch", "VanePrefs", "VaneIntake", "VaneStatus"} << 5;
    // Other case, a trailing blank, an unawaited name and an empty one leave VaneFetch pending
    // until its exact name arrives at index 8.
    QTest::newRow("unknown and near names count for nothing")
        << QStringList{"vanefetch", "VaneFetch ", "VaneBoot", "", "VaneIntake", "VanePrefs",
                       "VaneSend", "VaneStatus", "VaneFetch"} << 8;
    // The two repeats come in while the unload is already scheduled and must not lead to a second
    // signal.
    QTest::newRow("reports after completion")
        << QStringList{"VaneFetch", "VaneIntake", "VanePrefs", "VaneSend", "VaneStatus", "VaneSend",
                       "VaneFetch"} << 4;
}

void TestVaneBoot::exitWaitsForEveryPlugin()
{
    QFETCH(QStringList, reports);
    QFETCH(int, completingReport);
    TestAppFolder app;
    PeskSettings settings;
    VaneBoot::Options options;
    options.settings = &settings;
    options.unloadDelayMs = 10;
    // A minute is far beyond the length of a row, so a signal seen here comes from the reports and
    // not from the guard.
    options.exitGuardMs = 60000;
    VaneBoot boot(options);
    QSignalSpy toLoader(&boot, &VaneBoot::readyForExitSignalToLoader);

    boot.exitApplicationSlot();
    for (int i = 0; i < reports.size(); ++i) {
        boot.readyForExitSlot(reports.at(i));
        // Each early report is followed by a wait of 30 ms, three times the unload delay, long
        // enough for an unload scheduled too soon to show. From the completing report on there is
        // no wait, so repeats arrive within the delay.
        if (i < completingReport) {
            // Nothing may unload while a plug-in is still working.
            QTest::qWait(30);
            QCOMPARE(toLoader.count(), 0);
            QVERIFY(!settings.exitingApplication);
        }
    }
    // The list is empty as soon as the last report returns; the signal follows only when the delay
    // has run in the event loop.
    QVERIFY(boot.pendingForExit().isEmpty());
    QTRY_COMPARE(toLoader.count(), 1);
    QVERIFY(settings.exitingApplication);
    // Later timers and reports find the exit done.
    QTest::qWait(50);
    boot.readyForExitSlot("VaneStatus");
    // Called directly, past the timer, to show that unloading a second time emits nothing more.
    boot.unloadPlugins();
    QTest::qWait(50);
    QCOMPARE(toLoader.count(), 1);
}

void TestVaneBoot::exitPassesRestartFlag_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("quit") << false;
    QTest::newRow("restart") << true;
}

void TestVaneBoot::exitPassesRestartFlag()
{
    QFETCH(bool, restart);
    TestAppFolder app;
    PeskSettings settings;
    settings.restartAfterExit = restart;
    VaneBoot::Options options;
    options.settings = &settings;
    options.unloadDelayMs = 10;
    VaneBoot boot(options);
    QSignalSpy toLoader(&boot, &VaneBoot::readyForExitSignalToLoader);
    // No exit request comes first: the five reports alone are enough to complete the exit.
    for (const char *name : {"VaneFetch", "VaneIntake", "VanePrefs", "VaneSend", "VaneStatus"})
        boot.readyForExitSlot(name);
    QTRY_COMPARE(toLoader.count(), 1);
    // The signal's first argument has to carry restartAfterExit, as set in the settings before the
    // reports.
    QCOMPARE(toLoader.at(0).at(0).toBool(), restart);
}

void TestVaneBoot::exitUnloadsAboutOneSecondAfterLastReport()
{
    TestAppFolder app;
    PeskSettings settings;
    VaneBoot::Options options;
    options.settings = &settings;
    // The unload delay keeps its default here, since that default is what the test measures.
    VaneBoot boot(options);
    QSignalSpy toLoader(&boot, &VaneBoot::readyForExitSignalToLoader);
    for (const char *name : {"VaneFetch", "VaneIntake", "VanePrefs", "VaneSend"})
        boot.readyForExitSlot(name);
    QElapsedTimer clock;
    // Started after four of the five reports, right before the last one, so the time measured is
    // the delay and not the preparation.
    clock.start();
    boot.readyForExitSlot("VaneStatus");
    QVERIFY(toLoader.wait(5000));
    // The limit of 900 ms leaves room for a timer that fires a little early; the wait above sets
    // the upper bound at 5 seconds.
    QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
}

void TestVaneBoot::exitGuardEndsSilentPlugin()
{
    TestAppFolder app;
    PeskSettings settings;
    // The status menu stops the log writer before the others are asked to exit.
    settings.exitingApplication = true;
    VaneBoot::Options options;
    options.settings = &settings;
    options.unloadDelayMs = 10;
    // The three times build on each other: 50 ms of waiting below is past the unload delay of 10
    // ms but well short of the guard's 200 ms.
    options.exitGuardMs = 200;
    VaneBoot boot(options);
    QSignalSpy toLoader(&boot, &VaneBoot::readyForExitSignalToLoader);

    boot.exitApplicationSlot();
    for (const char *name : {"VaneFetch", "VaneIntake", "VanePrefs", "VaneStatus"})
        boot.readyForExitSlot(name);
    QCOMPARE(boot.pendingForExit(), QStringList{"VaneSend"});
    QTest::qWait(50);
    // Four of five reports are in and the unload delay would be over, yet nothing is emitted while
    // VaneSend is pending.
    QCOMPARE(toLoader.count(), 0);
    QVERIFY(toLoader.wait(5000));
    QCOMPARE(toLoader.count(), 1);
    const QByteArray log = app.readFile("logFile.log");
    QVERIFY2(log.contains("no answer from VaneSend"), log.constData());
    // The log may name only the plug-in that stayed silent, not one that had reported.
    QVERIFY(!log.contains("VaneFetch"));
    // A late answer changes nothing.
    boot.readyForExitSlot("VaneSend");
    QTest::qWait(50);
    QCOMPARE(toLoader.count(), 1);
}

void TestVaneBoot::exitGuardWithoutAnyReport_data()
{
    QTest::addColumn<bool>("laterStartCommand");
    QTest::newRow("status menu's exit request") << false;
    // The command goes on to the status menu; here nothing passes it on.
    QTest::newRow("later start's exit command") << true;
}

void TestVaneBoot::exitGuardWithoutAnyReport()
{
    QFETCH(bool, laterStartCommand);
    TestAppFolder app;
    VaneBoot::Options options; // no settings store: nothing loaded
    options.exitGuardMs = 100;
    VaneBoot boot(options);
    QSignalSpy toLoader(&boot, &VaneBoot::readyForExitSignalToLoader);
    // Both ways of asking for the exit must start the guard; the signal is emitted from outside
    // here, as if the command had just arrived.
    if (laterStartCommand)
        emit boot.exitSignal();
    else
        boot.exitApplicationSlot();
    QVERIFY(toLoader.wait(5000));
    // Without a settings store there is no restart flag to read, and the loader is told to quit.
    QCOMPARE(toLoader.at(0).at(0).toBool(), false);
    const QByteArray log = app.readFile("logFile.log");
    // The names are searched as one piece of text, so their order counts too: VaneSend comes last,
    // behind VaneStatus.
    QVERIFY2(log.contains("no answer from VaneFetch, VaneIntake, VanePrefs, VaneStatus, VaneSend"),
             log.constData());
}

QTEST_MAIN(TestVaneBoot)
#include "tst_vaneboot.moc"
