// The settings pages of the parser-tool imports (mental ray, Arnold, RenderMan, Octane,
// KeyShot) and their job through the one job writer, with the stand-in tool doing the
// change runs: the name rules, the taken name, the binary question, the description of
// each family line by line, the copies (a scene copy replaced, a texture kept), and the
// failures that must leave no job and no marker.
#include <QtTest>

#include "jobfolderwriter.h"

#include "assselectsettings.h"
#include "kspselectsettings.h"
#include "miselectsettings.h"
#include "ocsselectsettings.h"
#include "parserjobwriter.h"
#include "ribselectsettings.h"
#include "parserimporttestsupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

using Family = SceneParserTool::Family;

// One text for each failure after the name and binary checks, so tests tell the causes apart by
// what is left on disk.
const QString kNotCreated = QStringLiteral("Error: Could not create Project");

// Each id is two past the family's file page, for example 14 and 16 for Arnold.
int settingsPageId(Family family)
{
    switch (family) {
    case SceneParserTool::MentalRay:
        return 11;
    case SceneParserTool::Arnold:
        return 16;
    case SceneParserTool::RenderMan:
        return 19;
    case SceneParserTool::Octane:
        return 22;
    case SceneParserTool::KeyShot:
        return 25;
    // Named without a page so that the switch lists the family openly; it ends in -1, which is no
    // page of a wizard.
    case SceneParserTool::Vray:
        break;
    }
    return -1;
}

// What the earlier pages of an import leave in the record.
struct RecordValues
{
    QString name;
    // Files the scene refers to, such as textures. They are copied into the tex folder under their
    // own base names.
    QStringList found;
    // The scenes to send. Each is copied under a numbered name and then rewritten by the tool.
    QStringList enabled;
    QString outputPath;
    // True by default, so Arnold and mental ray finish without the ASCII question unless a test
    // asks for it.
    bool isBinary = true;
    QString outputName;
    QString minVersion;
    // One entry per scene file. The default fits the single sample scene and gives frames=1 1 1.
    QList<int> frameCounts{1};
};

// The records share no base that is used here, so a template sets the common members and
// compile-time branches add those that one family alone has.
template<class Record>
void fillRecord(Record *record, const RecordValues &values)
{
    record->projectName = values.name;
    // Both lists get the same scenes, as if the user had kept each chosen file enabled.
    record->sceneFiles = values.enabled;
    record->foundFiles = values.found;
    record->enabledFiles = values.enabled;
    record->outputPath = values.outputPath;
    record->isBinary = values.isBinary;
    // Must be if constexpr: with a plain if, the member access would have to compile for records
    // that have no outputName.
    if constexpr (std::is_same_v<Record, KspProjectInfo>)
        record->outputName = values.outputName;
    if constexpr (std::is_same_v<Record, MiProjectInfo>) {
        record->minVersion = values.minVersion;
        record->frameCounts = values.frameCounts;
    }
}

// Returns whether the page is of this class, so that open() can try the classes in an || chain
// until one fits.
template<class Page>
bool fillPage(QWizardPage *page, const RecordValues &values)
{
    auto *typed = qobject_cast<Page *>(page);
    if (typed)
        fillRecord(typed->projectInfo, values);
    return typed;
}

// A scene of the family with a texture beside it and one in another folder, the stand-in
// tools in the plug-in folder, and the settings page of a wizard opened at it.
struct SettingsRun : IntakeSettings
{
    // Builds the files and default values but no wizard. A test changes values or files first and
    // calls open() afterwards, because open() is what copies the values into the record.
    explicit SettingsRun(Family family, const QString &sceneName = QStringLiteral("shot 1"))
        : family(family)
        , tools(settings, folder)
        , scene(folder.filePath(QStringLiteral("scenes/") + sceneName + ParserJobWriter::literals(family).suffix))
        , wood(folder.filePath(QStringLiteral("scenes/wood.png")))
        , metal(folder.filePath(QStringLiteral("maps/metal.png")))
    {
        QVERIFY(tools.installAll());
        // The two textures differ in size and content, so a mix-up shows in the copies as well as
        // in the listed sizes.
        writeFile(wood, QByteArray(1234, 'w'));
        writeFile(metal, QByteArray(777, 'm'));
        // The scene names wood.png by its bare name and metal.png by its full path, which covers
        // both kinds of reference the tool must rewrite.
        QVERIFY(makeSampleScene(family, scene, {{QStringLiteral("wood.png"), metal}, {}, QStringLiteral("out.exr"), true}));
        values.name = QStringLiteral("Shot") + ParserJobWriter::literals(family).suffix;
        values.found = QStringList{wood, metal};
        values.enabled = QStringList{scene};
    }

