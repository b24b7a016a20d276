// The HTTPS download worker in its slot against Apache: nested names with "#", "%" and
// blanks byte-identical, resume from a marker's partial copy with its Range in the
// access log, a server that drops the Range written from 0, a file whose size changed
// after its listing failed with its marker kept, a wrong password giving 1 with an
// error record free of the password, the HTTP proxy, redirects followed to https only
// with the login kept for the first host, a silent server failing the file after the
// idle time-out, and a pause that stops a transfer while the server sends nothing.
#include <QtTest>

#include "downloaderobject.h"
#include "downloadoptions.h"
#include "fetchtestsupport.h"
#include "httpworker.h"
#include "testbytes.h"
#include "testcertificates.h"
#include "testconnectproxy.h"
#include "testdavserver.h"
#include "testhttpsstub.h"

#include "base/appfolder.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>

using TestBytes::content;
using TestBytes::readFile;
using TestBytes::writeFile;

namespace {

// A job's file as the scheduler lists it for an HTTPS slot: stored under its name in
// the job's download folder.
DownloadFile jobFile(PeskProject *job, const QString &remotePath, const QString &name, qint64 size)
{
    DownloadFile file;
    file.serverFile = name;
    file.remotePath = remotePath;
    file.localPath = job->localDownloadDir + QLatin1Char('/') + name;
    file.fileSize = size;
    file.job = job;
    file.transportType = 1;
    return file;
}

} // namespace

class TestHttpsDownloads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void filesArrive_data();
    void filesArrive();
    void rangeDroppedWrittenFromZero();
    void throughTheHttpProxy();
    void redirects_data();
    void redirects();
    void silentServerTimesOut();
    void pauseWhileTheServerIsSilent();

private:
    // The HTTPS file service of both data centres on the peer, its login, our CA.
    void useServer(FetchSettings &f, const HttpsTestPeer &peer) const;
    // The file through a slot of its own; the result, -1 when none came.
    static int download(FetchSettings &f, const DownloadFile &file, fetch::DownloaderObject **slotOut = nullptr);

    TestCertificates m_certificates;
    TestDavServer m_dav;
    TestHttpsStub m_stub;
    QTcpServer m_plain;
    bool m_davRuns = false;
    QString m_davWhy;
};

void TestHttpsDownloads::initTestCase()
{
    registerTransferTypes();
    qRegisterMetaType<fetch::DownloaderObject *>("fetch::DownloaderObject*");
    QVERIFY2(m_certificates.make(TestCertificates::hostNames({"moved"})), qPrintable(m_certificates.errorString()));
    QVERIFY2(m_stub.start(m_certificates), qPrintable(m_stub.errorString()));
    QVERIFY(m_plain.listen(QHostAddress::LocalHost));
    m_davRuns = TestDavServer::canRun(&m_davWhy);
    if (!m_davRuns)
        return;
    // Another host (the stub, which records the headers), plain http, and the same server.
    m_dav.addRedirect("/filetransfers/moved/", QStringLiteral("https://moved.localhost:%1/filetransfers/moved/").arg(m_stub.port()));
    m_dav.addRedirect("/filetransfers/plain/", QStringLiteral("http://127.0.0.1:%1/plain/").arg(m_plain.serverPort()));
    m_dav.addRedirect("/filetransfers/old/", "/filetransfers/output/");
    QVERIFY2(m_dav.start(m_certificates), qPrintable(m_dav.errorString()));
}

void TestHttpsDownloads::useServer(FetchSettings &f, const HttpsTestPeer &peer) const
{
    PeskSettings &s = f.settings;
    s.serverHttpsHost = s.serverHttpsHost2 = peer.host();
    s.serverHttpsPort = s.serverHttpsPort2 = peer.port();
    s.serverHttpsPath = s.serverHttpsPath2 = peer.basePath();
    s.username = peer.user();
    s.password = peer.password();
    s.caCertificatesFile = m_certificates.caFile();
}

int TestHttpsDownloads::download(FetchSettings &f, const DownloadFile &file, fetch::DownloaderObject **slotOut)
{
    auto *slot = new fetch::DownloaderObject(&f.settings, 0, 1);
    QSignalSpy finished(slot, &fetch::DownloaderObject::downloadFinishedSignal);
    slot->setDownload(file, 0);
    const int result = finished.wait(60000) || !finished.isEmpty() ? finished.last().at(1).toInt() : -1;
    if (slotOut)
        *slotOut = slot;
    else
        delete slot;
    return result;
}

