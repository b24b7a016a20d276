// The Maxwell camera page and its single-scene job: the camera table and its number
// format, the row checks on Finish, the GPU rule, the custom CPU id, a whole import
// through the routing, the job names, and the failures that leave no job behind.
#include <QtTest>

#include "bootfixtures.h"
#include "debugcapture.h"
#include "intaketestsupport.h"
#include "vaneintake.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>

#include <functional>

namespace {

using Adjust = std::function<void(MaxwellProjectInfo *)>;

// The Maxwell import of the sample scene, shown without blocking, on its camera page.
struct CameraRun : IntakeSettings
{
    // Builds the settings, the dialog and the project record, and leaves the wizard on the camera
    // page. The user name has to be set before the dialog exists, because the page takes its user
    // folder when it is built.
    explicit CameraRun(const Adjust &adjust = Adjust(), const QString &sceneName = QStringLiteral("my scene (2).mxs"),
                       const QString &user = QStringLiteral("anna"))
        : scene(folder, sceneName)
    {
        settings.username = user;
        // The marker starts with the content "x". A failed import must leave that content alone,
        // while a finished one leaves an empty file, so the two can be told apart.
        QVERIFY(writeFile(marker(), "x"));
        dialog.reset(new ImporterDialog(&settings, 1));
        dialog->show();
        // The record is filled from the sample scene first and adjusted afterwards. A test
        // therefore names just the fields that it wants to differ, and its values win.
        page = enterCameraPage(dialog.get(), scene.scenePath, [&](MaxwellProjectInfo *info) {
            scene.fill(info);
            if (adjust)
                adjust(info);
        });
        QVERIFY(page);
        table = page->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        QVERIFY(table);
    }

    QTableWidgetItem *cell(int row, int column) const { return table->item(row, column); }
    void setChecked(int row, bool checked) { cell(row, 0)->setCheckState(checked ? Qt::Checked : Qt::Unchecked); }
    template<class T>
    T *widget(const char *name) const { return page->findChild<T *>(QLatin1String(name)); }

    // Presses Finish; the boxes that the page showed.
    QStringList finish()
    {
        // The closer has to exist before the click. A message box blocks inside click() until it
        // is closed, so nothing after that line could close it.
        ModalBoxCloser closer;
        dialog->button(QWizard::FinishButton)->click();
        QStringList boxes;
        // Titles, texts and icons are parallel lists. Each box becomes one string such as "Error:
        // No Camera is activated (critical)", which the helpers below build in the same form.
        for (int i = 0; i < closer.texts.size(); ++i)
            boxes << closer.titles.at(i) + QStringLiteral(": ") + closer.texts.at(i) + QStringLiteral(" (")
                    + closer.icons.at(i) + QLatin1Char(')');
        return boxes;
    }
    // Both conditions are needed: a refused Finish leaves the dialog visible, and a hidden dialog
    // may also have been cancelled.
    bool finished() const { return !dialog->isVisible() && dialog->result() == QDialog::Accepted; }

    // The order of these members matters. The dialog points to the settings of the base class and
    // works on the scene's files; as it is declared after the scene, it is destroyed before both.
    SampleScene scene;
    std::unique_ptr<ImporterDialog> dialog;
    // The page and its table belong to the dialog and are valid just as long as it is. They are
    // not deleted here.
    MxwSelectCamera *page = nullptr;
    QTableWidget *table = nullptr;
};

QString refused(const QString &text)
{
    return QStringLiteral("Error: ") + text + QStringLiteral(" (critical)");
}

QString slRefused(const QString &cell)
{
    // The text of the cell appears in the message exactly as typed, blanks included, so an empty
    // cell gives a pair of empty quotes.
    return refused(QStringLiteral("SL must at least be \"3\" (\"") + cell + QStringLiteral("\" not allowed)"));
}

QString resolutionRefused(const QString &cell)
{
    return refused(QStringLiteral("Wrong Resolution \"") + cell + QStringLiteral("\" (Use 1000x1000 f.e.)"));
}

QString slLabel(const QString &sl)
{
    return QStringLiteral("Quilm will stop rendering your job if:\nSL ") + sl + QStringLiteral(" is completed\n\n");
}

QStringList cfgLines(const CameraRun &run, const QString &prefix)
{
    // Reads the description of the default scene's job, so it does not fit runs with another scene
    // name. The lines keep their order in the file, and a prefix such as "pathsize" collects the
    // numbered lines of that kind.
    QStringList lines;
    for (const QString &line : QString::fromUtf8(run.cfg("my_scene__2_.mxp")).split('\n'))
        if (line.startsWith(prefix))
            lines << line;
    return lines;
}

} // namespace

