#include "zipper.h"

#include "ftpprogressobject.h"

#include "transfer/zipstream.h"

#include <QDebug>

Zipper::Zipper(FtpProgressObject *progress, QString filePath, QObject *parent)
    : QObject(parent)
    , progress(progress)
    , filePath(std::move(filePath))
{
}

void Zipper::doZipping()
{
    const TransferResult packed = ZipStream::pack(filePath, progress, 250);
    if (!packed.succeeded()) {
        qDebug().noquote() << packed.error.toText();
        emit zippingFinished(false);
        return;
    }
    emit zippingFinished(true);
    deleteLater();
}
