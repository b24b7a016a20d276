/*
 * Runs the settings plug-in in-process through the Prefs helper, which gives access to the plug-in
 * object, its settings store, its plug-in copier and scripted message boxes. The tests follow
 * signals from one of these to the next: store and copier to plug-in, plug-in to window, and
 * window back to store. Persistence is checked by destroying one Prefs, reading settings.ini and
 * building another. A test creates its TestAppFolder before its Prefs, because the store loads its
 * file during construction.
 */
#include "base/endecrypter.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "base/platform.h"
#include "plugincopier.h"
#include "preferencesdialog.h"
#include "prefstestsupport.h"
#include "testappfolder.h"
#include "vaneprefs.h"

#include <QApplication>
#include <QJsonObject>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace prefstest;

namespace {

// Reads the file, not the store in memory, so a check sees what was really written. A missing key
// gives an invalid QVariant, which reads as an empty string or false.
QVariant iniValue(const TestAppFolder &folder, const QString &key)
{
    return iniFile(folder.filePath(QStringLiteral("settings.ini")))->value(key);
}

} // namespace

// Tests that exercise the loader's side connect by signature text or through the interface; the
// others use typed pointers to the plug-in's members.
class TestVanePrefs : public QObject
{
    Q_OBJECT

signals:
    // Stands in for the status menu's exit request, connected by signature as the
    // loader does.
    void exitSignal();

private slots:
    // Runs once before the other tests. QSignalSpy can record arguments of these two types only
    // when they are known to the meta-type system under these names.
    void initTestCase();

    void storedPasswordSurvivesSaveAndRestart_data();
    void storedPasswordSurvivesSaveAndRestart();
    void storedValueThatIsNoCipherText_data();
    void storedValueThatIsNoCipherText();
    void fileTransferPasswordIsDecrypted();
    void emptyPasswordReplacesStoredOne();

    void firstRunPath_data();
    void firstRunPath();
    void windowIsMadeOnceAndOpensNetworkPage();
    void installPluginBeforeWindowReachesWindow();
    void betaSwitchReachesWindow();
    void languageChangeReachesStore();

    void exitAnswer_data();
    void exitAnswer();

    void storeAndCopierSignalsAreRelayed();
    void loginAndLogoutReachInstaller_data();
    void loginAndLogoutReachInstaller();
    void restartAfterInstallRun_data();
    void restartAfterInstallRun();

    void signaturesTheLoaderConnects_data();
    void signaturesTheLoaderConnects();
    void pluginMetadata();
};

void TestVanePrefs::initTestCase()
{
    qRegisterMetaType<AppType>("AppType");
    qRegisterMetaType<PeskProject *>("PeskProject*");
}

void TestVanePrefs::storedPasswordSurvivesSaveAndRestart_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("hexDigits");

    // The cipher works in blocks of 16 bytes, stored as 32 hex digits, and padding adds at least
    // one byte. Seven characters therefore fill one block.
    QTest::newRow("short") << QStringLiteral("hunter2") << 32;
    QTest::newRow("15 characters, one block") << QStringLiteral("abcdefghijklmno") << 32;
    // With 16 bytes the padding no longer fits into the first block, so there are 32 bytes, or 64
    // digits.
    QTest::newRow("16 characters, a padding block more") << QStringLiteral("abcdefghijklmnop") << 64;
    QTest::newRow("INI syntax inside") << QStringLiteral("a=b;c#d,e") << 32;
    // The two special letters take two bytes each in UTF-8: 5 characters become 7 bytes, still one
    // block.
    QTest::newRow("non-ASCII") << QStringLiteral("Gr\u00fc\u00dfe") << 32;
}

