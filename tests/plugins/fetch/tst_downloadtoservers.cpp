// The FTP/FTPS and SFTP download workers in their slots against real servers on the
// loopback: nested paths and names with "#", "%" and blanks byte-identical, resume from
// a marker's partial copy, a larger copy replaced, one login for many files and a new
// one for the other data centre, a fresh FTP client when the encryption setting
// changes, CCC, a refused login, a pause under the bandwidth limit, a server that dies
// in the middle of a file, and a changed host key.
#include <QtTest>

#include "base/appfolder.h"
#include "base/downloadrecords.h"
#include "downloaderobject.h"
#include "fetchtestsupport.h"
#include "testbytes.h"
#include "testcertificates.h"
#include "testftpserver.h"
#include "testsftpserver.h"

#include "transfer/knownhostsfile.h"

#include <QElapsedTimer>
#include <QSignalSpy>

namespace {

using TestBytes::content;
using TestBytes::readFile;
using TestBytes::writeFile;

// One slot of the transport with its real worker, and the files it reports.
struct Slot
{
    Slot(PeskSettings *settings, int type)
        : slot(settings, 0, type)
        , finished(&slot, &fetch::DownloaderObject::downloadFinishedSignal)
    {
    }
    // Starts the file and runs the event loop until the slot reports an end. Returns the result
    // code, or -1 when nothing came within the time-out, so a hanging transfer shows as a wrong
    // code.
    int fetchFile(const DownloadFile &file, int timeoutMs = 60000)
    {
        // Comparing with the count before the start also accepts a result that was reported before
        // wait() began and that wait() itself would miss.
        const int before = finished.count();
        slot.setDownload(file, 0);
        if (!finished.wait(timeoutMs) && finished.count() == before)
            return -1;
        // The spy collects results over the whole life of the slot, so the last entry is the one
        // of this file.
        return finished.last().at(1).toInt();
    }
    // Bytes the last transfer moved (a resumed file's offset not counted).
    qint64 moved() const { return slot.progressObject()->lastByteCount(); }

    // The slot must stay declared before the spy. Members are built in the order of declaration,
    // and the spy connects to the slot in its constructor.
    fetch::DownloaderObject slot;
    QSignalSpy finished;
};

// Starts the file (under the settings' limit) and waits until part of it is there.
bool startSlowly(Slot &slot, const DownloadFile &file)
{
    // Needs a slot that has not finished a file yet, because an entry in the spy is taken below as
    // the end of this transfer. It also needs a limit low enough that the file is not complete
    // before the caller acts.
    slot.slot.setDownload(file, 0);
    QElapsedTimer clock;
    clock.start();
    // A new QFileInfo on each turn reads the size afresh instead of a cached one. A file not yet
    // created counts as 0 bytes.
    while (QFileInfo(file.localPath).size() <= 100000) {
        if (clock.elapsed() > 20000 || slot.finished.count() > 0)
            return false;
        // qWait keeps the event loop running. A plain sleep would hold back the signals that
        // report an early end.
        QTest::qWait(10);
    }
    return true;
}

// The partial copy left by an earlier attempt, continued, completes the file.
void finishResumed(Slot &slot, const DownloadFile &file, const QByteArray &data)
{
    // The size is read before the new attempt, as it is both the offset to resume from and what
    // must be missing from the bytes moved. With 1000000 of 4194304 bytes present, 3194304 must be
    // moved. A failed check here leaves only this helper and not the calling test, so the callers
    // use it as their last step.
    const qint64 partial = QFileInfo(file.localPath).size();
    DownloadFile again = file;
    again.resume = true;
    again.resumeOffset = partial;
    QCOMPARE(slot.fetchFile(again), int(fetch::DownloadDone));
    QCOMPARE(readFile(file.localPath), data);
    QCOMPARE(slot.moved(), data.size() - partial);
}

} // namespace

// The servers are started once in initTestCase and shared by the tests, while settings, job and
// slot are made anew in each test. Files are written straight into the server's folder on disk,
// fetched through a real worker, and compared with the local copy. Since the FTP command log and
// the SFTP login counter live on between tests, a test that counts must first clear or note them.
class TestDownloadToServers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void nestedNamesArriveWhole_data();
    void nestedNamesArriveWhole();
    void resumeAndReplace_data();
    void resumeAndReplace();
    void oneLoginPerDataCentre_data();
    void oneLoginPerDataCentre();
    void encryptionSwitchMakesAFreshClient();
    void refusedLogin_data();
    void refusedLogin();
    void pauseUnderTheLimit_data();
    void pauseUnderTheLimit();
    void serverDiesInTheMiddle_data();
    void serverDiesInTheMiddle();
    void changedHostKeyIsRefused();

