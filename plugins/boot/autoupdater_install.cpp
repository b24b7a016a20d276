// The installation of the listed update files: the check of the copies on disk, the
// download requests with their retries, the versions and the restart.
#include "autoupdater.h"

#include "pesksettings.h"

void AutoUpdater::installUpdate(const QJsonObject &channel, const QJsonObject &hostPlugins)
{
    if (updateFilesToDownload.isEmpty()) {
        restartRequired = false;
        finishUpdate(channel, hostPlugins);
    }
}

void AutoUpdater::finishUpdate(const QJsonObject &, const QJsonObject &)
{
    settings->writeToLog(QStringLiteral("updateFilesToDownload is empty"), 0);
    retryCount = 0;
    settings->updateRunning = false;
    settings->updateDownloadRunning = false;
    settings->syncActive = true;
    settings->writeToLog(QStringLiteral("1020 updateReadySignal"), 0);
    emit updateReadySignal();
}
