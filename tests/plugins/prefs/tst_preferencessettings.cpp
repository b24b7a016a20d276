/*
 * Tests the settings page against a PeskSettings store. Most tests fill a local store, build a
 * PreferencesSettings on it, read or change controls found by object name, call
 * saveUiValuesToPeskSettings() and compare the store. The order matters: the page takes its values
 * from the store while it is being built, and the store changes only when the page is saved. The
 * language test also has a translator react to the page's signal, and the last two tests open the
 * page through the plug-in's own dialog, because they check what reaches the plug-in's objects and
 * what outlives closing a window.
 */
#include "licensetunnelsettings.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "preferencessettings.h"
#include "prefstestsupport.h"
#include "settingsfixture.h"
#include "testappfolder.h"
#include "testwindows.h"
#include "transferflagstext.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace prefstest;

namespace {

// Pairs a check box's object name with a pointer to the bool it edits, so that one loop can read
// and write each setting as s.*member.
struct Box
{
    const char *name;
    bool PeskSettings::*member;
};
// The order counts: everyBoxReachesItsOwnSetting() hands out false and true by position, so
// neighbours differ. The debug box is not listed, since its state also depends on logLevel;
// debugBoxAndLogLevel() covers it.
const Box kBoxes[] = {
    {"checkBoxSupportTickets", &PeskSettings::notificationSupportTickets},
    {"checkBoxUploadStart", &PeskSettings::notificationUploadStart},
    {"checkBoxUploadEnd", &PeskSettings::notificationUploadEnd},
    {"checkBoxWarnings", &PeskSettings::notificationWarnings},
    {"checkBoxOutOfRenderPoints", &PeskSettings::notificationOutOfRenderPoints},
    {"checkBoxRenderingStart", &PeskSettings::notificationRenderingStart},
    {"checkBoxRenderingEnd", &PeskSettings::notificationRenderingEnd},
    {"checkBoxProgress", &PeskSettings::notificationProgressEnabled},
    {"checkBoxSftpProxy", &PeskSettings::useProxyForSftp},
    {"checkBoxCopyTexFiles", &PeskSettings::copyTexFiles},
    {"checkBoxEnableAutostart", &PeskSettings::enableAutostart},
    {"checkBoxCreateShortcuts", &PeskSettings::createShortcuts},
};

} // namespace

// Qt Test runs the private slots in the order declared and calls a slot ending in _data first to
// get the rows for its namesake. The class has no data members, so a test passes nothing on to the
// next one through it.
class TestPreferencesSettings : public QObject
{
    Q_OBJECT

private slots:
    void transferModeShown_data();
    void transferModeShown();
    void transferModeSaved_data();
    void transferModeSaved();
    void modesAsLeftUntilTheNextBuild();

    void debugBoxAndLogLevel_data();
    void debugBoxAndLogLevel();
    void everyBoxReachesItsOwnSetting();
    void progressBoxEnablesItsChoice();
    void storedProgressChoiceOutOfRange_data();
    void storedProgressChoiceOutOfRange();

    void languageCodes_data();
    void languageCodes();
    void storedLanguageShown_data();
    void storedLanguageShown();
    void germanTakesEffectAtOnce();

    void logFilesUploadedOnce();
    void licenceDialogThroughThePage();
};

// A row gives the upload flags as a comma-separated list for setFlags() and the text the upload
// box must then show. Several flags may be set at once, and the rows fix which one decides.
void TestPreferencesSettings::transferModeShown_data()
{
    QTest::addColumn<QString>("up");
    QTest::addColumn<bool>("ccc");
    QTest::addColumn<QString>("expectUpText");

    // Both flags are set here, and SFTP is shown: encryption alone would read as FTPS.
    QTest::newRow("SFTP") << "sftp,tls" << false << "SFTP (port 22)";
    QTest::newRow("FTPS") << "tls" << false << "FTPS (Port 21)";
    QTest::newRow("FTPS with CCC") << "tls" << true << "FTPS CCC (Port 21)";
    // CCC counts only together with TLS, so here the upload stays plain FTP although the flag is
    // on.
    QTest::newRow("plain FTP, CCC ignored") << "" << true << "FTP (unencrypted) (Port 21)";
    QTest::newRow("HTTPS") << "tls,https" << false << "HTTPS (Port 443)";
    // The later rule wins: HTTPS over SFTP, ExpeDat over HTTPS.
    QTest::newRow("SFTP and HTTPS") << "sftp,https" << false << "HTTPS (Port 443)";
    QTest::newRow("HTTPS and ExpeDat") << "https,expedat" << false << "TORVA (Port 8080)";
}

