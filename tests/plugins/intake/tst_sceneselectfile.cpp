// The scene file pages of the six parser-tool imports, driven inside the wizard: the
// pattern case on one folder of mixed names, single files, the taken job name, the
// browse dialog and Next while the path is empty.
#include "assselectfile.h"
#include "intaketestsupport.h"
#include "kspselectfile.h"
#include "miselectfile.h"
#include "ocsselectfile.h"
#include "ribselectfile.h"
#include "vrselectfile.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Ties one parser tool's file page to the names the tests look it up by. The tests loop over these
// rows or find one by class name, so a new family needs a row here and branches in recordOf and
// dirtyRecord.
struct PageRow
{
    // Wizard page id, also passed to ImporterDialog as the page to open at. The page after it is
    // expected at id + 1.
    int id;
    const char *className;
    // Serves twice, as the registered wizard field for setField and as the object name of the line
    // edit, so the page must use one name for both.
    const char *field;
    // Without the dot, since the label text puts its own dot before it.
    const char *extension;
};

const PageRow kPages[] = {
    {9, "MiSelectFile", "miPath", "mi"},     {12, "VrSelectFile", "vrPath", "vrscene"},
    {14, "AssSelectFile", "assPath", "ass"}, {17, "RibSelectFile", "ribPath", "rib"},
    {20, "OcsSelectFile", "ocsPath", "ocs"}, {23, "KspSelectFile", "kspPath", "ksp"},
};

// Linear search by class name. The reference points into the constant table, so callers may keep
// it for the whole test.
const PageRow &pageRow(const QString &className)
{
    for (const PageRow &row : kPages)
        if (className == QLatin1String(row.className))
            return row;
    // An unknown name yields the mental ray row, not a failure. Callers pass a name from the
    // tables or the object name of the page on show, and form() checks that object names equal
    // class names.
    return kPages[0];
}

// The fields of a record the page writes, whatever the family.
struct Written
{
    QString projectName;
    QStringList sceneFiles;
    QStringList foundFiles;
};

// Copies the record if the page is of the given class. On false the output is untouched, which
// lets recordOf try one class after another on the same object.
template<class Page>
bool readRecord(QWizardPage *page, Written *written)
{
    auto *typed = qobject_cast<Page *>(page);
    if (!typed)
        return false;
    written->projectName = typed->projectInfo->projectName;
    written->sceneFiles = typed->projectInfo->sceneFiles;
    written->foundFiles = typed->projectInfo->foundFiles;
    return true;
}

Written recordOf(QWizardPage *page)
{
    Written written;
    // The || chain stops at the first class that fits, so one copy is made. A page of none of
    // these classes gives an empty record.
    readRecord<MiSelectFile>(page, &written) || readRecord<VrSelectFile>(page, &written)
        || readRecord<AssSelectFile>(page, &written) || readRecord<RibSelectFile>(page, &written)
        || readRecord<OcsSelectFile>(page, &written) || readRecord<KspSelectFile>(page, &written);
    return written;
}

// Puts something in foundFiles, so the test sees that Next empties it.
void dirtyRecord(QWizardPage *page)
{
    // Each branch needs the concrete class to reach its projectInfo. The value "old" is one that
    // no expected result contains, so a list that was left alone shows up in the comparison.
    if (auto *p = qobject_cast<MiSelectFile *>(page))
        p->projectInfo->foundFiles = QStringList{"old"};
    else if (auto *p = qobject_cast<VrSelectFile *>(page))
        p->projectInfo->foundFiles = QStringList{"old"};
    else if (auto *p = qobject_cast<AssSelectFile *>(page))
        p->projectInfo->foundFiles = QStringList{"old"};
    else if (auto *p = qobject_cast<RibSelectFile *>(page))
        p->projectInfo->foundFiles = QStringList{"old"};
    else if (auto *p = qobject_cast<OcsSelectFile *>(page))
        p->projectInfo->foundFiles = QStringList{"old"};
    else if (auto *p = qobject_cast<KspSelectFile *>(page))
        p->projectInfo->foundFiles = QStringList{"old"};
}

} // namespace

class TestSceneSelectFile : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row, so a row never sees files or
    // settings of the one before.
    void init();
    void cleanup();
    void form_data();
    void form();
    void next_data();
    void next();
    void relativePathStaysAsTyped();
    void browse();
    void nextDisabledWhileEmpty();

private:
    // Must be called before the other addColumn calls, because the values of a row are streamed in
    // column order and the page name comes first.
    void addPageColumn();
    // Runs Next on the page with the text; the boxes that came up.
    QStringList pressNext(ImporterDialog &wizard, const QString &text);

    // Held by pointer so that init() can replace it for each row. The wizards point to its
    // settings and live on the stack of a test, so they are gone before cleanup() drops it.
    QScopedPointer<IntakeSettings> m_fixture;
    QString m_scenes;
};

