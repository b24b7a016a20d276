#include "httpworker.h"

#include "downloadresult.h"
#include "ftpprogressobject.h"

#include "base/appfolder.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace fetch {

namespace {

const char kErrorRecord[] = "httperror.xml";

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

int HttpWorker::transfer()
{
    if (file.isUpdate) {
        // Update files are code the client loads or runs: they are installed only after
        // their signature was checked, which this worker cannot do yet.
        qDebug().noquote() << "update file not fetched, no signature check: " + file.serverFile;
        return DownloadFailed;
    }
    if (options.server.protocol != TransferProtocol::Https || options.server.host.isEmpty()) {
        qDebug() << "no https server for the download";
        return DownloadFailed;
    }
    std::unique_ptr<TransferClient> client = m_factory ? m_factory() : createTransferClient();
    client->setServer(options.server);

    const TransferRequest request = downloadRequest();

    if (!createMarker())
        return DownloadFailed;
    if (file.resume) {
        qDebug().noquote() << "144 resume http " + file.remotePath;
    } else {
        qDebug().noquote() << "144 no resume http" + file.remotePath;
        QFile::remove(file.localPath);
    }
    const TransferResult fetched = client->download(request, progress);
    if (fetched.aborted()) {
        qDebug() << "292 http transfer aborted by application = download paused";
        fetched.error.save(AppFolder::filePath(QString::fromLatin1(kErrorRecord)));
        return DownloadAborted;
    }
    if (!fetched.succeeded()) {
        fetched.error.save(AppFolder::filePath(QString::fromLatin1(kErrorRecord)));
        return DownloadFailed;
    }
    // A server that ignored the range, or a file that changed after its listing, must
    // not pass as done.
    const QFileInfo local(file.localPath);
    if (!local.isFile() || (file.fileSize > 0 && local.size() != file.fileSize)) {
        qDebug().noquote() << QStringLiteral("http download size %1, listed %2: ")
                                  .arg(local.isFile() ? local.size() : -1)
                                  .arg(file.fileSize)
                                  + file.remotePath;
        return DownloadFailed;
    }
    removeMarker();
    return DownloadDone;
}

} // namespace fetch
