/*
 * Turns the transfer layer's callbacks into abort answers and rate signals, and keeps the result
 * of the current download. Pause requests only set a flag, which the next abortCheck() consumes.
 * startNewDownloadSlot() has to run before a new file, or the end flag, code and counters of the
 * previous one would still be read.
 */
#include "ftpprogressobject.h"

#include "pesksettings.h"

#include "transfer/acceleratedclient.h"

#include <QDebug>

namespace fetch {

FtpProgressObject::FtpProgressObject(PeskSettings *settings, int slotIndex, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_slotIndex(slotIndex)
{
}

bool FtpProgressObject::abortCheck()
{
    if (m_stop || m_settings->exitingApplication || !m_settings->syncActive) {
        qDebug() << "30 abort download";
        return true;
    }
    // Reading and clearing happen in one step, so a request aborts a single transfer and one
    // arriving meanwhile is not lost.
    if (m_pauseUpload.exchange(false))
        return true;
    if (m_pause.exchange(false)) {
        qDebug() << "PAUSE - abort download";
        return true;
    }
    return false;
}

bool FtpProgressObject::percentDone(int percent)
{
    Q_UNUSED(percent)
    if (m_settings->exitingApplication) {
        qDebug() << "23 abort download";
        return true;
    }
    return false;
}

void FtpProgressObject::transferBegin(const QString &remotePath, qint64 offset, qint64 size)
{
    Q_UNUSED(remotePath)
    Q_UNUSED(offset)
    Q_UNUSED(size)
    // The pause request stays: one that came while connecting must still stop the file.
    m_lastBytes = 0;
}

void FtpProgressObject::transferRate(qint64 bytes, qint64 bytesPerSecond)
{
    // The signal carries the increment, not the total: reports of 1000 and then 1500 bytes emit
    // 500 the second time. A negative rate is sent as 0, since the signal's type is unsigned.
    const qint64 previous = m_lastBytes.exchange(bytes);
    m_lastRate = bytesPerSecond;
    emit downloadRateSignal(m_slotIndex, static_cast<unsigned long>(qMax<qint64>(bytesPerSecond, 0)),
                            static_cast<long long>(bytes - previous));
}

void FtpProgressObject::transferEnd(const QString &remotePath, qint64 bytes)
{
    Q_UNUSED(remotePath)
    Q_UNUSED(bytes)
}

void FtpProgressObject::setDownloadFinished(int code)
{
    qDebug() << "setDownloadFinished failed:" << code;
    qDebug() << "setDownloadFinished downloadErrorCode:" << m_downloadErrorCode;
    m_downloadErrorCode = AcceleratedClient::endCodeAfter(m_downloadErrorCode, code);
    m_downloadFinished = true;
}

bool FtpProgressObject::stopWanted() const
{
    return m_pause || m_pauseUpload || m_stop || m_settings->exitingApplication || !m_settings->syncActive;
}

void FtpProgressObject::pauseUploadSlot()
{
    m_pauseUpload = true;
}

void FtpProgressObject::pauseDownloadSlot()
{
    m_pause = true;
}

void FtpProgressObject::startNewDownloadSlot()
{
    m_lastBytes = 0;
    m_lastRate = 0;
    // m_stop is not reset here: a slot told to go stays stopped.
    m_downloadFinished = false;
    m_downloadErrorCode = 0;
    m_pause = false;
    m_pauseUpload = false;
}

} // namespace fetch
