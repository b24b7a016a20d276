/*
 * Brings the job list in line with the user folder and the server's listing, then picks the jobs
 * to upload. scanProjectsSlot() matches .cfg files to jobs, applies the server's checked markers
 * and ends with uploadPass(), which uploadProjects() also runs without a scan. The order matters,
 * because the isLocal and isUploaded flags decide which jobs the pass takes. A Listing lives for
 * one run, while the flags on the jobs carry the state from one run to the next.
 */
#include "localprojectsscanner.h"
#include "base/debugoutput.h"

#include "base/fileworkqueue.h"
#include "base/textfilecache.h"
#include "cfgreader.h"
#include "peskproject.h"
#include "pesksettings.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

namespace {

const char *flag(bool value)
{
    return value ? "true" : "false";
}

} // namespace

LocalProjectsScanner::LocalProjectsScanner(PeskSettings *settings, QObject *parent)
    : QObject(parent)
    , settings(settings)
{
}

LocalProjectsScanner::Listing::Listing(const QJsonArray &files)
    : files(files)
{
}

// The job file, preview and .cfg are named here although uploadList may not hold them yet:
// queueBaseFiles() adds them later and compareWithListing() then looks them up. A name left out
// would still be answered correctly, but at the cost of indexing the whole listing.
void LocalProjectsScanner::Listing::wantJobFiles(const QList<PeskProject *> &jobs)
{
    for (const PeskProject *job : jobs) {
        want(job->name + QStringLiteral(".ischecked"));
        want(job->name);
        want(job->name + QStringLiteral(".jpg"));
        want(job->name + QStringLiteral(".cfg"));
        for (const UploadFile &file : job->uploadList)
            want(file.fileName);
    }
}

QVector<double> LocalProjectsScanner::Listing::sizesOf(const QString &name)
{
    // A first lookup of a wanted name indexes the wanted names only; a later lookup of an unwanted
    // one indexes everything, and no further pass follows. A name passed to want() after a partial
    // index would count as wanted, trigger no new pass and read as not listed.
    if (!indexed || (!complete && !wanted.contains(name)))
        index(indexed || !wanted.contains(name));
    return sizes.value(name);
}

void LocalProjectsScanner::Listing::index(bool everything)
{
    indexed = true;
    complete = everything;
    // A second, complete pass starts from nothing, or the sizes of the wanted names would be in
    // the lists twice.
    sizes.clear();
    for (const QJsonValue &entry : qAsConst(files)) {
        // An entry that is no object or has no "file" reads as an empty name, and a missing size
        // reads as 0.
        const QJsonObject object = entry.toObject();
        const QString name = object.value(QStringLiteral("file")).toString();
        if (everything || wanted.contains(name))
            sizes[name].append(object.value(QStringLiteral("size")).toDouble());
    }
}

