/*
 * Drives the button that switches the plug-ins between the 2.0 and 3.0 generations, with scripted
 * message boxes and a fake installer in place of the real ones. SwitchRig prepares a settings.ini,
 * opens the preferences dialog on it and hands the tests the store, the paths page and the button.
 * A confirmed switch runs through the store, settings.ini, one uninstall run per host entry, an
 * update request, a "reinstall" run and finally a restart request. The tests check that order,
 * that cancelling leaves everything as it was, and that the button's label follows both generation
 * and language.
 */
#include "base/platform.h"
#include "fakehostsetter.h"
#include "germantranslation.h"
#include "pesksettings.h"
#include "plugincopier.h"
#include "preferencespaths.h"
#include "prefstestsupport.h"
#include "testappfolder.h"
#include "testwindows.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace prefstest;

namespace {

// The switch has to reset each of these to 0. versionHostsetter and version3dsPlugins are left out
// because the tests expect other values for them, 19 and 5.
const char *const kVersionKeys[] = {
    "plugins/version3ds",       "plugins/versionBlender",   "plugins/versionBlender28", "plugins/versionBlender30",
    "plugins/versionCinema4d",  "plugins/versionCinema4d14", "plugins/versionLightwave", "plugins/versionMaxwell",
    "plugins/versionMaya",      "plugins/versionModo",      "plugins/versionXSI",       "plugins/versionMentalray",
    "plugins/versionVray",      "plugins/versionArnold",    "plugins/versionOctane",    "plugins/versionKeyshot",
    "plugins/versionRenderman", "plugins/versionRhino",     "plugins/versionRevit",     "plugins/versionHoudini",
    "plugins/versionSketchup",  "plugins/versionClarisse",  "plugins/versionRedshift"};

// The list text of the pluginpaths entry that settingsFile() writes, "(application) path", which
// is also what the uninstall run gets as its argument.
const QString kMaya = QStringLiteral("(maya) /u/maya/2020");

// A settings.ini with installed versions, another plugins key and, optionally, Maya.
QByteArray settingsFile(bool withMaya)
{
    QByteArray ini = "[plugins]\n";
    // mid(8) cuts off "plugins/", which the group header already supplies: "plugins/versionMaya"
    // becomes "versionMaya=12".
    for (const char *key : kVersionKeys)
        ini += QByteArray(key).mid(8) + "=12\n";
    // Neither value may end up as 0: the first has to survive the switch as 5, the second to go
    // from 23 to 19.
    ini += "version3dsPlugins=5\nversionHostsetter=23\n";
    if (withMaya)
        ini += "\n[pluginpaths]\n1\\application=maya\n1\\path=/u/maya/2020\nsize=1\n";
    return ini;
}

struct SwitchRig
{
    // The declaration order matters: hostsetter needs the folder's path when it is constructed,
    // and prefs is destroyed before both.
    TestAppFolder folder;
    FakeHostsetter hostsetter{folder.path()};
    std::unique_ptr<Prefs> prefs;
    PeskSettings *s = nullptr;
    PreferencesPaths *paths = nullptr;

    bool open(bool use30, bool withMaya)
    {
        if (!folder.writeFile("settings.ini", settingsFile(withMaya)) || !hostsetter.install())
            return false;
        // Created here and not with the rig, so that settings.ini and the fake installer are in
        // place before the preferences exist.
        prefs = std::make_unique<Prefs>();
        s = prefs->settings();
        s->loggedIn = true;
        s->firstRunDone = true;
        s->use30plugins = use30;
        // Has to follow the assignment of use30plugins, so that the store starts with the values
        // of that generation, such as "mac15beta" for 3.0.
        s->applyGenerationValues();
        (*prefs)->openSettingsDialog();
        paths = page<PreferencesPaths>(findDialog());
        return paths != nullptr;
    }
    QPushButton *button() const { return control<QPushButton>(paths, "pushButtonBetaSwitch"); }
    std::unique_ptr<QSettings> ini() const { return iniFile(folder.filePath("settings.ini")); }
};

} // namespace

class TestGenerationSwitch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cancelChangesNothing();
    void switchAndRestart_data();
    void switchAndRestart();
    void buttonAfterLanguageChange_data();
    void buttonAfterLanguageChange();
};

