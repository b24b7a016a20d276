// One optimizer measurement: the running mean of the rate reports, the speed text,
// the time budget's tick and the row's progress bar.
#include "peskproject.h"
#include "pesksettings.h"
#include "testappfolder.h"
#include "transfertest.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// A test with its row widgets, as the optimizer wires it.
struct Row
{
    // The three pointers are set by hand because the test's constructor takes no widgets. The
    // second argument is the parent, and it stays null, so the Row itself owns the test.
    explicit Row(const QString &name = QStringLiteral("SFTP_UP"), const OptimizerLimits &limits = OptimizerLimits())
        : test(name, nullptr, limits)
    {
        test.progressBar = &bar;
        test.speedLabel = &speed;
        test.nameLabel = &label;
        // A placeholder that no rate report produces, so a check of the text afterwards proves
        // that the slot wrote it, even for a rate of 0.
        speed.setText(QStringLiteral("..."));
    }
    QProgressBar bar;
    QLabel speed;
    QLabel label;
    // Declared after the widgets, so it is built last and destroyed first, while the bar and
    // labels it points to still exist.
    TransferTest test;
};

} // namespace

// The tests call the tick and rate slots directly instead of waiting for the timer, so elapsed
// time is exact and a run of over a minute takes no real time. Results are read from the test's
// public fields and from the widgets of a Row.
class TestTransferTest : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void speedText_data();
    void speedText();
    void mean_data();
    void mean();
    void budget();
    void fullRunIsCutAtTheRightTick();
    void bar_data();
    void bar();
    void cancelWithoutJob();
};

void TestTransferTest::defaults()
{
    const OptimizerLimits limits;
    QCOMPARE(limits.uploadSize, 262500000);
    QCOMPARE(limits.downloadSize, 262500000);
    QCOMPARE(limits.budgetMs, qint64(60000));
    QCOMPARE(limits.tickMs, 100);
    // Time starts below zero: at 100 ms a tick, 30 ticks pass before the budget begins to count.
    QCOMPARE(limits.startMs, qint64(-3000));
    QCOMPARE(limits.retryMs, 2000);

    TransferTest up(QStringLiteral("TORVA_UP"), nullptr);
    QCOMPARE(up.budgetMs, qint64(60000));
    QCOMPARE(up.tickTimer->interval(), 100);
    // Construction leaves the timer stopped; whoever runs the measurement has to start it.
    QVERIFY(!up.tickTimer->isActive());
    QVERIFY(up.waiting);
    QVERIFY(!up.cancelled && !up.error);
    QCOMPARE(up.parent(), nullptr);

    // Two different sizes, so the checks show that the direction in the test's name picks the
    // matching limit.
    OptimizerLimits small;
    small.uploadSize = 700;
    small.downloadSize = 1400;
    QCOMPARE(TransferTest(QStringLiteral("HTTPS_UP"), nullptr, small).expectedSize, 700);
    QCOMPARE(TransferTest(QStringLiteral("HTTPS_DOWN"), nullptr, small).expectedSize, 1400);
}

void TestTransferTest::speedText_data()
{
    QTest::addColumn<double>("bytesPerSecond");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << 0.0 << "0 b/s";
    QTest::newRow("100 bytes") << 100.0 << "800 b/s";
    QTest::newRow("just below a kilobit") << 127.0 << "1016 b/s";
    // The unit changes at 1024 bits: 128 bytes are 1024 bits, while the 127 bytes above are 1016
    // and stay in b/s.
    QTest::newRow("one kilobit") << 128.0 << "1 Kb/s";
    // 1250000 * 8 / 1024 = 9765.6, which is rounded to 9766; there is no step up to megabits.
    QTest::newRow("10 Mb/s stays in kilobits") << 1250000.0 << "9766 Kb/s";
}

void TestTransferTest::speedText()
{
    QFETCH(double, bytesPerSecond);
    QFETCH(QString, text);
    QCOMPARE(humanReadableTransferspeedTest(bytesPerSecond), text);
}

void TestTransferTest::mean_data()
{
    QTest::addColumn<QList<quint64>>("reports");
    QTest::addColumn<QList<quint64>>("means");
    QTest::addColumn<QString>("text");

    // The first rate is dropped from the mean once a second arrives: 4000 rather than 2500, then
    // (4000 + 5000) / 2 = 4500. In the text that is 36000 / 1024, rounded to 35.
    QTest::newRow("second report replaces the first")
        << QList<quint64>{1000, 4000, 5000} << QList<quint64>{1000, 4000, 4500} << "35 Kb/s";
    QTest::newRow("zero reports only") << QList<quint64>{0, 0} << QList<quint64>{0, 0} << "0 b/s";
    // Leading zeros do not count as reports: 2000 is still the first one, so 6000 replaces it
    // instead of being averaged with it.
    QTest::newRow("zero before data changes nothing")
        << QList<quint64>{0, 2000, 6000} << QList<quint64>{0, 2000, 6000} << "47 Kb/s";
    QTest::newRow("zero after data keeps mean and text")
        << QList<quint64>{1000, 3000, 0} << QList<quint64>{1000, 3000, 3000} << "23 Kb/s";
    // The third report gives (10 + 11) / 2 = 10.5, kept as 10; a fractional mean would show as 84
    // b/s.
    QTest::newRow("truncating division")
        << QList<quint64>{10, 10, 11, 11} << QList<quint64>{10, 10, 10, 10} << "80 b/s";
}

