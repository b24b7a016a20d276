// The Maxwell sequence settings page and its job: the values it proposes, the checks
// of Finish in their order and with their messages, the stop-rule text, the frame
// copies and the job's description, and the failures that leave no job behind.
#include <QtTest>

#include "intaketestsupport.h"
#include "jobfolderwriter.h"
#include "mxwsequencesettings.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QStringList shots(int from, int to, const QString &prefix = "shot_")
{
    QStringList names;
    for (int i = from; i <= to; ++i)
        names << prefix + QString("%1").arg(i, 4, 10, QLatin1Char('0')) + ".mxs";
    return names;
}

// Message boxes are compared in the form clickFinish reports them, with this prefix in front of
// the text. Expected texts elsewhere are therefore written without it.
QString errorBox(const QString &text)
{
    return QStringLiteral("Error: ") + text;
}

// The sequence settings page of a wizard opened at it, on the frames of a sample
// scene, with the record as the scene page leaves it.
struct SequenceRun : IntakeSettings
{
    // The default files leave a gap at 15, so the consecutive run from the chosen frame 10 ends at
    // 14 and frame 16 stays outside it. Tests that expect 14 as the last frame depend on that gap.
    explicit SequenceRun(const QStringList &files = shots(10, 14) << "shot_0016.mxs",
                         const QString &chosen = QStringLiteral("shot_0010.mxs"),
                         const std::function<void(MaxwellProjectInfo *)> &adjust = {})
        : scene(root, QStringLiteral("scene"), chosen)
    {
        // The sample scene already exists under the chosen name, so only the other names are
        // copied from it. As a result all frames have the same bytes and the same size.
        for (const QString &name : files) {
            if (name != chosen)
                scene.copyAs(name);
        }
        // The marker shows whether a job went through: a successful Finish leaves it empty, a
        // refused one leaves this "x" in place.
        QVERIFY(writeFile(marker(), "x"));
        // The wizard starts directly at page 3, so no earlier page fills the record. That is done
        // by hand below.
        dialog.reset(new ImporterDialog(&settings, 3));
        page = qobject_cast<MxwSequenceSettings *>(dialog->page(3));
        QVERIFY(page);
        MaxwellProjectInfo *info = page->projectInfo;
        info->clear();
        info->textures = QStringList{QStringLiteral("wood.png"), scene.pathTexture};
        info->cameras = QStringList{QStringLiteral("Front")};
        info->rgbFile = scene.outputFolder + QStringLiteral("/render.JPEG"); // not a valid output name
        info->version = QStringLiteral("4.2");
        info->success = true;
        info->sequenceDigits = 4;
        // Runs after the defaults, so a test can override any of them, and before the page is
        // entered and reads the record.
        if (adjust)
            adjust(info);
        // The record and this field must be complete before show(), because QWizard enters its
        // start page, and calls initializePage, when it is first shown.
        dialog->setField(QStringLiteral("mxwPath"), scene.sceneFolder + QLatin1Char('/') + chosen);
        dialog->show();
        QVERIFY(dialog->currentId() == 3);
    }

    // Looks a child up by object name and type. It gives null when either does not match, and
    // text() and set() dereference the result unchecked, so they need the name of an existing line
    // edit.
    template<class T>
    T *widget(const char *name) const { return page->findChild<T *>(QLatin1String(name)); }
    QString text(const char *name) const { return widget<QLineEdit>(name)->text(); }
    void set(const char *name, const QString &value) const { widget<QLineEdit>(name)->setText(value); }

    QStringList finish() { return clickFinish(dialog.get()); }
    // The lines of the job's description that start with prefix.
    QStringList cfgLines(const QString &job, const QString &prefix) const { return linesStartingWith(cfg(job), prefix); }

    // The order of these members matters. The scene is built inside root, and destruction runs
    // backwards, so the wizard goes before the files it works on. The settings it points to live
    // in the base class and outlast it.
    LowerCaseFolder root;
    ProbeScene scene;
    std::unique_ptr<ImporterDialog> dialog;
    // Owned by the wizard, so it must not be deleted here or used after dialog is gone.
    MxwSequenceSettings *page = nullptr;
};

} // namespace