class TestMxwSelectCamera : public QObject
{
    Q_OBJECT
private slots:
    void form();
    void tableFromTheRecord();
    void slFormat_data();
    void slFormat();
    void cellsFollowTheCheckBox();
    void highestSlLabel();
    void slCheck_data();
    void slCheck();
    void resolutionCheck_data();
    void resolutionCheck();
    void noCameraActivated_data();
    void noCameraActivated();
    void gpuBox_data();
    void gpuBox();
    void customCpuId_data();
    void customCpuId();
    void backAndForthRebuildsTheTable();
    void wholeImport();
    void jobNames_data();
    void jobNames();
    void failuresLeaveNoJob_data();
    void failuresLeaveNoJob();
    void staleSceneCopyAndKeptTexture();
    void copyAnotherJobStillLists_data();
    void copyAnotherJobStillLists();
    void markerThatCannotComeBack();
    void screenshot();
};

void TestMxwSelectCamera::form()
{
    CameraRun run;
    QCOMPARE(run.page->title(),
             QStringLiteral("Please select the camera(s) to be rendered and the settings. Each camera will create a "
                            "separate Renderjob."));
    QCOMPARE(run.page->windowTitle(), QStringLiteral("WizardPage"));
    // An id of -1 tells QWizard that this is the last page, which is why the Finish button shows
    // here.
    QCOMPARE(run.page->nextId(), -1);
    QVERIFY(run.dialog->button(QWizard::FinishButton)->isVisible());
    QVERIFY(run.table->verticalHeader()->isHidden());
    QCOMPARE(run.widget<QSpinBox>("cpuId")->maximum(), 999999999);
    QVERIFY(!run.widget<QFrame>("frmCpuId")->isEnabled());
    QCOMPARE(run.widget<QCheckBox>("chkGPU")->text(), QStringLiteral("Render on GPU"));
    QCOMPARE(run.widget<QCheckBox>("chkCustomCpuId")->text(), QStringLiteral("Custom CPU Id"));
    QCOMPARE(PROJFOLDER, run.userFolder());
}

void TestMxwSelectCamera::tableFromTheRecord()
{
    CameraRun run;
    QCOMPARE(run.table->rowCount(), 3);
    QCOMPARE(run.table->columnCount(), 4);
    QStringList headers;
    for (int c = 0; c < 4; ++c)
        headers << run.table->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, (QStringList{"", "Camera", "SL", "Resolution"}));
    QStringList rows;
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(run.cell(r, 0)->checkState(), Qt::Checked);
        QVERIFY(run.cell(r, 0)->text().isEmpty());
        // The camera name identifies the row and cannot be edited. The sampling level and the
        // resolution can, which is why Finish has to check them.
        QVERIFY(!(run.cell(r, 1)->flags() & Qt::ItemIsEditable));
        QVERIFY(run.cell(r, 2)->flags() & Qt::ItemIsEditable);
        QVERIFY(run.cell(r, 3)->flags() & Qt::ItemIsEditable);
        // Joins the three text cells, so that one comparison covers the whole table and a failure
        // prints the differing row.
        rows << run.cell(r, 1)->text() + "|" + run.cell(r, 2)->text() + "|" + run.cell(r, 3)->text();
    }
    // The scene has one sampling level, and every row starts with it. The resolution comes from
    // each camera.
    QCOMPARE(rows, (QStringList{"Front|15|1920x1080", "Side Cam|15|800x600", "Top|15|640x480"}));
    QCOMPARE(run.table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    QCOMPARE(run.widget<QLabel>("label")->text(), slLabel("15"));
}

void TestMxwSelectCamera::slFormat_data()
{
    QTest::addColumn<float>("sl");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 15.0f << "15";
    QTest::newRow("half") << 12.5f << "12.5";
    // The number is written with six significant digits, as %g does, so 1234567 becomes
    // 1.23457e+06.
    QTest::newRow("large") << 1234567.0f << "1.23457e+06";
    // As a double, 0.1f is about 0.10000000149. Six significant digits round the tail away and
    // leave 0.1.
    QTest::newRow("a float tenth") << 0.1f << "0.1";
    QTest::newRow("zero") << 0.0f << "0";
}