    // Opens the wizard at the settings page with the record as given.
    void open()
    {
        dialog.reset(new ImporterDialog(&settings, settingsPageId(family)));
        // Looked up through the base class the settings pages share, which carries the tool limit.
        // The dialog owns the page, so this pointer is good as long as the dialog is.
        page = qobject_cast<SceneSelectSettings *>(dialog->page(settingsPageId(family)));
        QVERIFY(page);
        // A bound for tests that expect success. Tests that want another limit set it after
        // open(), as this line would overwrite it.
        page->toolTimeLimitMs = 20000;
        // The record is filled before the dialog is shown, because the page presents its values:
        // jobNames() finds the record's name in the edit right after opening.
        QVERIFY(fillPage<AssSelectSettings>(page, values) || fillPage<RibSelectSettings>(page, values)
                || fillPage<OcsSelectSettings>(page, values) || fillPage<KspSelectSettings>(page, values)
                || fillPage<MiSelectSettings>(page, values));
        dialog->show();
        QCOMPARE(dialog->currentId(), settingsPageId(family));
    }
    // Null if the page has no edit of that name, which descriptions() uses to show that only
    // KeyShot offers an output name.
    QLineEdit *edit(const char *name) const { return page->findChild<QLineEdit *>(QLatin1String(name)); }
    QStringList finish(const std::function<QMessageBox::StandardButton(QMessageBox *)> &answer = {})
    {
        return clickFinish(dialog.get(), answer);
    }
    QString tex(const QString &name) const { return userFilePath(QStringLiteral("tex/") + name); }
    // A job counts as written when both the job file and its .cfg description are there.
    bool jobWritten(const QString &job) const
    {
        return QFileInfo::exists(userFilePath(job)) && QFileInfo::exists(userFilePath(job + QStringLiteral(".cfg")));
    }
    bool nothingAnnounced(const QString &job) const
    {
        return !QFileInfo::exists(marker()) && !QFileInfo::exists(userFilePath(job))
               && !QFileInfo::exists(userFilePath(job + QStringLiteral(".cfg")));
    }
    // Expected tail of the description, made from the files in the user folder. The order of the
    // copies is part of it: textures in found order, then the scene copies.
    QString filesAndChecksum(const QString &job, const QStringList &copies) const
    {
        return expectedFilesAndChecksum(userFolder(), job, copies);
    }

    Family family;
    StandinParserTools tools;
    QString scene;
    QString wood;
    QString metal;
    RecordValues values;
    // Declared after the tools, so it is destroyed before them and before the settings in the
    // base, to which it holds a pointer.
    std::unique_ptr<ImporterDialog> dialog;
    SceneSelectSettings *page = nullptr;
};

} // namespace

// Lets Family travel in a QVariant, which test data columns need. It has to stand at global scope,
// outside the unnamed namespace, and before the first use as a column.
Q_DECLARE_METATYPE(SceneParserTool::Family)

class TestSceneSelectSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void sceneCopyNames_data();
    void sceneCopyNames();
    void jobNames_data();
    void jobNames();
    void takenNameRefusedBeforeAnyCopy();
    void binaryQuestion_data();
    void binaryQuestion();
    void descriptions_data();
    void descriptions();
    void mentalRayFrames_data();
    void mentalRayFrames();
    void mentalRayVersionPreselection_data();
    void mentalRayVersionPreselection();
    void copiesInTex();
    void failuresLeaveNoJob_data();
    void failuresLeaveNoJob();
    void cancelEndsTheRunningTool();
};

void TestSceneSelectSettings::init()
{
    // The fault is set through a static function and outlives the SettingsRun of a row, so it is
    // cleared here in case the previous row left one.
    StandinParserTools::setFault(QString());
}

