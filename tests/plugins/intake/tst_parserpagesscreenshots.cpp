// The parser-tool import pages as a user sees them, saved for the documentation when
// PESK_SCREENSHOT_DIR names a folder: the Arnold files page after its check and the
// Arnold settings page, and the V-Ray settings page with a sequence of four files.
#include <QtTest>

#include "parserimporttestsupport.h"

#include <QLineEdit>

class TestParserPagesScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void arnoldPages();
    void vraySettingsPage();
};

void TestParserPagesScreenshots::arnoldPages()
{
    ParserImport run;
    const QString folder = run.folder.filePath("scenes");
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
    const QString folder = run.folder.filePath("scenes");
    QVERIFY(writeFile(folder + "/wood.png", QByteArray(1234, 'w')));
    for (const char *name : {"seq_01.vrscene", "seq_02.vrscene", "seq_03.vrscene", "seq_04.vrscene"})
        QVERIFY(makeSampleScene(SceneParserTool::Vray, folder + "/" + name, {{"wood.png"}, {}, {}, false}));
    bool shot = false;
    run.import(SceneParserTool::Vray, folder + "/seq_*.vrscene", [&](QWizard *wizard) {
        if (auto *name = wizard->currentPage()->findChild<QLineEdit *>("txtProjectName"))
            name->setText("Sequence");
        shot = saveScreenshot(wizard, "intake_vray_settings_page.png");
    });
    QVERIFY(run.reachedSettings);
    QVERIFY(shot);
}

QTEST_MAIN(TestParserPagesScreenshots)
#include "tst_parserpagesscreenshots.moc"
