// The Indigo scene page: the form and its chooser, the checks of the file name and of
// an earlier job in their order, and render queues read with their hostile variants.
#include <QtTest>

#include "indigoselectfile.h"
#include "indigotestsupport.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Boxes are compared as one string with "Error: " in front, so "File not found" is expected as
// "Error: File not found".
QString errorBox(const QString &text)
{
    return QStringLiteral("Error: ") + text;
}

// The Indigo scene page of a wizard opened at the Indigo import, shown without
// blocking.
struct IndigoFileRun : IndigoSettings
{
    // Start value 6 opens the wizard for a render queue and 5 for a single scene. Both begin on
    // page 5, so the same page object serves the two modes.
    explicit IndigoFileRun(bool sequence)
        : dialog(new ImporterDialog(&settings, sequence ? 6 : 5))
    {
        dialog->show();
        page = qobject_cast<IndigoSelectFile *>(dialog->page(5));
        QVERIFY(page && dialog->currentId() == 5);
    }
    // Returns the boxes that pressing Next brought up. An empty list goes with a page that let the
    // path through. The script lives only for this one press, so boxes of an earlier press are not
    // counted again.
    QStringList next(const QString &path)
    {
        dialog->setField(QStringLiteral("indigoPath"), path);
        ModalScript script;
        dialog->next();
        return script.boxes;
    }

    // The wizard keeps a pointer to the settings of the base class. Members are destroyed before
    // bases, so it goes while the settings still exist.
    std::unique_ptr<ImporterDialog> dialog;
    // Belongs to the wizard and is valid only as long as that is.
    IndigoSelectFile *page = nullptr;
};

} // namespace

// There are no members: each test builds its own run with its own settings and folder, so the
// tests do not depend on their order.
class TestIndigoSelectFile : public QObject
{
    Q_OBJECT
private slots:
    void form();
    void chooser_data();
    void chooser();
    void sceneChecks_data();
    void sceneChecks();
    void queues_data();
    void queues();
    void linkedScene();
    void backAndNextListsEachSceneOnce();
    void screenshots();
};

void TestIndigoSelectFile::form()
{
    IndigoFileRun run(false);
    QCOMPARE(run.page->objectName(), QStringLiteral("IndigoSelectFile"));
    QCOMPARE(run.page->title(), QStringLiteral("Select the project file"));
    // With no path typed the page is incomplete, and typing one is enough to enable Next. The path
    // itself is checked only when Next is pressed.
    QVERIFY(!run.dialog->button(QWizard::NextButton)->isEnabled());
    run.page->findChild<QLineEdit *>("indigoPath")->setText(run.sample("forest.igs"));
    QVERIFY(run.dialog->button(QWizard::NextButton)->isEnabled());
    QCOMPARE(run.next(run.sample("forest.igs")), QStringList());
    QCOMPARE(run.dialog->currentId(), 8);
    // The list is for the scenes of a render queue. A single scene is handed on through the
    // indigoPath field and must leave it empty.
    QVERIFY(run.page->indigoSceneFiles->isEmpty());
}

void TestIndigoSelectFile::chooser_data()
{
    QTest::addColumn<bool>("sequence");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("scene") << false << "Indigo Scene File (*.igs *.pigs)" << "forest.pigs";
    QTest::newRow("queue") << true << "Indigo Animation File (*.igq)" << "anim.igq";
}

// Clicks the page's button twice: the first chooser is answered with a sample, the second is
// turned down. Caption and filters are stored inside the step and compared after the click has
// returned.
void TestIndigoSelectFile::chooser()
{
    QFETCH(bool, sequence);
    QFETCH(QString, filter);
    QFETCH(QString, chosen);
    IndigoFileRun run(sequence);
    QString caption, filters;
    {
        // The inner block ends this script before the rejecting one below is made, so only one of
        // them answers at a time.
        ModalScript script;
        script.then([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            caption = dialog->windowTitle();
            filters = dialog->nameFilters().join("|");
            choosePath(dialog, run.sample(chosen));
        });
        run.page->findChild<QPushButton *>("pushButton")->click();
    }
    QCOMPARE(caption, QStringLiteral("Open Indigo Project"));
    QCOMPARE(filters, filter);
    QCOMPARE(run.dialog->field("indigoPath").toString(), run.sample(chosen));
    // Cancelled: the path stays.
    ModalScript rejecting;
    // This script was given no step, so it rejects the chooser and notes it in its rejected list.
    run.page->findChild<QPushButton *>("pushButton")->click();
    QCOMPARE(rejecting.rejected.size(), 1);
    QCOMPARE(run.dialog->field("indigoPath").toString(), run.sample(chosen));
}

