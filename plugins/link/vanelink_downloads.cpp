// Download lists and finished downloads.
#include "vanelink.h"

#include "base/fileworkqueue.h"
#include "base/textfilecache.h"
#include "cfgreader.h"
#include "downloadfolderindex.h"
#include "downloadrestartpass.h"
#include "peskproject.h"
#include "pesksettings.h"

#include <QStringBuilder>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include "base/retrybackoff.h"

namespace {

// Finds the jobs whose output has to be fetched, asks the server for their listings, and settles
// each job when its files have arrived or failed. generateDownloadFileListSlot sends the requests,
// parseGetOutputDir passes the answers on as a signal, and downloadJobFinishedSlot retries, asks
// for one last listing or closes the job. Flags on the job link these steps:
// checkForFilesToDownload asks for a listing, getOutputDirRunning shuts out repeated answers, and
// the two lastDownloadCheck flags track the final look. Calls made on the way can delete a job,
// which is why guarded pointers are tested again after some of them.
bool hasDownloadFolder(const PeskProject *job)
{
    return !job->localDownloadDir.isEmpty() || !job->localDownloadDirCustom.isEmpty();
}

// Asks for the job's output listing; its first answer is the one handled.
void requestOutputDir(VaneLink *link, PeskProject *job)
{
    // False means that an answer is still expected: parseGetOutputDir sets it to true with the
    // first one and drops those that follow. Without this reset the answer to a new request would
    // be dropped as well.
    job->getOutputDirRunning = false;
    QJsonObject data;
    data.insert(QStringLiteral("scene"), job->name);
    data.insert(QStringLiteral("size"), true);
    link->makeRequest(QStringLiteral("getOutputDir"), data, job, QString(), QString());
}

} // namespace

// One pass over the jobs, made only while sync is active and no transfer test is running. A job
// that gets past every check has its listing requested; the others are left for a later pass.
void VaneLink::generateDownloadFileListSlot()
{
    if (!settings || !settings->syncActive || settings->transferTestRunning)
        return;
    emit writeToLog(QStringLiteral("generateDownloadFileList, jobList.size:") + QString::number(settings->jobList.size()), 2);
    emit writeToLog(QStringLiteral("runningJobDownloads: ") + QString::number(settings->runningJobDownloads), 2);

    // These objects live until the slot returns and so span the whole loop. files and cfgs are not
    // mentioned again; they are here for their lifetime, so do not move them into a narrower
    // scope.
    SyncHold hold(this);
    DownloadRestartPass restarts(settings);
    DownloadFolderPass folders(settings);
    FileWorkQueue::Deferral files;
    TextFileCache::Pass cfgs;
    // Requests and folder choices run code of their own: walk a guarded copy.
    QVector<QPointer<PeskProject>> jobs;
    jobs.reserve(settings->jobList.size());
    for (PeskProject *job : qAsConst(settings->jobList))
        jobs << job;
    bool menuChanged = false;
    for (const QPointer<PeskProject> &job : qAsConst(jobs)) {
        // The null test comes first, because code run for an earlier job may have deleted this
        // one.
        if (!job || job->isUnknown || job->isDeletedLocal || job->isDeleted || !job->downloadEnabled)
            continue;
        // A job without a folder first gets the chance to take one from its cfg file, then from
        // the folder pass, and last from the default path. It is left for the next pass whichever
        // of these succeeds. A job whose folder dialog is open skips this block.
        if (!hasDownloadFolder(job) && !job->dirDialogOpen) {
            const QList<UploadFile> discarded = cfgReader->readPathsFromCfg(job, true, true);
            Q_UNUSED(discarded)
            folders.update(job);
            if (job && job->localDownloadDir.isEmpty() && job->name != CfgReader::liveJobName) {
                emit writeToLog(job->name % QLatin1String(": localDownloadDir not set, skip, then refresh"), 0);
                emit writeToLog(job->name % QLatin1String(": use default path, if exists, add number iteration 249"), 1);
                job->setDefaultDownloadPath(true);
            }
            continue;
        }
        if (job->isDownloaded || !job->checkForFilesToDownload) {
            emit writeToLog(job->name + QStringLiteral(" already downloaded, skip"), 1);
            continue;
        }
        // Keeps a sync pass from cutting short the wait that downloadJobFinishedSlot sets after a
        // failure. A default-constructed QDeadlineTimer counts as expired, so a job without such a
        // wait passes.
        if (!job->downloadRestartWait.hasExpired()) {
            if (logsAt(2))
                emit writeToLog(job->name + QStringLiteral(": waits before its download is tried again"), 2);
            continue;
        }
        if (!job->isRendering && !job->isPaused && !job->isRenderComplete) {
            emit writeToLog(job->name + QStringLiteral(": continue 232, not started or rendered"), 1);
            continue;
        }
        emit writeToLog(job->name + QStringLiteral(": runningDownloadsOfJob ") + QString::number(job->runningDownloadsOfJob), 0);
        if (job->runningDownloadsOfJob >= 1) {
            emit writeToLog(job->name + QStringLiteral(": continue 239, todo: should not be necessary"), 1);
            continue;
        }
        emit writeToLog(job->name + QStringLiteral(": getOutputDir - download job id: ") + job->id, 1);
        // Cleared before the request, so the next pass does not ask again while the answer is on
        // its way. A failed pass or the last check sets it again.
        job->checkForFilesToDownload = false;
        emit writeToLog(job->name + QStringLiteral(": checkForFilesToDownloadOnNextUpdate = false (505)"), 1);
        job->outputListReceived = false;
        // Reached without a folder while the folder dialog is open, since the first check lets
        // such a job through. No listing is requested then.
        if (!hasDownloadFolder(job)) {
            emit writeToLog(job->name + QStringLiteral(": error, tried sending getOutputDir for job without localDownloadDir! 249"), 1);
            emit writeToLog(job->name + QStringLiteral(": use default path, if exists, add number iteration 249"), 1);
            job->setDefaultDownloadPath(true);
        } else {
            job->outputListRequested = true;
            if (logsAt(3))
                emit writeToLog(QStringLiteral("makeRequest(\"getOutputDir\" 301"), 3);
            requestOutputDir(this, job);
        }
        menuChanged = true;
    }
    // One rebuild of the jobs menu for the pass, not one per job.
    if (menuChanged)
        emit buildRenderJobSubmenuSignal();
}

