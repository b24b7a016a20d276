/*
 * Lays out made-up host program folders below a temporary home and checks which of them each
 * PluginPathFinder method reports, and in what order. Rows name a method by a short key, which
 * detectorNamed turns into a member pointer to call on a finder. Finders are built either for a
 * given platform and home folder or with the defaults of the running system. Other tests cover
 * empty homes, a second data folder, and folders or links that look like an installation but are
 * none.
 */
#include "fakehosts.h"
#include "pluginpathfinder.h"
#include "temporaryhome.h"

#include <QDir>
#include <QtTest>

#include <functional>

namespace {

using Detector = QStringList (PluginPathFinder::*)() const;

// An unknown key gives a null member pointer, which must not be called, so each key used in a row
// needs an entry in this table.
Detector detectorNamed(const QString &name)
{
    static const QMap<QString, Detector> detectors{
        {"max", &PluginPathFinder::getInstalledMaxVersions},
        {"maya", &PluginPathFinder::getInstalledMayaVersions},
        {"xsi", &PluginPathFinder::getInstalledXSIVersions},
        {"c4d14", &PluginPathFinder::getInstalledCinema4D12to14Versions},
        {"c4d", &PluginPathFinder::getInstalledCinema4DVersions},
        {"blender", &PluginPathFinder::getInstalledBlenderVersions},
        {"blender28", &PluginPathFinder::getInstalledBlender28Versions},
        {"lightwave", &PluginPathFinder::getInstalledLightwaveVersions},
        {"modo", &PluginPathFinder::getInstalledModoVersions},
    };
    return detectors.value(name);
}

} // namespace

Q_DECLARE_METATYPE(Platform::Os)

class TestPluginPathFinder : public QObject
{
    Q_OBJECT

private slots:
    void detectors_data();
    void detectors();
    void missingBasesGiveNothing_data();
    void missingBasesGiveNothing();
    void secondDataFolderIsNeverSearched();
    void foldersThatAreNoInstall();
};

void TestPluginPathFinder::detectors_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("detector");
    QTest::addColumn<QStringList>("expected"); // Linux-layout paths below home, in order

    const QString maya = ".config/Autodesk/maya/";
    // The year folder is found by its year and again in the listing.
    QTest::newRow("maya") << "maya.txt" << "maya"
                          << QStringList{maya + "2020-x64", maya + "2008-x64", maya + "2018", maya + "2020-x64"};
    const QString maxon = ".config/MAXON/";
    // Before R12 under both labels; "Maxon Cinema 4D" only for R15 and later, and not
    // when it names R14.
    QTest::newRow("cinema 4d r12 to r14")
        << "cinema4d.txt" << "c4d14"
        << QStringList{maxon + "c4d13_alt", maxon + "CINEMA 4D R11_7A3B91C2", maxon + "CINEMA 4D R14_4A9E4F1E"};
    QTest::newRow("cinema 4d r15 and later")
        << "cinema4d.txt" << "c4d"
        << QStringList{maxon + "c4d20_render", maxon + "CINEMA 4D R11_7A3B91C2", maxon + "CINEMA 4D R16_05DFD2A0",
                       maxon + "Maxon Cinema 4D 2023_BCDB4759"};
    // The two Blender methods share one listing. 2.79 and the names without a number after the
    // dot, "2." and "2.x", go to the older one, while 2.80 and 3.6 go to the newer one.
    const QString blender = ".local/share/Blender/";
    QTest::newRow("blender before 2.8")
        << "blender.txt" << "blender" << QStringList{blender + "2.", blender + "2.79", blender + "2.x"};
    QTest::newRow("blender 2.8 and 3.x") << "blender.txt" << "blender28"
                                         << QStringList{blender + "2.80", blender + "3.6"};
    const QString max = ".local/share/Autodesk/";
    // The 64 bit folder comes before the 32 bit one, which sorting by name would turn round, so
    // the order is the finder's own.
    QTest::newRow("3ds max") << "max.txt" << "max"
                             << QStringList{max + "3dsMax/2015 - 64bit", max + "3dsMax/2015 - 32bit",
                                            max + "3dsMaxDesign/2014 - 64bit"};
    QTest::newRow("softimage") << "xsi.txt" << "xsi" << QStringList{"Autodesk/Softimage_2015"};
    QTest::newRow("lightwave, every folder")
        << "lightwave.txt" << "lightwave"
        << QStringList{".NewTek/LightWave/2015", ".NewTek/LightWave/anything at all"};
    // The result is the vendor's folder itself and not a version below it, and it must be listed
    // only once.
    QTest::newRow("modo once") << "modo.txt" << "modo" << QStringList{".local/share/Luxology"};
    QTest::newRow("no lightwave among other hosts") << "studio.txt" << "lightwave" << QStringList();
}

