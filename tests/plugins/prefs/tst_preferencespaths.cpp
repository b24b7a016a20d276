/*
 * Exercises the host-path preferences page by building it over a settings object, pressing its
 * buttons or calling its slots, and comparing the visible list, the settings object and
 * settings.ini. Each test starts from a PageRig, so no list or file carries over between tests.
 * The page fills its list while it is constructed, so any settings.ini or fake host folders have
 * to be laid out before that. Saving then moves the list to the pluginpaths array on disk, which
 * storedArray reads back independently of the page.
 */
#include "fakehosts.h"
#include "pesksettings.h"
#include "preferencespaths.h"
#include "prefstestsupport.h"
#include "scriptedchooser.h"
#include "temporaryhome.h"
#include "testappfolder.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace prefstest;

namespace {

// Returns the texts in row order, so a comparison with this result checks the sorting as well as
// the content.
QStringList listed(PreferencesPaths &page)
{
    auto *list = control<QListWidget>(&page, "listWidget");
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// The array as written: "application|path" per entry, as many as the size key says.
QStringList storedArray(const TestAppFolder &folder)
{
    const auto ini = iniFile(folder.filePath("settings.ini"));
    QStringList entries;
    // The returned count comes from the size key, so entries numbered above it are not visited,
    // and a file without the array gives an empty list.
    const int n = ini->beginReadArray("pluginpaths");
    for (int i = 0; i < n; ++i) {
        // QSettings counts from 0 here but from 1 in the file: index 0 reads
        // pluginpaths/1/application and pluginpaths/1/path.
        ini->setArrayIndex(i);
        entries << ini->value("application").toString() + "|" + ini->value("path").toString();
    }
    ini->endArray();
    return entries;
}

// A page on a store and application folder of its own, in a temporary home.
struct PageRig
{
    // Members are built in this order and destroyed in reverse, so the home and the application
    // folder exist before the settings object and outlive it.
    TemporaryHome home;
    TestAppFolder folder;
    PeskSettings settings;

    PageRig() { settings.firstRunDone = true; }
    // Maps a path relative to the home to its place in the temporary home. makeFolder uses the
    // same mapping, so a path returned here names exactly the folder that makeFolder creates.
    QString place(const QString &linuxPath) const { return FakeHosts::place(home.path(), linuxPath); }
    bool makeFolder(const QString &linuxPath) const { return QDir().mkpath(place(linuxPath)); }
};

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data supplies the rows
// for the slot of the same name without that ending, which then runs once per row.
class TestPreferencesPaths : public QObject
{
    Q_OBJECT

private slots:
    void storedListRoundTrip();
    void firstStartDetectsAndSaves_data();
    void firstStartDetectsAndSaves();
    void findTwiceAddsNothing();
    void misfiledEntriesComeBackUnderTheirLabel();
    void shorterListLeavesStaleEntriesUnread();
    void manualChoice_data();
    void manualChoice();
    void folderChooser();
    void saveWritesTypedFolderThenAsksForFolders();
    void handlesShareOneView();
    void languageChange();
};

void TestPreferencesPaths::storedListRoundTrip()
{
    PageRig rig;
    QVERIFY(rig.folder.copyFixture("prefs/pluginpaths.ini", "settings.ini"));
    // The constructor reads the array, so the fixture must already be copied when the page is
    // built.
    PreferencesPaths page(&rig.settings);

    // Sorted as the locale sorts ("alpha" before "Zeta"); a hand-edited entry reads
    // back behind an empty label.
    const QStringList expected{"() hand edited",
                               "(3dsmax) C:/Users/anna/AppData/Local/Autodesk/3dsMax/2015 - 64bit",
                               "(lightwave) /home/anna/.NewTek/LightWave/alpha",
                               "(lightwave) /home/anna/.NewTek/LightWave/Zeta",
                               "(maya) /Volumes/(vray) disk/maya/2020",
                               "(vray) vray"};
    QCOMPARE(listed(page), expected);
    // Nothing was detected, nothing changed.
    QVERIFY(!rig.settings.hostPathsChanged);

    // The save rewrites the array although hostPathsChanged is false: the fixture holds the alpha
    // path as entry 6, and the check below finds it third.
    page.savePluginPaths(false);

    // In list order; the label at the start decides, not one inside the path.
    QCOMPARE(storedArray(rig.folder),
             (QStringList{"|hand edited", "3dsmax|C:/Users/anna/AppData/Local/Autodesk/3dsMax/2015 - 64bit",
                          "lightwave|/home/anna/.NewTek/LightWave/alpha",
                          "lightwave|/home/anna/.NewTek/LightWave/Zeta", "maya|/Volumes/(vray) disk/maya/2020",
                          "vray|vray"}));
    // Read again, the list is the same (the hand-edited entry does not grow).
    PreferencesPaths again(&rig.settings);
    QCOMPARE(listed(again), expected);
    // Other keys of the file are kept.
    QCOMPARE(iniFile(rig.folder.filePath("settings.ini"))->value("UserData/username").toString(), QStringLiteral("anna"));
}

void TestPreferencesPaths::firstStartDetectsAndSaves_data()
{
    QTest::addColumn<QString>("hosts"); // a tests/data/hosts list, or empty for a bare home
    QTest::addColumn<QStringList>("expected");

    // Both parts are relative to the home. The @ in front of them in the rows stands for the
    // home's path, which is known only once the test runs.
    const QString maxon = ".config/MAXON/";
    const QString blender = ".local/share/Blender/";
    // Detector order, labels of the detectors, Maya once; then sorted by the list.
    QTest::newRow("a studio") << "studio.txt"
                              << QStringList{"(3dsmax) @/.local/share/Autodesk/3dsMax/2022 - 64bit",
                                             "(blender) @/" + blender + "2.79",
                                             "(blender28) @/" + blender + "2.80",
                                             "(blender28) @/" + blender + "3.6",
                                             "(c4d) @/" + maxon + "Maxon Cinema 4D 2023_BCDB4759",
                                             "(c4d14) @/" + maxon + "CINEMA 4D R14_4A9E4F1E",
                                             "(maya) @/.config/Autodesk/maya/2020-x64",
                                             "(modo) @/.local/share/Luxology"};
    QTest::newRow("nothing installed") << QString() << QStringList();
}

void TestPreferencesPaths::firstStartDetectsAndSaves()
{
    QFETCH(QString, hosts);
    QFETCH(QStringList, expected);

    PageRig rig;
    if (!hosts.isEmpty())
        QVERIFY(FakeHosts::layOut(rig.home.path(), hosts));
    // The file has other settings but no pluginpaths array. The list is checked straight after
    // construction with no button pressed, so the search must have run inside the constructor.
    QVERIFY(rig.folder.writeFile("settings.ini", "[UserData]\nusername=anna\n"));
    for (QString &e : expected)
        e.replace("@", rig.home.path());

    PreferencesPaths page(&rig.settings);

    QCOMPARE(listed(page), expected);
    // Detection sets the flag only if it added something; in the row with nothing installed it
    // stays false.
    QCOMPARE(rig.settings.hostPathsChanged, !expected.isEmpty());
    // The general save is enough to put the detected list on disk; savePluginPaths is not called
    // separately here.
    page.saveUiValuesToPeskSettings();
    QStringList stored;
    // Turns list texts into the form storedArray returns. For "(maya) /x" the bracket is at index
    // 5, so mid(1, 4) gives "maya" and mid(7) gives "/x", joined as "maya|/x".
    for (const QString &e : expected)
        stored << e.mid(1, e.indexOf(')') - 1) + "|" + e.mid(e.indexOf(") ") + 2);
    QCOMPARE(storedArray(rig.folder), stored);
    QCOMPARE(iniFile(rig.folder.filePath("settings.ini"))->value("pluginpaths/size").toInt(), expected.size());
}

void TestPreferencesPaths::findTwiceAddsNothing()
{
    PageRig rig;
    QVERIFY(FakeHosts::layOut(rig.home.path(), "studio.txt"));
    PreferencesPaths page(&rig.settings);
    const QStringList first = listed(page);
    // The same eight entries that the "a studio" row spells out.
    QCOMPARE(first.size(), 8);
    // Construction has just detected hosts and set the flag. It is cleared so that the check after
    // the clicks sees only what the clicks did.
    rig.settings.hostPathsChanged = false;
    // Created after the page, so it counts messages from the button presses and none from
    // construction.
    QSignalSpy status(&page, &PreferencesPaths::showStatusBarMessageSignal);

    control<QPushButton>(&page, "buttonAutoAdd")->click();
    control<QPushButton>(&page, "buttonAutoAdd")->click();

    QCOMPARE(listed(page), first);
    QVERIFY(!rig.settings.hostPathsChanged);
    // One message per click, even though neither click found anything new.
    QCOMPARE(status.count(), 2);
    QCOMPARE(status.first().at(0).toString(), QStringLiteral("Auto detecting plugins..."));
    QCOMPARE(status.first().at(1).toInt(), 2000);

    // A folder that appears later is added and marks the list changed.
    QVERIFY(rig.makeFolder(".local/share/Autodesk/3dsMaxDesign/2016 - 64bit"));
    page.on_buttonAutoAdd_clicked();
    QCOMPARE(listed(page).size(), 9);
    QVERIFY(rig.settings.hostPathsChanged);
}

// Shows that saving, not loading, sorts out wrong labels. Entries 1 and 2 sit under an older label
// but their folders exist, so detection brings them back as blender28 and c4d14. Entry 3 is
// wrongly labelled too, but nothing finds its folder, so it disappears. Entries 4 to 6 have no
// folder in the test home either, yet stay because their label fits their version folder. Six
// entries become five.
void TestPreferencesPaths::misfiledEntriesComeBackUnderTheirLabel()
{
    PageRig rig;
    const QString blender280 = rig.place(".local/share/Blender/2.80");
    const QString r14 = rig.place(".config/MAXON/CINEMA 4D R14_4A9E4F1E");
    // Only these two folders are created, so they are all that the detectors can find.
    QVERIFY(rig.makeFolder(".local/share/Blender/2.80") && rig.makeFolder(".config/MAXON/CINEMA 4D R14_4A9E4F1E"));
    QVERIFY(rig.folder.writeFile("settings.ini", "[pluginpaths]\n"
                                                 "1\\application=blender\n1\\path=" + blender280.toUtf8() + "\n"
                                                 "2\\application=c4d\n2\\path=" + r14.toUtf8() + "\n"
                                                 "3\\application=blender\n3\\path=/gone/Blender/2.80\n"
                                                 "4\\application=blender\n4\\path=/kept/Blender/2.79\n"
                                                 // Only the version folder decides: other folders
                                                 // of the path may name anything.
                                                 "5\\application=c4d\n5\\path=/Users/R12team/MAXON/CINEMA 4D R20_AB12\n"
                                                 "6\\application=blender\n6\\path=/home/user2.8/Blender/2.79\n"
                                                 "size=6\n"));
    PreferencesPaths page(&rig.settings);
    // Loading takes the array as it is: all six entries are still listed, wrong labels included.
    QCOMPARE(listed(page).size(), 6);

    page.savePluginPaths(false);

    // The detectors that find them give the labels; the vanished folder is lost.
    const QStringList expected{"(blender) /home/user2.8/Blender/2.79", "(blender) /kept/Blender/2.79",
                               "(blender28) " + blender280, "(c4d) /Users/R12team/MAXON/CINEMA 4D R20_AB12",
                               "(c4d14) " + r14};
    // The save corrects the visible list as well as the file, so both are compared.
    QCOMPARE(listed(page), expected);
    QCOMPARE(storedArray(rig.folder),
             (QStringList{"blender|/home/user2.8/Blender/2.79", "blender|/kept/Blender/2.79",
                          "blender28|" + blender280, "c4d|/Users/R12team/MAXON/CINEMA 4D R20_AB12",
                          "c4d14|" + r14}));
    // A second save keeps them all.
    page.savePluginPaths(false);
    QCOMPARE(listed(page), expected);
}

void TestPreferencesPaths::shorterListLeavesStaleEntriesUnread()
{
    PageRig rig;
    QVERIFY(rig.folder.copyFixture("prefs/pluginpaths.ini", "settings.ini"));
    PreferencesPaths page(&rig.settings);
    auto *list = control<QListWidget>(&page, "listWidget");
    // takeItem hands the item to the caller, who has to delete it. The rows below move up, so
    // taking row 1 twice removes the 3dsmax entry and then the alpha one, leaving four of six.
    delete list->takeItem(1);
    delete list->takeItem(1);

    page.savePluginPaths(false);

    const QStringList expected{"|hand edited", "lightwave|/home/anna/.NewTek/LightWave/Zeta",
                               "maya|/Volumes/(vray) disk/maya/2020", "vray|vray"};
    QCOMPARE(storedArray(rig.folder), expected);
    const auto ini = iniFile(rig.folder.filePath("settings.ini"));
    // The smaller size is what ends the array for readers; the check after this one finds an old
    // entry still present above it.
    QCOMPARE(ini->value("pluginpaths/size").toInt(), 4);
    // Entries 5 and 6 of the old array stay in the file, beyond the size.
    QCOMPARE(ini->value("pluginpaths/6/path").toString(), QStringLiteral("/home/anna/.NewTek/LightWave/alpha"));
    PreferencesPaths again(&rig.settings);
    QCOMPARE(listed(again).size(), 4);
}

void TestPreferencesPaths::manualChoice_data()
{
    // The type travels as an int in the table and is cast back to AppType when the slot is called.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("expectEntry"); // empty: nothing added
    QTest::addColumn<QString>("expectStored");
    // The vrayPath and arnoldPath columns tell the renderers apart: a V-Ray choice also fills a
    // path value, while a Redshift choice only adds a list entry.
    QTest::addColumn<QString>("expectVray");
    QTest::addColumn<QString>("expectArnold");

    QTest::newRow("maya") << int(AppMaya) << "/u/maya/2020" << "(maya) /u/maya/2020" << "maya|/u/maya/2020" << ""
                          << "";
    QTest::newRow("cinema 4d") << int(AppCinema4D) << "/u/MAXON/R20" << "(c4d) /u/MAXON/R20" << "c4d|/u/MAXON/R20"
                               << "" << "";
    QTest::newRow("cinema 4d 14") << int(AppCinema4D14) << "/u/MAXON/R14" << "(c4d14) /u/MAXON/R14"
                                  << "c4d14|/u/MAXON/R14" << "" << "";
    QTest::newRow("houdini") << int(AppHoudini) << "/u/houdini18" << "(houdini) /u/houdini18" << "houdini|/u/houdini18"
                             << "" << "";
    QTest::newRow("v-ray sets its path") << int(AppVRay) << "vray" << "(vray) vray" << "vray|vray" << "vray" << "";
    QTest::newRow("redshift has no path value") << int(AppRedshift) << "redshift" << "(redshift) redshift"
                                                << "redshift|redshift" << "" << "";
    // The path value is set (emptied) even when nothing is added.
    QTest::newRow("arnold without a location") << int(AppArnold) << "" << "" << "" << "" << "";
    // Even with a location given, this type adds no entry, leaves the changed flag alone and
    // touches neither path value.
    QTest::newRow("a sequence type has no plug-in") << int(AppMaxwellSequence) << "/x" << "" << "" << "" << "";
}

void TestPreferencesPaths::manualChoice()
{
    QFETCH(int, type);
    QFETCH(QString, location);
    QFETCH(QString, expectEntry);
    QFETCH(QString, expectStored);
    QFETCH(QString, expectVray);
    QFETCH(QString, expectArnold);

    PageRig rig;
    // Starts non-empty so that the Arnold row can show the value being emptied; in the other rows
    // it has to survive as "Arnold".
    rig.settings.arnoldPath = "Arnold";
    PreferencesPaths page(&rig.settings);
    // The temporary home is bare, so construction detects nothing and whatever is listed later
    // comes from the slot.
    QVERIFY(listed(page).isEmpty());

    // The same choice is made twice on purpose: the list below must hold it once, so a repeated
    // entry is not added again.
    page.applicationManualAddSlot(AppType(type), location);
    page.applicationManualAddSlot(AppType(type), location);

    QCOMPARE(listed(page), expectEntry.isEmpty() ? QStringList() : QStringList{expectEntry});
    QCOMPARE(rig.settings.hostPathsChanged, !expectEntry.isEmpty());
    QCOMPARE(rig.settings.vrayPath, expectVray);
    QCOMPARE(rig.settings.arnoldPath, type == AppArnold ? expectArnold : QStringLiteral("Arnold"));
    page.savePluginPaths(false);
    QCOMPARE(storedArray(rig.folder), expectStored.isEmpty() ? QStringList() : QStringList{expectStored});
}

void TestPreferencesPaths::folderChooser()
{
    PageRig rig;
    // Cleared before the page is built, because the constructor is where an empty folder gets its
    // default.
    rig.settings.localProjectsFolder.clear();
    PreferencesPaths page(&rig.settings);
    auto *edit = control<QLineEdit>(&page, "lineEditLocalProjectsFolder");
    // An empty folder becomes the default, in the store only.
    QCOMPARE(rig.settings.localProjectsFolder, rig.home.path() + "/QuilmPesk/Projects");
    QCOMPARE(edit->text(), rig.settings.localProjectsFolder);
    // The answers are used in order: the first click gets /srv/projects, the second a null string,
    // which is what a cancelled chooser returns.
    ScriptedChooser chooser({"/srv/projects", QString()});

    control<QPushButton>(&page, "buttonFolderSelect")->click();
    QCOMPARE(edit->text(), QStringLiteral("/srv/projects"));
    // Cancelled: unchanged.
    control<QPushButton>(&page, "buttonFolderSelect")->click();
    QCOMPARE(edit->text(), QStringLiteral("/srv/projects"));

    QCOMPARE(chooser.requests.size(), 2);
    QCOMPARE(chooser.requests.first().kind, QStringLiteral("directory"));
    QCOMPARE(chooser.requests.first().title, QStringLiteral("Select Folder for storing render project data"));
    // The chooser opens at the home folder, not at the folder shown in the field.
    QCOMPARE(chooser.requests.first().startFolder, rig.home.path());
    // DontResolveSymlinks keeps a chosen link as the path the user picked instead of its target.
    QCOMPARE(chooser.requests.first().options, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // The store changes only with the next save.
    QCOMPARE(rig.settings.localProjectsFolder, rig.home.path() + "/QuilmPesk/Projects");
    // Neither building the page nor choosing a folder creates the file; only a save does.
    QVERIFY(!QFile::exists(rig.folder.filePath("settings.ini")));
}

void TestPreferencesPaths::saveWritesTypedFolderThenAsksForFolders()
{
    PageRig rig;
    PreferencesPaths page(&rig.settings);
    const QString typed = rig.folder.filePath("typed by hand");
    control<QLineEdit>(&page, "lineEditLocalProjectsFolder")->setText(typed);
    // The connected function runs inside the emit and reads the file at that moment, so the
    // recorded text shows what was already on disk. Had the signal come before the write, the part
    // after the colon would lack the typed folder. A single element in the list also proves a
    // single emission.
    QStringList order;
    connect(&page, &PreferencesPaths::createDirsAndIconSignal, this, [&] {
        order << "createDirsAndIcon:" + iniFile(rig.folder.filePath("settings.ini"))->value("PathOptions/localProjectsFolder").toString();
    });

    page.saveUiValuesToPeskSettings();

    QCOMPARE(rig.settings.localProjectsFolder, typed);
    // The folder is on disk before the folders and the link are made.
    QCOMPARE(order, QStringList{"createDirsAndIcon:" + typed});
}

void TestPreferencesPaths::handlesShareOneView()
{
    PageRig rig;
    rig.settings.username = "anna";
    {
        // The page's handle follows the application folder it is used in.
        TestAppFolder elsewhere;
        // While "elsewhere" lives, it is the application folder, so this write lands in its
        // settings.ini and not in the rig's. Once the block ends, the rig's folder is in use
        // again, and the check near the end makes sure that the key did not follow.
        PreferencesPaths::settingsHandle()->setValue("Elsewhere/key", 1);
        // QSettings delays its writes; sync puts the key on disk so that the file check can see
        // it.
        PreferencesPaths::settingsHandle()->sync();
        QVERIFY(QFile::exists(elsewhere.filePath("settings.ini")));
    }
    PreferencesPaths page(&rig.settings);
    page.applicationManualAddSlot(AppMaya, "/u/maya/2020");

    // The settings object and the page take turns writing one file. The username becomes "bert"
    // between two page saves, so the last page save would bring "anna" back if it wrote from an
    // outdated view.
    rig.settings.saveToIni();
    page.savePluginPaths(false);
    rig.settings.username = "bert";
    rig.settings.saveToIni();
    page.applicationManualAddSlot(AppModo, "/u/Luxology");
    page.savePluginPaths(false);

    const auto ini = iniFile(rig.folder.filePath("settings.ini"));
    QCOMPARE(ini->value("UserData/username").toString(), QStringLiteral("bert"));
    QVERIFY(!ini->contains("Elsewhere/key"));
    // Both manual entries are present, so the settings object's second save did not undo the list
    // that the page had saved before it.
    QCOMPARE(storedArray(rig.folder), (QStringList{"maya|/u/maya/2020", "modo|/u/Luxology"}));
    QCOMPARE(ini->value("Settings/peskId").toString(), rig.settings.peskId);
}

void TestPreferencesPaths::languageChange()
{
    PageRig rig;
    PreferencesPaths page(&rig.settings);
    auto *find = control<QPushButton>(&page, "buttonAutoAdd");
    QCOMPARE(find->text(), QStringLiteral("Find Applications"));

    GermanTexts german;
    QVERIFY(QCoreApplication::installTranslator(&german));
    // Installing a translator posts the change event to the widgets. No event loop is running
    // here, so it is delivered by hand; without this the button would still show the old text.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QCOMPARE(find->text(), QStringLiteral("Anwendungen suchen"));
    QCOMPARE(control<QPushButton>(&page, "buttonRemove")->text(), QStringLiteral("Entfernen"));

    // Removing the translator posts the same event again, and the page must return to its source
    // texts.
    QCoreApplication::removeTranslator(&german);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QCOMPARE(find->text(), QStringLiteral("Find Applications"));
}

// The list sorts in the user's locale; here one whose order differs from plain text
// order ("alpha" before "Zeta").
int main(int argc, char **argv)
{
    // Has to come before QApplication, which takes up the locale from the environment when it is
    // constructed. QTEST_MAIN would leave no place for this step, hence the handwritten main.
    qputenv("LC_ALL", "en_US.UTF-8");
    QApplication app(argc, argv);
    TestPreferencesPaths test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_preferencespaths.moc"
