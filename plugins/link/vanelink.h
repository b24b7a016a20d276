#pragma once

#include "reversetunnelprocess.h"
#include "vanelinkinterface.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QAbstractButton;
class QFileSystemWatcher;
class QMessageBox;
class PeskSettings;
class PeskProject;
class CfgReader;
class LocalProjectsScanner;
class PeskWebSocketConnection;
class RequestQueue;
class FramePushPacer;

// The server-connection plug-in object: the one channel between the client and the
// farm's queue server. It wraps every request into the WebSocket envelope, dispatches
// every incoming message to its handler and owns the connection's components.
class VaneLink : public QObject, public VaneLinkInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VaneLinkInterface_iid FILE "VaneLink.json")
    Q_INTERFACES(VaneLinkInterface)

public:
    // Durations the object waits for. The defaults are the product's; tests shorten them.
    struct Timings
    {
        int projectStatesGuardMs = 120000; // an unanswered "getProjectStates"
        int exitDelayMs = 1000;            // exit while syncing, until the object deletes itself
        int pingIntervalMs = 0;            // 0: the settings' pingInterval seconds
        int connectTimeoutMs = 20000;      // WebSocket connect time-out of the transport
        int loginUpdateCheckMs = 10000;    // the update check after the first login
        int restartDownloadRepeatMs = 20000; // the second restart of a download the farm asks for
        int downloadRetryBaseMs = 1000;    // the wait before a failed job's download is listed again,
        int downloadRetryMaxMs = 300000;   // ... doubled per failed pass up to this
        int sshInfoRetryUnitMs = 1000;     // the n-th "sshInfo" error is retried after n units
        int maxServerJobs = 5000;          // jobs made from server messages, at most
        std::function<int()> random;       // empty: qrand() (the spread of the update schedule)
        ReverseTunnelProcess::Options tunnel; // the licence tunnel's client and its waits
        std::function<QDateTime()> clock;  // empty: the system clock (rate window)
    };

    VaneLink();
    explicit VaneLink(const Timings &timings);
    ~VaneLink() override;

    QObject *getObject() override;
    int getVersion() override;

    // The job lookups of every message handler: the first listed job that matches,
    // deleted jobs skipped; `fallback` when none matches.
    PeskProject *findJobByName(PeskProject *fallback, QString name, QString id);
    PeskProject *findJobById(PeskProject *fallback, QString id);
    // What a lookup by name does to the job it found (none stays none).
    static PeskProject *noteFoundByName(PeskProject *job, const QString &id);
    // The job a server message refers to, from its "data" and its echoed "custom".
    PeskProject *parseJobObject(QJsonObject message);

    // Answers a remote command.
    void sendResult(PeskProject *job, QJsonObject data, QString action, bool error);

    // The project-states request cycle: a request is out, another one is wanted.
    bool projectStatesRequestRunning() const { return getProjectStatesRunning; }
    bool projectStatesRequestWaiting() const { return getProjectsStatesRequestWhileRunning; }
    // The next project-states reply rescans the projects folder (set by a login).
    bool rescanOnNextStates() const { return firstStatesAfterLogin; }
    // The single-shot update check that a login arms.
    const QTimer *updateCheckTimer() const { return &updateTimer; }
    // The licence tunnel: its supervisor (made by the first connectLicenseTunnel and
    // deleted with this object), the retry box and the pending "sshInfo" retry.
    ReverseTunnelProcess *licenseTunnel() const { return reverseTunnel; }
    QMessageBox *licenseRetryMessageBox() const { return licenseRetryBox; }
    const QTimer *sshInfoRetryTimer() const { return &sshInfoRetry; }
    // Requests kept back while the connection moves to a new sub-domain.
    QStringList requestsHeldForReconnect() const { return heldWhileReconnecting; }
    // Requests waiting for room in the rate window, and frame-push answers waiting for
    // their window's end; timers release them, tests that set the clock call
    // releaseDueRequests().
    int queuedRequests() const;
    void releaseDueRequests();

    // The server's texture folder from a "getTexFolderContents" reply: "tex/<file>" -> size.
    QHash<QString, qint64> buildHashFromJson(QJsonObject message);

    // Replaces the file with the lines, each followed by a line feed.
    void writeQStringListToFile(const QStringList &lines, const QString &path);
    // <localProjectsFolder>/<name>.txt with the licence count and limit.
    void writeLicenseInfoToFile(QString name, int count, int limit);
    // Appends the text to <user folder>/preuploadcomplete.txt, the host plug-ins' marker
    // of a finished live upload.
    void writeUploadFinishedFile(QString text);

