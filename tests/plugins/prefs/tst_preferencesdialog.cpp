/*
 * Runs the whole preferences window, from its opening through VanePrefs to the settings.ini and
 * the signals that Save leaves behind. The settings are filled first, openSettingsDialog then
 * builds the window from them and findDialog fetches it; the order matters because the pages take
 * their values when they are built. Save copies the pages to the settings, writes the file and
 * closes the window, but on a first run it starts an installation and finishes in a second pass.
 * Cancel only hides the window, so the same object returns with its unsaved edits. The language
 * test constructs the dialog directly.
 */
#include "base/endecrypter.h"
#include "base/platform.h"
#include "fakehostsetter.h"
#include "pesksettings.h"
#include "plugincopier.h"
#include "preferencesbandwidth.h"
#include "preferencespaths.h"
#include "preferencesproxy.h"
#include "preferencessettings.h"
#include "preferencessystem.h"
#include "prefstestsupport.h"
#include "testappfolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QtTest>

using namespace prefstest;

namespace {

// A constant id keeps the stored value the same in each run, which a comparison with a fixed
// golden file needs.
const char *const kFixedPeskId = "3f0c1a52-6b1e-4c57-9d0a-5e2f77a1c017";

QString settingsPath(const TestAppFolder &folder)
{
    return folder.filePath(QStringLiteral("settings.ini"));
}

// A user who is logged in and past the first run, with a projects folder that exists.
void prepareStore(PeskSettings *s, const TestAppFolder &folder)
{
    // This is the ordinary state. Tests that need another one, such as logged out or first run,
    // overwrite single fields after this call and before they open the window.
    s->loggedIn = true;
    s->firstRunDone = true;
    s->username = QStringLiteral("anna");
    s->peskId = QString::fromLatin1(kFixedPeskId);
    s->localProjectsFolder = folder.filePath(QStringLiteral("Projects"));
}

// The page values of the golden file, set as a user would.
void fillPages(PreferencesDialog *dialog)
{
    // Values here and in the golden file belong together: whoever changes one has to change the
    // other. The controls are set on the pages inside the dialog, so nothing reaches the settings
    // until Save is clicked.
    auto *bandwidth = page<PreferencesBandwidth>(dialog);
    control<QRadioButton>(bandwidth, "radioButtonDownloadLimit")->setChecked(true);
    control<QSpinBox>(bandwidth, "spinBoxDownloadLimit")->setValue(500);
    control<QRadioButton>(bandwidth, "radioButtonUploadNoLimit")->setChecked(true);
    control<QCheckBox>(bandwidth, "checkBoxAdvanced")->setChecked(true);
    // The two buffer sizes take different routes: send through slider position 5, which means
    // 131070 bytes, and receive as typed text, 3145728, which is no slider step and must be
    // written exactly.
    control<QSlider>(bandwidth, "sliderSendBuffer")->setValue(5);
    control<QLineEdit>(bandwidth, "lineEdit_ReceiveBuffer")->setText(QStringLiteral("3145728"));

    auto *proxy = page<PreferencesProxy>(dialog);
    control<QRadioButton>(proxy, "radioButtonManualFTP")->setChecked(true);
    control<QComboBox>(proxy, "comboBoxProxyTypeFTP")->setCurrentText(QStringLiteral("OPEN site"));
    control<QLineEdit>(proxy, "lineEditServerFTP")->setText(QStringLiteral("ftpproxy.example"));
    control<QLineEdit>(proxy, "lineEditPortFTP")->setText(QStringLiteral("2121"));
    control<QCheckBox>(proxy, "checkBoxLoginRequiredFTP")->setChecked(true);
    control<QLineEdit>(proxy, "lineEditUsernameFTP")->setText(QStringLiteral("ftpuser"));
    control<QLineEdit>(proxy, "lineEditPasswordFTP")->setText(QStringLiteral("ftp-secret"));
    control<QRadioButton>(proxy, "radioButtonNoProxyHTTP")->setChecked(true);
    control<QComboBox>(proxy, "comboBoxProxyTypeHTTP")->setCurrentText(QStringLiteral("SOCKS5"));
    // Not a number, in the port field of a proxy that is switched off. The golden file fixes what
    // Save writes for it.
    control<QLineEdit>(proxy, "lineEditPortHTTP")->setText(QStringLiteral("ab"));

    auto *settings = page<PreferencesSettings>(dialog);
    control<QSpinBox>(settings, "spinBoxNotificationDuration")->setValue(35);
    control<QCheckBox>(settings, "checkBoxUploadStart")->setChecked(false);
    control<QCheckBox>(settings, "checkBoxWarnings")->setChecked(false);
    control<QCheckBox>(settings, "checkBoxProgress")->setChecked(true);
    control<QComboBox>(settings, "comboBoxProgress")->setCurrentIndex(2);
    // On a box that isn't editable, setCurrentText selects the entry with this text and does
    // nothing if there is none, so the text must match the list exactly.
    control<QComboBox>(settings, "comboBoxLanguage")->setCurrentText(QStringLiteral("German"));
    control<QComboBox>(settings, "comboBoxIconAction")->setCurrentIndex(1);
    control<QComboBox>(settings, "comboBoxFtpUp")->setCurrentIndex(2);   // FTPS CCC
    control<QComboBox>(settings, "comboBoxFtpDown")->setCurrentIndex(1); // FTPS
    control<QCheckBox>(settings, "checkBoxSftpProxy")->setChecked(false);
    control<QCheckBox>(settings, "checkBoxDebugMode")->setChecked(false);
    control<QCheckBox>(settings, "checkBoxCopyTexFiles")->setChecked(true);
    control<QCheckBox>(settings, "checkBoxEnableAutostart")->setChecked(false);
    control<QCheckBox>(settings, "checkBoxCreateShortcuts")->setChecked(false);

    auto *system = page<PreferencesSystem>(dialog);
    control<QCheckBox>(system, "checkBoxCPUAutoDetect")->setChecked(true);
    control<QDoubleSpinBox>(system, "doubleSpinBoxFrequency")->setValue(3.5);
}

// settings.ini against a golden file, key by key, leaving out the plug-in file names
// (platform names). In the golden file "@FOLDER@" stands for the application folder
// and "@ENCRYPTED:<text>@" for a value that must be cipher text of <text>.
void compareWithGolden(const QString &actualPath, const QString &goldenName, const QString &folder)
{
    // The QVERIFY2 checks in this helper return only from the helper. After a failure the test is
    // marked as failed, but the caller carries on with its next line.
    const auto golden = iniFile(TestAppFolder::dataPath(goldenName));
    const auto actual = iniFile(actualPath);
    // QSettings reports no error for a file that doesn't exist; it just has no keys. Without the
    // check for keys, a mistyped fixture name would pass whenever the actual file is empty too.
    QVERIFY2(golden->status() == QSettings::NoError && !golden->allKeys().isEmpty(), qPrintable(goldenName));

    // The keys of both files are merged, so a key that is missing on either side is noticed.
    // Sorting gives the report a stable order.
    QStringList keys = golden->allKeys() + actual->allKeys();
    keys.removeDuplicates();
    keys.sort();
    EnDeCrypter crypter;
    QStringList differences;
    for (const QString &key : qAsConst(keys)) {
        if (key.startsWith(QLatin1String("plugins/")))
            continue;
        if (!golden->contains(key)) {
            differences << QStringLiteral("unexpected ") + key + QStringLiteral("=") + actual->value(key).toString();
            continue;
        }
        if (!actual->contains(key)) {
            differences << QStringLiteral("missing ") + key;
            continue;
        }
        QString expected = golden->value(key).toString();
        // The application folder differs between runs, so its path is filled in here before the
        // values are compared.
        expected.replace(QStringLiteral("@FOLDER@"), folder);
        const QString value = actual->value(key).toString();
        if (expected.startsWith(QLatin1String("@ENCRYPTED:")) && expected.endsWith(QLatin1Char('@'))) {
            // "@ENCRYPTED:" has 11 characters and the closing "@" makes 12. For "@ENCRYPTED:abc@",
            // 15 characters long, this takes 3 characters from index 11: "abc".
            const QString plain = expected.mid(11, expected.size() - 12);
            bool ok = false;
            // The value must differ from the plain text, decrypt to it and report success.
            // Checking ok as well matters for an empty text, where a failed decryption that
            // returns an empty string would look like a match.
            if (value == plain || crypter.decryptStringAES(value, &ok) != plain || !ok)
                differences << key + QStringLiteral(": not the cipher text of ") + plain + QStringLiteral(": ") + value;
        } else if (value != expected) {
            differences << key + QStringLiteral(": ") + value + QStringLiteral(" instead of ") + expected;
        }
    }
    // All differences are collected first, so one run shows the whole list instead of stopping at
    // the first key.
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));
}

} // namespace

class TestPreferencesDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void formAfterConstruction();
    void actionsShowTheirPage_data();
    void actionsShowTheirPage();
    void openingTwiceKeepsWhatTheUserLeft();
    void statusBarMessageForItsTime();

    void saveWritesEveryPage();
    void saveSignals_data();
    void saveSignals();
    void cancelWritesNothing();

    void firstRunInstallsThenSaves_data();
    void firstRunInstallsThenSaves();

    void languageChangeRetranslates_data();
    void languageChangeRetranslates();
};

void TestPreferencesDialog::initTestCase()
{
    // Qt Test calls initTestCase once, before the first test function. The registration lets
    // signals that carry an AppType be recorded by a QSignalSpy or sent through a queued
    // connection.
    qRegisterMetaType<AppType>("AppType");
}

void TestPreferencesDialog::formAfterConstruction()
{
    TestAppFolder folder;
    Prefs prefs;
    prepareStore(prefs.settings(), folder);
    prefs->openSettingsDialog();
    PreferencesDialog *dialog = findDialog();
    QVERIFY(dialog);

    QCOMPARE(dialog->windowTitle(), QStringLiteral("QuilmPesk Preferences"));
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(currentPage(dialog), QStringLiteral("PreferencesPaths"));
    QCOMPARE(checkedActions(dialog), QStringList{QStringLiteral("actionPaths")});

    auto *toolBar = control<QToolBar>(dialog, "toolBar");
    QVERIFY(toolBar);
    QVERIFY(!toolBar->isMovable());
    QCOMPARE(toolBar->allowedAreas(), Qt::TopToolBarArea);
    QCOMPARE(toolBar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // The actions are compared by object name, in tool bar order. The hidden System action still
    // has its place in the list.
    QStringList order;
    for (QAction *a : toolBar->actions()) {
        order << a->objectName();
        QVERIFY2(!a->icon().isNull(), qPrintable(a->objectName()));
    }
    QCOMPARE(order, (QStringList{"actionPaths", "actionSettings", "actionSystem", "actionBandwidth",
                                 "actionProxy", "actionAbout_Licenses"}));

    // The System page is built and saved but never reachable by the user.
    auto *system = control<QAction>(dialog, "actionSystem");
    QVERIFY(!system->isVisible());
    QVERIFY(!system->isEnabled());
    // widgetForAction returns the button that the tool bar made for the action, so this checks
    // what the user would see and not just the action's own state.
    QVERIFY(toolBar->widgetForAction(system)->isHidden());
    QVERIFY(page<PreferencesSystem>(dialog));

    QCOMPARE(control<QPushButton>(dialog, "pushButtonSave")->text(), QStringLiteral("Save"));
    QVERIFY(!control<QPushButton>(dialog, "pushButtonCancel")->isHidden());
}

void TestPreferencesDialog::actionsShowTheirPage_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expectPage");
    QTest::addColumn<QStringList>("expectChecked");

    QTest::newRow("Settings") << "actionPaths" << "actionSettings" << "PreferencesSettings"
                              << QStringList{"actionSettings"};
    QTest::newRow("Bandwidth after Settings") << "actionSettings" << "actionBandwidth" << "PreferencesBandwidth"
                                              << QStringList{"actionBandwidth"};
    QTest::newRow("About") << "actionBandwidth" << "actionAbout_Licenses" << "PreferencesAbout"
                           << QStringList{"actionAbout_Licenses"};
    // Proxy is not checkable: nothing stays checked.
    QTest::newRow("Proxy after Settings") << "actionSettings" << "actionProxy" << "PreferencesProxy" << QStringList();
    QTest::newRow("Paths after Proxy") << "actionProxy" << "actionPaths" << "PreferencesPaths"
                                       << QStringList{"actionPaths"};
    // Triggering a checkable action a second time would normally uncheck it. The button of the
    // page on view has to stay checked.
    QTest::newRow("Settings twice") << "actionSettings" << "actionSettings" << "PreferencesSettings"
                                    << QStringList{"actionSettings"};
}

