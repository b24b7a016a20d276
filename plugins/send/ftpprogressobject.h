#pragma once

#include "transfer/transfercallback.h"

#include <QObject>
#include <QString>

#include <atomic>

class PeskSettings;

// The progress callback of one upload slot. The transfer layer calls it in the slot's
// thread during transfers and zips; it turns the layer's cumulative byte counts into
// differences for the job, answers the abort check and relays the zip notices. The GUI
// thread reads the counters while the slot's thread writes them, hence the atomics.
class FtpProgressObject : public QObject, public TransferCallback
{
    Q_OBJECT
public:
    FtpProgressObject(PeskSettings *settings, int slotIndex, QObject *parent = nullptr);

    // Transfer layer callbacks.
    bool abortCheck() override;
    bool percentDone(int percent) override;
    void transferBegin(const QString &remotePath, qint64 offset, qint64 size) override;
    void transferRate(qint64 bytes, qint64 bytesPerSecond) override;
    void transferEnd(const QString &remotePath, qint64 bytes) override;
    void zipBegin() override;
    void zipEnd() override;

    // HTTPS: the library's counter may run on across requests.
    void sendRate(qint64 byteCount, qint64 bytesPerSecond);
    // The end of an ExpeDat delivery.
    void setUploadFinished(int code);

    // The slot goes away: every running transfer or zip of the slot stops at its next
    // abort check.
    void requestStop() { m_stop = true; }
    // The current file's job was paused (or deleted): its transfer stops at the next
    // abort check. Cleared for each new file while the worker is idle.
    void setJobPaused(bool paused) { m_jobPaused = paused; }
    // What the abort check answers, without its log line.
    bool stopWanted() const;

    PeskSettings *settings;
    int slotIndex;
    QString fileName; // written by the GUI thread only while the worker is idle
    std::atomic<qint64> lastByteCount{0};
    std::atomic<qint64> lastBytesPerSec{0};
    std::atomic<qint64> httpByteBase{0};
    // Where the running transfer started in the file (the part the server held).
    std::atomic<qint64> transferOffset{0};
    std::atomic<bool> deliveryFinished{false};
    std::atomic<int> deliveryError{0};

public slots:
    void startNewFileSlot();

signals:
    void uploadRateSignal(int slotIndex, unsigned long bytesPerSec, long long bytes, QString fileName);
    void writeZipBeginSignal();
    void writeZipEndSignal();

private:
    void reportRate(qint64 byteCount, qint64 bytesPerSecond);

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_jobPaused{false};
};