void TestPreferencesSettings::transferModeShown()
{
    QFETCH(QString, up);
    QFETCH(bool, ccc);
    QFETCH(QString, expectUpText);

    TestAppFolder folder;
    PeskSettings s;
    setFlags(s, kUp, up);
    // The download keeps plain TLS in each row, so its index depends on the CCC flag alone: 1
    // without it, 2 with it. In the row with plain FTP and CCC the upload ignores the flag while
    // the download still shows index 2.
    setFlags(s, kDown, QStringLiteral("tls"));
    s.ftpCCC = ccc;
    PreferencesSettings page(&s);

    QCOMPARE(control<QComboBox>(&page, "comboBoxFtpUp")->currentText(), expectUpText);
    // The other direction follows its own flags.
    QCOMPARE(control<QComboBox>(&page, "comboBoxFtpDown")->currentIndex(), ccc ? 2 : 1);
}

// The modes are positions in the combo boxes: 0 SFTP, 1 FTPS, 2 FTPS CCC, 3 plain FTP, 4 HTTPS, 5
// TORVA. Inserting or moving an item would shift the meaning of each row.
void TestPreferencesSettings::transferModeSaved_data()
{
    QTest::addColumn<bool>("cccBefore");
    QTest::addColumn<int>("upMode");
    QTest::addColumn<int>("downMode");
    QTest::addColumn<QString>("expectUp");
    QTest::addColumn<QString>("expectDown");
    QTest::addColumn<bool>("expectCcc");

    // Stored before each row: both directions plain FTP with the CCC flag as given.
    QTest::newRow("SFTP keeps encryption and CCC") << true << 0 << 0 << "sftp" << "sftp" << true;
    QTest::newRow("FTPS") << true << 1 << 1 << "tls" << "tls" << false;
    QTest::newRow("FTPS CCC") << false << 2 << 2 << "tls" << "tls" << true;
    QTest::newRow("plain FTP clears CCC") << true << 3 << 3 << "" << "" << false;
    // The flag is shared; the download mode writes it last.
    QTest::newRow("upload FTPS CCC, download FTPS") << false << 2 << 1 << "tls" << "tls" << false;
    QTest::newRow("upload FTPS, download FTPS CCC") << false << 1 << 2 << "tls" << "tls" << true;
    // SFTP leaves the CCC flag alone, so the true written by the upload survives although the
    // download is handled last.
    QTest::newRow("upload FTPS CCC, download SFTP") << false << 2 << 0 << "tls" << "sftp" << true;
    // HTTPS and TORVA clear a CCC flag that was on, as plain FTP does.
    QTest::newRow("HTTPS") << true << 4 << 4 << "https" << "https" << false;
    QTest::newRow("TORVA") << true << 5 << 5 << "expedat" << "expedat" << false;
}

void TestPreferencesSettings::transferModeSaved()
{
    QFETCH(bool, cccBefore);
    QFETCH(int, upMode);
    QFETCH(int, downMode);
    QFETCH(QString, expectUp);
    QFETCH(QString, expectDown);
    QFETCH(bool, expectCcc);

    TestAppFolder folder;
    PeskSettings s;
    // With no flags stored the boxes open on plain FTP. The row with mode 3 therefore changes
    // nothing on the page, and still the save has to clear CCC.
    setFlags(s, kUp, QString());
    setFlags(s, kDown, QString());
    s.ftpCCC = cccBefore;
    PreferencesSettings page(&s);
    control<QComboBox>(&page, "comboBoxFtpUp")->setCurrentIndex(upMode);
    control<QComboBox>(&page, "comboBoxFtpDown")->setCurrentIndex(downMode);

    page.saveUiValuesToPeskSettings();

    QCOMPARE(describe(s, kUp), expectUp);
    QCOMPARE(describe(s, kDown), expectDown);
    QCOMPARE(s.ftpCCC, expectCcc);
}

