// The Indigo settings page and its single-scene job with the stand-in console: the
// input rules, the stop-rule text, the job's description over the packed scene, the
// download folder, and the scene packing with its texture check, unpacking, console
// failures and the temporary folder.
#include <QtTest>

#include <QProgressDialog>

#include "indigoconsole.h"
#include "indigoselectsettings.h"
#include "indigotestsupport.h"
#include "jobfolderwriter.h"
#include "vaneintake.h"

#include <QCryptographicHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Same form as the script records: "Resolution is not valid" is expected as "Error: Resolution is
// not valid".
QString errorBox(const QString &text)
{
    return QStringLiteral("Error: ") + text;
}

// Closes a failed import. A box with the reason comes before it, unless the user cancelled or the
// console ended without writing a packed scene.
const QString kNotCreated = QStringLiteral("Error: Could not create Project");

// The Indigo settings page of a wizard opened at it, for a scene of the samples.
struct SettingsRun : IndigoSettings
{
    // Starting at page 8 skips the scene page and its checks, so the scene path is put into the
    // wizard field directly. That also lets a test name a scene that it creates only afterwards.
    explicit SettingsRun(const QString &scene = QStringLiteral("forest.igs"))
        : dialog(new ImporterDialog(&settings, 8))
    {
        page = qobject_cast<IndigoSelectSettings *>(dialog->page(8));
        QVERIFY(page);
        dialog->setField(QStringLiteral("indigoPath"), sample(scene));
        dialog->show();
    }
    // Takes the object name of the input, such as txtIndigoSpp. The wizard field of the same input
    // has another name, indigoSpp.
    void set(const char *name, const QString &text) const { page->findChild<QLineEdit *>(QLatin1String(name))->setText(text); }
    bool finishEnabled() const { return dialog->button(QWizard::FinishButton)->isEnabled(); }
    // Presses Finish with both limits given; the boxes, answered as told.
    QStringList finish(const std::function<QMessageBox::StandardButton(QMessageBox *)> &answer = {})
    {
        return clickFinish(dialog.get(), answer);
    }
    // Builds the whole description expected for a job. Size and checksum are taken from the packed
    // scene on disk, so call it only after the job has been written. The lines in own stand
    // between downloadpath and [files].
    QString expectedCfg(const QString &job, const QStringList &own, const QString &download = QString()) const
    {
        const QByteArray packed = readFile(userFilePath(job));
        const qint64 size = packed.size();
        // The checksum is written as hexadecimal digits in capitals, and toHex() gives small
        // letters.
        const QByteArray md5 = QCryptographicHash::hash(packed, QCryptographicHash::Md5).toHex().toUpper();
        return QStringLiteral("[region]\nuser=anna\ndecimal=undef\nunits=undef\nprogram=INDIGO\nversion=undef\n"
                              "renderer=undef\nframes=1 1 1\ngamma=undef\ngamma_bitmap_in=undef\n"
                              "gamma_bitmap_out=undef\nfield_order=undef\nOS=Mac\nBits=undef\noutput=undef\n"
                              "downloadpath=")
               + download + QLatin1Char('\n') + (own.isEmpty() ? QString() : own.join('\n') + '\n')
               + QStringLiteral("[files]\npaths=0\n[checksum]\ncheck=") + QString::fromLatin1(md5)
               + QStringLiteral("\nscenesize=") + QString::number(size) + QLatin1Char('\n');
    }

    // Destroyed before the settings in the base class, to which the wizard holds a pointer.
    std::unique_ptr<ImporterDialog> dialog;
    IndigoSelectSettings *page = nullptr;
};

// Answers the texture box with the buttons in turn, then Cancel; other boxes with OK.
std::function<QMessageBox::StandardButton(QMessageBox *)> textureAnswers(QList<QMessageBox::StandardButton> buttons)
{
    // A std::function may be copied. The shared list makes the copies use up the same answers
    // instead of each starting from the first.
    auto queue = std::make_shared<QList<QMessageBox::StandardButton>>(buttons);
    return [queue](QMessageBox *box) {
        // The texture box is known by its main text "Error". For other boxes NoButton leaves the
        // choice to the script.
        if (box->text() != QLatin1String("Error"))
            return QMessageBox::NoButton;
        // Cancel after the last planned answer ends the retrying. Without it a texture that stays
        // missing would bring the box up again without end.
        return queue->isEmpty() ? QMessageBox::Cancel : queue->takeFirst();
    };
}

