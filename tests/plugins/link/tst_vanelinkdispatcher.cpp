// VaneLink::parseJsonMessageSlot: the dispatch tables, job resolution, unusable texts
// and the remote commands with their "sendResult" answers.

#include <QtTest>

#include "linktestsupport.h"
#include "testwindows.h"
#include "urlrecorder.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QUrl>

namespace {

// Records which handler the dispatcher chose, with the job it passed ("-" for none).
class RecordingLink : public VaneLink
{
    Q_OBJECT
public:
    using VaneLink::VaneLink;
    // Handler names in the order they were called. The overrides below replace the real handlers
    // without calling them, so a test sees the dispatcher's choice alone, free of any side effects
    // the handlers have.
    QStringList calls;

protected:
    void record(const char *handler) { calls << QString::fromLatin1(handler); }
    void record(const char *handler, PeskProject *job)
    {
        // A job with farm id "200" gives "parseCheckFiles:200" and a null job gives
        // "parseCheckFiles:-". Handlers that take no job use the other overload and leave just
        // their name, so the two kinds can't be confused.
        calls << QString::fromLatin1(handler) + QLatin1Char(':') + (job ? job->id : QStringLiteral("-"));
    }
    // The handlers down to parseSshInfo take no job; those from parseProjectUploaded on receive
    // the one that the dispatcher resolved. The JSON argument is ignored, since these tests judge
    // only the choice of handler.
    void parseLogin(QJsonObject) override { record("parseLogin"); }
    void parseJobOutOfPoints() override { record("parseJobOutOfPoints"); }
    void parseRenderPointsBought() override { record("parseRenderPointsBought"); }
    void parseGetRenderPoints(QJsonObject) override { record("parseGetRenderPoints"); }
    void parseJobStateChange(QJsonObject) override { record("parseJobStateChange"); }
    void parseProjectDeleted(QJsonObject) override { record("parseProjectDeleted"); }
    void parseAutoUpdate(QJsonObject) override { record("parseAutoUpdate"); }
    void parseGetPluginConfig(QJsonObject) override { record("parseGetPluginConfig"); }
    void parseGetProjectFolderContents(QJsonObject) override { record("parseGetProjectFolderContents"); }
    void parseAutoupdatesignal(QJsonObject) override { record("parseAutoupdatesignal"); }
    void parseGetProjectStates(QJsonObject) override { record("parseGetProjectStates"); }
    void parseTextureCacheLookup(QJsonObject) override { record("parseTextureCacheLookup"); }
    void parseGetUserToken(QJsonObject) override { record("parseGetUserToken"); }
    void parseGetTexFiles(QJsonObject) override { record("parseGetTexFiles"); }
    void parseTeamsInfo(QJsonObject) override { record("parseTeamsInfo"); }
    void parseSshInfo(QJsonObject) override { record("parseSshInfo"); }
    void parseProjectUploaded(PeskProject *job) override { record("parseProjectUploaded", job); }
    void parseProjectUploading(QJsonObject, PeskProject *job) override { record("parseProjectUploading", job); }
    void parseFrameStateChange(QJsonObject, PeskProject *job) override { record("parseFrameStateChange", job); }
    void parseGetProgressInfos(QJsonObject, PeskProject *job) override { record("parseGetProgressInfos", job); }
    void parseCreateDirs(QJsonObject, PeskProject *job) override { record("parseCreateDirs", job); }
    void parseCheckFiles(QJsonObject, PeskProject *job) override { record("parseCheckFiles", job); }
    void parseAddjob(QJsonObject, PeskProject *job) override { record("parseAddjob", job); }
    void parseGetOutputDir(QJsonObject, PeskProject *job) override { record("parseGetOutputDir", job); }
    void parseGetTexFolderContents(QJsonObject, PeskProject *job) override { record("parseGetTexFolderContents", job); }
    void parsePack(QJsonObject, PeskProject *job) override { record("parsePack", job); }
    void parseUnpack(QJsonObject, PeskProject *job) override { record("parseUnpack", job); }
};

// Jobs by farm id: "100" alpha, "200" beta, "300" a second alpha, "400" gamma (deleted
// on the server), "500" delta (local files deleted), "" epsilon (no farm id yet).
struct JobFixture : LinkSettings
{
    // The order matters: both "alpha" jobs share a name, and the lookup by name is expected to
    // return the one listed first, "100". The job "epsilon" isn't added here but by lookupFlags(),
    // the one test that needs it.
    JobFixture()
    {
        addJob(QStringLiteral("alpha"), QStringLiteral("100"));
        addJob(QStringLiteral("beta"), QStringLiteral("200"));
        addJob(QStringLiteral("alpha"), QStringLiteral("300"));
        addJob(QStringLiteral("gamma"), QStringLiteral("400"))->isDeleted = true;
        addJob(QStringLiteral("delta"), QStringLiteral("500"))->isDeletedLocal = true;
    }
    PeskProject *job(const QString &id) const
    {
        // Unlike the link's own lookups this one also returns deleted jobs. It gives null for an
        // unknown id.
        for (PeskProject *j : settings.jobList)
            if (j->id == id)
                return j;
        return nullptr;
    }
};

QString answer(const QString &action, const QString &scene, const QString &dataKeys)
{
    // The answers are compared as text, so the order of keys counts: QJsonObject writes them
    // sorted. dataKeys goes in front of "error", which suits keys such as "clientType", and must
    // end with a comma unless it is empty. The three values are filled in by one arg() call, so a
    // "%1" inside one of them would not be replaced again.
    return QStringLiteral(R"({"action":"sendResult","custom":{"action":"%1","scene":"%2"},"data":{%3"error":false,"result":"Received","scene":"%2"},"id":"quilm","requestId":"quilm"})")
        .arg(action, scene, dataKeys);
}

} // namespace

