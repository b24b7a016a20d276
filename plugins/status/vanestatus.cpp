#include "vanestatus.h"

#include "pesksettings.h"

#include <QSettings>

#include <memory>

VaneStatus::VaneStatus() = default;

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
