// The language switch on the built German translation: the renewed menu entries, the
// login and transfers windows, the tool tip and the store's portal pages follow it; a
// missing or unsafe language name logs its line and leaves English; the same language
// again renews the texts without a second load.
#include <QtTest>

#include "qplogindialog.h"
#include "statustestsupport.h"
#include "testwindows.h"
#include "transferdialog.h"

#include <QLabel>
#include <QPushButton>

namespace {

// Ties the German translation to a tray object built on it. The helpers read their texts afresh
// from the live windows and the log, so the tests can poll them while a language change is still
// on its way through the event loop.
struct LanguageFixture : StatusFixture
{
    LanguageFixture()
    {
        // Must come before build(), so that the file is in place for whatever the tray object
        // loads. The result is only recorded: a QVERIFY in a constructor would leave just the
        // constructor and let the test run on.
        installed = installGermanTranslation(folder);
        build();
    }

    QString loginButton() const
    {
        return status.loginDialog()->findChild<QPushButton *>(QStringLiteral("pushButtonLogin"))->text();
    }
    QString transfers() const
    {
        return status.transferDialog()->findChild<QLabel *>(QStringLiteral("details"))->text();
    }
    // Counts loads by their log entry. Building the tray already leaves one, so a single switch to
    // German gives 2.
    int loads() const { return log().count(QStringLiteral(": languageName:")); }

    bool installed = false;
};

} // namespace

class TestLanguage : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each test and each data row. The default locale belongs to the whole process, so
    // a German one would otherwise carry over into the next test.
    void cleanup()
    {
        closeTopLevelWindows();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void germanEverywhere();
    void sameLanguageRenewsOnly();
    void languageNames_data();
    void languageNames();
    void backToEnglish();
};

void TestLanguage::germanEverywhere()
{
    LanguageFixture f;
    QVERIFY(f.installed);
    emit f.status.loginSuccessSignal(0); // logged in: the entry reads "Logout"
    f.status.loadLanguageSlot("de_DE");

    const QString log = f.log();
    QVERIFY2(log.contains(": languageName:German\n"), qPrintable(log));
    QVERIFY(log.contains(": localLanguage: de_DE\n"));
    // quilmpesk_de_de.qm is asked for; Qt's loader finds quilmpesk_de.qm.
    QVERIFY(!log.contains("error loading translator: " + f.folder.filePath("plugins/quilmpesk_de_de.qm")));
    // A default-constructed QLocale is a copy of the process default, so this shows that the
    // switch reached QLocale::setDefault and not just the translator.
    QCOMPARE(QLocale().language(), QLocale::German);

    // The same entry reads "Anmelden" in the tests that stay logged out, so this text depends on
    // both the language and the login state.
    QCOMPARE(f.action("loginAction")->text(), QString("Abmelden"));
    QCOMPARE(f.action("syncAction")->text(), QString("Synchronisierung anhalten"));
    QCOMPARE(f.action("preferencesAction")->text(), QString("Einstellungen..."));
    QCOMPARE(f.action("closeAction")->text(), QString("Beenden"));
    QCOMPARE(f.action("controlCenterAction")->text(), QString("ControlCenter öffnen"));
    QCOMPARE(f.action("controlCenterJobsAction")->text(), QString("ControlCenter öffnen"));
    QCOMPARE(f.status.mainMenu()->findChild<QMenu *>("importMenu")->title(), QString("Standalone importieren..."));
    // Entries made before the switch keep their texts.
    QCOMPARE(f.action("transfersAction")->text(), QString("Show transfers"));

    // The windows take the language change from the event loop.
    QTRY_COMPARE(f.loginButton(), QString("Anmelden"));
    // Needs no wait of its own, as the line above has already waited for the login window to take
    // its change.
    QVERIFY(f.status.loginDialog()->findChild<QLabel *>("labelForgotPassword")->text().contains("Passwort vergessen"));
    // The transfers window gets its own change event, so the wait for the login window does not
    // cover it.
    QTRY_VERIFY2(f.transfers().startsWith("Hochladen:\n\tZurzeit laufen keine Uploads\n"), qPrintable(f.transfers()));
    QVERIFY(f.transfers().contains("Herunterladen:"));

    // The tool tip and the store's portal pages.
    QVERIFY2(f.tray->toolTip.startsWith("0 Renderpunkte\n0 Jobs fertig\n"), qPrintable(f.tray->toolTip));
    QCOMPARE(f.settings.urlControlCenter, QString("https://portal.quilmpesk.com/de/my-quilm/control-center/"));
    QCOMPARE(f.settings.urlPayments, QString("https://portal.quilmpesk.com/de/my-quilm/payments"));

    // A notification of the menu in German.
    f.settings.runningJobDownloads = 1;
    f.status.updateReadyForInstallSlot(true);
    QCOMPARE(f.tray->balloons.last().title, QString("Update bereit"));
    QCOMPARE(f.tray->balloons.last().text, QString("Neustart der Anwendung erforderlich"));
}

