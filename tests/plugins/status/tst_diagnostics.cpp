// The diagnostics window: its rows from the store, the job listing for a fixture of two
// jobs with a 25-file download list and marked uploads, the refresh counter shared by
// every window of the process, closing at exit, and its place in the tray's start.
#include <QtTest>

#include "debugdialog.h"
#include "statustestsupport.h"
#include "testwindows.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace {

// Finds a label by its object name and returns its text. The result of findChild is used at once,
// so the name must belong to a label that exists in the window.
QString row(DebugDialog &w, const char *name)
{
    return w.findChild<QLabel *>(QString::fromLatin1(name))->text();
}

// Cuts the seven characters of "count: " off the row and reads the rest, so "count: 12" gives 12.
// Text that is no number gives 0.
int count(DebugDialog &w)
{
    return row(w, "count").mid(7).toInt();
}

// Each flag becomes a mark in front of the file name in the job listing: resume gives (r), found
// gives (af) and uploading gives (au), written in that order.
UploadFile upload(const char *path, bool resume, bool found, bool uploading)
{
    UploadFile file;
    file.fileName = QString::fromLatin1(path);
    file.resume = resume;
    file.alreadyFinished = found;
    file.alreadyUploading = uploading;
    return file;
}

} // namespace

class TestDiagnostics : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this slot by its name after every test function, also after a failed check, so
    // a window left open does not reach the next test.
    void cleanup() { closeTopLevelWindows(); }
    void rows();
    void jobListing();
    void manyJobsFitTheScreen();
    void counterIsOnePerProcess();
    void closesAtExit();
    void trayStart();
};

void TestDiagnostics::rows()
{
    SettingsFixture f("anna");
    f.settings.syncActive = true;
    f.settings.loggedIn = true;
    f.settings.runningJobDownloads = 3;
    f.settings.runningJobUploads = 1;
    f.settings.quilmPeskVersion = "1.4.";
    f.settings.updateDownloadRunning = true;
    // The settings are filled before the window is made and no refresh is asked for afterwards, so
    // the rows compared below have to come from the constructor.
    DebugDialog w(&f.settings);
    QCOMPARE(w.objectName(), QString("DebugDialog"));
    QCOMPARE(w.windowTitle(), QString("Dialog"));
    QCOMPARE(w.size(), QSize(400, 300));

    // Flags are shown as 0 or 1. Only updateDownloadRunning is set here, so updateRunning staying
    // 0 shows that the two rows read different settings. The jobList row keeps its heading and
    // line break even without a job.
    const QStringList expected = {"useWebsocket: 1",
                                  "syncActive: 1",
                                  "uploadSync: 1",
                                  "username: anna",
                                  "loggedIn: 1",
                                  "localProjectsFolder: " + f.settings.localProjectsFolder,
                                  "pluginFolder: plugins",
                                  "runningJobDownloads: 3",
                                  "runningJobUploads: 1",
                                  "quilmPeskVersion: 1.4.",
                                  "updateRunning: 0",
                                  "updateDownloadRunning: 1",
                                  "jobList:\n"};
    // The rows in their order, under the counter.
    QStringList shown;
    // One counter and the 13 expected rows make 14 labels. The counter is checked by its prefix
    // alone, because its number depends on how many windows and refreshes the process has already
    // had.
    const QList<QLabel *> labels = w.findChildren<QLabel *>();
    QCOMPARE(labels.size(), 14);
    QVERIFY(labels.first()->text().startsWith("count: "));
    for (int i = 1; i < labels.size(); ++i)
        shown << labels.at(i)->text();
    QCOMPARE(shown, expected);
}