void TestSceneSelectFile::init()
{
    m_fixture.reset(new IntakeSettings);
    m_scenes = m_fixture->folder.filePath(QStringLiteral("scenes"));
    // The names probe the pattern rules: upper and lower case, a near miss such as .mib beside
    // .mi, the .mb that several families share, one name per family and a hidden file. On the
    // mental ray page shot* must give shot001.mi, SHOT002.MI and shot005.mb out of these.
    for (const char *name : {"shot001.mi", "SHOT002.MI", "shot003.mib", "shot004.txt", "shot005.mb", "shot006.ass",
                             "shot007.vrscene", "shot008.rib", "shot009.OCS", "shot010.ksp", ".shot011.mi",
                             "scene.mi", "other.ass"})
        QVERIFY(writeFile(m_scenes + QLatin1Char('/') + QLatin1String(name), "scene"));
    // Its name fits both shot* and *.mi, so it would turn up in the results if a pattern took
    // folders as well as files.
    QVERIFY(QDir().mkpath(m_scenes + QStringLiteral("/shot012.mi"))); // a folder
    // Makes scene.mi a taken job name, which the two "taken job name" rows rely on.
    QVERIFY(m_fixture->writeCfg(QStringLiteral("scene.mi")));
}

void TestSceneSelectFile::cleanup()
{
    m_fixture.reset();
}

void TestSceneSelectFile::addPageColumn()
{
    QTest::addColumn<QString>("page");
}

QStringList TestSceneSelectFile::pressNext(ImporterDialog &wizard, const QString &text)
{
    // Has to exist before next() runs, because a message box blocks inside that call and the
    // script must be there to record and close it.
    ModalScript script;
    // The field follows from the page on show, so the wizard must have been shown first: a QWizard
    // has no current page until it starts.
    wizard.setField(QLatin1String(pageRow(wizard.currentPage()->objectName()).field), text);
    wizard.next();
    return script.boxes;
}

void TestSceneSelectFile::form_data()
{
    addPageColumn();
    for (const PageRow &row : kPages)
        QTest::newRow(row.className) << QString::fromLatin1(row.className);
}

void TestSceneSelectFile::form()
{
    QFETCH(QString, page);
    const PageRow &row = pageRow(page);
    // The wizard is not shown here, as the checks read what the page has after construction.
    ImporterDialog wizard(&m_fixture->settings, row.id);
    QWizardPage *filePage = wizard.page(row.id);
    QCOMPARE(filePage->metaObject()->className(), row.className);
    QCOMPARE(filePage->objectName(), page);
    QCOMPARE(filePage->nextId(), row.id + 1);
    const QString ext = QLatin1String(row.extension);
    // A single arg() replaces all four places of %1, so for mi the last line reads file000.mi to
    // file101.mi with file*.mi.
    QCOMPARE(filePage->findChild<QLabel *>("label")->text(),
             QStringLiteral("Select your .%1 file.\nIf you want to render a sequence use (*)\n(f.e. to render "
                            "file000.%1 to file101.%1 use file*.%1)")
                 .arg(ext));
    auto *warning = filePage->findChild<QLabel *>("label_2");
    QVERIFY(warning->text().startsWith("Beta-Version: This function has not yet been tested thoroughly."));
    QVERIFY(warning->font().bold() && warning->wordWrap());
    QVERIFY(filePage->findChild<QLineEdit *>(QLatin1String(row.field)));
    QCOMPARE(filePage->findChild<QPushButton *>("pushButton")->text(), QStringLiteral("..."));
}

