#pragma once

#include "errormessagedialog.h"
#include "errormessagequeue.h"
#include "jobmenuentry.h"
#include "base/peskint64.h"
#include "transferfiles.h"

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <list>

class PeskSettings;
class QAction;
class QFileDialog;
class QMenu;
class QTimer;

// Bytes per second as bits per second: "800 b/s", "1 Kb/s", "1.00 Mb/s".
QString humanReadableTransferspeed(double bytesPerSecond);

// One render job: its state flags, its entry and submenu in the tray menu, its
// notifications, transfer counters, download folder and .cfg bookkeeping. Lives in
// the GUI thread; the server connection may delete it at any time, so everything
// that outlives a call (dialogs, timers, deferred work) holds it through QPointer
// or uses it as the connection's context object.
//
// Other texts about the job name some members differently: cfgLoaded = cfgRead,
// renderPriority = prio, createDirsPending = createDirsRequested,
// checkForFilesToDownloadOnNextUpdate = checkForFilesToDownload,
// downloadRecorded = downloadedLineWritten, hasUploadError = uploadError,
// isUploadTestJob = isUploadTest, isDownloadTestJob = isDownloadTest.
class PeskProject : public QObject
{
    Q_OBJECT
public:
    PeskProject(PeskSettings *settings, QString name, QString id, QObject *parent = nullptr);
    ~PeskProject() override;

    PeskSettings *peskSettings;
    QString name;
    QString id;
    QString jobLocalId;
    bool hasJobLocalId = false;
    PeskProgress progress;
    QString localDownloadDir;
    QString localDownloadDirCustom;
    qint32 uploadErrorCount = 0;
    qint32 downloadJobErrorCount = 0;
    qint32 downloadJobErrorRestartCount = 0;
    qint32 uploadPriority = 0;
    qint32 downloadPriority = 0;
    qint32 runningDownloadsOfJob = 0;
    qint32 runningUploadsOfJob = 0;
    bool cfgRead = false;
    // A "restartDownload=true" line of the .cfg has restarted the download in this run.
    bool cfgRestartTaken = false;
    bool isUnknown = true;
    bool isNotInDb = true;
    bool isLocal = false;
    bool isMarkedForUpload = false;
    bool isUploading = false;
    bool isUploaded = false;
    bool isQueued = false;
    bool isRendering = false;
    bool isRenderable = false;
    bool stateReceived = false;
    bool isRenderComplete = false;
    bool isDownloading = false;
    bool isDownloaded = false;
    bool isPaused = false;
    bool dirsCreated = false;
    bool isDeleted = false;
    bool isDeletedLocal = false;
    bool isRestartUpload = false;
    bool isDownloadPaused = false;
    bool isOutOfRenderPoints = false;
    bool isUploadPaused = false;
    bool isReadyForUpload = false;
    bool isUploadPausedByStopSync = false;
    bool isDownloadPausedByStopSync = false;
    bool uploadPausedForTest = false;
    bool downloadPausedForTest = false;
    bool linkCreated = false;
    bool hasDownloadError = false;
    bool downloadErrorMessageShown = false;
    bool uploadError = false;
    // A file of the upload failed in a way no further attempt mends (the local file
    // gone, the login refused ...): a failed check shows the upload error at once.
    bool uploadFailedForGood = false;
    // The user started the upload afresh: files that failed before go at once.
    bool uploadRetriesReset = false;
    // After a failed download pass the job's output is listed again only once this has
    // expired (longer after each failed pass), so a short outage costs no restart.
    QDeadlineTimer downloadRestartWait = QDeadlineTimer(0);
    // Why the job's last download failed, in plain words (empty: not known).
    QString downloadErrorText;
    bool renderErrorShown = false;
    QString errorMessage;
    qint32 renderProgress = 0;
    qint32 lastNotifiedProgress = 0; // the percent of the last progress notification
    QList<UploadFile> uploadList;
    qint64 uploadBytesTotal = 0;
    qint64 downloadBytesTotal = 0;
    std::list<DownloadFile> downloadList;
    bool isInTrayMenuList = false;
    QAction *jobAction = nullptr;
    bool isUpdateDownloadJob = false;
    bool isLiveUploadJob = false;
    bool isUploadTest = false;
    bool isDownloadTest = false;
    bool checkForFilesToDownload = true;
    bool autostart = false;
    qint32 prio = 50;
    ErrorMessageQueue errorMessageQueue;
    bool downloadFinishedSent = false;
    qint32 restartDownloadCount = 0;
    QString testType;
    qint32 serverNumber = 1;
    qint32 teamid = 0;
    qint32 serverNumberUpload = 1;
    // The job's submenu: no parent, deleted with the job. Made when first needed (the
    // jobs menu is opened, or menu() is called); nullptr until then.
    QMenu *jobMenu = nullptr;

