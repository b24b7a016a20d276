#pragma once

#include "apptype.h"
#include "transferfiles.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class PeskProject;
class DownloadFolderIndex;
class QSettings;

// The one settings store and signal hub of the client. Its members are public: every
// plug-in reads and writes them directly in the GUI thread. Built-in values come from
// the constructor; load() reads settings.ini beside the executable, saveToIni() writes
// the saved keys back.
class PeskSettings : public QObject
{
    Q_OBJECT
public:
    explicit PeskSettings(QObject *parent = nullptr);
    ~PeskSettings() override;

    // ---- Jobs and transfers (no key) ----
    QList<PeskProject *> jobList; // not owned
    // The download folders of the jobs while a pass over many of them chooses folders
    // (DownloadFolderPass); none otherwise.
    DownloadFolderIndex *downloadFolderIndex = nullptr;
    // The number of the DownloadRestartPass running, 0 outside one.
    quint64 downloadRestartPass = 0;
    QList<TransferState> uploadStates;
    QList<TransferState> downloadStates;
    int runningJobDownloads = 0;
    int runningJobUploads = 0;
    int maxRunningDownloads = 4;
    int maxRunningUploads = 1;

    // ---- Server endpoints ----
    // Data centre 1
    QString serverFtp;
    int serverFtpPort = 21;
    QString serverSftp;
    int serverSftpPort = 22;
    QString serverUdp;
    int serverUdpPort = 8080;
    QString serverHttpsHost;
    int serverHttpsPort = 443;
    QString serverHttpsPath;
    QString serverHttps;
    // Data centre 2
    QString serverFtp2;
    int serverFtpPort2 = 21;
    QString serverSftp2;
    int serverSftpPort2 = 22;
    QString serverUdp2;
    int serverUdpPort2 = 8080;
    QString serverHttpsHost2;
    int serverHttpsPort2 = 443;
    QString serverHttpsPath2;
    QString serverHttps2;
    // Queue server, tunnel, updates
    QString subdomainWss;
    QString serverWss;
    QString serviceDomain;      // the domain after the queue sub-domain ("Network/serviceDomain")
    QString caCertificatesFile; // extra CA file trusted beside the system store
    QString serverSshTunnel;
    QString sshTunnelHostKey; // MD5 fingerprint of the tunnel server's host key ("Network/sshTunnelHostKey")
    QString serverAutoupdateHost;
    int pingInterval = 90;
    // Portal pages (translatable)
    QString urlControlCenter;
    QString urlSupportTicket; // = supportTicketUrl
    QString urlPayments;
    QString urlCalculator;
    QString urlTeamManager;
    // What goes to data centre 2
    QStringList uploadToDc2Programs;
    QStringList uploadToDc2Renderers;
    bool uploadAllToDc2 = false;

    // ---- Identity and login state ----
    QString peskId;
    QString username;
    QString password;      // in memory only
    QString passwordFiles; // in memory only
    QString userToken;     // the last portal token, in memory only (masked in the log)
    QString hostName;
    bool websocketIsLoggedIn = false;
    bool loggedIn = false;
    bool loggedOut = false;
    // Read by the transfer threads as well, hence atomic.
    std::atomic<bool> syncActive{false};
    bool websocketTimedOut = false;
    bool enableTeams = false;
    bool enableV40 = false;
    bool textureCacheEnabled = false;
    double renderPoints = 0;
    bool isPaid = true; // the account is in credit (render points not negative)
    bool useWebsocket = true;
    bool uploadSync = true;
    bool logFilesUploaded = false;
    bool autoupdatePending = false;
    QDateTime pluginConfigRequestTimeC4d;
    QDateTime pluginConfigRequestTimeMax;

    // ---- Program state ----
    // A name after "=" (here and in the other groups) is the one the preferences window
    // and the host plug-in installation give that member.
    std::atomic<bool> exitingApplication{false}; // read by the transfer threads
    bool restartAfterExit = false;
    bool switchingBeta = false;
    bool updateRunning = false;
    bool updateDownloadRunning = false;
    bool updateDownloadStarted = false;
    bool transferTestRunning = false; // = optimizerRunning
    bool pluginInstallRunning = false;
    bool forceReinstall = false;
    bool reinstallPending = false; // = installPluginsPending
    bool hostPathsChanged = false; // = pluginPathsChanged
    bool preferencesSaved = false; // = saveAfterInstall: set only by a Save that starts an installation
    bool pluginUpdateCancelled = false; // = updateAborted
    bool hostPathsEmptyAtStart = false; // = firstRunInstallPending
    bool firstLoginHandled = false;
    bool licenseTunnelConnected = false; // = tunnelConnected