void LocalProjectsScanner::scanProjectsSlot(QJsonArray serverFiles, int serverNumberUpload)
{
    if (!settings)
        return;
    // The count only: a listing holds tens of thousands of entries.
    qDebug().noquote() << "LocalProjectsScanner::scanProjectsSlot(QJsonArray remoteFileNames) " << serverFiles.size()
                       << "entries";
    // One pass over the jobs: each .cfg looked at on disk once, their appends written
    // by the file-work thread.
    FileWorkQueue::Deferral deferral;
    TextFileCache::Pass cfgs;
    CfgReader *reader = new CfgReader(settings, nullptr);
    Listing listing(serverFiles);

    // The first job of each name not deleted here, in list order; a job deleted on
    // the server only still matches.
    QHash<QString, PeskProject *> localJobs;
    localJobs.reserve(settings->jobList.size());
    for (PeskProject *job : qAsConst(settings->jobList)) {
        if (!job->isDeletedLocal && !localJobs.contains(job->name))
            localJobs.insert(job->name, job);
    }

    const QString userFolder = settings->userFolder();
    // QDir takes an empty path as the current directory, so without this check job files would be
    // looked for wherever the program happens to run.
    const QStringList files = userFolder.isEmpty()
        ? QStringList()
        : QDir(userFolder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    bool newJobs = false;
    for (const QString &file : files) {
        const QString name = CfgReader::jobNameFromFile(file);
        if (name.isEmpty())
            continue;
        settings->writeToLog(QStringLiteral("local jobNameFromFile: ") + name, 1);
        // Jobs deleted here are not in localJobs, so a .cfg that turns up again under such a name
        // gets a new job.
        PeskProject *job = localJobs.value(name);
        if (job) {
            settings->writeToLog(QStringLiteral("local found jobNameFromFile: ") + name, 1);
            if (!job->isUploading && !job->isUploadPaused && !job->waitingForCheckFiles)
                reader->readPathsFromCfg(job, true, false);
        } else {
            settings->writeToLog(name + QStringLiteral(": local job not found, create job "), 0);
            job = new PeskProject(settings, name, QString(), nullptr);
            if (name == CfgReader::liveJobName) {
                qDebug().noquote() << name << " 66 is liveUploadJob";
                // JobDeleter goes by this flag: it leaves the textures of a live upload job on
                // disk.
                job->isLiveUploadJob = true;
            }
            settings->jobList.append(job);
            // Entered at once, so that another file yielding the same name in this scan finds this
            // job instead of creating a second one.
            localJobs.insert(name, job);
            newJobs = true;
        }
        // Only a job whose job file lies beside its .cfg can be uploaded, and only when
        // the .cfg can be read.
        if (QFileInfo(CfgReader::userFilePath(settings, name)).isFile()
            && !CfgReader::oversized(settings, CfgReader::userFilePath(settings, file))) {
            job->isLocal = true;
        } else {
            // With the mark cleared, uploadPass() examines the job afresh once its job file is
            // back; a mark left standing would make the pass skip it.
            job->isLocal = false;
            job->isMarkedForUpload = false;
        }
    }

    if (newJobs) {
        // Once for all the jobs this scan made.
        qDebug("70 lpc send buildRenderJobSubmenuSlot");
        emit buildRenderJobSubmenuSignal();
    }

    // The server's marker that a job's upload has been checked.
    const QList<PeskProject *> jobs = settings->jobList;
    listing.wantJobFiles(jobs);
    for (PeskProject *job : jobs) {
        if (job->isDeleted || job->isDeletedLocal)
            continue;
        qCDebug(DebugOutput::category).noquote() << "currentLocalProjectName" << job->name;
        const int markers = listing.sizesOf(job->name + QStringLiteral(".ischecked")).size();
        for (int i = 0; i < markers; ++i) {
            qCDebug(DebugOutput::category, "is already uploaded");
            // While isRestartUpload is set a listed marker is ignored, so it cannot settle the
            // upload that is being restarted.
            if (!job->isUploaded && !job->isRestartUpload)
                job->setUploaded();
        }
    }

    emit getProjectStatesSignal();
    uploadPass(listing, serverNumberUpload);
    // The reader has no parent, so this call is what frees it; the early return above comes before
    // it is created.
    reader->deleteLater();
}

// Does not look for new .cfg files and takes isLocal as it stands, so a job file added since the
// last scan is picked up only after the next one.
void LocalProjectsScanner::uploadProjects(QJsonArray fileNames, int serverNumberUpload)
{
    if (!settings)
        return;
    FileWorkQueue::Deferral deferral;
    TextFileCache::Pass cfgs;
    Listing listing(fileNames);
    listing.wantJobFiles(settings->jobList);
    uploadPass(listing, serverNumberUpload);
}

void LocalProjectsScanner::uploadPass(Listing &listing, int serverNumberUpload)
{
    qCDebug(DebugOutput::category) << "upload joblist size: " << settings->jobList.size();
    // The loop walks a copy, because a slot of jobForUploadSignal may change the job list while
    // the pass is running.
    const QList<PeskProject *> jobs = settings->jobList;
    for (PeskProject *job : jobs) {
        qCDebug(DebugOutput::category).nospace() << "205 job: " << job->name << " isUploaded:" << flag(job->isUploaded)
                           << " isMarkedForUpload: " << flag(job->isMarkedForUpload)
                           << " isLocal: " << flag(job->isLocal) << " isInknown: " << flag(job->isUnknown)
                           << " isUploading: " << flag(job->isUploading)
                           << " isDownloaded: " << flag(job->isDownloaded)
                           << " isUploadPaused: " << flag(job->isUploadPaused)
                           << " isUploadPausedByStopSync: " << flag(job->isUploadPausedByStopSync)
                           << " isUploading: " << flag(job->isUploading)
                           << " isDeleted: " << flag(job->isDeleted)
                           << " isDeletedLocal: " << flag(job->isDeletedLocal)
                           << " checkForFilesToDownload: " << flag(job->checkForFilesToDownload);
        if (job->isUploadPaused || job->isUploading) {
            qCDebug(DebugOutput::category, "206 continue");
            continue;
        }
        if (job->isDeletedLocal) {
            qCDebug(DebugOutput::category, "idl continue");
            continue;
        }
        // Asked first so that the text is not built for each job when this level is not logged.
        if (settings->writesToLog(3))
            settings->writeToLog(job->name + QStringLiteral(": while 149"), 3);
        // Each job is examined once: the mark stays until a pause, a restart, a missing
        // job file or the upload's end clears it.
        if (job->isUploaded || job->isMarkedForUpload || job->isUploading || job->waitingForCheckFiles
            || !job->isLocal) {
            qCDebug(DebugOutput::category, "skip");
            qCDebug(DebugOutput::category) << "(*ij)->isMarkedForUpload" << flag(job->isMarkedForUpload);
            continue;
        }
        job->uploadBytesTotal = 0;
        qCDebug(DebugOutput::category).noquote() << job->name << " set uploadBytesTotal = 0";
        job->serverNumberUpload = serverNumberUpload;
        // queueBaseFiles() appends without looking for duplicates. The mark set further down keeps
        // the next pass from queueing the same files again. It must run before the comparison,
        // which covers only what is in uploadList by then.
        queueBaseFiles(job);
        compareWithListing(job, listing);

        // Set before the signal, so a slot that runs at once sees the job marked, and a pass
        // started from there skips it.
        if (!job->isUploadPaused)
            job->isMarkedForUpload = true;
        // A job that is already rendering, rendered, downloading or downloaded is marked but not
        // handed on, and later passes skip it for as long as the mark stays.
        if (!job->isUploadPaused && !job->isUploading && !job->isUploaded && !job->isRendering
            && !job->isRenderComplete && !job->isDownloading && !job->isDownloaded) {
            qCDebug(DebugOutput::category).noquote() << "312 upload " << job->name;
            emit jobForUploadSignal(job);
        } else {
            qCDebug(DebugOutput::category).noquote() << "321 not upload " << job->name;
        }
    }
}

// The job file, its preview image and its .cfg, each when it exists; the upload side
// finds them at <user folder>/<fileName>.
void LocalProjectsScanner::queueBaseFiles(PeskProject *job)
{
    const QString names[] = {job->name, job->name + QStringLiteral(".jpg"), job->name + QStringLiteral(".cfg")};
    for (const QString &name : names) {
        const QString path = CfgReader::userFilePath(settings, name);
        // The size that goes up includes the lines that still wait.
        FileWorkQueue::instance().settle(path);
        // Queried only after settle(), since QFileInfo caches what it reads and an earlier query
        // could keep the old size.
        const QFileInfo info(path);
        // Also drops a name that would leave the user folder: its path is empty, and an empty path
        // is no file.
        if (!info.isFile())
            continue;
        UploadFile file;
        file.fileName = name;
        file.fileSize = info.size();
        job->uploadList.append(file);
        job->uploadBytesTotal += file.fileSize;
    }
}

void LocalProjectsScanner::compareWithListing(PeskProject *job, Listing &listing)
{
    // A file that is not listed has no sizes, so the inner loop does not run and its flags stay as
    // they were. The flags are set here but not cleared, so one equal size among several objects
    // of a name is enough for removeFromList.
    for (UploadFile &file : job->uploadList) {
        // Every listed object of the name is applied, in listing order.
        for (const double remote : listing.sizesOf(file.fileName)) {
            const double local = double(file.fileSize);
            // JSON numbers arrive as double, which holds whole byte counts exactly up to 2^53, so
            // testing for equality works for file sizes.
            if (remote == local) {
                file.removeFromList = true;
            } else if (local < remote) {
                // A larger remote object cannot be the beginning of the local file, so there is
                // nothing to resume: 400 bytes here against 1000 listed adds the whole 400.
                job->uploadBytesTotal += file.fileSize;
            } else {
                file.resume = true;
                // What is left to send lies between nothing and the whole file, whatever
                // the listing says: no cast of an out-of-range difference.
                if (remote < 0)
                    job->peskSettings->writeToLog(job->name + QStringLiteral(": listed size out of range: ") + file.fileName, 0);
                // With 1000 bytes here and 400 listed, 600 are added. A listed size of 0 or below
                // adds all 1000. The cast stays in range because remote is above 0 and below the
                // local size in this branch.
                job->uploadBytesTotal += remote > 0 ? file.fileSize - qint64(remote) : file.fileSize;
            }
        }
    }
}
