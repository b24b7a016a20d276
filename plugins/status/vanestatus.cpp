#include "vanestatus.h"

#include "peskproject.h"
#include "pesksettings.h"

#include <QDebug>

#include <QSettings>

#include <memory>

VaneStatus::VaneStatus()
{
    connect(this, &VaneStatus::submitLogin, this, &VaneStatus::loginWithStoredCredentials);
    // The server connection's login result arrives on this relay signal.
    connect(this, &VaneStatus::loginSuccessSignal, this, &VaneStatus::loginResult);
}

void VaneStatus::loginWithStoredCredentials()
{
    if (!m_settings || m_settings->password.isEmpty())
        return;
    emit loginSignal(m_settings->username, m_settings->password);
}

void VaneStatus::loginResult(int code)
{
    if (code == 0)
        loginSwitchMenuSlot(true);
}

void VaneStatus::loginSwitchMenuSlot(bool loggedIn)
{
    if (!m_settings)
        return;
    m_settings->loggedIn = loggedIn;
    m_settings->loggedOut = !loggedIn;
    // Before the first run is done nothing is synchronised, logged in or not.
    if (!loggedIn)
        m_settings->syncActive = false;
    else if (m_settings->firstRunDone)
        m_settings->syncActive = true;
}

void VaneStatus::createMenu()
{
    if (!m_settings)
        return;
    // No host application listed yet: a first run, which installs before it syncs.
    const std::unique_ptr<QSettings> ini = PeskSettings::openSettingsFile();
    const int hostApplications = ini->beginReadArray(QStringLiteral("pluginpaths"));
    ini->endArray();
    if (hostApplications == 0) {
        m_settings->hostPathsEmptyAtStart = true;
        m_settings->syncActive = false;
    }
}

int VaneStatus::getVersion()
{
    return 17;
}

void VaneStatus::SetPeskSettings(PeskSettings *settings)
{
    m_settings = settings;
}

void VaneStatus::showMessageSlot(QString title, QString message, QString messageType,
                                 PeskProject *pJobObject)
{
    Q_UNUSED(title)
    Q_UNUSED(message)
    Q_UNUSED(messageType)
    Q_UNUSED(pJobObject)
}

void VaneStatus::exitSlot()
{
    if (m_settings)
        m_settings->restartAfterExit = false;
    exitApplicationSlot();
}

void VaneStatus::buildRenderJobSubmenuSlot()
{
}

void VaneStatus::exitApplicationSlot()
{
    // From here on nothing is logged, and the jobs' menu entries are left alone.
    if (m_settings)
        m_settings->exitingApplication = true;
    // All plug-ins live in the GUI thread: each has run its exit slot when this returns.
    emit exitSignal();
    emit readyForExitSignal(QStringLiteral("VaneStatus"));
    // The object stays until the process ends, like every plug-in root object.
}

void VaneStatus::websocketTimeoutSlot()
{
}

void VaneStatus::syncSlot()
{
    if (!m_settings)
        return;
    const QList<PeskProject *> jobs = m_settings->jobList;
    if (m_settings->syncActive) {
        // Stop: pause what runs and remember who paused it.
        for (PeskProject *job : jobs) {
            if (!job->downloadEnabled || job->isDeleted || job->isDeletedLocal)
                continue;
            if (job->isUploading) {
                qDebug("448 setUploadPaused()");
                job->setUploadPaused(false);
                job->isUploadPausedByStopSync = true;
            }
            if (job->isDownloading) {
                job->setDownloadPaused(false);
                job->isDownloadPausedByStopSync = true;
            }
        }
        m_settings->syncActive = false;
        return;
    }
    if (!m_settings->firstRunDone)
        return;
    // Start: resume only what the stop paused.
    for (PeskProject *job : jobs) {
        if (!job->downloadEnabled || job->isDeleted || job->isDeletedLocal)
            continue;
        if (job->isUploadPausedByStopSync && !job->isUploaded) {
            job->isUploadPausedByStopSync = false;
            qDebug("484 setUploadPaused()");
            job->uploadPausedSwitchSlot();
        }
        if (job->isDownloadPausedByStopSync) {
            job->isDownloadPausedByStopSync = false;
            job->downloadPausedSwitchSlot(false);
        }
    }
    m_settings->syncActive = true;
    emit syncSignal();
}

void VaneStatus::updateReadyForInstallSlot(bool appPluginUpdate)
{
    Q_UNUSED(appPluginUpdate)
}

void VaneStatus::loadLanguageSlot(QString localeLanguage)
{
    Q_UNUSED(localeLanguage)
}

void VaneStatus::refreshStatusInfo()
{
}
