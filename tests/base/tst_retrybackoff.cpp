// The wait after a failure: doubled per failure of the same thing, capped, less a random
// part of at most a fifth.

#include "base/retrybackoff.h"

#include <QtTest>

class TestRetryBackoff : public QObject
{
    Q_OBJECT

private slots:
    void waitsGrowToTheCeiling_data();
    void waitsGrowToTheCeiling();
    void jitterStaysWithinAFifth();
};

void TestRetryBackoff::waitsGrowToTheCeiling_data()
{
    QTest::addColumn<int>("baseMs");
    QTest::addColumn<int>("maxMs");
    QTest::addColumn<QList<int>>("ceilings"); // after 0, 1, 2 ... failures

    QTest::newRow("product: 1 s doubling to 5 minutes")
        << 1000 << 300000
        << QList<int>{0, 1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
    QTest::newRow("ceiling not a power of two") << 10 << 50 << QList<int>{0, 10, 20, 40, 50, 50};
    QTest::newRow("no base: no wait") << 0 << 300000 << QList<int>{0, 0, 0};
}

void TestRetryBackoff::waitsGrowToTheCeiling()
{
    QFETCH(int, baseMs);
    QFETCH(int, maxMs);
    QFETCH(QList<int>, ceilings);
    const RetryBackoff backoff(baseMs, maxMs);
    for (int failures = 0; failures < ceilings.size(); ++failures)
        QCOMPARE(backoff.ceilingMs(failures), ceilings.at(failures));
    // Thousands of failures neither overflow nor pass the ceiling.
    QCOMPARE(backoff.ceilingMs(100000), baseMs == 0 ? 0 : maxMs);
}

void TestRetryBackoff::jitterStaysWithinAFifth()
{
    const RetryBackoff backoff(1000, 300000);
    QSet<int> seen;
    for (int i = 0; i < 200; ++i) {
        const int wait = backoff.delayMs(3);
        QVERIFY2(wait >= 3200 && wait <= 4000, qPrintable(QString::number(wait)));
        seen.insert(wait);
    }
    // Spread, so that files that failed together do not come back together.
    QVERIFY(seen.size() > 20);
    QCOMPARE(backoff.delayMs(0), 0);
}

QTEST_APPLESS_MAIN(TestRetryBackoff)
#include "tst_retrybackoff.moc"
