// The transfer layer's HTTPS GET against Apache: whole and resumed downloads arrive
// byte-identical under names with blanks, "#" and "%", an error answer never reaches
// the local file, a server that ignores the range has the file written again from 0,
// a wrong password fails, a server the client cannot trust gets no request, and each
// file's fresh connection resumes the TLS session of the one before.

#include <QtTest>

#include "recordingtransfercallback.h"
#include "testbytes.h"
#include "testcertificates.h"
#include "testdavserver.h"
#include "testhttpsstub.h"

#include "transfer/transferclient.h"

using TestBytes::content;
using TestBytes::readFile;
using TestBytes::writeFile;

// Apache serves the tests that need real range support and TLS session logging. The stub takes
// those for an ignored range and for rejected certificates, so these run on machines without
// Apache too.
class TestHttpsDownload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void downloadFromApache_data();
    void downloadFromApache();
    void errorAnswerLeavesLocalFile();
    void ignoredRangeWritesFromZero();
    void freshConnectionsResumeTheSession();
    void wrongPassword();
    void untrustedServer_data();
    void untrustedServer();

private:
    TestCertificates m_certificates;
    TestCertificates m_otherCa;
    TestDavServer m_dav;
    TestHttpsStub m_stub;
    bool m_davRuns = false;
    QString m_davWhy;
    QTemporaryDir m_local;
};

// Both servers need the certificates at their start, so these are made first. A failure here stops
// the whole run, but an Apache that cannot run just leaves m_davRuns false.
void TestHttpsDownload::initTestCase()
{
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    QVERIFY2(m_otherCa.make(), qPrintable(m_otherCa.errorString()));
    QVERIFY2(m_stub.start(m_certificates), qPrintable(m_stub.errorString()));
    m_davRuns = TestDavServer::canRun(&m_davWhy);
    if (m_davRuns)
        QVERIFY2(m_dav.start(m_certificates), qPrintable(m_dav.errorString()));
}

void TestHttpsDownload::downloadFromApache_data()
{
    QTest::addColumn<QString>("remotePath");
    QTest::addColumn<int>("partial"); // -1: no local file
    QTest::addColumn<bool>("resume");

    QTest::newRow("whole") << "out/shot 1/a b#1%.exr" << -1 << false;
    // The local file is longer than the 3145739 bytes to come, so an old tail would remain if it
    // were not cut off.
    QTest::newRow("whole replaces a longer local file") << "out/b.exr" << 5000000 << false;
    // The "%20" is part of the file's real name. It has to go out as "%2520"; sent as it stands,
    // the server would look for "c d.exr". With 1234567 bytes held, 1911172 remain to be fetched.
    QTest::newRow("resumed from the partial copy") << "out/sub dir/c%20d.exr" << 1234567 << true;
    // A local file of 4000000 bytes cannot be the beginning of a 3145739-byte one, so there is
    // nothing to resume.
    QTest::newRow("resumed, local copy longer: written from 0") << "out/e.exr" << 4000000 << true;
}

void TestHttpsDownload::downloadFromApache()
{
    if (!m_davRuns)
        QSKIP(qPrintable(m_davWhy));
    QFETCH(QString, remotePath);
    QFETCH(int, partial);
    QFETCH(bool, resume);

    const QByteArray data = content(3 * 1024 * 1024 + 11);
    QVERIFY(m_dav.putFile(remotePath, data));
    // The row's name serves as the file name, so no row finds the local file of another.
    const QString local = m_local.filePath(QString(QTest::currentDataTag()).replace(' ', '_'));
    if (partial >= 0) {
        // A shorter copy is a true beginning of the data, so appending the rest gives an identical
        // file. For -1 nothing is written and the download starts without a local file.
        QVERIFY(writeFile(local, partial > data.size() ? content(partial) : data.left(partial)));
    }

    auto client = createTransferClient();
    client->setServer(m_dav.transferServer(m_certificates.caFile()));
    RecordingTransferCallback callback;
    TransferRequest request;
    request.localPath = local;
    request.remotePath = remotePath;
    request.resume = resume;
    const TransferResult got = client->download(request, &callback);
    QVERIFY2(got.succeeded(), qPrintable(got.error.toText()));
    QCOMPARE(readFile(local), data);
    // The expected start: 1234567 for the resumed row and 0 for the others, including the one
    // whose local copy is too long.
    const qint64 from = resume && partial >= 0 && partial < data.size() ? partial : 0;
    QCOMPARE(got.offset, from);
    QCOMPARE(got.bytesTransferred, qint64(data.size()) - from);
}

void TestHttpsDownload::errorAnswerLeavesLocalFile()
{
    if (!m_davRuns)
        QSKIP(qPrintable(m_davWhy));
    const QString local = m_local.filePath("missing.bin");
    QVERIFY(writeFile(local, "partial copy"));
    auto client = createTransferClient();
    client->setServer(m_dav.transferServer(m_certificates.caFile()));
    TransferRequest request;
    request.localPath = local;
    request.remotePath = "out/not there.bin";
    const TransferResult got = client->download(request, nullptr);
    QVERIFY(!got.succeeded());
    QCOMPARE(got.error.code, TransferError::Code::RemoteNotFound);
    // Apache sends an HTML page along with its 404. Had the file been opened for writing before
    // the status was known, the partial copy would be gone or hold that page.
    QCOMPARE(readFile(local), QByteArray("partial copy"));
}

