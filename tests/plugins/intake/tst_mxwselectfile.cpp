// The Maxwell scene page with the stand-in scene probe: the form in both modes, the
// file chooser and the sequence pattern, the reply as the real runner brings it, the
// camera and error checks, missing textures with Retry, Ignore and Cancel, the
// probe's command line and its failures, the order of the checks, and whole imports
// from the routing.
#include <QtTest>

#include <QProgressDialog>

#include "debugcapture.h"
#include "intaketestsupport.h"
#include "jobfolderwriter.h"
#include "maxwellscenecheck.h"
#include "mxwsequencesettings.h"
#include "vaneintake.h"

#include <QCryptographicHash>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Builds the entry an error message is expected to leave in the list of shown boxes. Tests compare
// such lists whole, so an extra box, a missing one or a changed word fails them alike.
QString errorBox(const QString &text)
{
    return QStringLiteral("Error: ") + text;
}

// Owner, group and others: the "user" bits say what the test's user may do.
const QFileDevice::Permissions kModeBits(0x7077);

// Used alone for a probe that reports an error or crashes; the time-out case expects the same
// sentence with a second line added to it.
const QString kNotValidated = QStringLiteral("Could not validate Maxwell project!");

// The scene page of a wizard opened at the Maxwell import (sequence: its sequence
// variant), shown without blocking, with the stand-in probe and a sample scene.
struct ScenePageRun : IntakeSettings
{
    // The base class is built before the members and destroyed after them, so the settings handed
    // to the dialog outlive it.
    explicit ScenePageRun(const QString &sample = QStringLiteral("scene"), bool sequence = false,
                          const QString &fileName = QStringLiteral("my scene (2).mxs"))
        : scene(root, sample, fileName)
    {
        // The second argument picks the variant, not the page: with 1 as with 2 the wizard must
        // stand on page 1, which the check below confirms.
        dialog.reset(new ImporterDialog(&settings, sequence ? 2 : 1));
        // A QWizard has no current page until it is first shown, so this has to come before
        // currentId() is read. show() returns at once, unlike exec(), and leaves the test in
        // control.
        dialog->show();
        page = qobject_cast<MxwSelectFile *>(dialog->page(1));
        QVERIFY(page && dialog->currentId() == 1);
    }

    // Looks a child up by object name and type. Asking for plain QWidget matches labels and spin
    // boxes alike, which the loops over hidden fields rely on. A name that does not exist gives
    // null, and callers use the result unchecked.
    template<class T>
    T *widget(const char *name) const { return page->findChild<T *>(QLatin1String(name)); }
    // Reads the page's member afresh at each call, so a test sees the record as it stands after
    // the latest probe run.
    MaxwellProjectInfo *info() const { return page->projectInfo; }

    // Presses Next on the scene at path (default: the sample); the boxes shown.
    QStringList next(const QString &path = QString())
    {
        // Goes through the wizard's registered field, so whatever a test typed into the line edit
        // before is replaced, by the sample's path when no argument is given.
        dialog->setField(QStringLiteral("mxwPath"), path.isEmpty() ? scene.scenePath : path);
        // The script must be in place before next() is called: a modal box blocks inside that call
        // until something answers it. It also starts with an empty list, so the boxes returned
        // belong to this press of Next alone.
        script.reset(new ModalScript);
        script->answer(answer);
        dialog->next();
        return script->boxes;
    }
    // Presses Finish; the boxes shown (the script of Next would take them first).
    QStringList finish()
    {
        script.reset();
        return clickFinish(dialog.get(), answer);
    }

    // Declaration order matters from here on: scene is initialised from root, and members are
    // destroyed in reverse, so the dialog goes before the scene and the folder it works on.
    LowerCaseFolder root;
    ProbeScene scene;
    std::unique_ptr<ImporterDialog> dialog;
    MxwSelectFile *page = nullptr;
    std::unique_ptr<ModalScript> script;
    // Set this before next() or finish(), which pass it on. Tests that expect no question leave it
    // empty.
    std::function<QMessageBox::StandardButton(QMessageBox *)> answer;
};

// Answers the texture box with the given buttons in turn, then with Cancel.
std::function<QMessageBox::StandardButton(QMessageBox *)> textureAnswers(QList<QMessageBox::StandardButton> buttons)
{
    // std::function may be copied, and copies of a plain captured list would each start from the
    // beginning. The shared pointer makes them use up one common queue.
    auto queue = std::make_shared<QList<QMessageBox::StandardButton>>(buttons);
    return [queue](QMessageBox *box) {
        // The emptiness check has to come before takeFirst(), which needs a non-empty list. A box
        // with any other text gets Cancel without using up an answer. With {Retry, Retry} three
        // texture boxes are answered Retry, Retry, Cancel, so a test cannot loop for ever.
        if (box->text() != QLatin1String("Error") || queue->isEmpty())
            return QMessageBox::Cancel;
        return queue->takeFirst();
    };
}

