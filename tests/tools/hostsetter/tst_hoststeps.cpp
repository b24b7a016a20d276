// The built tool's steps for Maya, Houdini, Rhino and Revit hosts.

#include "hostsetterfixture.h"

#include <QSettings>
#include <QtTest>

namespace {

const char *const kRhinoPlugin = "7d41c0e9-52b6-4f83-9a1e-c6f0b2d8e374";

// Four host folders, ready to install into, for one test. f must stay the first member: members
// are initialised in declaration order, and the four paths below are made by calling f.home().
struct HostSteps
{
    HostsetterFixture f;
    QString maya = f.home("maya/2024/prefs");
    QString houdini = f.home("houdini19.5");
    QString rhino = f.home("Rhino 7");
    QString revit = f.home("Autodesk/Revit/Addins/2024");
    QByteArray mine = "import os\nprint('my own start-up')\n";

    // Gives each host a version setting and a source tree of the same number, for instance 7 for
    // Maya, then files to install. The && chain stops at the first failure and returns false, so
    // tests must check the result before the first run.
    bool setUp()
    {
        f.setValue("plugins/versionMaya", 7);
        f.setValue("plugins/versionHoudini", 3);
        f.setValue("plugins/versionRhino", 4);
        f.setValue("plugins/versionRevit", 5);
        f.setHosts({{"maya", maya}, {"houdini", houdini}, {"rhino", rhino}, {"revit", revit}});
        return f.addSourceTree("maya2024", 7) && f.addSourceTree("houdini", 3) && f.addSourceTree("rhino", 4)
               && f.addSourceTree("revit", 5)
               && QFile::copy(TestAppFolder::dataPath("hostsetter/quilm_userSetup.py"),
                              f.sourceFolder("maya2024") + "/quilm_userSetup.py")
               && HostsetterFixture::writeFile(f.sourceFolder("rhino") + "/Quilm.rhp", "rhino plug-in")
               && HostsetterFixture::writeFile(f.sourceFolder("rhino") + "/Quilm_tb.rui", "toolbar")
               && HostsetterFixture::writeFile(f.sourceFolder("revit") + "/QuilmRevitUpload.addin", "<RevitAddIns/>")
               && HostsetterFixture::writeFile(f.sourceFolder("revit") + "/QuilmRevitUpload.dll", "revit plug-in")
               && HostsetterFixture::writeFile(maya + "/scripts/userSetup.py", mine)
               && HostsetterFixture::writeFile(houdini + "/houdini.env", "HOUDINI_DSO_ERROR=1\n");
    }
    // Folder for Maya's plug-in files. The backup of userSetup.py goes there, and the error and
    // log messages name this folder, not the script.
    QString mayaTarget() const { return maya + "/scripts/quilm"; }
    // Lies directly in the add-ins folder, while the DLL goes to Plugins/quilm below it, so
    // removing the plug-in's folder alone would leave the manifest behind.
    QString manifest() const { return revit + "/QuilmRevitUpload.addin"; }
};

} // namespace

class TestHostSteps : public QObject
{
    Q_OBJECT

private slots:
    void firstInstall();
    void stepsRunOnlyForWhatIsInstalled_data();
    void stepsRunOnlyForWhatIsInstalled();
    void userSetupNotWritable();
    void failedEditRetriedByTheNextRun_data();
    void failedEditRetriedByTheNextRun();
    void revitUninstallRemovesItsManifest();
    void repeatedInstallsLeaveUserSetupAsTheFirst();
};

