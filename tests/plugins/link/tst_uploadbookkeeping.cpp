// The answers that close a job's upload: the file check ("checkFiles") with its success,
// failure and live-upload roads, the submission ("addjob"), the texture listing for the
// host plug-ins ("getTexFiles"), the texture-cache answer and the pack answers.

#include "cfgreader.h"
#include "linktestsupport.h"

#include <QTemporaryDir>

#include <limits>

#include <QTest>

namespace {

// A file that cannot be opened reads as empty, just like a file without content. Tests that need
// the difference ask QFile::exists().
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject answer(const QString &action, const QJsonObject &data)
{
    return QJsonObject{{"action", action}, {"data", data}, {"custom", QJsonObject{{"scene", "job.max"}}}};
}

// An undefined result and a null error text leave their keys out of the answer. An empty but not
// null error text is sent as "", which is the case where the farm names no cause.
QJsonObject checkAnswer(const QJsonValue &result, const QString &errors = QString())
{
    QJsonObject data;
    if (!result.isUndefined())
        data.insert("result", result);
    if (!errors.isNull())
        data.insert("errors", errors);
    return answer("checkFiles", data);
}

// Takes the first argument of every recorded signal. The spy has to be created before the call
// whose log lines are wanted.
QStringList logTexts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &arguments : spy)
        texts << arguments.at(0).toString();
    return texts;
}

// A job whose upload the scheduler counted and whose check is pending.
PeskProject *checkedJob(LinkSettings &f, const QString &name)
{
    PeskProject *job = f.addJob(name, QString());
    f.writeCfg(name, "[region]\r\nprogram=max\r\n");
    job->isLocal = true;
    job->isReadyForUpload = true;
    job->isUploading = true;
    // This flag and the increment of runningJobUploads below belong together. The flag says that
    // the job holds one of the counted uploads, so that the handler gives it back once.
    job->uploadCounted = true;
    job->waitingForCheckFiles = true;
    f.settings.runningJobUploads += 1;
    return job;
}

// Calls the protected handlers.
class OpenLink : public VaneLink
{
public:
    using VaneLink::VaneLink;
    using VaneLink::parseAddjob;
    using VaneLink::parseCheckFiles;
    using VaneLink::parseGetTexFiles;
    using VaneLink::parsePack;
    using VaneLink::parseTextureCacheLookup;
    using VaneLink::parseUnpack;
};

} // namespace

class TestUploadBookkeeping : public QObject
{
    Q_OBJECT

private slots:
    // Makes the pointer type known to Qt's meta-type system by this name, so that spies and queued
    // connections can store such arguments.
    void initTestCase() { qRegisterMetaType<PeskProject *>("PeskProject*"); }

    void successfulCheck_data();
    void successfulCheck();
    void secondAnswerChangesNothing();
    void failedCheck_data();
    void failedCheck();
    void fileServersReplyAndFailuresForGood_data();
    void fileServersReplyAndFailuresForGood();
    void liveJobSuccess();
    void liveJobFailure();
    void liveJobEndsWithItsLastRetry();
    void prioAtTheLimitSentUnwrapped();
    void listedSizesSaturate_data();
    void listedSizesSaturate();
    void markerNeverInTheWorkingDirectory();
    void cfgThatCannotBeOpened();
    void addjobAnswer_data();
    void addjobAnswer();
    void textureListing();
    void textureListingCannotBeWritten();
    void textureCacheAnswer_data();
    void textureCacheAnswer();
    void packAnswersChangeNothing();
};

// Lists whole messages in the order they are sent: the upload is reported as checked before the
// job is submitted. The numbers 70 and 2 are those the test sets on the job, so they are seen
// passing from the job into the messages.
void TestUploadBookkeeping::successfulCheck_data()
{
    QTest::addColumn<bool>("autostart");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("autostart")
        << true
        << QStringList{R"({"action":"setuploadchecked","custom":{"scene":"job.max"},"data":{"custom":"QP","scene":"job.max","serverNumberUpload":2}})",
                       R"({"action":"addjob","custom":{"scene":"job.max"},"data":{"pack":"metered","prio":70,"scene":"job.max"}})"};
    QTest::newRow("no autostart: no addjob")
        << false
        << QStringList{R"({"action":"setuploadchecked","custom":{"scene":"job.max"},"data":{"custom":"QP","scene":"job.max","serverNumberUpload":2}})"};
}