void TestTransferTest::mean()
{
    QFETCH(QList<quint64>, reports);
    QFETCH(QList<quint64>, means);
    QFETCH(QString, text);

    // Both directions must average alike, so each row of data runs through the upload slot and the
    // download slot with a fresh Row.
    for (bool upload : {true, false}) {
        Row row(upload ? QStringLiteral("SFTP_UP") : QStringLiteral("SFTP_DOWN"));
        for (int i = 0; i < reports.size(); ++i) {
            if (upload)
                row.test.uploadRateSlot(reports.at(i), 0);
            else
                row.test.downloadRateSlot(reports.at(i), 0);
            // Checked after each report, since a wrong step in between could still end in the
            // right mean.
            QCOMPARE(row.test.meanRate, means.at(i));
        }
        QCOMPARE(row.speed.text(), text);
    }
}

void TestTransferTest::budget()
{
    PeskSettings settings;
    TestAppFolder folder;
    auto job = std::make_unique<PeskProject>(&settings, QStringLiteral("testUpload_SFTP_UP"), QString());
    // Both directions are marked as running, so the cancel below has two to pause.
    job->isUploading = true;
    job->isDownloading = true;
    Row row;
    // The row is declared after the job and so is destroyed before it; the test's pointer does not
    // outlive the job.
    row.test.job = job.get();
    row.test.tickTimer->start();

    // One tick adds 100 ms, so the next call lands on exactly 60000, the last value within the
    // budget.
    row.test.elapsedMs = 59900;
    row.test.progressTimeoutSlot();
    QCOMPARE(row.test.elapsedMs, qint64(60000));
    QVERIFY2(!row.test.cancelled, "exactly the budget is not over it");
    QVERIFY(!job->isUploadPaused && !job->isDownloadPaused);
    QCOMPARE(row.bar.value(), 100);

    // Now 60100 ms, over the budget: this tick cancels the test, stops the timer and pauses the
    // job.
    row.test.progressTimeoutSlot();
    QVERIFY(row.test.cancelled);
    QVERIFY(!row.test.tickTimer->isActive());
    // Both directions, and not as a pause for the test: the resume step leaves them.
    QVERIFY(job->isUploadPaused);
    QVERIFY(job->isDownloadPaused);
    QVERIFY(!job->uploadPausedForTest);
    QVERIFY(!job->downloadPausedForTest);
}

void TestTransferTest::fullRunIsCutAtTheRightTick()
{
    Row row;
    row.test.elapsedMs = OptimizerLimits().startMs;
    int firstMove = 0;
    int cutAt = 0;
    // After tick n the elapsed time is -3000 + 100 * n. The limit of 700 ends the loop should the
    // cut fail to come; cutAt then stays 0 and the comparison below fails.
    for (int tick = 1; tick <= 700 && !cutAt; ++tick) {
        row.test.progressTimeoutSlot();
        if (!firstMove && row.bar.value() > 0)
            firstMove = tick;
        if (row.test.cancelled)
            cutAt = tick;
    }
    // Three seconds without time progress, 100 % after 63 s, cut at 63.1 s.
    QCOMPARE(firstMove, 36);
    // Tick 630 reaches 60000 ms, which is still allowed; tick 631 is the first beyond it. The bar
    // first moved at tick 36 because 600 ms is the first whole percent of the budget, and 500 ms
    // is cut to 0.
    QCOMPARE(cutAt, 631);
    QCOMPARE(row.bar.value(), 100);
}

void TestTransferTest::bar_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QList<qint64>>("byteCounts");
    QTest::addColumn<int>("value");

    // The bar shows the larger of two shares: 10 s of 60 s is 16 %, but half of the 262500000
    // expected bytes is 50 %.
    QTest::newRow("half the bytes after 10 s") << qint64(10000) << QList<qint64>{131250000} << 50;
    // The slot's second argument is the number of bytes since the last report, not a total: two
    // quarters make a half.
    QTest::newRow("bytes add up") << qint64(0) << QList<qint64>{65625000, 65625000} << 50;
    // The bytes are only at 10 % here, but the time is at 45 of 60 s, so the bar must stay at 75.
    QTest::newRow("time ahead of bytes is not lowered") << qint64(45000) << QList<qint64>{26250000} << 75;
    QTest::newRow("more bytes than expected stop at 100") << qint64(0) << QList<qint64>{300000000} << 100;
    QTest::newRow("no bytes") << qint64(0) << QList<qint64>{0} << 0;
}

void TestTransferTest::bar()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(QList<qint64>, byteCounts);
    QFETCH(int, value);

    Row row;
    // One tick brings the time progress in.
    row.test.elapsedMs = elapsedMs - 100;
    // The tick adds back the 100 ms taken off above, so the time share matches the row's elapsedMs
    // before the bytes arrive.
    row.test.progressTimeoutSlot();
    for (qint64 bytes : byteCounts)
        row.test.uploadRateSlot(1000, bytes);
    QCOMPARE(row.bar.value(), value);
}

// A Row has no job unless one is assigned, so this cancel must stop the timer and set the flag
// without touching a job.
void TestTransferTest::cancelWithoutJob()
{
    Row row;
    row.test.tickTimer->start();
    row.test.cancelTransfer();
    QVERIFY(row.test.cancelled);
    QVERIFY(!row.test.tickTimer->isActive());
}

QTEST_MAIN(TestTransferTest)
#include "tst_transfertest.moc"
