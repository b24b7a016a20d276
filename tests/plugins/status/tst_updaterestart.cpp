// The update restart and the exit: an update that needs a restart exits at once when
// the client is idle and automatic updates are on, else it reminds every interval; the
// restart question from the menu entry or a balloon; the exit's order, the hidden icon,
// the closed diagnostics window and no timer of the object left running.
#include <QtTest>

#include "debugdialog.h"
#include "qplogindialog.h"
#include "statustestsupport.h"
#include "testwindows.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

struct RestartFixture : StatusFixture
{
    explicit RestartFixture(int reminderMs = 60000)
        : StatusFixture(true, timings(reminderMs))
        , exits(&status, &VaneStatus::exitSignal)
    {
        settings.password = QStringLiteral("stored"); // the login runs in the background
        build();
    }

    static VaneStatus::Timings timings(int reminderMs)
    {
        VaneStatus::Timings t;
        t.restartReminderMs = reminderMs;
        return t;
    }

    QTimer *timer(const char *name) const { return status.findChild<QTimer *>(QString::fromLatin1(name)); }
    int reminders() const
    {
        int n = 0;
        for (const RecordingTrayLayer::Balloon &b : tray->balloons)
            n += b.title == QLatin1String("Update ready") && b.text == QLatin1String("Application restart required");
        return n;
    }
    QMessageBox *question() const { return findWindow<QMessageBox>(QStringLiteral("restartQuestion")); }

    QSignalSpy exits;
};

} // namespace

class TestUpdateRestart : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { closeTopLevelWindows(); }
    void updateReady_data();
    void updateReady();
    void reminderRepeatsUntilIdle();
    void laterHostUpdateKeepsReminding();
    void questionCancelAndOk();
    void balloonClickAsks();
    void exitSequence();
    void exitWithDiagnosticsWindow();
};

void TestUpdateRestart::updateReady_data()
{
    QTest::addColumn<bool>("appPluginUpdate");
    QTest::addColumn<int>("downloads");
    QTest::addColumn<int>("uploads");
    QTest::addColumn<bool>("autoUpdate");
    QTest::addColumn<QString>("outcome"); // "exit", "remind" or "nothing"
    QTest::newRow("idle, automatic") << true << 0 << 0 << true << "exit";
    QTest::newRow("download running") << true << 1 << 0 << true << "remind";
    QTest::newRow("upload running") << true << 0 << 2 << true << "remind";
    QTest::newRow("idle, updates by hand") << true << 0 << 0 << false << "remind";
    QTest::newRow("both running, by hand") << true << 1 << 1 << false << "remind";
    QTest::newRow("host plug-ins only, idle") << false << 0 << 0 << true << "nothing";
    QTest::newRow("host plug-ins only, running") << false << 1 << 0 << false << "nothing";
}

void TestUpdateRestart::updateReady()
{
    QFETCH(bool, appPluginUpdate);
    QFETCH(int, downloads);
    QFETCH(int, uploads);
    QFETCH(bool, autoUpdate);
    QFETCH(QString, outcome);
    RestartFixture f;
    f.settings.runningJobDownloads = downloads;
    f.settings.runningJobUploads = uploads;
    f.settings.autoProgramUpdate = autoUpdate;
    f.settings.restartAfterExit = appPluginUpdate; // as the auto-updater sets it
    QSignalSpy ready(&f.status, &VaneStatus::readyForExitSignal);

    f.status.updateReadyForInstallSlot(appPluginUpdate);

    QCOMPARE(f.action("restartAction")->isVisible(), outcome != "nothing");
    QCOMPARE(f.exits.size(), outcome == "exit" ? 1 : 0);
    QCOMPARE(ready.size(), outcome == "exit" ? 1 : 0);
    QCOMPARE(f.settings.restartAfterExit, appPluginUpdate); // left to the launcher
    QCOMPARE(f.reminders(), outcome == "remind" ? 1 : 0);
    QVERIFY(!f.question()); // never asked by itself
    QTimer *reminder = f.timer("restartCheckTimer");
    QCOMPARE(reminder && reminder->isActive(), outcome == "remind");
    if (outcome == "remind") {
        QVERIFY(reminder->isSingleShot());
        QCOMPARE(reminder->interval(), 60000);
        QCOMPARE(f.status.statusMessages().last(), QString("Update ready"));
    }
}

void TestUpdateRestart::reminderRepeatsUntilIdle()
{
    RestartFixture f(5);
    f.settings.runningJobDownloads = 1;
    f.status.updateReadyForInstallSlot(true);
    QCOMPARE(f.reminders(), 1);
    // The timer checks again with a new reminder each time.
    QTRY_VERIFY_WITH_TIMEOUT(f.reminders() >= 3, 30000);
    QCOMPARE(f.exits.size(), 0);
    // Once the download has ended the client restarts by itself.
    f.settings.runningJobDownloads = 0;
    QTRY_COMPARE_WITH_TIMEOUT(f.exits.size(), 1, 30000);
    QVERIFY(!f.timer("restartCheckTimer")->isActive());
}