// An empty box column means that the page lets the name through.
void TestIndigoSelectFile::sceneChecks_data()
{
    QTest::addColumn<bool>("sequence");
    QTest::addColumn<QString>("name");    // copied from forest.igs (anim.igq in sequence mode)
    QTest::addColumn<QString>("earlier"); // a description in the user folder
    QTest::addColumn<QString>("box");
    const QString special = "No special characters allowed in project name. Please only use ASCII characters or numbers.";
    const QString sameName = "Job with same filename already exists";
    // The name breaks two rules, a blank and an ampersand. The expected text shows that the blank
    // is looked for first.
    QTest::newRow("blank before the special character") << false << "my s&cene.igs" << "" << "No spaces in filename allowed.";
    QTest::newRow("ampersand") << false << "a&b.igs" << "" << special;
    QTest::newRow("non-ASCII letter") << false << "sc\u00e8ne.igs" << "" << special;
    // The empty name leaves the path at none.igs, which the test does not create.
    QTest::newRow("missing file") << false << "" << "" << "File not found";
    // A single scene becomes a .pigs job whether it was picked as .igs or .pigs, so
    // street.pigs.cfg blocks both and street.igs.cfg neither. A queue keeps its full name, as in
    // anim.igq.cfg.
    QTest::newRow("street.pigs.cfg blocks street.igs") << false << "street.igs" << "street.pigs.cfg" << sameName;
    QTest::newRow("street.pigs.cfg blocks street.pigs") << false << "street.pigs" << "street.pigs.cfg" << sameName;
    QTest::newRow("street.igs.cfg does not block") << false << "street.igs" << "street.igs.cfg" << "";
    QTest::newRow("anim.igq.cfg blocks anim.igq") << true << "anim.igq" << "anim.igq.cfg" << sameName;
    QTest::newRow("allowed characters") << false << "Forest_2-b.v1.igs" << "" << "";
}

void TestIndigoSelectFile::sceneChecks()
{
    QFETCH(bool, sequence);
    QFETCH(QString, name);
    QFETCH(QString, earlier);
    QFETCH(QString, box);
    IndigoFileRun run(sequence);
    QString path = run.sample("none.igs");
    // Other names than the queue's get a copy of forest.igs, street.pigs too: these checks look at
    // the name and not at the content.
    if (!name.isEmpty() && name != "anim.igq") {
        path = run.sample(name);
        QVERIFY(writeFile(path, readFile(run.sample("forest.igs"))));
    } else if (name == "anim.igq") {
        path = run.sample(name);
    }
    // The description alone stands for an earlier job. No job file has to lie beside it.
    if (!earlier.isEmpty())
        QVERIFY(writeFile(run.userFilePath(earlier), "[region]\n"));
    QCOMPARE(run.next(path), box.isEmpty() ? QStringList() : QStringList{errorBox(box)});
    // Passing leads to settings page 7 for a queue or 8 for a single scene. A refusal stays on
    // page 5.
    QCOMPARE(run.dialog->currentId(), box.isEmpty() ? (sequence ? 7 : 8) : 5);
}

