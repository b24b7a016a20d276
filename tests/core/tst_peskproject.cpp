// The job model: server states and setters against menu entry, icon, submenu and
// notifications; priorities; error dialogs and support tickets; the delete question;
// a job deleted while its windows are open.

#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrlQuery>

#include "base/logqueue.h"
#include "dirselectdialog.h"
#include "errormessagedialog.h"
#include "jobtestfixture.h"
#include "urlrecorder.h"

namespace {

// Drives PeskProject jobs through server states, setter calls, menu entries and dialog buttons,
// then compares what they show and send with tables of expected values. The helpers turn a job's
// entries and flags into sorted word lists and replay steps given as strings, so one data row can
// describe a whole history. Tests build a JobFixture first, since its settings are handed to the
// job, and then spy on signals of the settings or the job. Windows left open by one row are closed
// in cleanup before the next row starts.
QString icon(const char *name)
{
    return QStringLiteral("://menuicons/") + QLatin1String(name) + QStringLiteral(".png");
}

// Gives the short names of the entries whose action is visible, in alphabetical order, so rows can
// be compared whatever the menu's own order. An entry missing from this table would not show up in
// a comparison, so a new menu entry needs a pair here.
QStringList visibleEntries(const PeskProject &job)
{
    const QList<QPair<JobMenuEntry *, const char *>> entries = {
        {job.openFolderAction, "open"},        {job.changeDestinationAction, "dest"},
        {job.uploadPriorityAction, "uprio"},   {job.downloadPriorityAction, "dprio"},
        {job.pauseUploadAction, "pauseup"},    {job.autostartAction, "auto"},
        {job.pauseDownloadAction, "pausedown"}, {job.deleteAction, "delete"},
        {job.ticketAction, "ticket"},          {job.restartUploadAction, "reup"},
        {job.restartDownloadAction, "redown"}, {job.errorAction, "error"},
    };
    QStringList visible;
    for (const auto &entry : entries) {
        // errorAction can be null, as a job without an error has no such entry. Asking an entry
        // for its action makes the submenu when there is none yet, which
        // submenuMadeWhenFirstNeeded relies on. QAction::isVisible is the action's own setting, so
        // the menu need not be open.
        if (entry.first && entry.first->action()->isVisible())
            visible << QString::fromLatin1(entry.second);
    }
    visible.sort();
    return visible;
}

// Splits at blanks and drops empty parts, so constants can be joined with spare blanks between
// them. QString(kInit) + " error" becomes auto, delete, dest, dprio, error, reup, ticket, the
// order visibleEntries gives.
QStringList sorted(const QString &words)
{
    QStringList list = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    list.sort();
    return list;
}

// Names the flags that are set, sorted by character code, which puts isRenderComplete before
// isRenderable because capitals come before small letters. stateSequences compares this list with
// the row's list as written, so the rows must give their flags in the same order.
QStringList trueFlags(const PeskProject &job)
{
    QStringList flags;
    if (job.isUnknown)
        flags << "isUnknown";
    if (job.stateReceived)
        flags << "stateReceived";
    if (job.isUploaded)
        flags << "isUploaded";
    if (job.isQueued)
        flags << "isQueued";
    if (job.isRendering)
        flags << "isRendering";
    if (job.isPaused)
        flags << "isPaused";
    if (job.isRenderComplete)
        flags << "isRenderComplete";
    if (job.isRenderable)
        flags << "isRenderable";
    if (job.uploadError)
        flags << "uploadError";
    if (job.isDownloading)
        flags << "isDownloading";
    if (job.isDownloadPaused)
        flags << "isDownloadPaused";
    if (job.isOutOfRenderPoints)
        flags << "isOutOfRenderPoints";
    flags.sort();
    return flags;
}

// Calls the setter a step names and hands any other string to assignState as a server state. A
// misspelt setter name is therefore not reported: it arrives as a state the job does not know,
// like the lower-case "rendering" row.
void runStep(PeskProject &job, const QString &step)
{
    if (step == QLatin1String("setUploadIdle"))
        job.setUploadIdle();
    else if (step == QLatin1String("setUploadWaiting"))
        job.setUploadWaiting();
    else if (step == QLatin1String("setUploadingOnOtherMachine"))
        job.setUploadingOnOtherMachine();
    else if (step == QLatin1String("setErrorUpload"))
        job.setErrorUpload(true);
    else if (step == QLatin1String("setErrorUpload(false)"))
        job.setErrorUpload(false);
    else if (step == QLatin1String("setOutOfRenderPoints"))
        job.setOutOfRenderPoints();
    else if (step == QLatin1String("setDownloadError"))
        job.setDownloadError();
    else
        job.assignState(step);
}

// The entries a fresh job shows. Both constants are plain char pointers, so one has to be wrapped
// in a QString before another text can be added to it.
const char *const kInit = "dest dprio auto delete ticket reup";
// The entries once a render state has marked the job as uploaded: opening the folder and pausing
// or restarting the download appear, while autostart, delete and restarting the upload go.
const char *const kQueued = "open dest dprio pausedown ticket redown";

} // namespace

class TestPeskProject : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void stateSequences_data();
    void stateSequences();
    void repeatedStateSendsNoChange_data();
    void repeatedStateSendsNoChange();
    void jobPathsFollowNames_data();
    void jobPathsFollowNames();
    void notificationTexts_data();
    void notificationTexts();
    void notificationCarriesJob();
    void requestsReachSettingsFirst_data();
    void requestsReachSettingsFirst();
    void uploadingStartsRateTimer();
    void testJobEndsWhenUploaded();
    void testJobNameFollowsRenames();

    void menuEntries_data();
    void menuEntries();
    void submenuMadeWhenFirstNeeded_data();
    void submenuMadeWhenFirstNeeded();

    void priorities_data();
    void priorities();

    void errorInfos_data();
    void errorInfos();
    void uploadErrorDialog();
    void uploadErrorDialogReplacesPrevious();
    void errorReadme_data();
    void errorReadme();
    void supportTicketEncodesTexts();

    void messageClicked_data();
    void messageClicked();
    void deleteQuestion_data();
    void deleteQuestion();
    void jobDeletedWhileWindowsOpen();

public slots:

private:
    // Owned by this object as its QObject parent. It is made once in initTestCase and emptied
    // after each test row, so a count of urls covers one row.
    UrlRecorder *m_urls = nullptr;
};

void TestPeskProject::initTestCase()
{
    // QSignalSpy stores arguments as QVariant and needs the pointer type registered to record the
    // job that a signal carries.
    qRegisterMetaType<PeskProject *>();
    m_urls = new UrlRecorder({QStringLiteral("file")});
    m_urls->setParent(this);
}

// Runs after each data row, also when a failed check has left the test function early with its
// windows open. Without it, findWindow in a later row could meet a window from an earlier one, and
// messageClicked would count old URLs.
void TestPeskProject::cleanup()
{
    closeTopLevelWindows();
    m_urls->urls.clear();
}

