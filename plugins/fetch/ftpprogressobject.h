#pragma once

#include "transfer/transfercallback.h"

#include <QObject>
#include <QString>

#include <atomic>

class PeskSettings;

namespace fetch {

// The progress callback of one download slot (the upload plug-in has its own class of
// this name). The transfer layer calls it in the slot's thread; it turns the layer's
// byte counts into rate reports and answers the abort check. The pause request comes
// from the GUI thread and the slot reads the counters there, hence the atomics.
class FtpProgressObject : public QObject, public TransferCallback
{
    Q_OBJECT
public:
    FtpProgressObject(PeskSettings *settings, int slotIndex, QObject *parent = nullptr);

    bool abortCheck() override;
    bool percentDone(int percent) override;
    void transferBegin(const QString &remotePath, qint64 offset, qint64 size) override;
    void transferRate(qint64 bytes, qint64 bytesPerSecond) override;
    void transferEnd(const QString &remotePath, qint64 bytes) override;

    // The slot goes away: a running transfer stops at its next abort check.
    void requestStop() { m_stop = true; }

    // The bytes of the last rate report of the current transfer and its rate.
    qint64 lastByteCount() const { return m_lastBytes; }
    qint64 lastBytesPerSecond() const { return m_lastRate; }
    int slotIndex() const { return m_slotIndex; }

    // The end of an ExpeDat transfer, from the client's thread: the code is recorded
    // (32, aborted, does not replace a positive code recorded before) and the finished
    // flag set.
    void setDownloadFinished(int code);
    // A detail code the client reported before the end: the provisional result code.
    void setDownloadErrorCode(int code) { m_downloadErrorCode = code; }
    bool downloadFinished() const { return m_downloadFinished; }
    int downloadErrorCode() const { return m_downloadErrorCode; }
    // Whether the running transfer should stop (pause, the slot going, exit,
    // synchronisation off); unlike abortCheck() it leaves the pause request set.
    bool stopWanted() const;

public slots:
    void pauseUploadSlot();
    void pauseDownloadSlot();
    void startNewDownloadSlot();

signals:
    void downloadRateSignal(int slotIndex, unsigned long bytesPerSec, long long bytes);
    void uploadRateSignal(int slotIndex, unsigned long bytesPerSec, long long bytes);

private:
    PeskSettings *m_settings;
    int m_slotIndex;
    std::atomic<bool> m_pause{false};
    std::atomic<bool> m_pauseUpload{false};
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_lastBytes{0};
    std::atomic<qint64> m_lastRate{0};
    std::atomic<bool> m_downloadFinished{false};
    std::atomic<int> m_downloadErrorCode{0};
};

} // namespace fetch
