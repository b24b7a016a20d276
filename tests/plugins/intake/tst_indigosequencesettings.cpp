// The Indigo sequence settings page and its job with the stand-in console: the
// suggested output name, the checks of Finish, the stop-rule text, the packing loop
// with its frame numbers, the job's description, and a failed scene that leaves no job.
#include <QtTest>

#include "indigosequencesettings.h"
#include "indigotestsupport.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The text of an error box as clickFinish() reports it, prefix included, so that the rows of
// checks_data() need to hold only the message itself.
QString errorBox(const QString &text)
{
    return QStringLiteral("Error: ") + text;
}

// The closing box of a job that was not made. It follows the box that names the cause, as in
// noConsole(), or stands alone when there is no cause to name, as in nothingToPack().
const QString kNotCreated = QStringLiteral("Error: Could not create Project");

// The Indigo sequence settings page of a wizard opened at it, for a render queue
// whose scenes (of the samples) the scene page has resolved.
struct SequenceRun : IndigoSettings
{
    // The default list mixes loose scenes with a packed one, b.pigs, so that both ways through the
    // packing loop are taken. The 7 is the page's id in the wizard and also the page it opens at.
    explicit SequenceRun(const QStringList &scenes = {"a.igs", "b.pigs", "c.igs"}, const QString &queue = "anim.igq")
        : dialog(new ImporterDialog(&settings, 7))
    {
        page = qobject_cast<IndigoSequenceSettings *>(dialog->page(7));
        QVERIFY(page && page->indigoSceneFiles);
        for (const QString &scene : scenes)
            page->indigoSceneFiles->append(sample(scene));
        // A wizard prepares its start page when it is first shown, and the page suggests its
        // output name from this field, so the queue's path has to be set before show().
        dialog->setField(QStringLiteral("indigoPath"), sample(queue));
        dialog->show();
        QCOMPARE(dialog->currentId(), 7);
    }
    QLineEdit *edit(const char *name) const { return page->findChild<QLineEdit *>(QLatin1String(name)); }
    void set(const char *name, const QString &text) const { edit(name)->setText(text); }
    QStringList finish() { return clickFinish(dialog.get()); }
    // The matching lines of the job's description as a list. Comparing the whole list also catches
    // a key that is missing or written twice.
    QStringList cfgLines(const QString &prefix) const { return linesStartingWith(cfg("anim.igq"), prefix); }

    // Given a pointer to the settings of the base, which outlive it: members of the derived struct
    // are destroyed before the base.
    std::unique_ptr<ImporterDialog> dialog;
    // Owned by the wizard, so it is valid only as long as dialog is.
    IndigoSequenceSettings *page = nullptr;
};

} // namespace

class TestIndigoSequenceSettings : public QObject
{
    Q_OBJECT
private slots:
    void form();
    void checks_data();
    void checks();
    void stopRuleText();
    void sequenceJob();
    void failedSceneLeavesNoJob();
    void frameNumbers_data();
    void frameNumbers();
    void downloadFolders_data();
    void downloadFolders();
    void nothingToPack();
    void noConsole();
    void backEmptiesTheFields();
    void screenshot();
};

