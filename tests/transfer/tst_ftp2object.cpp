// The FTP workers' client object hands every operation to the client it holds.

#include <QtTest>

#include "faketransferclient.h"

#include "transfer/ftp2object.h"

// Drives Ftp2Object with a FakeTransferClient whose shared FakeTransferRemote keeps a log of the
// calls, then once more with no client given. The first test takes one object through connect,
// size, download, upload and disconnect and compares the whole log at the end, so a dropped,
// doubled or reordered operation shows. The second tells from the error code which client answers
// by default.
class TestFtp2Object : public QObject
{
    Q_OBJECT
private slots:
    void forwardsToItsClient();
    void defaultsToLibcurl();
};

void TestFtp2Object::forwardsToItsClient()
{
    auto remote = std::make_shared<FakeTransferRemote>();
    remote->setFile(QStringLiteral("out/a.exr"), QByteArray(5000, 'a'));
    QObject parent;
    // The object takes the client by unique_ptr; the test keeps its own shared_ptr to the remote,
    // so it can still read the log after the disconnect.
    auto *ftp = new Ftp2Object(std::make_unique<FakeTransferClient>(remote), &parent);
    TransferServer server;
    server.host = QStringLiteral("files.example");
    ftp->setServer(server);
    QCOMPARE(ftp->server().host, server.host);
    QVERIFY(ftp->connect().succeeded());
    QVERIFY(ftp->isConnected());
    QCOMPARE(ftp->remoteSize(QStringLiteral("out/a.exr")).size, 5000);
    QTemporaryDir folder;
    TransferRequest request;
    request.localPath = folder.path() + QStringLiteral("/a.exr");
    request.remotePath = QStringLiteral("out/a.exr");
    QVERIFY(ftp->download(request, nullptr).succeeded());
    // The upload sends the file the download just wrote, so the 5000 bytes checked below have gone
    // both ways.
    request.remotePath = QStringLiteral("in/a.exr");
    QVERIFY(ftp->upload(request, nullptr).succeeded());
    QCOMPARE(remote->file(QStringLiteral("in/a.exr")).size(), 5000);
    ftp->disconnect();
    QVERIFY(!ftp->isConnected());
    QCOMPARE(remote->calls(), (QStringList{QStringLiteral("connect"), QStringLiteral("size out/a.exr"),
                                           QStringLiteral("download out/a.exr from 0"),
                                           QStringLiteral("upload in/a.exr from 0"),
                                           QStringLiteral("disconnect")}));
}

void TestFtp2Object::defaultsToLibcurl()
{
    Ftp2Object ftp;
    TransferServer server;
    server.host = QStringLiteral("bad host name");
    ftp.setServer(server);
    // The libcurl client refuses the name before any network work.
    QCOMPARE(ftp.connect().error.code, TransferError::Code::BadRequest);
}

QTEST_GUILESS_MAIN(TestFtp2Object)
#include "tst_ftp2object.moc"