// Gives the tail of the texture box's entry, starting at the colon. What stands before the colon
// is left open, so callers compare with endsWith() instead of equality.
QString textureBox(const QStringList &missing, const QString &folder)
{
    return QStringLiteral(": Error\n") + MaxwellSceneCheck::missingTexturesText(missing, folder);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot with a _data partner once per row of its
// table. Tests share no members: each builds its own settings, folder and wizard, so a row cannot
// disturb the next one. Most go through ScenePageRun; the whole imports start from VaneIntake
// instead, because there the wizard must be opened by the routing itself.
class TestMxwSelectFile : public QObject
{
    Q_OBJECT
private slots:
    void formSingleMode();
    void formSequenceMode();
    void chooserCountsDigits_data();
    void chooserCountsDigits();
    void cancelledChooserKeepsDigits();
    void probeReply_data();
    void probeReply();
    void cameraChecks_data();
    void cameraChecks();
    void findingsInOneBox_data();
    void findingsInOneBox();
    void windowsTextureFoundBeside();
    void retryRunsTheProbeAgain();
    void ignoreWritesPlaceholders();
    void hostileTexturesGetNoPlaceholder();
    void commandLine();
    void probeFailures_data();
    void probeFailures();
    void checkOrder_data();
    void checkOrder();
    void sequenceQuestion_data();
    void sequenceQuestion();
    void wholeSingleImport();
    void wholeSequenceImport_data();
    void wholeSequenceImport();
    void secondSequenceImportRefused();
    void screenshots();
};

void TestMxwSelectFile::formSingleMode()
{
    ScenePageRun run;
    QCOMPARE(run.page->objectName(), QStringLiteral("MxwSelectFile"));
    QCOMPARE(run.page->title(), QStringLiteral("Select the project file"));
    QVERIFY(!run.page->isSequenceMode());
    // isHidden() asks whether the widget itself was hidden, whatever its parents do, so the result
    // does not depend on the window being mapped on screen.
    for (const char *name : {"label_info1", "label_info2", "label_digits", "spinBoxDigits"})
        QVERIFY2(run.widget<QWidget>(name)->isHidden(), name);
    QCOMPARE(run.widget<QLabel>("label")->text(), QStringLiteral("Project:"));
    QCOMPARE(run.widget<QSpinBox>("spinBoxDigits")->minimum(), 1);
    QCOMPARE(run.widget<QSpinBox>("spinBoxDigits")->value(), 4);
    // The path field is mandatory; no pattern is shown in single mode.
    QVERIFY(!run.dialog->button(QWizard::NextButton)->isEnabled());
    // This path need not exist: filling the field is enough to enable Next, and the file is not
    // looked at before Next is pressed.
    run.widget<QLineEdit>("mxwPath")->setText("/s/shot_0001.mxs");
    QVERIFY(run.dialog->button(QWizard::NextButton)->isEnabled());
    // "Info2" is the text the label had before any path was entered. Finding it unchanged shows
    // that the pattern code did not touch the label, which a check for an empty text would not.
    QCOMPARE(run.widget<QLabel>("label_info2")->text(), QStringLiteral("Info2"));
    // A scene with frame digits goes as a single scene; the record gets four digits.
    QVERIFY(run.next().isEmpty());
    QCOMPARE(run.dialog->currentId(), 4);
    QCOMPARE(run.info()->sequenceDigits, 4);
}

void TestMxwSelectFile::formSequenceMode()
{
    ScenePageRun run("scene", true);
    QVERIFY(run.page->isSequenceMode());
    for (const char *name : {"label_info1", "label_info2", "label_digits", "spinBoxDigits"})
        QVERIFY2(!run.widget<QWidget>(name)->isHidden(), name);
    QCOMPARE(run.widget<QLabel>("label_info1")->text(), QStringLiteral("Select first file of the sequence."));
    QCOMPARE(run.widget<QLabel>("label_info2")->text(), QString());
    // With the default of 4 digits, the base name shot_0001 loses its last four characters and
    // "shot_" remains, followed by the star.
    run.widget<QLineEdit>("mxwPath")->setText("/scenes/shot_0001.mxs");
    QCOMPARE(run.widget<QLabel>("label_info2")->text(),
             QStringLiteral("\nSelected File: shot_0001.mxs\n\nSequence Pattern: shot_*"));
    // Changing the digits alone must refresh the label, without a new path: three characters off
    // shot_0001 leave "shot_0".
    run.widget<QSpinBox>("spinBoxDigits")->setValue(3);
    QCOMPARE(run.widget<QLabel>("label_info2")->text(),
             QStringLiteral("\nSelected File: shot_0001.mxs\n\nSequence Pattern: shot_0*"));
    // The function returns the bare prefix; the star belongs to the label text.
    QCOMPARE(run.page->filterMaxwellSequenceName("shot_0001.mxs"), QStringLiteral("shot_0"));
    // A text that ends in "/" names no file: the label stays.
    run.widget<QLineEdit>("mxwPath")->setText("/scenes/");
    QCOMPARE(run.widget<QLabel>("label_info2")->text(),
             QStringLiteral("\nSelected File: shot_0001.mxs\n\nSequence Pattern: shot_0*"));
    // More digits than the name has: no characters of the pattern, not the whole name.
    run.widget<QLineEdit>("mxwPath")->setText("a.mxs");
    // The spin box still holds 3 while the base name "a" has one character, so the length to keep
    // would be 1 - 3 = -2. QString::left() returns the whole string for a negative count, which
    // would show "a*"; the expected pattern is the star alone.
    QCOMPARE(run.widget<QLabel>("label_info2")->text(), QStringLiteral("\nSelected File: a.mxs\n\nSequence Pattern: *"));
}

void TestMxwSelectFile::chooserCountsDigits_data()
{
    QTest::addColumn<bool>("sequence");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("digits");
    QTest::newRow("shot_0001") << true << "shot_0001.mxs" << 4;
    // A count of 0 cannot be shown, since the spin box has a minimum of 1.
    QTest::newRow("no digits shows 1") << true << "shot.mxs" << 1;
    // Here the digits are the whole base name, so the prefix is empty and the pattern is just the
    // star.
    QTest::newRow("all digits") << true << "000123.mxs" << 6;
    // The digits are counted in single mode as well, although the spin box is hidden there.
    QTest::newRow("single mode") << false << "take_12.mxs" << 2;
}

void TestMxwSelectFile::chooserCountsDigits()
{
    QFETCH(bool, sequence);
    QFETCH(QString, name);
    QFETCH(int, digits);
    ScenePageRun run("scene", sequence);
    // Puts a real file under the chosen name, so that the chooser has something to select.
    QVERIFY(run.scene.copyAs(name));
    const QString chosen = run.scene.sceneFolder + "/" + name;
    ModalScript script;
    QString caption, filter;
    // The step is queued before the click because click() does not return until the chooser is
    // closed. Caption and filter are carried out by reference and compared afterwards: a failed
    // check inside the lambda would leave the lambda alone, not the test.
    script.then([&](QWidget *modal) {
        auto *chooser = qobject_cast<QFileDialog *>(modal);
        QVERIFY(chooser);
        caption = chooser->windowTitle();
        filter = chooser->nameFilters().join("|");
        choosePath(chooser, chosen);
    });
    run.widget<QPushButton>("pushButton")->click();
    QCOMPARE(caption, QStringLiteral("Open Maxwell Project"));
    QCOMPARE(filter, QStringLiteral("Maxwell Scene File (*.mxs)"));
    QCOMPARE(run.widget<QLineEdit>("mxwPath")->text(), chosen);
    QCOMPARE(run.widget<QSpinBox>("spinBoxDigits")->value(), digits);
    // The 4 is the length of ".mxs". For shot_0001.mxs that is 13 - 4 - 4 = 5 characters, "shot_".
    // For shot.mxs the shown minimum of 1 counts as a digit, 8 - 1 - 4 = 3, so the pattern
    // expected is "sho*".
    if (sequence)
        QVERIFY(run.widget<QLabel>("label_info2")->text().endsWith(
            "Sequence Pattern: " + name.left(name.size() - digits - 4) + "*"));
}

void TestMxwSelectFile::cancelledChooserKeepsDigits()
{
    ScenePageRun run("scene", true);
    // 6 is neither the default 4 nor the minimum 1, so a reset to either by the cancelled chooser
    // would be noticed.
    run.widget<QSpinBox>("spinBoxDigits")->setValue(6);
    run.widget<QLineEdit>("mxwPath")->setText("/scenes/take_000001.mxs");
    ModalScript script; // rejects the chooser
    run.widget<QPushButton>("pushButton")->click();
    // Proves that the chooser really opened and was rejected; without it the unchanged values
    // below would also pass if the button did nothing.
    QCOMPARE(script.rejected.size(), 1);
    QCOMPARE(run.widget<QSpinBox>("spinBoxDigits")->value(), 6);
    QCOMPARE(run.widget<QLineEdit>("mxwPath")->text(), QStringLiteral("/scenes/take_000001.mxs"));
    QVERIFY(run.widget<QLabel>("label_info2")->text().endsWith("Sequence Pattern: take_*"));
}

void TestMxwSelectFile::probeReply_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QStringList>("cameras");
    QTest::addColumn<QStringList>("resolutions");
    QTest::addColumn<QStringList>("textures"); // $SCENEDIR: the scene's folder
    QTest::addColumn<float>("sl");
    QTest::addColumn<QStringList>("boxes");
    // The two texture names differ only in case but lie in different folders, and both are
    // expected to stay in the list. The scene's folder is known only at run time, hence the
    // placeholder in the table.
    QTest::newRow("pieces, case and duplicates")
        << "reply_pieces" << QStringList{"Camera01", "Top"} << QStringList{"1920x1080", "800x600"}
        << QStringList{"$SCENEDIR/Wood.PNG", "$SCENEDIR/other/wood.png"} << 7.5f << QStringList();
    // An error empties the camera list but leaves the sampling level: 12.5 stays in the record
    // although the reply failed.
    QTest::newRow("error after cam and sl") << "reply_error" << QStringList() << QStringList() << QStringList() << 12.5f
                                            << QStringList{errorBox(kNotValidated)};
    // The probe writes to both streams; the cameras and their resolutions must come out in the
    // same order, standard error's before standard output's, so that entry n of one list belongs
    // to entry n of the other.
    QTest::newRow("standard error first, NUL cuts") << "streams" << QStringList{"Err", "Out"}
                                                    << QStringList{"200x200", "100x100"} << QStringList() << 0.0f
                                                    << QStringList();
    // This row and the next expect the same record, so the line ending must leave no trace in
    // names or numbers.
    QTest::newRow("CR LF") << "crlf" << QStringList{"Cam"} << QStringList{"320x240"} << QStringList() << 4.0f
                           << QStringList();
    QTest::newRow("CR") << "cr" << QStringList{"Cam"} << QStringList{"320x240"} << QStringList() << 4.0f
                        << QStringList();
}

