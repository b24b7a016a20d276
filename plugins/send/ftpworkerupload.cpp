#include "ftpworkerupload.h"

#include "ftpprogressobject.h"
#include "pesksettings.h"
#include "uploadresult.h"
#include "uploadservers.h"

#include "transfer/ftp2object.h"

#include <QDebug>

FtpWorkerUpload::FtpWorkerUpload(PeskSettings *settings, QObject *parent)
    : FtpWorkerUpload(settings, nullptr, parent)
{
}

FtpWorkerUpload::FtpWorkerUpload(PeskSettings *settings, std::unique_ptr<TransferClient> client, QObject *parent)
    : UploadWorker(settings, parent)
    , ftp(new Ftp2Object(std::move(client), this))
{
}

void FtpWorkerUpload::fileTaken()
{
    qDebug() << "136 ftp setUploadSlot progressObject";
}

bool FtpWorkerUpload::connectFtp()
{
    const TransferServer server = UploadServers::ftp(*settings, file.serverNumberUpload);
    qDebug().noquote() << "19 ftp connect: " + server.host;
    connected = false;
    paceConnect();
    ftp->setServer(server);
    const TransferResult login = ftp->connect(progress);
    lastError = login.error;
    if (login.succeeded()) {
        connected = true;
        connectionDataCentre = file.serverNumberUpload;
        return true;
    }
    saveLastError(QStringLiteral("ftpLogDownConnectError.txt"));
    result = login.aborted() ? UploadAborted : UploadNoConnection;
    return false;
}

void FtpWorkerUpload::transfer()
{
    TransferRequest request;
    request.maxBytesPerSecond =
        settings->bandwidthLimitUpload ? qint64(settings->bandwidthLimitUploadValue) * 1000 : 0;
    request.heartbeatMs = 250;

    if (connected) {
        // Another data centre, or settings that changed the server (encryption, CCC,
        // proxy), need a fresh login; so does a connection that has gone.
        const bool otherServer = file.serverNumberUpload != connectionDataCentre
                                 || ftp->server() != UploadServers::ftp(*settings, file.serverNumberUpload);
        if (otherServer)
            ftp->disconnect();
        if (otherServer || !ftp->isConnected()) {
            qDebug() << "reconnect ftp";
            if (!connectFtp()) {
                saveLastError(QStringLiteral("sftpLogUpConnectError.xml"));
                finish(result);
                return;
            }
        }
    } else if (!connectFtp()) {
        saveLastError(QStringLiteral("ftpLogUpConnectError.xml"));
        finish(result);
        return;
    }

    const QString remote = UploadServers::remotePath(file.fileName);
    if (file.checkRemoteSize) {
        const TransferResult size = ftp->remoteSize(remote, progress);
        file.resumeOffset = size.succeeded() ? size.size : -1;
        qDebug() << "231 resumeSize: " << file.resumeOffset;
        file.resume = true;
    }
    if (file.resume)
        qDebug().noquote() << "ftp 222 resume: " + file.fileName;
    else
        qDebug().noquote() << "ftp 224 noresume: " + file.fileName;

    // The layer looks at the server's copy right before it sends: only a partial copy
    // is continued, an equal one leaves nothing to send.
    request.localPath = file.localPath;
    request.remotePath = remote;
    request.resume = file.resume;
    const TransferResult sent = ftp->upload(request, progress);
    lastError = sent.error;
    if (sent.succeeded()) {
        finish(UploadSent);
        return;
    }
    saveLastError(QStringLiteral("FtpLogUpError.xml"));
    if (sent.aborted()) {
        qDebug() << "292 ftp transfer aborted in event callback = upload paused";
        finish(UploadAborted);
        return;
    }
    if (sent.outcome == TransferOutcome::NoConnection)
        connected = false;
    finish(sent.outcome == TransferOutcome::NoConnection ? UploadNoConnection : UploadFailed);
}

void FtpWorkerUpload::disconnectFtpSlot()
{
    if (connected && ftp->isConnected())
        ftp->disconnect();
    connected = false;
}