private:
    void transports();
    bool skipUnlessRuns(const QString &transport);
    // FTP and FTPS share number 0. What tells them apart is the ftpEncryptionDown setting, made in
    // useServer().
    int typeOf(const QString &transport) const { return transport == QLatin1String("sftp") ? 2 : 0; }
    // Points the settings at the transport's server (both data centres at the same one).
    void useServer(FetchSettings &f, const QString &transport);
    QString onServer(const QString &transport, const QString &remotePath) const;
    DownloadFile fileFor(PeskProject *job, const QString &name, qint64 size) const;
    // A rendered job whose files come from the transport's server.
    PeskProject *jobOn(FetchSettings &f, const QString &transport, const QString &name);
    bool putOnServer(const QString &transport, const PeskProject *job, const QString &name, const QByteArray &data) const;

    // Declared before the FTP server and so destroyed after it, since that server is given a
    // pointer to the certificates.
    TestCertificates m_certificates;
    TestFtpServer m_ftp;
    TestSftpServer m_sftp;
    bool m_sftpRuns = false;
    // The reason why the SFTP server cannot run here, shown as the text of the skipped rows.
    QString m_sftpWhy;
};

void TestDownloadToServers::initTestCase()
{
    registerTransferTypes();
    // Signals can carry such a pointer through a queued connection, and a spy can record it, only
    // when the type is known to the meta-object system.
    qRegisterMetaType<fetch::DownloaderObject *>("fetch::DownloaderObject*");
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    // The certificates have to exist before this start, which takes them. A missing FTP server
    // fails the whole run, while a missing SFTP server only skips its rows.
    QVERIFY2(m_ftp.start(&m_certificates), qPrintable(m_ftp.errorString()));
    m_sftpRuns = TestSftpServer::canRun(&m_sftpWhy);
    if (m_sftpRuns)
        QVERIFY2(m_sftp.start(), qPrintable(m_sftp.errorString()));
}

void TestDownloadToServers::transports()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("ftp") << "ftp";
    QTest::newRow("ftps") << "ftps";
    QTest::newRow("sftp") << "sftp";
}

// Returns the answer instead of skipping by itself: QSKIP leaves only the function it is written
// in, so it has to stand in the test.
bool TestDownloadToServers::skipUnlessRuns(const QString &transport)
{
    return transport == QLatin1String("sftp") && !m_sftpRuns;
}

// Has to be called again after a server was restarted, because the settings hold a copy of its
// port. It also sets the correct password, so a test that wants a wrong one must change it
// afterwards.
void TestDownloadToServers::useServer(FetchSettings &f, const QString &transport)
{
    PeskSettings &s = f.settings;
    if (transport == QLatin1String("sftp")) {
        s.serverSftp = s.serverSftp2 = m_sftp.host();
        s.serverSftpPort = s.serverSftpPort2 = m_sftp.port();
        s.username = m_sftp.user();
        s.password = m_sftp.password();
    } else {
        s.serverFtp = s.serverFtp2 = m_ftp.host();
        s.serverFtpPort = s.serverFtpPort2 = m_ftp.port();
        s.username = m_ftp.user();
        s.password = m_ftp.password();
        // The same server serves both transports; only this switch makes the client ask for TLS.
        s.ftpEncryptionDown = transport == QLatin1String("ftps");
        s.caCertificatesFile = m_certificates.caFile();
    }
}

QString TestDownloadToServers::onServer(const QString &transport, const QString &remotePath) const
{
    return transport == QLatin1String("sftp") ? m_sftp.filePath(remotePath) : m_ftp.filePath(remotePath);
}

// No separator is put between downloadPath and the name on the remote side, so downloadPath must
// end with a slash. putOnServer() builds the path in the same way, and the two must stay alike or
// the worker asks for a file that is not there.
DownloadFile TestDownloadToServers::fileFor(PeskProject *job, const QString &name, qint64 size) const
{
    DownloadFile file;
    file.serverFile = name;
    file.remotePath = QStringLiteral("output/") + job->downloadPath + name;
    file.localPath = job->localDownloadDir + QLatin1Char('/') + name;
    file.fileSize = size;
    file.job = job;
    return file;
}