void TestMxwSelectFile::probeReply()
{
    QFETCH(QString, sample);
    QFETCH(QStringList, cameras);
    QFETCH(QStringList, resolutions);
    QFETCH(QStringList, textures);
    QFETCH(float, sl);
    QFETCH(QStringList, boxes);
    ScenePageRun run(sample);
    ModalScript script;
    // Called directly instead of through Next, so the checks that Next adds, such as the one for
    // missing textures, do not mix their boxes into the result.
    MaxwellProjectInfo *info = run.page->getMaxwellInfos(run.scene.scenePath);
    // The returned pointer is the page's own record, not a new object, so the test must not delete
    // it.
    QCOMPARE(info, run.info());
    QCOMPARE(script.boxes, boxes);
    QCOMPARE(info->cameras, cameras);
    QCOMPARE(info->cameraResolutions, resolutions);
    // Works on this row's fetched copy; the table keeps its placeholder.
    textures.replaceInStrings("$SCENEDIR", run.scene.sceneFolder);
    QCOMPARE(info->textures, textures);
    QCOMPARE(info->samplingLevel, sl);
    if (sample == "reply_pieces") {
        QCOMPARE(info->version, QStringLiteral("3.2.1"));
        QVERIFY(!info->gpu); // "true" is not "1"
        QCOMPARE(info->xRes, 640);
        QVERIFY(info->success);
    }
    if (sample == "reply_error")
        QVERIFY(!info->success);
}

