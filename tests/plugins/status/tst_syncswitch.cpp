// The status menu's login state and sync switch: the automatic login with the stored
// credentials; a login turns synchronisation on once the first run is done; stopping
// pauses the running transfers and marks them, starting resumes exactly those that are
// still paused; the menu's states from the first start to the logout, and what the
// logout leaves in settings.ini.
#include <QtTest>

#include "qplogindialog.h"
#include "statustestsupport.h"
#include "testwindows.h"

namespace {

// Synchronisation on after the first run, one job uploading and one downloading.
struct SwitchFixture : StatusFixture
{
    // The base class and the initialisers of up and down have run before this body, so addJob()
    // was usable for them and both pointers are set here.
    SwitchFixture()
    {
        settings.syncActive = true;
        up->isUploading = true;
        down->isDownloading = true;
    }
    PeskProject *up = addJob(QStringLiteral("up.max"));
    PeskProject *down = addJob(QStringLiteral("down.max"));
};

} // namespace

// The tests either call syncSlot() directly or trigger the menu's entries. Those that use
// f.action() call f.build() first.
class TestSyncSwitch : public QObject
{
    Q_OBJECT
private slots:
    void submitLoginUsesStoredCredentials_data();
    void submitLoginUsesStoredCredentials();
    void loginResult_data();
    void loginResult();
    void stopPausesRunningTransfers();
    void startResumesWhatTheStopPaused();
    void startNeedsTheFirstRun();
    void startLeavesTransfersResumedByHand();
    void stopWithoutJobs();
    void stateTable();
    void logoutEmptiesTheAccount();
    void loginAfterATimeOutStopsTheCountdown();
};

// An empty password counts as no stored password: the request is then dropped without a login
// signal.
void TestSyncSwitch::submitLoginUsesStoredCredentials_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("logins");
    QTest::newRow("stored password") << "pw-Secret-1" << 1;
    QTest::newRow("no password") << "" << 0;
}

// Emits submitLogin as the loader would and counts the loginSignal that VaneStatus sends in
// answer. It carries the user name first and the password second, both taken from the settings.
void TestSyncSwitch::submitLoginUsesStoredCredentials()
{
    QFETCH(QString, password);
    QFETCH(int, logins);
    SettingsFixture f("anna");
    f.settings.password = password;
    VaneStatus status;
    status.SetPeskSettings(&f.settings);
    QSignalSpy login(&status, &VaneStatus::loginSignal);
    // The loader emits it through the interface.
    emit static_cast<VaneStatusInterface &>(status).submitLogin();
    QCOMPARE(login.size(), logins);
    // Without this condition, at(0) would read past the end of the empty spy in the row without a
    // password.
    if (logins) {
        QCOMPARE(login.at(0).at(0).toString(), QStringLiteral("anna"));
        QCOMPARE(login.at(0).at(1).toString(), password);
    }
}

// Code 0 means logged in; the other codes used here, 1 and 3, leave the user logged out. Even with
// code 0, synchronisation stays off until the first run is done.
void TestSyncSwitch::loginResult_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("firstRunDone");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("syncActive");
    QTest::newRow("logged in") << 0 << true << true << true;
    QTest::newRow("logged in, first run not done") << 0 << false << true << false;
    QTest::newRow("refused") << 1 << true << false << false;
    QTest::newRow("no connection") << 3 << true << false << false;
}

