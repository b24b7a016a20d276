// Removal of the older product's plug-in files, by its manager.ini.

#include "hostsetterfixture.h"
#include "orvexuninstaller.h"

#include <QSet>
#include <QtTest>

namespace {

// Hosts of the older product below a home, its files (removed) and others (kept).
struct OldInstallation
{
    HostsetterFixture f;
    QString max = f.home("Autodesk/3ds Max 2012");
    QString c4d = f.home("Maxon/CINEMA 4D R12");
    QString maya = f.home("Autodesk/Maya2012/bin");
    QString blender = f.home("Blender Foundation/blender");
    QString xsi = f.home("Softimage/XSI_7.5/Application/bin");
    QString ini = f.appPath("manager.ini");

    // Files whose names are on the uninstaller's list and that lie in a folder it finds, at
    // whatever depth: deep/er is two levels down. In Softimage's shared Plugins folder the generic
    // manager.cfg and __init__.py go only because they are under QuilmManager.
    QStringList removed() const
    {
        return {max + "/scripts/startup/quilm/QuilmManager.ms",
                max + "/scripts/startup/quilm/manager.cfg",
                max + "/scripts/startup/quilm/deep/er/QuilmManagerExport.mse",
                max + "/scripts/startup/quilm/QuilmManagerUI_old2.pyc",
                c4d + "/Plugins/Quilm/QuilmManager.cdl64",
                c4d + "/Plugins/Quilm/res/QuilmManager.res",
                c4d + "/Plugins/Quilm/res/strings_us/QuilmManager.str",
                blender + "/2.80/scripts/startup/aquilm/QuilmManagerBlender.py",
                blender + "/2.80/scripts/startup/aquilm/__init__.py",
                xsi + "/Plugins/QuilmManagerXsi.js",
                xsi + "/Plugins/QuilmManager/manager.cfg",
                xsi + "/Plugins/QuilmManager/__init__.py"};
    }
    // These files miss a condition for removal: a name off the list, a different case, a hidden
    // folder, a place reached only through a link, or Blender 2.79 when 2.80 has the plug-in as
    // well. Maya's folder is not searched, as its ini key is Path with a capital. Under
    // Softimage's Plugins, generic names outside QuilmManager may be another maker's.
    QStringList kept() const
    {
        return {max + "/scripts/startup/quilm/my_own.ms",
                max + "/scripts/startup/quilm/.old/QuilmManager.ms",
                max + "/scripts/startup/quilm/quilmmanager.ms",
                f.home("elsewhere/QuilmManager.ms"),
                c4d + "/Plugins/Quilm/readme.txt",
                maya + "/scripts/Quilm/QuilmManagerMaya.py",
                blender + "/2.79/scripts/startup/aquilm/QuilmManagerBlender.py",
                xsi + "/Plugins/manager.cfg",
                xsi + "/Plugins/OtherMaker/__init__.py",
                xsi + "/Plugins/OtherMaker/manager.cfg",
                xsi + "/Plugins/OtherMaker/other.js"};
    }

    bool setUp()
    {
        for (const QString &file : removed() + kept()) {
            if (!HostsetterFixture::writeFile(file, "x"))
                return false;
        }
        // The entries path, paths, path_blender and path_xsi lead to a folder, with or without
        // spaces around the = and after the value. Path, path_unknown and renderer lead to none:
        // the first differs in case, the second names no known host.
        const QByteArray text = "[General]\n"
                                "path = " + max.toUtf8() + "/3dsmax.exe  \n"
                                "paths=" + c4d.toUtf8() + "/CINEMA 4D.app\n"
                                "Path=" + maya.toUtf8() + "/maya\n"
                                "path_blender=" + blender.toUtf8() + "/blender\n"
                                "path_xsi=" + xsi.toUtf8() + "/XSI.exe\n"
                                "path_unknown=" + f.home("Other/app").toUtf8() + "\n"
                                "renderer=maxwell\n";
        // Folders behind a link are not walked.
        return HostsetterFixture::writeFile(ini, text)
               && QFile::link(f.home("elsewhere"), max + "/scripts/startup/quilm/linked");
    }
};

} // namespace

