#pragma once

#include <QJsonObject>
#include <QObject>
#include <QStringList>

class PeskSettings;

// Applies the server's update description and has new plug-ins and host plug-ins
// fetched and installed. For now it only offers its signals and slots to the wiring.
class AutoUpdater : public QObject
{
    Q_OBJECT
public:
    // Keeps the settings store; starts no work and makes no connection.
    explicit AutoUpdater(PeskSettings *settings, QObject *parent = nullptr);

    PeskSettings *peskSettings() const { return m_settings; }

public slots:
    // The "content" object of the server's "autoupdate" answer.
    void updateDataSlot(QJsonObject data);

signals:
    // Host plug-in files are unpacked and ready to install.
    void updateReadySignal();
    // The update retry dialog asked for the network settings.
    void openNetworkSettingsSignal();
    // Start uploads after the update data arrived.
    void UploadJobSignal();
    // New plug-in versions are installed; offer a restart.
    void updateReadyForInstallSignal(bool appPluginUpdate);
    // Update files still to fetch, each "<archive name>:<byte size>".
    void downloadUpdateFilesSignal(QStringList files);
    // Declared for the wiring; never emitted.
    void reconnectWebsocketSignal();

private:
    PeskSettings *m_settings = nullptr;
};