    // ---- Versions and files ----
    QString quilmPeskVersion;
    int quilmPeskVersionSub = 0;
    int versionVaneFetch = 0;
    int versionVaneIntake = 0;
    int versionVaneLink = 0;
    int versionVanePrefs = 0;
    int versionVaneBoot = 0;
    int versionVaneStatus = 0;
    int versionVaneSend = 0;
    int versionInstallerUpdate = 0;
    qint64 installerUpdateUntil = 2147483646000LL; // ms since the epoch
    // = the channel keys (winChannel, macChannel, linuxChannel) and the installer keys
    QString updateKeyWin;
    QString updateKeyMac;
    QString updateKeyLinux;
    QString updateKeyVersionInstaller;
    QString updateKeyInstallerUntil;
    QString updateKeyVersionInstallerMac;
    QString updateKeyInstallerUntilMac;
    QStringList pluginGenerations;
    QString pluginFolder;
    QMap<AppType, QString> appNames;
    QMap<AppType, QString> appShortNames;
    QNetworkProxy applicationProxy;
    bool ftpImplicitSsl = false;

    // ---- Group "Settings" ----
    bool showDebugWindow = false;
    bool installMessageShown = false;
    bool oldMenu = true;
    bool useTestEnvironment = false;
    bool use30plugins = true;
    bool useBeta3dsPlugin = true;
    bool useBetaMayaPlugin = true;
    bool useBetaCinema4dPlugin = true;
    bool autoPluginUpdate = true;
    bool autoProgramUpdate = true;
    bool debugMode = true;
    bool notificationJoblistOnStartup = true;
    bool notificationOutOfRenderPoints = true;
    bool notificationRenderingEnd = true;
    bool notificationRenderingStart = true;
    bool notificationSupportTickets = true;
    bool notificationUploadEnd = true;
    bool notificationUploadStart = true;
    bool notificationWarnings = true;
    QString programLanguage;
    bool notificationProgressEnabled = false;
    int notificationProgress = 0;
    int notificationDuration = 20;
    // No key: always on.
    bool notifyDownloadEnd = true;
    bool notifyDownloadStart = true;
    bool standardClickActionControlCenter = false;
    bool zipDownEnabled = false;
    bool zipUpEnabled = true;
    int logLevel = 2;
    bool copyTexFiles = false;
    bool createShortcuts = true;
    bool enableAutostart = true;
    int licensePort1 = -1;
    int licensePort2 = -1;
    int licensePort3 = -1;
    int licensePort1local = -1;
    int licensePort2local = -1;
    int licensePort3local = -1;
    QString licenseServerArnold;
    int licenseCountArnold = 0;
    int licenseLimitArnold = 0;
    bool connectLicenseServer = false;
    bool adminMode = false;
    bool useTrayMenu = true;

    // ---- Group "UserData" ----
    bool firstRunDone = false;
    bool oldPluginsRemoved = false;

    // ---- Group "PathOptions" ----
    QString localProjectsFolder;
    QString indigoPath;
    QString maxwellPath;
    QString mentalrayPath;
    QString vrayPath;
    QString arnoldPath;
    QString octanePath;
    QString keyshotPath;
    QString rendermanPath;
    // The V-Ray versions the farm renders, as the V-Ray import offers them; no key.
    const QStringList vrayVersions{QStringLiteral("3.x"), QStringLiteral("4.x (Next)"), QStringLiteral("5.x")};

    // ---- Group "System" (read only) ----
    bool cpuAutoDetect = false;
    QString cpuBrand;
    QString cpuModel;
    QString processorType; // = CPUType
    float cpuFrequency = 0;
    int cpuCores = 0;
    int cpuCount = 0;

    // ---- Group "Network": proxies and transports ----
    QString proxyHttpAddress;
    int proxyHttpPort = 0;
    bool proxyHttpLogin = false;
    QString proxyHttpUsername;
    QString proxyHttpPassword; // clear in memory, encrypted in the file
    int proxyHttpMethod = 0;
    int proxySettingHttp = 0;
    bool proxySettingHttpAutoDetected = false;
    QString proxyFtpAddress;
    int proxyFtpPort = 0;
    bool proxyFtpLogin = false;
    QString proxyFtpUsername;
    QString proxyFtpPassword; // clear in memory, encrypted in the file
    int proxyFtpMethod = 0;
    int proxySettingFtp = 0;
    bool proxySettingFtpAutoDetected = false;
    bool ftpCCC = false;
    bool ftpEncryptionUp = true;
    bool ftpEncryptionDown = true;
    bool bandwidthLimitUpload = false;
    int bandwidthLimitUploadValue = 0;
    bool bandwidthLimitDownload = false;
    int bandwidthLimitDownloadValue = 0;
    bool useSftpUp = true;
    bool useSftpDown = true;
    bool useHttpsUp = false;
    bool useHttpsDown = false;
    bool useExpedatUp = false;
    bool useExpedatDown = false;
    bool useProxyForSftp = true;
    int sftpSendBuffer = 65535;
    int sftpReceiveBuffer = 4194304;