    // The submenu entries, in menu order (their actions are children of jobAction).
    enum MenuEntry {
        OpenFolderEntry,
        ChangeDestinationEntry,
        UploadPriorityEntry,
        DownloadPriorityEntry,
        PauseUploadEntry,
        AutostartEntry,
        PauseDownloadEntry,
        DeleteEntry,
        TicketEntry,
        RestartUploadEntry,
        RestartDownloadEntry,
        ErrorEntry,
        MenuEntryCount
    };
private:
    JobMenuEntry m_entries[MenuEntryCount] = {
        {this, OpenFolderEntry, false, false},      {this, ChangeDestinationEntry, true, false},
        {this, UploadPriorityEntry, false, true},   {this, DownloadPriorityEntry, true, true},
        {this, PauseUploadEntry, false, true},      {this, AutostartEntry, true, true},
        {this, PauseDownloadEntry, false, true},    {this, DeleteEntry, true, false},
        {this, TicketEntry, true, false},           {this, RestartUploadEntry, true, false},
        {this, RestartDownloadEntry, false, false}, {this, ErrorEntry, true, false}};
public:
    JobMenuEntry *const openFolderAction = &m_entries[OpenFolderEntry];
    JobMenuEntry *const changeDestinationAction = &m_entries[ChangeDestinationEntry];
    JobMenuEntry *const uploadPriorityAction = &m_entries[UploadPriorityEntry];
    JobMenuEntry *const downloadPriorityAction = &m_entries[DownloadPriorityEntry];
    JobMenuEntry *const pauseUploadAction = &m_entries[PauseUploadEntry];
    JobMenuEntry *const autostartAction = &m_entries[AutostartEntry];
    JobMenuEntry *const pauseDownloadAction = &m_entries[PauseDownloadEntry];
    JobMenuEntry *const deleteAction = &m_entries[DeleteEntry];
    JobMenuEntry *const ticketAction = &m_entries[TicketEntry];
    JobMenuEntry *const restartUploadAction = &m_entries[RestartUploadEntry];
    JobMenuEntry *const restartDownloadAction = &m_entries[RestartDownloadEntry];

    QTimer *uploadSpeedTimer = nullptr;     // 5000 ms, created on first use
    QTimer *downloadSpeedTimer = nullptr;   // 2000 ms, created on first use
    QTimer *downloadRestartTimer = nullptr; // single shot 60000 ms, created on first use
    // The "Error" section's entry, once an error made it (nullptr before).
    JobMenuEntry *errorAction = nullptr;
    QPointer<ErrorMessageDialog> errorDialog;
    // The one download-folder chooser of the job; a repeated request raises it.
    QPointer<QFileDialog> folderChooser;
    bool folderChooserRestarts = false;
    QIcon uploadIcon;

    // Transfer side.
    QList<QString> overwriteQuestionList;
    QSet<QString> overwriteyeslist;
    QSet<QString> overwriteNoList;
    bool dirDialogOpen = false;
    bool overwriteAll = false;
    bool skipAll = false;
    qint64 downloadedBytes = 0;
    qint64 bytesSentTotal = 0;
    bool overwriteQuestionBusy = false;
    bool waitingForUploadFromOtherJob = false;
    qint32 uploadPercentSent = 0;
    qint32 downloadPercentSent = 0;
    qint64 downloadBytesSinceTick = 0;
    qint64 uploadBytesSinceTick = 0;
    qint64 lastDownloadTickMs = 0;
    qint64 lastUploadTickMs = 0;
    QString pendingOverwriteFile;
    qint32 zipsRunning = 0;

    // Bookkeeping owned by the upload, download and server-connection plug-ins; the
    // job only empties some of it when a transfer is restarted.
    bool waitingForCheckFiles = false;
    bool getTexFolderContentsPending = false;
    bool createDirsRequested = false;
    QHash<QString, qint64> alreadyUploadingFilesHash;
    QSet<QString> uploadStartedList;
    QSet<QString> uploadFinishedList;
    QHash<QString, bool> uploadErrorFiles; // paths whose upload by this job failed
    QSet<QString> retryFiles;              // paths to send again, with resume
    QSet<QString> zipStreamFiles;          // paths whose ".zipstream" is kept for the next try
    QList<QString> failedDownloads;
    QString downloadPath;
    bool downloadEnabled = true;
    bool outputListRequested = false;
    bool outputListReceived = false;
    bool getOutputDirRunning = false;
    bool lastDownloadCheck = false;
    bool lastDownloadCheckReceived = false;
    bool downloadedLineWritten = false;
    QHash<QString, qint64> downloadedFiles; // serverFile -> size, files this job fetched
    bool isPaid = true;          // the job's team is in credit (server's job list)
    double progressPercent = 0;  // 100 once the job's download began
    // runningJobDownloads holds one count for this job's pass while this is set.
    bool downloadPassCounted = false;
    // runningJobUploads holds one count for this job's upload while this is set: raised
    // by the upload scheduler, given back by the file check's answer.
    bool uploadCounted = false;

