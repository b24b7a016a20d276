/*
 * Chooses the waiting job with the highest priority, gives its files to download slots and books
 * each result. downloadJob() prepares files and passes them to downloadFiles(), which starts a
 * slot; the slot's finished signal leads through downloadFinishedSlot() to fileFinished(), which
 * calls downloadJob() again. runningDownloads counts files over all jobs and runningDownloadsOfJob
 * those of one job, so every path that ends a file has to lower what its start raised. Events run
 * during a pass, so jobs can vanish between two statements.
 */
#include "vanefetch.h"

#include "downloaderobject.h"
#include "downloadresult.h"
#include "expedatworker.h"

#include "base/pathguard.h"
#include "peskproject.h"
#include "pesksettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

using fetch::DownloaderObject;

namespace {

// Takes a copy of the list for loops that call into jobs: a job deleted by such a call reads as
// null, and a change to the settings' list does not disturb the loop.
QList<QPointer<PeskProject>> guardedJobs(const QList<PeskProject *> &jobs)
{
    QList<QPointer<PeskProject>> guarded;
    for (PeskProject *job : jobs)
        guarded << job;
    return guarded;
}

// While an update download runs, only update jobs qualify, so ordinary jobs wait.
bool eligible(const PeskProject *job, bool updateRunning)
{
    return !job->isDeleted && !job->isDeletedLocal && !job->isDownloaded && !job->isDownloadPaused
           && !job->downloadList.empty() && (!updateRunning || job->isUpdateDownloadJob);
}

bool listed(const std::list<DownloadFile> &list, const QString &serverFile)
{
    for (const DownloadFile &file : list) {
        if (file.serverFile == serverFile)
            return true;
    }
    return false;
}

} // namespace

VaneFetch::VaneFetch()
    : VaneFetch(fetch::DownloadWorkerFactory())
{
}

VaneFetch::VaneFetch(const fetch::DownloadWorkerFactory &factory)
    : acceleratedShutdown(&fetch::ExpedatWorker::shutdown)
    , downloadLog(QStringLiteral("logFileDownload.log"))
    , workerFactory(factory)
{
    registerTransferTypes();
    stateTimer = new QTimer(this);
    // Slot states are published once a second even when no slot reports a rate.
    stateTimer->setInterval(1000);
    connect(stateTimer, &QTimer::timeout, this, &VaneFetch::downloadDetailsSlot, Qt::UniqueConnection);
    stateTimer->start();
    // Qt deletes a loaded plug-in only after main, when the SSH and TLS libraries are
    // torn down: the slots log out while the application is still there.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &VaneFetch::stopSlots);
}

VaneFetch::~VaneFetch()
{
    stopSlots();
}

void VaneFetch::stopSlots()
{
    // Each slot joins its thread, and its worker closes its connection; none may
    // outlive the log and the factory.
    qDeleteAll(downloaderList);
    // This runs at aboutToQuit and again from the destructor; the emptied list keeps the second
    // call from deleting the slots twice.
    downloaderList.clear();
}

int VaneFetch::getVersion()
{
    return 17;
}

void VaneFetch::setPeskSettings(PeskSettings *peskSettings)
{
    // The settings stay owned by the caller. log() and maxDownloads() rely on them, so they must
    // be set before jobs are handled.
    settings = peskSettings;
}

void VaneFetch::log(const QString &text, int level)
{
    settings->writeToLog(text, level);
}

int VaneFetch::maxDownloads() const
{
    // A bandwidth limit allows one transfer at a time. Otherwise a configured 0 still gives 1, so
    // downloads cannot stall on that setting.
    return settings->bandwidthLimitDownload ? 1 : qMax(1, settings->maxRunningDownloads);
}