void TestUploadBookkeeping::successfulCheck()
{
    QFETCH(bool, autostart);
    QFETCH(QStringList, expected);
    LinkSettings f;
    CaughtLink<OpenLink> link(f.settings);
    PeskProject *job = checkedJob(f, "job.max");
    job->autostart = autostart;
    job->prio = 70;
    job->serverNumberUpload = 2;
    // The spies are created before the handler runs, since a spy records only what is emitted
    // after its construction.
    QSignalSpy uploads(&link, &VaneLink::UploadJobSignal);
    QSignalSpy messages(&link, &VaneLink::showMessageSignal);
    QSignalSpy logs(&link, &VaneLink::writeToLog);

    link.parseCheckFiles(checkAnswer(true), job);
    QCOMPARE(link.texts(), expected);
    // The appended text brings its own line break in front. The file already ended with one, hence
    // the empty line; without it, a file whose last line is unfinished would get the new entry
    // glued to that line.
    QCOMPARE(f.cfg("job.max"), QByteArray("[region]\r\nprogram=max\r\n\r\nuploadfinished=true"));
    QVERIFY(job->isUploaded);
    QVERIFY(!job->waitingForCheckFiles);
    // Autostart is used up by the submission, so a later answer cannot submit the job a second
    // time. It is also cleared when it was off from the start.
    QVERIFY(!job->autostart);
    // checkedJob() raised the counter to 1, and the finished check gives that upload back.
    QCOMPARE(f.settings.runningJobUploads, 0);
    QCOMPARE(uploads.count(), 1);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.first().at(0).toString(), QString("Upload finished"));
    QCOMPARE(messages.first().at(1).toString(), QString("job.max100%... \nClick to open Control Center"));
    QCOMPARE(messages.first().at(2).toString(), QString("UploadEnd"));
    // The number at the end of the log line is the counter after the decrement, here 1 - 1 = 0.
    QVERIFY(logTexts(logs).contains("job.max: setuploadchecked request, (353) runningJobUploads-- 0"));
    // The marker file is written only for live upload jobs; liveJobSuccess() checks the other
    // case.
    QVERIFY(!QFile::exists(f.userFilePath("preuploadcomplete.txt")));
}

void TestUploadBookkeeping::secondAnswerChangesNothing()
{
    LinkSettings f;
    CaughtLink<OpenLink> link(f.settings);
    PeskProject *job = checkedJob(f, "job.max");
    job->autostart = true;
    // Another job still counts its upload.
    f.settings.runningJobUploads += 1;
    QSignalSpy uploads(&link, &VaneLink::UploadJobSignal);

    // The counter stands at 2 here, one for this job and one for the other. Only the first of the
    // three answers may lower it; a second decrement would take away the other job's upload.
    link.parseCheckFiles(checkAnswer(true), job);
    link.parseCheckFiles(checkAnswer(true), job);
    link.parseCheckFiles(checkAnswer(false), job);
    QCOMPARE(requestActions(link.texts()), (QStringList{"setuploadchecked", "addjob"}));
    QCOMPARE(f.cfg("job.max").count("uploadfinished=true"), 1);
    QCOMPARE(f.settings.runningJobUploads, 1);
    // Even a negative answer that arrives late leaves the error count alone, because no check is
    // pending any more.
    QCOMPARE(job->uploadErrorCount, 0);
    // The signal goes out for each answer, including the two that change nothing.
    QCOMPARE(uploads.count(), 3);
}

