// Uploads under failure against the real FTP server: a STOR the server refuses for
// good gives up after its bound of attempts without a burst of attempts or log; a server
// that is killed and comes back takes the file at the first attempt that reaches it.

#include "sendtestsupport.h"

#include "ftpsuploadfixture.h"
#include "uploaderobject.h"

#include "base/appfolder.h"

#include "base/logqueue.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Attempts of the file as the main log counts them ("start upload file: ...").
int attemptsLogged(const QString &path)
{
    LogQueue::flush();
    QFile log(AppFolder::filePath(QStringLiteral("logFile.log")));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromUtf8(log.readAll()).count(QStringLiteral(": start upload file: ") + path + QLatin1Char('\n'));
}

qint64 logSize()
{
    LogQueue::flush();
    return QFileInfo(AppFolder::filePath(QStringLiteral("logFile.log"))).size();
}

VaneSend::Timings backoff(int baseMs, int maxMs)
{
    VaneSend::Timings timings;
    timings.retryBaseMs = baseMs;
    timings.retryMaxMs = maxMs;
    return timings;
}

} // namespace

class TestUploadFailures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedStorGivesUpAtItsBound();
    void serverBackAfterOutageTakesTheFileAtOnce();

private:
    void useFtpServer(SendFixture &fixture) const { ::useFtpServer(fixture, m_server.ftp, m_server.certificates); }

    FtpsUploadFixture m_server;
};

void TestUploadFailures::initTestCase()
{
    qRegisterMetaType<PeskProject *>("PeskProject*");
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
}

// The server refuses the file every time (a folder stands where it would go): the file
// leaves the list after its bound, the job's other file arrives, the job is checked once,
// its error names the refusal, and the log grows by kilobytes at the product's level.
void TestUploadFailures::refusedStorGivesUpAtItsBound()
{
    SendFixture fixture(m_server.ftp.user());
    useFtpServer(fixture);
    fixture.settings.logLevel = 2;
    QVERIFY(QDir().mkpath(m_server.ftp.filePath("tex/refused.tif")));
    VaneSend send(backoff(1, 4));
    send.setPeskSettings(&fixture.settings);
    QSignalSpy checks(&send, &VaneSend::checkFilesSignal);

    PeskProject *job = fixture.readyJob("refused.max", {"tex/fine.png", "tex/refused.tif"}, 5000);
    const qint64 logBefore = logSize();
    send.uploadJobSlot();
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 180000);
    QTest::qWait(200); // a late attempt would show now

    QCOMPARE(attemptsLogged("tex/refused.tif"), VaneSend::giveUpAttempts);
    QVERIFY(m_server.ftp.commands("STOR").size() + m_server.ftp.commands("APPE").size() <= VaneSend::giveUpAttempts + 1);
    QCOMPARE(readFile(m_server.ftp.filePath("tex/fine.png")), readFile(fixture.userFilePath("tex/fine.png")));
    QVERIFY(job->uploadList.isEmpty());
    QVERIFY(!job->uploadFinishedList.contains("tex/refused.tif"));
    QVERIFY2(!job->errorMessage.isEmpty(), "the job's error says why");
    const qint64 grown = logSize() - logBefore;
    QVERIFY2(grown > 0 && grown < 64 * 1024, qPrintable(QString::number(grown)));
    QCOMPARE(checks.count(), 1);
}

// The server dies in the middle of the file and comes back (on a new port) after some
// failed attempts: the first attempt that reaches it resumes the file and completes it.
void TestUploadFailures::serverBackAfterOutageTakesTheFileAtOnce()
{
    SendFixture fixture(m_server.ftp.user());
    useFtpServer(fixture);
    fixture.settings.bandwidthLimitUpload = true;
    fixture.settings.bandwidthLimitUploadValue = 200; // 200 kB/s: 2 MiB take some 10 s
    VaneSend send(backoff(50, 400));
    send.setPeskSettings(&fixture.settings);
    QSignalSpy checks(&send, &VaneSend::checkFilesSignal);

    const QString path = QStringLiteral("tex/outage.tif");
    const QString onServer = m_server.ftp.filePath(path);
    QFile::remove(onServer);
    PeskProject *job = fixture.readyJob("outage.max", {path}, 2 * 1024 * 1024);
    send.uploadJobSlot();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(onServer).size() > 100000, 30000);

    m_server.ftp.stop();
    // Failed attempts while the server is gone, spaced by the growing wait.
    QTRY_VERIFY_WITH_TIMEOUT(attemptsLogged(path) >= 4, 30000);
    const int whileGone = attemptsLogged(path);
    QVERIFY(QFileInfo(onServer).size() < 2 * 1024 * 1024);

    QVERIFY2(m_server.ftp.start(&m_server.certificates), qPrintable(m_server.ftp.errorString()));
    m_server.ftp.clearCommands(); // nobody knows the new port yet
    fixture.settings.bandwidthLimitUpload = false;
    fixture.settings.serverFtpPort = m_server.ftp.port();
    QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 1, 60000);

    QCOMPARE(readFile(onServer), readFile(fixture.userFilePath(path)));
    // One login and one transfer on the server that came back: the first attempt to
    // reach it took the file, continuing what the server held.
    QCOMPARE(m_server.ftp.commands("USER").size(), 1);
    QCOMPARE(m_server.ftp.commands("STOR").size() + m_server.ftp.commands("APPE").size(), 1);
    QVERIFY2(!m_server.ftp.commands("REST").isEmpty() || !m_server.ftp.commands("APPE").isEmpty(),
             qPrintable(m_server.ftp.commands().join(" | ")));
    // The waits were short, and no attempt ran in a burst.
    QVERIFY2(attemptsLogged(path) - whileGone <= 3, qPrintable(QString::number(attemptsLogged(path))));
    QVERIFY(job->uploadFinishedList.contains(path));
}

QTEST_MAIN(TestUploadFailures)
#include "tst_uploadfailures.moc"
