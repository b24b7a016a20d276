// The parser-tool import pages in German: each family's pages look their texts up in
// their own class's context, the refusals of the scene file page, the tool's messages
// and the name rules come up translated through the tray's route, and the two texts
// that stay English stay so.
#include <QtTest>

#include "assselectfile.h"
#include "assselectsettings.h"
#include "assselectsubfiles.h"
#include "germantranslation.h"
#include "kspselectfile.h"
#include "kspselectsettings.h"
#include "kspselectsubfiles.h"
#include "miselectfile.h"
#include "miselectsettings.h"
#include "miselectsubfiles.h"
#include "ocsselectfile.h"
#include "ocsselectsettings.h"
#include "ocsselectsubfiles.h"
#include "parserimporttestsupport.h"
#include "ribselectfile.h"
#include "ribselectsettings.h"
#include "ribselectsubfiles.h"
#include "vrselectfile.h"
#include "vrselectsettings.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <memory>

namespace {

using Family = SceneParserTool::Family;

// A family's pages as the wizard builds them; V-Ray's settings page holds its files
// and search paths.
struct FamilyPages
{
    // The struct owns its pages, since they are built here without a wizard to be their parent.
    std::unique_ptr<QWizardPage> file;
    // Null for V-Ray, the one family that pagesOf() gets void for, so go through searchPaths()
    // rather than use it unchecked.
    std::unique_ptr<QWizardPage> subfiles;
    std::unique_ptr<QWizardPage> settings;

    // Lets pageTexts() check the same two labels for each family, on whichever of the two pages
    // carries them.
    QWizardPage *searchPaths() const { return subfiles ? subfiles.get() : settings.get(); }
};

// Passing void as Subfiles means the family has no such page. The caller owns the settings object,
// and each page is given the same pointer to it.
template<class File, class Subfiles, class Settings>
FamilyPages pagesOf(PeskSettings *settings)
{
    FamilyPages pages;
    pages.file = std::make_unique<File>(settings);
    // The branch has to be dropped at compile time: with a plain if, make_unique<void> would still
    // be instantiated and the build would fail.
    if constexpr (!std::is_same_v<Subfiles, void>)
        pages.subfiles = std::make_unique<Subfiles>(settings);
    pages.settings = std::make_unique<Settings>(settings);
    return pages;
}

// Turns the run-time family into the compile-time page classes. A new family needs its case here
// before it gets a row in pageTexts_data().
FamilyPages familyPages(Family family, PeskSettings *settings)
{
    switch (family) {
    case SceneParserTool::MentalRay:
        return pagesOf<MiSelectFile, MiSelectSubfiles, MiSelectSettings>(settings);
    case SceneParserTool::Vray:
        return pagesOf<VrSelectFile, void, VrSelectSettings>(settings);
    case SceneParserTool::Arnold:
        return pagesOf<AssSelectFile, AssSelectSubfiles, AssSelectSettings>(settings);
    case SceneParserTool::RenderMan:
        return pagesOf<RibSelectFile, RibSelectSubfiles, RibSelectSettings>(settings);
    case SceneParserTool::Octane:
        return pagesOf<OcsSelectFile, OcsSelectSubfiles, OcsSelectSettings>(settings);
    case SceneParserTool::KeyShot:
        return pagesOf<KspSelectFile, KspSelectSubfiles, KspSelectSettings>(settings);
    }
    // Reached only by a value without a case above; the three pointers are then null, while
    // shown() needs a real page.
    return {};
}

// A label's text or a group box's title.
QString shown(QWidget *page, const QString &name)
{
    // The lookup goes by type as well as by object name, so a group box such as V-Ray's
    // groupFrames is passed over here and found by the second search.
    if (auto *label = page->findChild<QLabel *>(name))
        return label->text();
    if (auto *group = page->findChild<QGroupBox *>(name))
        return group->title();
    // A missing widget gives a text like "<no label_4>", so the comparison fails with the widget's
    // name in its output instead of the test crashing on a null pointer.
    return QStringLiteral("<no %1>").arg(name);
}

} // namespace

// Each test runs once per row of its _data slot. The page texts are read from pages built on their
// own, the messages come from a whole import, and the mental ray messages from a direct call of
// the page's check.
class TestParserImportLanguage : public QObject
{
    Q_OBJECT
private slots:
    void pageTexts_data();
    void pageTexts();
    void messagesOnTheRoute_data();
    void messagesOnTheRoute();
    void mentalRayChecks_data();
    void mentalRayChecks();
};