void TestMxwSelectCamera::slFormat()
{
    QFETCH(float, sl);
    QFETCH(QString, text);
    CameraRun run([sl](MaxwellProjectInfo *info) { info->samplingLevel = sl; });
    for (int r = 0; r < 3; ++r)
        QCOMPARE(run.cell(r, 2)->text(), text);
    QCOMPARE(run.widget<QLabel>("label")->text(), slLabel(text));
}

void TestMxwSelectCamera::cellsFollowTheCheckBox()
{
    CameraRun run;
    run.setChecked(1, false);
    // The loop starts at column 1 because the check box in column 0 must stay enabled. Otherwise a
    // row once unchecked could not be checked again. Row 0 is looked at as well, to see that the
    // change stays in its own row.
    for (int c = 1; c < 4; ++c) {
        QVERIFY(!(run.cell(1, c)->flags() & Qt::ItemIsEnabled));
        QVERIFY(run.cell(0, c)->flags() & Qt::ItemIsEnabled);
    }
    QVERIFY(run.cell(1, 0)->flags() & Qt::ItemIsEnabled);
    run.setChecked(1, true);
    for (int c = 1; c < 4; ++c)
        QVERIFY(run.cell(1, c)->flags() & Qt::ItemIsEnabled);
}

void TestMxwSelectCamera::highestSlLabel()
{
    CameraRun run;
    QLabel *label = run.widget<QLabel>("label");
    run.cell(0, 2)->setText("10");
    run.cell(1, 2)->setText("25.5");
    // The label shows the highest level of the checked rows, here 40 out of 10, 25.5 and 40. The
    // steps below take away the current highest each time: unchecking row 2 leaves 25.5, and "abc"
    // in row 1 is no number and leaves 10.
    run.cell(2, 2)->setText("40");
    QCOMPARE(label->text(), slLabel("40"));
    run.setChecked(2, false);
    QCOMPARE(label->text(), slLabel("25.5"));
    run.cell(1, 2)->setText("abc");
    QCOMPARE(label->text(), slLabel("10"));
    // With no row checked there is nothing to take a maximum of, and the label falls back to 0.
    run.setChecked(0, false);
    run.setChecked(1, false);
    QCOMPARE(label->text(), slLabel("0"));
}

void TestMxwSelectCamera::slCheck_data()
{
    QTest::addColumn<QStringList>("sl");      // per row
    QTest::addColumn<QList<bool>>("checked"); // per row
    QTest::addColumn<QString>("box");         // empty: the job is written
    const QList<bool> all{true, true, true};
    // Just below the lower limit. The row with three times 3 shows that the limit itself is
    // allowed.
    QTest::newRow("2.99") << QStringList{"2.99", "15", "15"} << all << slRefused("2.99");
    QTest::newRow("not a number") << QStringList{"15", "abc", "15"} << all << slRefused("abc");
    QTest::newRow("empty") << QStringList{"15", "15", ""} << all << slRefused("");
    QTest::newRow("3") << QStringList{"3", "3", "3"} << all << QString();
    QTest::newRow("decimal") << QStringList{"3.5", "15", "25.25"} << all << QString();
    QTest::newRow("nan") << QStringList{"15", "nan", "15"} << all << slRefused("nan");
    QTest::newRow("inf") << QStringList{"inf", "15", "15"} << all << slRefused("inf");
    QTest::newRow("blank before") << QStringList{"15", " 10", "15"} << all << slRefused(" 10");
    QTest::newRow("sign") << QStringList{"15", "15", "+12"} << all << slRefused("+12");
    QTest::newRow("exponent") << QStringList{"1e3", "15", "15"} << all << slRefused("1e3");
    QTest::newRow("unchecked rows are not looked at") << QStringList{"15", "1", "x"} << QList<bool>{true, false, false}
                                                      << QString();
    // Rows 1 and 2 are both too low, but a single box appears, and it names the "2" of the upper
    // one.
    QTest::newRow("the first failing row decides") << QStringList{"15", "2", "1"} << all << slRefused("2");
}

void TestMxwSelectCamera::slCheck()
{
    QFETCH(QStringList, sl);
    QFETCH(QList<bool>, checked);
    QFETCH(QString, box);
    CameraRun run;
    for (int r = 0; r < 3; ++r) {
        run.cell(r, 2)->setText(sl.at(r));
        run.setChecked(r, checked.at(r));
    }
    const QStringList boxes = run.finish();
    // Three results have to agree: no box, a closed wizard and a written description, or one box,
    // an open wizard and no description.
    QCOMPARE(boxes, box.isEmpty() ? QStringList() : QStringList{box});
    QCOMPARE(run.finished(), box.isEmpty());
    QCOMPARE(QFile::exists(run.userFilePath("my_scene__2_.mxp.cfg")), box.isEmpty());
}

