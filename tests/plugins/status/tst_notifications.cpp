// Notifications against the recording tray: each type with its gate on and off
// (balloon, status message, icon), the latches of the out-of-render-points and
// rendering-start messages, the update download's silence, the balloon click with a
// job deleted meanwhile, the activity animation and the one repaint after the menu.
#include <QtTest>

#include "statustestsupport.h"

#include <QTimer>

namespace {

// Turns a gate name from the test table into the address of its field, so one test can switch any
// of them. The pointer goes into s and is valid only as long as s. An unknown name, or "" for a
// type without a gate, gives null.
bool *gateField(PeskSettings &s, const QString &gate)
{
    const QMap<QString, bool PeskSettings::*> fields = {
        {"notifyDownloadEnd", &PeskSettings::notifyDownloadEnd},
        {"notifyDownloadStart", &PeskSettings::notifyDownloadStart},
        {"NotificationOutOfRenderPoints", &PeskSettings::notificationOutOfRenderPoints},
        {"NotificationRenderingEnd", &PeskSettings::notificationRenderingEnd},
        {"NotificationRenderingStart", &PeskSettings::notificationRenderingStart},
        {"NotificationSupportTickets", &PeskSettings::notificationSupportTickets},
        {"NotificationUploadEnd", &PeskSettings::notificationUploadEnd},
        {"NotificationUploadStart", &PeskSettings::notificationUploadStart},
        {"NotificationWarnings", &PeskSettings::notificationWarnings},
        {"NotificationProgressEnabled", &PeskSettings::notificationProgressEnabled},
    };
    // The name is looked up first because value() gives a null member pointer for a missing key,
    // which must not be applied to s.
    return fields.contains(gate) ? &(s.*fields.value(gate)) : nullptr;
}

// Logged in, the menu built, one job.
struct MessageFixture : StatusFixture
{
    // The job's initialiser runs before this body, so the job is there when build() is called.
    // Switching the menu to logged in may set an icon, so the record is cleared last and the tests
    // start from an empty list.
    MessageFixture()
    {
        build();
        status.loginSwitchMenuSlot(true);
        tray->iconsSet.clear();
    }
    PeskProject *job = addJob("shot.max");
    // Without a job the message is sent with a null pointer, as for news that concerns no single
    // render job.
    void send(const QString &type, PeskProject *withJob = nullptr, const QString &title = "Title")
    {
        status.showMessageSlot(title, "Message", type, withJob);
    }
    // Looked up by object name on each call. It gives null when there is no such timer, which
    // animationFrames() checks before using it.
    QTimer *animation() const { return status.findChild<QTimer *>("animationTimer"); }
};

} // namespace

// Each test has its own fixture, and with it a fresh tray object whose latches are open. Messages
// are sent in through send() and read back from the recording tray, the status messages and the
// log.
class TestNotifications : public QObject
{
    Q_OBJECT
private slots:
    void byTypeAndGate_data();
    void byTypeAndGate();
    void outOfRenderPointsOnceUntilBought();
    void outOfRenderPointsSwitchedOffNeverLatches();
    void renderingStartOncePerStart();
    void errorIconStopsTheAnimation();
    void updateDownloadIsSilent();
    void clickRouting();
    void clickAfterTheJobWasDeleted();
    void durationInMilliseconds();
    void animationFrames();
    void repaintOnceAfterTheMenuCloses();
};

