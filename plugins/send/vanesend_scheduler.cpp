// The upload scheduler: which job's files go next, and when a job is complete.

#include "vanesend.h"

#include "peskproject.h"
#include "pesksettings.h"
#include "texcachehandler.h"
#include "uploaderobject.h"
#include "zipahead.h"

#include "base/pathguard.h"
#include "transfer/archivespares.h"

#include <QFile>
#include <QPointer>
#include <QTimer>

void VaneSend::uploadJobSlot()
{
    if (!settings)
        return;
    if (m_running) {
        m_runAgain = true;
        return;
    }
    m_running = true;
    const qint64 runStartedMs = m_clock.elapsed();
    m_runStartedMs = runStartedMs;
    do {
        m_runAgain = false;
        runScheduler();
    } while (m_runAgain);
    m_running = false;
    armRetryTimer(runStartedMs);
}

bool VaneSend::backingOff(const QString &path, qint64 atMs) const
{
    const auto wait = m_retryWaits.constFind(path);
    return wait != m_retryWaits.constEnd() && wait->dueMs > atMs;
}

bool VaneSend::backingOff(const QString &path) const
{
    return backingOff(path, m_clock.elapsed());
}

int VaneSend::entriesBackingOff(const PeskProject *job, qint64 atMs) const
{
    if (m_retryWaits.isEmpty())
        return 0;
    int count = 0;
    for (const UploadFile &entry : job->uploadList)
        count += backingOff(entry.fileName, atMs) ? 1 : 0;
    return count;
}

void VaneSend::armRetryTimer(qint64 runStartedMs)
{
    // Only the waits that held a file back in the run (due after it began): a file due
    // before was free to start, and one that cannot start now is taken by a later run (a
    // finished file, a new job); re-arming for it would spin.
    const qint64 now = m_clock.elapsed();
    qint64 first = -1;
    for (const RetryWait &wait : qAsConst(m_retryWaits)) {
        if (wait.dueMs > runStartedMs && (first < 0 || wait.dueMs < first))
            first = wait.dueMs;
    }
    if (first < 0)
        return;
    const int delay = int(qMax<qint64>(0, first - now));
    if (!m_retryTimer->isActive() || m_retryTimer->remainingTime() > delay)
        m_retryTimer->start(delay);
}

void VaneSend::recordFailure(PeskProject *job, const QString &path, const UploaderObject *slot)
{
    const bool forGood = slot->retryCannotMend;
    int counter = 0;
    for (UploadFile &entry : job->uploadList) {
        if (entry.fileName != path)
            continue;
        // Raised on every failure, so that the give-up is reached.
        entry.errorCounter = forGood ? qMax(entry.errorCounter, giveUpAttempts) : entry.errorCounter + 1;
        counter = entry.errorCounter;
    }
    if (forGood || counter >= giveUpAttempts) {
        // It leaves the list at the next run: nothing to wait for. A given-up file keeps
        // its count, so a restart of the job does not begin again from the shortest wait.
        if (forGood)
            m_retryWaits.remove(path);
        else
            m_retryWaits[path].dueMs = 0;
        if (!forGood) {
            log(job->name + QStringLiteral(": given up after ") + QString::number(counter)
                    + QStringLiteral(" failed attempts: ") + path,
                0);
            return;
        }
        job->uploadFailedForGood = true;
        log(job->name + QStringLiteral(": no further attempt, the file leaves the upload: ") + path, 0);
        return;
    }
    RetryWait &wait = m_retryWaits[path];
    wait.failures += 1;
    const int delay = m_backoff.delayMs(wait.failures);
    wait.dueMs = m_clock.elapsed() + delay;
    log(job->name + QStringLiteral(": failed attempt ") + QString::number(counter) + QStringLiteral(" of ") + path
            + QStringLiteral(", next in ") + QString::number(delay) + QStringLiteral(" ms"),
        1);
}

