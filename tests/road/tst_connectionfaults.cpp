// Faults on the way besides a killed file server: a file server frozen and thawed, the
// queue connection dropped without a closing handshake in the middle of an upload and
// of a download, and the client killed in the middle of a download and started again.
// Each job completes byte for byte, files complete before the fault are not written
// again, and "downloaded=true" never precedes the last frame; the restarted client
// continues its interrupted frame from its offset.
#include <QtTest>

#include "roadfixture.h"

using namespace road;

class TestConnectionFaults : public QObject
{
    Q_OBJECT
private slots:
    void jobSurvivesTheFault_data();
    void jobSurvivesTheFault();
};

void TestConnectionFaults::jobSurvivesTheFault_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("fault");
    QTest::newRow("file server frozen mid-download") << "ftp" << false << "freeze";
    QTest::newRow("queue dropped mid-upload") << "ftps" << true << "drop";
    QTest::newRow("queue dropped mid-download") << "ftps" << false << "drop";
    QTest::newRow("client killed mid-download") << "ftps" << false << "kill client";
}

void TestConnectionFaults::jobSurvivesTheFault()
{
    QFETCH(QString, transport);
    QFETCH(bool, upload);
    QFETCH(QString, fault);
    Road road(transport);
    const QString server = serverOf(transport);
    ROAD_REQUIRE_BEGUN(road.beginSlowed(upload));

    Watch watch;
    const MidTransfer caught = road.catchMidTransfer(&watch, upload);
    ROAD_VERIFY2(!caught.interrupted.isEmpty(), road.story());
    const QStringList &completed = caught.completed;
    const int logBefore = caught.logBefore;
    const auto isState = [](const char *state) {
        return [state](const QJsonObject &e) { return e.value(QStringLiteral("state")) == QLatin1String(state); };
    };

    if (fault == QLatin1String("freeze")) {
        road.farm.command(QStringLiteral("freeze ") + server);
        QVERIFY(road.farm.waitFor(QStringLiteral("server"), isState("frozen"), 20000) >= 0);
        // The stall itself, shorter than the client's time-outs.
        QTest::qWait(2000);
        road.farm.command(QStringLiteral("thaw ") + server);
        QVERIFY(road.farm.waitFor(QStringLiteral("server"), isState("thawed"), 20000) >= 0);
    } else if (fault == QLatin1String("drop")) {
        const int from = road.farm.events().size();
        road.farm.command(QStringLiteral("drop"));
        QVERIFY(road.farm.waitFor(QStringLiteral("dropped"), [](const QJsonObject &e) {
            return e.value(QStringLiteral("count")).toInt() >= 1;
        }, 20000) >= 0);
        // The client notices and logs in again.
        ROAD_VERIFY2(road.farm.waitFor(QStringLiteral("login"), {}, 150000, from) >= 0, road.story());
    } else {
        road.client.kill();
        const int from = road.farm.events().size();
        QVERIFY(road.client.start());
        ROAD_VERIFY2(road.farm.waitFor(QStringLiteral("login"), {}, 60000, from) >= 0, road.story());
    }

    const QString outcome = road.completesAfterFault(&watch, upload, caught.before);
    ROAD_VERIFY2(outcome.isEmpty(), outcome);
    const QStringList log = road.farm.logLines(server);
    // Every file went up once, and every frame came down once (FTP logs each end): its
    // end stands once in the whole log. A file reaches its full size a moment before the
    // server logs its end, so the end of one caught complete may follow the catch.
    const QString word = upload ? QStringLiteral("END RECEIVED ") : QStringLiteral("END SENT ");
    for (const QString &file : completed) {
        const QString end = word + (upload ? file : road.remoteFrame(file));
        QVERIFY2(log.count(end) == 1, qPrintable(end + QStringLiteral(" x %1").arg(log.count(end))));
    }
    if (fault == QLatin1String("kill client")) {
        // The started copy continues the interrupted frame where the killed one stopped.
        const QList<qint64> offsets = restOffsets(log.mid(logBefore));
        ROAD_VERIFY2(!offsets.isEmpty() && offsets.last() >= kStarted, log.mid(logBefore).join('\n').right(3000));
    }
    ROAD_VERIFY2(road.client.exitUninstall(), road.client.debugOutput().right(3000));
}

QTEST_MAIN(TestConnectionFaults)
#include "tst_connectionfaults.moc"