// Checks that loggedIn and loggedOut are kept as opposites, whatever the result code.
void TestSyncSwitch::loginResult()
{
    QFETCH(int, code);
    QFETCH(bool, firstRunDone);
    QFETCH(bool, loggedIn);
    QFETCH(bool, syncActive);
    SettingsFixture f("anna");
    f.settings.firstRunDone = firstRunDone;
    // Starts as logged out, so that a successful login has to clear the flag and a refused one has
    // to leave it alone.
    f.settings.loggedOut = true;
    VaneStatus status;
    status.SetPeskSettings(&f.settings);
    // The server connection's result reaches the menu on this relay signal.
    emit status.loginSuccessSignal(code);
    QCOMPARE(f.settings.loggedIn, loggedIn);
    QCOMPARE(f.settings.loggedOut, !loggedIn);
    QCOMPARE(f.settings.syncActive, syncActive);

    // Switching to logged out has to give the same end state from each row, also from those where
    // the login had already failed.
    status.loginSwitchMenuSlot(false);
    QVERIFY(!f.settings.loggedIn);
    QVERIFY(f.settings.loggedOut);
    QVERIFY(!f.settings.syncActive);
}

// The stop emits one pause signal for each running transfer and sets two flags: paused, and paused
// by the stop. The second is what a later start goes by. Deleted jobs and jobs with downloads
// disabled are passed over even while their transfer flag is set.
void TestSyncSwitch::stopPausesRunningTransfers()
{
    SwitchFixture f;
    PeskProject *up = f.up;
    PeskProject *down = f.down;
    PeskProject *deleted = f.addJob("deleted.max");
    deleted->isUploading = true;
    deleted->isDeleted = true;
    PeskProject *disabled = f.addJob("disabled.max");
    disabled->isDownloading = true;
    disabled->downloadEnabled = false;
    QSignalSpy upPaused(up, &PeskProject::pauseUploadSignal);
    QSignalSpy downPaused(down, &PeskProject::pauseDownloadSignal);
    QSignalSpy sync(&f.status, &VaneStatus::syncSignal);

    f.status.syncSlot();
    QVERIFY(!f.settings.syncActive);
    QCOMPARE(upPaused.size(), 1);
    QVERIFY(up->isUploadPaused && up->isUploadPausedByStopSync);
    QCOMPARE(downPaused.size(), 1);
    QVERIFY(down->isDownloadPaused && down->isDownloadPausedByStopSync);
    QVERIFY(!deleted->isUploadPaused);
    QVERIFY(!disabled->isDownloadPaused);
    // syncSignal belongs to the start; a stop must not send it.
    QCOMPARE(sync.size(), 0);
}

// The first syncSlot() call stops and the second starts, because the slot switches on the current
// value of syncActive. Besides the two marked jobs, one paused by the user and one already
// uploaded must come through the start unchanged.
void TestSyncSwitch::startResumesWhatTheStopPaused()
{
    SwitchFixture f;
    PeskProject *up = f.up;
    PeskProject *down = f.down;
    PeskProject *byHand = f.addJob("byhand.max");
    // The argument is not the new paused state: despite false the job is paused afterwards, which
    // the check of byHand at the end depends on.
    byHand->setUploadPaused(false); // paused by the user, not by the switch
    f.status.syncSlot();
    // Uploaded meanwhile: left alone on resume, its mark stays.
    PeskProject *uploaded = f.addJob("uploaded.max");
    // Added after the stop and marked by hand, so the start meets a job that carries the mark but
    // has nothing left to upload.
    uploaded->isUploadPausedByStopSync = true;
    uploaded->isUploaded = true;

    // The spies are created after the stop, so they count only what the start sends.
    QSignalSpy restarts(&f.settings, &PeskSettings::getProjectFolderContentsSignal);
    QSignalSpy sync(&f.status, &VaneStatus::syncSignal);
    f.status.syncSlot();
    QVERIFY(f.settings.syncActive);
    QCOMPARE(sync.size(), 1);
    QVERIFY(!up->isUploadPaused && !up->isUploadPausedByStopSync);
    QVERIFY(up->isRestartUpload);
    // An upload resumes by a restart: isRestartUpload is set and the settings ask for the folder
    // contents again. Exactly one such signal shows that neither byHand nor uploaded was restarted
    // along with it.
    QCOMPARE(restarts.size(), 1);
    QVERIFY(!down->isDownloadPaused && !down->isDownloadPausedByStopSync);
    QVERIFY(byHand->isUploadPaused);
    QVERIFY(uploaded->isUploadPausedByStopSync);
}