public slots:
    void setPeskSettings(PeskSettings *settings) override;
    void exitApplicationSlot() override;
    void loginSlot(QString pUsername, QString pPassword) override;
    void checkFilesSlot(PeskProject *job) override;
    void appRefreshSlot() override;
    void downloadJobFinishedSlot(PeskProject *jobObject, int error) override;
    void downloadUpdateFiles(QStringList updateFileListe) override;
    void checkforUpdates() override;
    void disconnectSlot() override;
    void syncSlot() override;
    void settingsSavedSlot() override;
    void makeRequest(QString action, QJsonObject jsonData, PeskProject *requestPeskProject = nullptr,
                     QString custom = QString(), QString customAction = QString()) override;
    void uploadLogFilesSlot() override;
    void connectLicenseTunnel() override;
    void reconnectWebsocketSlot() override;
    void openLinkWithTokenSlot(QString linkUrl) override;

    // Inside the plug-in.
    void parseJsonMessageSlot(QString text);
    // A large text the connection parsed aside.
    void parsedJsonMessageSlot(QJsonDocument document);
    void websocketTimeoutSlot();
    void pingTimerSlot();
    void loginSuccessSlot(int status);
    void getProjectStatesSlot();
    void getProjectStatesTimerSlot();
    void getProjectFolderContentsSlot(int serverNumberUpload);
    void generateDownloadFileListSlot();
    void createDirsOnServerSlot(QSet<QString> dirsToCreateOnServer, PeskProject *jobObject);
    void jobBaseFilesForUploadSlot(PeskProject *jobForUpload);
    void deleteLocalJobSlot(PeskProject *job);
    void directoryChangedSlot(QString folder);
    void updateTimerSlot();
    void ignoreSslErrors(QList<QSslError> errors);
    void licenseRetrySlot(QAbstractButton *button);

signals:
    // Interface signals.
    void UploadJobSignal();
    void updateDataSignal(QJsonObject data);
    void loginSuccessSignal(int loginStatus);
    void showMessageSignal(QString title, QString message, QString messageType, PeskProject *job);
    void readyForExitSignal(QString senderName);
    void downloadJobSignal();
    void exitingSignal();
    void buildRenderJobSubmenuSignal();
    void updateDownloadFinishedSignal();
    void websocketTimeoutSignal();
    void setSyncStateSignal();
    void websocketFailedSignal();
    void texDbResultSignal(QString onlinePath, QString checksum, QString result);
    void updateStatusInfoSignal();
    void tunnelConnectedSignal(bool connected);
    void disconnectLicenseTunnelSignal();

    // Outside the interface.
    void testFilePreparedSignal(bool result);
    void writeToLog(QString text, int level);
    void webSocketMessageSignal(QString text);
    void disconnectWebSocketSignal();
    void reconnectWebSocketSignal();
    void websocketLoginStatusSignal(bool loggedIn);
    void websocketPingSignal();
    void scanProjectsSignal(QJsonArray serverFiles, int serverNumberUpload);
    void fileListUpdateSignal(QJsonArray files, QJsonArray folders, PeskProject *job);
    void generateDownloadFileListSignal();

protected slots:
    // Message handlers, one per server action. Virtual so that the dispatch can be
    // observed on its own.
    virtual void parseLogin(QJsonObject message);
    virtual void parseJobOutOfPoints();
    virtual void parseRenderPointsBought();
    virtual void parseGetRenderPoints(QJsonObject message);
    virtual void parseJobStateChange(QJsonObject message);
    virtual void parseProjectDeleted(QJsonObject message);
    virtual void parseAutoUpdate(QJsonObject message);
    virtual void parseGetPluginConfig(QJsonObject message);
    virtual void parseGetProjectFolderContents(QJsonObject message);
    virtual void parseAutoupdatesignal(QJsonObject message);
    virtual void parseGetProjectStates(QJsonObject message);
    virtual void parseTextureCacheLookup(QJsonObject message);
    virtual void parseGetUserToken(QJsonObject message);
    virtual void parseGetTexFiles(QJsonObject message);
    virtual void parseTeamsInfo(QJsonObject message);
    virtual void parseSshInfo(QJsonObject message);
    virtual void parseProjectUploaded(PeskProject *job);
    virtual void parseProjectUploading(QJsonObject message, PeskProject *job);
    virtual void parseFrameStateChange(QJsonObject message, PeskProject *job);
    virtual void parseGetProgressInfos(QJsonObject message, PeskProject *job);
    virtual void parseCreateDirs(QJsonObject message, PeskProject *job);
    virtual void parseCheckFiles(QJsonObject message, PeskProject *job);
    virtual void parseAddjob(QJsonObject message, PeskProject *job);
    virtual void parseGetOutputDir(QJsonObject message, PeskProject *job);
    virtual void parseGetTexFolderContents(QJsonObject message, PeskProject *job);
    virtual void parsePack(QJsonObject message, PeskProject *job);
    virtual void parseUnpack(QJsonObject message, PeskProject *job);

