/*
 * Drives a PluginCopier through complete runs and checks what it asked of the installer, which
 * signals it sent and what it left in the settings. Most run tests set flags on a shared
 * PeskSettings object, start a run through one of the copier's slots and wait for copyReadySignal
 * before reading the recorded calls of a fake tool in a temporary application folder. Boxes and
 * folder choosers are answered by scripted helpers, which have to exist before the slot that opens
 * them is called. The later tests need no tool: they call createDirsAndIconSlot and look at the
 * folders, the link and the settings file it leaves.
 */
#include "base/platform.h"
#include "boxanswerer.h"
#include "fakehostsetter.h"
#include "pesksettings.h"
#include "plugincopier.h"
#include "scriptedchooser.h"
#include "temporaryhome.h"
#include "testappfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

namespace {

// The state a first-run Save leaves before the installation ends.
void markInstallPending(PeskSettings &settings, bool saveAfterInstall, bool switchingBeta)
{
    // An open first run and reinstallPending each lead to the "reinstall" argument.
    // hostPathsChanged and reinstallPending are the two flags that a successful run clears and a
    // failed one keeps.
    settings.firstRunDone = false;
    settings.hostPathsChanged = true;
    settings.reinstallPending = true;
    // Stands for a Save that waits for the installation. When it is set, a successful run also
    // sends closeAfterSaveSignal so that the Save can be done again.
    settings.preferencesSaved = saveAfterInstall;
    settings.switchingBeta = switchingBeta;
}

// Expected after a run that installs. The comparison is exact, so the blank line at the end
// counts; the support ticket link carries this same text.
const char *const kNormalMessage = "One of your plugin paths could not be written to.\n"
                                   "Make sure all 3d applications are closed.\n\n"
                                   "If necessary try to install again with admininistrator privileges.\n"
                                   "Please confirm to install with administrator privileges in the following dialog.\n\n";
// Expected after a run with onlyWriteConfig, such as the one logoutSlot starts. Unlike the
// installation text it ends without a line break.
const char *const kConfigMessage = "If you did not log in with a different account since last time using QuilmPesk "
                                   "you can ignore this message!"
                                   "One of your plugin paths could not be written to.\n"
                                   "Make sure all 3d applications are closed.\n\n"
                                   "If necessary try to install again with admininistrator privileges.\n"
                                   "Please confirm to install with administrator privileges in the following dialog.";

// The order matters, because the whole list is compared with the buttons of the box. The tests
// also pick an answer by its label, so a renamed button changes both.
const QStringList kErrorButtons{"Retry", "Retry with admin privileges", "Support Ticket", "Ignore"};

// A run of the copier in an application folder with the fake tool.
struct CopierRig
{
    // The order of the members is needed: the fake tool takes the folder's path, the copier keeps
    // working on the settings, and the spies attach to the copier. Members are built from top to
    // bottom and destroyed in reverse, so nothing outlives what it was built on.
    TestAppFolder folder;
    FakeHostsetter hostsetter{folder.path()};
    PeskSettings settings;
    PluginCopier copier{&settings};
    // The spies listen from construction on, so a signal sent before a slot returns is counted as
    // well.
    QSignalSpy ready{&copier, &PluginCopier::copyReadySignal};
    QSignalSpy restart{&copier, &PluginCopier::restartAppSignal};
    QSignalSpy saveAgain{&copier, &PluginCopier::closeAfterSaveSignal};

    // The count is the total since the rig was built, not the number still to come: after one
    // finished run, waitForReady(2) waits for one more. It returns false once ten seconds pass
    // without a new signal.
    bool waitForReady(int count = 1)
    {
        // The count is tested before waiting because QSignalSpy::wait only notices signals sent
        // after it is called. A run that had already ended would otherwise use up the whole
        // timeout.
        while (ready.count() < count) {
            if (!ready.wait(10000))
                return false;
        }
        return true;
    }
};

} // namespace