// syncSlot() refuses to start before the first run is done and asks for the preferences instead.
// Nothing was stopped, so the tray keeps its normal icon and doesn't show the error one.
void TestSyncSwitch::startNeedsTheFirstRun()
{
    StatusFixture f;
    f.settings.firstRunDone = false;
    QSignalSpy sync(&f.status, &VaneStatus::syncSignal);
    QSignalSpy preferences(&f.status, &VaneStatus::preferencesSignal);
    f.status.syncSlot();
    QVERIFY(!f.settings.syncActive);
    QCOMPARE(sync.size(), 0);
    QCOMPARE(preferences.size(), 1); // the first run is completed there
    QCOMPARE(f.tray->icon, QString(VaneStatus::iconNormal));
}

// The mark alone must not decide what the start does. A job the user has already resumed is
// running, so the start leaves its transfer alone and only makes sure that the mark is gone.
void TestSyncSwitch::startLeavesTransfersResumedByHand()
{
    SwitchFixture f;
    f.status.syncSlot(); // stop: both marked and paused
    f.up->uploadPausedSwitchSlot(); // the user resumes both by hand
    f.down->downloadPausedSwitchSlot(false);
    QVERIFY(!f.up->isUploadPaused && !f.down->isDownloadPaused);
    // Created after the stop and after the resume by hand, so that the pause signals of those
    // steps don't count. From here on the start must send none.
    QSignalSpy upPaused(f.up, &PeskProject::pauseUploadSignal);
    QSignalSpy downPaused(f.down, &PeskProject::pauseDownloadSignal);

    f.status.syncSlot();
    QVERIFY(f.settings.syncActive);
    QCOMPARE(upPaused.size(), 0);
    QCOMPARE(downPaused.size(), 0);
    QVERIFY(!f.up->isUploadPaused && !f.down->isDownloadPaused);
    // With the marks cleared, a later start has no reason to take these jobs for ones the switch
    // had paused.
    QVERIFY(!f.up->isUploadPausedByStopSync && !f.down->isDownloadPausedByStopSync);
}

// With an empty job list the switch still has to go both ways and update the entry, the icon and
// the message list.
void TestSyncSwitch::stopWithoutJobs()
{
    StatusFixture f;
    f.build();
    f.settings.syncActive = true;
    f.action("syncAction")->trigger();
    QVERIFY(!f.settings.syncActive);
    // The entry is checked while synchronisation is off, the reverse of syncActive.
    QVERIFY(f.action("syncAction")->isChecked());
    QCOMPARE(f.tray->icon, QString(VaneStatus::iconError));
    QCOMPARE(f.status.statusMessages(), QStringList{"Stop syncing"});

    // And on again from the entry.
    QSignalSpy sync(&f.status, &VaneStatus::syncSignal);
    f.action("syncAction")->trigger();
    QVERIFY(f.settings.syncActive);
    QVERIFY(!f.action("syncAction")->isChecked());
    // The entry's text names what the next click will do, while the status message names what has
    // just been done. After a start they therefore read "Stop syncing" and "Start syncing".
    QCOMPARE(f.action("syncAction")->text(), QString("Stop syncing"));
    QCOMPARE(f.tray->icon, QString(VaneStatus::iconNormal));
    QCOMPARE(f.status.statusMessages().last(), QString("Start syncing"));
    QCOMPARE(sync.size(), 1);
}

