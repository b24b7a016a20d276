/*
 * Checks how the preferences dialog runs the external installer when plug-ins are removed,
 * re-installed or added. RunsRig fills settings.ini with host entries, opens the dialog and gives
 * access to its list and buttons, while the fake installer records its calls and can be told to
 * fail or to wait. A typical test scripts the runs and the message box answers, clicks a button,
 * and compares the recorded calls, the visible list and the stored array. The rule behind most of
 * them is that only one installer process runs at a time: work asked for during a run is held
 * until that run has ended.
 */
#include "base/platform.h"
#include "fakehostsetter.h"
#include "pesksettings.h"
#include "plugincopier.h"
#include "preferencespaths.h"
#include "prefstestsupport.h"
#include "testappfolder.h"
#include "testwindows.h"
#include "updatingpluginsprogress.h"

#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace prefstest;

namespace {

// The path contains a space and parentheses on purpose: the entry has to reach the tool as a
// single argument, and it may only be split at its first ") ".
const QString kMaya = QStringLiteral("(maya) /u/maya (2020)/prefs");
const QString kC4d = QStringLiteral("(c4d) /u/MAXON/R20");
// A renderer entry. Unlike the two host entries above, removing it starts no tool run.
const QString kVray = QStringLiteral("(vray) vray");

// Writes entries in the array format of QSettings, numbered from 1 and closed by a size. For
// "(c4d) /u/MAXON/R20" cut is 4, so mid(1, 3) gives "c4d" and mid(6) gives "/u/MAXON/R20". An
// empty list gives just the group and size=0.
QByteArray arrayOf(const QStringList &entries)
{
    QByteArray ini = "[pluginpaths]\n";
    int i = 1;
    for (const QString &e : entries) {
        const int cut = e.indexOf(") ");
        ini += QByteArray::number(i) + "\\application=" + e.mid(1, cut - 1).toUtf8() + "\n";
        ini += QByteArray::number(i) + "\\path=" + e.mid(cut + 2).toUtf8() + "\n";
        ++i;
    }
    return ini + "size=" + QByteArray::number(entries.size()) + "\n";
}

// The preferences as the loader has them, a host list in settings.ini and the fake tool.
struct RunsRig
{
    // Members are initialised in this order: hostsetter needs folder, and s is taken from prefs,
    // so neither pair may be swapped.
    TestAppFolder folder;
    FakeHostsetter hostsetter{folder.path()};
    Prefs prefs;
    PeskSettings *s = prefs.settings();
    PreferencesDialog *dialog = nullptr;
    PreferencesPaths *paths = nullptr;
    QListWidget *list = nullptr;

    // Returns false as soon as one step fails, so a test can wrap it in QVERIFY. The store is
    // filled before the dialog opens, and the dialog must show as many entries as were written.
    bool open(const QStringList &entries)
    {
        if (!folder.writeFile("settings.ini", arrayOf(entries)) || !hostsetter.install())
            return false;
        s->loggedIn = true;
        s->firstRunDone = true;
        s->username = QStringLiteral("anna");
        s->localProjectsFolder = folder.filePath("Projects");
        prefs->openSettingsDialog();
        dialog = findDialog();
        paths = dialog ? page<PreferencesPaths>(dialog) : nullptr;
        list = paths ? control<QListWidget>(paths, "listWidget") : nullptr;
        // Only the number is compared, because the list has an order of its own: Maya and C4D
        // written in that order are shown with C4D first.
        return list && list->count() == entries.size();
    }
    // Each entry must be in the list, since value(0) of an empty result is a null pointer. Earlier
    // selections stay, so a test that selects a second time has to clear them first.
    void select(const QStringList &entries) const
    {
        for (const QString &e : entries)
            list->findItems(e, Qt::MatchExactly).value(0)->setSelected(true);
    }
    QStringList listed() const
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }
    // Reads the array back from the file and rebuilds the texts in the form the list shows, so
    // that listed() and stored() can be compared with the same constants.
    QStringList stored() const
    {
        const auto ini = iniFile(folder.filePath("settings.ini"));
        QStringList entries;
        const int n = ini->beginReadArray("pluginpaths");
        for (int i = 0; i < n; ++i) {
            ini->setArrayIndex(i);
            entries << "(" + ini->value("application").toString() + ") " + ini->value("path").toString();
        }
        ini->endArray();
        return entries;
    }
    QPushButton *button(const char *name) const { return control<QPushButton>(paths, name); }
    bool buttonsEnabled() const
    {
        return button("buttonRemove")->isEnabled() && button("buttonReinstall")->isEnabled();
    }
};

