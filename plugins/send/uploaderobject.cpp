/*
 * Runs one upload lane: a worker and its progress object live in a thread of their own, while this
 * object stays outside it. setUpload() sends a file across by queued signals, and rates, errors
 * and the finished file come back the same way. While a file is active the lane is also wired to
 * the file's job, and that wiring is undone before the finish is announced.
 */
#include "uploaderobject.h"

#include "ftpprogressobject.h"
#include "peskproject.h"
#include "pesksettings.h"

#include <QDebug>
#include <QThread>

UploaderObject::UploaderObject(PeskSettings *settings, int slotIndex, UploaderType type, QObject *parent,
                               const UploadWorkerFactory &workerFactory)
    : QObject(parent)
    , settings(settings)
    , slotIndex(slotIndex)
    , type(type)
{
    // Arguments of queued connections must be registered meta types, so this comes before the
    // first signal.
    registerTransferTypes();
    qRegisterMetaType<FtpProgressObject *>("FtpProgressObject*");

    // No parent here, because Qt cannot move an object with a parent to another thread; the
    // destructor deletes it. A worker from the factory must likewise have none.
    progress = new FtpProgressObject(settings, slotIndex, nullptr);
    thread = new QThread(this);

    worker = workerFactory ? workerFactory(settings, type) : createUploadWorker(settings, type);
    connect(worker, &UploadWorker::uploadWorkerFinishedSignal, this, &UploaderObject::uploadWorkerFinishedSlot,
            Qt::QueuedConnection);
    connect(worker, &UploadWorker::uploadWorkerErrorSignal, this, &UploaderObject::uploadWorkerErrorSlot,
            Qt::QueuedConnection);
    connect(this, &UploaderObject::disconnectWorkerSignal, worker, &UploadWorker::disconnectFtpSlot,
            Qt::QueuedConnection);
    connect(this, &UploaderObject::setUploadSignal, worker, &UploadWorker::setUploadSlot, Qt::QueuedConnection);
    worker->moveToThread(thread);

    connect(progress, &FtpProgressObject::uploadRateSignal, this, &UploaderObject::uploadRateSlot,
            Qt::QueuedConnection);
    connect(progress, &FtpProgressObject::writeZipBeginSignal, this, &UploaderObject::writeZipStartRelaySlot,
            Qt::QueuedConnection);
    connect(progress, &FtpProgressObject::writeZipEndSignal, this, &UploaderObject::writeZipEndRelaySlot,
            Qt::QueuedConnection);
    connect(this, &UploaderObject::startNewFileSignal, progress, &FtpProgressObject::startNewFileSlot,
            Qt::QueuedConnection);
    progress->moveToThread(thread);

    thread->start();
}

UploaderObject::~UploaderObject()
{
    // The product keeps its slots for the life of the process; an owner that goes
    // earlier (tests, plug-in unload) stops the lane in order.
    progress->requestStop();
    // quit() takes effect only when the worker returns to its event loop, so without the stop
    // request before it wait() could last as long as the transfer.
    thread->quit();
    thread->wait();
    delete worker;
    delete progress;
}

void UploaderObject::setUpload(UploadFile uploadFile, int index)
{
    if (index != slotIndex)
        return;
    result = 0;
    errorText.clear();
    retryCannotMend = false;
    file = uploadFile;
    job = file.job;
    active = true;
    connectedToJob = true;
    // The worker thread never reads the job.
    if (job)
        file.serverNumberUpload = job->serverNumberUpload;

    // Posted to the same thread ahead of setUploadSignal, so progress handles it before the worker
    // gets the file.
    emit startNewFileSignal();
    // The worker is idle now; its thread reads the name only after the queued calls.
    progress->fileName = file.fileName;
    progress->setJobPaused(job && (job->isUploadPaused || job->isDeleted));
    emit setUploadSignal(file, progress);

    if (job) {
        // The handles are kept so that the wiring can be undone per file; otherwise the next
        // file's rates would reach this job too.
        m_rateToJob = connect(this, &UploaderObject::uploadRateSignal, job.data(), &PeskProject::uploadRateSlot);
        m_zipEndToJob = connect(this, &UploaderObject::writeZipEndSignal, job.data(), &PeskProject::writeZipEndSlot);
        m_zipStartToJob =
            connect(this, &UploaderObject::writeZipStartSignal, job.data(), &PeskProject::writeZipBeginSlot);
        m_pauseFromJob =
            connect(job.data(), &PeskProject::pauseUploadSignal, this, &UploaderObject::jobUploadPausedSlot);
    }
}

void UploaderObject::disconnectFtp()
{
    emit disconnectWorkerSignal();
}

void UploaderObject::uploadRateSlot(int index, unsigned long bytesPerSec, long long bytes, QString name)
{
    if (!settings->syncActive)
        return;
    // A queued report can arrive after the lane has taken its next file; its name then differs and
    // it is dropped. An empty name is let through.
    if (name.isEmpty() || name == file.fileName)
        emit uploadRateSignal(index, bytesPerSec, bytes);
    else
        qDebug() << "149 filePath not matching";
}

void UploaderObject::uploadWorkerFinishedSlot(int workerResult, UploadFile returned)
{
    qDebug().noquote() << "142 uploadWorkerFinishedSlot" << (job ? job->name : QString()) << returned.fileName;
    file = returned;
    // Done before the signal, so a receiver may call setUpload() at once; afterwards it would cut
    // the new job's connections.
    disconnectFromJob();
    active = false;
    result = workerResult;
    emit uploadFinishedSignal(this, file);
}

void UploaderObject::uploadWorkerErrorSlot(QString text, bool cannotMend)
{
    errorText = text;
    retryCannotMend = cannotMend;
}

void UploaderObject::jobUploadPausedSlot()
{
    if (!active)
        return;
    qDebug().noquote() << "upload paused by its job:" << file.fileName;
    // The flag is set before the wake-up, so the woken worker can find it. Both calls are direct,
    // as queued ones would wait for the busy worker's event loop.
    progress->setJobPaused(true);
    worker->wakeForStop();
}

void UploaderObject::writeZipStartRelaySlot()
{
    emit writeZipStartSignal();
}

void UploaderObject::writeZipEndRelaySlot()
{
    emit writeZipEndSignal();
}

TransferState UploaderObject::getUploadState() const
{
    TransferState state;
    if (!active)
        return state;
    qint64 bytes = progress->lastByteCount;
    // Takes off what was counted before the current request: count 700, base 200 and offset 1000
    // give 1500. A base above the count belongs to an earlier count and is set to 0.
    if (settings->useHttpsUp) {
        if (progress->httpByteBase > bytes)
            progress->httpByteBase = 0;
        bytes -= progress->httpByteBase;
    }
    // The offset the running transfer really started at: the record's resume size may
    // be unknown (-1) or no longer what the server holds.
    bytes += progress->transferOffset;
    state.active = true;
    state.fileName = file.fileName;
    state.bytesDone = bytes;
    state.bytesPerSecond = progress->lastBytesPerSec;
    state.fileSize = file.fileSize;
    return state;
}

void UploaderObject::disconnectFromJob()
{
    // Disconnecting by handle leaves other receivers of these signals alone, and an empty handle,
    // as with a file without a job, has no effect.
    disconnect(m_rateToJob);
    disconnect(m_zipEndToJob);
    disconnect(m_zipStartToJob);
    disconnect(m_pauseFromJob);
    connectedToJob = false;
}
