// Where a resumed transfer starts: only a partial copy smaller than the file is
// continued; nothing can yield a negative offset or one beyond the end.

#include <QtTest>

#include "transfer/resumeplan.h"

// Feeds pairs of sizes, the bytes already present and those of the whole file, to
// ResumePlan::decide and compares the offset and the flag it returns. The decision rests on two
// numbers alone, so no file or server is needed; -1 stands for an unknown size.
class TestResumePlan : public QObject
{
    Q_OBJECT
private slots:
    void decide_data();
    void decide();
};

void TestResumePlan::decide_data()
{
    QTest::addColumn<qint64>("present");
    QTest::addColumn<qint64>("whole");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("nothingLeft");
    QTest::newRow("partial copy") << qint64(1048576) << qint64(3145728) << qint64(1048576) << false;
    QTest::newRow("empty copy") << qint64(0) << qint64(3145728) << qint64(0) << false;
    QTest::newRow("complete copy") << qint64(3145728) << qint64(3145728) << qint64(3145728) << true;
    // Equal sizes mean finished even at 0 of 0, whereas 0 of 3145728 above has everything left to
    // do.
    QTest::newRow("empty file, empty copy") << qint64(0) << qint64(0) << qint64(0) << true;
    // One byte too many is enough to start over.
    QTest::newRow("copy larger than the file") << qint64(3145729) << qint64(3145728) << qint64(0) << false;
    QTest::newRow("no copy (size unknown)") << qint64(-1) << qint64(3145728) << qint64(0) << false;
    QTest::newRow("whole size unknown") << qint64(1048576) << qint64(-1) << qint64(0) << false;
    QTest::newRow("both unknown") << qint64(-1) << qint64(-1) << qint64(0) << false;
    // Cut to 32 bits, 5000000000 would turn into 705032704.
    QTest::newRow("beyond 4 GiB") << qint64(5000000000) << qint64(6000000000) << qint64(5000000000) << false;
}

void TestResumePlan::decide()
{
    QFETCH(qint64, present);
    QFETCH(qint64, whole);
    QFETCH(qint64, offset);
    QFETCH(bool, nothingLeft);
    const ResumePlan plan = ResumePlan::decide(present, whole);
    QCOMPARE(plan.offset, offset);
    QCOMPARE(plan.nothingLeft, nothingLeft);
}

QTEST_GUILESS_MAIN(TestResumePlan)
#include "tst_resumeplan.moc"
