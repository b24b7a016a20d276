// The copier with its list file, manager.cfg, the hardware probe and version.txt.

#include "hostsetterfixture.h"
#include "plugininstaller.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// Drives the installer's steps against a fixture's folders and compares files, lists and result
// codes with what is expected. The copy test puts at most one obstacle in the way per row, copies,
// and then looks at both the result and what is left on disk. In the codes, 0 is success, 1 and 2
// are failures while copying, 3 is a config or version file that could not be written and 4 is a
// source that is not there. The config tests run the hardware probe first, because its output
// becomes a line of manager.cfg.
enum class Fault {
    None,
    EmptySourceFolder,
    EmptyMayaSource,
    MissingSource,
    EmptySourceText,
    ListFileBlocked,
    DestinationFileBlocked,
    DestinationFileExists,
    SubfolderIsAFile,
    DestinationIsDanglingLink,
};

// Sorting takes the order in which the copier visits files and folders out of the comparison. A
// missing list file has to come out as no lines, which the rows with result 4 rely on.
QStringList sortedLines(const QString &path)
{
    QStringList lines = HostsetterFixture::lines(HostsetterFixture::readFile(path));
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestPluginInstaller : public QObject
{
    Q_OBJECT

private slots:
    void copyFolder_data();
    void copyFolder();
    void onlyWriteConfigCopiesNothing();
    void mayaTreeListsTheShelfPerLevel();
    void failingSubfolderStopsTheRest();
    void writeConfig_data();
    void writeConfig();
    void writeConfigWithoutProbeOutput();
    void hangingProbeIsCutOff();
    void writeVersionFile();
};

void TestPluginInstaller::copyFolder_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("result");
    // Files below the destination that the list names, relative; "*" for every file of
    // a clean copy but the "quilm_uninstall" one.
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("missing"); // files of a clean copy that are not there

    const QStringList all{"*"};
    QTest::newRow("clean copy") << Fault::None << 0 << all << QStringList();
    QTest::newRow("existing file replaced and listed") << Fault::DestinationFileExists << 0 << all << QStringList();
    // An empty source folder is a success with an empty list, while a missing folder or an empty
    // text gives 4.
    QTest::newRow("empty source folder") << Fault::EmptySourceFolder << 0 << QStringList() << QStringList();
    QTest::newRow("empty Maya source: the shelf line alone")
        << Fault::EmptyMayaSource << 0 << QStringList{"<shelf>"} << QStringList();
    QTest::newRow("missing source") << Fault::MissingSource << 4 << QStringList() << QStringList();
    QTest::newRow("empty source text") << Fault::EmptySourceText << 4 << QStringList() << QStringList();
    QTest::newRow("list file not writable: nothing copied")
        << Fault::ListFileBlocked << 1 << QStringList() << QStringList{"version.txt", "icons/icon.png"};
    // A file that cannot be replaced does not stop the copy: the sub-folders are still done. The
    // failed file stays out of the list, so a later uninstall does not go for something that was
    // not installed.
    QTest::newRow("destination file not removable, the others copied")
        << Fault::DestinationFileBlocked << 1
        << QStringList{"version.txt", "icons/icon.png", "icons/small/tiny.png"} << QStringList();
    QTest::newRow("sub-folder not creatable")
        << Fault::SubfolderIsAFile << 2 << QStringList{"version.txt", "main_3ds.py"}
        << QStringList{"icons/icon.png", "icons/small/tiny.png"};
    QTest::newRow("a file not copied, sub-folders clean")
        << Fault::DestinationIsDanglingLink << 2
        << QStringList{"version.txt", "icons/icon.png", "icons/small/tiny.png"} << QStringList();
}

