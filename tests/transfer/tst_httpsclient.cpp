// The transfer layer's HTTPS/WebDAV client against Apache (mod_dav) and against our
// stub of the farm's file service: whole PUTs with missing folders made, the size by
// PROPFIND (Depth 0) on both kinds of answer, the farm's Content-Range form for a
// resumed PUT (accepted by the stub, refused by Apache), the login, certificate and
// host-name checks, the proxy, the abort check, and the answers' parser on its own.
// Downloads: tst_httpsdownload.

#include <QtTest>

#include "recordingtransfercallback.h"
#include "testbytes.h"
#include "testcertificates.h"
#include "testconnectproxy.h"
#include "testdavserver.h"
#include "testhttpsstub.h"

#include "transfer/davpropfind.h"
#include "transfer/transferclient.h"

namespace {

// The fixed seed goes into every call, so the contents used in this file differ by size alone and
// a failing run can be repeated with the same bytes.
QByteArray content(int size)
{
    return TestBytes::content(size, 88172645u);
}

using TestBytes::readFile;

} // namespace

// All test functions share one set of certificates and servers, and files put on a server stay
// there until the end. Each test therefore works in a remote folder of its own (scenes, sizes,
// ranged, refused and so on); a new test should do the same, or it may find leftovers of another.
class TestHttpsClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    // Qt Test calls a slot ending in _data to fill a table, then runs the slot of the same name
    // without the suffix once per row.
    void propfindAnswers_data();
    void propfindAnswers();
    void wholeUploadToApache();
    void sizeOfMissingAndPresentFiles_data();
    void sizeOfMissingAndPresentFiles();
    void rangedUploadToStub_data();
    void rangedUploadToStub();
    void apacheRefusesTheFarmsRange();
    void wrongPassword();
    void untrustedServer_data();
    void untrustedServer();
    void changedCaFileIsReadAgain();
    void throughProxy();
    void abortCheckStopsUpload();

private:
    QString local(const QString &name, const QByteArray &data);

    TestCertificates m_certificates;
    // Only its CA file is used: it is a real CA file, but not the one behind the servers'
    // certificate, so a client given it must reject them.
    TestCertificates m_otherCa;
    TestDavServer m_dav;
    TestHttpsStub m_stub;
    // Stays false where Apache cannot be run; tests that need it then skip, giving m_davWhy as the
    // reason.
    bool m_davRuns = false;
    QString m_davWhy;
    QTemporaryDir m_local;
};

// Qt Test runs this before the other slots, and a failure here keeps them from running. The
// certificates have to be made first because both servers are started with them.
void TestHttpsClient::initTestCase()
{
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    QVERIFY2(m_otherCa.make(), qPrintable(m_otherCa.errorString()));
    QVERIFY2(m_stub.start(m_certificates), qPrintable(m_stub.errorString()));
    // A machine without a usable Apache is no failure: only the tests that need it are skipped,
    // while a start that fails although canRun() said yes does fail the run.
    m_davRuns = TestDavServer::canRun(&m_davWhy);
    if (m_davRuns)
        QVERIFY2(m_dav.start(m_certificates), qPrintable(m_dav.errorString()));
}

// Writes the bytes to a file in the temporary folder and returns its path. The same name used
// again replaces the earlier content. The QFile is closed when it goes out of scope, so the bytes
// are on disk before a client opens the path.
QString TestHttpsClient::local(const QString &name, const QByteArray &data)
{
    const QString path = m_local.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(data);
    return path;
}

