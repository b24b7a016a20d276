// The files-and-search-paths pages of Arnold, RenderMan, Octane and KeyShot inside the
// wizard, with generated scenes and the stand-in tool: the two tables, the row buttons,
// the search paths in settings.ini, and the pass over the enabled files.
#include "assselectsubfiles.h"
#include "kspselectsubfiles.h"
#include "ocsselectsubfiles.h"
#include "ribselectsubfiles.h"
#include "sceneparsertestsupport.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

// QtTest keeps data columns as QVariant, so the enum needs a metatype before passOverFiles_data()
// can add it as a column and QFETCH can read it back.
Q_DECLARE_METATYPE(SceneParserTool::Family)

namespace {

// What differs between the four families. filePage is the page with the scene field; the page
// under test is filePage + 1 and a successful Next leads to filePage + 2, so Arnold runs through
// 14, 15 and 16.
struct FamilyRow
{
    SceneParserTool::Family family;
    int filePage;
    const char *field;
    const char *extension;
    const char *array;
    const char *failed;
};

const FamilyRow kFamilies[] = {
    {SceneParserTool::Arnold, 14, "assPath", "ass", "arnoldpaths", "Could not validate arnold project!"},
    {SceneParserTool::RenderMan, 17, "ribPath", "rib", "rendermanpaths", "Could not validate renderman project!"},
    {SceneParserTool::Octane, 20, "ocsPath", "ocs", "octanepaths", "Could not validate Octane project!"},
    {SceneParserTool::KeyShot, 23, "kspPath", "ksp", "keyshotpaths", "Could not validate Keyshot project!"},
};

const FamilyRow &familyRow(SceneParserTool::Family family)
{
    for (const FamilyRow &row : kFamilies)
        if (row.family == family)
            return row;
    // A reference must be returned, so a family without a row in the table gets the Arnold row. A
    // new family needs its own row here, or its test would drive the wrong pages.
    return kFamilies[0];
}

// The four page classes each have their own projectInfo member, so the page is tried against one
// class after another. The pointer is the page's live record: a test can plant values in it before
// Next and read the result afterwards. Any other page, or null, gives null.
SceneProjectInfo *recordOf(QWizardPage *page)
{
    if (auto *p = qobject_cast<AssSelectSubfiles *>(page))
        return p->projectInfo;
    if (auto *p = qobject_cast<RibSelectSubfiles *>(page))
        return p->projectInfo;
    if (auto *p = qobject_cast<OcsSelectSubfiles *>(page))
        return p->projectInfo;
    if (auto *p = qobject_cast<KspSelectSubfiles *>(page))
        return p->projectInfo;
    return nullptr;
}

// Reads the array through its raw keys, "<array>/size" and "<array>/1/path" onwards, from a fresh
// QSettings on the file, so the tests see what was stored and not what the table shows.
QStringList savedPaths(const QString &array)
{
    QSettings ini(PeskSettings::settingsFilePath(), QSettings::IniFormat);
    // A missing size key gives a marker text instead of an empty list. Otherwise an array that was
    // never written would look like one saved with no rows, which rowButtons() has to tell apart.
    if (!ini.contains(array + QStringLiteral("/size")))
        return {QStringLiteral("<no array>")};
    QStringList paths;
    const int size = ini.value(array + QStringLiteral("/size")).toInt();
    // QSettings numbers array entries from 1 in its keys, although setArrayIndex() in saveArray()
    // counts from 0.
    for (int i = 1; i <= size; ++i)
        paths << ini.value(QStringLiteral("%1/%2/path").arg(array).arg(i)).toString();
    return paths;
}

// Plants the search paths that a page should load. The local QSettings writes the file when it is
// destroyed at the end of the function, so call this before enter().
void saveArray(const QString &array, const QStringList &paths)
{
    QSettings ini(PeskSettings::settingsFilePath(), QSettings::IniFormat);
    // The size is passed explicitly, so it is stored even for an empty list, when the loop below
    // writes nothing.
    ini.beginWriteArray(array, paths.size());
    for (int i = 0; i < paths.size(); ++i) {
        ini.setArrayIndex(i);
        ini.setValue(QStringLiteral("path"), paths.at(i));
    }
    ini.endArray();
}

QStringList column0(QTableWidget *table)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, 0) ? table->item(row, 0)->text() : QStringLiteral("<none>"));
    return texts;
}

