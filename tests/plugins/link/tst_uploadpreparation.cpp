// Upload preparation: the upload list from the .cfg with the base files in front, the
// folder request, the comparison with the server's texture folder, the announcement
// and the hand-over to the upload plug-in.
#include <QtTest>

#include "linktestsupport.h"

#include <QAction>

namespace {

// The LL suffix makes the product 64-bit from the first factor on. The tests multiply this by 3
// and 6, and 3 GiB is already beyond a signed 32-bit integer.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;

// Returns the first message whose action matches. If there is none, the result is an empty object,
// so chained value() calls give defaults such as 0 or an empty string and the comparison fails
// without a crash.
QJsonObject request(const QStringList &texts, const QString &action)
{
    for (const QString &text : texts) {
        const QJsonObject object = parsed(text);
        if (object.value("action").toString() == action)
            return object;
    }
    return QJsonObject();
}

// Sets name and size only; localPath and the progress marks keep the defaults of UploadFile.
UploadFile record(const QString &name, qint64 size)
{
    UploadFile file;
    file.fileName = name;
    file.fileSize = size;
    return file;
}

// Folds the comparison's result for one entry into a short text in fixed order. An entry in use by
// another job with 6 bytes on the server reads "au r6", and an entry without marks gives an empty
// string.
QString marks(const UploadFile &file)
{
    QStringList set;
    if (file.alreadyFinished)
        set << "af";
    if (file.alreadyUploading)
        set << "au";
    if (file.resume)
        set << "r" + QString::number(file.resumeOffset);
    return set.join(' ');
}

// The answer names its job only under custom.scene. File names go in as the server lists them,
// without the leading "tex/" that the upload list uses.
QString texReply(const QString &job, const QJsonArray &files)
{
    return compact(QJsonObject{{"action", "getTexFolderContents"},
                               {"custom", QJsonObject{{"scene", job}}},
                               {"data", QJsonObject{{"files", files}}}});
}

// The size is a double because JSON numbers are doubles. That also lets a test pass a fraction or
// a size above 32 bits.
QJsonObject served(const QString &file, double size)
{
    return QJsonObject{{"file", file}, {"size", size}};
}

// A job that the scanner has just handed on, with its base files queued.
PeskProject *scannedJob(LinkSettings &f, const QString &name, const QByteArray &cfg)
{
    f.writeCfg(name, cfg);
    PeskProject *job = f.addJob(name);
    job->isLocal = true;
    // Order matters here: scene, preview, .cfg. The slot puts each base file at the front in turn,
    // so the tests expect them reversed, with the .cfg first.
    job->uploadList = {record(name, 5), record(name + ".jpg", 3), record(name + ".cfg", cfg.size())};
    return job;
}

} // namespace

// Each test builds its own settings and link, so no state passes between them. Most clear
// link.sent right before the step under test, so that link.texts() holds only what that step sent.
class TestUploadPreparation : public QObject
{
    Q_OBJECT
private slots:
    // QSignalSpy keeps signal arguments as QVariant, so the pointer type has to be known to the
    // meta-type system before announcesAndHandsOver reads the job back from showMessageSignal.
    void initTestCase() { qRegisterMetaType<PeskProject *>(); }
    void listFromCfgWithBaseFilesInFront();
    void dataCentreTwoKeptForFoldersOnly();
    void uploadedOrCheckingJobsAskForNoListing_data();
    void uploadedOrCheckingJobsAskForNoListing();
    void comparisonMarksEntries();
    void announcesAndHandsOver();
    void syncOffPausesInstead();
    void liveJobIsNotAnnounced();
    void renderedJobIsLeftAlone();
    void createDirsAnswer();
    void textureHash();
};

