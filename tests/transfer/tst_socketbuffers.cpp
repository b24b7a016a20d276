// A configured socket buffer size is set only when it gives the socket more than the
// kernel's own tuning would: a smaller fixed size would stop that tuning and cap the
// connection's pace.

#include <QtTest>

#include "transfer/socketbuffers.h"

class TestSocketBuffers : public QObject
{
    Q_OBJECT
private slots:
    void applies_data();
    void applies();
    void systemFiguresRead();
};

void TestSocketBuffers::applies_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("autoCeiling");
    QTest::addColumn<int>("coreMax");
    QTest::addColumn<bool>("expected");
    // Linux with its defaults, in the units a program sets: grows to 2 MiB by itself.
    QTest::newRow("default send size, tuned system") << 65535 << 2097152 << 4194304 << false;
    QTest::newRow("largest offered send size") << 131070 << 2097152 << 4194304 << false;
    QTest::newRow("default receive size, tuned system") << 4194304 << 16777216 << 4194304 << false;
    QTest::newRow("above the ceiling") << 3145728 << 2097152 << 4194304 << true;
    QTest::newRow("above the ceiling, cut to one below it") << 8388608 << 2097152 << 1048576 << false;
    QTest::newRow("above the ceiling, cut to one above it") << 8388608 << 2097152 << 3145728 << true;
    QTest::newRow("equal to the ceiling") << 2097152 << 2097152 << 4194304 << false;
    QTest::newRow("no tuning known") << 65535 << 0 << 0 << true;
    QTest::newRow("no tuning known, maximum unknown") << 65535 << 0 << 4194304 << true;
    QTest::newRow("maximum unknown") << 3145728 << 2097152 << 0 << true;
    QTest::newRow("zero: the system's own") << 0 << 0 << 0 << false;
    QTest::newRow("negative") << -1 << 0 << 0 << false;
}

void TestSocketBuffers::applies()
{
    QFETCH(int, requested);
    QFETCH(int, autoCeiling);
    QFETCH(int, coreMax);
    QFETCH(bool, expected);
    QCOMPARE(SocketBuffers::applies(requested, autoCeiling, coreMax), expected);
}

void TestSocketBuffers::systemFiguresRead()
{
#if defined(Q_OS_LINUX)
    // The /proc files separate their numbers by tabs; a misread gives 0, and every
    // configured size would be set again.
    for (const auto side : {SocketBuffers::Side::Send, SocketBuffers::Side::Receive}) {
        QVERIFY(SocketBuffers::autoCeiling(side) >= 2048);
        QVERIFY(SocketBuffers::coreMax(side) > 0);
    }
#else
    QSKIP("reads Linux's /proc figures");
#endif
}

QTEST_APPLESS_MAIN(TestSocketBuffers)
#include "tst_socketbuffers.moc"