bool VaneSend::waitingJobHasWork(PeskProject *job) const
{
    bool notUploadingFound = false;
    bool finishedElsewhere = false;
    for (const UploadFile &entry : job->uploadList) {
        const bool finishedByOther = finishedByAnyJob(entry.fileName);
        if (entry.alreadyUploading || filesInTransfer.contains(entry.fileName)) {
            if (finishedByOther)
                finishedElsewhere = true;
            continue;
        }
        notUploadingFound = true;
        if (!finishedByOther)
            break;
        finishedElsewhere = true;
    }
    return notUploadingFound || finishedElsewhere;
}

void VaneSend::runScheduler()
{
    pruneZipAhead();
    // Nothing starts while the application quits: a new transfer would only hold it.
    if (!settings->syncActive || settings->exitingApplication)
        return;

    PeskProject *chosen = nullptr;
    int best = -1;
    for (PeskProject *job : QList<PeskProject *>(settings->jobList)) {
        if (!job || job->isUploaded || job->uploadError || job->isDeleted || job->isDeletedLocal
            || job->isUploadPaused || job->uploadList.isEmpty() || !job->isReadyForUpload
            || !(job->isLocal || job->isLiveUploadJob))
            continue;
        if (job->uploadRetriesReset) {
            // The user started it afresh: its files go without waiting.
            job->uploadRetriesReset = false;
            for (const UploadFile &entry : job->uploadList)
                m_retryWaits.remove(entry.fileName);
        }
        if (job->waitingForUploadFromOtherJob && !waitingJobHasWork(job))
            continue;
        if (job->runningUploadsOfJob == job->uploadList.size())
            continue;
        // Nothing to start while the rest waits after failures: other jobs go on.
        const int backingOffCount = entriesBackingOff(job, m_clock.elapsed());
        if (backingOffCount > 0 && job->runningUploadsOfJob + backingOffCount >= job->uploadList.size())
            continue;
        // Strictly greater: of equal priorities the first listed stays chosen.
        if (job->uploadPriority > best) {
            chosen = job;
            best = job->uploadPriority;
        }
    }

    if (!chosen) {
        if (runningUploads != 0)
            return;
        // Nothing more to pack for now: the spares would only hold the disk.
        m_spares->clear();
        emit disconnectAllFtpSignal();
        for (PeskProject *job : liveJobs()) {
            if (job->isUploading)
                job->setNoActiveUploads();
            if (job->isMarkedForUpload && job->uploadList.isEmpty() && job->isReadyForUpload && !job->isUploadPaused
                && !job->isRenderComplete && !job->isUploaded && !job->waitingForCheckFiles && !job->uploadError)
                sendCheckFiles(job, QStringLiteral(": 105 send checkFilesSignal"), 0);
        }
        return;
    }

    if (settings->adminMode) {
        chosen->setUploaded();
        return;
    }

    log(chosen->name + QStringLiteral(" 71 selected for upload"), 3);
    if (chosen->isRestartUpload) {
        for (const UploadFile &entry : chosen->uploadList)
            filesInTransfer.remove(entry.fileName);
    }

    QPointer<PeskProject> job(chosen);
    processEvents();
    if (!job)
        return;
    job->setUploadStarted();
    if (!job->isUploading) {
        job->isUploading = true;
        // Once per upload: a job whose flag was cleared while it still holds its count
        // (a retry, a wait for another job) is not counted twice.
        if (!job->uploadCounted) {
            job->uploadCounted = true;
            settings->runningJobUploads += 1;
        }
    }
    job->waitingForUploadFromOtherJob = false;

    const bool handedOff = walkUploadList(job);
    if (!job)
        return;
    zipAhead(job);

    log(job->name + QStringLiteral(": uploadList.size: ") + QString::number(uploaders.size()), 3);
    log(job->name + QStringLiteral(": runningUploadsOfJob: ") + QString::number(job->runningUploadsOfJob), 3);
    log(job->name + QStringLiteral(": waitingForCheckFiles: ") + flag(job->waitingForCheckFiles), 3);
    log(job->name + QStringLiteral(": waitingForUploadFromOtherJob: ") + flag(job->waitingForUploadFromOtherJob), 3);

    if (!handedOff && job->uploadList.isEmpty()) {
        if (job->runningUploadsOfJob != 0 || job->waitingForCheckFiles)
            return;
        sendCheckFiles(job, QStringLiteral(": 259 send checkFilesSignal"), 3);
        if (anotherRunWanted()) {
            processEvents();
            uploadJobSlot();
        }
        return;
    }

    if (job->uploadList.isEmpty() || job->runningUploadsOfJob != 0)
        return;
    job->setUploadWaiting();
    if (markFinishedEntries(job)) {
        QTimer::singleShot(timings.removeFinishedDelayMs, this, &VaneSend::uploadJobSlot);
        return;
    }
    // Files that wait after a failure are still to send: the retry timer comes back.
    // Judged against the run's start, as the retry timer is armed: a wait that ran out
    // while the run went on still holds a file that is to be sent.
    if (job && entriesBackingOff(job, m_runStartedMs) == 0)
        decideCompletion(job);
}