// A function ending in _data supplies the rows for the test of the same name, which then runs once
// per row with a new fixture and link. Job flags, priorities and sent messages therefore don't
// carry over from row to row.
class TestVaneLinkDispatcher : public QObject
{
    Q_OBJECT
private slots:
    void dispatch_data();
    void dispatch();
    void exitingIgnoresEverything();
    void unusableTexts_data();
    void unusableTexts();
    void jobResolution_data();
    void jobResolution();
    void lookupFlags();
    void remoteCommands_data();
    void remoteCommands();
    void answerIdentity_data();
    void answerIdentity();
    void restartDownload_data();
    void restartDownload();
    void openDownloadFolder();
    void selectDownloadFolderAnswersFirst();
    void selectDownloadFolderRepeatedRaisesTheOne();
    void unknownJobCommands_data();
    void unknownJobCommands();
};

void TestVaneLinkDispatcher::dispatch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("prepared"); // testFilePreparedSignal: -1 none, else its value

    // Builds a row for an action that concerns no job: the message consists of the action alone,
    // and the handler's bare name is expected.
    auto account = [](const char *action, const char *handler) {
        QTest::newRow(action) << QStringLiteral(R"({"action":"%1"})").arg(QLatin1String(action))
                              << QStringList{QLatin1String(handler)} << -1;
    };
    account("login", "parseLogin");
    account("jobOutOfPoints", "parseJobOutOfPoints");
    account("renderpointsBought", "parseRenderPointsBought");
    account("getRenderpoints", "parseGetRenderPoints");
    account("jobStateChange", "parseJobStateChange");
    account("projectDeleted", "parseProjectDeleted");
    account("autoupdate", "parseAutoUpdate");
    account("getPluginConfig", "parseGetPluginConfig");
    account("getProjectFolderContents", "parseGetProjectFolderContents");
    account("autoupdatesignal", "parseAutoupdatesignal");
    account("getProjectStates", "parseGetProjectStates");
    account("textureCacheLookup", "parseTextureCacheLookup");
    account("getUserToken", "parseGetUserToken");
    account("getTexFiles", "parseGetTexFiles");
    account("getTeams", "parseTeamsInfo");
    account("sshInfo", "parseSshInfo");

    // The scene names an existing job, yet the login handler is called without one, and the job
    // isn't passed to a second handler.
    QTest::newRow("login naming a job: no job-bound handler")
        << R"({"action":"login","data":{"scene":"beta"}})" << QStringList{"parseLogin"} << -1;
    // The prepareTestFile actions have no handler to record; their outcome is the value of
    // testFilePreparedSignal. Only a JSON true counts as true. The text "true" and a missing
    // result both send false, so the signal comes in each case.
    QTest::newRow("prepareTestFile true")
        << R"({"action":"prepareTestFile","data":{"result":true}})" << QStringList() << 1;
    QTest::newRow("prepareTestFileLink true")
        << R"({"action":"prepareTestFileLink","data":{"result":true}})" << QStringList() << 1;
    QTest::newRow("prepareTestFile text true")
        << R"({"action":"prepareTestFile","data":{"result":"true"}})" << QStringList() << 0;
    QTest::newRow("prepareTestFile without result")
        << R"({"action":"prepareTestFile"})" << QStringList() << 0;

    // projectUploaded and frameStateChange call their handler even if no job was found, so those
    // handlers must accept a null pointer.
    QTest::newRow("projectUploaded with job")
        << R"({"action":"projectUploaded","data":{"scene":"beta"}})" << QStringList{"parseProjectUploaded:200"} << -1;
    QTest::newRow("projectUploaded without job")
        << R"({"action":"projectUploaded","data":{"scene":"nobody"}})" << QStringList{"parseProjectUploaded:-"} << -1;
    QTest::newRow("projectUploading")
        << R"({"action":"projectUploading","data":{"scene":"beta"}})" << QStringList{"parseProjectUploading:200"} << -1;
    // Beta's id is given as "jobid" here. That isn't a key the lookup reads, so no job is found
    // although "200" exists.
    QTest::newRow("frameStateChange without job")
        << R"({"action":"frameStateChange","data":{"jobid":"200"}})" << QStringList{"parseFrameStateChange:-"} << -1;
    QTest::newRow("getProgressInfos by echoed scene")
        << R"({"action":"getProgressInfos","custom":{"scene":"beta"},"data":{}})"
        << QStringList{"parseGetProgressInfos:200"} << -1;

    // Builds a row for a handler that needs a job. The scene "beta" has to be resolved to job
    // "200" before the handler is called.
    auto bound = [](const char *action, const char *handler) {
        QTest::newRow(action) << QStringLiteral(R"({"action":"%1","data":{"scene":"beta"}})").arg(QLatin1String(action))
                              << QStringList{QLatin1String(handler) + QStringLiteral(":200")} << -1;
    };
    bound("createDirs", "parseCreateDirs");
    bound("checkFiles", "parseCheckFiles");
    bound("addjob", "parseAddjob");
    bound("getOutputDir", "parseGetOutputDir");
    bound("getTexFolderContents", "parseGetTexFolderContents");
    bound("pack", "parsePack");
    bound("unpack", "parseUnpack");
    // For these actions a missing job means that the reply is dropped without a call. Gamma is in
    // the list but deleted on the server, which counts as missing.
    QTest::newRow("job-bound reply for an unknown job")
        << R"({"action":"createDirs","data":{"scene":"nobody","result":true}})" << QStringList() << -1;
    QTest::newRow("job-bound reply for a deleted job")
        << R"({"action":"checkFiles","data":{"scene":"gamma"}})" << QStringList() << -1;
    // An unknown or absent action is ignored, even when the job it names exists.
    QTest::newRow("unknown action")
        << R"({"action":"whatever","data":{"scene":"beta"}})" << QStringList() << -1;
    QTest::newRow("no action")
        << R"({"data":{"scene":"beta"}})" << QStringList() << -1;

    // The first object closes before the second opens, so the text holds two. Only the last is
    // dispatched, and the login in front of it is lost.
    QTest::newRow("two objects in a frame: the last one counts")
        << R"({"action":"login"}{"action":"checkFiles","data":{"scene":"beta"}})"
        << QStringList{"parseCheckFiles:200"} << -1;
    // The raw literal contains a real line break between the last two objects. Neither that nor
    // the word between the first two may disturb the split.
    QTest::newRow("three objects with text between")
        << R"({"action":"login"} junk {"action":"sshInfo"}
{"action":"addjob","data":{"scene":"beta"}})"
        << QStringList{"parseAddjob:200"} << -1;
    // The note contains one closing and two opening braces. Counting them would end the object in
    // the middle of its data, or never.
    QTest::newRow("braces inside strings do not count")
        << R"({"action":"checkFiles","data":{"scene":"beta","note":"} {\"x\" {"}})"
        << QStringList{"parseCheckFiles:200"} << -1;
    // In a raw literal the backslash reaches the parser as written. The quote after it is part of
    // the note, so the "}{" that follows is still text and doesn't separate two objects.
    QTest::newRow("an escaped quote does not end the string")
        << R"({"note":"x\"}{\"","action":"checkFiles","data":{"scene":"beta"}})"
        << QStringList{"parseCheckFiles:200"} << -1;
    // Here the two backslashes stand for one, and the quote after them really ends the string. The
    // next two braces then close the login object, and checkFiles is the last one. Treating that
    // quote as escaped would make the rest of the text look like a string.
    QTest::newRow("an escaped backslash ends the string before its quote")
        << R"({"action":"login","data":{"n":"\\"}}{"action":"checkFiles","data":{"scene":"beta"}})"
        << QStringList{"parseCheckFiles:200"} << -1;
}

