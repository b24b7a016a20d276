// The transfer optimizer's Cancel and its time limit stop the running test upload: the
// real upload plug-in (loaded as the client loads it) sends the test file to the
// loopback FTPS server as data centre 2, throttled so that the whole file would take
// far longer than the test runs.
#include <QtTest>

#include "base/platform.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "settingsfixture.h"
#include "ftpsuploadfixture.h"
#include "transferoptimizerdialog.h"
#include "transfertest.h"
#include "vanesendinterface.h"

#include <QElapsedTimer>
#include <QPluginLoader>
#include <QPushButton>

namespace {

const qint32 kSize = 20000000;
const int kLimitKBps = 500; // the whole file would take some 40 s

} // namespace

class TestOptimizerStopsUpload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void stopsTheTestUpload_data();
    void stopsTheTestUpload();

private:
    FtpsUploadFixture m_server;
    QPluginLoader m_sendLoader;
};

void TestOptimizerStopsUpload::initTestCase()
{
    qRegisterMetaType<PeskProject *>("PeskProject*");
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_sendLoader.setFileName(qEnvironmentVariable("PESK_PLUGIN_DIR") + '/' + Platform::pluginFileName("VaneSend"));
    QVERIFY2(m_sendLoader.instance(), qPrintable(m_sendLoader.errorString()));
}

void TestOptimizerStopsUpload::stopsTheTestUpload_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("Cancel") << true;
    QTest::newRow("time limit") << false;
}

void TestOptimizerStopsUpload::stopsTheTestUpload()
{
    QFETCH(bool, cancel);
    SettingsFixture store(m_server.ftp.user());
    PeskSettings &s = store.settings;
    s.serverFtp2 = m_server.ftp.host();
    s.serverFtpPort2 = m_server.ftp.port();
    s.password = m_server.ftp.password();
    s.caCertificatesFile = m_server.certificates.caFile();
    s.syncActive = true;
    s.loggedIn = true;
    s.websocketIsLoggedIn = true;
    s.maxRunningUploads = 1;
    s.bandwidthLimitUpload = true;
    s.bandwidthLimitUploadValue = kLimitKBps;
    s.pluginDir = store.folder.filePath(QStringLiteral("plugins"));
    QVERIFY(QDir().mkpath(s.pluginDir));
    QVERIFY(QDir().mkpath(store.userFolder() + "/tex"));

    // A fresh plug-in object for each row (the loader makes a new one once it is gone).
    QObject *sendObject = m_sendLoader.instance();
    auto *send = qobject_cast<VaneSendInterface *>(sendObject);
    QVERIFY(send);
    send->setPeskSettings(&s);

    OptimizerLimits limits;
    limits.uploadSize = kSize;
    limits.downloadSize = 1000;
    limits.startMs = 0;
    limits.budgetMs = cancel ? 600000 : 2000;
    limits.retryMs = 600000;
    TransferOptimizerDialog window(&s, nullptr, limits);
    QVERIFY(connect(&window, SIGNAL(uploadJobSignal()), send->getObject(), SLOT(uploadJobSlot())));
    window.show();

    const QString onServer = m_server.ftp.filePath(QStringLiteral("tex/quilmUploadTest250_FTPS_UP.dat"));
    QFile::remove(onServer);
    QVERIFY(window.createTestFile());
    window.startUploadTest(QStringLiteral("FTPS_UP"));
    TransferTest *test = window.test(QStringLiteral("FTPS_UP"));
    QPointer<PeskProject> job = test->job;
    QVERIFY(job);
    QSignalSpy ended(job.data(), &PeskProject::testFinishedSignal);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(onServer).size() > 500000, 30000);

    QElapsedTimer stopping;
    stopping.start();
    if (cancel)
        window.findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    // The job ends when its stopped file comes back, long before the file could be sent.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
    QVERIFY2(stopping.elapsed() < 12000, qPrintable(QString::number(stopping.elapsed())));
    QVERIFY(job->isUploadPaused);
    const qint64 partial = QFileInfo(onServer).size();
    QVERIFY2(partial < kSize / 2, qPrintable(QString::number(partial)));
    QVERIFY(s.syncActive);
    // Nothing sends it on: another scheduler pass leaves the server's copy as it is.
    QMetaObject::invokeMethod(send->getObject(), "uploadJobSlot");
    QCOMPARE(QFileInfo(onServer).size(), partial);
    if (!cancel)
        QVERIFY(!test->error); // the rate so far counts

    send->exitApplicationSlot();
    delete sendObject;
    s.jobList.removeAll(job.data());
    delete job.data();
}

QTEST_MAIN(TestOptimizerStopsUpload)
#include "tst_optimizerstopsupload.moc"