QStringList uninstallOf(const QString &entry)
{
    return {QStringLiteral("uninstallPlugin"), entry};
}

// A non-zero exit code brings up the failure box, which the tests answer with "Support Ticket",
// "Retry" or "Ignore".
HostsetterRun failing()
{
    HostsetterRun run;
    run.exitCode = 2;
    return run;
}

} // namespace

class TestInstallationRuns : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void removeTwoHostEntries_data();
    void removeTwoHostEntries();
    void removeRendererEntriesOnly();
    void removeWithNothingSelected();
    void retryGivesOneReport();
    void ignoreStopsTheSequence();
    void reinstallUninstallsEachEntryThenReinstalls();
    void reinstallWithRendererEntriesOnly();
    void reinstallCancelled();
    void saveDuringARemovalWaits();
    void reinstallDuringAnInstallerRunWaits_data();
    void reinstallDuringAnInstallerRunWaits();
    void removalAndInstallerRunNeverOverlap_data();
    void removalAndInstallerRunNeverOverlap();
    void pluginAddSlot_data();
    void pluginAddSlot();
    void copyReadyAfterCancelReachesNothing();
};

void TestInstallationRuns::init()
{
    if (Platform::os() == Platform::Os::Windows)
        QSKIP("the fake installer is a shell script");
}

// Runs after each test function and data row, also after a failed one, so that findDialog() and
// findWindow() do not meet windows of an earlier test.
void TestInstallationRuns::cleanup()
{
    closeTopLevelWindows();
}

void TestInstallationRuns::removeTwoHostEntries_data()
{
    QTest::addColumn<bool>("firstFails");
    QTest::newRow("both succeed") << false;
    // The report of a failure goes on like a success.
    QTest::newRow("the first fails, Support Ticket") << true;
}

void TestInstallationRuns::removeTwoHostEntries()
{
    QFETCH(bool, firstFails);
    RunsRig rig;
    if (firstFails)
        rig.hostsetter.setRun(1, failing());
    QVERIFY(rig.open({kMaya, kC4d, kVray}));
    // Queued for both rows but used only if the first run fails; the number of boxes at the end
    // tells the two cases apart.
    rig.prefs.boxes.answers << "Support Ticket";
    rig.select({kMaya, kC4d});

    rig.button("buttonRemove")->click();
    // The click only starts the first run and returns. Both buttons stay off until the whole
    // sequence is done, so that no second removal can be started meanwhile.
    QVERIFY(!rig.buttonsEnabled());

    QVERIFY(rig.hostsetter.waitForEnds(2));
    // The tool's end is recorded before the dialog has necessarily dealt with it, so the list is
    // polled and not read once.
    QTRY_COMPARE(rig.listed(), QStringList{kVray});
    // One tool at a time, in list order, each with the whole entry.
    QCOMPARE(rig.hostsetter.calls(), (QList<QStringList>{uninstallOf(kC4d), uninstallOf(kMaya)}));
    // Runs are counted from 1: the second one may start only after the first has ended.
    QVERIFY(rig.hostsetter.startedAfterEnd(2, 1));
    QCOMPARE(rig.stored(), QStringList{kVray});
    QVERIFY(rig.buttonsEnabled());
    QCOMPARE(rig.prefs.boxes.boxes.size(), firstFails ? 1 : 0);
}