// The button is a child of the cell's widget, not the cell widget itself, hence findChild(). The
// row is the one at the time of the call: a pointer taken earlier stays with its own button when
// rows above are removed.
QPushButton *rowButton(QTableWidget *table, int row, int column)
{
    return table->cellWidget(row, column)->findChild<QPushButton *>();
}

} // namespace

// Each test function, and each data row of passOverFiles(), gets a new settings folder and new
// tools from init(). A test then writes its scenes and saved paths, builds the wizard on the
// family's file page, and calls enter() to reach the page under test.
class TestSceneSelectSubfiles : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void tablesOnEntry();
    void rowButtons();
    void browseDialog();
    void passOverFiles_data();
    void passOverFiles();
    void refusedFileStopsThePass();
    void pathsSavedWhateverTheChecks();
    void cancelEndsTheRunningTool();

private:
    // The wizard on the family's files page, entered with the given scene files (names
    // below scenes/, or a pattern).
    QWizardPage *enter(ImporterDialog &wizard, SceneParserTool::Family family, const QString &scenes);
    QString scene(const QString &name) const { return m_fixture->folder.filePath(QStringLiteral("scenes/") + name); }

    QScopedPointer<IntakeSettings> m_fixture;
    QScopedPointer<StandinParserTools> m_tools;
};

// Lays out two textures for the search: wood.png lies beside the scenes and is found without help,
// while metal.jpg lies in library/ and is found only when that folder is a search path.
void TestSceneSelectSubfiles::init()
{
    m_fixture.reset(new IntakeSettings);
    m_tools.reset(new StandinParserTools(m_fixture->settings, m_fixture->folder));
    QVERIFY(m_tools->installAll());
    QVERIFY(writeFile(scene(QStringLiteral("wood.png")), "w"));
    QVERIFY(writeFile(m_fixture->folder.filePath(QStringLiteral("library/metal.jpg")), "m"));
}

// The tools were built from the fixture's settings and folder, so they go first.
void TestSceneSelectSubfiles::cleanup()
{
    m_tools.reset();
    m_fixture.reset();
}

// Sets the scene field and presses Next. The wizard must stand on the family's file page, so a
// test that enters a second time has to go back first. Returns null when a box came up or another
// page was reached; callers check this with QVERIFY.
QWizardPage *TestSceneSelectSubfiles::enter(ImporterDialog &wizard, SceneParserTool::Family family, const QString &scenes)
{
    const FamilyRow &row = familyRow(family);
    wizard.show();
    // Has to exist before next(), because a message box would block that call until something
    // answers it.
    ModalScript script;
    wizard.setField(QLatin1String(row.field), scene(scenes));
    wizard.next();
    if (!script.boxes.isEmpty() || wizard.currentId() != row.filePage + 1)
        return nullptr;
    return wizard.currentPage();
}