void TestVaneLinkDispatcher::dispatch()
{
    QFETCH(QString, text);
    QFETCH(QStringList, calls);
    QFETCH(int, prepared);

    JobFixture fixture;
    CaughtLink<RecordingLink> link(fixture.settings);
    QSignalSpy preparedSpy(&link, SIGNAL(testFilePreparedSignal(bool)));

    link.parseJsonMessageSlot(text);

    // The whole list is compared, so a second handler called for the same message fails the row
    // too.
    QCOMPARE(link.calls, calls);
    if (prepared < 0) {
        QCOMPARE(preparedSpy.count(), 0);
    } else {
        QCOMPARE(preparedSpy.count(), 1);
        QCOMPARE(preparedSpy.at(0).at(0).toBool(), prepared == 1);
    }
    // With the handlers replaced, an outgoing message could come only from the dispatcher itself,
    // and these actions aren't commands that it answers.
    QCOMPARE(link.sent.count(), 0);
}

void TestVaneLinkDispatcher::exitingIgnoresEverything()
{
    JobFixture fixture;
    CaughtLink<RecordingLink> link(fixture.settings);
    QSignalSpy logged(&link, SIGNAL(writeToLog(QString,int)));
    // Set after the link is built, so only the handling of messages is affected.
    fixture.settings.exitingApplication = true;

    link.parseJsonMessageSlot(QStringLiteral(R"({"action":"login"})"));
    // A pauseUpload for an unknown job is normally answered, as unknownJobCommands() shows.
    // Silence here means that the exit check comes before the job lookup and the answer. Each of
    // the two messages still leaves one log line.
    link.parseJsonMessageSlot(QStringLiteral(R"({"action":"pauseUpload","data":{"scene":"nobody"}})"));

    QVERIFY(link.calls.isEmpty());
    QCOMPARE(link.sent.count(), 0);
    QCOMPARE(logged.count(), 2);
    QCOMPARE(logged.at(0).at(0).toString(), QStringLiteral("peskSettings->exitingApplication return"));
}

