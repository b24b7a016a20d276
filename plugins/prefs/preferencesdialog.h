#pragma once

#include "apptype.h"

#include <QDialog>

class PeskSettings;
class QStackedWidget;
class QWidget;

// The preferences window. Its pages take their values from the settings store and
// put them back on save; the incoming signals are meant for the pages, the outgoing
// ones come from them.
class PreferencesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PreferencesDialog(PeskSettings *settings, QWidget *parent = nullptr);

public slots:
    void on_pushButtonSave_clicked();
    void on_actionProxy_triggered();

signals:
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
    void websocketTimeoutSignal();
    void closeAllWindowsSignal();
    void websocketFailedSignal();
    void pluginAddSignal(AppType app);
    void betaSwitchSignal();
    void tunnelConnectedSignal(bool connected);
    void connectLicenseTunnelSignal();
    void disconnectLicenseTunnelSignal();

private:
    // The host plug-ins are installed again, as the host-application page does.
    void installPlugins(bool force);

    PeskSettings *m_settings;
    QStackedWidget *m_pages;
    QWidget *m_settingsPage;
    QWidget *m_proxyPage;
};