// Each test builds its own wizard and folders. Qt Test pairs a slot with the _data slot of the
// same name and runs it once per row.
class TestMxwSequenceSettings : public QObject
{
    Q_OBJECT
private slots:
    void form();
    void proposedValues_data();
    void proposedValues();
    void checks_data();
    void checks();
    void stopRuleText();
    void emptyFrameListNeverPasses();
    void chosenRangeCopiesAllFrames();
    void staleFrameCopiesReplaced();
    void failuresLeaveNoJob_data();
    void failuresLeaveNoJob();
    void frameAnotherJobStillListsRefused();
    void backAndForthListsEachFrameOnce();
    void folderButton();
    void screenshot();
};

void TestMxwSequenceSettings::form()
{
    SequenceRun run;
    QCOMPARE(run.page->objectName(), QStringLiteral("MxwSequenceSettings"));
    QCOMPARE(run.page->title(), QStringLiteral("Please enter values for Sampling Level and Renderpoints to use."));
    // -1 makes this the last page of the wizard, which is why the tests can press Finish here.
    QCOMPARE(run.page->nextId(), -1);
    QVERIFY(run.widget<QLabel>("labelInfo")->isHidden());
    QCOMPARE(run.widget<QPushButton>("pushButton")->maximumWidth(), 50);
    QCOMPARE(run.widget<QCheckBox>("chkSequenceGPU")->text(), QStringLiteral("Render on GPU"));
    // Fields are found by exact name, so seq_frameSart has to be spelled as it is registered. An
    // unknown name gives an invalid QVariant, and the message then says which one failed.
    for (const char *field : {"seq_downloadPath", "seq_filename", "seq_frameEnd", "seq_frameSart",
                              "seq_maxRenderPoints", "seq_sampling", "seq_gpu"})
        QVERIFY2(run.dialog->field(field).isValid(), field);
    // Sampling level and render points are mandatory and start empty.
    QVERIFY(!run.dialog->button(QWizard::FinishButton)->isEnabled());
    // One mandatory value alone must not enable Finish; only the second one does.
    run.set("lineEditSampling", "20");
    QVERIFY(!run.dialog->button(QWizard::FinishButton)->isEnabled());
    run.set("lineEditRenderpoints", "150");
    QVERIFY(run.dialog->button(QWizard::FinishButton)->isEnabled());
}

void TestMxwSequenceSettings::proposedValues_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("chosen");
    // The output folder is known only once the fixture exists, so rows use a placeholder that the
    // test fills in later.
    QTest::addColumn<QString>("rgbFile"); // $OUT: the scene's output folder
    QTest::addColumn<bool>("gpu");
    QTest::addColumn<QStringList>("values"); // start, end, output name, download folder
    // Frame 15 is missing, so the range stops at 14. The ending .JPEG is not accepted, so the name
    // falls back to the prefix plus .jpg, while the folder of that path is still proposed.
    QTest::newRow("10 to 14 and 16") << (shots(10, 14) << "shot_0016.mxs") << "shot_0010.mxs" << "$OUT/render.JPEG"
                                     << false << QStringList{"10", "14", "shot_.jpg", "$OUT"};
    // The range starts at the chosen frame, not at the first one on disk. Without an output path
    // in the scene the download folder stays blank.
    QTest::newRow("from 12") << (shots(10, 14) << "shot_0016.mxs") << "shot_0012.mxs" << "" << false
                             << QStringList{"12", "14", "shot_.jpg", ""};
    QTest::newRow("output name of the scene, .exr") << shots(1, 2) << "shot_0001.mxs" << "$OUT/beauty.exr" << true
                                                    << QStringList{"1", "2", "beauty.exr", "$OUT"};
    // The name and the folder are judged separately: beauty.png is kept although its folder does
    // not exist, and only the folder is left blank.
    QTest::newRow("output folder gone") << shots(1, 2) << "shot_0001.mxs" << "/nowhere/beauty.png" << false
                                        << QStringList{"1", "2", "beauty.png", ""};
    // With no frame list nothing is proposed, and the GPU box stays off although the scene asks
    // for it.
    QTest::newRow("no frame list: shot_.001 sorts first")
        << (shots(10, 12) << "shot_.001.mxs") << "shot_0010.mxs" << "" << true << QStringList{"", "", "", ""};
    // The blank in the prefix becomes an underscore in the proposed output name: "my shot_" gives
    // my_shot_.jpg.
    QTest::newRow("prefix with a blank") << shots(10, 11, "my shot_") << "my shot_0010.mxs" << "" << false
                                         << QStringList{"10", "11", "my_shot_.jpg", ""};
}

