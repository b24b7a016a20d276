// The V-Ray import from its tray entry through the scene file page and the V-Ray
// settings page to the job, with the stand-in tool: one file with its frame range, a
// sequence with a disabled file, the groups each case shows, the version box, the check
// before the name, the name rules, the problem report, and the job's description.
#include <QtTest>

#include "parserimporttestsupport.h"
#include "vrselectsettings.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>

namespace {

// Builds the job description a test expects, so a case states just what differs. `frames` goes in
// as raw lines straight after the renderer and must end with a line break. `version` is the text
// of the box entry, such as "4.x (Next)", not its index.
QString region(const QString &frames, const QString &output, const QString &version)
{
    return expectedRegion("program=VRAY\nversion=0\nrenderer=vray\n" + frames, output, "", "vrayVersion=" + version + "\n");
}

// The settings page's widgets.
struct VrayPage
{
    // Must be built while the V-Ray settings page is the wizard's current page. On another page
    // the cast gives null, get() then returns null as well, and setName() and most callers use the
    // result without a check.
    explicit VrayPage(QWizard *wizard)
        : page(qobject_cast<VrSelectSettings *>(wizard->currentPage()))
    {
    }
    // Finds a widget by object name and type together, so renaming a widget on the page or
    // changing its class makes this return null.
    template<class W>
    W *get(const char *name) const { return page ? page->findChild<W *>(QLatin1String(name)) : nullptr; }
    void setName(const QString &name) const { get<QLineEdit>("txtProjectName")->setText(name); }

    VrSelectSettings *page;
};

// Scenes in scenes/ that reference a texture beside them, a proxy mesh elsewhere and an
// include, all of them there.
struct VrayScenes
{
    // The members are initialised in the order they are declared, so `folder` has to stay first:
    // `wood` and `include` are built from it. The files are written here because the tool's check
    // would otherwise have nothing to find beside the scenes.
    explicit VrayScenes(const ParserImport &run)
        : folder(run.folder.filePath("scenes"))
        , wood(folder + "/wood.png")
        , proxy(run.folder.filePath("meshes/tree.vrmesh"))
        , include(folder + "/lights.vrscene")
    {
        writeFile(wood, QByteArray(1234, 'w'));
        writeFile(proxy, QByteArray(4321, 'p'));
        writeFile(include, "# lights\n");
    }
    // Writes one scene that names the texture and the include relative to itself but the proxy
    // mesh by its full path. Returns an empty string on failure, which the tests look for before
    // they start the wizard.
    QString make(const QString &name) const
    {
        const QString path = folder + "/" + name;
        return makeSampleScene(SceneParserTool::Vray, path, {{"wood.png", proxy}, {"lights.vrscene"}, {}, false}) ? path : QString();
    }

    QString folder;
    QString wood;
    QString proxy;
    QString include;
};

// A V-Ray import with the scenes' files in place and the scene shot.vrscene.
struct VrayRun : ParserImport
{
    // `scenes` needs the finished base for its folder, and `shot` needs `scenes`, so the two
    // members must keep this order.
    VrayRun()
        : scenes(*this)
        , shot(scenes.make("shot.vrscene"))
    {
    }
    VrayScenes scenes;
    QString shot;
};

} // namespace

// Each test builds its own VrayRun, so no folder, setting or recorded tool call carries over from
// one test or data row to the next.
class TestVrayImport : public QObject
{
    Q_OBJECT
private slots:
    void oneFileWithItsRange_data();
    void oneFileWithItsRange();
    void sequenceWithADisabledFile();
    void versionBoxFilledOnce();
    void filesCheckedBeforeTheName();
    void jobNames_data();
    void jobNames();
    void problemReportListsTen();
    void noFileEnabled();
};

void TestVrayImport::oneFileWithItsRange_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("5 to 20") << 5 << 20;
    // The range is neither swapped nor refused: 10 and 5 are expected as "frames=10 5 1".
    QTest::newRow("From above To, as entered") << 10 << 5;
}

