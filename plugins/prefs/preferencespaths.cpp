#include "preferencespaths.h"

#include "pesksettings.h"

PreferencesPaths::PreferencesPaths(PeskSettings *settings, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("PreferencesPaths"));
    // Until the first installation has run, the window's Save must start one.
    if (!m_settings->firstRunDone)
        m_settings->hostPathsChanged = true;
    m_settings->preferencesSaved = false;
}

void PreferencesPaths::saveUiValuesToPeskSettings()
{
    emit createDirsAndIconSignal();
}

void PreferencesPaths::installPlugins(bool force)
{
    m_settings->forceReinstall = force;
    m_settings->updateRunning = true;
    m_settings->syncActive = true;
    m_settings->pluginUpdateCancelled = false;
    emit m_settings->updateReadySignal();
}

void PreferencesPaths::on_buttonReinstall_clicked(bool force)
{
    installPlugins(force);
}

// The host list and its runs are not built yet; these keep the page's interface whole
// for the window and the plug-in object.
void PreferencesPaths::on_buttonAutoAdd_clicked() {}
void PreferencesPaths::on_buttonAddPath_clicked() {}
void PreferencesPaths::on_buttonFolderSelect_clicked() {}
void PreferencesPaths::applicationManualAddSlot(AppType, QString) {}
void PreferencesPaths::savePluginPaths(bool) {}
void PreferencesPaths::pluginAddSlot(AppType) {}
void PreferencesPaths::on_buttonRemove_clicked() {}
void PreferencesPaths::uninstallFinished(bool, QString) {}
void PreferencesPaths::uninstallFinishedReinstall(bool, QString) {}
void PreferencesPaths::on_pushButtonBetaSwitch_clicked() {}