void TestUploadBookkeeping::failedCheck_data()
{
    QTest::addColumn<QJsonValue>("result");
    QTest::addColumn<int>("countBefore");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("uploaded");
    QTest::addColumn<bool>("retries");
    QTest::addColumn<bool>("uploadError");
    QTest::newRow("false, first failure") << QJsonValue(false) << 0 << true << false << true << false;
    // Only the boolean true passes the check. A missing result and the text "true" are failures
    // like false.
    QTest::newRow("missing result") << QJsonValue(QJsonValue::Undefined) << 3 << true << false << true << false;
    QTest::newRow("text is no boolean") << QJsonValue("true") << 3 << true << false << true << false;
    // The limit is reached at the thirtieth failure: 28 + 1 = 29 still retries, while 29 + 1 = 30
    // in the next row stops and sets the upload error.
    QTest::newRow("29th failure retries") << QJsonValue(false) << 28 << true << false << true << false;
    QTest::newRow("30th failure: upload error") << QJsonValue(false) << 29 << true << false << false << true;
    // A job that is not ready has nothing to restart. The failure is counted, but there is neither
    // a retry nor an upload error.
    QTest::newRow("not ready: only counted") << QJsonValue(false) << 0 << false << false << false << false;
    QTest::newRow("uploaded: only counted") << QJsonValue(false) << 0 << true << true << false << false;
}

void TestUploadBookkeeping::failedCheck()
{
    QFETCH(QJsonValue, result);
    QFETCH(int, countBefore);
    QFETCH(bool, ready);
    QFETCH(bool, uploaded);
    QFETCH(bool, retries);
    QFETCH(bool, uploadError);
    LinkSettings f;
    CaughtLink<OpenLink> link(f.settings);
    PeskProject *job = checkedJob(f, "job.max");
    job->autostart = true;
    job->uploadErrorCount = countBefore;
    job->isReadyForUpload = ready;
    job->isUploaded = uploaded;
    job->errorMessage = "old text";
    QSignalSpy uploads(&link, &VaneLink::UploadJobSignal);
    QSignalSpy logs(&link, &VaneLink::writeToLog);

    link.parseCheckFiles(checkAnswer(result, "tex/a.png missing"), job);
    QCOMPARE(job->uploadErrorCount, countBefore + 1);
    QCOMPARE(job->errorMessage, QString("tex/a.png missing"));
    // The counted upload is given back in every row, also when a retry follows.
    QCOMPARE(f.settings.runningJobUploads, 0);
    // Without a retry the job must no longer be marked as uploading. With one either state is
    // accepted, because the restart may have set the mark again.
    QVERIFY(!job->isUploading || retries);
    QVERIFY(logTexts(logs).contains("ERROR, check nok.job.max error count: " + QString::number(countBefore + 1)));
    // A failed check writes nothing into the .cfg; in particular "uploadfinished" must not appear.
    QCOMPARE(f.cfg("job.max"), QByteArray("[region]\r\nprogram=max\r\n"));
    // A retry asks the server for the job's folder again, keeping the count.
    QCOMPARE(requestActions(link.texts()), retries ? QStringList{"getProjectFolderContents"} : QStringList());
    QCOMPARE(job->isRestartUpload, retries);
    QCOMPARE(job->uploadError, uploadError);
    QCOMPARE(uploads.count(), 1);
}

// The upload's own failure text stays unless the farm's answer names a cause; a job
// whose file failed in a way no attempt mends shows its upload error at the first
// failed check, without the restarts that would only fail again.
void TestUploadBookkeeping::fileServersReplyAndFailuresForGood_data()
{
    QTest::addColumn<bool>("forGood");
    QTest::addColumn<QString>("farmErrors");
    QTest::addColumn<QString>("expectedMessage");
    const QString reply = "The file server refused to write the file. (550 Permission denied, server reply 550)";
    // The farm's error text is empty here but present, so an empty text must not replace the
    // message that the upload left on the job.
    QTest::newRow("farm names no cause: the file server's reply stays") << false << "" << reply;
    QTest::newRow("farm names a cause") << false << "tex/a.png missing" << "tex/a.png missing";
    QTest::newRow("for good: error at once, reply kept") << true << "" << reply;
    QTest::newRow("for good, farm names a cause") << true << "tex/a.png missing" << "tex/a.png missing";
}

