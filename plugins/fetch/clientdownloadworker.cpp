/*
 * Runs one file's download on a transfer client that a subclass supplies. transfer() picks the
 * client, logs in when needed, sets the marker, downloads, and turns the outcome into a
 * DownloadResult. The login outlives the call: the client and connectionDataCentre carry it over,
 * so the next file for the same server and data centre goes straight to the download.
 */
#include "clientdownloadworker.h"

#include "downloadresult.h"
#include "ftpprogressobject.h"

#include "base/appfolder.h"
#include "transfer/transfermessage.h"

#include <QDebug>

namespace fetch {

ClientDownloadWorker::ClientDownloadWorker(PeskSettings *settings, const Texts &texts, QObject *parent)
    : DownloadWorker(settings, parent)
    , m_texts(texts)
{
}

void ClientDownloadWorker::disconnectFtpSlot()
{
    qDebug() << m_texts.disconnectDebug;
    if (TransferClient *client = currentClient())
        client->disconnect();
}

void ClientDownloadWorker::saveRecord(const QString &name, const TransferError &error) const
{
    error.save(AppFolder::filePath(name));
}

void ClientDownloadWorker::reportError(const TransferError &error)
{
    // An error object that holds no error emits nothing, so the slot's errorText stays empty.
    if (error.isError())
        emit downloadWorkerErrorSignal(TransferMessage::plainWords(error, TransferMessage::Direction::Download));
}

int ClientDownloadWorker::transfer()
{
    TransferClient *client = clientFor(options.server);
    const bool otherCentre = options.dataCentre != connectionDataCentre;
    if (otherCentre) {
        client->disconnect();
        connectionDataCentre = options.dataCentre;
    }
    // A server that differs in any field (host, encryption, proxy) closes the connection.
    client->setServer(options.server);
    // Asked only after setServer, which may just have closed the connection.
    if (otherCentre || !client->isConnected()) {
        qDebug() << m_texts.connectDebug;
        const TransferResult login = client->connect(progress);
        if (!login.succeeded()) {
            if (login.aborted())
                return DownloadAborted;
            // With recordRefusedLogin false a LoginFailed leaves no record, while other connect
            // errors still do. The slot is told in both cases.
            if (m_texts.recordRefusedLogin || login.error.code != TransferError::Code::LoginFailed)
                saveRecord(m_texts.connectRecord, login.error);
            reportError(login.error);
            return DownloadNoConnection;
        }
    }

    const TransferRequest request = downloadRequest();
    if (request.maxBytesPerSecond > 0)
        qDebug() << "BandwidthThrottleDown: " << request.maxBytesPerSecond;

    // Made only after the login, so a failed login creates no marker.
    if (!createMarker())
        return DownloadFailed;
    if (file.resume)
        qDebug() << "restartnext";
    const TransferResult fetched = client->download(request, progress);
    if (fetched.succeeded()) {
        // Only success removes the marker; the returns below leave it beside the incomplete file.
        removeMarker();
        return DownloadDone;
    }
    if (fetched.aborted()) {
        qDebug() << m_texts.abortDebug;
        // An abort is recorded but not passed to reportError, since the file has not failed.
        saveRecord(m_texts.transferRecord, fetched.error);
        return DownloadAborted;
    }
    if (fetched.outcome == TransferOutcome::NoConnection) {
        // The connection had gone and could not be made again.
        saveRecord(m_texts.connectRecord, fetched.error);
        reportError(fetched.error);
        return DownloadNoConnection;
    }
    saveRecord(m_texts.transferRecord, fetched.error);
    reportError(fetched.error);
    return DownloadFailed;
}

} // namespace fetch