// The lambda runs on the settings page and stores what it saw for the checks after the import.
// Both flags start at the opposite of the expected value, so the test fails if the lambda never
// ran.
void TestVrayImport::oneFileWithItsRange()
{
    QFETCH(int, from);
    QFETCH(int, to);
    VrayRun run;
    const QString scene = run.shot;
    QVERIFY(!scene.isEmpty());
    bool filesShown = true, framesShown = false;
    const QStringList boxes = run.import(SceneParserTool::Vray, scene, [&](QWizard *wizard) {
        const VrayPage page(wizard);
        filesShown = page.get<QGroupBox>("groupFiles")->isVisible();
        framesShown = page.get<QGroupBox>("groupFrames")->isVisible();
        // The name offered is the scene's file name with its suffix. It is left as it is here, so
        // the job becomes shot.vrscene without a second suffix.
        QCOMPARE(page.get<QLineEdit>("txtProjectName")->text(), QString("shot.vrscene"));
        page.get<QLineEdit>("txtOutput")->setText("beauty.exr");
        page.get<QSpinBox>("frameFrom")->setValue(from);
        page.get<QSpinBox>("frameTo")->setValue(to);
        page.get<QComboBox>("vrayVersionBox")->setCurrentIndex(1);
    });
    QVERIFY(run.reachedSettings);
    QCOMPARE(boxes, QStringList());
    QVERIFY(!filesShown);
    QVERIFY(framesShown);
    // Found files: textures, then includes, then proxy meshes.
    QCOMPARE(QString::fromUtf8(run.cfg("shot.vrscene")),
             region(QString("frames=%1 %2 1\nsingleVrayFile=1\n").arg(from).arg(to), "beauty.exr", "4.x (Next)")
                 + run.expectedFiles("shot.vrscene", {"wood.png", "lights.vrscene", "tree.vrmesh", "shot.vrscene.0000.vrscene"}));
    // The copy that is sent names the proxy by its path on the receiving side, although the scene
    // was written with the local path of meshes/tree.vrmesh.
    QVERIFY(readFile(run.tex("shot.vrscene.0000.vrscene")).contains("x:\\anna\\tex\\tree.vrmesh"));
    QVERIFY(QFileInfo::exists(run.marker()));
    // One call checks the scene and one makes the copy. A refused name leaves just the first, as
    // filesCheckedBeforeTheName shows.
    QCOMPARE(run.tools.calls().size(), 2);
}

// Four scenes match the pattern and three stay enabled. The frames then count the files, from 0 to
// 2 in steps of 1, and the output and the version keep what the page offers.
void TestVrayImport::sequenceWithADisabledFile()
{
    VrayRun run;
    const VrayScenes &scenes = run.scenes;
    QStringList made;
    for (const QString &name : {"seq_01.vrscene", "seq_02.vrscene", "seq_03.vrscene", "seq_04.vrscene"})
        made << scenes.make(name);
    // make() marks a failure with an empty string, so a single empty entry means that a scene
    // could not be written.
    QVERIFY(!made.contains(QString()));
    // The second file is gone from the disk: unticked, it is neither checked nor sent.
    bool filesShown = false, framesShown = true;
    const QStringList boxes = run.import(SceneParserTool::Vray, scenes.folder + "/seq_*.vrscene", [&](QWizard *wizard) {
        const VrayPage page(wizard);
        filesShown = page.get<QGroupBox>("groupFiles")->isVisible();
        framesShown = page.get<QGroupBox>("groupFrames")->isVisible();
        page.get<QTableWidget>("tableWidget")->item(1, 0)->setCheckState(Qt::Unchecked);
        // Removed only now, when the table already lists it. Removed earlier, it would not match
        // the pattern and there would be no row to untick.
        QFile::remove(made.at(1));
        // A range given before does not count for several files.
        page.get<QSpinBox>("frameFrom")->setValue(7);
        page.setName("Seq");
    });
    QCOMPARE(boxes, QStringList());
    QVERIFY(filesShown);
    QVERIFY(!framesShown);
    // Each enabled scene brings its own three references, so the same names appear three times,
    // nine entries in all, before the numbered scene copies.
    QStringList copies{"wood.png", "lights.vrscene", "tree.vrmesh", "wood.png", "lights.vrscene", "tree.vrmesh",
                       "wood.png", "lights.vrscene", "tree.vrmesh"};
    copies << "Seq.vrscene.0000.vrscene" << "Seq.vrscene.0001.vrscene" << "Seq.vrscene.0002.vrscene";
    QCOMPARE(QString::fromUtf8(run.cfg("Seq.vrscene")), region("frames=0 2 1\n", "", "3.x") + run.expectedFiles("Seq.vrscene", copies));
    // The copies are numbered without a gap for the unticked file: three files give 0000 to 0002,
    // and a 0003 would mean that the fourth row had kept its own number.
    QVERIFY(!QFileInfo::exists(run.tex("Seq.vrscene.0003.vrscene")));
    // The copies come from the first, third and fourth file, in that order.
    QList<QStringList> calls = run.tools.calls();
    // Three checks and three copies. The argument at index 2 is the scene, and the second call
    // already names seq_03, so seq_02 was passed over.
    QCOMPARE(calls.size(), 6);
    QCOMPARE(calls.at(1).at(2), made.at(2));
}

void TestVrayImport::versionBoxFilledOnce()
{
    VrayRun run;
    const QString scene = run.shot;
    QStringList entries;
    QString kept;
    run.import(SceneParserTool::Vray, scene, [&](QWizard *wizard) {
        // Goes back and forward again after a choice, which enters the page a second time. Filling
        // the box again would double the entries or lose the chosen index 2, "5.x".
        VrayPage(wizard).get<QComboBox>("vrayVersionBox")->setCurrentIndex(2);
        wizard->back();
        wizard->next();
        const VrayPage again(wizard);
        auto *box = again.get<QComboBox>("vrayVersionBox");
        for (int i = 0; box && i < box->count(); ++i)
            entries << box->itemText(i);
        kept = box ? box->currentText() : QString();
    });
    // The first comparison ties the box to the settings, the second fixes the texts and their
    // order, on which the indexes used in these tests depend.
    QCOMPARE(entries, run.settings.vrayVersions);
    QCOMPARE(entries, (QStringList{"3.x", "4.x (Next)", "5.x"}));
    QCOMPARE(kept, QString("5.x"));
    // The line breaks on both sides make this match a whole line, not a part of another value.
    QVERIFY(run.cfg("shot.vrscene").contains("\nvrayVersion=5.x\n"));
}