void TestMxwSelectCamera::resolutionCheck_data()
{
    QTest::addColumn<QString>("resolution"); // of the second row
    QTest::addColumn<QString>("box");
    QTest::newRow("1920x1080") << "1920x1080" << QString();
    QTest::newRow("1x1") << "1x1" << QString();
    // Six digits on each side are the most that is accepted. The row with 1234567x10 goes one
    // digit over that.
    QTest::newRow("six digits each") << "999999x999999" << QString();
    QTest::newRow("upper-case X") << "1920X1080" << resolutionRefused("1920X1080");
    QTest::newRow("spaces") << "1920 x 1080" << resolutionRefused("1920 x 1080");
    QTest::newRow("seven digits") << "1234567x10" << resolutionRefused("1234567x10");
    QTest::newRow("empty") << "" << resolutionRefused("");
    QTest::newRow("trailing text") << "1920x1080p" << resolutionRefused("1920x1080p");
}

void TestMxwSelectCamera::resolutionCheck()
{
    QFETCH(QString, resolution);
    QFETCH(QString, box);
    CameraRun run;
    // The first row keeps its good value, so the check has to go past it to find the bad one in
    // the second.
    run.cell(1, 3)->setText(resolution);
    QCOMPARE(run.finish(), box.isEmpty() ? QStringList() : QStringList{box});
    QCOMPARE(run.finished(), box.isEmpty());
    // An accepted resolution goes into the description unchanged. All three cameras are checked,
    // so the second row is layer 1.
    if (box.isEmpty())
        QCOMPARE(cfgLines(run, "layer_resolution1="), QStringList{"layer_resolution1=" + resolution});
}

void TestMxwSelectCamera::noCameraActivated_data()
{
    QTest::addColumn<bool>("cameras");
    QTest::newRow("no camera in the scene") << false;
    QTest::newRow("every row unchecked") << true;
}

void TestMxwSelectCamera::noCameraActivated()
{
    QFETCH(bool, cameras);
    CameraRun run([cameras](MaxwellProjectInfo *info) {
        if (!cameras) {
            // The resolutions belong to the cameras by position, so both lists are emptied
            // together.
            info->cameras.clear();
            info->cameraResolutions.clear();
        }
    });
    // For a scene without cameras the table has no rows and the loop does nothing. Both cases must
    // end in the same message.
    for (int r = 0; r < run.table->rowCount(); ++r)
        run.setChecked(r, false);
    // Bad cells of unchecked rows do not matter.
    if (cameras)
        run.cell(0, 2)->setText("1");
    QCOMPARE(run.finish(), QStringList{refused("No Camera is activated")});
    QVERIFY(!run.finished());
    QVERIFY(!QFile::exists(run.userFilePath("my_scene__2_.mxp")));
}

void TestMxwSelectCamera::gpuBox_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("gpuScene");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checked");
    QTest::newRow("2.15") << "2.15" << false << false << false;
    // Text with two dots is no number, so the box stays disabled although the version begins with
    // a 4.
    QTest::newRow("not a number") << "4.1.2" << false << false << false;
    // The limit belongs to the enabled range: 2.151 is enough, 2.15 is not.
    QTest::newRow("2.151 itself") << "2.151" << false << true << false;
    QTest::newRow("3") << "3" << false << true << false;
    QTest::newRow("gpu scene at 3") << "3" << true << true << true;
    // The version decides whether the box can be changed, the scene decides whether it is checked.
    // An old GPU scene therefore shows a checked box that the user cannot clear.
    QTest::newRow("gpu scene at 2.1") << "2.1" << true << false << true;
}

void TestMxwSelectCamera::gpuBox()
{
    QFETCH(QString, version);
    QFETCH(bool, gpuScene);
    QFETCH(bool, enabled);
    QFETCH(bool, checked);
    CameraRun run([&](MaxwellProjectInfo *info) {
        info->version = version;
        info->gpu = gpuScene;
    });
    QCheckBox *gpu = run.widget<QCheckBox>("chkGPU");
    QCOMPARE(gpu->isEnabled(), enabled);
    QCOMPARE(gpu->isChecked(), checked);
    QVERIFY(run.finish().isEmpty());
    // A checked box counts whether it can be changed or not.
    QCOMPARE(cfgLines(run, "renderer="), QStringList{checked ? "renderer=maxwellGPU" : "renderer=undef"});
    // The version is passed on as text, so even "4.1.2" reaches the description unchanged.
    QCOMPARE(cfgLines(run, "version="), QStringList{"version=" + version});
}