void TestIndigoSelectFile::queues_data()
{
    QTest::addColumn<QString>("queue");
    QTest::addColumn<QStringList>("scenes"); // below the samples
    QTest::addColumn<QString>("box");
    QTest::newRow("good") << "anim.igq" << QStringList{"a.igs", "b.pigs", "c.igs"} << "";
    QTest::newRow("moved scenes beside the queue") << "moved.igq" << QStringList{"a.igs", "c.igs"} << "";
    // All seven scenes are missing, but the box names the first five and then shows "...".
    QString seven = "Not all sequence Files were found:\n\n";
    for (int i = 1; i <= 5; ++i)
        seven += QString("/nowhere/s%1.igs\n").arg(i);
    QTest::newRow("seven unresolvable") << "seven.igq" << QStringList() << seven + "...";
    QTest::newRow("no usable entry") << "unusable.igq" << QStringList() << "No indigo files were found inside this project";
    QTest::newRow("truncated XML") << "truncated.igq" << QStringList() << "Can't read igq file";
    QTest::newRow("not XML") << "notxml.igq" << QStringList() << "Can't read igq file";
    QTest::newRow("another root") << "otherroot.igq" << QStringList() << "Can't read igq file";
    QTest::newRow("non-ASCII, UTF-8") << "nonascii.igq" << QStringList{"sc\u00e8ne.igs", "sc\u00e8ne.igs"} << "";
    QTest::newRow("relative to the queue") << "relative.igq" << QStringList{"sub/deep.igs", "a.igs"} << "";
    // Duplicates are kept, since a queue may render a scene twice: a.igs is expected two times, in
    // the order of the queue.
    QTest::newRow("twice, and climbing out and in") << "hostile.igq" << QStringList{"a.igs", "a.igs", "c.igs"} << "";
}

void TestIndigoSelectFile::queues()
{
    QFETCH(QString, queue);
    QFETCH(QStringList, scenes);
    QFETCH(QString, box);
    IndigoFileRun run(true);
    // The working folder must not matter: relative paths count from the queue.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(run.folder.path()));
    const QStringList boxes = run.next(run.sample(queue));
    // Put back before the first QCOMPARE, which returns on failure and would leave the later rows
    // in the wrong working folder.
    QDir::setCurrent(before);
    QCOMPARE(boxes, box.isEmpty() ? QStringList() : QStringList{errorBox(box)});
    QStringList expected;
    for (const QString &scene : scenes)
        expected << run.sample(scene);
    // The order counts as well as the names. For the refused rows the expected list is empty, so
    // scenes found before the failure must not be left in it.
    QCOMPARE(*run.page->indigoSceneFiles, expected);
    QCOMPARE(run.dialog->currentId(), box.isEmpty() ? 7 : 5);
}

// A link counts by its target: linked.igs leads to a scene and is accepted, dangling.igs leads
// nowhere and is reported under the name written in the queue. The "..." follows even a single
// missing name.
void TestIndigoSelectFile::linkedScene()
{
    IndigoFileRun run(true);
    QVERIFY(QFile::link(run.sample("c.igs"), run.sample("linked.igs")));
    QVERIFY(QFile::link(run.sample("gone.igs"), run.sample("dangling.igs")));
    QVERIFY(writeFile(run.sample("links.igq"),
                      "<?xml version=\"1.0\"?>\n<render_queue><i><scene_path>linked.igs</scene_path></i>"
                      "<i><scene_path>dangling.igs</scene_path></i></render_queue>\n"));
    QCOMPARE(run.next(run.sample("links.igq")),
             QStringList{errorBox("Not all sequence Files were found:\n\ndangling.igs\n...")});
    // A queue with missing scenes hands on nothing.
    QVERIFY(run.page->indigoSceneFiles->isEmpty());
}

// Next reads the queue again after Back. The list has to be rebuilt and not added to, otherwise it
// would hold 6 scenes instead of 3.
void TestIndigoSelectFile::backAndNextListsEachSceneOnce()
{
    IndigoFileRun run(true);
    QCOMPARE(run.next(run.sample("anim.igq")), QStringList());
    QCOMPARE(run.dialog->currentId(), 7);
    run.dialog->back();
    QCOMPARE(run.next(run.sample("anim.igq")), QStringList());
    QCOMPARE(run.page->indigoSceneFiles->size(), 3);
}

void TestIndigoSelectFile::screenshots()
{
    for (bool sequence : {false, true}) {
        IndigoFileRun run(sequence);
        // Fixed paths keep the temporary folder's name out of the picture. They need not exist,
        // because Next is not pressed.
        run.page->findChild<QLineEdit *>("indigoPath")
            ->setText(sequence ? "/Users/anna/Indigo/anim.igq" : "/Users/anna/Indigo/forest.igs");
        run.dialog->button(QWizard::NextButton)->setFocus();
        QVERIFY(saveScreenshot(run.dialog.get(), sequence ? "intake_indigo_scene_page_sequence.png"
                                                          : "intake_indigo_scene_page.png"));
    }
}

QTEST_MAIN(TestIndigoSelectFile)
#include "tst_indigoselectfile.moc"
