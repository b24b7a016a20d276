// Folder watching: the portal-page triggers, the live upload list, the texture-list
// trigger, the refresh marker with the scan for new job .cfg files, the run guard and
// the second start's refresh.
#include <QtTest>

#include "linktestsupport.h"

namespace {

// Puts trigger files and job .cfg files into a projects folder, calls the link's
// directoryChangedSlot directly and checks the JSON requests that come out and the files that are
// left. WatchFixture supplies the settings and the folder, and CaughtLink collects the outgoing
// texts. Those texts add up over a test, so most tests clear them after the set-up and before the
// run they check. No state passes from one test to the next, because each builds its own fixture
// and link.
QJsonObject lastRequest(const QStringList &texts, const QString &action)
{
    // Searched from the end, so the newest request with this action wins when several were sent.
    for (int i = texts.size() - 1; i >= 0; --i) {
        const QJsonObject request = parsed(texts.at(i));
        if (request.value("action").toString() == action)
            return request;
    }
    // With no match the object is empty: a chained value(...).toInt() then gives 0, so a
    // comparison with 1 fails instead of crashing.
    return QJsonObject();
}

// Gives each page its own address, so that a mixed-up trigger shows in the compared links.
struct WatchFixture : LinkSettings
{
    WatchFixture()
    {
        settings.urlControlCenter = "https://portal.example/cc";
        settings.urlCalculator = "https://portal.example/calc";
        settings.urlTeamManager = "https://portal.example/tm";
        settings.urlPayments = "https://portal.example/pay";
        settings.loggedIn = true;
    }
    QString projectFile(const QString &name) const { return settings.localProjectsFolder + "/" + name; }
    // Without content the file is empty, which is enough for triggers that count by being there.
    bool put(const QString &name, const QByteArray &content = QByteArray())
    {
        return folder.writeFile("projects/" + name, content);
    }
};

} // namespace

// QtTest runs the private slots as tests in the order declared here; a slot ending in _data only
// supplies the rows for its namesake.
class TestFolderWatch : public QObject
{
    Q_OBJECT
private slots:
    void pageTriggers_data();
    void pageTriggers();
    void refreshMarkerScansForNewJobs();
    void markerWithoutNewJob();
    void uploadMarksOfJobsAreLogged();
    void deletedJobsCfgCountsAsNew();
    void textureTriggerBeforeMarker();
    void liveUploadList();
    void runAskedForDuringARun();
    void secondStartRemovesTheMarker();
};

void TestFolderWatch::pageTriggers_data()
{
    QTest::addColumn<QByteArray>("values"); // opencalcwithvalues.txt
    QTest::addColumn<QString>("lastPage");
    // Only the first line is joined to the calculator address, without its CR:
    // "?frames=100&res=4k" goes in, "second line" does not.
    QTest::newRow("values") << QByteArray("?frames=100&res=4k\r\nsecond line\n") << "https://portal.example/calc?frames=100&res=4k";
    // An empty file still opens the calculator, at its plain address.
    QTest::newRow("empty") << QByteArray() << "https://portal.example/calc";
}

void TestFolderWatch::pageTriggers()
{
    QFETCH(QByteArray, values);
    QFETCH(QString, lastPage);
    WatchFixture f;
    CaughtLink<> link(f.settings);
    for (const char *name : {"opencc.txt", "opencalculator.txt", "opentm.txt", "openpayments.txt"})
        QVERIFY(f.put(name));
    QVERIFY(f.put("opencalcwithvalues.txt", values));
    // Drops whatever the link sent before this point, so that only the run's own requests are
    // compared.
    link.sent.clear();

    link.directoryChangedSlot(f.settings.localProjectsFolder);

    // A page shows up here as a getUserToken request that carries the address in custom.linkUrl.
    QStringList pages;
    for (const QString &text : link.texts()) {
        const QJsonObject request = parsed(text);
        if (request.value("action").toString() == "getUserToken")
            pages << request.value("custom").toObject().value("linkUrl").toString();
    }
    // The order counts as well as the content: one run serves all five triggers, the one with
    // values last. The list is in parentheses because the macro would otherwise split it at its
    // commas.
    QCOMPARE(pages, (QStringList{"https://portal.example/cc", "https://portal.example/calc", "https://portal.example/tm",
                                 "https://portal.example/pay", lastPage}));
    // Each trigger has to go once it is served, or a later folder change would find it again.
    for (const char *name : {"opencc.txt", "opencalculator.txt", "opentm.txt", "openpayments.txt", "opencalcwithvalues.txt"})
        QVERIFY2(!QFile::exists(f.projectFile(name)), name);
}

