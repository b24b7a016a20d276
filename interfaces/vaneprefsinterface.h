#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QtPlugin>

#include "apptype.h"

class PeskSettings;
class PeskProject;

// The settings plug-in (libVanePrefs): owns the one PeskSettings of the process.
// The order of the operations is the order of the interface table: never insert,
// remove or reorder entries. Operations documented as signals are Qt signals of the
// root class; the others are Qt slots of it (except getObject/getVersion/getPeskSettings).
class VanePrefsInterface
{
public:
    virtual ~VanePrefsInterface() = default;

    virtual QObject *getObject() = 0;
    // 17 in this version of the client.
    virtual int getVersion() = 0;
    // The one settings store, loaded, with the stored password decrypted; owned by the plug-in.
    virtual PeskSettings *getPeskSettings() = 0;
    // Slot.
    virtual void openSettingsDialog(bool openNetworkSettings = false, bool betaSwitch = false) = 0;
    // Slot: answers readyForExitSignal("VanePrefs") at once.
    virtual void exitApplicationSlot() = 0;
    // Slot.
    virtual void openNetworkSettingsSlot() = 0;
    // Slot.
    virtual void installPluginSlot(AppType app) = 0;
    // Slot.
    virtual void betaSwitchSlot() = 0;
    // Slot (not connected by the loader).
    virtual void tunnelConnectedSlot(bool connected) = 0;
    // Signals.
    virtual void readyForExitSignal(QString senderName) = 0;
    virtual void updateReadySignal() = 0;
    virtual void requestUpdateSignal() = 0;
    virtual void settingsSavedSignal() = 0;
    virtual void setSyncStateSignal() = 0;
    virtual void loginSuccessSignal(int loginStatus) = 0;
    virtual void showMessageSignal(QString title, QString message, QString messageType,
                                   PeskProject *job) = 0;
    virtual void makeRequest(QString action, QJsonObject jsonData,
                             PeskProject *requestPeskProject = nullptr,
                             QString custom = QString()) = 0;
    virtual void loadLanguageSignal(const QString &rLanguage) = 0;
    // Not connected.
    virtual void uploadLogFilesSignal() = 0;
    virtual void closeAllWindowsSignal() = 0;
    virtual void websocketTimeoutSignal() = 0;
    virtual void websocketFailedSignal() = 0;
    virtual void copyReadySignal(int exitCode) = 0;
    virtual void retryPluginInstallSignal() = 0;
    virtual void logoutPluginSignal() = 0;
    // Slot.
    virtual void restartAppSlot() = 0;
    // Signals.
    virtual void connectLicenseTunnelSignal() = 0;
    virtual void disconnectLicenseTunnelSignal() = 0;
};

#define VanePrefsInterface_iid "com.quilm.quilmpesk.Qt.Pesk.VanePrefsInterface"
Q_DECLARE_INTERFACE(VanePrefsInterface, VanePrefsInterface_iid)