// Each row gives field presets, the steps to replay and what is expected after the last step. The
// exception is notifications, which lists the types sent over the whole sequence, in order. An
// empty iconPath means that no icon was set, an empty text that the entry shows the bare job name.
void TestPeskProject::stateSequences_data()
{
    QTest::addColumn<QStringList>("presets");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");   // after the job name
    QTest::addColumn<QString>("iconPath");
    QTest::addColumn<QString>("visible");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QStringList>("notifications");

    const QStringList none;
    QTest::newRow("queued once") << none << QStringList{"QUEUED"} << " QUEUED" << QString() << kQueued
                                 << QStringList{"isQueued", "isRendering", "isUploaded", "stateReceived"}
                                 << QStringList{"RenderingQueued"};
    // The second QUEUED finds the job queued already, so the list holds one RenderingQueued and
    // not two.
    QTest::newRow("queued twice notifies once")
        << none << QStringList{"QUEUED", "QUEUED"} << " QUEUED" << QString() << kQueued
        << QStringList{"isQueued", "isRendering", "isUploaded", "stateReceived"} << QStringList{"RenderingQueued"};
    // The first RENDERING after QUEUED clears isQueued but keeps the word QUEUED, now with the
    // progress and the gray icon, and sends nothing. The next row shows that a further RENDERING
    // report then changes text and icon, still without RenderingStart.
    QTest::newRow("rendering after queued stays queued")
        << none << QStringList{"QUEUED", "RENDERING"} << " QUEUED (40%)" << icon("renderinggray") << kQueued
        << QStringList{"isRendering", "isUploaded", "stateReceived"} << QStringList{"RenderingQueued"};
    QTest::newRow("second rendering shows rendering")
        << none << QStringList{"QUEUED", "RENDERING", "RENDERING"} << " RENDERING (40%)" << icon("renderingorange")
        << kQueued << QStringList{"isRendering", "isUploaded", "stateReceived"} << QStringList{"RenderingQueued"};
    // Without a QUEUED before it, the first report shows RENDERING at once and announces the
    // start.
    QTest::newRow("rendering fresh job") << none << QStringList{"RENDERING"} << " RENDERING (40%)"
                                         << icon("renderingorange") << kQueued
                                         << QStringList{"isRendering", "isUploaded", "stateReceived"}
                                         << QStringList{"RenderingStart"};
    // With syncActive off the job keeps isUnknown and does not gain isRendering, so the second
    // report looks like a first one and sends RenderingStart again.
    QTest::newRow("rendering with sync off notifies each time")
        << QStringList{"nosync"} << QStringList{"RENDERING", "RENDERING"} << " RENDERING (40%)"
        << icon("renderingorange") << kQueued << QStringList{"isUnknown", "stateReceived"}
        << QStringList{"RenderingStart", "RenderingStart"};
    QTest::newRow("paused after rendering")
        << QStringList{"cfgRead"} << QStringList{"RENDERING", "PAUSED"} << " PAUSED " << icon("renderinggray")
        << kQueued << QStringList{"isPaused", "isUploaded", "stateReceived"}
        << QStringList{"RenderingStart", "RenderingPause"};
    // Without cfgRead the flags, text and entries come out as in the row before, but PAUSED sends
    // no message. The two RENDERED rows below differ in the same way.
    QTest::newRow("paused before cfg read is silent")
        << none << QStringList{"PAUSED"} << " PAUSED " << icon("renderinggray") << kQueued
        << QStringList{"isPaused", "isUploaded", "stateReceived"} << QStringList{};
    // RENDERED shows 100% although renderProgress is 40, and the repeated state adds no second
    // RenderingEnd.
    QTest::newRow("rendered twice") << QStringList{"cfgRead"} << QStringList{"RENDERED", "RENDERED"}
                                    << " RENDERED (100%)" << icon("waitingorange") << kQueued
                                    << QStringList{"isRenderComplete", "isUploaded", "stateReceived"}
                                    << QStringList{"RenderingEnd"};
    QTest::newRow("rendered before cfg read is silent")
        << none << QStringList{"RENDERED"} << " RENDERED (100%)" << icon("waitingorange") << kQueued
        << QStringList{"isRenderComplete", "isUploaded", "stateReceived"} << QStringList{};
    // ERROR_UPL clears isQueued here but leaves text, entries and isRendering alone, and no error
    // is announced.
    QTest::newRow("error_upl leaves a queued job")
        << none << QStringList{"QUEUED", "ERROR_UPL"} << " QUEUED" << QString() << kQueued
        << QStringList{"isRendering", "isUploaded", "stateReceived"} << QStringList{"RenderingQueued"};
    QTest::newRow("error_upl on a fresh job") << none << QStringList{"ERROR_UPL"} << "" << QString() << kInit
                                              << QStringList{"isUnknown", "stateReceived"} << QStringList{};
    // QUEUED has made the job known, so RenderError is sent, and the error entry and the upload
    // restart join the entries of a queued job. The same state on a job still unknown, in the next
    // row, shows the same text and icon without a message.
    QTest::newRow("render error of a known job")
        << none << QStringList{"QUEUED", "ERROR_REND"} << " ERROR README" << icon("waitingred")
        << QString(kQueued) + " reup error" << QStringList{"isRenderComplete", "isUploaded", "stateReceived"}
        << QStringList{"RenderingQueued", "RenderError"};
    QTest::newRow("render error of an unknown job is silent")
        << none << QStringList{"ERROR_REND"} << " ERROR README" << icon("waitingred") << QString(kInit) + " error"
        << QStringList{"isRenderComplete", "stateReceived"} << QStringList{};
    QTest::newRow("renderable") << QStringList{"isLocal"} << QStringList{"RENDERABLE"} << " UPLOADED"
                                << icon("uploadedcloud") << "dest dprio ticket"
                                << QStringList{"isRenderable", "isUnknown", "isUploaded", "stateReceived"}
                                << QStringList{};
    // UPLOADING changes the look of a local job that this client is not uploading itself. The next
    // two rows break one of these conditions each, and the job keeps the look of a fresh one.
    QTest::newRow("uploading of a local job")
        << QStringList{"isLocal"} << QStringList{"UPLOADING"} << "" << icon("uploadingorange")
        << "dest dprio pauseup auto ticket" << QStringList{"isUnknown", "stateReceived"} << QStringList{};
    QTest::newRow("uploading of a job from elsewhere")
        << none << QStringList{"UPLOADING"} << "" << QString() << kInit << QStringList{"isUnknown", "stateReceived"}
        << QStringList{};
    QTest::newRow("uploading while this client uploads")
        << QStringList{"isLocal", "isUploading"} << QStringList{"UPLOADING"} << "" << QString() << kInit
        << QStringList{"isUnknown", "stateReceived"} << QStringList{};
    // State names are compared with case. The unmatched string still sets stateReceived, and
    // everything else stays as for a fresh job.
    QTest::newRow("unknown state string") << none << QStringList{"rendering"} << "" << QString() << kInit
                                          << QStringList{"isUnknown", "stateReceived"} << QStringList{};
    QTest::newRow("upload idle") << none << QStringList{"setUploadIdle"} << " UPLOAD IDLE" << icon("uploadinggray")
                                 << QString(kInit) + " uprio" << QStringList{"isUnknown"} << QStringList{};
    QTest::newRow("remote upload") << none << QStringList{"setUploadingOnOtherMachine"} << " REMOTE UPLOAD "
                                   << icon("uploadingorange") << "dest dprio pauseup auto ticket"
                                   << QStringList{"isUnknown"} << QStringList{};
    QTest::newRow("upload error") << none << QStringList{"setErrorUpload"} << " ERROR README" << icon("waitingred")
                                  << QString(kInit) + " error" << QStringList{"isUnknown", "uploadError"}
                                  << QStringList{"UploadError"};
    QTest::newRow("upload error without dialog")
        << none << QStringList{"setErrorUpload(false)"} << " ERROR README" << icon("waitingred")
        << QString(kInit) + " error" << QStringList{"isUnknown", "uploadError"} << QStringList{};
    // While the application exits, setErrorUpload sets no flag and no text and sends no message,
    // unlike the same call two rows above.
    QTest::newRow("upload error while exiting") << QStringList{"exiting"} << QStringList{"setErrorUpload"} << ""
                                                << QString() << kInit << QStringList{"isUnknown"} << QStringList{};
    // The rendering job is paused first, which sends RenderingPause because cfgRead is set, and
    // only then is OutOfRenderPoints announced. An idle job, in the next row, gets the text and
    // the message but no icon and no isPaused.
    QTest::newRow("out of render points while rendering")
        << QStringList{"cfgRead"} << QStringList{"RENDERING", "setOutOfRenderPoints"}
        << " PAUSED - Out of render points" << icon("renderinggray") << kQueued
        << QStringList{"isPaused", "isUploaded", "stateReceived"}
        << QStringList{"RenderingStart", "RenderingPause", "OutOfRenderPoints"};
    QTest::newRow("out of render points while idle")
        << none << QStringList{"setOutOfRenderPoints"} << " PAUSED - Out of render points" << QString() << kInit
        << QStringList{"isUnknown"} << QStringList{"OutOfRenderPoints"};
    // Here it is the download that stops: isDownloading goes, and isDownloadPaused and
    // isOutOfRenderPoints are set in its place.
    QTest::newRow("out of render points while downloading")
        << QStringList{"isDownloading"} << QStringList{"setOutOfRenderPoints"} << " PAUSED - Out of render points"
        << QString() << kInit << QStringList{"isDownloadPaused", "isOutOfRenderPoints", "isUnknown"}
        << QStringList{"OutOfRenderPoints"};
    QTest::newRow("download error") << none << QStringList{"setDownloadError"} << " DOWNLOAD ERROR..."
                                    << icon("waitingred") << QString(kInit) + " error"
                                    << QStringList{"isDownloadPaused", "isUnknown"} << QStringList{"DownloadError"};
}

