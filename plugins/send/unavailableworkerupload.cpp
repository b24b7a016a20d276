/*
 * Ends each file without trying a connection: transfer() records an error that names the
 * transport, logs it with the file name and finishes with UploadFailed.
 */
#include "unavailableworkerupload.h"

#include "uploadresult.h"

#include <QDebug>

UnavailableWorkerUpload::UnavailableWorkerUpload(PeskSettings *settings, QString transportName, QObject *parent)
    : UploadWorker(settings, parent)
    , transportName(std::move(transportName))
{
}

void UnavailableWorkerUpload::transfer()
{
    lastError = TransferError(TransferError::Code::Failed,
                              transportName + QStringLiteral(" uploads are not available yet"));
    qDebug().noquote() << lastError.text << file.fileName;
    finish(UploadFailed);
}