void TestHttpsDownload::ignoredRangeWritesFromZero()
{
    const QByteArray data = content(2 * 1024 * 1024 + 3);
    QVERIFY(m_stub.putFile("out/norange.bin", data));
    const QString local = m_local.filePath("norange.bin");
    // Right first bytes, so an append would not show; rubbish after them would.
    QVERIFY(writeFile(local, data.left(700000)));
    auto client = createTransferClient();
    client->setServer(m_stub.transferServer(m_certificates.caFile()));
    TransferRequest request;
    request.localPath = local;
    request.remotePath = "out/norange.bin";
    // Asks for the bytes from 700000 on, but the stub answers with the whole file. Appending that
    // would give 2797155 bytes instead of 2097155.
    request.resume = true;
    const TransferResult got = client->download(request, nullptr);
    QVERIFY2(got.succeeded(), qPrintable(got.error.toText()));
    // The result reports where writing really began, not the offset that was asked for.
    QCOMPARE(got.offset, qint64(0));
    QCOMPARE(got.bytesTransferred, qint64(data.size()));
    QCOMPARE(readFile(local), data);
}

void TestHttpsDownload::freshConnectionsResumeTheSession()
{
    if (!m_davRuns)
        QSKIP(qPrintable(m_davWhy));
    const QStringList names{"s1.exr", "s2.exr", "s3.exr"};
    for (const QString &name : names)
        QVERIFY(m_dav.putFile("sessions/" + name, content(200000)));
    // Earlier tests have left their own entries in this list; the count lets mid() below pick out
    // the new ones.
    const int before = m_dav.tlsSessions().size();
    // One client for all three files: the TLS session is kept by it and has to outlive
    // disconnect().
    auto client = createTransferClient();
    client->setServer(m_dav.transferServer(m_certificates.caFile()));
    for (const QString &name : names) {
        TransferRequest request;
        request.localPath = m_local.filePath(name);
        request.remotePath = "sessions/" + name;
        const TransferResult got = client->download(request, nullptr);
        QVERIFY2(got.succeeded(), qPrintable(got.error.toText()));
        // Proves that no open connection was reused; otherwise there would be no second handshake
        // in which to resume a session.
        QVERIFY(got.newConnection);
        client->disconnect(); // as the download worker starts every file afresh
    }
    QStringList sessions;
    // The macro evaluates its expression again on each try, so the log is read anew until three
    // entries are there, and sessions then holds the last reading.
    QTRY_COMPARE((sessions = m_dav.tlsSessions().mid(before)).size(), 3);
    // A new client has no session to offer, so its first handshake is a full one; the next two
    // must be shortened.
    QVERIFY2(sessions.at(0).startsWith("Initial GET "), qPrintable(sessions.join('\n')));
    QVERIFY2(sessions.at(1).startsWith("Resumed GET "), qPrintable(sessions.join('\n')));
    QVERIFY2(sessions.at(2).startsWith("Resumed GET "), qPrintable(sessions.join('\n')));
}

void TestHttpsDownload::wrongPassword()
{
    if (!m_davRuns)
        QSKIP(qPrintable(m_davWhy));
    QVERIFY(m_dav.putFile("out/pw.bin", "x"));
    TransferServer server = m_dav.transferServer(m_certificates.caFile());
    server.password += QStringLiteral("-wrong");
    auto client = createTransferClient();
    client->setServer(server);
    TransferRequest request;
    request.localPath = m_local.filePath("pw.bin");
    request.remotePath = "out/pw.bin";
    const TransferResult got = client->download(request, nullptr);
    QVERIFY(!got.succeeded());
    QCOMPARE(got.error.code, TransferError::Code::LoginFailed);
    // The client may or may not have created the file by the time the 401 arrives. Both are
    // accepted, as long as none of the error page is in it.
    QVERIFY(!QFile::exists(request.localPath) || readFile(request.localPath).isEmpty());
}

// Every download checks the certificate and the host name, not only update files.
void TestHttpsDownload::untrustedServer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("otherCa");
    // Here the host name fits and the CA is wrong; in the next row the CA is right and only the
    // name fails. Each check is thus tested alone.
    QTest::newRow("certificate of another CA") << "127.0.0.1" << true;
    QTest::newRow("name not in the certificate") << "other.localhost" << false;
}

void TestHttpsDownload::untrustedServer()
{
    QFETCH(QString, host);
    QFETCH(bool, otherCa);
    QVERIFY(m_stub.putFile("trust/a.bin", content(5000)));
    TransferServer server = m_stub.transferServer(otherCa ? m_otherCa.caFile() : m_certificates.caFile());
    server.host = host;
    auto client = createTransferClient();
    client->setServer(server);
    // Drops what earlier tests and rows left, so that the final isEmpty() speaks for this download
    // alone.
    m_stub.clearRequests();
    TransferRequest request;
    request.localPath = m_local.filePath("trust.bin");
    request.remotePath = "trust/a.bin";
    // Both rows use the same local name, and the check below needs it to be absent beforehand.
    QFile::remove(request.localPath);
    const TransferResult got = client->download(request, nullptr);
    QVERIFY(!got.succeeded());
    QCOMPARE(got.error.code, TransferError::Code::CertificateRejected);
    QVERIFY(!QFile::exists(request.localPath));
    // The refusal must come during the handshake, before any HTTP is sent, so that the login never
    // reaches a server that failed the check.
    QVERIFY(m_stub.requests().isEmpty());
}

QTEST_MAIN(TestHttpsDownload)
#include "tst_httpsdownload.moc"