void TestPeskProject::stateSequences()
{
    QFETCH(QStringList, presets);
    QFETCH(QStringList, steps);
    QFETCH(QString, text);
    QFETCH(QString, iconPath);
    QFETCH(QString, visible);
    QFETCH(QStringList, flags);
    QFETCH(QStringList, notifications);

    JobFixture f;
    // The presets are written straight into the fields before the spy exists, so nothing they
    // cause can appear among the notifications. The two settings are in place even before the job
    // is constructed.
    f.settings.syncActive = !presets.contains("nosync");
    f.settings.exitingApplication = presets.contains("exiting");
    PeskProject job(&f.settings, "shot_010", "id1");
    job.cfgRead = presets.contains("cfgRead");
    job.isLocal = presets.contains("isLocal");
    job.isUploading = presets.contains("isUploading");
    job.isDownloading = presets.contains("isDownloading");
    // The source of the 40% in the QUEUED and RENDERING texts; PAUSED shows no figure.
    job.renderProgress = 40;

    QSignalSpy spy(&f.settings, &PeskSettings::showMessageSignal);
    for (const QString &step : steps)
        runStep(job, step);

    QCOMPARE(job.jobAction->text(), QStringLiteral("shot_010") + text);
    QCOMPARE(job.menuIconPath(), iconPath);
    // A path compares equal even when no such image is compiled in, and QIcon would then draw a
    // null pixmap without an error, so the resource is loaded as well.
    if (!iconPath.isEmpty())
        QVERIFY2(!QIcon(iconPath).pixmap(16, 16).isNull(), qPrintable(iconPath + " missing from the resources"));
    QCOMPARE(visibleEntries(job), sorted(visible));
    QCOMPARE(trueFlags(job), flags);
    // Argument 2 of showMessageSignal is the type. Title, text and job are arguments 0, 1 and 3,
    // which notificationTexts checks.
    QStringList types;
    for (const QList<QVariant> &args : spy)
        types << args.at(2).toString();
    QCOMPARE(types, notifications);
}

void TestPeskProject::repeatedStateSendsNoChange_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("then");      // a different state after the repeat
    QTest::addColumn<QString>("logLine");   // a level-0 line each report of the state writes

    QTest::newRow("rendered") << "RENDERED" << "PAUSED" << QString();
    QTest::newRow("paused") << "PAUSED" << "RENDERED" << "shot_010: setPaused()";
    // The trailing blank belongs to the logged line and must stay, as the test compares with
    // endsWith.
    QTest::newRow("rendering") << "RENDERING" << "RENDERED" << "shot_010: setText RENDERING 383 ";
    QTest::newRow("render error") << "ERROR_REND" << "RENDERING" << QString();
}

// A long job list reports the same state again and again: the entry sends no change
// then, while a new state still does and the log keeps every line.
void TestPeskProject::repeatedStateSendsNoChange()
{
    QFETCH(QString, state);
    QFETCH(QString, then);
    QFETCH(QString, logLine);

    JobFixture f;
    // A line is written when its level is below logLevel, so 1 keeps the level-0 lines counted at
    // the end and drops the rest.
    f.settings.logLevel = 1;
    PeskProject job(&f.settings, "shot_010", "id1");
    job.isUnknown = false;
    job.renderProgress = 40;
    // This first report may change the entry. Its text and icon path are noted, and the spy starts
    // only afterwards, so that it counts the changes of the repeat alone.
    job.assignState(state);
    const QString text = job.jobAction->text();
    const QString iconPath = job.menuIconPath();
    QVERIFY(!iconPath.isEmpty());

    // QIcon has no equality operator, so both icons are drawn at 16 by 16 and their images
    // compared. This catches an action whose icon differs from what menuIconPath says.
    auto shows = [&job](const QString &path) {
        return job.jobAction->icon().pixmap(16, 16).toImage() == QIcon(path).pixmap(16, 16).toImage();
    };
    QSignalSpy changed(job.jobAction, &QAction::changed);
    job.assignState(state);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(job.jobAction->text(), text);
    QCOMPARE(job.menuIconPath(), iconPath);
    QVERIFY(shows(iconPath));

    job.assignState(then);
    // Leaving out repeats must not swallow a real change: the new state's icon has to reach the
    // action itself, not only the stored path.
    QVERIFY(changed.count() > 0);
    QVERIFY(job.menuIconPath() != iconPath);
    QVERIFY(shows(job.menuIconPath()));
    QVERIFY(!shows(iconPath));

    if (!logLine.isEmpty()) {
        // Lines are written by the log's own thread, so the file is complete only after the flush.
        // The expected count is 2, one line for the first report and one for the repeat; the state
        // that follows does not write this line.
        LogQueue::flush();
        const QStringList lines = QString::fromUtf8(f.folder.readFile("logFile.log")).split('\n');
        int count = 0;
        for (const QString &line : lines)
            count += line.endsWith(logLine) ? 1 : 0;
        QCOMPARE(count, 2);
    }
}

