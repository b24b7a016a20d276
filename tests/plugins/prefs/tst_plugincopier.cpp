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

// The state a first-run Save leaves before the installation ends.
void markInstallPending(PeskSettings &settings, bool saveAfterInstall, bool switchingBeta)
{
    settings.firstRunDone = false;
    settings.hostPathsChanged = true;
    settings.reinstallPending = true;
    settings.preferencesSaved = saveAfterInstall;
    settings.switchingBeta = switchingBeta;
}

} // namespace

class TestPluginCopier : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void runArgumentsAndEnd_data();
    void runArgumentsAndEnd();
    void endOfRun_data();
    void endOfRun();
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
    QTest::addColumn<bool>("expectForceAfter");

    const QStringList none;
    const QStringList reinstall{QStringLiteral("reinstall")};
    QTest::newRow("check after the first run") << false << false << false << true << none << false;
    QTest::newRow("first run") << false << false << false << false << reinstall << false;
    // A forced re-install is used up by the run that does it.
    QTest::newRow("forced") << false << true << false << true << reinstall << false;
    QTest::newRow("reinstall pending") << false << false << true << true << reinstall << false;
    QTest::newRow("configuration only wins") << true << true << true << false
                                             << QStringList{QStringLiteral("onlyWriteConfig")} << true;
}

void TestPluginCopier::runArgumentsAndEnd()
{
    QFETCH(bool, onlyWriteConfig);
    QFETCH(bool, forceReinstall);
    QFETCH(bool, reinstallPending);
    QFETCH(bool, firstRunDone);
    QFETCH(QStringList, expectedArguments);
    QFETCH(bool, expectForceAfter);

    TestAppFolder folder;
    FakeProgram hostsetter = fakeHostsetter(folder);
    QVERIFY(hostsetter.install());
    PeskSettings settings;
    settings.forceReinstall = forceReinstall;
    settings.reinstallPending = reinstallPending;
    settings.firstRunDone = firstRunDone;
    PluginCopier copier(&settings);
    QSignalSpy ready(&copier, &PluginCopier::copyReadySignal);

    copier.updateReadySlot(onlyWriteConfig);
    QVERIFY(settings.pluginInstallRunning);
    QCOMPARE(settings.forceReinstall, expectForceAfter);

    QVERIFY(ready.wait(10000));
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.first().at(0).toInt(), 3);
    QCOMPARE(hostsetter.lastArguments(), expectedArguments);
    QVERIFY(!settings.pluginInstallRunning);
}

void TestPluginCopier::endOfRun_data()
{
    QTest::addColumn<QByteArray>("toolEnd");
    QTest::addColumn<bool>("saveAfterInstall");
    QTest::addColumn<bool>("switchingBeta");
    QTest::addColumn<int>("expectCode");
    QTest::addColumn<bool>("expectFlagsCleared");
    QTest::addColumn<bool>("expectSaveAgain");

    // toolEnd: the shell line the fake tool ends with.
    QTest::newRow("success after a Save") << QByteArray("exit 0") << true << false << 0 << true << true;
    QTest::newRow("success, no Save waiting") << QByteArray("exit 0") << false << false << 0 << true << false;
    QTest::newRow("success during a generation switch") << QByteArray("exit 0") << false << true << 0 << true << false;
    QTest::newRow("copy failed") << QByteArray("exit 2") << true << false << 2 << false << false;
    QTest::newRow("failure during a generation switch") << QByteArray("exit 3") << true << true << 3 << false << false;
    // A killed tool reports the signal's number: a failure, never a success.
    QTest::newRow("crash") << QByteArray("kill -KILL $$") << true << false << 9 << false << false;
}

void TestPluginCopier::endOfRun()
{
    QFETCH(QByteArray, toolEnd);
    QFETCH(bool, saveAfterInstall);
    QFETCH(bool, switchingBeta);
    QFETCH(int, expectCode);
    QFETCH(bool, expectFlagsCleared);
    QFETCH(bool, expectSaveAgain);

    TestAppFolder folder;
    FakeProgram hostsetter = fakeHostsetter(folder);
    hostsetter.setExtraShell(toolEnd);
    QVERIFY(hostsetter.install());
    PeskSettings settings;
    markInstallPending(settings, saveAfterInstall, switchingBeta);
    PluginCopier copier(&settings);
    QSignalSpy ready(&copier, &PluginCopier::copyReadySignal);
    QSignalSpy restart(&copier, &PluginCopier::restartAppSignal);
    QSignalSpy saveAgain(&copier, &PluginCopier::closeAfterSaveSignal);
    // The order the window and the import wizard rely on: the result first.
    QStringList order;
    connect(&copier, &PluginCopier::copyReadySignal, this, [&order] { order << "copyReady"; });
    connect(&copier, &PluginCopier::restartAppSignal, this, [&order] { order << "restart"; });
    connect(&copier, &PluginCopier::closeAfterSaveSignal, this, [&order] { order << "saveAgain"; });

    copier.updateReadySlot();

    QVERIFY(ready.wait(10000));
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.first().at(0).toInt(), expectCode);
    // Every run that ended completes the first run, in memory.
    QVERIFY(settings.firstRunDone);
    QVERIFY(!settings.pluginInstallRunning);
    QCOMPARE(settings.hostPathsChanged, !expectFlagsCleared);
    QCOMPARE(settings.reinstallPending, !expectFlagsCleared);
    QCOMPARE(restart.count(), switchingBeta ? 1 : 0);
    QCOMPARE(saveAgain.count(), expectSaveAgain ? 1 : 0);
    QStringList expectedOrder{"copyReady"};
    if (switchingBeta)
        expectedOrder << "restart";
    if (expectSaveAgain)
        expectedOrder << "saveAgain";
    QCOMPARE(order, expectedOrder);
    // The copier leaves the mark alone; the window's Save clears it.
    QCOMPARE(settings.preferencesSaved, saveAfterInstall);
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
    markInstallPending(settings, true, true);
    PluginCopier copier(&settings);
    QSignalSpy ready(&copier, &PluginCopier::copyReadySignal);
    QSignalSpy restart(&copier, &PluginCopier::restartAppSignal);
    QSignalSpy saveAgain(&copier, &PluginCopier::closeAfterSaveSignal);

    copier.updateReadySlot();

    // A run that never started must not leave the installation marked as running.
    QVERIFY(ready.count() == 1 || ready.wait(10000));
    QVERIFY(ready.first().at(0).toInt() < 0);
    QVERIFY(!settings.pluginInstallRunning);
    QCOMPARE(restart.count(), 1);
    // Nothing was installed: the first run and the pending installation stay open, and
    // the window is not saved and closed.
    QVERIFY(!settings.firstRunDone);
    QVERIFY(settings.hostPathsChanged);
    QVERIFY(settings.reinstallPending);
    QCOMPARE(saveAgain.count(), 0);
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
