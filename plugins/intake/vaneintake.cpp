#include "vaneintake.h"

#include "importerdialog.h"
#include "pesksettings.h"

#include <QDebug>
#include <QMessageBox>
#include <QWidget>

namespace {

const VaneIntake::Route kRoutes[] = {
    {AppArnold, &PeskSettings::arnoldPath, 14},
    {AppIndigo, &PeskSettings::indigoPath, 5},
    {AppIndigoSequence, &PeskSettings::indigoPath, 6},
    {AppKeyShot, &PeskSettings::keyshotPath, 23},
    {AppMaxwell, &PeskSettings::maxwellPath, 1},
    {AppMaxwellSequence, &PeskSettings::maxwellPath, 2},
    {AppMentalRay, nullptr, 9},
    {AppOctane, &PeskSettings::octanePath, 20},
    {AppRenderMan, &PeskSettings::rendermanPath, 17},
    {AppVRay, &PeskSettings::vrayPath, 12},
};

} // namespace

VaneIntake::VaneIntake() = default;

int VaneIntake::getVersion()
{
    return 17;
}

void VaneIntake::setPeskSettings(PeskSettings *settings)
{
    m_settings = settings;
}

const VaneIntake::Route *VaneIntake::route(AppType app)
{
    for (const Route &r : kRoutes) {
        if (r.type == app)
            return &r;
    }
    return nullptr;
}

void VaneIntake::exitApplicationSlot()
{
    // Nothing to stop: an open wizard ends with the application.
    emit readyForExitSignal(QStringLiteral("VaneIntake"));
}

void VaneIntake::runImporter(int startRequest)
{
    ImporterDialog dialog(m_settings, startRequest, nullptr);
    dialog.exec();
}

void VaneIntake::refuseMentalRay()
{
    QWidget owner;
    QMessageBox::critical(&owner, tr("Error"), tr(".mi import is currently only possible on Windows"),
                          QMessageBox::Ok);
}

void VaneIntake::openImporterDialog(AppType app)
{
    if (!m_settings)
        return;
    const Route *r = route(app);
    if (app == AppMentalRay) {
        refuseMentalRay();
    } else if (r) {
        if ((m_settings->*(r->path)).isEmpty())
            m_pendingInstall = true;
        else
            runImporter(r->startRequest);
    } else {
        qDebug().noquote() << QStringLiteral("172 no handler available for ") + QString::number(int(app));
    }
    // A request made while an installation is pending becomes the pending import,
    // whatever it opened itself.
    if (m_pendingInstall) {
        m_pendingAppType = app;
        emit installPluginSignal(app);
    }
}

void VaneIntake::copyReadySlot(int exitCode)
{
    if (!m_pendingInstall)
        return;
    m_pendingInstall = false;
    qDebug().noquote() << QStringLiteral("130 pluginReadySlot ") + QString::number(exitCode) + QLatin1Char(' ')
                              + QString::number(int(m_pendingAppType));
    // The settings plug-in reports a failed installation itself: the import opens anyway.
    if (const Route *r = route(m_pendingAppType))
        runImporter(r->startRequest);
}

// The plug-in's factory functions stay in this object: a test that links this library
// beside another plug-in's gets them only when it uses the plug-in object.
#include "moc_vaneintake.cpp"