void TestUploadBookkeeping::fileServersReplyAndFailuresForGood()
{
    QFETCH(bool, forGood);
    QFETCH(QString, farmErrors);
    QFETCH(QString, expectedMessage);
    LinkSettings f;
    CaughtLink<OpenLink> link(f.settings);
    PeskProject *job = checkedJob(f, "job.max");
    job->errorMessage = "The file server refused to write the file. (550 Permission denied, server reply 550)";
    job->uploadFailedForGood = forGood;
    QSignalSpy uploads(&link, &VaneLink::UploadJobSignal);

    link.parseCheckFiles(checkAnswer(false, farmErrors), job);
    QCOMPARE(job->errorMessage, expectedMessage);
    // Still 1 when the failure is for good. The upload error comes from the flag and not from
    // reaching the limit of thirty.
    QCOMPARE(job->uploadErrorCount, 1);
    QCOMPARE(requestActions(link.texts()), forGood ? QStringList() : QStringList{"getProjectFolderContents"});
    QCOMPARE(job->uploadError, forGood);
    QCOMPARE(uploads.count(), 1);

    // The user's retry starts afresh: the next failed check restarts the job again.
    if (forGood) {
        // The user's retry has to clear the flag; otherwise the next failed check would end in the
        // upload error at once again.
        job->retryUploadSlot(0);
        QVERIFY(!job->uploadFailedForGood);
        QVERIFY(job->uploadRetriesReset);
    }
}

// At the end the jobs that the link made are taken out of the list. The link is declared after the
// settings and destroyed before them, so its children's pointers would otherwise dangle in
// jobList.
void TestUploadBookkeeping::liveJobSuccess()
{
    LinkSettings f;
    CaughtLink<OpenLink> link(f.settings);
    QSignalSpy rebuilt(&link, &VaneLink::buildRenderJobSubmenuSignal);
    // The second round shows that the marker file is appended to and not overwritten.
    for (int round = 1; round <= 2; ++round) {
        PeskProject *job = checkedJob(f, "liveUploadJob");
        job->isLiveUploadJob = true;
        QVERIFY(writeUserFile(f, "liveUploadJob", "scene"));
        QVERIFY(writeUserFile(f, "tex/live.png", "texture"));
        // The next live-files list waits in the projects folder.
        QVERIFY(f.folder.writeFile("projects/orvex_qzlm_livefiles.txt", "tex/next.png\r\n"));

        link.parseCheckFiles(checkAnswer(true), job);
        // The captured messages add up over the rounds, so one more report per round is expected.
        QCOMPARE(requestActions(link.texts()).count("setuploadchecked"), round);
        // The names follow each other without a separator: after the second round the file holds
        // "liveUploadJobliveUploadJob".
        QCOMPARE(readFile(f.userFilePath("preuploadcomplete.txt")), QByteArray("liveUploadJob").repeated(round));
        // The job is marked as deleted and not destroyed, so the pointer stays usable here and
        // other code has to skip such jobs in jobList.
        QVERIFY(job->isDeleted);
        QVERIFY(!QFile::exists(f.userFilePath("liveUploadJob.cfg")));
        QVERIFY(!QFile::exists(f.userFilePath("liveUploadJob")));
        // The job's .cfg and its scene file are removed, but the textures it uploaded stay on
        // disk.
        QVERIFY(QFile::exists(f.userFilePath("tex/live.png")));
        // The folder was looked at again: a new live upload job takes the new list.
        int live = 0;
        for (PeskProject *other : f.settings.jobList)
            live += other->isLiveUploadJob && !other->isDeleted ? 1 : 0;
        QCOMPARE(live, 1);
        for (PeskProject *other : f.settings.jobList)
            if (other->isLiveUploadJob && !other->isDeleted)
                other->isDeleted = true; // out of the way of the next round
        // The list must be gone before the next round, or the folder would already offer it while
        // the new job is being set up.
        QFile::remove(f.settings.localProjectsFolder + "/orvex_qzlm_livefiles.txt");
    }
    // Waits with an event loop, since the signal need not arrive during the handler's call. Two
    // rounds give two signals in total.
    QTRY_COMPARE(rebuilt.count(), 2);
    // The live jobs the link made are its children and go with it.
    for (PeskProject *job : QList<PeskProject *>(f.settings.jobList))
        if (job->parent() == &link)
            f.settings.jobList.removeAll(job);
}