void TestFolderWatch::refreshMarkerScansForNewJobs()
{
    WatchFixture f;
    CaughtLink<> link(f.settings);
    // Listed without a download folder; the scan has to fill that in from the job's .cfg.
    PeskProject *known = f.addJob("known.max");
    QVERIFY(f.writeCfg("known.max", "[region]\ndownloadpath=/Users/anna/out\n"));
    // This job is not in the list. Its program and renderer both match the data centre 2 settings
    // made below, hence serverNumberUpload 2 in the expected request.
    QVERIFY(f.writeCfg("new.max", "[region]\nprogram=maya\nrenderer=redshift\n"));
    // This file and the next two lie beside new.max as near misses: the live upload job's own
    // .cfg, a name that merely ends like it, and a file without the dot before "cfg". The run must
    // still send just one request, with new.max's server number.
    QVERIFY(f.writeCfg("liveUploadJob", "path0=a\npathsize0=1\n"));
    QVERIFY(f.writeCfg("xliveUploadJob", "[region]\n"));
    QVERIFY(f.folder.writeFile("projects/anna/notes_cfg", "[region]\n"));
    f.settings.setUploadToDc2Programs("maya");
    f.settings.setUploadToDc2Renderers("redshift");

    // Without the marker (the link made one when it got the settings) nothing in the
    // user folder is looked at.
    QVERIFY(QFile::remove(f.projectFile("orvex_qzlm_refresh.txt")));
    link.sent.clear();
    link.directoryChangedSlot("first");
    QVERIFY(link.texts().isEmpty());
    QVERIFY(known->localDownloadDir.isEmpty());

    QVERIFY(f.put("orvex_qzlm_refresh.txt"));
    f.settings.loggedIn = false; // logged in or not, the request goes to the envelope
    // "second" is no path, yet the projects folder is scanned: the argument does not choose the
    // folder.
    link.directoryChangedSlot("second");
    QVERIFY(!QFile::exists(f.projectFile("orvex_qzlm_refresh.txt")));
    QCOMPARE(known->localDownloadDir, QStringLiteral("/Users/anna/out"));
    QCOMPARE(requestActions(link.texts()), QStringList{"getProjectFolderContents"});
    // QJsonObject keeps its keys sorted, so the compact text is stable and can be compared whole.
    QCOMPARE(compact(parsed(link.texts().at(0))),
             QStringLiteral(R"({"action":"getProjectFolderContents","data":{"custom":{"serverNumberUpload":2},"serverNumberUpload":2,"size":true}})"));
    // The scan creates no job: the listing's answer does.
    QCOMPARE(f.settings.jobList.size(), 1);
}

void TestFolderWatch::markerWithoutNewJob()
{
    WatchFixture f;
    CaughtLink<> link(f.settings);
    f.addJob("known.max");
    QVERIFY(f.writeCfg("known.max", "[region]\n"));
    QVERIFY(f.put("orvex_qzlm_refresh.txt"));
    link.sent.clear();
    link.directoryChangedSlot(f.settings.localProjectsFolder);
    // The marker is used up even when the scan finds nothing to ask for.
    QVERIFY(!QFile::exists(f.projectFile("orvex_qzlm_refresh.txt")));
    QVERIFY(link.texts().isEmpty());
}

void TestFolderWatch::uploadMarksOfJobsAreLogged()
{
    WatchFixture f;
    CaughtLink<> link(f.settings);
    f.addJob("a");
    for (const char *job : {"a", "ab", "c"})
        QVERIFY(f.writeCfg(job, "[region]\n"));
    // "auploadfinished.txt" gives no mark because of its ending, and "nouploadfinished" begins
    // with no job's name. "c_v2uploadfinished" counts for "c" although other text stands between
    // name and ending.
    for (const char *name : {"auploadfinished.txt", "abulstarted", "c_v2uploadfinished", "nouploadfinished"})
        QVERIFY(f.folder.writeFile(QStringLiteral("projects/anna/") + name, "x"));
    QVERIFY(f.put("orvex_qzlm_refresh.txt"));
    QSignalSpy log(&link, SIGNAL(writeToLog(QString,int)));
    link.directoryChangedSlot(f.settings.localProjectsFolder);
    QStringList marks;
    for (const QList<QVariant> &line : log) {
        const QString text = line.at(0).toString();
        if (text.contains("todo"))
            marks << text;
    }
    // Sorted, so the check does not depend on the order in which the scan meets the files.
    marks.sort();
    // "ab" begins with "a" too: a file names every job whose name begins it.
    QCOMPARE(marks, (QStringList{"ulstarted todo statea", "ulstarted todo stateab", "uploadfinished exists todo: state?c"}));
    // "ab" and "c" are both missing from the job list, but one request covers them.
    QCOMPARE(requestActions(link.texts()), QStringList{"getProjectFolderContents"});
}

void TestFolderWatch::deletedJobsCfgCountsAsNew()
{
    WatchFixture f;
    CaughtLink<> link(f.settings);
    // The job stays in the list, marked as deleted, so its name alone must not make the .cfg a
    // known one.
    f.addJob("again.max")->isDeleted = true;
    QVERIFY(f.writeCfg("again.max", "[region]\n"));
    QVERIFY(f.put("orvex_qzlm_refresh.txt"));
    link.sent.clear();
    link.directoryChangedSlot(f.settings.localProjectsFolder);
    QCOMPARE(requestActions(link.texts()), QStringList{"getProjectFolderContents"});
    // The .cfg names no program or renderer, which leads to server number 1.
    QCOMPARE(lastRequest(link.texts(), "getProjectFolderContents").value("data").toObject().value("serverNumberUpload").toInt(), 1);
}