void TestHostSteps::firstInstall()
{
    HostSteps h;
    QVERIFY(h.setUp());

    QCOMPARE(h.f.run(), 0);

    QCOMPARE(h.f.errors(), QByteArray());
    const QByteArray userSetup = HostsetterFixture::readFile(h.maya + "/scripts/userSetup.py");
    // The user's text has to come first and unchanged, with the addition directly after it; the
    // backup checked below holds that text alone.
    QVERIFY(userSetup.startsWith(h.mine + "# Start-up of the Quilm plug-in"));
    QVERIFY(userSetup.contains("\tsys.path.append( importable_path(u'" + h.mayaTarget().toUtf8() + "'))\n"));
    QCOMPARE(HostsetterFixture::readFile(h.mayaTarget() + "/userSetup.py.quilmbackup"), h.mine);

    // The old line stays, then come a blank line, the marker and the path. Ending the value with
    // $HOUDINI_PATH keeps search folders set elsewhere in effect after the plug-in's own.
    QCOMPARE(HostsetterFixture::readFile(h.houdini + "/houdini.env"),
             "HOUDINI_DSO_ERROR=1\n\n#quilm_installed\nHOUDINI_PATH = \"" + h.houdini.toUtf8()
                 + "/Plugins/quilm;$HOUDINI_PATH\"\n");

    // The two Rhino stores are files of these names in the working folder here.
    const QString rhinoTarget = h.rhino + "/Plug-ins/Quilm";
    for (const QString &store : {QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\McNeel\\Rhinoceros\\5.0x64\\Plug-ins"),
                                 QStringLiteral("HKEY_CURRENT_USER\\Software\\McNeel\\Rhinoceros\\5.0x64\\Plug-ins")}) {
        // QSettings reads a missing file as an empty one, so without this check a store that was
        // never written would show up only as a wrong Name.
        QVERIFY2(QFileInfo::exists(h.f.appPath(store)), qPrintable(store));
        QSettings settings(h.f.appPath(store), QSettings::IniFormat);
        QCOMPARE(settings.value(QString(kRhinoPlugin) + "/Name").toString(), QStringLiteral("Quilm"));
        QCOMPARE(settings.value(QString(kRhinoPlugin) + "/FileName").toString(), rhinoTarget + "/Quilm.rhp");
    }
    QCOMPARE(HostsetterFixture::readFile(rhinoTarget + "/Quilm.rhp"), QByteArray("rhino plug-in"));
    QCOMPARE(HostsetterFixture::readFile(rhinoTarget + "/Quilm_tb.rui"), QByteArray("toolbar"));

    QCOMPARE(HostsetterFixture::readFile(h.manifest()), QByteArray("<RevitAddIns/>"));
    QCOMPARE(HostsetterFixture::readFile(h.revit + "/Plugins/quilm/QuilmRevitUpload.dll"), QByteArray("revit plug-in"));
}

// newerPlugins raises the version settings between two runs; stepsRun tells whether the second run
// must edit the hosts again. Equal versions, such as 7 and 7 for Maya, mean no step unless
// reinstall is given.
void TestHostSteps::stepsRunOnlyForWhatIsInstalled_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("newerPlugins");
    QTest::addColumn<bool>("stepsRun");
    QTest::newRow("version installed: no step") << QStringList() << false << false;
    QTest::newRow("a newer version") << QStringList() << true << true;
    QTest::newRow("onlyWriteConfig still runs them, copying nothing") << QStringList{"onlyWriteConfig"} << true << true;
    QTest::newRow("onlyWriteConfig, version installed") << QStringList{"onlyWriteConfig"} << false << false;
    QTest::newRow("reinstall") << QStringList{"reinstall"} << false << true;
}

void TestHostSteps::stepsRunOnlyForWhatIsInstalled()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, newerPlugins);
    QFETCH(bool, stepsRun);
    HostSteps h;
    QVERIFY(h.setUp());
    QCOMPARE(h.f.run(), 0);
    if (newerPlugins) {
        h.f.setValue("plugins/versionMaya", 8);
        h.f.setValue("plugins/versionHoudini", 4);
        h.f.setValue("plugins/versionRevit", 6);
    }
    // The first run's results are taken away so that whatever is found after the second run was
    // made by it. Maya's script is reset rather than removed, since there the marker, not the
    // file, is the evidence.
    QVERIFY(QFile::remove(h.manifest()));
    QVERIFY(QFile::remove(h.houdini + "/houdini.env"));
    QVERIFY(HostsetterFixture::writeFile(h.maya + "/scripts/userSetup.py", h.mine));

    QCOMPARE(h.f.run(arguments), 0);

    QCOMPARE(QFileInfo::exists(h.manifest()), stepsRun);
    QCOMPARE(QFileInfo::exists(h.houdini + "/houdini.env"), stepsRun);
    QCOMPARE(HostsetterFixture::readFile(h.maya + "/scripts/userSetup.py").contains("#quilm_installed"), stepsRun);
}

void TestHostSteps::userSetupNotWritable()
{
    HostSteps h;
    QVERIFY(h.setUp());
    // setUp wrote a script here; it makes way for the folder that block() leaves at the same path,
    // which cannot be opened as a file.
    QVERIFY(QFile::remove(h.maya + "/scripts/userSetup.py"));
    QVERIFY(HostsetterFixture::block(h.maya + "/scripts/userSetup.py"));

    QCOMPARE(h.f.run(), 3);

    QCOMPARE(h.f.errors(), "Could not copy userSetup.py file to: " + h.mayaTarget().toUtf8() + "\n");
    // The other hosts are done all the same.
    QVERIFY(QFileInfo::exists(h.manifest()));
    QVERIFY(!h.f.log().contains(QStringLiteral("Debug: \"maya\" plugin installed in: \"%1\"").arg(h.mayaTarget())));
}

void TestHostSteps::failedEditRetriedByTheNextRun_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("houdini.env") << "houdini";
    QTest::newRow("userSetup.py") << "maya";
}