void TestMxwSequenceSettings::proposedValues()
{
    QFETCH(QStringList, files);
    QFETCH(QString, chosen);
    QFETCH(QString, rgbFile);
    QFETCH(bool, gpu);
    QFETCH(QStringList, values);
    // This runs inside the constructor, before the output folder can be asked for, so the page is
    // first entered with $OUT still in the path.
    SequenceRun run(files, chosen, [&](MaxwellProjectInfo *info) {
        info->rgbFile = rgbFile;
        info->gpu = gpu;
    });
    rgbFile.replace("$OUT", run.scene.outputFolder);
    if (!rgbFile.isEmpty())
        run.page->projectInfo->rgbFile = rgbFile;
    // Entering the page again makes it read the real path. The proposals of this second pass must
    // replace those of the first, where the folder "$OUT" did not exist.
    run.page->initializePage();
    values.replaceInStrings("$OUT", run.scene.outputFolder);
    QCOMPARE((QStringList{run.text("lineEditFrameStart"), run.text("lineEditFrameEnd"), run.text("lineEditFilename"),
                          run.text("lineEditDownloadPath")}),
             values);
    // The box is switched on for a GPU scene with frames, never off.
    QCOMPARE(run.widget<QCheckBox>("chkSequenceGPU")->isChecked(), gpu && !values.first().isEmpty());
    // The two mandatory values are never proposed, even after entering the page twice, so the user
    // has to type them.
    QVERIFY(run.text("lineEditSampling").isEmpty() && run.text("lineEditRenderpoints").isEmpty());
}

void TestMxwSequenceSettings::checks_data()
{
    // The values typed over the proposed ones (frames 10 to 14); an empty box means the
    // job is written.
    QTest::addColumn<QStringList>("typed"); // sampling, render points, start, end, output name, download path
    QTest::addColumn<QString>("box");
    // Both limits are included, as the rows for 3 and 50 show. Fractions and words get the same
    // text as numbers out of range.
    const QString sl = "'Sampling Level per frame' must be a number between 3 and 50.";
    const QString rp = "'Max Renderpoints' must be a number above 0.";
    // Several causes share this text: a start below the first frame, above the end, negative or
    // not a plain number. The 14 is the last frame of the list.
    const QString start = "'Frame Range Start' must be a number between 0 and 14";
    const QString name = "Please enter a valid filename.";
    auto row = [](const char *tag, QStringList typed, const QString &box) { QTest::newRow(tag) << typed << box; };
    row("accepted", {"20", "150", "10", "14", "shot_.jpg", ""}, "");
    row("SL 2", {"2", "150", "10", "14", "shot_.jpg", ""}, sl);
    row("SL 51", {"51", "150", "10", "14", "shot_.jpg", ""}, sl);
    row("SL 12.5", {"12.5", "150", "10", "14", "shot_.jpg", ""}, sl);
    row("SL word", {"high", "150", "10", "14", "shot_.jpg", ""}, sl);
    row("SL 3", {"3", "150", "10", "14", "shot_.jpg", ""}, "");
    row("SL 50", {"50", "150", "10", "14", "shot_.jpg", ""}, "");
    row("RP 0", {"20", "0", "10", "14", "shot_.jpg", ""}, rp);
    row("RP word", {"20", "many", "10", "14", "shot_.jpg", ""}, rp);
    row("RP 1", {"20", "1", "10", "14", "shot_.jpg", ""}, "");
    row("start 9", {"20", "150", "9", "14", "shot_.jpg", ""}, start);
    row("start above end", {"20", "150", "13", "12", "shot_.jpg", ""}, start);
    row("start below 0", {"20", "150", "-1", "14", "shot_.jpg", ""}, start);
    row("start word", {"20", "150", "ten", "14", "shot_.jpg", ""}, start);
    // The lower number in this message is the typed start, the upper one the last frame.
    row("end 15", {"20", "150", "10", "15", "shot_.jpg", ""}, "'Frame Range End' must be a number between 10 and 14");
    // The start check reads an end that is no number as 0.
    row("end word", {"20", "150", "10", "end", "shot_.jpg", ""}, start);
    // The end counts as 0, so a start of 0 is not above it. It still lies before frame 10, and the
    // start message comes first.
    row("end word, start 0", {"20", "150", "0", "end", "shot_.jpg", ""}, start);
    row("start equals end", {"20", "150", "12", "12", "shot_.jpg", ""}, "");
    // Accepted and written unchanged, so the job's line reads "frames=010 14 1".
    row("leading zeros", {"20", "150", "010", "14", "shot_.jpg", ""}, "");
    // Written as typed: a blank or a sign would reach the farm's frames line.
    row("start with a blank", {"20", "150", " 10", "14", "shot_.jpg", ""}, start);
    // The sign and the blank make the end count as no number, hence 0. The start 10 is then above
    // it, and the message is about the start although the end was mistyped.
    row("end with a sign and a blank", {"20", "150", "10", "+14 ", "shot_.jpg", ""}, start);
    row("SL with a sign", {"+20", "150", "10", "14", "shot_.jpg", ""}, sl);
    row("RP with a blank", {"20", "150 ", "10", "14", "shot_.jpg", ""}, rp);
    row(".exr", {"20", "150", "10", "14", "beauty.exr", ""}, "");
    row("blanks and brackets", {"20", "150", "10", "14", "my render (1).png", ""}, "");
    row(".jpeg", {"20", "150", "10", "14", "beauty.jpeg", ""}, name);
    row(".JPG", {"20", "150", "10", "14", "beauty.JPG", ""}, name);
    row("four characters", {"20", "150", "10", "14", "a.jp", ""}, name);
    // Blanks alone count as no download folder, so no existence check refuses them.
    row("download folder of blanks", {"20", "150", "10", "14", "shot_.jpg", "   "}, "");
    row("download folder", {"20", "150", "10", "14", "shot_.jpg", "$ROOT"}, "");
    row("download folder with blanks around", {"20", "150", "10", "14", "shot_.jpg", " $ROOT "}, "");
    // All six values are wrong here, yet only the download folder is reported, which pins it as
    // the first check.
    row("download folder missing, first of all", {"2", "0", "9", "15", "x", "$ROOT/none"}, "Download path does not exist.");
}

