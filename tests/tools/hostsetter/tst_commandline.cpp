// The built installer tool run with argument lists against fake host installations.

#include "hostsetterfixture.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QtTest>

namespace {

// One 3ds Max path in the settings leads to six targets, one for each of these folders.
const char *const kLanguages[] = {"CHS", "DEU", "ENU", "FRA", "JPN", "KOR"};

// The hosts a user has set up: 3ds Max, Maya (preferences of 2024), Cinema 4D with its
// plugins folder, SketchUp, and two renderer items (a bare key and a folder).
struct Installation
{
    // Has to stay the first member, because the initialisers of the paths below call f.home().
    HostsetterFixture f;
    QString max = f.home(QStringLiteral("Autodesk/3ds Max 2024"));
    // The parentheses belong to the path, so an argument such as "(maya) <path>" holds a second
    // pair that the tool must not take for the key.
    QString maya = f.home(QStringLiteral("Maya (2024)/prefs"));
    QString c4d = f.home(QStringLiteral("Maxon/Cinema 4D R20"));
    QString sketchup = f.home(QStringLiteral("SketchUp/Plugins"));
    QString indigo = f.home(QStringLiteral("Indigo Renderer"));

    // Each version set here equals the one in the matching version.txt below (5, 7, 3 and 2). A
    // test that needs a newer plug-in raises the setting afterwards. Returns false as soon as one
    // preparation step fails, so callers wrap it in QVERIFY.
    bool setUp()
    {
        f.setValue(QStringLiteral("UserData/username"), QStringLiteral("ann"));
        f.setValue(QStringLiteral("PathOptions/localProjectsFolder"), f.home(QStringLiteral("QuilmPesk/Projects")));
        f.setValue(QStringLiteral("plugins/version3ds"), 5);
        f.setValue(QStringLiteral("plugins/versionMaya"), 7);
        f.setValue(QStringLiteral("plugins/versionCinema4d"), 3);
        f.setValue(QStringLiteral("plugins/versionSketchup"), 2);
        // Six entries, of which four lead to copies: six language folders for 3ds Max and one
        // target each for Maya, Cinema 4D and SketchUp, nine in all. The entry for maxwell has its
        // own key in place of a path.
        f.setHosts({{QStringLiteral("3dsmax"), max},
                    {QStringLiteral("maya"), maya},
                    {QStringLiteral("c4d"), c4d},
                    {QStringLiteral("sketchup"), sketchup},
                    {QStringLiteral("maxwell"), QStringLiteral("maxwell")},
                    {QStringLiteral("indigo"), indigo}});
        // The source trees come first, since QFile::copy needs the maya2024 folder to exist. The
        // last files form a trap in the Indigo folder: its uninstall.ini lists the user's scene,
        // so an uninstall that worked through that list would delete it.
        return f.addSourceTree(QStringLiteral("3ds"), 5) && f.addSourceTree(QStringLiteral("maya2024"), 7)
               && f.addSourceTree(QStringLiteral("Cinema4D"), 3) && f.addSourceTree(QStringLiteral("sketchup"), 2)
               && QFile::copy(TestAppFolder::dataPath(QStringLiteral("hostsetter/quilm_userSetup.py")),
                              f.sourceFolder(QStringLiteral("maya2024")) + QStringLiteral("/quilm_userSetup.py"))
               && QDir().mkpath(maya + QStringLiteral("/scripts"))
               // Our older Cinema 4D plug-ins, and another maker's, in the host's plugins folder.
               && HostsetterFixture::writeFile(c4d + QStringLiteral("/plugins/QuilmC4D_R13.cdl"), "old")
               && HostsetterFixture::writeFile(c4d + QStringLiteral("/plugins/QuilmC4D_R20.xlib"), "old")
               && HostsetterFixture::writeFile(c4d + QStringLiteral("/plugins/quilm/QuilmC4D.xlib"), "old")
               && HostsetterFixture::writeFile(c4d + QStringLiteral("/plugins/OtherMaker.cdl"), "theirs")
               && HostsetterFixture::writeFile(sketchup + QStringLiteral("/other_maker.rb"), "theirs")
               && HostsetterFixture::writeFile(indigo + QStringLiteral("/scene.igs"), "the user's")
               && HostsetterFixture::writeFile(indigo + QStringLiteral("/uninstall.ini"),
                                               (indigo + QStringLiteral("/scene.igs\n")).toUtf8())
               && HostsetterFixture::writeFile(indigo + QStringLiteral("/manager.cfg"), "the user's");
    }

