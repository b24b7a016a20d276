// The scripted fake client that worker tests use: it fails where the script says, leaves
// the partial copy a real failure would leave, and follows the real client's resume rule.

#include <QtTest>

#include "faketransferclient.h"
#include "recordingtransfercallback.h"
#include "testbytes.h"

// The tests share data.bin, which they only read, and one temporary folder; each makes its own
// remote, so faults, logins and call records don't leak from one test to the next.
class TestFakeTransferClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void failsAtTheChosenByteAndResumes();
    void downloadFailsAtTheChosenByteAndResumes();
    void connectFaultsAndReuse();
    void abortStopsBetweenChunks();

private:
    QString local(const QString &name) const { return m_folder.path() + QLatin1Char('/') + name; }
    QTemporaryDir m_folder;
    QByteArray m_data;
};

// Runs once before the other tests. The file object closes on return, which flushes all 300000
// bytes before an upload reads them.
void TestFakeTransferClient::initTestCase()
{
    m_data = TestBytes::content(300000);
    QFile file(local(QStringLiteral("data.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(m_data);
}

void TestFakeTransferClient::failsAtTheChosenByteAndResumes()
{
    // The remote holds the files, faults and counters and outlives a connection; the client holds
    // only its side, so the test can inspect what a failed upload left behind.
    auto remote = std::make_shared<FakeTransferRemote>();
    FakeTransferClient client(remote);
    // The fault fires once: the first upload stops at byte 100000, and the resumed one passes that
    // point.
    remote->failUploadAtByte(100000);
    TransferRequest request;
    request.localPath = local(QStringLiteral("data.bin"));
    request.remotePath = QStringLiteral("job/data.bin");
    RecordingTransferCallback callback;

    TransferResult result = client.upload(request, &callback);
    QCOMPARE(result.outcome, TransferOutcome::Failed);
    QCOMPARE(result.error.code, TransferError::Code::ConnectionLost);
    QCOMPARE(result.bytesTransferred, 100000);
    QVERIFY(remote->file(request.remotePath) == m_data.left(100000));
    QVERIFY(!client.isConnected());

    // With resume set, the client asks for the remote size, 100000, and starts there, so it sends
    // 300000 - 100000 = 200000 bytes. The offset is reported apart from the bytes sent.
    request.resume = true;
    result = client.upload(request, &callback);
    QVERIFY(result.succeeded());
    QCOMPARE(result.offset, 100000);
    QCOMPARE(result.bytesTransferred, 200000);
    QVERIFY(remote->file(request.remotePath) == m_data);
    // The failure cost the connection, so the second upload had to log in again.
    QCOMPARE(remote->logins(), 2);
    // The size query appears only for the resumed upload; the first began at 0 without asking.
    QCOMPARE(remote->calls(), (QStringList{QStringLiteral("upload job/data.bin from 0"),
                                           QStringLiteral("size job/data.bin"),
                                           QStringLiteral("upload job/data.bin from 100000")}));

    // Resume is still set and the remote copy now has the full 300000 bytes, so there is nothing
    // to send.
    result = client.upload(request, &callback);
    QVERIFY(result.nothingLeft);
}

void TestFakeTransferClient::downloadFailsAtTheChosenByteAndResumes()
{
    auto remote = std::make_shared<FakeTransferRemote>();
    remote->setFile(QStringLiteral("output/a.exr"), m_data);
    FakeTransferClient client(remote);
    // For a download the partial copy is the local file: 123456 bytes stay on disk, and its size
    // becomes the offset of the second try.
    remote->failDownloadAtByte(123456);
    TransferRequest request;
    request.localPath = local(QStringLiteral("a.exr"));
    request.remotePath = QStringLiteral("output/a.exr");
    QCOMPARE(client.download(request, nullptr).outcome, TransferOutcome::Failed);
    QCOMPARE(QFileInfo(request.localPath).size(), 123456);
    request.resume = true;
    const TransferResult result = client.download(request, nullptr);
    QVERIFY(result.succeeded());
    QCOMPARE(result.offset, 123456);
    QFile file(request.localPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Comparing the whole content catches a wrong joint at byte 123456, which a size check alone
    // would miss.
    QVERIFY(file.readAll() == m_data);
}

void TestFakeTransferClient::connectFaultsAndReuse()
{
    auto remote = std::make_shared<FakeTransferRemote>();
    auto client = FakeTransferClient::factory(remote)();
    // Refuses one connect only. The refused try doesn't count as a login, so the count is 1 after
    // the next two calls.
    remote->failConnect();
    TransferResult result = client->connect();
    QCOMPARE(result.outcome, TransferOutcome::NoConnection);
    QCOMPARE(result.error.code, TransferError::Code::LoginFailed);
    QVERIFY(client->connect().newConnection);
    // A second connect on a live connection succeeds without logging in and says so through
    // newConnection.
    QVERIFY(!client->connect().newConnection);
    QCOMPARE(remote->logins(), 1);
    // The drop happens on the remote side; the client must notice it at the next connect and log
    // in again, which makes two logins.
    remote->dropConnection();
    QVERIFY(client->connect().newConnection);
    QCOMPARE(remote->logins(), 2);
}

void TestFakeTransferClient::abortStopsBetweenChunks()
{
    auto remote = std::make_shared<FakeTransferRemote>();
    // The abort limit is a multiple of the chunk size, so the upload ends after exactly five
    // chunks of 10000 bytes, and the result and the remote copy agree on 50000.
    remote->setChunkBytes(10000);
    FakeTransferClient client(remote);
    RecordingTransferCallback callback;
    callback.abortAtBytes(50000);
    TransferRequest request;
    request.localPath = local(QStringLiteral("data.bin"));
    request.remotePath = QStringLiteral("job/abort.bin");
    const TransferResult result = client.upload(request, &callback);
    QCOMPARE(result.outcome, TransferOutcome::Aborted);
    QCOMPARE(result.bytesTransferred, 50000);
    QCOMPARE(remote->file(request.remotePath).size(), 50000);
}

QTEST_GUILESS_MAIN(TestFakeTransferClient)
#include "tst_faketransferclient.moc"
