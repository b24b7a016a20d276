// A file server of the farm killed in the middle of an upload or a download and
// started again on its port, per transport: the job still completes byte for byte on
// both sides, files completed before the fault are not sent again, an interrupted one
// continues from its offset where the transport resumes (FTP and FTPS both ways, HTTPS
// downloads; the servers' logs show it), and "downloaded=true" never precedes the last
// frame.
#include <QtTest>

#include "roadfixture.h"

using namespace road;


class TestServerFaults : public QObject
{
    Q_OBJECT
private slots:
    void jobSurvivesAServerKilled_data();
    void jobSurvivesAServerKilled();
};

void TestServerFaults::jobSurvivesAServerKilled_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("upload");
    for (const char *transport : {"ftp", "ftps", "sftp", "https", "torva"}) {
        QTest::addRow("%s mid-upload", transport) << QString::fromLatin1(transport) << true;
        QTest::addRow("%s mid-download", transport) << QString::fromLatin1(transport) << false;
    }
}

void TestServerFaults::jobSurvivesAServerKilled()
{
    QFETCH(QString, transport);
    QFETCH(bool, upload);
    Road road(transport);
    const QString server = serverOf(transport);
    ROAD_REQUIRE_BEGUN(road.beginSlowed(upload));

    // Wait for a file in the middle of its transfer.
    Watch watch;
    const MidTransfer caught = road.catchMidTransfer(&watch, upload);
    ROAD_VERIFY2(!caught.interrupted.isEmpty(), road.story());
    const QString &interrupted = caught.interrupted;
    const QStringList &completed = caught.completed;
    const int logBefore = caught.logBefore;

    road.farm.command(QStringLiteral("stop ") + server);
    QVERIFY(road.farm.waitFor(QStringLiteral("server"), [](const QJsonObject &e) {
        return e.value(QStringLiteral("state")) == QLatin1String("stopped");
    }, 20000) >= 0);
    // The outage itself: shorter than the client's quick retries.
    QTest::qWait(1500);
    road.farm.command(QStringLiteral("start ") + server);
    QVERIFY(road.farm.waitFor(QStringLiteral("server"), [](const QJsonObject &e) {
        return e.value(QStringLiteral("state")) == QLatin1String("started");
    }, 20000) >= 0);

    const QString outcome = road.completesAfterFault(&watch, upload, caught.before);
    ROAD_VERIFY2(outcome.isEmpty(), outcome);

    // An interrupted file continues from its offset where the transport resumes.
    const QStringList log = road.farm.logLines(server).mid(logBefore);
    if (server == QLatin1String("ftp")) {
        if (upload) {
            // The client asks for the size and appends the rest.
            QVERIFY2(!log.filter(QStringLiteral("APPE ") + QFileInfo(interrupted).fileName()).isEmpty(),
                     qPrintable(log.join('\n').right(3000)));
        } else {
            const QList<qint64> offsets = restOffsets(log);
            ROAD_VERIFY2(!offsets.isEmpty() && offsets.last() >= kStarted, log.join('\n').right(3000));
        }
        const QString word = upload ? QStringLiteral("END RECEIVED ") : QStringLiteral("END SENT ");
        for (const QString &file : completed)
            QVERIFY2(log.filter(word + (upload ? file : road.remoteFrame(file))).isEmpty(), qPrintable(file));
    } else if (server == QLatin1String("https") && !upload) {
        bool ranged = false;
        for (const QString &line : log.filter(QStringLiteral("GET /filetransfers/") + road.remoteFrame(interrupted) + QLatin1Char(' ')))
            ranged = ranged || (line.contains(QStringLiteral("\"bytes=")) && !line.contains(QStringLiteral("\"bytes=0-")));
        ROAD_VERIFY2(ranged, log.join('\n').right(3000));
        for (const QString &frame : completed)
            QVERIFY(log.filter(QStringLiteral("GET /filetransfers/") + road.remoteFrame(frame) + QLatin1Char(' ')).isEmpty());
    }
    ROAD_VERIFY2(road.client.exitUninstall(), road.client.debugOutput().right(3000));
}

QTEST_MAIN(TestServerFaults)
#include "tst_serverfaults.moc"
