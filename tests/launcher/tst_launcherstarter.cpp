#include <QtTest>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "mainwindow.h"
#include "base/platform.h"
#include "testappfolder.h"
#include "vanebootinterface.h"

// Which starter library the main window picks, what it does when the library cannot
// be used, and the connections it makes to a starter that loads.
class TestLauncherStarter : public QObject
{
    Q_OBJECT
private slots:
    void starterPath_data();
    void starterPath();

    void loadFailureShowsErrorBox_data();
    void loadFailureShowsErrorBox();

    void connectsToStarter();

private:
    static QString defaultName() { return Platform::launcherPluginFileName(); }
    // Closes the error box once it is up; records its title and text.
    void closeErrorBoxSoon();
    QString m_boxTitle;
    QString m_boxText;
};

void TestLauncherStarter::starterPath_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("reinstall");
    QTest::addColumn<QString>("expected"); // below plugins/
    QTest::newRow("no settings") << QByteArray() << false << defaultName();
    QTest::newRow("key names a newer starter")
        << QByteArray("[plugins]\nvaneBoot=libVaneBoot.18.so\n") << false << "libVaneBoot.18.so";
    QTest::newRow("empty key") << QByteArray("[plugins]\nvaneBoot=\n") << false << defaultName();
    QTest::newRow("reinstall.txt overrides key")
        << QByteArray("[plugins]\nvaneBoot=libVaneBoot.18.so\n") << true << defaultName();
    QTest::newRow("key leading out of plugins/")
        << QByteArray("[plugins]\nvaneBoot=../libEvil.so\n") << false << defaultName();
    QTest::newRow("absolute key")
        << QByteArray("[plugins]\nvaneBoot=/tmp/libEvil.so\n") << false << "tmp/libEvil.so";
}

void TestLauncherStarter::starterPath()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, reinstall);
    QFETCH(QString, expected);
    TestAppFolder folder;
    if (!settings.isEmpty())
        QVERIFY(folder.writeFile("settings.ini", settings));
    if (reinstall)
        QVERIFY(folder.writeFile("reinstall.txt", QByteArray()));
    QCOMPARE(MainWindow::starterPath(), QDir::cleanPath(folder.path()) + "/plugins/" + expected);
    // The starter, not the launcher, removes the marker.
    QCOMPARE(QFileInfo::exists(folder.filePath("reinstall.txt")), reinstall);
}

void TestLauncherStarter::closeErrorBoxSoon()
{
    m_boxTitle.clear();
    m_boxText.clear();
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->objectName() == MainWindow::loadErrorBoxName() && box->isVisible()) {
                m_boxTitle = box->windowTitle();
                m_boxText = box->text();
                box->accept();
                timer->deleteLater();
                return;
            }
        }
    });
    timer->start(20);
}

void TestLauncherStarter::loadFailureShowsErrorBox_data()
{
    QTest::addColumn<QString>("source"); // copied as the starter; empty: none; "text": junk
    QTest::newRow("missing") << QString();
    QTest::newRow("not a library") << QStringLiteral("text");
    QTest::newRow("other interface identifier") << QStringLiteral(PESK_FOREIGNBOOT);
}

void TestLauncherStarter::loadFailureShowsErrorBox()
{
    QFETCH(QString, source);
    TestAppFolder folder;
    const QString starter = folder.filePath("plugins/" + defaultName());
    if (source == QLatin1String("text")) {
        QVERIFY(folder.writeFile("plugins/" + defaultName(), "no library\n"));
    } else if (!source.isEmpty()) {
        QVERIFY(QDir().mkpath(folder.filePath("plugins")));
        QVERIFY(QFile::copy(source, starter));
    }
    closeErrorBoxSoon();
    MainWindow window;
    QVERIFY(!window.starterLoaded());
    QVERIFY(!window.starter());
    QCOMPARE(m_boxTitle, QStringLiteral("error"));
    QVERIFY2(m_boxText.endsWith("\n" + QDir::cleanPath(starter)), qPrintable(m_boxText));
    QVERIFY(m_boxText.size() > starter.size() + 1); // the loader's reason comes first
}

void TestLauncherStarter::connectsToStarter()
{
    TestAppFolder folder;
    QVERIFY(QDir().mkpath(folder.filePath("plugins")));
    QVERIFY(QFile::copy(QStringLiteral(PESK_FAKEBOOT), folder.filePath("plugins/" + defaultName())));

    MainWindow window;
    QVERIFY(window.starterLoaded());
    QVERIFY(!window.isVisible());
    QObject *boot = window.starter()->getObject();
    QCOMPARE(window.starter()->getVersion(), 17);
    QSignalSpy refreshSpy(boot, SIGNAL(appRefreshSignal()));
    QSignalSpy exitSpy(boot, SIGNAL(exitSignal()));

    // The application's two notifications are the launcher's carriers of the commands.
    emit qApp->applicationVersionChanged();
    QCOMPARE(refreshSpy.count(), 1);
    QCOMPARE(exitSpy.count(), 0);
    emit qApp->applicationNameChanged();
    QCOMPARE(exitSpy.count(), 1);
    QCOMPARE(refreshSpy.count(), 1);

    emit window.unloadPluginsSignal();
    QCOMPARE(boot->property("unloadCalls").toInt(), 1);
    emit window.loadPluginsSignal();
    QCOMPARE(boot->property("loadCalls").toInt(), 1);
    QCOMPARE(boot->property("lastReinstallFound").toBool(), false);

    // The starter's exit answer reaches exitApplication(bool). Removing that
    // connection proves it was made, and keeps the fake's answer to the exit above
    // from quitting this test's application (the quit is checked with a real process).
    QVERIFY(QObject::disconnect(boot, SIGNAL(readyForExitSignalToLoader(bool)),
                                &window, SLOT(exitApplication(bool))));
}

QTEST_MAIN(TestLauncherStarter)
#include "tst_launcherstarter.moc"