// Follows the menu from build() to the logout, once without and once with a completed first run.
// Each state is compared as a whole, so a step that changes one value too many fails as well.
void TestSyncSwitch::stateTable()
{
    // loggedIn, syncActive, login entry, sync entry enabled and checked, imports enabled, icon
    const auto state = [](StatusFixture &f) {
        // The order of the seven values must match the expected lists below.
        return QStringList{f.settings.loggedIn ? "in" : "out",
                           f.settings.syncActive ? "syncing" : "not syncing",
                           f.action("loginAction")->text(),
                           f.action("syncAction")->isEnabled() ? "enabled" : "disabled",
                           f.action("syncAction")->isChecked() ? "checked" : "unchecked",
                           f.status.mainMenu()->findChild<QMenu *>("importMenu")->isEnabled() ? "imports" : "no imports",
                           f.tray->icon};
    };
    const QString normal = VaneStatus::iconNormal;
    const QString out = VaneStatus::iconLoggedOut;
    const QString error = VaneStatus::iconError;

    // Each pass builds a new fixture, so nothing carries over from the pass without a first run.
    for (bool firstRunDone : {false, true}) {
        StatusFixture f;
        f.settings.firstRunDone = firstRunDone;
        f.build();
        // Checked whenever synchronisation is off, before the first run too.
        QCOMPARE(state(f), (QStringList{"out", "not syncing", "Login", "enabled", "checked", "imports", out}));
        emit f.status.loginSuccessSignal(0);
        if (!firstRunDone) {
            // The login itself succeeds: the entry turns to "Logout" and the icon to normal,
            // although synchronisation stays off.
            QCOMPARE(state(f), (QStringList{"in", "not syncing", "Logout", "enabled", "checked", "imports", normal}));
            // Each click opens the preferences; the entry keeps saying it is stopped.
            QSignalSpy preferences(&f.status, &VaneStatus::preferencesSignal);
            for (int click = 1; click <= 2; ++click) {
                // A click on a checkable entry flips its check mark by itself. As the start is
                // refused, the menu has to set the mark again, and the second click shows that
                // this works repeatedly.
                f.action("syncAction")->trigger();
                QCOMPARE(state(f), (QStringList{"in", "not syncing", "Logout", "enabled", "checked", "imports", normal}));
                QCOMPARE(preferences.size(), click);
            }
            // The steps below need a start, which isn't possible before the first run is done.
            continue;
        }
        // The server connection clears the flag and has the menu start synchronisation.
        f.settings.syncActive = false;
        // The login has already turned syncActive on. If it weren't cleared just before, this call
        // would act as a stop and end with the error icon.
        f.status.syncSlot();
        QCOMPARE(state(f), (QStringList{"in", "syncing", "Logout", "enabled", "unchecked", "imports", normal}));
        f.action("syncAction")->trigger();
        // The error icon marks a stop by the user while logged in; being logged out has an icon of
        // its own.
        QCOMPARE(state(f), (QStringList{"in", "not syncing", "Logout", "enabled", "checked", "imports", error}));
        f.action("syncAction")->trigger();
        QCOMPARE(state(f), (QStringList{"in", "syncing", "Logout", "enabled", "unchecked", "imports", normal}));
        f.action("loginAction")->trigger();
        // The logout also turns synchronisation off. The sync entry and the import menu are now
        // disabled, unlike right after build(), when both were enabled although nobody was logged
        // in.
        QCOMPARE(state(f), (QStringList{"out", "not syncing", "Login", "disabled", "checked", "no imports", out}));
    }
}