void TestParserImportLanguage::pageTexts_data()
{
    // The family travels as an int and is cast back in the test, so the enum needs no meta-type
    // declaration here.
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("settingsWidget"); // a text of the family's settings page alone
    QTest::addColumn<QString>("settingsText");
    QTest::newRow("mental ray") << int(SceneParserTool::MentalRay) << "mi" << "label_4" << "Wählen Sie Ihre Version:";
    QTest::newRow("V-Ray") << int(SceneParserTool::Vray) << "vrscene" << "groupFrames" << "Bildbereich:";
    QTest::newRow("Arnold") << int(SceneParserTool::Arnold) << "ass" << "label_5" << "Download-Pfad:";
    QTest::newRow("RenderMan") << int(SceneParserTool::RenderMan) << "rib" << "label_5" << "Download-Pfad:";
    QTest::newRow("Octane") << int(SceneParserTool::Octane) << "ocs" << "label_5" << "Download-Pfad:";
    // The file page and the search path page have a "label" too; the names do not clash because
    // shown() searches one page at a time.
    QTest::newRow("KeyShot") << int(SceneParserTool::KeyShot) << "ksp" << "label" << "Ausgabename";
}

void TestParserImportLanguage::pageTexts()
{
    QFETCH(int, family);
    QFETCH(QString, suffix);
    QFETCH(QString, settingsWidget);
    QFETCH(QString, settingsText);
    GermanTranslation german;
    QVERIFY(german.loaded);
    IntakeSettings store;
    // The pages get a pointer into store, so store is declared first: locals are destroyed in
    // reverse order, and the pages go before the settings.
    const FamilyPages pages = familyPages(Family(family), &store.settings);

    // One arg() call replaces each %1 in the text, so the suffix mi gives ".mi-Datei", "file*.mi",
    // "file000.mi" and "file101.mi".
    QCOMPARE(shown(pages.file.get(), "label"), QString("Wählen Sie Ihre .%1-Datei aus.\nFür eine Sequenz verwenden Sie (*)\n"
                                                       "(z. B. file*.%1 für file000.%1 bis file101.%1)")
                                                   .arg(suffix));
    QVERIFY(shown(pages.file.get(), "label_2").startsWith("Beta-Version: Diese Funktion wurde noch nicht"));
    // For V-Ray this is the settings page, so these two labels and label_3 below are then read
    // from the same page.
    QCOMPARE(shown(pages.searchPaths(), "label"),
             QString("Fügen Sie Ihre Suchpfade für Texturen, Shader, DLL- und Include-Dateien hinzu:"));
    QCOMPARE(shown(pages.searchPaths(), "label_2"), QString("Wählen Sie die zu rendernden Dateien aus:"));
    QCOMPARE(shown(pages.settings.get(), "label_3"), QString("Projektname"));
    QCOMPARE(shown(pages.settings.get(), settingsWidget), settingsText);
}

// Null and empty differ in this table. QByteArray() writes no scene, while QByteArray("") writes
// one whose tool answer is empty; QString() leaves the proposed name alone, while "" clears the
// field.
void TestParserImportLanguage::messagesOnTheRoute_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("scene");     // in scenes/
    QTest::addColumn<QByteArray>("reply");  // the tool's answer; null: no scene on disk
    QTest::addColumn<bool>("toolMissing");
    QTest::addColumn<QString>("typedName"); // null: the proposed one
    QTest::addColumn<QString>("takenJob");  // a job of this name in the user folder
    QTest::addColumn<QString>("box");       // "%1": the scene's path

    QTest::newRow("Octane, no such scene")
        << int(SceneParserTool::Octane) << "gone.ocs" << QByteArray() << false << QString() << QString()
        << "Error: Datei nicht gefunden";
    QTest::newRow("Arnold, tool missing")
        << int(SceneParserTool::Arnold) << "shot.ass" << QByteArray("") << true << QString() << QString()
        << "Error: Das Programm assprobe wurde nicht gefunden!";
    QTest::newRow("KeyShot, check failed")
        << int(SceneParserTool::KeyShot) << "shot.ksp" << QByteArray("error\n") << false << QString() << QString()
        << "Error: Das KeyShot-Projekt konnte nicht geprüft werden!";
    // The text after "err|" is what the box lists under the scene's path, here missing.tex.
    QTest::newRow("RenderMan, problem report")
        << int(SceneParserTool::RenderMan) << "shot.rib" << QByteArray("err|missing.tex\n") << false << QString()
        << QString()
        << "Error: Folgende Fehler wurden gefunden.\nWenn Dateien fehlen, suchen Sie sie auf Ihrem Laufwerk und fügen Sie "
           "ihren Pfad zu den Suchpfaden hinzu.\n\nFile: \"%1\":\n\nmissing.tex\n";
    QTest::newRow("V-Ray, problem report")
        << int(SceneParserTool::Vray) << "shot.vrscene" << QByteArray("err|tree.vrmesh\n") << false << QString()
        << QString()
        << "Error: Folgende Fehler wurden gefunden.\nWenn Dateien fehlen, suchen Sie sie auf Ihrem Laufwerk und fügen Sie "
           "ihren Pfad zu den Suchpfaden hinzu.\n\nFile: \"%1\":\n\ntree.vrmesh\n";
    // The name is typed without a suffix, yet it collides with taken.ass in the user folder: the
    // suffix counts when names are compared.
    QTest::newRow("Arnold, name taken")
        << int(SceneParserTool::Arnold) << "shot.ass" << QByteArray("") << false << "taken" << "taken.ass"
        << "Error: Ein Job mit demselben Dateinamen ist bereits vorhanden";
    QTest::newRow("V-Ray, name taken")
        << int(SceneParserTool::Vray) << "shot.vrscene" << QByteArray("") << false << "taken" << "taken.vrscene"
        << "Error: Ein Job mit demselben Dateinamen ist bereits vorhanden";
    // Not translated for V-Ray, nor for the others (V-Ray's empty name field keeps Finish off).
    QTest::newRow("V-Ray, no name stays English")
        << int(SceneParserTool::Vray) << "shot.vrscene" << QByteArray("") << false << ".vrscene" << QString()
        << "Error: Please specify a project name";
    QTest::newRow("Octane, no name stays English")
        << int(SceneParserTool::Octane) << "shot.ocs" << QByteArray("") << false << "" << QString()
        << "Error: Please specify a project name";
}