// Starts no download itself but hands the listing to the receivers of fileListUpdateSignal.
// Missing arrays are read as empty ones, so an empty listing is announced too.
void VaneLink::parseGetOutputDir(QJsonObject message, PeskProject *job)
{
    if (!job)
        return;
    const bool details = logsAt(3);
    if (details) {
        emit writeToLog(job->name + QStringLiteral(": jsonAction == \"getOutputDir\" "), 3);
        emit writeToLog(QStringLiteral("1654 jobObject->getOutputDirRunning: ") + QString::number(job->getOutputDirRunning ? 1 : 0), 3);
    }
    if (job->getOutputDirRunning) {
        if (details)
            emit writeToLog(QStringLiteral("return"), 3);
        return;
    }
    job->getOutputDirRunning = true;
    // lastDownloadCheck is set when a pass has ended, so this answer belongs to the final look,
    // and the next end of the pass will not ask for another.
    if (job->lastDownloadCheck) {
        job->lastDownloadCheckReceived = true;
        if (details)
            emit writeToLog(job->name + QStringLiteral(": lastDownloadCheckReceived = true;"), 3);
    }
    job->outputListReceived = true;
    if (!hasDownloadFolder(job)) {
        emit writeToLog(job->name + QStringLiteral(": getOutputDir received for job without localDowloadDir!"), 0);
        return;
    }
    if (details)
        emit writeToLog(job->name + QStringLiteral(": build dirList"), 3);
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    const QJsonArray folders = data.value(QStringLiteral("folders")).toArray();
    const QJsonArray files = data.value(QStringLiteral("files")).toArray();
    if (details)
        emit writeToLog(job->name + QStringLiteral(": send fileListUpdateSignal for job"), 3);
    emit fileListUpdateSignal(files, folders, job);
}