// Renderer entries are removed without the tool, so everything is finished when click() returns
// and the checks below need no waiting. Maya stays unselected to show that only selected entries
// go.
void TestInstallationRuns::removeRendererEntriesOnly()
{
    RunsRig rig;
    const QStringList renderers{"(arnold) Arnold", "(indigo) /Applications", "(keyshot) keyshot",
                                "(maxwell) maxwell", "(mentalray) mentalray", "(octane) octane",
                                "(redshift) redshift", "(renderman) Renderman", kVray};
    QVERIFY(rig.open(QStringList(renderers) << kMaya));
    PeskSettings *s = rig.s;
    // Every value starts out non-empty or non-zero, so that a reset can be told from a value that
    // was never set.
    s->maxwellPath = s->indigoPath = s->vrayPath = s->mentalrayPath = s->keyshotPath = s->octanePath = "set";
    s->arnoldPath = s->rendermanPath = "set";
    s->versionMaxwell = s->versionVray = s->versionMentalray = s->versionKeyshot = s->versionOctane = 7;
    s->versionArnold = s->versionRenderman = s->versionRedshift = 7;
    rig.select(renderers);

    rig.button("buttonRemove")->click();

    QCOMPARE(rig.listed(), QStringList{kMaya});
    QCOMPARE(rig.stored(), QStringList{kMaya});
    QVERIFY(rig.buttonsEnabled());
    for (const QString *path : {&s->maxwellPath, &s->indigoPath, &s->vrayPath, &s->mentalrayPath, &s->keyshotPath,
                                &s->octanePath})
        QCOMPARE(*path, QString());
    for (int version : {s->versionMaxwell, s->versionVray, s->versionMentalray, s->versionKeyshot, s->versionOctane})
        QCOMPARE(version, 0);
    // Arnold, RenderMan and Redshift keep their values.
    QCOMPARE(s->arnoldPath, QStringLiteral("set"));
    QCOMPARE(s->rendermanPath, QStringLiteral("set"));
    // Three untouched versions of 7 add up to 21; one of them reset to 0 would give 14.
    QCOMPARE(s->versionArnold + s->versionRenderman + s->versionRedshift, 21);
    // Saved through the store's save.
    const auto ini = iniFile(rig.folder.filePath("settings.ini"));
    // An absent key would read as empty too, so it is the arnoldPath check below that shows the
    // store was really written.
    QCOMPARE(ini->value("PathOptions/vrayPath").toString(), QString());
    QCOMPARE(ini->value("PathOptions/arnoldPath").toString(), QStringLiteral("set"));
    QTest::qWait(100);
    QVERIFY(rig.hostsetter.calls().isEmpty());
}

void TestInstallationRuns::removeWithNothingSelected()
{
    RunsRig rig;
    QVERIFY(rig.open({kMaya, kVray}));
    // With the file gone, whatever is read from it afterwards must have been written by the click.
    QVERIFY(QFile::remove(rig.folder.filePath("settings.ini")));

    rig.button("buttonRemove")->click();

    QCOMPARE(rig.listed(), (QStringList{kMaya, kVray}));
    QCOMPARE(rig.stored(), (QStringList{kMaya, kVray}));
    // The user name shows that the whole store was saved and not just the host array.
    QCOMPARE(iniFile(rig.folder.filePath("settings.ini"))->value("UserData/username").toString(), QStringLiteral("anna"));
    QTest::qWait(100);
    QVERIFY(rig.hostsetter.calls().isEmpty());
}

void TestInstallationRuns::retryGivesOneReport()
{
    RunsRig rig;
    // Only run 1 fails. The retry is run 2 and succeeds, which gives the sequence C4D, C4D, Maya.
    rig.hostsetter.setRun(1, failing());
    QVERIFY(rig.open({kMaya, kC4d}));
    rig.prefs.boxes.answers << "Retry";
    rig.select({kMaya, kC4d});

    rig.button("buttonRemove")->click();

    QVERIFY(rig.hostsetter.waitForEnds(3));
    QTRY_VERIFY(rig.listed().isEmpty());
    // The retried run ends before the next entry's run starts.
    QCOMPARE(rig.hostsetter.calls(),
             (QList<QStringList>{uninstallOf(kC4d), uninstallOf(kC4d), uninstallOf(kMaya)}));
    QVERIFY(rig.hostsetter.startedAfterEnd(2, 1));
    QVERIFY(rig.hostsetter.startedAfterEnd(3, 2));
    // If the retried entry reported its end twice, the sequence would move on twice and a further
    // run could appear in this time.
    QTest::qWait(200);
    QCOMPARE(rig.hostsetter.calls().size(), 3);
    QVERIFY(rig.stored().isEmpty());
    QVERIFY(rig.buttonsEnabled());
}