// The copy's name is the job name, a number padded to four digits and the suffix. The suffix is
// added even where the job name already ends in one, as in Scene.ass.0001.ass.
void TestSceneSelectSettings::sceneCopyNames_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first") << 1 << ".ass" << "Scene.ass.0001.ass";
    QTest::newRow("tenth") << 10 << ".ass" << "Scene.ass.0010.ass";
    QTest::newRow("999") << 999 << ".rib" << "Scene.ass.0999.rib";
    // Four digits are a minimum width and not a limit: larger numbers keep all their digits.
    QTest::newRow("thousandth, unpadded") << 1000 << ".ass" << "Scene.ass.1000.ass";
    QTest::newRow("five digits") << 12345 << ".mi" << "Scene.ass.12345.mi";
    // V-Ray counts from 0, while the families tested below give their first copy the number 1.
    QTest::newRow("V-Ray's first") << 0 << ".vrscene" << "Scene.ass.0000.vrscene";
}

void TestSceneSelectSettings::sceneCopyNames()
{
    QFETCH(int, number);
    QFETCH(QString, suffix);
    QFETCH(QString, expected);
    QCOMPARE(ParserJobWriter::sceneCopyName("Scene.ass", number, suffix), expected);
}

void TestSceneSelectSettings::jobNames_data()
{
    QTest::addColumn<Family>("family");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected"); // empty: refused as no name; "hidden": as hidden
    // The blank and the hash each become an underscore, and the missing suffix is added.
    QTest::newRow("blank and hash") << SceneParserTool::Arnold << "my scene#1" << "my_scene_1.ass";
    // The umlaut is one character and gives one underscore. The name already ends in the exact
    // suffix, so no second one is added.
    QTest::newRow("umlaut") << SceneParserTool::Arnold << QString::fromUtf8("Szene-\xc3\xbc.ass") << "Szene-_.ass";
    QTest::newRow("suffix case-sensitive") << SceneParserTool::Arnold << "x.Ass" << "x.Ass.ass";
    QTest::newRow("another family's suffix") << SceneParserTool::RenderMan << "x.ass" << "x.ass.rib";
    QTest::newRow("one letter") << SceneParserTool::Arnold << "a" << "a.ass";
    // Replacement works on UTF-16 units, and a character beyond the BMP takes two of them, hence
    // two underscores.
    QTest::newRow("outside the BMP: two units") << SceneParserTool::Octane << QString::fromUtf8("\xf0\x9f\x98\x80")
                                                 << "__.ocs";
    // A name beginning with "." is hidden from the client's scan: the job would never appear.
    QTest::newRow("slash") << SceneParserTool::KeyShot << "../up" << "hidden";
    // Differs from ".ass" below: a bare family suffix counts as no name at all, and that answer
    // takes precedence over the one for hidden names.
    QTest::newRow("typed .x") << SceneParserTool::Arnold << ".x" << "hidden";
    QTest::newRow("inner dot") << SceneParserTool::Arnold << "a.x" << "a.x.ass";
    QTest::newRow("empty") << SceneParserTool::Arnold << "" << "";
    QTest::newRow("suffix alone ass") << SceneParserTool::Arnold << ".ass" << "";
    QTest::newRow("suffix alone rib") << SceneParserTool::RenderMan << ".rib" << "";
    QTest::newRow("suffix alone ocs") << SceneParserTool::Octane << ".ocs" << "";
    QTest::newRow("suffix alone ksp") << SceneParserTool::KeyShot << ".ksp" << "";
    QTest::newRow("mental ray blank and hash") << SceneParserTool::MentalRay << "my scene#1" << "my_scene_1.mi";
    QTest::newRow("mental ray one letter") << SceneParserTool::MentalRay << "a" << "a.mi";
    QTest::newRow("mental ray umlaut") << SceneParserTool::MentalRay << QString::fromUtf8("Szene-\xc3\xbc.mi") << "Szene-_.mi";
    QTest::newRow("mental ray x.Mi") << SceneParserTool::MentalRay << "x.Mi" << "x.Mi.mi";
    QTest::newRow("mental ray x.mi") << SceneParserTool::MentalRay << "x.mi" << "x.mi";
    QTest::newRow("mental ray suffix alone") << SceneParserTool::MentalRay << ".mi" << "";
    QTest::newRow("mental ray empty") << SceneParserTool::MentalRay << "" << "";
}