void TestDiagnostics::jobListing()
{
    SettingsFixture f("anna");
    PeskProject *a = f.addJob("shot_a.max");
    a->isDownloading = true;
    a->isRenderComplete = true;
    a->isUnknown = false;
    a->runningDownloadsOfJob = 3;
    a->checkForFilesToDownload = false;
    // The number is padded to two digits, giving f01.exr to f25.exr. Twenty-five names are enough
    // to see two line breaks in the list.
    for (int i = 1; i <= 25; ++i) {
        DownloadFile file;
        file.serverFile = QString("f%1.exr").arg(i, 2, 10, QChar('0'));
        a->downloadList.push_back(file);
    }
    PeskProject *b = f.addJob("shot_b.c4d");
    b->isUploading = true;
    b->uploadError = true;
    b->isDeletedLocal = true;
    // The four files cover two marks together, one mark alone, all three, and none.
    b->uploadList = {upload("tex/a.tif", true, false, true), upload("scene.c4d", false, true, false),
                     upload("tex/b.tif", true, true, true), upload("tex/c.tif", false, false, false)};
    // A job with nothing queued: its block ends after the line with its name, without a
    // "downloading:" or "upload queue:" heading.
    f.addJob("plain.ma");

    // The breaks come after f11 and f21, which are positions 10 and 20 counted from zero. The
    // lines therefore hold 11, 10 and 4 names, and the last one has no break of its own.
    const QString names1 = "f01.exr, f02.exr, f03.exr, f04.exr, f05.exr, f06.exr, f07.exr, f08.exr, f09.exr, "
                           "f10.exr, f11.exr, \n";
    const QString names2 = "f12.exr, f13.exr, f14.exr, f15.exr, f16.exr, f17.exr, f18.exr, f19.exr, f20.exr, "
                           "f21.exr, \n";
    const QString names3 = "f22.exr, f23.exr, f24.exr, f25.exr, ";
    const QString expected =
        "jobList:\n"
        "\nisDownloaded: 0 ,isDownloading: 1 ,isInTrayMenuList: 0 ,isLocal: 0 ,isPaused: 0 ,isRenderComplete: 1 "
        ",isRendering: 0 ,isUnknown: 0 ,isUpdateDownloadJob: 0 ,isUploaded: 0 ,isUploading: 0 ,isMarkedForUpload: 0 "
        ",isReadyForUpload: 0 ,hasUploadError: 0 ,checkForFilesTDL: 0 ,runningDls: 3 ,isDeletedLocal: 0 "
        ",isDeleted: 0 - shot_a.max\n"
        "downloading:\n"
        + names1 + names2 + names3
        + "\nisDownloaded: 0 ,isDownloading: 0 ,isInTrayMenuList: 0 ,isLocal: 0 ,isPaused: 0 ,isRenderComplete: 0 "
          ",isRendering: 0 ,isUnknown: 1 ,isUpdateDownloadJob: 0 ,isUploaded: 0 ,isUploading: 1 ,isMarkedForUpload: 0 "
          ",isReadyForUpload: 0 ,hasUploadError: 1 ,checkForFilesTDL: 1 ,runningDls: 0 ,isDeletedLocal: 1 "
          ",isDeleted: 0 - shot_b.c4d\n"
          "upload queue:\n"
          "(r)(au)tex/a.tif, (af)scene.c4d, (r)(af)(au)tex/b.tif, tex/c.tif, "
          "\nisDownloaded: 0 ,isDownloading: 0 ,isInTrayMenuList: 0 ,isLocal: 0 ,isPaused: 0 ,isRenderComplete: 0 "
          ",isRendering: 0 ,isUnknown: 1 ,isUpdateDownloadJob: 0 ,isUploaded: 0 ,isUploading: 0 ,isMarkedForUpload: 0 "
          ",isReadyForUpload: 0 ,hasUploadError: 0 ,checkForFilesTDL: 1 ,runningDls: 0 ,isDeletedLocal: 0 "
          ",isDeleted: 0 - plain.ma\n";
    // The listing is static and needs only the settings. The window's row is then compared with
    // the same text, so the two cannot drift apart.
    QCOMPARE(DebugDialog::jobListing(f.settings), expected);
    DebugDialog w(&f.settings);
    QCOMPARE(row(w, "jobList"), expected);
}