void TestPeskProject::jobPathsFollowNames_data()
{
    QTest::addColumn<QString>("change");  // what changes after the paths were made once
    QTest::addColumn<QString>("user");    // the user folder afterwards, below the projects folder
    QTest::addColumn<QString>("job");     // the job name afterwards

    QTest::newRow("nothing") << "" << "tester" << "shot_010";
    QTest::newRow("user name") << "username" << "other" << "shot_010";
    QTest::newRow("projects folder") << "projects" << "tester" << "shot_010";
    QTest::newRow("job name") << "name" << "tester" << "shot_011";
    // The empty job name marks the row in which no path is expected. The name that leads out of
    // the folder is set in the test body.
    QTest::newRow("job name leaving the folder") << "bad name" << "tester" << "";
}

// The job keeps its paths between calls: each follows the user and job name it is
// asked with, and a name that leaves its folder still gets none.
void TestPeskProject::jobPathsFollowNames()
{
    QFETCH(QString, change);
    QFETCH(QString, user);
    QFETCH(QString, job);

    JobFixture f;
    PeskProject project(&f.settings, "shot_010", "id1");
    // These calls make the paths once, so a path kept from here and not renewed after the change
    // would fail below.
    QCOMPARE(project.cfgFilePath(), f.userFolder() + "/shot_010.cfg");
    QCOMPARE(project.defaultDownloadBase(), f.outputFolder() + "/shot_010");
    QCOMPARE(project.linkFilePath(), f.downloadFolder() + "/shot_010.lnk");

    QString projects = f.settings.localProjectsFolder;
    if (change == "username") {
        f.settings.username = user;
    } else if (change == "projects") {
        projects = f.folder.filePath("elsewhere");
        // The added "/./" shows that the folder is cleaned before use: elsewhere/./ with the user
        // tester has to give elsewhere/tester.
        f.settings.localProjectsFolder = projects + "/./";
    } else if (change == "name") {
        project.name = job;
    } else if (change == "bad name") {
        // Joined to the user folder, this name would point one level above it, so all three paths
        // must come back empty.
        project.name = "../shot_010";
    }
    const QString userFolder = QDir::cleanPath(projects) + '/' + user;
    QCOMPARE(f.settings.userFolder(), userFolder);
    if (job.isEmpty()) {
        QCOMPARE(project.cfgFilePath(), QString());
        QCOMPARE(project.defaultDownloadBase(), QString());
        QCOMPARE(project.linkFilePath(), QString());
        return;
    }
    QCOMPARE(project.cfgFilePath(), userFolder + '/' + job + ".cfg");
    QCOMPARE(project.defaultDownloadBase(), userFolder + "/QuilmPesk/Download/output/" + job);
    QCOMPARE(project.linkFilePath(), userFolder + "/QuilmPesk/Download/" + job + ".lnk");
}

void TestPeskProject::notificationTexts_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("type");
    // The four render states send the job name and a line break as their text. The errors and the
    // render points message send a fixed sentence without the name.
    const QString named = QStringLiteral("shot_010\n");
    QTest::newRow("queued") << QStringList{"QUEUED"} << "Rendering queued" << named << "RenderingQueued";
    QTest::newRow("started") << QStringList{"RENDERING"} << "Rendering started" << named << "RenderingStart";
    QTest::newRow("paused") << QStringList{"PAUSED"} << "Render paused" << named << "RenderingPause";
    QTest::newRow("complete") << QStringList{"RENDERED"} << "Render complete" << named << "RenderingEnd";
    QTest::newRow("render error") << QStringList{"QUEUED", "ERROR_REND"} << "Render Error"
                                  << "Render job has error, please check ControlCenter" << "RenderError";
    QTest::newRow("upload error") << QStringList{"setErrorUpload"} << "Upload Error"
                                  << "Upload of job files failed several times" << "UploadError";
    QTest::newRow("download error") << QStringList{"setDownloadError"} << "Download Error"
                                    << "Download of job output failed several times" << "DownloadError";
    QTest::newRow("out of render points") << QStringList{"setOutOfRenderPoints"} << "Out of render points"
                                          << "Out of render points" << "OutOfRenderPoints";
}

void TestPeskProject::notificationTexts()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, type);
    JobFixture f;
    PeskProject job(&f.settings, "shot_010", QString());
    // PAUSED and RENDERED send nothing before the cfg is read, so without this the spy would stay
    // empty in those rows.
    job.cfgRead = true;
    QSignalSpy spy(&f.settings, &PeskSettings::showMessageSignal);
    for (const QString &step : steps)
        runStep(job, step);
    QVERIFY(!spy.isEmpty());
    // The render error row sends two messages, RenderingQueued and then RenderError, and the row
    // describes the last one.
    const QList<QVariant> last = spy.last();
    QCOMPARE(last.at(0).toString(), title);
    QCOMPARE(last.at(1).toString(), text);
    QCOMPARE(last.at(2).toString(), type);
    QCOMPARE(last.at(3).value<PeskProject *>(), &job);
}

void TestPeskProject::notificationCarriesJob()
{
    JobFixture f;
    PeskProject job(&f.settings, "shot_010", QString());
    QSignalSpy spy(&f.settings, &PeskSettings::showMessageSignal);
    job.assignState("QUEUED");
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Rendering queued"));
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("shot_010\n"));
    QCOMPARE(spy.at(0).at(3).value<PeskProject *>(), &job);

    // Out of render points goes to the store directly, with the job.
    spy.clear();
    // With cfgRead set, stateSequences sees a rendering job send RenderingPause before
    // OutOfRenderPoints. This test does not set it, and a single message is expected.
    job.setOutOfRenderPoints();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(3).value<PeskProject *>(), &job);
}

void TestPeskProject::requestsReachSettingsFirst_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("settingsDeleteJob"); // a listener of the settings deletes the job

    QTest::newRow("notification") << "notification" << false;
    QTest::newRow("control centre link") << "link" << false;
    QTest::newRow("control centre link, job deleted") << "link" << true;
    QTest::newRow("delete") << "delete" << false;
    QTest::newRow("delete, job deleted") << "delete" << true;
}