void TestUploadPreparation::listFromCfgWithBaseFilesInFront()
{
    LinkSettings f;
    CaughtLink<> link(f.settings);
    PeskProject *job = scannedJob(f, "a.max",
                                  "[region]\r\nprogram=MAX\r\n[files]\r\npath0=tex/wood.jpg\r\npathsize0=10\r\n"
                                  "path1=maps/x/stone.jpg\r\npathlocal1=/Users/anna/stone.jpg\r\npathsize1=20\r\npaths=2\r\n");
    // Stands for bytes counted earlier. The slot adds the sizes from the .cfg to it: 8 + 10 + 20 =
    // 38.
    job->uploadBytesTotal = 8;
    link.sent.clear();
    link.jobBaseFilesForUploadSlot(job);

    QStringList names;
    for (const UploadFile &file : job->uploadList)
        names << file.fileName + '|' + file.localPath;
    // The second part of each entry is the local path. It is filled only for the entry that has a
    // pathlocal line and stays empty for the others.
    QCOMPARE(names, (QStringList{"a.max.cfg|", "a.max.jpg|", "a.max|", "tex/wood.jpg|", "maps/x/stone.jpg|/Users/anna/stone.jpg"}));
    QCOMPARE(job->uploadBytesTotal, qint64(38));
    QCOMPARE(requestActions(link.texts()), (QStringList{"createDirs", "getTexFolderContents"}));
    QJsonObject dirs = request(link.texts(), "createDirs");
    QStringList folders;
    for (const QJsonValue &value : dirs.value("data").toObject().value("dirs").toArray())
        folders << value.toString();
    // The order of the requested folders is not part of the contract, so they are sorted before
    // comparing. Nested folders are asked for as one path, "maps/x", and base files add no folder.
    folders.sort();
    QCOMPARE(folders, (QStringList{"maps/x", "tex"}));
    QCOMPARE(dirs.value("custom").toObject(), (QJsonObject{{"scene", "a.max"}}));
    QCOMPARE(compact(request(link.texts(), "getTexFolderContents")),
             QStringLiteral(R"({"action":"getTexFolderContents","custom":{"scene":"a.max"},"data":{"scene":"a.max","serverNumberUpload":1,"size":true}})"));
    // This flag marks the listing as outstanding. The answer is acted on only while it is set, and
    // the job becomes ready only after that answer.
    QVERIFY(job->getTexFolderContentsPending);
    QVERIFY(!job->isReadyForUpload);
    QVERIFY(job->createDirsRequested);
    // The job had no local id: one is written for the next read.
    QVERIFY(f.cfg("a.max").contains("\r\njobLocalId="));
}

void TestUploadPreparation::dataCentreTwoKeptForFoldersOnly()
{
    LinkSettings f;
    CaughtLink<> link(f.settings);
    PeskProject *job = scannedJob(f, "a.max", "[files]\npath0=tex/a.jpg\npathsize0=1\n");
    // A value set on the job beforehand reaches the folder request, but is then overwritten with 1
    // for the listing. Building the listing first would lose the 2.
    job->serverNumberUpload = 2;
    link.sent.clear();
    link.jobBaseFilesForUploadSlot(job);
    QCOMPARE(request(link.texts(), "createDirs").value("data").toObject().value("serverNumberUpload").toInt(), 2);
    // The listing and the announcement choose again from the settings and the .cfg.
    QCOMPARE(request(link.texts(), "getTexFolderContents").value("data").toObject().value("serverNumberUpload").toInt(), 1);
    QCOMPARE(job->serverNumberUpload, 1);
}

void TestUploadPreparation::uploadedOrCheckingJobsAskForNoListing_data()
{
    QTest::addColumn<QByteArray>("cfg");
    QTest::addColumn<bool>("waitingForCheck");
    QTest::addColumn<QStringList>("names");
    // With uploadfinished=true the queued base files disappear from the list and only the .cfg's
    // entry remains.
    QTest::newRow("uploaded: the .cfg's files only")
        << QByteArray("uploadfinished=true\n[files]\npath0=tex/a.jpg\npathsize0=1\n") << false << QStringList{"tex/a.jpg"};
    QTest::newRow("check pending: base files back, no listing")
        << QByteArray("[files]\npath0=tex/a.jpg\npathsize0=1\n") << true
        << QStringList{"a.max.cfg", "a.max.jpg", "a.max", "tex/a.jpg"};
}

