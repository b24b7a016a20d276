// Transfer counters, rate ticks, transfer states and overwrite questions.
#include "peskproject.h"
#include "downloadrestartpass.h"
#include "base/debugoutput.h"

#include "base/appfolder.h"
#include "dirselectdialog.h"
#include "errormessage.h"
#include "errormessagedialog.h"
#include "linkcreator.h"
#include "base/pathguard.h"
#include "peskproject_p.h"
#include "pesksettings.h"
#include <QAction>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QUuid>

using namespace jobdetail;

// The timer is made on first use and then kept, with the job as its QObject parent. A running
// timer is not started again, because that would begin its 5000 ms anew and frequent calls could
// hold back the tick.
void PeskProject::startUploadTimer()
{
    if (!uploadSpeedTimer) {
        uploadSpeedTimer = new QTimer(this);
        connect(uploadSpeedTimer, &QTimer::timeout, this, &PeskProject::uploadRateTimerSlot, Qt::DirectConnection);
    }
    if (!uploadSpeedTimer->isActive())
        uploadSpeedTimer->start(kUploadTickMs);
}

// Works before the first start too. The timer object stays for the next startUploadTimer, and the
// tick may call this from within its own timeout.
void PeskProject::stopUploadTimer()
{
    if (uploadSpeedTimer)
        uploadSpeedTimer->stop();
}

void PeskProject::stopDownloadTimer()
{
    if (downloadSpeedTimer)
        downloadSpeedTimer->stop();
}

// ByteCount is the number of bytes since the last call, not a total. It goes into two sums:
// downloadBytesSinceTick, which each working tick empties to get the rate, and downloadedBytes,
// which gives the percentage. Bytes that come in while sync is off are not counted. BytesPerSec is
// only passed on, as the menu shows the rate worked out by the tick.
void PeskProject::downloadRateSlot(int currentDownloadNumber, unsigned long BytesPerSec, long long ByteCount)
{
    Q_UNUSED(currentDownloadNumber)
    if (!peskSettings->syncActive)
        return;
    if (ByteCount < 0) {
        qDebug() << "----------------------344 ByteCount < 0! " << ByteCount;
        return;
    }
    downloadBytesSinceTick += ByteCount;
    downloadedBytes += ByteCount;
    if (isUpdateDownloadJob || isDownloadTest)
        emit downloadRateSignal(BytesPerSec, ByteCount);
}

// The upload side of downloadRateSlot, with one more condition: a negative bytesSentTotal stops
// the counting. retryUploadSlot sets that total back to 0.
void PeskProject::uploadRateSlot(int currentUploadNumber, unsigned long BytesPerSec, long long ByteCount)
{
    Q_UNUSED(currentUploadNumber)
    if (!peskSettings->syncActive)
        return;
    if (ByteCount < 0) {
        qDebug() << "----------------------344 ByteCount < 0! " << ByteCount;
        return;
    }
    if (bytesSentTotal < 0) {
        qDebug() << "----------------------344 bytesSentTotal < 0! " << bytesSentTotal;
        return;
    }
    uploadBytesSinceTick += ByteCount;
    bytesSentTotal += ByteCount;
    if (isUploadTest)
        emit uploadRateSignal(BytesPerSec, ByteCount);
}