void TestPluginInstaller::copyFolder()
{
    QFETCH(Fault, fault);
    QFETCH(int, result);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, missing);
    HostsetterFixture f;
    QVERIFY(f.addSourceTree("3ds", 5));
    QString source = f.sourceFolder("3ds");
    const QString destination = f.home("3ds Max/ENU/scripts/startup/quilm");
    // The obstacle must be in place before the snapshot below is taken and before the copy runs. A
    // blocked name is a folder with a file keep inside, so it cannot be removed the way a file
    // can.
    switch (fault) {
    case Fault::None:
        break;
    case Fault::EmptySourceFolder:
        source = f.sourceFolder("empty");
        QVERIFY(QDir().mkpath(source));
        break;
    case Fault::EmptyMayaSource:
        source = f.sourceFolder("maya2024");
        QVERIFY(QDir().mkpath(source));
        break;
    case Fault::MissingSource:
        source = f.sourceFolder("none");
        break;
    case Fault::EmptySourceText:
        source.clear();
        break;
    case Fault::ListFileBlocked:
        QVERIFY(HostsetterFixture::block(destination + "/uninstall.ini"));
        break;
    case Fault::DestinationFileBlocked:
        QVERIFY(HostsetterFixture::block(destination + "/main_3ds.py"));
        break;
    case Fault::DestinationFileExists:
        QVERIFY(HostsetterFixture::writeFile(destination + "/main_3ds.py", "an older plug-in"));
        break;
    case Fault::SubfolderIsAFile:
        QVERIFY(HostsetterFixture::writeFile(destination + "/icons", "in the way"));
        break;
    case Fault::DestinationIsDanglingLink:
        // The copy's final rename does not replace it, and opening it for writing would
        // create the file it points to.
        QVERIFY(QDir().mkpath(destination) && QDir().mkpath(f.home("elsewhere")));
        QVERIFY(QFile::link(f.home("elsewhere/main_3ds.py"), destination + "/main_3ds.py"));
        break;
    }
    // Taken after the obstacle is set up, so that the loop further down can tell its files from
    // strays. A temporary file left behind by the copier is in neither this snapshot nor a clean
    // copy and would fail there.
    const QMap<QString, QByteArray> before = HostsetterFixture::files(destination);
    PluginInstaller installer(f.appPath(), "ann", "/p", false, true);

    QCOMPARE(installer.copyFolder(source, destination, false), result);

    QStringList expectedList;
    const QMap<QString, QByteArray> copy = HostsetterFixture::expectedCopy(f.sourceFolder("3ds"));
    // The uninstall script is copied but not listed, so an uninstall leaves it in place.
    if (listed == QStringList{"*"}) {
        listed = copy.keys();
        listed.removeAll("quilm_uninstall.sh");
    }
    // The shelf lies outside the destination: the path is cut before /scripts, so 3ds
    // Max/ENU/scripts/startup/quilm leads to 3ds Max/ENU/prefs/shelves. The source folder maya2024
    // brings this line in, even though the destination is a Max one.
    for (const QString &name : listed)
        expectedList << (name == "<shelf>" ? f.home("3ds Max/ENU/prefs/shelves/shelf_QuilmFarm.mel")
                                           : destination + '/' + name);
    std::sort(expectedList.begin(), expectedList.end());
    QCOMPARE(sortedLines(destination + "/uninstall.ini"), expectedList);

    const QMap<QString, QByteArray> present = HostsetterFixture::files(destination);
    if (result == 4) {
        QVERIFY(!QFileInfo::exists(destination));
        return;
    }
    for (const QString &name : listed) {
        if (name != "<shelf>")
            QCOMPARE(present.value(name), copy.value(name));
    }
    for (const QString &name : missing)
        QVERIFY2(!present.contains(name), qPrintable(name));
    // A failed copy creates nothing, neither at its name nor where a link there points.
    QVERIFY(!QFileInfo::exists(f.home("elsewhere/main_3ds.py")));
    for (const QString &name : present.keys())
        QVERIFY2(name == "uninstall.ini" || before.contains(name) || copy.contains(name), qPrintable(name));
    if (fault == Fault::DestinationFileBlocked)
        QCOMPARE(present.value("main_3ds.py/keep"), QByteArray("in the way"));
    if (fault == Fault::None || fault == Fault::DestinationIsDanglingLink)
        QCOMPARE(present.value("quilm_uninstall.sh"), copy.value("quilm_uninstall.sh"));
}

// With the fourth constructor argument true, copyFolder() answers 0 whatever the source: the empty
// source text in the second call would otherwise give 4. The earlier list has to survive, as an
// uninstall still depends on it.
void TestPluginInstaller::onlyWriteConfigCopiesNothing()
{
    HostsetterFixture f;
    QVERIFY(f.addSourceTree("3ds", 5));
    const QString destination = f.home("target");
    QVERIFY(HostsetterFixture::writeFile(destination + "/uninstall.ini", "earlier list\n"));
    PluginInstaller installer(f.appPath(), "ann", "/p", true, true);

    QCOMPARE(installer.copyFolder(f.sourceFolder("3ds"), destination, false), 0);
    QCOMPARE(installer.copyFolder(QString(), f.home("other"), false), 0);

    QCOMPARE(HostsetterFixture::files(destination).keys(), QStringList{"uninstall.ini"});
    QCOMPARE(HostsetterFixture::readFile(destination + "/uninstall.ini"), QByteArray("earlier list\n"));
    QVERIFY(!QFileInfo::exists(f.home("other")));
}