void TestUploadPreparation::uploadedOrCheckingJobsAskForNoListing()
{
    QFETCH(QByteArray, cfg);
    QFETCH(bool, waitingForCheck);
    QFETCH(QStringList, names);
    LinkSettings f;
    CaughtLink<> link(f.settings);
    PeskProject *job = scannedJob(f, "a.max", cfg);
    job->waitingForCheckFiles = waitingForCheck;
    link.sent.clear();
    link.jobBaseFilesForUploadSlot(job);
    QStringList listed;
    for (const UploadFile &file : job->uploadList)
        listed << file.fileName;
    QCOMPARE(listed, names);
    // No message at all may go out, so this rules out the folder request as well as the listing.
    QVERIFY(link.texts().isEmpty());
}

void TestUploadPreparation::comparisonMarksEntries()
{
    LinkSettings f;
    CaughtLink<> link(f.settings);
    PeskProject *job = f.addJob("a.max");
    PeskProject *other = f.addJob("b.max");
    PeskProject *gone = f.addJob("c.max");
    // A locally deleted job does not count as uploading. Its started list names tex/part.jpg, yet
    // that entry must come out as "r4" without "au".
    gone->isDeletedLocal = true;
    other->uploadStartedList = {"ex/sharedpart.jpg", "tex/sharedabsent.jpg"};
    gone->uploadStartedList = {"tex/part.jpg"};
    job->uploadList = {record("a.max", 5),          record("tex/full.jpg", 10),       record("tex/part.jpg", 10),
                       record("tex/bigger.jpg", 10), record("tex/sharedpart.jpg", 10), record("tex/sharedabsent.jpg", 10),
                       record("tex/big.exr", 3 * kGiB), record("tex/bigpart.exr", 3 * kGiB), record("tex/new.jpg", 10)};
    // Set by hand in place of a run of jobBaseFilesForUploadSlot; without it the answer below
    // would be ignored.
    job->getTexFolderContentsPending = true;
    // A stale value, to show that the sum starts afresh: 99 must not appear in the total checked
    // below.
    job->bytesSentTotal = 99;
    QSignalSpy upload(&link, &VaneLink::UploadJobSignal);
    QSignalSpy message(&link, &VaneLink::showMessageSignal);

    // tex/sharedabsent.jpg and tex/new.jpg are left out on purpose, to cover entries the server
    // does not have.
    link.parseJsonMessageSlot(texReply("a.max", {served("a.max", 5), served("full.jpg", 10), served("part.jpg", 4),
                                                 served("bigger.jpg", 20), served("sharedpart.jpg", 6),
                                                 served("big.exr", 3.0 * kGiB), served("bigpart.exr", 1.0 * kGiB)}));

    QStringList got;
    for (const UploadFile &file : job->uploadList)
        got << file.fileName + ':' + marks(file);
    // Equal size means finished, a smaller served file means resume at its size, and a larger one
    // gets no mark and is sent anew. The base file a.max stays unmarked although the answer holds
    // the same name and size.
    QCOMPARE(got, (QStringList{"a.max:", "tex/full.jpg:af", "tex/part.jpg:r4", "tex/bigger.jpg:",
                               "tex/sharedpart.jpg:au r6", "tex/sharedabsent.jpg:au",
                               "tex/big.exr:af", "tex/bigpart.exr:r" + QString::number(kGiB), "tex/new.jpg:"}));
    // Finished files count in full and partial ones with their served bytes: 10 + 4 + 6 + 3 GiB +
    // 1 GiB. The larger served file adds nothing.
    QCOMPARE(job->bytesSentTotal, 10 + 4 + 6 + 3 * kGiB + kGiB);
    // The hash holds the full size from the upload list, so the partly served file appears with 10
    // and not with the 6 bytes already there.
    QCOMPARE(job->alreadyUploadingFilesHash,
             (QHash<QString, qint64>{{"tex/sharedpart.jpg", 10}, {"tex/sharedabsent.jpg", 10}}));
    QVERIFY(job->waitingForUploadFromOtherJob);
    // Waiting for another job's file: no "Upload started" yet.
    QCOMPARE(message.size(), 0);
    // Waiting for another job's file holds back the message only; the job still goes to the upload
    // plug-in.
    QCOMPARE(upload.size(), 1);
    QVERIFY(job->isReadyForUpload);
    QVERIFY(!job->getTexFolderContentsPending);

    // Taken once: a second answer changes nothing.
    link.sent.clear();
    job->uploadList[0].alreadyFinished = false;
    link.parseJsonMessageSlot(texReply("a.max", {served("a.max", 5)}));
    // The spy counts from its creation, so a count still at 1 means the second answer sent no
    // further signal.
    QCOMPARE(upload.size(), 1);
    QVERIFY(link.texts().isEmpty());
}