bool VaneSend::walkUploadList(PeskProject *chosen)
{
    QPointer<PeskProject> job(chosen);
    bool handedOff = false;
    // Entries judged in this walk; needed only once the walk had to start again from
    // the top because the list changed while events were processed.
    QSet<QString> judged;
    bool rescanned = false;
    int i = 0;
    while (job && i < job->uploadList.size() && runningUploads < maxRunningUploads()) {
        UploadFile f = job->uploadList.at(i);
        const QString path = f.fileName;
        if (rescanned && judged.contains(path)) {
            ++i;
            continue;
        }
        judged.insert(path);

        if (f.removeFromList || f.errorCounter >= giveUpAttempts || f.alreadyFinished) {
            job->uploadList.removeAt(i);
            continue;
        }
        if (backingOff(path) && !filesInTransfer.contains(path)) {
            log(job->name + QStringLiteral(": waits after a failure: ") + path, 2);
            ++i;
            continue;
        }
        if (f.alreadyUploading && settings->runningJobUploads <= 1) {
            log(job->name + QStringLiteral(": 141 continue ") + path, 2);
            job->waitingForUploadFromOtherJob = true;
            ++i;
            continue;
        }

        bool inTransfer = filesInTransfer.contains(path);
        bool remove = false;
        if (!inTransfer) {
            for (PeskProject *other : liveJobs()) {
                if (other->uploadErrorFiles.value(path, false) && !other->isUploadTest) {
                    f.checkRemoteSize = true;
                    f.resume = true;
                }
                if (other->uploadFinishedList.contains(path)) {
                    // An upload test job sends its files even when another job finished them.
                    if (!job->isUploadTest || other->name == job->name) {
                        remove = true;
                        break;
                    }
                }
                if (other->uploadStartedList.contains(path)) {
                    if (other->name == job->name)
                        remove = true;
                    else
                        inTransfer = true;
                    job->alreadyUploadingFilesHash.insert(path, f.fileSize);
                    break;
                }
                if (other->alreadyUploadingFilesHash.contains(path)) {
                    inTransfer = true;
                    break;
                }
            }
        }

        if (inTransfer) {
            log(job->name + QStringLiteral(": 159 continue: ") + path, 2);
            job->waitingForUploadFromOtherJob = true;
            ++i;
            continue;
        }
        if (remove) {
            log(job->name + QStringLiteral(": 174 remove continue: ") + path, 2);
            job->uploadList.removeAt(i);
            continue;
        }

        startFile(job, i, f);
        handedOff = true;
        if (!job)
            break;
        // Starting a file processes events: the list may have changed meanwhile.
        if (i < job->uploadList.size() && job->uploadList.at(i).fileName == path) {
            ++i;
        } else {
            rescanned = true;
            i = 0;
        }
    }
    return handedOff;
}