// Qt Test finds the tests through the private slots and feeds each one the rows of the slot with
// the same name and "_data" added, so the two names have to be changed together.
class TestPluginCopier : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void runArguments_data();
    void runArguments();
    void endOfRun_data();
    void endOfRun();
    void crashReportedAsSuccessIsAFailure();
    void requestDuringARunWaitsForIt();
    void loginAndLogout_data();
    void loginAndLogout();

    void errorBoxTexts_data();
    void errorBoxTexts();
    void retryAfterConfigurationRunInstalls();
    void supportTicketLink();
    void ignoreClearsAndSavesAgain_data();
    void ignoreClearsAndSavesAgain();

    void userFoldersAndLink();
    void linkLeftAloneOrRemoved_data();
    void linkLeftAloneOrRemoved();
    void projectsFolderChooser_data();
    void projectsFolderChooser();
    void noFolderOutsideTheProjectsFolder_data();
    void noFolderOutsideTheProjectsFolder();
};

void TestPluginCopier::init()
{
    // Qt Test calls init before each test function and each data row, so this one check skips all
    // of them on Windows.
    if (Platform::os() == Platform::Os::Windows)
        QSKIP("the fake installer is a shell script");
}

void TestPluginCopier::runArguments_data()
{
    QTest::addColumn<bool>("onlyWriteConfig");
    QTest::addColumn<bool>("forceReinstall");
    QTest::addColumn<bool>("reinstallPending");
    QTest::addColumn<bool>("firstRunDone");
    QTest::addColumn<QStringList>("expectedArguments");
    QTest::addColumn<bool>("expectForceAfter");

    const QStringList none;
    const QStringList reinstall{QStringLiteral("reinstall")};
    // With the first run done and no flag set, the tool is started without arguments. Each of the
    // next three rows changes one value, and each change alone is enough for "reinstall".
    QTest::newRow("check after the first run") << false << false << false << true << none << false;
    QTest::newRow("first run") << false << false << false << false << reinstall << false;
    // A forced re-install is used up by the run that does it.
    QTest::newRow("forced") << false << true << false << true << reinstall << false;
    QTest::newRow("reinstall pending") << false << false << true << true << reinstall << false;
    // All three reasons to reinstall are present here, yet onlyWriteConfig is the sole argument.
    // The force flag stays set, because this run did not do the reinstall it asks for.
    QTest::newRow("configuration only wins") << true << true << true << false
                                             << QStringList{QStringLiteral("onlyWriteConfig")} << true;
}

void TestPluginCopier::runArguments()
{
    QFETCH(bool, onlyWriteConfig);
    QFETCH(bool, forceReinstall);
    QFETCH(bool, reinstallPending);
    QFETCH(bool, firstRunDone);
    QFETCH(QStringList, expectedArguments);
    QFETCH(bool, expectForceAfter);

    CopierRig rig;
    QVERIFY(rig.hostsetter.install());
    rig.settings.forceReinstall = forceReinstall;
    rig.settings.reinstallPending = reinstallPending;
    rig.settings.firstRunDone = firstRunDone;

    rig.copier.updateReadySlot(onlyWriteConfig);
    // The mark and the force flag are checked before the event loop runs again, so both must be
    // settled inside updateReadySlot and not when the tool ends.
    QVERIFY(rig.settings.pluginInstallRunning);
    QCOMPARE(rig.settings.forceReinstall, expectForceAfter);

    QVERIFY(rig.waitForReady());
    QCOMPARE(rig.ready.first().at(0).toInt(), 0);
    // Comparing the whole list of calls also proves that the tool was started exactly once.
    QCOMPARE(rig.hostsetter.calls(), QList<QStringList>{expectedArguments});
    QVERIFY(!rig.settings.pluginInstallRunning);
}

