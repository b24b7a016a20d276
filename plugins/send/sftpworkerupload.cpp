/*
 * Uploads over a session kept from file to file, and after a large zipped file watches the server
 * until the unpacked copy has its full size. transfer() reuses the session while data centre and
 * server settings still match; otherwise connectSftp() logs in, and on failure sets the result
 * that ends the file. Size queries, the upload and the polling all run on the one client, one
 * after the other.
 */
#include "sftpworkerupload.h"

#include "ftpprogressobject.h"
#include "pesksettings.h"
#include "uploadresult.h"
#include "uploadservers.h"
#include "workerclock.h"

#include "transfer/transferclient.h"

#include <QDebug>

namespace {
// A zipped file above this size is unpacked by the server after the transfer.
constexpr qint64 kUnpackWaitSize = 10485760;
} // namespace

SftpWorkerUpload::SftpWorkerUpload(PeskSettings *settings, QObject *parent)
    : SftpWorkerUpload(settings, nullptr, parent)
{
}

SftpWorkerUpload::SftpWorkerUpload(PeskSettings *settings, std::unique_ptr<TransferClient> client, QObject *parent)
    : UploadWorker(settings, parent)
    , m_sftp(client ? std::move(client) : createTransferClient())
{
}

SftpWorkerUpload::~SftpWorkerUpload() = default;

bool SftpWorkerUpload::connectSftp()
{
    connected = false;
    paceConnect();
    const TransferServer server = UploadServers::sftp(*settings, file.serverNumberUpload);
    qDebug().noquote() << "21 sftp connect: " + server.host;
    m_sftp->setServer(server);
    const TransferResult login = m_sftp->connect(progress);
    lastError = login.error;
    if (!login.succeeded()) {
        result = login.aborted() ? UploadAborted : UploadNoConnection;
        return false;
    }
    connected = true;
    connectionDataCentre = file.serverNumberUpload;
    return true;
}

void SftpWorkerUpload::transfer()
{
    // connectSftp() sets result and lastError, so this belongs only after a failed login.
    const auto noConnection = [this] {
        saveLastError(QStringLiteral("sftpLogUpConnectError.xml"));
        finish(result);
    };
    // Another data centre, or settings that changed the server (proxy), need a fresh
    // login; so does a connection that has gone.
    const bool otherServer = connected
                             && (file.serverNumberUpload != connectionDataCentre
                                 || m_sftp->server() != UploadServers::sftp(*settings, file.serverNumberUpload));
    if (otherServer)
        m_sftp->disconnect();
    if ((!connected || otherServer || !m_sftp->isConnected()) && !connectSftp()) {
        noConnection();
        return;
    }

    if (simulatedFailure(QStringLiteral("sftpLogUpError.xml")))
        return;

    const QString remote = UploadServers::remotePath(file.fileName);
    if (file.checkRemoteSize) {
        file.resume = true;
        TransferResult size = m_sftp->remoteSize(remote, progress);
        // An aborted query is not repeated, since a new login would work against the pause.
        if (!size.succeeded() && !size.aborted()) {
            // One fresh connection and one more question.
            if (!connectSftp()) {
                noConnection();
                return;
            }
            size = m_sftp->remoteSize(remote, progress);
        }
        file.resumeOffset = size.succeeded() ? size.size : -1;
    }
    if (file.resume) {
        qDebug().noquote() << "sftp 253 resume: " + file.fileName;
        qDebug() << "sftp 253 resumeSize: " << file.resumeOffset;
    } else {
        qDebug().noquote() << "sftp 253 noresume: " + file.fileName;
    }

    const TransferRequest request = uploadRequest(remote);
    if (request.maxBytesPerSecond > 0)
        qDebug() << "BandwidthThrottleUp: " << request.maxBytesPerSecond;
    const TransferResult sent = m_sftp->upload(request, progress);

    if (file.zip) {
        restoreNames();
        if (file.fileSize > kUnpackWaitSize) {
            // The path is built anew from file.fileName after restoreNames(), not taken from
            // remote. An unknown size (-1) is below fileSize and so also starts the wait.
            const qint64 unpacked = remoteSizeOf(UploadServers::remotePath(file.fileName));
            if (unpacked < file.fileSize)
                waitForUnpacking(unpacked);
        }
    }

    // With offset 2000 and 300 bytes transferred the record becomes 2300; an unknown offset (-1)
    // counts as 0.
    if (!sent.succeeded())
        file.resumeOffset = qMax<qint64>(file.resumeOffset, 0) + sent.bytesTransferred;
    // Other failures leave the flag set, and the next transfer() still asks isConnected().
    if (sent.outcome == TransferOutcome::NoConnection)
        connected = false;
    finishTransfer(sent, QStringLiteral("sftpLogUpError.xml"), "292 sftp transfer aborted by application = upload paused");
}

qint64 SftpWorkerUpload::remoteSizeOf(const QString &remotePath)
{
    const TransferResult size = m_sftp->remoteSize(remotePath, progress);
    return size.succeeded() ? size.size : -1;
}

// Polls about once a second, at most 100 times, until the server's size reaches fileSize. The 11th
// reading in a row that equals first ends the wait early. With first at 500, readings of 500 count
// up, while 800 sets the count to zero and further 800s do not count, because first is not moved
// along. A first of -1 is replaced by the next reading, so repeated failed queries count as
// unchanged too.
void SftpWorkerUpload::waitForUnpacking(qint64 firstSize)
{
    const QString remote = UploadServers::remotePath(file.fileName);
    qint64 first = firstSize;
    int unchanged = 0;
    for (int poll = 0; poll < 100; ++poll) {
        // Exit and sync off end the wait as they end a transfer.
        if (progress && progress->abortCheck())
            return;
        const qint64 size = remoteSizeOf(remote);
        if (size >= file.fileSize)
            return;
        qDebug() << size;
        if (first == -1)
            first = size;
        unchanged = size == first ? unchanged + 1 : 0;
        if (unchanged > 10)
            return;
        clock().sleep(1000);
    }
}

void SftpWorkerUpload::disconnectFtpSlot()
{
    if (connected && m_sftp->isConnected())
        m_sftp->disconnect();
    connected = false;
}