// Expected text of the texture box. Each name has a dash in front and CR LF behind, so one missing
// texture gives "- maps/Moss.JPG\r\n". The folder named is the one that the reported names count
// from.
QString textureBox(const QStringList &missing, const QString &folder)
{
    QString text = ": Error\nCannot find textures:\n";
    for (const QString &texture : missing)
        text += "- " + texture + "\r\n";
    return text + "\nPlease search the files on your computer and copy to: \n" + folder
           + "\nPress \"Ignore\" if you want to use dummy files instead.";
}

} // namespace

// The tests share no members. Those that need a wizard build their own run with a folder of its
// own, so a hanging or failed import does not reach the next test.
class TestIndigoSelectSettings : public QObject
{
    Q_OBJECT
private slots:
    void form();
    void plainDigitsOnly_data();
    void plainDigitsOnly();
    void inputRules_data();
    void inputRules();
    void resolutionRefused();
    void stopRuleText();
    void singleJob_data();
    void singleJob();
    void withoutLimits();
    void downloadFolders_data();
    void downloadFolders();
    void noConsole_data();
    void noConsole();
    void missingTextureRetryThenIgnore_data();
    void missingTextureRetryThenIgnore();
    void placeholdersStayInsideAndNeverOverAFile();
    void errorCodeWins();
    void errorBoxShowsTheStartOnly_data();
    void errorBoxShowsTheStartOnly();
    void packedScenes_data();
    void packedScenes();
    void linkedTempFolder();
    void tempFolderCannotBeCreated();
    void hangingUnpackIsEnded();
    void packCancelled();
    void packThatWritesNothing();
    void wholeImport();
    void screenshot();
};

void TestIndigoSelectSettings::form()
{
    SettingsRun run;
    QCOMPARE(run.page->objectName(), QStringLiteral("IndigoSelectSettings"));
    QCOMPARE(run.page->title(), QStringLiteral("Please provide additional properties about your scene"));
    // -1 makes this the last page, so the wizard offers Finish here.
    QCOMPARE(run.page->nextId(), -1);
    // QWizard gives an invalid value for a field that was not registered, so this proves that the
    // page registered all four.
    for (const char *field : {"indigoSpp", "indigoMaxRP", "indigoResolution", "indigoOutputPath"})
        QVERIFY2(run.dialog->field(field).isValid(), field);
    QVERIFY(run.page->findChild<QLabel *>("lblInfo")->wordWrap());
    // The untouched page shows 0 for both limits. Once something is typed, an empty limit shows as
    // nothing instead, see stopRuleText().
    QCOMPARE(run.page->findChild<QLabel *>("lblInfo")->text(),
             QStringLiteral("Quilm will stop to render if SPP 0 is completed or 0 RP are spent.\nIn best case your SPP "
                            "is 0 for less than 0 RP.\nOtherwise you get the best possible SPP for 0 RP."));
    QCOMPARE(run.page->findChild<QLineEdit *>("txtIndigoSpp")->minimumWidth(), 250);
}

// SPP runs from 1 to 1000000 and RP from 3 to 1000000, both ends included. The rows take values on
// the ends and just outside them.
void TestIndigoSelectSettings::inputRules_data()
{
    QTest::addColumn<QString>("spp");
    QTest::addColumn<QString>("rp");
    QTest::addColumn<bool>("finish");
    QTest::newRow("1 and 3") << "1" << "3" << true;
    QTest::newRow("limits") << "1000000" << "1000000" << true;
    QTest::newRow("leading zeros") << "0020" << "150" << true;
    QTest::newRow("SPP 0") << "0" << "150" << false;
    QTest::newRow("RP 2") << "20" << "2" << false;
    QTest::newRow("SPP above the limit") << "1000001" << "150" << false;
    QTest::newRow("RP above the limit") << "20" << "1000001" << false;
    QTest::newRow("word") << "many" << "150" << false;
    QTest::newRow("empty") << "" << "150" << false;
}

// Looks only at whether Finish is enabled. Nothing is pressed, so no job is written.
void TestIndigoSelectSettings::inputRules()
{
    QFETCH(QString, spp);
    QFETCH(QString, rp);
    QFETCH(bool, finish);
    SettingsRun run;
    run.set("txtIndigoSpp", spp);
    run.set("txtIndigoMaxRP", rp);
    QCOMPARE(run.finishEnabled(), finish);
}

// These texts are numbers to a lenient reader, but not plain digits. Each row spoils one input and
// leaves the other good, so the box shows which one was refused.
void TestIndigoSelectSettings::plainDigitsOnly_data()
{
    QTest::addColumn<QString>("spp");
    QTest::addColumn<QString>("rp");
    QTest::addColumn<QString>("box");
    const QString spp = "'SPP' must be a number between 1 and 1000000.";
    const QString rp = "'Max Renderpoints' must be a number between 3 and 1000000.";
    QTest::newRow("SPP with a sign") << "+12" << "150" << spp;
    QTest::newRow("RP with a sign") << "20" << "+150" << rp;
    QTest::newRow("SPP with a blank") << " 20" << "150" << spp;
    QTest::newRow("RP with a group mark") << "20" << "1,000" << rp;
}