void VaneSend::startFile(PeskProject *job, int index, UploadFile f)
{
    const QString path = f.fileName;
    log(job->name + QStringLiteral(": 217 no continue ") + path, 2);
    job->uploadStartedList.insert(path);
    job->alreadyUploadingFilesHash.insert(path, f.fileSize);
    filesInTransfer.insert(path);

    f.localPath = localPathOf(f);
    const int transport = transportCode();
    f.transportType = transport;

    // A retry continues what the server holds; the counter was raised by the failure.
    if (job->retryFiles.remove(path))
        f.resume = true;

    runningUploads += 1;
    f.job = job;

    if (zipRuleApplies(f)) {
        if (job->zipStreamFiles.contains(path))
            f.zipped = true;
        f.zip = true;
        f.resume = false;
        if (neverZipped(path))
            f.zip = false;
    }

    // Handing on may run events: the job may go meanwhile.
    QPointer<PeskProject> guard(job);
    texCacheHandler->checkAndUploadFile(f);

    // The next files' digests are made while this one travels.
    for (int next = index + 1, ahead = 0; guard && next < job->uploadList.size() && ahead < kHashedAhead; ++next) {
        UploadFile coming = job->uploadList.at(next);
        if (coming.removeFromList || coming.alreadyFinished || filesInTransfer.contains(coming.fileName))
            continue;
        coming.localPath = localPathOf(coming);
        coming.job = job;
        texCacheHandler->hashAhead(coming);
        ++ahead;
    }
}

bool VaneSend::zipRuleApplies(const UploadFile &file) const
{
    return transportCode() != UploaderFtp && settings->zipUpEnabled && file.fileSize > 100000;
}

