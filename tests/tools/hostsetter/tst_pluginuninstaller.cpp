// The uninstaller follows its list only inside the target folder.

#include "hostsetterfixture.h"
#include "plugininstaller.h"
#include "pluginuninstaller.h"

#include <QtTest>

namespace {

// An installed plug-in in a Maya preferences folder, copied by the copier itself.
struct Installed
{
    // Members are initialised in the order of their declaration, and the paths build on f and then
    // on prefs, so this order must stay.
    HostsetterFixture f;
    QString prefs = f.home("maya/2024/prefs");
    QString target = prefs + "/scripts/quilm";
    QString shelf = prefs + "/prefs/shelves/shelf_QuilmFarm.mel";

    // The config is written after the copy, which creates the target folder. The shelf file is put
    // there by hand so that the shelf line in the list has something to remove.
    bool setUp()
    {
        PluginInstaller installer(f.appPath(), "ann", "/p", false, true);
        return f.addSourceTree("maya2024", 7)
               && installer.copyFolder(f.sourceFolder("maya2024"), target, false) == 0
               && installer.writeConfig(target + "/manager.cfg", "2.3.10", false) == 0
               && HostsetterFixture::writeFile(shelf, "shelf");
    }
    bool appendToList(const QString &line) const
    {
        return HostsetterFixture::writeFile(target + "/uninstall.ini",
                                            HostsetterFixture::readFile(target + "/uninstall.ini") + line.toUtf8() + '\n');
    }
};

} // namespace

// Apart from the last test, these install with the real copier, may then disturb the target or its
// list, uninstall, and look at what is left. A line that leads outside is skipped without counting
// as a failure, while a file that cannot be removed gives 2 and keeps its line for a later run.
class TestPluginUninstaller : public QObject
{
    Q_OBJECT

private slots:
    void removesWhatWasInstalledTwice();
    void linesLeadingOutsideAreSkipped_data();
    void linesLeadingOutsideAreSkipped();
    void listedLinkIsRemovedNotItsTarget();
    void blockedRemovalKeepsItsLine();
    void folderTextWithoutSlash();
};

void TestPluginUninstaller::removesWhatWasInstalledTwice()
{
    Installed i;
    QVERIFY(i.setUp());

    QCOMPARE(uninstallPluginFunction(i.target), 0);

    // The script stays because the copier leaves it out of the list. The list itself and
    // manager.cfg are gone too, although the list names neither; emptied folders remain.
    QCOMPARE(HostsetterFixture::files(i.target).keys(), QStringList{"quilm_uninstall.sh"});
    QVERIFY(QFileInfo(i.target + "/icons/small").isDir());
    QVERIFY(!QFileInfo::exists(i.shelf));

    // Nothing left to do: no list, still no failure.
    QCOMPARE(uninstallPluginFunction(i.target), 0);
    // Never installed at all.
    QCOMPARE(uninstallPluginFunction(i.f.home("nothing/here")), 0);
}

void TestPluginUninstaller::linesLeadingOutsideAreSkipped_data()
{
    QTest::addColumn<QString>("outside"); // the file that must stay
    QTest::addColumn<QString>("line");    // the list line naming it
    QTest::newRow("another folder") << "<home>/documents/thesis.txt" << "<home>/documents/thesis.txt";
    // Beginning with the target's text is not enough to be inside: scripts/quilm/../userSetup.py
    // does so, and so does scripts/quilm2/a.py. The linked folder below looks inside by its text
    // as well, so links on the way have to be resolved.
    QTest::newRow("up and out") << "<home>/maya/2024/prefs/scripts/userSetup.py"
                                << "<target>/../userSetup.py";
    QTest::newRow("a sibling sharing the prefix") << "<home>/maya/2024/prefs/scripts/quilm2/a.py"
                                                  << "<home>/maya/2024/prefs/scripts/quilm2/a.py";
    QTest::newRow("through a linked folder") << "<home>/documents/thesis.txt" << "<target>/docs/thesis.txt";
    QTest::newRow("another shelf") << "<home>/maya/2024/prefs/prefs/shelves/shelf_Other.mel"
                                   << "<home>/maya/2024/prefs/prefs/shelves/shelf_Other.mel";
}