// The values are written as typed: the validator's own leniency must not reach the job.
void TestIndigoSelectSettings::plainDigitsOnly()
{
    QFETCH(QString, spp);
    QFETCH(QString, rp);
    QFETCH(QString, box);
    SettingsRun run;
    run.set("txtIndigoSpp", spp);
    run.set("txtIndigoMaxRP", rp);
    // The validator may already keep Finish disabled for such a text, and then there is no box to
    // compare. If it lets the text pass, pressing Finish must bring up the box.
    if (run.finishEnabled())
        QCOMPARE(run.finish(), QStringList{errorBox(box)});
    // Holds on both ways: the console was not started and the wizard stayed on its page.
    QVERIFY(run.consoleCalls().isEmpty());
    QCOMPARE(run.dialog->currentId(), 8);
}

// A bad resolution does not disable Finish. It is refused when Finish is pressed, before the
// console is started.
void TestIndigoSelectSettings::resolutionRefused()
{
    SettingsRun run;
    run.set("txtIndigoSpp", "20");
    run.set("txtIndigoMaxRP", "150");
    run.set("txtIndigoResolution", "1920x");
    QCOMPARE(run.finish(), QStringList{errorBox("Resolution is not valid")});
    QVERIFY(run.consoleCalls().isEmpty());
    QCOMPARE(run.dialog->currentId(), 8);
}

// The text follows each input as it changes and repeats what was typed. With only SPP given the
// place of RP is empty, hence the two blanks in "or  RP".
void TestIndigoSelectSettings::stopRuleText()
{
    SettingsRun run;
    run.set("txtIndigoSpp", "20");
    QCOMPARE(run.page->findChild<QLabel *>("lblInfo")->text(),
             QStringLiteral("Quilm will stop to render if SPP 20 is completed or  RP are spent.\nIn best case your SPP "
                            "is 20 for less than  RP.\nOtherwise you get the best possible SPP for  RP."));
    run.set("txtIndigoMaxRP", "150");
    QCOMPARE(run.page->findChild<QLabel *>("lblInfo")->text(),
             QStringLiteral("Quilm will stop to render if SPP 20 is completed or 150 RP are spent.\nIn best case your "
                            "SPP is 20 for less than 150 RP.\nOtherwise you get the best possible SPP for 150 RP."));
}

void TestIndigoSelectSettings::singleJob_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<QString>("download"); // $F: the test's folder
    QTest::addColumn<QString>("written");
    QTest::addColumn<QStringList>("modes");
    const QStringList pack{"--pack"};
    const QStringList unpackPack{"--unpack", "--pack"};
    QTest::newRow("forest.igs") << "forest.igs" << "" << "" << "" << pack;
    // The typed path names a file, and the description gets its folder: $F/renders/out.jpg becomes
    // $F/renders.
    QTest::newRow("forest.igs with resolution and an output file")
        << "forest.igs" << "1920x1080" << "$F/renders/out.jpg" << "$F/renders" << pack;
    // A packed scene is unpacked first and then packed again, so the console runs twice and the
    // job still gets the same name.
    QTest::newRow("forest.pigs") << "forest.pigs" << "" << "" << "" << unpackPack;
    // A path of blanks counts as none and leaves downloadpath empty.
    QTest::newRow("forest.pigs with resolution") << "forest.pigs" << "800x600" << "  " << "" << unpackPack;
}