void TestPluginPathFinder::detectors()
{
    QFETCH(QString, list);
    QFETCH(QString, detector);
    QFETCH(QStringList, expected);

    // The same fixture in each platform's folders, so the macOS row is checked here too.
    for (Platform::Os os : {Platform::Os::Linux, Platform::Os::MacOs}) {
        // Each platform gets a fresh home, so folders laid out for one cannot be found while the
        // other is checked.
        TemporaryHome home;
        QVERIFY(FakeHosts::layOut(home.path(), list, os));
        QStringList expectedPaths;
        for (const QString &path : expected)
            expectedPaths << FakeHosts::place(home.path(), path, os);

        const PluginPathFinder finder(os, home.path());
        // The lists are compared whole, so order and repeated entries count too.
        QCOMPARE((finder.*detectorNamed(detector))(), expectedPaths);
    }
}

void TestPluginPathFinder::missingBasesGiveNothing_data()
{
    QTest::addColumn<QString>("detector");
    for (const char *name : {"max", "maya", "xsi", "c4d14", "c4d", "blender", "blender28", "lightwave", "modo"})
        QTest::newRow(name) << name;
}

void TestPluginPathFinder::missingBasesGiveNothing()
{
    QFETCH(QString, detector);
    TemporaryHome home;
    // The running platform's finder, on the home folder that HOME names.
    const PluginPathFinder finder;
    QCOMPARE((finder.*detectorNamed(detector))(), QStringList());
    // Searching must leave no trace: a finder that created a missing folder while looking would
    // fail here.
    QVERIFY(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestPluginPathFinder::secondDataFolderIsNeverSearched()
{
    TemporaryHome home;
    QVERIFY(FakeHosts::layOut(home.path(), "secondplace.txt"));
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    // Set before the finder is built, so the second folder would be seen whether the variable is
    // read on construction or during the search.
    qputenv("XDG_DATA_DIRS", (home.path() + "/second").toUtf8());
    const PluginPathFinder finder;
    const QStringList found = finder.getInstalledModoVersions() + finder.getInstalledBlender28Versions()
                              + finder.getInstalledMaxVersions();
    // Put back before the comparison, because a failing QCOMPARE leaves the function at once and
    // later tests would run with the changed variable.
    qputenv("XDG_DATA_DIRS", dataDirs);
    QCOMPARE(found, QStringList());
}

void TestPluginPathFinder::foldersThatAreNoInstall()
{
    TemporaryHome home;
    const auto at = [&](const QString &linuxPath) { return FakeHosts::place(home.path(), linuxPath); };
    const QString maya = at(".config/Autodesk/maya");
    // "Maya.env" must be a file: a folder of that name is no Maya version.
    QVERIFY(QDir().mkpath(maya + "/2020-x64/Maya.env"));
    QVERIFY(QDir().mkpath(maya + "/2019-x64"));
    // The file stays empty; that it exists as a file is enough for 2019 to count as a version.
    QFile env(maya + "/2019-x64/Maya.env");
    QVERIFY(env.open(QIODevice::WriteOnly));
    env.close();

    // Links back to the base or above it are no versions; one to another disk is.
    const QString blender = at(".local/share/Blender");
    QVERIFY(QDir().mkpath(blender + "/2.80"));
    QVERIFY(QDir().mkpath(home.path() + "/otherdisk/3.6"));
    QVERIFY(QFile::link(blender, blender + "/3.0 loop"));
    QVERIFY(QFile::link(QFileInfo(blender).absolutePath(), blender + "/3.1"));
    // A relative target is resolved from the folder of the link, so this leads to the parent of
    // Blender, just like 3.1 with its full path.
    QVERIFY(QFile::link("..", blender + "/2.81"));
    QVERIFY(QFile::link(home.path() + "/otherdisk/3.6", blender + "/3.6"));

    const PluginPathFinder finder(Platform::Os::Linux, home.path());
    // Found by its year and again in the listing.
    QCOMPARE(finder.getInstalledMayaVersions(), (QStringList{maya + "/2019-x64", maya + "/2019-x64"}));
    // The accepted link is reported by its own path below Blender, not by the folder on the other
    // disk.
    QCOMPARE(finder.getInstalledBlender28Versions(), (QStringList{blender + "/2.80", blender + "/3.6"}));
}

QTEST_MAIN(TestPluginPathFinder)
#include "tst_pluginpathfinder.moc"