void TestPluginUninstaller::linesLeadingOutsideAreSkipped()
{
    QFETCH(QString, outside);
    QFETCH(QString, line);
    Installed i;
    QVERIFY(i.setUp());
    outside.replace("<home>", i.f.home());
    line.replace("<home>", i.f.home()).replace("<target>", i.target);
    QVERIFY(HostsetterFixture::writeFile(outside, "keep me"));
    QVERIFY(QFile::link(i.f.home("documents"), i.target + "/docs"));
    QVERIFY(i.appendToList(line));

    QCOMPARE(uninstallPluginFunction(i.target), 0);

    QCOMPARE(HostsetterFixture::readFile(outside), QByteArray("keep me"));
    // A skipped line is dropped, not kept for another run, so the list goes away.
    QVERIFY(!QFileInfo::exists(i.target + "/uninstall.ini"));
    QVERIFY(!QFileInfo::exists(i.target + "/icons/icon.png"));
}

// Here the link is the listed entry itself, so the link goes and the file behind it stays. In the
// linked folder row above, the link is a folder on the way to the entry, and that line is skipped.
void TestPluginUninstaller::listedLinkIsRemovedNotItsTarget()
{
    Installed i;
    QVERIFY(i.setUp());
    const QString outside = i.f.home("documents/thesis.txt");
    QVERIFY(HostsetterFixture::writeFile(outside, "keep me"));
    QVERIFY(QFile::remove(i.target + "/icons/icon.png"));
    QVERIFY(QFile::link(outside, i.target + "/icons/icon.png"));

    QCOMPARE(uninstallPluginFunction(i.target), 0);

    QVERIFY(!QFileInfo(i.target + "/icons/icon.png").isSymLink());
    QCOMPARE(HostsetterFixture::readFile(outside), QByteArray("keep me"));
}

void TestPluginUninstaller::blockedRemovalKeepsItsLine()
{
    Installed i;
    QVERIFY(i.setUp());
    const QString blocked = i.target + "/icons/icon.png";
    QVERIFY(QFile::remove(blocked));
    QVERIFY(HostsetterFixture::block(blocked));

    PluginUninstaller uninstaller;
    QCOMPARE(uninstaller.uninstallPlugin(i.target), 2);

    // The failure does not end the run: finished lines are dropped and the blocked one is written
    // back alone, so a second run has just that left to do.
    QCOMPARE(HostsetterFixture::readFile(i.target + "/uninstall.ini"), (blocked + "\n").toUtf8());
    QVERIFY(!QFileInfo::exists(i.target + "/manager.cfg"));
    QVERIFY(!QFileInfo::exists(i.target + "/version.txt"));
    QVERIFY(!QFileInfo::exists(i.shelf));

    // Once the way is clear, a later run finishes.
    QVERIFY(QDir(blocked).removeRecursively());
    QVERIFY(HostsetterFixture::writeFile(blocked, "left over"));
    QCOMPARE(uninstaller.uninstallPlugin(i.target), 0);
    QCOMPARE(HostsetterFixture::files(i.target).keys(), QStringList{"quilm_uninstall.sh"});
}

// A text without a slash is left alone with result 0, even though it names a real folder here:
// from this current folder, maxwell/uninstall.ini and the files beside it could be found.
void TestPluginUninstaller::folderTextWithoutSlash()
{
    HostsetterFixture f;
    QVERIFY(HostsetterFixture::writeFile(f.appPath("maxwell/uninstall.ini"), "maxwell/x\n"));
    QVERIFY(HostsetterFixture::writeFile(f.appPath("maxwell/x"), "x"));
    QVERIFY(HostsetterFixture::writeFile(f.appPath("maxwell/manager.cfg"), "x"));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(f.appPath());

    // The result is stored and the current folder put back before the checks, because a failing
    // QCOMPARE returns from the function at once.
    const int result = uninstallPluginFunction("maxwell");

    QDir::setCurrent(previous);
    QCOMPARE(result, 0);
    QCOMPARE(HostsetterFixture::files(f.appPath("maxwell")).size(), 3);
}

QTEST_GUILESS_MAIN(TestPluginUninstaller)
#include "tst_pluginuninstaller.moc"