void TestVanePrefs::storedPasswordSurvivesSaveAndRestart()
{
    QFETCH(QString, password);
    QFETCH(int, hexDigits);
    TestAppFolder folder;
    QVERIFY(folder.isValid());

    {
        // The inner scope ends the first plug-in before the file is read, as a restart would.
        Prefs prefs;
        PeskSettings *s = prefs.settings();
        // What the login window does: the store takes the login, the plug-in stores it.
        s->loginSlot(QStringLiteral("anna"), password);
        // The password has its own signal, which carries the clear text; the plug-in encrypts it
        // before it is written.
        emit s->savePasswordSignal(password);
        s->saveToIni();
    }

    const QString stored = iniValue(folder, QStringLiteral("UserData/password")).toString();
    // The pattern accepts upper-case digits only and fixes the length. The failure message gives
    // the length but leaves out the value itself.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{%1}$").arg(hexDigits)).match(stored).hasMatch(),
             qPrintable(QStringLiteral("%1 hex digits expected, got %2 characters")
                            .arg(hexDigits)
                            .arg(stored.size())));
    // Searches the raw file, not one key, so the clear text may not turn up under any other key
    // either. Both encodings are tried because non-ASCII letters differ in bytes between them.
    const QByteArray file = folder.readFile(QStringLiteral("settings.ini"));
    QVERIFY(!file.contains(password.toUtf8()));
    QVERIFY(!file.contains(password.toLatin1()));

    Prefs restarted;
    // Decrypted during construction, before anyone asks for the store.
    QCOMPARE(restarted.settings()->password, password);
    QCOMPARE(restarted.settings()->username, QStringLiteral("anna"));
}

void TestVanePrefs::storedValueThatIsNoCipherText_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("absent") << false << QByteArray();
    QTest::newRow("empty") << true << QByteArray();
    QTest::newRow("clear text of an earlier version") << true << QByteArray("hunter2");
    // 16 digits are 8 bytes, half a block.
    QTest::newRow("hex, not a whole block") << true << QByteArray("0123456789ABCDEF");
    // The length is right, 32 digits, so only the final G can give it away.
    QTest::newRow("a non-hex digit") << true << QByteArray("0123456789ABCDEF0123456789ABCDEG");
}

void TestVanePrefs::storedValueThatIsNoCipherText()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, stored);
    TestAppFolder folder;
    QByteArray ini = "[UserData]\nusername=anna\n";
    if (present)
        ini += "password=" + stored + "\npasswordFiles=" + stored + "\n";
    // Written before the plug-in is built, since loading happens in its construction.
    QVERIFY(folder.writeFile(QStringLiteral("settings.ini"), ini));

    Prefs prefs;
    PeskSettings *s = prefs.settings();
    QCOMPARE(s->password, QString());
    QCOMPARE(s->passwordFiles, QString());

    // Every load overwrites what memory held before.
    s->password = QStringLiteral("stale");
    s->passwordFiles = QStringLiteral("stale");
    // A failed decryption must assign an empty password; leaving the field alone would keep the
    // stale one in use.
    emit s->loadPasswordSignal();
    QCOMPARE(s->password, QString());
    QCOMPARE(s->passwordFiles, QString());

    // The next save leaves no clear text behind.
    s->saveToIni();
    // An empty result also covers a key that is no longer there, so either way of clearing it
    // passes.
    QCOMPARE(iniValue(folder, QStringLiteral("UserData/password")).toString(), QString());
}

void TestVanePrefs::fileTransferPasswordIsDecrypted()
{
    TestAppFolder folder;
    EnDeCrypter crypter;
    // Encrypted here by a separate object, so the plug-in must be able to read cipher text it did
    // not produce itself.
    const QString cipher = crypter.encryptStringAES(QStringLiteral("ftp-secret"));
    QVERIFY(!cipher.isEmpty());
    QVERIFY(folder.writeFile(QStringLiteral("settings.ini"),
                             "[UserData]\npasswordFiles=" + cipher.toLatin1() + "\n"));

    Prefs prefs;
    QCOMPARE(prefs.settings()->passwordFiles, QStringLiteral("ftp-secret"));
    // The file holds no login password, and the file transfer one must not end up in its place.
    QCOMPARE(prefs.settings()->password, QString());
}