void TestPreferencesDialog::actionsShowTheirPage()
{
    QFETCH(QString, before);
    QFETCH(QString, action);
    QFETCH(QString, expectPage);
    QFETCH(QStringList, expectChecked);

    TestAppFolder folder;
    Prefs prefs;
    prepareStore(prefs.settings(), folder);
    prefs->openSettingsDialog();
    PreferencesDialog *dialog = findDialog();

    // The first trigger brings the window into the row's starting state; only the result of the
    // second one is checked.
    dialog->findChild<QAction *>(before)->trigger();
    dialog->findChild<QAction *>(action)->trigger();

    QCOMPARE(currentPage(dialog), expectPage);
    QCOMPARE(checkedActions(dialog), expectChecked);
    QVERIFY(dialog->isVisible());
}

void TestPreferencesDialog::openingTwiceKeepsWhatTheUserLeft()
{
    TestAppFolder folder;
    Prefs prefs;
    prepareStore(prefs.settings(), folder);
    // Stored before the window is first opened, because that is when the proxy page reads it.
    prefs.settings()->proxyFtpAddress = QStringLiteral("stored.example");
    prefs->openSettingsDialog();
    PreferencesDialog *dialog = findDialog();
    control<QAction>(dialog, "actionProxy")->trigger();
    auto *server = control<QLineEdit>(page<PreferencesProxy>(dialog), "lineEditServerFTP");
    QCOMPARE(server->text(), QStringLiteral("stored.example"));
    server->setText(QStringLiteral("typed.example"));
    // Cancel hides the window but doesn't destroy it. The pointer to the server field stays valid
    // for the checks after the second opening.
    control<QPushButton>(dialog, "pushButtonCancel")->click();
    QVERIFY(!dialog->isVisible());

    // Cancel undoes nothing and the window is not rebuilt from the store.
    prefs.settings()->proxyFtpAddress = QStringLiteral("changed-behind.example");
    prefs->openSettingsDialog();
    // The same pointer and a count of 1 show that the second call brought back the existing window
    // and built no other beside it.
    QCOMPARE(findDialog(), dialog);
    QCOMPARE(dialogCount(), 1);
    QVERIFY(dialog->isVisible());
    QCOMPARE(currentPage(dialog), QStringLiteral("PreferencesProxy"));
    QCOMPARE(server->text(), QStringLiteral("typed.example"));
}

