#pragma once

#include "transfer/transfercallback.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <atomic>

// A TransferCallback that counts what it is told and aborts on request: after a time,
// once a byte count is reached, or at once (abort()).
class RecordingTransferCallback : public TransferCallback
{
public:
    RecordingTransferCallback();

    void abortAfterMs(qint64 ms) { m_abortAfterMs = ms; }
    void abortAtBytes(qint64 bytes) { m_abortAtBytes = bytes; }
    void abortAfterChecks(int checks) { m_abortAfterChecks = checks; }
    void abort() { m_abortNow = true; }

    bool abortCheck() override;
    bool percentDone(int percent) override;
    void transferBegin(const QString &remotePath, qint64 offset, qint64 size) override;
    void transferRate(qint64 bytes, qint64 bytesPerSecond) override;
    void transferEnd(const QString &remotePath, qint64 bytes) override;
    void zipBegin() override { ++zipBegins; }
    void zipEnd() override { ++zipEnds; }

    // Milliseconds since construction of each abort check.
    QList<qint64> abortCheckTimes;
    qint64 abortedAtMs = -1;      // when the first true was returned
    qint64 lastBytes = 0;
    int rateReports = 0;
    int begins = 0;
    int ends = 0;
    int zipBegins = 0;
    int zipEnds = 0;
    int lastPercent = -1;
    qint64 beginOffset = -1;
    QString endPath;
    qint64 elapsedMs() const { return m_clock.elapsed(); }

private:
    bool decide();

    QElapsedTimer m_clock;
    qint64 m_abortAfterMs = -1;
    qint64 m_abortAtBytes = -1;
    int m_abortAfterChecks = -1;
    std::atomic<bool> m_abortNow{false};
};
