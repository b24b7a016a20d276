/*
 * Tests the dialog in which the user picks a host application and its folder. Selecting an entry
 * sets the hint and, for some entries, the start folder; OK then either emits appNameLocation at
 * once or first asks a file or directory chooser and emits a location made from the answer.
 * ScriptedChooser takes the place of the real chooser: it hands out prepared answers and records
 * each request, so it has to exist before OK is pressed. The last test follows a choice through
 * the paths page into settings.ini.
 */
#include "base/platformlocations.h"
#include "modaldriver.h"
#include "pesksettings.h"
#include "preferencespaths.h"
#include "scriptedchooser.h"
#include "selectappdialog.h"
#include "temporaryhome.h"
#include "testappfolder.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

QComboBox *combo(SelectAppDialog &dialog)
{
    return dialog.findChild<QComboBox *>("comboBox");
}

// Selects by text, not by position. A failed QVERIFY2 leaves only this helper: the test is marked
// as failed, but the caller goes on with the old entry.
void select(SelectAppDialog &dialog, const QString &text)
{
    const int index = combo(dialog)->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo(dialog)->setCurrentIndex(index);
}

void clickOk(SelectAppDialog &dialog)
{
    dialog.findChild<QPushButton *>("pushButtonOK")->click();
}

// Puts the platform's folder for shared application data in front, so that the expected paths fit
// each system.
QString data(const QString &tail)
{
    return PlatformLocations::path(PlatformLocations::GenericData) + tail;
}

} // namespace

class TestSelectAppDialog : public QObject
{
    Q_OBJECT

private slots:
    void entries();
    void choice_data();
    void choice();
    void keptStartFolders();
    void maxHintWithAndWithoutUserName_data();
    void maxHintWithAndWithoutUserName();
    void hints_data();
    void hints();
    void cancelEmitsNothing();
    void addApplicationsListsAndSaves();
};

// Fixes order, texts and types of the entries, and that the first one is already in effect without
// a selection.
void TestSelectAppDialog::entries()
{
    SelectAppDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Application"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    const QStringList texts{"3ds Max", "Blender", "Blender28", "Blender30", "Cinema 4D", "Cinema 4D 14", "Clarisse",
                            "Indigo Renderer", "Keyshot", "Lightwave", "Maya", "Maxwell Light Simulator",
                            "Mental Ray", "modo", "Octane", "Redshift", "Revit", "Rhino", "Sketchup",
                            "Softimage XSI", "V-Ray"};
    // The numbers are the AppType values kept as item data. They match neither the row nor a
    // gapless count: row 0 is type 14, and 8, 10, 16 and 21 do not occur.
    const QList<int> types{14, 2, 3, 4, 5, 6, 7, 9, 11, 12, 13, 15, 17, 18, 19, 20, 22, 23, 24, 25, 26};
    QCOMPARE(combo(dialog)->count(), 21);
    for (int i = 0; i < 21; ++i) {
        QCOMPARE(combo(dialog)->itemText(i), texts.at(i));
        QCOMPARE(combo(dialog)->itemData(i).toInt(), types.at(i));
    }
    // The first entry's values are in place at once.
    QCOMPARE(combo(dialog)->currentText(), QStringLiteral("3ds Max"));
    QCOMPARE(dialog.startFolder(), data("/Autodesk"));
    QVERIFY(dialog.hint().startsWith("Select the user data directory of your 3ds Max installation"));
}