void TestPluginCopier::endOfRun_data()
{
    QTest::addColumn<QString>("end"); // "0", "2", "crash" or "missing"
    QTest::addColumn<bool>("saveAfterInstall");
    QTest::addColumn<bool>("switchingBeta");
    // 0 is success, a positive number is the tool's exit code or the signal that killed it, and -1
    // means that it never started.
    QTest::addColumn<int>("expectCode");
    QTest::addColumn<QStringList>("expectSignals");
    QTest::addColumn<bool>("expectBox");
    QTest::addColumn<bool>("expectFlagsCleared");
    QTest::addColumn<bool>("expectFirstRunDone");

    const QStringList ready{"copyReady"};
    // Two values of each flag and four ways to end give sixteen rows.
    for (bool save : {false, true}) {
        for (bool switching : {false, true}) {
            const QString tag = QStringLiteral("%1, %2").arg(save ? "after a Save" : "no Save waiting",
                                                            switching ? "switching" : "not switching");
            QStringList success = ready;
            QStringList failure = ready;
            // A restart follows a run that took place, whether it worked or not, but saveAgain
            // needs a success. With both flags set, a success gives copyReady, restart, saveAgain,
            // while exit code 2 gives copyReady, restart.
            if (switching) {
                success << "restart";
                failure << "restart";
            }
            if (save)
                success << "saveAgain";
            QTest::newRow(qPrintable("success, " + tag))
                << "0" << save << switching << 0 << success << false << true << true;
            // A failed copy still ends the first run, but both pending flags stay set. As
            // reinstallPending alone is enough for "reinstall", the next installing run repeats
            // the whole job.
            QTest::newRow(qPrintable("copy failed, " + tag))
                << "2" << save << switching << 2 << failure << true << false << true;
            // A killed tool is a failure: its signal number, never a success.
            QTest::newRow(qPrintable("crash, " + tag))
                << "crash" << save << switching << 9 << failure << true << false << true;
            // Nothing ran: the first run stays open, no restart, but the box names the tool.
            QTest::newRow(qPrintable("cannot start, " + tag))
                << "missing" << save << switching << -1 << ready << true << false << false;
        }
    }
}

void TestPluginCopier::endOfRun()
{
    QFETCH(QString, end);
    QFETCH(bool, saveAfterInstall);
    QFETCH(bool, switchingBeta);
    QFETCH(int, expectCode);
    QFETCH(QStringList, expectSignals);
    QFETCH(bool, expectBox);
    QFETCH(bool, expectFlagsCleared);
    QFETCH(bool, expectFirstRunDone);

    CopierRig rig;
    HostsetterRun run;
    run.exitCode = end == "2" ? 2 : 0;
    if (end == "crash")
        run.signal = "KILL";
    rig.hostsetter.setRun(run);
    // Leaving out install() is what makes the "missing" case: there is no tool in the folder, so
    // the start itself fails.
    if (end != "missing")
        QVERIFY(rig.hostsetter.install());
    markInstallPending(rig.settings, saveAfterInstall, switchingBeta);
    // The order the window and the import wizard rely on: the result first.
    QStringList order;
    // Each spy sees one signal and cannot tell what came before it, so these three connections
    // write into one common list.
    connect(&rig.copier, &PluginCopier::copyReadySignal, this, [&order] { order << "copyReady"; });
    connect(&rig.copier, &PluginCopier::restartAppSignal, this, [&order] { order << "restart"; });
    connect(&rig.copier, &PluginCopier::closeAfterSaveSignal, this, [&order] { order << "saveAgain"; });
    BoxAnswerer boxes;

    rig.copier.updateReadySlot();

    QVERIFY(rig.waitForReady());
    // The box need not be open yet when copyReadySignal arrives, so the number of boxes is polled
    // instead of read once.
    QTRY_COMPARE(boxes.boxes.size(), expectBox ? 1 : 0);
    QCOMPARE(rig.ready.count(), 1);
    QCOMPARE(rig.ready.first().at(0).toInt(), expectCode);
    QCOMPARE(order, expectSignals);
    QCOMPARE(rig.settings.firstRunDone, expectFirstRunDone);
    QVERIFY(!rig.settings.pluginInstallRunning);
    // Cleared means false, hence the negation: after a success both flags must be false, after any
    // failure both must still be true.
    QCOMPARE(rig.settings.hostPathsChanged, !expectFlagsCleared);
    QCOMPARE(rig.settings.reinstallPending, !expectFlagsCleared);
    // The copier leaves the mark alone; the window's Save clears it.
    QCOMPARE(rig.settings.preferencesSaved, saveAfterInstall);
    if (expectBox) {
        QCOMPARE(boxes.boxes.first().buttons, kErrorButtons);
        QVERIFY(boxes.boxes.first().modal);
    }
    // A tool that never ran cannot have written any error lines, so the details have to give its
    // path and the log has to say that the start failed.
    if (end == "missing") {
        QVERIFY2(boxes.boxes.first().details.contains(rig.hostsetter.path()), qPrintable(boxes.boxes.first().details));
        QVERIFY(rig.folder.readFile("logFile.log").contains("Hostsetter could not be started: "));
        QVERIFY(QFile(rig.folder.filePath("logFile.log")).exists());
    }
}