void TestInstallationRuns::ignoreStopsTheSequence()
{
    RunsRig rig;
    rig.hostsetter.setRun(1, failing());
    QVERIFY(rig.open({kMaya, kC4d, kVray}));
    // Set by hand so that its reset at the end of the stopped sequence can be seen.
    rig.s->hostPathsChanged = true;
    rig.prefs.boxes.answers << "Ignore";
    rig.select({kMaya, kC4d});

    rig.button("buttonRemove")->click();

    QVERIFY(rig.hostsetter.waitForEnds(1));
    // The buttons coming back mark the end of the sequence; the wait after it would reveal a run
    // for Maya that should no longer start.
    QTRY_VERIFY(rig.buttonsEnabled());
    QTest::qWait(200);
    QCOMPARE(rig.hostsetter.calls().size(), 1);
    // Nothing has been removed, neither the entry whose run failed nor the one that was still to
    // come.
    QCOMPARE(rig.listed(), (QStringList{kC4d, kMaya, kVray}));
    QVERIFY(!rig.s->hostPathsChanged);

    // A later removal inherits nothing of the stopped one.
    rig.list->clearSelection();
    rig.select({kMaya});
    rig.button("buttonRemove")->click();
    QVERIFY(rig.hostsetter.waitForEnds(2));
    QTRY_COMPARE(rig.listed(), (QStringList{kC4d, kVray}));
    QCOMPARE(rig.hostsetter.calls().last(), uninstallOf(kMaya));
    QTest::qWait(200);
    // An entry left over from the stopped sequence would show up here as a third call.
    QCOMPARE(rig.hostsetter.calls().size(), 2);
}

// Follows a full re-installation: confirm, uninstall each host entry in turn, request an update,
// and once that is ready run the tool with "reinstall". The renderer entry gets no uninstall run.
void TestInstallationRuns::reinstallUninstallsEachEntryThenReinstalls()
{
    RunsRig rig;
    QVERIFY(rig.open({kMaya, kC4d, kVray}));
    rig.prefs.boxes.answers << "OK";
    QSignalSpy update(rig.prefs.get(), &VanePrefs::requestUpdateSignal);
    QSignalSpy ready(rig.prefs.copier(), &PluginCopier::copyReadySignal);
    auto *betaSwitch = rig.button("pushButtonBetaSwitch");

    rig.button("buttonReinstall")->click();

    QCOMPARE(rig.prefs.boxes.boxes.size(), 1);
    QCOMPARE(rig.prefs.boxes.boxes.first().text, QStringLiteral("Re-Install all Tessolizer plugins"));
    QCOMPARE(rig.prefs.boxes.boxes.first().informativeText,
             QStringLiteral("Please close all 3D applications before continuing."));
    // The generation switch is locked while the uninstall runs are going on and is free again by
    // the time the update has been requested.
    QVERIFY(!betaSwitch->isEnabled());
    QTRY_COMPARE(update.count(), 1);
    QCOMPARE(rig.hostsetter.calls(), (QList<QStringList>{uninstallOf(kC4d), uninstallOf(kMaya)}));
    QVERIFY(rig.hostsetter.startedAfterEnd(2, 1));
    QVERIFY(rig.s->forceReinstall);
    QVERIFY(rig.s->updateRunning);
    QVERIFY(rig.s->syncActive);
    QVERIFY(betaSwitch->isEnabled());
    auto *progress = findWindow<UpdatingPluginsProgress>("UpdatingPluginsProgress");
    QVERIFY(progress);
    // Becomes null when the window is deleted, which is how the test sees that the progress window
    // cleans itself up.
    QPointer<UpdatingPluginsProgress> guard(progress);

    // The archives are in place: the tool re-installs everything.
    emit rig.prefs->updateReadySignal();
    // With a maximum of 0, and the minimum at 0 too, QProgressBar shows a busy indicator, as the
    // length of this step is not known.
    QCOMPARE(progress->findChild<QProgressBar *>()->maximum(), 0);
    QVERIFY(ready.wait(10000));
    QCOMPARE(rig.hostsetter.lastArguments(), QStringList{"reinstall"});
    QVERIFY(!rig.s->forceReinstall);
    // The window is hidden by the time the run is reported as finished, but deleted only later, so
    // the pointer check below has to poll.
    QVERIFY(!progress->isVisible());
    QTRY_VERIFY(guard.isNull());
}