void TestVaneLinkDispatcher::unusableTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parseError");

    // Text is skipped only when there are several objects to choose from. With a single one the
    // whole text goes to the JSON parser, which fails on the leading "xx".
    QTest::newRow("text before a single object is not cut") << R"(xx{"action":"login"})" << true;
    QTest::newRow("broken object") << R"({"action":"login")" << true;
    QTest::newRow("empty") << "" << true;
    // This row and the next are valid JSON, so there is no parse error. An array has no action,
    // and the number 5 isn't text, so the action comes out empty in both.
    QTest::newRow("array") << R"(["login"])" << false;
    QTest::newRow("action not a string") << R"({"action":5})" << false;
}

void TestVaneLinkDispatcher::unusableTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, parseError);

    JobFixture fixture;
    CaughtLink<RecordingLink> link(fixture.settings);
    QSignalSpy logged(&link, SIGNAL(writeToLog(QString,int)));

    link.parseJsonMessageSlot(text);

    QVERIFY(link.calls.isEmpty());
    QCOMPARE(link.sent.count(), 0);
    QVERIFY(!logged.isEmpty());
    const QString first = logged.at(0).at(0).toString();
    // A parse error must end the handling at once, with one log line. The prefix "jsonerror: " is
    // 11 characters long, so a longer line proves that a description follows it. In the other case
    // more lines may come after the first.
    if (parseError) {
        QCOMPARE(logged.count(), 1);
        QVERIFY2(first.startsWith(QLatin1String("jsonerror: ")) && first.size() > 11, qPrintable(first));
    } else {
        QCOMPARE(first, QStringLiteral("2653 action: "));
    }
}