// Builds one row with the gate on and one with it off for each type. The same value serves as gate
// and expected balloon, while the error icon does not depend on the gate.
void TestNotifications::byTypeAndGate_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("gate"); // "" for none
    QTest::addColumn<bool>("gateOn");
    QTest::addColumn<bool>("balloon");
    QTest::addColumn<bool>("errorIcon");

    // Types without a gate of their own fall under the warnings gate, unknown ones such as
    // "SomethingNew" included. RenderingPause shares the gate of RenderingEnd.
    const QList<QPair<QString, QString>> gated = {
        {"DownloadEnd", "notifyDownloadEnd"},
        {"DownloadStart", "notifyDownloadStart"},
        {"OutOfRenderPoints", "NotificationOutOfRenderPoints"},
        {"RenderingEnd", "NotificationRenderingEnd"},
        {"RenderingStart", "NotificationRenderingStart"},
        {"RenderingPause", "NotificationRenderingEnd"},
        {"RenderError", "NotificationWarnings"},
        {"Progress", "NotificationProgressEnabled"},
        {"SupportTickets", "NotificationSupportTickets"},
        {"UploadEnd", "NotificationUploadEnd"},
        {"UploadStart", "NotificationUploadStart"},
        {"UploadError", "NotificationWarnings"},
        {"DownloadError", "NotificationWarnings"},
        {"Error", "NotificationWarnings"},
        {"Warnings", "NotificationWarnings"},
        {"UpdateRestart", "NotificationWarnings"},
        {"pluginError", "NotificationWarnings"},
        {"RenderingQueued", "NotificationWarnings"},
        {"info", "NotificationWarnings"},
        {"SomethingNew", "NotificationWarnings"},
        {"downloadend", "NotificationWarnings"}, // types compare exactly
    };
    for (const auto &row : gated) {
        // Of the error types only these two change the icon; "RenderError", "Error" and
        // "pluginError" leave it normal.
        const bool error = row.first == "UploadError" || row.first == "DownloadError";
        for (bool on : {true, false})
            QTest::addRow("%s, %s %s", qPrintable(row.first), qPrintable(row.second), on ? "on" : "off")
                << row.first << row.second << on << on << error;
    }
    // Has no gate and shows no balloon. It still gives a status message and opens the latch of the
    // out-of-render-points message.
    QTest::newRow("RenderPointsBought") << "RenderPointsBought" << "" << true << false << false;
}

void TestNotifications::byTypeAndGate()
{
    QFETCH(QString, type);
    QFETCH(QString, gate);
    QFETCH(bool, gateOn);
    QFETCH(bool, balloon);
    QFETCH(bool, errorIcon);
    // The fixture is made anew for each pass. With a shared one the latch of "OutOfRenderPoints"
    // or "RenderingStart" could swallow the second message.
    for (bool withJob : {true, false}) {
        MessageFixture f;
        // Null for the row without a gate, where there is nothing to switch.
        if (bool *field = gateField(f.settings, gate))
            *field = gateOn;
        f.send(type, withJob ? f.job : nullptr);
        QCOMPARE(f.tray->balloons.size(), balloon ? 1 : 0);
        if (balloon) {
            QCOMPARE(f.tray->balloons.first().title, QString("Title"));
            QCOMPARE(f.tray->balloons.first().text, QString("Message"));
            QCOMPARE(f.tray->balloons.first().icon, QSystemTrayIcon::Information);
            // The tray takes milliseconds and the setting holds seconds, so the default here is 20
            // seconds.
            QCOMPARE(f.tray->balloons.first().durationMs, 20000);
        }
        // The status message comes whether or not the balloon showed.
        QCOMPARE(f.status.statusMessages(), QStringList{withJob ? "shot.max: Title" : "Title"});
        // Also checked in the rows with the gate off: an error icon must appear even when its
        // balloon is suppressed.
        QCOMPARE(f.tray->icon, QString(errorIcon ? VaneStatus::iconError : VaneStatus::iconNormal));
        // The log puts the job's name before the message and leaves that part out when there is no
        // job.
        QVERIFY(f.log().contains(withJob ? ": shot.max: tray message: Title: Message\n"
                                         : ": tray message: Title: Message\n"));
    }
}

void TestNotifications::outOfRenderPointsOnceUntilBought()
{
    MessageFixture f;
    f.send("OutOfRenderPoints", f.job);
    // The latch belongs to the message type and not to the job, so the same news without a job is
    // held back too, along with its status message.
    f.send("OutOfRenderPoints", nullptr);
    QCOMPARE(f.tray->balloons.size(), 1);
    QCOMPARE(f.status.statusMessages().size(), 1);
    f.send("RenderPointsBought");
    f.send("OutOfRenderPoints");
    // One balloon from before the purchase and one after it. "RenderPointsBought" itself adds
    // none.
    QCOMPARE(f.tray->balloons.size(), 2);
}