// A normal job comes through here twice. The first end asks for one more listing and returns; the
// second finds lastDownloadCheckReceived set, writes the cfg lines and reports the job as
// finished. Update jobs, test transfers and failed passes branch off in between.
void VaneLink::downloadJobFinishedSlot(PeskProject *jobObject, int error)
{
    // The outcome comes from the job's own counters, not from the last file's code.
    Q_UNUSED(error)
    if (!settings || !jobObject)
        return;
    QPointer<PeskProject> job(jobObject);
    int restartWaitMs = 0;

    // A retry in which no file failed is a success, so a passing failure does not end
    // in the error state once everything has arrived.
    const bool noFailure = job->failedDownloads.isEmpty();
    // With an error count of 2 and an empty failedDownloads the pass counts as a success, and both
    // counters return to 0. With the same count and one file still listed, it goes to the retry
    // branch.
    if ((job->downloadJobErrorCount < 1 && !job->hasDownloadError) || noFailure) {
        job->hasDownloadError = false;
        job->downloadErrorText.clear();
        job->downloadJobErrorCount = 0;
        job->downloadJobErrorRestartCount = 0;
        job->isDownloading = false;
        job->isDownloaded = true;
    } else {
        emit writeToLog(job->name + QStringLiteral(": DOWNLOAD FILE ERROR NEEDS TO BE HANDLED"), 0);
        // Allows ten restarts: the count rises from 0 to 10, and the next failed pass sets the
        // error state instead.
        if (job->downloadJobErrorRestartCount < 10) {
            job->checkForFilesToDownload = true;
            ++job->downloadJobErrorRestartCount;
            // Spread over time: ten restarts in a row would be gone before a short outage is.
            restartWaitMs = RetryBackoff(timings.downloadRetryBaseMs, timings.downloadRetryMaxMs)
                                .delayMs(job->downloadJobErrorRestartCount);
            job->downloadRestartWait = QDeadlineTimer(restartWaitMs);
            job->downloadJobErrorCount = 0;
            job->failedDownloads.clear();
            job->isDownloading = true;
            job->isDownloaded = false;
            job->lastDownloadCheckReceived = false;
        } else {
            job->setDownloadError();
            // setDownloadError may lead to the job being deleted, and the lines below still use
            // it.
            if (!job)
                return;
        }
    }

    job->endDownloadPass();
    emit writeToLog(job->name + QStringLiteral(": runningDownloadsOfJob: ") + QString::number(job->runningDownloadsOfJob), 0);
    emit writeToLog(job->name + QStringLiteral(": runningJobDownloads-- ") + QString::number(settings->runningJobDownloads), 0);

    if (job->isUpdateDownloadJob) {
        if (!job->hasDownloadError) {
            emit writeToLog(job->name + QStringLiteral(": Updatedownloadjobfinished"), 0);
            settings->updateDownloadRunning = false;
            emit updateDownloadFinishedSignal();
            if (settings->firstRunDone)
                settings->syncActive = true;
            else
                openLinkWithTokenSlot(settings->urlControlCenter);
        } else {
            emit writeToLog(QStringLiteral("error while downloading update files. try again"), 0);
            // Cleared before checkforUpdates runs, so that the check no longer sees an update
            // download as started.
            settings->updateDownloadStarted = false;
        }
        checkforUpdates();
        if (!job)
            return;
    }

    // Test transfers end here, without a last listing, cfg lines or a message to the user.
    if (job->isUploadTest || job->isDownloadTest) {
        job->setDownloadFinished();
        return;
    }

    // Asks once more, because new frames may have been rendered since the previous listing. A
    // failed pass also comes this way, as the retry branch reset lastDownloadCheckReceived, and
    // this block then sends its new request. Update jobs and jobs with an open overwrite question
    // are left out.
    if (!job->isUpdateDownloadJob && !job->lastDownloadCheckReceived && !job->overwriteQuestionBusy) {
        if (logsAt(3))
            emit writeToLog(job->name + QStringLiteral(": lastDownloadCheckReceived and set"), 3);
        job->checkForFilesToDownload = true;
        job->lastDownloadCheck = true;
        job->lastDownloadCheckReceived = true;
        job->isDownloaded = false;
        if (!hasDownloadFolder(job)) {
            emit writeToLog(job->name + QStringLiteral(": tried sending getOutputDir for job without localDownloadDir! 827"), 0);
            return;
        }
        // Above zero only after a failed pass; a successful one asks for its last listing at once.
        if (restartWaitMs > 0) {
            emit writeToLog(job->name + QStringLiteral(": download tried again in ") + QString::number(restartWaitMs)
                                + QStringLiteral(" ms"),
                            0);
            // Passing this as the context cancels the call if the VaneLink object is destroyed
            // first, and the captured QPointer turns null if the job is.
            QTimer::singleShot(restartWaitMs, this, [this, job] {
                // Gone or deleted meanwhile; without sync the next listing pass takes it.
                if (!job || job->isDeleted || job->isDeletedLocal || !settings || !settings->syncActive)
                    return;
                requestOutputDir(this, job);
            });
            return;
        }
        requestOutputDir(this, job);
        return;
    }

    // A pass without failures has reset the count to 0, so this concerns a job that is still
    // failing, for example one that has used up its ten restarts. It returns before anything is
    // recorded as downloaded.
    if (job->downloadJobErrorRestartCount > 2) {
        if (!job->downloadErrorMessageShown && job->downloadList.empty())
            job->restartDownloadSlot(false, false);
        emit downloadJobSignal();
        return;
    }
    emit writeToLog(job->name + QStringLiteral(": after lastDownloadCheck - checkForFilesToDownloadOnNextUpdate = false 803"), 0);
    job->lastDownloadCheck = false;
    job->downloadPriority = -1;
    job->checkForFilesToDownload = false;
    // While the overwrite question is open the outcome is not settled, so the job leaves before
    // the cfg lines and the finished message.
    if (job->overwriteQuestionBusy) {
        emit downloadJobSignal();
        return;
    }
    // Recorded only now, after the last listing brought nothing new: written at the first
    // end, a last listing lost with the connection (or a client killed meanwhile) would
    // leave the job read back as downloaded, and later frames would never be fetched.
    if (!job->isRendering && !job->isPaused && !job->isUpdateDownloadJob && !job->hasDownloadError
        && job->downloadJobErrorCount == 0 && !job->downloadedLineWritten) {
        job->appendToCfgFile(QStringLiteral("downloaded=true"));
        job->appendToCfgFile(QStringLiteral("restartDownload=false"));
        // Keeps the two lines from being appended again if the job reaches this point another
        // time.
        job->downloadedLineWritten = true;
    }
    job->setDownloadFinished();
    // setDownloadFinished may lead to the job's deletion, and the message below needs its name.
    if (!job)
        return;
    emit showMessageSignal(tr("Download finished"), job->name + QStringLiteral(" 100%... \n") + tr("Click here to open folder"),
                           QStringLiteral("DownloadEnd"), job);
    emit downloadJobSignal();
}