// Saves a pair of modes that the store cannot hold. Upload index 2 turns the shared CCC flag on,
// then download index 1 turns it off again, so both directions end up as plain TLS without CCC.
void TestPreferencesSettings::modesAsLeftUntilTheNextBuild()
{
    TestAppFolder folder;
    PeskSettings s;
    PreferencesSettings page(&s);
    auto *up = control<QComboBox>(&page, "comboBoxFtpUp");
    up->setCurrentIndex(2);
    control<QComboBox>(&page, "comboBoxFtpDown")->setCurrentIndex(1);
    page.saveUiValuesToPeskSettings();

    // The same page keeps what the user chose; a page built afresh shows what is stored.
    QCOMPARE(up->currentText(), QStringLiteral("FTPS CCC (Port 21)"));
    // A second page on the same store, built while the first one is still alive, reads the flags
    // back and shows the upload as FTPS.
    PreferencesSettings rebuilt(&s);
    QCOMPARE(control<QComboBox>(&rebuilt, "comboBoxFtpUp")->currentText(), QStringLiteral("FTPS (Port 21)"));
}

// The box opens checked if debugMode is on or logLevel is anything but 2. Saving a checked box
// stores level 10, so only level 2 with debug off comes through unchanged.
void TestPreferencesSettings::debugBoxAndLogLevel_data()
{
    QTest::addColumn<int>("logLevel");
    QTest::addColumn<bool>("debugMode");
    QTest::addColumn<bool>("expectChecked");
    QTest::addColumn<int>("expectLevel");

    QTest::newRow("level 2, debug off") << 2 << false << false << 2;
    QTest::newRow("level 2, debug on") << 2 << true << true << 10;
    QTest::newRow("level 10 wins over debug off") << 10 << false << true << 10;
    QTest::newRow("any other level too") << 5 << false << true << 10;
}

void TestPreferencesSettings::debugBoxAndLogLevel()
{
    QFETCH(int, logLevel);
    QFETCH(bool, debugMode);
    QFETCH(bool, expectChecked);
    QFETCH(int, expectLevel);

    TestAppFolder folder;
    PeskSettings s;
    s.logLevel = logLevel;
    s.debugMode = debugMode;
    PreferencesSettings page(&s);
    QCOMPARE(control<QCheckBox>(&page, "checkBoxDebugMode")->isChecked(), expectChecked);

    // Saved without touching the box, so opening and saving alone already brings the two settings
    // into line: level 5 with debug off goes in, level 10 with debug on comes out.
    page.saveUiValuesToPeskSettings();
    QCOMPARE(s.debugMode, expectChecked);
    QCOMPARE(s.logLevel, expectLevel);
}

// Toggles one box per round and checks that its own setting flips and the others stay. The check
// after building the page would miss a swap of two boxes with equal values, such as the first and
// the third; the toggle finds it.
void TestPreferencesSettings::everyBoxReachesItsOwnSetting()
{
    TestAppFolder folder;
    for (const Box &box : kBoxes) {
        // A new store and page for each round, so that the box toggled before does not count in
        // this one.
        PeskSettings s;
        // Alternate values, so that a box mixed up with another shows.
        bool value = false;
        for (const Box &b : kBoxes) {
            s.*b.member = value;
            value = !value;
        }
        PreferencesSettings page(&s);
        for (const Box &b : kBoxes)
            QVERIFY2(control<QCheckBox>(&page, b.name)->isChecked() == s.*b.member, b.name);

        // Read before the save, which overwrites the value.
        const bool before = s.*box.member;
        // toggle(), not click(): the support-ticket box is disabled for the user.
        control<QCheckBox>(&page, box.name)->toggle();
        page.saveUiValuesToPeskSettings();

        QVERIFY2(s.*box.member == !before, box.name);
        // Starts the same false, true sequence again to work out what the other settings were
        // given.
        value = false;
        for (const Box &b : kBoxes) {
            if (b.member != box.member)
                QVERIFY2(s.*b.member == value, qPrintable(QString::fromLatin1(box.name) + " changed " + b.name));
            // Also flipped for the toggled box that was skipped; otherwise each later entry would
            // be compared with the wrong value.
            value = !value;
        }
    }
    // With an untouched store the support-ticket box and its label are disabled, which is why the
    // loop above could not use click().
    PeskSettings s;
    PreferencesSettings page(&s);
    QVERIFY(!control<QCheckBox>(&page, "checkBoxSupportTickets")->isEnabled());
    QVERIFY(!control<QLabel>(&page, "labelSupportTickets")->isEnabled());
}