void TestUploadPreparation::announcesAndHandsOver()
{
    LinkSettings f;
    CaughtLink<> link(f.settings);
    PeskProject *job = scannedJob(f, "a.max", "teamid=7\n[files]\npath0=tex/a.jpg\npathsize0=1\n");
    // Has to run before the answer is fed in, because it sets the pending flag. The spies are
    // created afterwards and so record only what the answer causes.
    link.jobBaseFilesForUploadSlot(job);
    QSignalSpy upload(&link, &VaneLink::UploadJobSignal);
    QSignalSpy message(&link, &VaneLink::showMessageSignal);
    link.sent.clear();
    link.parseJsonMessageSlot(texReply("a.max", {}));

    QCOMPARE(requestActions(link.texts()), QStringList{"setuploadstarted"});
    // The teamid comes from the .cfg and is sent as a number. QJsonObject keeps its keys sorted,
    // which makes comparing the whole text reliable.
    QCOMPARE(compact(request(link.texts(), "setuploadstarted")),
             QStringLiteral(R"({"action":"setuploadstarted","custom":{"scene":"a.max"},"data":{"scene":"a.max","serverNumberUpload":1,"teamid":7}})"));
    QCOMPARE(message.size(), 1);
    QCOMPARE(message.at(0).at(0).toString(), QStringLiteral("Upload started"));
    QCOMPARE(message.at(0).at(1).toString(), QStringLiteral("a.max"));
    QCOMPARE(message.at(0).at(2).toString(), QStringLiteral("UploadStart"));
    QCOMPARE(message.at(0).at(3).value<PeskProject *>(), job);
    QCOMPARE(upload.size(), 1);
    QVERIFY(job->isReadyForUpload);
    QCOMPARE(job->jobAction->text(), QStringLiteral("a.max UPLOAD IDLE"));
}

void TestUploadPreparation::syncOffPausesInstead()
{
    LinkSettings f;
    CaughtLink<> link(f.settings);
    PeskProject *job = scannedJob(f, "a.max", "[files]\n");
    link.jobBaseFilesForUploadSlot(job);
    // Sync is switched off between request and answer, so the setting has to be looked at when the
    // answer arrives.
    f.settings.syncActive = false;
    QSignalSpy upload(&link, &VaneLink::UploadJobSignal);
    link.sent.clear();
    link.parseJsonMessageSlot(texReply("a.max", {}));
    QVERIFY(job->isUploadPaused);
    // A second flag records that stopping sync caused the pause, next to the general paused flag.
    QVERIFY(job->isUploadPausedByStopSync);
    QVERIFY(!job->isReadyForUpload);
    QCOMPARE(upload.size(), 0);
    QVERIFY(link.texts().isEmpty());
}

