// The road of one job, end to end: the local farm (pesk-farm) with its real file
// servers, a copy of the built client with its seven plug-ins in an application folder
// of its own, a job dropped as a host plug-in drops it once the client has logged in,
// and the client ended as the uninstaller ends it. Per transport the job's files reach
// the farm byte for byte, the farm's frames reach the download folder byte for byte,
// also those rendered while the client was already downloading, and the job's .cfg,
// status file, log and link tell the story in order.
#include <QtTest>

#include "roadfixture.h"

using namespace road;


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
    QTest::newRow("torva") << "torva" << "TORVA" << "\"direction\": \"send\", \"path\": \"%1"
                           << "\"direction\": \"get\", \"path\": \"%1\"";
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
    const QString began = road.begin({QStringLiteral("--frames"), QStringLiteral("4"), QStringLiteral("--queued-ms"),
                                      QStringLiteral("1500"), QStringLiteral("--frame-ms"), QStringLiteral("1500")},
                                     {QStringLiteral("--textures"), QStringLiteral("3"), QStringLiteral("--texture-bytes"),
                                      QStringLiteral("400000")});
    ROAD_REQUIRE_BEGUN(began);
    Watch watch;
    const QString ended = road.end(&watch);
    ROAD_VERIFY2(ended.isEmpty(), ended);

    // Every file of the job on the farm, byte for byte, and sent by this transport.
    const QString user = road.client.userFolder(road.farm.user());
    QCOMPARE(road.firstDifferentFile(), QString());
    const QStringList serverLog = road.farm.logLines(server);
    if (transport == QLatin1String("sftp"))
        QVERIFY(!serverLog.filter(QStringLiteral("Accepted password for ") + road.farm.user() + QLatin1Char(' ')).isEmpty());
    // The farm's FTP server takes a TLS data connection only on the control connection's
    // session, as production servers do: none refused.
    ROAD_VERIFY2(serverLog.filter(QStringLiteral("REFUSED DATA")).isEmpty(), serverLog.join('\n').right(3000));
    for (const QString &file : road.jobFiles()) {
        if (!uploadLine.isEmpty())
            ROAD_VERIFY2(!serverLog.filter(uploadLine.arg(file)).isEmpty(), file + QLatin1Char('\n') + serverLog.join('\n').right(3000));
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
    QCOMPARE(road.firstDifferentFrame(), QString());
    for (const QString &frame : frames) {
        const QString remote = road.remoteFrame(frame);
        if (!downloadLine.isEmpty())
            QVERIFY2(!serverLog.filter(downloadLine.arg(remote)).isEmpty(), qPrintable(remote));
        QVERIFY(!QFile::exists(road.downloadFolder() + QLatin1Char('/') + frame + QStringLiteral(".dlstarted")));
    }
    ROAD_VERIFY2(watch.framesLocalWhenRendered >= 1, road.story());
    QVERIFY(!watch.downloadedBeforeLastFrame);

    // The .cfg's bookkeeping, in order.
    const QByteArray cfg = readFile(road.cfgPath());
    int at = 0;
    for (const char *line : {"uploadfinished=true", "autostart=2", "downloaded=true", "downloadFinishedSent=true",
                             "linkCreated=true"}) {
        const int found = cfg.indexOf(line, at);
        ROAD_VERIFY2(found >= at, QString::fromLatin1(line) + QLatin1Char('\n') + QString::fromUtf8(cfg));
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
        ROAD_VERIFY2(found > step, count + QLatin1Char('\n') + watch.statusFiles.join(QStringLiteral("--\n")));
        step = found;
    }
    // And so did the log.
    const QString log = road.client.log();
    int line = -1;
    for (const QString &text : {kJob + QStringLiteral(": setText QUEUD"), kJob + QStringLiteral(": setText RENDERING"),
                                kJob + QStringLiteral(": tray message: Render complete"),
                                kJob + QStringLiteral(": tray message: Download finished")}) {
        const int found = log.indexOf(text, line + 1);
        ROAD_VERIFY2(found > line, text + QLatin1Char('\n') + log.right(4000));
        line = found;
    }

    ROAD_VERIFY2(road.client.exitUninstall(), road.client.debugOutput().right(3000));
}

QTEST_MAIN(TestRoad)
#include "tst_road.moc"