void TestVanePrefs::emptyPasswordReplacesStoredOne()
{
    TestAppFolder folder;
    {
        Prefs prefs;
        emit prefs.settings()->savePasswordSignal(QStringLiteral("secret"));
        // Confirms that the signal alone writes to the file, without saveToIni(); otherwise the
        // check for the empty password could pass with nothing ever stored.
        QVERIFY(!iniValue(folder, QStringLiteral("UserData/password")).toString().isEmpty());
        emit prefs.settings()->savePasswordSignal(QString());
    }
    const QString stored = iniValue(folder, QStringLiteral("UserData/password")).toString();
    // Either nothing or one block of padding; both read back as the empty password.
    QVERIFY2(stored.isEmpty() || QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(stored).hasMatch(),
             qPrintable(stored));

    // Whatever form the stored value has, a new start must read it back as the empty password.
    Prefs restarted;
    QCOMPARE(restarted.settings()->password, QString());
}

void TestVanePrefs::firstRunPath_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("firstRunDone");
    QTest::addColumn<bool>("installMessageShown");
    QTest::addColumn<bool>("hostPathsChanged");
    QTest::addColumn<bool>("hostPathsEmptyAtStart");
    QTest::addColumn<bool>("expectVisible");
    QTest::addColumn<bool>("expectSaved");
    QTest::addColumn<bool>("expectNotice");
    QTest::addColumn<bool>("expectInstall");
    QTest::addColumn<bool>("expectFirstRunDone");
    QTest::addColumn<bool>("expectReinstallPending");

    // Until the first run is done the Paths page marks the host list changed, so a
    // logged-in first opening starts the installation from Save, and that Save ends
    // there: nothing written, no signal, the window stays as it is.
    //                                     in     done   shown  paths  empty | vis   saved  note   inst   done   pend
    QTest::newRow("not logged in")
        << false << false << false << false << false << true << false << false << false << false << false;
    // Without a login nothing can be installed yet, so the installation is noted in
    // reinstallPending and the window stays open.
    QTest::newRow("not logged in, no host applications at start")
        << false << false << false << false << true << true << false << false << false << false << true;
    // The first notice replaces the window: the message goes out, the installation is requested
    // and the window exists but is hidden.
    QTest::newRow("logged in, first notice")
        << true << false << false << false << false << false << false << true << true << false << false;
    // Same result as the row above: the installation starts right away, so nothing is left pending
    // even though the host paths were empty at the start.
    QTest::newRow("logged in, first notice, no host applications at start")
        << true << false << false << false << true << false << false << true << true << false << false;
    // The notice is not repeated, so the window is shown, but the installation is still requested.
    QTest::newRow("logged in, notice shown before")
        << true << false << true << false << false << true << false << false << true << false << false;
    QTest::newRow("logged in, host plug-ins to install first")
        << true << false << false << true << true << false << false << true << true << false << false;
    // Empty host paths no longer matter once the first run is done: the window just opens.
    QTest::newRow("first run done")
        << true << true << false << false << true << true << false << false << false << true << false;
}

