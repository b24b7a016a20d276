// Login state and the sync switch.
#include "vanestatus.h"

#include "peskproject.h"
#include "pesksettings.h"
#include "qplogindialog.h"
#include "traylayer.h"

#include <QAction>
#include <QDebug>
#include <QMenu>
#include <QTimer>

namespace {

// Jobs the sync switch leaves alone: those without downloads (with a debug line) and
// deleted ones.
bool leftAloneBySync(const PeskProject *job, const char *disabledLine)
{
    if (!job->downloadEnabled) {
        qDebug().noquote() << QLatin1String(disabledLine) + job->name;
        return true;
    }
    return job->isDeleted || job->isDeletedLocal;
}

} // namespace

void VaneStatus::openLoginSlot(QString password)
{
    QPLoginDialog *login = m_loginDialog;
    login->clearBackgrounds();
    if (!m_settings->loggedIn) {
        login->clearProxyLabel();
        // The start with a stored password: the loader's submitLogin logs in.
        if (!password.isEmpty())
            return;
        if (login->retryTimer) {
            login->retryTimer->stop();
            login->openedFromMenu = true;
            m_settings->websocketTimedOut = false;
        }
        login->show();
        login->activateWindow();
        login->raise();
        login->clearBackgrounds();
        return;
    }

    // Logging out: nothing may go on transferring under an empty account.
    const QList<PeskProject *> jobs = m_settings->jobList;
    for (PeskProject *job : jobs) {
        if (job->isDeleted || job->isDeletedLocal)
            continue;
        qDebug() << "534 setUploadPaused()";
        job->setUploadPaused(false);
        job->setDownloadPaused(false);
        job->isUnknown = true;
    }
    m_settings->renderPoints = 0;
    refreshStatusInfo();
    m_settings->loggedIn = false;
    m_settings->loggedOut = true;
    m_settings->password.clear();
    // The file-transfer password belongs to the account that left: a next login
    // without one must not hand it on under the new name.
    m_settings->passwordFiles.clear();
    m_settings->username.clear();
    m_settings->renderPoints = 0;
    // With the in-memory password empty the save also empties "UserData/password".
    m_settings->saveToIni();
    emit logoutPluginSignal();
    emit clearUsernameAndPasswordSignal();
    loginSwitchMenuSlot(false);
    m_settings->jobList.clear();
}

void VaneStatus::loginSwitchMenuSlot(bool loggedIn)
{
    m_settings->loggedIn = loggedIn;
    m_settings->loggedOut = !loggedIn;
    if (loggedIn) {
        // Logged in again by another way (a request reopened the connection, or the user
        // at the window): the delayed reconnect would only log in a second time on the
        // working connection, and its pending mark would hold back the keep-alives.
        m_reconnectTimer->stop();
        m_settings->websocketTimedOut = false;
        if (m_settings->firstRunDone)
            m_settings->syncActive = true;
        m_loginAction->setText(tr("Logout"));
        setTrayIcon(iconNormal);
        m_syncAction->setEnabled(true);
        // Before the first run synchronisation stays off, and the entry says so.
        m_syncAction->setChecked(!m_settings->syncActive);
        m_importMenu->setEnabled(true);
        return;
    }
    m_settings->syncActive = false;
    m_settings->jobList.clear();
    buildRenderJobSubmenuSlot();
    emit disconnectSignal();
    m_syncAction->setEnabled(false);
    m_syncAction->setChecked(true);
    m_importMenu->setEnabled(false);
    m_loginAction->setText(tr("Login"));
    setTrayIcon(iconLoggedOut);
    emit closeAllWindowsSignal();
}

void VaneStatus::syncSlot()
{
    const QList<PeskProject *> jobs = m_settings->jobList;
    if (m_settings->syncActive) {
        // Stop: pause what runs and remember who paused it.
        for (PeskProject *job : jobs) {
            if (leftAloneBySync(job, "532 download disabled for job: "))
                continue;
            if (job->isUploading) {
                qDebug() << "448 setUploadPaused()";
                job->setUploadPaused(false);
                job->isUploadPausedByStopSync = true;
            }
            if (job->isDownloading) {
                job->setDownloadPaused(false);
                job->isDownloadPausedByStopSync = true;
            }
        }
        m_settings->syncActive = false;
        m_syncAction->setChecked(true);
        setTrayIcon(iconError);
        addTooltipMessage(QStringLiteral("Stop syncing"));
        return;
    }
    if (!m_settings->firstRunDone) {
        // The first run is completed in the preferences first.
        emit preferencesSignal();
        setTrayIcon(iconNormal);
        // The click toggled the entry; synchronisation stays off.
        m_syncAction->setChecked(true);
        return;
    }
    // Start: resume what the stop paused, and only while it is still paused; a
    // transfer the user resumed by hand meanwhile keeps running.
    for (PeskProject *job : jobs) {
        if (leftAloneBySync(job, "571 download disabled for job: "))
            continue;
        if (job->isUploadPausedByStopSync && !job->isUploaded) {
            job->isUploadPausedByStopSync = false;
            if (job->isUploadPaused) {
                qDebug() << "484 setUploadPaused()";
                job->uploadPausedSwitchSlot();
            }
        }
        if (job->isDownloadPausedByStopSync) {
            job->isDownloadPausedByStopSync = false;
            if (job->isDownloadPaused)
                job->downloadPausedSwitchSlot(false);
        }
    }
    m_settings->syncActive = true;
    m_syncAction->setText(tr("Stop syncing"));
    // Unchecked while syncing, also when the start came from a login or a saved
    // preferences window rather than from the entry.
    m_syncAction->setChecked(false);
    addTooltipMessage(tr("Start syncing"));
    emit syncSignal();
    setTrayIcon(iconNormal);
}
