#pragma once

#include "apptype.h"

#include <QMainWindow>
#include <QString>

class PeskSettings;
class PreferencesAbout;
class PreferencesBandwidth;
class PreferencesPaths;
class PreferencesProxy;
class PreferencesSettings;
class PreferencesSystem;
class QAction;
class QEvent;

namespace Ui {
class PreferencesDialog;
}

// The preferences window: a tool bar of pages, Save and Cancel. It is made once and
// only shown and hidden afterwards, so the pages keep what the user left in them.
// Save copies every page into the settings store in a fixed order, starts the host
// plug-in installation when one is pending, writes settings.ini and tells the other
// plug-ins.
class PreferencesDialog : public QMainWindow
{
    Q_OBJECT
public:
    explicit PreferencesDialog(PeskSettings *settings, QWidget *parent = nullptr);
    ~PreferencesDialog() override;

public slots:
    void on_actionPaths_triggered();
    void on_actionSettings_triggered();
    void on_actionSystem_triggered();
    void on_actionBandwidth_triggered();
    void on_actionProxy_triggered();
    void on_actionAbout_Licenses_triggered();
    void on_pushButtonSave_clicked();
    void on_pushButtonCancel_clicked();
    void showStatusBarMessageSlot(QString text, int timeout);

signals:
    void uninstallRunsEndedSignal();
    void updateReadySignal();
    void requestUpdateSignal();
    void settingsSavedSignal();
    void createDirsAndIconSignal();
    void setSyncStateSignal();
    void copyReadySignal(int exitCode);
    void loadLanguageSignal(QString language);
    void uploadJobSignal();
    void downloadJobSignal();
    void testFilePreparedSignal(bool result);
    void hideOptimizerLabelSignal();
    void websocketTimeoutSignal();
    void closeAllWindowsSignal();
    void websocketFailedSignal();
    void pluginAddSignal(AppType app);
    void updateReadyForInstallSignal(bool appPluginUpdate);
    void betaSwitchSignal();
    void tunnelConnectedSignal(bool connected);
    void connectLicenseTunnelSignal();
    void disconnectLicenseTunnelSignal();

protected:
    void changeEvent(QEvent *event) override;

public:
    // Whether the Paths page's uninstall runs go on.
    bool uninstallRunning() const;

private:
    void showPage(QWidget *page, QAction *action);
    // "Continue" and no Cancel while the first run is open.
    void setFirstRunForm(bool on);

    Ui::PreferencesDialog *ui;
    PeskSettings *m_settings;
    PreferencesPaths *preferencesPaths;
    PreferencesSettings *preferencesSettings;
    PreferencesSystem *preferencesSystem;
    PreferencesBandwidth *preferencesBandwidth;
    PreferencesProxy *preferencesProxy;
    PreferencesAbout *preferencesAbout;
    QWidget *lastWidgetAdded = nullptr;
    QAction *lastActionActivated = nullptr;
    bool m_firstRunForm = false;
};