// QSKIP in init() skips the test function about to run, so on Windows no test body is executed.
void TestGenerationSwitch::init()
{
    if (Platform::os() == Platform::Os::Windows)
        QSKIP("the fake installer is a shell script");
}

void TestGenerationSwitch::cleanup()
{
    closeTopLevelWindows();
}

void TestGenerationSwitch::cancelChangesNothing()
{
    SwitchRig rig;
    QVERIFY(rig.open(true, true));
    rig.prefs->boxes.answers << "Cancel";
    // Read after the dialog has opened, so the comparison below covers only what the click writes.
    const QByteArray before = rig.folder.readFile("settings.ini");

    rig.button()->click();

    QCOMPARE(rig.prefs->boxes.texts(), QStringList{"QuilmPesk and Tessolizer Plugins will be switched back to 2.0 version"});
    QCOMPARE(rig.prefs->boxes.boxes.first().informativeText, QStringLiteral("Please close all 3D applications before continuing."));
    QVERIFY(rig.s->use30plugins);
    QCOMPARE(rig.s->updateKeyMac, QStringLiteral("mac15beta"));
    QCOMPARE(rig.s->versionMaya, 12);
    QVERIFY(!rig.s->switchingBeta);
    QCOMPARE(rig.button()->text(), QStringLiteral("Go back to 2.0"));
    QVERIFY(rig.button()->isEnabled());
    QCOMPARE(rig.folder.readFile("settings.ini"), before);
    // A run would start in the background, so give it time to show up before checking that there
    // was none.
    QTest::qWait(100);
    QVERIFY(rig.hostsetter.calls().isEmpty());
}

void TestGenerationSwitch::switchAndRestart_data()
{
    QTest::addColumn<bool>("from30");
    QTest::addColumn<bool>("withMaya");
    QTest::newRow("to 3.0") << false << true;
    QTest::newRow("back to 2.0") << true << true;
    // Still an installation run and a restart.
    QTest::newRow("to 3.0, empty list") << false << false;
}