    QString mayaTarget() const { return maya + QStringLiteral("/scripts/quilm"); }
    QString c4dTarget() const { return c4d + QStringLiteral("/plugins/quilm"); }
    QString maxTarget(const char *language) const
    {
        return max + QLatin1Char('/') + QLatin1String(language) + QStringLiteral("/scripts/startup/quilm");
    }

    // Target folder and source folder name of every installed entry, in run order.
    QList<QPair<QString, QString>> targets() const
    {
        // SketchUp's target is the host's own Plugins folder, without a quilm folder below it, so
        // other makers' files lie among ours there.
        QList<QPair<QString, QString>> result;
        for (const char *language : kLanguages)
            result << qMakePair(maxTarget(language), QStringLiteral("3ds"));
        result << qMakePair(mayaTarget(), QStringLiteral("maya2024"));
        result << qMakePair(c4dTarget(), QStringLiteral("Cinema4D"));
        result << qMakePair(sketchup, QStringLiteral("sketchup"));
        return result;
    }
};

QStringList configLines(const QString &target)
{
    // Accepts both line ends, because the Cinema 4D file uses CR LF and the others LF.
    return QString::fromUtf8(HostsetterFixture::readFile(target + QStringLiteral("/manager.cfg")))
        .split(QRegularExpression(QStringLiteral("\r?\n")));
}

// The copy of the source tree is in the target, byte for byte, without hidden entries,
// and uninstall.ini lists it (all but the "quilm_uninstall" file), a folder level at a
// time, each Maya level followed by the shelf line.
void verifyInstalled(const QString &target, const QString &source)
{
    // Only the files of the source have to match. Further files in the target are allowed, such as
    // manager.cfg, uninstall.ini or another maker's plug-in, so a test that expects a file to be
    // gone must check that itself.
    const QMap<QString, QByteArray> expected = HostsetterFixture::expectedCopy(source);
    const QMap<QString, QByteArray> actual = HostsetterFixture::files(target);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(actual.value(it.key()) == it.value(), qPrintable(target + "/" + it.key()));
    // The second condition finds dotted names below the top level, which the first one misses.
    for (const QString &name : actual.keys())
        QVERIFY2(!name.startsWith('.') && !name.contains("/."), qPrintable(name));

    const bool maya = source.contains(QLatin1String("plugins/maya"));
    // Cuts the target at its last "/scripts" and adds the shelf path. "<home>/Maya
    // (2024)/prefs/scripts/quilm" becomes "<home>/Maya
    // (2024)/prefs/prefs/shelves/shelf_QuilmFarm.mel", with "prefs" twice, because the host path
    // already ends in it. The result matters for Maya only.
    const QString shelf = target.left(target.lastIndexOf(QLatin1String("/scripts"))) + "/prefs/shelves/shelf_QuilmFarm.mel";
    const QStringList listed = HostsetterFixture::lines(HostsetterFixture::readFile(target + "/uninstall.ini"));
    QList<QStringList> levels{QStringList(), QStringList(), QStringList()};
    for (const QString &name : expected.keys()) {
        // The number of slashes picks the level: "version.txt" goes to 0, "icons/icon.png" to 1,
        // "icons/small/tiny.png" to 2. A source tree with deeper folders would need more lists in
        // levels.
        if (!name.contains(QLatin1String("quilm_uninstall")))
            levels[name.count('/')] << target + '/' + name;
    }
    QStringList expectedList;
    QStringList actualList;
    // Position in uninstall.ini where the current level starts. In a full Maya tree the levels
    // take 3+1, 1+1 and 1+1 lines, eight together; the other hosts have 2, 1 and 1, four together.
    int from = 0;
    for (QStringList level : levels) {
        const int count = level.size() + (maya ? 1 : 0);
        QStringList block = listed.mid(from, count);
        from += count;
        if (maya) {
            // Checked before sorting, since the shelf line has to close its level. With a list
            // that is too short, value() yields an empty string, so the comparison fails instead
            // of reading out of range.
            QCOMPARE(block.value(block.size() - 1), shelf);
            level << shelf;
        }
        // The order of files within a level is left open, so both sides are sorted level by level.
        // The order of the levels themselves still counts, because each block is cut from its own
        // place in the list.
        std::sort(level.begin(), level.end());
        std::sort(block.begin(), block.end());
        expectedList += level;
        actualList += block;
    }
    QCOMPARE(actualList, expectedList);
    // Nothing may follow the last level, so manager.cfg and uninstall.ini itself must not be
    // listed.
    QCOMPARE(listed.size(), from);
}

} // namespace

