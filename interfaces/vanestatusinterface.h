#pragma once

#include <QObject>
#include <QString>
#include <QtPlugin>

#include "apptype.h"

class PeskSettings;
class PeskProject;

// The status-menu plug-in (libVaneStatus). Unlike the other interfaces it begins with
// createMenu, so getObject sits one place later. The order of the operations is the
// order of the interface table: never insert, remove or reorder entries. Operations
// documented as signals are Qt signals of the root class; the others are Qt slots
// (except createMenu, getObject, getVersion and SetPeskSettings).
class VaneStatusInterface
{
public:
    virtual ~VaneStatusInterface() = default;

    // Starts the status menu; the loader calls it once, during wiring.
    virtual void createMenu() = 0;
    virtual QObject *getObject() = 0;
    // 17 in this version of the client.
    virtual int getVersion() = 0;
    // Capital S in this interface only.
    virtual void SetPeskSettings(PeskSettings *settings) = 0;
    // Slots.
    virtual void showMessageSlot(QString title, QString message, QString messageType,
                                 PeskProject *pJobObject) = 0;
    // Not connected by the loader.
    virtual void exitSlot() = 0;
    virtual void buildRenderJobSubmenuSlot() = 0;
    virtual void exitApplicationSlot() = 0;
    virtual void websocketTimeoutSlot() = 0;
    virtual void syncSlot() = 0;
    virtual void updateReadyForInstallSlot(bool appPluginUpdate) = 0;
    virtual void loadLanguageSlot(QString localeLanguage) = 0;
    virtual void refreshStatusInfo() = 0;
    // Signals.
    virtual void loginSignal(QString username, QString password) = 0;
    virtual void preferencesSignal() = 0;
    virtual void openImporterSignal(AppType app) = 0;
    // The user or a second start asked to quit.
    virtual void exitSignal() = 0;
    virtual void loginSuccessSignal(int pLoginStatus) = 0;
    virtual void readyForExitSignal(QString senderName) = 0;
    // Emitted by the loader through the interface; starts the automatic login.
    virtual void submitLogin() = 0;
    virtual void disconnectSignal() = 0;
    virtual void syncSignal() = 0;
    virtual void openLinkWithTokenSignal(QString linkUrl) = 0;
    virtual void websocketFailedSignal() = 0;
    virtual void closeAllWindowsSignal() = 0;
    virtual void showPluginErrorDialogSignal() = 0;
    virtual void logoutPluginSignal() = 0;
    virtual void betaSwitchSignal() = 0;
};

#define VaneStatusInterface_iid "com.quilm.quilmpesk.Qt.Pesk.VaneStatusInterface"
Q_DECLARE_INTERFACE(VaneStatusInterface, VaneStatusInterface_iid)