void TestFolderWatch::textureTriggerBeforeMarker()
{
    WatchFixture f;
    CaughtLink<> link(f.settings);
    QVERIFY(f.writeCfg("new.max", "[region]\n"));
    QVERIFY(f.put("orvex_qzlm_refresh.txt"));
    QVERIFY(f.put("orvex_qzlm_refresh_ftp.txt"));
    link.sent.clear();
    link.directoryChangedSlot(f.settings.localProjectsFolder);
    // The texture-list request removes the marker first: no scan in this run.
    QCOMPARE(requestActions(link.texts()), QStringList{"getTexFiles"});
    // Here custom stands beside data, whereas getProjectFolderContents carries it inside data.
    QCOMPARE(compact(parsed(link.texts().at(0))),
             QStringLiteral(R"({"action":"getTexFiles","custom":{"appTexRequest":true},"data":{"serverNumberUpload":1,"size":true}})"));
    QVERIFY(!QFile::exists(f.projectFile("orvex_qzlm_refresh.txt")));
    QVERIFY(QFile::exists(f.projectFile("orvex_qzlm_refresh_ftp.txt")));
    // Until its answer removes the trigger, each run asks again.
    link.directoryChangedSlot(f.settings.localProjectsFolder);
    // The texts were not cleared in between, so the first run's request is still counted.
    QCOMPARE(requestActions(link.texts()), (QStringList{"getTexFiles", "getTexFiles"}));
}

void TestFolderWatch::liveUploadList()
{
    WatchFixture f;
    CaughtLink<> link(f.settings);
    QVERIFY(f.put("orvex_qzlm_livefiles.txt", "/x/a.exr|/live\n"));
    link.sent.clear();
    link.directoryChangedSlot(f.settings.localProjectsFolder);
    QCOMPARE(f.settings.jobList.size(), 1);
    PeskProject *live = f.settings.jobList.first();
    QCOMPARE(live->name, QStringLiteral("liveUploadJob"));
    QVERIFY(live->isLiveUploadJob);
    QVERIFY(live->isRestartUpload);
    // Its upload starts from the listing of data centre 1.
    QCOMPARE(compact(parsed(link.texts().value(0))),
             QStringLiteral(R"({"action":"getProjectFolderContents","data":{"custom":{"serverNumberUpload":1},"serverNumberUpload":1,"size":true}})"));

    // While that job lives, a list waits.
    link.directoryChangedSlot(f.settings.localProjectsFolder);
    // The second run adds neither a job nor a request.
    QCOMPARE(f.settings.jobList.size(), 1);
    QCOMPARE(link.texts().size(), 1);
    // The job belongs to the link object.
    f.settings.jobList.clear();
}

void TestFolderWatch::runAskedForDuringARun()
{
    WatchFixture f;
    CaughtLink<> link(f.settings);
    QVERIFY(f.put("opencc.txt"));
    // While the run opens the page, two more runs are asked for.
    int nested = 0;
    // The handler runs inside the outer run, while its request is being sent. The counter makes it
    // act on the first page request only.
    QObject::connect(&link, &VaneLink::webSocketMessageSignal, [&](const QString &text) {
        if (parsed(text).value("action").toString() == "getUserToken" && nested++ == 0) {
            link.directoryChangedSlot("nested one");
            link.directoryChangedSlot("nested two");
        }
    });
    DebugCapture capture;
    link.directoryChangedSlot("outer");
    const QStringList runs = capture.lines().filter(QRegularExpression("directory changed: "));
    // Three calls give two runs: the two nested ones are merged into a single run after the outer
    // one.
    QCOMPARE(runs.size(), 2);
    QVERIFY(runs.at(0).endsWith("directory changed: outer"));
    // The merged run reports the projects folder, not "nested one" or "nested two", so the
    // arguments of calls made during a run are lost.
    QVERIFY(runs.at(1).endsWith("directory changed: " + f.settings.localProjectsFolder));
}

void TestFolderWatch::secondStartRemovesTheMarker()
{
    WatchFixture f;
    CaughtLink<> link(f.settings);
    QVERIFY(f.writeCfg("new.max", "[region]\n"));
    QVERIFY(f.put("orvex_qzlm_refresh.txt"));
    link.sent.clear();
    // Takes the marker away without a scan: new.max would otherwise have led to a request.
    link.appRefreshSlot();
    QVERIFY(!QFile::exists(f.projectFile("orvex_qzlm_refresh.txt")));
    QVERIFY(link.texts().isEmpty());
    // With the marker gone, a later folder change does not look at new.max either.
    link.directoryChangedSlot(f.settings.localProjectsFolder);
    QVERIFY(link.texts().isEmpty());
}

// The test class is declared in this .cpp, so moc's output has to be included after it, or its
// meta-object would be missing at link time.
QTEST_MAIN(TestFolderWatch)
#include "tst_folderwatch.moc"