// Every test makes its own fixture, so no run meets files of another test. The slots ending in
// _data supply the rows for the slot of the same name. Most tests call the tool once to install,
// change something, and call it again with the arguments under test.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void nothingToInstall_data();
    void nothingToInstall();
    void firstInstall();
    void secondRunFindsVersionInstalled();
    void onlyWriteConfig_data();
    void onlyWriteConfig();
    void reinstall_data();
    void reinstall();
    void uninstallAllPlugins();
    void uninstallOneHost_data();
    void uninstallOneHost();
    void otherWordsInstall_data();
    void otherWordsInstall();
    void lastFailureDecides_data();
    void lastFailureDecides();
    void rendererItemsLeftAlone_data();
    void rendererItemsLeftAlone();
    void blockedUninstallGivesTwo();
};

void TestCommandLine::nothingToInstall_data()
{
    QTest::addColumn<bool>("writeSettings");
    QTest::newRow("no settings.ini") << false;
    QTest::newRow("empty host list") << true;
}

void TestCommandLine::nothingToInstall()
{
    QFETCH(bool, writeSettings);
    HostsetterFixture f;
    if (writeSettings) {
        f.setValue(QStringLiteral("UserData/username"), QStringLiteral("ann"));
        // Writes the array with a size of 0, which differs from the other row, where settings.ini
        // does not exist at all.
        f.setHosts({});
    }

    QCOMPARE(f.run(), 0);

    // version.txt is expected even though there was no host to install into.
    QCOMPARE(HostsetterFixture::readFile(f.appPath("version.txt")), QByteArray("2.3.10"));
    QVERIFY(!QFileInfo::exists(f.appPath("pluginError.txt")));
    // Searches the whole home, so a manager.cfg written to an unexpected place is found too.
    QDirIterator it(f.home(), {QStringLiteral("manager.cfg")}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!it.hasNext());
    const QStringList log = f.log();
    QVERIFY(log.contains("Debug: settings loaded"));
    // The last log line carries the exit code; lastFailureDecides() relies on this as well.
    QCOMPARE(log.value(log.size() - 1), QStringLiteral("Debug: 0"));
}