PeskProject *TestDownloadToServers::jobOn(FetchSettings &f, const QString &transport, const QString &name)
{
    useServer(f, transport);
    // The transport becomes part of the job's name, for example "nested-ftps", which keeps the
    // rows of one test apart.
    return f.addRenderedJob(name + QLatin1Char('-') + transport);
}

bool TestDownloadToServers::putOnServer(const QString &transport, const PeskProject *job, const QString &name,
                                        const QByteArray &data) const
{
    return writeFile(onServer(transport, QStringLiteral("output/") + job->downloadPath + name), data);
}

void TestDownloadToServers::nestedNamesArriveWhole_data()
{
    transports();
}

void TestDownloadToServers::nestedNamesArriveWhole()
{
    QFETCH(QString, transport);
    if (skipUnlessRuns(transport))
        QSKIP(qPrintable(m_sftpWhy));
    FetchSettings f;
    PeskProject *job = jobOn(f, transport, QStringLiteral("nested"));
    Slot slot(&f.settings, typeOf(transport));
    // The second name contains the three characters "%20" as they stand. A transport that decoded
    // names would look for one with a blank instead, and one that took them for an address would
    // stop at the "#".
    const QStringList names{"frames/left/frame 0001.exr", "r#1 %20 end.exr", "frames/empty.exr"};
    // Several megabytes, a small file and an empty one, which has to end as done although no byte
    // is moved.
    const QList<QByteArray> data{content(3 * 1024 * 1024), content(70000, 7), QByteArray()};
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(putOnServer(transport, job, names[i], data[i]));
        const DownloadFile file = fileFor(job, names[i], data[i].size());
        QCOMPARE(slot.fetchFile(file), int(fetch::DownloadDone));
        QCOMPARE(readFile(file.localPath), data[i]);
        // An empty file must still be created on disk, so its presence is checked apart from its
        // contents.
        QVERIFY(QFileInfo::exists(file.localPath));
        QVERIFY(!QFileInfo::exists(file.localPath + QStringLiteral(".dlstarted")));
    }
}

void TestDownloadToServers::resumeAndReplace_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("localBytes");
    QTest::addColumn<bool>("resume");
    QTest::addColumn<int>("movedBytes");

    // The whole is 3145728 bytes. With 1048576 already there, a resume must move 2097152. A local
    // copy of 3150728 bytes is longer than the original and cannot be a beginning of it, so all
    // 3145728 must be moved again.
    const int whole = 3 * 1024 * 1024;
    for (const char *t : {"ftp", "ftps", "sftp"}) {
        QTest::addRow("%s: partial with marker resumes", t) << t << 1024 * 1024 << true << whole - 1024 * 1024;
        QTest::addRow("%s: larger copy from 0", t) << t << whole + 5000 << false << whole;
        QTest::addRow("%s: larger copy asked to resume, from 0", t) << t << whole + 5000 << true << whole;
    }
}

void TestDownloadToServers::resumeAndReplace()
{
    QFETCH(QString, transport);
    QFETCH(int, localBytes);
    QFETCH(bool, resume);
    QFETCH(int, movedBytes);
    if (skipUnlessRuns(transport))
        QSKIP(qPrintable(m_sftpWhy));
    FetchSettings f;
    PeskProject *job = jobOn(f, transport, QStringLiteral("resume"));
    const QByteArray data = content(3 * 1024 * 1024, 99);
    QVERIFY(putOnServer(transport, job, "r.exr", data));
    DownloadFile file = fileFor(job, QStringLiteral("r.exr"), data.size());
    // The partial copy: the right first bytes, then, past the whole, rubbish.
    QVERIFY(writeFile(file.localPath, data.left(localBytes) + QByteArray(qMax(0, localBytes - data.size()), 'z')));
    // The marker beside the local file is what an interrupted transfer leaves behind. It must be
    // gone once the file is complete.
    QVERIFY(writeFile(file.localPath + QStringLiteral(".dlstarted"), QByteArray()));
    file.resume = resume;
    // In the last kind of row the offset lies 5000 bytes past the end of the remote file. The
    // worker has to notice this itself, start at 0 and get rid of the surplus bytes.
    file.resumeOffset = resume ? localBytes : 0;

    m_ftp.clearCommands();
    Slot slot(&f.settings, typeOf(transport));
    QCOMPARE(slot.fetchFile(file), int(fetch::DownloadDone));
    QCOMPARE(readFile(file.localPath), data);
    // Equal contents alone would not show a resume, since a full second download gives the same
    // file. The bytes moved tell the two apart.
    QCOMPARE(slot.moved(), qint64(movedBytes));
    QVERIFY(!QFileInfo::exists(file.localPath + QStringLiteral(".dlstarted")));
    if (transport != QLatin1String("sftp")) {
        // REST is the FTP command that sets the offset of the next transfer, so the server's log
        // shows whether the client really asked for the rest. SFTP has no such command and is left
        // out.
        const QStringList rest = m_ftp.commands(QStringLiteral("REST"));
        if (movedBytes < data.size())
            QVERIFY2(rest.contains(QStringLiteral("REST %1").arg(localBytes)), qPrintable(m_ftp.commands().join(" | ")));
        else
            QVERIFY2(rest.isEmpty() || rest == QStringList{"REST 0"}, qPrintable(rest.join(" | ")));
    }
}