void TestVaneLinkDispatcher::jobResolution_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expectedId"); // "-" for none

    QTest::newRow("data scene") << R"({"data":{"scene":"beta"}})" << "200";
    // The name is tried before the id: the first "alpha" is job "100", and the id "300" of the
    // second one is not used to tell them apart.
    QTest::newRow("same name twice: the first listed wins even with the other's id")
        << R"({"data":{"scene":"alpha","id":"300"}})" << "100";
    QTest::newRow("data id matches when the name does not") << R"({"data":{"scene":"zzz","id":"200"}})" << "200";
    // The name "zzz" matches nothing and the data has no id, so custom jobId "200" takes its
    // place.
    QTest::newRow("custom jobId stands in for a missing data id")
        << R"({"data":{"scene":"zzz"},"custom":{"jobId":"200"}})" << "200";
    // It is presence that counts, not content: an empty id in the data still keeps custom jobId
    // from being used, and the search ends without a job.
    QTest::newRow("a present empty data id hides custom jobId")
        << R"({"data":{"scene":"zzz","id":""},"custom":{"jobId":"200"}})" << "-";
    // The id "200" would match, but a null scene is treated as no scene, and without one the id in
    // the data is not looked up.
    QTest::newRow("null data scene counts as absent")
        << R"({"data":{"scene":null,"id":"200"}})" << "-";
    // The text of a top-level scene plays no part in this case. It only leads to a search by
    // custom id, which finds "300".
    QTest::newRow("top-level scene looks up custom id")
        << R"({"scene":"anything","custom":{"id":"300"}})" << "300";
    QTest::newRow("top-level scene without custom id finds no job with an id")
        << R"({"scene":"anything"})" << "-";
    // The custom part repeats what was asked, so its job takes precedence: beta is chosen over the
    // alpha in the data. The next row shows that a custom scene without a match doesn't discard
    // the job found through the data.
    QTest::newRow("echoed custom scene wins over data scene")
        << R"({"data":{"scene":"alpha"},"custom":{"scene":"beta"}})" << "200";
    QTest::newRow("unknown custom scene falls back to the data's job")
        << R"({"data":{"scene":"beta"},"custom":{"scene":"nobody"}})" << "200";
    QTest::newRow("custom scene with custom jobId")
        << R"({"custom":{"scene":"nobody","jobId":"300"}})" << "300";
    // Name and id both fit, but the isDeleted flag excludes the job. The following row shows the
    // same for isDeletedLocal.
    QTest::newRow("deleted on the server: never found")
        << R"({"data":{"scene":"gamma","id":"400"}})" << "-";
    QTest::newRow("local files deleted: never found")
        << R"({"custom":{"scene":"delta","jobId":"500"}})" << "-";
    // A JSON number isn't converted to text. Scene 7 becomes an empty name, and in the next row id
    // 200 doesn't match the id "200".
    QTest::newRow("scene as a number reads as empty text") << R"({"data":{"scene":7}})" << "-";
    QTest::newRow("data id as a number reads as empty text")
        << R"({"data":{"scene":"zzz","id":200}})" << "-";
    QTest::newRow("names are case-sensitive") << R"({"data":{"scene":"Beta"}})" << "-";
    QTest::newRow("nothing to go by") << R"({"action":"x"})" << "-";
}

void TestVaneLinkDispatcher::jobResolution()
{
    QFETCH(QString, message);
    QFETCH(QString, expectedId);

    JobFixture fixture;
    CaughtLink<> link(fixture.settings);

    // The lookup is called directly, without an action, so the result depends on the scene and id
    // fields alone.
    PeskProject *job = link.parseJobObject(parsed(message));
    QCOMPARE(job ? job->id : QStringLiteral("-"), expectedId);
}

void TestVaneLinkDispatcher::lookupFlags()
{
    JobFixture fixture;
    CaughtLink<> link(fixture.settings);
    PeskProject *beta = fixture.job(QStringLiteral("200"));
    PeskProject *epsilon = fixture.addJob(QStringLiteral("epsilon"));

    // By name without an id: confirmed as not in the farm's list, still unknown.
    beta->isNotInDb = false;
    QCOMPARE(link.findJobByName(nullptr, QStringLiteral("beta"), QString()), beta);
    QVERIFY(beta->isNotInDb);
    QVERIFY(beta->isUnknown);

    // With an id both flags clear.
    QCOMPARE(link.findJobByName(nullptr, QStringLiteral("beta"), QStringLiteral("200")), beta);
    QVERIFY(!beta->isNotInDb);
    QVERIFY(!beta->isUnknown);

    // No match: the fallback comes back untouched.
    epsilon->isNotInDb = false;
    QCOMPARE(link.findJobByName(epsilon, QStringLiteral("nobody"), QString()), epsilon);
    QVERIFY(!epsilon->isNotInDb);
    QCOMPARE(link.findJobById(epsilon, QStringLiteral("999")), epsilon);

    // By id: a match clears both flags.
    beta->isNotInDb = true;
    beta->isUnknown = true;
    QCOMPARE(link.findJobById(nullptr, QStringLiteral("200")), beta);
    QVERIFY(!beta->isNotInDb);
    QVERIFY(!beta->isUnknown);
    // An empty id names no job, not even one that the farm has not numbered yet.
    epsilon->isNotInDb = true;
    QCOMPARE(link.findJobById(nullptr, QString()), static_cast<PeskProject *>(nullptr));
    QCOMPARE(link.findJobById(beta, QString()), beta);
    QVERIFY(epsilon->isNotInDb);
    QCOMPARE(link.findJobById(nullptr, QStringLiteral("400")), static_cast<PeskProject *>(nullptr));
}