void TestSceneSelectSubfiles::tablesOnEntry()
{
    for (const char *name : {"a.ass", "b.ass"})
        QVERIFY(makeSampleScene(SceneParserTool::Arnold, scene(QLatin1String(name)), {}));
    // The empty entry in the middle must come back as a row of its own, neither skipped nor taken
    // as the end of the list.
    saveArray(QStringLiteral("arnoldpaths"), {QStringLiteral("/maps"), QString(), QStringLiteral("/more maps")});
    ImporterDialog wizard(&m_fixture->settings, 14);
    QWizardPage *page = enter(wizard, SceneParserTool::Arnold, QStringLiteral("*.ass"));
    QVERIFY(page);
    QCOMPARE(page->objectName(), QStringLiteral("AssSelectSubfiles"));
    QCOMPARE(page->nextId(), 16);
    QCOMPARE(page->findChild<QLabel *>("label")->text(),
             QStringLiteral("Add your search paths for textures, shaders, dll and include files:"));
    QCOMPARE(page->findChild<QPushButton *>("pushButton")->text(), QStringLiteral("+"));

    auto *files = page->findChild<QTableWidget *>("tableWidget");
    QCOMPARE(files->columnCount(), 2);
    QCOMPARE(files->horizontalHeaderItem(1)->text(), QStringLiteral("File"));
    QCOMPARE(files->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(files->item(row, 0)->checkState(), Qt::Checked);
        QVERIFY(!(files->item(row, 1)->flags() & Qt::ItemIsEditable));
    }
    // The pattern is expanded in name order, so b.ass is in the second row. Other tests rely on
    // this when they pick a file by its row.
    QCOMPARE(files->item(1, 1)->text(), scene("b.ass"));

    auto *paths = page->findChild<QTableWidget *>("tableSearchPaths");
    QCOMPARE(paths->columnCount(), 3);
    QCOMPARE((QStringList{paths->horizontalHeaderItem(0)->text(), paths->horizontalHeaderItem(1)->text(),
                          paths->horizontalHeaderItem(2)->text()}),
             (QStringList{"Search path", "...", "remove"}));
    QCOMPARE(column0(paths), (QStringList{"/maps", "", "/more maps"}));
    QCOMPARE(rowButton(paths, 0, 1)->text(), QStringLiteral("..."));
    QCOMPARE(rowButton(paths, 0, 2)->text(), QStringLiteral("-"));

    // Edits never confirmed with Next are gone when the page is entered again.
    paths->item(0, 0)->setText(QStringLiteral("/edited"));
    wizard.back();
    // The same page object is entered again, so the table pointers taken above remain valid. One
    // file row instead of three shows that the tables are refilled and not appended to.
    QVERIFY(enter(wizard, SceneParserTool::Arnold, QStringLiteral("a.ass")));
    QCOMPARE(column0(paths), (QStringList{"/maps", "", "/more maps"}));
    QCOMPARE(files->rowCount(), 1);
}

