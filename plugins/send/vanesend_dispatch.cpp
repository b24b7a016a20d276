// Hand-over of prepared files to the upload slots, and what a finished file changes.

#include "vanesend.h"

#include "fileremover.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "texcachehandler.h"
#include "uploaderobject.h"
#include "uploadresult.h"

#include "base/pathguard.h"
#include "transfer/archivespares.h"
#include "transfer/zipstream.h"

#include <QFile>
#include <QJsonObject>
#include <QPointer>

// Gives a file an idle slot of its transport type, or a new slot if none is free. startFile has
// already counted the file in runningUploads and put it in filesInTransfer, so each way out must
// either leave it to uploadFinishedSlot or undo both, as the branch for a vanished job does.
void VaneSend::uploadFiles(UploadFile file)
{
    PeskProject *job = file.job;
    if (!job) {
        // The job went while the file was on its way: nothing will report it.
        filesInTransfer.remove(file.fileName);
        runningUploads = qMax(0, runningUploads - 1);
        return;
    }

    // An idle slot of another type is passed over. With slot 0 idle but of the wrong type and slot
    // 1 busy, the file gets a new slot 2.
    UploaderObject *slot = nullptr;
    int slotIndex = -1;
    for (int i = 0; i < uploaders.size(); ++i) {
        if (!uploaders.at(i)->active && uploaders.at(i)->type == uploaderTypeFromCode(file.transportType)) {
            slot = uploaders.at(i);
            slotIndex = i;
            break;
        }
    }
    if (!slot) {
        // The index is the slot's place in uploaders. Slots are appended and reused, not taken out
        // here, so the number stays valid for startUploadSignal.
        slotIndex = uploaders.size();
        slot = new UploaderObject(settings, slotIndex, uploaderTypeFromCode(file.transportType), nullptr,
                                  timings.workerFactory);
        connect(this, &VaneSend::disconnectAllFtpSignal, slot, &UploaderObject::disconnectFtp);
        connect(slot, &UploaderObject::uploadFinishedSignal, this, &VaneSend::uploadFinishedSlot);
        // The signal reaches every slot, hence the slotIndex it carries. Being direct, setUpload
        // runs in the emitting thread, before emit returns.
        connect(this, &VaneSend::startUploadSignal, slot, &UploaderObject::setUpload, Qt::DirectConnection);
        connect(slot, &UploaderObject::uploadRateSignal, this, &VaneSend::uploadDetailsSlot);
        connect(slot, &UploaderObject::uploadFinishedSignal, this, &VaneSend::uploadDetailsSlot);
        slot->worker->setZipAhead(m_zipAhead);
        slot->worker->setArchiveSpares(m_spares);
        uploaders.append(slot);
    }
    slot->job = job;
    // Taken before processEvents below: an event handled there may hand on another file, which
    // would otherwise find this slot idle.
    slot->active = true;
    job->runningUploadsOfJob += 1;

    if (file.texCacheState == 1) {
        // The farm copied the file from its texture cache.
        slot->result = UploadSent;
        // No transfer runs for this file, so its size is added here and the finish is called
        // directly instead of through the slot's signal.
        job->bytesSentTotal += file.fileSize;
        uploadFinishedSlot(slot, file);
    } else {
        processEvents();
        // Events have just run and may have deleted the job, so the name is read through file.job
        // again and not through the raw pointer taken at the top.
        const QString name = file.job ? file.job->name : QString();
        log(name + QStringLiteral(": start upload file: ") + file.fileName, 0);
        writeToUploadLog(name + QStringLiteral(": file: \"") + file.fileName
                             + QStringLiteral("\": start upload, filesize: ") + QString::number(file.fileSize)
                             + QStringLiteral(" errorCounter: ") + QString::number(file.errorCounter)
                             + QStringLiteral(" r: ") + flag(file.resume) + QStringLiteral(" zip: ") + flag(file.zip)
                             + QStringLiteral(" type: ") + QString::number(slot->type),
                         9);
        emit startUploadSignal(file, slotIndex);
    }

    // Fills spare capacity for a marked job that has nothing running. uploadJobSlot chooses the
    // job itself, so one call is enough; inside a scheduler run it only asks for another pass.
    if (runningUploads < maxRunningUploads()) {
        for (PeskProject *other : liveJobs()) {
            if (other->isMarkedForUpload && !other->isUploaded && other->runningUploadsOfJob == 0) {
                processEvents();
                uploadJobSlot();
                break;
            }
        }
    }
}