void TestVaneLinkDispatcher::remoteCommands_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("expected");

    // The expected number is a priority or, for the paused flags, 1 for true and 0 for false. A
    // new job has priority 0, which is why the "normal" commands give 100 on their first use.
    QTest::newRow("setHighUploadPriority") << "setHighUploadPriority" << "uploadPriority" << 100;
    QTest::newRow("setNormalUploadPriority switches 0 to 100") << "setNormalUploadPriority" << "uploadPriority" << 100;
    QTest::newRow("setHighDownloadPriority") << "setHighDownloadPriority" << "downloadPriority" << 100;
    QTest::newRow("setNormalDownloadPriority switches 0 to 100") << "setNormalDownloadPriority" << "downloadPriority" << 100;
    QTest::newRow("pauseUpload") << "pauseUpload" << "isUploadPaused" << 1;
    QTest::newRow("pauseDownload") << "pauseDownload" << "isDownloadPaused" << 1;
    QTest::newRow("resumeDownload") << "resumeDownload" << "isDownloadPaused" << 0;
}

void TestVaneLinkDispatcher::remoteCommands()
{
    QFETCH(QString, action);
    QFETCH(QString, field);
    QFETCH(int, expected);

    JobFixture fixture;
    CaughtLink<> link(fixture.settings);
    PeskProject *beta = fixture.job(QStringLiteral("200"));
    if (action == QLatin1String("resumeDownload"))
        beta->setDownloadPaused(false);
    QVERIFY(!beta->isUploadPaused);

    link.parseJsonMessageSlot(QStringLiteral(R"({"action":"%1","data":{"scene":"beta"}})").arg(action));

    // Filled after the command has run, since it copies the values. The default of -1 below makes
    // a field name missing from the table fail, as no row expects -1.
    const QHash<QString, int> values{
        {QStringLiteral("uploadPriority"), beta->uploadPriority},
        {QStringLiteral("downloadPriority"), beta->downloadPriority},
        {QStringLiteral("isUploadPaused"), beta->isUploadPaused ? 1 : 0},
        {QStringLiteral("isDownloadPaused"), beta->isDownloadPaused ? 1 : 0},
    };
    QCOMPARE(values.value(field, -1), expected);
    // Exactly one answer is sent per command. It repeats the action and the scene, and names
    // "deadline" as the client type because the message carried no control center id.
    QCOMPARE(link.texts(), QStringList{answer(action, QStringLiteral("beta"), R"("clientType":"deadline",)")});

    // The normal-priority commands switch: a second one goes back to 0.
    if (action.startsWith(QLatin1String("setNormal"))) {
        link.parseJsonMessageSlot(QStringLiteral(R"({"action":"%1","data":{"scene":"beta"}})").arg(action));
        QCOMPARE(action.contains(QLatin1String("Upload")) ? beta->uploadPriority : beta->downloadPriority, 0);
    }
}

void TestVaneLinkDispatcher::answerIdentity_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("answerKeys");

    // With an id in the data, the answer is addressed to that control center: "cc-7" appears both
    // as clientId and as controlcenter_id.
    QTest::newRow("control center")
        << R"({"scene":"beta","controlcenter_id":"cc-7"})"
        << R"("clientId":"cc-7","clientType":"controlcenter","controlcenter_id":"cc-7",)";
    // A number still counts as an id being present, so the client type is "controlcenter", but it
    // isn't text and both id fields come out empty. A null, in the next row, is treated like a
    // missing key.
    QTest::newRow("control center id not text")
        << R"({"scene":"beta","controlcenter_id":42})"
        << R"("clientId":"","clientType":"controlcenter","controlcenter_id":"",)";
    QTest::newRow("null control center id") << R"({"scene":"beta","controlcenter_id":null})"
                                            << R"("clientType":"deadline",)";
    QTest::newRow("no control center id") << R"({"scene":"beta"})" << R"("clientType":"deadline",)";
}

