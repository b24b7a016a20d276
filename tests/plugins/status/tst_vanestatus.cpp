// The status menu's start (an empty host list marks a first run) and its part of the exit:
// the user's own exit never restarts, the other plug-ins are told before the menu
// reports ready, and the menu stays.
#include <QtTest>

#include "pesksettings.h"
#include "testappfolder.h"
#include "vanestatus.h"

class TestVaneStatus : public QObject
{
    Q_OBJECT
private slots:
    void menuNotesEmptyHostList_data();
    void menuNotesEmptyHostList();
    void exitSequence_data();
    void exitSequence();
};

void TestVaneStatus::menuNotesEmptyHostList_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("empty");
    QTest::newRow("no settings file") << QByteArray() << true;
    QTest::newRow("array of size 0") << QByteArray("[pluginpaths]\nsize=0\n") << true;
    QTest::newRow("one host application")
        << QByteArray("[pluginpaths]\n1\\application=maya2024\n1\\path=/home/ann/maya/2024\nsize=1\n")
        << false;
}

void TestVaneStatus::menuNotesEmptyHostList()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, empty);
    TestAppFolder app;
    if (!ini.isEmpty())
        QVERIFY(app.writeFile("settings.ini", ini));
    PeskSettings settings;
    settings.syncActive = true;
    VaneStatus status;
    status.SetPeskSettings(&settings);
    status.createMenu();
    QCOMPARE(settings.hostPathsEmptyAtStart, empty);
    QCOMPARE(settings.syncActive, !empty);
}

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
    // Plug-in root objects live until the process ends.
    QTest::qWait(20);
    QVERIFY(!status.isNull());
    delete status.data();
}

QTEST_MAIN(TestVaneStatus)
#include "tst_vanestatus.moc"