// The rows cover three ways to a location: none asked for, with a fixed name sent in its place; a
// file, from which a folder is derived; or a directory, taken as it is.
void TestSelectAppDialog::choice_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("answer"); // the chooser's answer; empty: cancelled
    QTest::addColumn<QString>("expectKind"); // the chooser asked: "", "file" or "directory"
    QTest::addColumn<int>("expectType");     // 0: nothing emitted
    QTest::addColumn<QString>("expectLocation");

    QTest::newRow("V-Ray at once") << "V-Ray" << "" << "" << 26 << "vray";
    QTest::newRow("Redshift at once") << "Redshift" << "" << "" << 20 << "redshift";
    QTest::newRow("Maya, the folder of Maya.env")
        << "Maya" << "/Users/a/Documents/maya/2020/Maya.env" << "file" << 13 << "/Users/a/Documents/maya/2020";
    QTest::newRow("Maya cancelled") << "Maya" << "" << "file" << 0 << "";
    // The application itself is a bundle, and its parent folder is what counts; for Clarisse in
    // the next row but one it is a folder inside the bundle.
    QTest::newRow("Indigo, the folder of the application")
        << "Indigo Renderer" << "/Applications/Indigo/Indigo.app" << "file" << 9 << "/Applications/Indigo";
    QTest::newRow("Clarisse, inside the bundle")
        << "Clarisse" << "/Applications/Clarisse.app" << "file" << 7 << "/Applications/Clarisse.app/Contents/MacOS";
    QTest::newRow("Clarisse cancelled") << "Clarisse" << "" << "file" << 0 << "";
    QTest::newRow("Cinema 4D 14") << "Cinema 4D 14" << "/u/MAXON/CINEMA 4D R14" << "directory" << 6
                                  << "/u/MAXON/CINEMA 4D R14";
    QTest::newRow("Cinema 4D") << "Cinema 4D" << "/u/MAXON/R20" << "directory" << 5 << "/u/MAXON/R20";
    QTest::newRow("Softimage") << "Softimage XSI" << "/u/Autodesk/Softimage_2015" << "directory" << 25
                               << "/u/Autodesk/Softimage_2015";
    QTest::newRow("Rhino cancelled") << "Rhino" << "" << "directory" << 0 << "";
}

void TestSelectAppDialog::choice()
{
    QFETCH(QString, entry);
    QFETCH(QString, answer);
    QFETCH(QString, expectKind);
    QFETCH(int, expectType);
    QFETCH(QString, expectLocation);

    TemporaryHome home;
    // The single answer stays unused in the rows that need no chooser, which the count of requests
    // below confirms.
    ScriptedChooser chooser(QStringList{answer});
    SelectAppDialog dialog;
    dialog.show();
    QSignalSpy chosen(&dialog, &SelectAppDialog::appNameLocation);
    select(dialog, entry);
    // Noted before OK, to be compared with the folder the chooser is opened in.
    const QString startFolder = dialog.startFolder();

    clickOk(dialog);

    // The list of requests must be empty for a choice made at once, and hold exactly one
    // otherwise.
    QCOMPARE(chooser.requests.size(), expectKind.isEmpty() ? 0 : 1);
    if (!expectKind.isEmpty()) {
        const ScriptedChooser::Request &request = chooser.requests.first();
        QCOMPARE(request.kind, expectKind);
        QCOMPARE(request.startFolder, startFolder);
        if (expectKind == "directory") {
            QCOMPARE(request.options, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
        }
    }
    // Type 0 in a row stands for a cancelled chooser: no signal, and the dialog stays open for
    // another try.
    QCOMPARE(chosen.count(), expectType ? 1 : 0);
    if (expectType) {
        QCOMPARE(chosen.first().at(0).value<AppType>(), AppType(expectType));
        QCOMPARE(chosen.first().at(1).toString(), expectLocation);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    } else {
        // A cancelled chooser leaves the dialog open.
        QVERIFY(dialog.isVisible());
    }
}

// Some entries set no start folder of their own and leave the one before in place, so the folder
// depends on the path through the list. Rhino after 3ds Max starts in the Autodesk folder, Revit
// after Blender and V-Ray in the Blender folder.
void TestSelectAppDialog::keptStartFolders()
{
    TemporaryHome home;
    // One answer for each of the three presses of OK below. Accepting only hides a dialog, so the
    // same object can be used for the next choice.
    ScriptedChooser chooser(QStringList{"/a", "/b", "/c"});
    SelectAppDialog dialog;
    // Right after opening, Rhino keeps the start folder of 3ds Max.
    select(dialog, "Rhino");
    QCOMPARE(dialog.startFolder(), data("/Autodesk"));
    clickOk(dialog);
    QCOMPARE(chooser.requests.last().title, QStringLiteral("Select *.exe"));
    QCOMPARE(chooser.requests.last().startFolder, data("/Autodesk"));
    // After a renderer, the host entry before it still decides.
    select(dialog, "Blender");
    select(dialog, "V-Ray");
    select(dialog, "Revit");
    QCOMPARE(dialog.startFolder(), data("/Blender"));
    select(dialog, "Maya");
    QCOMPARE(dialog.startFolder(), home.path() + "/Documents/Maya");
    clickOk(dialog);
    const ScriptedChooser::Request &maya = chooser.requests.last();
    QCOMPARE(maya.title, QStringLiteral("Select Select file maya.env"));
    QCOMPARE(maya.filter, QStringLiteral("Select file maya.env (Select file maya.env);; All files (*.*)"));
    select(dialog, "Clarisse");
    clickOk(dialog);
    QCOMPARE(chooser.requests.last().filter, QStringLiteral("clarisse.app (clarisse.app);; All files (*.*)"));
    QCOMPARE(chooser.requests.last().startFolder,
             PlatformLocations::path(PlatformLocations::Applications) + "/Isotropix Clarisse iFX 3.0/Clarisse.app");
}

void TestSelectAppDialog::maxHintWithAndWithoutUserName_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("expectExample");
    QTest::newRow("USERNAME set") << true << "\"C:\\Users\\anna\\AppData\\Local\\Autodesk\\3dsMax\\2015 - 64bit\"";
    // Without the variable the name is left out but the separators on both sides stay, hence the
    // two backslashes in a row.
    QTest::newRow("USERNAME not set") << false << "\"C:\\Users\\\\AppData\\Local\\Autodesk\\3dsMax\\2015 - 64bit\"";
}

