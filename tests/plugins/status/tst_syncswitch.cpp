// The status menu's automatic login with the stored credentials and its sync switch:
// a login turns synchronisation on once the first run is done; stopping pauses the
// running transfers and marks them, starting resumes exactly those.
#include <QtTest>

#include "peskproject.h"
#include "pesksettings.h"
#include "settingsfixture.h"
#include "vanestatus.h"

namespace {

// Synchronisation on after the first run, one job uploading and one downloading.
struct SwitchFixture : SettingsFixture
{
    SwitchFixture()
        : SettingsFixture(QStringLiteral("anna"))
    {
        settings.firstRunDone = true;
        settings.syncActive = true;
        up->isUploading = true;
        down->isDownloading = true;
        status.SetPeskSettings(&settings);
    }
    PeskProject *up = addJob(QStringLiteral("up.max"));
    PeskProject *down = addJob(QStringLiteral("down.max"));
    VaneStatus status;
};

} // namespace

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
};

void TestSyncSwitch::submitLoginUsesStoredCredentials_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("logins");
    QTest::newRow("stored password") << "pw-Secret-1" << 1;
    QTest::newRow("no password") << "" << 0;
}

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
    if (logins) {
        QCOMPARE(login.at(0).at(0).toString(), QStringLiteral("anna"));
        QCOMPARE(login.at(0).at(1).toString(), password);
    }
}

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

void TestSyncSwitch::loginResult()
{
    QFETCH(int, code);
    QFETCH(bool, firstRunDone);
    QFETCH(bool, loggedIn);
    QFETCH(bool, syncActive);
    SettingsFixture f("anna");
    f.settings.firstRunDone = firstRunDone;
    f.settings.loggedOut = true;
    VaneStatus status;
    status.SetPeskSettings(&f.settings);
    // The server connection's result reaches the menu on this relay signal.
    emit status.loginSuccessSignal(code);
    QCOMPARE(f.settings.loggedIn, loggedIn);
    QCOMPARE(f.settings.loggedOut, !loggedIn);
    QCOMPARE(f.settings.syncActive, syncActive);

    status.loginSwitchMenuSlot(false);
    QVERIFY(!f.settings.loggedIn);
    QVERIFY(f.settings.loggedOut);
    QVERIFY(!f.settings.syncActive);
}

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
    QCOMPARE(sync.size(), 0);
}

void TestSyncSwitch::startResumesWhatTheStopPaused()
{
    SwitchFixture f;
    PeskProject *up = f.up;
    PeskProject *down = f.down;
    PeskProject *byHand = f.addJob("byhand.max");
    byHand->setUploadPaused(false); // paused by the user, not by the switch
    f.status.syncSlot();
    // Uploaded meanwhile: left alone on resume, its mark stays.
    PeskProject *uploaded = f.addJob("uploaded.max");
    uploaded->isUploadPausedByStopSync = true;
    uploaded->isUploaded = true;

    QSignalSpy restarts(&f.settings, &PeskSettings::getProjectFolderContentsSignal);
    QSignalSpy sync(&f.status, &VaneStatus::syncSignal);
    f.status.syncSlot();
    QVERIFY(f.settings.syncActive);
    QCOMPARE(sync.size(), 1);
    QVERIFY(!up->isUploadPaused && !up->isUploadPausedByStopSync);
    QVERIFY(up->isRestartUpload);
    QCOMPARE(restarts.size(), 1);
    QVERIFY(!down->isDownloadPaused && !down->isDownloadPausedByStopSync);
    QVERIFY(byHand->isUploadPaused);
    QVERIFY(uploaded->isUploadPausedByStopSync);
}

void TestSyncSwitch::startNeedsTheFirstRun()
{
    SettingsFixture f("anna");
    VaneStatus status;
    status.SetPeskSettings(&f.settings);
    QSignalSpy sync(&status, &VaneStatus::syncSignal);
    status.syncSlot();
    QVERIFY(!f.settings.syncActive);
    QCOMPARE(sync.size(), 0);
}

QTEST_MAIN(TestSyncSwitch)
#include "tst_syncswitch.moc"
