#pragma once

// Shared by the VaneSend tests (header only: it needs the plug-in's library, which the
// common test support does not link).

#include "ftpprogressobject.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "settingsfixture.h"
#include "testcertificates.h"
#include "testftpserver.h"
#include "testbytes.h"
#include "uploadresult.h"
#include "uploadworker.h"
#include "vanesend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSignalSpy>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <memory>

// One transfer as a fake worker saw it (names with ".zipstream" when zipped).
struct FakeAttempt
{
    QString fileName;
    QString localPath;
    qint32 errorCounter = 0;
    bool resume = false;
    bool zip = false;
    bool zipped = false;
    bool checkRemoteSize = false;
    int transportType = 0;
    int serverNumberUpload = 1;
    QByteArray head; // the first bytes of localPath when the transfer began
    qint64 atMs = 0; // when the transfer began, on the script's clock
};

// What the fake workers of a test answer, shared by all their threads. A file's results
// are taken one per attempt (then 0, sent); a held file waits in its worker's thread
// until released, or until the abort check stops it (result "aborted").
class FakeWorkerScript
{
public:
    FakeWorkerScript() { m_clock.start(); }

    void setResults(const QString &fileName, const QList<int> &results)
    {
        QMutexLocker lock(&m_mutex);
        m_results[fileName] = results;
    }
    // Runs in the worker's thread when the file's transfer begins, after it was recorded.
    void setHook(const QString &fileName, const std::function<void(const UploadFile &)> &hook)
    {
        QMutexLocker lock(&m_mutex);
        m_hooks[fileName] = hook;
    }
    // What every failed attempt of the file reports as its reason.
    void setError(const QString &fileName, const TransferError &error)
    {
        QMutexLocker lock(&m_mutex);
        m_errors[fileName] = error;
    }
    TransferError errorFor(const QString &fileName) const
    {
        QMutexLocker lock(&m_mutex);
        return m_errors.value(fileName);
    }
    void hold(const QString &fileName)
    {
        QMutexLocker lock(&m_mutex);
        m_held.insert(fileName);
    }
    void release(const QString &fileName)
    {
        QMutexLocker lock(&m_mutex);
        m_held.remove(fileName);
        m_changed.wakeAll();
    }
    QList<FakeAttempt> attempts() const
    {
        QMutexLocker lock(&m_mutex);
        return m_attempts;
    }
    QList<FakeAttempt> attempts(const QString &fileName) const
    {
        QList<FakeAttempt> result;
        for (const FakeAttempt &attempt : attempts())
            if (attempt.fileName == fileName)
                result << attempt;
        return result;
    }
    QStringList order() const
    {
        QStringList names;
        for (const FakeAttempt &attempt : attempts())
            names << attempt.fileName;
        return names;
    }
    // True once a held file's worker waits (events processed meanwhile).
    bool waitUntilWaiting(const QString &fileName, int timeoutMs = 10000) const
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            {
                QMutexLocker lock(&m_mutex);
                if (m_waiting.contains(fileName))
                    return true;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return false;
    }

    // Worker thread.
    int run(const UploadFile &file, FtpProgressObject *progress)
    {
        FakeAttempt attempt;
        attempt.fileName = file.fileName;
        attempt.localPath = file.localPath;
        attempt.errorCounter = file.errorCounter;
        attempt.resume = file.resume;
        attempt.zip = file.zip;
        attempt.zipped = file.zipped;
        attempt.checkRemoteSize = file.checkRemoteSize;
        attempt.transportType = file.transportType;
        attempt.serverNumberUpload = file.serverNumberUpload;
        attempt.atMs = m_clock.elapsed();
        QFile local(file.localPath);
        if (local.open(QIODevice::ReadOnly))
            attempt.head = local.read(16);
        QMutexLocker lock(&m_mutex);
        m_attempts << attempt;
        if (m_hooks.contains(file.fileName))
            m_hooks.value(file.fileName)(file);
        while (m_held.contains(file.fileName)) {
            m_waiting.insert(file.fileName);
            m_changed.wait(&m_mutex, 10);
            if (progress && progress->abortCheck()) {
                m_waiting.remove(file.fileName);
                return UploadAborted;
            }
        }
        m_waiting.remove(file.fileName);
        QList<int> &results = m_results[file.fileName];
        return results.isEmpty() ? int(UploadSent) : results.takeFirst();
    }

private:
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    QHash<QString, QList<int>> m_results;
    QHash<QString, std::function<void(const UploadFile &)>> m_hooks;
    QHash<QString, TransferError> m_errors;
    QElapsedTimer m_clock;
    QSet<QString> m_held;
    QSet<QString> m_waiting;
    QList<FakeAttempt> m_attempts;
};

