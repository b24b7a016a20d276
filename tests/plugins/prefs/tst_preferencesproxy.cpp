/*
 * Checks how stored proxy modes, types, ports and credentials appear in the proxy page, which
 * controls are enabled, and what a save writes back. The FTP and HTTP groups use the same control
 * names with a different suffix, so most tests build the names from the kind. Simple cases put a
 * PreferencesProxy directly over a PeskSettings object and save it themselves. The password and
 * typed-port cases go through the whole dialog, since they also concern the file and whether the
 * dialog closes. Values must be in the settings object or settings.ini before the page is built,
 * because it reads them then.
 */
#include "base/endecrypter.h"
#include "debugcapture.h"
#include "pesksettings.h"
#include "preferencesproxy.h"
#include "prefstestsupport.h"
#include "testappfolder.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace prefstest;

namespace {

// The controls of one group, "FTP" or "HTTP", that the mode and login box enable.
QStringList connectionControls(const QByteArray &kind)
{
    QStringList names;
    for (const char *base : {"labelProxyType", "comboBoxProxyType", "labelServer", "lineEditServer",
                             "labelPort", "lineEditPort", "checkBoxLoginRequired"})
        names << QString::fromLatin1(base) + QString::fromLatin1(kind);
    return names;
}

// These need more than the controls above: manual mode and a ticked login box together.
QStringList credentialControls(const QByteArray &kind)
{
    QStringList names;
    for (const char *base : {"labelUsername", "lineEditUsername", "labelPassword", "lineEditPassword"})
        names << QString::fromLatin1(base) + QString::fromLatin1(kind);
    return names;
}

// Folds the states of many controls into one text. If they agree, the result is just "on" or
// "off"; a mixture gives, for example, "on/off" in the order first met, and an unknown name adds
// "missing". Comparing with "on" therefore checks every named control at once.
QString enabledState(QWidget *page, const QStringList &names)
{
    QStringList states;
    for (const QString &name : names) {
        auto *w = page->findChild<QWidget *>(name);
        states << (w ? (w->isEnabled() ? QStringLiteral("on") : QStringLiteral("off")) : QStringLiteral("missing"));
    }
    states.removeDuplicates();
    return states.join(QLatin1Char('/'));
}

} // namespace

// Each test creates its TestAppFolder before the settings object or Prefs, so they work in that
// folder from the start.
class TestPreferencesProxy : public QObject
{
    Q_OBJECT

private slots:
    void storedModeShownAndSaved_data();
    void storedModeShownAndSaved();
    void enablingRules_data();
    void enablingRules();
    void typesByText_data();
    void typesByText();
    void fieldsSavedWhateverTheMode();
    void passwordsThroughTheWindow();
    void typedPortOutOfRangeHoldsSave_data();
    void typedPortOutOfRangeHoldsSave();
    void storedPortOutOfRangeLoadsAsDefault();
};

void TestPreferencesProxy::storedModeShownAndSaved_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("expectButton");
    QTest::addColumn<int>("expectSaved");

    QTest::newRow("automatic") << 0 << "radioButtonAutoDetect" << 0;
    QTest::newRow("no proxy") << 1 << "radioButtonNoProxy" << 1;
    QTest::newRow("manual") << 2 << "radioButtonManual" << 2;
    // Values outside 0 to 2 show as automatic, and the save then writes 0, so the unknown number
    // is replaced in the settings.
    QTest::newRow("unknown 5") << 5 << "radioButtonAutoDetect" << 0;
    QTest::newRow("negative") << -1 << "radioButtonAutoDetect" << 0;
}

void TestPreferencesProxy::storedModeShownAndSaved()
{
    QFETCH(int, stored);
    QFETCH(QString, expectButton);
    QFETCH(int, expectSaved);

    TestAppFolder folder;
    PeskSettings s;
    // Both groups get the same value, so a single row checks the loading and saving of each.
    s.proxySettingFtp = stored;
    s.proxySettingHttp = stored;
    PreferencesProxy page(&s);
    for (const char *kind : {"FTP", "HTTP"})
        QVERIFY2(page.findChild<QRadioButton *>(expectButton + QLatin1String(kind))->isChecked(), kind);

    page.saveUiValuesToPeskSettings();
    QCOMPARE(s.proxySettingFtp, expectSaved);
    QCOMPARE(s.proxySettingHttp, expectSaved);
}