// The settings hear a job's notification, link and delete request before the job's own
// listeners, and a job deleted by the settings' listener sends nothing more.
void TestPeskProject::requestsReachSettingsFirst()
{
    QFETCH(QString, request);
    QFETCH(bool, settingsDeleteJob);

    JobFixture f;
    // Turns null when the job is destroyed, whoever does it. The listener reads it through a
    // reference, the check near the end asks it, and the closing delete does nothing on null.
    QPointer<PeskProject> job = new PeskProject(&f.settings, "shot_010", "id1");
    QStringList heard;
    // Everything lives in one thread, so the connections are direct and this runs inside the job's
    // own call. With settingsDeleteJob the job is gone when control returns to its method, which
    // may then neither emit nor touch a field.
    auto bySettings = [&heard, &job, settingsDeleteJob] {
        heard << "settings";
        if (settingsDeleteJob)
            delete job.data();
    };
    auto byJob = [&heard] { heard << "job"; };
    // Both sides append to one list, so heard records the order of the calls as well as their
    // number.
    connect(&f.settings, &PeskSettings::showMessageSignal, this, bySettings);
    connect(&f.settings, &PeskSettings::openLinkWithTokenSignal, this, bySettings);
    connect(&f.settings, &PeskSettings::deleteLocalJobSignal, this, bySettings);
    connect(job, &PeskProject::showMessageSignal, this, byJob);
    connect(job, &PeskProject::openLinkWithTokenSignal, this, byJob);
    connect(job, &PeskProject::deleteLocalJobSignal, this, byJob);

    if (request == "notification") {
        job->assignState("QUEUED");
    } else if (request == "link") {
        // A click on the UploadEnd message asks for the control centre link, as messageClicked
        // shows.
        job->messageClickedSlot("UploadEnd");
    } else {
        job->deleteAction->action()->trigger();
        QMessageBox *box = findWindow<QMessageBox>("deleteJobQuestion");
        QVERIFY(box);
        box->button(QMessageBox::Yes)->click();
    }
    const QStringList expected = settingsDeleteJob ? QStringList{"settings"} : QStringList{"settings", "job"};
    QCOMPARE(heard, expected);
    QCOMPARE(job.isNull(), settingsDeleteJob);
    delete job.data();
}

void TestPeskProject::uploadingStartsRateTimer()
{
    JobFixture f;
    PeskProject job(&f.settings, "shot_010", QString());
    // Needed because UPLOADING leaves a job that is not local as it was, as a row of
    // stateSequences shows.
    job.isLocal = true;
    job.assignState("UPLOADING");
    QVERIFY(job.uploadSpeedTimer);
    QVERIFY(job.uploadSpeedTimer->isActive());
    QCOMPARE(job.uploadSpeedTimer->interval(), 5000);
    job.setErrorUpload(false);
    // The timer object stays after an upload error and is only stopped. The false argument keeps
    // the error dialog from opening.
    QVERIFY(!job.uploadSpeedTimer->isActive());
}

void TestPeskProject::testJobEndsWhenUploaded()
{
    JobFixture f;
    PeskProject job(&f.settings, "testUpload_1", QString());
    job.isUploadTest = true;
    job.testType = "sftp";
    job.uploadError = true;
    QSignalSpy spy(&job, &PeskProject::testFinishedSignal);
    job.setUploaded();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("sftp"));
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    // An uploaded job carries -1, the value from which the last row of priorities starts.
    QCOMPARE(job.uploadPriority, -1);
}

// The answer is kept per name: a name assigned anew, or changed where it lies, is looked
// at again.
void TestPeskProject::testJobNameFollowsRenames()
{
    JobFixture f;
    PeskProject job(&f.settings, "shot.max", QString());
    QVERIFY(!job.hasTestJobName());
    // A match in the middle of the name counts too.
    job.name = "nightly_testDownload_A";
    QVERIFY(job.hasTestJobName());
    job.name = QString("nightly_testDownload_A").toLower();
    QVERIFY(!job.hasTestJobName()); // the case counts
    job.name = "xestUpload_1";
    QVERIFY(!job.hasTestJobName());
    // Alters one letter of the same string object, xestUpload_1 to testUpload_1, with the length
    // unchanged. A kept answer that was checked by length alone would stay false here.
    job.name[0] = QLatin1Char('t');
    QVERIFY(job.hasTestJobName());
    job.name.chop(2); // "testUpload": the underscore went too
    QVERIFY(!job.hasTestJobName());
    // "testUpload_" is enough: nothing has to follow the underscore.
    job.name.append(QLatin1Char('_'));
    QVERIFY(job.hasTestJobName());
}

void TestPeskProject::menuEntries_data()
{
    QTest::addColumn<bool>("oldMenu");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("old menu") << true
                              << QStringList{"Open download folder", "Change download destination",
                                             "High upload priority", "High download priority", "Pause upload",
                                             "Autostart render", "Pause download", "Delete Job...",
                                             "Support Ticket...", "Restart upload", "Restart download"};
    // In the new menu four entries carry the job's name instead of words: open, destination,
    // download priority and download restart. Neither list has an error entry, since this job has
    // had no error.
    QTest::newRow("new menu") << false
                              << QStringList{"shot_010", "shot_010", "High upload priority", "shot_010",
                                             "Pause upload", "Autostart render", "Pause download", "Delete Job...",
                                             "Support Ticket...", "Restart upload", "shot_010"};
}

void TestPeskProject::menuEntries()
{
    QFETCH(bool, oldMenu);
    QFETCH(QStringList, texts);
    JobFixture f;
    f.settings.oldMenu = oldMenu;
    PeskProject job(&f.settings, "shot_010", QString());
    QVERIFY(!job.jobMenu); // made when first needed
    QVERIFY(!job.jobAction->menu());
    QCOMPARE(job.jobAction->menu(), job.menu());
    QVERIFY(!job.menu()->parent());
    // Styled once it is opened.
    job.menu()->popup(QPoint(0, 0));
    QVERIFY(job.menu()->isVisible());
    job.menu()->hide();
    QCOMPARE(job.menu()->styleSheet(),
             QStringLiteral(" * {background-color: #191919;color: white; border: 1px solid #ea7a14;} QPushButton "
                            "{background-color: red;} QMenu::item::selected {background-color: #ea7a14; "
                            "color:#191919;}"));
    QStringList checkable;
    for (QAction *a : job.menu()->actions()) {
        // A QMenu does not own the actions added to it. jobAction does, as their parent, and frees
        // them with itself.
        QCOMPARE(a->parent(), job.jobAction);
        QVERIFY2(!a->isChecked(), qPrintable(a->text()));
        if (a->isCheckable())
            checkable << a->text();
    }
    // Positions 2 to 6 are the two priorities, pause upload, autostart and pause download. They
    // are taken from texts because the wording of the download priority depends on the row.
    QCOMPARE(checkable, (QStringList{texts.at(2), texts.at(3), texts.at(4), texts.at(5), texts.at(6)}));

    // Reads the menu anew at each call, so the comparison after translateStrings sees the texts as
    // they are then.
    auto menuTexts = [&job] {
        QStringList list;
        for (QAction *a : job.menu()->actions())
            list << a->text();
        return list;
    };
    QCOMPARE(menuTexts(), texts);
    // A language switch must not turn the job-name entries back into words.
    job.translateStrings();
    QCOMPARE(menuTexts(), texts);

    // The entries trigger their operations.
    job.autostartAction->action()->trigger();
    QVERIFY(job.autostart);
    QVERIFY(job.autostartAction->action()->isChecked());
    // The setting reaches the cfg file at once. The leading line break in the pattern makes
    // autostart a whole line, and endsWith requires it to be the last one.
    QVERIFY(f.cfg("shot_010").endsWith("\r\nautostart=1\r\n"));
    job.autostartAction->action()->trigger();
    QVERIFY(!job.autostart);
    QVERIFY(!job.autostartAction->action()->isChecked());
    QVERIFY(f.cfg("shot_010").endsWith("\r\nautostart=0\r\n"));
}

