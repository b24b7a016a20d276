/*
 * Turns one transfer's rate reports into a running mean and shows it in a label and a progress
 * bar. Two sources push the bar, the bytes reported and the ticks of a timer, and neither moves it
 * back, so it shows whichever is further along. When the ticks exceed the time budget, the run is
 * cancelled and the mean stays as it stood. Starting the timer and clearing the counters between
 * runs is left to the caller.
 */
#include "transfertest.h"

#include "peskproject.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

QString humanReadableTransferspeedTest(double bytesPerSecond)
{
    const double bits = bytesPerSecond * 8;
    if (bits < 1024)
        return QString::number(bits, 'f', 0) + QStringLiteral(" b/s");
    return QString::number(bits / 1024, 'f', 0) + QStringLiteral(" Kb/s");
}

TransferTest::TransferTest(QString testName, QWidget *ignored, const OptimizerLimits &limits)
    : QObject(nullptr)
    , name(testName)
    , budgetMs(limits.budgetMs)
    , uploadSize(limits.uploadSize)
    , downloadSize(limits.downloadSize)
    , m_tickMs(limits.tickMs)
{
    Q_UNUSED(ignored)
    expectedSize = name.contains(QLatin1String("_UP")) ? uploadSize : downloadSize;
    tickTimer = new QTimer(this);
    connect(tickTimer, &QTimer::timeout, this, &TransferTest::progressTimeoutSlot);
    tickTimer->setInterval(m_tickMs);
}

void TransferTest::cancelTransfer()
{
    cancelled = true;
    tickTimer->stop();
    if (!job)
        return;
    qDebug() << "287 setUploadPaused()" << name;
    job->setUploadPaused(false);
    // The QPointer is tested again below, since it turns null if the first call led to the job
    // being deleted.
    qDebug() << "287 setUploadPaused()" << name;
    if (job)
        job->setDownloadPaused(false);
}

void TransferTest::raiseBar(int percent)
{
    // A value beyond the bar's range would be ignored and leave the bar behind.
    percent = qMin(percent, 100);
    if (progressBar && progressBar->value() < percent)
        progressBar->setValue(percent);
}

void TransferTest::progressTimeoutSlot()
{
    elapsedMs += m_tickMs;
    // Time is counted in ticks, not read from a clock. With 100 ms ticks and a 60000 ms budget,
    // tick 600 gives exactly 100 and the run goes on; tick 601 cancels it.
    const double percent = double(elapsedMs) / double(budgetMs) * 100.0;
    raiseBar(int(percent));
    if (percent > 100.0) {
        cancelled = true;
        cancelTransfer();
    }
    QCoreApplication::processEvents();
}

void TransferTest::takeReport(unsigned long bytesPerSecond, qint64 byteCount)
{
    const quint64 rate = bytesPerSecond;
    if (rate != 0) {
        // The count starts at 0, so the second report replaces the first: the first
        // second of a transfer is mostly the connection.
        const quint64 n = sampleCount;
        // Reports of 100, 300 and 500 give means of 100, 300 and (500 + 300 * 1) / 2 = 400. A zero
        // report changes neither mean nor count.
        if (meanRate == 0 || n == 0)
            meanRate = rate;
        else
            meanRate = (rate + meanRate * (n - 1)) / n;
        if (speedLabel)
            speedLabel->setText(humanReadableTransferspeedTest(qint32(meanRate)));
        ++sampleCount;
    } else if (meanRate == 0 && speedLabel) {
        speedLabel->setText(humanReadableTransferspeedTest(0));
    }
    bytesDone += byteCount;
    if (bytesDone != 0 && expectedSize > 0) {
        const double percent = double(bytesDone) / double(expectedSize) * 100.0;
        if (progressBar && percent > progressBar->value())
            raiseBar(int(qMin(percent, 100.0)));
    }
}

void TransferTest::uploadRateSlot(unsigned long bytesPerSecond, qint64 byteCount)
{
    takeReport(bytesPerSecond, byteCount);
    QCoreApplication::processEvents();
}

void TransferTest::downloadRateSlot(unsigned long bytesPerSecond, qint64 byteCount)
{
    takeReport(bytesPerSecond, byteCount);
}