void TestGenerationSwitch::switchAndRestart()
{
    QFETCH(bool, from30);
    QFETCH(bool, withMaya);
    const bool to30 = !from30;

    SwitchRig rig;
    QVERIFY(rig.open(from30, withMaya));
    QCOMPARE(rig.button()->text(), from30 ? QStringLiteral("Go back to 2.0") : QStringLiteral("Switch to 3.0"));
    rig.prefs->boxes.answers << "OK";
    // The spies have to be connected before the click, or signals emitted during it would be
    // missed.
    QSignalSpy update(rig.prefs->get(), &VanePrefs::requestUpdateSignal);
    QSignalSpy restart(rig.prefs->get(), &VanePrefs::restartApplicationSignal);
    QSignalSpy ready(rig.prefs->copier(), &PluginCopier::copyReadySignal);

    rig.button()->click();

    QCOMPARE(rig.prefs->boxes.texts(),
             QStringList{to30 ? "QuilmPesk and Tessolizer Plugins will be switched to 3.0 version"
                              : "QuilmPesk and Tessolizer Plugins will be switched back to 2.0 version"});
    // The store follows the new generation at once.
    const QString suffix = to30 ? "15beta" : "1";
    QCOMPARE(rig.s->use30plugins, to30);
    // The two lines together check all three flags in both directions. Towards 3.0 the && needs
    // every flag set; back to 2.0 the && would pass with one flag left on, and the || catches
    // that.
    QCOMPARE(rig.s->useBeta3dsPlugin && rig.s->useBetaMayaPlugin && rig.s->useBetaCinema4dPlugin, to30);
    QCOMPARE(rig.s->useBeta3dsPlugin || rig.s->useBetaMayaPlugin || rig.s->useBetaCinema4dPlugin, to30);
    // Towards 3.0 this is "mac15beta", back to 2.0 it is "mac1".
    QCOMPARE(rig.s->updateKeyMac, "mac" + suffix);
    QCOMPARE(rig.s->updateKeyWin, "win" + suffix);
    QCOMPARE(rig.s->updateKeyLinux, "linux" + suffix);
    QCOMPARE(rig.s->updateKeyVersionInstaller, "versionInstallerUpdate" + suffix);
    QCOMPARE(rig.s->updateKeyInstallerUntil, "installerUpdateUntil" + suffix);
    QCOMPARE(rig.s->updateKeyVersionInstallerMac, "versionInstallerUpdateMac" + suffix);
    QCOMPARE(rig.s->updateKeyInstallerUntilMac, "installerUpdateUntilMac" + suffix);
    QCOMPARE(rig.s->quilmPeskVersion, to30 ? QStringLiteral("1.4.") : QStringLiteral("1.2."));
    QCOMPARE(rig.s->versionMaya, 0);
    QCOMPARE(rig.s->versionCinema4d14, 0);
    QCOMPARE(rig.s->versionHostsetter, 19);
    QVERIFY(rig.s->switchingBeta);
    QCOMPARE(rig.button()->text(), to30 ? QStringLiteral("Go back to 2.0") : QStringLiteral("Switch to 3.0"));

    // settings.ini, before the update check and the tool read it.
    QTRY_COMPARE(update.count(), 1);
    const auto ini = rig.ini();
    QCOMPARE(ini->value("Settings/use30plugins").toBool(), to30);
    for (const char *key : {"Settings/useBeta3dsPlugin", "Settings/useBetaMayaPlugin", "Settings/useBetaCinema4dPlugin"})
        QCOMPARE(ini->value(key).toBool(), to30);
    // The key is expected only on the way back. A missing key would also read as false, hence the
    // separate contains().
    QCOMPARE(ini->contains("Settings/isBeta"), !to30);
    if (!to30)
        QCOMPARE(ini->value("Settings/isBeta").toBool(), false);
    // Compared as text because toInt() would give 0 for a missing key as well.
    for (const char *key : kVersionKeys)
        QCOMPARE(ini->value(key).toString(), QStringLiteral("0"));
    QCOMPARE(ini->value("plugins/versionHostsetter").toInt(), 19);
    QCOMPARE(ini->value("plugins/version3dsPlugins").toInt(), 5);

    // Every host's plug-in was removed, then the new generation is installed in full.
    const QList<QStringList> uninstalls =
        withMaya ? QList<QStringList>{{"uninstallPlugin", kMaya}} : QList<QStringList>();
    // No "reinstall" yet: that run waits for the update to report that it is ready.
    QCOMPARE(rig.hostsetter.calls(), uninstalls);
    QVERIFY(rig.s->forceReinstall);
    QVERIFY(rig.button()->isEnabled());
    QCOMPARE(restart.count(), 0);
    // Plays the part of the finished update. Only now may the "reinstall" run start, and the
    // restart is requested after it has ended.
    emit (*rig.prefs)->updateReadySignal();
    QVERIFY(ready.wait(10000));
    QCOMPARE(rig.hostsetter.lastArguments(), QStringList{"reinstall"});
    QCOMPARE(restart.count(), 1);
    QCOMPARE(restart.first().at(0).toBool(), true);
}

void TestGenerationSwitch::buttonAfterLanguageChange_data()
{
    QTest::addColumn<bool>("use30");
    QTest::addColumn<QString>("expectGerman");
    QTest::newRow("2.0 active") << false << QString::fromUtf8("Zu 3.0 wechseln");
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the "c" of "ck" would become part of \xbc.
    QTest::newRow("3.0 active") << true << QString::fromUtf8("Zur\xc3\xbc" "ck zu 2.0");
}

void TestGenerationSwitch::buttonAfterLanguageChange()
{
    QFETCH(bool, use30);
    QFETCH(QString, expectGerman);
    SwitchRig rig;
    QVERIFY(rig.open(use30, false));

    QString shown;
    QString find;
    {
        // The client's own German file, as the running client loads it.
        GermanTranslation german;
        QVERIFY(german.loaded);
        // Widgets receive the language change as a posted event, and no event loop runs here to
        // deliver it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        shown = rig.button()->text();
        find = control<QPushButton>(rig.paths, "buttonAutoAdd")->text();
    }
    // The translation is gone with the block above, so the widgets must be told once more before
    // the English label is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);

    QCOMPARE(shown, expectGerman);
    QCOMPARE(find, QStringLiteral("Anwendungen suchen"));
    QCOMPARE(rig.button()->text(), use30 ? QStringLiteral("Go back to 2.0") : QStringLiteral("Switch to 3.0"));
}

QTEST_MAIN(TestGenerationSwitch)
#include "tst_generationswitch.moc"
