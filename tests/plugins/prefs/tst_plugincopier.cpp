#include "fakeprogram.h"
#include "pesksettings.h"
#include "base/platform.h"
#include "plugincopier.h"
#include "testappfolder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A stand-in for the installer tool beside the executable, ending with exit code 3.
FakeProgram fakeHostsetter(const TestAppFolder &folder)
{
    FakeProgram program(folder.filePath(Platform::executableName(QStringLiteral("Hostsetter"))));
    program.setExitCode(3);
    return program;
}

} // namespace

class TestPluginCopier : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void runArgumentsAndEnd_data();
    void runArgumentsAndEnd();
    void loginAndLogout_data();
    void loginAndLogout();
    void missingToolStillEndsTheRun();
    void createDirsAndIcon();
};

void TestPluginCopier::init()
{
    if (Platform::os() == Platform::Os::Windows)
        QSKIP("the fake installer is a shell script");
}

void TestPluginCopier::runArgumentsAndEnd_data()
{
    QTest::addColumn<bool>("onlyWriteConfig");
    QTest::addColumn<bool>("forceReinstall");
    QTest::addColumn<bool>("reinstallPending");
    QTest::addColumn<bool>("firstRunDone");
    QTest::addColumn<QStringList>("expectedArguments");

    const QStringList none;
    const QStringList reinstall{QStringLiteral("reinstall")};
    QTest::newRow("check after the first run") << false << false << false << true << none;
    QTest::newRow("first run") << false << false << false << false << reinstall;
    QTest::newRow("forced") << false << true << false << true << reinstall;
    QTest::newRow("reinstall pending") << false << false << true << true << reinstall;
    QTest::newRow("configuration only wins") << true << true << true << false
                                             << QStringList{QStringLiteral("onlyWriteConfig")};
}

void TestPluginCopier::runArgumentsAndEnd()
{
    QFETCH(bool, onlyWriteConfig);
    QFETCH(bool, forceReinstall);
    QFETCH(bool, reinstallPending);
    QFETCH(bool, firstRunDone);
    QFETCH(QStringList, expectedArguments);

    TestAppFolder folder;
    FakeProgram hostsetter = fakeHostsetter(folder);
    QVERIFY(hostsetter.install());
    PeskSettings settings;
    settings.forceReinstall = forceReinstall;
    settings.reinstallPending = reinstallPending;
    settings.firstRunDone = firstRunDone;
    settings.hostPathsChanged = true;
    PluginCopier copier(&settings);
    QSignalSpy ready(&copier, &PluginCopier::copyReadySignal);
    QSignalSpy restart(&copier, &PluginCopier::restartAppSignal);

    copier.updateReadySlot(onlyWriteConfig);
    QVERIFY(settings.pluginInstallRunning);

    QVERIFY(ready.wait(10000));
    QCOMPARE(ready.first().at(0).toInt(), 3);
    QCOMPARE(hostsetter.lastArguments(), expectedArguments);
    QVERIFY(!settings.pluginInstallRunning);
    QVERIFY(!settings.reinstallPending);
    QVERIFY(!settings.hostPathsChanged);
    QCOMPARE(restart.count(), 1);
}

void TestPluginCopier::loginAndLogout_data()
{
    QTest::addColumn<bool>("logout");
    QTest::addColumn<int>("loginCode");
    QTest::addColumn<bool>("firstRunDone");
    QTest::addColumn<bool>("expectRun");
    QTest::addColumn<QStringList>("expectedArguments");

    QTest::newRow("login accepted after the first run") << false << 0 << true << true << QStringList();
    QTest::newRow("login accepted during the first run") << false << 0 << false << false << QStringList();
    QTest::newRow("login refused") << false << 2 << true << false << QStringList();
    QTest::newRow("logout rewrites the configuration")
        << true << 0 << true << true << QStringList{QStringLiteral("onlyWriteConfig")};
}

void TestPluginCopier::loginAndLogout()
{
    QFETCH(bool, logout);
    QFETCH(int, loginCode);
    QFETCH(bool, firstRunDone);
    QFETCH(bool, expectRun);
    QFETCH(QStringList, expectedArguments);

    TestAppFolder folder;
    FakeProgram hostsetter = fakeHostsetter(folder);
    QVERIFY(hostsetter.install());
    PeskSettings settings;
    settings.firstRunDone = firstRunDone;
    PluginCopier copier(&settings);
    QSignalSpy ready(&copier, &PluginCopier::copyReadySignal);

    if (logout)
        copier.logoutSlot();
    else
        copier.loginSuccessSlot(loginCode);

    QCOMPARE(settings.pluginInstallRunning, expectRun);
    if (!expectRun)
        return;
    QVERIFY(ready.wait(10000));
    QCOMPARE(hostsetter.lastArguments(), expectedArguments);
}

void TestPluginCopier::missingToolStillEndsTheRun()
{
    TestAppFolder folder;
    PeskSettings settings;
    settings.firstRunDone = true;
    settings.reinstallPending = true;
    PluginCopier copier(&settings);
    QSignalSpy ready(&copier, &PluginCopier::copyReadySignal);
    QSignalSpy restart(&copier, &PluginCopier::restartAppSignal);

    copier.updateReadySlot();

    // A run that never started must not leave the installation marked as running.
    QVERIFY(ready.count() == 1 || ready.wait(10000));
    QVERIFY(ready.first().at(0).toInt() != 0);
    QVERIFY(!settings.pluginInstallRunning);
    QCOMPARE(restart.count(), 1);
}

void TestPluginCopier::createDirsAndIcon()
{
    TestAppFolder folder;
    PeskSettings settings;
    settings.localProjectsFolder = folder.filePath(QStringLiteral("Farm/Projects"));
    PluginCopier copier(&settings);

    copier.createDirsAndIconSlot();

    QVERIFY(QDir(settings.localProjectsFolder).exists());
    const auto ini = PeskSettings::openSettingsFile(folder.filePath(QStringLiteral("settings.ini")));
    QCOMPARE(ini->value(QStringLiteral("PathOptions/localProjectsFolder")).toString(),
             settings.localProjectsFolder);
}

QTEST_MAIN(TestPluginCopier)
#include "tst_plugincopier.moc"