// Books the result of one file: clears the marks that held the path back in other jobs, sorts the
// outcome into sent, stopped or failed, then frees the slot and runs the scheduler. The entry
// itself stays in uploadList; walkUploadList takes it out later.
void VaneSend::uploadFinishedSlot(UploaderObject *slot, UploadFile file)
{
    const QString path = file.fileName;
    filesInTransfer.remove(path);
    for (PeskProject *other : liveJobs()) {
        // While the path is in this hash, walkUploadList treats it as in transfer for other jobs
        // too, so it must go whatever the result was.
        if (other->alreadyUploadingFilesHash.remove(path) > 0)
            other->checkForFilesToDownload = true;
        filesInTransfer.remove(path);
    }

    // In the error test, a file named like the upload plus ".err" in the user folder turns any
    // result into a failure. This comes before result is read, so everything below sees the
    // simulated one.
    if (settings->errorTest) {
        const QString marker = PathGuard::strictChildPath(settings->userFolder(), path + QStringLiteral(".err"));
        if (!marker.isEmpty() && QFile::exists(marker))
            slot->result = UploadSimulatedFailure;
    }
    const int result = slot->result;

    QPointer<PeskProject> job(file.job.data());
    if (!job) {
        // The job was deleted while its file was sent: only the counters remain.
        releaseSlot(slot);
        uploadJobSlot();
        return;
    }

    // Balances the increment in uploadFiles. The job total and runningUploads are separate counts;
    // the latter falls in releaseSlot.
    job->runningUploadsOfJob -= 1;
    log(job->name + QStringLiteral(": upload file finish: ") + path + QStringLiteral(" errorcode: ")
            + QString::number(result),
        0);
    writeToUploadLog(job->name + QStringLiteral(": file: \"") + path + QStringLiteral(": finished upload, errorcode: ")
                         + QString::number(result) + QStringLiteral(" errorCounter: ")
                         + QString::number(file.errorCounter) + QStringLiteral(" r: ") + flag(file.resume),
                     9);
    // The path may be listed with or without a leading slash. An entry left behind would make
    // walkUploadList drop the file from this job's list as already started.
    job->uploadStartedList.remove(path);
    job->uploadStartedList.remove(QLatin1Char('/') + path);
    log(job->name + QStringLiteral(": 382 uploadError: ") + QString::number(result), 3);

    // A test job is over after this one file, sent or not: no retry is booked and the scheduler is
    // not called from here.
    if (job->isUploadTest) {
        job->uploadError = result != UploadSent;
        job->setUploaded();
        releaseSlot(slot);
        return;
    }

    if (result == UploadAborted) {
        // Stopped by the abort check (exit, sync off): neither sent nor failed. The entry
        // stays for the next run, which asks the server how much it holds.
        log(job->name + QStringLiteral(": file upload stopped: ") + path, 0);
        // Remembers that an archive exists: startFile then sets zipped, and zipAhead does not pack
        // the file anew.
        if (file.zipped)
            job->zipStreamFiles.insert(path);
        for (UploadFile &entry : job->uploadList) {
            if (entry.fileName == path)
                entry.checkRemoteSize = true;
        }
    } else if (result != UploadSent) {
        log(job->name + QStringLiteral(": file upload error: ") + path, 0);
        // The transfer's own reason, so that an upload error names what failed.
        if (!slot->errorText.isEmpty()) {
            log(job->name + QStringLiteral(": ") + slot->errorText, 0);
            job->errorMessage = slot->errorText;
        }
        if (file.zipped)
            job->zipStreamFiles.insert(path);
        // The two marks act in different places: uploadErrorFiles makes walkUploadList ask for the
        // remote size and resume, whichever job sends the file next, while retryFiles is used up
        // by startFile for one resume.
        job->uploadErrorFiles.insert(path, true);
        job->retryFiles.insert(path);
        recordFailure(job, path, slot);
        if (job->bytesSentTotal < 0)
            job->bytesSentTotal = 0;
    } else {
        log(job->name + QStringLiteral(": file upload finished: ") + path, 0);
        m_retryWaits.remove(path);
        // This makes the next walk remove the entry, also from other jobs that list the same file,
        // unless such a job is an upload test.
        job->uploadFinishedList.insert(path);
        if (file.zipped) {
            const QString archive = ZipStream::archivePath(file.localPath);
            // Where the spares do not take the archive, it goes to the remover; either way it no
            // longer stays with the file.
            if (!m_spares->keep(archive))
                m_archiveRemover->remove(archive);
        }
        if (file.texCacheState == 2)
            texCacheHandler->moveToCache(file, job->name);
    }
    job->uploadStartedList.remove(path);

    log(job->name + QStringLiteral(": uploadFile.jobObject->uploadList.size() ")
            + QString::number(job->uploadList.size()),
        3);
    log(job->name + QStringLiteral(": uploadFile.jobObject->runningUploadsOfJob ")
            + QString::number(job->runningUploadsOfJob),
        3);
    log(job->name + QStringLiteral(": runningUploads: ") + QString::number(runningUploads), 3);

    // True once the last file is through and an earlier walk has emptied the list. If the finished
    // entry is still listed, the scheduler run below removes it and sends the check.
    if (job->uploadList.isEmpty() && job->runningUploadsOfJob == 0 && !job->waitingForCheckFiles
        && !settings->exitingApplication && settings->loggedIn) {
        if (job->isUploadPaused) {
            // uploadCounted guards the shared counter: a paused job gives its place back once,
            // however many finishes arrive.
            if (job->uploadCounted) {
                job->uploadCounted = false;
                settings->runningJobUploads -= 1;
            }
        } else
            sendCheckFiles(job, QStringLiteral(": 331 send checkFilesSignal"), 3);
    }

    // Must come before the scheduler: with a limit of 1 and this file still counted,
    // walkUploadList would see 1 < 1 and start nothing.
    releaseSlot(slot);
    uploadJobSlot();
}

// Ends the file's share of the limit and makes the slot idle. The slot stays in uploaders with its
// connections, ready for the next file of its type.
void VaneSend::releaseSlot(UploaderObject *slot)
{
    runningUploads = qMax(0, runningUploads - 1);
    slot->active = false;
}

void VaneSend::uploadDetailsSlot()
{
    if (!settings || settings->exitingApplication)
        return;
    // Built in full and then assigned, one state per slot in slot order, idle slots included.
    QList<TransferState> states;
    for (const UploaderObject *slot : qAsConst(uploaders))
        states.append(slot->getUploadState());
    settings->uploadStates = states;
}