void TestInstallationRuns::reinstallWithRendererEntriesOnly()
{
    RunsRig rig;
    QVERIFY(rig.open({kVray, "(arnold) Arnold"}));
    rig.prefs.boxes.answers << "OK";
    QSignalSpy update(rig.prefs.get(), &VanePrefs::requestUpdateSignal);

    rig.button("buttonReinstall")->click();

    // With no host entry there is nothing to wait for: the update is requested before click()
    // returns.
    QCOMPARE(update.count(), 1);
    QVERIFY(rig.s->forceReinstall);
    QVERIFY(findWindow<UpdatingPluginsProgress>("UpdatingPluginsProgress"));
    QTest::qWait(100);
    QVERIFY(rig.hostsetter.calls().isEmpty());
}

// A cancelled confirmation must leave no trace: no update request, no forced re-installation, no
// progress window, no tool run, and the generation switch still enabled.
void TestInstallationRuns::reinstallCancelled()
{
    RunsRig rig;
    QVERIFY(rig.open({kMaya, kVray}));
    rig.prefs.boxes.answers << "Cancel";
    QSignalSpy update(rig.prefs.get(), &VanePrefs::requestUpdateSignal);

    rig.button("buttonReinstall")->click();

    QCOMPARE(rig.prefs.boxes.boxes.size(), 1);
    QVERIFY(rig.button("pushButtonBetaSwitch")->isEnabled());
    QCOMPARE(update.count(), 0);
    QVERIFY(!rig.s->forceReinstall);
    QVERIFY(!findWindow<UpdatingPluginsProgress>("UpdatingPluginsProgress"));
    QTest::qWait(100);
    QVERIFY(rig.hostsetter.calls().isEmpty());
}

void TestInstallationRuns::saveDuringARemovalWaits()
{
    RunsRig rig;
    HostsetterRun waiting;
    // Keeps run 1 alive until release() is called, so that Save is certain to come in the middle
    // of the removal.
    waiting.waitForRelease = true;
    rig.hostsetter.setRun(1, waiting);
    QVERIFY(rig.open({kMaya, kC4d, kVray}));
    rig.prefs.boxes.answers << "OK";
    QSignalSpy update(rig.prefs.get(), &VanePrefs::requestUpdateSignal);
    rig.select({kC4d});
    rig.button("buttonRemove")->click();
    // Wait until the tool has really started; otherwise Save might be clicked before there is a
    // run to wait for.
    QTRY_COMPARE(rig.hostsetter.calls().size(), 1);

    // Save with a changed list asks for a re-installation; it waits for the removal.
    rig.s->hostPathsChanged = true;
    control<QPushButton>(rig.dialog, "pushButtonSave")->click();
    QTest::qWait(200);
    QCOMPARE(rig.hostsetter.calls().size(), 1);
    // Even the confirmation box is held back until the removal has ended.
    QVERIFY(rig.prefs.boxes.boxes.isEmpty());

    QVERIFY(rig.hostsetter.release());
    QTRY_COMPARE(update.count(), 1);
    // The removal ended (c4d gone), then the re-installation uninstalled what is left.
    QCOMPARE(rig.hostsetter.calls(), (QList<QStringList>{uninstallOf(kC4d), uninstallOf(kMaya)}));
    QVERIFY(rig.hostsetter.startedAfterEnd(2, 1));
    QCOMPARE(rig.listed(), (QStringList{kMaya, kVray}));
    QCOMPARE(rig.prefs.boxes.texts(), QStringList{"Re-Install all Tessolizer plugins"});
}

void TestInstallationRuns::reinstallDuringAnInstallerRunWaits_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::newRow("Re-Install") << "buttonReinstall";
    QTest::newRow("generation switch") << "pushButtonBetaSwitch";
}