    // The resource path of the menu entry's current icon ("" before the first one).
    QString menuIconPath() const { return m_menuIconPath; }

    // The job's submenu, made with its entries on the first call.
    QMenu *menu();
    // The text an entry shows unless it was given one.
    QString defaultEntryText(int entry) const;

    // The rate ticks measure elapsed time with this clock (milliseconds, monotonic).
    // Tests put in their own; the default is a QElapsedTimer started at construction.
    void setRateClock(std::function<qint64()> clock);
    qint64 clockNowMs() const;

    // The job's files and folders; empty when the job or user name would leave its folder.
    QString userFolder() const;
    QString cfgFilePath() const;
    // The name is one of the transfer optimizer's test jobs ("testUpload_" or
    // "testDownload_" anywhere in it); worked out again only when the name changed.
    bool hasTestJobName() const;
    // No real job description comes near it: a larger .cfg is neither read nor appended to.
    static constexpr qint64 maxCfgBytes = 16 * 1024 * 1024;
    // The .cfg may take a line: it lies in the user folder and is not refused as too large.
    bool cfgAppendable(const QString &path);
    // Appends the bytes to the .cfg when cfgAppendable and it opens (`opened`); true
    // when all of them were written.
    bool appendCfgBytes(const QString &path, const QByteArray &data, bool *opened);
    // What a queued .cfg append logs once written: the line (`text`) or the download
    // folder (`text`) as written, or that the file did not open.
    enum class CfgAppendNote { Line, DownloadPath };
    // appendCfgBytes in a FileWorkQueue deferral: queued, the .cfg's kept contents
    // showing the bytes at once; its log line once they are written, also when the job
    // is gone by then.
    void queueCfgBytes(const QString &path, const QByteArray &data, CfgAppendNote note, const QString &text);
    // The .cfg's last line for the line's key (restartDownload and downloaded count as
    // one) is the line itself: appending it would change nothing.
    static bool cfgLastSays(const QString &path, const QString &line);
    QString defaultDownloadBase() const;
    QString linkFilePath() const;
    // localDownloadDirCustom when set, else localDownloadDir.
    QString effectiveDownloadDir() const;

    // The job's pass in runningJobDownloads: counted once, and given back once when it
    // ends, is paused or restarted with nothing running, or the job goes away.
    void countDownloadPass();
    bool endDownloadPass();

    // assignState(state) once more, right after assignState(state) with nothing changed
    // in between, would only do again what the first did (no line, notice or log line
    // at the default level of its own).
    bool stateRepeatChangesNothing(const QString &state) const;

    // The support-ticket address with the two preset texts (query values encoded).
    QString supportTicketUrl(const QString &subject, const QString &message) const;
    QString uploadErrorTicketUrl();
    QString supportRequestTicketUrl(bool translated);

public slots:
    // Job states.
    void assignState(QString newState);
    void setUploadIdle();
    void setUploadWaiting();
    void setUploading();
    void setUploadingOnOtherMachine();
    void setUploaded();
    void setQueued();
    void setRendering();
    void setRendered(bool showMessage);
    void setPaused();
    void setErrorRendering();
    void setErrorUpload(bool showDialog = true);
    void setDeleted();
    void setOutOfRenderPoints();
    void resetStateAfterReconnect();

    // Menu and errors.
    void showErrorText(QString title, QString message, QString ticketUrl, bool retryButton = false);
    QString errorInfos();
    void showErrorReadme();
    void createSupportTicketSlot();
    void messageClickedSlot(QString messageType);
    void deleteClickedSlot();
    void setDownloadPriorityUp(bool setHigh = false);
    void setUploadPriorityUp(bool setHigh = false);
    void translateStrings();