// Turns the sums of downloadRateSlot into the menu text and the progress report. It does not stop
// its timer when it returns early; setDownloadFinished, setDownloadPaused and setNoActiveDownloads
// do that.
void PeskProject::downloadRateTimerSlot()
{
    if (!peskSettings->syncActive || isDownloaded)
        return;
    if (runningDownloadsOfJob != 0)
        setTrayActivity(true);
    pauseDownloadAction->setVisible(true);
    openFolderAction->setVisible(true);

    const double percent = percentOf(downloadedBytes, downloadBytesTotal);

    const qint64 now = clockNowMs();
    const qint64 elapsed = now - lastDownloadTickMs;
    lastDownloadTickMs = now;
    qint64 rate = 0;
    // Whole seconds are enough here: 6,000,000 bytes in 2,999 ms are divided by 2 and give
    // 3,000,000 per second. Below 1,000 ms the divisor would be 0, so the rate stays 0. The byte
    // sum is emptied in both cases.
    if (qAbs(elapsed) >= 1000)
        rate = downloadBytesSinceTick / (elapsed / 1000);
    downloadBytesSinceTick = 0;

    const QString speed = humanReadableTransferspeed(double(rate));
    // The percentage appears only once the render is complete and a total is known; until then the
    // text shows the speed alone.
    if (isRenderComplete && downloadBytesTotal > 0)
        setEntryText(tr(" DOWNLOADING ") + percentText(percent) + QStringLiteral("% (") + speed + QStringLiteral(")"));
    else
        setEntryText(tr(" DOWNLOADING ") + QStringLiteral("(") + speed + QStringLiteral(")"));

    // An update download reports through its own signal and returns, so that the server gets no
    // scene progress for it.
    if (isUpdateDownloadJob) {
        emit downloadProgressSignal(float(percent));
        return;
    }

    // Limits the requests to steps of more than one percent. With 10 sent last, 11.0 is not
    // reported but 11.4 is, as 11, and the next report needs more than 12. Values above 100 are
    // not sent; the final 100 comes from setDownloadFinished.
    if (percent <= 100.0 && percent > downloadPercentSent + 1) {
        downloadPercentSent = int(percent);
        QJsonObject data;
        data.insert(QStringLiteral("scene"), name);
        data.insert(QStringLiteral("progress"), downloadPercentSent);
        emit peskSettings->makeRequest(QStringLiteral("setDownloadProgress"), data, this, QString());
    }
}

// Unlike the download tick, this one stops its own timer once sync is off or the job is uploaded.
// setUploaded relies on that.
void PeskProject::uploadRateTimerSlot()
{
    if (!peskSettings->syncActive || isUploaded) {
        qDebug() << "282 return " << (isUploaded ? "true" : "false") << (isUploadPaused ? "true" : "false");
        stopUploadTimer();
        return;
    }
    if (runningUploadsOfJob != 0)
        setTrayActivity(true);
    pauseUploadAction->setVisible(true);

    double percent = percentOf(bytesSentTotal, uploadBytesTotal);
    qDebug() << "bytesSentTotal" << bytesSentTotal << "uploadBytesTotal" << uploadBytesTotal;
    // A small excess is shown as full: 103 becomes 100, while 105 and more stay as computed.
    if (percent > 100.0 && percent < 105.0) {
        qDebug() << "393 uploadPercent: " << percent << name;
        percent = 100.0;
    }

    const qint64 now = clockNowMs();
    const qint64 elapsed = now - lastUploadTickMs;
    lastUploadTickMs = now;
    // A gap under one second is divided by 1, which avoids a zero divisor and takes the bytes as
    // the rate: 80,000 bytes in 400 ms give 80,000. A gap of 5,000 ms divides by 5.
    const qint64 divisor = qAbs(elapsed) < 1000 ? 1 : elapsed / 1000;
    const qint64 rate = uploadBytesSinceTick / divisor;
    uploadBytesSinceTick = 0;

    const QString pct = percentText(percent);
    // With no total there is no percentage worth showing, so text and icon stay as they were. A
    // rate of 0 reads as waiting only if another job holds up this one; otherwise it is shown as
    // an upload at zero speed.
    if (uploadBytesTotal > 0) {
        if (rate != 0 || !waitingForUploadFromOtherJob)
            setEntryText(tr(" UPLOADING ") + pct + QStringLiteral("% (") + humanReadableTransferspeed(double(rate))
                         + QStringLiteral(")"));
        else
            setEntryText(tr(" UPLOAD WAITING (") + pct + QStringLiteral("%)"));
        setMenuIcon(m_uploadIconPath);
    }
    // Comes second so that it replaces the text just set: no bytes moved, but an archive is still
    // being written.
    if (rate == 0 && zipsRunning != 0) {
        setEntryText(tr(" PREPARING UPLOAD ") + pct + QStringLiteral("%"));
        setMenuIcon(m_uploadIconPath);
    }

    // The same step rule as for downloads: after 20, the next report needs more than 21.
    // setUploadStarted sets uploadPercentSent back to 0, or a new upload would stay silent until
    // it passed the old value.
    if (percent > uploadPercentSent + 1) {
        uploadPercentSent = int(percent);
        QJsonObject data;
        data.insert(QStringLiteral("scene"), name);
        data.insert(QStringLiteral("progress"), uploadPercentSent);
        emit peskSettings->makeRequest(QStringLiteral("setUploadProgress"), data, this, QString());
    }
    // Done after the report, so the last tick can still send its progress.
    if (percent >= 100.0)
        stopUploadTimer();
}