void TestNotifications::outOfRenderPointsSwitchedOffNeverLatches()
{
    MessageFixture f;
    f.settings.notificationOutOfRenderPoints = false;
    f.send("OutOfRenderPoints");
    f.send("OutOfRenderPoints");
    // A suppressed message does not close the latch, so both calls give their status message.
    QCOMPARE(f.status.statusMessages().size(), 2);
    // Switched on again: the next one shows, it was never latched.
    f.settings.notificationOutOfRenderPoints = true;
    f.send("OutOfRenderPoints");
    QCOMPARE(f.tray->balloons.size(), 1);
}

// The rendering-start latch is kept for each job separately. A pause opens it again, but only when
// the pause message was allowed through its gate.
void TestNotifications::renderingStartOncePerStart()
{
    MessageFixture f;
    PeskProject *other = f.addJob("other.max");
    f.send("RenderingStart", f.job);
    f.send("RenderingStart", f.job);
    f.send("RenderingStart", other);
    // One for each job; the repeated start of the first job is dropped, and its status message
    // with it.
    QCOMPARE(f.tray->balloons.size(), 2);
    QCOMPARE(f.status.statusMessages().size(), 2);

    f.send("RenderingPause", f.job); // shown: announced again at the next start
    f.send("RenderingStart", f.job);
    // The pause is the third balloon and the new start the fourth.
    QCOMPARE(f.tray->balloons.size(), 4);

    f.settings.notificationRenderingEnd = false;
    f.send("RenderingPause", f.job); // suppressed: the name stays
    f.send("RenderingStart", f.job);
    // Neither message adds a balloon: the pause is stopped by its gate, and since the job still
    // counts as started, its new start is taken for a repeat.
    QCOMPARE(f.tray->balloons.size(), 4);
}

void TestNotifications::errorIconStopsTheAnimation()
{
    MessageFixture f;
    // With the gate off no balloon comes, so what happens to the icon below cannot depend on one
    // being shown.
    f.settings.notificationWarnings = false;
    emit f.settings.setIconActivitySignal(true);
    QVERIFY(f.animation()->isActive());
    f.send("UploadError", f.job);
    QVERIFY(f.tray->balloons.isEmpty());
    // The timer has to stop, or its next frame would paint over the error icon.
    QVERIFY(!f.animation()->isActive());
    QCOMPARE(f.tray->icon, QString(VaneStatus::iconError));
}

void TestNotifications::updateDownloadIsSilent()
{
    MessageFixture f;
    PeskProject *update = f.addJob("updateDownload");
    // Marks the job as the application's own update download. Messages for it leave no balloon, no
    // status message and no log line.
    update->isUpdateDownloadJob = true;
    QSignalSpy links(&f.status, &VaneStatus::openLinkWithTokenSignal);
    // Gives the balloon click something to answer, so the test can tell whether the silent message
    // replaced it.
    f.send("OutOfRenderPoints");
    f.send("DownloadEnd", update, "Update title");
    QCOMPARE(f.tray->balloons.size(), 1);
    QCOMPARE(f.status.statusMessages().size(), 1);
    QVERIFY(!f.log().contains("Update title"));
    // The click still answers the earlier message.
    f.tray->clickBalloon();
    QCOMPARE(links.size(), 1);
    QCOMPARE(links.first().at(0).toString(), f.settings.urlPayments);
}

// The click answers the message shown last, by its job and its type. The job and the tray object
// have link signals of the same name, and the separate spies tell which of them opened the page.
void TestNotifications::clickRouting()
{
    MessageFixture f;
    QSignalSpy jobLinks(f.job, &PeskProject::openLinkWithTokenSignal);
    QSignalSpy links(&f.status, &VaneStatus::openLinkWithTokenSignal);
    QSignalSpy pluginError(&f.status, &VaneStatus::showPluginErrorDialogSignal);

    f.send("UploadEnd", f.job);
    f.tray->clickBalloon();
    QCOMPARE(jobLinks.size(), 1); // the job opens its page in the control centre
    QCOMPARE(jobLinks.first().at(0).toString(), f.settings.urlControlCenter);

    f.send("info"); // no job: the earlier job is not asked again
    f.tray->clickBalloon();
    QCOMPARE(jobLinks.size(), 1);
    QCOMPARE(links.size(), 0);

    // This type asks for the plugin error dialog and opens no link.
    f.send("pluginError");
    f.tray->clickBalloon();
    QCOMPARE(pluginError.size(), 1);

    f.send("OutOfRenderPoints");
    f.tray->clickBalloon();
    QCOMPARE(links.size(), 1);
    QCOMPARE(links.first().at(0).toString(), f.settings.urlPayments);
}