void TestIndigoSelectSettings::singleJob()
{
    QFETCH(QString, scene);
    QFETCH(QString, resolution);
    QFETCH(QString, download);
    QFETCH(QString, written);
    QFETCH(QStringList, modes);
    SettingsRun run(scene);
    // The folder is made anew for each run, so the rows can only hold $F in its place.
    download.replace("$F", run.folder.path());
    written.replace("$F", run.folder.path());
    run.set("txtIndigoSpp", "20");
    run.set("txtIndigoMaxRP", "150");
    run.set("txtIndigoResolution", resolution);
    run.set("txtIndigoOutputPath", download);
    QCOMPARE(run.finish(), QStringList());
    QVERIFY(!run.dialog->isVisible());

    // The order is that of the description: samplinglevel, maxrp, then resolution, whose line is
    // left out when nothing was typed.
    QStringList own{"samplinglevel=20", "maxrp=150"};
    if (!resolution.isEmpty())
        own << "resolution=" + resolution;
    QCOMPARE(QString::fromUtf8(run.cfg("forest.pigs")), run.expectedCfg("forest.pigs", own, written));
    QCOMPARE(run.consoleModes(), modes);
    // The console got the scene and the packed scene as arguments of their own.
    QCOMPARE(run.consoleCalls().last().mid(2), QStringList{run.userFilePath("forest.pigs")});
    // The entries come sorted by name. A texture keeps its folder inside the package, as
    // maps/bark.jpg does, and its bytes are unchanged.
    const QMap<QString, QByteArray> packed = zipEntries(run.userFilePath("forest.pigs"));
    QCOMPARE(packed.keys(), (QStringList{"forest.igs", "leaves.png", "maps/bark.jpg"}));
    QCOMPARE(packed.value("maps/bark.jpg"), readFile(run.sample("maps/bark.jpg")));
    // Hidden entries are listed too, so nothing else may be left behind. For forest.pigs this also
    // proves that indigo_temp is gone.
    QCOMPARE(QDir(run.userFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"forest.pigs", "forest.pigs.cfg", "tex"}));
    // A finished job leaves the marker empty. After a failed one it still holds "x", see
    // packThatWritesNothing().
    QCOMPARE(readFile(run.marker()), QByteArray());
}

void TestIndigoSelectSettings::withoutLimits()
{
    // Limits that are no numbers above 0 are left out (Finish needs both; the job
    // writer does not).
    SettingsRun run;
    // Called directly, past the checks of Finish, with both inputs empty: neither samplinglevel
    // nor maxrp is written.
    QVERIFY(run.page->createProject());
    QCOMPARE(QString::fromUtf8(run.cfg("forest.pigs")), run.expectedCfg("forest.pigs", {}));
    // SPP 0 is left out while RP 7 is written, so the two limits are judged separately. The second
    // call also replaces the description of the first.
    run.set("txtIndigoSpp", "0");
    run.set("txtIndigoMaxRP", "7");
    QVERIFY(run.page->createProject());
    QCOMPARE(QString::fromUtf8(run.cfg("forest.pigs")), run.expectedCfg("forest.pigs", {"maxrp=7"}));
}

// Blanks around the path go first. A folder that exists is then kept as it is; otherwise a last
// part that looks like a file name is cut off.
void TestIndigoSelectSettings::downloadFolders_data()
{
    QTest::addColumn<QString>("typed"); // $F: a folder that exists
    QTest::addColumn<QString>("written");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blanks") << "   " << "";
    QTest::newRow("a file name") << "/Users/me/renders/out.jpg" << "/Users/me/renders";
    // Two characters after the dot are taken as an extension, so take.01 is cut. In take1.5 only
    // one follows, and that path stays whole.
    QTest::newRow("two-letter extension") << "/Users/x/take.01" << "/Users/x";
    // Without a folder on disk, renders.old cannot be told from a file and is cut. The next row
    // has the same name as an existing folder, and there it stays.
    QTest::newRow("missing folder with a dot") << "/Users/me/renders.old" << "/Users/me";
    QTest::newRow("existing folder with a dot") << "$F/renders.old" << "$F/renders.old";
    QTest::newRow("existing folder, blanks around") << "  $F/renders.old " << "$F/renders.old";
    QTest::newRow("dot further in") << "/Users/x/take1.5" << "/Users/x/take1.5";
    QTest::newRow("plain folder") << "/Users/me/renders" << "/Users/me/renders";
    // There is no folder part to fall back on, so the text is kept.
    QTest::newRow("no slash") << "out.jpg" << "out.jpg";
}

void TestIndigoSelectSettings::downloadFolders()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    TestAppFolder folder;
    // Only this folder makes the renders.old rows with $F differ from the one with a missing
    // folder.
    QVERIFY(QDir().mkpath(folder.filePath("renders.old")));
    typed.replace("$F", folder.path());
    written.replace("$F", folder.path());
    QCOMPARE(JobFolderWriter::typedDownloadFolder(typed), written);
}

// Three settings that lead to no console: a real path without one, a mere name, and nothing at
// all.
void TestIndigoSelectSettings::noConsole_data()
{
    QTest::addColumn<QString>("indigoPath");
    QTest::newRow("folder without a console") << "$F/Other";
    QTest::newRow("display name of an installation request") << "Indigo Renderer";
    QTest::newRow("empty") << "";
}