void TestPluginCopier::crashReportedAsSuccessIsAFailure()
{
    // No tool is installed and no process is started. The slot is called directly, and the checks
    // follow without waiting, so signal and box must both come before it returns.
    CopierRig rig;
    markInstallPending(rig.settings, true, false);
    BoxAnswerer boxes;

    // Qt's code after a crash is not the tool's; 0 must not pass for success.
    rig.copier.processFinishedSlot(0, QProcess::CrashExit);

    QCOMPARE(rig.ready.count(), 1);
    // There is no real signal number to compare with, so it is enough that the reported code is
    // positive.
    QVERIFY(rig.ready.first().at(0).toInt() > 0);
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY(rig.settings.hostPathsChanged);
    // A Save is waiting here, so treating the crash as a success would have sent this signal once.
    QCOMPARE(rig.saveAgain.count(), 0);
}

void TestPluginCopier::requestDuringARunWaitsForIt()
{
    CopierRig rig;
    HostsetterRun waiting;
    waiting.waitForRelease = true;
    // Only the first run waits to be released; the second ends by itself.
    rig.hostsetter.setRun(1, waiting);
    QVERIFY(rig.hostsetter.install());
    rig.settings.firstRunDone = true;
    // A generation switch confirmed meanwhile: the restart belongs to its own run.
    rig.settings.switchingBeta = true;

    // Login result 0 after the first run starts a plain run without arguments, which now holds
    // until release() is called.
    rig.copier.loginSuccessSlot(0);
    QTRY_COMPARE(rig.hostsetter.calls().size(), 1);
    // Requests while it runs wait and make one run, the strongest of them.
    rig.copier.logoutSlot();
    // Three requests pile up: a configuration run from the logout, a forced reinstall and a plain
    // check. They are merged into one run, and the reinstall wins over the configuration run
    // although that was asked for first.
    rig.settings.forceReinstall = true;
    rig.copier.updateReadySlot();
    rig.copier.updateReadySlot();
    // The force flag is used up when the request is made, even though its run has not started. The
    // copier has to remember the reinstall itself from here on.
    QVERIFY(!rig.settings.forceReinstall);
    // The tool has still been called just once and no end has been reported, so the requests
    // neither started a second process nor were answered early.
    QCOMPARE(rig.hostsetter.calls().size(), 1);
    QCOMPARE(rig.ready.count(), 0);

    QVERIFY(rig.hostsetter.release());
    QVERIFY(rig.waitForReady());
    QVERIFY(rig.hostsetter.waitForEnds(2));
    // Only the waiting run's end is reported, and the restart follows it alone.
    QCOMPARE(rig.ready.count(), 1);
    QCOMPARE(rig.restart.count(), 1);
    // The empty list is the login's run and "reinstall" is the merged one.
    QCOMPARE(rig.hostsetter.calls(), (QList<QStringList>{QStringList(), QStringList{"reinstall"}}));
    // The second run may start only after the first has ended, so that two installers never work
    // at the same time.
    QVERIFY(rig.hostsetter.startedAfterEnd(2, 1));
    QVERIFY(!rig.settings.pluginInstallRunning);

    // Nothing waits any more: the next request runs at once.
    rig.copier.updateReadySlot();
    // One end was reported before, so a total of two means that this request got its own run.
    QVERIFY(rig.waitForReady(2));
    QCOMPARE(rig.hostsetter.calls().size(), 3);
}

void TestPluginCopier::loginAndLogout_data()
{
    QTest::addColumn<bool>("logout");
    QTest::addColumn<int>("loginResult");
    QTest::addColumn<bool>("firstRunDone");
    QTest::addColumn<bool>("expectRun");
    QTest::addColumn<QStringList>("expectedArguments");

    // Result 0 is an accepted login and the other values are failures. A login starts a run only
    // when it was accepted and the first run is done.
    QTest::newRow("login accepted after the first run") << false << 0 << true << true << QStringList();
    QTest::newRow("login accepted during the first run") << false << 0 << false << false << QStringList();
    QTest::newRow("login refused") << false << 1 << true << false << QStringList();
    QTest::newRow("connection failed") << false << 3 << true << false << QStringList();
    // The login result in this row is only a filler, since logoutSlot takes no argument.
    QTest::newRow("logout rewrites the configuration")
        << true << 0 << true << true << QStringList{QStringLiteral("onlyWriteConfig")};
}