class TestOrvexUninstaller : public QObject
{
    Q_OBJECT

private slots:
    void oldFileNames();
    void hostRecognition_data();
    void hostRecognition();
    void blenderTakesTheNewestVersion();
    void removesListedFilesOnly();
    void failedRemoval();
    void missingConfiguration();
};

void TestOrvexUninstaller::oldFileNames()
{
    const QStringList names = OrvexUninstaller::oldFileNames().split(',');
    // The list repeats itself: 104 entries hold 75 different names, so 29 are duplicates. Adding
    // or dropping a name changes these counts.
    QCOMPARE(names.size(), 104);
    QCOMPARE(names.first(), QStringLiteral("manager.cfg"));
    const QSet<QString> distinct(names.cbegin(), names.cend());
    QCOMPARE(distinct.size(), 75);
    int compiled = 0;
    for (const QString &name : distinct) {
        compiled += name.endsWith(".pyc") ? 1 : 0;
        // Only these two are generic; the others carry the older product's name.
        if (name != "manager.cfg" && name != "__init__.py")
            QVERIFY2(name.contains("QuilmManager"), qPrintable(name));
    }
    QCOMPARE(compiled, 44);
    QVERIFY(distinct.contains("__init__.py"));
    // Comparing the end of the name keeps kinds apart that share a beginning: a .pyc entry does
    // not count for .py, nor .cdl64 for .cdl.
    for (const char *kind : {".py", ".ms", ".mse", ".js", ".res", ".str", ".h", ".cdl", ".cdl64", ".dylib", ".p",
                             ".jpg", ".xpm", ".vrmesh"}) {
        const bool found = std::any_of(distinct.cbegin(), distinct.cend(),
                                       [kind](const QString &name) { return name.endsWith(QLatin1String(kind)); });
        QVERIFY2(found, kind);
    }
}

void TestOrvexUninstaller::hostRecognition_data()
{
    QTest::addColumn<QString>("hostPath");
    QTest::addColumn<QString>("folder");
    // The executable's name is dropped and the host's own subfolder added: /A/3ds Max
    // 2012/3dsmax.exe becomes /A/3ds Max 2012/scripts/startup/quilm.
    QTest::newRow("3ds Max") << "/A/3ds Max 2012/3dsmax.exe" << "/A/3ds Max 2012/scripts/startup/quilm";
    // A path may contain the words of two hosts, so precedence decides: C4D wins over 3ds, and 3ds
    // over maya. Swapping the last two would send this path to Maya's scripts/Quilm.
    QTest::newRow("3ds before maya") << "/A/maya/3ds Max/3dsmax.exe" << "/A/maya/3ds Max/scripts/startup/quilm";
    QTest::newRow("CINEMA 4D") << "/A/CINEMA 4D R12/CINEMA 4D.app" << "/A/CINEMA 4D R12/Plugins/Quilm";
    QTest::newRow("C4D, before 3ds") << "/A/3ds/C4D R20/c4d" << "/A/3ds/C4D R20/Plugins/Quilm";
    QTest::newRow("Maya") << "/A/Maya2012/bin/maya" << "/A/Maya2012/bin/scripts/Quilm";
    QTest::newRow("Softimage") << "/A/Softimage/XSI_7.5/Application/bin/XSI.exe"
                               << "/A/Softimage/XSI_7.5/Application/bin/Plugins";
    QTest::newRow("LightWave") << "/A/NewTek/LightWave 11/lightwave" << "/A/NewTek/LightWave 11/Plugins/Quilm";
    QTest::newRow("LightWave's Layout") << "/A/NewTek/bin/Layout.exe" << "/A/NewTek/bin/Plugins/Quilm";
    QTest::newRow("Modo") << "/A/Luxology/modo 601/modo" << "/A/Luxology/modo 601/quilm";
    // Blender's folder depends on version folders found on disk; with none there, the result is
    // empty, the same as for an unknown host.
    QTest::newRow("Blender without versions") << "/A/blender/blender" << "";
    QTest::newRow("unknown") << "/A/Other/app" << "";
}