// The hint for the first entry is complete once the dialog is built, so the variable has to be set
// before that.
void TestSelectAppDialog::maxHintWithAndWithoutUserName()
{
    QFETCH(bool, set);
    QFETCH(QString, expectExample);
    const QByteArray before = qgetenv("USERNAME");
    // qgetenv() returns an empty value both for an unset variable and for one set to nothing; this
    // flag keeps the two apart for the restore.
    const bool wasSet = qEnvironmentVariableIsSet("USERNAME");
    if (set)
        qputenv("USERNAME", "anna");
    else
        qunsetenv("USERNAME");
    SelectAppDialog dialog;
    const QString hint = dialog.hint();
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the changed variable to the tests that follow.
    if (wasSet)
        qputenv("USERNAME", before);
    else
        qunsetenv("USERNAME");
    QCOMPARE(hint, "Select the user data directory of your 3ds Max installation\n\nE.g. " + expectExample);
}

void TestSelectAppDialog::hints_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("expectHint"); // "@" stands for the entry's start folder

    QTest::newRow("Blender") << "Blender" << "Select the Blender user data directeory.\n\nE.g. \"@/2.73\"";
    QTest::newRow("Blender28") << "Blender28" << "Select the Blender user data directeory.\n\nE.g. \"@/2.80\"";
    QTest::newRow("Blender30") << "Blender30" << "Select the Blender user data directeory.\n\nE.g. \"@/2.80\"";
    const QString c4d = "Select the user data directory of your CINEMA 4D installation\n\n"
                        "E.g. \"~/Library/Preferences/MAXON/CINEMA 4D R14\"";
    QTest::newRow("Cinema 4D") << "Cinema 4D" << c4d;
    QTest::newRow("Cinema 4D 14, the same hint") << "Cinema 4D 14" << c4d;
    QTest::newRow("Clarisse") << "Clarisse" << "Select your Clarisse Application\n\nE.g. \"@\"";
    QTest::newRow("Indigo") << "Indigo Renderer" << "Select the Indigo app file.\n\nE.g. in \"@\"";
    QTest::newRow("Lightwave") << "Lightwave"
                               << "Select the lightwave user data directory\n\nE.g. \"~/.NewTek/LightWave/2015\"";
    QTest::newRow("Maya") << "Maya"
                          << "Select the Maya.env file in \nMy Documents/Maya/%Version%/ to install for specific version";
    QTest::newRow("modo") << "modo" << "Select the modo user data directory\n\nE.g. \"@\"";
    QTest::newRow("Softimage") << "Softimage XSI" << "Select the Softimage user data directory\n\nE.g. \"@/Softimage_2015\"";
    QTest::newRow("Revit") << "Revit" << "Select the Revit Addins Folder (E.g. C:/ProgramData/Autodesk/Revit/Addins/2016).";
    QTest::newRow("Sketchup") << "Sketchup"
                              << "Select your Sketchup plugins folder (E.g. /Users/[username]/Library/Application "
                                 "Support/Sketchup 2017/SketchUp/Plugins/";
    QTest::newRow("Keyshot") << "Keyshot" << "Click ok to download the Keyshot plugin.";
    QTest::newRow("Mental Ray") << "Mental Ray" << "Click ok to download the mentalray plugin.";
}

