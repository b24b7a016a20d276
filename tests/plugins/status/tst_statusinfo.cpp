// The tool tip and the status file: exact bytes and lines, how each job counts, the
// render points' format, and a missing or escaping user folder.
#include <QtTest>

#include "statustestsupport.h"

#include <functional>

namespace {

using Setup = std::function<void(PeskProject *)>;

// Opened without QIODevice::Text, so the \r\n line ends reach the comparison unchanged on each
// platform. A file that can't be opened gives an empty array, which equals no expected value here,
// so a missing file fails the test.
QByteArray statusFile(const StatusFixture &f)
{
    QFile file(f.userFilePath(VaneStatus::statusFileName));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds the expected bytes in the file's order: ready, queued, running, paused. The tool tip puts
// running before queued, so its order can't be reused here. The render points come in as text, so
// that a row states their exact format itself, such as "1.23457e+06".
QByteArray fileFor(const QString &rp, int ready, int queued, int running, int paused)
{
    return QString("rp:%1\r\njobsReadyCount:%2\r\njobsQueuedCount:%3\r\njobsRunningCount:%4\r\njobsPausedCount:%5\r\n")
        .arg(rp)
        .arg(ready)
        .arg(queued)
        .arg(running)
        .arg(paused)
        .toUtf8();
}

// Clears isUnknown before calling setup, so that setup has the last word on the flags. The job's
// name takes the current length of jobList, which keeps the names apart across several calls as
// the list grows.
void addJobs(StatusFixture &f, int count, const Setup &setup)
{
    for (int i = 0; i < count; ++i) {
        PeskProject *job = f.addJob(QString("job%1.max").arg(f.settings.jobList.size()));
        job->isUnknown = false;
        setup(job);
    }
}

} // namespace

// Lets a Setup be stored in a QVariant, as addColumn<Setup>() and QFETCH need. The macro
// specialises a Qt template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Setup)

class TestStatusInfo : public QObject
{
    Q_OBJECT
private slots:
    void fileAndToolTip_data();
    void fileAndToolTip();
    void jobCounts_data();
    void jobCounts();
    void missingUserFolder();
    void escapingUserNameWritesNothing();
};

// The count columns follow the file's order: finished, queued, running, paused. The tool tip swaps
// the middle two, so 2/1/0/1 reads "0 jobs running" before "1 jobs queued".
void TestStatusInfo::fileAndToolTip_data()
{
    QTest::addColumn<double>("renderPoints");
    QTest::addColumn<int>("finished");
    QTest::addColumn<int>("queued");
    QTest::addColumn<int>("running");
    QTest::addColumn<int>("paused");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("empty list") << 0.0 << 0 << 0 << 0 << 0
                                << QByteArray("rp:0\r\njobsReadyCount:0\r\njobsQueuedCount:0\r\njobsRunningCount:0\r\n"
                                              "jobsPausedCount:0\r\n")
                                << "0 Renderpoints\n0 jobs finished\n0 jobs running\n0 jobs queued\n0 jobs paused\n";
    // Like the row above, this one spells the bytes out by hand and so checks the format
    // independently of fileFor().
    QTest::newRow("250 points, 2/1/0/1")
        << 250.0 << 2 << 1 << 0 << 1
        << QByteArray("rp:250\r\njobsReadyCount:2\r\njobsQueuedCount:1\r\njobsRunningCount:0\r\njobsPausedCount:1\r\n")
        << "250 Renderpoints\n2 jobs finished\n0 jobs running\n1 jobs queued\n1 jobs paused\n";
    // 1234567 has seven digits before the point, more than six significant digits can hold, so the
    // number is rounded to 1.23457 and written with an exponent. File and tool tip use the same
    // format.
    QTest::newRow("six significant digits")
        << 1234567.0 << 0 << 0 << 3 << 0 << fileFor("1.23457e+06", 0, 0, 3, 0)
        << "1.23457e+06 Renderpoints\n0 jobs finished\n3 jobs running\n0 jobs queued\n0 jobs paused\n";
    QTest::newRow("fraction") << 12.5 << 0 << 0 << 0 << 0 << fileFor("12.5", 0, 0, 0, 0)
                              << "12.5 Renderpoints\n0 jobs finished\n0 jobs running\n0 jobs queued\n0 jobs paused\n";
    // A negative balance keeps its sign and is not raised to 0.
    QTest::newRow("in debt") << -3.0 << 0 << 0 << 0 << 0 << fileFor("-3", 0, 0, 0, 0)
                             << "-3 Renderpoints\n0 jobs finished\n0 jobs running\n0 jobs queued\n0 jobs paused\n";
}

// Creates as many jobs as each column says, each with a single state flag set, then checks both
// results of one refreshStatusInfo() call.
void TestStatusInfo::fileAndToolTip()
{
    QFETCH(double, renderPoints);
    QFETCH(int, finished);
    QFETCH(int, queued);
    QFETCH(int, running);
    QFETCH(int, paused);
    QFETCH(QByteArray, file);
    QFETCH(QString, toolTip);
    StatusFixture f;
    f.settings.renderPoints = renderPoints;
    addJobs(f, finished, [](PeskProject *j) { j->isRenderComplete = true; });
    addJobs(f, queued, [](PeskProject *j) { j->isQueued = true; });
    addJobs(f, running, [](PeskProject *j) { j->isRendering = true; });
    addJobs(f, paused, [](PeskProject *j) { j->isPaused = true; });
    // The old file is 500 bytes long and the expected contents stay under 100, so the refresh has
    // to replace the whole file. Any old bytes left at the end would break the comparison.
    QVERIFY(f.folder.writeFile("projects/anna/" + QString(VaneStatus::statusFileName), QByteArray(500, 'o')));
    f.status.refreshStatusInfo();
    QCOMPARE(statusFile(f), file);
    QCOMPARE(f.tray->toolTip, toolTip);
}

// Each row prepares one job and names the counter it lands in. A row of four zeros means that the
// job is counted nowhere.
void TestStatusInfo::jobCounts_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("file"); // for 0 render points

