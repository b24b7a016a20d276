// A scan of the user folder against the queue server: after the login the folder
// watching finds the new job files, the server's listing starts the scan, exactly the
// jobs that may be uploaded reach the upload preparation, and the server sees the
// requests in their order up to the announcement. A new job dropped into the watched
// folder later starts the same road.
#include <QtTest>

#include "linktestsupport.h"

#include <QAction>

namespace {

QStringList scenes(const QList<TestQueueServer::Frame> &frames)
{
    QStringList names;
    for (const TestQueueServer::Frame &frame : frames)
        names << frame.data().value("scene").toString();
    return names;
}

QString withCustom(const TestQueueServer::Frame &frame, QJsonObject reply)
{
    reply.insert("custom", frame.json.value("custom"));
    return compact(reply);
}

} // namespace

class TestProjectsScan : public QObject
{
    Q_OBJECT
private slots:
    void scanAgainstTheServer();
};

void TestProjectsScan::scanAgainstTheServer()
{
    TestCertificates certificates;
    QVERIFY2(certificates.make(), qPrintable(certificates.errorString()));
    LinkSettings f;
    f.settings.firstRunDone = true;
    TestQueueServer server;
    QVERIFY2(server.listen(certificates), qPrintable(server.errorString()));
    useQueueServer(f.settings, server, certificates);

    // The user folder: one complete new job, a .cfg without its job file, a job the
    // server has checked already, and a file that only ends in "cfg".
    const QByteArray cfg = "[region]\r\nprogram=MAX\r\n[files]\r\npath0=tex/wood.jpg\r\npathsize0=10\r\n"
                           "path1=tex/stone.jpg\r\npathsize1=20\r\npath2=maps/x/bump.jpg\r\npathsize2=5\r\npaths=3\r\n";
    QVERIFY(f.writeCfg("a.max", cfg));
    QVERIFY(writeUserFile(f, "a.max", "scene bytes"));
    QVERIFY(writeUserFile(f, "a.max.jpg", "jpg"));
    QVERIFY(f.writeCfg("orphan.max", "[region]\r\n"));
    QVERIFY(f.writeCfg("old.max", "[region]\r\n"));
    QVERIFY(writeUserFile(f, "old.max", "old"));
    QVERIFY(writeUserFile(f, "notes_cfg", "[region]\r\n"));

    // The farm: its FTP root receives the folders that "createDirs" names.
    const QString ftpRoot = f.folder.filePath("ftproot");
    server.reply("login", TestQueueServer::loginReply());
    server.reply("getProjectStates", QJsonObject{{"action", "getProjectStates"}, {"data", QJsonObject{{"projects", QJsonArray()}}}});
    server.reply("getProjectFolderContents",
                 QJsonObject{{"action", "getProjectFolderContents"},
                             {"data", QJsonArray{QJsonObject{{"file", "a.max"}, {"size", 11}},
                                                 QJsonObject{{"file", "old.max.ischecked"}, {"size", 0}}}},
                             {"serverNumberUpload", 1}});
    server.reply("createDirs", [&](const TestQueueServer::Frame &frame) {
        for (const QJsonValue &dir : frame.data().value("dirs").toArray())
            QDir().mkpath(ftpRoot + "/anna/" + dir.toString());
        return QStringList{withCustom(frame, {{"action", "createDirs"}, {"data", QJsonObject{{"result", true}}}})};
    });
    server.reply("getTexFolderContents", [&](const TestQueueServer::Frame &frame) {
        const QJsonArray files{QJsonObject{{"file", "wood.jpg"}, {"size", 10}}};
        return QStringList{withCustom(frame, {{"action", "getTexFolderContents"}, {"data", QJsonObject{{"files", files}}}})};
    });

    VaneLink link(serverTimings());
    link.setPeskSettings(&f.settings);
    // The status menu's part of a login: synchronisation on, and a sync.
    connect(&link, &VaneLink::setSyncStateSignal, &link, [&] {
        f.settings.syncActive = true;
        link.syncSlot();
    });
    QSignalSpy uploads(&link, &VaneLink::UploadJobSignal);
    link.loginSlot("anna", "pw-Secret-1");

    QVERIFY(server.waitForFrame("setuploadstarted"));
    QTRY_COMPARE(uploads.size(), 1);

    QStringList order;
    for (const TestQueueServer::Frame &frame : server.frames())
        order << frame.action();
    const int listing = order.indexOf("getProjectFolderContents");
    QVERIFY2(listing > 0, qPrintable(order.join(' ')));
    QCOMPARE(order.mid(listing),
             (QStringList{"getProjectFolderContents", "getProjectStates", "createDirs", "getTexFolderContents",
                          "setuploadstarted"}));
    QCOMPARE(server.frames("getProjectFolderContents").size(), 1);
    QCOMPARE(scenes(server.frames("createDirs")), QStringList{"a.max"});
    QCOMPARE(scenes(server.frames("getTexFolderContents")), QStringList{"a.max"});
    QVERIFY(QFileInfo(ftpRoot + "/anna/tex").isDir());
    QVERIFY(QFileInfo(ftpRoot + "/anna/maps/x").isDir());

    PeskProject *a = nullptr;
    for (PeskProject *job : f.settings.jobList) {
        QVERIFY2(job->name != "notes_" && job->name != "notes", qPrintable(job->name));
        if (job->name == "a.max")
            a = job;
        if (job->name == "orphan.max")
            QVERIFY(!job->isLocal);
        if (job->name == "old.max")
            QVERIFY(job->isUploaded);
    }
    QCOMPARE(f.settings.jobList.size(), 3);
    QVERIFY(a);
    QTRY_VERIFY(a->dirsCreated);
    QStringList list;
    for (const UploadFile &file : a->uploadList)
        list << file.fileName + (file.removeFromList ? "-" : "") + (file.alreadyFinished ? "=" : "");
    QCOMPARE(list, (QStringList{"a.max.cfg", "a.max.jpg", "a.max-", "tex/wood.jpg=", "tex/stone.jpg", "maps/x/bump.jpg"}));
    QVERIFY(a->isReadyForUpload);
    QCOMPARE(a->jobAction->text(), QStringLiteral("a.max UPLOAD IDLE"));

    // A new job dropped into the watched folder: its .cfg, then the refresh marker.
    QVERIFY(writeUserFile(f, "c.max", "c scene"));
    QVERIFY(f.writeCfg("c.max", "[region]\r\n[files]\r\npath0=tex/c.jpg\r\npathsize0=3\r\n"));
    QVERIFY(f.folder.writeFile("projects/orvex_qzlm_refresh.txt", QByteArray()));
    QVERIFY(server.waitForFrame("setuploadstarted", 2));
    QTRY_COMPARE(uploads.size(), 2);
    QCOMPARE(scenes(server.frames("getTexFolderContents")), (QStringList{"a.max", "c.max"}));
    QCOMPARE(server.frames("getProjectFolderContents").size(), 2);
}

QTEST_MAIN(TestProjectsScan)
#include "tst_projectsscan.moc"