void TestVanePrefs::firstRunPath()
{
    QFETCH(bool, loggedIn);
    QFETCH(bool, firstRunDone);
    QFETCH(bool, installMessageShown);
    QFETCH(bool, hostPathsChanged);
    QFETCH(bool, hostPathsEmptyAtStart);
    QFETCH(bool, expectVisible);
    QFETCH(bool, expectSaved);
    QFETCH(bool, expectNotice);
    QFETCH(bool, expectInstall);
    QFETCH(bool, expectFirstRunDone);
    QFETCH(bool, expectReinstallPending);

    TestAppFolder folder;
    Prefs prefs;
    PeskSettings *s = prefs.settings();
    // Set on the finished store and before the window is opened, because the opening is what acts
    // on them.
    s->loggedIn = loggedIn;
    s->firstRunDone = firstRunDone;
    s->installMessageShown = installMessageShown;
    s->hostPathsChanged = hostPathsChanged;
    s->hostPathsEmptyAtStart = hostPathsEmptyAtStart;
    // The version ends in a dot and the sub-version is appended to it, which gives the "1.2.17"
    // expected in the notice title.
    s->quilmPeskVersion = QStringLiteral("1.2.");
    s->quilmPeskVersionSub = 17;

    QSignalSpy notices(prefs.get(), &VanePrefs::showMessageSignal);
    QSignalSpy saved(prefs.get(), &VanePrefs::settingsSavedSignal);
    QSignalSpy syncState(prefs.get(), &VanePrefs::setSyncStateSignal);
    // The installation that Save starts asks first, then asks the server for the update.
    prefs.boxes.answers << QStringLiteral("OK");
    // The answer above has to be queued and this spy in place before the opening, since question
    // and request both happen inside openSettingsDialog().
    QSignalSpy install(prefs.get(), &VanePrefs::requestUpdateSignal);

    prefs->openSettingsDialog();

    // Also finds a hidden window, which the rows with expectVisible false depend on.
    PreferencesDialog *dialog = findDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->isVisible(), expectVisible);
    QCOMPARE(saved.count(), expectSaved ? 1 : 0);
    QCOMPARE(syncState.count(), expectSaved ? 1 : 0);
    QCOMPARE(notices.count(), expectNotice ? 1 : 0);
    if (expectNotice) {
        const QList<QVariant> args = notices.first();
        QCOMPARE(args.at(0).toString(), QStringLiteral("QuilmPesk 1.2.17"));
        QCOMPARE(args.at(1).toString(), QStringLiteral("installed"));
        QCOMPARE(args.at(2).toString(), QStringLiteral("info"));
        QCOMPARE(args.at(3).value<PeskProject *>(), static_cast<PeskProject *>(nullptr));
    }
    QCOMPARE(install.count(), expectInstall ? 1 : 0);
    QCOMPARE(s->firstRunDone, expectFirstRunDone);
    QCOMPARE(s->reinstallPending, expectReinstallPending);
    if (expectSaved)
        QCOMPARE(iniValue(folder, QStringLiteral("UserData/firstRunDone")).toBool(), expectFirstRunDone);
    // The question must appear exactly when an installation is expected; a box in one of the other
    // rows fails the comparison with the empty list.
    QCOMPARE(prefs.boxes.texts(), expectInstall ? QStringList{QStringLiteral("Re-Install all Tessolizer plugins")}
                                                 : QStringList());
    if (expectInstall) {
        // A Save that starts the installation reruns only after it.
        QVERIFY(s->preferencesSaved);
        // Cleared by the installation, so the empty start does not trigger another one.
        QVERIFY(!s->hostPathsEmptyAtStart);
        QVERIFY(!iniValue(folder, QStringLiteral("UserData/firstRunDone")).toBool());
    }
}

void TestVanePrefs::windowIsMadeOnceAndOpensNetworkPage()
{
    TestAppFolder folder;
    Prefs prefs;
    // Building the plug-in makes no window; the first request for one does.
    QVERIFY(!findDialog());

    prefs->openSettingsDialog();
    PreferencesDialog *dialog = findDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(currentPage(dialog), QStringLiteral("PreferencesPaths"));

    // The store's network-settings request (the auto-updater's) opens the same window.
    emit prefs.settings()->openNetworkSettingsSignal();
    QCOMPARE(findDialog(), dialog);
    // The same pointer could be found while a second window exists, so the number is checked too.
    QCOMPARE(dialogCount(), 1);
    QVERIFY(dialog->isVisible());
    QCOMPARE(currentPage(dialog), QStringLiteral("PreferencesProxy"));
}

