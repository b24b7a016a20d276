// The Arnold, RenderMan, Octane and KeyShot imports from their tray entry to the job on
// disk, through the real pages and the stand-in tools: the description, the copies and
// the rewritten scene copy in tex, the marker; the second import of a name; the
// failures that must leave no job; a re-import after the scene changed.
#include <QtTest>

#include "parserimporttestsupport.h"

#include <QLineEdit>

namespace {

using Family = SceneParserTool::Family;

// The scene shot<suffix> with a texture beside it (named bare) and one elsewhere (named
// by its path), and an output image.
struct Scene
{
    Scene(const ParserImport &run, Family family, const QString &output = QStringLiteral("/renders/shot/out.exr"))
        : path(run.folder.filePath(QStringLiteral("scenes/shot") + ParserJobWriter::literals(family).suffix))
        , wood(run.folder.filePath(QStringLiteral("scenes/wood.png")))
        , metal(run.folder.filePath(QStringLiteral("maps/metal.png")))
    {
        writeFile(wood, QByteArray(1234, 'w'));
        writeFile(metal, QByteArray(777, 'm'));
        made = makeSampleScene(family, path, {{QStringLiteral("wood.png"), metal}, {}, output, true});
    }
    QString path;
    QString wood;
    QString metal;
    bool made = false;
};

QStringList texListing(const ParserImport &run)
{
    return QDir(run.userFilePath("tex")).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

Q_DECLARE_METATYPE(SceneParserTool::Family)

class TestParserImport : public QObject
{
    Q_OBJECT
private slots:
    void importFromTheTray_data();
    void importFromTheTray();
    void failuresLeaveNoJob_data();
    void failuresLeaveNoJob();
    void reimportSendsTheChangedScene();
};

void TestParserImport::importFromTheTray_data()
{
    QTest::addColumn<Family>("family");
    QTest::addColumn<QString>("outputName"); // typed on the KeyShot page
    QTest::addColumn<QString>("region");
    const QString download = "/renders/shot/out.exr";
    QTest::newRow("Arnold") << SceneParserTool::Arnold << ""
                            << expectedRegion("program=ARNOLD\nversion=undef\nrenderer=ARNOLD\nframes=1 1 1\n", "", download);
    QTest::newRow("RenderMan") << SceneParserTool::RenderMan << ""
                               << expectedRegion("program=RENDERMAN\nversion=undef\nrenderer=RendermanStandalone\nframes=1 1 1\n",
                                                 "", download);
    QTest::newRow("Octane") << SceneParserTool::Octane << ""
                            << expectedRegion("program=OCTANE\nversion=undef\nrenderer=OCTANEGPU\nframes=1 1 1\n", "", download);
    QTest::newRow("KeyShot") << SceneParserTool::KeyShot << "beauty 2.png"
                             << expectedRegion("program=KEYSHOT\nversion=undef\nrenderer=Keyshot\nframes=1 1 1\n",
                                               "beauty 2.png", download);
}

void TestParserImport::importFromTheTray()
{
    QFETCH(Family, family);
    QFETCH(QString, outputName);
    QFETCH(QString, region);
    ParserImport run;
    const Scene scene(run, family);
    QVERIFY(scene.made);
    const QStringList boxes = run.import(family, scene.path, [&](QWizard *wizard) {
        if (!outputName.isEmpty())
            wizard->currentPage()->findChild<QLineEdit *>("txtOutputName")->setText(outputName);
    });
    QVERIFY(run.reachedSettings);
    QCOMPARE(boxes, QStringList());

    const QString suffix = ParserJobWriter::literals(family).suffix;
    const QString job = "shot" + suffix;
    const QString copy = job + ".0001" + suffix;
    QCOMPARE(QString::fromUtf8(run.cfg(job)), region + run.expectedFiles(job, {"wood.png", "metal.png", copy}));
    QCOMPARE(texListing(run), (QStringList{"metal.png", copy, "wood.png"}));
    QCOMPARE(readFile(run.tex("metal.png")), QByteArray(777, 'm'));
    const QByteArray rewritten = readFile(run.tex(copy));
    QVERIFY2(rewritten.contains("x:\\anna\\tex\\wood.png") && rewritten.contains("x:\\anna\\tex\\metal.png"),
             rewritten.constData());
    QCOMPARE(readFile(scene.path).contains(scene.metal.toUtf8()), true);
    QVERIFY(QFileInfo::exists(run.marker()));
    const QList<QStringList> calls = run.tools.calls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0), (QStringList{"<word>", "-i", scene.path, "-t", "check"}));
    QCOMPARE(calls.at(1).mid(0, 5), (QStringList{"<word>", "-i", run.tex(copy), "-t", "change"}));