// A worker whose transfer is the script's answer; zip step, names and the one report per
// file are the real common part's.
class FakeUploadWorker : public UploadWorker
{
public:
    FakeUploadWorker(PeskSettings *settings, std::shared_ptr<FakeWorkerScript> script)
        : UploadWorker(settings)
        , m_script(std::move(script))
    {
    }

protected:
    void transfer() override
    {
        const int code = m_script->run(file, progress);
        if (code != UploadSent && code != UploadAborted)
            lastError = m_script->errorFor(file.fileName);
        finish(code);
    }

private:
    std::shared_ptr<FakeWorkerScript> m_script;
};

inline UploadWorkerFactory fakeWorkers(const std::shared_ptr<FakeWorkerScript> &script)
{
    return [script](PeskSettings *settings, UploaderType) -> UploadWorker * {
        return new FakeUploadWorker(settings, script);
    };
}

using TestBytes::content;
using TestBytes::readFile;
using TestBytes::writeFile;

// One worker in the test's thread, with a progress object of its own: each file runs to
// its one report before send() returns.
struct WorkerDriver
{
    WorkerDriver(PeskSettings *settings, std::unique_ptr<UploadWorker> uploadWorker)
        : progress(settings, 0)
        , worker(std::move(uploadWorker))
        , finished(worker.get(), &UploadWorker::uploadWorkerFinishedSignal)
    {
    }
    // The result code (-1: no report, or more than one); the file as it came back.
    int send(const UploadFile &file)
    {
        const int before = finished.count();
        worker->setUploadSlot(file, &progress);
        if (finished.count() != before + 1)
            return -1;
        returned = finished.last().at(1).value<UploadFile>();
        return finished.last().at(0).toInt();
    }

    FtpProgressObject progress;
    std::unique_ptr<UploadWorker> worker;
    QSignalSpy finished;
    UploadFile returned;
};

// Short waits for the scheduler's own timers.
inline VaneSend::Timings fastTimings(const std::shared_ptr<FakeWorkerScript> &script = {})
{
    VaneSend::Timings timings;
    timings.removeFinishedDelayMs = 20;
    timings.waitingRetryMs = 50;
    timings.retryBaseMs = 1;
    timings.retryMaxMs = 4;
    if (script)
        timings.workerFactory = fakeWorkers(script);
    return timings;
}

// User "anna", syncing and logged in, FTP uploads, one at a time, every log level on.
struct SendFixture : SettingsFixture
{
    explicit SendFixture(const QString &user = QStringLiteral("anna"))
        : SettingsFixture(user)
    {
        settings.syncActive = true;
        settings.loggedIn = true;
        settings.logLevel = 10;
        settings.useSftpUp = false;
        settings.useHttpsUp = false;
        settings.useExpedatUp = false;
        settings.maxRunningUploads = 1;
    }
    ~SendFixture()
    {
        qDeleteAll(settings.jobList);
        settings.jobList.clear();
    }

    bool writeUserFile(const QString &relative, qint64 size) const
    {
        const QString path = userFilePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QByteArray block(int(qMin<qint64>(size, 65536)), 'q');
        for (qint64 left = size; left > 0; left -= block.size())
            file.write(block.constData(), qMin<qint64>(left, block.size()));
        return true;
    }

    UploadFile entry(const QString &relative, qint64 size = 1000) const
    {
        UploadFile file;
        file.fileName = relative;
        file.localPath = userFilePath(relative);
        file.fileSize = size;
        return file;
    }

    // A job the scheduler may take: local, marked for upload and compared with the
    // server, its files written into the user folder.
    PeskProject *readyJob(const QString &name, const QStringList &files, qint64 size = 1000)
    {
        auto *job = new PeskProject(&settings, name, QString(), nullptr);
        settings.jobList.append(job);
        job->isLocal = true;
        job->isMarkedForUpload = true;
        job->isReadyForUpload = true;
        for (const QString &relative : files) {
            writeUserFile(relative, size);
            job->uploadList.append(entry(relative, size));
        }
        return job;
    }
};

// The fixture's uploads go to the test FTP server over FTPS, the test CA trusted.
inline void useFtpServer(SendFixture &fixture, const TestFtpServer &ftp, const TestCertificates &certificates)
{
    PeskSettings &s = fixture.settings;
    s.serverFtp = ftp.host();
    s.serverFtpPort = ftp.port();
    s.username = ftp.user();
    s.password = ftp.password();
    s.ftpEncryptionUp = true;
    s.caCertificatesFile = certificates.caFile();
    QDir().mkpath(fixture.userFolder());
}
