// The status menu's part of the exit: the user's own exit never restarts, the other
// plug-ins are told before the menu reports ready, and the menu goes away after.
#include <QtTest>

#include "pesksettings.h"
#include "testappfolder.h"
#include "vanestatus.h"

class TestVaneStatus : public QObject
{
    Q_OBJECT
private slots:
    void exitSequence_data();
    void exitSequence();
};

void TestVaneStatus::exitSequence_data()
{
    QTest::addColumn<bool>("userExit"); // the "Close" entry, else the exit command of a later start
    QTest::addColumn<bool>("restartBefore");
    QTest::addColumn<bool>("restartAfter");
    QTest::newRow("user exit, update pending") << true << true << false;
    QTest::newRow("user exit") << true << false << false;
    QTest::newRow("command, update pending") << false << true << true;
}

void TestVaneStatus::exitSequence()
{
    QFETCH(bool, userExit);
    QFETCH(bool, restartBefore);
    QFETCH(bool, restartAfter);
    TestAppFolder app;
    PeskSettings settings;
    settings.restartAfterExit = restartBefore;
    QPointer<VaneStatus> status = new VaneStatus;
    status->SetPeskSettings(&settings);

    QStringList events;
    bool exitingWhenOthersAsked = false;
    connect(status, &VaneStatus::exitSignal, this, [&] {
        events << "exitSignal";
        exitingWhenOthersAsked = settings.exitingApplication;
    });
    connect(status, &VaneStatus::readyForExitSignal, this, [&](const QString &name) { events << name; });

    if (userExit)
        status->exitSlot();
    else
        status->exitApplicationSlot();

    QCOMPARE(events, (QStringList{"exitSignal", "VaneStatus"}));
    QVERIFY(exitingWhenOthersAsked);
    QCOMPARE(settings.restartAfterExit, restartAfter);
    // Its connections are cut at once; the object goes when the event loop runs.
    emit status->exitSignal();
    QCOMPARE(events.size(), 2);
    QTRY_VERIFY(status.isNull());
}

QTEST_MAIN(TestVaneStatus)
#include "tst_vanestatus.moc"