// The counterpart of liveJobSuccess(): after a failure the job keeps its files, because the retry
// still needs them, and no marker tells that the upload is complete.
void TestUploadBookkeeping::liveJobFailure()
{
    LinkSettings f;
    CaughtLink<OpenLink> link(f.settings);
    PeskProject *job = checkedJob(f, "liveUploadJob");
    job->isLiveUploadJob = true;
    QVERIFY(writeUserFile(f, "liveUploadJob", "scene"));

    link.parseCheckFiles(checkAnswer(false, "missing"), job);
    QVERIFY(!requestActions(link.texts()).contains("setuploadchecked"));
    QVERIFY(!QFile::exists(f.userFilePath("preuploadcomplete.txt")));
    QVERIFY(!job->isDeleted);
    QVERIFY(QFile::exists(f.userFilePath("liveUploadJob.cfg")));
    QVERIFY(QFile::exists(f.userFilePath("liveUploadJob")));
    QCOMPARE(job->uploadErrorCount, 1);
    QVERIFY(job->isRestartUpload);
}

// The 30th failed check ends the live job: the next live-files list starts exactly
// one new live job instead of being merged into a job that will not send it.
void TestUploadBookkeeping::liveJobEndsWithItsLastRetry()
{
    LinkSettings f;
    CaughtLink<OpenLink> link(f.settings);
    QVERIFY(f.folder.writeFile("projects/orvex_qzlm_livefiles.txt", "/nowhere/a.exr|/live\n"));
    // Calls the slot directly, so the test does not depend on when the system reports a change of
    // the folder.
    link.directoryChangedSlot(f.settings.localProjectsFolder);
    QCOMPARE(f.settings.jobList.size(), 1);
    PeskProject *failing = f.settings.jobList.first();
    QVERIFY(failing->isLiveUploadJob);
    QVERIFY(writeUserFile(f, "liveUploadJob.cfg", "path0=live/a.exr\npathsize0=1\n"));
    failing->isReadyForUpload = true;
    // Every turn puts the job back to ready and waiting for a check, because an answer that no
    // check waits for is not counted. After thirty turns the count is exactly at the limit.
    for (int check = 1; check <= 30; ++check) {
        failing->waitingForCheckFiles = true;
        failing->isReadyForUpload = true;
        link.parseCheckFiles(checkAnswer(false, "missing"), failing);
    }
    QCOMPARE(failing->uploadErrorCount, 30);
    QVERIFY(failing->uploadError);
    // The deletion mark is what keeps the next list from being merged into this job.
    QVERIFY(failing->isDeleted);
    QVERIFY(!QFile::exists(f.userFilePath("preuploadcomplete.txt")));

    QVERIFY(f.folder.writeFile("projects/orvex_qzlm_livefiles.txt", "/nowhere/b.exr|/live\n"));
    // The folder is looked at twice. The first look may make the new job; the second must find it
    // and not make another.
    link.directoryChangedSlot(f.settings.localProjectsFolder);
    link.directoryChangedSlot(f.settings.localProjectsFolder);
    QList<PeskProject *> live;
    for (PeskProject *job : f.settings.jobList) {
        // The failed job is still in jobList, so jobs marked as deleted have to be left out of the
        // count.
        if (job->isLiveUploadJob && !job->isDeleted)
            live << job;
    }
    QCOMPARE(live.size(), 1);
    QVERIFY(live.first() != failing);
}

void TestUploadBookkeeping::prioAtTheLimitSentUnwrapped()
{
    LinkSettings f;
    CaughtLink<OpenLink> link(f.settings);
    PeskProject *job = checkedJob(f, "job.max");
    QVERIFY(f.writeCfg("job.max", "prio=2147483647\r\n"));
    // Reads the priority back from the .cfg, so the value takes the whole way from the file
    // through the job into the message.
    CfgReader(&f.settings).readPathsFromCfg(job, true, true);
    job->autostart = true;
    link.parseCheckFiles(checkAnswer(true), job);
    // With autostart on, the last message is "addjob". 2147483647 is the largest int, so any step
    // up in int arithmetic would turn it negative; a double holds it exactly.
    QCOMPARE(parsed(link.texts().last()).value("data").toObject().value("prio").toDouble(), 2147483647.0);
}

