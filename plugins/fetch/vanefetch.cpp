#include "vanefetch.h"

VaneFetch::VaneFetch() = default;

int VaneFetch::getVersion()
{
    return 17;
}

void VaneFetch::setPeskSettings(PeskSettings *settings)
{
    m_settings = settings;
}

void VaneFetch::downloadJob()
{
}

void VaneFetch::exitApplicationSlot()
{
    // No transfers run yet, so nothing has to stop before the answer.
    emit readyForExitSignal(QStringLiteral("VaneFetch"));
}