    // The same scene again: its name is taken, and nothing is copied or run.
    QVERIFY(QFile::remove(run.marker()));
    QCOMPARE(run.import(family, scene.path), QStringList{"Error: Job with same filename already exists"});
    QCOMPARE(run.tools.calls().size(), 2);
    QCOMPARE(texListing(run), (QStringList{"metal.png", copy, "wood.png"}));
    QVERIFY(!QFileInfo::exists(run.marker()));
}

void TestParserImport::failuresLeaveNoJob_data()
{
    QTest::addColumn<Family>("family");
    QTest::addColumn<QString>("fault");
    QTest::newRow("Arnold: the scene copy cannot replace what is in tex") << SceneParserTool::Arnold << "copy blocked";
    QTest::newRow("RenderMan: the change run crashes") << SceneParserTool::RenderMan << "change:crash";
    QTest::newRow("KeyShot: the change run answers error") << SceneParserTool::KeyShot << "change:error";
    QTest::newRow("Octane: a found file is gone by Finish") << SceneParserTool::Octane << "texture gone";
}

void TestParserImport::failuresLeaveNoJob()
{
    QFETCH(Family, family);
    QFETCH(QString, fault);
    ParserImport run;
    const Scene scene(run, family);
    QVERIFY(scene.made);
    const QString suffix = ParserJobWriter::literals(family).suffix;
    const QString job = "shot" + suffix;
    if (fault == "copy blocked")
        QVERIFY(writeFile(run.tex(job + ".0001" + suffix + "/in-the-way"), "x"));
    else if (fault.startsWith("change:"))
        StandinParserTools::setFault(fault);
    const QStringList boxes = run.import(family, scene.path, [&](QWizard *) {
        if (fault == "texture gone")
            QFile::remove(scene.metal);
    });
    StandinParserTools::setFault(QString());
    QVERIFY(run.reachedSettings);
    QCOMPARE(boxes, QStringList{"Error: Could not create Project"});
    QVERIFY(!QFileInfo::exists(run.marker()));
    QVERIFY(!QFileInfo::exists(run.userFilePath(job)));
    QVERIFY(!QFileInfo::exists(run.userFilePath(job + ".cfg")));
}

void TestParserImport::reimportSendsTheChangedScene()
{
    // The job went (its files removed from the user folder), its copies in tex stayed;
    // the user fixed the scene and imports it under the same name: the farm must get the
    // fixed scene, while the textures already in tex are shared and stay.
    ParserImport run;
    const Scene scene(run, SceneParserTool::Arnold);
    QVERIFY(scene.made);
    QCOMPARE(run.import(SceneParserTool::Arnold, scene.path), QStringList());
    const QByteArray before = readFile(run.tex("shot.ass.0001.ass"));
    QVERIFY(QFile::remove(run.userFilePath("shot.ass")) && QFile::remove(run.userFilePath("shot.ass.cfg")));

    const QString stone = run.folder.filePath("scenes/stone.png");
    QVERIFY(writeFile(stone, QByteArray(55, 's')));
    QVERIFY(makeSampleScene(SceneParserTool::Arnold, scene.path, {{"stone.png", "wood.png"}, {}, "/renders/new.exr", true}));
    QCOMPARE(run.import(SceneParserTool::Arnold, scene.path), QStringList());
    const QByteArray after = readFile(run.tex("shot.ass.0001.ass"));
    QVERIFY(after != before);
    QVERIFY(after.contains("x:\\anna\\tex\\stone.png"));
    QVERIFY(run.cfg("shot.ass").endsWith(run.expectedFiles("shot.ass", {"stone.png", "wood.png", "shot.ass.0001.ass"}).toUtf8()));
    QVERIFY(run.cfg("shot.ass").contains("\ndownloadpath=/renders/new.exr\n"));
}

QTEST_MAIN(TestParserImport)
#include "tst_parserimport.moc"