void TestPluginCopier::loginAndLogout()
{
    QFETCH(bool, logout);
    QFETCH(int, loginResult);
    QFETCH(bool, firstRunDone);
    QFETCH(bool, expectRun);
    QFETCH(QStringList, expectedArguments);

    CopierRig rig;
    QVERIFY(rig.hostsetter.install());
    rig.settings.firstRunDone = firstRunDone;

    if (logout)
        rig.copier.logoutSlot();
    else
        rig.copier.loginSuccessSlot(loginResult);

    QCOMPARE(rig.settings.pluginInstallRunning, expectRun);
    if (!expectRun) {
        // Shows that nothing happens: a tool started by mistake gets a tenth of a second to record
        // its call before the calls are counted.
        QTest::qWait(100);
        QCOMPARE(rig.hostsetter.calls().size(), 0);
        return;
    }
    QVERIFY(rig.waitForReady());
    QCOMPARE(rig.hostsetter.lastArguments(), expectedArguments);
}

void TestPluginCopier::errorBoxTexts_data()
{
    QTest::addColumn<bool>("onlyWriteConfig");
    QTest::addColumn<QStringList>("errorLines");
    QTest::addColumn<QString>("expectMessage");
    QTest::addColumn<QString>("expectDetails");

    // Each entry holds a line break of its own, so two entries fill four lines in the box. The
    // second has an ampersand and angle brackets, which must arrive unchanged and not be taken for
    // markup.
    const QStringList two{"Could not copy file to: \n/home/a/maya/2020/scripts/quilm",
                          "Could not write config file in: \n/home/a/R&D <old>/manager.cfg"};
    const QString twoShown = "Could not copy file to: \n/home/a/maya/2020/scripts/quilm\n"
                             "Could not write config file in: \n/home/a/R&D <old>/manager.cfg";
    QTest::newRow("installation, two lines") << false << two << kNormalMessage << twoShown;
    QTest::newRow("configuration only, two lines") << true << two << kConfigMessage << twoShown;
    // The run still fails with code 3, so the box has to open with its usual text and empty
    // details.
    QTest::newRow("no error file") << false << QStringList() << kNormalMessage << QString();
}

void TestPluginCopier::errorBoxTexts()
{
    QFETCH(bool, onlyWriteConfig);
    QFETCH(QStringList, errorLines);
    QFETCH(QString, expectMessage);
    QFETCH(QString, expectDetails);

    CopierRig rig;
    HostsetterRun failing;
    failing.exitCode = 3;
    failing.errorLines = errorLines;
    rig.hostsetter.setRun(failing);
    QVERIFY(rig.hostsetter.install());
    rig.settings.firstRunDone = true;
    BoxAnswerer boxes({"Retry with admin privileges"});

    rig.copier.updateReadySlot(onlyWriteConfig);
    QVERIFY(rig.waitForReady());

    QCOMPARE(boxes.boxes.size(), 1);
    const BoxAnswerer::Box &box = boxes.boxes.first();
    QCOMPARE(box.text, expectMessage);
    // Trimmed, so that a line break at either end of the details does not matter while those
    // between the entries do.
    QCOMPARE(box.details.trimmed(), expectDetails);
    QCOMPARE(box.buttons, kErrorButtons);
    // Closing the box starts nothing.
    QTest::qWait(100);
    QCOMPARE(rig.hostsetter.calls().size(), 1);

    // The tray's error entry shows it again, with what the file holds now.
    QFile::remove(rig.folder.filePath("pluginError.txt"));
    rig.copier.showErrorDialog();
    QCOMPARE(boxes.boxes.size(), 2);
    // The text still follows the kind of the last run. Only the details are read anew, and they
    // are empty now that the file is gone.
    QCOMPARE(boxes.boxes.last().text, expectMessage);
    QCOMPARE(boxes.boxes.last().details.trimmed(), QString());
}