// Fills the account, the job list, the menu and settings.ini first, then logs out with one click
// and checks that each of them has been emptied.
void TestSyncSwitch::logoutEmptiesTheAccount()
{
    StatusFixture f;
    f.build();
    {
        // The inner block ends this settings object's life before the logout, and sync() has by
        // then written the value to disk, so the logout has a stored password to overwrite.
        const auto ini = PeskSettings::openSettingsFile();
        ini->setValue("UserData/password", "a1f21ceeaab95adb242958711c60b9f0"); // cipher text of the saved password
        ini->sync();
    }
    f.settings.password = "pw-Secret-1";
    f.settings.passwordFiles = "ftp-Secret-2";
    // The login entry logs out only while the user is logged in; otherwise the click further down
    // would open the login window.
    emit f.status.loginSuccessSignal(0);
    f.settings.renderPoints = 250;
    PeskProject *up = f.addJob("up.max");
    up->isUnknown = false;
    up->isUploading = true;
    PeskProject *down = f.addJob("down.max");
    down->isUnknown = false;
    down->isDownloading = true;
    // Puts the two jobs into the submenu. Without this the count of two entries after the logout
    // would prove nothing, as there would have been no job entries to remove.
    f.status.buildRenderJobSubmenuSlot();
    QSignalSpy upPaused(up, &PeskProject::pauseUploadSignal);
    QSignalSpy downPaused(down, &PeskProject::pauseDownloadSignal);
    QSignalSpy disconnects(&f.status, &VaneStatus::disconnectSignal);
    QSignalSpy closeAll(&f.status, &VaneStatus::closeAllWindowsSignal);
    QSignalSpy logoutPlugin(&f.status, &VaneStatus::logoutPluginSignal);
    QSignalSpy clearFields(&f.status, &VaneStatus::clearUsernameAndPasswordSignal);

    f.action("loginAction")->trigger();

    QCOMPARE(upPaused.size(), 1);
    QCOMPARE(downPaused.size(), 1);
    // Both jobs are read through the old pointers although jobList is empty by now, so this check
    // needs the logout to leave the objects alive while it runs.
    QVERIFY(up->isUnknown && down->isUnknown);
    QCOMPARE(f.settings.renderPoints, 0.0);
    QVERIFY(f.settings.jobList.isEmpty());
    QVERIFY(f.settings.username.isEmpty());
    QVERIFY(f.settings.password.isEmpty());
    QVERIFY(f.settings.passwordFiles.isEmpty());
    QCOMPARE(disconnects.size(), 1);
    QCOMPARE(closeAll.size(), 1);
    QCOMPARE(logoutPlugin.size(), 1);
    QCOMPARE(clearFields.size(), 1);
    // Only the fixed entries are left.
    QCOMPARE(f.status.renderJobsMenu()->actions().size(), 2);
    // The next start finds no account and shows the login window.
    const auto ini = PeskSettings::openSettingsFile();
    // A missing key would also read as an empty string, so contains() is needed to show that the
    // keys are kept with empty values and not removed.
    QVERIFY(ini->contains("UserData/username"));
    QCOMPARE(ini->value("UserData/username").toString(), QString());
    QVERIFY(ini->contains("UserData/password"));
    QCOMPARE(ini->value("UserData/password").toString(), QString());
    // Searches the raw file and not single keys. "Secret" is part of both passwords, so one search
    // covers the login password and the one for the files.
    QVERIFY(!f.folder.readFile("settings.ini").contains("Secret"));
}

// A click on the login entry while logged out has to stop a waiting reconnect, clear the time-out
// flag and show the window marked as opened from the menu.
void TestSyncSwitch::loginAfterATimeOutStopsTheCountdown()
{
    StatusFixture f;
    f.build();
    QPLoginDialog *login = f.status.loginDialog();
    // Hidden first, so that the window being visible at the end can only come from the click.
    login->hide();
    // The window's reconnect countdown after a connection time-out.
    login->retryTimer = new QTimer(login);
    login->retryTimer->setSingleShot(true);
    // Ten seconds is far longer than the steps below take. The timer therefore can't run out by
    // itself, and being inactive means that the click stopped it.
    login->retryTimer->start(10000);
    f.settings.websocketTimedOut = true;

    f.action("loginAction")->trigger();
    QVERIFY(!login->retryTimer->isActive());
    QVERIFY(login->openedFromMenu);
    QVERIFY(!f.settings.websocketTimedOut);
    QVERIFY(login->isVisible());
}

QTEST_MAIN(TestSyncSwitch)
#include "tst_syncswitch.moc"