void TestSceneSelectFile::next_data()
{
    addPageColumn();
    QTest::addColumn<QString>("text");      // "<scenes>" stands for the folder
    QTest::addColumn<QStringList>("scenes"); // names in the folder; empty: refused
    // The job name is the file part of the text with the stars taken out: sh*t01* becomes sht01,
    // and SHOT*.MI keeps its typed case as SHOT.MI.
    QTest::addColumn<QString>("projectName");
    QTest::addColumn<QString>("box");

    const QString noMatch = QStringLiteral("Error: No files found with this pattern");
    // Order counts, since the lists are compared as they stand: the names come sorted without
    // regard to case, which puts SHOT002.MI between shot001.mi and shot005.mb.
    QTest::newRow("mi: shot*") << "MiSelectFile" << "<scenes>/shot*"
                               << QStringList{"shot001.mi", "SHOT002.MI", "shot005.mb"} << "shot" << QString();
    QTest::newRow("mi: SHOT*.MI") << "MiSelectFile" << "<scenes>/SHOT*.MI" << QStringList{"shot001.mi", "SHOT002.MI"}
                                  << "SHOT.MI" << QString();
    // The match includes scene.mi although that job name is taken. The check is on the job's own
    // name, here .mi, and not on the names of the matched files. The hidden .shot011.mi stays out.
    QTest::newRow("mi: *.mi names the job .mi") << "MiSelectFile" << "<scenes>/*.mi"
                                                << QStringList{"scene.mi", "shot001.mi", "SHOT002.MI"} << ".mi" << QString();
    QTest::newRow("ass: shot* takes .mb too") << "AssSelectFile" << "<scenes>/shot*"
                                              << QStringList{"shot005.mb", "shot006.ass"} << "shot" << QString();
    // Unlike the other five families, V-Ray does not take shot005.mb.
    QTest::newRow("vr: shot* only .vrscene") << "VrSelectFile" << "<scenes>/shot*" << QStringList{"shot007.vrscene"}
                                             << "shot" << QString();
    QTest::newRow("rib: shot*") << "RibSelectFile" << "<scenes>/shot*" << QStringList{"shot005.mb", "shot008.rib"}
                                << "shot" << QString();
    QTest::newRow("ocs: shot* any case") << "OcsSelectFile" << "<scenes>/shot*"
                                         << QStringList{"shot005.mb", "shot009.OCS"} << "shot" << QString();
    QTest::newRow("ksp: sh*t01*") << "KspSelectFile" << "<scenes>/sh*t01*" << QStringList{"shot010.ksp"} << "sht01"
                                  << QString();
    // shot004.txt fits the pattern by name, but its suffix is not one of the family's, so nothing
    // is left.
    QTest::newRow("pattern of other suffixes") << "MiSelectFile" << "<scenes>/*.txt" << QStringList() << "" << noMatch;
    // A star anywhere makes the text a pattern, even if the file part has none, so the refusal is
    // the pattern message and not "File not found".
    QTest::newRow("star in the folder part") << "AssSelectFile" << "/renders*/a.ass" << QStringList() << "" << noMatch;
    // The suffix filter holds for patterns alone: shot* leaves out shot003.mib, yet the same file
    // typed in full is accepted.
    QTest::newRow("single file, any suffix") << "MiSelectFile" << "<scenes>/shot003.mib" << QStringList{"shot003.mib"}
                                             << "shot003.mib" << QString();
    QTest::newRow("single file missing") << "KspSelectFile" << "<scenes>/none.ksp" << QStringList() << ""
                                         << "Error: File not found";
    QTest::newRow("taken job name") << "MiSelectFile" << "<scenes>/scene.mi" << QStringList() << ""
                                    << "Error: Job with same filename already exists";
    // Without its star the text gives scene.mi, so a pattern runs into the taken name just as the
    // single file does.
    QTest::newRow("taken job name, pattern") << "MiSelectFile" << "<scenes>/scene*.mi" << QStringList() << ""
                                             << "Error: Job with same filename already exists";
    QTest::newRow("same name, other family") << "AssSelectFile" << "<scenes>/other.ass" << QStringList{"other.ass"}
                                             << "other.ass" << QString();
}

void TestSceneSelectFile::next()
{
    QFETCH(QString, page);
    QFETCH(QString, text);
    QFETCH(QStringList, scenes);
    QFETCH(QString, projectName);
    QFETCH(QString, box);

    const PageRow &row = pageRow(page);
    ImporterDialog wizard(&m_fixture->settings, row.id);
    wizard.show();
    QWizardPage *filePage = wizard.page(row.id);
    dirtyRecord(filePage);
    // The data function runs before init() has made the folder for a row, so the real path can be
    // put in only here.
    const QString typed = QString(text).replace(QStringLiteral("<scenes>"), m_scenes);
    const QStringList boxes = pressNext(wizard, typed);
    QCOMPARE(boxes, box.isEmpty() ? QStringList() : QStringList{box});
    const Written written = recordOf(filePage);
    // Stands before the branch because a refused Next has to empty the list too.
    QCOMPARE(written.foundFiles, QStringList());
    // Refused rows stay on the page with the text as typed, so the user can correct it.
    if (scenes.isEmpty()) {
        QCOMPARE(wizard.currentId(), row.id);
        QCOMPARE(filePage->findChild<QLineEdit *>(QLatin1String(row.field))->text(), typed);
        return;
    }
    QCOMPARE(wizard.currentId(), row.id + 1);
    QStringList expected;
    // A pattern yields full paths built from the folder, while a single file is kept exactly as
    // typed.
    for (const QString &name : scenes)
        expected << (typed.contains(QLatin1Char('*')) ? m_scenes + QLatin1Char('/') + name : typed);
    QCOMPARE(written.sceneFiles, expected);
    QCOMPARE(written.projectName, projectName);

    // Back, another choice, Next: nothing of the first stays.
    wizard.back();
    // shot005.mb works on each of the pages because a single file may have any suffix. A list that
    // was appended to would now hold more than one entry.
    QVERIFY(pressNext(wizard, m_scenes + QStringLiteral("/shot005.mb")).isEmpty());
    QCOMPARE(recordOf(filePage).sceneFiles, QStringList{m_scenes + QStringLiteral("/shot005.mb")});
    QCOMPARE(recordOf(filePage).projectName, QStringLiteral("shot005.mb"));
}