void TestPluginCopier::retryAfterConfigurationRunInstalls()
{
    CopierRig rig;
    HostsetterRun failing;
    failing.exitCode = 3;
    // Only the first run fails. The retry succeeds, so the one scripted answer is enough and no
    // second box opens.
    rig.hostsetter.setRun(1, failing);
    QVERIFY(rig.hostsetter.install());
    rig.settings.firstRunDone = true;
    BoxAnswerer boxes({"Retry"});

    rig.copier.logoutSlot();

    QVERIFY(rig.waitForReady(2));
    // The retry does not repeat onlyWriteConfig but makes an ordinary run, which has no arguments
    // because the first run is done and no reinstall is pending.
    QCOMPARE(rig.hostsetter.calls(), (QList<QStringList>{{"onlyWriteConfig"}, {}}));
    QCOMPARE(rig.ready.last().at(0).toInt(), 0);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().text, QString(kConfigMessage));
}

void TestPluginCopier::supportTicketLink()
{
    CopierRig rig;
    rig.settings.urlSupportTicket = "https://portal.example/en/my-quilm/support-ticket/new-ticket";
    HostsetterRun failing;
    failing.exitCode = 2;
    // This line goes into the error file so that the check of msgPreset below can show that it is
    // kept out of the link.
    failing.errorLines = QStringList{"Could not copy file to: \n/x"};
    rig.hostsetter.setRun(failing);
    QVERIFY(rig.hostsetter.install());
    rig.settings.firstRunDone = true;
    // The link leaves through a signal of the settings object, not of the copier, so it can be
    // caught here without opening a browser.
    QSignalSpy links(&rig.settings, &PeskSettings::openLinkWithTokenSignal);
    BoxAnswerer boxes({"Support Ticket"});

    rig.copier.updateReadySlot();
    QVERIFY(rig.waitForReady());

    QCOMPARE(links.count(), 1);
    const QUrl url(links.first().at(0).toString());
    // The address without its query must equal the configured one, which shows that the presets
    // are only added behind it.
    QCOMPARE(url.toString(QUrl::RemoveQuery), rig.settings.urlSupportTicket);
    const QUrlQuery query(url);
    // Exactly two items, so nothing else is sent along. Both are compared fully decoded, because
    // spaces and line breaks are encoded in the address.
    QCOMPARE(query.queryItems().size(), 2);
    QCOMPARE(query.queryItemValue("subPreset", QUrl::FullyDecoded), QStringLiteral("Plugin install error"));
    // The message without the file's lines.
    QCOMPARE(query.queryItemValue("msgPreset", QUrl::FullyDecoded),
             "Hi Quilmfarm Support,\n\nthe following error occured during plugin installation:\n"
                 + QString(kNormalMessage));
    QCOMPARE(rig.hostsetter.calls().size(), 1);
}

void TestPluginCopier::ignoreClearsAndSavesAgain_data()
{
    QTest::addColumn<bool>("saveAfterInstall");
    QTest::newRow("after a Save that started the run") << true;
    QTest::newRow("no Save waiting") << false;
}

void TestPluginCopier::ignoreClearsAndSavesAgain()
{
    QFETCH(bool, saveAfterInstall);
    CopierRig rig;
    HostsetterRun failing;
    failing.exitCode = 2;
    rig.hostsetter.setRun(failing);
    QVERIFY(rig.hostsetter.install());
    // No switch is pending, so no restart mixes with the signals of this test.
    markInstallPending(rig.settings, saveAfterInstall, false);
    BoxAnswerer boxes({"Ignore"});

    rig.copier.updateReadySlot();
    QVERIFY(rig.waitForReady());

    QCOMPARE(boxes.boxes.size(), 1);
    // A failed run by itself keeps this flag, as endOfRun checks, so it is the Ignore answer that
    // clears it.
    QVERIFY(!rig.settings.hostPathsChanged);
    QCOMPARE(rig.saveAgain.count(), saveAfterInstall ? 1 : 0);
}