// Each test starts from a new dialog, so the start folder in the hint comes from this entry or, if
// it sets none, from 3ds Max.
void TestSelectAppDialog::hints()
{
    QFETCH(QString, entry);
    QFETCH(QString, expectHint);
    TemporaryHome home;
    SelectAppDialog dialog;
    select(dialog, entry);
    // Puts the real folder in for the placeholder: for Blender the example ends in /Blender/2.73.
    // The label on screen has to show the same text as hint() returns.
    QCOMPARE(dialog.hint(), QString(expectHint).replace("@", dialog.startFolder()));
    QCOMPARE(dialog.findChild<QLabel *>("labelPathHint")->text(), dialog.hint());
}

// Cancel and closing the window must have the same effect: the dialog is hidden, the result is
// Rejected and no signal is sent.
void TestSelectAppDialog::cancelEmitsNothing()
{
    // Shared by both rounds, so the empty list of requests at the end speaks for both. The answer
    // is there only to be noticed if a chooser did open.
    ScriptedChooser chooser(QStringList{"/never"});
    for (bool byClose : {false, true}) {
        SelectAppDialog dialog;
        QSignalSpy chosen(&dialog, &SelectAppDialog::appNameLocation);
        // Shown first, as the check that the dialog is no longer visible would otherwise prove
        // nothing.
        dialog.show();
        select(dialog, "Maya");
        if (byClose)
            dialog.close();
        else
            dialog.findChild<QPushButton *>("pushButtonCancel")->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(chosen.count(), 0);
    }
    QVERIFY(chooser.requests.isEmpty());
}

void TestSelectAppDialog::addApplicationsListsAndSaves()
{
    TemporaryHome home;
    TestAppFolder folder;
    PeskSettings settings;
    settings.firstRunDone = true;
    PreferencesPaths page(&settings);
    ScriptedChooser chooser(QStringList{"/u/Documents/maya/2022/Maya.env"});
    // Prepared before the click, because the button opens the dialog as a modal window and the
    // code after the click runs only when that is closed.
    onModal<SelectAppDialog>(this, [](SelectAppDialog *dialog) {
        select(*dialog, "Maya");
        clickOk(*dialog);
    });

    page.findChild<QPushButton *>("buttonAddPath")->click();

    auto *list = page.findChild<QListWidget *>("listWidget");
    QCOMPARE(list->count(), 1);
    // The chooser returned the file Maya.env; the page lists its folder, with the application's
    // name in front.
    QCOMPARE(list->item(0)->text(), QStringLiteral("(maya) /u/Documents/maya/2022"));
    QVERIFY(settings.hostPathsChanged);
    // Gone with the call.
    QVERIFY(!page.findChild<SelectAppDialog *>());
    // Until this call the new path is only on the page and marked as changed.
    page.savePluginPaths(false);
    // Read back from the file and not from the store, to see what was really written. The first
    // entry of the array has number 1.
    const auto ini = PeskSettings::openSettingsFile(folder.filePath("settings.ini"));
    QCOMPARE(ini->value("pluginpaths/1/application").toString(), QStringLiteral("maya"));
    QCOMPARE(ini->value("pluginpaths/1/path").toString(), QStringLiteral("/u/Documents/maya/2022"));
}

QTEST_MAIN(TestSelectAppDialog)
#include "tst_selectappdialog.moc"
