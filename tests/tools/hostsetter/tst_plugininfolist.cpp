// The host table: where each host's plug-in goes, where it comes from, which version.

#include "hostsetterfixture.h"
#include "plugininfolist.h"

#include <QtTest>

// Checks the table that turns a host key and a host path into plug-in entries. Each row gets a
// fresh fixture whose settings are filled with known version numbers before getPluginInfoList() is
// asked, because the versions are read from there. The expected values keep three outcomes apart:
// a known host with its number, a known host whose number is missing or unreadable (0), and a key
// without a row (-9999 and empty folders). The Max test stands apart because that key yields
// several entries, where the rows here yield one.
class TestPluginInfoList : public QObject
{
    Q_OBJECT

private slots:
    void hostRows_data();
    void hostRows();
    void maxHasOneEntryPerLanguage();
};

void TestPluginInfoList::hostRows_data()
{
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("subfolder");
    QTest::addColumn<QString>("sourceName"); // below plugins/, empty for no source
    QTest::addColumn<int>("version");

    // Versions in the fixture's settings.ini: see hostRows().
    QTest::newRow("c4d") << "c4d" << "/h" << "/plugins/quilm" << "Cinema4D" << 31;
    QTest::newRow("c4d14") << "c4d14" << "/h" << "/plugins/quilm" << "Cinema4D14" << 14;
    QTest::newRow("c4d21, a key the updater never writes") << "c4d21" << "/h" << "/plugins/quilm" << "Cinema4D21" << 0;
    QTest::newRow("blender") << "blender" << "/h" << "/scripts/startup/aquilm" << "Blender" << 2;
    QTest::newRow("blender28") << "blender28" << "/h" << "/scripts/startup/aquilm" << "Blender28" << 28;
    QTest::newRow("blender30, not numeric") << "blender30" << "/h" << "/scripts/startup/aquilm" << "Blender30" << 0;
    QTest::newRow("xsi") << "xsi" << "/h" << "/Application/Plugins/quilm" << "xsi" << 4;
    QTest::newRow("lightwave") << "lightwave" << "/h" << "/Plugins/quilm" << "lightwave" << 5;
    // The year decides the source folder but not the version: the Maya rows expect 7 from the one
    // key versionMaya, whether the source is maya or maya2024. The 2021 in this path is not taken
    // as a year, so the plain maya folder is used.
    QTest::newRow("maya without a year") << "maya" << "/h/maya/2021" << "/scripts/quilm" << "maya" << 7;
    QTest::newRow("maya 2024") << "maya" << "/h/Maya (2024)/prefs" << "/scripts/quilm" << "maya2024" << 7;
    // 2025 is expected although 2022 comes later in the path and sits right beside the word maya,
    // so the position in the text does not settle it.
    QTest::newRow("maya, the last year wins") << "maya" << "/h/2025/maya2022" << "/scripts/quilm" << "maya2025" << 7;
    QTest::newRow("maya 2030") << "maya" << "/h/maya2030" << "/scripts/quilm" << "maya2030" << 7;
    QTest::newRow("maya 2031 is no year of ours") << "maya" << "/h/maya2031" << "/scripts/quilm" << "maya" << 7;
    QTest::newRow("modo") << "modo" << "/h" << "/Scripts/quilm" << "modo" << 8;
    QTest::newRow("rhino") << "rhino" << "/h" << "/Plug-ins/Quilm" << "rhino" << 9;
    QTest::newRow("revit") << "revit" << "/h" << "/Plugins/quilm" << "revit" << 10;
    QTest::newRow("houdini") << "houdini" << "/h" << "/Plugins/quilm" << "houdini" << 11;
    // An empty sub-folder does not mean an unknown host: this row has a source and a version, and
    // its target folder is /h itself.
    QTest::newRow("sketchup, into the host path itself") << "sketchup" << "/h" << "" << "sketchup" << 12;
    QTest::newRow("clarisse") << "clarisse" << "/h" << "/quilm" << "clarisse" << 13;
    // The path here is the bare key, so the target folder becomes the text maxwell, with no slash
    // in it.
    QTest::newRow("a renderer key") << "maxwell" << "maxwell" << "" << "" << -9999;
    QTest::newRow("indigo with a folder") << "indigo" << "/h/Indigo" << "" << "" << -9999;
    QTest::newRow("keys compare exactly") << "Maya" << "/h/maya2024" << "" << "" << -9999;
    QTest::newRow("empty key") << "" << "" << "" << "" << -9999;
}

void TestPluginInfoList::hostRows()
{
    QFETCH(QString, application);
    QFETCH(QString, path);
    QFETCH(QString, subfolder);
    QFETCH(QString, sourceName);
    QFETCH(int, version);
    HostsetterFixture f;
    f.setValue("plugins/versionCinema4d", 31);
    f.setValue("plugins/versionCinema4d14", 14);
    f.setValue("plugins/versionBlender", 2);
    f.setValue("plugins/versionBlender28", 28);
    // Text that is no number must read as 0, the same as the version for c4d21, which is left
    // unset here.
    f.setValue("plugins/versionBlender30", "new");
    f.setValue("plugins/versionXSI", 4);
    f.setValue("plugins/versionLightwave", 5);
    f.setValue("plugins/versionMaya", 7);
    f.setValue("plugins/versionModo", 8);
    f.setValue("plugins/versionRhino", 9);
    f.setValue("plugins/versionRevit", 10);
    f.setValue("plugins/versionHoudini", 11);
    f.setValue("plugins/versionSketchup", 12);
    f.setValue("plugins/versionClarisse", 13);

    const QList<PluginPathStruct> entries = getPluginInfoList(application, path);

    QCOMPARE(entries.size(), 1);
    const PluginPathStruct &entry = entries.first();
    QCOMPARE(entry.application, application);
    QCOMPARE(entry.path, path);
    QCOMPARE(entry.subfolder, subfolder);
    QCOMPARE(entry.sourceFolder, sourceName.isEmpty() ? QString() : f.appPath("plugins/" + sourceName));
    QCOMPARE(entry.version, version);
    QCOMPARE(entry.targetFolder(), path + subfolder);
    QCOMPARE(entry.hasHostRow(), !sourceName.isEmpty());
}

void TestPluginInfoList::maxHasOneEntryPerLanguage()
{
    HostsetterFixture f;
    f.setValue("plugins/version3ds", 6);

    const QList<PluginPathStruct> entries = getPluginInfoList("3dsmax", "/h/3ds Max 2024");

    QStringList subfolders;
    for (const PluginPathStruct &entry : entries) {
        subfolders << entry.subfolder;
        QCOMPARE(entry.sourceFolder, f.appPath("plugins/3ds"));
        QCOMPARE(entry.version, 6);
        QCOMPARE(entry.path, QStringLiteral("/h/3ds Max 2024"));
    }
    // Compared as a list, so the order counts too. This also catches an empty result, which would
    // run through the loop above without a single check.
    QCOMPARE(subfolders, (QStringList{"/CHS/scripts/startup/quilm", "/DEU/scripts/startup/quilm",
                                      "/ENU/scripts/startup/quilm", "/FRA/scripts/startup/quilm",
                                      "/JPN/scripts/startup/quilm", "/KOR/scripts/startup/quilm"}));
}

QTEST_GUILESS_MAIN(TestPluginInfoList)
#include "tst_plugininfolist.moc"