void TestPluginInstaller::mayaTreeListsTheShelfPerLevel()
{
    HostsetterFixture f;
    const QString source = f.sourceFolder("maya2024");
    QVERIFY(HostsetterFixture::writeFile(source + "/quilm.py", "top"));
    QVERIFY(HostsetterFixture::writeFile(source + "/sub/shelf.py", "sub"));
    const QString prefs = f.home("maya/2024/prefs");
    PluginInstaller installer(f.appPath(), "ann", "/p", false, true);

    QCOMPARE(installer.copyFolder(source, prefs + "/scripts/quilm", false), 0);

    const QString shelf = prefs + "/prefs/shelves/shelf_QuilmFarm.mel";
    // Not sorted here, because the order matters: a level's own files, then the shelf, then the
    // sub-folder, which ends with the shelf again. The uninstaller has to cope with the repeated
    // line, whose file is gone the second time.
    QCOMPARE(HostsetterFixture::readFile(prefs + "/scripts/quilm/uninstall.ini"),
             (prefs + "/scripts/quilm/quilm.py\n" + shelf + "\n" + prefs + "/scripts/quilm/sub/shelf.py\n" + shelf
              + "\n")
                 .toUtf8());
    QCOMPARE(PluginInstaller::mayaShelfPath("/no/such/folder"),
             QStringLiteral("/no/such/folder/prefs/shelves/shelf_QuilmFarm.mel"));
}

// A sub-folder that fails ends the walk through its siblings, unlike a single failed file. If the
// order is b, a, c and a is blocked, then b is complete, c is not created, and the 1 is passed up
// to the caller.
void TestPluginInstaller::failingSubfolderStopsTheRest()
{
    HostsetterFixture f;
    const QString source = f.sourceFolder("3ds");
    for (const QString &name : {"a", "b", "c"})
        QVERIFY(HostsetterFixture::writeFile(source + "/level/" + name + "/file.txt", name.toUtf8()));
    // An unsorted listing depends on the file system, so the order is read from disk. The test
    // holds as long as the copier walks the folders in this same order.
    const QStringList order = QDir(source + "/level").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    QCOMPARE(order.size(), 3);
    const QString destination = f.home("target");
    QVERIFY(HostsetterFixture::block(destination + "/level/" + order.at(1) + "/file.txt"));
    PluginInstaller installer(f.appPath(), "ann", "/p", false, true);

    QCOMPARE(installer.copyFolder(source, destination, false), 1);

    QVERIFY(QFileInfo(destination + "/level/" + order.at(0) + "/file.txt").isFile());
    QVERIFY(!QFileInfo::exists(destination + "/level/" + order.at(2)));
    QCOMPARE(HostsetterFixture::readFile(destination + "/uninstall.ini"),
             (destination + "/level/" + order.at(0) + "/file.txt\n").toUtf8());
}

void TestPluginInstaller::writeConfig_data()
{
    QTest::addColumn<QByteArray>("existing"); // "<folder>" for a folder in the file's place
    QTest::addColumn<bool>("crlf");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("rewritten");

    const QByteArray lines = "ann\n/p\n<app>/QuilmPesk\n2.3.10\n-_8=\n1\n1";
    QTest::newRow("new, line feeds") << QByteArray() << false << 0 << true;
    QTest::newRow("new, for Cinema 4D") << QByteArray() << true << 0 << true;
    QTest::newRow("short file") << QByteArray("ann\n/p\n") << false << 0 << true;
    QTest::newRow("another user") << QByteArray(lines).replace("ann", "bob") << false << 0 << true;
    // The comparison goes by lines, so a file with the other line ends still matches and keeps
    // them. In the next row, lines past the seventh do not count either.
    QTest::newRow("matching, other line ends") << QByteArray(lines).replace("\n", "\r\n") << false << 0 << false;
    QTest::newRow("matching, further lines") << lines + "\nmore\n" << true << 0 << false;
    QTest::newRow("folder in its place") << QByteArray("<folder>") << false << 3 << false;
}

