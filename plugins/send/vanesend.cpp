#include "vanesend.h"

VaneSend::VaneSend() = default;

int VaneSend::getVersion()
{
    return 17;
}

void VaneSend::setPeskSettings(PeskSettings *settings)
{
    m_settings = settings;
}

void VaneSend::uploadJobSlot()
{
}

void VaneSend::exitApplicationSlot()
{
    // No transfers run yet, so nothing has to stop before the answer.
    emit readyForExitSignal(QStringLiteral("VaneSend"));
}

void VaneSend::texDbResultSlot(QString onlinePath, QString checksum, QString result)
{
    Q_UNUSED(onlinePath)
    Q_UNUSED(checksum)
    Q_UNUSED(result)
}