void TestDownloadToServers::oneLoginPerDataCentre_data()
{
    transports();
}

void TestDownloadToServers::oneLoginPerDataCentre()
{
    QFETCH(QString, transport);
    if (skipUnlessRuns(transport))
        QSKIP(qPrintable(m_sftpWhy));
    FetchSettings f;
    PeskProject *job = jobOn(f, transport, QStringLiteral("logins"));
    for (const char *name : {"a.exr", "b.exr", "c.exr"})
        QVERIFY(putOnServer(transport, job, name, content(1000)));
    m_ftp.clearCommands();
    // The SFTP server counts logins over its whole life, so the number so far is noted and
    // subtracted. For FTP the cleared command log does the same.
    const int sftpLogins = transport == QLatin1String("sftp") ? m_sftp.acceptedLogins() : 0;
    Slot slot(&f.settings, typeOf(transport));
    const auto logins = [&] {
        return transport == QLatin1String("sftp") ? m_sftp.acceptedLogins() - sftpLogins
                                                  : m_ftp.commands(QStringLiteral("USER")).size();
    };
    QCOMPARE(slot.fetchFile(fileFor(job, QStringLiteral("a.exr"), 1000)), 0);
    QCOMPARE(slot.fetchFile(fileFor(job, QStringLiteral("b.exr"), 1000)), 0);
    // Two files, but still one login: the slot keeps its connection. The count is polled because
    // the server may log a login a little later than the client sees it.
    QTRY_COMPARE(logins(), 1);
    // Both data centres point at the same server and user here, so a second login can come only
    // from the changed number.
    job->serverNumber = 2; // the other data centre: a login of its own
    QCOMPARE(slot.fetchFile(fileFor(job, QStringLiteral("c.exr"), 1000)), 0);
    QTRY_COMPARE(logins(), 2);
}

void TestDownloadToServers::encryptionSwitchMakesAFreshClient()
{
    FetchSettings f;
    useServer(f, QStringLiteral("ftps"));
    f.settings.ftpCCC = true;
    PeskProject *job = f.addRenderedJob(QStringLiteral("switch"));
    for (const char *name : {"a.exr", "b.exr", "c.exr"})
        QVERIFY(putOnServer("ftp", job, name, content(1000)));
    // One slot for the three files, so that a kept client would be used again if the change of
    // settings went unnoticed.
    Slot slot(&f.settings, 0);
    m_ftp.clearCommands();
    // pyftpdlib knows no CCC: the client asks for it after the login and goes on
    // protected when the server refuses.
    QCOMPARE(slot.fetchFile(fileFor(job, QStringLiteral("a.exr"), 1000)), 0);
    QCOMPARE(m_ftp.commands(QStringLiteral("AUTH")).size(), 1);
    QCOMPARE(m_ftp.commands(QStringLiteral("CCC")).size(), 1);
    // The slot holds a pointer to these settings, so the change reaches it without a new slot. The
    // next file must arrive over a plain login that adds a USER but no AUTH.
    f.settings.ftpEncryptionDown = false;
    f.settings.ftpCCC = false;
    QCOMPARE(slot.fetchFile(fileFor(job, QStringLiteral("b.exr"), 1000)), 0);
    // CCC stays off this time, so the third login adds a second AUTH while the count of CCC
    // remains 1.
    f.settings.ftpEncryptionDown = true;
    QCOMPARE(slot.fetchFile(fileFor(job, QStringLiteral("c.exr"), 1000)), 0);
    // Three logins: each switch a new client, the plain one without AUTH TLS.
    QCOMPARE(m_ftp.commands(QStringLiteral("USER")).size(), 3);
    QCOMPARE(m_ftp.commands(QStringLiteral("AUTH")).size(), 2);
    QCOMPARE(m_ftp.commands(QStringLiteral("CCC")).size(), 1);
}

