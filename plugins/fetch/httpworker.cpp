#include "httpworker.h"

#include "downloadresult.h"
#include "ftpprogressobject.h"

#include "base/appfolder.h"
#include "base/updateverifier.h"
#include "transfer/remoteurl.h"
#include "transfer/updateinstaller.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace fetch {

namespace {

const char kErrorRecord[] = "httperror.xml";

void saveError(const TransferResult &fetched)
{
    fetched.error.save(AppFolder::filePath(QString::fromLatin1(kErrorRecord)));
}

} // namespace

HttpWorker::HttpWorker(PeskSettings *settings, QObject *parent)
    : HttpWorker(settings, TransferClientFactory(), parent)
{
}

HttpWorker::HttpWorker(PeskSettings *settings, TransferClientFactory factory, QObject *parent)
    : DownloadWorker(settings, parent)
    , m_factory(std::move(factory))
{
}

void HttpWorker::disconnectFtpSlot()
{
    // Every file has its own connections: nothing stays open.
    qDebug() << "disconnectFtp Slot http downloader";
}

int HttpWorker::download(TransferClient *client, const TransferRequest &request, bool *ok)
{
    *ok = false;
    const TransferResult fetched = client->download(request, progress);
    if (fetched.aborted()) {
        qDebug() << "292 http transfer aborted by application = download paused";
        saveError(fetched);
        return DownloadAborted;
    }
    if (!fetched.succeeded()) {
        saveError(fetched);
        return DownloadFailed;
    }
    *ok = true;
    return DownloadDone;
}

int HttpWorker::transfer()
{
    if (options.server.protocol != TransferProtocol::Https) {
        qDebug() << "no https server for the download";
        return DownloadFailed;
    }
    qDebug().noquote() << "http proxy hostname: " + options.server.proxy.host;
    if (options.server.proxy.isSet())
        qDebug() << "use httpproxy";
    // Update files name their own host.
    if (file.isUpdate)
        return updateTransfer();
    if (options.server.host.isEmpty()) {
        qDebug() << "no https server for the download";
        return DownloadFailed;
    }
    std::unique_ptr<TransferClient> client = m_factory ? m_factory() : createTransferClient();
    client->setServer(options.server);
    const int fetched = fetchListedFile(client.get(), downloadRequest());
    if (fetched == DownloadDone)
        removeMarker();
    return fetched;
}

int HttpWorker::fetchListedFile(TransferClient *client, const TransferRequest &request)
{
    m_sizeRefused = false;
    if (!createMarker())
        return DownloadFailed;
    // The address as requested (it never holds the login).
    QString address = QString::fromUtf8(RemoteUrl::file(client->server(), request.remotePath, nullptr));
    if (!request.query.isEmpty())
        address += QLatin1Char('?') + request.query;
    // Not resumed, the old file stays until the answer's first bytes replace it (as
    // over FTP and SFTP): a refused or failed request leaves it as it was.
    if (file.resume)
        qDebug().noquote() << "144 resume http " + address;
    else
        qDebug().noquote() << "144 no resume http" + address;
    bool ok = false;
    const int failed = download(client, request, &ok);
    if (!ok)
        return failed;
    // A server that ignored the range, or a file that changed after its listing, must
    // not pass as done.
    const QFileInfo local(file.localPath);
    if (!local.isFile() || (file.fileSize > 0 && local.size() != file.fileSize)) {
        qDebug().noquote() << QStringLiteral("http download size %1, listed %2: ")
                                  .arg(local.isFile() ? local.size() : -1)
                                  .arg(file.fileSize)
                                  + file.remotePath;
        m_sizeRefused = true;
        return DownloadFailed;
    }
    return DownloadDone;
}

int HttpWorker::updateTransfer()
{
    // The slot made the address from the update host alone; only that https host, with
    // no login of its own in the address, is asked.
    const QUrl address(file.remotePath, QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QLatin1String("https") || address.host().isEmpty()
        || !address.userInfo().isEmpty() || address.hasFragment() || address.path().isEmpty()) {
        qDebug().noquote() << "no usable update address: " + file.remotePath;
        return DownloadFailed;
    }
    TransferServer server = options.server;
    server.host = address.host();
    server.port = address.port(443);
    server.basePath = QStringLiteral("/");
    std::unique_ptr<TransferClient> client = m_factory ? m_factory() : createTransferClient();
    client->setServer(server);

    TransferRequest request = downloadRequest();
    request.remotePath = address.path(QUrl::FullyDecoded);
    request.query = address.query(QUrl::FullyEncoded);
    TransferRequest signature = request;
    signature.remotePath += QStringLiteral(".sig");
    signature.localPath = UpdateVerifier::signaturePath(file.localPath);
    signature.resume = false;

    QFile::remove(signature.localPath);
    const int fetched = fetchListedFile(client.get(), request);
    if (m_sizeRefused) {
        // Refused: no marker may vouch for it, or it would count as still downloading
        // and be continued instead of fetched whole.
        QFile::remove(file.localPath);
        removeMarker();
    }
    if (fetched != DownloadDone)
        return fetched;

    // The signature over the same verified connection settings; a file without a valid
    // one goes, so that the next try fetches it whole.
    const QString folder = file.localDir.isEmpty() ? QFileInfo(file.localPath).absolutePath() : file.localDir;
    const UpdateInstaller installer(folder, AppFolder::path(),
                                    UpdateVerifier::installationKeyFile());
    bool ok = false;
    const int signatureFailed = download(client.get(), signature, &ok);
    if (!ok && signatureFailed == DownloadAborted)
        return DownloadAborted;
    // The name and build the list asked for: a file signed for another is refused.
    const QString listed = QFileInfo(address.path(QUrl::FullyDecoded)).fileName()
        + (address.hasQuery() ? QStringLiteral("?") + address.query(QUrl::FullyDecoded) : QString());
    QString problem;
    if (!ok || !installer.verify(file.localPath, listed, &problem)) {
        qDebug().noquote() << "update file refused, signature check failed: " + file.remotePath + " "
                                  + (ok ? problem : QStringLiteral("no signature"));
        QFile::remove(file.localPath);
        QFile::remove(signature.localPath);
        removeMarker();
        return DownloadFailed;
    }
    const bool installed = installer.install(file.localPath, listed, UpdateInstaller::OnFailure::KeepArchive, &problem);
    removeMarker();
    unpackingFinishedSlot(installed);
    return result;
}

void HttpWorker::unpackingFinishedSlot(bool ok)
{
    qDebug().noquote() << "unpackingFinishedSlot: ";
    qDebug().noquote() << "downloadFile.filename: " + file.serverFile;
    qDebug() << "success: " << ok;
    result = ok ? DownloadDone : DownloadFailed;
}

} // namespace fetch