// Runs one scheduling pass. It is entered again after each finished file and from downloadFiles(),
// so it may be nested within itself and reads the counters and the job afresh before each file.
void VaneFetch::downloadJob()
{
    if (!settings || settings->exitingApplication)
        return;
    if (!settings->syncActive) {
        for (const QPointer<PeskProject> &job : guardedJobs(settings->jobList)) {
            if (job && job->isDownloading)
                job->setDownloadPaused(false);
        }
        log(QStringLiteral("41 disconnectAllFtpSignal"), 3);
        emit disconnectAllFtpSignal();
        return;
    }

    PeskProject *chosen = nullptr;
    // Starting at -1 lets priority 0 win, while a job with a negative priority is never chosen. On
    // a tie the earlier job stays: priorities 5, 8, 8 choose the second job.
    int priority = -1;
    for (PeskProject *job : settings->jobList) {
        if (job && eligible(job, settings->updateDownloadRunning) && job->downloadPriority > priority) {
            priority = job->downloadPriority;
            chosen = job;
        }
    }

    if (!chosen) {
        // Nothing left to start does not mean nothing is running: the disconnect waits until the
        // last transfer has ended.
        if (runningDownloads == 0) {
            log(QStringLiteral("no more running downloads, disconnect"), 1);
            emit disconnectAllFtpSignal();
            for (const QPointer<PeskProject> &job : guardedJobs(settings->jobList)) {
                if (job && job->isDownloading)
                    job->setNoActiveDownloads();
            }
        }
        return;
    }

    // The calls and signals below may delete the job, so it is held by a guarded pointer and
    // tested again after them.
    QPointer<PeskProject> job(chosen);
    if (settings->adminMode && !job->isUpdateDownloadJob) {
        job->setDownloadFinished();
        return;
    }
    job->setDownloadStarted();
    if (!job)
        return;
    if (!settings->isPaid && !job->isUpdateDownloadJob && job->teamid == 0) {
        log(job->name + QStringLiteral(": download stopped, out of render points"), 0);
        emit job->pauseDownloadSignal();
        if (job)
            job->setOutOfRenderPoints();
        return;
    }

    const int limit = settings->useExpedatDown ? 1 : maxDownloads();
    // The pass lets events run: the job may be paused or deleted under it.
    while (job && !settings->exitingApplication && !job->isDownloadPaused && !job->isDeleted
           && runningDownloads < limit && !job->downloadList.empty()) {
        // The file leaves the list before events can run, so a nested pass cannot start it a
        // second time. If it does not start or is aborted, putBack() returns it.
        DownloadFile file = job->downloadList.front();
        job->downloadList.pop_front();
        const bool usable = prepareFile(job, file);
        // A refused file is counted too, because fileFinished() lowers the counter for it as well.
        ++runningDownloads;
        job->checkForFilesToDownload = job->downloadList.empty() && (job->isRendering || job->isPaused);
        if (usable) {
            downloadFiles(file);
        } else {
            // Reported like a worker's failure, once this pass is done.
            log(job->name + QStringLiteral(": refused download path: ") + file.serverFile, 0);
            // downloadFiles() normally raises this count; the refused file skips it. The queued
            // call lets the loop end before fileFinished() changes the counters and starts another
            // pass.
            ++job->runningDownloadsOfJob;
            QMetaObject::invokeMethod(
                this, [this, file] { fileFinished(file, fetch::DownloadFailed); }, Qt::QueuedConnection);
        }
        if (!job || runningDownloads >= limit || job->downloadList.empty())
            break;
    }
}

// Fills in the transport, remote path, local path and resume state of the file. False means that
// no acceptable local path came out, and the file must not be started.
bool VaneFetch::prepareFile(PeskProject *job, DownloadFile &file) const
{
    file.job = job;
    file.resume = false;
    file.resumeOffset = 0;
    // The first setting that is on wins: 2 for SFTP, then 1 for HTTPS, then 3 for ExpeDat, and 0
    // when none is set. downloadFiles() matches slots by this number.
    if (settings->useSftpDown)
        file.transportType = 2;
    else if (settings->useHttpsDown)
        file.transportType = 1;
    else if (settings->useExpedatDown)
        file.transportType = 3;
    else
        file.transportType = 0;

    if (job->isDownloadTest) {
        file.remotePath = QStringLiteral("optimizer/") + file.serverFile;
    } else {
        // A slash is added only where it is missing: "a/b" and "a/b/" both give "output/a/b/c.png"
        // for the file "c.png".
        const QString separator = job->downloadPath.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
        file.remotePath = QStringLiteral("output/") + job->downloadPath + separator + file.serverFile;
    }

    file.localDir = job->effectiveDownloadDir();
    QString name = file.serverFile;
    // Update archives are listed with a version query, which only the request keeps.
    if (job->isUpdateDownloadJob && name.contains(QLatin1Char('?')))
        name = name.left(name.indexOf(QLatin1Char('?')));
    // The listed name comes from outside, so an empty path here counts as a refusal. For an update
    // listed as "tool.zip?v=4" the local name is "tool.zip".
    file.localPath = PathGuard::strictChildPath(file.localDir, name);
    if (file.localPath.isEmpty())
        return false;

    // Only a partial copy that the marker vouches for is continued.
    const QFileInfo local(file.localPath);
    // Test jobs measure a whole transfer: a test cut by its time budget leaves a marker
    // that the next method's test must not continue from.
    if (!job->isUploadTest && !job->isDownloadTest && local.isFile()
        && QFile::exists(file.localPath + QStringLiteral(".dlstarted"))
        && local.size() > 0 && local.size() < file.fileSize) {
        // With a marker, 400 local bytes of a listed 1000 continue at offset 400. A local file of
        // 1000 bytes or more is not continued but requested whole.
        file.resume = true;
        file.resumeOffset = local.size();
    }
    return true;
}