void TestUploadBookkeeping::listedSizesSaturate_data()
{
    QTest::addColumn<double>("listed");
    QTest::addColumn<qint64>("size");
    // Sizes are rounded here, 10.6 to 11. The texture listing treats them differently and cuts
    // 10.7 down to 10, see textureListing().
    QTest::newRow("fraction to the nearest") << 10.6 << qint64(11);
    QTest::newRow("beyond 2 GiB") << 5000000000.0 << qint64(5000000000);
    // In C++ the conversion of a double outside the range of the target integer is undefined, so
    // the value has to be limited before it is converted.
    QTest::newRow("1e30 stays at the limit") << 1e30 << std::numeric_limits<qint64>::max();
    QTest::newRow("-1e30 stays at the limit") << -1e30 << std::numeric_limits<qint64>::min();
}

// Run under the sanitizer build: no out-of-range conversion.
void TestUploadBookkeeping::listedSizesSaturate()
{
    QFETCH(double, listed);
    QFETCH(qint64, size);
    LinkSettings f;
    CaughtLink<OpenLink> link(f.settings);
    const QJsonArray files{QJsonObject{{"file", "a.jpg"}, {"size", listed}}};
    const QHash<QString, qint64> hash =
        link.buildHashFromJson(QJsonObject{{"data", QJsonObject{{"files", files}}}});
    // The listed name has no folder, yet the key starts with "tex/". A missing key would read as
    // 0, which is expected in no row, so a wrong key fails too.
    QCOMPARE(hash.value("tex/a.jpg"), size);
}