void TestSceneSelectSettings::jobNames()
{
    QFETCH(Family, family);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    SettingsRun run(family);
    // Goes into the record as typed, uncleaned. The edit shows it unchanged, and the rules apply
    // when Finish is clicked.
    run.values.name = typed;
    run.open();
    QCOMPARE(run.edit("txtProjectName")->text(), typed);
    const QStringList boxes = run.finish();
    if (expected.isEmpty() || expected == "hidden") {
        // The two refusals differ in text only. Both must come before any file is touched, as the
        // checks that follow show.
        QCOMPARE(boxes, QStringList{"Error: " + (expected.isEmpty() ? QString("Please specify a project name")
                                                                   : JobFolderWriter::hiddenNameMessage())});
        QVERIFY(run.dialog->isVisible());
        // The tex folder is made for the copies, so its absence shows that the name was refused
        // before copying began.
        QVERIFY(!QFileInfo::exists(run.userFilePath("tex")));
        QVERIFY(!QFileInfo::exists(run.marker()));
        // QDir::Hidden is needed because a job file with a leading dot would otherwise be missing
        // from the listing and the check would pass wrongly.
        QCOMPARE(QDir(run.userFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
        return;
    }
    QCOMPARE(boxes, QStringList());
    QVERIFY(run.jobWritten(expected));
    QVERIFY(QFileInfo::exists(run.tex(ParserJobWriter::sceneCopyName(expected, 1, ParserJobWriter::literals(family).suffix))));
    QVERIFY(QFileInfo::exists(run.marker()));
}

void TestSceneSelectSettings::takenNameRefusedBeforeAnyCopy()
{
    SettingsRun run(SceneParserTool::Arnold);
    QVERIFY(writeFile(run.userFilePath("Shot.ass"), "1700000000"));
    run.open();
    QCOMPARE(run.finish(), QStringList{"Error: Job with same filename already exists"});
    QVERIFY(!QFileInfo::exists(run.userFilePath("tex")));
    // No tool run was started either, so the taken name costs the user no waiting time.
    QVERIFY(run.tools.calls().isEmpty());
    QVERIFY(!QFileInfo::exists(run.marker()));
    QCOMPARE(readFile(run.userFilePath("Shot.ass")), QByteArray("1700000000"));

    // A description left behind without its job file takes no name.
    QVERIFY(QFile::remove(run.userFilePath("Shot.ass")));
    QVERIFY(writeFile(run.userFilePath("Shot.ass.cfg"), "old"));
    // The same dialog is used again: a refusal leaves it open and usable, and Finish goes through
    // once the name is free.
    QCOMPARE(run.finish(), QStringList());
    // The stale text is replaced by a new description, not kept or appended to.
    QVERIFY(readFile(run.userFilePath("Shot.ass.cfg")).startsWith("[region]\n"));
}

void TestSceneSelectSettings::binaryQuestion_data()
{
    QTest::addColumn<Family>("family");
    QTest::addColumn<bool>("isBinary");
    // Kept as int so the column needs no metatype of its own; the lambda in the test turns it back
    // into a button.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("written");
    const int yes = QMessageBox::Yes, no = QMessageBox::No;
    QTest::newRow("Arnold ASCII, No") << SceneParserTool::Arnold << false << no << true << false;
    // Closing the box without a choice counts as No.
    QTest::newRow("Arnold ASCII, closed") << SceneParserTool::Arnold << false << int(QMessageBox::NoButton) << true << false;
    QTest::newRow("Arnold ASCII, Yes") << SceneParserTool::Arnold << false << yes << true << true;
    // The answer is No on purpose. If the question came up against expectation, the job would not
    // be written and the row would fail twice.
    QTest::newRow("Arnold binary") << SceneParserTool::Arnold << true << no << false << true;
    QTest::newRow("mental ray ASCII, No") << SceneParserTool::MentalRay << false << no << true << false;
    QTest::newRow("mental ray binary") << SceneParserTool::MentalRay << true << no << false << true;
    // These three have no ASCII warning, so the job is written although the record says the scene
    // is not binary.
    QTest::newRow("RenderMan never asks") << SceneParserTool::RenderMan << false << no << false << true;
    QTest::newRow("Octane never asks") << SceneParserTool::Octane << false << no << false << true;
    QTest::newRow("KeyShot never asks") << SceneParserTool::KeyShot << false << no << false << true;
}

void TestSceneSelectSettings::binaryQuestion()
{
    QFETCH(Family, family);
    QFETCH(bool, isBinary);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, written);
    SettingsRun run(family);
    run.values.isBinary = isBinary;
    run.values.name = "typed";
    run.open();
    const QStringList boxes = run.finish([answer](QMessageBox *) { return QMessageBox::StandardButton(answer); });
    const QString question = "Warning: Please use binary format if possible. ASCII format can lead to inaccurate render "
                             "results in some cases. Do you really want to send this file";
    QCOMPARE(boxes, asked ? QStringList{question} : QStringList());
    const QString job = "typed" + ParserJobWriter::literals(family).suffix;
    QCOMPARE(run.jobWritten(job), written);
    QCOMPARE(QFileInfo::exists(run.marker()), written);
    // The question comes before any copying, so declining leaves no tex folder behind.
    if (!written)
        QVERIFY(!QFileInfo::exists(run.userFilePath("tex")));
}

void TestSceneSelectSettings::descriptions_data()
{
    QTest::addColumn<Family>("family");
    QTest::addColumn<QString>("downloadPath");
    QTest::addColumn<QString>("outputName");
    QTest::addColumn<QString>("region"); // "[region]" to "localRend=2"
    QTest::newRow("Arnold") << SceneParserTool::Arnold << "/renders/shot" << ""
                            << expectedRegion("program=ARNOLD\nversion=undef\nrenderer=ARNOLD\nframes=1 1 1\n", "",
                                              "/renders/shot");
    QTest::newRow("RenderMan") << SceneParserTool::RenderMan << "" << ""
                               << expectedRegion("program=RENDERMAN\nversion=undef\nrenderer=RendermanStandalone\nframes=1 1 1\n",
                                                 "", "");
    QTest::newRow("Octane") << SceneParserTool::Octane << "/renders/o" << ""
                            << expectedRegion("program=OCTANE\nversion=undef\nrenderer=OCTANEGPU\nframes=1 1 1\n", "",
                                              "/renders/o");
    QTest::newRow("KeyShot with output name")
        << SceneParserTool::KeyShot << "/r" << "beauty.png"
        << expectedRegion("program=KEYSHOT\nversion=undef\nrenderer=Keyshot\nframes=1 1 1\n", "beauty.png", "/r");
    QTest::newRow("KeyShot without") << SceneParserTool::KeyShot << "" << ""
                                     << expectedRegion("program=KEYSHOT\nversion=undef\nrenderer=Keyshot\nframes=1 1 1\n", "", "");
    // No version is in the record, so the preselected 3.13 is written. The singleMiFile line
    // appears because there is exactly one scene file.
    QTest::newRow("mental ray") << SceneParserTool::MentalRay << "/m" << ""
                                << expectedRegion("program=MI\nversion=3.13\nrenderer=MR\nframes=1 1 1\nsingleMiFile=1\n", "",
                                                  "/m");
}

void TestSceneSelectSettings::descriptions()
{
    QFETCH(Family, family);
    QFETCH(QString, downloadPath);
    QFETCH(QString, outputName);
    QFETCH(QString, region);
    SettingsRun run(family);
    // Values that no row expects in its description. They are overwritten in the edits below, so
    // finding one in the .cfg would mean that the record was used in place of what the user typed.
    run.values.outputPath = "/from/the/scene";
    run.values.outputName = "from-the-record.png";
    run.open();
    QCOMPARE(run.edit("txtDownloadPath")->text(), QString("/from/the/scene"));
    run.edit("txtDownloadPath")->setText(downloadPath);
    if (family == SceneParserTool::KeyShot) {
        QCOMPARE(run.edit("txtOutputName")->text(), QString("from-the-record.png"));
        run.edit("txtOutputName")->setText(outputName);
    } else {
        QVERIFY(!run.edit("txtOutputName"));
    }
    QCOMPARE(run.finish(), QStringList());
    QVERIFY(!run.dialog->isVisible());

    const QString suffix = ParserJobWriter::literals(family).suffix;
    const QString job = "Shot" + suffix;
    // For Arnold this is Shot.ass.0001.ass: the suffix shows twice because the job name includes
    // it.
    const QString copy = "Shot" + suffix + ".0001" + suffix;
    // Compares the whole file, so an additional, missing or reordered line fails.
    QCOMPARE(QString::fromUtf8(run.cfg(job)), region + run.filesAndChecksum(job, {"wood.png", "metal.png", copy}));
    QCOMPARE(readFile(run.userFilePath(job)).size(), 10);
    QCOMPARE(readFile(run.tex("wood.png")), QByteArray(1234, 'w'));
    // The copy the farm gets is the one the tool rewrote to the farm's folders.
    const QByteArray rewritten = readFile(run.tex(copy));
    QVERIFY2(rewritten.contains("x:\\anna\\tex\\metal.png"), rewritten.constData());
    // The local path must be gone as well, since adding the new path beside the old one would also
    // satisfy the check above.
    QVERIFY(!rewritten.contains(run.metal.toUtf8()));
    QCOMPARE(run.tools.calls().size(), 1);
    // The tool is pointed at the copy in tex, not at the user's scene, which therefore stays as it
    // was. The last two values are the farm's output and texture folders for this user.
    QCOMPARE(run.tools.calls().first(), (QStringList{"<word>", "-i", run.tex(copy), "-t", "change", "-ro",
                                                     "c:\\logs\\output\\anna", "-rt", "x:\\anna\\tex\\"}));
    QVERIFY(QFileInfo::exists(run.marker()));
    // The marker carries no content; its presence is the signal.
    QCOMPARE(QFileInfo(run.marker()).size(), 0);
}

void TestSceneSelectSettings::mentalRayFrames_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<QList<int>>("frameCounts");
    QTest::addColumn<QString>("frames");
    // With a single file the range comes from the statements inside it, so five of them give 1 5
    // 1.
    QTest::newRow("one file, five statements") << 1 << QList<int>{5} << "frames=1 5 1\nsingleMiFile=1\n";
    QTest::newRow("three files") << 3 << QList<int>{1, 1, 1} << "frames=1 3 1\ngamma=";
    // With several files each file is one frame and the counts inside are ignored: 2 and 3 give 1
    // 2 1, not 1 5 1. That gamma= follows at once shows that no singleMiFile line was written.
    QTest::newRow("two files, counts not summed") << 2 << QList<int>{2, 3} << "frames=1 2 1\ngamma=";
}