void TestMxwSequenceSettings::checks()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, box);
    SequenceRun run;
    // The rows are made before the temporary folder exists, so its path is put in here.
    typed.replaceInStrings("$ROOT", run.root.path());
    run.set("lineEditSampling", typed.at(0));
    run.set("lineEditRenderpoints", typed.at(1));
    run.set("lineEditFrameStart", typed.at(2));
    run.set("lineEditFrameEnd", typed.at(3));
    run.set("lineEditFilename", typed.at(4));
    run.set("lineEditDownloadPath", typed.at(5));
    const QStringList boxes = run.finish();
    if (!box.isEmpty()) {
        // Comparing the whole list also proves that the first failed check ends Finish: a second
        // box would make the list longer.
        QCOMPARE(boxes, QStringList{errorBox(box)});
        QCOMPARE(run.dialog->currentId(), 3);
        // A refusal must happen before anything is written: no job file, no tex folder, an
        // untouched marker, and the wizard still on its page for another try.
        QVERIFY(!QFile::exists(run.userFilePath("shot_.mxp")));
        QVERIFY(!QFile::exists(run.userFilePath("tex")));
        QCOMPARE(readFile(run.marker()), QByteArray("x"));
        return;
    }
    QCOMPARE(boxes, QStringList());
    QVERIFY(!run.dialog->isVisible());
    QCOMPARE(readFile(run.marker()), QByteArray());
    const QString download = typed.at(5).trimmed();
    // The typed strings are expected in the job unchanged, not as parsed numbers.
    QCOMPARE(run.cfgLines("shot_.mxp", "frames="), QStringList{"frames=" + typed.at(2) + " " + typed.at(3) + " 1"});
    QCOMPARE(run.cfgLines("shot_.mxp", "output="), QStringList{"output=" + typed.at(4)});
    // Blank means no folder: the scene's output folder then.
    QCOMPARE(run.cfgLines("shot_.mxp", "downloadpath="),
             QStringList{"downloadpath=" + (download.isEmpty() ? run.scene.outputFolder : download)});
    QCOMPARE(run.cfgLines("shot_.mxp", "mxw_sl="), QStringList{"mxw_sl=" + typed.at(0)});
    QCOMPARE(run.cfgLines("shot_.mxp", "maxrp="), QStringList{"maxrp=" + typed.at(1)});
    // The prefix matches both lines, so this also checks their order and that there are no others.
    // The padding equals the sequenceDigits of 4 set in the fixture.
    QCOMPARE(run.cfgLines("shot_.mxp", "maxwellSequence"),
             (QStringList{"maxwellSequence=1", "maxwellSequencePadding=4"}));
}

