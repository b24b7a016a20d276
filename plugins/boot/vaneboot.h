#pragma once

#include "vanebootinterface.h"

#include "connectiontable.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class AutoUpdater;
class PeskSettings;
class QPluginLoader;
class QSettings;
class QTimer;
class VaneFetchInterface;
class VaneIntakeInterface;
class VaneLinkInterface;
class VanePrefsInterface;
class VaneSendInterface;
class VaneStatusInterface;

// The starter plug-in object. Constructing it (the launcher takes the library's root
// instance) does the whole start-up: the settings plug-in first, then the five others,
// the wiring between them, the clean-up of old plug-in files and the login item.
// Afterwards it runs the exit handshake.
class VaneBoot : public QObject, public VaneBootInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VaneBootInterface_iid FILE "VaneBoot.json")
    Q_INTERFACES(VaneBootInterface)

public:
    // What the start-up and the exit depend on besides the files. The defaults are the
    // product's; tests shorten the timers and keep the process alive after a failure.
    struct Options
    {
        int unloadDelayMs = 1000;  // from the last ready report to unloadPlugins
        int exitGuardMs = 10000;   // from the exit request to unloadPlugins at the latest
        // Shows a failed plug-in load (the default is a critical message box).
        std::function<void(const QString &text)> showLoadFailure;
        // Ends the process after a failed plug-in load (the default exits at once).
        std::function<void(int exitCode)> terminate;
        // A settings store for a starter that loads no plug-ins (exit handshake alone).
        PeskSettings *settings = nullptr;
    };

    static constexpr int kLoadFailureExitCode = 3;

    // The plug-in framework's constructor: runs the start-up at once.
    VaneBoot();
    // Runs nothing; the caller continues with start() or loadAndConnectPlugins().
    explicit VaneBoot(const Options &options);
    ~VaneBoot() override;

    // Construction steps after the members: the debug switch, the reinstall marker,
    // and the loading sequence.
    void start(const QStringList &arguments);

    QObject *getObject() override { return this; }
    int getVersion() override;

    // ---- Steps of the start-up, each usable alone ----
    // False unless some argument equals "--debug" exactly.
    static bool keepsDebugOutput(const QStringList &arguments);
    // Discards every message: Qt's handler while "--debug" is absent.
    static void noMessageOutput(QtMsgType type, const QMessageLogContext &context,
                                const QString &message);
    // Deletes "reinstall.txt" beside the executable; true when it was there.
    static bool takeReinstallMarker();
    // The keys a fresh installation over an old one resets, written at once.
    static void writeReinstallDefaults(QSettings &ini);
    // The settings plug-in's file, from "plugins/pluginDir" and "plugins/vanePrefs".
    static QString prefsPluginPath(const QSettings &ini);
    // folder + "/" + fileName; a name that would lead out of the folder (it comes from
    // settings.ini, which the updater fills from the server) falls back to the
    // plug-in's default file name there.
    static QString pluginFilePath(const QString &folder, const QString &fileName,
                                  const QString &baseName);
    // Deletes the libraries and update archives of versions 1 .. lowestVersion-1 of
    // the seven plug-ins in folder.
    static void removeOldPluginFiles(const QString &folder, int lowestVersion);
    // The seven plug-in names in the clean-up order.
    static QStringList pluginNames();

    // ---- State, for the launcher's log and for tests ----
    PeskSettings *peskSettings() const { return m_settings; }
    AutoUpdater *autoUpdater() const { return m_updater; }
    int lowestVersion() const { return m_lowestVersion; }
    bool loadFailed() const { return m_loadFailed; }
    // Each applied row in order; the status menu was started after menuStartedAfter rows.
    const QVector<MadeConnection> &madeConnections() const { return m_made; }
    int menuStartedAfter() const { return m_menuStartedAfter; }
    // The plug-ins whose ready report the exit still waits for.
    QStringList pendingForExit() const;
    // The root objects of the loaded plug-ins (null when not loaded).
    QObject *endpoint(BootEndpoint which) const;

public slots:
    void loadAndConnectPlugins(bool reinstallFound = false) override;
    void unloadPlugins() override;
    // The starter has no shut-down work; it only arms the exit guard.
    void exitApplicationSlot() override;
    void readyForExitSlot(QString senderName) override;

signals:
    void readyForExitSignalToLoader(bool restart) override;
    void checkIfUpdateDownloadedSignal(QStringList files) override;
    void pluginsUnloadedSignal() override;
    void appRefreshSignal() override;
    void exitSignal() override;
    void loadLanguageSignal(const QString &rLanguage) override;
    void reconnectWebsocketSignal() override;

private:
    template<class Interface>
    Interface *loadPlugin(const QString &path, QPluginLoader **loader);
    // Loads one of the plug-ins after the settings plug-in and hands it the store;
    // false when the load failed (already reported).
    template<class Interface>
    bool bindPlugin(const QString &path, QPluginLoader **loader, Interface **plugin,
                    QPointer<QObject> *object, int *version);
    void failLoad(const QString &error, const QString &path);
    void noteVersion(int version);
    void connectAll();
    void deleteOldPlugins();
    void startExitGuard();
    void exitGuardExpired();
    void logAlways(const QString &text);

    Options m_options;

    PeskSettings *m_settings = nullptr;
    AutoUpdater *m_updater = nullptr;

    VaneStatusInterface *m_status = nullptr;
    QPluginLoader *m_statusLoader = nullptr;
    VanePrefsInterface *m_prefs = nullptr;
    QPluginLoader *m_prefsLoader = nullptr;
    VaneLinkInterface *m_link = nullptr;
    QPluginLoader *m_linkLoader = nullptr;
    VaneSendInterface *m_send = nullptr;
    QPluginLoader *m_sendLoader = nullptr;
    VaneFetchInterface *m_fetch = nullptr;
    QPluginLoader *m_fetchLoader = nullptr;
    VaneIntakeInterface *m_intake = nullptr;
    QPluginLoader *m_intakeLoader = nullptr;
    // Root objects may delete themselves at exit; these notice it.
    QPointer<QObject> m_statusObject, m_prefsObject, m_linkObject, m_sendObject,
        m_fetchObject, m_intakeObject;

    QSet<QString> m_readyForExit; // plug-in names that reported ready
    bool m_unloaded = false;

    int m_lowestVersion = 0;

    bool m_loadFailed = false;
    QVector<MadeConnection> m_made;
    int m_menuStartedAfter = -1;
    QTimer *m_exitGuard = nullptr;
};
