// Update check and update files.
#include "vanelink.h"

#include "pesksettings.h"

void VaneLink::downloadUpdateFiles(QStringList updateFileListe) { Q_UNUSED(updateFileListe) }

void VaneLink::checkforUpdates() {}

void VaneLink::updateTimerSlot()
{
    if (settings)
        settings->writeToLog(QStringLiteral("updateTimerSlot()"), 3);
    updateTimerRunning = false;
    if (settings && settings->loggedIn)
        checkforUpdates();
}

void VaneLink::parseAutoUpdate(QJsonObject message) { Q_UNUSED(message) }

void VaneLink::parseGetPluginConfig(QJsonObject message) { Q_UNUSED(message) }

void VaneLink::parseAutoupdatesignal(QJsonObject message) { Q_UNUSED(message) }
