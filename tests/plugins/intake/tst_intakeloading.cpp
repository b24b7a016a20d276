// The import plug-in as the client runs it: loaded by the real loader among the other
// plug-ins and wired by its table. The tray menu's signals reach the routing, and the
// exit handshake is answered while a wizard is open, after which the client still ends.
#include <QtTest>

#include "bootfixtures.h"
#include "debugcapture.h"
#include "intaketestsupport.h"
#include "base/platform.h"
#include "temporaryhome.h"
#include "testappfolder.h"
#include "vaneboot.h"

#include <QPluginLoader>

class TestIntakeLoading : public QObject
{
    Q_OBJECT
private slots:
    // Ends the application: the last test of this executable.
    void wiredByTheLoader();
};

void TestIntakeLoading::wiredByTheLoader()
{
    TemporaryHome home;
    TestAppFolder app;
    const QString plugins = app.filePath("plugins");
    QVERIFY(BootFixtures::linkBuiltPlugins(plugins));
    {
        const auto ini = PeskSettings::openSettingsFile(app.filePath("settings.ini"));
        ini->setValue("UserData/username", "anna");
        ini->setValue("UserData/firstRunDone", true);
        ini->setValue("Settings/enableAutostart", false);
        ini->setValue("PathOptions/localProjectsFolder", app.filePath("projects"));
        ini->setValue("PathOptions/maxwellPath", "Maxwell");
    }
    QVERIFY(QDir().mkpath(app.filePath("projects/anna")));

    VaneBoot::Options options;
    options.unloadDelayMs = 10;
    options.exitGuardMs = 3000;
    int stops = 0;
    options.terminate = [&stops](int) { ++stops; };
    QString loadFailure;
    options.showLoadFailure = [&loadFailure](const QString &text) { loadFailure = text; };
    VaneBoot boot(options);
    boot.start({"QuilmPesk", "--debug"});
    QVERIFY2(!boot.loadFailed(), qPrintable(loadFailure));
    QCOMPARE(stops, 0);
    QVERIFY(boot.peskSettings());
    QCOMPARE(boot.peskSettings()->versionVaneIntake, 17);
    QCOMPARE(boot.peskSettings()->maxwellPath, QStringLiteral("Maxwell"));
    // The same library the loader took: its one instance.
    QPluginLoader statusLoader(plugins + "/" + Platform::pluginFileName("VaneStatus"));
    QPluginLoader prefsLoader(plugins + "/" + Platform::pluginFileName("VanePrefs"));
    QObject *status = statusLoader.instance();
    QObject *prefs = prefsLoader.instance();
    QVERIFY(status && prefs);

    {
        DebugCapture capture;
        QVERIFY(QMetaObject::invokeMethod(status, "openImporterSignal", Qt::DirectConnection, Q_ARG(AppType, AppMaya)));
        QVERIFY2(capture.lines().contains("172 no handler available for 13"), qPrintable(capture.all()));
        // An installer run that nobody here asked for opens nothing.
        QVERIFY(QMetaObject::invokeMethod(prefs, "copyReadySignal", Qt::DirectConnection, Q_ARG(int, 0)));
        QVERIFY(!capture.all().contains("130 pluginReadySlot"));
    }

    // The launcher quits when the loader reports the plug-ins unloaded.
    QSignalSpy unloaded(&boot, &VaneBoot::readyForExitSignalToLoader);
    connect(&boot, &VaneBoot::readyForExitSignalToLoader, qApp, &QCoreApplication::quit);
    ModalScript script;
    QString wizardTitle;
    QStringList pendingRightAfterExit;
    script.then([&](QWidget *modal) {
        wizardTitle = modal->windowTitle();
        QTimer::singleShot(0, [&] {
            QVERIFY(QMetaObject::invokeMethod(status, "exitSignal", Qt::DirectConnection));
            pendingRightAfterExit = boot.pendingForExit();
        });
    });
    // Returns once the wizard has ended: the quit ends its loop as well.
    QVERIFY(QMetaObject::invokeMethod(status, "openImporterSignal", Qt::DirectConnection, Q_ARG(AppType, AppMaxwell)));
    QCOMPARE(wizardTitle, QStringLiteral("Import Standalone Project"));
    QVERIFY2(!pendingRightAfterExit.contains("VaneIntake"), qPrintable(pendingRightAfterExit.join(',')));
    QCOMPARE(unloaded.count(), 1);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(boot.peskSettings()->exitingApplication);
}

QTEST_MAIN(TestIntakeLoading)
#include "tst_intakeloading.moc"
