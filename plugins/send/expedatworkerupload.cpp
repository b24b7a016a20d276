/*
 * Sends one file per transfer() call: it opens the file, hands the descriptor to EXP_Send and
 * blocks until the delivery has ended. The client reports through uploadProcCallback in its own
 * thread, which writes rates, error and end into the shared progress object and wakes the waiting
 * worker. transfer() then turns the recorded end code into sent, aborted or failed. The progress
 * object must be reset before the send, and the descriptor stays open until the wait is over.
 */
#include "expedatworkerupload.h"

#include "ftpprogressobject.h"
#include "pesksettings.h"
#include "uploadresult.h"
#include "uploadservers.h"

#include "transfer/acceleratedclient.h"
#include "transfer/expedat.h"

#include <QDebug>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ExpedatWorkerUpload::ExpedatWorkerUpload(PeskSettings *settings, QObject *parent)
    : UploadWorker(settings, parent)
{
}

// The state lives in AcceleratedClient, not in the worker, so every worker gets the same answer.
bool ExpedatWorkerUpload::clientInitialised()
{
    return AcceleratedClient::initialised();
}

void ExpedatWorkerUpload::forgetInitialisation()
{
    AcceleratedClient::forgetInitialisation();
}

bool ExpedatWorkerUpload::connectFtp()
{
    qDebug() << "TORVA: connectFtp Slot TorvaWorkerUpload";
    const int code =
        AcceleratedClient::initialiseOnce(settings->caCertificatesFile, &ExpedatWorkerUpload::uploadLogCallback, 0);
    // A failed initialisation is only logged; transfer() does not look at the result and goes on
    // to the send.
    if (code < 0)
        qDebug().noquote() << QStringLiteral("TORVA: ") + QStringLiteral("TVQ_Init: ") + QString::fromUtf8(DOC_Error(code));
    return true;
}

uint32_t ExpedatWorkerUpload::pickAddress(const QList<QHostAddress> &addresses)
{
    return AcceleratedClient::pickAddress(addresses);
}

// Codes without a case of their own become Failed. MTP_ERR_ABORTED does not come here, because
// transfer() handles it first.
TransferError::Code ExpedatWorkerUpload::codeOfEnd(int end)
{
    using Code = TransferError::Code;
    switch (end) {
    case MTP_ERR_NO_SERVER: return Code::ConnectFailed;
    case MTP_ERR_TLS: return Code::TlsFailed;
    case MTP_ERR_LOGIN: return Code::LoginFailed;
    case MTP_ERR_REFUSED: return Code::RemoteRefused;
    case MTP_ERR_READ: return Code::LocalFileError;
    case MTP_ERR_LOST: return Code::ConnectionLost;
    case MTP_ERR_TIMEOUT: return Code::Timeout;
    default: return Code::Failed;
    }
}

// Fills in lastError completely before finish() reports the failure. Callers pass the text without
// the "TORVA: " prefix, which is added here.
void ExpedatWorkerUpload::fail(const QString &text, TransferError::Code code)
{
    lastError = TransferError(code, QStringLiteral("TORVA: ") + text);
    lastError.host = settings->serverUdp;
    lastError.port = settings->serverUdpPort;
    lastError.path = file.fileName;
    finish(UploadFailed);
}