void TestPreferencesProxy::enablingRules_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("login");
    QTest::addColumn<QString>("expectConnection");
    QTest::addColumn<QString>("expectCredentials");

    for (const QByteArray kind : {QByteArray("FTP"), QByteArray("HTTP")}) {
        // The stored login alone enables nothing: in automatic mode the login box itself is off,
        // and the user name and password with it.
        QTest::addRow("%s automatic, login stored", kind.constData()) << kind << 0 << true << "off" << "off";
        QTest::addRow("%s no proxy", kind.constData()) << kind << 1 << false << "off" << "off";
        QTest::addRow("%s manual, no login", kind.constData()) << kind << 2 << false << "on" << "off";
        QTest::addRow("%s manual, login", kind.constData()) << kind << 2 << true << "on" << "on";
    }
}

void TestPreferencesProxy::enablingRules()
{
    QFETCH(QByteArray, kind);
    QFETCH(int, mode);
    QFETCH(bool, login);
    QFETCH(QString, expectConnection);
    QFETCH(QString, expectCredentials);

    TestAppFolder folder;
    // Only the group under test is changed below; the other keeps its default automatic mode,
    // which the last check relies on.
    PeskSettings s;
    (kind == "FTP" ? s.proxySettingFtp : s.proxySettingHttp) = mode;
    (kind == "FTP" ? s.proxyFtpLogin : s.proxyHttpLogin) = login;
    PreferencesProxy page(&s);

    // As built.
    QCOMPARE(enabledState(&page, connectionControls(kind)), expectConnection);
    QCOMPARE(enabledState(&page, credentialControls(kind)), expectCredentials);
    // The box shows the stored login even in a mode where it is disabled.
    QCOMPARE(control<QCheckBox>(&page, "checkBoxLoginRequired" + kind)->isChecked(), login);

    // Through the user's switches: manual with login, then automatic, then back.
    control<QRadioButton>(&page, "radioButtonManual" + kind)->click();
    auto *loginBox = control<QCheckBox>(&page, "checkBoxLoginRequired" + kind);
    // A click toggles, so it is made only when the box is clear; rows with a stored login start
    // with it ticked.
    if (!loginBox->isChecked())
        loginBox->click();
    QCOMPARE(enabledState(&page, credentialControls(kind)), QStringLiteral("on"));
    loginBox->click();
    QCOMPARE(enabledState(&page, credentialControls(kind)), QStringLiteral("off"));
    QCOMPARE(enabledState(&page, connectionControls(kind)), QStringLiteral("on"));
    // Ticked again before leaving manual mode. The credentials go off with the mode although the
    // tick remains, and come back with manual mode without another click on the box.
    loginBox->click();
    control<QRadioButton>(&page, "radioButtonNoProxy" + kind)->click();
    QCOMPARE(enabledState(&page, connectionControls(kind)), QStringLiteral("off"));
    QCOMPARE(enabledState(&page, credentialControls(kind)), QStringLiteral("off"));
    control<QRadioButton>(&page, "radioButtonManual" + kind)->click();
    QCOMPARE(enabledState(&page, credentialControls(kind)), QStringLiteral("on"));
    control<QRadioButton>(&page, "radioButtonAutoDetect" + kind)->click();
    // The two lists joined are eleven controls, and a plain "off" means that none of them is still
    // enabled.
    QCOMPARE(enabledState(&page, connectionControls(kind) + credentialControls(kind)), QStringLiteral("off"));

    // The other group follows its own mode (automatic, all off).
    const QByteArray other = kind == "FTP" ? "HTTP" : "FTP";
    QCOMPARE(enabledState(&page, connectionControls(other)), QStringLiteral("off"));
}