void TestMxwSelectCamera::customCpuId_data()
{
    QTest::addColumn<bool>("custom");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("unchecked") << false << 0 << QStringList{};
    // Zero is a valid id and must be written. Whether the line appears depends on the check box
    // and not on the value.
    QTest::newRow("checked at 0") << true << 0 << QStringList{"customCpuId=0"};
    QTest::newRow("checked at the top") << true << 999999999 << QStringList{"customCpuId=999999999"};
}

void TestMxwSelectCamera::customCpuId()
{
    QFETCH(bool, custom);
    QFETCH(int, value);
    QFETCH(QStringList, lines);
    CameraRun run;
    QCheckBox *box = run.widget<QCheckBox>("chkCustomCpuId");
    QFrame *frame = run.widget<QFrame>("frmCpuId");
    // The first click enables the frame and the second disables it again. After the pair the box
    // is back in its first state, and the data row decides on a third click.
    box->click();
    QVERIFY(frame->isEnabled());
    box->click();
    QVERIFY(!frame->isEnabled());
    if (custom)
        box->click();
    // The value can be set while the frame is disabled, because that blocks input by the user and
    // not calls from code.
    run.widget<QSpinBox>("cpuId")->setValue(value);
    QCOMPARE(frame->isEnabled(), custom);
    QVERIFY(run.finish().isEmpty());
    QCOMPARE(cfgLines(run, "customCpuId"), lines);
    // It stands right after the download folder.
    const QStringList all = QString::fromUtf8(run.cfg("my_scene__2_.mxp")).split('\n');
    // QStringList::indexOf needs the expression to match the whole line, hence the ".*". Should
    // the line be missing, indexOf gives -1 and the comparison looks at "[region]", which fits
    // neither case.
    QCOMPARE(all.at(all.indexOf(QRegularExpression("^downloadpath=.*")) + 1),
             custom ? lines.first() : QStringLiteral("layername0=Front"));
}

void TestMxwSelectCamera::backAndForthRebuildsTheTable()
{
    CameraRun run;
    // Changes one thing of each kind, a level, a resolution, a row's check box and the CPU id box,
    // so that a value surviving the way back would show.
    run.cell(0, 2)->setText("99");
    run.cell(2, 3)->setText("1x1");
    run.setChecked(1, false);
    run.widget<QCheckBox>("chkCustomCpuId")->click();
    run.dialog->back();
    QCOMPARE(run.dialog->currentId(), 1);
    // Going back returns the page's fields to their first values.
    QCOMPARE(run.dialog->field("chkCpuId").toBool(), false);
    // Entering the page again fills the table from the project record. The edits are gone, and the
    // cells of the row that was unchecked are enabled again.
    run.dialog->next();
    QCOMPARE(run.dialog->currentId(), 4);
    QCOMPARE(run.table->rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(run.cell(r, 0)->checkState(), Qt::Checked);
        QCOMPARE(run.cell(r, 2)->text(), QStringLiteral("15"));
        QVERIFY(run.cell(r, 2)->flags() & Qt::ItemIsEnabled);
    }
    QCOMPARE(run.cell(2, 3)->text(), QStringLiteral("640x480"));
    // The table's notification is connected once, however often the page is entered.
    run.setChecked(1, false);
    // Unchecking still disables the row's cells after the second entry, so the rebuilt table is
    // connected as well.
    QVERIFY(!(run.cell(1, 2)->flags() & Qt::ItemIsEnabled));
}