void TestIndigoSelectSettings::noConsole()
{
    QFETCH(QString, indigoPath);
    SettingsRun run;
    run.settings.indigoPath = indigoPath.replace("$F", run.folder.path());
    // A console below the working folder does not count.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(run.folder.path()));
    // Puts a working console where the mere name "Indigo Renderer" would lead if it were looked up
    // from the working folder. Finding it there would start a program that the settings do not
    // point to.
    const QString relativeConsole = run.folder.filePath("Indigo Renderer/") + Platform::indigoConsoleRelativePath();
    QVERIFY(QDir().mkpath(QFileInfo(relativeConsole).absolutePath()));
    QVERIFY(QFile::copy(run.consolePath, relativeConsole));
    run.set("txtIndigoSpp", "20");
    run.set("txtIndigoMaxRP", "150");
    const QStringList boxes = run.finish();
    // Put back before the comparison, because a failing QCOMPARE returns at once and would leave
    // the other tests in this folder.
    QDir::setCurrent(before);
    QCOMPARE(boxes, (QStringList{errorBox("Could not find indigo console for validation. Could not import project"),
                                 kNotCreated}));
    QVERIFY(run.consoleCalls().isEmpty());
}

// The console's report of a missing texture must be recognised with CR LF line ends and with its
// marker in capitals.
void TestIndigoSelectSettings::missingTextureRetryThenIgnore_data()
{
    QTest::addColumn<QString>("scene");
    QTest::newRow("CR LF lines") << "crlf.igs";
    QTest::newRow("marker in capitals") << "shout.igs";
}

void TestIndigoSelectSettings::missingTextureRetryThenIgnore()
{
    QFETCH(QString, scene);
    SettingsRun run(scene);
    run.set("txtIndigoSpp", "20");
    run.set("txtIndigoMaxRP", "150");
    // The first packing reports the texture and Retry packs again. The same box returns, Ignore
    // puts the placeholder in place, and the third packing succeeds. That makes two boxes and
    // three calls.
    const QStringList boxes = run.finish(textureAnswers({QMessageBox::Retry, QMessageBox::Ignore}));
    const QString box = textureBox({"maps/Moss.JPG"}, run.sampleFolder());
    QCOMPARE(boxes, (QStringList{box, box}));
    QCOMPARE(run.consoleModes(), (QStringList{"--pack", "--pack", "--pack"}));
    // The placeholder that the build installed, under the reported name, case kept.
    const QString placeholder = run.sample("maps/Moss.JPG");
    QCOMPARE(readFile(placeholder), readFile(run.dummyJpg()));
    QCOMPARE(QImage(placeholder, "JPG").size(), QSize(100, 100));
    // The package holds the placeholder's bytes, so the last packing really ran after the
    // placeholder had been written.
    QCOMPARE(zipEntries(run.userFilePath(QFileInfo(scene).completeBaseName() + ".pigs")).value("maps/Moss.JPG"),
             readFile(run.dummyJpg()));
    QVERIFY(!run.dialog->isVisible());
}

void TestIndigoSelectSettings::placeholdersStayInsideAndNeverOverAFile()
{
    // This scene misses three textures. Their places are taken by a link, outside the scene's
    // folder, and below a folder that does not exist.
    SettingsRun run("missing.igs");
    // A link in the texture's place: the placeholder must not land at its target.
    const QString target = run.folder.filePath("linked target.jpg");
    QVERIFY(QFile::link(target, run.sample("maps/Moss.JPG")));
    run.set("txtIndigoSpp", "20");
    run.set("txtIndigoMaxRP", "150");
    // Ignore is given once. None of the three can get a placeholder, so the next packing reports
    // the same names, and the answers, now used up, give Cancel.
    const QStringList boxes = run.finish(textureAnswers({QMessageBox::Ignore}));
    const QString box = textureBox({"maps/Moss.JPG", "../outside.jpg", "nofolder/x.png"}, run.sampleFolder());
    QCOMPARE(boxes, (QStringList{box, box, kNotCreated}));
    // Opening the link for writing would have created its target. The target is still missing and
    // the link is still a link, so nothing was written through it.
    QVERIFY(!QFile::exists(target));
    QVERIFY(!QFile::exists(run.folder.filePath("outside.jpg")));
    // A missing folder is not created for the sake of a placeholder.
    QVERIFY(!QFile::exists(run.sample("nofolder")));
    QVERIFY(QFileInfo(run.sample("maps/Moss.JPG")).isSymLink());
    QCOMPARE(run.dialog->currentId(), 8);
    // Cancel in the texture box: no job.
    QVERIFY(run.cfg("missing.pigs").isEmpty());
}