void TestUploadPreparation::liveJobIsNotAnnounced()
{
    LinkSettings f;
    CaughtLink<> link(f.settings);
    PeskProject *job = scannedJob(f, "liveUploadJob", "path0=live/a.exr\npathlocal0=/x/a.exr\npathsize0=1\n");
    job->isLiveUploadJob = true;
    // Set before the slot runs, since the check below is that the slot leaves a live job ready
    // while its listing is outstanding.
    job->isReadyForUpload = true;
    link.jobBaseFilesForUploadSlot(job);
    QVERIFY(job->isReadyForUpload);
    QSignalSpy upload(&link, &VaneLink::UploadJobSignal);
    link.sent.clear();
    link.parseJsonMessageSlot(texReply("liveUploadJob", {}));
    QVERIFY(!requestActions(link.texts()).contains("setuploadstarted"));
    // Only the announcement is skipped; the hand-over signal is still sent once.
    QCOMPARE(upload.size(), 1);
}

void TestUploadPreparation::renderedJobIsLeftAlone()
{
    LinkSettings f;
    CaughtLink<> link(f.settings);
    PeskProject *job = f.addJob("a.max");
    job->uploadList = {record("tex/full.jpg", 10)};
    job->getTexFolderContentsPending = true;
    // The pending flag is set and the sizes match, so the completed render alone must keep the
    // entry from being marked finished and the job from being handed over.
    job->isRenderComplete = true;
    QSignalSpy upload(&link, &VaneLink::UploadJobSignal);
    link.sent.clear();
    link.parseJsonMessageSlot(texReply("a.max", {served("full.jpg", 10)}));
    QCOMPARE(marks(job->uploadList.at(0)), QString());
    QCOMPARE(upload.size(), 0);
    QVERIFY(link.texts().isEmpty());
}

void TestUploadPreparation::createDirsAnswer()
{
    LinkSettings f;
    CaughtLink<> link(f.settings);
    PeskProject *job = scannedJob(f, "a.max", "[files]\npath0=tex/a.jpg\npathsize0=1\n");
    link.jobBaseFilesForUploadSlot(job);
    QVERIFY(job->createDirsRequested);

    link.parseJsonMessageSlot(R"({"action":"createDirs","custom":{"scene":"a.max"},"data":{"result":false}})");
    QVERIFY(!job->dirsCreated);
    // The text "true" is not accepted as success; only a JSON boolean is.
    link.parseJsonMessageSlot(R"({"action":"createDirs","custom":{"scene":"a.max"},"data":{"result":"true"}})");
    QVERIFY(!job->dirsCreated);
    link.parseJsonMessageSlot(R"({"action":"createDirs","custom":{"scene":"a.max"},"data":{"result":true}})");
    QVERIFY(job->dirsCreated);
    QVERIFY(!job->createDirsRequested);

    // Known folders are not asked for again.
    link.sent.clear();
    // The list is filled again from the .cfg, so tex/a.jpg still needs its folder. dirsCreated
    // alone keeps createDirs from being sent, while the listing is asked for again.
    job->uploadList.clear();
    link.jobBaseFilesForUploadSlot(job);
    QCOMPARE(requestActions(link.texts()), QStringList{"getTexFolderContents"});
}

void TestUploadPreparation::textureHash()
{
    LinkSettings f;
    CaughtLink<> link(f.settings);
    const QJsonObject reply = parsed(texReply("a.max", {served("a.jpg", 10), served("b.jpg", 2.5), served("a.jpg", 12),
                                                        served("c.jpg", 6.0 * kGiB)}));
    // Keys gain the "tex/" prefix, the later of two entries with the same name wins (12 over 10),
    // 2.5 is rounded to 3, and 6 GiB survives without being cut to 32 bits.
    QCOMPARE(link.buildHashFromJson(reply),
             (QHash<QString, qint64>{{"tex/a.jpg", 12}, {"tex/b.jpg", 3}, {"tex/c.jpg", 6 * kGiB}}));
    // An answer without a files array gives an empty hash.
    QVERIFY(link.buildHashFromJson(parsed(R"({"data":{}})")).isEmpty());
}

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included here, after the
// class definition.
QTEST_MAIN(TestUploadPreparation)
#include "tst_uploadpreparation.moc"