// Sets up the disk first, then runs the import: the scene with its reply, the missing tool and the
// taken job must all be in place before the wizard starts.
void TestParserImportLanguage::messagesOnTheRoute()
{
    QFETCH(int, family);
    QFETCH(QString, scene);
    QFETCH(QByteArray, reply);
    QFETCH(bool, toolMissing);
    QFETCH(QString, typedName);
    QFETCH(QString, takenJob);
    QFETCH(QString, box);
    GermanTranslation german;
    QVERIFY(german.loaded);
    ParserImport run;
    const QString path = run.folder.filePath("scenes/" + scene);
    if (!reply.isNull()) {
        // The tool answers from the fixture beside the scene.
        QVERIFY(writeFile(path, "# scene\n"));
        QVERIFY(writeFile(path + ".reply", reply));
    }
    if (toolMissing)
        QVERIFY(QFile::remove(run.tools.toolPath(Family(family))));
    if (!takenJob.isEmpty())
        QVERIFY(writeFile(run.userFilePath(takenJob), "[region]\n"));

    // A row may give a name only if its import gets as far as a page with txtProjectName; the rows
    // refused earlier leave it null.
    const QStringList boxes = run.import(Family(family), path, [&](QWizard *wizard) {
        if (!typedName.isNull())
            wizard->currentPage()->findChild<QLineEdit *>("txtProjectName")->setText(typedName);
    });
    // Comparing the whole list also proves that no second box came up. The path is filled in only
    // where the text has a %1, because arg() without a marker prints a warning.
    QCOMPARE(boxes, QStringList{box.contains("%1") ? box.arg(path) : box});
    // A refused import must not have begun copying, so even the tex folder is absent.
    QVERIFY(!QFileInfo::exists(run.userFilePath("tex")));
}

// A null reply means a missing tool here, unlike in the table above, where it means a missing
// scene.
void TestParserImportLanguage::mentalRayChecks_data()
{
    QTest::addColumn<QByteArray>("reply"); // null: the tool is missing
    QTest::addColumn<QString>("box");      // "%1": the scene's path
    // The reply names a texture but has no frames line, which is what brings up this message.
    QTest::newRow("no render statement") << QByteArray("tex|wood.map\n") << "Error: %1 enthält keine Render-Anweisung";
    // The ERROR line decides even though a frames line came before it.
    QTest::newRow("check failed") << QByteArray("frames|1\nERROR\n") << "Error: Das mental-ray-Projekt konnte nicht geprüft werden!";
    QTest::newRow("tool missing") << QByteArray() << "Error: Das Programm miprobe wurde nicht gefunden!";
}

// Calls the check on a page outside any wizard, so the record that the page works with has to be
// supplied by hand before the call.
void TestParserImportLanguage::mentalRayChecks()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, box);
    GermanTranslation german;
    QVERIFY(german.loaded);
    ParserImportPages run;
    const QString scene = run.folder.filePath("scenes/shot.mi");
    QVERIFY(writeFile(scene, "# scene\n"));
    if (reply.isNull())
        QVERIFY(QFile::remove(run.tools.toolPath(SceneParserTool::MentalRay)));
    else
        QVERIFY(writeFile(scene + ".reply", reply));
    MiProjectInfo record;
    MiSelectSubfiles page(&run.settings);
    page.projectInfo = &record;
    page.toolTimeLimitMs = 20000;

    // The check must both refuse the scene and show exactly one box; either alone would not be
    // enough.
    QVERIFY(!page.validateMiFile(scene));
    QCOMPARE(run.script.boxes, QStringList{box.contains("%1") ? box.arg(scene) : box});
}

// The macro supplies main() with the application object that widgets need. The .moc is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestParserImportLanguage)
#include "tst_parserimportlanguage.moc"
