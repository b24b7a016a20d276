// The road of one job, end to end: the local farm (pesk-farm) with its real file
// servers, a copy of the built client with its seven plug-ins in an application folder
// of its own, a job dropped as a host plug-in drops it once the client has logged in,
// and the client ended as the uninstaller ends it. Per transport the job's files reach
// the farm byte for byte, the farm's frames reach the download folder byte for byte,
// also those rendered while the client was already downloading, and the job's .cfg,
// status file, log and link tell the story in order.
#include <QtTest>

#include "roadclient.h"
#include "roadfarm.h"

#include <QFileInfo>

namespace {

const QString kJob = QStringLiteral("road.max");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the client and the farm leave behind while the job travels, sampled as the
// test waits.
struct Watch
{
    QStringList statusFiles;             // each new content of the status file
    bool downloadedBeforeLastFrame = false;
    int framesLocalWhenRendered = -1;    // frames in the download folder at RENDERED
};

class Road
{
public:
    explicit Road(const QString &transport)
        : transport(transport)
    {
    }

    QString downloadFolder() const
    {
        return client.userFolder(farm.user()) + QStringLiteral("/QuilmPesk/Download/output/") + kJob;
    }
    QString cfgPath() const { return client.userFolder(farm.user()) + QLatin1Char('/') + kJob + QStringLiteral(".cfg"); }
    QString statusPath() const { return client.userFolder(farm.user()) + QStringLiteral("/orvex_qzlm_status_info.txt"); }
    QStringList frames() const
    {
        QStringList files;
        for (const RoadFarm::Event &event : farm.events(QStringLiteral("frame")))
            files << event.fields.value(QStringLiteral("file")).toString();
        return files;
    }
    int localFrames() const
    {
        int count = 0;
        for (const QString &frame : frames())
            count += QFileInfo(downloadFolder() + QLatin1Char('/') + frame).isFile() ? 1 : 0;
        return count;
    }
    bool lastFrameRendered() const
    {
        for (const RoadFarm::Event &event : farm.events(QStringLiteral("frame"))) {
            if (event.fields.value(QStringLiteral("done")) == event.fields.value(QStringLiteral("count")))
                return true;
        }
        return false;
    }

    // One sample of the watch.
    void sample(Watch *watch)
    {
        farm.poll();
        const QString status = QString::fromUtf8(readFile(statusPath()));
        if (!status.isEmpty() && (watch->statusFiles.isEmpty() || watch->statusFiles.last() != status))
            watch->statusFiles << status;
        if (readFile(cfgPath()).contains("downloaded=true") && !lastFrameRendered())
            watch->downloadedBeforeLastFrame = true;
        if (watch->framesLocalWhenRendered < 0
            && farm.waitFor(QStringLiteral("state"),
                            [](const QJsonObject &e) { return e.value(QStringLiteral("state")) == QLatin1String("RENDERED"); },
                            0)
                   >= 0)
            watch->framesLocalWhenRendered = localFrames();
    }

    // Waits for an event while sampling.
    int waitWatching(Watch *watch, const QString &name, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired() && client.isRunning()) {
            sample(watch);
            const int found = farm.waitFor(name, {}, 0);
            if (found >= 0)
                return found;
            QTest::qWait(20);
        }
        return -1;
    }

    QString story() const
    {
        return QStringLiteral("farm:\n") + farm.output().right(6000) + QStringLiteral("\nclient log:\n")
               + client.log().right(6000);
    }

    const QString transport;
    RoadFarm farm;
    RoadClient client;
};

QString serverOf(const QString &transport)
{
    return transport == QLatin1String("ftps") ? QStringLiteral("ftp") : transport;
}

} // namespace

class TestRoad : public QObject
{
    Q_OBJECT
private slots:
    void jobTravelsTheRoad_data();
    void jobTravelsTheRoad();
};