void TestVanePrefs::installPluginBeforeWindowReachesWindow()
{
    TestAppFolder folder;
    Prefs prefs;
    QVERIFY(!findDialog());

    // Connected before the window exists, so it runs ahead of the window's relay and
    // can watch the window receive the request.
    std::unique_ptr<QSignalSpy> windowSpy;
    connect(prefs.get(), &VanePrefs::pluginAddSignal, this, [&windowSpy] {
        if (PreferencesDialog *d = findDialog())
            windowSpy.reset(new QSignalSpy(d, &PreferencesDialog::pluginAddSignal));
    });

    prefs->installPluginSlot(AppMaya);

    QVERIFY2(windowSpy, "the window did not exist when the request was sent");
    // The spy is created while pluginAddSignal is being delivered. A count of 1 therefore means
    // that the window's relay ran after it, and ran once.
    QCOMPARE(windowSpy->count(), 1);
    QCOMPARE(windowSpy->first().at(0).value<AppType>(), AppMaya);
    // Made for the request only, not shown.
    QVERIFY(!findDialog()->isVisible());
}

void TestVanePrefs::betaSwitchReachesWindow()
{
    TestAppFolder folder;
    Prefs prefs;
    prefs->openSettingsDialog();
    PreferencesDialog *dialog = findDialog();
    // Watches the window's own signal, so the count proves that the request went through the
    // plug-in and on to the window.
    QSignalSpy windowSwitch(dialog, &PreferencesDialog::betaSwitchSignal);

    prefs->betaSwitchSlot();

    QCOMPARE(windowSwitch.count(), 1);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialogCount(), 1);
}

void TestVanePrefs::languageChangeReachesStore()
{
    TestAppFolder folder;
    Prefs prefs;
    PeskSettings *s = prefs.settings();
    prefs->openSettingsDialog();
    QSignalSpy relayed(prefs.get(), &VanePrefs::loadLanguageSignal);

    // A marker that a reload of the texts must overwrite. Its disappearance shows that the store
    // handled the language itself, besides the plug-in passing the signal on.
    s->urlControlCenter = QStringLiteral("stale");
    emit findDialog()->loadLanguageSignal(QStringLiteral("de"));

    QCOMPARE(relayed.count(), 1);
    QCOMPARE(relayed.first().at(0).toString(), QStringLiteral("de"));
    QVERIFY(s->urlControlCenter != QStringLiteral("stale"));
}

void TestVanePrefs::exitAnswer_data()
{
    QTest::addColumn<bool>("windowOpen");
    QTest::newRow("window never opened") << false;
    QTest::newRow("window open") << true;
}

void TestVanePrefs::exitAnswer()
{
    QFETCH(bool, windowOpen);
    TestAppFolder folder;
    Prefs prefs;
    if (windowOpen)
        prefs->openSettingsDialog();

    // Connected by text to the object from getObject(), so a wrong signature shows up here as a
    // failed connect at run time, not as a build error.
    QVERIFY(connect(this, SIGNAL(exitSignal()), prefs->getObject(), SLOT(exitApplicationSlot())));
    QSignalSpy ready(prefs.get(), SIGNAL(readyForExitSignal(QString)));

    emit exitSignal();

    // At once, without the event loop.
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.first().at(0).toString(), QStringLiteral("VanePrefs"));
    if (windowOpen)
        QVERIFY(findDialog()->isVisible());

    auto *iface = qobject_cast<VanePrefsInterface *>(prefs.get());
    QVERIFY(iface);
    // Removes the signal route, leaving the direct call through the interface as the one source of
    // the second answer.
    disconnect(this, SIGNAL(exitSignal()), prefs->getObject(), SLOT(exitApplicationSlot()));
    iface->exitApplicationSlot();
    QCOMPARE(ready.count(), 2);
    QCOMPARE(ready.last().at(0).toString(), QStringLiteral("VanePrefs"));
}