void TestPreferencesProxy::typesByText_data()
{
    QTest::addColumn<int>("storedFtp");
    QTest::addColumn<int>("storedHttp");
    QTest::addColumn<QString>("expectFtpText");
    QTest::addColumn<QString>("expectHttpText");
    // An empty text leaves the FTP box as it was loaded.
    QTest::addColumn<QString>("chooseFtp");
    QTest::addColumn<int>("expectFtp");
    QTest::addColumn<int>("expectHttp");

    QTest::newRow("first items") << 0 << 0 << "General" << "HTTP" << "" << 0 << 0;
    QTest::newRow("last items") << 5 << 2 << "OPEN site" << "HTTP Caching only" << "" << 5 << 2;
    QTest::newRow("USER/PASS/ACCT and SOCKS5") << 4 << 1 << "USER/PASS/ACCT" << "SOCKS5" << "" << 4 << 1;
    // Outside the table: the box stays on its first item and is saved as it shows.
    QTest::newRow("unknown indexes") << 9 << 7 << "General" << "HTTP" << "" << 0 << 0;
    // Starts at 1, "SITE site", and picks "OPEN site", so the FTP type must be saved as 5 while
    // the HTTP type stays 1.
    QTest::newRow("OPEN site chosen") << 1 << 1 << "SITE site" << "SOCKS5" << "OPEN site" << 5 << 1;
}

void TestPreferencesProxy::typesByText()
{
    QFETCH(int, storedFtp);
    QFETCH(int, storedHttp);
    QFETCH(QString, expectFtpText);
    QFETCH(QString, expectHttpText);
    QFETCH(QString, chooseFtp);
    QFETCH(int, expectFtp);
    QFETCH(int, expectHttp);

    TestAppFolder folder;
    PeskSettings s;
    s.proxyFtpMethod = storedFtp;
    s.proxyHttpMethod = storedHttp;
    PreferencesProxy page(&s);
    auto *ftp = control<QComboBox>(&page, "comboBoxProxyTypeFTP");
    // Six FTP and three HTTP items make 0 to 5 and 0 to 2 the known indexes; the 9 and 7 of the
    // "unknown indexes" row lie outside both.
    QCOMPARE(ftp->count(), 6);
    QCOMPARE(control<QComboBox>(&page, "comboBoxProxyTypeHTTP")->count(), 3);
    QCOMPARE(ftp->currentText(), expectFtpText);
    QCOMPARE(control<QComboBox>(&page, "comboBoxProxyTypeHTTP")->currentText(), expectHttpText);
    if (!chooseFtp.isEmpty())
        ftp->setCurrentText(chooseFtp);

    page.saveUiValuesToPeskSettings();
    QCOMPARE(s.proxyFtpMethod, expectFtp);
    QCOMPARE(s.proxyHttpMethod, expectHttp);
}

// Saving copies the fields whether or not the mode or login box enables them, so a user can switch
// a proxy off and find the details again later.
void TestPreferencesProxy::fieldsSavedWhateverTheMode()
{
    TestAppFolder folder;
    PeskSettings s;
    s.proxySettingFtp = 2;
    s.proxyFtpLogin = false;
    s.proxyFtpUsername = QStringLiteral("kept-user");
    s.proxyFtpPassword = QStringLiteral("kept-pass");
    s.proxyHttpPort = 3128;
    PreferencesProxy page(&s);
    QCOMPARE(control<QLineEdit>(&page, "lineEditPortHTTP")->text(), QStringLiteral("3128"));
    // Manual without login: the fields are disabled but still saved.
    QVERIFY(!control<QLineEdit>(&page, "lineEditUsernameFTP")->isEnabled());
    // Text that is no number is saved as port 0.
    control<QLineEdit>(&page, "lineEditPortFTP")->setText(QStringLiteral("ab"));
    control<QLineEdit>(&page, "lineEditServerHTTP")->setText(QStringLiteral("web-proxy.example"));
    control<QLineEdit>(&page, "lineEditPortHTTP")->setText(QStringLiteral("8080"));

    page.saveUiValuesToPeskSettings();

    QCOMPARE(s.proxyFtpPort, 0);
    QCOMPARE(s.proxyFtpUsername, QStringLiteral("kept-user"));
    QCOMPARE(s.proxyFtpPassword, QStringLiteral("kept-pass"));
    QVERIFY(!s.proxyFtpLogin);
    // HTTP stays automatic, with its manual values stored for later.
    QCOMPARE(s.proxySettingHttp, 0);
    QCOMPARE(s.proxyHttpAddress, QStringLiteral("web-proxy.example"));
    QCOMPARE(s.proxyHttpPort, 8080);
}