// Every call needs its writeZipEndSlot. A count left above 0 would make each tick without traffic
// show the upload as still being prepared.
void PeskProject::writeZipBeginSlot()
{
    ++zipsRunning;
}

void PeskProject::writeZipEndSlot()
{
    --zipsRunning;
}

// Sets up the menu and the tick for a new upload. isUnknown is cleared even while sync is off; the
// rest waits for sync. isUploading is not set here.
void PeskProject::setUploadStarted()
{
    isUnknown = false;
    if (!peskSettings->syncActive)
        return;
    restartDownloadAction->setVisible(false);
    openFolderAction->setVisible(false);
    pauseDownloadAction->setVisible(false);
    deleteAction->setVisible(false);
    restartUploadAction->setVisible(false);
    uploadPriorityAction->setVisible(true);
    autostartAction->setVisible(true);
    pauseUploadAction->setVisible(true);
    pauseUploadAction->setChecked(false);
    uploadPercentSent = 0;
    logJob(QLatin1String(": setUploadStarted()"), 3);
    setTrayActivity(true);
    startUploadTimer();
}

// May be called again during a running download: the timer is made and started only if needed, and
// link, text and icon are set only on the change from not downloading.
void PeskProject::setDownloadStarted()
{
    if (!peskSettings->syncActive)
        return;
    autostartAction->setVisible(false);
    restartUploadAction->setVisible(false);
    deleteAction->setVisible(false);
    openFolderAction->setVisible(true);
    setTrayActivity(true);
    if (!downloadSpeedTimer) {
        downloadSpeedTimer = new QTimer(this);
        connect(downloadSpeedTimer, &QTimer::timeout, this, &PeskProject::downloadRateTimerSlot, Qt::DirectConnection);
        qDebug() << "start timer 1";
    }
    if (!downloadSpeedTimer->isActive()) {
        downloadSpeedTimer->start(kDownloadTickMs);
        qDebug() << "start timer";
    }
    // Must be tested before isDownloading is set below, or the link and the first text would be
    // left out.
    if (!isDownloading) {
        if (!localDownloadDir.isEmpty() || !localDownloadDirCustom.isEmpty())
            createDownloadLink(getLinkFileName(true), false);
        setEntryText(tr(" DOWNLOADING "));
        setMenuIcon(QLatin1String(isPaused ? kIconDownloadingGrey : kIconDownloadingOrange));
    }
    isDownloading = true;
    isUnknown = false;
    // A job with output to download must have been uploaded, whatever was known of it before.
    isUploaded = true;
}

