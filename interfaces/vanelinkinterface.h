#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtPlugin>

class PeskSettings;
class PeskProject;

// The server-connection plug-in (libVaneLink). The order of the operations is the
// order of the interface table: never insert, remove or reorder entries. Operations
// documented as signals are Qt signals of the root class; the others are Qt slots.
class VaneLinkInterface
{
public:
    virtual ~VaneLinkInterface() = default;

    virtual QObject *getObject() = 0;
    // 17 in this version of the client.
    virtual int getVersion() = 0;
    // Slot: hands over the settings store; the plug-in builds its inner objects here.
    virtual void setPeskSettings(PeskSettings *settings) = 0;
    // Slots.
    virtual void exitApplicationSlot() = 0;
    virtual void loginSlot(QString pUsername, QString pPassword) = 0;
    virtual void checkFilesSlot(PeskProject *job) = 0;
    virtual void appRefreshSlot() = 0;
    virtual void downloadJobFinishedSlot(PeskProject *jobObject, int error) = 0;
    virtual void downloadUpdateFiles(QStringList updateFileListe) = 0;
    virtual void checkforUpdates() = 0;
    virtual void disconnectSlot() = 0;
    virtual void syncSlot() = 0;
    virtual void settingsSavedSlot() = 0;
    // Connectable with two, three, four or five arguments.
    virtual void makeRequest(QString action, QJsonObject jsonData,
                             PeskProject *requestPeskProject = nullptr,
                             QString custom = QString(), QString customAction = QString()) = 0;
    virtual void uploadLogFilesSlot() = 0;
    virtual void connectLicenseTunnel() = 0;
    virtual void reconnectWebsocketSlot() = 0;
    // Signals.
    virtual void UploadJobSignal() = 0;
    virtual void updateDataSignal(QJsonObject data) = 0;
    virtual void loginSuccessSignal(int loginStatus) = 0;
    virtual void showMessageSignal(QString title, QString message, QString messageType,
                                   PeskProject *job) = 0;
    // Connected by the loader; never emitted by the server connection.
    virtual void readyForExitSignal(QString senderName) = 0;
    virtual void downloadJobSignal() = 0;
    // Not connected by the loader.
    virtual void exitingSignal() = 0;
    virtual void buildRenderJobSubmenuSignal() = 0;
    // Not connected by the loader.
    virtual void updateDownloadFinishedSignal() = 0;
    virtual void websocketTimeoutSignal() = 0;
    virtual void setSyncStateSignal() = 0;
    // Slot.
    virtual void openLinkWithTokenSlot(QString linkUrl) = 0;
    // Signals.
    virtual void websocketFailedSignal() = 0;
    virtual void texDbResultSignal(QString onlinePath, QString checksum, QString result) = 0;
    virtual void updateStatusInfoSignal() = 0;
    virtual void tunnelConnectedSignal(bool connected) = 0;
    virtual void disconnectLicenseTunnelSignal() = 0;
};

#define VaneLinkInterface_iid "com.quilm.quilmpesk.Qt.Pesk.VaneLinkInterface"
Q_DECLARE_INTERFACE(VaneLinkInterface, VaneLinkInterface_iid)
