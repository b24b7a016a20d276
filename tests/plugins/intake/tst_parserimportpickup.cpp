// What the server connection makes of a finished parser-tool import: the real .cfg
// reader finds every listed file of the job in the user folder with its size on disk,
// and only the Octane job has a GPU renderer. The wizard runs from its first page (this
// test links the server connection's library, whose plug-in factory would clash with
// the import plug-in object's).
#include <QtTest>

#include "cfgreader.h"
#include "linktestsupport.h"
#include "parserimporttestsupport.h"

#include <QSpinBox>

Q_DECLARE_METATYPE(SceneParserTool::Family)

class TestParserImportPickup : public QObject
{
    Q_OBJECT
private slots:
    void cfgReaderReadsTheJob_data();
    void cfgReaderReadsTheJob();
};

void TestParserImportPickup::cfgReaderReadsTheJob_data()
{
    QTest::addColumn<SceneParserTool::Family>("family");
    QTest::addColumn<bool>("gpu");
    QTest::newRow("mental ray") << SceneParserTool::MentalRay << false;
    QTest::newRow("V-Ray") << SceneParserTool::Vray << false;
    QTest::newRow("Arnold") << SceneParserTool::Arnold << false;
    QTest::newRow("RenderMan") << SceneParserTool::RenderMan << false;
    QTest::newRow("Octane") << SceneParserTool::Octane << true;
    QTest::newRow("KeyShot") << SceneParserTool::KeyShot << false;
}

void TestParserImportPickup::cfgReaderReadsTheJob()
{
    QFETCH(SceneParserTool::Family, family);
    QFETCH(bool, gpu);
    ParserImportPages run;
    const QString suffix = ParserJobWriter::literals(family).suffix;
    const QString scene = run.folder.filePath("scenes/shot" + suffix);
    QVERIFY(writeFile(run.folder.filePath("scenes/wood.png"), QByteArray(1234, 'w')));
    QVERIFY(writeFile(run.folder.filePath("maps/metal.png"), QByteArray(777, 'm')));
    QVERIFY(writeFile(run.folder.filePath("scenes/inc" + suffix), "# included\n"));
    QVERIFY(makeSampleScene(family, scene,
                            {{"wood.png", run.folder.filePath("maps/metal.png")}, {"inc" + suffix}, "/renders/out.exr", true}));
    run.expectImport(family, scene);
    ImporterDialog(&run.settings, importRoute(family).filePage).exec();
    QVERIFY(run.reachedSettings);
    QCOMPARE(run.script.boxes, QStringList());

    const QString job = "shot" + suffix;
    PeskProject *project = run.addJob(job);
    const QList<UploadFile> files = CfgReader(&run.settings).readPathsFromCfg(project, true, false);
    QStringList names;
    for (const UploadFile &file : files) {
        const QFileInfo local(run.userFilePath(file.fileName));
        QVERIFY2(local.isFile(), qPrintable(file.fileName));
        QCOMPARE(file.fileSize, local.size());
        names << file.fileName;
    }
    const int first = ParserJobWriter::literals(family).firstCopyNumber;
    QCOMPARE(names, (QStringList{"tex/wood.png", "tex/metal.png", "tex/inc" + suffix,
                                 "tex/" + ParserJobWriter::sceneCopyName(job, first, suffix)}));

    // The GPU renderers are the ones whose name holds "gpu": with those sent to the
    // second data centre, whatever the program, only a GPU job goes there.
    run.settings.setUploadToDc2Renderers("gpu");
    run.settings.setUploadToDc2Programs("");
    QCOMPARE(CfgReader(&run.settings).getServerNumberUpload(job), gpu ? 2 : 1);
}

QTEST_MAIN(TestParserImportPickup)
#include "tst_parserimportpickup.moc"