void TestVanePrefs::storeAndCopierSignalsAreRelayed()
{
    TestAppFolder folder;
    Prefs prefs;
    PeskSettings *s = prefs.settings();
    QSignalSpy requests(prefs.get(), &VanePrefs::makeRequest);
    QSignalSpy notices(prefs.get(), &VanePrefs::showMessageSignal);

    const QJsonObject data{{QStringLiteral("jobName"), QStringLiteral("shot_010")}};
    emit s->makeRequest(QStringLiteral("getProjectStates"), data, nullptr, QStringLiteral("tag"));
    QCOMPARE(requests.count(), 1);
    QCOMPARE(requests.first().at(0).toString(), QStringLiteral("getProjectStates"));
    QCOMPARE(requests.first().at(1).toJsonObject(), data);
    QCOMPARE(requests.first().at(3).toString(), QStringLiteral("tag"));

    // Store and copier reach the same plug-in signal by separate connections; the titles t1 and t2
    // tell which one delivered.
    emit s->showMessageSignal(QStringLiteral("t1"), QStringLiteral("m1"), QStringLiteral("info"), nullptr);
    emit prefs.copier()->trayNotificationSignal(QStringLiteral("t2"), QStringLiteral("m2"),
                                                QStringLiteral("warning"), nullptr);
    QCOMPARE(notices.count(), 2);
    QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("t1"));
    QCOMPARE(notices.at(1).at(0).toString(), QStringLiteral("t2"));
    QCOMPARE(notices.at(1).at(2).toString(), QStringLiteral("warning"));
}

void TestVanePrefs::loginAndLogoutReachInstaller_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("loginCode");
    QTest::addColumn<bool>("firstRunDone");
    QTest::addColumn<bool>("expectRun");

    // Code 0 means that the login was accepted. The installer runs for it only when the first run
    // is done, since the first run starts its own installation from Save.
    QTest::newRow("login accepted after the first run") << "login" << 0 << true << true;
    QTest::newRow("login accepted during the first run") << "login" << 0 << false << false;
    QTest::newRow("login refused") << "login" << 1 << true << false;
    // The login code plays no part for this event or the next; it just fills the column.
    QTest::newRow("logout") << "logout" << 0 << true << true;
    QTest::newRow("host plug-in update unpacked") << "updateReady" << 0 << true << true;
}

void TestVanePrefs::loginAndLogoutReachInstaller()
{
    QFETCH(QString, event);
    QFETCH(int, loginCode);
    QFETCH(bool, firstRunDone);
    QFETCH(bool, expectRun);
    TestAppFolder folder;
    Prefs prefs;
    PeskSettings *s = prefs.settings();
    s->firstRunDone = firstRunDone;

    // Emits the plug-in's own signals, as they would be triggered from outside, so the connections
    // from them to the installer are what is tested.
    if (event == QLatin1String("logout"))
        emit prefs->logoutPluginSignal();
    else if (event == QLatin1String("updateReady"))
        emit prefs->updateReadySignal();
    else
        emit prefs->loginSuccessSignal(loginCode);

    // Read directly after the emit, without an event loop: the installer must set the flag within
    // the signal call.
    QCOMPARE(s->pluginInstallRunning, expectRun);
}

void TestVanePrefs::restartAfterInstallRun_data()
{
    QTest::addColumn<bool>("switchingBeta");
    QTest::newRow("generation switch pending") << true;
    QTest::newRow("ordinary run") << false;
}

void TestVanePrefs::restartAfterInstallRun()
{
    QFETCH(bool, switchingBeta);
    TestAppFolder folder;
    Prefs prefs;
    // The copier sends the same signal after either kind of run; this flag decides whether the
    // plug-in passes it on as a restart.
    prefs.settings()->switchingBeta = switchingBeta;
    QSignalSpy restart(prefs.get(), &VanePrefs::restartApplicationSignal);

    emit prefs.copier()->restartAppSignal();

    QCOMPARE(restart.count(), switchingBeta ? 1 : 0);
    if (switchingBeta)
        QCOMPARE(restart.first().at(0).toBool(), true);
}