// Starts one file on an idle slot of its transport, or on a new slot if none is idle. Slots are
// kept for reuse until stopSlots(). The caller must already have counted the file in
// runningDownloads.
void VaneFetch::downloadFiles(DownloadFile file)
{
    PeskProject *job = file.job;
    if (job && job->isUpdateDownloadJob) {
        // Update files go over HTTPS whatever prepareFile() chose from the settings.
        file.transportType = 1;
        file.isUpdate = true;
    } else {
        file.isUpdate = false;
    }

    DownloaderObject *slot = nullptr;
    for (DownloaderObject *candidate : qAsConst(downloaderList)) {
        if (!candidate->busy && candidate->downloaderType == file.transportType) {
            slot = candidate;
            break;
        }
    }
    if (!slot) {
        slot = new DownloaderObject(settings, downloaderList.size(), file.transportType, this, workerFactory);
        connect(this, &VaneFetch::disconnectAllFtpSignal, slot, &DownloaderObject::disconnectFtp);
        // Connected before downloadDetailsSlot below: the slot is freed and the result booked
        // before the states are read.
        connect(slot, &DownloaderObject::downloadFinishedSignal, this, &VaneFetch::downloadFinishedSlot);
        // The signal reaches every slot, so it carries the index of the one meant. The direct
        // connection hands the file over within the emit.
        connect(this, &VaneFetch::startDownloadSignal, slot, &DownloaderObject::setDownload, Qt::DirectConnection);
        connect(slot, &DownloaderObject::downloadRateSignal, this, &VaneFetch::downloadDetailsSlot);
        connect(slot, &DownloaderObject::downloadFinishedSignal, this, &VaneFetch::downloadDetailsSlot);
        downloaderList.append(slot);
    }
    slot->job = job;
    // Set before events run, or a nested pass could take the same slot for another file.
    slot->busy = true;
    if (job)
        ++job->runningDownloadsOfJob;

    QCoreApplication::processEvents();

    if (file.job && !file.job->isDownloadPaused && !file.job->isDeleted) {
        emit startDownloadSignal(file, slot->slotIndex);
    } else {
        // The job went away or was paused while events ran: the file does not start.
        slot->busy = false;
        // Takes back the caller's count; putBack() takes back the job's, which no longer matters
        // if the job is gone.
        --runningDownloads;
        if (file.job)
            putBack(file.job, file);
    }

    // Tries to fill the remaining places at once. An update file does not use ExpeDat, so the
    // limit of one does not apply after it.
    const int limit = settings->useExpedatDown && !file.isUpdate ? 1 : maxDownloads();
    if (runningDownloads < limit)
        downloadJob();
}

void VaneFetch::downloadFinishedSlot(DownloaderObject *slot, int code)
{
    // Freed first, because fileFinished() starts the next pass, which may reuse this slot. The
    // file is passed by value and so survives a new currentFile.
    slot->busy = false;
    PeskProject *job = slot->currentFile.job;
    if (job && code != fetch::DownloadDone && code != fetch::DownloadAborted && !slot->errorText.isEmpty()) {
        // The cause (a full disk, a refused login) in words a user can read.
        log(job->name + QStringLiteral(": ") + slot->currentFile.serverFile + QStringLiteral(": ") + slot->errorText, 0);
        job->downloadErrorText = slot->errorText;
    }
    fileFinished(slot->currentFile, code);
}

