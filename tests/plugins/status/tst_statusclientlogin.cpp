// A login typed into the login window of the loaded client (all seven plug-ins) reaches
// the test queue server, trimmed; the server's reply hides the window and the user's
// folders appear.
#include <QtTest>

#include "clientfixture.h"

#include <QLineEdit>
#include <QPluginLoader>
#include <QPushButton>

class TestStatusClientLogin : public QObject
{
    Q_OBJECT
private slots:
    void typedLoginReachesTheServer();
};

void TestStatusClientLogin::typedLoginReachesTheServer()
{
    ClientFixture f;
    QVERIFY(f.prepare());
    QVERIFY(f.writeSettings(QString(), QString()));

    QPluginLoader bootLoader(f.pluginPath(Platform::launcherPluginFileName()));
    QVERIFY2(bootLoader.instance(), qPrintable(bootLoader.errorString()));
    // No stored password: the start shows the login window and sends nothing.
    QDialog *login = ClientFixture::visibleLoginWindow();
    QVERIFY(login);
    auto *user = login->findChild<QLineEdit *>("lineEditUsername");
    auto *password = login->findChild<QLineEdit *>("lineEditPassword");
    auto *button = login->findChild<QPushButton *>("pushButtonLogin");
    QVERIFY(user && password && button);
    QVERIFY(f.server.frames("login").isEmpty());

    QTest::keyClicks(user, "  ann ");
    QTest::keyClicks(password, " pw1 ");
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isEnabled());
    QVERIFY2(f.server.waitForFrame("login", 1, 30000), qPrintable(f.app.readFile("logFile.log")));
    const QJsonObject sent = f.server.lastFrame("login").data();
    QCOMPARE(sent.value("user").toString(), QString("ann"));
    QCOMPARE(sent.value("pass").toString(), QString("pw1"));
    // The server's reply hides the window and leaves the user's folders behind.
    QTRY_VERIFY_WITH_TIMEOUT(!login->isVisible(), 30000);
    QVERIFY(button->isEnabled());
    QVERIFY(QFileInfo(f.projects() + "/ann/QuilmPesk/Download").isDir());
    QVERIFY(QFileInfo(f.projects() + "/ann/tex").isDir());
    QCOMPARE(PeskSettings::openSettingsFile(f.app.filePath("settings.ini"))->value("UserData/username").toString(),
             QString("ann"));
    QCOMPARE(f.server.frames("login").size(), 1);
    QVERIFY(!f.app.readFile("logFile.log").contains("pw1"));
}

QTEST_MAIN(TestStatusClientLogin)
#include "tst_statusclientlogin.moc"