void TestCommandLine::firstInstall()
{
    Installation i;
    QVERIFY(i.setUp());

    QCOMPARE(i.f.run(), 0);

    QCOMPARE(i.f.errors(), QByteArray());
    for (const auto &target : i.targets()) {
        verifyInstalled(target.first, i.f.sourceFolder(target.second));
        // QVERIFY and QCOMPARE inside the helper return only from the helper. Without this check
        // the loop would go on after a failure.
        if (QTest::currentTestFailed())
            return;
        const QByteArray config = HostsetterFixture::readFile(target.first + "/manager.cfg");
        const QByteArray separator = target.first == i.c4dTarget() ? "\r\n" : "\n";
        // Seven fields with a separator between them and none after the last. The comparison
        // covers the whole file, so a trailing line end would fail.
        const QByteArray expected = "ann" + separator + i.f.home("QuilmPesk/Projects").toUtf8() + separator
                                    + i.f.appPath("QuilmPesk").toUtf8() + separator + "2.3.10" + separator + "-_8="
                                    + separator + "1" + separator + "1";
        QCOMPARE(config, expected);
    }
    // All six language folders of 3ds Max exist.
    for (const char *language : kLanguages)
        QVERIFY(QFileInfo(i.maxTarget(language)).isDir());
    // Only our earlier Cinema 4D plug-ins went.
    QVERIFY(!QFileInfo::exists(i.c4d + "/plugins/QuilmC4D_R13.cdl"));
    QVERIFY(!QFileInfo::exists(i.c4d + "/plugins/QuilmC4D_R20.xlib"));
    // This old plug-in lay inside the quilm folder, which is the install target itself, so the
    // clean-up has to reach in there too.
    QVERIFY(!QFileInfo::exists(i.c4dTarget() + "/QuilmC4D.xlib"));
    QCOMPARE(HostsetterFixture::readFile(i.c4d + "/plugins/OtherMaker.cdl"), QByteArray("theirs"));
    QCOMPARE(HostsetterFixture::readFile(i.sketchup + "/other_maker.rb"), QByteArray("theirs"));
    QCOMPARE(HostsetterFixture::readFile(i.f.appPath("version.txt")), QByteArray("2.3.10"));

    const QStringList log = i.f.log();
    QVERIFY(log.contains(QStringLiteral("Debug: \"maya\" plugin installed in: \"%1\"").arg(i.mayaTarget())));
    QVERIFY(log.contains(QStringLiteral("Debug: nothing to copy for \"maxwell\"")));
    QVERIFY(log.contains(QStringLiteral("Debug: !!!settings local: \"%1\"").arg(i.f.home("QuilmPesk/Projects"))));
    // Six for 3ds Max plus one each for Maya, Cinema 4D and SketchUp; the two renderer entries add
    // none.
    QCOMPARE(log.filter("plugin installed in:").size(), 9);
}

void TestCommandLine::secondRunFindsVersionInstalled()
{
    Installation i;
    QVERIFY(i.setUp());
    QCOMPARE(i.f.run(), 0);
    QMap<QString, QDateTime> times;
    for (const auto &target : i.targets()) {
        const QString config = target.first + "/manager.cfg";
        QVERIFY(HostsetterFixture::ageFile(config));
        // Read back from the disk after the ageing, so the later comparison uses the time as the
        // file system stores it.
        times.insert(config, QFileInfo(config).lastModified());
    }
    // Both changes come after the first run. The edited script shows whether files are copied
    // again, and the R21 file gives the clean-up something new to remove.
    QVERIFY(HostsetterFixture::writeFile(i.mayaTarget() + "/main_maya2024.py", "changed by the user"));
    QVERIFY(HostsetterFixture::writeFile(i.c4d + "/plugins/QuilmC4D_R21.xlib", "old"));

    QCOMPARE(i.f.run(), 0);

    const QStringList log = i.f.log();
    for (const auto &target : i.targets()) {
        QVERIFY(log.contains(QStringLiteral("Debug: version already installed: \"%1\"").arg(target.first)));
        const QString config = target.first + "/manager.cfg";
        QCOMPARE(QFileInfo(config).lastModified(), times.value(config));
    }
    // The first run logged nine such lines. None may be left, so this also shows that the log
    // holds the latest run only.
    QVERIFY(log.filter("plugin installed in:").isEmpty());
    QCOMPARE(HostsetterFixture::readFile(i.mayaTarget() + "/main_maya2024.py"), QByteArray("changed by the user"));
    // The Cinema 4D clean-up runs on every run.
    QVERIFY(!QFileInfo::exists(i.c4d + "/plugins/QuilmC4D_R21.xlib"));
}

void TestCommandLine::onlyWriteConfig_data()
{
    QTest::addColumn<bool>("loggedOut");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("another user") << false << "bob";
    // The user name is still "bob" in this row; the logged-out flag alone has to empty the first
    // line.
    QTest::newRow("logged out") << true << "";
}

