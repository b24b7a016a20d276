// The wizard dialog: where each start request begins, the page chain of every flow,
// the records each dialog starts with, and the fields of all 23 pages side by side.
#include <QtTest>

#include "assselectfile.h"
#include "debugcapture.h"
#include "indigoselectfile.h"
#include "indigosequencesettings.h"
#include "intaketestsupport.h"
#include "kspselectsettings.h"
#include "miselectfile.h"
#include "mxwsequencesettings.h"
#include "ocsselectsubfiles.h"
#include "ribselectsettings.h"
#include "vrselectfile.h"
#include "vrselectsettings.h"

namespace {

// "<id> <class>" for each page from the start page along the next-page rules.
QStringList chain(QWizard &wizard)
{
    // Follows nextId() from page to page without showing the wizard, so the chain reflects the
    // rules as they stand on a fresh dialog with nothing filled in. An id of -1 ends it. The limit
    // of 30 is above the 23 pages of the dialog, so it cuts no valid flow short but stops a rule
    // that loops back, which then fails the comparison instead of hanging the test.
    QStringList pages;
    for (int id = wizard.startId(); id != -1 && pages.size() < 30; id = wizard.page(id)->nextId())
        pages << QString::number(id) + QLatin1Char(' ') + QString::fromLatin1(wizard.page(id)->metaObject()->className());
    return pages;
}

// Asks the start page for its mode, since a request number is not kept anywhere this test can
// read. Start pages other than the Maxwell and Indigo scene pages have no such mode and count as
// false, which is also what the row for page 4 relies on.
bool sequenceFlag(QWizard &wizard)
{
    if (auto *maxwell = qobject_cast<MxwSelectFile *>(wizard.page(wizard.startId())))
        return maxwell->isSequenceMode();
    if (auto *indigo = qobject_cast<IndigoSelectFile *>(wizard.page(wizard.startId())))
        return indigo->isSequenceMode();
    return false;
}

} // namespace

// Each test builds its own settings before any dialog that takes a pointer to them, so the dialogs
// are destroyed first. Keep that order of declaration in new tests.
class TestImporterDialog : public QObject
{
    Q_OBJECT
private slots:
    void startRequests_data();
    void startRequests();
    void form();
    void pageTable();
    void recordsStartEmptyEachTime();
    void fieldsAreUniqueAcrossAllPages();
};

// A request is mostly the id of the page to start on. The exceptions are 2 and 6, which are not
// pages: they start on page 1 or 5 in sequence mode. Request 2 therefore expects 1 then 3, where
// request 1 expects 1 then 4.
void TestImporterDialog::startRequests_data()
{
    // The column names and types must match the QFETCH lines in startRequests(), and each row
    // streams its values in this order.
    QTest::addColumn<int>("request");
    QTest::addColumn<bool>("sequence");
    QTest::addColumn<QStringList>("flow");
    QTest::newRow("1 Maxwell") << 1 << false << QStringList{"1 MxwSelectFile", "4 MxwSelectCamera"};
    QTest::newRow("2 Maxwell sequence") << 2 << true << QStringList{"1 MxwSelectFile", "3 MxwSequenceSettings"};
    QTest::newRow("5 Indigo") << 5 << false << QStringList{"5 IndigoSelectFile", "8 IndigoSelectSettings"};
    QTest::newRow("6 Indigo sequence") << 6 << true << QStringList{"5 IndigoSelectFile", "7 IndigoSequenceSettings"};
    QTest::newRow("9 mental ray") << 9 << false
                                  << QStringList{"9 MiSelectFile", "10 MiSelectSubfiles", "11 MiSelectSettings"};
    // V-Ray goes straight from the scene page to the settings; the other scene-parser flows have a
    // subfiles page between them.
    QTest::newRow("12 V-Ray") << 12 << false << QStringList{"12 VrSelectFile", "13 VrSelectSettings"};
    QTest::newRow("14 Arnold") << 14 << false
                               << QStringList{"14 AssSelectFile", "15 AssSelectSubfiles", "16 AssSelectSettings"};
    QTest::newRow("17 RenderMan") << 17 << false
                                  << QStringList{"17 RibSelectFile", "18 RibSelectSubfiles", "19 RibSelectSettings"};
    QTest::newRow("20 Octane") << 20 << false
                               << QStringList{"20 OcsSelectFile", "21 OcsSelectSubfiles", "22 OcsSelectSettings"};
    QTest::newRow("23 KeyShot") << 23 << false
                                << QStringList{"23 KspSelectFile", "24 KspSelectSubfiles", "25 KspSelectSettings"};
    // Any other page id is a start page of its own.
    QTest::newRow("4 the camera page") << 4 << false << QStringList{"4 MxwSelectCamera"};
}