void TestIndigoSequenceSettings::form()
{
    SequenceRun run;
    QCOMPARE(run.page->objectName(), QStringLiteral("IndigoSequenceSettings"));
    QCOMPARE(run.page->title(), QStringLiteral("Please enter values for Sampling Level and Renderpoints to use."));
    // -1 marks the last page of a wizard, which is why this page offers Finish and not Next.
    QCOMPARE(run.page->nextId(), -1);
    // The suggestion is the queue's whole file name with .igi added: anim.igq gives anim.igq.igi,
    // its old extension kept.
    QCOMPARE(run.edit("lineEditFilename")->text(), QStringLiteral("anim.igq.igi"));
    QVERIFY(run.page->findChild<QLabel *>("labelInfo")->isHidden());
    QCOMPARE(run.page->findChild<QPushButton *>("pushButton")->maximumWidth(), 50);
    // field() gives an invalid value for a name that was not registered and a valid one for an
    // empty text, so this proves the registration without anything being typed.
    for (const char *field : {"seq_indigo_downloadPath", "seq_indigo_filename", "seq_indigo_maxRenderPoints",
                              "seq_indigo_sampling"})
        QVERIFY2(run.dialog->field(field).isValid(), field);
    // The suggested name alone does not complete the page: Finish stays off until both numbers are
    // filled in. Whether they are in range is judged only when it is clicked, see checks().
    QVERIFY(!run.dialog->button(QWizard::FinishButton)->isEnabled());
    run.set("lineEditSampling", "20");
    run.set("lineEditRenderpoints", "150");
    QVERIFY(run.dialog->button(QWizard::FinishButton)->isEnabled());
}

void TestIndigoSequenceSettings::checks_data()
{
    QTest::addColumn<QStringList>("typed"); // sampling, render points, output name, download path
    // The message expected after Finish, without its prefix; empty when the job has to be written.
    QTest::addColumn<QString>("box");
    const QString sl = "'Sampling Level per frame' must be a number between 3 and 1000.";
    const QString rp = "'Max Renderpoints' must be a number above 0.";
    const QString name = "Please enter a valid filename.";
    auto row = [](const char *tag, QStringList typed, const QString &box) { QTest::newRow(tag) << typed << box; };
    // Both ends of the range belong to it: 3 and 1000 are accepted, 2 and 1001 are refused.
    row("SL 3", {"3", "150", "anim.igq.igi", ""}, "");
    row("SL 1000", {"1000", "150", "anim.igq.igi", ""}, "");
    row("SL 2", {"2", "150", "anim.igq.igi", ""}, sl);
    row("SL 1001", {"1001", "150", "anim.igq.igi", ""}, sl);
    // Only whole numbers count, so 50.5 is refused although it lies within the range.
    row("SL 50.5", {"50.5", "150", "anim.igq.igi", ""}, sl);
    row("SL word", {"fine", "150", "anim.igq.igi", ""}, sl);
    row("RP 1", {"20", "1", "anim.igq.igi", ""}, "");
    row("RP 0", {"20", "0", "anim.igq.igi", ""}, rp);
    row("RP -5", {"20", "-5", "anim.igq.igi", ""}, rp);
    row("RP 1.5", {"20", "1.5", "anim.igq.igi", ""}, rp);
    row("blanks and brackets", {"20", "150", "my render (2).png", ""}, "");
    row("a.jpg", {"20", "150", "a.jpg", ""}, "");
    row("too short", {"20", "150", "abcd", ""}, name);
    row("capital extension", {"20", "150", "a.JPG", ""}, name);
    row("four-letter extension", {"20", "150", "x.jpeg", ""}, name);
    row("character not allowed", {"20", "150", "shot#1.png", ""}, name);
    row("no extension", {"20", "150", "noextension", ""}, name);
    // Everything typed here is wrong, yet only the message about the folder appears: the download
    // path is checked before the numbers and the name, and the first failure ends the checks.
    row("download folder missing, first of all", {"2", "0", "x", "/nowhere/renders"}, "Download path does not exist.");
    // A path of blanks counts as no path, not as a folder that is missing.
    row("download folder of blanks", {"20", "150", "anim.igq.igi", "   "}, "");
}