void TestOrvexUninstaller::hostRecognition()
{
    QFETCH(QString, hostPath);
    QFETCH(QString, folder);
    OrvexUninstaller uninstaller;
    QCOMPARE(uninstaller.getProgramPluginFolder(hostPath), folder);
}

void TestOrvexUninstaller::blenderTakesTheNewestVersion()
{
    HostsetterFixture f;
    const QString blender = f.home("Blender Foundation/blender");
    QVERIFY(QDir().mkpath(blender + "/2.79/scripts/startup/aquilm"));
    QVERIFY(QDir().mkpath(blender + "/2.80/scripts/startup/aquilm"));
    // Neither 2.100 nor 2.57 has an aquilm folder, so of the four versions only 2.79 and 2.80
    // qualify, and the later one is taken.
    QVERIFY(QDir().mkpath(blender + "/2.100"));
    QVERIFY(QDir().mkpath(blender + "/2.57"));

    QVERIFY(OrvexUninstaller::isBlenderPath(blender + "/Blender"));
    QCOMPARE(OrvexUninstaller::getBlenderPath(blender + "/blender"), blender + "/2.80/scripts/startup/aquilm");
}

void TestOrvexUninstaller::removesListedFilesOnly()
{
    OldInstallation o;
    QVERIFY(o.setUp());
    OrvexUninstaller uninstaller;
    // The folders come in the order of their ini entries; the Maya and unknown entries add
    // nothing, not even an empty string.
    QCOMPARE(uninstaller.findPluginFolders(o.ini),
             (QStringList{o.max + "/scripts/startup/quilm", o.c4d + "/Plugins/Quilm",
                          o.blender + "/2.80/scripts/startup/aquilm", o.xsi + "/Plugins"}));

    QCOMPARE(o.f.run({"orvexuninstall", o.ini}), 0);

    for (const QString &file : o.removed())
        QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
    for (const QString &file : o.kept())
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    // Only files are deleted: folders emptied by the removal stay, and so does the link itself.
    QVERIFY(QFileInfo(o.max + "/scripts/startup/quilm/deep/er").isDir());
    QVERIFY(QFileInfo(o.max + "/scripts/startup/quilm/linked").isSymLink());
    QCOMPARE(o.f.errors(), QByteArray());
    // The tool logs its exit code last. value() gives an empty string for an empty log, so that
    // case fails the comparison instead of reading out of range.
    QCOMPARE(o.f.log().value(o.f.log().size() - 1), QStringLiteral("Debug: 0"));
}

void TestOrvexUninstaller::failedRemoval()
{
    OldInstallation o;
    QVERIFY(o.setUp());
    const QString blocked = o.c4d + "/Plugins/Quilm/QuilmManager.cdl";
    // Leaves a folder under a listed name, which cannot be deleted as a file, so this one removal
    // fails.
    QVERIFY(HostsetterFixture::block(blocked));

    QCOMPARE(o.f.run({"orvexuninstall", o.ini}), 2);

    QCOMPARE(o.f.errors(), QByteArray("Removal of old plugins failed, please remove manually.\n"));
    QVERIFY(QFileInfo(blocked).isDir());
    // One failure changes the exit code to 2 but does not stop the rest: the files in removed()
    // must still be gone.
    for (const QString &file : o.removed())
        QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
    QCOMPARE(o.f.log().value(o.f.log().size() - 1), QStringLiteral("Debug: 2"));
}

void TestOrvexUninstaller::missingConfiguration()
{
    HostsetterFixture f;

    // manager.ini was not written here. Without it there is nothing to remove, which counts as
    // success, with no error message.
    QCOMPARE(f.run({"orvexuninstall", f.appPath("manager.ini")}), 0);

    QCOMPARE(f.errors(), QByteArray());
    QVERIFY(!QFileInfo::exists(f.appPath("version.txt")));
}

QTEST_GUILESS_MAIN(TestOrvexUninstaller)
#include "tst_orvexuninstaller.moc"