void TestHttpsClient::propfindAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("size");
    // The prefix lp1 is bound on an inner element and differs from the D around it, though both
    // mean "DAV:". The size has to be found by namespace, not by a fixed prefix.
    QTest::newRow("Apache, lp1") << QByteArray(R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:"><D:response xmlns:lp1="DAV:"><D:href>/a</D:href><D:propstat><D:prop>
<lp1:resourcetype/><lp1:getcontentlength>1000</lp1:getcontentlength></D:prop></D:propstat></D:response></D:multistatus>)")
                                 << qint64(1000);
    // 5000000000 is more than 32 bits can hold; cut to 32 bits it would come out as 705032704.
    QTest::newRow("farm, ns0, over 4 GiB") << QByteArray(R"(<ns0:multistatus xmlns:ns0="DAV:"><ns0:response><ns0:propstat><ns0:prop><ns0:getcontentlength>5000000000</ns0:getcontentlength></ns0:prop></ns0:propstat></ns0:response></ns0:multistatus>)")
                                           << qint64(5000000000);
    // No prefix at all, and blanks around the number, which must not spoil it: " 7 " gives 7.
    QTest::newRow("default namespace") << QByteArray(R"(<multistatus xmlns="DAV:"><response><propstat><prop><getcontentlength> 7 </getcontentlength></prop></propstat></response></multistatus>)")
                                       << qint64(7);
    // The element has the right local name but belongs to urn:other, so its 9 must not be taken as
    // the size.
    QTest::newRow("another namespace is not it") << QByteArray(R"(<m xmlns:x="urn:other"><x:getcontentlength>9</x:getcontentlength></m>)")
                                                 << qint64(-1);
    QTest::newRow("no size element") << QByteArray(R"(<D:multistatus xmlns:D="DAV:"><D:response/></D:multistatus>)")
                                     << qint64(-1);
    // An element that is there but holds no number gives 0, whereas a missing element gives -1.
    // Callers can tell the two apart.
    QTest::newRow("not a number") << QByteArray(R"(<D:multistatus xmlns:D="DAV:"><D:getcontentlength>many</D:getcontentlength></D:multistatus>)")
                                  << qint64(0);
    // The leading "<<" makes this unreadable for an XML parser, yet the number is still found by
    // the text of the ns0 element.
    QTest::newRow("no XML, farm pattern") << QByteArray("<<broken <ns0:getcontentlength>42</ns0:getcontentlength>")
                                          << qint64(42);
    QTest::newRow("no XML, nothing") << QByteArray("<html>oops") << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(-1);
}

void TestHttpsClient::propfindAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(qint64, size);
    QCOMPARE(DavPropfind::contentLength(body), size);
}

void TestHttpsClient::wholeUploadToApache()
{
    if (!m_davRuns)
        QSKIP(qPrintable(m_davWhy));
    // 3145745 bytes: large enough to need many reads, and odd, so the last block is a short one
    // whatever even buffer size is used.
    const QByteArray data = content(3 * 1024 * 1024 + 17);
    const QString path = local("whole.bin", data);
    auto client = createTransferClient();
    client->setServer(m_dav.transferServer(m_certificates.caFile()));
    RecordingTransferCallback callback;
    TransferRequest request;
    request.localPath = path;
    // Left unencoded, the "#" would start a URL fragment and the file would be stored as "a b".
    // The two folders do not exist yet, so the upload has to make them.
    request.remotePath = "scenes/tex/a b#1.tga";

    const TransferResult sent = client->upload(request, &callback);
    QVERIFY2(sent.succeeded(), qPrintable(sent.error.toText()));
    QCOMPARE(sent.bytesTransferred, qint64(data.size()));
    QCOMPARE(readFile(m_dav.filePath("scenes/tex/a b#1.tga")), data);
    // The last progress report must reach the full size, not stop at the block before it.
    QCOMPARE(callback.lastBytes, qint64(data.size()));
    // The folders were made with MKCOL, the name encoded into one segment. Apache logs
    // a request once its answer is out.
    QTRY_VERIFY(!m_dav.requests().filter("PUT /filetransfers/scenes/tex/a b#1.tga 201").isEmpty());
    // This check does not wait by itself: it relies on the folder's MKCOL being logged before the
    // PUT that the check above waited for. The line for the parent folder "scenes/" does not match
    // this text, so one hit is expected.
    QCOMPARE(m_dav.requests().filter("MKCOL /filetransfers/scenes/tex/ 201").size(), 1);

    // Sent again over the same login: replaced.
    const QByteArray shorter = content(1000);
    // Rewrites the file that request.localPath already names, so the same request can be sent
    // again unchanged.
    local("whole.bin", shorter);
    QVERIFY(client->upload(request, &callback).succeeded());
    // The comparison covers the length too: if only the first 1000 bytes had been overwritten, the
    // old tail would make it fail.
    QCOMPARE(readFile(m_dav.filePath("scenes/tex/a b#1.tga")), shorter);
}

void TestHttpsClient::sizeOfMissingAndPresentFiles_data()
{
    QTest::addColumn<QString>("peer");
    // The Apache row is left out where Apache cannot run, so the stub row is still tested instead
    // of the whole function being skipped.
    if (m_davRuns)
        QTest::newRow("apache") << "apache";
    QTest::newRow("stub") << "stub";
}

