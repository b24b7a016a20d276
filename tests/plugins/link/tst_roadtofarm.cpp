// The road of one job to the farm: a job dropped into the projects folder as a host
// plug-in writes it (with "autostart=1"), the test queue server scripted as the farm,
// the real FTP server as its file server, and the upload plug-in loaded and joined as
// the client's starter joins it. The files reach the server byte for byte, the check
// and the submission follow in order, and the job's .cfg records both.

#include <QtTest>

#include "linktestsupport.h"
#include "testftpserver.h"
#include "vanesendinterface.h"

#include "base/platform.h"

#include <QPluginLoader>

namespace {

QString withCustom(const TestQueueServer::Frame &frame, QJsonObject reply)
{
    reply.insert("custom", frame.json.value("custom"));
    return compact(reply);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray bytes(int size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + i * 31 + i / 253);
    return data;
}

} // namespace

class TestRoadToFarm : public QObject
{
    Q_OBJECT
private slots:
    void jobReachesTheFarm();
};

void TestRoadToFarm::jobReachesTheFarm()
{
    qRegisterMetaType<PeskProject *>("PeskProject*");
    TestCertificates certificates;
    QVERIFY2(certificates.make(), qPrintable(certificates.errorString()));
    TestFtpServer ftp;
    QVERIFY2(ftp.start(&certificates), qPrintable(ftp.errorString()));
    TestQueueServer farm;
    QVERIFY2(farm.listen(certificates), qPrintable(farm.errorString()));
    QTemporaryDir workingDir;
    const QString previousDir = QDir::currentPath();
    QDir::setCurrent(workingDir.path()); // the workers' error files

    LinkSettings f;
    PeskSettings &s = f.settings;
    s.firstRunDone = true;
    useQueueServer(s, farm, certificates);
    // One login for the farm and its file server.
    s.username = ftp.user();
    s.password = ftp.password();
    QDir().mkpath(f.userFolder());
    s.serverFtp = ftp.host();
    s.serverFtpPort = ftp.port();
    s.ftpEncryptionUp = true;
    s.useSftpUp = false;
    s.useHttpsUp = false;
    s.useExpedatUp = false;
    s.maxRunningUploads = 2;

    // The farm.
    farm.reply("login", TestQueueServer::loginReply());
    farm.reply("getProjectStates", QJsonObject{{"action", "getProjectStates"}, {"data", QJsonObject{{"projects", QJsonArray()}}}});
    farm.reply("getProjectFolderContents",
               QJsonObject{{"action", "getProjectFolderContents"}, {"data", QJsonArray()}, {"serverNumberUpload", 1}});
    farm.reply("createDirs", [&](const TestQueueServer::Frame &frame) {
        return QStringList{withCustom(frame, {{"action", "createDirs"}, {"data", QJsonObject{{"result", true}}}})};
    });
    farm.reply("getTexFolderContents", [&](const TestQueueServer::Frame &frame) {
        return QStringList{withCustom(frame, {{"action", "getTexFolderContents"}, {"data", QJsonObject{{"files", QJsonArray()}}}})};
    });
    // The file server is checked for real: the farm says yes only for identical files.
    QStringList files{"road.max", "road.max.jpg", "road.max.cfg", "tex/wood.png", "tex/deep/stone.tif"};
    QByteArray cfgAtCheck;
    farm.reply("checkFiles", [&](const TestQueueServer::Frame &frame) {
        bool all = true;
        for (const QString &name : files) {
            const bool same = readFile(ftp.filePath(name)) == readFile(f.userFilePath(name));
            if (!same)
                qWarning() << "the file server does not hold" << name << s.jobList.size() << QFileInfo(ftp.filePath(name)).size()
                           << QFileInfo(f.userFilePath(name)).size();
            all = all && same;
        }
        cfgAtCheck = f.cfg("road.max");
        return QStringList{withCustom(frame, {{"action", "checkFiles"}, {"data", QJsonObject{{"result", all}}}})};
    });
    farm.reply("addjob", [&](const TestQueueServer::Frame &frame) {
        return QStringList{withCustom(frame, {{"action", "addjob"},
                                              {"data", QJsonObject{{"id", "job-4711"}, {"server_download", 1}}}})};
    });

    // The client: the server connection and the upload plug-in, joined by signature.
    VaneLink link(serverTimings());
    link.setPeskSettings(&s);
    connect(&link, &VaneLink::setSyncStateSignal, &link, [&] {
        s.syncActive = true;
        link.syncSlot();
    });
    QPluginLoader loader(qEnvironmentVariable("PESK_PLUGIN_DIR") + '/' + Platform::pluginFileName("VaneSend"));
    QObject *sendObject = loader.instance();
    QVERIFY2(sendObject, qPrintable(loader.errorString()));
    auto *send = qobject_cast<VaneSendInterface *>(sendObject);
    QVERIFY(send);
    send->setPeskSettings(&s);
    QVERIFY(connect(&link, SIGNAL(UploadJobSignal()), sendObject, SLOT(uploadJobSlot())));
    QVERIFY(connect(&link, SIGNAL(texDbResultSignal(QString,QString,QString)), sendObject,
                    SLOT(texDbResultSlot(QString,QString,QString))));
    QVERIFY(connect(sendObject, SIGNAL(checkFilesSignal(PeskProject*)), &link, SLOT(checkFilesSlot(PeskProject*))));
    QVERIFY(connect(&s, SIGNAL(makeRequest(QString,QJsonObject,PeskProject*,QString)), &link,
                    SLOT(makeRequest(QString,QJsonObject,PeskProject*,QString))));

    link.loginSlot(ftp.user(), ftp.password());
    QVERIFY(farm.waitForFrame("getProjectStates", 1, 20000));

    // The host plug-in writes the job: its files, its .cfg, then the refresh marker.
    QVERIFY(writeUserFile(f, "road.max", bytes(150000, 'a')));
    QVERIFY(writeUserFile(f, "road.max.jpg", bytes(2000, 'j')));
    QVERIFY(writeUserFile(f, "tex/wood.png", bytes(300000, 'w')));
    QVERIFY(writeUserFile(f, "tex/deep/stone.tif", bytes(1200000, 's')));
    QVERIFY(f.writeCfg("road.max", "[region]\r\nprogram=MAX\r\nautostart=1\r\nprio=60\r\n[files]\r\n"
                                   "path0=tex/wood.png\r\npathsize0=300000\r\n"
                                   "path1=tex/deep/stone.tif\r\npathsize1=1200000\r\npaths=2\r\n"));
    QVERIFY(f.folder.writeFile("projects/orvex_qzlm_refresh.txt", QByteArray()));

    const auto actions = [&] {
        QStringList seen;
        for (const TestQueueServer::Frame &frame : farm.frames())
            seen << frame.action();
        return seen.join(' ');
    };
    QVERIFY2(farm.waitForFrame("addjob", 1, 120000), qPrintable(actions()));
    QTRY_VERIFY_WITH_TIMEOUT(f.cfg("road.max").contains("autostart=2"), 10000);

    // The .cfg went up as it was at the check; it has grown since.
    for (const QString &name : files)
        if (!name.endsWith(".cfg"))
            QCOMPARE(readFile(ftp.filePath(name)), readFile(f.userFilePath(name)));
    QVERIFY(farm.lastFrame("checkFiles").json.isEmpty() == false);
    QStringList order;
    for (const TestQueueServer::Frame &frame : farm.frames())
        if (QStringList{"checkFiles", "setuploadchecked", "addjob"}.contains(frame.action()))
            order << frame.action();
    // Under load the FTP test server now and then keeps a short copy of a file sent
    // over TLS (the client's close can reset the data connection); the farm's check
    // then fails and the job is sent again, as the product does for any failed check.
    const int lastCheck = order.lastIndexOf("checkFiles");
    QVERIFY2(lastCheck >= 0 && lastCheck <= 2, qPrintable(order.join(' ')));
    QCOMPARE(order.mid(lastCheck), (QStringList{"checkFiles", "setuploadchecked", "addjob"}));
    QCOMPARE(order.count("setuploadchecked"), 1);
    QCOMPARE(farm.lastFrame("checkFiles").data().value("uploadMethod").toString(), QString("FTPS"));
    // The .cfg's "prio" as the cfg reader takes it (it adds 49).
    QCOMPARE(farm.lastFrame("addjob").data().value("prio").toInt(), 60 + 49);
    QCOMPARE(farm.lastFrame("addjob").data().value("pack").toString(), QString("metered"));
    QVERIFY(cfgAtCheck.startsWith("[region]\r\nprogram=MAX\r\nautostart=1\r\n"));
    QCOMPARE(f.cfg("road.max"), cfgAtCheck + "\r\nuploadfinished=true\r\nautostart=2");

    PeskProject *job = link.findJobByName(nullptr, "road.max", QString());
    QVERIFY(job);
    QVERIFY(job->isUploaded);
    QCOMPARE(job->id, QString("job-4711"));
    QCOMPARE(s.runningJobUploads, 0);

    send->exitApplicationSlot();
    QDir::setCurrent(previousDir);
}

QTEST_MAIN(TestRoadToFarm)
#include "tst_roadtofarm.moc"