// Starts an installer run as a login does, then asks for a re-installation or a generation switch
// while it is still going. The first run is held open until release(), so the test can show that
// the confirmed work neither starts nor changes the generation before that.
void TestInstallationRuns::reinstallDuringAnInstallerRunWaits()
{
    QFETCH(QString, buttonName);
    const bool generationSwitch = buttonName == QLatin1String("pushButtonBetaSwitch");
    RunsRig rig;
    HostsetterRun waiting;
    waiting.waitForRelease = true;
    rig.hostsetter.setRun(1, waiting);
    QVERIFY(rig.open({kMaya, kVray}));
    const bool generationBefore = rig.s->use30plugins;
    rig.prefs.boxes.answers << "OK";
    QSignalSpy update(rig.prefs.get(), &VanePrefs::requestUpdateSignal);
    QSignalSpy ready(rig.prefs.copier(), &PluginCopier::copyReadySignal);
    QSignalSpy restart(rig.prefs.copier(), &PluginCopier::restartAppSignal);

    // The installation a login starts is running.
    rig.prefs.copier()->loginSuccessSlot(0);
    // The login's run has no arguments, so it is recorded as an empty list, as the comparison
    // after the release shows.
    QTRY_COMPARE(rig.hostsetter.calls().size(), 1);
    rig.button(qPrintable(buttonName))->click();
    // The question is asked at once, unlike after Save during a removal; only the confirmed work
    // is put off.
    QCOMPARE(rig.prefs.boxes.boxes.size(), 1);
    QTest::qWait(200);
    QCOMPARE(rig.hostsetter.calls().size(), 1);
    QVERIFY(!findWindow<UpdatingPluginsProgress>("UpdatingPluginsProgress"));
    QCOMPARE(rig.s->use30plugins, generationBefore);

    // Its end lets the re-installation go: uninstall, update, then the tool with "reinstall".
    QVERIFY(rig.hostsetter.release());
    QTRY_COMPARE(update.count(), 1);
    QCOMPARE(rig.hostsetter.calls(), (QList<QStringList>{QStringList(), uninstallOf(kMaya)}));
    QVERIFY(rig.hostsetter.startedAfterEnd(2, 1));
    // Flips the expected value for the switch only: with a former value of false, the switch
    // expects true and Re-Install false.
    QCOMPARE(rig.s->use30plugins, generationSwitch != generationBefore);
    auto *progress = findWindow<UpdatingPluginsProgress>("UpdatingPluginsProgress");
    QVERIFY(progress);
    QPointer<UpdatingPluginsProgress> guard(progress);
    QCOMPARE(ready.count(), 1); // the login's run
    QCOMPARE(restart.count(), 0);

    emit rig.prefs->updateReadySignal();
    QVERIFY(rig.hostsetter.waitForEnds(3));
    QTRY_COMPARE(ready.count(), 2);
    QCOMPARE(rig.hostsetter.lastArguments(), QStringList{"reinstall"});
    // The login's run, the uninstall and the "reinstall" run are numbers 1 to 3, and each has to
    // end before the next one starts.
    QVERIFY(rig.hostsetter.startedAfterEnd(3, 2));
    QTRY_VERIFY(guard.isNull());
    // Only a generation switch needs the application to restart; a plain re-installation must not
    // ask for it.
    QCOMPARE(restart.count(), generationSwitch ? 1 : 0);
    QCOMPARE(rig.hostsetter.calls().size(), 3);
}

void TestInstallationRuns::removalAndInstallerRunNeverOverlap_data()
{
    QTest::addColumn<bool>("removalFirst");
    QTest::newRow("installer run asked for during a removal") << true;
    QTest::newRow("removal asked for during an installer run") << false;
}