// The text appears only while both values are valid, and it is updated on each change, without
// pressing Finish.
void TestMxwSequenceSettings::stopRuleText()
{
    SequenceRun run;
    auto *label = run.widget<QLabel>("labelInfo");
    // The leading zero shows that the text quotes the value as typed: it says "SL 020", not "SL
    // 20".
    run.set("lineEditSampling", "020");
    QVERIFY(label->isHidden());
    // Zero is a number but not above 0, so the text has to stay hidden.
    run.set("lineEditRenderpoints", "0");
    QVERIFY(label->isHidden());
    run.set("lineEditRenderpoints", "150");
    QVERIFY(!label->isHidden());
    QCOMPARE(label->text(), QStringLiteral("Quilm will stop rendering your job if:\nSL 020 is completed for every frame\n"
                                           "OR\n150 RP are spent\n\nIn best case you get your SL 020 for under 150RP\n"
                                           "otherwise you get the highest possible SL for 150RP"));
    // A value that becomes invalid hides the text again, so no outdated rule stays on screen.
    run.set("lineEditSampling", "51");
    QVERIFY(label->isHidden());
}

void TestMxwSequenceSettings::emptyFrameListNeverPasses()
{
    // shot_.001.mxs sorts first and leaves the page without a frame list. The last frame then
    // counts as -1, which is the upper limit in both messages below.
    SequenceRun run(shots(10, 12) << "shot_.001.mxs");
    QCOMPARE(run.text("lineEditFilename"), QString());
    run.set("lineEditFilename", "shot_.jpg");
    run.set("lineEditSampling", "20");
    run.set("lineEditRenderpoints", "150");
    // A start of 0 passes the start check, since it is not above the end. The end check then
    // refuses 0 because it is above -1.
    run.set("lineEditFrameStart", "0");
    run.set("lineEditFrameEnd", "0");
    QCOMPARE(run.finish(), QStringList{errorBox("'Frame Range End' must be a number between 0 and -1")});
    // With -1 in both boxes the end would match the limit, so it is the start check that must stop
    // this. The same wizard can be used again because a refused Finish leaves it open.
    run.set("lineEditFrameStart", "-1");
    run.set("lineEditFrameEnd", "-1");
    QCOMPARE(run.finish(), QStringList{errorBox("'Frame Range Start' must be a number between 0 and -1")});
    QVERIFY(!QFile::exists(run.userFilePath("shot_.mxp")));
}

// The typed range limits only the frames line. All five frames of the list are still copied and
// listed, and frame 16, beyond the gap, is not.
void TestMxwSequenceSettings::chosenRangeCopiesAllFrames()
{
    SequenceRun run;
    run.set("lineEditSampling", "20");
    run.set("lineEditRenderpoints", "150");
    run.set("lineEditFrameStart", "11");
    run.set("lineEditFrameEnd", "12");
    QCOMPARE(run.finish(), QStringList());
    QCOMPARE(run.cfgLines("shot_.mxp", "frames="), QStringList{"frames=11 12 1"});
    // The prefix "path" also matches pathsize and paths, so the complete block is compared in
    // order: two textures, then five frames, 7 in all.
    QCOMPARE(run.cfgLines("shot_.mxp", "path"),
             (QStringList{"path0=tex/wood.png", "pathsize0=1234", "path1=tex/metal.jpg", "pathsize1=777"}
              + [&] {
                    QStringList lines;
                    const qint64 size = QFileInfo(run.scene.scenePath).size();
                    // Frames follow the two textures, hence i + 2: i = 0 gives
                    // path2=tex/shot_0010.mxs and i = 4 gives path6=tex/shot_0014.mxs.
                    for (int i = 0; i < 5; ++i)
                        lines << QString("path%1=tex/shot_%2.mxs").arg(i + 2).arg(10 + i, 4, 10, QLatin1Char('0'))
                              << QString("pathsize%1=%2").arg(i + 2).arg(size);
                    return lines;
                }()
              << "paths=7"));
}