void TestCommandLine::onlyWriteConfig()
{
    QFETCH(bool, loggedOut);
    QFETCH(QString, firstLine);
    Installation i;
    QVERIFY(i.setUp());
    QCOMPARE(i.f.run(), 0);
    // Taken before the second run, to show that writing the config leaves the list of installed
    // files as it was.
    const QByteArray list = HostsetterFixture::readFile(i.mayaTarget() + "/uninstall.ini");
    i.f.setValue("UserData/username", "bob");
    if (loggedOut)
        i.f.setValue("UserData/loggedOut", true);
    // Newer plug-ins that an ordinary run would copy.
    i.f.setValue("plugins/versionMaya", 8);
    i.f.setValue("plugins/version3ds", 6);
    QVERIFY(HostsetterFixture::writeFile(i.mayaTarget() + "/main_maya2024.py", "changed by the user"));

    QCOMPARE(i.f.run({"onlyWriteConfig"}), 0);

    for (const auto &target : i.targets())
        QCOMPARE(configLines(target.first).value(0), firstLine);
    // The settings now ask for version 8 against the installed 7, so this edit would be lost if
    // files were copied.
    QCOMPARE(HostsetterFixture::readFile(i.mayaTarget() + "/main_maya2024.py"), QByteArray("changed by the user"));
    QCOMPARE(HostsetterFixture::readFile(i.mayaTarget() + "/uninstall.ini"), list);
    const QStringList log = i.f.log();
    QVERIFY(log.contains("Debug: only write config"));
    QVERIFY(log.contains("Debug: only write config, do not copy files"));
}

void TestCommandLine::reinstall_data()
{
    QTest::addColumn<QString>("word");
    QTest::newRow("plain") << "reinstall";
    // QProcess passes each list element as one argument without a shell, so the tool receives the
    // quotation marks as part of the word.
    QTest::newRow("quoted") << "\"reinstall\"";
}

void TestCommandLine::reinstall()
{
    QFETCH(QString, word);
    Installation i;
    QVERIFY(i.setUp());
    QCOMPARE(i.f.run(), 0);
    QVERIFY(HostsetterFixture::writeFile(i.maxTarget("ENU") + "/main_3ds.py", "changed by the user"));
    // A file the new plug-in no longer has goes with the old installation.
    QVERIFY(QFile::remove(i.f.sourceFolder("maya2024") + "/icons/small/tiny.png"));

    QCOMPARE(i.f.run({word}), 0);

    QVERIFY(i.f.log().contains("Debug: forceReinstall"));
    // Again nine, although the versions have not changed: the word overrides the version check.
    QCOMPARE(i.f.log().filter("plugin installed in:").size(), 9);
    for (const auto &target : i.targets()) {
        // The source of maya2024 has lost its only file on the deepest level, so the expected
        // block for that level is the shelf line alone.
        verifyInstalled(target.first, i.f.sourceFolder(target.second));
        if (QTest::currentTestFailed())
            return;
    }
    // Needs its own check, because verifyInstalled() accepts extra files in the target.
    QVERIFY(!QFileInfo::exists(i.mayaTarget() + "/icons/small/tiny.png"));
}

void TestCommandLine::uninstallAllPlugins()
{
    Installation i;
    QVERIFY(i.setUp());
    QCOMPARE(i.f.run(), 0);
    // The first run wrote this file. With it gone, its absence after the next run proves that no
    // install followed the uninstall.
    QVERIFY(QFile::remove(i.f.appPath("version.txt")));

    QCOMPARE(i.f.run({"uninstallAllPlugins"}), 0);

    for (const auto &target : i.targets()) {
        QStringList left = HostsetterFixture::files(target.first).keys();
        // Only the SketchUp target holds this file; for the others the call changes nothing.
        left.removeAll("other_maker.rb");
        // The one shipped file that uninstall.ini does not list is the one that stays.
        QCOMPARE(left, QStringList{"quilm_uninstall.sh"});
        // The emptied folders remain. files() would not show them, so they are looked up directly.
        QVERIFY(QFileInfo(target.first + "/icons/small").isDir());
    }
    QVERIFY(!QFileInfo::exists(i.f.appPath("version.txt")));
    QCOMPARE(HostsetterFixture::readFile(i.sketchup + "/other_maker.rb"), QByteArray("theirs"));
}

void TestCommandLine::uninstallOneHost_data()
{
    QTest::addColumn<QString>("hostText");
    QTest::addColumn<QStringList>("removedTargets");

    QStringList max;
    for (const char *language : kLanguages)
        max << "/Autodesk/3ds Max 2024/" + QString(language) + "/scripts/startup/quilm";
    // The rows are built before the test has its fixture, so <home> stands for a folder whose path
    // is not known yet.
    QTest::newRow("a host path holding parentheses") << "(maya) <home>/Maya (2024)/prefs"
                                                     << QStringList{"/Maya (2024)/prefs/scripts/quilm"};
    QTest::newRow("every language of 3ds Max") << "(3dsmax) <home>/Autodesk/3ds Max 2024" << max;
    // Without a key the tool removes nothing, and still ends with exit code 0.
    QTest::newRow("no key in front") << "<home>/Maya (2024)/prefs" << QStringList();
}