void TestMxwSelectCamera::wholeImport()
{
    IntakeSettings f;
    const SampleScene scene(f.folder);
    QVERIFY(writeFile(f.marker(), "x"));
    VaneIntake intake;
    intake.setPeskSettings(&f.settings);

    ModalScript script;
    bool reachedCamera = false;
    // The script has to be armed before the dialog opens, because openImporterDialog returns only
    // when the wizard is closed. reachedCamera then shows that the pages were really walked
    // through.
    importSampleScene(script, scene, &reachedCamera);
    intake.openImporterDialog(AppMaxwell);
    QVERIFY(reachedCamera);
    QVERIFY(script.boxes.isEmpty());
    QVERIFY(script.rejected.isEmpty());

    const QString job = f.userFilePath("my_scene__2_.mxp");
    // The job file holds nothing but the time of its creation, in seconds since 1970 as ten
    // digits. The test allows 600 seconds of difference to the clock.
    const QByteArray stamp = readFile(job);
    QVERIFY2(QRegularExpression("^[0-9]{10}$").match(QString::fromLatin1(stamp)).hasMatch(), stamp.constData());
    QVERIFY(qAbs(stamp.toLongLong() - QDateTime::currentSecsSinceEpoch()) < 600);
    // The whole description is compared, so the order of lines and the repeated layerstart lines
    // are part of the test. Side Cam has no layer, and Top moves up to index 1: the layers count
    // the chosen cameras and not the table rows. The checksum is the MD5 of the job file's content
    // in upper-case hex digits, which ties the two files together.
    const QString expected =
        QStringLiteral("[region]\nuser=anna\ndecimal=undef\nunits=undef\nprogram=MXW\nversion=4.2\nrenderer=undef\n"
                       "frames=1 1 1\ngamma=undef\ngamma_bitmap_in=undef\ngamma_bitmap_out=undef\nfield_order=undef\n"
                       "OS=Mac\nBits=undef\noutput=shot.png\ndownloadpath=")
        + scene.outputFolder
        + QStringLiteral("\nlayername0=Front\nlayerstart0=0\nlayerstart0=0\nlayer_sl0=15\nlayer_resolution0=1920x1080\n"
                         "layer_multilight0=0\nlayername1=Top\nlayerstart1=0\nlayerstart1=0\nlayer_sl1=15\n"
                         "layer_resolution1=640x480\nlayer_multilight1=0\nlayers=2\n\n[files]\n"
                         "path0=tex/my_scene__2_.mxs\npathsize0=3010\npath1=tex/wood.png\npathsize1=1234\n"
                         "path2=tex/metal.jpg\npathsize2=777\npaths=3\n\n[checksum]\ncheck=")
        + QString::fromLatin1(QCryptographicHash::hash(stamp, QCryptographicHash::Md5).toHex().toUpper())
        + QStringLiteral("\nscenesize=10\n");
    QCOMPARE(QString::fromUtf8(f.cfg("my_scene__2_.mxp")), expected);

    QCOMPARE(readFile(f.userFilePath("tex/my_scene__2_.mxs")), readFile(scene.scenePath));
    QCOMPARE(readFile(f.userFilePath("tex/wood.png")), readFile(scene.besideTexture));
    QCOMPARE(readFile(f.userFilePath("tex/metal.jpg")), readFile(scene.pathTexture));
    QVERIFY(QFileInfo(f.marker()).isFile());
    // The marker held one byte before the import. Size 0 shows that it was written anew.
    QCOMPARE(QFileInfo(f.marker()).size(), qint64(0));
    // Hidden files are listed too, so a temporary file left in the user folder would be noticed.
    // The tex folder does not appear, because the filter takes files alone.
    QCOMPARE(QDir(f.userFolder()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"my_scene__2_.mxp", "my_scene__2_.mxp.cfg"}));
}

void TestMxwSelectCamera::jobNames_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("copy");
    // The blank and both brackets each become an underscore, and neighbours are not merged: " ("
    // turns into two of them.
    QTest::newRow("spaces and brackets") << "my scene (2).mxs" << "my_scene__2_.mxp" << "my_scene__2_.mxs";
    // Just the last extension is exchanged for the job's, so the inner dot survives and "a.b" is
    // not cut to "a".
    QTest::newRow("inner dot") << "a.b.mxs" << "a.b.mxp" << "a.b.mxs";
}

void TestMxwSelectCamera::jobNames()
{
    QFETCH(QString, scene);
    QFETCH(QString, job);
    QFETCH(QString, copy);
    CameraRun run(Adjust(), scene);
    QVERIFY(run.finish().isEmpty());
    QVERIFY(QFileInfo(run.userFilePath(job)).isFile());
    QVERIFY(QFileInfo(run.userFilePath(job + ".cfg")).isFile());
    QCOMPARE(readFile(run.userFilePath("tex/" + copy)), readFile(run.scene.scenePath));
    // The line breaks on both sides make sure that the complete line matches and not the beginning
    // of a longer name.
    QVERIFY(run.cfg(job).contains(QString("\npath0=tex/" + copy + "\n").toUtf8()));
}