void ExpedatWorkerUpload::transfer()
{
    transferId = -1;
    connectFtp();
    if (simulatedFailure(QString()))
        return;

    // The delivery's end is seen through the progress object.
    if (!progress) {
        // The callback gets this object as its context and the wait reads it. Testing it before
        // the open leaves no descriptor to close.
        fail(QStringLiteral("no progress object"));
        return;
    }
    const QString host = settings->serverUdp;
    // An address of 0 is not refused here; if EXP_Send then fails, it selects the message that
    // names the host.
    const uint32_t address = AcceleratedClient::resolve(host);
    const int descriptor = ::open(QFile::encodeName(file.localPath).constData(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    // The checks use the open descriptor, not the path, so type and size belong to the very file
    // that is sent, even if the path is replaced meanwhile.
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        qDebug().noquote() << QStringLiteral("TORVA: ") + QStringLiteral("CreateFile Error");
        if (descriptor >= 0)
            ::close(descriptor);
        fail(QStringLiteral("cannot read ") + file.localPath, TransferError::Code::LocalFileError);
        return;
    }

    // The delivery keeps a bare pointer into this array, so it has to be a named local that lives
    // until the wait ends.
    const QByteArray peerName = host.toUtf8();
    ExpDelivery delivery;
    delivery.type = EXP_DELIVERY_SEND_DESCRIPTOR;
    delivery.callback = &ExpedatWorkerUpload::uploadProcCallback;
    delivery.descriptor = descriptor;
    delivery.size = int64_t(status.st_size);
    delivery.peerName = peerName.constData();
    const QByteArray user = settings->username.toLower().toUtf8();
    const QByteArray password = settings->password.toUtf8();
    const QByteArray remotePath = UploadServers::remotePath(file.fileName).toUtf8();
    // Always the whole file.
    file.resume = false;
    file.resumeOffset = 0;
    ExpFeatures features;
    EXP_AddFeature(&features, nullptr);
    EXP_AddFeature(&features, "r");
    // Must come before EXP_Send: it clears deliveryFinished and deliveryError, and a reset after
    // the send could wipe out the end of a fast delivery and leave the wait without its signal.
    progress->transferBegin(file.fileName, 0, delivery.size);

    const int sent = EXP_Send(address, settings->serverUdpPort, &delivery, remotePath.constData(), user.constData(),
                              password.constData(), nullptr, &features, nullptr, progress);
    if (sent < 0) {
        qDebug().noquote() << QStringLiteral("TORVA: ") + QStringLiteral("TVQ_Send: ") + QString::fromUtf8(DOC_Error(sent));
        ::close(descriptor);
        fail(address == 0 ? QStringLiteral("no IPv4 address for ") + host : QString::fromUtf8(DOC_Error(sent)));
        return;
    }
    // Set only after a successful send, so the stop check below has a valid handle to abort.
    transferId = delivery.transferHandle;

    // A stop (the exit, the job paused, sync off) ends the wait: the delivery is aborted,
    // as a download's is. It cannot be resumed: the next run sends the whole file.
    AcceleratedClient::waitForEnd([this] { return progress->deliveryFinished.load(); },
                                  [this] {
                                      // The abort does not mark the delivery finished; that flag
                                      // is set by the callback.
                                      if (progress->stopWanted() && transferId >= 0)
                                          DOC_Abort(transferId);
                                  });
    ::close(descriptor);
    transferId = -1;

    const int end = progress->deliveryError;
    // Tested before the general case because the abort code is positive too: 32 gives
    // UploadAborted, another positive code goes through codeOfEnd(), and 0 gives UploadSent.
    if (end == MTP_ERR_ABORTED) {
        lastError = TransferError(TransferError::Code::Aborted, QStringLiteral("TORVA: ") + QString::fromUtf8(MTP_Error(end, 0)));
        finish(UploadAborted);
    } else if (end > 0) {
        fail(QString::fromUtf8(MTP_Error(end, 0)) + QStringLiteral(" (%1:%2)").arg(host).arg(settings->serverUdpPort),
             codeOfEnd(end));
    } else {
        finish(UploadSent);
    }
}

int ExpedatWorkerUpload::uploadProcCallback(ExpDelivery *, const ExpStatistics *statistics, void *context,
                                            int finished, int errorCode, int detailCode, int64_t)
{
    if (errorCode != 0)
        qDebug().noquote() << QStringLiteral("TORVA: ") + QStringLiteral("Error: ")
                                  + QString::fromUtf8(MTP_Error(errorCode, detailCode));
    auto *progress = static_cast<FtpProgressObject *>(context);
    if (progress) {
        // The client counts bits and the progress object bytes: 80000000 bits per second are
        // reported as 10000000.
        progress->transferRate(statistics->bytes, statistics->bitsPerSecond / 8);
        // Stored before setUploadFinished() runs, which weighs the final code against an error
        // already recorded.
        if (detailCode > 0)
            progress->deliveryError = detailCode;
    }
    // The callback does not abort by itself; it wakes the worker, whose stop check does.
    if (!finished && progress && progress->stopWanted())
        MTP_Wake();
    if (finished) {
        // The end is recorded before the wake, or the worker could wake, find nothing finished and
        // wait again.
        if (progress)
            progress->setUploadFinished(errorCode);
        MTP_Wake();
        if (errorCode == 0)
            qDebug().noquote() << QStringLiteral("TORVA: ") + QStringLiteral("Finished %1 bytes in %2 seconds\n")
                                      .arg(statistics->bytes)
                                      .arg(double(statistics->elapsedMs) / 1000);
    }
    return 0;
}

void ExpedatWorkerUpload::uploadLogCallback(const char *text)
{
    qDebug().noquote() << QStringLiteral("TORVA: ") + QString::fromUtf8(text);
}

// Only wakes the wait. The reason to stop must be set beforehand, since the worker looks at
// stopWanted() when it wakes.
void ExpedatWorkerUpload::wakeForStop()
{
    MTP_Wake();
}

void ExpedatWorkerUpload::disconnectFtpSlot()
{
    qDebug() << "TORVA: disconnectFtp Slot TorvaWorkerUpload";
}
