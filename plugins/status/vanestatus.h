#pragma once

#include "vanestatusinterface.h"

#include <QObject>
#include <QString>

class PeskSettings;
class PeskProject;

// The status-menu plug-in object. The tray menu, the login window and the
// notifications come later; for now the object takes part in the wiring, starts the
// exit handshake of all plug-ins, logs in with the stored credentials and switches
// synchronisation on and off.
class VaneStatus : public QObject, public VaneStatusInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VaneStatusInterface_iid FILE "VaneStatus.json")
    Q_INTERFACES(VaneStatusInterface)

public:
    VaneStatus();

    // For now only notes whether any host application was listed at start.
    void createMenu() override;
    QObject *getObject() override { return this; }
    int getVersion() override;
    void SetPeskSettings(PeskSettings *settings) override;

public slots:
    void showMessageSlot(QString title, QString message, QString messageType,
                         PeskProject *pJobObject) override;
    // The user's own exit: never restarts, even when an update asked for it.
    void exitSlot() override;
    void buildRenderJobSubmenuSlot() override;
    // Starts the exit handshake: every other plug-in is told to exit, then this
    // object reports ready.
    void exitApplicationSlot() override;
    void websocketTimeoutSlot() override;
    void syncSlot() override;
    void updateReadyForInstallSlot(bool appPluginUpdate = false) override;
    void loadLanguageSlot(QString localeLanguage) override;
    void refreshStatusInfo() override;
    // Logged in or out: the store's login flags, and synchronisation with them once
    // the first run is done.
    void loginSwitchMenuSlot(bool loggedIn);

signals:
    void loginSignal(QString username, QString password) override;
    void preferencesSignal() override;
    void openImporterSignal(AppType app) override;
    void exitSignal() override;
    void loginSuccessSignal(int pLoginStatus) override;
    void readyForExitSignal(QString senderName) override;
    void submitLogin() override;
    void disconnectSignal() override;
    void syncSignal() override;
    void openLinkWithTokenSignal(QString linkUrl) override;
    void websocketFailedSignal() override;
    void closeAllWindowsSignal() override;
    void showPluginErrorDialogSignal() override;
    void logoutPluginSignal() override;
    void betaSwitchSignal() override;

private:
    // The automatic login: the stored user name and password go to the server connection.
    void loginWithStoredCredentials();
    void loginResult(int code);

    PeskSettings *m_settings = nullptr;
};