void TestCommandLine::uninstallOneHost()
{
    QFETCH(QString, hostText);
    QFETCH(QStringList, removedTargets);
    Installation i;
    QVERIFY(i.setUp());
    QCOMPARE(i.f.run(), 0);
    const QString shelf = i.maya + "/prefs/shelves/shelf_QuilmFarm.mel";
    // The install only lists the shelf in uninstall.ini; the file is made here so that its removal
    // can be seen.
    QVERIFY(HostsetterFixture::writeFile(shelf, "shelf"));
    QVERIFY(QFile::remove(i.f.appPath("version.txt")));

    QCOMPARE(i.f.run({"uninstallPlugin", hostText.replace("<home>", i.f.home())}), 0);

    // The rows give paths below the home, while targets() returns full paths; both must have the
    // same form for contains().
    for (QString &target : removedTargets)
        target.prepend(i.f.home());
    for (const auto &target : i.targets()) {
        const QStringList left = HostsetterFixture::files(target.first).keys();
        if (removedTargets.contains(target.first))
            QCOMPARE(left, QStringList{"quilm_uninstall.sh"});
        else
            QVERIFY2(left.contains("manager.cfg") && left.contains("uninstall.ini"), qPrintable(target.first));
    }
    // The shelf lies outside the target folder and must go exactly when Maya's target is
    // uninstalled, so it stays in the other two rows.
    QCOMPARE(QFileInfo::exists(shelf), !removedTargets.contains(i.mayaTarget()));
    // No install phase follows.
    QVERIFY(!QFileInfo::exists(i.f.appPath("version.txt")));
    QVERIFY(i.f.log().filter("settings loaded").isEmpty());
}

void TestCommandLine::otherWordsInstall_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("uninstallPlugin alone") << QStringList{"uninstallPlugin"};
    QTest::newRow("orvexuninstall alone") << QStringList{"orvexuninstall"};
    // With the capital U this is no uninstall word, so an ordinary install must follow.
    QTest::newRow("words compare exactly") << QStringList{"UninstallAllPlugins"};
    QTest::newRow("an unknown word") << QStringList{"install", "more"};
}

void TestCommandLine::otherWordsInstall()
{
    QFETCH(QStringList, arguments);
    Installation i;
    QVERIFY(i.setUp());

    QCOMPARE(i.f.run(arguments), 0);

    // The Maya target stands for the others here, as it has the most complex list with its shelf
    // lines.
    verifyInstalled(i.mayaTarget(), i.f.sourceFolder("maya2024"));
    QCOMPARE(HostsetterFixture::readFile(i.f.appPath("version.txt")), QByteArray("2.3.10"));
}

void TestCommandLine::lastFailureDecides_data()
{
    QTest::addColumn<bool>("copyFailsFirst");
    QTest::addColumn<int>("exitCode");
    // A failed copy gives 2 and a failed manager.cfg gives 3. The later failure replaces the
    // earlier one, so 2 and then 3 ends as 3, and the reverse order as 2.
    QTest::newRow("copy failure, then manager.cfg failure") << true << 3;
    QTest::newRow("manager.cfg failure, then copy failure") << false << 2;
}

