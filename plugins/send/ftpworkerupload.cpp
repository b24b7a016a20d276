/*
 * Uploads files one at a time over a login that outlives each of them. transfer() first decides
 * whether the held connection still fits the file's data centre and settings, logs in through
 * connectFtp() if not, settles the resume offset and then sends. connectFtp() leaves its verdict
 * in result, which transfer() passes to finish(). The connected flag is the worker's own record
 * and is checked together with the client's isConnected(), since a server may drop an idle
 * session.
 */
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

FtpWorkerUpload::FtpWorkerUpload(PeskSettings *settings, std::unique_ptr<TransferClient> client, QObject *parent,
                                 int stallLimitMs)
    : UploadWorker(settings, parent)
    , ftp(new Ftp2Object(std::move(client), this))
    , stallLimitMs(stallLimitMs)
{
}

// Both the login and the comparison in transfer() take their server from here, so the two carry
// the same stall limit.
TransferServer FtpWorkerUpload::ftpServer() const
{
    TransferServer server = UploadServers::ftp(*settings, file.serverNumberUpload);
    server.idleTimeoutMs = stallLimitMs;
    return server;
}

void FtpWorkerUpload::fileTaken()
{
    qDebug() << "136 ftp setUploadSlot progressObject";
}

bool FtpWorkerUpload::connectFtp()
{
    const TransferServer server = ftpServer();
    qDebug().noquote() << "19 ftp connect: " + server.host;
    // Cleared before the attempt, so a failed login leaves the worker logged out; the data centre
    // is recorded only after a login that succeeded.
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
    if (connected) {
        // Another data centre, or settings that changed the server (encryption, CCC,
        // proxy), need a fresh login; so does a connection that has gone.
        const bool otherServer = file.serverNumberUpload != connectionDataCentre
                                 || ftp->server() != ftpServer();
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
        // A failed size query gives -1, and resume is still switched on below.
        file.resumeOffset = size.succeeded() ? size.size : -1;
        qDebug() << "231 resumeSize: " << file.resumeOffset;
        file.resume = true;
    }
    if (file.resume)
        qDebug().noquote() << "ftp 222 resume: " + file.fileName;
    else
        qDebug().noquote() << "ftp 224 noresume: " + file.fileName;

    const TransferResult sent = ftp->upload(uploadRequest(remote), progress);
    // After any failure the connection's state is unknown: the next file logs in afresh.
    if (!sent.succeeded())
        connected = false;
    finishTransfer(sent, QStringLiteral("FtpLogUpError.xml"),
                   "292 ftp transfer aborted in event callback = upload paused");
}

// Clears the flag even when the client has already lost its connection, so the next transfer()
// logs in.
void FtpWorkerUpload::disconnectFtpSlot()
{
    if (connected && ftp->isConnected())
        ftp->disconnect();
    connected = false;
}