void TestMxwSelectFile::cameraChecks_data()
{
    QTest::addColumn<QStringList>("cameras");
    QTest::addColumn<QStringList>("duplicates");
    QTest::addColumn<QStringList>("invalid");
    // A name is reported once however often it repeats: three times "Cam" gives one entry.
    QTest::newRow("Cam three times") << QStringList{"Cam", "Cam", "Cam"} << QStringList{"Cam"} << QStringList();
    // Names are compared ignoring case but listed as they are spelled. Of the three spellings the
    // last one, FRONT, is not in the list.
    QTest::newRow("Front in three cases") << QStringList{"Front", "front", "FRONT"} << QStringList{"Front", "front"}
                                          << QStringList();
    QTest::newRow("one camera") << QStringList{"Only"} << QStringList() << QStringList();
    // Blank, brackets, plus, dot, underscore and hyphen are accepted; the hash sign, a letter
    // outside ASCII and a tab are not. Offending names come back in their original order.
    QTest::newRow("characters") << QStringList{"Cam#1", "Cam (1)+", "a.b_c-d", "Kamera ä", "tab\tcam"}
                                << QStringList() << QStringList{"Cam#1", "Kamera ä", "tab\tcam"};
}

void TestMxwSelectFile::cameraChecks()
{
    QFETCH(QStringList, cameras);
    QFETCH(QStringList, duplicates);
    QFETCH(QStringList, invalid);
    QCOMPARE(MaxwellSceneCheck::duplicateCameras(cameras), duplicates);
    QCOMPARE(MaxwellSceneCheck::invalidCameras(cameras), invalid);
}

void TestMxwSelectFile::findingsInOneBox_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QString>("findings");
    // The text is compared character by character, including the mix of "\n" and "\r\n", so a
    // change to the line ends in the message needs the same change here.
    QTest::newRow("extensions 0 without success")
        << "no_success"
        << "\n\nUnknown error during the checks of your mxs file. Please contact Quilm!"
           "\r\n\r\nOther errors:\r\n- Extension check was not successfull, please install at least Maxwell 2.7\r\n";
    // The duplicates are cut after three names and closed with "...", while all three kinds of
    // finding still appear together, in the order duplicates, characters, other errors.
    QTest::newRow("five duplicates, an invalid name, an error")
        << "camera_names"
        << "\n\nPlease give every camera a unique name. Duplicate camera names found:\r\n- Cam\r\n- cam\r\n- CAM\r\n..."
           "\r\n\r\nRemove special chars in camera names. Cameras with invalid characters found:\r\n- Cam#1\r\n"
           "\r\n\r\nOther errors:\r\n- light setup unknown\r\n";
}

void TestMxwSelectFile::findingsInOneBox()
{
    QFETCH(QString, sample);
    QFETCH(QString, findings);
    ScenePageRun run(sample);
    // A list with exactly one entry: the findings must not be spread over several boxes.
    QCOMPARE(run.next(), QStringList{errorBox(MaxwellSceneCheck::errorHeading() + findings)});
    QCOMPARE(run.dialog->currentId(), 1);
    // Findings of this kind offer no retry, so the probe has run once.
    QCOMPARE(run.probe.calls().size(), 1);
}

void TestMxwSelectFile::windowsTextureFoundBeside()
{
    ScenePageRun run("windows_texture");
    // The content is no real image. It is enough that a file of that name lies beside the scene
    // when Next is pressed.
    QVERIFY(writeFile(run.scene.sceneFolder + "/Wood.JPG", "jpeg"));
    QVERIFY(run.next().isEmpty());
    QCOMPARE(run.dialog->currentId(), 4);
    // Listed under the real name of the file beside the scene: the camera page copies it.
    QCOMPARE(run.info()->textures, QStringList{"Wood.JPG"});

    // Found ignoring case when the case differs.
    ScenePageRun other("windows_texture");
    // The record must carry the name on disk, WOOD.jpg, because a copy made under the probe's
    // spelling could miss the file where case matters.
    QVERIFY(writeFile(other.scene.sceneFolder + "/WOOD.jpg", "jpeg"));
    QVERIFY(other.next().isEmpty());
    QCOMPARE(other.info()->textures, QStringList{"WOOD.jpg"});
}