void TestSceneSelectSubfiles::rowButtons()
{
    QVERIFY(makeSampleScene(SceneParserTool::RenderMan, scene("a.rib"), {}));
    saveArray(QStringLiteral("rendermanpaths"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    ImporterDialog wizard(&m_fixture->settings, 17);
    QWizardPage *page = enter(wizard, SceneParserTool::RenderMan, QStringLiteral("a.rib"));
    QVERIFY(page);
    auto *paths = page->findChild<QTableWidget *>("tableSearchPaths");
    // Taken while C is in row 2. Once A is removed, C is in row 1 and row 2 no longer exists, so
    // this button works only if it finds its row at the time of the click and not from the number
    // it was created with.
    QPushButton *removeC = rowButton(paths, 2, 2);
    rowButton(paths, 0, 2)->click();
    QCOMPARE(column0(paths), (QStringList{"B", "C"}));
    removeC->click();
    QCOMPARE(column0(paths), QStringList{"B"});

    // A new row after a removal: its buttons act on it alone.
    page->findChild<QPushButton *>("pushButton")->click();
    QCOMPARE(column0(paths), (QStringList{"B", ""}));
    paths->item(1, 0)->setText(QStringLiteral("D"));
    rowButton(paths, 1, 2)->click();
    QCOMPARE(column0(paths), QStringList{"B"});

    // Removing every row saves an empty array.
    rowButton(paths, 0, 2)->click();
    ModalScript script;
    // The scene names no textures, so the check passes with no search paths and the wizard moves
    // from 18 to 19.
    wizard.next();
    QCOMPARE(wizard.currentId(), 19);
    QCOMPARE(savedPaths(QStringLiteral("rendermanpaths")), QStringList());
}

void TestSceneSelectSubfiles::browseDialog()
{
    QVERIFY(makeSampleScene(SceneParserTool::Octane, scene("a.ocs"), {}));
    saveArray(QStringLiteral("octanepaths"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    ImporterDialog wizard(&m_fixture->settings, 20);
    QWizardPage *page = enter(wizard, SceneParserTool::Octane, QStringLiteral("a.ocs"));
    QVERIFY(page);
    auto *paths = page->findChild<QTableWidget *>("tableSearchPaths");
    const QString library = m_fixture->folder.filePath(QStringLiteral("library"));
    // The browse button of C, taken before the removal for the same reason as in rowButtons(): the
    // chosen folder must land in row 1, where C is by then, and leave B alone.
    QPushButton *browseC = rowButton(paths, 2, 1);
    rowButton(paths, 0, 2)->click(); // A goes, C moves up
    QString title;
    {
        ModalScript script;
        // The step is queued before the click, since click() does not return until the dialog is
        // closed. The title is copied out here because the dialog can be gone afterwards.
        script.then([&](QWidget *modal) {
            if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                title = dialog->windowTitle();
                choosePath(dialog, library);
            }
        });
        browseC->click();
    }
    QCOMPARE(title, QStringLiteral("Search Path"));
    QCOMPARE(column0(paths), (QStringList{"B", library}));
    {
        // A cancelled dialog empties the row.
        ModalScript script;
        // No step is queued, so the script rejects the dialog and notes it in rejected, which
        // stands for the user pressing Cancel.
        rowButton(paths, 0, 1)->click();
        QCOMPARE(script.rejected.size(), 1);
    }
    QCOMPARE(column0(paths), (QStringList{"", library}));
}

void TestSceneSelectSubfiles::passOverFiles_data()
{
    QTest::addColumn<SceneParserTool::Family>("family");
    // The array name serves as the row's tag, so a failure reads for example
    // passOverFiles(octanepaths).
    for (const FamilyRow &row : kFamilies)
        QTest::newRow(row.array) << row.family;
}

void TestSceneSelectSubfiles::passOverFiles()
{
    // Three scenes: the first two pass, the third is unchecked and never reaches the tool.
    QFETCH(SceneParserTool::Family, family);
    const FamilyRow &row = familyRow(family);
    const QString ext = QLatin1String(row.extension);
    // There is no maps folder. The texture maps/metal.jpg is found as library/metal.jpg, so the
    // search has to try the bare file name in the search path.
    QVERIFY(makeSampleScene(family, scene("shot1." + ext), {{"wood.png", "maps/metal.jpg"}, {}, "/renders/one.exr", true}));
    QVERIFY(makeSampleScene(family, scene("shot2." + ext), {{"metal.jpg"}, {}, QString(), false}));
    // missing.png exists nowhere, so checking this scene in spite of its unchecked row would raise
    // a box and hold the wizard on the page.
    QVERIFY(makeSampleScene(family, scene("shot3." + ext), {{"missing.png"}, {}, QString(), false}));
    const QString library = m_fixture->folder.filePath(QStringLiteral("library"));
    saveArray(QLatin1String(row.array), {library, QString()});

    ImporterDialog wizard(&m_fixture->settings, row.filePage);
    QWizardPage *page = enter(wizard, family, "shot*." + ext);
    QVERIFY(page);
    SceneProjectInfo *record = recordOf(page);
    QVERIFY(record);
    // Planted leftovers: the pass must start from empty lists, or "stale" would turn up in the
    // comparisons below.
    record->foundFiles << "stale";
    record->enabledFiles << "stale";
    if (family == SceneParserTool::KeyShot)
        qobject_cast<KspSelectSubfiles *>(page)->projectInfo->outputName = QStringLiteral("kept.png");
    page->findChild<QTableWidget *>("tableWidget")->item(2, 0)->setCheckState(Qt::Unchecked);

    // Forgets the calls made so far, so that the list compared below belongs to this pass alone.
    m_tools->clearCalls();
    ModalScript script;
    wizard.next();
    QCOMPARE(script.boxes, QStringList());
    QCOMPARE(wizard.currentId(), row.filePage + 2);
    QCOMPARE(record->enabledFiles, (QStringList{scene("shot1." + ext), scene("shot2." + ext)}));
    // Results are added file by file without removing duplicates: shot1 gives wood.png and
    // metal.jpg, then shot2 gives metal.jpg again.
    QCOMPARE(record->foundFiles, (QStringList{scene("wood.png"), library + "/metal.jpg", library + "/metal.jpg"}));
    // The path /renders/one.exr given to shot1 must not reach the record in this pass.
    QCOMPARE(record->outputPath, QString());
    QVERIFY(!record->isBinary);
    if (family == SceneParserTool::KeyShot)
        QCOMPARE(qobject_cast<KspSelectSubfiles *>(page)->projectInfo->outputName, QStringLiteral("kept.png"));
    // The empty row is saved, but sends no "-s".
    QCOMPARE(savedPaths(QLatin1String(row.array)), (QStringList{library, ""}));
    QCOMPARE(m_tools->calls(),
             (QList<QStringList>{{"<word>", "-i", scene("shot1." + ext), "-s", library, "-t", "check"},
                                 {"<word>", "-i", scene("shot2." + ext), "-s", library, "-t", "check"}}));

    // Every row unchecked: nothing checked, the paths saved, the box.
    wizard.back();
    // Two steps back, from filePage + 2 to the file page, where enter() expects the wizard to be.
    wizard.back();
    QVERIFY(enter(wizard, family, "shot*." + ext));
    auto *files = page->findChild<QTableWidget *>("tableWidget");
    for (int r = 0; r < files->rowCount(); ++r)
        files->item(r, 0)->setCheckState(Qt::Unchecked);
    // The page has loaded the saved library path and empty row again. This click adds a second
    // empty row, so the three entries expected at the end prove that the paths were saved before
    // the box stopped the page.
    page->findChild<QPushButton *>("pushButton")->click();
    m_tools->clearCalls();
    script.boxes.clear();
    wizard.next();
    QCOMPARE(script.boxes, QStringList{"Error: At least one file must be enabled!"});
    QCOMPARE(wizard.currentId(), row.filePage + 1);
    QCOMPARE(m_tools->calls(), QList<QStringList>());
    QCOMPARE(savedPaths(QLatin1String(row.array)), (QStringList{library, "", ""}));
}

void TestSceneSelectSubfiles::refusedFileStopsThePass()
{
    QVERIFY(makeSampleScene(SceneParserTool::KeyShot, scene("shot1.ksp"), {{"wood.png"}, {}, "/o/one.png", false}));
    QVERIFY(writeFile(scene("shot2.ksp"), ""));
    // The canned answer of the tool for shot2. Its Error line refuses the file although a texture
    // line comes first, and /x.png must not end up in foundFiles.
    QVERIFY(writeFile(scene("shot2.ksp.reply"), "texfound|/x.png\nError\n"));
    QVERIFY(makeSampleScene(SceneParserTool::KeyShot, scene("shot3.ksp"), {{"wood.png"}, {}, QString(), false}));
    ImporterDialog wizard(&m_fixture->settings, 23);
    QWizardPage *page = enter(wizard, SceneParserTool::KeyShot, QStringLiteral("shot*.ksp"));
    QVERIFY(page);
    m_tools->clearCalls();
    ModalScript script;
    wizard.next();
    QCOMPARE(script.boxes, QStringList{"Error: Could not validate Keyshot project!"});
    QCOMPARE(wizard.currentId(), 24);
    // One call for shot1 and one for the refused shot2; shot3 is never started.
    QCOMPARE(m_tools->calls().size(), 2);
    SceneProjectInfo *record = recordOf(page);
    // What passed before the refusal stays in the record, while the refused file is not added.
    QCOMPARE(record->enabledFiles, QStringList{scene("shot1.ksp")});
    QCOMPARE(record->foundFiles, QStringList{scene("wood.png")});

    // The tool gone: its own message.
    QFile::remove(m_tools->toolPath(SceneParserTool::KeyShot));
    script.boxes.clear();
    // The failed pass left the wizard on page 24, so Next simply starts the pass again.
    wizard.next();
    QCOMPARE(script.boxes, QStringList{"Error: kspprobe application not found!"});
    QCOMPARE(wizard.currentId(), 24);
}

void TestSceneSelectSubfiles::pathsSavedWhateverTheChecks()
{
    QVERIFY(makeSampleScene(SceneParserTool::Arnold, scene("a.ass"), {{"maps/nowhere.png"}, {}, QString(), false}));
    // Appends a foreign array to the settings file as text, in the form QSettings gives arrays in
    // an INI file. It has to be there before the wizard saves, to show that saving one family's
    // array leaves another's alone.
    QVERIFY(writeFile(m_fixture->folder.filePath("settings.ini"), readFile(m_fixture->folder.filePath("settings.ini"))
                                                                      + "\n[rendermanpaths]\n1\\path=/keep\nsize=1\n"));
    ImporterDialog wizard(&m_fixture->settings, 14);
    QWizardPage *page = enter(wizard, SceneParserTool::Arnold, QStringLiteral("a.ass"));
    QVERIFY(page);
    // Two new rows: the first gets a path, the second stays empty and is saved as "".
    page->findChild<QPushButton *>("pushButton")->click();
    page->findChild<QPushButton *>("pushButton")->click();
    auto *paths = page->findChild<QTableWidget *>("tableSearchPaths");
    // The blank and the quotes have to survive the INI file's escaping and reach the tool as one
    // argument after "-s".
    paths->item(0, 0)->setText(QStringLiteral("/with blank/and \"quote\""));
    ModalScript script;
    wizard.next();
    QCOMPARE(script.boxes.size(), 1);
    QVERIFY(script.boxes.first().contains(QStringLiteral("File not found: maps/nowhere.png")));
    QCOMPARE(wizard.currentId(), 15);
    QCOMPARE(savedPaths(QStringLiteral("arnoldpaths")), (QStringList{"/with blank/and \"quote\"", ""}));
    // The other arrays stay as they were.
    QCOMPARE(savedPaths(QStringLiteral("rendermanpaths")), QStringList{"/keep"});
    QCOMPARE(m_tools->calls().last(),
             (QStringList{"<word>", "-i", scene("a.ass"), "-s", "/with blank/and \"quote\"", "-t", "check"}));
}

void TestSceneSelectSubfiles::cancelEndsTheRunningTool()
{
    QVERIFY(writeFile(scene("slow.ass"), ""));
    QVERIFY(writeFile(scene("slow.ass.reply"), "texfound|/x.png\n"));
    QVERIFY(writeFile(scene("slow.ass.hang"), ""));
    ImporterDialog wizard(&m_fixture->settings, 14);
    QWizardPage *page = enter(wizard, SceneParserTool::Arnold, QStringLiteral("slow.ass"));
    QVERIFY(page);
    bool progressSeen = false;
    QTimer press;
    // next() does not return while the tool runs, so Cancel is pressed from a timer that fires in
    // the event loop inside that call. It repeats every 50 ms because the progress dialog may not
    // be up at the first tick.
    connect(&press, &QTimer::timeout, this, [&] {
        if (auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget())) {
            progressSeen = progress->labelText() == QLatin1String("Validating Files...");
            if (QPushButton *cancel = progress->findChild<QPushButton *>())
                cancel->click();
        }
    });
    press.start(50);
    ModalScript script;
    QElapsedTimer clock;
    clock.start();
    wizard.next();
    QVERIFY(progressSeen);
    // A wide limit that only tells a cancelled wait from one that went on; it does not measure
    // speed.
    QVERIFY(clock.elapsed() < 60000);
    QCOMPARE(script.boxes, QStringList());
    QCOMPARE(wizard.currentId(), 15);
    // A cancelled file counts as neither passed nor failed: it is not listed, no box appears and
    // the page stays.
    QCOMPARE(recordOf(page)->enabledFiles, QStringList());
}

// Creates the QApplication that the widgets need. The include after it brings in the moc output,
// needed because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestSceneSelectSubfiles)
#include "tst_sceneselectsubfiles.moc"