void TestIndigoSequenceSettings::checks()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, box);
    // One scene is enough, as the rows differ only in what is typed on the page.
    SequenceRun run({"a.igs"});
    run.set("lineEditSampling", typed.at(0));
    run.set("lineEditRenderpoints", typed.at(1));
    run.set("lineEditFilename", typed.at(2));
    run.set("lineEditDownloadPath", typed.at(3));
    const QStringList boxes = run.finish();
    // An accepted row has to reach the description unchanged, so each typed text is looked up
    // behind its key.
    if (box.isEmpty()) {
        QCOMPARE(boxes, QStringList());
        QCOMPARE(run.cfgLines("output="), QStringList{"output=" + typed.at(2)});
        QCOMPARE(run.cfgLines("samplinglevel="), QStringList{"samplinglevel=" + typed.at(0)});
        QCOMPARE(run.cfgLines("maxrp="), QStringList{"maxrp=" + typed.at(1)});
        return;
    }
    QCOMPARE(boxes, QStringList{errorBox(box)});
    // A refused entry stops before any work: the console is not started, and the refresh marker
    // still holds its "x". A finished job leaves the marker empty, see sequenceJob().
    QVERIFY(run.consoleCalls().isEmpty());
    QCOMPARE(readFile(run.marker()), QByteArray("x"));
}

void TestIndigoSequenceSettings::stopRuleText()
{
    SequenceRun run;
    auto *label = run.page->findChild<QLabel *>("labelInfo");
    // One valid number is not enough for the text; it appears once both are valid.
    run.set("lineEditSampling", "500");
    QVERIFY(label->isHidden());
    // The leading zero shows that the text repeats what was typed: 0150 is valid as 150 but is
    // printed as 0150.
    run.set("lineEditRenderpoints", "0150");
    QVERIFY(!label->isHidden());
    QCOMPARE(label->text(), QStringLiteral("Quilm will stop rendering your job if:\nSL 500 is completed for every frame\n"
                                           "OR\n0150 RP are spent\n\nIn best case you get your SL 500 for under 0150RP\n"
                                           "otherwise you get the highest possible SL for 0150RP"));
    // The label follows each edit: 1001 is one above the limit, so the text that was visible goes
    // away again.
    run.set("lineEditSampling", "1001");
    QVERIFY(label->isHidden());
}

void TestIndigoSequenceSettings::sequenceJob()
{
    SequenceRun run;
    run.set("lineEditSampling", "20");
    run.set("lineEditRenderpoints", "150");
    QCOMPARE(run.finish(), QStringList());
    QVERIFY(!run.dialog->isVisible());
    // b is unpacked before it is packed again.
    QCOMPARE(run.consoleModes(), (QStringList{"--pack", "--unpack", "--pack", "--pack"}));
    // The second call is the unpacking of b.pigs, into a folder inside the user folder that has to
    // be gone at the end of the job.
    QCOMPARE(run.consoleCalls().at(1), (QStringList{"--unpack", run.sample("b.pigs"), run.userFilePath("indigo_temp")}));

    // A package is numbered by the scene's place in the list, counted from 0, and the scene inside
    // takes the same number: b.pigs, second in the list, becomes anim0001.pigs holding
    // anim0001.igs. Textures keep their names and folders.
    const QMap<QString, QByteArray> first = zipEntries(run.userFilePath("tex/anim0000.pigs"));
    const QMap<QString, QByteArray> second = zipEntries(run.userFilePath("tex/anim0001.pigs"));
    const QMap<QString, QByteArray> third = zipEntries(run.userFilePath("tex/anim0002.pigs"));
    QCOMPARE(first.keys(), (QStringList{"anim0000.igs", "maps/bark.jpg"}));
    QCOMPARE(first.value("anim0000.igs"), readFile(run.sample("a.igs")));
    QCOMPARE(second.keys(), (QStringList{"anim0001.igs", "b_wood.jpg"}));
    // The scene is only renamed: its bytes are those of b.igs inside the original package.
    QCOMPARE(second.value("anim0001.igs"), zipEntries(run.sample("b.pigs")).value("b.igs"));
    QCOMPARE(third.keys(), (QStringList{"anim0002.igs", "leaves.png"}));

    // The queue itself becomes the job file, byte for byte. Its three bytes are the scenesize=3
    // and the source of the checksum expected below.
    QCOMPARE(readFile(run.userFilePath("anim.igq")), QByteArray("abc"));
    QString files;
    // Sizes are read from the packages on disk. The first arg() fills both places of %1, so i = 1
    // gives path1=tex/anim0001.pigs and pathsize1 with that file's size.
    for (int i = 0; i < 3; ++i)
        files += QString("path%1=tex/anim%2.pigs\npathsize%1=%3\n")
                     .arg(i)
                     .arg(i, 4, 10, QLatin1Char('0'))
                     .arg(QFileInfo(run.userFilePath(QString("tex/anim%1.pigs").arg(i, 4, 10, QLatin1Char('0')))).size());
    // Compared as one text, so the order of the keys and the blank lines count as well: one stands
    // before [checksum], none before [files]. Three scenes give frames 0 to 2, and an empty
    // download path still gets its line.
    const QString expected =
        "[region]\nuser=anna\ndecimal=undef\nunits=undef\nprogram=INDIGO\nversion=undef\nrenderer=undef\n"
        "frames=0 2 1\ngamma=undef\ngamma_bitmap_in=undef\ngamma_bitmap_out=undef\nfield_order=undef\nOS=Mac\n"
        "Bits=undef\noutput=anim.igq.igi\nindigoSequence=1\nindigoSequencePadding=4\ndownloadpath=\n"
        "samplinglevel=20\nmaxrp=150\n[files]\n"
        + files + "paths=3\n\n[checksum]\ncheck=" + QCryptographicHash::hash("abc", QCryptographicHash::Md5).toHex().toUpper()
        + "\nscenesize=3\n";
    QCOMPARE(QString::fromUtf8(run.cfg("anim.igq")), expected);
    QVERIFY(!QFileInfo::exists(run.userFilePath("indigo_temp")));
    QCOMPARE(readFile(run.marker()), QByteArray());
}

