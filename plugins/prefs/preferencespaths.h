#pragma once

#include "apptype.h"

#include <QString>
#include <QWidget>

class PeskSettings;

// The Paths page: the local projects folder and the list of host applications that
// get the plug-ins. For now it only keeps the first-run state of the installation and
// starts the re-installation that the preferences window's Save asks for; the folder
// row, the host list and their operations come with the host-list work.
class PreferencesPaths : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesPaths(PeskSettings *settings, QWidget *parent = nullptr);

    // The page's part of the window's Save.
    void saveUiValuesToPeskSettings();

public slots:
    void on_buttonAutoAdd_clicked();
    void on_buttonAddPath_clicked();
    void on_buttonFolderSelect_clicked();
    void applicationManualAddSlot(AppType type, QString location);
    void savePluginPaths(bool again);
    void pluginAddSlot(AppType type);
    void installPlugins(bool force);
    void on_buttonRemove_clicked();
    void on_buttonReinstall_clicked(bool force);
    void uninstallFinished(bool success, QString entry);
    void uninstallFinishedReinstall(bool success, QString entry);
    void on_pushButtonBetaSwitch_clicked();

signals:
    void updateReadySignal();
    void copyReadySignal(int exitCode);
    void requestUpdateSignal();
    void createDirsAndIconSignal();
    void showStatusBarMessageSignal(QString text, int milliseconds);
    // Declared for the window's relay; the page never emits it.
    void updateReadyForInstallSignal(bool appPluginUpdate);

private:
    PeskSettings *m_settings;
};