void TestHttpsClient::sizeOfMissingAndPresentFiles()
{
    QFETCH(QString, peer);
    // The conditional operator needs one common type for its two branches; the cast makes both a
    // reference to the base class, so neither server object is copied.
    HttpsTestPeer &server = peer == "apache" ? static_cast<HttpsTestPeer &>(m_dav) : m_stub;
    QVERIFY(server.putFile("sizes/held.bin", content(12345)));
    auto client = createTransferClient();
    client->setServer(server.transferServer(m_certificates.caFile()));

    const TransferResult held = client->remoteSize("sizes/held.bin");
    QVERIFY2(held.succeeded(), qPrintable(held.error.toText()));
    QCOMPARE(held.size, qint64(12345));
    // A file that is not there is an answer, not an error: the call succeeds with size -1. Only
    // succeeded() together with the size tells "missing" from "could not ask".
    const TransferResult missing = client->remoteSize("sizes/none.bin");
    QVERIFY2(missing.succeeded(), qPrintable(missing.error.toText()));
    QCOMPARE(missing.size, qint64(-1));
    // A missing parent folder must give the same result as a missing file, so callers need not
    // check folders first.
    const TransferResult noFolder = client->remoteSize("nofolder/none.bin");
    QVERIFY(noFolder.succeeded());
    QCOMPARE(noFolder.size, qint64(-1));
    // Depth is checked where each server shows it: Apache in its log, which is written after the
    // answer and so has to be waited for, the stub in its recorded requests, where the last one
    // comes from the nofolder call above.
    if (peer == "apache")
        QTRY_VERIFY(!m_dav.requests().filter(QRegularExpression("^PROPFIND /filetransfers/sizes/held.bin 207 \"-\" \"0\"")).isEmpty());
    else
        QCOMPARE(m_stub.requests().last().depth, QString("0"));
}

void TestHttpsClient::rangedUploadToStub_data()
{
    QTest::addColumn<qint64>("held");
    QTest::addColumn<qint64>("resumeOffset");
    QTest::addColumn<QString>("range");
    QTest::addColumn<qint64>("body");
    // The farm's form puts the total size where standard HTTP puts the last byte's index:
    // 400-1000/1000 instead of 400-999/1000. The body is still 1000 - 400 = 600 bytes.
    QTest::newRow("offset known: 400 of 1000") << qint64(400) << qint64(400) << "bytes 400-1000/1000" << qint64(600);
    QTest::newRow("offset 0 of 1000") << qint64(0) << qint64(0) << "bytes 0-1000/1000" << qint64(1000);
    // An offset of -1 means the caller does not know it. The client asks the server, learns 700,
    // and sends the remaining 300 bytes.
    QTest::newRow("asked first: 700 of 1000") << qint64(700) << qint64(-1) << "bytes 700-1000/1000" << qint64(300);
    // The local file has only 1000 bytes, so offset 5000 cannot be right; the whole file is sent
    // from 0.
    QTest::newRow("beyond the end counts as 0") << qint64(0) << qint64(5000) << "bytes 0-1000/1000" << qint64(1000);
}

void TestHttpsClient::rangedUploadToStub()
{
    QFETCH(qint64, held);
    QFETCH(qint64, resumeOffset);
    QFETCH(QString, range);
    QFETCH(qint64, body);
    const QByteArray data = content(1000);
    // The server holds a true beginning of the same data, so the final comparison succeeds only if
    // the sent part lands at exactly the right place.
    QVERIFY(m_stub.putFile("ranged/a.tga", data.left(int(held))));
    // Without this, requests.first() below would be a request of an earlier row or test.
    m_stub.clearRequests();
    auto client = createTransferClient();
    client->setServer(m_stub.transferServer(m_certificates.caFile()));
    RecordingTransferCallback callback;
    TransferRequest request;
    request.localPath = local("ranged.bin", data);
    request.remotePath = "ranged/a.tga";
    request.resume = true;
    request.resumeOffset = resumeOffset;

    const TransferResult sent = client->upload(request, &callback);
    QVERIFY2(sent.succeeded(), qPrintable(sent.error.toText()));
    QCOMPARE(readFile(m_stub.filePath("ranged/a.tga")), data);
    const QList<TestHttpsStub::Request> requests = m_stub.requests();
    QCOMPARE(requests.last().method, QString("PUT"));
    QCOMPARE(requests.last().contentRange, range);
    QCOMPARE(requests.last().length, body);
    // Counts what this upload sent, not the size of the finished file: 600 for the row that starts
    // at 400.
    QCOMPARE(sent.bytesTransferred, body);
    QCOMPARE(callback.beginOffset, 1000 - body);
    // A known offset must not cost an extra round trip: PROPFIND comes first only when the offset
    // was given as -1.
    QCOMPARE(requests.first().method, QString(resumeOffset < 0 ? "PROPFIND" : "PUT"));
}