void TestPluginInstaller::writeConfig()
{
    QFETCH(QByteArray, existing);
    QFETCH(bool, crlf);
    QFETCH(int, result);
    QFETCH(bool, rewritten);
    HostsetterFixture f;
    const QString config = f.home("target/manager.cfg");
    existing.replace("<app>", f.appPath().toUtf8());
    if (existing == "<folder>")
        QVERIFY(HostsetterFixture::block(config));
    else if (!existing.isNull())
        QVERIFY(HostsetterFixture::writeFile(config, existing) && HostsetterFixture::ageFile(config));
    else
        QVERIFY(QDir().mkpath(f.home("target")));
    const QDateTime before = QFileInfo(config).lastModified();
    PluginInstaller installer(f.appPath(), "ann", "/p", false, true);
    installer.readCPUinfo();
    // These two bytes become -_8= in the URL form of Base64 and +/8= in the ordinary one, so the
    // expected fifth line tells the two apart. writeConfig() uses this output, hence the call to
    // readCPUinfo() before it.
    QCOMPARE(installer.probeOutput(), QByteArray("\xFB\xFF", 2));

    QCOMPARE(installer.writeConfig(config, "2.3.10", crlf), result);

    if (result == 3) {
        QCOMPARE(HostsetterFixture::files(config).keys(), QStringList{"keep"});
        QCOMPARE(HostsetterFixture::files(f.home("target")).keys(), QStringList{"manager.cfg/keep"});
        return;
    }
    if (!rewritten) {
        QCOMPARE(HostsetterFixture::readFile(config), existing);
        QCOMPARE(QFileInfo(config).lastModified(), before);
        return;
    }
    const QByteArray separator = crlf ? "\r\n" : "\n";
    QCOMPARE(HostsetterFixture::readFile(config), "ann" + separator + "/p" + separator + f.appPath().toUtf8()
                                                      + "/QuilmPesk" + separator + "2.3.10" + separator + "-_8="
                                                      + separator + "1" + separator + "1");
}

// Empty values keep their lines: no user gives an empty first line and no probe output an empty
// fifth, so the lines after them stay in their places. The closing 0 comes from the last
// constructor argument.
void TestPluginInstaller::writeConfigWithoutProbeOutput()
{
    HostsetterFixture f;
    QVERIFY(QFile::remove(f.probe().path()));
    const QString config = f.home("target/manager.cfg");
    QVERIFY(QDir().mkpath(f.home("target")));
    PluginInstaller installer(f.appPath(), QString(), "/p", false, false);
    installer.readCPUinfo();

    QCOMPARE(installer.writeConfig(config, "2.3.10", false), 0);

    QCOMPARE(HostsetterFixture::readFile(config), "\n/p\n" + f.appPath().toUtf8() + "/QuilmPesk\n2.3.10\n\n1\n0");
}

void TestPluginInstaller::hangingProbeIsCutOff()
{
    HostsetterFixture f;
    // exec replaces the shell with sleep, so ending the probe process ends the sleep too; a child
    // left running could go on holding the output pipe open.
    f.probe().setExtraShell("printf 'partial'\nexec sleep 60\n");
    QVERIFY(f.probe().install());
    PluginInstaller installer(f.appPath(), "ann", "/p", false, true, 300);
    QElapsedTimer timer;
    timer.start();

    installer.readCPUinfo();

    // The bound leaves room for a slow machine, yet is far below the sixty seconds the probe would
    // take. What was printed before the cut is kept.
    QVERIFY(timer.elapsed() < 20000);
    QCOMPARE(installer.probeOutput(), QByteArray("partial"));
}

// The old text is replaced whole, with no line end after the number. A folder in the file's place
// gives 3, as with manager.cfg.
void TestPluginInstaller::writeVersionFile()
{
    HostsetterFixture f;
    PluginInstaller installer(f.appPath(), "ann", "/p", false, true);
    QVERIFY(HostsetterFixture::writeFile(f.appPath("version.txt"), "2.3.9\n"));

    QCOMPARE(installer.writeVersionFile(f.appPath(), "2.3.10"), 0);
    QCOMPARE(HostsetterFixture::readFile(f.appPath("version.txt")), QByteArray("2.3.10"));

    QVERIFY(HostsetterFixture::block(f.home("blocked/version.txt")));
    QCOMPARE(installer.writeVersionFile(f.home("blocked"), "2.3.10"), 3);
}

QTEST_GUILESS_MAIN(TestPluginInstaller)
#include "tst_plugininstaller.moc"