// Forty jobs with long queues: the job rows scroll, the window still fits a small screen.
void TestDiagnostics::manyJobsFitTheScreen()
{
    SettingsFixture f("anna");
    for (int j = 0; j < 40; ++j) {
        PeskProject *job = f.addJob(QString("shot_%1.max").arg(j));
        for (int i = 0; i < 60; ++i) {
            DownloadFile file;
            file.serverFile = QString("frame_%1.exr").arg(i, 4, 10, QChar('0'));
            job->downloadList.push_back(file);
        }
    }
    DebugDialog w(&f.settings);
    w.show();
    // Sizes and the scroll range are read only after the window is exposed, when its layout has
    // been applied.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The minimum size hint is what the layout insists on. If the listing counted towards it, the
    // window could not be made small enough, whatever its present height.
    QVERIFY2(w.minimumSizeHint().height() <= 640, qPrintable(QString::number(w.minimumSizeHint().height())));
    QVERIFY(w.minimumSizeHint().width() <= 1024);
    QVERIFY(w.height() <= 640);
    auto *area = w.findChild<QScrollArea *>("jobListArea");
    QVERIFY(area);
    QCOMPARE(area->widget(), w.findChild<QLabel *>("jobList"));
    // A maximum above 0 means that the listing is taller than the visible part of the area.
    QVERIFY(area->verticalScrollBar()->maximum() > 0);
}

void TestDiagnostics::counterIsOnePerProcess()
{
    SettingsFixture f("anna");
    // An interval of 1000000 ms is over a quarter of an hour, so the timer adds nothing to the
    // counter while the exact values are compared.
    DebugDialog first(&f.settings, nullptr, 1000000);
    const int opened = count(first);
    QVERIFY(opened >= 1);
    first.refreshValues();
    QCOMPARE(count(first), opened + 1);
    DebugDialog second(&f.settings, nullptr, 1000000);
    // Opening a window counts as a refresh. If the first window opened at 1, its own refresh made
    // it 2 and the second window opens at 3.
    QCOMPARE(count(second), opened + 2);
    // Four times a second by default; a short interval shows it counting on its own.
    DebugDialog product(&f.settings);
    QCOMPARE(product.findChild<QTimer *>("refreshTimer")->interval(), 250);
    DebugDialog quick(&f.settings, nullptr, 5);
    const int start = count(quick);
    // The window with the default interval counts on the same counter during this wait, so the
    // check asks for at least two more and not for an exact number.
    QTRY_VERIFY_WITH_TIMEOUT(count(quick) >= start + 2, 30000);
}

void TestDiagnostics::closesAtExit()
{
    SettingsFixture f("anna");
    DebugDialog w(&f.settings, nullptr, 1000000);
    w.show();
    f.settings.exitingApplication = true;
    const int before = count(w);
    // Setting the exit flag does not close the window by itself; the next refresh sees it. The
    // test calls that refresh directly instead of waiting for the timer.
    w.refreshValues();
    QVERIFY(!w.isVisible());
    QCOMPARE(count(w), before + 1); // the refresh itself goes on
    QVERIFY(w.findChild<QTimer *>("refreshTimer")->isActive());
}

void TestDiagnostics::trayStart()
{
    {
        // Without the setting no window is made. The inner block ends this fixture before the next
        // one is built.
        StatusFixture f;
        f.build();
        QVERIFY(!f.status.debugDialog());
    }
    StatusFixture f;
    // Has to be set before build(), since the window is expected as soon as that returns.
    f.settings.showDebugWindow = true;
    f.build();
    DebugDialog *w = f.status.debugDialog();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(!w->parent());
    // "Close" closes it as well, whatever the answer to the question.
    f.action("closeAction")->trigger();
    QVERIFY(!w->isVisible());
    // The question is still open when the trigger returns, so it can be found and answered here.
    // The window was already hidden before the answer, and "No" leaves the exit flag unset.
    auto *question = findWindow<QMessageBox>("closeQuestion");
    QVERIFY(question);
    question->button(QMessageBox::No)->click();
    QVERIFY(!f.settings.exitingApplication);
}

QTEST_MAIN(TestDiagnostics)
#include "tst_diagnostics.moc"