void TestPreferencesDialog::statusBarMessageForItsTime()
{
    TestAppFolder folder;
    Prefs prefs;
    prepareStore(prefs.settings(), folder);
    prefs->openSettingsDialog();
    PreferencesDialog *dialog = findDialog();
    auto *bar = control<QStatusBar>(dialog, "statusBar");

    // Emitting the page's own signal tests its connection to the status bar without a real plug-in
    // search. The second argument is the display time in milliseconds.
    emit page<PreferencesPaths>(dialog)->showStatusBarMessageSignal(QStringLiteral("Auto detecting plugins..."), 200);
    QCOMPARE(bar->currentMessage(), QStringLiteral("Auto detecting plugins..."));
    // The message has to go after 200 ms. The macro keeps the event loop running and polls for up
    // to 5 seconds, which leaves room for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(bar->currentMessage(), QString(), 5000);

    // A time of 0 means that the message stays until something replaces it. The 300 ms wait is
    // longer than the 200 ms used above, so a timer left over from the first message would show up
    // here.
    emit page<PreferencesPaths>(dialog)->showStatusBarMessageSignal(QStringLiteral("stays"), 0);
    QTest::qWait(300);
    QCOMPARE(bar->currentMessage(), QStringLiteral("stays"));
}

void TestPreferencesDialog::saveWritesEveryPage()
{
    TestAppFolder folder;
    QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("Projects"))));
    Prefs prefs;
    PeskSettings *s = prefs.settings();
    prepareStore(s, folder);
    prefs->openSettingsDialog();
    PreferencesDialog *dialog = findDialog();
    fillPages(dialog);

    // click() runs the whole Save before it returns, so the file, the window and the settings can
    // be checked right away.
    control<QPushButton>(dialog, "pushButtonSave")->click();

    compareWithGolden(settingsPath(folder), QStringLiteral("prefs/settings_saved.ini"), folder.path());
    QVERIFY(!dialog->isVisible());
    // The System page has no keys in the file but reaches the store.
    QVERIFY(s->cpuAutoDetect);
    // QCOMPARE needs the same type on both sides, hence the f suffix. 3.5 has an exact float
    // value, so the way from the double spin box loses nothing.
    QCOMPARE(s->cpuFrequency, 3.5f);
    // The proxy password lives in the file only as cipher text.
    QVERIFY(!folder.readFile(QStringLiteral("settings.ini")).contains("ftp-secret"));
}