// Gives the menu back to the render state once no file is loading. If the job is neither rendering
// nor paused, the last text stays.
void PeskProject::setNoActiveDownloads()
{
    logJob(QLatin1String(": setNoActiveDownloads"), 3);
    setTrayActivity(false);
    stopDownloadTimer();
    qDebug() << "1157 downloadSpeedTimer->stop();";
    isDownloading = false;
    if (isRendering) {
        if (isQueued) {
            setEntryText(tr(" QUEUED (%1%)").arg(renderProgress));
            logJob(QLatin1String(": setText QUEUD 817"), 0);
            setMenuIcon(QLatin1String(kIconRenderingGray));
        } else {
            setEntryText(tr(" RENDERING (%1%)").arg(renderProgress));
            logJob(QLatin1String(": setText RENDERING 383"), 0);
            setMenuIcon(QLatin1String(kIconRenderingOrange));
        }
    }
    // Comes after the rendering texts, so the pause wins if both flags are set.
    if (isPaused) {
        setEntryText(tr(" PAUSED"));
        setMenuIcon(QLatin1String(kIconRenderingGray));
    }
}

// isUploaded is left alone: the job is idle, not done, and its restart and priority entries are
// offered again.
void PeskProject::setNoActiveUploads()
{
    logJob(QLatin1String(": setNoActiveUploads"), 3);
    uploadPriorityAction->setVisible(true);
    restartUploadAction->setVisible(true);
    setTrayActivity(false);
    stopUploadTimer();
    isUploading = false;
    setEntryText(tr(" UPLOAD IDLE"));
    setMenuIcon(QLatin1String(kIconUploadingGray));
}

// Stops the transfers by signal and leaves the job ready to go on. The byte counters are kept for
// the percentage in the text; restartDownloadSlot is what sets them to zero. setOutOfRenderPoints
// uses this as well.
void PeskProject::setDownloadPaused(bool forTest)
{
    logJob(QLatin1String(": setDownloadPaused"), 3);
    emit pauseDownloadSignal();
    stopDownloadTimer();
    qDebug() << "1090 downloadSpeedTimer->stop();";
    if (forTest)
        downloadPausedForTest = true;
    isDownloadPaused = true;
    isDownloading = false;
    isDownloaded = false;
    // Makes the job look for missing files again once it is resumed.
    checkForFilesToDownload = true;
    // Running files give the pass back when their aborted ends come in.
    if (runningDownloadsOfJob <= 0)
        endDownloadPass();
    if (!peskSettings->exitingApplication)
        setEntryText(tr(" DOWNLOAD PAUSED ") + percentText(percentOf(downloadedBytes, downloadBytesTotal))
                     + QStringLiteral("%"));
    setTrayActivity(false);
}

// Keeps bytesSentTotal, so the text can say how far the upload came. The signal goes out after the
// flags are set, so whoever handles it directly already finds isUploadPaused true.
void PeskProject::setUploadPaused(bool forTest)
{
    logJob(QLatin1String(": setUploadPaused"), 3);
    isMarkedForUpload = false;
    isUploading = false;
    isUploaded = false;
    isUploadPaused = true;
    if (forTest)
        uploadPausedForTest = true;
    setEntryText(tr(" UPLOAD PAUSED ") + percentText(percentOf(bytesSentTotal, uploadBytesTotal)) + QStringLiteral("%"));
    pauseUploadAction->setChecked(true);
    stopUploadTimer();
    emit pauseUploadSignal();
    setTrayActivity(false);
}

// Pauses or resumes, depending on isUploadPaused. Resuming is a full retry with an error count of
// 0, so the byte count and the lists of files start anew.
void PeskProject::uploadPausedSwitchSlot()
{
    if (!isUploadPaused) {
        qDebug() << "1670 setUploadPaused()";
        setUploadPaused(false);
        return;
    }
    // This text stays until the retry brings a new state.
    setEntryText(tr(" UPLOAD IDLE"));
    uploadError = false;
    isUploadPaused = false;
    retryUploadSlot(0);
    pauseUploadAction->setChecked(false);
}

