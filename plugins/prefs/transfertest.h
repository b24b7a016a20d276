#pragma once

#include "optimizerlimits.h"

#include <QObject>
#include <QPointer>
#include <QString>

class PeskProject;
class QLabel;
class QProgressBar;
class QTimer;
class QWidget;

// The speed text of a test row: bits per second, "800 b/s" or "9766 Kb/s" (no megabit
// step).
QString humanReadableTransferspeedTest(double bytesPerSecond);

// One of the optimizer's eight measurements. It keeps the bookkeeping of its runs, cuts a
// run at the time budget, takes the rate reports of its test job into a running mean and
// drives its row in the optimizer window. The optimizer reads and writes the fields
// directly; choosing, starting and judging a test are the optimizer's.
class TransferTest : public QObject
{
    Q_OBJECT
public:
    TransferTest(QString name, QWidget *ignored, const OptimizerLimits &limits = OptimizerLimits());

    QString name;
    bool cancelled = false;
    bool error = false;
    quint64 meanRate = 0;    // bytes per second
    quint64 sampleCount = 0; // non-zero reports taken into the mean
    qint64 bytesDone = 0;
    bool waiting = true;
    QProgressBar *progressBar = nullptr; // not owned
    QLabel *speedLabel = nullptr;        // not owned
    QLabel *nameLabel = nullptr;         // not owned
    QTimer *tickTimer = nullptr;
    QPointer<PeskProject> job; // the job of the current run; not owned
    qint64 elapsedMs = 0;
    qint64 budgetMs = 60000;
    qint32 uploadSize = 262500000;
    qint32 downloadSize = 262500000;
    qint32 retryCount = 0;
    qint32 expectedSize = 0;

    // Stops the run: the job's upload and download are paused (not as a pause for the
    // test, so the resume step leaves them paused).
    void cancelTransfer();

public slots:
    void progressTimeoutSlot();
    void uploadRateSlot(unsigned long bytesPerSecond, qint64 byteCount);
    void downloadRateSlot(unsigned long bytesPerSecond, qint64 byteCount);

private:
    void takeReport(unsigned long bytesPerSecond, qint64 byteCount);
    void raiseBar(int percent);

    int m_tickMs = 100;
};
