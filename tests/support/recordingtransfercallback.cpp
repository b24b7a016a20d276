/*
 * Keeps a record of what a transfer reports and answers its abort checks; the byte count stored by
 * the rate and end reports is what the byte limit is tested against at the next check.
 */
#include "recordingtransfercallback.h"

RecordingTransferCallback::RecordingTransferCallback()
{
    m_clock.start();
}

bool RecordingTransferCallback::decide()
{
    const qint64 now = m_clock.elapsed();
    // A negative limit is off. The current check is already in the list, so a limit of 2 passes
    // two checks and stops the third.
    const bool stop = m_abortNow || (m_abortAfterMs >= 0 && now >= m_abortAfterMs)
                      || (m_abortAtBytes >= 0 && lastBytes >= m_abortAtBytes)
                      || (m_abortAfterChecks >= 0 && abortCheckTimes.size() > m_abortAfterChecks);
    if (stop && abortedAtMs < 0)
        abortedAtMs = now;
    return stop;
}

bool RecordingTransferCallback::abortCheck()
{
    abortCheckTimes << m_clock.elapsed();
    return decide();
}

bool RecordingTransferCallback::percentDone(int percent)
{
    lastPercent = percent;
    return false;
}

void RecordingTransferCallback::transferBegin(const QString &, qint64 offset, qint64)
{
    ++begins;
    beginOffset = offset;
}

void RecordingTransferCallback::transferRate(qint64 bytes, qint64)
{
    ++rateReports;
    lastBytes = bytes;
}

void RecordingTransferCallback::transferEnd(const QString &remotePath, qint64 bytes)
{
    ++ends;
    endPath = remotePath;
    lastBytes = bytes;
}