void TestPluginCopier::userFoldersAndLink()
{
    TemporaryHome home;
    TestAppFolder folder;
    PeskSettings settings;
    settings.username = "anna";
    settings.localProjectsFolder = folder.filePath("Farm/Projects");
    // The copier does not create the Links folder itself, so without this step there would be no
    // link to check.
    QVERIFY(QDir().mkpath(home.path() + "/Links"));
    PluginCopier copier(&settings);

    copier.createDirsAndIconSlot();

    const QString user = settings.localProjectsFolder + "/anna";
    for (const char *sub : {"/QuilmPesk", "/QuilmPesk/Download", "/QuilmPesk/Upload", "/tex"})
        QVERIFY2(QFileInfo(user + sub).isDir(), sub);
    const QFileInfo link(home.path() + "/Links/QuilmPesk.lnk");
    QVERIFY(link.isSymLink());
    QCOMPARE(link.symLinkTarget(), user + "/QuilmPesk/Download");
    // The file is opened afresh to show that the folder was written to disk and not just kept in
    // the settings object.
    const auto ini = PeskSettings::openSettingsFile(folder.filePath("settings.ini"));
    QCOMPARE(ini->value("PathOptions/localProjectsFolder").toString(), settings.localProjectsFolder);
}

void TestPluginCopier::linkLeftAloneOrRemoved_data()
{
    QTest::addColumn<QString>("present"); // what is at the link path before: "file", "link", "nothing", "no Links folder"
    QTest::addColumn<bool>("createShortcuts");
    QTest::addColumn<QString>("expect"); // "file", "old link", "new link", "nothing", "no Links folder"

    // With shortcuts on, whatever already lies at the link path is kept. With shortcuts off the
    // path is emptied, even if a plain file is there.
    QTest::newRow("a file stays") << "file" << true << "file";
    QTest::newRow("a link elsewhere stays") << "link" << true << "old link";
    QTest::newRow("no Links folder is made") << "no Links folder" << true << "no Links folder";
    QTest::newRow("shortcuts off remove a link") << "link" << false << "nothing";
    QTest::newRow("shortcuts off remove a file") << "file" << false << "nothing";
    QTest::newRow("shortcuts off, nothing there") << "nothing" << false << "nothing";
}

void TestPluginCopier::linkLeftAloneOrRemoved()
{
    QFETCH(QString, present);
    QFETCH(bool, createShortcuts);
    QFETCH(QString, expect);

    TemporaryHome home;
    TestAppFolder folder;
    PeskSettings settings;
    settings.username = "anna";
    settings.localProjectsFolder = folder.filePath("Projects");
    settings.createShortcuts = createShortcuts;
    const QString links = home.path() + "/Links";
    const QString linkPath = links + "/QuilmPesk.lnk";
    if (present != "no Links folder")
        QVERIFY(QDir().mkpath(links));
    if (present == "file")
        QVERIFY(QFile(linkPath).open(QIODevice::WriteOnly));
    // The old link points to the home folder, which is not the download folder a new link would
    // get, so the target tells whether it was replaced.
    if (present == "link")
        QVERIFY(QFile::link(home.path(), linkPath));
    PluginCopier copier(&settings);

    copier.createDirsAndIconSlot();

    const QFileInfo link(linkPath);
    if (expect == "file") {
        // isFile follows links, so a link to a file would pass without the second test.
        QVERIFY(link.isFile() && !link.isSymLink());
    } else if (expect == "old link") {
        QCOMPARE(link.symLinkTarget(), home.path());
    } else if (expect == "nothing") {
        // exists is false for a link whose target is gone, so the link itself has to be ruled out
        // separately.
        QVERIFY(!link.exists() && !link.isSymLink());
    } else {
        QVERIFY(!QFileInfo::exists(links));
    }
    // The user folders are made in any case.
    QVERIFY(QFileInfo(settings.localProjectsFolder + "/anna/QuilmPesk/Download").isDir());
}

void TestPluginCopier::projectsFolderChooser_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("expectRequests");
    QTest::addColumn<bool>("expectSaved");

    // CHOSEN and BLOCKED2 are placeholders, because the temporary folder has no path until the
    // test body runs.
    QTest::newRow("a folder chosen") << QStringList{"CHOSEN"} << 1 << true;
    // Never "." (the working folder): nothing is saved and nothing made.
    QTest::newRow("cancelled") << QStringList() << 1 << false;
    // A chosen folder that cannot be made either asks again; cancel ends it.
    QTest::newRow("chosen folder fails too, then cancelled") << QStringList{"BLOCKED2"} << 2 << false;
}

