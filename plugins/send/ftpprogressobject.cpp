/*
 * Turns the transfer layer's running byte totals into differences for the slot's job and tells the
 * layer when to stop. A transfer starts with a reset, reports rates through reportRate(), and for
 * an accelerated delivery ends in setUploadFinished(). The counters are atomics because several
 * threads use them.
 */
#include "ftpprogressobject.h"

#include "pesksettings.h"

#include "transfer/acceleratedclient.h"

#include <QDebug>

FtpProgressObject::FtpProgressObject(PeskSettings *settings, int slotIndex, QObject *parent)
    : QObject(parent)
    , settings(settings)
    , slotIndex(slotIndex)
{
}

bool FtpProgressObject::stopWanted() const
{
    return m_stop || m_jobPaused || settings->exitingApplication || !settings->syncActive;
}

bool FtpProgressObject::abortCheck()
{
    if (stopWanted()) {
        qDebug() << "30 abort upload";
        return true;
    }
    return false;
}

// Stops for the application's exit only; a paused job or disabled sync is left to abortCheck().
bool FtpProgressObject::percentDone(int percent)
{
    Q_UNUSED(percent)
    if (settings->exitingApplication) {
        qDebug() << "exitingApplication: " << settings->exitingApplication;
        qDebug() << "23 abort upload";
        return true;
    }
    return false;
}

void FtpProgressObject::transferBegin(const QString &remotePath, qint64 offset, qint64 size)
{
    Q_UNUSED(remotePath)
    Q_UNUSED(size)
    // The name stays the one the slot set: a zipped file travels as "<file>.zipstream",
    // and its reports must still match the slot's file.
    lastByteCount = 0;
    transferOffset = offset;
    deliveryFinished = false;
    deliveryError = 0;
}

void FtpProgressObject::transferRate(qint64 bytes, qint64 bytesPerSecond)
{
    reportRate(bytes, bytesPerSecond);
}

void FtpProgressObject::transferEnd(const QString &remotePath, qint64 bytes)
{
    qDebug().noquote() << "EndUploadFile: " << remotePath << " numbytes: " << bytes;
}

void FtpProgressObject::zipBegin()
{
    emit writeZipBeginSignal();
}

void FtpProgressObject::zipEnd()
{
    emit writeZipEndSignal();
}

void FtpProgressObject::sendRate(qint64 byteCount, qint64 bytesPerSecond)
{
    // A total below the last one means the counter restarted: after 5000, a total of 300 counts as
    // 300, not -4700.
    if (byteCount < lastByteCount)
        lastByteCount = 0;
    reportRate(byteCount, bytesPerSecond);
}

void FtpProgressObject::setUploadFinished(int code)
{
    qDebug() << "setUploadFinished failed: " << code;
    qDebug() << "setUploadFinished uploadErrorCode: " << deliveryError;
    // An earlier error is not overwritten by the abort code.
    deliveryError = AcceleratedClient::endCodeAfter(deliveryError, code);
    // Set last: the waiting worker reads deliveryError as soon as it sees this flag.
    deliveryFinished = true;
}

void FtpProgressObject::startNewFileSlot()
{
    // The HTTPS counter may run on into the next file, so its total is kept as the base instead of
    // being cleared.
    if (settings->useHttpsUp)
        httpByteBase = lastByteCount.load();
    else
        lastByteCount = 0;
    transferOffset = 0;
    deliveryFinished = false;
    deliveryError = 0;
}

void FtpProgressObject::reportRate(qint64 byteCount, qint64 bytesPerSecond)
{
    // With 1000 bytes reported before, a total of 1500 emits 500.
    const qint64 bytes = byteCount - lastByteCount;
    emit uploadRateSignal(slotIndex, static_cast<unsigned long>(bytesPerSecond), bytes, fileName);
    lastByteCount = byteCount;
    lastBytesPerSec = bytesPerSecond;
}