// Follows two stored passwords from the file through the dialog and back: they are readable in
// memory, hidden in the fields, and encrypted on disk after a save, including the one that was
// stored in clear.
void TestPreferencesProxy::passwordsThroughTheWindow()
{
    TestAppFolder folder;
    EnDeCrypter crypter;
    const QString ftpCipher = crypter.encryptStringAES(QStringLiteral("ftp p@ss;word"));
    // An empty cipher text would leave no FTP password to load, and the checks below would say
    // nothing about decryption.
    QVERIFY(!ftpCipher.isEmpty());
    // One stored as cipher text, one left in clear by an earlier version.
    QVERIFY(folder.writeFile(QStringLiteral("settings.ini"),
                             "[Network]\nproxyFtpPassword=" + ftpCipher.toLatin1()
                                 + "\nproxyHttpPassword=http-clear\nproxySettingHTTP=2\nproxyHttpLogin=true\n"
                                   "[UserData]\nfirstRunDone=true\n"));
    // Created before Prefs so that output from loading the passwords is captured as well as output
    // from saving them.
    DebugCapture debug;
    Prefs prefs;
    prefs.settings()->loggedIn = true;
    prefs->openSettingsDialog();
    PreferencesDialog *dialog = findDialog();
    control<QAction>(dialog, "actionProxy")->trigger();
    auto *proxy = page<PreferencesProxy>(dialog);
    auto *ftpField = control<QLineEdit>(proxy, "lineEditPasswordFTP");
    QCOMPARE(ftpField->echoMode(), QLineEdit::Password);
    QCOMPARE(control<QLineEdit>(proxy, "lineEditPasswordHTTP")->echoMode(), QLineEdit::Password);
    // The field holds the decrypted text, masked only by its echo mode.
    QCOMPARE(ftpField->text(), QStringLiteral("ftp p@ss;word"));

    // Untouched, both are saved unchanged.
    control<QPushButton>(dialog, "pushButtonSave")->click();

    QCOMPARE(prefs.settings()->proxyFtpPassword, QStringLiteral("ftp p@ss;word"));
    QCOMPARE(prefs.settings()->proxyHttpPassword, QStringLiteral("http-clear"));
    const QByteArray file = folder.readFile(QStringLiteral("settings.ini"));
    // Looks at the raw bytes of the file, so a readable password under any key would be noticed.
    QVERIFY(!file.contains("p@ss"));
    QVERIFY(!file.contains("http-clear"));
    const auto ini = iniFile(folder.filePath(QStringLiteral("settings.ini")));
    bool ok = false;
    // Decrypting the stored value, instead of comparing cipher texts, leaves the encrypted form
    // free to differ from one save to the next.
    QCOMPARE(crypter.decryptStringAES(ini->value(QStringLiteral("Network/proxyHttpPassword")).toString(), &ok),
             QStringLiteral("http-clear"));
    QVERIFY(ok);
    QCOMPARE(crypter.decryptStringAES(ini->value(QStringLiteral("Network/proxyFtpPassword")).toString(), &ok),
             QStringLiteral("ftp p@ss;word"));
    QVERIFY(ok);
    QVERIFY2(!debug.all().contains(QLatin1String("p@ss")) && !debug.all().contains(QLatin1String("http-clear")),
             "a proxy password reached the debug output");
}

