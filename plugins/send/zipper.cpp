/*
 * Runs one ZipStream pack to its end in the calling thread, logs the elapsed time either way and
 * reports the outcome by signal.
 */
#include "zipper.h"

#include "ftpprogressobject.h"

#include "transfer/zipstream.h"

#include <QDebug>
#include <QElapsedTimer>

Zipper::Zipper(FtpProgressObject *progress, QString filePath, ArchiveSpares *spares, QObject *parent)
    : QObject(parent)
    , progress(progress)
    , filePath(std::move(filePath))
    , spares(spares)
{
}

void Zipper::doZipping()
{
    QElapsedTimer clock;
    clock.start();
    const TransferResult packed = ZipStream::pack(filePath, progress, 250, spares);
    // The debug output's phases of a file: zip, connect, send.
    qDebug().noquote() << "zipped" << filePath << "in" << clock.elapsed() << "ms";
    if (!packed.succeeded()) {
        qDebug().noquote() << packed.error.toText();
        emit zippingFinished(false);
        return;
    }
    // Directly connected receivers still find this object alive; its deletion is scheduled only
    // afterwards, and only on success.
    emit zippingFinished(true);
    deleteLater();
}