    // ---- Group "Debug" ----
    bool errorTest = false;

    // ---- Group "plugins" ----
    QString vaneFetch;
    QString vaneIntake;
    QString vaneLink;
    QString vanePrefs;
    QString vaneBoot;
    QString vaneStatus;
    QString vaneSend;
    QString pluginDir;
    int version3ds = 0;
    int version3dsPlugins = 0;
    int versionBlender = 0;
    int versionBlender28 = 0;
    int versionBlender30 = 0;
    int versionCinema4d = 0;
    int versionCinema4d14 = 0;
    int versionCinema4dPlugins = 0;
    int versionLightwave = 0;
    int versionMaxwell = 0;
    int versionMaya = 0;
    int versionModo = 0;
    int versionXSI = 0;
    int versionMentalray = 0;
    int versionVray = 0;
    int versionArnold = 0;
    int versionRenderman = 0;
    int versionRhino = 0;
    int versionRevit = 0;
    int versionHoudini = 0;
    int versionSketchup = 0;
    int versionClarisse = 0;
    int versionRedshift = 0;
    int versionCinema4d21 = 0; // filled by the loader and the update check
    int versionOctane = 0;     // filled by the loader and the update check
    int versionKeyshot = 0;    // filled by the loader and the update check
    int versionHostsetter = 23;
    int versionPlugsCfg3ds = 0;
    int versionPlugsCfgC4d = 0;

    // ---- Names and endpoints ----
    void initAppNames();
    void setServerHttpsHost(QString host);
    void setServerHttpsHost2(QString host);
    void resetServerWss();
    void setUploadToDc2Programs(QString list);
    void setUploadToDc2Renderers(QString list);

    // ---- Services ----
    // Moves logFile.log, logFileDownload.log and logFileUpload.log to ".old" and
    // ".old" to ".old.2" beside the executable.
    static void rotateLogFile();
    // The main log beside the executable: "logFile.log".
    static QString mainLogName();
    // Whether writeToLog writes a line of this level now: callers that would build a
    // costly message (a filtered server text) ask first.
    bool writesToLog(int level) const;
    // The text with the values of the client's own secrets (passwords, token) masked.
    QString withoutSecretValues(QString text) const;
    void setApplicationProxy();
    // The values that follow the plug-in generation (use30plugins): the three beta
    // plug-in flags, the update channels, the installer keys and the version prefix.
    void applyGenerationValues();
    void sendSyncSignal();
    int setMaxDownloads(int n);
    int setMaxUploads(int n);

    // <localProjectsFolder>/<username>, where the user's job files live; the projects
    // folder itself for an empty user name, and empty when the name would leave it.
    QString userFolder() const;

    // The portal's new-ticket page with the two preset texts (query values encoded).
    QString supportTicketUrl(const QString &subject, const QString &message) const;

    // The plug-in folder for a "plugins/pluginDir" value: empty or "plugins" mean the
    // folder beside the executable (taken literally it would follow the working directory).
    static QString pluginDirPath(const QString &configured);

    // The seven plug-ins by base name ("VaneFetch" …) and their file-name keys
    // ("plugins/vaneFetch" …), in the same order.
    static QStringList pluginBaseNames();
    static QStringList pluginFileKeys();

    // The settings.ini this library reads and writes (beside the executable).
    static QString settingsFilePath();
    // A settings object of its own on settings.ini (or another settings file), already
    // set to UTF-8. Every reader needs the codec before its first value(): Qt decodes
    // each section of a file once per process, with the codec of whichever object
    // reads it first.
    static std::unique_ptr<QSettings> openSettingsFile(const QString &path = settingsFilePath());

public slots:
    void load();
    void saveToIni();
    void writeToLog(QString message, int level = 0);
    void loadLanguageSlot(QString language);
    void loginSlot(QString user, QString password);
    void openNetworkSettingsSlot();
    void openLinkWithTokenSlot(QString linkUrl);

signals:
    void loginSignal(QString, QString);
    void updateReadySignal();
    void syncSignal();
    void openNetworkSettingsSignal();
    void openLinkWithTokenSignal(QString linkUrl);
    void getProjectFolderContentsSignal(int serverNumberUpload);
    void setIconActivitySignal(bool active);
    void deleteLocalJobSignal(PeskProject *);
    void showMessageSignal(QString title, QString text, QString type, PeskProject *job);
    void makeRequest(QString action, QJsonObject jsonData, PeskProject *requestPeskProject = nullptr,
                     QString custom = QString());
    void updateDownloadProgressSignal(float);
    void savePasswordSignal(QString password);
    void loadPasswordSignal();
    void uploadLogFilesSignal();

private:
    void applyPortalPages();
    void applyTestEnvironment();
    static QString newPeskId();
};