void TestIndigoSequenceSettings::failedSceneLeavesNoJob()
{
    // The console fails on error.igs, which stands in the middle so that one scene is already
    // packed and another is still waiting.
    SequenceRun run({"a.igs", "error.igs", "c.igs"});
    run.set("lineEditSampling", "20");
    run.set("lineEditRenderpoints", "150");
    const QStringList boxes = run.finish();
    // Two boxes in this order: the console's failure first, then the general message.
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes.first().startsWith("Error importing Indigo project: "));
    QCOMPARE(boxes.last(), kNotCreated);
    // The loop ends at the failed scene: two calls, and c.igs is not tried.
    QCOMPARE(run.consoleModes(), (QStringList{"--pack", "--pack"}));
    // The package finished before the failure stays in tex. What must not exist is a job file or a
    // description in the user folder, hidden ones included.
    QVERIFY(QFileInfo(run.userFilePath("tex/anim0000.pigs")).isFile());
    QCOMPARE(QDir(run.userFilePath("tex")).entryList(QDir::Files), QStringList{"anim0000.pigs"});
    QCOMPARE(QDir(run.userFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(readFile(run.marker()), QByteArray("x"));
    // The wizard stays on its page with the values typed.
    QCOMPARE(run.dialog->currentId(), 7);
}

void TestIndigoSequenceSettings::frameNumbers_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<QString>("number");
    QTest::newRow("first") << 0 << "0000";
    QTest::newRow("eleventh") << 10 << "0010";
    QTest::newRow("thousand and first") << 1000 << "1000";
    // Four digits are a minimum width and not a limit: frame 10000 takes five, and nothing is cut
    // off.
    QTest::newRow("ten thousand and first") << 10000 << "10000";
}

void TestIndigoSequenceSettings::frameNumbers()
{
    QFETCH(int, frame);
    QFETCH(QString, number);
    QCOMPARE(IndigoConsole::frameNumber(frame), number);
}