// Puts "stale" over texts that the first switch has set and then asks for German again. A call
// that returned early would leave the markers standing, and one that loaded anew would raise the
// load count to 3.
void TestLanguage::sameLanguageRenewsOnly()
{
    LanguageFixture f;
    f.status.loadLanguageSlot("de_DE");
    QCOMPARE(f.loads(), 2); // the start's language, then German
    f.action("loginAction")->setText("stale");
    f.status.mainMenu()->findChild<QMenu *>("importMenu")->setTitle("stale");
    f.settings.urlControlCenter = "stale";
    f.tray->toolTip.clear();

    f.status.loadLanguageSlot("de_DE");
    QCOMPARE(f.loads(), 2);
    QCOMPARE(f.action("loginAction")->text(), QString("Anmelden"));
    QCOMPARE(f.status.mainMenu()->findChild<QMenu *>("importMenu")->title(), QString("Standalone importieren..."));
    QVERIFY(f.settings.urlControlCenter.endsWith("/de/my-quilm/control-center/"));
    QVERIFY(f.tray->toolTip.startsWith("0 Renderpunkte"));
}

// Each row is a language name, the path expected in the error line relative to the fixture's
// folder, and whether German results. The path is the name in lower case between
// "plugins/quilmpesk_" and ".qm".
void TestLanguage::languageNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("asked"); // the file name in the error line, empty when loaded
    QTest::addColumn<bool>("german");
    // Qt's loader shortens a name at its underscores until a file fits, so quilmpesk_de_at comes
    // down to quilmpesk_de.qm.
    QTest::newRow("de_AT finds the German file") << "de_AT" << "" << true;
    QTest::newRow("de") << "de" << "" << true;
    QTest::newRow("en_US has no file") << "en_US" << "plugins/quilmpesk_en_us.qm" << false;
    // Resolved step by step, plugins/quilmpesk_/.. is plugins, the next ".." is the fixture's
    // folder, and de.qm there is a real German file that the test puts in place.
    QTest::newRow("a path out of the folder") << "/../../de" << "plugins/quilmpesk_/../../de.qm" << false;
    QTest::newRow("a folder inside") << "de/x" << "plugins/quilmpesk_de/x.qm" << false;
    QTest::newRow("blank") << "de DE" << "plugins/quilmpesk_de de.qm" << false;
    QTest::newRow("empty") << "" << "plugins/quilmpesk_.qm" << false;
}

// German is loaded before the name under test, so a refused name has to bring the texts back to
// English. Starting from English, a call that did nothing at all would look the same as a proper
// refusal.
void TestLanguage::languageNames()
{
    QFETCH(QString, name);
    QFETCH(QString, asked);
    QFETCH(bool, german);
    LanguageFixture f;
    // German files where an unchecked name would reach them.
    const QByteArray german_ = f.folder.readFile("plugins/quilmpesk_de.qm");
    QVERIFY(f.folder.writeFile("de.qm", german_));
    // The folder has to exist, because a file system may resolve ".." only through folders that
    // are really there. Without it the path row would fail to load for the wrong reason.
    QVERIFY(QDir().mkpath(f.folder.filePath("plugins/quilmpesk_")));
    QVERIFY(f.folder.writeFile("plugins/quilmpesk_de/x.qm", german_));
    f.status.loadLanguageSlot("de_DE");
    f.status.loadLanguageSlot(name);

    // A refused name is logged with the full path as it was put together, its ".." parts included.
    QCOMPARE(f.log().contains(": error loading translator: " + f.folder.filePath(asked) + "\n"), !german);
    QCOMPARE(f.action("loginAction")->text(), german ? QString("Anmelden") : QString("Login"));
    // The menu entry has changed when the slot returns, while the login window follows from the
    // event loop and is therefore polled.
    QTRY_COMPARE(f.loginButton(), german ? QString("Anmelden") : QString("Login"));
    QCOMPARE(f.settings.urlControlCenter.contains("/de/"), german);
}

// Leaves German for a language without a file. The wait for "Anmelden" before the second switch
// matters: otherwise "Login" could be the text from the start, and the test would pass without the
// window having changed twice.
void TestLanguage::backToEnglish()
{
    LanguageFixture f;
    f.status.loadLanguageSlot("de_DE");
    QTRY_COMPARE(f.loginButton(), QString("Anmelden"));
    f.status.loadLanguageSlot("en_GB");
    QCOMPARE(f.action("closeAction")->text(), QString("Close"));
    QCOMPARE(f.status.mainMenu()->findChild<QMenu *>("importMenu")->title(), QString("Import Standalone..."));
    QTRY_COMPARE(f.loginButton(), QString("Login"));
    QTRY_VERIFY(f.transfers().startsWith("Uploading:\n"));
    // The English address has no language part, so the "/de" that the German switch put in must be
    // gone.
    QCOMPARE(f.settings.urlControlCenter, QString("https://portal.quilmpesk.com/my-quilm/control-center/"));
    QCOMPARE(QLocale().language(), QLocale::English);
}

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
