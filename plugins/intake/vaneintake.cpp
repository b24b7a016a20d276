#include "vaneintake.h"

VaneIntake::VaneIntake() = default;

int VaneIntake::getVersion()
{
    return 17;
}

void VaneIntake::setPeskSettings(PeskSettings *settings)
{
    m_settings = settings;
}

void VaneIntake::exitApplicationSlot()
{
    emit readyForExitSignal(QStringLiteral("VaneIntake"));
}

void VaneIntake::openImporterDialog(AppType app)
{
    Q_UNUSED(app)
}

void VaneIntake::copyReadySlot(int exitCode)
{
    Q_UNUSED(exitCode)
}
