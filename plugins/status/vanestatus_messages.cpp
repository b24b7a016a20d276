// Notifications, the balloon click and the tray icon's activity.
#include "vanestatus.h"

#include "peskproject.h"
#include "pesksettings.h"
#include "traylayer.h"

#include <QTimer>

// Routes each notification by its type string to a balloon behind that type's setting, and
// switches the tray icon between its still and animated states. showMessageSlot remembers type,
// text and job before it picks a branch, and messagClickedSlot later acts on what was remembered.
// A flag for render points and a set of job names keep repeats quiet until another message type
// clears them. setIconActivitySlot runs the timer and timerTrayIconSlot steps the frames.
void VaneStatus::showBalloon(const QString &title, const QString &message, bool gate)
{
    // showMessage takes milliseconds, so the setting counts seconds: 5 becomes 5000.
    if (gate)
        m_tray->showMessage(title, message, QSystemTrayIcon::Information, m_settings->notificationDuration * 1000);
}

void VaneStatus::showMessageSlot(QString title, QString message, QString messageType, PeskProject *pJobObject)
{
    // The update download reports through its own progress, never as a notification.
    if (pJobObject && pJobObject->name == QLatin1String("updateDownload"))
        return;
    // Remembered before any setting is checked: a message whose balloon is switched off or held
    // back as a repeat still replaces the one a click acts on.
    lastMessageType = messageType;
    lastMessageText = message;
    lastMessageJob = pJobObject;
    const QString line = QStringLiteral("tray message: ") + title + QStringLiteral(": ") + message;
    logLine(pJobObject ? pJobObject->name + QStringLiteral(": ") + line : line, 0);

    const PeskSettings &s = *m_settings;
    const QString &type = messageType;
    if (type == QLatin1String("DownloadEnd")) {
        showBalloon(title, message, s.notifyDownloadEnd);
    } else if (type == QLatin1String("DownloadStart")) {
        showBalloon(title, message, s.notifyDownloadStart);
    } else if (type == QLatin1String("OutOfRenderPoints")) {
        // A repeat leaves here, so it adds no tool tip message either.
        if (outOfRenderPointsShown)
            return;
        showBalloon(title, message, s.notificationOutOfRenderPoints);
        // Set only when the balloon was let through; with the setting off the flag stays false,
        // and the first message after switching it on is still shown.
        outOfRenderPointsShown = s.notificationOutOfRenderPoints;
    } else if (type == QLatin1String("RenderPointsBought")) {
        outOfRenderPointsShown = false;
    } else if (type == QLatin1String("RenderingEnd")) {
        showBalloon(title, message, s.notificationRenderingEnd);
    } else if (type == QLatin1String("RenderingStart")) {
        // Messages without a job share the empty name, so after the first one shown the others
        // count as repeats.
        const QString name = pJobObject ? pJobObject->name : QString();
        if (renderingStartNotified.contains(name))
            return;
        showBalloon(title, message, s.notificationRenderingStart);
        if (s.notificationRenderingStart)
            renderingStartNotified.insert(name);
    } else if (type == QLatin1String("RenderingPause")) {
        showBalloon(title, message, s.notificationRenderingEnd);
        // Announced again at its next start.
        if (s.notificationRenderingEnd && pJobObject)
            renderingStartNotified.remove(pJobObject->name);
    } else if (type == QLatin1String("Progress")) {
        showBalloon(title, message, s.notificationProgressEnabled);
    } else if (type == QLatin1String("SupportTickets")) {
        showBalloon(title, message, s.notificationSupportTickets);
    } else if (type == QLatin1String("UploadEnd")) {
        showBalloon(title, message, s.notificationUploadEnd);
    } else if (type == QLatin1String("UploadStart")) {
        showBalloon(title, message, s.notificationUploadStart);
    } else if (type == QLatin1String("UploadError") || type == QLatin1String("DownloadError")) {
        // Stopping the activity sets the normal icon, so the error icon has to be set after it.
        setIconActivitySlot(false);
        setTrayIcon(iconError);
        showBalloon(title, message, s.notificationWarnings);
    } else {
        // "Error", "Warnings", "UpdateRestart", "pluginError" and any unknown type.
        showBalloon(title, message, s.notificationWarnings);
    }
    addTooltipMessage(pJobObject ? pJobObject->name + QStringLiteral(": ") + title : title);
}

void VaneStatus::messagClickedSlot()
{
    // Always the last remembered notification, whichever balloon was clicked.
    if (PeskProject *job = lastMessageJob.data())
        job->messageClickedSlot(lastMessageType);
    // Not an alternative to the job's own handler above: both can run for one click.
    if (lastMessageType == QLatin1String("OutOfRenderPoints"))
        buyRenderpoints();
    else if (lastMessageType == QLatin1String("UpdateRestart"))
        showRestartQuestion();
    else if (lastMessageType == QLatin1String("pluginError"))
        emit showPluginErrorDialogSignal();
}

void VaneStatus::setIconActivitySlot(bool active)
{
    if (active) {
        // Starting a running QTimer restarts its interval, so frequent calls would keep putting
        // off the next frame.
        if (!m_animationTimer->isActive())
            m_animationTimer->start(200);
        return;
    }
    setTrayIcon(iconNormal);
    if (m_animationTimer->isActive()) {
        m_animationTimer->stop();
        setTrayIcon(iconNormal);
    }
}

void VaneStatus::timerTrayIconSlot()
{
    // Frames 1 to 4 in turn, continuing where the last animation stopped.
    animationFrame = (animationFrame >= 1 && animationFrame <= 3) ? animationFrame + 1 : 1;
    // Frame 4 fails the range test and gives 1, so the index stays within 0 to 3 whatever the
    // counter held.
    setTrayIcon(iconDownloadFrames[animationFrame - 1]);
    m_tray->setVisible(true);
}

void VaneStatus::iconRepaint()
{
    if (iconRepaintDone)
        return;
    iconRepaintDone = true;
    QTimer::singleShot(10, this, &VaneStatus::iconShowTimeout);
}

void VaneStatus::iconShowTimeout()
{
    // The login state is read when the timer fires, not when the repaint was requested.
    setTrayIcon(m_settings->loggedIn ? iconNormal : iconLoggedOut);
}
