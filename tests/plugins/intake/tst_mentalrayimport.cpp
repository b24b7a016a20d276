// The mental ray import through the one route that opens it (a mental ray request while
// an installation is pending, then the installer's report), its three pages with the
// stand-in tool, the render-statement rule for several files, and the job: frames in
// both forms, the chosen version, the copies numbered from 1.
#include <QtTest>

#include "miselectsubfiles.h"
#include "parserimporttestsupport.h"

#include <QComboBox>

namespace {

const QString kRefused = QStringLiteral("Error: .mi import is currently only possible on Windows");

// The frames argument is inserted as it stands and has to end with a line break. It may hold
// several lines, as in "frames=1 5 1\nsingleMiFile=1\n".
QString region(const QString &version, const QString &frames, const QString &downloadPath)
{
    return expectedRegion("program=MI\nversion=" + version + "\nrenderer=MR\n" + frames, "", downloadPath);
}

// A mental ray scene in scenes/ with renders render statements, a texture beside it and
// one elsewhere, an include and a linked library beside it.
QString makeMiScene(const ParserImport &run, const QString &name, int renders, const QString &extra = QString())
{
    const QString path = run.folder.filePath("scenes/" + name);
    const QString metal = run.folder.filePath("maps/metal.png");
    // Writes the files that the scene refers to and then the scene. If one step fails the path
    // comes back empty, which the tests check with QVERIFY before they import.
    if (!writeFile(run.folder.filePath("scenes/wood.png"), QByteArray(1234, 'w')) || !writeFile(metal, QByteArray(777, 'm'))
        || !writeFile(run.folder.filePath("scenes/inc.mi"), "# included\n")
        || !writeFile(run.folder.filePath("scenes/shader.so"), QByteArray(99, 's'))
        || !makeSampleScene(SceneParserTool::MentalRay, path, {{"wood.png", metal}, {"inc.mi"}, "/renders/mi/out.exr", true}))
        return QString();
    QByteArray scene = readFile(path);
    scene += "link \"shader.so\"\n" + extra.toUtf8();
    // The sample scene already has one render statement, so the loop adds renders - 1 of them: 5
    // asks for four more, and 1 or 0 adds none.
    for (int i = 1; i < renders; ++i)
        scene += "render \"root\" \"cam\" \"opt\"\n";
    // For a scene without render statements the sample's own one is cut out. The text has to match
    // the sample to the letter, otherwise replace changes nothing and the scene keeps its
    // statement.
    if (renders == 0)
        scene.replace("render \"root\" \"cam\" \"opt\"\n", "");
    return writeFile(path, scene) ? path : QString();
}

// The mental ray request refused from the tray while a V-Ray installation is pending,
// then the installer's report opens page 9: the boxes of the import after the refusal.
QStringList importMentalRay(ParserImport &run, const QString &scene, const ParserImport::PageStep &onSettings = {},
                            const ParserImport::PageStep &onFiles = {})
{
    run.script.boxes.clear();
    // With an empty V-Ray path the V-Ray request leaves an installation pending. The path is put
    // back at once, so the rest of the run sees the settings it started with.
    const QString vrayPath = run.settings.vrayPath;
    run.settings.vrayPath.clear();
    run.intake.openImporterDialog(AppVRay);
    run.settings.vrayPath = vrayPath;
    run.intake.openImporterDialog(AppMentalRay);
    // The route counts only if the refusal was the single box and the installation is still
    // pending. Otherwise an extra entry leads the returned list, and the callers' comparison with
    // their expected boxes fails and shows what happened.
    if (run.script.boxes != QStringList{kRefused} || !run.intake.pendingInstall())
        return QStringList{"no refusal with a pending installation"} + run.script.boxes;
    // Drops the refusal that was just checked, so that the returned list holds the boxes of the
    // import alone.
    run.script.boxes.clear();
    // The expected pages and steps must be set before copyReadySlot, because that call opens the
    // import and the test gets control back only after it.
    run.expectImport(SceneParserTool::MentalRay, scene, onSettings, onFiles);
    run.intake.copyReadySlot(0);
    return run.script.boxes;
}

} // namespace

// Each test function creates its own ParserImport, so neither files nor a pending installation
// carry over from one test or data row to the next.
class TestMentalRayImport : public QObject
{
    Q_OBJECT
private slots:
    void oneFileThroughTheInstallRoute();
    void tenFilesOneFrameEach();
    void renderStatements_data();
    void renderStatements();
};