void TestSceneSelectFile::relativePathStaysAsTyped()
{
    // The current folder belongs to the whole process, so it is put back before the comparisons: a
    // failing QCOMPARE returns at once and would leave later tests in the wrong folder.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_fixture->folder.path()));
    ImporterDialog wizard(&m_fixture->settings, 20);
    wizard.show();
    const QStringList single = pressNext(wizard, QStringLiteral("scenes/shot009.OCS"));
    const Written first = recordOf(wizard.page(20));
    wizard.back();
    const QStringList pattern = pressNext(wizard, QStringLiteral("scenes/shot00*"));
    const Written second = recordOf(wizard.page(20));
    QDir::setCurrent(previous);
    QCOMPARE(single + pattern, QStringList());
    QCOMPARE(first.sceneFiles, QStringList{"scenes/shot009.OCS"});
    // The pattern was relative as well, but its matches come back with the full folder path.
    // shot00* stops short of shot010.ksp. The extra parentheses keep the commas of the list from
    // splitting the macro's arguments.
    QCOMPARE(second.sceneFiles, (QStringList{m_scenes + "/shot005.mb", m_scenes + "/shot009.OCS"}));
}

void TestSceneSelectFile::browse()
{
    ImporterDialog wizard(&m_fixture->settings, 17);
    wizard.show();
    auto *edit = wizard.page(17)->findChild<QLineEdit *>("ribPath");
    edit->setText(QStringLiteral("typed.rib"));
    QString title;
    QString filter;
    {
        // A cancelled dialog leaves the text.
        ModalScript script;
        script.then([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (dialog) {
                title = dialog->windowTitle();
                filter = dialog->nameFilters().join(QLatin1Char(';'));
            }
            // Queued, so the dialog is closed from its own event loop after this callback has
            // returned. It is sent to whatever modal came up, so a wrong kind of window is closed
            // too and then fails on the empty title.
            QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
        });
        wizard.page(17)->findChild<QPushButton *>("pushButton")->click();
    }
    QCOMPARE(title, QStringLiteral("Open .rib File"));
    QCOMPARE(filter, QStringLiteral(".rib File (*.rib)"));
    QCOMPARE(edit->text(), QStringLiteral("typed.rib"));
    {
        ModalScript script;
        // A new script for the second dialog; the first went with its block and took its rejecting
        // step along.
        script.then([&](QWidget *modal) {
            if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                choosePath(dialog, m_scenes + QStringLiteral("/shot008.rib"));
            }
        });
        wizard.page(17)->findChild<QPushButton *>("pushButton")->click();
    }
    QCOMPARE(edit->text(), m_scenes + QStringLiteral("/shot008.rib"));
    // The wizard field must follow the edit, since later reads go through the field.
    QCOMPARE(wizard.field("ribPath").toString(), m_scenes + QStringLiteral("/shot008.rib"));
}

void TestSceneSelectFile::nextDisabledWhileEmpty()
{
    // Each page gets its own wizard, and the class name in the messages tells which one failed.
    for (const PageRow &row : kPages) {
        ImporterDialog wizard(&m_fixture->settings, row.id);
        wizard.show();
        QVERIFY2(!wizard.button(QWizard::NextButton)->isEnabled(), row.className);
        // Any text enables Next, even a mental ray scene on another family's page. Whether the
        // file fits is decided when Next is pressed.
        wizard.setField(QLatin1String(row.field), m_scenes + QStringLiteral("/shot001.mi"));
        QVERIFY2(wizard.button(QWizard::NextButton)->isEnabled(), row.className);
        wizard.setField(QLatin1String(row.field), QString());
        QVERIFY2(!wizard.button(QWizard::NextButton)->isEnabled(), row.className);
    }
}

QTEST_MAIN(TestSceneSelectFile)
#include "tst_sceneselectfile.moc"
