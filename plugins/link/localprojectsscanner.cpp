#include "localprojectsscanner.h"

LocalProjectsScanner::LocalProjectsScanner(PeskSettings *settings, QObject *parent)
    : QObject(parent)
    , settings(settings)
{
}

void LocalProjectsScanner::scanProjectsSlot(QJsonArray serverFiles, int serverNumberUpload)
{
    Q_UNUSED(serverFiles)
    Q_UNUSED(serverNumberUpload)
}