void TestVrayImport::filesCheckedBeforeTheName()
{
    // A name of a job that exists is refused only after the files were checked, and
    // the search paths are saved before either.
    VrayRun run;
    const QString scene = run.shot;
    // A file of this name in the user folder is enough to make the name taken. "taken" is typed
    // without the suffix, so the suffix has to be added before the comparison.
    QVERIFY(writeFile(run.userFilePath("taken.vrscene"), "1700000000"));
    const QStringList boxes = run.import(SceneParserTool::Vray, scene, [&](QWizard *wizard) {
        VrayPage(wizard).setName("taken");
    });
    QCOMPARE(boxes, QStringList{"Error: Job with same filename already exists"});
    // A single call, the check of the scene, shows that the refusal came after the check and
    // before a copy was made.
    QCOMPARE(run.tools.calls().size(), 1);
    QCOMPARE(run.tools.calls().first().mid(0, 3), (QStringList{"<word>", "-i", scene}));
    QVERIFY(!QFileInfo::exists(run.userFilePath("tex")));
    QVERIFY(!QFileInfo::exists(run.marker()));
}

void TestVrayImport::jobNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected"); // empty: refused
    // The name is completed first and judged afterwards: a blank becomes an underscore, and
    // ".vrscene" is added unless the name already ends in exactly that. A suffix with nothing
    // before it counts as no name.
    QTest::newRow("blank") << "My Scene" << "My_Scene.vrscene";
    QTest::newRow("suffix case-sensitive") << "x.VRSCENE" << "x.VRSCENE.vrscene";
    QTest::newRow("suffix kept") << "x.vrscene" << "x.vrscene";
    QTest::newRow("suffix alone") << ".vrscene" << "";
}

void TestVrayImport::jobNames()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    VrayRun run;
    const QString scene = run.shot;
    const QStringList boxes = run.import(SceneParserTool::Vray, scene, [&](QWizard *wizard) { VrayPage(wizard).setName(typed); });
    QCOMPARE(boxes, expected.isEmpty() ? QStringList{"Error: Please specify a project name"} : QStringList());
    if (!expected.isEmpty()) {
        QVERIFY(QFileInfo::exists(run.userFilePath(expected)));
        QVERIFY(QFileInfo::exists(run.tex(expected + ".0000.vrscene")));
    } else {
        // A refused name must leave nothing behind, not even the folder for the copies.
        QVERIFY(!QFileInfo::exists(run.userFilePath("tex")));
    }
}

void TestVrayImport::problemReportListsTen()
{
    VrayRun run;
    const QString scene = run.shot;
    QByteArray reply;
    for (int i = 1; i <= 12; ++i)
        reply += "err|missing " + QByteArray::number(i) + ".png\n";
    QVERIFY(writeFile(scene + ".reply", reply));
    const QStringList boxes = run.import(SceneParserTool::Vray, scene);
    QString expected = "Error: The following errors were found.\nIf files are missing search them on your drive and add the "
                       "path to the Search paths\n\nFile: \"" + scene + "\":\n\n";
    for (int i = 1; i <= 10; ++i)
        expected += QString("missing %1.png\n").arg(i);
    // Each message ends with a line break, so one more before the dots leaves an empty line after
    // the tenth.
    QCOMPARE(boxes, QStringList{expected + "\n....."});
    QVERIFY(!QFileInfo::exists(run.userFilePath("shot.vrscene")));
}

void TestVrayImport::noFileEnabled()
{
    VrayRun run;
    const VrayScenes &scenes = run.scenes;
    QVERIFY(!scenes.make("a_1.vrscene").isEmpty() && !scenes.make("a_2.vrscene").isEmpty());
    const QStringList boxes = run.import(SceneParserTool::Vray, scenes.folder + "/a_*.vrscene", [&](QWizard *wizard) {
        auto *table = VrayPage(wizard).get<QTableWidget>("tableWidget");
        table->item(0, 0)->setCheckState(Qt::Unchecked);
        table->item(1, 0)->setCheckState(Qt::Unchecked);
    });
    // With both rows unticked the import is refused before the tool is started at all, hence the
    // empty call list below.
    QCOMPARE(boxes, QStringList{"Error: At least one file must be enabled!"});
    QVERIFY(run.tools.calls().isEmpty());
}

QTEST_MAIN(TestVrayImport)
#include "tst_vrayimport.moc"