void TestIndigoSelectSettings::errorBoxShowsTheStartOnly_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("box");
    QTest::newRow("short answer whole") << "line 1\n(error code 7)" << "line 1\n(error code 7)";
    QString many;
    // An answer far too long for a box: a hundred thousand lines, of which the first kBoxLines are
    // shown and then "...".
    for (int i = 1; i <= 100000; ++i)
        many += QStringLiteral("fileutilsexcep: could not open 'maps/t%1.png' (error code 7)\n").arg(i);
    QStringList first;
    for (int i = 1; i <= IndigoConsole::kBoxLines; ++i)
        first << QStringLiteral("fileutilsexcep: could not open 'maps/t%1.png' (error code 7)").arg(i);
    QTest::newRow("a hundred thousand lines") << many << first.join('\n') + "\n...";
    const QString oneLong(50000, 'x');
    // A single line never reaches the limit on lines, so a second limit on characters has to cut
    // it.
    QTest::newRow("one endless line") << oneLong << oneLong.left(IndigoConsole::kBoxCharacters) + "\n...";
}

void TestIndigoSelectSettings::errorBoxShowsTheStartOnly()
{
    QFETCH(QString, output);
    QFETCH(QString, box);
    QCOMPARE(IndigoConsole::boxText(output), box);
}

void TestIndigoSelectSettings::errorCodeWins()
{
    // The scene does not exist yet when the wizard gets its path. The next line writes it with the
    // content of error.igs.
    SettingsRun run("street.igs");
    QVERIFY(writeFile(run.sample("street.igs"), readFile(run.sample("error.igs"))));
    // An earlier packed scene of the same name goes, also when the new run fails.
    QVERIFY(writeFile(run.userFilePath("street.pigs"), "earlier"));
    run.set("txtIndigoSpp", "20");
    run.set("txtIndigoMaxRP", "150");
    // An Ignore is ready but not used: the answer names a texture and also carries an error code,
    // and the code decides. So there is no texture box and no placeholder.
    const QStringList boxes = run.finish(textureAnswers({QMessageBox::Ignore}));
    QCOMPARE(boxes.size(), 2);
    QVERIFY2(boxes.at(0).startsWith("Error importing Indigo project: Packing " + run.sample("street.igs")), qPrintable(boxes.at(0)));
    QVERIFY(boxes.at(0).contains("FileUtilsExcep: Could not open 'maps/Moss.JPG'"));
    QVERIFY(boxes.at(0).contains("(error code 7)"));
    QCOMPARE(boxes.at(1), kNotCreated);
    // The old package is removed even though the new run failed. If it stayed, it could be taken
    // for the result of this import.
    QVERIFY(!QFile::exists(run.userFilePath("street.pigs")));
    QVERIFY(!QFile::exists(run.sample("maps/Moss.JPG")));
}

void TestIndigoSelectSettings::packedScenes_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<QStringList>("packed"); // entries of U/<base>.pigs; empty: the import fails
    // Packing has to wait until the unpacking has ended. Started too early, it would miss some of
    // the five pictures.
    QTest::newRow("slow unpack arrives complete")
        << "slow.pigs" << QStringList{"--unpack", "--pack"}
        << QStringList{"slow.igs", "slow_1.jpg", "slow_2.jpg", "slow_3.jpg", "slow_4.jpg", "slow_5.jpg"};
    QTest::newRow("unpacked under another name") << "renamed.pigs" << QStringList{"--unpack", "--pack"}
                                                 << QStringList{"leaves.png", "renamed.igs"};
    // The ending is compared with its case, so .PIGS is not unpacked. It goes straight to packing,
    // and the console reports an error.
    QTest::newRow(".PIGS is packed as it is") << "FOREST.PIGS" << QStringList{"--pack"} << QStringList();
    // With no scene unpacked there is nothing to pack, so the second call is not made.
    QTest::newRow("unpack that writes nothing") << "empty.pigs" << QStringList{"--unpack"} << QStringList();
}