void TestUploadBookkeeping::markerNeverInTheWorkingDirectory()
{
    LinkSettings f;
    CaughtLink<OpenLink> link(f.settings);
    // An empty folder of its own becomes the working directory, so a file written with a relative
    // path shows up in it.
    QTemporaryDir working;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(working.path()));
    // With this name there is no user folder to build the path from. The bare file name that would
    // remain is a relative path and would end up in the working directory.
    f.settings.username = QStringLiteral(".."); // no user folder
    QSignalSpy logs(&link, &VaneLink::writeToLog);
    link.writeUploadFinishedFile(QStringLiteral("liveUploadJob"));
    // Restored before the checks that follow, since a failed check returns at once and would leave
    // the later tests running in the temporary folder.
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(QDir(working.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(logTexts(logs).contains("Could not open preuploadcomplete file"));
}

void TestUploadBookkeeping::cfgThatCannotBeOpened()
{
    LinkSettings f;
    CaughtLink<OpenLink> link(f.settings);
    PeskProject *job = checkedJob(f, "job.max");
    job->autostart = true;
    QFile::remove(f.userFilePath("job.max.cfg"));
    // Opening a folder for appending fails whatever rights the user has, which makes this more
    // dependable than taking away write permission.
    QVERIFY(QDir().mkpath(f.userFilePath("job.max.cfg"))); // a folder: no append
    QSignalSpy logs(&link, &VaneLink::writeToLog);

    link.parseCheckFiles(checkAnswer(true), job);
    QVERIFY(logTexts(logs).contains("Could not open file for appending autostart info"));
    // The failed append is logged but does not hold up the messages; the upload itself is
    // complete.
    QCOMPARE(requestActions(link.texts()), (QStringList{"setuploadchecked", "addjob"}));
    QVERIFY(job->isUploaded);

    link.parseAddjob(answer("addjob", {{"id", "j-77"}}), job);
    // Counts over both calls: one line from the file check and one from the submission's answer.
    QCOMPARE(logTexts(logs).count("Could not open file for appending autostart info"), 2);
    QCOMPARE(job->id, QString("j-77"));
}

void TestUploadBookkeeping::addjobAnswer_data()
{
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("serverNumber");
    QTest::addColumn<int>("serverNumberUpload");
    QTest::newRow("id and both centres") << QJsonObject{{"id", "j-1"}, {"server_download", 2}, {"server_upload", 2}}
                                         << "j-1" << 2 << 2;
    // A new job starts with upload centre 1, and an answer without "server_upload" leaves it
    // there.
    QTest::newRow("no server_upload: unchanged") << QJsonObject{{"id", "j-2"}, {"server_download", 2}} << "j-2" << 2 << 1;
    // The fields are not treated alike. A missing id overwrites the old one with an empty text and
    // a centre that is no number becomes 0, while the missing upload centre keeps its value.
    QTest::newRow("no id, centre no number") << QJsonObject{{"server_download", "x"}} << "" << 0 << 1;
}

void TestUploadBookkeeping::addjobAnswer()
{
    QFETCH(QJsonObject, data);
    QFETCH(QString, id);
    QFETCH(int, serverNumber);
    QFETCH(int, serverNumberUpload);
    LinkSettings f;
    CaughtLink<OpenLink> link(f.settings);
    PeskProject *job = f.addJob("job.max", "old-id");
    // The file ends without a line break, so the check below also covers the break that the
    // handler puts in front of its entry.
    QVERIFY(f.writeCfg("job.max", "autostart=1"));

    link.parseAddjob(answer("addjob", data), job);
    // The old line is not replaced. Both values stay in the file, with the new one last.
    QCOMPARE(f.cfg("job.max"), QByteArray("autostart=1\r\nautostart=2"));
    QCOMPARE(job->id, id);
    QCOMPARE(job->serverNumber, serverNumber);
    QCOMPARE(job->serverNumberUpload, serverNumberUpload);
    QVERIFY(link.texts().isEmpty());
}

void TestUploadBookkeeping::textureListing()
{
    LinkSettings f;
    CaughtLink<OpenLink> link(f.settings);
    // One path lies under "tex/" and one does not. Only the texture appears in the listing, and
    // without its folder.
    const QByteArray cfg = "[region]\r\nprogram=max\r\n[files]\r\npath0=tex/c.tif\r\npathsize0=30\r\n"
                           "path1=scenes/s.max\r\npathsize1=5\r\npaths=2\r\n";
    QVERIFY(f.writeCfg("one.max", cfg));
    QVERIFY(f.writeCfg("two.max", cfg));
    f.addJob("one.max");
    f.addJob("two.max");
    // A deleted job with a .cfg of its own: its texture must not add a third "c.tif" to the
    // listing.
    f.addJob("gone.max")->isDeleted = true;
    QVERIFY(f.writeCfg("gone.max", cfg));
    QVERIFY(f.folder.writeFile("projects/orvex_qzlm_refresh_ftp.txt", ""));

    // Line breaks of every kind leave the names; a size beyond 64 bits stays at the limit.
    const QJsonObject files{{"tex/b.png", 20},
                            {"tex/a.jpg", 10.7},
                            {"tex/bad\nname.png", 1},
                            {QString::fromUtf8("tex/sep\u2028a\u0085b") + QChar(0) + "c.png", 2},
                            {"tex/huge.png", 1e30}};
    link.parseGetTexFiles(QJsonObject{{"action", "getTexFiles"}, {"data", QJsonObject{{"files", files}}}});
    // The farm's files come first, in the sorted order of the JSON keys, followed by the textures
    // from the jobs' .cfg files. Both jobs list "c.tif", and it appears twice because duplicates
    // are not merged.
    QCOMPARE(readFile(f.settings.localProjectsFolder + "/orvex_qzlm_ftp_contents.txt"),
             QByteArray("a.jpg:10\r\nb.png:20\r\nbadname.png:1\r\nhuge.png:9223372036854775807\r\n"
                        "sepabc.png:2\r\nc.tif:30\r\nc.tif:30\r\n"));
    // The request file is removed once the listing has been written.
    QVERIFY(!QFile::exists(f.settings.localProjectsFolder + "/orvex_qzlm_refresh_ftp.txt"));
    QVERIFY(link.texts().isEmpty());

    // A reply that names its job reads that job's .cfg only.
    link.parseGetTexFiles(QJsonObject{{"action", "getTexFiles"},
                                      {"data", QJsonObject{{"files", QJsonObject{}}, {"scene", "one.max"}}}});
    // The listing is written anew and not appended to, so nothing from the first reply is left.
    QCOMPARE(readFile(f.settings.localProjectsFolder + "/orvex_qzlm_ftp_contents.txt"), QByteArray("c.tif:30\r\n"));
}

void TestUploadBookkeeping::textureListingCannotBeWritten()
{
    LinkSettings f;
    CaughtLink<OpenLink> link(f.settings);
    // A folder of the same name stands where the listing should go, so the file cannot be opened.
    QVERIFY(QDir().mkpath(f.settings.localProjectsFolder + "/orvex_qzlm_ftp_contents.txt"));
    QVERIFY(f.folder.writeFile("projects/orvex_qzlm_refresh_ftp.txt", ""));
    QSignalSpy logs(&link, &VaneLink::writeToLog);

    link.parseGetTexFiles(QJsonObject{{"action", "getTexFiles"}, {"data", QJsonObject{{"files", QJsonObject{{"tex/a", 1}}}}}});
    // contains() on a string list compares whole entries, so the two texts stand for two separate
    // log lines and the longer one does not satisfy both checks.
    QVERIFY(logTexts(logs).contains("Could not open file"));
    QVERIFY(logTexts(logs).contains("Could not open file..."));
    // The request stays as long as no listing was written; textureListing() shows it being removed
    // after a success.
    QVERIFY(QFile::exists(f.settings.localProjectsFolder + "/orvex_qzlm_refresh_ftp.txt"));
}

void TestUploadBookkeeping::textureCacheAnswer_data()
{
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("texts") << QJsonObject{{"onlinePath", "tex/a.png"}, {"checksum", "ABC"}, {"result", "2"}}
                           << QStringList{"tex/a.png", "ABC", "2"};
    // The result is read as text only, so the number 1 is passed on as an empty text and not as
    // "1".
    QTest::newRow("number result reads empty") << QJsonObject{{"onlinePath", "tex/a.png"}, {"checksum", "ABC"}, {"result", 1}}
                                               << QStringList{"tex/a.png", "ABC", ""};
    // An answer without any fields still gives one signal with three empty texts, so a receiver
    // that waits for a reply is not left waiting.
    QTest::newRow("nothing") << QJsonObject() << QStringList{"", "", ""};
}

void TestUploadBookkeeping::textureCacheAnswer()
{
    QFETCH(QJsonObject, data);
    QFETCH(QStringList, expected);
    LinkSettings f;
    CaughtLink<OpenLink> link(f.settings);
    QSignalSpy results(&link, &VaneLink::texDbResultSignal);
    link.parseTextureCacheLookup(QJsonObject{{"action", "textureCacheLookup"}, {"data", data}});
    QCOMPARE(results.count(), 1);
    QCOMPARE((QStringList{results.first().at(0).toString(), results.first().at(1).toString(),
                          results.first().at(2).toString()}),
             expected);
}

void TestUploadBookkeeping::packAnswersChangeNothing()
{
    LinkSettings f;
    CaughtLink<OpenLink> link(f.settings);
    PeskProject *job = checkedJob(f, "job.max");
    QSignalSpy uploads(&link, &VaneLink::UploadJobSignal);
    // One answer reports success and the next one failure, which shows that neither result has an
    // effect.
    link.parsePack(answer("pack", {{"result", true}}), job);
    link.parseUnpack(answer("unpack", {{"result", false}}), job);
    QVERIFY(link.texts().isEmpty());
    QCOMPARE(uploads.count(), 0);
    // The job still waits for its file check, so the "checkFiles" answer that follows is handled
    // as usual.
    QVERIFY(job->waitingForCheckFiles);
    QCOMPARE(f.cfg("job.max"), QByteArray("[region]\r\nprogram=max\r\n"));
}

QTEST_MAIN(TestUploadBookkeeping)
#include "tst_uploadbookkeeping.moc"
