/*
 * Sends each file by request, without a login step that could fail: connectHttp() only hands the
 * client its server and returns true. fileTaken() must run before transfer(), because it fills
 * m_server from the file's data centre. transfer() then finds the resume offset, sends, and checks
 * a resumed copy by asking for its size. After a failure the file's offset is moved on by the
 * bytes sent.
 */
#include "httpworkerupload.h"

#include "ftpprogressobject.h"
#include "pesksettings.h"
#include "uploadresult.h"
#include "uploadservers.h"

#include "transfer/transferclient.h"

#include <QDebug>

HttpWorkerUpload::HttpWorkerUpload(PeskSettings *settings, QObject *parent)
    : HttpWorkerUpload(settings, nullptr, parent)
{
}

HttpWorkerUpload::HttpWorkerUpload(PeskSettings *settings, std::unique_ptr<TransferClient> client, QObject *parent)
    : UploadWorker(settings, parent)
    , http(client ? std::move(client) : createTransferClient())
{
}

// Defined here because unique_ptr needs the full TransferClient type to delete it, and the header
// only declares the class.
HttpWorkerUpload::~HttpWorkerUpload() = default;

void HttpWorkerUpload::fileTaken()
{
    m_server = UploadServers::https(*settings, file.serverNumberUpload);
    serverHost = m_server.host;
    serverPath = m_server.basePath;
    serverPort = m_server.effectivePort();
    // The layer's byte count starts anew with every request: the slot's base follows it.
    if (progress)
        progress->startNewFileSlot();
}

bool HttpWorkerUpload::connectHttp()
{
    qDebug() << "21 http connect / prepare ";
    paceConnect();
    // A changed setting (data centre, proxy, login) gives a fresh connection.
    http->setServer(m_server);
    return true;
}

qint64 HttpWorkerUpload::GetFileSize64(const QString &name)
{
    const TransferResult size = http->remoteSize(UploadServers::remotePath(name), progress);
    return size.succeeded() ? size.size : -1;
}

TransferResult HttpWorkerUpload::send(bool resume)
{
    TransferRequest request = uploadRequest(UploadServers::remotePath(file.fileName));
    request.resume = resume;
    if (resume) {
        qDebug().noquote() << "http 253 resume: " + file.fileName;
        qDebug() << "http 253 resumeSize: " << file.resumeOffset;
        // An unknown size (-1) becomes offset 0, so the resumed request starts at the first byte.
        request.resumeOffset = qMax<qint64>(0, file.resumeOffset);
    } else {
        qDebug().noquote() << "http 253 noresume: " + file.fileName;
    }
    return http->upload(request, progress);
}

void HttpWorkerUpload::transfer()
{
    connectHttp();
    const qint64 limit = settings->bandwidthLimitUpload ? qint64(settings->bandwidthLimitUploadValue) * 1000 : 0;
    if (limit > 0)
        qDebug() << "BandwidthThrottleUp: " << limit;
    if (simulatedFailure(QStringLiteral("httpLogUpError.xml")))
        return;

    if (file.checkRemoteSize) {
        file.resume = true;
        file.resumeOffset = GetFileSize64(file.fileName);
    }
    TransferResult sent = send(file.resume);
    if (file.resume && !sent.aborted()) {
        // The farm's form is refused by other servers, and a wrong offset leaves a copy
        // of another size: either way the file goes once more, whole.
        const bool refused = sent.outcome == TransferOutcome::Failed && sent.error.serverReply >= 400
                             && sent.error.serverReply <= 499;
        // The size is asked for only after a successful send. A failed query returns -1, which
        // differs from a real size, so it also leads to a second, whole send.
        const bool wrongSize = sent.succeeded() && GetFileSize64(file.fileName) != sent.size;
        if (refused || wrongSize) {
            qDebug().noquote() << "http resume failed, sending whole: " + file.fileName;
            file.resume = false;
            file.resumeOffset = -1;
            sent = send(false);
        }
    }
    // Adds the bytes of this send to the known offset: 1000 and 500 bytes transferred give 1500,
    // and -1 counts as 0. An aborted transfer keeps its offset.
    if (!sent.succeeded() && !sent.aborted())
        file.resumeOffset = qMax<qint64>(file.resumeOffset, 0) + sent.bytesTransferred;
    if (sent.outcome == TransferOutcome::NoConnection)
        sent.outcome = TransferOutcome::Failed;
    finishTransfer(sent, QStringLiteral("httpLogUpError.xml"), "292 http transfer aborted by application = upload paused");
}