    const auto row = [](const char *name, const Setup &setup, int ready, int queued, int running, int paused) {
        QTest::newRow(name) << setup << fileFor("0", ready, queued, running, paused);
    };
    row("rendered and queued counts once, as finished",
        [](PeskProject *j) { j->isUnknown = false; j->isRenderComplete = true; j->isQueued = true; }, 1, 0, 0, 0);
    // Queued is decided before running: a job with both flags adds 1 to the queued count and
    // nothing to the running count.
    row("queued and rendering", [](PeskProject *j) { j->isUnknown = false; j->isQueued = true; j->isRendering = true; },
        0, 1, 0, 0);
    row("renderable", [](PeskProject *j) { j->isUnknown = false; j->isRenderable = true; }, 0, 0, 0, 1);
    row("uploaded, on the server", [](PeskProject *j) { j->isUnknown = false; j->isUploaded = true; j->stateReceived = true; },
        0, 0, 0, 1);
    // This row and the next two leave isUnknown as addJob() set it. Such a job counts as paused
    // when it is uploaded, but not when it is also rendering.
    row("uploaded, on the server, no state yet",
        [](PeskProject *j) { j->isUploaded = true; j->stateReceived = true; }, 0, 0, 0, 1);
    row("not uploaded, no state yet", [](PeskProject *j) { j->stateReceived = true; }, 0, 0, 0, 0);
    row("no state yet, but rendering",
        [](PeskProject *j) { j->isUploaded = true; j->stateReceived = true; j->isRendering = true; }, 0, 0, 0, 0);
    row("local job", [](PeskProject *j) { j->isUnknown = false; }, 0, 0, 0, 0);
    row("uploading", [](PeskProject *j) { j->isUnknown = false; j->isUploading = true; }, 0, 0, 0, 0);
    // From here on each row takes a queued job, which would otherwise count as queued, and adds
    // one property that removes it from all four counts.
    row("update download", [](PeskProject *j) { j->isUnknown = false; j->isQueued = true; j->isUpdateDownloadJob = true; },
        0, 0, 0, 0);
    row("upload test", [](PeskProject *j) { j->isUnknown = false; j->isQueued = true; j->isUploadTest = true; }, 0, 0, 0, 0);
    row("download test", [](PeskProject *j) { j->isUnknown = false; j->isQueued = true; j->isDownloadTest = true; }, 0, 0,
        0, 0);
    // No test flag is set here; the name alone keeps the job out of the counts.
    row("test name", [](PeskProject *j) { j->isUnknown = false; j->isQueued = true; j->name = "x_testUpload_ftp"; }, 0, 0,
        0, 0);
    row("live upload", [](PeskProject *j) { j->isUnknown = false; j->isQueued = true; j->isLiveUploadJob = true; }, 0, 0,
        0, 0);
    row("deleted", [](PeskProject *j) { j->isUnknown = false; j->isQueued = true; j->isDeleted = true; }, 0, 0, 0, 0);
    row("download disabled", [](PeskProject *j) { j->isUnknown = false; j->isQueued = true; j->downloadEnabled = false; },
        0, 0, 0, 0);
}

void TestStatusInfo::jobCounts()
{
    QFETCH(Setup, setup);
    QFETCH(QByteArray, file);
    StatusFixture f;
    setup(f.addJob("a.max"));
    f.status.refreshStatusInfo();
    QCOMPARE(statusFile(f), file);
}

// A failed write must neither create the folder nor stop the tool tip from being updated, and it
// is logged exactly once per refresh.
void TestStatusInfo::missingUserFolder()
{
    StatusFixture f;
    QVERIFY(QDir(f.userFolder()).removeRecursively());
    f.settings.renderPoints = 7;
    f.status.refreshStatusInfo();
    QVERIFY(!QFileInfo::exists(f.userFolder())); // not created
    QCOMPARE(f.log().count("Could not open file "), 1);
    QVERIFY(f.log().contains(": Could not open file " + f.userFilePath(VaneStatus::statusFileName) + "\n"));
    QVERIFY(f.tray->toolTip.startsWith("7 Renderpoints\n"));
}

// Joined to the projects folder, the name "../eve" points to a folder beside it. No status file
// may appear there or in the parent folder itself.
void TestStatusInfo::escapingUserNameWritesNothing()
{
    StatusFixture f;
    f.settings.username = "../eve";
    f.status.refreshStatusInfo();
    QVERIFY(!QFileInfo::exists(f.folder.filePath(QString("eve/") + VaneStatus::statusFileName)));
    QVERIFY(!QFileInfo::exists(f.folder.filePath(VaneStatus::statusFileName)));
    // The logged path is the plain joined one, with "/../" still in it, so the expected text must
    // not be normalised.
    QVERIFY(f.log().contains(": Could not open file " + f.settings.localProjectsFolder + "/../eve/"
                             + VaneStatus::statusFileName + "\n"));
}

QTEST_MAIN(TestStatusInfo)
#include "tst_statusinfo.moc"
