// The download slot's progress callback: the abort decision and its one-shot requests,
// and byte counts turned into differences.
#include <QtTest>

#include "fetchtestsupport.h"

#include <QSignalSpy>

namespace {

// slot index, rate, bytes of one report
QString report(const QList<QVariant> &arguments)
{
    return QStringLiteral("%1 %2 %3")
        .arg(arguments.at(0).toInt())
        .arg(arguments.at(1).value<unsigned long>())
        .arg(arguments.at(2).toLongLong());
}

} // namespace

// Each test builds its own settings and progress object and calls the slots directly, so no
// worker, thread or event loop takes part.
class TestFtpProgressObject : public QObject
{
    Q_OBJECT
private slots:
    void abortCheck_data();
    void abortCheck();
    void percentDoneStopsOnlyAtExit();
    void ratesAreDifferences();
    void pauseDuringConnectSurvivesTheBegin();
};

void TestFtpProgressObject::abortCheck_data()
{
    // Comma-separated words that abortCheck() applies in its own fixed order, not in the order
    // written; first and second are the results of two checks in a row.
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("first");
    QTest::addColumn<bool>("second");

    QTest::newRow("running") << "" << false << false;
    QTest::newRow("exiting: every check") << "exiting" << true << true;
    QTest::newRow("sync off: every check") << "nosync" << true << true;
    // The first check uses the request up, so the second lets the transfer go on; the exit, sync
    // and stop states are not used up.
    QTest::newRow("pause: once") << "pause" << true << false;
    QTest::newRow("second request: once") << "pauseUpload" << true << false;
    QTest::newRow("slot going away: every check") << "stop" << true << true;
    QTest::newRow("a new file clears the pause") << "pause,new" << false << false;
}

void TestFtpProgressObject::abortCheck()
{
    QFETCH(QString, state);
    QFETCH(bool, first);
    QFETCH(bool, second);

    FetchSettings f;
    fetch::FtpProgressObject progress(&f.settings, 3);
    // The list compares whole words, so "pauseUpload" does not also set off "pause". The empty
    // state gives one empty word that matches nothing: sync stays on and nothing asks for a stop.
    const QStringList parts = state.split(QLatin1Char(','));
    f.settings.exitingApplication = parts.contains("exiting");
    f.settings.syncActive = !parts.contains("nosync");
    if (parts.contains("pause"))
        progress.pauseDownloadSlot();
    if (parts.contains("pauseUpload"))
        progress.pauseUploadSlot();
    if (parts.contains("stop"))
        progress.requestStop();
    // Has to come after the pause calls: the "pause,new" row checks that a request already pending
    // is dropped.
    if (parts.contains("new"))
        progress.startNewDownloadSlot();
    QCOMPARE(progress.abortCheck(), first);
    QCOMPARE(progress.abortCheck(), second);
}

void TestFtpProgressObject::percentDoneStopsOnlyAtExit()
{
    FetchSettings f;
    fetch::FtpProgressObject progress(&f.settings, 0);
    progress.pauseDownloadSlot();
    // True would mean stop. The pause is still pending here, yet this callback ignores it.
    QVERIFY(!progress.percentDone(50));
    f.settings.exitingApplication = true;
    QVERIFY(progress.percentDone(50));
}

void TestFtpProgressObject::ratesAreDifferences()
{
    FetchSettings f;
    fetch::FtpProgressObject progress(&f.settings, 2);
    QSignalSpy rates(&progress, &fetch::FtpProgressObject::downloadRateSignal);
    progress.transferBegin(QStringLiteral("output/a/f"), 0, 1000);
    // The first argument is the running total and the second the rate, passed on unchanged. Totals
    // 100, 250, 250 are reported as 100, 150, 0; an unchanged total still gives a report.
    progress.transferRate(100, 40);
    progress.transferRate(250, 60);
    progress.transferRate(250, 0);
    QCOMPARE(rates.count(), 3);
    QCOMPARE(report(rates.at(0)), QStringLiteral("2 40 100"));
    QCOMPARE(report(rates.at(1)), QStringLiteral("2 60 150"));
    QCOMPARE(report(rates.at(2)), QStringLiteral("2 0 0"));
    QCOMPARE(progress.lastByteCount(), qint64(250));

    // The next transfer counts from 0 again.
    progress.transferBegin(QStringLiteral("output/a/g"), 0, 1000);
    // Had the 250 of the last transfer been kept, this would report 30 - 250 = -220.
    progress.transferRate(30, 10);
    QCOMPARE(report(rates.at(3)), QStringLiteral("2 10 30"));
}

void TestFtpProgressObject::pauseDuringConnectSurvivesTheBegin()
{
    FetchSettings f;
    fetch::FtpProgressObject progress(&f.settings, 0);
    progress.startNewDownloadSlot();
    progress.pauseDownloadSlot(); // while the worker logs in
    // Unlike startNewDownloadSlot(), the begin has to leave a pending pause alone, or a pause made
    // during the login would be lost.
    progress.transferBegin(QStringLiteral("output/a/f"), 0, 10);
    QVERIFY(progress.abortCheck());
}

QTEST_MAIN(TestFtpProgressObject)
#include "tst_ftpprogressobject.moc"