    // Transfers.
    void downloadRateSlot(int currentDownloadNumber, unsigned long BytesPerSec, long long ByteCount);
    void uploadRateSlot(int currentUploadNumber, unsigned long BytesPerSec, long long ByteCount);
    void downloadRateTimerSlot();
    void uploadRateTimerSlot();
    void setUploadStarted();
    void setDownloadStarted();
    void setNoActiveUploads();
    void setNoActiveDownloads();
    void setDownloadFinished();
    void setDownloadPaused(bool forTest = false);
    void setUploadPaused(bool forTest = false);
    void downloadPausedSwitchSlot(bool resume = false);
    void uploadPausedSwitchSlot();
    void setDownloadError();
    void showDownloadErrorMessageSlot();
    void restartDownloadSlot(bool resetConfirmations = true, bool resetDownloadErrors = true);
    void restartDownloadSlotMenuClick();
    void retryUploadSlot(int errorCount = 0);
    void writeZipBeginSlot();
    void writeZipEndSlot();

    // Folders and files.
    void openJobDir();
    void setDefaultDownloadPath(bool restartAfterwards);
    // The download folder cannot be made: the download error once, with the reason, and
    // no restart.
    void failDownloadFolder(const QString &folder);
    QString getLinkFileName(bool restartAfterwards);
    void dirSelectSlot(bool restartAfterSelect = false);
    bool appendToCfgFile(QString line);
    void confirmOverwriteSlot(bool confirm, bool all, bool ignore);
    void confirmOverwriteClickedSlot(bool confirm, bool all, bool ignore);
    void setAutostartSlot(bool writeConfig = true);
    void setDirsCreated(bool flag);
    void createJobLocalId();
    QString generateJobUid();
    void setRestartDownloadCount(int count);

signals:
    void deleteLocalJobSignal(PeskProject *);
    void openLinkWithTokenSignal(QString linkUrl);
    void showMessageSignal(QString title, QString text, QString type, PeskProject *);
    void pauseUploadSignal();
    void pauseDownloadSignal();
    void downloadProgressSignal(float percentDownloaded);
    void uploadRateSignal(unsigned long BytesPerSec, __int64 ByteCount);
    void downloadRateSignal(unsigned long BytesPerSec, __int64 ByteCount);
    void testFinishedSignal(QString testType, bool hasUploadError);

private:
    void buildMenu();
    void makeErrorAction();
    void connectErrorAction();
    void setMenuIcon(QLatin1String path);
    void setMenuIcon(const QString &path);
    void setEntryText(const QString &stateText);
    void showQueuedSubmenu();
    void showUploadingSubmenu();
    void ensureErrorAction(const QString &text, bool *created);
    void startUploadTimer();
    void stopUploadTimer();
    void stopDownloadTimer();
    void setTrayActivity(bool active);
    void log(const QString &text, int level);
    // log(name + text), the line built only when its level is kept.
    void logJob(QLatin1String text, int level);
    void logRefusedName(const QString &what);
    // One of the job's paths below the user folder, kept with the user folder and job
    // name it was made from: a job list asks for each several times per job.
    struct KeptPath
    {
        QString userFolder;
        QString jobName;
        QString path;
        bool made = false;
    };
    // <user folder>/<subfolder>/<job name><suffix>; empty when a name leaves its folder.
    QString pathInUserFolder(KeptPath &kept, QLatin1String subfolder, QLatin1String suffix) const;
    bool createDownloadLink(const QString &target, bool finished);
    // The end of a download restart: the link to the download folder, then the sync.
    void linkAndSync();
    // A full restart made earlier in this DownloadRestartPass left the download state
    // as it is now, and its "downloaded=false" is still the .cfg's last word.
    bool repeatsRestartOfPass() const;
    bool mayLinkDownloadDir() const;
    void addOverwriteDownload(const QString &fileName);
    void applyChosenFolder(const QString &folder, bool restartAfterSelect);
    bool isUpdateJobName() const;
    void connectErrorDialog(ErrorMessageDialog *dialog);
    void notify(const QString &title, const QString &text, const QString &type);
    void closeErrorDialog();

    QString m_menuIconPath;
    mutable KeptPath m_cfgPath;
    mutable KeptPath m_downloadBase;
    mutable KeptPath m_linkPath;
    mutable QString m_testNameOf; // the name hasTestJobName() last looked at
    mutable bool m_testName = false;
    mutable bool m_testNameKnown = false;
    // What a click on the error entry does.
    enum class ErrorClick { Nothing, Readme, DownloadError };
    ErrorClick m_errorClick = ErrorClick::Nothing;
    QString m_uploadIconPath;
    QElapsedTimer m_rateTimer;
    std::function<qint64()> m_clock;
    // The DownloadRestartPass of the job's last full restart (see repeatsRestartOfPass).
    quint64 m_restartPass = 0;
};