void TestNotifications::clickAfterTheJobWasDeleted()
{
    MessageFixture f;
    // Made directly and not through addJob(), so that the test can delete it itself.
    auto *job = new PeskProject(&f.settings, "gone.max", "1");
    QSignalSpy links(&f.status, &VaneStatus::openLinkWithTokenSignal);
    f.send("OutOfRenderPoints", job);
    delete job;
    // The tray still has to answer by the message's type without touching the deleted job.
    f.tray->clickBalloon(); // only the job-free reactions remain
    QCOMPARE(links.size(), 1);
    QCOMPARE(links.first().at(0).toString(), f.settings.urlPayments);
}

void TestNotifications::durationInMilliseconds()
{
    MessageFixture f;
    // The setting is in seconds: 5 gives 5 * 1000 = 5000 ms.
    f.settings.notificationDuration = 5;
    f.send("RenderingEnd", f.job);
    QCOMPARE(f.tray->balloons.last().durationMs, 5000);
}

void TestNotifications::animationFrames()
{
    MessageFixture f;
    QTimer *timer = f.animation();
    QVERIFY(timer);
    QVERIFY(!timer->isActive());
    emit f.settings.setIconActivitySignal(true);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 200);
    // Hidden on purpose, so the check after the frames shows that painting one makes the tray
    // visible again.
    f.tray->visible = false;
    // Raises the timer's signal directly instead of waiting 200 ms a frame. The event loop does
    // not run meanwhile, so no real tick can add a frame.
    for (int i = 0; i < 5; ++i)
        QMetaObject::invokeMethod(timer, "timeout");
    // There are four frames, so the fifth step wraps round to frame 0.
    QCOMPARE(f.tray->iconsSet, (QStringList{VaneStatus::iconDownloadFrames[0], VaneStatus::iconDownloadFrames[1],
                                            VaneStatus::iconDownloadFrames[2], VaneStatus::iconDownloadFrames[3],
                                            VaneStatus::iconDownloadFrames[0]}));
    QVERIFY(f.tray->visible);

    emit f.settings.setIconActivitySignal(true); // already running: nothing changes
    QCOMPARE(f.tray->iconsSet.size(), 5);
    emit f.settings.setIconActivitySignal(false);
    QVERIFY(!timer->isActive());
    // Stopping must restore the icon of the login state, or the last download frame would stay.
    QCOMPARE(f.tray->icon, QString(VaneStatus::iconNormal));

    // The next animation continues from where this one stopped.
    emit f.settings.setIconActivitySignal(true);
    QMetaObject::invokeMethod(timer, "timeout");
    // After five steps the counter stands at frame 1, and neither the stop nor the new start sets
    // it back.
    QCOMPARE(f.tray->icon, QString(VaneStatus::iconDownloadFrames[1]));
}

// A change of the login state leaves one repaint to be done once the menu has closed. Closing the
// menu several times must not multiply it, and a later closing without a new change must not
// repeat it.
void TestNotifications::repaintOnceAfterTheMenuCloses()
{
    MessageFixture f;
    f.status.loginSwitchMenuSlot(false);
    // The switch may set an icon by itself, so the record is emptied and only the delayed repaint
    // is counted.
    f.tray->iconsSet.clear();
    for (int i = 0; i < 3; ++i)
        emit f.status.mainMenu()->aboutToHide();
    QVERIFY(f.tray->iconsSet.isEmpty()); // 10 ms later
    QTRY_COMPARE(f.tray->iconsSet, QStringList{VaneStatus::iconLoggedOut});
    emit f.status.mainMenu()->aboutToHide();
    // Longer than the 10 ms delay, so a second repaint would have arrived by the time of the
    // check.
    QTest::qWait(30);
    QCOMPARE(f.tray->iconsSet.size(), 1);
}

QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