// With resume true the download restarts even if it was not paused. The user's overwrite answers
// are kept, while errors and counters are cleared.
void PeskProject::downloadPausedSwitchSlot(bool resume)
{
    if (isDownloadPaused || resume) {
        isDownloadPaused = false;
        restartDownloadSlot(false, true);
        pauseDownloadAction->setChecked(false);
    } else {
        setDownloadPaused(false);
    }
}

// Can run more than once for a job, as setRendered calls it again when isDownloaded is set.
// Therefore the server report, the restartDownload line and the link each have their own guard,
// while the menu is simply set again.
void PeskProject::setDownloadFinished()
{
    logJob(QLatin1String(": setDownloadFinished"), 3);
    qDebug() << "testType: " << testType << "istest: " << isUploadTest << "d: " << isDownloadTest;

    // The flag is set before the kind of job is looked at, so a test emits its result once as
    // well. In admin mode nothing is reported and the flag stays false.
    if (!downloadFinishedSent && !peskSettings->adminMode) {
        downloadFinishedSent = true;
        if (isUploadTest || isDownloadTest) {
            qDebug() << "testjob finished";
            emit testFinishedSignal(testType, hasDownloadError);
        } else if (isUpdateDownloadJob) {
            qDebug() << "422 UPDATE";
        } else {
            QJsonObject data;
            data.insert(QStringLiteral("scene"), name);
            data.insert(QStringLiteral("progress"), 100);
            data.insert(QStringLiteral("server_download"), serverNumber);
            emit peskSettings->makeRequest(QStringLiteral("setDownloadProgress"), data, this, QString());
            emit peskSettings->makeRequest(QStringLiteral("setDownloadComplete"), data, this, QString());
            appendToCfgFile(QStringLiteral("downloadFinishedSent=true"));
        }
    }

    restartDownloadAction->setVisible(true);
    openFolderAction->setVisible(true);
    autostartAction->setVisible(false);
    deleteAction->setVisible(false);
    restartUploadAction->setVisible(false);
    pauseDownloadAction->setVisible(false);
    pauseUploadAction->setVisible(false);
    pauseUploadAction->setChecked(false);

    // Has to be tested before isDownloaded is set below. The line answers the restartDownload=true
    // that restartDownloadSlotMenuClick appends.
    if (!isDownloaded)
        appendToCfgFile(QStringLiteral("restartDownload=false"));

    isDownloaded = true;
    isRenderComplete = true;
    isDownloading = false;
    isUnknown = false;
    isUploaded = true;
    checkForFilesToDownload = false;
    stopDownloadTimer();

    logJob(QLatin1String(": setDownloadFinished - set DOWNLOADED (100%)"), 3);

    if ((!localDownloadDir.isEmpty() || !localDownloadDirCustom.isEmpty()) && mayLinkDownloadDir() && !linkCreated) {
        // Only a link that is really there is recorded in the .cfg.
        if (createDownloadLink(getLinkFileName(false), true)) {
            linkCreated = true;
            appendToCfgFile(QStringLiteral("linkCreated=true"));
        }
    }

    setEntryText(tr(" DOWNLOADED (100%)"));
    logJob(QLatin1String(": setText Downloaded in jobObject"), 3);
    setMenuIcon(QLatin1String(kIconCompleteOrange));
    // Without the unique connection each further call would add another one, and a single click
    // would open the folder several times.
    connect(jobAction, &QAction::triggered, this, &PeskProject::openJobDir, Qt::UniqueConnection);
    setTrayActivity(false);
}