void TestImporterDialog::startRequests()
{
    QFETCH(int, request);
    QFETCH(bool, sequence);
    QFETCH(QStringList, flow);
    IntakeSettings f;
    ImporterDialog dialog(&f.settings, request);
    QCOMPARE(chain(dialog), flow);
    QCOMPARE(sequenceFlag(dialog), sequence);
    // The scene page of the other family stays in single-scene mode.
    auto *maxwell = qobject_cast<MxwSelectFile *>(dialog.page(1));
    auto *indigo = qobject_cast<IndigoSelectFile *>(dialog.page(5));
    QVERIFY(maxwell && indigo);
    // Checked for both pages on every row: request 2 switches on Maxwell alone, request 6 Indigo
    // alone, and any other request neither.
    QCOMPARE(maxwell->isSequenceMode(), request == 2);
    QCOMPARE(indigo->isSequenceMode(), request == 6);
}

void TestImporterDialog::form()
{
    IntakeSettings f;
    ImporterDialog dialog(&f.settings, 1);
    QCOMPARE(dialog.objectName(), QStringLiteral("ImporterDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Import Standalone Project"));
    QCOMPARE(dialog.size(), QSize(662, 426));
    // The ids 2 and 6 are absent because those numbers serve as sequence requests. A page added
    // under either would clash with them. QWizard returns the ids in ascending order, so the list
    // must stay sorted.
    QCOMPARE(dialog.pageIds(), (QList<int>{1, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                           23, 24, 25}));
    // Being inside the dialog's widget tree means a page is deleted together with the dialog.
    for (int id : dialog.pageIds())
        QVERIFY(dialog.isAncestorOf(dialog.page(id)));
}

void TestImporterDialog::pageTable()
{
    IntakeSettings f;
    ImporterDialog dialog(&f.settings, 1);
    // The pages of one import share one record; every record is set.
    auto *scene = qobject_cast<MxwSelectFile *>(dialog.page(1));
    auto *camera = qobject_cast<MxwSelectCamera *>(dialog.page(4));
    auto *sequence = qobject_cast<MxwSequenceSettings *>(dialog.page(3));
    QVERIFY(scene && camera && sequence);
    // Needed before the comparisons below, which compare addresses: two unset pointers would be
    // equal and pass.
    QVERIFY(scene->projectInfo);
    QCOMPARE(camera->projectInfo, scene->projectInfo);
    QCOMPARE(sequence->projectInfo, scene->projectInfo);
    auto *indigoScene = qobject_cast<IndigoSelectFile *>(dialog.page(5));
    auto *indigoSequence = qobject_cast<IndigoSequenceSettings *>(dialog.page(7));
    QVERIFY(indigoScene && indigoSequence && indigoScene->indigoSceneFiles);
    // The same list object, not just equal contents, so what one page puts in is seen by the
    // other.
    QCOMPARE(indigoSequence->indigoSceneFiles, indigoScene->indigoSceneFiles);
    auto *vrFile = qobject_cast<VrSelectFile *>(dialog.page(12));
    auto *vrSettings = qobject_cast<VrSelectSettings *>(dialog.page(13));
    QVERIFY(vrFile && vrSettings && vrFile->projectInfo);
    QCOMPARE(vrSettings->projectInfo, vrFile->projectInfo);
    auto *ocsFiles = qobject_cast<OcsSelectSubfiles *>(dialog.page(21));
    QVERIFY(ocsFiles && ocsFiles->projectInfo);
    // Families do not share.
    QVERIFY(static_cast<void *>(qobject_cast<AssSelectFile *>(dialog.page(14))->projectInfo)
            != static_cast<void *>(qobject_cast<RibSelectSettings *>(dialog.page(19))->projectInfo));
    QVERIFY(qobject_cast<MiSelectFile *>(dialog.page(9))->projectInfo);
    QVERIFY(qobject_cast<KspSelectSettings *>(dialog.page(25))->projectInfo);
}