void TestHttpsDownloads::filesArrive_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("localBytes"); // with a marker; -1: none
    QTest::addColumn<bool>("resume");
    QTest::addColumn<int>("listedExtra"); // listed size minus the real one
    QTest::addColumn<bool>("wrongPassword");
    QTest::addColumn<int>("expected");

    QTest::newRow("nested name, whole") << "frames/left/r#1 %20 end.exr" << -1 << false << 0 << false
                                        << int(fetch::DownloadDone);
    QTest::newRow("sub-folders with blanks, # and %") << "shot 1/#2 take/50% grey/a b.exr" << -1 << false << 0
                                                      << false << int(fetch::DownloadDone);
    QTest::newRow("partial with marker resumes") << "r.exr" << 1024 * 1024 << true << 0 << false
                                                 << int(fetch::DownloadDone);
    QTest::newRow("not resumed replaces the local file") << "n.exr" << 4 * 1024 * 1024 << false << 0 << false
                                                         << int(fetch::DownloadDone);
    QTest::newRow("size changed after the listing") << "s.exr" << -1 << false << 17 << false
                                                    << int(fetch::DownloadFailed);
    QTest::newRow("grew after the listing") << "g.exr" << -1 << false << -17 << false << int(fetch::DownloadFailed);
    // Nothing left to fetch by the server's size, yet short of the listed size.
    QTest::newRow("resumed, shrank to the partial copy") << "k.exr" << 3 * 1024 * 1024 + 5 << true << 17 << false
                                                         << int(fetch::DownloadFailed);
    QTest::newRow("wrong password") << "p.exr" << -1 << false << 0 << true << int(fetch::DownloadFailed);
    // A download that is not resumed replaces the old file only with one that arrived.
    QTest::newRow("not resumed and refused keeps the old file") << "o.exr" << 2 * 1024 * 1024 << false << 0 << true
                                                                << int(fetch::DownloadFailed);
}

void TestHttpsDownloads::filesArrive()
{
    if (!m_davRuns)
        QSKIP(qPrintable(m_davWhy));
    QFETCH(QString, name);
    QFETCH(int, localBytes);
    QFETCH(bool, resume);
    QFETCH(int, listedExtra);
    QFETCH(bool, wrongPassword);
    QFETCH(int, expected);

    FetchSettings f;
    useServer(f, m_dav);
    PeskSettings &s = f.settings;
    if (wrongPassword)
        s.password += QStringLiteral("-wrong");
    PeskProject *job = f.addRenderedJob(QStringLiteral("https"));

    const QByteArray data = content(3 * 1024 * 1024 + 5, 41);
    const QString remotePath = QStringLiteral("output/") + job->downloadPath + name;
    QVERIFY(m_dav.putFile(remotePath, data));
    DownloadFile file = jobFile(job, remotePath, name, data.size() + listedExtra);
    file.resume = resume;
    file.resumeOffset = resume ? localBytes : 0;
    const QByteArray before = localBytes > data.size() ? content(localBytes, 3) : data.left(qMax(0, localBytes));
    if (localBytes >= 0) {
        QVERIFY(writeFile(file.localPath, before));
        QVERIFY(writeFile(file.localPath + QStringLiteral(".dlstarted"), QByteArray()));
    }

    m_dav.clearRequests();
    fetch::DownloaderObject *slotPointer = nullptr;
    QCOMPARE(download(f, file, &slotPointer), expected);
    std::unique_ptr<fetch::DownloaderObject> slot(slotPointer);
    QCOMPARE(QFileInfo::exists(file.localPath + QStringLiteral(".dlstarted")), expected != int(fetch::DownloadDone));
    if (expected != int(fetch::DownloadDone) && localBytes >= 0)
        QCOMPARE(readFile(file.localPath), before);
    if (expected == int(fetch::DownloadDone)) {
        QCOMPARE(readFile(file.localPath), data);
        const qint64 moved = slot->progressObject()->lastByteCount();
        QCOMPARE(moved, qint64(data.size()) - (resume ? localBytes : 0));
        // The access log shows the file under its own name (its folders kept apart by
        // plain "/") and the range asked for, or none.
        const QString range = resume ? QStringLiteral("\"bytes=%1-\"").arg(localBytes) : QStringLiteral("\"-\"");
        QVERIFY2(!m_dav.requests().filter(QRegularExpression(QStringLiteral("^GET %1 %2 \"-\" \"-\" \"-\" %3")
                                                                  .arg(QRegularExpression::escape(m_dav.basePath() + remotePath))
                                                                  .arg(resume ? 206 : 200)
                                                                  .arg(QRegularExpression::escape(range))))
                      .isEmpty(),
                 qPrintable(m_dav.requests().join('\n')));
    }
    // A refused login leaves our error record, without the password in any form.
    const QString record = AppFolder::filePath(QStringLiteral("httperror.xml"));
    QCOMPARE(QFileInfo::exists(record), wrongPassword);
    if (wrongPassword) {
        const QByteArray saved = readFile(record);
        QVERIFY2(saved.contains("401"), saved.constData());
        QVERIFY(!saved.contains(s.password.toUtf8()));
        QVERIFY(!saved.contains((s.username + QLatin1Char(':') + s.password).toUtf8().toBase64()));
    }
}