void VaneSend::zipAhead(PeskProject *job)
{
    QStringList wanted;
    const int lanes = maxRunningUploads();
    if (runningUploads >= lanes) {
        const QString prefix = settings->localProjectsFolder + QLatin1Char('/') + settings->username;
        const QList<PeskProject *> jobs = liveJobs();
        int next = 0;
        for (const UploadFile &entry : qAsConst(job->uploadList)) {
            if (next >= lanes)
                break;
            const QString path = entry.fileName;
            if (filesInTransfer.contains(path) || entry.removeFromList || entry.errorCounter >= giveUpAttempts
                || entry.alreadyFinished || entry.alreadyUploading || backingOff(path))
                continue;
            bool elsewhere = false;
            for (const PeskProject *other : jobs) {
                elsewhere = other->uploadFinishedList.contains(path) || other->uploadStartedList.contains(path)
                            || other->alreadyUploadingFilesHash.contains(path);
                if (elsewhere)
                    break;
            }
            if (elsewhere)
                continue;
            // The next file a slot takes: packed now when it will be zipped and sent
            // for sure. A file looked up in the texture cache waits for its answer at its
            // turn (answered 1, it is never sent), and an archive kept from a failed
            // try is sent again as it is.
            ++next;
            UploadFile coming = entry;
            coming.localPath = localPathOf(entry);
            coming.job = job;
            if (!zipRuleApplies(coming) || neverZipped(path) || job->zipStreamFiles.contains(path)
                || texCacheHandler->takesPart(coming) || !coming.localPath.startsWith(prefix))
                continue;
            wanted << coming.localPath;
            if (!m_aheadFiles.contains(coming.localPath))
                m_aheadFiles.insert(coming.localPath, {job, path});
        }
    }
    // At most one archive ahead per slot: what is no longer next goes first.
    for (auto it = m_aheadFiles.begin(); it != m_aheadFiles.end();) {
        if (!wanted.contains(it.key()) && !filesInTransfer.contains(it->fileName)) {
            m_zipAhead->discard(it.key());
            it = m_aheadFiles.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString &localPath : qAsConst(wanted))
        m_zipAhead->pack(localPath);
}

bool VaneSend::aheadStillWanted(const AheadFile &ahead) const
{
    // Started: its worker claims it.
    if (filesInTransfer.contains(ahead.fileName))
        return true;
    const PeskProject *job = ahead.job.data();
    if (!settings->syncActive || settings->exitingApplication || !job || job->isDeleted || job->isDeletedLocal
        || job->isUploadPaused || job->uploadError || job->isUploaded || finishedByAnyJob(ahead.fileName))
        return false;
    for (const UploadFile &entry : job->uploadList) {
        if (entry.fileName == ahead.fileName)
            return !entry.removeFromList && !entry.alreadyFinished && entry.errorCounter < giveUpAttempts;
    }
    return false;
}

void VaneSend::pruneZipAhead()
{
    if (m_aheadFiles.isEmpty())
        return;
    const QStringList held = m_zipAhead->held();
    for (auto it = m_aheadFiles.begin(); it != m_aheadFiles.end();) {
        // Not held any more: claimed by its worker, or its pack failed.
        if (!held.contains(it.key())) {
            it = m_aheadFiles.erase(it);
        } else if (!aheadStillWanted(*it)) {
            m_zipAhead->discard(it.key());
            it = m_aheadFiles.erase(it);
        } else {
            ++it;
        }
    }
}

void VaneSend::dropAllZipAhead()
{
    m_zipAhead->discardAll();
    m_aheadFiles.clear();
}

QString VaneSend::localPathOf(const UploadFile &entry) const
{
    const QString inUserFolder = PathGuard::strictChildPath(settings->userFolder(), entry.fileName);
    return !inUserFolder.isEmpty() && QFile::exists(inUserFolder) ? inUserFolder : entry.localPath;
}

bool VaneSend::markFinishedEntries(PeskProject *chosen)
{
    QPointer<PeskProject> job(chosen);
    bool found = false;
    if (runningUploads >= maxRunningUploads())
        return false;
    for (int i = 0; job && i < job->uploadList.size(); ++i) {
        if (finishedByAnyJob(job->uploadList.at(i).fileName)) {
            job->uploadList[i].removeFromList = true;
            found = true;
        }
        processEvents();
        if (runningUploads >= maxRunningUploads())
            break;
    }
    return found;
}

void VaneSend::decideCompletion(PeskProject *job)
{
    if (!job->waitingForCheckFiles && !job->uploadError && !job->waitingForUploadFromOtherJob
        && runningUploads < maxRunningUploads()) {
        writeToUploadLog(QStringLiteral("checkFiles"), 9);
        log(QStringLiteral("357 checkfiles"), 0);
        job->waitingForCheckFiles = true;
        if (job->isUploadTest || job->isDownloadTest)
            job->setUploaded();
        else
            emit checkFilesSignal(job);
        return;
    }
    bool otherJobIsUploading = false;
    for (PeskProject *other : liveJobs()) {
        if (other != job && other->isUploading)
            otherJobIsUploading = true;
    }
    if (!otherJobIsUploading) {
        job->isUploading = false;
        job->waitingForUploadFromOtherJob = false;
    } else if (job->waitingForUploadFromOtherJob && runningUploads == 0) {
        job->waitingForUploadFromOtherJob = false;
    }
    QTimer::singleShot(timings.waitingRetryMs, this, &VaneSend::uploadJobSlot);
}

bool VaneSend::anotherRunWanted() const
{
    const int limit = maxRunningUploads();
    for (PeskProject *job : liveJobs()) {
        if ((job->isMarkedForUpload && !job->isUploaded && job->runningUploadsOfJob < limit)
            || (!job->uploadList.isEmpty() && job->runningUploadsOfJob < limit))
            return true;
    }
    return false;
}