void TestSceneSelectSettings::mentalRayFrames()
{
    QFETCH(int, files);
    QFETCH(QList<int>, frameCounts);
    QFETCH(QString, frames);
    SettingsRun run(SceneParserTool::MentalRay);
    run.values.enabled.clear();
    for (int i = 1; i <= files; ++i) {
        const QString scene = run.folder.filePath(QStringLiteral("scenes/part%1.mi").arg(i));
        QVERIFY(makeSampleScene(SceneParserTool::MentalRay, scene, {{}, {}, {}, true}));
        run.values.enabled << scene;
    }
    // Without textures the expected file list is made up of the scene copies alone.
    run.values.found.clear();
    run.values.frameCounts = frameCounts;
    run.open();
    QCOMPARE(run.finish(), QStringList());
    const QString cfg = QString::fromUtf8(run.cfg("Shot.mi"));
    // The leading line break ties the match to the start of a line.
    QVERIFY2(cfg.contains("\n" + frames), qPrintable(cfg));
    QStringList copies;
    for (int i = 1; i <= files; ++i)
        copies << ParserJobWriter::sceneCopyName("Shot.mi", i, ".mi");
    QVERIFY(cfg.endsWith(run.filesAndChecksum("Shot.mi", copies)));
    // The tool runs once per scene copy, so three files need three runs.
    QCOMPARE(run.tools.calls().size(), files);
}