void TestMxwSelectFile::retryRunsTheProbeAgain()
{
    ScenePageRun run("missing_textures");
    // Two answers give three boxes, since the helper cancels once its queue is empty. Each Retry
    // runs the probe again, which makes 1 + 2 = 3 calls.
    run.answer = textureAnswers({QMessageBox::Retry, QMessageBox::Retry});
    // The names are expected as the probe gave them: a Windows path, an absolute path and one that
    // climbs out of the scene's folder.
    const QStringList missing{"C:\\Maps\\Wood.JPG", "/nowhere/maps/Stone.png", "../x.jpg"};
    const QString box = textureBox(missing, run.scene.sceneFolder);
    const QStringList boxes = run.next();
    QCOMPARE(boxes.size(), 3);
    for (const QString &shown : boxes)
        QVERIFY2(shown.endsWith(box), qPrintable(shown));
    QCOMPARE(run.probe.calls().size(), 3);
    // Cancel: the page stays, nothing written beside the scene.
    QCOMPARE(run.dialog->currentId(), 1);
    // wood.png came with the sample scene. Any placeholder left behind by Retry or Cancel would
    // show up as a further entry in this list.
    QCOMPARE(QDir(run.scene.sceneFolder).entryList(QDir::Files),
             (QStringList{QFileInfo(run.scene.scenePath).fileName(), "wood.png"}));
}

void TestMxwSelectFile::ignoreWritesPlaceholders()
{
    ScenePageRun run("missing_textures");
    run.answer = textureAnswers({QMessageBox::Ignore});
    const QStringList boxes = run.next();
    QCOMPARE(boxes.size(), 1);
    // Once before the box, and once more after Ignore has written the placeholders. The second run
    // finds them, so the wizard moves on without another box.
    QCOMPARE(run.probe.calls().size(), 2);
    QCOMPARE(run.dialog->currentId(), 4);
    // The record now holds bare file names in place of the three paths, because the placeholders
    // lie beside the scene.
    QCOMPARE(run.info()->textures, (QStringList{"Wood.JPG", "Stone.png", "x.jpg"}));
    for (const QString &name : {"Wood.JPG", "Stone.png", "x.jpg"}) {
        const QString path = run.scene.sceneFolder + "/" + name;
        // After masking, read permission for the owner is the one bit allowed, so the placeholder
        // is read-only.
        QCOMPARE(QFileInfo(path).permissions() & kModeBits, QFileDevice::ReadOwner);
        // The format is given explicitly because the content is PNG even where the name ends in
        // .JPG or .jpg.
        const QImage image(path, "PNG");
        QCOMPARE(image.size(), QSize(100, 100));
        QCOMPARE(image.pixel(50, 50), qRgb(0, 0, 0));
    }
    // "../x.jpg" got its placeholder beside the scene, never above it.
    QVERIFY(!QFile::exists(run.root.filePath("x.jpg")));
    // A backslash is an ordinary character in a Unix file name, so a path that was not split could
    // end up as one oddly named file.
    QVERIFY(!QFile::exists(run.root.filePath("scenes/c:\\maps\\wood.jpg")));
}