// Asks for a removal and an installer run in either order, the second while the first is held
// open. The second must wait, and must still be carried out after the release without being asked
// for again.
void TestInstallationRuns::removalAndInstallerRunNeverOverlap()
{
    QFETCH(bool, removalFirst);
    RunsRig rig;
    HostsetterRun waiting;
    waiting.waitForRelease = true;
    rig.hostsetter.setRun(1, waiting);
    QVERIFY(rig.open({kMaya, kC4d, kVray}));
    QSignalSpy ready(rig.prefs.copier(), &PluginCopier::copyReadySignal);
    const auto login = [&] { rig.prefs.copier()->loginSuccessSlot(0); };
    const auto remove = [&] {
        rig.select({kC4d});
        rig.button("buttonRemove")->click();
    };
    if (removalFirst) {
        remove();
        // The first run has to be recorded before the second request is made, or the test would
        // not cover an overlap at all.
        QTRY_COMPARE(rig.hostsetter.calls().size(), 1);
        login();
    } else {
        login();
        QTRY_COMPARE(rig.hostsetter.calls().size(), 1);
        remove();
    }
    QTest::qWait(200);
    QCOMPARE(rig.hostsetter.calls().size(), 1);

    QVERIFY(rig.hostsetter.release());
    QVERIFY(rig.hostsetter.waitForEnds(2));
    // An installer run is recorded as an empty argument list, so the position of the empty list
    // shows which of the two went first.
    QCOMPARE(rig.hostsetter.calls(), removalFirst ? (QList<QStringList>{uninstallOf(kC4d), QStringList()})
                                                  : (QList<QStringList>{QStringList(), uninstallOf(kC4d)}));
    QVERIFY(rig.hostsetter.startedAfterEnd(2, 1));
    QTRY_COMPARE(rig.listed(), (QStringList{kMaya, kVray}));
    QTRY_COMPARE(ready.count(), 1);
    QVERIFY(rig.buttonsEnabled());
}

void TestInstallationRuns::pluginAddSlot_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("expectListed");
    // Arnold has a display name, so it gets an entry, which the list sorts before Maya. The type
    // travels as an int and is cast back to AppType in the test.
    QTest::newRow("Arnold") << int(AppArnold) << QStringList{"(arnold) Arnold", kMaya};
    // No display name: nothing is added, the run starts all the same.
    QTest::newRow("Maya") << int(AppMaya) << QStringList{kMaya};
    QTest::newRow("a sequence type") << int(AppIndigoSequence) << QStringList{kMaya};
}

void TestInstallationRuns::pluginAddSlot()
{
    QFETCH(int, type);
    QFETCH(QStringList, expectListed);
    RunsRig rig;
    QVERIFY(rig.open({kMaya}));
    // Set beforehand to show that the slot clears it: adding one plug-in is not a full
    // re-installation.
    rig.s->forceReinstall = true;
    QSignalSpy update(rig.prefs.get(), &VanePrefs::requestUpdateSignal);

    // As the import wizard asks for it.
    rig.prefs->installPluginSlot(AppType(type));

    // The entry is listed and saved before the slot returns, so neither check needs to wait.
    QCOMPARE(rig.listed(), expectListed);
    QCOMPARE(rig.stored(), expectListed);
    // For Arnold the display name also becomes the stored path; the other types leave arnoldPath
    // empty.
    QCOMPARE(rig.s->arnoldPath, type == AppArnold ? QStringLiteral("Arnold") : QString());
    QCOMPARE(update.count(), 1);
    QVERIFY(!rig.s->forceReinstall);
    QVERIFY(findWindow<UpdatingPluginsProgress>("UpdatingPluginsProgress"));
}

// Cancels an installation and then sends the signals that would have completed it. Neither may be
// acted on after the progress window is gone.
void TestInstallationRuns::copyReadyAfterCancelReachesNothing()
{
    RunsRig rig;
    QVERIFY(rig.open({kVray}));
    // Serves as the marker: if one of the late signals were still handled as the end of an
    // installation, this flag would not stay set.
    rig.s->reinstallPending = true;
    rig.paths->installPlugins(false);
    auto *progress = findWindow<UpdatingPluginsProgress>("UpdatingPluginsProgress");
    QVERIFY(progress);
    QPointer<UpdatingPluginsProgress> guard(progress);
    control<QPushButton>(progress, "pushButtonCancel")->click();
    // Deferred deletes are normally carried out by the event loop, which does not run here, so the
    // window's deletion is forced before the signals are sent.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
    QVERIFY(rig.s->pluginUpdateCancelled);

    emit rig.prefs.copier()->copyReadySignal(0);
    emit rig.dialog->updateReadySignal();

    QVERIFY(rig.s->reinstallPending);
    // The next installation clears the cancel.
    rig.paths->installPlugins(false);
    QVERIFY(!rig.s->pluginUpdateCancelled);
}

// The class is declared in a .cpp file with Q_OBJECT, so the moc output has to be included below
// for its slots to be found.
QTEST_MAIN(TestInstallationRuns)
#include "tst_installationruns.moc"
