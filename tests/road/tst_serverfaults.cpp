// A file server of the farm killed in the middle of an upload or a download and
// started again on its port, per transport: the job still completes byte for byte on
// both sides, files completed before the fault are not sent again, an interrupted one
// continues from its offset where the transport resumes (FTP and FTPS both ways, HTTPS
// downloads; the servers' logs show it), and "downloaded=true" never precedes the last
// frame.
#include <QtTest>

#include "roadfixture.h"

#include <QDirIterator>

using namespace road;

namespace {

constexpr qint64 kTextureBytes = 900000;
constexpr qint64 kStarted = 50000; // a transfer this far along is in the middle

// Files under folder with their modification times.
QMap<QString, QDateTime> stamps(const QString &folder, const QStringList &names)
{
    QMap<QString, QDateTime> found;
    for (const QString &name : names)
        found.insert(name, QFileInfo(folder + QLatin1Char('/') + name).lastModified());
    return found;
}

// The offsets of the REST commands in an FTP server's log.
QList<qint64> restOffsets(const QStringList &log)
{
    QList<qint64> offsets;
    for (const QString &line : log) {
        if (line.startsWith(QLatin1String("REST ")))
            offsets << line.mid(5).toLongLong();
    }
    return offsets;
}

} // namespace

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
    for (const char *transport : {"ftp", "ftps", "sftp", "https"}) {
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
    // The side under test is slowed by the client's own bandwidth limit, so the kill
    // lands in the middle of a file.
    const QStringList farmOptions = upload ? QStringList{QStringLiteral("--frames"), QStringLiteral("2"),
                                                         QStringLiteral("--frame-ms"), QStringLiteral("300")}
                                           : QStringList{QStringLiteral("--frames"), QStringLiteral("2"),
                                                         QStringLiteral("--frame-ms"), QStringLiteral("300"),
                                                         QStringLiteral("--frame-pixels"), QStringLiteral("2800")};
    const QString began = road.begin(
        farmOptions,
        {QStringLiteral("--textures"), QStringLiteral("3"), QStringLiteral("--texture-bytes"), QString::number(kTextureBytes)},
        [upload](QSettings &ini) {
            // Whole files, so the server's copy shows how far an upload got.
            ini.setValue(QStringLiteral("Settings/zipUpEnabled"), false);
            ini.setValue(upload ? QStringLiteral("Network/bandwidthLimitUpload") : QStringLiteral("Network/bandwidthLimitDownload"), true);
            ini.setValue(upload ? QStringLiteral("Network/bandwidthLimitUploadvalue") : QStringLiteral("Network/bandwidthLimitDownloadvalue"),
                         upload ? 300 : 16000);
            // A frame (some 9 MB) must not fit into the sockets' buffers whole, or the
            // server has sent it all before it is killed.
            ini.setValue(QStringLiteral("Network/sftpReceiveBuffer"), 65536);
        });
    if (began.startsWith(QLatin1String("skip: ")))
        QSKIP(qPrintable(began));
    QVERIFY2(began.isEmpty(), qPrintable(began));

    // Wait for a file in the middle of its transfer.
    Watch watch;
    QString interrupted;
    QStringList completed;
    QDeadlineTimer deadline(120000);
    while (interrupted.isEmpty() && !deadline.hasExpired()) {
        road.sample(&watch);
        completed.clear();
        if (upload) {
            for (const QString &file : road.jobFiles()) {
                const qint64 size = QFileInfo(road.farm.filePath(file)).size();
                const qint64 full = QFileInfo(road.localFile(file)).size();
                if (size == full)
                    completed << file;
                else if (file.startsWith(QLatin1String("tex/")) && size >= kStarted)
                    interrupted = file;
            }
            // Apache takes a PUT into a hidden file first.
            QDirIterator it(road.farm.filePath(QStringLiteral("tex")), QDir::Files | QDir::Hidden);
            while (interrupted.isEmpty() && it.hasNext()) {
                it.next();
                if (it.fileName().startsWith(QLatin1Char('.')) && it.fileInfo().size() >= kStarted)
                    interrupted = QStringLiteral("tex/") + it.fileName();
            }
        } else {
            for (const QString &frame : road.frames()) {
                const QString local = road.downloadFolder() + QLatin1Char('/') + frame;
                const bool marked = QFile::exists(local + QStringLiteral(".dlstarted"));
                if (!marked && QFileInfo(local).isFile())
                    completed << frame;
                else if (marked && QFileInfo(local).size() >= kStarted)
                    interrupted = frame;
            }
        }
        QTest::qWait(10);
    }
    QVERIFY2(!interrupted.isEmpty(), qPrintable(road.story()));
    const QMap<QString, QDateTime> before = upload ? stamps(road.farm.root(), completed)
                                                   : stamps(road.downloadFolder(), completed);
    const int logBefore = road.farm.logLines(server).size();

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

    const QString ended = road.end(&watch, 180000);
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
    QCOMPARE(road.firstDifferentFile(), QString());
    QCOMPARE(road.firstDifferentFrame(), QString());
    QVERIFY(!watch.downloadedBeforeLastFrame);
    // Completed files stay as they were.
    const QMap<QString, QDateTime> after = upload ? stamps(road.farm.root(), completed)
                                                  : stamps(road.downloadFolder(), completed);
    QCOMPARE(after, before);

    // An interrupted file continues from its offset where the transport resumes.
    const QStringList log = road.farm.logLines(server).mid(logBefore);
    if (server == QLatin1String("ftp")) {
        if (upload) {
            // The client asks for the size and appends the rest.
            QVERIFY2(!log.filter(QStringLiteral("APPE ") + QFileInfo(interrupted).fileName()).isEmpty(),
                     qPrintable(log.join('\n').right(3000)));
        } else {
            const QList<qint64> offsets = restOffsets(log);
            QVERIFY2(!offsets.isEmpty() && offsets.last() >= kStarted, qPrintable(log.join('\n').right(3000)));
        }
        const QString word = upload ? QStringLiteral("END RECEIVED ") : QStringLiteral("END SENT ");
        for (const QString &file : completed)
            QVERIFY2(log.filter(word + (upload ? file : road.remoteFrame(file))).isEmpty(), qPrintable(file));
    } else if (server == QLatin1String("https") && !upload) {
        bool ranged = false;
        for (const QString &line : log.filter(QStringLiteral("GET /filetransfers/") + road.remoteFrame(interrupted) + QLatin1Char(' ')))
            ranged = ranged || (line.contains(QStringLiteral("\"bytes=")) && !line.contains(QStringLiteral("\"bytes=0-")));
        QVERIFY2(ranged, qPrintable(log.join('\n').right(3000)));
        for (const QString &frame : completed)
            QVERIFY(log.filter(QStringLiteral("GET /filetransfers/") + road.remoteFrame(frame) + QLatin1Char(' ')).isEmpty());
    }
    QVERIFY2(road.client.exitUninstall(), qPrintable(road.client.debugOutput().right(3000)));
}

QTEST_MAIN(TestServerFaults)
#include "tst_serverfaults.moc"