void TestSceneSelectSettings::mentalRayVersionPreselection_data()
{
    QTest::addColumn<QString>("minVersion");
    QTest::addColumn<QString>("selected");
    QTest::newRow("offered") << "3.11" << "3.11";
    // An empty or unknown minimum version leaves the box at 3.13.
    QTest::newRow("none") << "" << "3.13";
    QTest::newRow("not offered") << "3.9" << "3.13";
}

void TestSceneSelectSettings::mentalRayVersionPreselection()
{
    QFETCH(QString, minVersion);
    QFETCH(QString, selected);
    SettingsRun run(SceneParserTool::MentalRay);
    run.values.minVersion = minVersion;
    run.open();
    auto *box = run.page->findChild<QComboBox *>("cbVersion");
    QVERIFY(box);
    QCOMPARE(box->count(), 4);
    QCOMPARE(box->itemText(0), QString("3.10"));
    QCOMPARE(box->currentText(), selected);
    QCOMPARE(run.finish(), QStringList());
    // The line breaks on both sides make the match exact, so a longer version that starts the same
    // way would not pass.
    QVERIFY(run.cfg("Shot.mi").contains("\nversion=" + selected.toUtf8() + "\n"));
    // Finish writes the choice back to the record. For the rows with "" and 3.9 this replaces the
    // value the record came with.
    QCOMPARE(qobject_cast<MiSelectSettings *>(run.page)->projectInfo->minVersion, selected);
}