// The choice is shown even while it is disabled: index 1 reads as every 25%. Each click on the
// check box must enable or disable it at once, without a save.
void TestPreferencesSettings::progressBoxEnablesItsChoice()
{
    TestAppFolder folder;
    PeskSettings s;
    s.notificationProgressEnabled = false;
    s.notificationProgress = 1;
    PreferencesSettings page(&s);
    auto *box = control<QCheckBox>(&page, "checkBoxProgress");
    auto *choice = control<QComboBox>(&page, "comboBoxProgress");
    QVERIFY(!choice->isEnabled());
    QCOMPARE(choice->currentText(), QStringLiteral("every 25%"));
    box->click();
    QVERIFY(choice->isEnabled());
    box->click();
    QVERIFY(!choice->isEnabled());
}

// The stored text is written to the file as it stands. Values outside the list, above or below,
// load as 0; the row with 2 shows that a valid index is kept.
void TestPreferencesSettings::storedProgressChoiceOutOfRange_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("loaded");
    QTest::newRow("9") << QByteArray("9") << 0;
    QTest::newRow("-1") << QByteArray("-1") << 0;
    QTest::newRow("2") << QByteArray("2") << 2;
}

void TestPreferencesSettings::storedProgressChoiceOutOfRange()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, loaded);
    TestAppFolder folder;
    // The file has to be in place before load(), which reads it from the test's folder.
    QVERIFY(folder.writeFile(QStringLiteral("settings.ini"), "[Settings]\nNotificationProgress=" + stored + "\n"));
    PeskSettings s;
    s.load();
    QCOMPARE(s.notificationProgress, loaded);
    // A value set in memory past the store's load still shows the first item, not an empty box.
    s.notificationProgress = loaded == 0 ? 9 : loaded;
    // For the rows 9 and -1 the store now holds 9 again, put there past load(). The page shows
    // index 0 and the save writes that 0 back; the row with 2 passes through unchanged.
    PreferencesSettings page(&s);
    auto *choice = control<QComboBox>(&page, "comboBoxProgress");
    QCOMPARE(choice->currentIndex(), loaded);
    page.saveUiValuesToPeskSettings();
    QCOMPARE(s.notificationProgress, loaded);
    // The last step goes to disk: after it the file holds the corrected index in place of the
    // number it started with.
    s.saveToIni();
    QCOMPARE(iniFile(folder.filePath(QStringLiteral("settings.ini")))->value("Settings/NotificationProgress").toInt(),
             loaded);
}

// Covers more languages than the page offers: French has a code here but is no item in the box, as
// storedLanguageShown_data() notes. A name that is not found gives en.
void TestPreferencesSettings::languageCodes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    const char *const table[][2] = {
        {"English", "en"}, {"German", "de"}, {"Spanish", "es"}, {"French", "fr"},
        {"Italian", "it"}, {"Japanese", "ja"}, {"Korean", "ko"}, {"Dutch", "nl"},
        {"Portuguese", "pt"}, {"Russian", "ru"}, {"Turkish", "tr"}, {"Chinese", "zh"},
        // Exact names only.
        {"german", "en"}, {"Deutsch", "en"}, {"", "en"},
    };
    // A row whose name has no characters gets the label empty, so that it can be told apart in the
    // test output.
    for (const auto &row : table)
        QTest::newRow(row[0][0] ? row[0] : "empty") << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
}

// languageCode() is static, so neither a page nor a store is needed.
void TestPreferencesSettings::languageCodes()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QCOMPARE(PreferencesSettings::languageCode(name), code);
}

