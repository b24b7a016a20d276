// The parser-tool import pages as a user sees them, saved for the documentation when
// PESK_SCREENSHOT_DIR names a folder: the Arnold files page after its check and the
// Arnold settings page, and the V-Ray settings page with a sequence of four files.
#include <QtTest>

#include "parserimporttestsupport.h"

#include <QLineEdit>
#include <QTableWidget>

class TestParserPagesScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void arnoldPages();
    void vraySettingsPage();
};

namespace {

// Where a user keeps a project: deep enough that the files table shows this end of
// each path and not the test's temporary folder before it.
QString projectFolder(const TestAppFolder &folder, const QString &project)
{
    return folder.filePath("Users/anna/Documents/Client Work 2024/Projects/" + project + "/scenes");
}

} // namespace

void TestParserPagesScreenshots::arnoldPages()
{
    ParserImport run;
    const QString folder = projectFolder(run.folder, "Forest");
    QVERIFY(writeFile(folder + "/wood.png", QByteArray(1234, 'w')));
    const QString scene = folder + "/forest.ass";
    QVERIFY(makeSampleScene(SceneParserTool::Arnold, scene, {{"wood.png"}, {}, {}, false}));
    bool filesShot = false;
    bool settingsShot = false;
    run.import(
        SceneParserTool::Arnold, scene,
        [&](QWizard *wizard) {
            if (auto *name = wizard->currentPage()->findChild<QLineEdit *>("txtProjectName"))
                name->setText("forest");
            settingsShot = saveScreenshot(wizard, "intake_arnold_settings_page.png");
        },
        [&](QWizard *wizard) { filesShot = saveScreenshot(wizard, "intake_arnold_files_page.png"); });
    QVERIFY(run.reachedSettings);
    QVERIFY(filesShot);
    QVERIFY(settingsShot);
}

void TestParserPagesScreenshots::vraySettingsPage()
{
    ParserImport run;
    const QString folder = projectFolder(run.folder, "Harbour Sequence");
    QVERIFY(writeFile(folder + "/wood.png", QByteArray(1234, 'w')));
    for (const char *name : {"seq_01.vrscene", "seq_02.vrscene", "seq_03.vrscene", "seq_04.vrscene"})
        QVERIFY(makeSampleScene(SceneParserTool::Vray, folder + "/" + name, {{"wood.png"}, {}, {}, false}));
    bool shot = false;
    run.import(SceneParserTool::Vray, folder + "/seq_*.vrscene", [&](QWizard *wizard) {
        if (auto *name = wizard->currentPage()->findChild<QLineEdit *>("txtProjectName"))
            name->setText("Sequence");
        // Each row shows its own file's name, not the shared start of the paths.
        auto *files = wizard->currentPage()->findChild<QTableWidget *>("tableWidget");
        QVERIFY(files && files->rowCount() == 4);
        const int width = files->columnWidth(1);
        for (int row = 0; row < 4; ++row) {
            const QString shown = files->fontMetrics().elidedText(files->item(row, 1)->text(), Qt::ElideLeft, width - 8);
            QVERIFY2(shown.endsWith(QStringLiteral("seq_0%1.vrscene").arg(row + 1)), qPrintable(shown));
            QVERIFY2(!shown.contains("/tmp/"), qPrintable(shown));
        }
        shot = saveScreenshot(wizard, "intake_vray_settings_page.png");
    });
    QVERIFY(run.reachedSettings);
    QVERIFY(shot);
}

QTEST_MAIN(TestParserPagesScreenshots)
#include "tst_parserpagesscreenshots.moc"