void TestPluginCopier::projectsFolderChooser()
{
    QFETCH(QStringList, answers);
    QFETCH(int, expectRequests);
    QFETCH(bool, expectSaved);

    TemporaryHome home;
    TestAppFolder folder;
    // Below a plain file, so no one, not even root, can make it.
    QVERIFY(folder.writeFile("blocker", "x"));
    const QString blocked = folder.filePath("blocker/Projects");
    const QString chosen = folder.filePath("Chosen");
    QVERIFY(QDir().mkpath(chosen));
    for (QString &a : answers) {
        a.replace("CHOSEN", chosen);
        a.replace("BLOCKED2", folder.filePath("blocker/Other"));
    }
    // Answers are used in order and running out of them counts as a cancel. With the one answer
    // BLOCKED2, the first request gets a folder that cannot be made and the second is cancelled,
    // which makes two requests.
    ScriptedChooser chooser(answers);
    PeskSettings settings;
    settings.username = "anna";
    settings.localProjectsFolder = blocked;
    PluginCopier copier(&settings);

    copier.createDirsAndIconSlot();

    QCOMPARE(chooser.requests.size(), expectRequests);
    const ScriptedChooser::Request &request = chooser.requests.first();
    QCOMPARE(request.kind, QStringLiteral("directory"));
    QCOMPARE(request.title, QStringLiteral("Open Directory"));
    // The chooser starts in the home folder and not in the configured one, which cannot exist
    // here.
    QCOMPARE(request.startFolder, home.path());
    QCOMPARE(request.options, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    const auto ini = PeskSettings::openSettingsFile(folder.filePath("settings.ini"));
    if (expectSaved) {
        QCOMPARE(settings.localProjectsFolder, chosen);
        QCOMPARE(ini->value("PathOptions/localProjectsFolder").toString(), chosen);
        QVERIFY(QFileInfo(chosen + "/anna/QuilmPesk/Upload").isDir());
    } else {
        // After a cancel the unusable folder must not be written to the settings file, and no user
        // folder may appear below the working folder.
        QVERIFY(!QFile::exists(folder.filePath("settings.ini")));
        QVERIFY(!QFileInfo::exists(QDir::currentPath() + "/anna/QuilmPesk"));
        QVERIFY(folder.readFile("logFile.log").contains("cannot be created, none chosen"));
    }
}

void TestPluginCopier::noFolderOutsideTheProjectsFolder_data()
{
    QTest::addColumn<QString>("projects");
    QTest::addColumn<QString>("user");
    QTest::newRow("empty projects folder") << "" << "anna";
    // From the folder Projects inside the application folder, two steps up lead to the parent of
    // the application folder, so an unchecked name would create "escaped" next to it.
    QTest::newRow("user name leaving the folder") << "Projects" << "../../escaped";
}

void TestPluginCopier::noFolderOutsideTheProjectsFolder()
{
    QFETCH(QString, projects);
    QFETCH(QString, user);

    TemporaryHome home;
    TestAppFolder folder;
    QVERIFY(QDir().mkpath(home.path() + "/Links"));
    ScriptedChooser chooser;
    PeskSettings settings;
    settings.username = user;
    settings.localProjectsFolder = projects.isEmpty() ? QString() : folder.filePath(projects);
    PluginCopier copier(&settings);

    copier.createDirsAndIconSlot();

    // These cases are not answered with a chooser, unlike a projects folder that cannot be made.
    QCOMPARE(chooser.requests.size(), 0);
    QVERIFY(!QFileInfo(home.path() + "/Links/QuilmPesk.lnk").isSymLink());
    // An empty projects folder joined with "/anna" would give this path at the root of the file
    // system.
    QVERIFY(!QFileInfo::exists("/anna"));
    QVERIFY(!QFileInfo::exists(folder.filePath("escaped")));
    QVERIFY(!QFileInfo::exists(QFileInfo(folder.path()).absolutePath() + "/escaped"));
    // The projects folder is saved when there is one, even though the user name was turned down;
    // an empty one is not written.
    QCOMPARE(QFile::exists(folder.filePath("settings.ini")), !projects.isEmpty());
}

// The generated meta-object code is included below because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_MAIN(TestPluginCopier)
#include "tst_plugincopier.moc"