// A country suffix is ignored when the item is looked up and is gone after a save: de_AT shows
// German and is stored as de.
void TestPreferencesSettings::storedLanguageShown_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expectShown");
    QTest::addColumn<QString>("expectSaved");

    QTest::newRow("German") << "de" << "German" << "de";
    QTest::newRow("English with a country") << "en_US" << "English" << "en";
    QTest::newRow("German with a country") << "de_AT" << "German" << "de";
    // Not an item: the first one, saved as English.
    QTest::newRow("French") << "fr" << "English" << "en";
    QTest::newRow("nonsense") << "xx" << "English" << "en";
}

void TestPreferencesSettings::storedLanguageShown()
{
    QFETCH(QString, stored);
    QFETCH(QString, expectShown);
    QFETCH(QString, expectSaved);

    TestAppFolder folder;
    PeskSettings s;
    s.programLanguage = stored;
    PreferencesSettings page(&s);
    QCOMPARE(control<QComboBox>(&page, "comboBoxLanguage")->currentText(), expectShown);
    // Nothing was chosen by hand. The save stores the code of the item shown, so fr becomes en
    // just by opening and saving the page.
    page.saveUiValuesToPeskSettings();
    QCOMPARE(s.programLanguage, expectSaved);
}

// Choosing a language has to emit its code once and change texts that already exist, while the
// store keeps the old code until the save.
void TestPreferencesSettings::germanTakesEffectAtOnce()
{
    SettingsFixture fixture(QStringLiteral("anna"));
    PeskSettings &s = fixture.settings;
    s.programLanguage = QStringLiteral("en");
    s.oldMenu = true;
    // Made while the texts are still English, so the check further down shows that an existing
    // action is renamed, not only a new one.
    PeskProject *job = fixture.addJob(QStringLiteral("shot_010"));
    QCOMPARE(job->deleteAction->action()->text(), QStringLiteral("Delete Job..."));
    PreferencesSettings page(&s);

    // What the tray does with the signal: it loads the translation there and then.
    GermanTexts german;
    QStringList codes;
    connect(&page, &PreferencesSettings::loadLanguageSignal, this, [&](const QString &code) {
        codes << code;
        QCoreApplication::installTranslator(&german);
    });

    auto *language = control<QComboBox>(&page, "comboBoxLanguage");
    // Selects the item by its text, which changes the index and so emits the signal. The store
    // says en, so German is a real change.
    language->setCurrentText(QStringLiteral("German"));

    QCOMPARE(codes, QStringList{QStringLiteral("de")});
    QCOMPARE(job->deleteAction->action()->text(), QString::fromUtf8("Auftrag l\xc3\xb6schen..."));
    // Stored only by Save.
    QCOMPARE(s.programLanguage, QStringLiteral("en"));

    // Clicked before the page has received the language change, so that the new texts meet a
    // button that is already used up.
    control<QPushButton>(&page, "pushButtonLogFiles")->click();
    // Widgets receive LanguageChange as a posted event. No event loop runs here, so it is
    // delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QCOMPARE(control<QGroupBox>(&page, "groupBoxNotifications")->title(), QStringLiteral("Benachrichtigungen"));
    // The choice survives the new texts although the store still holds en, and setting those texts
    // does not emit the signal a second time.
    QCOMPARE(language->currentText(), QStringLiteral("German"));
    QCOMPARE(codes.size(), 1);
    // The one-shot button keeps its state through the new texts, and the optimizer
    // label stays empty.
    QCOMPARE(control<QPushButton>(&page, "pushButtonLogFiles")->text(), QStringLiteral("Logdateien hochgeladen"));
    QVERIFY(!control<QPushButton>(&page, "pushButtonLogFiles")->isEnabled());
    QCOMPARE(control<QLabel>(&page, "label_optimized")->text(), QString());

    // Back to English texts before the save: the code stored follows the item chosen, not the
    // language on show.
    QCoreApplication::removeTranslator(&german);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    page.saveUiValuesToPeskSettings();
    QCOMPARE(s.programLanguage, QStringLiteral("de"));
}