void TestUpdateRestart::laterHostUpdateKeepsReminding()
{
    RestartFixture f;
    f.settings.runningJobUploads = 1;
    f.status.updateReadyForInstallSlot(true);
    f.timer("restartCheckTimer")->stop();
    // A restart stays required for the process: a later update of host plug-ins only
    // reminds again.
    f.status.updateReadyForInstallSlot(false);
    QCOMPARE(f.reminders(), 2);
    QVERIFY(f.timer("restartCheckTimer")->isActive());
}

void TestUpdateRestart::questionCancelAndOk()
{
    RestartFixture f;
    f.settings.runningJobDownloads = 1;
    f.settings.restartAfterExit = true;
    f.status.updateReadyForInstallSlot(true);
    QVERIFY(f.timer("restartCheckTimer")->isActive());

    f.action("restartAction")->trigger(); // returns with the question standing
    QMessageBox *box = f.question();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QString("Restart application"));
    QCOMPARE(box->text(), QString("Update ready to install. \nApplication restart required.\nRestart now?"));
    QCOMPARE(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Ok));
    QVERIFY(!box->parent());
    // No reminders while the question is open or after it was answered.
    QVERIFY(!f.timer("restartCheckTimer")->isActive());

    QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
    QTRY_VERIFY(!f.question());
    QCOMPARE(f.exits.size(), 0);
    QVERIFY(f.action("restartAction")->isVisible()); // for a later restart
    QVERIFY(!f.timer("restartCheckTimer")->isActive());

    // Each click asks anew; OK exits, and the auto-updater's restart stands.
    f.action("restartAction")->trigger();
    box = f.question();
    QVERIFY(box);
    QPointer<QMessageBox> asked = box;
    QSignalSpy ready(&f.status, &VaneStatus::readyForExitSignal);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QCOMPARE(f.exits.size(), 1);
    QCOMPARE(ready.size(), 1);
    QVERIFY(f.settings.restartAfterExit);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!asked); // deleted
}

void TestUpdateRestart::balloonClickAsks()
{
    RestartFixture f;
    f.settings.runningJobDownloads = 1;
    f.status.updateReadyForInstallSlot(true);
    f.tray->clickBalloon();
    QVERIFY(f.question());
    QVERIFY(!f.timer("restartCheckTimer")->isActive());
}

void TestUpdateRestart::exitSequence()
{
    VaneStatus::Timings timings;
    timings.random = [] { return 1 << 30; };
    StatusFixture f(true, timings);
    f.build();
    QStringList events;
    connect(&f.status, &VaneStatus::exitSignal, this, [&] {
        events << "exitSignal";
        QVERIFY(f.settings.exitingApplication); // the others see the flag already
    });
    connect(&f.status, &VaneStatus::readyForExitSignal, this, [&](const QString &name) { events << name; });
    QSignalSpy submits(f.status.loginDialog(), &QPLoginDialog::loginSignal);

    // Every timer of the object running: the animation, a reminder, a delayed time-out.
    f.status.setIconActivitySlot(true);
    f.settings.runningJobUploads = 1;
    f.status.updateReadyForInstallSlot(true);
    f.status.loginDialog()->hide();
    f.status.websocketTimeoutSlot();
    QCOMPARE(f.status.findChild<QTimer *>("reconnectTimer")->isActive(), true);
    f.status.renderJobsMenu()->setTearOffEnabled(true);

    f.status.exitApplicationSlot();
    QCOMPARE(events, (QStringList{"exitSignal", "VaneStatus"}));
    QVERIFY(!f.tray->visible);
    QVERIFY(!f.status.renderJobsMenu()->isTearOffEnabled());
    for (QTimer *timer : f.status.findChildren<QTimer *>())
        QVERIFY2(!timer->isActive(), qPrintable(timer->objectName()));

    // Nothing the object sends reaches anyone any more: the delayed time-out and the
    // loader's automatic login among them.
    emit f.status.submitLogin();
    emit f.status.websocketTimeoutSignal();
    QCOMPARE(submits.size(), 0);
    f.status.exitApplicationSlot();
    QCOMPARE(events.size(), 2);
}

void TestUpdateRestart::exitWithDiagnosticsWindow()
{
    StatusFixture f;
    f.settings.showDebugWindow = true;
    f.build();
    DebugDialog *debug = f.status.debugDialog();
    QVERIFY(debug);
    QVERIFY(debug->isVisible());
    f.status.exitApplicationSlot();
    QVERIFY(!debug->isVisible());
}

QTEST_MAIN(TestUpdateRestart)
#include "tst_updaterestart.moc"
