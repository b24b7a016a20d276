/*
 * Provides the frame around each transport's own transfer(). setOptionsSlot stores the options,
 * then setDownloadSlot runs one file to its end and reports it. Subclasses read the options, file
 * and progress object from the shared members, so the options must arrive before the file they
 * belong to. createDownloadWorker maps a transport number to its class.
 */
#include "downloadworker.h"

#include "downloadresult.h"
#include "expedatworker.h"
#include "ftpworker.h"
#include "httpworker.h"
#include "sftpworker.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace fetch {

DownloadWorker::DownloadWorker(PeskSettings *settings, QObject *parent)
    : QObject(parent)
    , settings(settings)
{
}

// For "a/b.zip" the marker is "a/b.zip.dlstarted".
QString DownloadWorker::markerPath(const QString &localPath)
{
    return localPath + QStringLiteral(".dlstarted");
}

TransferRequest DownloadWorker::downloadRequest() const
{
    TransferRequest request;
    request.localPath = file.localPath;
    request.remotePath = file.remotePath; // the layer encodes each segment, "/" stays
    request.resume = file.resume;
    request.heartbeatMs = 250;
    request.maxBytesPerSecond = options.maxBytesPerSecond;
    return request;
}

void DownloadWorker::setOptionsSlot(DownloadOptions next)
{
    options = next;
}

void DownloadWorker::setDownloadSlot(DownloadFile next, FtpProgressObject *progressObject)
{
    result = DownloadDone;
    file = next;
    progress = progressObject;
    const QString errorFile = file.localPath + QStringLiteral(".err");
    // With the switch on, an existing "b.zip.err" ends "b.zip" here: transfer() is not called, so
    // there is no connection and no marker.
    if (options.errorTest && QFile::exists(errorFile)) {
        qDebug().noquote() << "errorTest: " + errorFile;
        result = DownloadSimulatedFailure;
    } else {
        // The call returns only when the file has ended one way or another, so the single emit
        // below covers both branches.
        result = transfer();
    }
    emit downloadWorkerFinishedSignal(result);
}

bool DownloadWorker::createMarker()
{
    // The path was checked to stay in the job's folder; a listed file may sit in a
    // folder the listing did not name.
    QDir().mkpath(QFileInfo(file.localPath).absolutePath());
    QFile marker(markerPath(file.localPath));
    // The result of mkpath is not looked at, because a folder that could not be made shows up here
    // as a failed open.
    if (!marker.open(QIODevice::WriteOnly))
        return false;
    marker.flush();
    marker.close();
    return true;
}

void DownloadWorker::removeMarker()
{
    QFile::remove(markerPath(file.localPath));
}

DownloadWorker *createDownloadWorker(int transportType, PeskSettings *settings)
{
    switch (transportType) {
    case 0:
        qDebug() << "create FTPDOWNLOADER";
        return new FtpWorker(settings);
    case 1:
        qDebug() << "create HTTPDOWNLOADER";
        return new HttpWorker(settings);
    case 2:
        qDebug() << "create SFTPDOWNLOADER";
        return new SftpWorker(settings);
    case 3:
        qDebug() << "create TORVADOWNLOADER";
        return new ExpedatWorker(settings);
    // The slot checks for null and fails its files instead of sending them.
    default:
        return nullptr;
    }
}

} // namespace fetch