private slots:
    void exitUpdate();
    void sendSshInfo();

private:
    QDateTime now() const;
    // False while the client exits (or before its settings): messages are not handled.
    bool takesMessages();
    // An incoming message to its handlers.
    void dispatchMessage(const QJsonObject &message);
    // A line of `level` reaches the log: the lines of every job of a pass over thousands
    // are made (and signalled) only then.
    bool logsAt(int level) const;
    // Remote commands for a job of this computer; false when `action` is none of them.
    bool runRemoteCommand(const QString &action, const QJsonObject &data, PeskProject *job);
    void answerUnknownJobCommand(const QString &action, const QJsonObject &data);
    // Every job of the list not yet downloaded.
    void markJobsOutOfRenderPoints();
    void requestProjectStates(const QString &info);
    void requestProjectFolderContents(int serverNumberUpload);
    // Deletes a job's local files; the job menu is rebuilt once the deleter is gone.
    void runJobDeleter(PeskProject *job);
    // The host plug-ins' trigger files for portal pages, opened and removed.
    void openPageTriggers();
    void startLiveUpload();
    // The live job's retries ended in the upload error: it stops being the live job.
    void endFailedLiveJob(PeskProject *job);
    // Looks for job .cfg files that no job carries; the data centre of the last one.
    bool findNewJobFiles(int *serverNumberUpload);
    // A job name from the server: true when its files would stay in the user folder.
    bool acceptableJobName(const QString &name);
    // acceptableJobName, and the bound on jobs made from server messages not reached
    // (one log line past it). True: the caller makes the job.
    bool takeServerJob(const QString &name);
    // Hands a finished request text to the transport, or keeps it while the connection
    // moves to a new sub-domain.
    void sendText(const QString &action, const QString &text);
    // Takes a new sub-domain from a login reply; true when the connection moves.
    bool takeSubdomain(const QJsonValue &value, const QJsonObject &data);
    void sendHeldRequests();
    void requestLimitExceeded();
    // A log-out, a refused login or a new login: what was kept for the new connection
    // must not go out in another session.
    void dropHeldRequests();

    // Within a pass over many jobs (a project-states reply, a download-list run) the
    // syncs that download restarts ask for wait for the pass's end and go out once.
    class SyncHold
    {
    public:
        explicit SyncHold(VaneLink *link);
        ~SyncHold();
        // Ends the hold early; true when this was the last one and a sync is due.
        bool release();

    private:
        VaneLink *link;
    };
    friend class SyncHold;

    Timings timings;

    PeskSettings *settings = nullptr;
    QSslConfiguration sslConfiguration;
    QFileSystemWatcher *folderWatcher = nullptr;
    QTimer *getProjectStatesTimer = nullptr;
    QTimer updateTimer;
    QTimer *pingTimer = nullptr;
    QTimer *exitTimer = nullptr;

    CfgReader *cfgReader = nullptr;
    LocalProjectsScanner *projectsScanner = nullptr;
    PeskWebSocketConnection *connection = nullptr;

    RequestQueue *requestQueue = nullptr;
    FramePushPacer *framePushes = nullptr;

    int syncHolds = 0;
    bool syncWanted = false;
    bool getProjectStatesRunning = false;
    bool getProjectsStatesRequestWhileRunning = false;
    bool firstStatesAfterLogin = false;
    bool loginUpdateCheckScheduled = false;
    bool directoryChangeRunning = false;
    bool directoryChangedAgain = false;
    bool liveUploadJobCreated = false;
    bool logUploadWaiting = false; // log files asked for while not logged in
    int sshErrorCounter = 0;
    int serverMadeJobs = 0;
    QMessageBox *licenseRetryBox = nullptr;
    ReverseTunnelProcess *reverseTunnel = nullptr;
    QTimer sshInfoRetry;
    // Between a login reply that names a new sub-domain and the reply on the new
    // connection: the new socket is not logged in, so requests wait here.
    bool reconnectingForSubdomain = false;
    QStringList heldWhileReconnecting;
};