// The submenu made after the job went through its states shows what a submenu made at
// once and kept up to date shows.
void TestPeskProject::submenuMadeWhenFirstNeeded_data()
{
    QTest::addColumn<bool>("oldMenu");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("new job") << false << QStringList{};
    QTest::newRow("queued") << false << QStringList{"QUEUED"};
    QTest::newRow("rendered, old menu") << true << QStringList{"RENDERING", "RENDERED"};
    // "autostart" here and "priority" below are steps of this test alone. runStep does not know
    // them and would pass them on as server states.
    QTest::newRow("uploading on another machine, autostart") << false << QStringList{"setUploadingOnOtherMachine", "autostart"};
    QTest::newRow("upload error") << false << QStringList{"setUploadIdle", "setErrorUpload(false)"};
    QTest::newRow("render error, then download error")
        << true << QStringList{"ERROR_REND", "setDownloadError", "priority"};
    QTest::newRow("download error, then upload error") << false << QStringList{"setDownloadError", "setErrorUpload(false)"};
}

void TestPeskProject::submenuMadeWhenFirstNeeded()
{
    QFETCH(bool, oldMenu);
    QFETCH(QStringList, steps);
    JobFixture f;
    f.settings.oldMenu = oldMenu;
    // Gives one string per action, with its flags as 1 or 0. Text and tool tip go into one arg
    // call, which fills both places in a single pass, so a percent sign followed by a digit in the
    // text is not taken for a placeholder.
    auto describe = [](QMenu *menu) {
        QStringList entries;
        for (QAction *a : menu->actions()) {
            entries << QStringLiteral("%1|%2|%3|%4|%5|%6")
                           .arg(a->text(), a->toolTip())
                           .arg(a->isVisible())
                           .arg(a->isCheckable())
                           .arg(a->isChecked())
                           .arg(a->isSeparator());
        }
        return entries;
    };
    PeskProject early(&f.settings, "shot_010", QString());
    // Makes this job's submenu before the steps, so they act on existing actions. The job called
    // late goes through the same steps with no submenu to update.
    early.menu();
    PeskProject late(&f.settings, "shot_020", QString());
    for (PeskProject *job : {&early, &late}) {
        for (const QString &step : steps) {
            if (step == QLatin1String("autostart"))
                job->setAutostartSlot(false);
            else if (step == QLatin1String("priority"))
                job->setDownloadPriorityUp(true);
            else
                runStep(*job, step);
        }
        // The tool tip is set on the entry, which for late has no submenu yet and must keep the
        // text until there is one.
        job->changeDestinationAction->setToolTip(QStringLiteral("/downloads/") + job->name);
    }
    // Has to stand before visibleEntries, which makes the submenu. It shows that neither the steps
    // nor the tool tip made it on the way.
    QVERIFY(!late.jobMenu);
    QCOMPARE(visibleEntries(late), visibleEntries(early)); // makes the submenu
    QVERIFY(late.jobMenu);
    QCOMPARE(late.jobAction->menu(), late.jobMenu);
    QStringList expected = describe(early.jobMenu);
    // The job name is part of the tool tip and, in the new menu, of several entry texts, so it is
    // swapped before the two submenus are compared.
    expected.replaceInStrings(QStringLiteral("shot_010"), QStringLiteral("shot_020"));
    QCOMPARE(describe(late.jobMenu), expected);
    // The error entry must exist for both jobs or for neither. Each job has its own, so only the
    // presence is compared and not the pointers.
    QCOMPARE(bool(late.errorAction), bool(early.errorAction));
}

void TestPeskProject::priorities_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<bool>>("calls"); // setHigh of each call
    QTest::addColumn<int>("priority");
    QTest::addColumn<bool>("checked");
    // A call with false toggles between 0 and 100, a call with true sets 100 and leaves it there.
    // Two toggles go 0, 100, 0, while two calls with true end at 100 with the entry checked.
    QTest::newRow("download toggle once") << false << 0 << QList<bool>{false} << 100 << true;
    QTest::newRow("download toggle twice") << false << 0 << QList<bool>{false, false} << 0 << false;
    QTest::newRow("download set high twice") << false << 0 << QList<bool>{true, true} << 100 << true;
    QTest::newRow("upload toggle twice") << true << 0 << QList<bool>{false, false} << 0 << false;
    // A toggle from -1 gives 0 and not 100, and the entry stays unchecked.
    QTest::newRow("upload of an uploaded job") << true << -1 << QList<bool>{false} << 0 << false;
}

void TestPeskProject::priorities()
{
    QFETCH(bool, upload);
    QFETCH(int, start);
    QFETCH(QList<bool>, calls);
    QFETCH(int, priority);
    QFETCH(bool, checked);
    JobFixture f;
    PeskProject job(&f.settings, "shot_010", QString());
    (upload ? job.uploadPriority : job.downloadPriority) = start;
    for (bool high : calls) {
        if (upload)
            job.setUploadPriorityUp(high);
        else
            job.setDownloadPriorityUp(high);
    }
    QCOMPARE(upload ? job.uploadPriority : job.downloadPriority, priority);
    QCOMPARE((upload ? job.uploadPriorityAction : job.downloadPriorityAction)->isChecked(), checked);
}

void TestPeskProject::errorInfos_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("up");
    QTest::addColumn<QString>("down");
    QTest::newRow("defaults") << QStringList{} << "SFTP" << "SFTP";
    // httpsUp and expedatUp are both set and HTTPS is expected, so it goes before EXPEDAT. The
    // download side is not touched and stays at SFTP.
    QTest::newRow("https up") << QStringList{"noSftpUp", "httpsUp", "expedatUp"} << "HTTPS" << "SFTP";
    QTest::newRow("expedat down") << QStringList{"noSftpDown", "expedatDown"} << "SFTP" << "EXPEDAT";
    // With SFTP off and encryption left on, both directions use FTPS. The single ccc flag changes
    // the name in both.
    QTest::newRow("ftps with ccc") << QStringList{"noSftpUp", "noSftpDown", "ccc"} << "FTPS (CCC)" << "FTPS (CCC)";
    QTest::newRow("plain ftp") << QStringList{"noSftpUp", "noSftpDown", "noTlsUp", "noTlsDown"} << "FTP" << "FTP";
}

void TestPeskProject::errorInfos()
{
    QFETCH(QStringList, flags);
    QFETCH(QString, up);
    QFETCH(QString, down);
    JobFixture f;
    PeskSettings &s = f.settings;
    // Settings that are on in the default row are switched off by flags beginning with "no", so an
    // empty list means SFTP and encryption in both directions.
    s.useSftpUp = !flags.contains("noSftpUp");
    s.useSftpDown = !flags.contains("noSftpDown");
    s.useHttpsUp = flags.contains("httpsUp");
    s.useExpedatUp = flags.contains("expedatUp");
    s.useExpedatDown = flags.contains("expedatDown");
    s.ftpCCC = flags.contains("ccc");
    s.ftpEncryptionUp = !flags.contains("noTlsUp");
    s.ftpEncryptionDown = !flags.contains("noTlsDown");
    PeskProject job(&s, "shot_010", QString());
    // The text begins with a line break because it is appended straight to an error message, as
    // uploadErrorDialog shows.
    QCOMPARE(job.errorInfos(), QStringLiteral("\r\nVersion: 1.4.17\r\nUpload mode: ") + up
                                   + QStringLiteral("\r\nDownload mode: ") + down + QStringLiteral("\r\nOS: MacOS"));
}