void TestIndigoSequenceSettings::downloadFolders_data()
{
    QTest::addColumn<QString>("typed"); // $F: the test's folder
    QTest::addColumn<QString>("written");
    QTest::newRow("empty") << "" << "";
    // When the path names an existing file, the folder holding it is written.
    QTest::newRow("an existing file") << "$F/out/render.png" << "$F/out";
    // What exists on disk decides, not the look of the name: take.01 is a folder, so its ending is
    // not taken for a file extension.
    QTest::newRow("an existing folder with a dot") << "$F/take.01" << "$F/take.01";
    QTest::newRow("blanks around a folder") << " $F/out " << "$F/out";
}

void TestIndigoSequenceSettings::downloadFolders()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    SequenceRun run({"a.igs"});
    // Both have to exist before Finish, which looks at the disk. The file also brings the folder
    // out, which the last row needs.
    QVERIFY(writeFile(run.folder.filePath("out/render.png"), "png"));
    QVERIFY(QDir().mkpath(run.folder.filePath("take.01")));
    run.set("lineEditSampling", "20");
    run.set("lineEditRenderpoints", "150");
    run.set("lineEditDownloadPath", typed.replace("$F", run.folder.path()));
    QCOMPARE(run.finish(), QStringList());
    QCOMPARE(run.cfgLines("downloadpath="), QStringList{"downloadpath=" + written.replace("$F", run.folder.path())});
}

void TestIndigoSequenceSettings::nothingToPack()
{
    SequenceRun run(QStringList{});
    run.set("lineEditSampling", "20");
    run.set("lineEditRenderpoints", "150");
    // Without a scene nothing has failed that could be named, so the general message comes alone.
    QCOMPARE(run.finish(), QStringList{kNotCreated});
    QVERIFY(run.consoleCalls().isEmpty());
    QCOMPARE(QDir(run.userFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestIndigoSequenceSettings::noConsole()
{
    SequenceRun run;
    // Changed after the wizard was opened and still effective, because the dialog works on these
    // settings through a pointer and the console is looked for only on Finish.
    run.settings.indigoPath = "Indigo Renderer";
    run.set("lineEditSampling", "20");
    run.set("lineEditRenderpoints", "150");
    QCOMPARE(run.finish(), (QStringList{errorBox("Could not find indigo console for validation. Could not import project"),
                                        kNotCreated}));
}

void TestIndigoSequenceSettings::backEmptiesTheFields()
{
    IndigoSettings f;
    // Opened one page earlier than in SequenceRun: a wizard opened at page 7 has no page to go
    // back to.
    ImporterDialog dialog(&f.settings, 6);
    dialog.show();
    dialog.setField("indigoPath", f.sample("anim.igq"));
    dialog.next();
    QCOMPARE(dialog.currentId(), 7);
    dialog.setField("seq_indigo_sampling", "20");
    dialog.setField("seq_indigo_filename", "mine.png");
    // Going back resets the fields of the page being left, and going forward prepares it anew: the
    // sampling level is empty again, and the typed mine.png gives way to the suggestion.
    dialog.back();
    dialog.next();
    QCOMPARE(dialog.currentId(), 7);
    QCOMPARE(dialog.field("seq_indigo_sampling").toString(), QString());
    QCOMPARE(dialog.field("seq_indigo_filename").toString(), QStringLiteral("anim.igq.igi"));
    QVERIFY(!dialog.button(QWizard::FinishButton)->isEnabled());
}

void TestIndigoSequenceSettings::screenshot()
{
    SequenceRun run;
    run.set("lineEditSampling", "20");
    run.set("lineEditRenderpoints", "150");
    // This folder need not exist, as Finish is not clicked here.
    run.set("lineEditDownloadPath", "/Users/anna/Renders/anim");
    // With the focus on the button, no line edit shows a blinking text cursor, which could differ
    // from one picture to the next.
    run.dialog->button(QWizard::FinishButton)->setFocus();
    QVERIFY(saveScreenshot(run.dialog.get(), "intake_indigo_sequence_settings_page.png"));
}

QTEST_MAIN(TestIndigoSequenceSettings)
#include "tst_indigosequencesettings.moc"
