// What the rest of the client makes of a finished import: the server connection's
// .cfg reader finds every listed file with its size, and the folder watching, with
// the queue server as the farm, asks for the project folder listing of the new job.
// The wizard runs as the routing runs it (this test links the server connection's
// library, whose plug-in factory would clash with the import plug-in object's).
#include <QtTest>

#include "cfgreader.h"
#include "indigotestsupport.h"
#include "intaketestsupport.h"
#include "linktestsupport.h"

namespace {

// The Maxwell import of the sample scene from its first page to Finish, without a box.
bool runImport(PeskSettings &settings, const SampleScene &scene)
{
    ModalScript script;
    bool reached = false;
    importSampleScene(script, scene, &reached);
    const int result = ImporterDialog(&settings, 1).exec();
    return reached && result == QDialog::Accepted && script.boxes.isEmpty();
}

} // namespace

class TestImportPickup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cfgReaderFindsEveryFile();
    void cfgReaderFindsSequenceFrames();
    void cfgReaderReadsIndigoJobs();
    void finishedImportIsSeenAsNewJob();

private:
    TestCertificates certificates;
};

void TestImportPickup::initTestCase()
{
    QVERIFY2(certificates.make(), qPrintable(certificates.errorString()));
}

void TestImportPickup::cfgReaderFindsEveryFile()
{
    LinkSettings f;
    f.settings.maxwellPath = "installed";
    QVERIFY(StandinProbe(f.settings, f.folder).install());
    const SampleScene scene(f.folder);
    QVERIFY(runImport(f.settings, scene));

    PeskProject *job = f.addJob("my_scene__2_.mxp");
    QList<UploadFile> files = CfgReader(&f.settings).readPathsFromCfg(job, true, false);
    QStringList found;
    for (const UploadFile &file : files) {
        const QFileInfo local(f.userFilePath(file.fileName));
        QVERIFY2(local.isFile(), qPrintable(file.fileName));
        QCOMPARE(file.fileSize, local.size());
        found << file.fileName;
    }
    QCOMPARE(found, (QStringList{"tex/my_scene__2_.mxs", "tex/wood.png", "tex/metal.jpg"}));
    QCOMPARE(job->localDownloadDir, scene.outputFolder);
}

void TestImportPickup::cfgReaderFindsSequenceFrames()
{
    LinkSettings f;
    LowerCaseFolder root;
    StandinProbe probe(f.settings, f.folder);
    QVERIFY(probe.install());
    const ProbeScene scene(root, "scene", "shot_0010.mxs");
    QVERIFY(scene.copyAs("shot_0011.mxs") && scene.copyAs("shot_0012.mxs"));
    ModalScript script;
    script.then([&](QWidget *modal) {
        auto *wizard = qobject_cast<QWizard *>(modal);
        QVERIFY(wizard);
        wizard->setField("mxwPath", scene.scenePath);
        wizard->next();
        QCOMPARE(wizard->currentId(), 3);
        wizard->setField("seq_sampling", "20");
        wizard->setField("seq_maxRenderPoints", "150");
        QMetaObject::invokeMethod(wizard->button(QWizard::FinishButton), "click", Qt::QueuedConnection);
    });
    QCOMPARE(ImporterDialog(&f.settings, 2).exec(), int(QDialog::Accepted));
    QCOMPARE(script.boxes, QStringList());

    PeskProject *job = f.addJob("shot_.mxp");
    QStringList found;
    for (const UploadFile &file : CfgReader(&f.settings).readPathsFromCfg(job, true, false)) {
        const QFileInfo local(f.userFilePath(file.fileName));
        QVERIFY2(local.isFile(), qPrintable(file.fileName));
        QCOMPARE(file.fileSize, local.size());
        found << file.fileName;
    }
    QCOMPARE(found, (QStringList{"tex/wood.png", "tex/metal.jpg", "tex/shot_0010.mxs", "tex/shot_0011.mxs",
                                 "tex/shot_0012.mxs"}));
    QCOMPARE(job->localDownloadDir, scene.expectedDownloadFolder());
}