void TestPeskProject::uploadErrorDialog()
{
    JobFixture f;
    // The blank and the & test the encoding of the ticket link: left as it is, the & would start
    // another query item, and the count of two below would fail.
    PeskProject job(&f.settings, "shot 010&x", QString());
    job.errorMessage = "Check failed";
    // The retry further down has to ask for the listing with this number.
    job.serverNumberUpload = 2;
    job.setErrorUpload(true);

    ErrorMessageDialog *dialog = job.errorDialog;
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Upload Error"));
    QCOMPARE(dialog->findChild<QTextBrowser *>("textMessage")->toPlainText(),
             QString(QStringLiteral("Upload of job shot 010&x failed:\nTry again?\n\nCheck failed") + job.errorInfos())
                 .replace("\r\n", "\n")); // the text browser shows line breaks as \n
    QVERIFY(dialog->findChild<QPushButton *>("pushButtonRetry")->isVisible());
    QVERIFY(dialog->findChild<QCheckBox *>("checkboxLogFiles")->isVisible());

    const QUrlQuery query{QUrl(dialog->ticketUrl())};
    QCOMPARE(QUrl(dialog->ticketUrl()).toString(QUrl::RemoveQuery), f.settings.urlSupportTicket);
    QCOMPARE(query.queryItems().size(), 2);
    // FullyDecoded is needed because the default form may leave some characters percent-encoded.
    QCOMPARE(query.queryItemValue("subPreset", QUrl::FullyDecoded), QStringLiteral("ERROR_UPL: shot 010&x"));
    QCOMPARE(query.queryItemValue("msgPreset", QUrl::FullyDecoded),
             QStringLiteral("Hi Quilmfarm Support,\n\nthe upload of my render job failed\nThe error message is: "
                            "Check failed\nPlease check what is causing this problem.\n")
                 + job.errorInfos());

    // Ticket with the log box checked: the link and the log upload.
    QSignalSpy links(&f.settings, &PeskSettings::openLinkWithTokenSignal);
    QSignalSpy logs(&f.settings, &PeskSettings::uploadLogFilesSignal);
    QSignalSpy network(&f.settings, &PeskSettings::openNetworkSettingsSignal);
    dialog->findChild<QPushButton *>("pushButtonTicket")->click();
    QCOMPARE(links.count(), 1);
    QCOMPARE(links.at(0).at(0).toString(), dialog->ticketUrl());
    QCOMPARE(logs.count(), 1);
    dialog->findChild<QPushButton *>("pushButtonNetwork")->click();
    QCOMPARE(network.count(), 1);

    // Retry lists the server folder again for the upload's data centre.
    QSignalSpy listing(&f.settings, &PeskSettings::getProjectFolderContentsSignal);
    // Set by hand so that the retry has something to clear.
    job.isUploaded = true;
    dialog->findChild<QPushButton *>("pushButtonRetry")->click();
    QCOMPARE(listing.count(), 1);
    QCOMPARE(listing.at(0).at(0).toInt(), 2);
    QVERIFY(!job.uploadError);
    QVERIFY(!job.isUploaded);
    QVERIFY(job.isRestartUpload);
    // Retry hides the dialog. Its memory goes with a deferred delete, which this test does not
    // deliver, so the plain pointer can still be read here.
    QVERIFY(!dialog->isVisible());
}

void TestPeskProject::uploadErrorDialogReplacesPrevious()
{
    JobFixture f;
    f.settings.logFilesUploaded = true;
    PeskProject job(&f.settings, "shot_010", QString());
    job.setErrorUpload(true);
    // Held in a QPointer, since the second error has to free this dialog and the test must be able
    // to see that.
    QPointer<ErrorMessageDialog> first = job.errorDialog.data();
    QVERIFY(first);
    job.setErrorUpload(true);
    QVERIFY(job.errorDialog);
    QVERIFY(job.errorDialog != first);
    // Deferred deletes are normally delivered by a running event loop. None runs here, so the
    // event type has to be named explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    QCOMPARE(countWindows<ErrorMessageDialog>("ErrorMessageDialog"), 1);

    // Logs already sent: no check box, and the ticket sends no logs.
    QVERIFY(!job.errorDialog->findChild<QCheckBox *>("checkboxLogFiles")->isVisible());
    QSignalSpy logs(&f.settings, &PeskSettings::uploadLogFilesSignal);
    job.errorDialog->findChild<QPushButton *>("pushButtonTicket")->click();
    QCOMPARE(logs.count(), 0);
}

void TestPeskProject::errorReadme_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<QString>("subject");
    QTest::newRow("file not found") << "File not found: tex/wood.jpg" << true << "ERROR_UPL: shot_010";
    // One capital decides: "File not found" offers a retry and gets the upload error subject,
    // while the small-letter spelling gets the general support subject and no retry.
    QTest::newRow("lower case is another error") << "file not found: tex/wood.jpg" << false
                                                 << "Support Request shot_010";
}

void TestPeskProject::errorReadme()
{
    QFETCH(QString, message);
    QFETCH(bool, retry);
    QFETCH(QString, subject);
    JobFixture f;
    PeskProject job(&f.settings, "shot_010", QString());
    job.errorMessage = message;
    // The false argument keeps the dialog closed but still makes the error entry, which opens the
    // dialog once it is triggered.
    job.setErrorUpload(false);
    QVERIFY(job.errorAction);
    QCOMPARE(job.errorAction->action()->text(), QStringLiteral("Read me!"));
    QVERIFY(!job.errorDialog);

    job.errorAction->action()->trigger();
    ErrorMessageDialog *dialog = job.errorDialog;
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Error: shot_010"));
    QCOMPARE(dialog->findChild<QPushButton *>("pushButtonRetry")->isVisible(), retry);
    const QUrlQuery query{QUrl(dialog->ticketUrl())};
    QCOMPARE(query.queryItemValue("subPreset", QUrl::FullyDecoded), subject);

    // The log box of this dialog works like the others.
    QSignalSpy logs(&f.settings, &PeskSettings::uploadLogFilesSignal);
    dialog->findChild<QPushButton *>("pushButtonTicket")->click();
    QCOMPARE(logs.count(), 1);
}