// Fills records of several families in one dialog, destroys it, and looks for leftovers in the
// next. Values surviving in storage that outlives a dialog would show up in the second one.
void TestImporterDialog::recordsStartEmptyEachTime()
{
    IntakeSettings f;
    {
        // The inner scope ends this dialog before the second is built; only the settings and the
        // sample folder carry over.
        ImporterDialog first(&f.settings, 1);
        SampleScene(f.folder).fill(qobject_cast<MxwSelectFile *>(first.page(1))->projectInfo);
        *qobject_cast<IndigoSelectFile *>(first.page(5))->indigoSceneFiles << "a.igs";
        auto *mi = qobject_cast<MiSelectFile *>(first.page(9))->projectInfo;
        mi->projectName = "scene.mi";
        mi->frameCounts << 3;
        mi->isBinary = true;
        qobject_cast<KspSelectSettings *>(first.page(25))->projectInfo->outputName = "out.png";
    }
    ImporterDialog second(&f.settings, 1);
    const MaxwellProjectInfo *maxwell = qobject_cast<MxwSelectFile *>(second.page(1))->projectInfo;
    QVERIFY(maxwell->textures.isEmpty() && maxwell->cameras.isEmpty() && maxwell->errors.isEmpty()
            && maxwell->cameraResolutions.isEmpty());
    QVERIFY(maxwell->activeCamera.isEmpty() && maxwell->rgbFile.isEmpty() && maxwell->version.isEmpty());
    QCOMPARE(maxwell->samplingLevel, 0.0f);
    QCOMPARE(maxwell->xRes, 0);
    QCOMPARE(maxwell->yRes, 0);
    QVERIFY(!maxwell->gpu && !maxwell->success);
    // A new record holds 0 here, while clear() sets 4, as checked at the end of this test. The two
    // states are not interchangeable.
    QCOMPARE(maxwell->sequenceDigits, 0);
    QVERIFY(qobject_cast<IndigoSelectFile *>(second.page(5))->indigoSceneFiles->isEmpty());
    const MiProjectInfo *mi = qobject_cast<MiSelectFile *>(second.page(9))->projectInfo;
    QVERIFY(mi->projectName.isEmpty() && mi->frameCounts.isEmpty() && !mi->isBinary);
    QVERIFY(qobject_cast<KspSelectSettings *>(second.page(25))->projectInfo->outputName.isEmpty());

    // A cleared record is ready for a probe run: four sequence digits.
    MaxwellProjectInfo info;
    // Starts from a filled record, with an error and the GPU flag added, so that the checks after
    // clear() do not pass merely because the fields were empty already.
    SampleScene(f.folder).fill(&info);
    info.errors << "err";
    info.gpu = true;
    info.clear();
    QVERIFY(info.textures.isEmpty() && info.cameras.isEmpty() && info.errors.isEmpty()
            && info.cameraResolutions.isEmpty() && info.rgbFile.isEmpty() && info.version.isEmpty()
            && info.activeCamera.isEmpty());
    QCOMPARE(info.samplingLevel, 0.0f);
    QVERIFY(!info.gpu && !info.success);
    QCOMPARE(info.sequenceDigits, 4);
}

void TestImporterDialog::fieldsAreUniqueAcrossAllPages()
{
    IntakeSettings f;
    // Must exist before the dialog, because pages register their fields while it is being built
    // and a duplicate name is warned of at that moment.
    DebugCapture capture;
    ImporterDialog dialog(&f.settings, 1);
    const QStringList fields{"mxwPath", "gpu", "chkCpuId", "cpuId", "indigoPath",
                             "miPath", "miProjectName", "miDownloadPath", "miVersion",
                             "vrPath", "vrProjectName", "vrOutputFile",
                             "assPath", "assProjectName", "assDownloadPath",
                             "ribPath", "ribProjectName", "ribDownloadPath",
                             "ocsPath", "ocsProjectName", "ocsDownloadPath",
                             "kspPath", "kspProjectName", "kspDownloadPath", "kspOutputName"};
    // An unknown name yields an invalid value, so this catches a missing field; the warning check
    // after the loop catches a name registered twice.
    for (const QString &name : fields)
        QVERIFY2(dialog.field(name).isValid(), qPrintable(name));
    // Qt warns of a second registration of a name and of a name it does not know.
    QVERIFY2(capture.texts(QtWarningMsg).isEmpty(), qPrintable(capture.all()));
    QCOMPARE(dialog.field("miVersion").toInt(), 3); // "3.13"

    // The scene pages' mandatory fields keep Next off until they hold a path.
    dialog.show();
    // Showing the wizard makes page 1 current, so the button now follows that page's mandatory
    // field. QWizard treats such a field as unfilled while it still has its initial value.
    QVERIFY(!dialog.button(QWizard::NextButton)->isEnabled());
    // Setting the field from code must update the button just as typing would, with no further
    // call.
    dialog.setField("mxwPath", "/scenes/a.mxs");
    QVERIFY(dialog.button(QWizard::NextButton)->isEnabled());
}

// Supplies a main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TestImporterDialog)
#include "tst_importerdialog.moc"