// A number from 1 to 65535 is saved, and text without a number is saved as 0. Other numbers hold
// the save, so those rows expect the earlier 3128 to remain.
void TestPreferencesProxy::typedPortOutOfRangeHoldsSave_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("saved");
    QTest::newRow("70000") << "70000" << true << 3128;
    QTest::newRow("-1") << "-1" << true << 3128;
    QTest::newRow("65536") << "65536" << true << 3128;
    QTest::newRow("65535") << "65535" << false << 65535;
    QTest::newRow("1") << "1" << false << 1;
    // An empty field and a typed 0 differ: the first saves as port 0, the second is refused.
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("0") << "0" << true << 3128;
    QTest::newRow("letters: no number") << "ab" << false << 0;
}

void TestPreferencesProxy::typedPortOutOfRangeHoldsSave()
{
    QFETCH(QString, typed);
    QFETCH(bool, held);
    QFETCH(int, saved);
    TestAppFolder folder;
    QVERIFY(folder.writeFile(QStringLiteral("settings.ini"),
                             "[Network]\nproxyHttpPort=3128\nproxySettingHTTP=2\n[UserData]\nfirstRunDone=true\n"));
    Prefs prefs;
    prefs.settings()->loggedIn = true;
    prefs->openSettingsDialog();
    PreferencesDialog *dialog = findDialog();
    QVERIFY(dialog && dialog->isVisible());
    // Opens the paths page, so the port field is not on the current page when saving. The later
    // visibility check thus proves that a refused save brings the proxy page forward.
    control<QAction>(dialog, "actionPaths")->trigger();
    auto *proxy = page<PreferencesProxy>(dialog);
    auto *field = control<QLineEdit>(proxy, "lineEditPortHTTP");
    QCOMPARE(field->text(), QStringLiteral("3128"));
    field->selectAll();
    // Deleting is a step of its own because typing an empty text sends no keys, and the empty row
    // would otherwise keep 3128.
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, typed);
    // The field takes even "-1" and "ab" as typed, so the range is judged when saving and not
    // while typing.
    QCOMPARE(field->text(), typed);

    control<QPushButton>(dialog, "pushButtonSave")->click();

    // A refused save leaves the dialog open; an accepted one closes it.
    QCOMPARE(dialog->isVisible(), held);
    QCOMPARE(prefs.settings()->proxyHttpPort, saved);
    QCOMPARE(field->styleSheet().contains(QLatin1String("red")), held);
    // The file must agree with the settings object: after a refused save both still hold 3128.
    QCOMPARE(iniFile(folder.filePath(QStringLiteral("settings.ini")))->value("Network/proxyHttpPort").toInt(),
             saved);
    if (!held)
        return;
    // The page with the field is shown; editing it takes the mark away, and a port
    // in range saves.
    QVERIFY(proxy->isVisible());
    // With everything selected, the first typed character replaces the refused text.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("8080"));
    // The red mark goes as soon as the text is edited, before any new save.
    QVERIFY(field->styleSheet().isEmpty());
    control<QPushButton>(dialog, "pushButtonSave")->click();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(prefs.settings()->proxyHttpPort, 8080);
}

void TestPreferencesProxy::storedPortOutOfRangeLoadsAsDefault()
{
    TestAppFolder folder;
    QVERIFY(folder.writeFile(QStringLiteral("settings.ini"),
                             "[Network]\nproxyHttpPort=70000\nproxyFtpPort=-1\nproxySettingHTTP=2\n"
                             "proxyHttpAddress=proxy.example\n"));
    PeskSettings s;
    s.load();
    // Cut down to 16 bits, 70000 would turn into 4464 and -1 into 65535. Loading gives 0 for both
    // instead, and the application proxy, in manual mode here, must show the same.
    QCOMPARE(s.proxyHttpPort, 0);
    QCOMPARE(s.proxyFtpPort, 0);
    // Never wrapped into a port nobody named.
    QCOMPARE(QNetworkProxy::applicationProxy().port(), quint16(0));
    PreferencesProxy page(&s);
    QCOMPARE(control<QLineEdit>(&page, "lineEditPortHTTP")->text(), QStringLiteral("0"));
    // A 0 that the page loaded itself is acceptable, unlike a 0 typed over another port, so a
    // replaced stored value does not make an untouched page unacceptable.
    QVERIFY(page.portsAcceptable());
}

QTEST_MAIN(TestPreferencesProxy)
#include "tst_preferencesproxy.moc"
