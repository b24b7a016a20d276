#include "uploadworker.h"

#include "ftpprogressobject.h"
#include "pesksettings.h"
#include "uploadresult.h"
#include "workerclock.h"
#include "zipahead.h"
#include "zipper.h"

#include "base/pathguard.h"
#include "transfer/transfermessage.h"
#include "transfer/zipstream.h"

#include <QDebug>
#include <QFile>

UploadWorker::UploadWorker(PeskSettings *settings, QObject *parent)
    : QObject(parent)
    , settings(settings)
    , m_clock(std::make_shared<WorkerClock>())
{
    lastConnectAt = m_clock->now().addSecs(-1);
}

UploadWorker::~UploadWorker() = default;

void UploadWorker::setClock(std::shared_ptr<WorkerClock> clock)
{
    m_clock = std::move(clock);
    lastConnectAt = m_clock->now().addSecs(-1);
}

void UploadWorker::setZipAhead(std::shared_ptr<ZipAhead> zipAhead)
{
    m_zipAhead = std::move(zipAhead);
}

void UploadWorker::setArchiveSpares(std::shared_ptr<ArchiveSpares> spares)
{
    m_spares = std::move(spares);
}

void UploadWorker::setUploadSlot(UploadFile uploadFile, FtpProgressObject *progressObject)
{
    result = 0;
    file = uploadFile;
    progress = progressObject;
    m_suffixed = false;
    m_reported = false;
    lastError = TransferError();
    fileTaken();

    const QString prefix = settings->localProjectsFolder + QLatin1Char('/') + settings->username;
    const bool inUserFolder = file.localPath.startsWith(prefix);
    // Outside the user folder no archive is written: the file goes as it is, instead of
    // naming an archive that was never made.
    if (file.zip && !inUserFolder && !file.zipped)
        file.zip = false;
    // Made while the slot's previous file was sent: waited for, and taken while the
    // file is unchanged since.
    const bool madeAhead = file.zip && inUserFolder && m_zipAhead
        && m_zipAhead->claim(file.localPath, [this] { return progress && progress->stopWanted(); });
    // An archive from an earlier try is sent again, unless it has gone meanwhile.
    const bool archiveMissing = file.zipped && !QFile::exists(ZipStream::archivePath(file.localPath));
    if (file.zip && inUserFolder && !madeAhead && (!file.zipped || archiveMissing)) {
        auto *zipper = new Zipper(progress, file.localPath, m_spares.get(), this);
        connect(zipper, &Zipper::zippingFinished, this, &UploadWorker::zippingFinishedSlot);
        connect(this, &UploadWorker::uploadWorkerFinishedSignal, zipper, &QObject::deleteLater);
        zipper->doZipping();
    } else {
        zippingFinishedSlot(true);
    }
}

void UploadWorker::zippingFinishedSlot(bool ok)
{
    if (!ok) {
        // A zip cut by the abort check is a stop, not a failure: the file is packed
        // again on its next run.
        if (progress && progress->stopWanted()) {
            finish(UploadAborted);
            return;
        }
        file.zip = false;
        finish(UploadZipFailed);
        return;
    }
    if (file.zip) {
        // Also when the zip step was skipped: a retry sends the archive made before.
        file.fileName += ZipStream::suffix();
        file.localPath += ZipStream::suffix();
        file.zipped = true;
        m_suffixed = true;
    }
    transfer();
}

void UploadWorker::disconnectFtpSlot()
{
}

void UploadWorker::finish(int code)
{
    if (m_reported)
        return;
    m_reported = true;
    restoreNames();
    result = code;
    if (code != UploadSent && code != UploadAborted && lastError.isError())
        emit uploadWorkerErrorSignal(TransferMessage::plainWords(lastError, TransferMessage::Direction::Upload),
                                     TransferMessage::uploadRetryCannotMend(lastError));
    emit uploadWorkerFinishedSignal(code, file);
}

void UploadWorker::restoreNames()
{
    if (!m_suffixed)
        return;
    const int cut = ZipStream::suffix().size();
    file.fileName.chop(cut);
    file.localPath.chop(cut);
    m_suffixed = false;
}

void UploadWorker::paceConnect()
{
    if (lastConnectAt.addSecs(2) < m_clock->now()) {
        qDebug() << "connect paced: waits 2000 ms";
        m_clock->sleep(2000);
    }
    lastConnectAt = m_clock->now();
}

bool UploadWorker::simulatedFailure(const QString &errorFileName)
{
    const QString marker = PathGuard::strictChildPath(userFolder(), file.fileName + QStringLiteral(".err"));
    if (!settings->errorTest) {
        qDebug() << "upload start, errorTest not active";
        return false;
    }
    qDebug().noquote() << "upload start, errorTest active: " << marker;
    if (marker.isEmpty() || !QFile::exists(marker))
        return false;
    qDebug() << "274 err file found";
    if (!errorFileName.isEmpty())
        saveLastError(errorFileName);
    finish(UploadSimulatedFailure);
    return true;
}

TransferRequest UploadWorker::uploadRequest(const QString &remotePath) const
{
    TransferRequest request;
    request.localPath = file.localPath;
    request.remotePath = remotePath;
    // The layer looks at the server's copy right before it sends: only a partial copy
    // is continued, an equal one leaves nothing to send.
    request.resume = file.resume;
    request.maxBytesPerSecond =
        settings->bandwidthLimitUpload ? qint64(settings->bandwidthLimitUploadValue) * 1000 : 0;
    request.heartbeatMs = 250;
    return request;
}

void UploadWorker::finishTransfer(const TransferResult &sent, const QString &errorFile, const char *abortLine)
{
    lastError = sent.error;
    if (sent.succeeded()) {
        finish(UploadSent);
        return;
    }
    saveLastError(errorFile);
    if (sent.aborted()) {
        qDebug() << abortLine;
        finish(UploadAborted);
        return;
    }
    finish(sent.outcome == TransferOutcome::NoConnection ? UploadNoConnection : UploadFailed);
}

void UploadWorker::saveLastError(const QString &fileName) const
{
    lastError.save(fileName);
}

QString UploadWorker::userFolder() const
{
    return settings->localProjectsFolder + QLatin1Char('/') + settings->username;
}