// A host edit that failed is reported, and the next run does not take the host for
// installed: it edits again.
void TestHostSteps::failedEditRetriedByTheNextRun()
{
    QFETCH(QString, host);
    HostSteps h;
    QVERIFY(h.setUp());
    const QString file = host == "houdini" ? h.houdini + "/houdini.env" : h.maya + "/scripts/userSetup.py";
    const QString target = host == "houdini" ? h.houdini + "/Plugins/quilm" : h.mayaTarget();
    QVERIFY(QFile::remove(file));
    QVERIFY(HostsetterFixture::block(file));

    QCOMPARE(h.f.run(), 3);
    // Which path the message names depends on the host: for Maya it is the target folder, as in
    // userSetupNotWritable, so either is accepted.
    QVERIFY2(h.f.errors().contains(file.toUtf8()) || h.f.errors().contains(target.toUtf8()), h.f.errors().constData());
    QVERIFY(!h.f.log().contains(QStringLiteral("Debug: \"%1\" plugin installed in: \"%2\"").arg(host, target)));

    // With the obstacle gone there is no file at all, and the versions are unchanged. A run that
    // took the host for installed would do nothing here, and the marker would be missing.
    QVERIFY(QDir(file).removeRecursively());
    QCOMPARE(h.f.run(), 0);
    QVERIFY(HostsetterFixture::readFile(file).contains("#quilm_installed"));
    QVERIFY(h.f.log().contains(QStringLiteral("Debug: \"%1\" plugin installed in: \"%2\"").arg(host, target)));
    // Installed now: a third run leaves it.
    const QByteArray edited = HostsetterFixture::readFile(file);
    QCOMPARE(h.f.run(), 0);
    QCOMPARE(HostsetterFixture::readFile(file), edited);
}

void TestHostSteps::revitUninstallRemovesItsManifest()
{
    HostSteps h;
    QVERIFY(h.setUp());
    // Neighbours in the same add-ins folder, one with the same extension as our manifest, show
    // that removal does not take every .addin file or clear the folder.
    QVERIFY(HostsetterFixture::writeFile(h.revit + "/OtherMaker.addin", "<RevitAddIns>theirs</RevitAddIns>"));
    QVERIFY(HostsetterFixture::writeFile(h.revit + "/notes.txt", "the user's"));
    QCOMPARE(h.f.run(), 0);
    QVERIFY(QFileInfo::exists(h.manifest()));

    QCOMPARE(h.f.run({"uninstallAllPlugins"}), 0);
    QVERIFY(!QFileInfo::exists(h.manifest()));
    QVERIFY(!QFileInfo::exists(h.revit + "/Plugins/quilm/QuilmRevitUpload.dll"));
    QCOMPARE(HostsetterFixture::readFile(h.revit + "/OtherMaker.addin"), QByteArray("<RevitAddIns>theirs</RevitAddIns>"));
    QCOMPARE(HostsetterFixture::readFile(h.revit + "/notes.txt"), QByteArray("the user's"));
    // Where our plug-in never was, a manifest of that name is not ours to remove.
    QVERIFY(HostsetterFixture::writeFile(h.manifest(), "<RevitAddIns>hand-made</RevitAddIns>"));
    QCOMPARE(h.f.run({"uninstallAllPlugins"}), 0);
    QCOMPARE(HostsetterFixture::readFile(h.manifest()), QByteArray("<RevitAddIns>hand-made</RevitAddIns>"));
}

// An install, an update to a newer version and a reinstall: Maya's start-up file
// stays as the first install left it, and so does houdini.env.
void TestHostSteps::repeatedInstallsLeaveUserSetupAsTheFirst()
{
    HostSteps h;
    QVERIFY(h.setUp());
    QCOMPARE(h.f.run(), 0);
    // Taken after the first install, to be compared byte for byte: a run that appended its block a
    // second time would make the file longer.
    const QByteArray userSetup = HostsetterFixture::readFile(h.maya + "/scripts/userSetup.py");
    const QByteArray env = HostsetterFixture::readFile(h.houdini + "/houdini.env");
    // Maya goes from 7 to 8 and Houdini from 3 to 4, which makes the next run repeat the host
    // edits; with equal versions it would skip them and prove nothing.
    h.f.setValue("plugins/versionMaya", 8);
    h.f.setValue("plugins/versionHoudini", 4);
    QCOMPARE(h.f.run(), 0);
    QCOMPARE(HostsetterFixture::readFile(h.maya + "/scripts/userSetup.py"), userSetup);
    QCOMPARE(h.f.run({"reinstall"}), 0);
    QCOMPARE(HostsetterFixture::readFile(h.maya + "/scripts/userSetup.py"), userSetup);
    // One check at the end covers both later runs, since a duplicate block added by either would
    // still be there.
    QCOMPARE(HostsetterFixture::readFile(h.houdini + "/houdini.env"), env);
}

QTEST_GUILESS_MAIN(TestHostSteps)
#include "tst_hoststeps.moc"
