#pragma once

// Shared by the download plug-in's tests (header only: it needs the plug-in's library).

#include "downloadresult.h"
#include "downloadworker.h"
#include "ftpprogressobject.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "settingsfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

// The far side of FakeDownloadWorker: what each file ends with, whether transfers wait
// for release (while still answering the abort check), and what the workers saw.
struct FakeDownloads
{
    struct Start
    {
        QString remotePath;
        QString localPath;
        bool resume = false;
        qint64 resumeOffset = 0;
        int transportType = 0;
        fetch::DownloadOptions options;
        bool isUpdate = false; // unpacked and installed after the transfer
    };

    mutable QMutex mutex;
    QHash<QString, int> codes; // by serverFile; missing: done
    QHash<QString, QByteArray> contents; // by serverFile; written on success
    QHash<QString, QString> errors;      // by serverFile; what a failure reports as its cause
    bool hold = false;
    QList<Start> starts;
    int running = 0;
    int mostRunning = 0;
    std::atomic<int> workersMade{0};
    std::atomic<int> disconnects{0};

    void setHold(bool on)
    {
        QMutexLocker lock(&mutex);
        hold = on;
    }
    int startCount() const
    {
        QMutexLocker lock(&mutex);
        return starts.size();
    }
    int runningCount() const
    {
        QMutexLocker lock(&mutex);
        return running;
    }
    QStringList startedRemotePaths() const
    {
        QMutexLocker lock(&mutex);
        QStringList paths;
        for (const Start &start : starts)
            paths << start.remotePath;
        return paths;
    }
};

// A worker that moves no byte: it keeps the marker contract, writes the scripted content
// on success and ends with the scripted code; a held transfer ends "aborted" when the
// progress object's abort check says so.
class FakeDownloadWorker : public fetch::DownloadWorker
{
public:
    FakeDownloadWorker(PeskSettings *settings, std::shared_ptr<FakeDownloads> downloads, int type)
        : fetch::DownloadWorker(settings)
        , m_downloads(std::move(downloads))
        , m_type(type)
    {
    }

    void disconnectFtpSlot() override { ++m_downloads->disconnects; }

protected:
    int transfer() override
    {
        int code = fetch::DownloadDone;
        {
            QMutexLocker lock(&m_downloads->mutex);
            m_downloads->starts.append(
                {file.remotePath, file.localPath, file.resume, file.resumeOffset, m_type, options, file.isUpdate});
            ++m_downloads->running;
            m_downloads->mostRunning = qMax(m_downloads->mostRunning, m_downloads->running);
            code = m_downloads->codes.value(file.serverFile, fetch::DownloadDone);
        }
        createMarker();
        for (;;) {
            {
                QMutexLocker lock(&m_downloads->mutex);
                if (!m_downloads->hold)
                    break;
            }
            if (progress->abortCheck()) {
                code = fetch::DownloadAborted;
                break;
            }
            QThread::msleep(5);
        }
        QByteArray content;
        QString error;
        {
            QMutexLocker lock(&m_downloads->mutex);
            --m_downloads->running;
            content = m_downloads->contents.value(file.serverFile);
            error = m_downloads->errors.value(file.serverFile);
        }
        if (code != fetch::DownloadDone && code != fetch::DownloadAborted && !error.isEmpty())
            emit downloadWorkerErrorSignal(error);
        if (code == fetch::DownloadDone) {
            QFile out(file.localPath);
            if (out.open(QIODevice::WriteOnly))
                out.write(content);
            removeMarker();
        }
        return code;
    }

private:
    std::shared_ptr<FakeDownloads> m_downloads;
    int m_type;
};

inline fetch::DownloadWorkerFactory fakeWorkers(const std::shared_ptr<FakeDownloads> &downloads)
{
    return [downloads](int type, PeskSettings *settings) -> fetch::DownloadWorker * {
        ++downloads->workersMade;
        return new FakeDownloadWorker(settings, downloads, type);
    };
}

// A settings store for user "anna" with synchronisation on and every log level, and
// jobs whose download folder is a folder of their own below the application folder.
struct FetchSettings : SettingsFixture
{
    FetchSettings()
        : SettingsFixture(QStringLiteral("anna"))
    {
        settings.syncActive = true;
        settings.logLevel = 10;
        settings.username = QStringLiteral("anna");
        settings.password = QStringLiteral("pw-Secret-1");
    }

    // A rendered job with its files listed (serverFile -> size) and an existing folder.
    PeskProject *addRenderedJob(const QString &name, const QList<QPair<QString, qint64>> &files = {})
    {
        PeskProject *job = addJob(name, name + QStringLiteral("-id"));
        job->isUnknown = false;
        job->isRenderComplete = true;
        job->isUploaded = true;
        job->downloadPath = name + QLatin1Char('/');
        job->localDownloadDir = folder.filePath(QStringLiteral("downloads/") + name);
        QDir().mkpath(job->localDownloadDir);
        for (const auto &entry : files) {
            DownloadFile file;
            file.serverFile = entry.first;
            file.fileSize = entry.second;
            job->downloadList.push_back(file);
        }
        return job;
    }
};

inline QStringList serverFiles(const std::list<DownloadFile> &list)
{
    QStringList names;
    for (const DownloadFile &file : list)
        names << file.serverFile;
    return names;
}
