#include "downloadlistupdater.h"

DownloadListUpdater::DownloadListUpdater(PeskSettings *settings, QObject *parent)
    : QObject(parent)
    , settings(settings)
{
}

void DownloadListUpdater::fileListUpdateSlot(QJsonArray fileNames, QJsonArray dirListServer,
                                             PeskProject *jobObject)
{
    Q_UNUSED(fileNames)
    Q_UNUSED(dirListServer)
    Q_UNUSED(jobObject)
}
