/*
 * Runs one download slot from the thread that owns it. setDownload resets the state, joins the
 * job's signals and queues first the options and then the file to the worker in m_thread. The
 * worker's finish signal returns to downloadWorkerFinishedSlot, which frees the slot and tells the
 * scheduler. Files that cannot be handed to a worker leave by the same exit through failLater, so
 * busy, m_running and the job connections are cleared in one place.
 */
#include "downloaderobject.h"

#include "downloadresult.h"
#include "ftpprogressobject.h"

#include "peskproject.h"
#include "pesksettings.h"

#include <QDebug>
#include <QThread>
#include <QUrl>

namespace fetch {

DownloaderObject::DownloaderObject(PeskSettings *settings, int index, int transportType, QObject *parent,
                                   const DownloadWorkerFactory &factory)
    : QObject(parent)
    , downloaderType(transportType)
    , slotIndex(index)
    , m_settings(settings)
{
    qRegisterMetaType<fetch::DownloadOptions>("fetch::DownloadOptions");
    // No parent is passed, because Qt does not move an object with a parent to another thread. The
    // destructor therefore deletes the progress object and the worker itself.
    m_progress = new FtpProgressObject(settings, index);
    m_thread = new QThread(this);
    m_worker = factory ? factory(transportType, settings) : createDownloadWorker(transportType, settings);

    // createDownloadWorker gives null for a number outside 0 to 3. The slot still exists then, and
    // setDownload reports each file as failed.
    if (m_worker) {
        connect(m_worker, &DownloadWorker::downloadWorkerFinishedSignal, this,
                &DownloaderObject::downloadWorkerFinishedSlot);
        connect(m_worker, &DownloadWorker::downloadWorkerErrorSignal, this, &DownloaderObject::downloadWorkerErrorSlot);
        connect(this, &DownloaderObject::disconnectWorkerSignal, m_worker, &DownloadWorker::disconnectFtpSlot);
        connect(this, &DownloaderObject::setOptionsSignal, m_worker, &DownloadWorker::setOptionsSlot);
        connect(this, &DownloaderObject::setDownloadSignal, m_worker, &DownloadWorker::setDownloadSlot);
    }
    connect(m_progress, &FtpProgressObject::downloadRateSignal, this, &DownloaderObject::downloadRateSlot);
    // Both only touch the progress object's atomics: direct, so that a pause right after
    // the start is not undone by a queued reset.
    connect(this, &DownloaderObject::pauseDownloadSignalToProgress, m_progress, &FtpProgressObject::pauseDownloadSlot,
            Qt::DirectConnection);
    connect(this, &DownloaderObject::startNewDownloadSignal, m_progress, &FtpProgressObject::startNewDownloadSlot,
            Qt::DirectConnection);

    // The automatic connections above choose direct or queued delivery at each emit, by the
    // receiver's thread at that moment. Made before this move, they still become queued.
    if (m_worker)
        m_worker->moveToThread(m_thread);
    m_progress->moveToThread(m_thread);
    m_thread->start(QThread::InheritPriority);
}

DownloaderObject::~DownloaderObject()
{
    // The order matters. A running transfer keeps the thread from returning to its event loop, so
    // the stop request has to come before wait(), and the objects may be deleted only when the
    // thread has ended.
    disconnectJob();
    m_progress->requestStop();
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_progress;
}

QString DownloaderObject::updateAddress(const QString &host, const QString &remotePath)
{
    QUrl authority;
    authority.setScheme(QStringLiteral("https"));
    authority.setAuthority(host, QUrl::StrictMode);
    // Anything QUrl had to read differently (a path, a user, a bad port) is not a host.
    if (host.isEmpty() || !authority.isValid() || authority.host().isEmpty() || !authority.userInfo().isEmpty()
        || authority.authority() != host.toLower())
        return QString();

    // With "a/b.zip?v=2" the path becomes "/quilmpeskupdate/a/b.zip" and the query "v=2". Without
    // a "?" the index is -1, and left(-1) returns the whole string.
    const int query = remotePath.indexOf(QLatin1Char('?'));
    QUrl url = authority;
    // DecodedMode takes a "%" in the path literally and encodes it as "%25", while TolerantMode
    // below keeps escapes already present in the query.
    url.setPath(QStringLiteral("/quilmpeskupdate/") + remotePath.left(query), QUrl::DecodedMode);
    if (query >= 0)
        url.setQuery(remotePath.mid(query + 1), QUrl::TolerantMode);
    if (!url.isValid())
        return QString();
    return url.toString(QUrl::FullyEncoded);
}

void DownloaderObject::setDownload(DownloadFile file, int index)
{
    // An index other than this slot's changes nothing and brings no finish report.
    if (index != slotIndex)
        return;
    result = DownloadDone;
    errorText.clear();
    currentFile = file;
    if (downloaderType == 3) {
        // ExpeDat always fetches the whole file: the state counts from 0.
        currentFile.resume = false;
        currentFile.resumeOffset = 0;
    }
    m_running = true;
    busy = true;
    job = file.job;

    // Drops what an earlier file may have left joined, so that a job is not connected twice and
    // does not get each rate twice.
    disconnectJob();
    if (job) {
        // The job comes from another plug-in's copy of the core: joined by signature.
        m_rateToJob = connect(this, SIGNAL(downloadRateSignal(int,unsigned long,long long)), job.data(),
                              SLOT(downloadRateSlot(int,unsigned long,long long)));
        m_pauseFromJob = connect(job.data(), SIGNAL(pauseDownloadSignal()), this, SLOT(pauseDownloadSignalRelaySlot()));
    }
    emit startNewDownloadSignal();

    // Any transport number but FTP, SFTP and ExpeDat makes an HTTPS slot.
    const bool https = downloaderType != 0 && downloaderType != 2 && downloaderType != 3;
    if (https && currentFile.isUpdate) {
        const QString address = updateAddress(m_settings->serverAutoupdateHost, currentFile.remotePath);
        if (address.isEmpty()) {
            m_settings->writeToLog(QStringLiteral("UPDATEDOWNLOAD: no usable update host: ")
                                       + m_settings->serverAutoupdateHost,
                                   0);
            failLater();
            return;
        }
        // From here on getDownloadState also shows the full address as the file name of an update.
        currentFile.remotePath = address;
        qDebug().noquote() << "UPDATEDOWNLOAD: " + address;
    }
    if (!m_worker) {
        m_settings->writeToLog(QStringLiteral("no download worker for transport ") + QString::number(downloaderType), 0);
        failLater();
        return;
    }
    // Both signals go to the same worker, and queued calls to one receiver run in the order they
    // were sent, so the options are in place when the file starts. A file without a job uses data
    // centre 1.
    emit setOptionsSignal(DownloadOptions::forTransport(*m_settings, downloaderType, job ? job->serverNumber : 1));
    emit setDownloadSignal(currentFile, m_progress);
}

void DownloaderObject::failLater()
{
    // The slot stays busy until the queued call runs, so the caller is back from setDownload
    // before downloadFinishedSignal goes out. Qt drops the call if the slot is destroyed first.
    QMetaObject::invokeMethod(this, [this] { downloadWorkerFinishedSlot(DownloadFailed); }, Qt::QueuedConnection);
}

void DownloaderObject::disconnectFtp()
{
    // Queued into the worker's thread, so this returns before the worker has disconnected.
    emit disconnectWorkerSignal();
}

TransferState DownloaderObject::getDownloadState() const
{
    TransferState state;
    if (!busy)
        return state;
    state.active = true;
    state.fileName = currentFile.remotePath;
    // The progress count covers this run only: a file resumed at 4000 with 1000 bytes fetched
    // since shows 5000.
    state.bytesDone = m_progress->lastByteCount() + (currentFile.resume ? currentFile.resumeOffset : 0);
    state.bytesPerSecond = m_progress->lastBytesPerSecond();
    state.fileSize = currentFile.fileSize;
    return state;
}

void DownloaderObject::downloadRateSlot(int index, unsigned long bytesPerSec, long long bytes)
{
    // Rates still on their way when synchronisation is switched off are dropped here.
    if (m_settings->syncActive)
        emit downloadRateSignal(index, bytesPerSec, bytes);
}

void DownloaderObject::disconnectJob()
{
    if (m_rateToJob)
        disconnect(m_rateToJob);
    if (m_pauseFromJob)
        disconnect(m_pauseFromJob);
    // An emptied handle tests false, so a second call, such as the destructor's after a finished
    // file, does nothing.
    m_rateToJob = {};
    m_pauseFromJob = {};
}

void DownloaderObject::downloadWorkerFinishedSlot(int code)
{
    // The slot is fully free before the signal goes out, so a receiver may give it the next file
    // from inside its handler. Nothing may touch the state after the emit.
    disconnectJob();
    m_running = false;
    result = code;
    busy = false;
    emit downloadFinishedSignal(this, code);
}

void DownloaderObject::downloadWorkerErrorSlot(QString text)
{
    // The worker emits this before its finish signal, so the text is in place when
    // downloadFinishedSignal is sent.
    errorText = text;
}

void DownloaderObject::pauseDownloadSignalRelaySlot()
{
    // A pause that arrives while no file is running is ignored.
    if (m_running)
        emit pauseDownloadSignalToProgress();
}

} // namespace fetch
