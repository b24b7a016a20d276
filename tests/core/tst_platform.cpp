/*
 * Checks the library file name built for a plug-in on the running system, and that a test folder
 * takes over the application folder for exactly as long as it exists. Qt Test runs the naming
 * check once for each row of its data function.
 */
#include <QtTest>

#include "base/appfolder.h"
#include "base/platform.h"
#include "testappfolder.h"

class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void pluginFileNames_data();
    void pluginFileNames();
    void appFolderFollowsTestFolder();
};

void TestPlatform::pluginFileNames_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("linux");
    QTest::addColumn<QString>("mac");
    QTest::newRow("link") << "VaneLink" << "libVaneLink.so" << "libVaneLink.dylib";
    QTest::newRow("boot") << "VaneBoot" << "libVaneBoot.so" << "libVaneBoot.dylib";
}

void TestPlatform::pluginFileNames()
{
    QFETCH(QString, base);
    QFETCH(QString, linux);
    QFETCH(QString, mac);
    // Any system other than macOS is held to the linux column, so the boot row expects
    // libVaneBoot.so there.
    const QString expected = Platform::os() == Platform::Os::MacOs ? mac : linux;
    QCOMPARE(Platform::pluginFileName(base), expected);
    if (base == QLatin1String("VaneBoot"))
        QCOMPARE(Platform::launcherPluginFileName(), expected);
}

void TestPlatform::appFolderFollowsTestFolder()
{
    const QString before = AppFolder::path();
    {
        TestAppFolder folder;
        QVERIFY(folder.isValid());
        QCOMPARE(AppFolder::path(), QDir::cleanPath(folder.path()));
        QCOMPARE(AppFolder::filePath("settings.ini"), QDir::cleanPath(folder.path()) + "/settings.ini");
    }
    // Leaving the inner scope destroyed the test folder, so the earlier path must be back.
    QCOMPARE(AppFolder::path(), before);
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
