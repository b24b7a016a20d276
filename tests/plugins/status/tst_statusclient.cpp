// The status menu among the seven loaded plug-ins, against the test queue server: with
// a stored password one login goes out by itself, the login entry turns into "Logout",
// synchronisation starts and the status file for the host plug-ins appears.
#include <QtTest>

#include "base/endecrypter.h"
#include "clientfixture.h"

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
    ClientFixture f;
    QVERIFY(f.prepare());
    TestQueueServer &server = f.server;
    server.reply("getProjectStates",
                 QJsonObject{{"action", "getProjectStates"}, {"data", QJsonObject{{"projects", QJsonArray()}}}});
    server.reply("getRenderpoints", QJsonObject{{"action", "getRenderpoints"}, {"data", QJsonObject{{"result", 250}}}});
    const QString projects = f.projects();
    QVERIFY(QDir().mkpath(projects + "/anna"));
    const QString cipherText = EnDeCrypter().encryptStringAES("pw-Secret-1");
    QVERIFY(!cipherText.isEmpty());
    QVERIFY(f.writeSettings("anna", cipherText));

    QPluginLoader bootLoader(f.pluginPath(Platform::launcherPluginFileName()));
    QVERIFY2(bootLoader.instance(), qPrintable(bootLoader.errorString()));
    QPluginLoader statusLoader(f.pluginPath(Platform::pluginFileName("VaneStatus")));
    QObject *status = statusLoader.instance(); // the same object the starter wired
    QVERIFY(status);
    auto *loginEntry = status->findChild<QAction *>("loginAction");
    QVERIFY(loginEntry);
    // A stored password: the login runs in the background, its window stays hidden.
    QVERIFY(!ClientFixture::visibleLoginWindow());

    QVERIFY2(server.waitForFrame("login", 1, 30000), qPrintable(f.app.readFile("logFile.log")));
    const QJsonObject login = server.lastFrame("login").data();
    QCOMPARE(login.value("user").toString(), QString("anna"));
    QCOMPARE(login.value("pass").toString(), QString("pw-Secret-1"));
    QTRY_COMPARE_WITH_TIMEOUT(loginEntry->text(), QString("Logout"), 30000);

    // Logged in after the first run: the menu starts synchronisation.
    QVERIFY2(server.waitForFrame("getProjectStates", 1, 30000), qPrintable(f.app.readFile("logFile.log")));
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
    QVERIFY(!ClientFixture::visibleLoginWindow());
    QVERIFY(!f.app.readFile("logFile.log").contains("pw-Secret-1"));
}

QTEST_MAIN(TestStatusClient)
#include "tst_statusclient.moc"