void TestDownloadToServers::refusedLogin_data()
{
    transports();
}

void TestDownloadToServers::refusedLogin()
{
    QFETCH(QString, transport);
    if (skipUnlessRuns(transport))
        QSKIP(qPrintable(m_sftpWhy));
    FetchSettings f;
    PeskProject *job = jobOn(f, transport, QStringLiteral("refused"));
    // Set after jobOn(), which fills in the correct password and would overwrite this one.
    f.settings.password = QStringLiteral("not-the-Password-7");
    const bool sftp = transport == QLatin1String("sftp");
    const QString record = AppFolder::filePath(sftp ? QString::fromLatin1(DownloadRecords::sftpConnectError) : QString::fromLatin1(DownloadRecords::ftpConnectError));
    Slot slot(&f.settings, typeOf(transport));
    const DownloadFile file = fileFor(job, QStringLiteral("a.exr"), 10);
    QCOMPARE(slot.fetchFile(file), int(fetch::DownloadNoConnection));
    // A login that fails must not leave an empty local file that could pass for a download.
    QVERIFY(!QFileInfo::exists(file.localPath));
    // A refused password leaves a record over FTP only; none carries the password.
    QCOMPARE(QFileInfo::exists(record), !sftp);
    QVERIFY(!readFile(record).contains("not-the-Password-7"));
}

void TestDownloadToServers::pauseUnderTheLimit_data()
{
    transports();
}

void TestDownloadToServers::pauseUnderTheLimit()
{
    QFETCH(QString, transport);
    if (skipUnlessRuns(transport))
        QSKIP(qPrintable(m_sftpWhy));
    FetchSettings f;
    f.settings.bandwidthLimitDownload = true;
    f.settings.bandwidthLimitDownloadValue = 2000; // 250000 bytes a second
    PeskProject *job = jobOn(f, transport, QStringLiteral("pause"));
    // At 250000 bytes a second these 4194304 bytes need about 17 seconds, so the transfer is still
    // far from its end when the pause comes.
    const QByteArray data = content(4 * 1024 * 1024, 5);
    QVERIFY(putOnServer(transport, job, "slow.exr", data));
    const DownloadFile file = fileFor(job, QStringLiteral("slow.exr"), data.size());

    Slot slot(&f.settings, typeOf(transport));
    QVERIFY(startSlowly(slot, file));
    QElapsedTimer clock;
    clock.start();
    job->setDownloadPaused(false);
    QVERIFY(slot.finished.wait(5000));
    // Taken before the message is written, so that the output does not count as part of the pause.
    const qint64 took = clock.elapsed();
    qInfo("pause took %lld ms", took);
    // The abort check runs every 250 ms also while the limit holds the data back; the
    // file itself would take many seconds more. The time is measured, not judged here.
    QVERIFY2(took < 2000, qPrintable(QString::number(took)));
    QCOMPARE(slot.finished.last().at(1).toInt(), int(fetch::DownloadAborted));
    // The marker has to survive an abort, as it tells the partial copy from a finished file.
    QVERIFY(QFileInfo::exists(file.localPath + QStringLiteral(".dlstarted")));
    const qint64 partial = QFileInfo(file.localPath).size();
    QVERIFY(partial > 0 && partial < data.size());

    // The next attempt resumes and completes the file.
    f.settings.bandwidthLimitDownload = false;
    // The same slot goes on after the abort, so this also shows that its worker can be used again.
    finishResumed(slot, file, data);
}

void TestDownloadToServers::serverDiesInTheMiddle_data()
{
    transports();
}