// Puts the job into a paused error state that ends by itself: after 60,000 ms the timer runs a
// full restart, which clears the error and the overwrite answers. The user can act sooner through
// the menu entry.
void PeskProject::setDownloadError()
{
    log(name + QStringLiteral(": setDownloadError") + (downloadErrorText.isEmpty() ? QString() : QStringLiteral(": ") + downloadErrorText), 0);
    setMenuIcon(QLatin1String(kIconWaitingRed));
    qDebug() << name << " hasDownloadError = false 1604";
    hasDownloadError = true;
    downloadErrorMessageShown = true;
    isDownloadPaused = true;
    isDownloading = false;
    isDownloaded = false;
    // The last cause, when the transfer named one (a full disk, a refused login).
    notify(tr("Download Error"),
           tr("Download of job output failed several times")
               + (downloadErrorText.isEmpty() ? QString() : QStringLiteral("\n") + downloadErrorText),
           QStringLiteral("DownloadError"));
    setEntryText(tr(" DOWNLOAD ERROR..."));

    bool created = false;
    ensureErrorAction(tr("Download Error"), &created);
    // Set whether the entry is new or not: one left by an earlier render or upload error must now
    // lead to the download error, and so it gets the new label too.
    m_errorClick = ErrorClick::DownloadError;
    connectErrorAction();
    errorAction->setText(tr("Download Error"));

    if (!downloadRestartTimer) {
        downloadRestartTimer = new QTimer(this);
        downloadRestartTimer->setSingleShot(true);
        connect(downloadRestartTimer, &QTimer::timeout, this, [this] { restartDownloadSlot(true, true); });
    }
    // Starting a running timer begins its time again, so the wait counts from the latest error.
    downloadRestartTimer->start(kDownloadRestartMs);
}

// The automatic restart is called off first, so that it cannot begin while the user is deciding in
// the dialog.
void PeskProject::showDownloadErrorMessageSlot()
{
    if (downloadRestartTimer)
        downloadRestartTimer->stop();
    new DirSelectDialog(peskSettings, this, true, nullptr, true);
}

// Returns the download to its starting point and asks for a sync, which then finds the files to
// load. resetConfirmations drops the user's overwrite answers, resetDownloadErrors the error
// counts and file lists. What is set here must match the checks in repeatsRestartOfPass.
void PeskProject::restartDownloadSlot(bool resetConfirmations, bool resetDownloadErrors)
{
    // A pass restarts a new job twice (its counter, then its new folder).
    if (resetConfirmations && resetDownloadErrors && repeatsRestartOfPass()) {
        linkAndSync();
        return;
    }
    if (resetConfirmations) {
        overwriteAll = false;
        skipAll = false;
        overwriteNoList.clear();
        overwriteyeslist.clear();
    }
    qCDebug(DebugOutput::category) << "overwriteyeslist: " << overwriteyeslist;

    isDownloadPaused = false;
    isOutOfRenderPoints = false;
    isDownloaded = false;
    const bool lineSaid = appendToCfgFile(QStringLiteral("downloaded=false"));
    // The next end writes "downloaded=true" again, or a client restart would read the
    // earlier line and count the job as downloaded.
    downloadedLineWritten = false;
    isDownloading = false;
    // Files still running keep the job counted; the place is given back here only if none is left
    // to do it.
    if (runningDownloadsOfJob <= 0)
        endDownloadPass();
    downloadPriority = 0;
    checkForFilesToDownload = true;
    downloadPercentSent = 0;
    downloadedBytes = 0;

    if (resetDownloadErrors) {
        qCDebug(DebugOutput::category) << name + QStringLiteral(": resetDownloadErrors");
        hasDownloadError = false;
        downloadErrorMessageShown = false;
        downloadJobErrorCount = 0;
        downloadJobErrorRestartCount = 0;
        // A deadline of 0 ms has expired at once, so no wait from earlier errors holds up the new
        // start.
        downloadRestartWait = QDeadlineTimer(0);
        downloadErrorText.clear();
        failedDownloads.clear();
        downloadList.clear();
    } else {
        qCDebug(DebugOutput::category) << name + QStringLiteral(": not resetDownloadErrors");
    }

    // Forgotten first, so that a partial restart leaves nothing to be taken for a full one. The
    // pass is noted only after linkAndSync, and only if both resets were asked for and
    // appendToCfgFile returned true.
    m_restartPass = 0;
    linkAndSync();
    if (resetConfirmations && resetDownloadErrors && lineSaid)
        m_restartPass = DownloadRestartPass::current(peskSettings);
}

