#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class PeskSettings;
class QSettings;
class UpdateFileEntry;
class UpdateInstaller;

// Applies the update data that the server connection receives after each update check:
// the server configuration ("path3"), the price lists for the host plug-ins
// ("ghz_prices") and the list of newer files ("path1", "path2"). Everything runs in the
// GUI thread; the starter makes the one instance and its connections.
//
// Some settings members are known elsewhere under older names:
//   updateChannelMac        = PeskSettings::updateKeyMac
//   installerVersionKeyMac  = PeskSettings::updateKeyVersionInstallerMac
//   installerUntilKeyMac    = PeskSettings::updateKeyInstallerUntilMac
//   installerUpdateVersion  = PeskSettings::versionInstallerUpdate
//   restartOnExit           = PeskSettings::restartAfterExit
//   lastPluginConfigRequestC4d / ...Max = PeskSettings::pluginConfigRequestTimeC4d / ...Max
//   supportTicketUrl        = PeskSettings::urlSupportTicket
//   updateAborted           = PeskSettings::pluginUpdateCancelled
class AutoUpdater : public QObject
{
    Q_OBJECT
public:
    // Sets the members below; does no other work.
    explicit AutoUpdater(PeskSettings *settings, QObject *parent = nullptr);

    PeskSettings *peskSettings() const { return settings; }

    // Builders of the update list: each appends entries for what is newer on the server
    // than here (own plug-ins and the installer tool from the channel object of
    // "path1", host plug-ins from "path2").
    void appendPeskFilesToDownloadList(QJsonObject channel, QStringList *list);
    void appendTessolizerFilesToDownloadList(QJsonObject hostPlugins, QStringList *list);

    // Replaces the file by the lines, each ending in a line feed, as UTF-8. False when
    // there was nothing to write (the file is then empty) or the write failed (the old
    // file is then left as it was).
    bool writeTextLinesToFile(QString path, QStringList lines);

    // A new build of one of the seven plug-ins has been recorded: restart needed.
    bool restartRequired = false;
    PeskSettings *settings = nullptr; // not owned
    // File names of the newest announced builds of the seven plug-ins.
    QString vaneBootFile;
    QString vaneSendFile;
    QString vaneStatusFile;
    QString vanePrefsFile;
    QString vaneLinkFile;
    QString vaneIntakeFile;
    QString vaneFetchFile;
    // Download attempts since the update list last became empty.
    int retryCount = 0;
    bool retryDialogOpen = false;
    bool installerPromptOpen = false;
    // The update list: "<file part>:<size>" per file to fetch.
    QStringList updateFilesToDownload;

    // The one delayed download request (single shot; its interval is the delay).
    QTimer retryTimer;
    // Milliseconds since the epoch: the 30000 ms rule and the installer deadline.
    std::function<qint64()> currentMsecs;
    // Where the installer prompt keeps the settings backup.
    QString applicationDataFolder;
    // The vendor's web site, which has the installer's download page.
    QString downloadPageHost;

    // Deletes the files with a dot in their names directly inside path, a folder
    // strictly inside the plug-in folder; anything else is left alone.
    void cleanPluginDirectory(QString path);

public slots:
    void exitAfterConfirmation();
    // The "content" object of the server's "autoupdate" answer.
    void updateDataSlot(QJsonObject data);
    void downloadPlugins();

signals:
    // Every update file is in place: the host plug-ins may be installed.
    void updateReadySignal();
    // The update retry dialog asked for the network settings.
    void openNetworkSettingsSignal();
    // Sent at the end of every handling of update data: uploads may go on.
    void UploadJobSignal();
    // New builds are installed; true when the application must restart.
    void updateReadyForInstallSignal(bool appPluginUpdate);
    // Update files still to fetch, each "<file part>:<byte size>".
    void downloadUpdateFilesSignal(QStringList files);
    // Declared for the wiring; never emitted.
    void reconnectWebsocketSignal();

private:
    // Debug output: silent unless the client runs with "--debug".
    static void debugLine(const QString &text);
    void applyServerConfiguration(const QJsonObject &config, QSettings &ini);
    void applySubdomain(const QJsonValue &value, QSettings &ini);
    void writePriceLists(const QJsonObject &prices);
    // Checks the listed files against the copies on disk, asks for the missing ones or,
    // with nothing left, records the versions and lets the installation run.
    void installUpdate(const QJsonObject &channel, const QJsonObject &hostPlugins);
    void checkListedFiles();
    // A complete copy: whether it comes unaltered from the maker (and a host archive is
    // in place); why not, for the debug output.
    bool acceptCopy(const UpdateFileEntry &file, const UpdateInstaller &installer, QString *why);
    // A copy that is not taken: it goes, so that it is fetched again. The working tool
    // stays; a complete file that was refused takes its archive and signature along.
    void discardCopy(const UpdateFileEntry &file, bool complete);
    void requestDownload();
    void finishUpdate(const QJsonObject &channel, const QJsonObject &hostPlugins);
    void recordOwnPlugins(const QJsonObject &channel);
    void recordInstalledVersions(const QJsonObject &channel, const QJsonObject &hostPlugins, QSettings &ini);
    void announceUpdateReady();
    void showRetryDialog();
    void showInstallerPrompt();
    void backUpSettings();
    // The "version" member of object[key] as a build number (0 when missing, -1 when
    // negative: not a version).
    static int announcedVersion(const QJsonObject &object, const QString &key);
};