void TestVanePrefs::signaturesTheLoaderConnects_data()
{
    QTest::addColumn<bool>("isSignal");
    QTest::addColumn<QByteArray>("signature");

    // Default arguments make moc register one entry for each shorter form, so openSettingsDialog
    // is listed with none, one and two arguments. A connection by text needs the exact form to
    // exist.
    const char *const slotList[] = {
        "openSettingsDialog()", "openSettingsDialog(bool)", "openSettingsDialog(bool,bool)",
        "exitApplicationSlot()", "openNetworkSettingsSlot()", "installPluginSlot(AppType)",
        "betaSwitchSlot()", "tunnelConnectedSlot(bool)", "restartAppSlot()",
    };
    const char *const signalList[] = {
        "readyForExitSignal(QString)", "updateReadySignal()", "requestUpdateSignal()",
        "settingsSavedSignal()", "setSyncStateSignal()", "loginSuccessSignal(int)",
        "showMessageSignal(QString,QString,QString,PeskProject*)",
        "makeRequest(QString,QJsonObject,PeskProject*,QString)", "loadLanguageSignal(QString)",
        "closeAllWindowsSignal()", "websocketTimeoutSignal()", "websocketFailedSignal()",
        "copyReadySignal(int)", "retryPluginInstallSignal()", "logoutPluginSignal()",
        "restartApplicationSignal(bool)", "downloadJobSignal()", "uploadJobSignal()",
        "testFilePreparedSignal(bool)", "tunnelConnectedSignal(bool)", "pluginAddSignal(AppType)",
        "connectLicenseTunnelSignal()", "disconnectLicenseTunnelSignal()",
    };
    for (const char *s : slotList)
        QTest::newRow(s) << false << QByteArray(s);
    // The signature doubles as the row's name, so a failure names the missing method.
    for (const char *s : signalList)
        QTest::newRow(s) << true << QByteArray(s);
}

void TestVanePrefs::signaturesTheLoaderConnects()
{
    QFETCH(bool, isSignal);
    QFETCH(QByteArray, signature);
    const QMetaObject &meta = VanePrefs::staticMetaObject;
    // Normalizing removes the spaces and const references that the meta-object does not store. The
    // index lookups below compare text and give -1 when nothing matches.
    const QByteArray normalized = QMetaObject::normalizedSignature(signature.constData());
    if (isSignal)
        QVERIFY(meta.indexOfSignal(normalized.constData()) >= 0);
    else
        QVERIFY(meta.indexOfSlot(normalized.constData()) >= 0);
}

void TestVanePrefs::pluginMetadata()
{
    // The built plug-in's folder comes from the environment; without it there is nothing to
    // inspect, so the test is skipped instead of failed.
    const QString dir = qEnvironmentVariable("PESK_PLUGIN_DIR");
    if (dir.isEmpty())
        QSKIP("PESK_PLUGIN_DIR not set");
    QPluginLoader loader(dir + QLatin1Char('/') + Platform::pluginFileName(QStringLiteral("VanePrefs")));
    // Metadata can be read without creating the plug-in's instance. It is empty when the file is
    // missing or is no Qt plug-in, and errorString() then gives the reason.
    const QJsonObject meta = loader.metaData();
    QVERIFY2(!meta.isEmpty(), qPrintable(loader.errorString()));
    // The interface identifier built into the plug-in must equal the one in the header, because
    // qobject_cast to the interface relies on it.
    QCOMPARE(meta.value(QStringLiteral("IID")).toString(), QStringLiteral(VanePrefsInterface_iid));
    QCOMPARE(meta.value(QStringLiteral("className")).toString(), QStringLiteral("VanePrefs"));
}

QTEST_MAIN(TestVanePrefs)
#include "tst_vaneprefs.moc"