void TestCommandLine::lastFailureDecides()
{
    QFETCH(bool, copyFailsFirst);
    QFETCH(int, exitCode);
    HostsetterFixture f;
    const QString first = f.home("SketchUp 2023/Plugins");
    const QString second = f.home("SketchUp 2024/Plugins");
    // Both entries use the same key and source tree. Their order in the settings is the order in
    // which the tool handles them, which decides the failure that comes last.
    f.setHosts({{"sketchup", first}, {"sketchup", second}});
    QVERIFY(f.addSourceTree("sketchup", 2));
    const QString copyFails = copyFailsFirst ? first : second;
    const QString configFails = copyFailsFirst ? second : first;
    // A non-empty folder now carries the name of a file the tool has to write, so exactly one step
    // fails at each host.
    QVERIFY(HostsetterFixture::block(copyFails + "/main_sketchup.py"));
    QVERIFY(HostsetterFixture::block(configFails + "/manager.cfg"));

    QCOMPARE(f.run(), exitCode);

    // The message for a failed copy names the target folder, the one for the config names the file
    // itself.
    const QByteArray copyLine = "Could not copy file to: \n" + copyFails.toUtf8() + "\n";
    const QByteArray configLine = "Could not write config file in: \n" + configFails.toUtf8() + "/manager.cfg\n";
    QCOMPARE(f.errors(), copyFailsFirst ? copyLine + configLine : configLine + copyLine);
    // The failures stop nothing: the other files are in place, and the other manager.cfg.
    QCOMPARE(HostsetterFixture::readFile(copyFails + "/icons/icon.png"),
             HostsetterFixture::readFile(f.sourceFolder("sketchup") + "/icons/icon.png"));
    // A failed copy at this host must not keep its manager.cfg from being written.
    QVERIFY(QFileInfo(copyFails + "/manager.cfg").isFile());
    QVERIFY(QFileInfo(configFails + "/main_sketchup.py").isFile());
    QCOMPARE(f.log().value(f.log().size() - 1), QStringLiteral("Debug: %1").arg(exitCode));
}

void TestCommandLine::rendererItemsLeftAlone_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("install") << QStringList();
    QTest::newRow("reinstall") << QStringList{"reinstall"};
    QTest::newRow("uninstallAllPlugins") << QStringList{"uninstallAllPlugins"};
    QTest::newRow("uninstallPlugin") << QStringList{"uninstallPlugin", "(indigo) <indigo>"};
}

void TestCommandLine::rendererItemsLeftAlone()
{
    QFETCH(QStringList, arguments);
    Installation i;
    QVERIFY(i.setUp());
    // Replaces the six hosts from setUp(), so only entries that need no copying are left and
    // errors() must stay empty.
    i.f.setHosts({{"maxwell", "maxwell"}, {"indigo", i.indigo}});
    const QMap<QString, QByteArray> before = HostsetterFixture::files(i.indigo);
    // The row cannot know the path, so the placeholder is filled in here; rows without it stay as
    // they are.
    arguments.replaceInStrings("<indigo>", i.indigo);

    QCOMPARE(i.f.run(arguments), 0);

    QCOMPARE(HostsetterFixture::files(i.indigo), before);
    QCOMPARE(i.f.errors(), QByteArray());
    // Without arguments value(0) is empty, which gives "copy". "reinstall" does not start with
    // "uninstall" either, so its row also expects "copy".
    const QString verb = arguments.value(0).startsWith("uninstall") ? "uninstall" : "copy";
    QVERIFY(i.f.log().contains(QStringLiteral("Debug: nothing to %1 for \"indigo\"").arg(verb)));
}

void TestCommandLine::blockedUninstallGivesTwo()
{
    Installation i;
    QVERIFY(i.setUp());
    QCOMPARE(i.f.run(), 0);
    const QString blocked = i.mayaTarget() + "/main_maya2024.py";
    // The installed file has to go first, as block() needs a folder of the same name in its place.
    QVERIFY(QFile::remove(blocked));
    QVERIFY(HostsetterFixture::block(blocked));

    QCOMPARE(i.f.run({"uninstallPlugin", "(maya) " + i.maya}), 2);

    // Entries that were removed leave the list and the one that failed stays, so a later uninstall
    // still knows about it.
    QCOMPARE(HostsetterFixture::readFile(i.mayaTarget() + "/uninstall.ini"), (blocked + "\n").toUtf8());
    QVERIFY(!QFileInfo::exists(i.mayaTarget() + "/manager.cfg"));
    QVERIFY(!QFileInfo::exists(i.mayaTarget() + "/icons/icon.png"));
    // The failure shows in the exit code and the remaining list, but not in pluginError.txt.
    QCOMPARE(i.f.errors(), QByteArray());
}

// Runs without a GUI application, so no display is needed. The moc include below is required
// because the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
