// The HTTPS download worker in its slot against Apache: nested names with "#", "%" and
// blanks byte-identical, resume from a marker's partial copy, a file whose size changed
// after its listing failed with its marker kept, and a wrong password giving 1.
#include <QtTest>

#include "downloaderobject.h"
#include "fetchtestsupport.h"
#include "testbytes.h"
#include "testcertificates.h"
#include "testdavserver.h"

#include <QSignalSpy>

using TestBytes::content;
using TestBytes::readFile;
using TestBytes::writeFile;

class TestHttpsDownloads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void filesArrive_data();
    void filesArrive();

private:
    TestCertificates m_certificates;
    TestDavServer m_dav;
    bool m_davRuns = false;
    QString m_davWhy;
};

void TestHttpsDownloads::initTestCase()
{
    registerTransferTypes();
    qRegisterMetaType<fetch::DownloaderObject *>("fetch::DownloaderObject*");
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    m_davRuns = TestDavServer::canRun(&m_davWhy);
    if (m_davRuns)
        QVERIFY2(m_dav.start(m_certificates), qPrintable(m_dav.errorString()));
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
    QTest::newRow("partial with marker resumes") << "r.exr" << 1024 * 1024 << true << 0 << false
                                                 << int(fetch::DownloadDone);
    QTest::newRow("not resumed replaces the local file") << "n.exr" << 4 * 1024 * 1024 << false << 0 << false
                                                         << int(fetch::DownloadDone);
    QTest::newRow("size changed after the listing") << "s.exr" << -1 << false << 17 << false
                                                    << int(fetch::DownloadFailed);
    QTest::newRow("wrong password") << "p.exr" << -1 << false << 0 << true << int(fetch::DownloadFailed);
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
    PeskSettings &s = f.settings;
    s.serverHttpsHost = s.serverHttpsHost2 = m_dav.host();
    s.serverHttpsPort = s.serverHttpsPort2 = m_dav.port();
    s.serverHttpsPath = s.serverHttpsPath2 = m_dav.basePath();
    s.username = m_dav.user();
    s.password = m_dav.password() + (wrongPassword ? QStringLiteral("-wrong") : QString());
    s.caCertificatesFile = m_certificates.caFile();
    PeskProject *job = f.addRenderedJob(QStringLiteral("https"));

    const QByteArray data = content(3 * 1024 * 1024 + 5, 41);
    const QString remotePath = QStringLiteral("output/") + job->downloadPath + name;
    QVERIFY(m_dav.putFile(remotePath, data));
    DownloadFile file;
    file.serverFile = name;
    file.remotePath = remotePath;
    file.localPath = job->localDownloadDir + QLatin1Char('/') + name;
    file.fileSize = data.size() + listedExtra;
    file.job = job;
    file.transportType = 1;
    file.resume = resume;
    file.resumeOffset = resume ? localBytes : 0;
    if (localBytes >= 0) {
        QVERIFY(writeFile(file.localPath, localBytes > data.size() ? content(localBytes, 3) : data.left(localBytes)));
        QVERIFY(writeFile(file.localPath + QStringLiteral(".dlstarted"), QByteArray()));
    }

    fetch::DownloaderObject slot(&s, 0, 1);
    QSignalSpy finished(&slot, &fetch::DownloaderObject::downloadFinishedSignal);
    slot.setDownload(file, 0);
    QVERIFY(finished.wait(60000) || finished.count() > 0);
    QCOMPARE(finished.last().at(1).toInt(), expected);
    QCOMPARE(QFileInfo::exists(file.localPath + QStringLiteral(".dlstarted")), expected != int(fetch::DownloadDone));
    if (expected == int(fetch::DownloadDone)) {
        QCOMPARE(readFile(file.localPath), data);
        const qint64 moved = slot.progressObject()->lastByteCount();
        QCOMPARE(moved, qint64(data.size()) - (resume ? localBytes : 0));
    }
}

QTEST_MAIN(TestHttpsDownloads)
#include "tst_httpsdownloads.moc"