void TestPeskProject::supportTicketEncodesTexts()
{
    JobFixture f;
    f.settings.username = "ann+bob";
    // Unencoded, the & would begin another msgPreset item, the # would cut off the rest as a
    // fragment, and the + could be read as a blank. The checks below ask for an empty fragment,
    // exactly two items and no raw plus sign.
    PeskProject job(&f.settings, "a&msgPreset=x #1+2", QString());
    QSignalSpy links(&f.settings, &PeskSettings::openLinkWithTokenSignal);
    job.ticketAction->action()->trigger();
    QCOMPARE(links.count(), 1);
    const QUrl url(links.at(0).at(0).toString());
    QVERIFY(url.isValid());
    QVERIFY(url.fragment().isEmpty());
    const QUrlQuery query(url);
    QCOMPARE(query.queryItems().size(), 2);
    QCOMPARE(query.queryItemValue("subPreset", QUrl::FullyDecoded), QStringLiteral("Support Request a&msgPreset=x #1+2"));
    QCOMPARE(query.queryItemValue("msgPreset", QUrl::FullyDecoded),
             QStringLiteral("Hi Quilmfarm Support,\n\nmy username is ann+bob\nThe name of the job is: "
                            "a&msgPreset=x #1+2\n\n")
                 + job.errorInfos() + QStringLiteral("\n\n"));
    // '+' travels encoded, so a form decoder cannot turn it into a blank.
    QVERIFY(!url.query(QUrl::FullyEncoded).contains('+'));
}

void TestPeskProject::messageClicked_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("links");
    QTest::addColumn<int>("openedFolders");
    QTest::addColumn<bool>("folderDialog");
    QTest::newRow("upload end") << "UploadEnd" << 1 << 0 << false;
    QTest::newRow("download end") << "DownloadEnd" << 0 << 1 << false;
    QTest::newRow("download start") << "DownloadStart" << 0 << 1 << false;
    QTest::newRow("download error") << "DownloadError" << 0 << 0 << true;
    QTest::newRow("out of render points") << "OutOfRenderPoints" << 0 << 0 << false;
}

void TestPeskProject::messageClicked()
{
    QFETCH(QString, type);
    QFETCH(int, links);
    QFETCH(int, openedFolders);
    QFETCH(bool, folderDialog);
    JobFixture f;
    PeskProject job(&f.settings, "shot_010", QString());
    // The error starts the restart timer before the click, so a row can tell whether the click
    // stopped it.
    job.setDownloadError();
    QVERIFY(job.downloadRestartTimer->isActive());
    QSignalSpy linkSpy(&f.settings, &PeskSettings::openLinkWithTokenSignal);

    job.messageClickedSlot(type);

    QCOMPARE(linkSpy.count(), links);
    if (links)
        QCOMPARE(linkSpy.at(0).at(0).toString(), f.settings.urlControlCenter);
    QCOMPARE(m_urls->urls.size(), openedFolders);
    if (openedFolders) {
        QVERIFY(m_urls->urls.at(0).isLocalFile());
        // This is the job's default download base, the same path that jobPathsFollowNames expects.
        QCOMPARE(m_urls->urls.at(0).toLocalFile(), f.outputFolder() + "/shot_010");
    }
    DirSelectDialog *dialog = findWindow<DirSelectDialog>("DirSelectDialog");
    QCOMPARE(dialog != nullptr, folderDialog);
    if (dialog) {
        QVERIFY(dialog->isRetryMode());
        // The folder dialog stops the pending restart. UploadEnd and OutOfRenderPoints must leave
        // it running, and for the two types that open the folder the timer is not checked.
        QVERIFY(!job.downloadRestartTimer->isActive());
    } else if (type != QLatin1String("DownloadEnd") && type != QLatin1String("DownloadStart")) {
        QVERIFY(job.downloadRestartTimer->isActive());
    }
}

void TestPeskProject::deleteQuestion_data()
{
    // The button travels as an int and is cast back where it is clicked.
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("emitted");
    QTest::newRow("yes") << int(QMessageBox::Yes) << 1;
    QTest::newRow("no") << int(QMessageBox::No) << 0;
}

void TestPeskProject::deleteQuestion()
{
    QFETCH(int, button);
    QFETCH(int, emitted);
    JobFixture f;
    PeskProject job(&f.settings, "shot_010", QString());
    QSignalSpy spy(&f.settings, &PeskSettings::deleteLocalJobSignal);
    job.deleteAction->action()->trigger(); // returns at once: the box does not block
    QMessageBox *box = findWindow<QMessageBox>("deleteJobQuestion");
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("Delete"));
    QCOMPARE(box->text(), QStringLiteral("Delete local files of job?"));
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    // The click is handled before it returns, so a signal it causes is already in spy on the next
    // line.
    box->button(QMessageBox::StandardButton(button))->click();
    QCOMPARE(spy.count(), emitted);
    if (emitted)
        QCOMPARE(spy.at(0).at(0).value<PeskProject *>(), &job);
    QVERIFY(!job.isDeleted); // asking deletes nothing
}

void TestPeskProject::jobDeletedWhileWindowsOpen()
{
    JobFixture f;
    auto *job = new PeskProject(&f.settings, "shot_010", QString());
    f.settings.jobList << job;
    // From here the windows are opened in five ways: an upload error, the delete question, an
    // overwrite question, the DownloadError message and the destination entry. All are open
    // together, as none of the calls blocks.
    job->setErrorUpload(true);
    job->deleteClickedSlot();
    job->overwriteQuestionList << "frame_0001.exr";
    job->confirmOverwriteSlot(false, false, true);
    job->messageClickedSlot("DownloadError");
    job->changeDestinationAction->action()->trigger();
    // QPointers are needed because plain pointers could not tell afterwards which windows were
    // destroyed.
    QPointer<ErrorMessageDialog> errorDialog = job->errorDialog.data();
    QPointer<QMessageBox> deleteBox = findWindow<QMessageBox>("deleteJobQuestion");
    QPointer<QMessageBox> overwriteBox = findWindow<QMessageBox>("overwriteQuestion");
    QPointer<DirSelectDialog> folderDialog = findWindow<DirSelectDialog>("DirSelectDialog");
    QPointer<QFileDialog> chooser = findWindow<QFileDialog>("downloadFolderChooser");
    QVERIFY(errorDialog && deleteBox && overwriteBox && folderDialog && chooser);

    // The server deletes the job.
    f.settings.jobList.clear();
    // The list was emptied first, so it holds no pointer to the freed job. Windows that go by a
    // deferred delete disappear only with the next line.
    delete job;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // What refers to the job is gone; the error dialog may stay for reading.
    QVERIFY(deleteBox.isNull());
    QVERIFY(overwriteBox.isNull());
    QVERIFY(chooser.isNull());
    QVERIFY(errorDialog);
    QSignalSpy links(&f.settings, &PeskSettings::openLinkWithTokenSignal);
    // With the job gone a retry has nothing to restart, and the click must do without it. The one
    // link counted below belongs to the ticket button, which still has to work.
    errorDialog->findChild<QPushButton *>("pushButtonRetry")->click();
    errorDialog->findChild<QPushButton *>("pushButtonTicket")->click();
    QCOMPARE(links.count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(errorDialog.isNull()); // freed once hidden

    // The folder dialog closes at its next tick without touching the job.
    QVERIFY(folderDialog);
    folderDialog->findChild<QPushButton *>("pushButtonDefault")->click();
    // Called by hand in place of the timer tick, so the test need not wait. The click before it
    // reaches the dialog while it still exists and its job does not.
    folderDialog->refreshTextSlot();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(folderDialog.isNull());
}

// Widgets need a QApplication, which this macro creates. The guiless variant would give only a
// QCoreApplication.
QTEST_MAIN(TestPeskProject)
#include "tst_peskproject.moc"