// A leftover copy that no job lists is overwritten. If it were kept, the job would carry the bytes
// of another scene under its own frame name.
void TestMxwSequenceSettings::staleFrameCopiesReplaced()
{
    SequenceRun run;
    QVERIFY(writeFile(run.userFilePath("tex/shot_0011.mxs"), "frame of a deleted job"));
    run.set("lineEditSampling", "20");
    run.set("lineEditRenderpoints", "150");
    QCOMPARE(run.finish(), QStringList());
    QCOMPARE(readFile(run.userFilePath("tex/shot_0011.mxs")), readFile(run.scene.scenePath));
    // Index 3 is frame 11: two textures take 0 and 1, frame 10 takes 2. The size must be that of
    // the new copy, not of the leftover.
    QVERIFY(run.cfgLines("shot_.mxp", "pathsize3=")
            == QStringList{"pathsize3=" + QString::number(QFileInfo(run.scene.scenePath).size())});
}

void TestMxwSequenceSettings::failuresLeaveNoJob_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("frame copy blocked by a folder") << "frameFolder";
    QTest::newRow("texture missing") << "texture";
    QTest::newRow("scene gone") << "scene";
    QTest::newRow("no prefix: 0001.mxs") << "noPrefix";
}

void TestMxwSequenceSettings::failuresLeaveNoJob()
{
    QFETCH(QString, fault);
    const bool noPrefix = fault == "noPrefix";
    SequenceRun run(noPrefix ? QStringList{"0001.mxs", "0002.mxs"} : shots(10, 14),
                    noPrefix ? "0001.mxs" : "shot_0010.mxs");
    // A folder with the name of the copy's target blocks a frame in the middle of the list, so the
    // failure comes after frames 10 and 11 in number order.
    if (fault == "frameFolder")
        QVERIFY(QDir().mkpath(run.userFilePath("tex/shot_0012.mxs")));
    if (fault == "texture")
        QVERIFY(QFile::remove(run.scene.pathTexture));
    run.set("lineEditSampling", "20");
    run.set("lineEditRenderpoints", "150");
    // A valid output name gets Finish past the name check, so that the failure comes from creating
    // the job.
    run.set("lineEditFilename", "beauty.png");
    // Removed only now, because the page had to read the scene's folder while it was complete.
    if (fault == "scene")
        QVERIFY(QFile::remove(run.scene.scenePath));
    QCOMPARE(run.finish(), QStringList{errorBox("Could not create Project")});
    QCOMPARE(run.dialog->currentId(), 3);
    // Hidden files are included because a job named after an empty prefix would start with a dot.
    // Only files directly in the user's folder count; what is left inside tex is not checked.
    const QStringList jobFiles = QDir(run.userFolder()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(jobFiles, QStringList());
    QCOMPARE(readFile(run.marker()), QByteArray("x"));
}

// A single-scene job "shot_0012.mxp" still lists tex/shot_0012.mxs with bytes of its
// own: the sequence stops before its first frame is copied, naming that job.
void TestMxwSequenceSettings::frameAnotherJobStillListsRefused()
{
    // The contested frame 12 is in the middle of the range, so the missing copy of frame 10 below
    // proves that the check comes before any copying.
    SequenceRun run(shots(10, 14));
    QVERIFY(writeFile(run.userFilePath("tex/shot_0012.mxs"), "the single job's scene"));
    // The 22 is the length of the bytes written above. It is this listing that protects the copy;
    // an unlisted one would be replaced.
    const QByteArray otherCfg = "[region]\nuser=anna\n\n[files]\npath0=tex/shot_0012.mxs\npathsize0=22\npaths=1\n";
    QVERIFY(writeFile(run.userFilePath("shot_0012.mxp.cfg"), otherCfg));
    run.set("lineEditSampling", "20");
    run.set("lineEditRenderpoints", "150");
    run.set("lineEditFilename", "beauty.png");
    QCOMPARE(run.finish(), QStringList{errorBox(JobFolderWriter::heldCopyMessage("shot_0012.mxs", "shot_0012.mxp"))});
    QCOMPARE(run.dialog->currentId(), 3);
    QCOMPARE(readFile(run.userFilePath("tex/shot_0012.mxs")), QByteArray("the single job's scene"));
    QCOMPARE(readFile(run.userFilePath("shot_0012.mxp.cfg")), otherCfg);
    QVERIFY(!QFileInfo::exists(run.userFilePath("tex/shot_0010.mxs")));
    QVERIFY(!QFileInfo::exists(run.userFilePath("shot_.mxp.cfg")));
    QCOMPARE(readFile(run.marker()), QByteArray("x"));
}

void TestMxwSequenceSettings::backAndForthListsEachFrameOnce()
{
    // Built by hand instead of with SequenceRun, because the wizard has to start at page 2 so that
    // page 3 can be left and entered again.
    IntakeSettings f;
    LowerCaseFolder root;
    StandinProbe &probe = f.probe;
    const ProbeScene scene(root, "scene", "shot_0010.mxs");
    QVERIFY(scene.copyAs("shot_0011.mxs"));
    ImporterDialog dialog(&f.settings, 2);
    dialog.show();
    dialog.setField("mxwPath", scene.scenePath);
    dialog.next();
    QCOMPARE(dialog.currentId(), 3);
    dialog.back();
    dialog.next();
    QCOMPARE(dialog.currentId(), 3);
    dialog.setField("seq_sampling", "20");
    dialog.setField("seq_maxRenderPoints", "150");
    // Must exist before the click, since a modal box would otherwise block the test with nobody to
    // close it.
    ModalScript script;
    dialog.button(QWizard::FinishButton)->click();
    QCOMPARE(script.boxes, QStringList());
    // The two frames make up two of the four paths. Adding them again on the second visit would
    // give six.
    QVERIFY(f.cfg("shot_.mxp").contains("\npaths=4\n"));
    // Each next() from page 2 runs the probe once, so going back and forth makes two calls.
    QCOMPARE(probe.calls().size(), 2);
}

void TestMxwSequenceSettings::folderButton()
{
    SequenceRun run;
    QString caption;
    {
        ModalScript script;
        // The step has to be set up before the click, because the click returns only after the
        // dialog is closed.
        script.then([&](QWidget *modal) {
            auto *chooser = qobject_cast<QFileDialog *>(modal);
            QVERIFY(chooser);
            caption = chooser->windowTitle();
            QVERIFY(chooser->testOption(QFileDialog::ShowDirsOnly));
            choosePath(chooser, run.root.path());
        });
        run.widget<QPushButton>("pushButton")->click();
    }
    QCOMPARE(caption, QStringLiteral("Open Directory"));
    // Canonical paths are compared because the dialog may name the same folder through a symbolic
    // link.
    QCOMPARE(QDir(run.text("lineEditDownloadPath")).canonicalPath(), QDir(run.root.path()).canonicalPath());
    // Cancelled: the text stays.
    run.set("lineEditDownloadPath", "/kept");
    // A script without steps rejects the dialog, which stands for the user pressing Cancel.
    ModalScript rejecting;
    run.widget<QPushButton>("pushButton")->click();
    QCOMPARE(rejecting.rejected.size(), 1);
    QCOMPARE(run.text("lineEditDownloadPath"), QStringLiteral("/kept"));
}

void TestMxwSequenceSettings::screenshot()
{
    SequenceRun run;
    run.set("lineEditSampling", "20");
    run.set("lineEditRenderpoints", "150");
    // This folder need not exist: its path is checked by Finish, which is not pressed here.
    run.set("lineEditDownloadPath", "/Users/anna/Renders/shot");
    // Both values are filled in beforehand, as a disabled button cannot hold the focus. With the
    // focus here, no line edit shows a text cursor in the picture.
    run.dialog->button(QWizard::FinishButton)->setFocus();
    QVERIFY(saveScreenshot(run.dialog.get(), "intake_sequence_settings_page.png"));
}

// Creates the application object the widgets need and runs the slots. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestMxwSequenceSettings)
#include "tst_mxwsequencesettings.moc"
