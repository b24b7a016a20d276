#include "autoupdater.h"

AutoUpdater::AutoUpdater(PeskSettings *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
}

void AutoUpdater::updateDataSlot(QJsonObject data)
{
    Q_UNUSED(data)
}
