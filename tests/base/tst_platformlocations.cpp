/*
 * Checks the folder that PlatformLocations::path gives for a kind of location on an operating
 * system. The system and the home folder are passed in as arguments, so the macOS and the Linux
 * rows both run on whichever machine builds the test. table_data supplies the rows, and Qt Test
 * calls table once for each of them.
 */
#include "base/platformlocations.h"

#include <QtTest>

// Both enums must be known to Qt's meta-type system before they can be column types and be fetched
// back as values.
Q_DECLARE_METATYPE(Platform::Os)
Q_DECLARE_METATYPE(PlatformLocations::Kind)

class TestPlatformLocations : public QObject
{
    Q_OBJECT

private slots:
    void table_data();
    void table();
};

void TestPlatformLocations::table_data()
{
    QTest::addColumn<Platform::Os>("os");
    QTest::addColumn<PlatformLocations::Kind>("kind");
    QTest::addColumn<QString>("expected");

    using L = PlatformLocations;
    const auto mac = Platform::Os::MacOs;
    const auto linux = Platform::Os::Linux;
    QTest::newRow("macOS data") << mac << L::GenericData << "/home/u/Library/Application Support";
    QTest::newRow("macOS configuration") << mac << L::Configuration << "/home/u/Library/Preferences";
    QTest::newRow("macOS home") << mac << L::Home << "/home/u";
    // One folder for data and runtime on macOS.
    QTest::newRow("macOS runtime") << mac << L::Runtime << "/home/u/Library/Application Support";
    QTest::newRow("macOS applications") << mac << L::Applications << "/Applications";
    QTest::newRow("macOS documents") << mac << L::Documents << "/home/u/Documents";
    QTest::newRow("Linux data") << linux << L::GenericData << "/home/u/.local/share";
    QTest::newRow("Linux configuration") << linux << L::Configuration << "/home/u/.config";
    QTest::newRow("Linux home") << linux << L::Home << "/home/u";
    // Not $XDG_RUNTIME_DIR, which holds sockets, not application data.
    QTest::newRow("Linux runtime") << linux << L::Runtime << "/home/u/.local/share";
    QTest::newRow("Linux documents") << linux << L::Documents << "/home/u/Documents";
}

void TestPlatformLocations::table()
{
    QFETCH(Platform::Os, os);
    QFETCH(PlatformLocations::Kind, kind);
    QFETCH(QString, expected);
    // The home is passed with a trailing slash, yet no expected path ends in one or doubles it:
    // "/home/u/" must give "/home/u" for Home and "/home/u/Documents" for Documents.
    QCOMPARE(PlatformLocations::path(kind, os, "/home/u/"), expected);
}

QTEST_MAIN(TestPlatformLocations)
#include "tst_platformlocations.moc"