void TestMxwSelectCamera::failuresLeaveNoJob_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("texture by path missing") << "pathTexture";
    QTest::newRow("texture beside the scene missing") << "besideTexture";
    // The path exists but is no file, so a test for existence alone would not catch it.
    QTest::newRow("texture that is a folder") << "textureFolder";
    QTest::newRow("scene gone") << "scene";
    // A folder sits where the description should go, so the failure comes when the description is
    // written and not while the input files are checked.
    QTest::newRow("description path taken by a folder") << "cfgFolder";
    QTest::newRow("user name that would leave the projects folder") << "user";
}

void TestMxwSelectCamera::failuresLeaveNoJob()
{
    QFETCH(QString, fault);
    CameraRun run(Adjust(), QStringLiteral("my scene (2).mxs"), fault == "user" ? "../anna" : "anna");
    if (fault == "pathTexture")
        QVERIFY(QFile::remove(run.scene.pathTexture));
    if (fault == "besideTexture")
        QVERIFY(QFile::remove(run.scene.besideTexture));
    // The file has to be removed first, because mkpath cannot create a folder where a file of that
    // name stands.
    if (fault == "textureFolder")
        QVERIFY(QFile::remove(run.scene.pathTexture) && QDir().mkpath(run.scene.pathTexture));
    if (fault == "scene")
        QVERIFY(QFile::remove(run.scene.scenePath));
    if (fault == "cfgFolder")
        QVERIFY(QDir().mkpath(run.userFilePath("my_scene__2_.mxp.cfg")));
    // The paths below are anna's; the page took its user folder when it was built.
    run.settings.username = "anna";
    // Taken before Finish, so that a file or folder created next to the user folders shows up in
    // the comparison below. This matters for the user name "../anna", which points out of the
    // projects folder.
    const QStringList projectsBefore = QDir(run.settings.localProjectsFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    // The capture must be active before Finish, because the messages it collects are written
    // during that call.
    DebugCapture capture;
    QCOMPARE(run.finish(), QStringList{refused("Could not create Project")});
    QVERIFY(!run.finished());
    QCOMPARE(run.dialog->currentId(), 4);
    QVERIFY(!QFile::exists(run.userFilePath("my_scene__2_.mxp")));
    // Asks for a file and not for mere existence, since in the cfgFolder row a folder stands at
    // this path from the start.
    QVERIFY(!QFileInfo(run.userFilePath("my_scene__2_.mxp.cfg")).isFile());
    QVERIFY(!QFile::exists(run.userFilePath("my_scene__2_.mxp.cfg.part")));
    // The content is still "x", so the client was not told to look for a job that does not exist.
    QCOMPARE(readFile(run.marker()), QByteArray("x"));
    QCOMPARE(QDir(run.settings.localProjectsFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), projectsBefore);
    if (fault == "besideTexture")
        QVERIFY2(capture.all().contains(run.scene.besideTexture), qPrintable(capture.all()));
    // These two faults must be found before the tex folder is created. For the other rows the test
    // makes no demand on that folder.
    if (fault == "user" || fault == "scene")
        QVERIFY(!QFile::exists(run.userFilePath("tex")));
}

void TestMxwSelectCamera::staleSceneCopyAndKeptTexture()
{
    CameraRun run;
    // No job description lists this scene copy, so it may be replaced by the new scene. The
    // texture on the next line has to stay as it is.
    QVERIFY(writeFile(run.userFilePath("tex/my_scene__2_.mxs"), "scene of a deleted job"));
    QVERIFY(writeFile(run.userFilePath("tex/wood.png"), QByteArray(50, 'o')));
    QVERIFY(run.finish().isEmpty());
    QCOMPARE(readFile(run.userFilePath("tex/my_scene__2_.mxs")), readFile(run.scene.scenePath));
    QCOMPARE(readFile(run.userFilePath("tex/wood.png")), QByteArray(50, 'o'));
    // The size belongs to the file that lies in the tex folder. The kept wood.png counts with its
    // 50 bytes and not with the 1234 of the source.
    QCOMPARE(cfgLines(run, "pathsize"), (QStringList{"pathsize0=3010", "pathsize1=50", "pathsize2=777"}));
}

void TestMxwSelectCamera::copyAnotherJobStillLists_data()
{
    QTest::addColumn<bool>("sameBytes");
    QTest::newRow("other bytes: refused") << false;
    QTest::newRow("the same bytes: used as they are") << true;
}

// A sequence job "shot.mxp" lists its first frame as tex/shot_0001.mxs and may not
// have uploaded it yet; a single scene of that name comes in later.
void TestMxwSelectCamera::copyAnotherJobStillLists()
{
    QFETCH(bool, sameBytes);
    CameraRun run(Adjust(), QStringLiteral("shot_0001.mxs"));
    // The frame has either the bytes of the incoming scene or 100 bytes of its own. The name is
    // the same in both cases, so the content alone decides.
    const QByteArray frame = sameBytes ? readFile(run.scene.scenePath) : QByteArray(100, 'f');
    QVERIFY(writeFile(run.userFilePath("tex/shot_0001.mxs"), frame));
    // A shortened description of the other job. What counts is the path0 line, which claims the
    // very name that the new scene's copy would get.
    const QByteArray sequenceCfg = "[region]\nuser=anna\nprogram=MXW\nframes=1 1 1\nmaxwellSequence=1\n[files]\n"
                                   "path0=tex/shot_0001.mxs\npathsize0="
        + QByteArray::number(frame.size()) + "\npaths=1\n[checksum]\ncheck=X\nscenesize=10\n";
    QVERIFY(writeFile(run.userFilePath("shot.mxp.cfg"), sequenceCfg));
    QVERIFY(writeFile(run.userFilePath("shot.mxp"), "1234567890"));

    const QStringList boxes = run.finish();
    // Whatever the outcome, the frame and the description of the other job must stay as they were.
    QCOMPARE(readFile(run.userFilePath("tex/shot_0001.mxs")), frame);
    QCOMPARE(readFile(run.userFilePath("shot.mxp.cfg")), sequenceCfg);
    if (sameBytes) {
        QVERIFY(boxes.isEmpty());
        QVERIFY(run.finished());
        QVERIFY(run.cfg("shot_0001.mxp").contains("\npath0=tex/shot_0001.mxs\npathsize0=" + QByteArray::number(frame.size()) + "\n"));
        return;
    }
    QCOMPARE(boxes.size(), 1);
    // The box must name both the job that holds the file and the file itself, so that the user can
    // tell what stands in the way.
    QVERIFY2(boxes.first().contains("\"shot.mxp\"") && boxes.first().contains("tex/shot_0001.mxs"),
             qPrintable(boxes.first()));
    QVERIFY(!run.finished());
    // Nothing of the new job was written.
    QVERIFY(!QFile::exists(run.userFilePath("shot_0001.mxp")));
    QVERIFY(!QFile::exists(run.userFilePath("shot_0001.mxp.cfg")));
    // No texture was copied either, so the conflict has to be found before the first file is
    // written.
    QVERIFY(!QFile::exists(run.userFilePath("tex/wood.png")));
    QCOMPARE(readFile(run.marker()), QByteArray("x"));
}

void TestMxwSelectCamera::markerThatCannotComeBack()
{
    CameraRun run;
    QVERIFY(QFile::remove(run.marker()));
    // A folder that is not empty takes the marker's place. It cannot be removed like a file or an
    // empty folder, so no marker file can be created there.
    QVERIFY(QDir().mkpath(run.marker() + "/inner"));
    DebugCapture capture;
    // The job is complete on disk: the wizard finishes, and the log says why the client
    // has not taken it up yet.
    QVERIFY(run.finish().isEmpty());
    QVERIFY(run.finished());
    QVERIFY(QFileInfo(run.userFilePath("my_scene__2_.mxp.cfg")).isFile());
    QVERIFY2(capture.all().contains("could not recreate the refresh marker in " + run.settings.localProjectsFolder),
             qPrintable(capture.all()));
}

void TestMxwSelectCamera::screenshot()
{
    CameraRun run;
    run.setChecked(1, false);
    run.cell(0, 2)->setText("25.5");
    // Without a current cell, and with the focus on Finish, no cell is drawn as selected or
    // focused. The picture then shows just the states set above: a disabled row and a changed
    // level.
    run.table->setCurrentItem(nullptr);
    run.dialog->button(QWizard::FinishButton)->setFocus();
    QVERIFY(saveScreenshot(run.dialog.get(), "intake_camera_page.png"));
}

QTEST_MAIN(TestMxwSelectCamera)
#include "tst_mxwselectcamera.moc"
