// The status menu among the seven loaded plug-ins, against the test queue server: with
// a stored password one login goes out by itself, the login entry turns into "Logout",
// synchronisation starts and the status file for the host plug-ins appears.
#include <QtTest>

#include "base/endecrypter.h"
#include "base/platform.h"
#include "bootfixtures.h"
#include "fakeprogram.h"
#include "pesksettings.h"
#include "temporaryhome.h"
#include "testappfolder.h"
#include "testcertificates.h"
#include "testqueueserver.h"

#include <QAction>
#include <QPluginLoader>

class TestStatusClient : public QObject
{
    Q_OBJECT
private slots:
    void storedPasswordLogsInAndSyncs();
};

void TestStatusClient::storedPasswordLogsInAndSyncs()
{
    TemporaryHome home;
    TestAppFolder app;
    TestCertificates certificates;
    QVERIFY2(certificates.make(), qPrintable(certificates.errorString()));
    TestQueueServer server;
    QVERIFY2(server.listen(certificates), qPrintable(server.errorString()));
    server.reply("login", TestQueueServer::loginReply());
    server.reply("getProjectStates",
                 QJsonObject{{"action", "getProjectStates"}, {"data", QJsonObject{{"projects", QJsonArray()}}}});
    server.reply("getRenderpoints", QJsonObject{{"action", "getRenderpoints"}, {"data", QJsonObject{{"result", 250}}}});

    QVERIFY(BootFixtures::linkBuiltPlugins(app.filePath("plugins")));
    // After a login the settings plug-in has the host plug-ins' configuration rewritten.
    FakeProgram hostsetter(app.filePath(Platform::executableName("Hostsetter")));
    QVERIFY(hostsetter.install());
    const QString projects = app.filePath("projects");
    QVERIFY(QDir().mkpath(projects + "/anna"));
    const QString cipherText = EnDeCrypter().encryptStringAES("pw-Secret-1");
    QVERIFY(!cipherText.isEmpty());
    {
        const auto ini = PeskSettings::openSettingsFile(app.filePath("settings.ini"));
        ini->setValue("UserData/username", "anna");
        ini->setValue("UserData/password", cipherText);
        ini->setValue("UserData/firstRunDone", true);
        ini->setValue("PathOptions/localProjectsFolder", projects);
        ini->setValue("Settings/enableAutostart", false);
        ini->setValue("Network/serviceDomain", server.serviceDomain());
        ini->setValue("Network/subdomainWss", "queue");
        ini->setValue("Network/caCertificatesFile", certificates.caFile());
        ini->beginWriteArray("pluginpaths");
        ini->setArrayIndex(0);
        ini->setValue("application", "maya2024");
        ini->setValue("path", "/opt/maya/2024");
        ini->endArray();
        ini->sync();
        QCOMPARE(ini->status(), QSettings::NoError);
    }

    // As the launcher does: the starter's root object loads and wires the others.
    QPluginLoader bootLoader(app.filePath("plugins/" + Platform::launcherPluginFileName()));
    QVERIFY2(bootLoader.instance(), qPrintable(bootLoader.errorString()));
    QPluginLoader statusLoader(app.filePath("plugins/" + Platform::pluginFileName("VaneStatus")));
    QObject *status = statusLoader.instance(); // the same object the starter wired
    QVERIFY(status);
    auto *loginEntry = status->findChild<QAction *>("loginAction");
    QVERIFY(loginEntry);

    QVERIFY2(server.waitForFrame("login", 1, 30000), qPrintable(app.readFile("logFile.log")));
    const QJsonObject login = server.lastFrame("login").data();
    QCOMPARE(login.value("user").toString(), QString("anna"));
    QCOMPARE(login.value("pass").toString(), QString("pw-Secret-1"));
    QTRY_COMPARE_WITH_TIMEOUT(loginEntry->text(), QString("Logout"), 30000);

    // Logged in after the first run: the menu starts synchronisation.
    QVERIFY2(server.waitForFrame("getProjectStates", 1, 30000), qPrintable(app.readFile("logFile.log")));
    QVERIFY(server.waitForFrame("getRenderpoints", 1, 30000));
    QVERIFY(status->findChild<QAction *>("syncAction")->isEnabled());
    QVERIFY(!status->findChild<QAction *>("syncAction")->isChecked());

    const auto statusFile = [&projects] {
        QFile file(projects + "/anna/orvex_qzlm_status_info.txt");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray expected = "rp:250\r\njobsReadyCount:0\r\njobsQueuedCount:0\r\njobsRunningCount:0\r\n"
                                "jobsPausedCount:0\r\n";
    QTRY_COMPARE_WITH_TIMEOUT(statusFile(), expected, 30000);
    QCOMPARE(server.frames("login").size(), 1);
    QVERIFY(!app.readFile("logFile.log").contains("pw-Secret-1"));
}

QTEST_MAIN(TestStatusClient)
#include "tst_statusclient.moc"