void TestHttpsClient::apacheRefusesTheFarmsRange()
{
    if (!m_davRuns)
        QSKIP(qPrintable(m_davWhy));
    const QByteArray data = content(1000);
    QVERIFY(m_dav.putFile("refused/a.tga", data.left(400)));
    auto client = createTransferClient();
    client->setServer(m_dav.transferServer(m_certificates.caFile()));
    TransferRequest request;
    request.localPath = local("refused.bin", data);
    request.remotePath = "refused/a.tga";
    request.resume = true;
    request.resumeOffset = 400;

    // The callback is optional; this and several later tests pass none.
    const TransferResult sent = client->upload(request, nullptr);
    QCOMPARE(sent.outcome, TransferOutcome::Failed);
    // This 400 is the HTTP status "Bad Request"; that it equals the resume offset is chance.
    QCOMPARE(sent.error.serverReply, 400);
    QCOMPARE(sent.error.code, TransferError::Code::RemoteRefused);
    // The part already on the server survives the refusal, so nothing sent earlier is lost.
    QCOMPARE(readFile(m_dav.filePath("refused/a.tga")), data.left(400));
}

void TestHttpsClient::wrongPassword()
{
    auto client = createTransferClient();
    TransferServer server = m_stub.transferServer(m_certificates.caFile());
    // Everything else in the settings is right, so the failure can only come from the login.
    server.password = "Wrong-Secret-99";
    client->setServer(server);
    TransferRequest request;
    request.localPath = local("login.bin", content(5000));
    request.remotePath = "login/a.bin";

    const TransferResult sent = client->upload(request, nullptr);
    // A refused login counts as NoConnection, not Failed, although the server did answer with a
    // status.
    QCOMPARE(sent.outcome, TransferOutcome::NoConnection);
    QCOMPARE(sent.error.code, TransferError::Code::LoginFailed);
    QCOMPARE(sent.error.serverReply, 401);
    QVERIFY2(sent.error.text.startsWith("The server refused the login: HTTP 401"), qPrintable(sent.error.text));
    QVERIFY(sent.error.isPermanent());
    QVERIFY(!sent.error.toText().contains("Wrong-Secret-99"));
    // Basic authentication sends user and password joined by a colon in Base64, which anyone can
    // turn back. The error text must hold the password in neither form.
    QVERIFY(!sent.error.toText().contains(QByteArray("pesk:Wrong-Secret-99").toBase64()));
    // The header's name stays visible with its value masked, which also shows that the two checks
    // above looked at a text that includes the request headers.
    QVERIFY2(sent.error.toText().contains("Authorization: ***"), qPrintable(sent.error.toText()));
    const TransferResult login = client->connect();
    QCOMPARE(login.outcome, TransferOutcome::NoConnection);
    QVERIFY(!QFile::exists(m_stub.filePath("login/a.bin")));
}

void TestHttpsClient::untrustedServer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("otherCa");
    // Each row breaks one check and keeps the other right: here the host name fits but the CA does
    // not, in the next row the other way round.
    QTest::newRow("certificate of another CA") << "127.0.0.1" << true;
    QTest::newRow("name not in the certificate") << "other.localhost" << false;
}

void TestHttpsClient::untrustedServer()
{
    QFETCH(QString, host);
    QFETCH(bool, otherCa);
    auto client = createTransferClient();
    TransferServer server = m_stub.transferServer(otherCa ? m_otherCa.caFile() : m_certificates.caFile());
    // Only the name changes; port and login stay the stub's. The name must still lead to the stub,
    // or the error would be a failed connection rather than a rejected certificate.
    server.host = host;
    client->setServer(server);
    TransferRequest request;
    request.localPath = local("trust.bin", content(100));
    request.remotePath = "trust/a.bin";

    const TransferResult sent = client->upload(request, nullptr);
    QCOMPARE(sent.outcome, TransferOutcome::NoConnection);
    QCOMPARE(sent.error.code, TransferError::Code::CertificateRejected);
    QVERIFY(!QFile::exists(m_stub.filePath("trust/a.bin")));
}