void TestMxwSelectFile::hostileTexturesGetNoPlaceholder()
{
    ScenePageRun run("hostile_textures");
    const QString outside = run.root.filePath("outside.png");
    // The link points to a file that does not exist. Writing through it would create outside.png,
    // which is looked for after the run.
    QVERIFY(QFile::link(outside, run.scene.sceneFolder + "/link.png"));
    QVERIFY(writeFile(run.root.filePath("kept.png"), "mine"));
    // Gives the file known permissions including write access, so a step that made it read-only
    // would be seen in the comparison below.
    QVERIFY(QFile::setPermissions(run.root.filePath("kept.png"), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // QDir::System is needed because QDir leaves broken links out of the list otherwise, and
    // link.png would be missing from the comparison.
    const QStringList before = QDir(run.scene.sceneFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    run.answer = textureAnswers({QMessageBox::Ignore});
    const QStringList boxes = run.next();
    // The same box after Ignore, then Cancel.
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(0), boxes.at(1));
    QCOMPARE(run.dialog->currentId(), 1);
    QCOMPARE(QDir(run.scene.sceneFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
    QVERIFY(!QFile::exists(outside));
    QCOMPARE(QFileInfo(run.root.filePath("kept.png")).permissions() & kModeBits,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The placeholder rule itself.
    QCOMPARE(MaxwellSceneCheck::placeholderTarget("", "/s"), QString());
    QCOMPARE(MaxwellSceneCheck::placeholderTarget("a\\.", "/s"), QString());
    QCOMPARE(MaxwellSceneCheck::placeholderTarget("..", "/s"), QString());
    QCOMPARE(MaxwellSceneCheck::placeholderTarget("maps/", "/s"), QString());
    QCOMPARE(MaxwellSceneCheck::placeholderTarget("x\ny.png", "/s"), QString());
    // The part after the last backslash, Wood.JPG, is joined to the scene's folder; drive and
    // directories are dropped.
    QCOMPARE(MaxwellSceneCheck::placeholderTarget("C:\\Maps\\Wood.JPG", "/s"), QStringLiteral("/s/Wood.JPG"));
}

void TestMxwSelectFile::commandLine()
{
    ScenePageRun run("scene", false, "my \"quoted\" scene.mxs");
    // The permission step makes a probe that arrived without its execute bit runnable.
    QVERIFY(QFile::setPermissions(run.probe.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    DebugCapture capture;
    QVERIFY(run.next().isEmpty());
    // The path holds blanks and quotes and must still arrive as one argument, unescaped, so the
    // recorded call has exactly three.
    QCOMPARE(run.probe.calls(), (QList<QStringList>{{"<word>", "-mxs", run.scene.scenePath}}));
    // In octal the expected mode is 744: the owner may execute, while group and others may just
    // read.
    QCOMPARE(QFileInfo(run.probe.path).permissions() & kModeBits,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                 | QFileDevice::ReadOther);
    // Shows that the probe's output does reach the captured log. Without this, the absence checked
    // in the next line would prove nothing.
    QVERIFY(capture.all().contains("527 line: cam|front"));
    QVERIFY(!capture.all().contains(QStringLiteral(PESK_TOOL_ACCESS_WORD)));
}

void TestMxwSelectFile::probeFailures_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("boxes");
    // The time limit adds its own line to the general message, so the user can tell a hanging
    // probe from a failed one.
    QTest::newRow("hangs") << "hang" << ""
                           << QStringList{errorBox(kNotValidated + "\nmxsprobe did not answer in time and was ended.")};
    // The window stays live behind the progress dialog, whose Cancel ends the probe.
    QTest::newRow("hangs, cancelled") << "hang" << "cancel" << QStringList();
    // Camera data may have arrived before the crash, but the reply counts as failed as a whole;
    // the test ends by checking that both lists are empty.
    QTest::newRow("crashes half way") << "crash" << "" << QStringList{errorBox(kNotValidated)};
    QTest::newRow("missing") << "scene" << "missing" << QStringList{errorBox("mxsprobe application not found!")};
    // A file that cannot be started brings no box here, but the wizard must still stay on the
    // scene page.
    QTest::newRow("not a program") << "scene" << "garbage" << QStringList();
}

void TestMxwSelectFile::probeFailures()
{
    QFETCH(QString, sample);
    QFETCH(QString, fault);
    QFETCH(QStringList, boxes);
    ScenePageRun run(sample);
    // Only the hanging probe meets the limit; the others must not, however slow the
    // machine is to start them.
    run.page->probeTimeLimitMs = sample == "hang" ? 500 : 20000;
    if (fault == "missing")
        QVERIFY(QFile::remove(run.probe.path));
    // The file exists, so this failure comes when the program is started, not when it is looked up
    // as in the missing case.
    if (fault == "garbage")
        QVERIFY(writeFile(run.probe.path, QByteArray(64, '\x7f')));
    bool progressShown = false;
    QTimer canceller;
    if (fault == "cancel") {
        // Without a time limit, a return from Next can come from the Cancel button and not from
        // the clock.
        run.page->probeTimeLimitMs = ProcessRunner::kNoTimeLimit;
        // The timer fires in the event loop that runs while next() waits for the probe. The
        // progress dialog may not exist at the first ticks, so the lookup is repeated every 100 ms
        // until it is found.
        connect(&canceller, &QTimer::timeout, [&] {
            if (auto *progress = run.dialog->findChild<QProgressDialog *>("probeProgress")) {
                progressShown = progress->isVisible();
                // The user's click on the dialog's Cancel button.
                if (auto *button = progress->findChild<QPushButton *>())
                    button->click();
            }
        });
        canceller.start(100);
    }
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(run.next(), boxes);
    // The bound lies above the longest limit set here, 20000 ms, and catches a wait that does not
    // end with its limit.
    QVERIFY(clock.elapsed() < 30000);
    // Compared in both directions, but the flag is set by the timer, which runs in the cancel case
    // alone.
    QCOMPARE(progressShown, fault == "cancel");
    QCOMPARE(run.dialog->currentId(), 1);
    // Half a reply never passes for the scene.
    QVERIFY(run.info()->cameras.isEmpty() && run.info()->textures.isEmpty());
}

void TestMxwSelectFile::checkOrder_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("probeRuns");
    // probeRuns tells on which side of the probe a check stands: 0 means the scene is refused
    // before the probe is started, 1 means after its reply.
    QTest::newRow("no file") << "nofile" << "File not found" << 0;
    QTest::newRow("a folder") << "folder" << "File not found" << 0;
    QTest::newRow("job of the camera page's name") << "job" << "Job with same filename already exists" << 0;
    // ".hidden.mxp" would be written, and the client's scan would never show it.
    QTest::newRow("hidden scene name") << "hidden" << JobFolderWriter::hiddenNameMessage() << 0;
    QTest::newRow("digits after the probe") << "digits" << "Wrong number of sequence digits" << 1;
}

void TestMxwSelectFile::checkOrder()
{
    QFETCH(QString, fault);
    QFETCH(QString, box);
    QFETCH(int, probeRuns);
    // The digits row needs sequence mode. Its name shot_ab12 ends in "ab12", and with the default
    // of 4 these are the characters that should be digits.
    ScenePageRun run("scene", fault == "digits",
                     fault == "digits" ? "shot_ab12.mxs" : fault == "hidden" ? ".hidden.mxs" : "my scene (2).mxs");
    QString path = run.scene.scenePath;
    if (fault == "nofile")
        path = run.scene.sceneFolder + "/none.mxs";
    // A folder exists at this path, so a bare test for existence would let it pass; the row
    // expects the same message as for a missing file.
    if (fault == "folder")
        path = run.scene.sceneFolder + "/renders";
    // The camera page writes my_scene__2_.mxp for "my scene (2).mxs".
    if (fault == "job")
        QVERIFY(writeFile(run.userFilePath("my_scene__2_.mxp"), "1700000000"));
    QCOMPARE(run.next(path), QStringList{errorBox(box)});
    QCOMPARE(run.probe.calls().size(), probeRuns);
    QCOMPARE(run.dialog->currentId(), 1);
}

void TestMxwSelectFile::sequenceQuestion_data()
{
    // The button is stored as an int and cast back in the test, so the table needs no meta type
    // for the enum.
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("page");
    QTest::newRow("Yes: camera page") << int(QMessageBox::Yes) << 4;
    QTest::newRow("No: stay") << int(QMessageBox::No) << 1;
}

void TestMxwSelectFile::sequenceQuestion()
{
    QFETCH(int, answer);
    QFETCH(int, page);
    ScenePageRun run("scene", true, "shot_0005.mxs");
    // Frame 0006 is missing, so 0007 does not follow on from 0005 and the selected file counts as
    // standing alone.
    QVERIFY(writeFile(run.scene.sceneFolder + "/shot_0007.mxs", "")); // a gap
    run.answer = [answer](QMessageBox *) { return QMessageBox::StandardButton(answer); };
    QCOMPARE(run.next(), QStringList{errorBox("No Maxwell sequence files were found.\n\n Import selected file as "
                                              "Maxwell single frame project?")});
    QCOMPARE(run.dialog->currentId(), page);
    if (page == 4)
        QCOMPARE(run.info()->sequenceDigits, 4);
}

void TestMxwSelectFile::wholeSingleImport()
{
    IntakeSettings f;
    LowerCaseFolder root;
    StandinProbe &probe = f.probe;
    const ProbeScene scene(root, "scene");
    // Filled beforehand so that the last check, which expects an empty file, can tell that the
    // import wrote the marker anew.
    QVERIFY(writeFile(f.marker(), "x"));
    VaneIntake intake;
    intake.setPeskSettings(&f.settings);

    ModalScript script;
    // A failed check inside the step leaves the lambda and not the test. The flag makes sure the
    // step got as far as the camera page.
    bool reachedCamera = false;
    script.then([&](QWidget *modal) {
        auto *wizard = qobject_cast<QWizard *>(modal);
        QVERIFY(wizard && wizard->currentId() == 1);
        wizard->setField("mxwPath", scene.scenePath);
        wizard->next();
        auto *camera = qobject_cast<MxwSelectCamera *>(wizard->currentPage());
        QVERIFY(camera);
        reachedCamera = true;
        // Unchecks the second row. The expected text has two layers, Front and Top, numbered 0 and
        // 1, so an unchecked camera must leave no gap in the numbers.
        camera->findChild<QTableWidget *>("tableWidget")->item(1, 0)->setCheckState(Qt::Unchecked);
        // Queued, so the click comes after this step has returned. Called directly, it would run
        // the whole import, and any box it opens, inside the script's own step.
        QMetaObject::invokeMethod(wizard->button(QWizard::FinishButton), "click", Qt::QueuedConnection);
    });
    // Does not return before the wizard is closed, so the script has to be complete by now.
    intake.openImporterDialog(AppMaxwell);
    QVERIFY(reachedCamera);
    QCOMPARE(script.boxes, QStringList());

    // The stamp is not predictable, so it is read back from the job file and its MD5 goes into the
    // expected checksum below.
    const QByteArray stamp = readFile(f.userFilePath("my_scene__2_.mxp"));
    QCOMPARE(stamp.size(), 10);
    // The whole job description is compared as one text, so order, blank lines and the repeated
    // layerstart lines all count. The scene comes first among the files, before its textures.
    // scenesize matches the 10 bytes of the stamp, not the size of the scene, which is in
    // pathsize0.
    const QString expected =
        "[region]\nuser=anna\ndecimal=undef\nunits=undef\nprogram=MXW\nversion=4.2\nrenderer=undef\n"
        "frames=1 1 1\ngamma=undef\ngamma_bitmap_in=undef\ngamma_bitmap_out=undef\nfield_order=undef\n"
        "OS=Mac\nBits=undef\noutput=shot.png\ndownloadpath="
        + scene.expectedDownloadFolder()
        + "\nlayername0=Front\nlayerstart0=0\nlayerstart0=0\nlayer_sl0=15\nlayer_resolution0=1920x1080\n"
          "layer_multilight0=0\nlayername1=Top\nlayerstart1=0\nlayerstart1=0\nlayer_sl1=15\n"
          "layer_resolution1=640x480\nlayer_multilight1=0\nlayers=2\n\n[files]\n"
          "path0=tex/my_scene__2_.mxs\npathsize0="
        + QString::number(QFileInfo(scene.scenePath).size())
        + "\npath1=tex/wood.png\npathsize1=1234\npath2=tex/metal.jpg\npathsize2=777\npaths=3\n\n[checksum]\ncheck="
        + QCryptographicHash::hash(stamp, QCryptographicHash::Md5).toHex().toUpper() + "\nscenesize=10\n";
    QCOMPARE(QString::fromUtf8(f.cfg("my_scene__2_.mxp")), expected);
    // The copy gets the cleaned name but must keep the scene's content byte for byte.
    QCOMPARE(readFile(f.userFilePath("tex/my_scene__2_.mxs")), readFile(scene.scenePath));
    QCOMPARE(readFile(f.marker()), QByteArray());
}

void TestMxwSelectFile::wholeSequenceImport_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("project");
    QTest::newRow("shot_") << "shot_" << "shot_";
    // The blank in the prefix becomes an underscore in the job name and in the names of the copied
    // frames, while the files beside the scene keep theirs.
    QTest::newRow("my shot_") << "my shot_" << "my_shot_";
}

void TestMxwSelectFile::wholeSequenceImport()
{
    QFETCH(QString, prefix);
    QFETCH(QString, project);
    IntakeSettings f;
    LowerCaseFolder root;
    StandinProbe &probe = f.probe;
    const ProbeScene scene(root, "scene", prefix + "0010.mxs");
    // 0015 is left out on purpose: the sequence must end at 0014, and 0016 must not be taken
    // along.
    for (const QString &frame : {"0011", "0012", "0013", "0014", "0016"})
        QVERIFY(scene.copyAs(prefix + frame + ".mxs"));
    VaneIntake intake;
    intake.setPeskSettings(&f.settings);

    ModalScript script;
    bool reachedSettings = false;
    script.then([&](QWidget *modal) {
        auto *wizard = qobject_cast<QWizard *>(modal);
        QVERIFY(wizard && wizard->currentId() == 1);
        wizard->setField("mxwPath", scene.scenePath);
        wizard->next();
        // Being on the settings page already shows that the frames were recognised as a sequence
        // and no question was needed.
        QVERIFY(qobject_cast<MxwSequenceSettings *>(wizard->currentPage()));
        reachedSettings = true;
        // These two values return in the job description as mxw_sl=20 and maxrp=150.
        wizard->setField("seq_sampling", "20");
        wizard->setField("seq_maxRenderPoints", "150");
        QMetaObject::invokeMethod(wizard->button(QWizard::FinishButton), "click", Qt::QueuedConnection);
    });
    intake.openImporterDialog(AppMaxwellSequence);
    QVERIFY(reachedSettings);
    QCOMPARE(script.boxes, QStringList());

    const QString job = project + ".mxp";
    const QByteArray stamp = readFile(f.userFilePath(job));
    QCOMPARE(stamp.size(), 10);
    // Unlike in the single import, the textures come first here and the frames follow.
    QString files = "path0=tex/wood.png\npathsize0=1234\npath1=tex/metal.jpg\npathsize1=777\n";
    const QStringList frames{"0010", "0011", "0012", "0013", "0014"};
    for (int i = 0; i < frames.size(); ++i) {
        const QString copy = project + frames.at(i) + ".mxs";
        QCOMPARE(readFile(f.userFilePath("tex/" + copy)), readFile(scene.scenePath));
        // The two textures hold numbers 0 and 1, so frame i gets i + 2: 0010 is path2 and 0014 is
        // path6, which makes paths=7. All frames are copies of one scene, hence the same size for
        // each.
        files += QString("path%1=tex/%2\npathsize%1=%3\n").arg(i + 2).arg(copy).arg(QFileInfo(scene.scenePath).size());
    }
    QVERIFY(!QFile::exists(f.userFilePath("tex/" + project + "0016.mxs")));
    // frames=10 14 1 holds the first and last frame without leading zeros, so the padding of 4 is
    // stored separately.
    const QString expected =
        "[region]\nuser=anna\ndecimal=undef\nunits=undef\nprogram=MXW\nversion=4.2\nrenderer=undef\n"
        "frames=10 14 1\ngamma=undef\ngamma_bitmap_in=undef\ngamma_bitmap_out=undef\nfield_order=undef\n"
        "OS=Mac\nBits=undef\noutput=shot.png\ndownloadpath="
        + scene.expectedDownloadFolder()
        + "\nmaxwellSequence=1\nmaxwellSequencePadding=4\nmxw_sl=20\nmaxrp=150\n[files]\n" + files
        + "paths=7\n\n[checksum]\ncheck=" + QCryptographicHash::hash(stamp, QCryptographicHash::Md5).toHex().toUpper()
        + "\nscenesize=10\n";
    QCOMPARE(QString::fromUtf8(f.cfg(job)), expected);
    // No marker was written beforehand in this test, so its existence shows that the import
    // created it.
    QVERIFY(QFileInfo(f.marker()).isFile());
}

void TestMxwSelectFile::secondSequenceImportRefused()
{
    ScenePageRun run("scene", true, "shot_0010.mxs");
    QVERIFY(run.scene.copyAs("shot_0011.mxs"));
    // Stands for a job already in the folder: the frames shot_0010 and shot_0011 lead to the job
    // name shot_.
    QVERIFY(writeFile(run.userFilePath("shot_.mxp"), "1700000000"));
    QVERIFY(writeFile(run.userFilePath("shot_.mxp.cfg"), "[region]\nrunning job\n"));
    // The scene page lets the existing job pass in sequence mode; the refusal comes at Finish, on
    // the settings page.
    QVERIFY(run.next().isEmpty());
    QCOMPARE(run.dialog->currentId(), 3);
    run.dialog->setField("seq_sampling", "20");
    run.dialog->setField("seq_maxRenderPoints", "150");
    QCOMPARE(run.finish(), QStringList{errorBox("Job with same filename already exists")});
    QCOMPARE(run.dialog->currentId(), 3);
    // The refusal has to come before the first write: the old description is unchanged, and no
    // frame has been copied next to it.
    QCOMPARE(readFile(run.userFilePath("shot_.mxp.cfg")), QByteArray("[region]\nrunning job\n"));
    QVERIFY(!QFile::exists(run.userFilePath("tex/shot_0010.mxs")));
}

void TestMxwSelectFile::screenshots()
{
    for (bool sequence : {false, true}) {
        ScenePageRun run("scene", sequence);
        // Next is never pressed here, so the path is display text and need not exist.
        run.widget<QLineEdit>("mxwPath")->setText("/Users/anna/Scenes/shot_0001.mxs");
        // Takes the focus from the line edit, whose blinking cursor could otherwise make two
        // pictures of the same page differ.
        run.dialog->button(QWizard::NextButton)->setFocus();
        QVERIFY(saveScreenshot(run.dialog.get(), sequence ? "intake_scene_page_sequence.png" : "intake_scene_page.png"));
    }
}

QTEST_MAIN(TestMxwSelectFile)
#include "tst_mxwselectfile.moc"