void TestVaneLinkDispatcher::answerIdentity()
{
    QFETCH(QString, data);
    QFETCH(QString, answerKeys);

    JobFixture fixture;
    CaughtLink<> link(fixture.settings);

    link.parseJsonMessageSlot(QStringLiteral(R"({"action":"pauseDownload","data":%1})").arg(data));
    QCOMPARE(link.texts(), QStringList{answer(QStringLiteral("pauseDownload"), QStringLiteral("beta"), answerKeys)});
}

void TestVaneLinkDispatcher::restartDownload_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("expected");

    // Only a whole number that fits an int is taken over. 2.5, the text "3" and 1e12, which
    // exceeds 2147483647, all give 0, as does a missing key.
    QTest::newRow("whole number") << "3" << 3;
    QTest::newRow("fraction") << "2.5" << 0;
    QTest::newRow("text") << R"("3")" << 0;
    QTest::newRow("too large for a counter") << "1e12" << 0;
    QTest::newRow("absent") << "" << 0;
}

void TestVaneLinkDispatcher::restartDownload()
{
    QFETCH(QString, count);
    QFETCH(int, expected);

    JobFixture fixture;
    CaughtLink<> link(fixture.settings);
    PeskProject *beta = fixture.job(QStringLiteral("200"));
    // Starts at a value that no row expects, so a result of 0 shows that the counter was written
    // and not left alone.
    beta->restartDownloadCount = 9;
    const QString cfg = fixture.userFolder() + QStringLiteral("/beta.cfg");
    // The job's configuration file lies in the user's folder. It has to gain
    // "restartDownload=true", which is checked by searching the text, so the line's position
    // doesn't matter.
    QVERIFY(fixture.folder.writeFile(QStringLiteral("projects/anna/beta.cfg"), "autostart=0\r\n"));

    // An empty column means that the key is left out. Otherwise the column is inserted as raw
    // JSON, which is why the text row brings its own quotes.
    const QString data = count.isEmpty() ? QStringLiteral(R"({"scene":"beta"})")
                                         : QStringLiteral(R"({"scene":"beta","restartDownloadCount":%1})").arg(count);
    link.parseJsonMessageSlot(QStringLiteral(R"({"action":"restartDownload","data":%1})").arg(data));

    QCOMPARE(beta->restartDownloadCount, expected);
    QFile file(cfg);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("restartDownload=true"));

    const QStringList texts = link.texts();
    // The answer goes out first. The two requests that follow, getProjectStates and
    // getRenderpoints, are the pair that a sync sends.
    QCOMPARE(texts.size(), 3);
    QCOMPARE(texts.at(0), answer(QStringLiteral("restartDownload"), QStringLiteral("beta"), R"("clientType":"deadline",)"));
    QCOMPARE(parsed(texts.at(1)).value(QStringLiteral("action")).toString(), QStringLiteral("getProjectStates"));
    QCOMPARE(parsed(texts.at(2)).value(QStringLiteral("action")).toString(), QStringLiteral("getRenderpoints"));
}

void TestVaneLinkDispatcher::openDownloadFolder()
{
    JobFixture fixture;
    CaughtLink<> link(fixture.settings);
    // Records the file URLs that are opened, so the test can compare the folder. Here the scene
    // stands in "custom" and not in "data", and the answer must still repeat it.
    UrlRecorder catcher({QStringLiteral("file")});
    PeskProject *beta = fixture.job(QStringLiteral("200"));
    beta->localDownloadDir = fixture.folder.filePath(QStringLiteral("out/beta"));
    QDir().mkpath(beta->localDownloadDir);

    link.parseJsonMessageSlot(QStringLiteral(R"({"action":"openDownloadFolder","custom":{"scene":"beta"}})"));

    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(beta->localDownloadDir)});
    QCOMPARE(link.texts(),
             QStringList{answer(QStringLiteral("openDownloadFolder"), QStringLiteral("beta"), R"("clientType":"deadline",)")});
}

