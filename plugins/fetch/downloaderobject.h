#pragma once

#include "downloadoptions.h"
#include "downloadworker.h"
#include "transferfiles.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

class PeskProject;
class PeskSettings;
class QThread;

namespace fetch {

class FtpProgressObject;

// One unit of download concurrency: a worker of one transport and its progress object
// on a thread of their own. The slot stays in the GUI thread, hands files to the worker
// through queued signals, relays the job's pause and the worker's rates, and reports
// each file's result back to the scheduler.
class DownloaderObject : public QObject
{
    Q_OBJECT
public:
    // transportType: 0 FTP/FTPS, 1 HTTPS, 2 SFTP, 3 ExpeDat (any other: HTTPS). An empty
    // factory makes the real worker of the transport.
    DownloaderObject(PeskSettings *settings, int slotIndex, int transportType, QObject *parent = nullptr,
                     const DownloadWorkerFactory &factory = DownloadWorkerFactory());
    // Stops a running transfer at its next abort check and joins the thread.
    ~DownloaderObject() override;

    bool busy = false;
    QPointer<PeskProject> job;
    const int downloaderType;
    const int slotIndex;
    int result = 0;
    DownloadFile currentFile;

    TransferState getDownloadState() const;
    FtpProgressObject *progressObject() const { return m_progress; }
    bool isRunning() const { return m_running; }
    // Why the last file failed, when its worker said so.
    QString errorText;

    // The address of an update file: "https://" + host + "/quilmpeskupdate/" + remote
    // path, the part after the first "?" kept as the query. Empty when the host is not a
    // host name with an optional port.
    static QString updateAddress(const QString &host, const QString &remotePath);

public slots:
    void setDownload(DownloadFile file, int index);
    void disconnectFtp();
    void downloadRateSlot(int slotIndex, unsigned long bytesPerSec, long long bytes);
    void downloadWorkerFinishedSlot(int code);
    void downloadWorkerErrorSlot(QString text);
    void pauseDownloadSignalRelaySlot();
    void showProgress(int) {}

signals:
    void downloadFinishedSignal(fetch::DownloaderObject *slot, int code);
    void setOptionsSignal(fetch::DownloadOptions options);
    void setDownloadSignal(DownloadFile file, fetch::FtpProgressObject *progress);
    void disconnectWorkerSignal();
    void downloadRateSignal(int slotIndex, unsigned long bytesPerSec, long long bytes);
    void pauseDownloadSignalToProgress();
    void startNewDownloadSignal();

private:
    void disconnectJob();
    // Reports a file that never reaches a worker, after the caller has returned.
    void failLater();

    PeskSettings *m_settings;
    FtpProgressObject *m_progress = nullptr;
    DownloadWorker *m_worker = nullptr;
    QThread *m_thread = nullptr;
    bool m_running = false;
    QMetaObject::Connection m_rateToJob;
    QMetaObject::Connection m_pauseFromJob;
};

} // namespace fetch