// Apache drops the Range there and answers 200 with the whole file: it is written
// again from 0, not appended to the partial copy.
void TestHttpsDownloads::rangeDroppedWrittenFromZero()
{
    if (!m_davRuns)
        QSKIP(qPrintable(m_davWhy));
    FetchSettings f;
    useServer(f, m_dav);
    PeskProject *job = f.addRenderedJob(QStringLiteral("norange"));
    const QByteArray data = content(2 * 1024 * 1024 + 3, 77);
    QVERIFY(m_dav.putFile("norange/whole.exr", data));
    DownloadFile file = jobFile(job, "norange/whole.exr", "whole.exr", data.size());
    file.resume = true;
    file.resumeOffset = 500000;
    // A partial copy that differs from the file: appending would show.
    QVERIFY(writeFile(file.localPath, content(500000, 5)));
    QVERIFY(writeFile(file.localPath + ".dlstarted", QByteArray()));
    m_dav.clearRequests();
    QCOMPARE(download(f, file), int(fetch::DownloadDone));
    QCOMPARE(readFile(file.localPath), data);
    QVERIFY(!QFileInfo::exists(file.localPath + ".dlstarted"));
    QVERIFY2(!m_dav.requests().filter(QRegularExpression("^GET /filetransfers/norange/whole.exr 200 \"-\" \"-\" \"-\" \"-\"")).isEmpty(),
             qPrintable(m_dav.requests().join('\n')));
}

// "Network/proxySettingHTTP" 2: the file comes through the proxy's tunnel, with the
// proxy's own login.
void TestHttpsDownloads::throughTheHttpProxy()
{
    if (!m_davRuns)
        QSKIP(qPrintable(m_davWhy));
    TestConnectProxy proxy;
    QVERIFY2(proxy.start(QStringLiteral("proxyuser")), qPrintable(proxy.errorString()));
    FetchSettings f;
    useServer(f, m_dav);
    PeskSettings &s = f.settings;
    s.proxySettingHttp = 2;
    s.proxyHttpAddress = QStringLiteral("127.0.0.1");
    s.proxyHttpPort = proxy.port();
    s.proxyHttpLogin = true;
    s.proxyHttpUsername = QStringLiteral("proxyuser");
    s.proxyHttpPassword = proxy.password();
    PeskProject *job = f.addRenderedJob(QStringLiteral("proxied"));
    const QByteArray data = content(700 * 1024, 21);
    QVERIFY(m_dav.putFile("output/proxied/p.exr", data));
    const DownloadFile file = jobFile(job, "output/proxied/p.exr", "p.exr", data.size());

    QCOMPARE(download(f, file), int(fetch::DownloadDone));
    QCOMPARE(readFile(file.localPath), data);
    QVERIFY2(!proxy.requests().filter(QStringLiteral("CONNECT %1:%2").arg(m_dav.host()).arg(m_dav.port())).isEmpty(),
             qPrintable(proxy.requests().join('\n')));
}

// A moved file: followed on the same server with the login, to another host without
// it, and never to plain http.
void TestHttpsDownloads::redirects_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("expected");
    QTest::newRow("same server, login kept") << "old" << int(fetch::DownloadDone);
    QTest::newRow("another host gets no login") << "moved" << int(fetch::DownloadFailed);
    QTest::newRow("plain http not followed") << "plain" << int(fetch::DownloadFailed);
}

