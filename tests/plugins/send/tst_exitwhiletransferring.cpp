// The built client as a process against the local farm, ended as the uninstaller ends
// it while a transfer holds its connection open: SFTP and FTPS, an upload and a download
// in the middle of a file, and an accelerated upload waiting for the server's end line. The exit has to close the connections while the SSH and TLS
// libraries still work (they tear themselves down at the end of the process), so the
// client ends with code 0, not a crash signal.
#include <QtTest>

#include "pesksettings.h"
#include "roadclient.h"
#include "roadfarm.h"

#include <QDirIterator>
#include <QElapsedTimer>

namespace {

// The size of the largest file the farm holds under folder so far.
qint64 largestFileUnder(const QString &folder)
{
    qint64 largest = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        largest = qMax(largest, it.fileInfo().size());
    }
    return largest;
}

} // namespace

class TestExitWhileTransferring : public QObject
{
    Q_OBJECT
private slots:
    void exitInTheMiddleOfAFile_data();
    void exitInTheMiddleOfAFile();
};

void TestExitWhileTransferring::exitInTheMiddleOfAFile_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("upload");
    QTest::newRow("sftp upload") << "sftp" << "sftp" << true;
    QTest::newRow("ftps upload") << "ftps" << "ftp" << true;
    QTest::newRow("sftp download") << "sftp" << "sftp" << false;
    QTest::newRow("ftps download") << "ftps" << "ftp" << false;
    // The delivery waits for the server's end line, which the server holds back.
    QTest::newRow("torva upload") << "torva" << "torva" << true;
}

void TestExitWhileTransferring::exitInTheMiddleOfAFile()
{
    QFETCH(QString, transport);
    QFETCH(QString, server);
    QFETCH(bool, upload);
    const QString job = QStringLiteral("exit.max");
    const qint64 textureBytes = upload ? 20000000 : 100000;

    RoadFarm farm;
    // A download row: one large frame, rendered at once.
    const QStringList frames{QStringLiteral("--frames"), QStringLiteral("1"), QStringLiteral("--frame-pixels"),
                             QStringLiteral("2500"), QStringLiteral("--queued-ms"), QStringLiteral("0"),
                             QStringLiteral("--frame-ms"), QStringLiteral("0")};
    QVERIFY2(farm.start(QStringList{QStringLiteral("--servers"), server} + (upload ? QStringList() : frames)),
             qPrintable(farm.errorString()));
    if (!farm.missing(server).isEmpty())
        QSKIP(qPrintable(farm.missing(server)));
    const bool held = transport == QLatin1String("torva");
    if (held) {
        QFile faults(farm.state() + QStringLiteral("/logs/torva/faults.json"));
        QVERIFY(faults.open(QIODevice::WriteOnly) && faults.write(R"({"holdMs": 120000})") > 0);
    }
    RoadClient client;
    QVERIFY(client.isValid());
    QVERIFY2(farm.writeClientSettings(client.appFolder(), client.projects(), transport), qPrintable(farm.errorString()));
    {
        // Slow enough that the file is still on its way when the exit comes.
        const auto ini = PeskSettings::openSettingsFile(client.appFolder() + QStringLiteral("/settings.ini"));
        const QString direction = upload ? QStringLiteral("Upload") : QStringLiteral("Download");
        ini->setValue(QStringLiteral("Network/bandwidthLimit") + direction, true);
        ini->setValue(QStringLiteral("Network/bandwidthLimit") + direction + QStringLiteral("value"), 200);
        ini->sync();
        QCOMPARE(ini->status(), QSettings::NoError);
    }
    QVERIFY(client.start());
    QVERIFY2(farm.waitFor(QStringLiteral("login"),
                          [](const QJsonObject &e) { return e.value(QStringLiteral("accepted")).toBool(); }, 60000)
                 >= 0,
             qPrintable(client.log().right(3000)));
    QVERIFY2(farm.dropJob(client.projects(), {QStringLiteral("--name"), job, QStringLiteral("--textures"),
                                              QStringLiteral("1"), QStringLiteral("--texture-bytes"),
                                              QString::number(textureBytes)}),
             qPrintable(farm.errorString()));

    // Part of the file has arrived: the connection is open and busy.
    const QString arriving = upload ? farm.filePath(QStringLiteral("tex"))
                                    : client.userFolder(farm.user()) + QStringLiteral("/QuilmPesk/Download/output/") + job;
    // Held: the first file whose bytes are there waits for its end line.
    const qint64 enough = held ? 0 : 100000;
    QVERIFY2(QTest::qWaitFor([&] { return largestFileUnder(held ? farm.root() : arriving) > enough || !client.isRunning(); },
                             90000),
             qPrintable(client.debugOutput().right(3000)));
    QVERIFY(client.isRunning());
    if (upload && !held)
        QVERIFY(largestFileUnder(arriving) < textureBytes);
    else
        QVERIFY(farm.waitFor(QStringLiteral("downloadComplete"), {}, 0) < 0);

    QElapsedTimer exiting;
    exiting.start();
    QVERIFY2(client.exitUninstall(), qPrintable(QStringLiteral("exit status %1, code %2\n")
                                                    .arg(client.process()->exitStatus())
                                                    .arg(client.process()->exitCode())
                                                + client.debugOutput().right(3000)));
    // Within the loader's exit guard (10 s): no transfer holds the exit.
    QVERIFY2(exiting.elapsed() < 10000, qPrintable(QString::number(exiting.elapsed())));
}

QTEST_GUILESS_MAIN(TestExitWhileTransferring)
#include "tst_exitwhiletransferring.moc"