void TestMentalRayImport::oneFileThroughTheInstallRoute()
{
    ParserImport run;
    // Five render statements in one file should become the frames 1 to 5. The minversion line asks
    // for 3.11, which the version box must then show without a choice by the user.
    const QString scene = makeMiScene(run, "shot.mi", 5, "# minversion 3.11\n");
    QVERIFY(!scene.isEmpty());
    QString preselected;
    // This step runs while the wizard is on its settings page. A failing QCOMPARE in it leaves
    // just the lambda, so the version is stored and compared again outside, after reachedSettings
    // has shown that the step was reached.
    const QStringList boxes = importMentalRay(run, scene, [&](QWizard *wizard) {
        QCOMPARE(wizard->currentId(), 11);
        preselected = wizard->currentPage()->findChild<QComboBox *>("cbVersion")->currentText();
    });
    QVERIFY(run.reachedSettings);
    QCOMPARE(boxes, QStringList());
    QCOMPARE(preselected, QString("3.11"));
    QCOMPARE(QString::fromUtf8(run.cfg("shot.mi")),
             region("3.11", "frames=1 5 1\nsingleMiFile=1\n", "/renders/mi/out.exr")
                 + run.expectedFiles("shot.mi", {"wood.png", "metal.png", "inc.mi", "shader.so", "shot.mi.0001.mi"}));
    // The copy is not identical to the scene: the texture and the library now point into the
    // user's tex folder on x:, and the output path into the user's output folder on c:.
    const QByteArray copy = readFile(run.tex("shot.mi.0001.mi"));
    QVERIFY(copy.contains("x:\\anna\\tex\\metal.png") && copy.contains("x:\\anna\\tex\\shader.so"));
    QVERIFY(copy.contains("c:\\logs\\output\\anna\\out.exr"));
    QVERIFY(QFileInfo::exists(run.marker()));
    QVERIFY(!run.intake.pendingInstall());
}

void TestMentalRayImport::tenFilesOneFrameEach()
{
    ParserImport run;
    QStringList copies;
    for (int i = 1; i <= 10; ++i) {
        QVERIFY(!makeMiScene(run, QString("part_%1.mi").arg(i, 2, 10, QChar('0')), 1).isEmpty());
        // Every scene refers to the same four files, and the description lists them again for each
        // scene. That makes 40 entries before the first scene copy.
        copies << "wood.png" << "metal.png" << "inc.mi" << "shader.so";
    }
    // A second loop, because the scene copies follow after the references of all ten scenes and do
    // not stand between them.
    for (int i = 1; i <= 10; ++i)
        copies << ParserJobWriter::sceneCopyName("part_.mi", i, ".mi");
    // The expected names come from the writer's own function, so one of them is pinned as plain
    // text. The number has four digits and starts at 1, although the scene files count with two.
    QCOMPARE(copies.last(), QString("part_.mi.0010.mi"));
    const QStringList boxes = importMentalRay(run, run.folder.filePath("scenes/part_*.mi"));
    QCOMPARE(boxes, QStringList());
    // The job takes its name from the pattern part_*.mi without the star. Ten files with one
    // statement each give the frames 1 to 10, and the singleMiFile line is absent here.
    QCOMPARE(QString::fromUtf8(run.cfg("part_.mi")),
             region("3.13", "frames=1 10 1\n", "/renders/mi/out.exr") + run.expectedFiles("part_.mi", copies));
    QCOMPARE(run.tools.calls().size(), 20);
}

void TestMentalRayImport::renderStatements_data()
{
    QTest::addColumn<QList<int>>("renders"); // per scene file
    QTest::addColumn<QString>("refusal");    // empty: the page goes on; "%1" the first scene
    // Several statements are fine in a single file. The same would be refused as soon as a second
    // file is selected, as the next row shows with 1 and 2.
    QTest::newRow("one file, three statements") << QList<int>{3} << "";
    QTest::newRow("two files, 1 and 2") << QList<int>{1, 2}
                                        << "Error: Only one render statement per .mi file is allowed if you send multiple "
                                           "files at once!\nSend only this file alone";
    QTest::newRow("two files, 1 and 1") << QList<int>{1, 1} << "";
    QTest::newRow("no render statement") << QList<int>{0} << "Error: %1 has no render statement";
}

void TestMentalRayImport::renderStatements()
{
    QFETCH(QList<int>, renders);
    QFETCH(QString, refusal);
    ParserImport run;
    QString first;
    for (int i = 0; i < renders.size(); ++i) {
        const QString scene = makeMiScene(run, QString("r_%1.mi").arg(i), renders.at(i));
        QVERIFY(!scene.isEmpty());
        if (first.isEmpty())
            first = scene;
    }
    // A single scene is chosen by its own path and gives the job r_0.mi. Several are chosen by the
    // pattern r_*.mi and give r_.mi.
    const bool single = renders.size() == 1;
    const QStringList boxes = importMentalRay(run, single ? first : run.folder.filePath("scenes/r_*.mi"));
    if (refusal.isEmpty()) {
        QVERIFY(run.reachedSettings);
        QCOMPARE(boxes, QStringList());
        QVERIFY(run.cfg(single ? "r_0.mi" : "r_.mi").startsWith("[region]\n"));
    } else {
        QVERIFY(!run.reachedSettings);
        // QString::arg prints a warning when the text has no place marker, so it is called just
        // for the refusal that names a scene.
        QCOMPARE(boxes, QStringList{refusal.contains("%1") ? refusal.arg(first) : refusal});
        // The refusal has to come before anything is copied: not even the tex folder may exist.
        QVERIFY(!QFileInfo::exists(run.userFilePath("tex")));
    }
}

QTEST_MAIN(TestMentalRayImport)
#include "tst_mentalrayimport.moc"