// Books the end of a file, whether it comes from a slot or was refused in downloadJob(). Each path
// lowers runningDownloads once and ends with a new pass, so the freed place is filled.
void VaneFetch::fileFinished(DownloadFile file, int code)
{
    PeskProject *job = file.job;
    --runningDownloads;
    if (!job) {
        // A job deleted in the middle of the file: only the counts and the slot are freed.
        writeToDownloadLog(QStringLiteral("file of a deleted job: \"") + file.remotePath
                               + QStringLiteral(": finished download, errorcode: ") + QString::number(code),
                           9);
        downloadJob();
        return;
    }

    writeToDownloadLog(job->name + QStringLiteral(": file: \"") + file.remotePath
                           + QStringLiteral(": finished download, errorcode: ") + QString::number(code)
                           + QStringLiteral(" errorCounter: ") + QString::number(file.errorCounter)
                           + QStringLiteral(" r: ") + QString::number(file.resume ? 1 : 0)
                           + QStringLiteral(" type: ") + QString::number(file.transportType),
                       9);
    // A job still rendering or paused may get more files, so an empty list asks for a new listing
    // instead of counting as the end.
    if (job->downloadList.empty() && (job->isRendering || job->isPaused)) {
        job->checkForFilesToDownload = true;
        log(job->name + QStringLiteral(": checkForFilesToDownloadOnNextUpdate = true (247)"), 1);
    }
    if (code == fetch::DownloadAborted) {
        // Neither downloaded nor failed; its marker stays.
        putBack(job, file);
        downloadJob();
        return;
    }
    // Only finished and failed files get here; for an aborted one putBack() has already lowered
    // the count.
    --job->runningDownloadsOfJob;

    if (code != fetch::DownloadDone) {
        log(job->name + QStringLiteral(": download error, file: ") + file.serverFile, 0);
        job->hasDownloadError = true;
        job->failedDownloads.append(file.serverFile);
    } else {
        job->downloadedFiles.insert(file.serverFile, file.fileSize);
    }

    // Update and test jobs have a fixed list and may end at once. Others wait until rendering is
    // complete or they are no longer paused, rendering or unknown.
    const bool jobMayEnd = job->isUpdateDownloadJob || job->isUploadTest || job->isDownloadTest
                           || job->isRenderComplete || !(job->isPaused || job->isRendering || job->isUnknown);
    // With two files left running and an empty list, the first to finish leaves a count of 1 and
    // nothing is sent; the second brings it to 0 and ends the job.
    if (job->downloadList.empty() && job->runningDownloadsOfJob == 0 && jobMayEnd) {
        if (job->hasDownloadError) {
            if (!job->isUpdateDownloadJob)
                ++job->downloadJobErrorCount;
            log(job->name + QStringLiteral(": hasDownloadError, retry"), 0);
            job->checkForFilesToDownload = true;
            log(job->name + QStringLiteral(": checkForFilesToDownloadOnNextUpdate = true (318)"), 0);
        } else {
            log(job->name + QStringLiteral(": download complete without error"), 0);
            job->isDownloaded = true;
        }
        if (!job->isDownloaded && job->downloadList.empty()) {
            job->checkForFilesToDownload = true;
            log(job->name + QStringLiteral(": checkForFilesToDownloadOnNextUpdate = true (331)"), 1);
        }
        log(job->name + QStringLiteral(": send jobDownloadFinishedSignal3, error?: ") + QString::number(code), 0);
        // The code is that of the last file: after an earlier failure it can still report success,
        // while hasDownloadError keeps the failure.
        emit jobDownloadFinishedSignal(job, code);
    }
    downloadJob();
}

// Returns a file that did not run to its end. It lowers only the job's count; the caller has to
// lower runningDownloads itself.
void VaneFetch::putBack(PeskProject *job, const DownloadFile &file)
{
    --job->runningDownloadsOfJob;
    // The file waits at the front for the next pass, unless a new listing has put it in
    // the list again; a pass with nothing running any more is over.
    if (!listed(job->downloadList, file.serverFile))
        job->downloadList.push_front(file);
    if (job->runningDownloadsOfJob <= 0)
        job->endDownloadPass();
}

void VaneFetch::downloadDetailsSlot()
{
    // The timer starts in the constructor, so this can run before the settings are set.
    if (!settings || settings->exitingApplication)
        return;
    QList<TransferState> states;
    for (const DownloaderObject *slot : qAsConst(downloaderList))
        states << slot->getDownloadState();
    settings->downloadStates = states;
}

void VaneFetch::writeToDownloadLog(QString text, int level)
{
    // A line is written only if its level is below logLevel: level 9 needs a logLevel of at least
    // 10.
    if (!settings || level >= settings->logLevel)
        return;
    // A line that cannot be written is dropped; the next one tries again.
    downloadLog.writeLine(LogFileWriter::formatLine(text));
}

void VaneFetch::exitApplicationSlot()
{
    // Running transfers stop at their next abort check, once exitingApplication is set.
    for (int i = 0; i < downloaderList.size(); ++i)
        emit disconnectAllFtpSignal();
    // The slots still exist at this point; stopSlots() deletes them later.
    if (acceleratedShutdown)
        acceleratedShutdown();
    emit readyForExitSignal(QStringLiteral("VaneFetch"));
}
