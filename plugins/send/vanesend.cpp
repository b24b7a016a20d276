#include "vanesend.h"

#include "fileremover.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "texcachehandler.h"
#include "uploaderobject.h"
#include "zipahead.h"

#include "transfer/acceleratedclient.h"
#include "transfer/archivespares.h"
#include "transfer/zipstream.h"

#include <QCoreApplication>
#include <QStandardPaths>

VaneSend::VaneSend()
    : VaneSend(Timings())
{
}

VaneSend::VaneSend(const Timings &timings)
    : QObject(nullptr)
    , acceleratedShutdown([] { AcceleratedClient::shutdown(); })
    , timings(timings)
    , m_archiveRemover(std::make_shared<FileRemover>())
{
    // "UploadFile" among them: queued signals carry it into the slots' threads.
    registerTransferTypes();
    texCacheHandler = new TexCacheHandler(nullptr);
    const QString sparesFolder = !timings.sparesFolder.isEmpty()
        ? timings.sparesFolder
        : QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/spare-archives");
    m_spares = std::make_shared<ArchiveSpares>(
        sparesFolder, [remover = m_archiveRemover](const QString &path) { remover->remove(path); });
    ZipAhead::Packer packer = timings.zipAheadPacker;
    if (!packer) {
        packer = [spares = m_spares](const QString &filePath, TransferCallback *callback) {
            return ZipStream::pack(filePath, callback, 250, spares.get()).succeeded();
        };
    }
    // Asked in the packing thread: both flags are atomic, the store is set before any pack.
    m_zipAhead = std::make_shared<ZipAhead>(
        [this] { return settings && (settings->exitingApplication || !settings->syncActive); }, std::move(packer));
    m_backoff = RetryBackoff(timings.retryBaseMs, timings.retryMaxMs);
    m_clock.start();
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &VaneSend::uploadJobSlot);
    // Qt deletes a loaded plug-in only after main, when the SSH and TLS libraries are
    // torn down: the slots log out while the application is still there.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &VaneSend::stopSlots);
}

VaneSend::~VaneSend()
{
    stopSlots();
    delete texCacheHandler;
}

void VaneSend::stopSlots()
{
    // Each slot stops its thread in order, and its worker closes its connection.
    qDeleteAll(uploaders);
    uploaders.clear();
    dropAllZipAhead();
    m_spares->clear();
}

int VaneSend::getVersion()
{
    return 17;
}

void VaneSend::setPeskSettings(PeskSettings *settingsStore)
{
    settings = settingsStore;
    texCacheHandler->setOwner(this, settings);
}

void VaneSend::exitApplicationSlot()
{
    dropAllZipAhead();
    emit disconnectAllFtpSignal();
    // A running accelerated upload waits for its delivery's end: the shutdown ends it.
    if (acceleratedShutdown)
        acceleratedShutdown();
    emit readyForExitSignal(QStringLiteral("VaneSend"));
}

void VaneSend::texDbResultSlot(QString onlinePath, QString checksum, QString result)
{
    texCacheHandler->texDbResultSlot(onlinePath, checksum, result);
}

void VaneSend::writeToUploadLog(QString text, int level)
{
    // Unlike the main log, this one is written while the application exits too.
    if (!settings || level >= settings->logLevel)
        return;
    uploadLogFile.writeLine(LogFileWriter::formatLine(text));
}

QList<PeskProject *> VaneSend::liveJobs() const
{
    QList<PeskProject *> jobs;
    if (!settings)
        return jobs;
    for (PeskProject *job : settings->jobList) {
        if (job && !job->isDeleted && !job->isDeletedLocal)
            jobs.append(job);
    }
    return jobs;
}

bool VaneSend::finishedByAnyJob(const QString &filePath) const
{
    for (PeskProject *job : liveJobs()) {
        if (job->uploadFinishedList.contains(filePath))
            return true;
    }
    return false;
}

int VaneSend::maxRunningUploads() const
{
    return settings->useExpedatUp ? 1 : settings->maxRunningUploads;
}

int VaneSend::transportCode() const
{
    if (settings->useSftpUp)
        return UploaderSftp;
    if (settings->useHttpsUp)
        return UploaderHttps;
    if (settings->useExpedatUp)
        return UploaderExpedat;
    return UploaderFtp;
}

bool VaneSend::neverZipped(const QString &filePath)
{
    static const char *const suffixes[] = {"jpg", "jpeg", "gif", "max", "c4d", "man",
                                           "png", "hdr", "hdri", "zip", "rar"};
    for (const char *suffix : suffixes) {
        if (filePath.endsWith(QLatin1String(suffix), Qt::CaseSensitive))
            return true;
    }
    return false;
}

QString VaneSend::flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

void VaneSend::log(const QString &text, int level) const
{
    settings->writeToLog(text, level);
}

void VaneSend::sendCheckFiles(PeskProject *job, const QString &logText, int level)
{
    log(job->name + logText, level);
    job->waitingForCheckFiles = true;
    emit checkFilesSignal(job);
}

void VaneSend::processEvents()
{
    QCoreApplication::processEvents();
}