void TestRoad::jobTravelsTheRoad_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("uploadMethod");
    // How the server's log names an upload and a download of a file (a zipped upload
    // goes as "<file>.zipstream"). internal-sftp logs its file operations to syslog
    // only, so SFTP shows its logins alone.
    QTest::addColumn<QString>("uploadLine");
    QTest::addColumn<QString>("downloadLine");
    QTest::newRow("ftp") << "ftp" << "FTP" << "END RECEIVED %1" << "END SENT %1";
    QTest::newRow("ftps") << "ftps" << "FTPS" << "END RECEIVED %1" << "END SENT %1";
    QTest::newRow("sftp") << "sftp" << "SFTP" << "" << "";
    QTest::newRow("https") << "https" << "HTTPS" << "PUT /filetransfers/%1" << "GET /filetransfers/%1 ";
}

void TestRoad::jobTravelsTheRoad()
{
    QFETCH(QString, transport);
    QFETCH(QString, uploadMethod);
    QFETCH(QString, uploadLine);
    QFETCH(QString, downloadLine);

    Road road(transport);
    const QString server = serverOf(transport);
    // The frames come slowly enough that the client downloads while the farm renders.
    QVERIFY2(road.farm.start({QStringLiteral("--servers"), server, QStringLiteral("--frames"), QStringLiteral("4"),
                              QStringLiteral("--queued-ms"), QStringLiteral("1500"), QStringLiteral("--frame-ms"),
                              QStringLiteral("1500")}),
             qPrintable(road.farm.errorString()));
    if (!road.farm.missing(server).isEmpty())
        QSKIP(qPrintable(road.farm.missing(server)));
    QVERIFY(road.client.isValid());
    QVERIFY2(road.farm.writeClientSettings(road.client.appFolder(), road.client.projects(), transport),
             qPrintable(road.farm.errorString()));
    QVERIFY(road.client.start());
    QVERIFY2(road.farm.waitFor(QStringLiteral("login"),
                               [](const QJsonObject &e) { return e.value(QStringLiteral("accepted")).toBool(); }, 60000)
                 >= 0,
             qPrintable(road.story()));
    QVERIFY2(road.farm.dropJob(road.client.projects(),
                               {QStringLiteral("--name"), kJob, QStringLiteral("--textures"), QStringLiteral("3"),
                                QStringLiteral("--texture-bytes"), QStringLiteral("400000")}),
             qPrintable(road.farm.errorString()));

    Watch watch;
    QVERIFY2(road.waitWatching(&watch, QStringLiteral("downloadComplete"), 150000) >= 0, qPrintable(road.story()));
    // The .cfg's last lines come right after the farm heard of the download.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(road.cfgPath()).contains("linkCreated=true"), 20000);
    road.sample(&watch);

    // Every file of the job on the farm, byte for byte, and sent by this transport.
    const QString user = road.client.userFolder(road.farm.user());
    QStringList files{kJob, kJob + QStringLiteral(".jpg")};
    for (int i = 1; i <= 3; ++i)
        files << QStringLiteral("tex/road_texture%1.raw").arg(i);
    const QStringList serverLog = road.farm.logLines(server);
    if (transport == QLatin1String("sftp"))
        QVERIFY(!serverLog.filter(QStringLiteral("Accepted password for ") + road.farm.user() + QLatin1Char(' ')).isEmpty());
    for (const QString &file : files) {
        const QByteArray local = readFile(user + QLatin1Char('/') + file);
        QVERIFY(!local.isEmpty());
        QVERIFY2(readFile(road.farm.filePath(file)) == local, qPrintable(file));
        if (!uploadLine.isEmpty())
            QVERIFY2(!serverLog.filter(uploadLine.arg(file)).isEmpty(), qPrintable(file + QLatin1Char('\n') + serverLog.join('\n').right(3000)));
    }
    // The .cfg went up as it was then; the client has appended to it since.
    const QByteArray farmCfg = readFile(road.farm.filePath(kJob + QStringLiteral(".cfg")));
    QVERIFY(farmCfg.contains("autostart=1"));
    QVERIFY(readFile(road.cfgPath()).startsWith(farmCfg));

    // Announced, checked and submitted once each, in this order.
    QStringList steps;
    for (const QString &action : road.farm.actions()) {
        if (action == QLatin1String("setuploadstarted") || action == QLatin1String("checkFiles")
            || action == QLatin1String("addjob"))
            steps << action;
    }
    QCOMPARE(steps, (QStringList{"setuploadstarted", "checkFiles", "addjob"}));
    const QList<RoadFarm::Event> requests = road.farm.events(QStringLiteral("request"));
    for (const RoadFarm::Event &event : requests) {
        if (event.fields.value(QStringLiteral("action")) == QLatin1String("checkFiles"))
            QCOMPARE(event.fields.value(QStringLiteral("uploadMethod")).toString(), uploadMethod);
    }
    QCOMPARE(road.farm.events(QStringLiteral("checked")).size(), 1);
    QVERIFY(road.farm.events(QStringLiteral("checked")).first().fields.value(QStringLiteral("result")).toBool());

    // Every frame in the download folder, byte for byte, fetched by this transport;
    // some already while the farm was rendering.
    const QStringList frames = road.frames();
    QCOMPARE(frames.size(), 4);
    for (const QString &frame : frames) {
        const QString remote = QStringLiteral("output/") + kJob + QLatin1Char('/') + frame;
        const QByteArray served = readFile(road.farm.filePath(remote));
        QVERIFY(!served.isEmpty());
        QVERIFY2(readFile(road.downloadFolder() + QLatin1Char('/') + frame) == served, qPrintable(frame));
        if (!downloadLine.isEmpty())
            QVERIFY2(!serverLog.filter(downloadLine.arg(remote)).isEmpty(), qPrintable(remote));
        QVERIFY(!QFile::exists(road.downloadFolder() + QLatin1Char('/') + frame + QStringLiteral(".dlstarted")));
    }
    QVERIFY2(watch.framesLocalWhenRendered >= 1, qPrintable(road.story()));
    QVERIFY(!watch.downloadedBeforeLastFrame);

    // The .cfg's bookkeeping, in order.
    const QByteArray cfg = readFile(road.cfgPath());
    int at = 0;
    for (const char *line : {"uploadfinished=true", "autostart=2", "downloaded=true", "downloadFinishedSent=true",
                             "linkCreated=true"}) {
        const int found = cfg.indexOf(line, at);
        QVERIFY2(found >= at, qPrintable(QString::fromLatin1(line) + QLatin1Char('\n') + QString::fromUtf8(cfg)));
        at = found;
    }
    // The link to the download folder.
    const QFileInfo link(user + QStringLiteral("/QuilmPesk/Download/") + kJob + QStringLiteral(".lnk"));
    QVERIFY(link.isSymLink());
    QCOMPARE(QFileInfo(link.symLinkTarget()).canonicalFilePath(), QFileInfo(road.downloadFolder()).canonicalFilePath());
    QCOMPARE(road.farm.events(QStringLiteral("downloadComplete")).size(), 1);

    // The status file went through queued, running and finished.
    int step = -1;
    for (const QString &count : {QStringLiteral("jobsQueuedCount:1"), QStringLiteral("jobsRunningCount:1"),
                                 QStringLiteral("jobsReadyCount:1")}) {
        int found = -1;
        for (int i = step + 1; i < watch.statusFiles.size() && found < 0; ++i) {
            if (watch.statusFiles.at(i).contains(count))
                found = i;
        }
        QVERIFY2(found > step, qPrintable(count + QLatin1Char('\n') + watch.statusFiles.join(QStringLiteral("--\n"))));
        step = found;
    }
    // And so did the log.
    const QString log = road.client.log();
    int line = -1;
    for (const QString &text : {kJob + QStringLiteral(": setText QUEUD"), kJob + QStringLiteral(": setText RENDERING"),
                                kJob + QStringLiteral(": tray message: Render complete"),
                                kJob + QStringLiteral(": tray message: Download finished")}) {
        const int found = log.indexOf(text, line + 1);
        QVERIFY2(found > line, qPrintable(text + QLatin1Char('\n') + log.right(4000)));
        line = found;
    }

    QVERIFY2(road.client.exitUninstall(), qPrintable(road.client.debugOutput().right(3000)));
}

QTEST_MAIN(TestRoad)
#include "tst_road.moc"