void TestSceneSelectSettings::copiesInTex()
{
    // A copy that an earlier attempt left under the scene copy's name is this job's to
    // replace; a texture already in the shared folder stays and is listed as it is, and
    // a second texture of the same name from elsewhere is not copied over it.
    SettingsRun run(SceneParserTool::RenderMan);
    // Same base name as the texture beside the scene but 99 bytes, so its content can be told from
    // the 1234 bytes of the first.
    const QString otherWood = run.folder.filePath("other/wood.png");
    QVERIFY(writeFile(otherWood, QByteArray(99, 'o')));
    // Order decides which wood.png ends up in tex: the first is copied, the second then finds the
    // name in use.
    run.values.found = QStringList{run.wood, otherWood, run.metal};
    QVERIFY(writeFile(run.tex("Shot.rib.0001.rib"), "the scene as it was before the fix"));
    QVERIFY(writeFile(run.tex("metal.png"), "kept"));
    run.open();
    QCOMPARE(run.finish(), QStringList());
    QCOMPARE(readFile(run.tex("wood.png")), QByteArray(1234, 'w'));
    QCOMPARE(readFile(run.tex("metal.png")), QByteArray("kept"));
    const QByteArray copy = readFile(run.tex("Shot.rib.0001.rib"));
    // The tool's rewritten path appears in the copy, so the old text there was replaced and the
    // new copy went through the tool.
    QVERIFY(copy.contains("x:\\anna\\tex\\wood.png"));
    // The list has one entry per found file, so wood.png appears twice although tex holds a single
    // copy.
    QVERIFY(run.cfg("Shot.rib").endsWith(
        run.filesAndChecksum("Shot.rib", {"wood.png", "wood.png", "metal.png", "Shot.rib.0001.rib"}).toUtf8()));
    QVERIFY(run.cfg("Shot.rib").contains("pathsize1=1234\n"));
}

void TestSceneSelectSettings::failuresLeaveNoJob_data()
{
    QTest::addColumn<QString>("fault");
    // Tells how far the job got. Textures are checked and copied before the scenes, so their
    // failures leave no scene copy; those of the tool and the description come later and leave
    // one.
    QTest::addColumn<bool>("sceneCopied");
    QTest::newRow("found file gone") << "found file gone" << false;
    QTest::newRow("found file is a folder") << "found file is a folder" << false;
    // Opening a pipe for reading blocks until a writer comes, so this must be recognised by its
    // type and refused without being opened.
    QTest::newRow("found file is a FIFO") << "found file is a FIFO" << false;
    QTest::newRow("a folder of the texture's name in tex") << "tex folder" << false;
    QTest::newRow("user folder missing") << "user folder missing" << false;
    QTest::newRow("user name leaving the projects folder") << "user name" << false;
    QTest::newRow("tool missing") << "tool missing" << true;
    QTest::newRow("tool crashes") << "change:crash" << true;
    QTest::newRow("tool answers error") << "change:error" << true;
    QTest::newRow("tool hangs past the limit") << "change:hang" << true;
    // The last step that can fail here: textures, scene copy and tool run have all succeeded by
    // then.
    QTest::newRow("description cannot be written") << "cfg blocked" << true;
}