void TestDownloadToServers::serverDiesInTheMiddle()
{
    QFETCH(QString, transport);
    if (skipUnlessRuns(transport))
        QSKIP(qPrintable(m_sftpWhy));
    const bool sftp = transport == QLatin1String("sftp");
    FetchSettings f;
    PeskProject *job = jobOn(f, transport, QStringLiteral("dies"));
    // The kernel still delivers what a killed server had buffered: a file well beyond
    // the socket buffers, at 4 MB a second.
    f.settings.bandwidthLimitDownload = true;
    // 32000 kilobits are 4000000 bytes a second, so the 32 MiB below need about 8 seconds.
    // startSlowly() returns soon after the first 100000 bytes, well before the end.
    f.settings.bandwidthLimitDownloadValue = 32000;
    // A small receive buffer keeps down the amount already on its way to the client when the
    // server dies.
    f.settings.sftpReceiveBuffer = 65536;
    const QByteArray data = content(32 * 1024 * 1024, 11);
    QVERIFY(putOnServer(transport, job, "d.exr", data));
    const DownloadFile file = fileFor(job, QStringLiteral("d.exr"), data.size());

    Slot slot(&f.settings, typeOf(transport));
    QVERIFY(startSlowly(slot, file));
    if (sftp)
        m_sftp.kill();
    else
        m_ftp.stop();
    QVERIFY(slot.finished.wait(30000));
    const int code = slot.finished.last().at(1).toInt();
    // Both codes are right: which one comes depends on whether the loss is met in the transfer or
    // in a connection attempt. For the same reason either the transfer record or the connect
    // record is accepted below.
    QVERIFY2(code == fetch::DownloadFailed || code == fetch::DownloadNoConnection, qPrintable(QString::number(code)));
    QVERIFY(QFileInfo::exists(file.localPath + QStringLiteral(".dlstarted")));
    QVERIFY(QFileInfo::exists(AppFolder::filePath(sftp ? QString::fromLatin1(DownloadRecords::sftpTransferError)
                                                       : QString::fromLatin1(DownloadRecords::ftpTransferError)))
            || QFileInfo::exists(AppFolder::filePath(sftp ? QString::fromLatin1(DownloadRecords::sftpConnectError)
                                                          : QString::fromLatin1(DownloadRecords::ftpConnectError))));

    // Back on a new port: the partial copy is continued from its size.
    QVERIFY(sftp ? m_sftp.start() : m_ftp.start(&m_certificates));
    // The settings still name the old port. Without this call the resumed download would go to a
    // server that is gone.
    useServer(f, transport);
    f.settings.bandwidthLimitDownload = false;
    // The slot is the one whose connection was cut, so its worker has to drop that connection and
    // log in again before it can continue.
    finishResumed(slot, file, data);
}

void TestDownloadToServers::changedHostKeyIsRefused()
{
    // Host keys belong to SFTP, so this test has no rows and asks for the server directly.
    if (!m_sftpRuns)
        QSKIP(qPrintable(m_sftpWhy));
    FetchSettings f;
    useServer(f, QStringLiteral("sftp"));
    PeskProject *job = f.addRenderedJob(QStringLiteral("hostkey"));
    QVERIFY(putOnServer("sftp", job, "k.exr", content(10)));
    const QString knownHosts = fetch::DownloadOptions::knownHostsFile();
    QTemporaryDir keys;
    // A real key of a known kind, only not the server's. The entry can then be read, and what
    // fails is the comparison and not the parsing.
    const QByteArray otherKey = TestSftpServer::newKeyBlob(keys.path(), QStringLiteral("ed25519"));
    QVERIFY(!otherKey.isEmpty());
    // The entry names exactly this host and port. For another one the server would count as
    // unknown instead of changed. It has to be written before the slot connects.
    QVERIFY(writeFile(knownHosts, KnownHostsFile::line(m_sftp.host(), m_sftp.port(), otherKey).toUtf8() + "\n"));
    Slot slot(&f.settings, 2);
    const DownloadFile file = fileFor(job, QStringLiteral("k.exr"), 10);
    // The refusal counts as a failed connection, and no local file may appear, since nothing
    // should be fetched from a server whose key does not match.
    QCOMPARE(slot.fetchFile(file), int(fetch::DownloadNoConnection));
    QVERIFY(!QFileInfo::exists(file.localPath));
    // The code alone could also mean a server that is not running. The text in the record proves
    // that the key was the reason.
    QVERIFY(readFile(AppFolder::filePath(QString::fromLatin1(DownloadRecords::sftpConnectError))).contains("host key changed"));
}

// Runs initTestCase first and then the tests in the order of their declaration, as Qt Test does
// for private slots.
QTEST_MAIN(TestDownloadToServers)
#include "tst_downloadtoservers.moc"