void TestHttpsDownloads::redirects()
{
    if (!m_davRuns)
        QSKIP(qPrintable(m_davWhy));
    QFETCH(QString, folder);
    QFETCH(int, expected);
    FetchSettings f;
    useServer(f, m_dav);
    PeskProject *job = f.addRenderedJob(QStringLiteral("redirected"));
    const QByteArray data = content(300 * 1024, 9);
    QVERIFY(m_dav.putFile("output/r.exr", data));
    QVERIFY(m_stub.putFile("moved/r.exr", data));
    const DownloadFile file = jobFile(job, folder + "/r.exr", "r.exr", data.size());
    m_stub.clearRequests();
    m_dav.clearRequests();
    QSignalSpy plainConnections(&m_plain, &QTcpServer::newConnection);

    QCOMPARE(download(f, file), expected);
    QVERIFY2(!m_dav.requests().filter(QRegularExpression(QStringLiteral("^GET /filetransfers/%1/r.exr 302 ").arg(folder))).isEmpty(),
             qPrintable(m_dav.requests().join('\n')));
    if (expected == int(fetch::DownloadDone))
        QCOMPARE(readFile(file.localPath), data);
    const QList<TestHttpsStub::Request> atStub = m_stub.requests();
    if (folder == "moved") {
        QCOMPARE(atStub.size(), 1);
        QCOMPARE(atStub.first().method, QStringLiteral("GET"));
        QCOMPARE(atStub.first().path, QStringLiteral("/filetransfers/moved/r.exr"));
        QVERIFY2(!atStub.first().headers.contains("authorization"), qPrintable(atStub.first().headers.join(' ')));
    } else {
        QVERIFY(atStub.isEmpty());
    }
    QCoreApplication::processEvents();
    QVERIFY(!m_plain.hasPendingConnections());
    QCOMPARE(plainConnections.count(), 0);
}

// A server that goes silent mid-file fails it after the idle time-out (60 s in use,
// shortened here through the options) and keeps the marker for a resume.
void TestHttpsDownloads::silentServerTimesOut()
{
    FetchSettings f;
    QCOMPARE(fetch::DownloadOptions::httpsServer(f.settings, 1).idleTimeoutMs, 60000);

    const QByteArray data = content(1024 * 1024, 13);
    QVERIFY(m_stub.putFile("silent/s.exr", data));
    m_stub.setFaults(QJsonObject{{"stallAfter", 100000}});
    fetch::DownloadOptions options;
    options.server = m_stub.transferServer(m_certificates.caFile());
    options.server.idleTimeoutMs = 2000;
    QTemporaryDir dir;
    DownloadFile file;
    file.serverFile = "s.exr";
    file.remotePath = "silent/s.exr";
    file.localPath = dir.filePath("s.exr");
    file.fileSize = data.size();
    file.transportType = 1;

    fetch::HttpWorker worker(&f.settings);
    worker.setOptionsSlot(options);
    QSignalSpy finished(&worker, &fetch::HttpWorker::downloadWorkerFinishedSignal);
    QElapsedTimer clock;
    clock.start();
    worker.setDownloadSlot(file, nullptr);
    const qint64 took = clock.elapsed();
    m_stub.setFaults(QJsonObject());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(fetch::DownloadFailed));
    QVERIFY(QFileInfo::exists(file.localPath + ".dlstarted"));
    QVERIFY2(took < 30000, qPrintable(QString::number(took))); // the stub stays silent for a minute
}

// The abort check runs while no byte arrives: a pause stops the file at once, long
// before the idle time-out, as stopped (not transferred), its marker and partial copy
// kept for the next pass.
void TestHttpsDownloads::pauseWhileTheServerIsSilent()
{
    FetchSettings f;
    const QByteArray data = content(1024 * 1024, 17);
    QVERIFY(m_stub.putFile("quiet/q.exr", data));
    m_stub.setFaults(QJsonObject{{"stallAfter", 200000}});
    useServer(f, m_stub);
    PeskProject *job = f.addRenderedJob(QStringLiteral("quiet"));
    const DownloadFile file = jobFile(job, "quiet/q.exr", "q.exr", data.size());

    fetch::DownloaderObject slot(&f.settings, 0, 1);
    QSignalSpy finished(&slot, &fetch::DownloaderObject::downloadFinishedSignal);
    slot.setDownload(file, 0);
    // Most of what the stub sent reaches the disk before the file is closed.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file.localPath).size() > 150000, 20000);
    QVERIFY(finished.isEmpty());
    slot.pauseDownloadSignalRelaySlot();
    // The idle time-out is a minute; the stub stays silent as long.
    QVERIFY(finished.wait(20000) || !finished.isEmpty());
    m_stub.setFaults(QJsonObject());
    QCOMPARE(finished.last().at(1).toInt(), int(fetch::DownloadAborted));
    QVERIFY(QFileInfo::exists(file.localPath + ".dlstarted"));
    QCOMPARE(QFileInfo(file.localPath).size(), qint64(200000));
    QVERIFY(QFileInfo::exists(AppFolder::filePath(QStringLiteral("httperror.xml"))));
}

QTEST_MAIN(TestHttpsDownloads)
#include "tst_httpsdownloads.moc"