void TestIndigoSelectSettings::packedScenes()
{
    QFETCH(QString, scene);
    QFETCH(QStringList, modes);
    QFETCH(QStringList, packed);
    SettingsRun run(scene);
    // Where the file system ignores case this is forest.pigs itself. Its bytes are read before it
    // is written, so it keeps its content.
    if (scene == "FOREST.PIGS")
        QVERIFY(writeFile(run.sample(scene), readFile(run.sample("forest.pigs"))));
    run.set("txtIndigoSpp", "20");
    run.set("txtIndigoMaxRP", "150");
    const QStringList boxes = run.finish();
    QCOMPARE(run.consoleModes(), modes);
    // The job takes the scene's base name with its case and a new ending, so FOREST.PIGS would
    // give FOREST.pigs.
    const QString job = QFileInfo(scene).completeBaseName() + ".pigs";
    if (!packed.isEmpty()) {
        QCOMPARE(boxes, QStringList());
        QCOMPARE(zipEntries(run.userFilePath(job)).keys(), packed);
    } else {
        // The reason comes first and the general box last.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.last(), kNotCreated);
        if (scene == "empty.pigs")
            QCOMPARE(boxes.first(), errorBox("Could not extract indigo scene " + run.sample(scene) + " to "
                                             + run.userFilePath("indigo_temp/empty.igs")));
        else
            QVERIFY2(boxes.first().startsWith("Error importing Indigo project: "), qPrintable(boxes.first()));
        // A failed import leaves no description, or the client would find a job without a scene.
        QVERIFY(run.cfg(job).isEmpty());
    }
    // The temporary folder goes after the packing, whatever its outcome; only a failed
    // unpacking leaves it until the next one.
    QCOMPARE(QFileInfo::exists(run.userFilePath("indigo_temp")), scene == "empty.pigs");
}

// indigo_temp may be a link to a folder of the user. Clearing it must take away the link alone and
// leave what it leads to.
void TestIndigoSelectSettings::linkedTempFolder()
{
    SettingsRun run("forest.pigs");
    QVERIFY(writeFile(run.folder.filePath("keep/mine.txt"), "mine"));
    QVERIFY(QFile::link(run.folder.filePath("keep"), run.userFilePath("indigo_temp")));
    run.set("txtIndigoSpp", "20");
    run.set("txtIndigoMaxRP", "150");
    QCOMPARE(run.finish(), QStringList());
    QCOMPARE(readFile(run.folder.filePath("keep/mine.txt")), QByteArray("mine"));
    // Nothing was unpacked into the linked folder either: the link was replaced before the console
    // wrote.
    QCOMPARE(QDir(run.folder.filePath("keep")).entryList(QDir::Files), QStringList{"mine.txt"});
    // exists() follows a link and is false for one that leads nowhere, so isSymLink() is asked as
    // well.
    QVERIFY(!QFileInfo(run.userFilePath("indigo_temp")).exists() && !QFileInfo(run.userFilePath("indigo_temp")).isSymLink());
}

void TestIndigoSelectSettings::tempFolderCannotBeCreated()
{
    SettingsRun run("forest.pigs");
    // The user folder is missing, so indigo_temp cannot be made inside it. The import stops there,
    // before the console is started.
    run.settings.username = "bob"; // no folder of his own
    run.set("txtIndigoSpp", "20");
    run.set("txtIndigoMaxRP", "150");
    QCOMPARE(run.finish(), (QStringList{errorBox("Could not create indigo temp dir at "
                                                 + run.settings.localProjectsFolder + "/bob/indigo_temp"),
                                        kNotCreated}));
    QVERIFY(run.consoleCalls().isEmpty());
}

void TestIndigoSelectSettings::hangingUnpackIsEnded()
{
    SettingsRun run("hangunpack.pigs");
    // A short limit keeps the test quick. The console would otherwise hang and Finish would not
    // return.
    run.page->consoleTimeLimitMs = 500;
    run.set("txtIndigoSpp", "20");
    run.set("txtIndigoMaxRP", "150");
    QElapsedTimer clock;
    clock.start();
    // The box names the console's file, which depends on the platform, so the name is taken from
    // the path in use.
    const QString console = QFileInfo(IndigoConsole::consolePath(run.settings.indigoPath)).fileName();
    QCOMPARE(run.finish(), (QStringList{errorBox("Could not extract indigo scene " + run.sample("hangunpack.pigs")
                                                 + " to " + run.userFilePath("indigo_temp/hangunpack.igs") + "\n"
                                                 + console + " did not answer in time and was ended."),
                                        kNotCreated}));
    // Far above the limit of half a second to allow for a slow machine, but low enough to show
    // that the console was ended and not waited for.
    QVERIFY(clock.elapsed() < 30000);

    // Without a limit the progress dialog's Cancel ends it, with no box of its own.
    run.page->consoleTimeLimitMs = ProcessRunner::kNoTimeLimit;
    // finish() blocks until the import is over, but timers still fire meanwhile. The progress
    // dialog appears at some point during that time, so the timer keeps looking for it.
    QTimer canceller;
    bool shown = false;
    connect(&canceller, &QTimer::timeout, [&] {
        if (auto *progress = run.dialog->findChild<QProgressDialog *>("unpackProgress")) {
            shown = progress->isVisible();
            // The user's click on the dialog's Cancel button.
            if (auto *button = progress->findChild<QPushButton *>())
                button->click();
        }
    });
    canceller.start(100);
    // The user cancelled and knows why, so only the closing box follows. This second Finish also
    // shows that the page still works after the first failure.
    QCOMPARE(run.finish(), QStringList{kNotCreated});
    QVERIFY(shown);
}