void TestPreferencesDialog::saveSignals_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("hostListChanged");
    QTest::addColumn<QStringList>("expectSignals");

    // The order counts: the sync state is announced before the saved signal.
    const QStringList both{"setSyncState", "settingsSaved"};
    QTest::newRow("logged in") << true << false << both;
    // Logged out, sync stays off and nothing is installed, but the file is written.
    QTest::newRow("logged out") << false << false << QStringList{"settingsSaved"};
    QTest::newRow("logged out, host list changed") << false << true << QStringList{"settingsSaved"};
}

void TestPreferencesDialog::saveSignals()
{
    QFETCH(bool, loggedIn);
    QFETCH(bool, hostListChanged);
    QFETCH(QStringList, expectSignals);

    TestAppFolder folder;
    Prefs prefs;
    PeskSettings *s = prefs.settings();
    prepareStore(s, folder);
    s->loggedIn = loggedIn;
    // Starts as true, so the check after Save proves that sync was really switched off, also for a
    // user who is logged out.
    s->syncActive = true;
    prefs->openSettingsDialog();
    PreferencesDialog *dialog = findDialog();
    // Set after the window is open, so Save meets the row's value whatever building the pages did
    // to the flag.
    s->hostPathsChanged = hostListChanged;
    // Both lambdas append to one list, which records the order of the two signals. Two separate
    // spies would only give their counts.
    QStringList seen;
    connect(prefs.get(), &VanePrefs::setSyncStateSignal, this, [&seen] { seen << "setSyncState"; });
    connect(prefs.get(), &VanePrefs::settingsSavedSignal, this, [&seen] { seen << "settingsSaved"; });
    QSignalSpy install(s, &PeskSettings::updateReadySignal);

    control<QPushButton>(dialog, "pushButtonSave")->click();

    QCOMPARE(seen, expectSignals);
    QCOMPARE(install.count(), 0);
    QVERIFY(!s->syncActive);
    QVERIFY(!dialog->isVisible());
    QVERIFY(QFile::exists(settingsPath(folder)));
    QCOMPARE(iniFile(settingsPath(folder))->value(QStringLiteral("UserData/username")).toString(),
             QStringLiteral("anna"));
    // Save leaves the flag as it found it. For a logged-out user with a changed host list it stays
    // true, although no installation was started.
    QCOMPARE(s->hostPathsChanged, hostListChanged);
}

void TestPreferencesDialog::cancelWritesNothing()
{
    TestAppFolder folder;
    Prefs prefs;
    prepareStore(prefs.settings(), folder);
    prefs.settings()->programLanguage = QStringLiteral("en");
    prefs->openSettingsDialog();
    PreferencesDialog *dialog = findDialog();
    QSignalSpy saved(prefs.get(), &VanePrefs::settingsSavedSignal);
    QSignalSpy language(prefs.get(), &VanePrefs::loadLanguageSignal);

    // Choosing a language emits loadLanguageSignal at once, before any Save. The stored language
    // stays "en" after Cancel, so the choice was no more than a preview.
    control<QComboBox>(page<PreferencesSettings>(dialog), "comboBoxLanguage")->setCurrentText(QStringLiteral("German"));
    QCOMPARE(language.count(), 1);
    control<QPushButton>(dialog, "pushButtonCancel")->click();

    QVERIFY(!dialog->isVisible());
    QCOMPARE(saved.count(), 0);
    QCOMPARE(prefs.settings()->programLanguage, QStringLiteral("en"));
    QVERIFY(!iniFile(settingsPath(folder))->contains(QStringLiteral("Settings/ProgramLanguage")));
}

void TestPreferencesDialog::firstRunInstallsThenSaves_data()
{
    QTest::addColumn<int>("toolExitCode");
    QTest::addColumn<QString>("answer"); // the error box's button
    QTest::addColumn<bool>("expectSaved");
    QTest::newRow("installation succeeds") << 0 << QString() << true;
    // A tool exit code of 2 counts as a failed installation and brings up the error box, whose
    // answer decides whether Save goes on.
    QTest::newRow("installation fails, box closed") << 2 << "Retry with admin privileges" << false;
    // Ignore goes on with the Save that started the installation.
    QTest::newRow("installation fails, ignored") << 2 << "Ignore" << true;
}

