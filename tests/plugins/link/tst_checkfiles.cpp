// VaneLink::checkFilesSlot: the "checkFiles" request that closes a job's upload.

#include "linktestsupport.h"

#include <QTest>

// Checks how a job's upload is closed through checkFilesSlot. Ordinary jobs run once per table
// row: the upload switches, error flag and data centre go in, and the one request text the link
// produces is compared with the row's expected JSON. An upload test job takes another path,
// sending nothing and ending on the spot with its signal. Both tests build their own settings and
// link, so no state passes between them.
class TestCheckFiles : public QObject
{
    Q_OBJECT

private slots:
    void request_data();
    void request();
    void uploadTestJobEndsWithoutRequest();
};

void TestCheckFiles::request_data()
{
    // Each row streams its values in the order of these columns, and QFETCH finds them by name and
    // type, so a new column needs a value at the same position in every row.
    QTest::addColumn<bool>("encryption");
    QTest::addColumn<bool>("ccc");
    QTest::addColumn<bool>("sftp");
    QTest::addColumn<bool>("https");
    QTest::addColumn<bool>("expedat");
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("dataCentre");
    QTest::addColumn<QString>("expected");
    // CCC is on but encryption is off, and the method stays "FTP": CCC counts only together with
    // encryption.
    QTest::newRow("plain FTP")
        << false << true << false << false << false << false << 1
        << R"({"action":"checkFiles","custom":{"scene":"job.max"},"data":{"error":false,"scene":"job.max","serverNumberUpload":1,"uploadMethod":"FTP"}})";
    QTest::newRow("FTPS") << true << false << false << false << false << false << 1
                          << R"({"action":"checkFiles","custom":{"scene":"job.max"},"data":{"error":false,"scene":"job.max","serverNumberUpload":1,"uploadMethod":"FTPS"}})";
    QTest::newRow("FTPS with CCC, upload error, data centre 2")
        << true << true << false << false << false << true << 2
        << R"({"action":"checkFiles","custom":{"scene":"job.max"},"data":{"error":true,"scene":"job.max","serverNumberUpload":2,"uploadMethod":"FTPSCCC"}})";
    // From here on, several switches are on at once to pin their precedence: SFTP wins over
    // encryption, HTTPS over SFTP, and expedat, reported as "TORVA", over all of them.
    QTest::newRow("SFTP over FTPS") << true << false << true << false << false << false << 1
                                    << R"({"action":"checkFiles","custom":{"scene":"job.max"},"data":{"error":false,"scene":"job.max","serverNumberUpload":1,"uploadMethod":"SFTP"}})";
    QTest::newRow("HTTPS over SFTP") << false << false << true << true << false << false << 1
                                     << R"({"action":"checkFiles","custom":{"scene":"job.max"},"data":{"error":false,"scene":"job.max","serverNumberUpload":1,"uploadMethod":"HTTPS"}})";
    QTest::newRow("TORVA over all") << true << true << true << true << true << false << 1
                                    << R"({"action":"checkFiles","custom":{"scene":"job.max"},"data":{"error":false,"scene":"job.max","serverNumberUpload":1,"uploadMethod":"TORVA"}})";
}

void TestCheckFiles::request()
{
    QFETCH(bool, encryption);
    QFETCH(bool, ccc);
    QFETCH(bool, sftp);
    QFETCH(bool, https);
    QFETCH(bool, expedat);
    QFETCH(bool, error);
    QFETCH(int, dataCentre);
    QFETCH(QString, expected);

    LinkSettings fixture;
    fixture.settings.ftpEncryptionUp = encryption;
    fixture.settings.ftpCCC = ccc;
    fixture.settings.useSftpUp = sftp;
    fixture.settings.useHttpsUp = https;
    fixture.settings.useExpedatUp = expedat;
    CaughtLink<> link(fixture.settings);
    PeskProject *job = fixture.addJob(QStringLiteral("job.max"), QStringLiteral("7"));
    job->uploadError = error;
    job->serverNumberUpload = dataCentre;

    link.checkFilesSlot(job);
    // The comparison is on exact text, so key order matters; QJsonObject writes its keys sorted. A
    // second request would fail it too, as the list must hold just one.
    QCOMPARE(link.texts(), QStringList{expected});
    // Sending the request only puts the job into waiting; it must not count as uploaded yet.
    QVERIFY(job->waitingForCheckFiles);
    QVERIFY(!job->isUploaded);
}

void TestCheckFiles::uploadTestJobEndsWithoutRequest()
{
    LinkSettings fixture;
    CaughtLink<> link(fixture.settings);
    PeskProject *job = fixture.addJob(QStringLiteral("uploadTest"));
    job->isUploadTest = true;
    // Both containers get an entry first, otherwise the emptiness checks at the end would pass
    // without any clearing.
    job->alreadyUploadingFilesHash.insert(QStringLiteral("tex/a.png"), 10);
    job->uploadFinishedList.insert(QStringLiteral("tex/a.png"));
    // The spy has to exist before the slot runs, since it records only later emissions.
    QSignalSpy finished(job, &PeskProject::testFinishedSignal);

    link.checkFilesSlot(job);
    QVERIFY(link.texts().isEmpty());
    QVERIFY(job->isUploaded);
    QCOMPARE(finished.count(), 1);
    QVERIFY(job->alreadyUploadingFilesHash.isEmpty());
    QVERIFY(job->uploadFinishedList.isEmpty());
}

QTEST_MAIN(TestCheckFiles)
#include "tst_checkfiles.moc"
