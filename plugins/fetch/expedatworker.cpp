/*
 * Fetches one whole file through the EXP, DOC and MTP calls of the accelerated client. transfer()
 * prepares the marker, the address and the local file, starts the document with EXP_Get and waits.
 * downloadProcCallback writes rates, error codes and the end into the progress object and wakes
 * the waiting worker, which reads its result from there. The progress object is thus the link
 * between the two threads and has to exist before anything is started.
 */
#include "expedatworker.h"

#include "downloadresult.h"
#include "ftpprogressobject.h"
#include "pesksettings.h"

#include "transfer/acceleratedclient.h"
#include "transfer/expedat.h"

#include <QDebug>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace fetch {

namespace {

constexpr int kKitTextLength = 64;

QString kitText(const char *text)
{
    // Cut after decoding, so the limit counts QString characters and cannot split a UTF-8
    // sequence.
    return QString::fromUtf8(text).left(kKitTextLength);
}

void debugLine(const QString &text)
{
    qDebug().noquote() << QStringLiteral("TORVA: ") + text;
}

} // namespace

ExpedatWorker::ExpedatWorker(PeskSettings *settings, QObject *parent, int idleTimeoutMs)
    : DownloadWorker(settings, parent)
    , m_idleTimeoutMs(idleTimeoutMs)
{
}

void ExpedatWorker::connectFtp()
{
    qDebug() << "TORVA: connectFtp Slot TorvaWorker";
    // A negative code is only logged; transfer() carries on and goes by the code EXP_Get returns.
    const int code = AcceleratedClient::initialiseOnce(settings->caCertificatesFile,
                                                       &ExpedatWorker::downloadLogCallback, m_idleTimeoutMs);
    if (code < 0)
        debugLine(QStringLiteral("EXP_Init: ") + kitText(DOC_Error(code)));
}

int ExpedatWorker::transfer()
{
    m_document = -1;
    connectFtp();
    // The end is seen through the progress object.
    if (!progress || !createMarker())
        return DownloadFailed;

    const QString host = settings->serverUdp;
    // Resolved before the open below, because O_TRUNC empties the local file at once.
    const uint32_t address = AcceleratedClient::resolve(host);
    if (address == 0) {
        // Nothing is sent to a guessed address; the local file stays as it was.
        debugLine(QStringLiteral("no IPv4 address for ") + host);
        return DownloadFailed;
    }
    const int descriptor =
        ::open(QFile::encodeName(file.localPath).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        debugLine(QStringLiteral("CreateFile Error"));
        return DownloadFailed;
    }

    // The delivery and EXP_Get receive bare pointers into these byte arrays. As named locals they
    // live until transfer() returns, past the end of the wait; a temporary would be gone after its
    // own statement.
    const QByteArray peerName = host.toUtf8();
    ExpDelivery delivery;
    delivery.type = EXP_DELIVERY_DESCRIPTOR;
    delivery.callback = &ExpedatWorker::downloadProcCallback;
    delivery.descriptor = descriptor;
    delivery.peerName = peerName.constData();
    const QByteArray user = settings->username.toLower().toUtf8();
    const QByteArray password = settings->password.toUtf8();
    const QByteArray remotePath = file.remotePath.toUtf8();
    // Always the whole file.
    file.resume = false;
    file.resumeOffset = 0;
    // Comes before EXP_Get, since the callback runs in the client's thread and may report progress
    // before EXP_Get has returned here.
    progress->transferBegin(file.remotePath, 0, file.fileSize);

    const int got = EXP_Get(address, quint16(settings->serverUdpPort), &delivery, remotePath.constData(),
                            user.constData(), password.constData(), nullptr, nullptr, nullptr, progress);
    // No document is running in this case, so there is no end to wait for and the descriptor is
    // closed here.
    if (got < 0) {
        debugLine(QStringLiteral("EXP_Get: ") + kitText(DOC_Error(got)));
        ::close(descriptor);
        return DownloadFailed;
    }
    m_document = delivery.transferHandle;
    // The first function tests for the end, the second turns a stop request into an abort. The
    // abort does not leave transfer() by itself: the end code still comes through the callback,
    // and the descriptor stays open until then.
    AcceleratedClient::waitForEnd([this] { return progress->downloadFinished(); },
                                  [this] {
                                      if (progress->stopWanted())
                                          DOC_Abort(m_document);
                                  });
    ::close(descriptor);
    m_document = -1;

    const int end = progress->downloadErrorCode();
    if (end == MTP_OK) {
        removeMarker();
        return DownloadDone;
    }
    // Stopped, not transferred: the file waits for the next pass with its marker.
    return end == MTP_ERR_ABORTED ? DownloadAborted : DownloadFailed;
}

int ExpedatWorker::downloadProcCallback(ExpDelivery *, const ExpStatistics *statistics, void *context, int finished,
                                        int errorCode, int detailCode, int64_t)
{
    // This is the pointer given to EXP_Get as its last argument. The function is static and
    // reaches nothing of the worker but what the progress object carries.
    auto *progress = static_cast<FtpProgressObject *>(context);
    if (errorCode != 0)
        debugLine(QStringLiteral("Error: ") + kitText(MTP_Error(errorCode, detailCode)));
    else if (progress)
        progress->transferRate(statistics->bytes, statistics->bitsPerSecond / 8);

    if (finished) {
        // The end must be recorded before the wake-up, or the worker could wake, find no end and
        // go on waiting.
        if (progress)
            progress->setDownloadFinished(errorCode);
        MTP_Wake();
        // The time is logged in seconds: 2500 ms appears as 2.5.
        if (errorCode == 0)
            debugLine(QStringLiteral("Finished %1 bytes in %2 seconds\n")
                          .arg(statistics->bytes)
                          .arg(double(statistics->elapsedMs) / 1000));
    } else {
        // A positive detail code during the transfer is stored as the error code, but the transfer
        // goes on.
        if (progress && detailCode > 0)
            progress->setDownloadErrorCode(detailCode);
        debugLine(QStringLiteral("Downloaded %1 bytes").arg(statistics->bytes));
        // The callback does not abort anything itself. It wakes the worker, whose wait then sees
        // the stop request and calls DOC_Abort.
        if (progress && progress->stopWanted())
            MTP_Wake();
    }
    return 0;
}

void ExpedatWorker::downloadLogCallback(const char *text)
{
    qDebug().noquote() << QStringLiteral("TORVA msg: ") + QString::fromUtf8(text);
}

void ExpedatWorker::disconnectFtpSlot()
{
    qDebug() << "TORVA: disconnectFtp Slot TorvaWorker";
    // Document 0 counts as a running one; only -1 means none. The member is atomic, so it can be
    // read while another thread sets it.
    if (m_document >= 0)
        DOC_Abort(m_document);
}

void ExpedatWorker::shutdown()
{
    qDebug() << "TORVA: shutdown Slot TorvaWorker";
    AcceleratedClient::shutdown();
}

} // namespace fetch