// The CA file is parsed once, not once per handshake: a file replaced on disk must
// still be the one that counts, on the same client too.
void TestHttpsClient::changedCaFileIsReadAgain()
{
    const QString caFile = m_local.filePath("trusted.pem");
    // QFile::copy() does not overwrite an existing file, so the old one has to go before each copy
    // in this test.
    QFile::remove(caFile);
    QVERIFY(QFile::copy(m_otherCa.caFile(), caFile));
    auto client = createTransferClient();
    client->setServer(m_stub.transferServer(caFile));
    TransferRequest request;
    request.localPath = local("changed-ca.bin", content(100));
    request.remotePath = "changed-ca/a.bin";
    QCOMPARE(client->upload(request, nullptr).error.code, TransferError::Code::CertificateRejected);

    // Same path, new content, and no second setServer(): the client has to notice the change by
    // itself.
    QFile::remove(caFile);
    QVERIFY(QFile::copy(m_certificates.caFile(), caFile));
    const TransferResult sent = client->upload(request, nullptr);
    QVERIFY2(sent.succeeded(), qPrintable(sent.error.toText()));
    QVERIFY(QFile::exists(m_stub.filePath("changed-ca/a.bin")));

    // And back, on a client with no session to resume: refused again.
    QFile::remove(caFile);
    QVERIFY(QFile::copy(m_otherCa.caFile(), caFile));
    auto fresh = createTransferClient();
    fresh->setServer(m_stub.transferServer(caFile));
    QCOMPARE(fresh->upload(request, nullptr).error.code, TransferError::Code::CertificateRejected);
}

void TestHttpsClient::throughProxy()
{
    TestConnectProxy proxy;
    QVERIFY2(proxy.start("proxyuser"), qPrintable(proxy.errorString()));
    auto client = createTransferClient();
    TransferServer server = m_stub.transferServer(m_certificates.caFile());
    // The server's address stays the stub's; the proxy is an extra hop with a login of its own,
    // separate from the server's.
    server.proxy.kind = TransferProxy::Kind::Http;
    server.proxy.host = "127.0.0.1";
    server.proxy.port = proxy.port();
    server.proxy.user = "proxyuser";
    server.proxy.password = proxy.password();
    client->setServer(server);
    const QByteArray data = content(70000);
    TransferRequest request;
    request.localPath = local("proxy.bin", data);
    request.remotePath = "proxy/a.bin";

    const TransferResult sent = client->upload(request, nullptr);
    QVERIFY2(sent.succeeded(), qPrintable(sent.error.toText()));
    QCOMPARE(readFile(m_stub.filePath("proxy/a.bin")), data);
    // The upload would also succeed over a direct connection, so only the proxy's own record
    // proves that the tunnel to the stub's port was used.
    QVERIFY(!proxy.requests().filter("CONNECT 127.0.0.1:" + QString::number(m_stub.port())).isEmpty());
}

void TestHttpsClient::abortCheckStopsUpload()
{
    auto client = createTransferClient();
    client->setServer(m_stub.transferServer(m_certificates.caFile()));
    RecordingTransferCallback callback;
    callback.abortAtBytes(100000);
    TransferRequest request;
    request.localPath = local("abort.bin", content(4 * 1024 * 1024));
    request.remotePath = "abort/a.bin";
    // At this rate the 4 MiB would take about ten seconds, while the abort is due after 100000
    // bytes, about a quarter of a second. Without the limit a local connection could swallow the
    // whole file before the abort took effect.
    request.maxBytesPerSecond = 400000;

    const TransferResult sent = client->upload(request, &callback);
    QCOMPARE(sent.outcome, TransferOutcome::Aborted);
    // No exact count is expected, since more bytes may be on their way when the abort is noticed;
    // it just has to be less than the whole file.
    QVERIFY(sent.bytesTransferred < 4 * 1024 * 1024);
}

// The .moc include below is needed because the Q_OBJECT class is declared in a .cpp file, not in a
// header.
QTEST_MAIN(TestHttpsClient)
#include "tst_httpsclient.moc"