void TestSceneSelectSettings::failuresLeaveNoJob()
{
    QFETCH(QString, fault);
    QFETCH(bool, sceneCopied);
    SettingsRun run(SceneParserTool::Octane);
    const QString copy = run.tex("Shot.ocs.0001.ocs");
    if (fault == "found file gone") {
        QVERIFY(QFile::remove(run.metal));
    } else if (fault == "found file is a folder") {
        // The path still exists afterwards, so a mere existence check would not catch this.
        QVERIFY(QFile::remove(run.metal) && QDir().mkpath(run.metal));
    } else if (fault == "found file is a FIFO") {
        QVERIFY(QFile::remove(run.metal));
        // encodeName turns the path into the bytes the file system uses, as the system call takes
        // no QString.
        QCOMPARE(mkfifo(QFile::encodeName(run.metal).constData(), 0600), 0);
    } else if (fault == "tex folder") {
        // Puts a folder where the texture's copy should go, so the name is in use but not by a
        // file that could be kept.
        QVERIFY(QDir().mkpath(run.tex("metal.png")));
    } else if (fault == "user folder missing") {
        QVERIFY(QDir(run.userFolder()).removeRecursively());
    } else if (fault == "user name") {
        run.settings.username = "../elsewhere";
    } else if (fault == "tool missing") {
        QVERIFY(QFile::remove(run.tools.toolPath(SceneParserTool::Octane)));
    } else if (fault.startsWith("change:")) {
        StandinParserTools::setFault(fault);
    } else if (fault == "cfg blocked") {
        // Writing a file below that name makes Shot.ocs.cfg a folder with content, so no
        // description can be created there.
        QVERIFY(writeFile(run.userFilePath("Shot.ocs.cfg/in-the-way"), "x"));
    }
    run.open();
    // Set after open(), which puts in its own 20 seconds. The hanging tool is then given up after
    // 1.5 seconds.
    run.page->toolTimeLimitMs = 1500;
    QCOMPARE(run.finish(), QStringList{kNotCreated});
    // The dialog stays open after a failure, so the user can try again.
    QVERIFY(run.dialog->isVisible());
    QVERIFY(!QFileInfo::exists(run.marker()));
    QVERIFY(!QFileInfo::exists(run.userFilePath("Shot.ocs")));
    // Asks for a file and not for mere existence, because in the "cfg blocked" row a folder of
    // this name is there by design.
    QVERIFY(!QFileInfo(run.userFilePath("Shot.ocs.cfg")).isFile());
    QCOMPARE(QFileInfo::exists(copy), sceneCopied);
    if (fault == "user name")
        QVERIFY(!QFileInfo::exists(run.settings.localProjectsFolder + "/elsewhere"));
}

void TestSceneSelectSettings::cancelEndsTheRunningTool()
{
    // The tool that rewrites the last copy hangs; Cancel in "Importing..." ends it, and a
    // copy it may have left half-written is not sent.
    SettingsRun run(SceneParserTool::KeyShot);
    StandinParserTools::setFault("change:hang");
    run.open();
    // With no limit the tool would hang for good, so the run can end through Cancel alone.
    run.page->toolTimeLimitMs = ProcessRunner::kNoTimeLimit;
    QTimer canceller;
    QString label;
    // finish() does not return while the tool hangs, so the click has to come from a timer that
    // fires in the event loop running meanwhile.
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        auto *progress = run.page->findChild<QProgressDialog *>("importProgress");
        auto *button = progress ? progress->findChild<QPushButton *>() : nullptr;
        // Waits until the tool has recorded its call. A click before that would cancel ahead of
        // the tool run and not test the ending of a running process.
        if (button && progress->isVisible() && run.tools.calls().size() == 1) {
            // Kept now, because the progress dialog may be gone once finish() returns.
            label = progress->labelText();
            button->click();
        }
    });
    canceller.start(50);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(run.finish(), QStringList{kNotCreated});
    // A generous bound for slow machines that still separates a prompt end from waiting for the
    // tool.
    QVERIFY(clock.elapsed() < 30000);
    QCOMPARE(label, QString("Importing..."));
    QVERIFY(!QFileInfo::exists(run.marker()));
    // Without a description there is no complete job, even though the scene copy may remain in
    // tex.
    QVERIFY(!QFileInfo::exists(run.userFilePath("Shot.ksp.cfg")));
}

QTEST_MAIN(TestSceneSelectSettings)
#include "tst_sceneselectsettings.moc"