// Goes through the plug-in's dialog, because the signal is expected from the plug-in's own store
// and the window has to be opened twice.
void TestPreferencesSettings::logFilesUploadedOnce()
{
    TestAppFolder folder;
    Prefs prefs;
    prefs->openSettingsDialog();
    PreferencesDialog *dialog = findDialog();
    control<QAction>(dialog, "actionSettings")->trigger();
    QSignalSpy upload(prefs.settings(), &PeskSettings::uploadLogFilesSignal);
    auto *button = control<QPushButton>(page<PreferencesSettings>(dialog), "pushButtonLogFiles");
    QCOMPARE(button->text(), QStringLiteral("Upload Log Files"));

    button->click();
    // click() does nothing on a disabled button, so the second call proves that the first one
    // disabled it in time.
    button->click();

    QCOMPARE(upload.count(), 1);
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Log Files Uploaded"));
    // Still so when the window is opened again.
    control<QPushButton>(dialog, "pushButtonCancel")->click();
    // The button found earlier is read again, so this relies on the dialog and its page being kept
    // after Cancel, not built anew.
    prefs->openSettingsDialog();
    QVERIFY(!button->isEnabled());
}

// Follows one licence window through its life: made on the first request, hidden by Cancel, shown
// again as the same object, then used to start and stop the tunnel.
void TestPreferencesSettings::licenceDialogThroughThePage()
{
    TestAppFolder folder;
    Prefs prefs;
    PeskSettings *s = prefs.settings();
    // Set before the window exists, since the first check is that a new window shows the state it
    // finds in the store.
    s->licenseTunnelConnected = true;
    s->licenseCountArnold = 2;
    s->licenseLimitArnold = 1;
    s->licensePort1local = 5053;
    s->licensePort2local = 5054;
    s->licensePort3local = 5055;
    prefs->openSettingsDialog();
    PreferencesDialog *dialog = findDialog();
    auto *settingsPage = page<PreferencesSettings>(dialog);
    // Built hidden, and nothing shows it.
    QVERIFY(control<QPushButton>(settingsPage, "pushButton_remoteLicenseServer")->isHidden());
    QVERIFY(!findWindow<LicenseTunnelSettings>());

    // Called as a slot because the button is hidden. The window is not modal, so the call returns
    // while it is open.
    settingsPage->on_pushButton_remoteLicenseServer_clicked();
    LicenseTunnelSettings *licence = findWindow<LicenseTunnelSettings>();
    QVERIFY(licence);
    QVERIFY(!licence->isModal());
    // Handed the store's tunnel state when it was made.
    auto *connected = control<QLabel>(licence, "label_connected");
    QVERIFY(connected->isVisible());

    // The tunnel's reports reach it through the plug-in object, also while it is hidden.
    control<QPushButton>(licence, "pushButtonCancel")->click();
    QVERIFY(!licence->isVisible());
    // Reported while the window is hidden; the label has to be right when the window is shown
    // again.
    prefs->tunnelConnectedSlot(false);
    settingsPage->on_pushButton_remoteLicenseServer_clicked();
    // The second request must bring back the same window and not add another one.
    QCOMPARE(findWindow<LicenseTunnelSettings>(), licence);
    QCOMPARE(countWindows<LicenseTunnelSettings>(), 1);
    QVERIFY(!connected->isVisible());

    // The spies are set up only now, so that the counts below cover just the two presses of OK.
    QSignalSpy start(prefs.get(), &VanePrefs::connectLicenseTunnelSignal);
    QSignalSpy stop(prefs.get(), &VanePrefs::disconnectLicenseTunnelSignal);
    control<QCheckBox>(licence, "checkBox_enable")->setChecked(true);
    control<QPushButton>(licence, "pushButtonOk")->click();
    QCOMPARE(start.count(), 1);
    QCOMPARE(stop.count(), 0);
    QVERIFY(s->connectLicenseServer);

    // The second OK, with the box cleared, asks for the disconnect only: the count of starts stays
    // at 1 from the first.
    settingsPage->on_pushButton_remoteLicenseServer_clicked();
    control<QCheckBox>(licence, "checkBox_enable")->setChecked(false);
    control<QPushButton>(licence, "pushButtonOk")->click();
    QCOMPARE(start.count(), 1);
    QCOMPARE(stop.count(), 1);
    QVERIFY(!s->connectLicenseServer);
}

QTEST_MAIN(TestPreferencesSettings)
#include "tst_preferencessettings.moc"