void TestPreferencesDialog::firstRunInstallsThenSaves()
{
    QFETCH(int, toolExitCode);
    QFETCH(QString, answer);
    QFETCH(bool, expectSaved);
    if (Platform::os() == Platform::Os::Windows)
        QSKIP("the fake installer is a shell script");

    TestAppFolder folder;
    FakeHostsetter hostsetter(folder.path());
    HostsetterRun run;
    run.exitCode = toolExitCode;
    // The exit code applies to the tool's second call. The first is the uninstallPlugin call for
    // the host and the second is the "reinstall" that the row is about.
    hostsetter.setRun(2, run);
    QVERIFY(hostsetter.install());

    Prefs prefs;
    // One host application, found when the page is built.
    const QString maya = prefs.home() + QStringLiteral("/.config/Autodesk/maya/2020-x64");
    // The host's folder must exist before the window opens, since the search runs while the page
    // is built. The temporary QFile below creates an empty Maya.env and closes it straight away.
    QVERIFY(QDir().mkpath(maya));
    QVERIFY(QFile(maya + QStringLiteral("/Maya.env")).open(QIODevice::WriteOnly));
    // The re-installation's question, then the error box.
    prefs.boxes.answers << QStringLiteral("OK");
    // The answers are used in the order of the boxes. A successful installation shows only the
    // question, so it gets no second answer.
    if (!answer.isEmpty())
        prefs.boxes.answers << answer;
    PeskSettings *s = prefs.settings();
    prepareStore(s, folder);
    // Overrides prepareStore: this gives the window its first-run form, with "Continue" in place
    // of "Save" and no Cancel button.
    s->firstRunDone = false;
    s->installMessageShown = true;
    // The spies are connected before the window opens, because opening it in this state already
    // sets the installation going.
    QSignalSpy saved(prefs.get(), &VanePrefs::settingsSavedSignal);
    QSignalSpy syncState(prefs.get(), &VanePrefs::setSyncStateSignal);
    QSignalSpy update(prefs.get(), &VanePrefs::requestUpdateSignal);
    QSignalSpy ready(prefs.copier(), &PluginCopier::copyReadySignal);

    // No button is clicked in this test. With a first run and a host found, opening the window is
    // enough to lead to the question, the first pass of Save and the uninstall call checked below.
    prefs->openSettingsDialog();

    PreferencesDialog *dialog = findDialog();
    QVERIFY(dialog->isVisible());
    auto *saveButton = control<QPushButton>(dialog, "pushButtonSave");
    QCOMPARE(saveButton->text(), QStringLiteral("Continue"));
    QVERIFY(control<QPushButton>(dialog, "pushButtonCancel")->isHidden());
    // Save started the re-installation and stopped there: the host's plug-in is
    // removed first, then the update is asked for.
    QCOMPARE(saved.count(), 0);
    QCOMPARE(syncState.count(), 0);
    // The tool is a separate script, so the request for the update may come only after the event
    // loop has run for a while.
    QTRY_COMPARE(update.count(), 1);
    QCOMPARE(hostsetter.calls(), (QList<QStringList>{{QStringLiteral("uninstallPlugin"), QStringLiteral("(maya) ") + maya}}));

    // The auto-updater's notice that the archives are in place.
    emit prefs->updateReadySignal();
    // wait() counts only signals that arrive after it is called. The copy must therefore finish
    // from the event loop and not inside the emit above.
    QVERIFY(ready.wait(10000));
    QCOMPARE(hostsetter.lastArguments(), QStringList{QStringLiteral("reinstall")});
    // What the tool found in settings.ini: the user and the list the page just saved.
    const auto seen = iniFile(hostsetter.seenSettings(2));
    QCOMPARE(seen->value(QStringLiteral("UserData/username")).toString(), QStringLiteral("anna"));
    // The tool ran between the two passes of Save, so the file it saw still has firstRunDone as
    // false. The second pass writes true, which is checked further down.
    QVERIFY(!seen->value(QStringLiteral("UserData/firstRunDone")).toBool());
    QCOMPARE(seen->value(QStringLiteral("pluginpaths/size")).toInt(), 1);
    QCOMPARE(seen->value(QStringLiteral("pluginpaths/1/application")).toString(), QStringLiteral("maya"));
    QCOMPARE(seen->value(QStringLiteral("pluginpaths/1/path")).toString(), maya);
    QCOMPARE(seen->value(QStringLiteral("PathOptions/localProjectsFolder")).toString(), s->localProjectsFolder);

    // One box is the question at the start; the second is the error box, which appears only for a
    // non-zero exit code.
    QCOMPARE(prefs.boxes.boxes.size(), toolExitCode ? 2 : 1);
    if (!expectSaved) {
        // The window waits for the user.
        QVERIFY(dialog->isVisible());
        QCOMPARE(saved.count(), 0);
        QCOMPARE(saveButton->text(), QStringLiteral("Continue"));
        // The host list still counts as changed, because its installation didn't succeed. The
        // checks after the return hold only for a Save that ran to its end.
        QVERIFY(s->hostPathsChanged);
        return;
    }

    // The second pass of Save wrote the file and closed the window.
    QCOMPARE(saved.count(), 1);
    QCOMPARE(syncState.count(), 1);
    QVERIFY(!dialog->isVisible());
    QVERIFY(iniFile(settingsPath(folder))->value(QStringLiteral("UserData/firstRunDone")).toBool());
    // The first run is over, so the same window object changes to its ordinary form and gets its
    // Cancel button back.
    QCOMPARE(saveButton->text(), QStringLiteral("Save"));
    QVERIFY(!control<QPushButton>(dialog, "pushButtonCancel")->isHidden());
    // Both flags must be down again after the completed Save. The installation below starts from
    // this state and must not close the window or save a second time.
    QVERIFY(!s->preferencesSaved);
    QVERIFY(!s->hostPathsChanged);

    // A later installation (here an unpacked update) leaves a window the user is
    // editing alone.
    prefs->openSettingsDialog();
    QVERIFY(dialog->isVisible());
    emit prefs->updateReadySignal();
    QVERIFY(ready.wait(10000));
    QCOMPARE(ready.count(), 2);
    // The row's exit code was tied to the second call, so this later run reports 0 even in the row
    // where the earlier failure was ignored.
    QCOMPARE(ready.last().at(0).toInt(), 0);
    QVERIFY(dialog->isVisible());
    QCOMPARE(saved.count(), 1);
    // An unpacked update runs the tool without arguments, unlike the "reinstall" of the first run.
    QCOMPARE(hostsetter.lastArguments(), QStringList());
}

