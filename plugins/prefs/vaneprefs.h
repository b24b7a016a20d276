/*
 * Declares the object that Qt's plug-in loader creates for the preferences library, so a host can
 * work with it through VanePrefsInterface alone. Calls come in through the public slots and news
 * leaves through the signals. Members marked override belong to the interface's contract; the
 * others need this header or the meta-object system.
 */
#pragma once

#include "vaneprefsinterface.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

class PeskProject;
class PeskSettings;
class PluginCopier;
class PreferencesDialog;

// Root object of libVanePrefs: creates and loads the one settings store of the
// process, keeps the login password encrypted in settings.ini, owns the host
// plug-in installation runner and the preferences window, and relays signals
// between them, the store and the other plug-ins.
class VanePrefs : public QObject, public VanePrefsInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VanePrefsInterface_iid FILE "VanePrefs.json")
    Q_INTERFACES(VanePrefsInterface)

public:
    // The parent must keep its default: Qt creates a plug-in's root object without arguments.
    explicit VanePrefs(QObject *parent = nullptr);
    ~VanePrefs() override;

    QObject *getObject() override;
    int getVersion() override;
    PeskSettings *getPeskSettings() override;

public slots:
    // Default arguments follow the static type of the caller's pointer, so these values must agree
    // with the interface's own.
    void openSettingsDialog(bool openNetworkSettings = false, bool betaSwitch = false) override;
    void exitApplicationSlot() override;
    void openNetworkSettingsSlot() override;
    void installPluginSlot(AppType app) override;
    void betaSwitchSlot() override;
    void tunnelConnectedSlot(bool connected) override;
    void restartAppSlot() override;

    void loadPasswordSlot();
    void savePasswordSlot(QString password);

signals:
    // The interface declares its signals as virtual functions and moc generates the bodies that
    // override them, so none of them may be defined by hand.
    void readyForExitSignal(QString senderName) override;
    void updateReadySignal() override;
    void requestUpdateSignal() override;
    void settingsSavedSignal() override;
    void setSyncStateSignal() override;
    void loginSuccessSignal(int loginStatus) override;
    // A queued connection copies just the job pointer, so the project must outlive the delivery of
    // the signal.
    void showMessageSignal(QString title, QString message, QString messageType,
                           PeskProject *job) override;
    void makeRequest(QString action, QJsonObject jsonData, PeskProject *requestPeskProject = nullptr,
                     QString custom = QString()) override;
    void loadLanguageSignal(const QString &rLanguage) override;
    void uploadLogFilesSignal() override;
    void downloadJobSignal();
    void uploadJobSignal();
    void testFilePreparedSignal(bool result);
    void closeAllWindowsSignal() override;
    void websocketTimeoutSignal() override;
    void websocketFailedSignal() override;
    void pluginAddSignal(AppType app);
    void copyReadySignal(int exitCode) override;
    void retryPluginInstallSignal() override;
    void logoutPluginSignal() override;
    void restartApplicationSignal(bool restart);
    void betaSwitchSignal();
    void tunnelConnectedSignal(bool connected);
    void connectLicenseTunnelSignal() override;
    void disconnectLicenseTunnelSignal() override;

private:
    void createSettingsDialogIfNotCreatedYet();

    // All three start as null, so code that runs before their creation can test them.
    PluginCopier *copier = nullptr;
    PreferencesDialog *dialog = nullptr;
    PeskSettings *settings = nullptr;
};