void TestIndigoSelectSettings::packCancelled()
{
    SettingsRun run("hang.igs");
    run.set("txtIndigoSpp", "20");
    run.set("txtIndigoMaxRP", "150");
    // The progress dialog's Cancel ends the console: no time limit does it.
    QTimer cancel;
    QString label;
    Qt::WindowModality modality = Qt::NonModal;
    connect(&cancel, &QTimer::timeout, [&] {
        if (auto *progress = run.dialog->findChild<QProgressDialog *>("packProgress")) {
            // Waits until the console has noted its call. A click before that would cancel an
            // import whose process is not yet running.
            if (progress->isVisible() && run.consoleCalls().size() == 1) {
                // Stored here and compared after finish(): the progress dialog may be gone by
                // then, and a failing QCOMPARE in here would only leave this function and not the
                // test.
                label = progress->labelText();
                modality = progress->windowModality();
                // The user's click: the button emits the dialog's canceled().
                if (auto *button = progress->findChild<QPushButton *>())
                    button->click();
            }
        }
    });
    cancel.start(200);
    QCOMPARE(run.finish(), QStringList{kNotCreated});
    QCOMPARE(label, QStringLiteral("Packing hang.igs ..."));
    QCOMPARE(modality, Qt::WindowModal);
    // An ended packing must leave no package behind under the job's name.
    QVERIFY(!QFile::exists(run.userFilePath("hang.pigs")));
}

// The console ends without an error and without a file. The missing package alone has to count as
// a failure, or a description of nothing would be written.
void TestIndigoSelectSettings::packThatWritesNothing()
{
    SettingsRun run("nothing.igs");
    run.set("txtIndigoSpp", "20");
    run.set("txtIndigoMaxRP", "150");
    QCOMPARE(run.finish(), QStringList{kNotCreated});
    QVERIFY(run.cfg("nothing.pigs").isEmpty());
    // The "x" is still there, so the marker was not touched. Only a job that was really written
    // may announce itself.
    QCOMPARE(readFile(run.marker()), QByteArray("x"));
}

// Runs both pages in one go from the plug-in's own entry, so the path checked on page 5 is the one
// packed from page 8. The other tests set that path themselves.
void TestIndigoSelectSettings::wholeImport()
{
    IndigoSettings f;
    VaneIntake intake;
    intake.setPeskSettings(&f.settings);
    ModalScript script;
    // Stored now and run later: openImporterDialog() blocks, and the script calls this once the
    // wizard is up.
    script.then([&](QWidget *modal) {
        auto *wizard = qobject_cast<QWizard *>(modal);
        QVERIFY(wizard && wizard->currentId() == 5);
        wizard->setField("indigoPath", f.sample("forest.igs"));
        wizard->next();
        QCOMPARE(wizard->currentId(), 8);
        wizard->setField("indigoSpp", "20");
        wizard->setField("indigoMaxRP", "150");
        // The click is queued so that this step has returned before Finish starts packing and
        // brings up dialogs of its own.
        QMetaObject::invokeMethod(wizard->button(QWizard::FinishButton), "click", Qt::QueuedConnection);
    });
    intake.openImporterDialog(AppIndigo);
    QCOMPARE(script.boxes, QStringList());
    // No resolution was typed, so [files] follows maxrp directly. The scene is the job file
    // itself, hence no listed paths.
    QVERIFY(f.cfg("forest.pigs").contains("\nsamplinglevel=20\nmaxrp=150\n[files]\npaths=0\n"));
    QCOMPARE(readFile(f.marker()), QByteArray());
}

void TestIndigoSelectSettings::screenshot()
{
    // The inputs are filled with fixed values and Finish is not pressed, so nothing is packed and
    // the output path need not exist.
    SettingsRun run;
    run.set("txtIndigoSpp", "20");
    run.set("txtIndigoMaxRP", "150");
    run.set("txtIndigoResolution", "1920x1080");
    run.set("txtIndigoOutputPath", "/Users/anna/Renders/forest");
    run.dialog->button(QWizard::FinishButton)->setFocus();
    QVERIFY(saveScreenshot(run.dialog.get(), "intake_indigo_settings_page.png"));
}

QTEST_MAIN(TestIndigoSelectSettings)
#include "tst_indigoselectsettings.moc"