void TestPreferencesDialog::languageChangeRetranslates_data()
{
    QTest::addColumn<bool>("firstRunForm");
    QTest::addColumn<QString>("expectGerman");
    QTest::addColumn<QString>("expectEnglish");
    QTest::newRow("ordinary form") << false << "Speichern" << "Save";
    // The first-run label survives the form's own "Save".
    QTest::newRow("first-run form") << true << "Weiter" << "Continue";
}

void TestPreferencesDialog::languageChangeRetranslates()
{
    QFETCH(bool, firstRunForm);
    QFETCH(QString, expectGerman);
    QFETCH(QString, expectEnglish);

    TestAppFolder folder;
    PeskSettings settings;
    settings.loggedIn = true;
    // The constructor chooses the form from this flag, so it has to be set before the dialog is
    // built.
    settings.firstRunDone = !firstRunForm;
    PreferencesDialog dialog(&settings);
    auto *saveButton = control<QPushButton>(&dialog, "pushButtonSave");
    QCOMPARE(saveButton->text(), expectEnglish);
    // isHidden tells whether the button itself was hidden. isVisible would be false for both
    // forms, as this dialog is never shown.
    QCOMPARE(control<QPushButton>(&dialog, "pushButtonCancel")->isHidden(), firstRunForm);

    GermanTexts german;
    QVERIFY(QCoreApplication::installTranslator(&german));
    // Delivers the queued LanguageChange now, so the German texts can be checked without an event
    // loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QCOMPARE(saveButton->text(), expectGerman);
    QCOMPARE(control<QAction>(&dialog, "actionSettings")->text(), QStringLiteral("Einstellungen"));
    // Retranslating may change texts only: Cancel stays hidden on a first run and available
    // otherwise.
    QCOMPARE(control<QPushButton>(&dialog, "pushButtonCancel")->isHidden(), firstRunForm);

    // The way back is checked as well. On a first run the label must return to "Continue" and not
    // to the form's "Save".
    QCoreApplication::removeTranslator(&german);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QCOMPARE(saveButton->text(), expectEnglish);
}

QTEST_MAIN(TestPreferencesDialog)
#include "tst_preferencesdialog.moc"