void TestVaneLinkDispatcher::selectDownloadFolderAnswersFirst()
{
    JobFixture fixture;
    CaughtLink<> link(fixture.settings);
    // The chooser is a top-level window, so it is looked up by object name among those of the
    // application. A closed one may still exist, hence the check for visibility.
    auto chooserOpen = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("downloadFolderChooser") && widget->isVisible())
                return true;
        return false;
    };
    QStringList answers;
    // Starts as true so that the test fails if no answer arrives and the lambda never runs.
    bool chooserOpenAtAnswer = true;
    // The lambda runs during the emission, so it sees the windows as they are at the moment of the
    // answer. A check after the call would only see the final state.
    connect(&link, &VaneLink::webSocketMessageSignal, this, [&](const QString &text) {
        answers << text;
        chooserOpenAtAnswer = chooserOpen();
    });

    link.parseJsonMessageSlot(QStringLiteral(R"({"action":"selectDownloadFolder","data":{"scene":"beta"}})"));

    QCOMPARE(answers, QStringList{answer(QStringLiteral("selectDownloadFolder"), QStringLiteral("beta"), R"("clientType":"deadline",)")});
    QVERIFY(!chooserOpenAtAnswer);
    // The call has returned while the chooser is still open, so the chooser doesn't block the
    // handling of further messages.
    QVERIFY(chooserOpen());
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("downloadFolderChooser"))
            widget->close();
}

// The farm's repeated command must not open one chooser per message: each is answered,
// and the job keeps one chooser, which the last request raises.
void TestVaneLinkDispatcher::selectDownloadFolderRepeatedRaisesTheOne()
{
    JobFixture fixture;
    CaughtLink<> link(fixture.settings);
    // The event loop doesn't run between these calls, so the second request must already find the
    // chooser of the first.
    for (int i = 0; i < 50; ++i)
        link.parseJsonMessageSlot(QStringLiteral(R"({"action":"selectDownloadFolder","data":{"scene":"beta"}})"));
    QCOMPARE(link.texts().size(), 50);
    QCOMPARE(countWindows<QFileDialog>(QStringLiteral("downloadFolderChooser")), 1);

    // Once it is closed, the next request opens a new one.
    QFileDialog *chooser = findWindow<QFileDialog>(QStringLiteral("downloadFolderChooser"));
    // Closing the chooser leaves its destruction to a deferred delete, which runs only when it is
    // delivered. Without the flush the count could still include the closed window.
    chooser->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(countWindows<QFileDialog>(QStringLiteral("downloadFolderChooser")), 0);
    link.parseJsonMessageSlot(QStringLiteral(R"({"action":"selectDownloadFolder","data":{"scene":"beta"}})"));
    QCOMPARE(countWindows<QFileDialog>(QStringLiteral("downloadFolderChooser")), 1);
    closeTopLevelWindows();
}

void TestVaneLinkDispatcher::unknownJobCommands_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("answered");

    // These nine commands are acknowledged even if the job is unknown. restartDownload and replies
    // that need a job stay unanswered in that case, so their rows expect no message.
    for (const char *action : {"openDownloadFolder", "setHighUploadPriority", "setNormalUploadPriority",
                               "setHighDownloadPriority", "setNormalDownloadPriority", "selectDownloadFolder",
                               "pauseUpload", "pauseDownload", "resumeDownload"})
        QTest::newRow(action) << QString::fromLatin1(action) << true;
    QTest::newRow("restartDownload") << "restartDownload" << false;
    QTest::newRow("job-bound reply") << "checkFiles" << false;
}

void TestVaneLinkDispatcher::unknownJobCommands()
{
    QFETCH(QString, action);
    QFETCH(bool, answered);

    JobFixture fixture;
    CaughtLink<> link(fixture.settings);
    // Remembered to show that an unknown job doesn't lead to a new entry in the list.
    const int jobs = fixture.settings.jobList.size();
    UrlRecorder catcher({QStringLiteral("file")});

    // A deleted job counts as unknown; the answer carries the scene that was link.sent.
    link.parseJsonMessageSlot(
        QStringLiteral(R"({"action":"%1","data":{"scene":"gamma","controlcenter_id":"cc-1"}})").arg(action));

    const QStringList expected = answered ? QStringList{answer(action, QStringLiteral("gamma"),
                                                               R"("clientId":"cc-1","clientType":"controlcenter","controlcenter_id":"cc-1",)")}
                                          : QStringList();
    QCOMPARE(link.texts(), expected);
    QCOMPARE(fixture.settings.jobList.size(), jobs);
    QVERIFY(catcher.urls.isEmpty());
    // A chooser that was closed earlier may linger as a hidden window, so only a visible one
    // counts as opened.
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(widget->objectName() != QLatin1String("downloadFolderChooser") || !widget->isVisible());
}

// The generated .moc file also serves RecordingLink, whose Q_OBJECT macro sits in this source
// file, and it has to be included after both classes.
QTEST_MAIN(TestVaneLinkDispatcher)
#include "tst_vanelinkdispatcher.moc"