// The sync is requested even when no link may be made or no folder is set. The short way through
// restartDownloadSlot needs just these two steps.
void PeskProject::linkAndSync()
{
    if ((!localDownloadDir.isEmpty() || !localDownloadDirCustom.isEmpty()) && mayLinkDownloadDir())
        createDownloadLink(getLinkFileName(true), false);

    peskSettings->sendSyncSignal();
}

// True only if a full restart was noted in the current pass and nothing it sets has changed since.
// A single difference, such as one counted byte or one listed file, makes restartDownloadSlot do
// all its work again. An m_restartPass of 0 means that no restart is noted.
bool PeskProject::repeatsRestartOfPass() const
{
    // Every member the restart sets, as it sets them; a pass changes the .cfg's
    // "downloaded" word only through appendToCfgFile, which forgets the restart.
    return m_restartPass != 0 && m_restartPass == DownloadRestartPass::current(peskSettings) && !overwriteAll
        && !skipAll && overwriteNoList.isEmpty() && overwriteyeslist.isEmpty() && !isDownloadPaused
        && !isOutOfRenderPoints && !isDownloaded && !downloadedLineWritten && !isDownloading && !downloadPassCounted
        && downloadPriority == 0 && checkForFilesToDownload && downloadPercentSent == 0 && downloadedBytes == 0
        && !hasDownloadError && !downloadErrorMessageShown && downloadJobErrorCount == 0
        && downloadJobErrorRestartCount == 0 && downloadRestartWait.hasExpired() && downloadErrorText.isEmpty()
        && failedDownloads.isEmpty() && downloadList.empty();
}

// Counts the job, not its files, in the shared runningJobDownloads: three calls in a row raise it
// by one. Both this and endDownloadPass must go through downloadPassCounted, or the shared count
// would drift.
void PeskProject::countDownloadPass()
{
    if (downloadPassCounted)
        return;
    downloadPassCounted = true;
    ++peskSettings->runningJobDownloads;
}

// Returns true only if this call gave the place back, so calling it for a job that is not counted
// does no harm to the shared number.
bool PeskProject::endDownloadPass()
{
    if (!downloadPassCounted)
        return false;
    downloadPassCounted = false;
    --peskSettings->runningJobDownloads;
    return true;
}

// The line comes before the restart. As appendToCfgFile forgets a noted restart, the click gets
// the full restart and not the short way.
void PeskProject::restartDownloadSlotMenuClick()
{
    appendToCfgFile(QStringLiteral("restartDownload=true"));
    restartDownloadSlot(true, true);
}

// Clears what is known of the earlier attempt and asks for the folder contents of the upload
// server; it starts no transfer itself. errorCount is kept as uploadErrorCount, so automatic
// retries can go on counting. uploadBytesTotal is not reset here.
void PeskProject::retryUploadSlot(int errorCount)
{
    uploadError = false;
    uploadFailedForGood = false;
    // A count of 0 comes from the user (menu, error dialog, resume): no file waits.
    if (errorCount == 0)
        uploadRetriesReset = true;
    alreadyUploadingFilesHash.clear();
    uploadStartedList.clear();
    uploadFinishedList.clear();
    uploadList.clear();
    qDebug() << "retryUploadSlot() " << name;
    qDebug() << "bytesSentTotal = 0";
    isUploadPaused = false;
    isReadyForUpload = false;
    bytesSentTotal = 0;
    uploadPriority = 0;
    waitingForCheckFiles = false;
    isRestartUpload = true;
    uploadErrorCount = errorCount;
    isLocal = true;
    isMarkedForUpload = false;
    isUploading = false;
    isUploaded = false;
    emit peskSettings->getProjectFolderContentsSignal(serverNumberUpload);
}