void TestImportPickup::cfgReaderReadsIndigoJobs()
{
    LinkSettings f;
    setUpIndigo(f);
    // The single scene: the packed scene is the job file, no file is listed.
    {
        ModalScript script;
        script.then([&](QWidget *modal) {
            auto *wizard = qobject_cast<QWizard *>(modal);
            QVERIFY(wizard);
            wizard->setField("indigoPath", f.folder.filePath("indigo/forest.igs"));
            wizard->next();
            wizard->setField("indigoSpp", "20");
            wizard->setField("indigoMaxRP", "150");
            QMetaObject::invokeMethod(wizard->button(QWizard::FinishButton), "click", Qt::QueuedConnection);
        });
        QCOMPARE(ImporterDialog(&f.settings, 5).exec(), int(QDialog::Accepted));
        QCOMPARE(script.boxes, QStringList());
    }
    PeskProject *single = f.addJob("forest.pigs");
    QCOMPARE(CfgReader(&f.settings).readPathsFromCfg(single, true, false).size(), 0);

    // The sequence: its three packed scenes with their sizes.
    {
        ModalScript script;
        script.then([&](QWidget *modal) {
            auto *wizard = qobject_cast<QWizard *>(modal);
            QVERIFY(wizard);
            wizard->setField("indigoPath", f.folder.filePath("indigo/anim.igq"));
            wizard->next();
            wizard->setField("seq_indigo_sampling", "20");
            wizard->setField("seq_indigo_maxRenderPoints", "150");
            QMetaObject::invokeMethod(wizard->button(QWizard::FinishButton), "click", Qt::QueuedConnection);
        });
        QCOMPARE(ImporterDialog(&f.settings, 6).exec(), int(QDialog::Accepted));
        QCOMPARE(script.boxes, QStringList());
    }
    PeskProject *sequence = f.addJob("anim.igq");
    QStringList found;
    for (const UploadFile &file : CfgReader(&f.settings).readPathsFromCfg(sequence, true, false)) {
        const QFileInfo local(f.userFilePath(file.fileName));
        QVERIFY2(local.isFile() && local.size() > 0, qPrintable(file.fileName));
        QCOMPARE(file.fileSize, local.size());
        found << file.fileName;
    }
    QCOMPARE(found, (QStringList{"tex/anim0000.pigs", "tex/anim0001.pigs", "tex/anim0002.pigs"}));
}

void TestImportPickup::finishedImportIsSeenAsNewJob()
{
    LinkSettings f;
    f.settings.maxwellPath = "installed";
    TestQueueServer server;
    QVERIFY2(server.listen(certificates), qPrintable(server.errorString()));
    useQueueServer(f.settings, server, certificates);
    server.reply("login", TestQueueServer::loginReply());
    f.settings.loggedIn = true;

    VaneLink link(serverTimings());
    link.setPeskSettings(&f.settings);
    link.settingsSavedSlot(); // watches the projects folder, as after the start
    QTest::qWait(100);
    QVERIFY(server.frames("getProjectFolderContents").isEmpty());

    QVERIFY(StandinProbe(f.settings, f.folder).install());
    const SampleScene scene(f.folder);
    QVERIFY(runImport(f.settings, scene));

    // A TLS handshake takes its time on a loaded machine or a sanitizer build.
    QVERIFY(server.waitForFrame("getProjectFolderContents", 1, 60000));
    const TestQueueServer::Frame request = server.lastFrame("getProjectFolderContents");
    QCOMPARE(request.data().value("serverNumberUpload").toInt(), 1);
    // The marker did its work.
    QVERIFY(!QFile::exists(f.settings.localProjectsFolder + "/orvex_qzlm_refresh.txt"));
}

QTEST_MAIN(TestImportPickup)
#include "tst_importpickup.moc"