// During a running download the entry in downloadList is enough. A job already downloaded has to
// be restarted, but only once the last question is answered. That restart empties downloadList as
// well, yet it keeps overwriteyeslist and overwriteAll, so the answer still holds when the files
// are checked again.
void PeskProject::addOverwriteDownload(const QString &fileName)
{
    DownloadFile file;
    file.serverFile = fileName;
    downloadList.push_back(file);
    if (isDownloaded && overwriteQuestionList.isEmpty())
        restartDownloadSlot(false, true);
}

// An open box keeps overwriteQuestionBusy set, and confirmOverwriteSlot returns at once while it
// is. The click therefore clears it first.
void PeskProject::confirmOverwriteClickedSlot(bool confirm, bool all, bool ignore)
{
    Q_UNUSED(ignore)
    overwriteQuestionBusy = false;
    confirmOverwriteSlot(confirm, all, false);
}

// Does two things in turn: it books the answer for pendingOverwriteFile, if there is one, and then
// works through overwriteQuestionList until a file needs a new box. With no file pending, confirm
// and all have no effect, and the call just starts the questions. One box at most is open per job.
void PeskProject::confirmOverwriteSlot(bool confirm, bool all, bool ignore)
{
    Q_UNUSED(ignore)
    if (overwriteQuestionBusy)
        return;
    overwriteQuestionBusy = true;

    if (!pendingOverwriteFile.isEmpty()) {
        const QString file = pendingOverwriteFile;
        // Emptied before the answer is booked, so the same file is not answered twice.
        pendingOverwriteFile.clear();
        if (confirm) {
            overwriteyeslist.insert(file);
            // Say five files were queued and the first box gets yes to all. The other four then go
            // through the loop below without a box, and a job already downloaded restarts only
            // with the last of them, when the list is empty.
            if (all)
                overwriteAll = true;
            addOverwriteDownload(file);
        } else {
            overwriteNoList.insert(file);
            if (all)
                skipAll = true;
        }
    }

    // Skipping all drops the open questions, and the sync lets the job go on without those files.
    if (skipAll) {
        overwriteQuestionList.clear();
        overwriteQuestionBusy = false;
        peskSettings->sendSyncSignal();
    }

    if (overwriteQuestionList.isEmpty()) {
        overwriteQuestionBusy = false;
        return;
    }

    bool boxShown = false;
    while (!overwriteQuestionList.isEmpty()) {
        const QString file = overwriteQuestionList.takeFirst();
        // A file queued twice is not asked about twice: an earlier no or yes still holds. If the
        // last entry is such a no and nothing is downloading, a sync is requested to get the job
        // going again.
        if (overwriteNoList.contains(file)) {
            if (!isDownloading && overwriteQuestionList.isEmpty()) {
                overwriteQuestionBusy = false;
                peskSettings->sendSyncSignal();
            }
            continue;
        }
        if (overwriteyeslist.contains(file))
            continue;
        if (overwriteAll) {
            addOverwriteDownload(file);
            continue;
        }
        auto *question = new ErrorMessage(
            tr("Overwrite File? ") + QStringLiteral("(Job: ") + name + QStringLiteral(")"),
            file + QStringLiteral("\n")
                + tr("A file with the same filename but a different filesize is already in the target folder. Overwrite?"),
            false, false, false, false, this);
        connect(question, &ErrorMessage::confirmOverwriteSignal, this, &PeskProject::confirmOverwriteClickedSlot);
        // Set before the box is shown, because the answer carries no file name and is matched to
        // this one.
        pendingOverwriteFile = file;
        question->show();
        boxShown = true;
        // The box does not block. The loop ends here with overwriteQuestionBusy still set, and
        // confirmOverwriteClickedSlot takes up the rest of the list after the click.
        break;
    }

    // The loop ends with a box shown or with the list empty.
    if (!boxShown)
        overwriteQuestionBusy = false;
}
