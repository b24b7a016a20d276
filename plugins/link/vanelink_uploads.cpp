// Upload preparation and bookkeeping, texture cache answers, log-file upload.
#include "vanelink.h"

#include "base/debugoutput.h"
#include "base/fileworkqueue.h"
#include "base/linetext.h"
#include "base/textfilecache.h"
#include "cfgreader.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "vanelinkhelpers.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <cmath>
#include <functional>

using namespace linkjson;

namespace {

// The paths that jobs not deleted (the asking one included) have started to upload,
// each with the first such job in list order; made once per texture-folder answer,
// when the first file needs it.
class StartedPaths
{
public:
    explicit StartedPaths(const QList<PeskProject *> &jobs)
        : jobs(jobs)
    {
    }
    PeskProject *jobUploading(const QString &path)
    {
        build();
        return firstJob.value(path);
    }
    bool anyUploading(const QString &path)
    {
        build();
        return firstJob.contains(path) || firstJob.contains(path.mid(1));
    }

private:
    void build()
    {
        if (built)
            return;
        built = true;
        for (PeskProject *job : jobs) {
            if (job->isDeleted || job->isDeletedLocal)
                continue;
            for (const QString &path : qAsConst(job->uploadStartedList)) {
                if (!firstJob.contains(path))
                    firstJob.insert(path, job);
            }
        }
    }

    const QList<PeskProject *> jobs;
    bool built = false;
    QHash<QString, PeskProject *> firstJob;
};

// Appends "\r\n" + line to the job's .cfg in UTF-8; a file that does not open loses the
// line after the log says so.
void appendCfgLine(PeskProject *job, const QString &line, const QString &logText,
                   const std::function<void(const QString &, int)> &log)
{
    const QString path = job->cfgFilePath();
    if (PeskProject::cfgLastSays(path, line))
        return;
    // After the lines that still wait.
    FileWorkQueue::instance().settle(path);
    QFile file(path);
    if (!job->cfgAppendable(path) || !file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        log(QStringLiteral("Could not open file for appending autostart info"), 0);
        return;
    }
    log(job->name + logText, 1);
    const QByteArray bytes = (QStringLiteral("\r\n") + line).toUtf8();
    const bool written = file.write(bytes) == bytes.size();
    file.flush();
    file.close();
    // The kept contents follow; after a short write they are read again.
    TextFileCache::appended(path, written ? bytes : QByteArray());
}

// One line of the texture listing: "tex/<name>:size\r\n" without its first four
// characters. A line break in a name would split the host plug-ins' lines.
void writeListingLine(QFile &file, const QString &path, qint64 size)
{
    file.write((LineText::withoutLineBreaks(path) + QLatin1Char(':') + QString::number(size) + QStringLiteral("\r\n"))
                   .mid(4)
                   .toUtf8());
}

// Gives back the job's count in runningJobUploads, when the scheduler raised one.
void releaseUploadCount(PeskSettings *settings, PeskProject *job)
{
    if (!job->uploadCounted)
        return;
    job->uploadCounted = false;
    settings->runningJobUploads -= 1;
}

} // namespace

void VaneLink::checkFilesSlot(PeskProject *job)
{
    if (!settings || !job)
        return;
    // An upload test job ends here: the transfer optimizer only measures the upload.
    if (job->isUploadTest) {
        job->setUploaded();
        job->alreadyUploadingFilesHash.clear();
        job->uploadFinishedList.clear();
        return;
    }
    settings->writeToLog(QStringLiteral("417 ") + job->name + QStringLiteral(": send checkFiles"), 3);
    QString method = QStringLiteral("FTP");
    if (settings->ftpEncryptionUp)
        method = settings->ftpCCC ? QStringLiteral("FTPSCCC") : QStringLiteral("FTPS");
    if (settings->useSftpUp)
        method = QStringLiteral("SFTP");
    if (settings->useHttpsUp)
        method = QStringLiteral("HTTPS");
    if (settings->useExpedatUp)
        method = QStringLiteral("TORVA");
    makeRequest(QStringLiteral("checkFiles"),
                QJsonObject{{QStringLiteral("scene"), job->name},
                            {QStringLiteral("uploadMethod"), method},
                            {QStringLiteral("error"), job->uploadError},
                            {QStringLiteral("serverNumberUpload"), job->serverNumberUpload}},
                job);
}

void VaneLink::createDirsOnServerSlot(QSet<QString> dirsToCreateOnServer, PeskProject *jobObject)
{
    if (!settings || !jobObject)
        return;
    QJsonArray dirs;
    for (const QString &dir : qAsConst(dirsToCreateOnServer))
        dirs.append(dir);
    // A job already bound for data centre 2 stays there.
    if (jobObject->serverNumberUpload != 2)
        jobObject->serverNumberUpload = cfgReader->getServerNumberUpload(jobObject->name);
    makeRequest(QStringLiteral("createDirs"),
                QJsonObject{{QStringLiteral("dirs"), dirs},
                            {QStringLiteral("serverNumberUpload"), jobObject->serverNumberUpload}},
                jobObject);
}

void VaneLink::jobBaseFilesForUploadSlot(PeskProject *jobForUpload)
{
    if (!settings || !jobForUpload)
        return;
    PeskProject *job = jobForUpload;
    // The base files the projects scanner queued.
    const QList<UploadFile> baseFiles = job->uploadList;
    // "createDirs" leaves from inside this read when the job's folders are not known yet.
    job->uploadList = cfgReader->readPathsFromCfg(job, false, false);
    if (job->isUploaded && !job->isRestartUpload) {
        qDebug("383 return?");
        return;
    }
    if (job->jobLocalId.isEmpty())
        job->createJobLocalId();
    // Each in turn to the front: they stand in reverse order before the .cfg's files.
    for (const UploadFile &file : baseFiles)
        job->uploadList.prepend(file);
    if (job->waitingForCheckFiles)
        return;

    QJsonObject data{{QStringLiteral("size"), true}};
    qCDebug(DebugOutput::category) << "1309 serverNumberUpload: " << job->serverNumberUpload;
    job->serverNumberUpload = cfgReader->getServerNumberUpload(job->name);
    qCDebug(DebugOutput::category) << "1311 serverNumberUpload: " << job->serverNumberUpload;
    data.insert(QStringLiteral("serverNumberUpload"), job->serverNumberUpload);
    if (!job->isLiveUploadJob) {
        job->isReadyForUpload = false;
        emit writeToLog(job->name + QStringLiteral(": 414 isReadyForUpload = false"), 3);
    }
    makeRequest(QStringLiteral("getTexFolderContents"), data, job);
}

QHash<QString, qint64> VaneLink::buildHashFromJson(QJsonObject message)
{
    QHash<QString, qint64> hash;
    const QJsonArray files = message.value(QStringLiteral("data")).toObject().value(QStringLiteral("files")).toArray();
    for (const QJsonValue &value : files) {
        const QJsonObject file = value.toObject();
        const QString key = QStringLiteral("tex/") + file.value(QStringLiteral("file")).toString();
        bool saturated = false;
        const qint64 size = saturatedBytes(file.value(QStringLiteral("size")).toDouble(), &saturated);
        if (saturated)
            emit writeToLog(QStringLiteral("listed size out of range, kept at the limit: ") + key.left(200), 0);
        qDebug().noquote() << "dataHash.insert: " << key << size;
        hash.insert(key, size);
    }
    return hash;
}

void VaneLink::parseTextureCacheLookup(QJsonObject message)
{
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    emit texDbResultSignal(textOf(data.value(QStringLiteral("onlinePath"))),
                           textOf(data.value(QStringLiteral("checksum"))),
                           textOf(data.value(QStringLiteral("result"))));
}

void VaneLink::parseGetTexFiles(QJsonObject message)
{
    if (!settings)
        return;
    emit writeToLog(QStringLiteral("write ftp file"), 0);
    const QDir projects(settings->localProjectsFolder);
    QFile file(fileInFolder(settings->localProjectsFolder, QStringLiteral("orvex_qzlm_ftp_contents.txt")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        emit writeToLog(QStringLiteral("Could not open file"), 0);
        emit writeToLog(tr("Could not open file..."), 0);
        return;
    }
    // The server's keys are "tex/<name>"; both parts of the listing drop that folder.
    const QJsonObject files = message.value(QStringLiteral("data")).toObject().value(QStringLiteral("files")).toObject();
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        bool saturated = false;
        const qint64 size = saturatedBytes(std::trunc(it.value().toDouble()), &saturated);
        if (saturated)
            emit writeToLog(QStringLiteral("listed size out of range, kept at the limit: ") + it.key().left(200), 0);
        writeListingLine(file, it.key(), size);
    }
    // A reply that names its job lists that job's textures only: each push would
    // otherwise read every .cfg of the folder again.
    const QJsonValue scene = message.value(QStringLiteral("data")).toObject().value(QStringLiteral("scene"));
    const QString named = textOf(scene);
    for (PeskProject *job : QList<PeskProject *>(settings->jobList)) {
        if (!job || job->isDeleted || job->isDeletedLocal || (!named.isEmpty() && job->name != named))
            continue;
        for (const UploadFile &entry : cfgReader->readPathsFromCfg(job, true, false)) {
            if (entry.fileName.startsWith(QLatin1String("tex/")))
                writeListingLine(file, entry.fileName, entry.fileSize);
        }
    }
    file.close();
    QFile::remove(projects.filePath(QStringLiteral("orvex_qzlm_refresh_ftp.txt")));
}

void VaneLink::writeUploadFinishedFile(QString text)
{
    if (!settings)
        return;
    QFile file(fileInFolder(settings->userFolder(), QStringLiteral("preuploadcomplete.txt")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        emit writeToLog(QStringLiteral("Could not open preuploadcomplete file"), 0);
        return;
    }
    file.write(text.toUtf8());
    file.flush();
    file.close();
}

void VaneLink::parseCreateDirs(QJsonObject message, PeskProject *job)
{
    if (!settings)
        return;
    const QJsonValue result = message.value(QStringLiteral("data")).toObject().value(QStringLiteral("result"));
    if (!(result.isBool() && result.toBool())) {
        settings->writeToLog(QStringLiteral("1536 createDirs error"), 3);
        return;
    }
    settings->writeToLog(QStringLiteral("1526 createDirs true"), 3);
    if (job)
        job->setDirsCreated(true);
    else
        settings->writeToLog(QStringLiteral("1532 jobObject null"), 3);
}

void VaneLink::parseCheckFiles(QJsonObject message, PeskProject *job)
{
    if (!settings || !job)
        return;
    const auto log = [this](const QString &text, int level) { emit writeToLog(text, level); };
    log(job->name + QStringLiteral(": checkFiles received"), 0);
    // Only the answer to a pending check closes the upload: a second one for the same
    // check counts nothing and writes nothing again.
    if (!job->waitingForCheckFiles) {
        log(job->name + QStringLiteral(": no check pending, answer taken as seen"), 3);
        emit UploadJobSignal();
        return;
    }
    job->waitingForCheckFiles = false;
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    const QJsonValue result = data.value(QStringLiteral("result"));

    if (result.isBool() && result.toBool()) {
        log(job->name + QStringLiteral(": checkFiles true "), 0);
        makeRequest(QStringLiteral("setuploadchecked"),
                    QJsonObject{{QStringLiteral("scene"), job->name},
                                {QStringLiteral("custom"), QStringLiteral("QP")},
                                {QStringLiteral("serverNumberUpload"), job->serverNumberUpload}},
                    job);
        if (job->isLiveUploadJob)
            writeUploadFinishedFile(job->name);
        releaseUploadCount(settings, job);
        log(job->name + QStringLiteral(": setuploadchecked request, (353) runningJobUploads-- ")
                + QString::number(settings->runningJobUploads),
            0);
        job->setUploaded();
        log(job->name + QStringLiteral(": Upload finished, show message"), 0);
        emit showMessageSignal(tr("Upload finished"), job->name + tr("100%... \nClick to open Control Center"),
                               QStringLiteral("UploadEnd"), job);
        appendCfgLine(job, QStringLiteral("uploadfinished=true"), QStringLiteral(" 1562 writing uploadfinished info to config"), log);
        if (job->autostart) {
            // Cleared in memory only: a second answer submits nothing twice.
            job->autostart = false;
            makeRequest(QStringLiteral("addjob"),
                        QJsonObject{{QStringLiteral("prio"), job->prio}, {QStringLiteral("pack"), QStringLiteral("metered")}},
                        job);
        }
        if (job->isLiveUploadJob) {
            runJobDeleter(job);
            liveUploadJobCreated = false;
            // A new live-files list starts the next live upload job.
            directoryChangedSlot(settings->localProjectsFolder);
        }
    } else {
        // The live upload job too: its files stay, and the marker does not say it is done.
        releaseUploadCount(settings, job);
        log(job->name + QStringLiteral(": (1655) runningJobUploads-- ") + QString::number(settings->runningJobUploads), 3);
        job->uploadErrorCount += 1;
        job->isUploading = false;
        // The file server's reply, kept from the upload, stays unless the farm names a cause.
        const QString farmErrors = textOf(data.value(QStringLiteral("errors")));
        if (!farmErrors.isEmpty() || job->errorMessage.isEmpty())
            job->errorMessage = farmErrors;
        log(QStringLiteral("ERROR, check nok.") + job->name + QStringLiteral(" error count: ")
                + QString::number(job->uploadErrorCount),
            0);
        if (job->isReadyForUpload && !job->isUploaded) {
            if (job->uploadFailedForGood) {
                // No restart of the job mends it: the user sees why at once.
                log(job->name + QStringLiteral(": upload failed for good: ") + job->errorMessage, 0);
                job->setErrorUpload(true);
            } else if (job->uploadErrorCount <= 29) {
                qDebug("1701 retryUploadSlot");
                job->retryUploadSlot(job->uploadErrorCount);
            } else {
                qDebug().noquote() << "1653 setErrorUploadSignal " << (job->uploadError ? "true" : "false");
                job->setErrorUpload(true);
                if (job->isLiveUploadJob)
                    endFailedLiveJob(job);
            }
        }
    }
    emit UploadJobSignal();
}

void VaneLink::endFailedLiveJob(PeskProject *job)
{
    // It will send nothing more: ended as after a check, without the done marker, so
    // the next live-files list starts one new live job instead of being merged into it.
    emit writeToLog(job->name + QStringLiteral(": live upload failed, ended"), 0);
    runJobDeleter(job);
    liveUploadJobCreated = false;
    directoryChangedSlot(settings->localProjectsFolder);
}

void VaneLink::parseAddjob(QJsonObject message, PeskProject *job)
{
    if (!settings || !job)
        return;
    const auto log = [this](const QString &text, int level) { emit writeToLog(text, level); };
    log(QStringLiteral("ADDJOB"), 3);
    appendCfgLine(job, QStringLiteral("autostart=2"), QStringLiteral(" 1626 writing autostart info to config"), log);
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    job->id = textOf(data.value(QStringLiteral("id")));
    qDebug().noquote() << "assign id " + job->id + " to job " + job->name;
    if (data.contains(QStringLiteral("server_download")))
        job->serverNumber = wholeNumber(data.value(QStringLiteral("server_download")));
    if (data.contains(QStringLiteral("server_upload")))
        job->serverNumberUpload = wholeNumber(data.value(QStringLiteral("server_upload")));
}

void VaneLink::parseGetTexFolderContents(QJsonObject message, PeskProject *job)
{
    if (!settings || !job)
        return;
    if (!job->getTexFolderContentsPending) {
        emit writeToLog(job->name + QStringLiteral(": 1753 getTexFolderContents return"), 3);
        return;
    }
    job->getTexFolderContentsPending = false;
    const QHash<QString, qint64> onServer = buildHashFromJson(message);
    if (job->isUploaded || job->isRendering || job->isRenderComplete || job->isDownloading) {
        emit writeToLog(job->name + QStringLiteral(": already uploaded, do not upload again 1855"), 0);
        return;
    }
    job->bytesSentTotal = 0;
    emit writeToLog(job->name + QStringLiteral(": jobObject->uploadList.size(): ") + QString::number(job->uploadList.size()), 3);

    if (!job->isUploading) {
        StartedPaths started(settings->jobList);
        for (UploadFile &file : job->uploadList) {
            const qint64 remote = onServer.value(file.fileName, 0);
            if (remote != 0 && remote == file.fileSize) {
                file.alreadyFinished = true;
                job->bytesSentTotal += remote;
            } else if (remote != 0 && remote < file.fileSize) {
                qDebug("1977 resume");
                file.resume = true;
                file.resumeOffset = remote;
                job->bytesSentTotal += remote;
                if (started.anyUploading(file.fileName)) {
                    file.alreadyUploading = true;
                    job->alreadyUploadingFilesHash.insert(file.fileName, file.fileSize);
                    job->waitingForUploadFromOtherJob = true;
                    emit writeToLog(job->name + QStringLiteral(": file already uploading ") + file.fileName, 2);
                }
            } else if (remote == 0) {
                // Absent on the server (or empty there): maybe another job is sending it.
                if (PeskProject *other = started.jobUploading(file.fileName)) {
                    file.alreadyUploading = true;
                    job->alreadyUploadingFilesHash.insert(file.fileName, file.fileSize);
                    qDebug().noquote() << "from job: " << other->name;
                }
            }
            // Larger on the server than here: sent whole, nothing credited.
        }
    }

    if (!settings->syncActive) {
        qDebug("1837 setUploadPaused()");
        job->uploadPausedSwitchSlot();
        job->isUploadPausedByStopSync = true;
        return;
    }
    if (job->waitingForCheckFiles)
        return;
    if (!job->isUploading && !job->waitingForUploadFromOtherJob)
        emit showMessageSignal(tr("Upload started"), job->name, QStringLiteral("UploadStart"), job);
    if (!job->isLiveUploadJob) {
        job->serverNumberUpload = cfgReader->getServerNumberUpload(job->name);
        makeRequest(QStringLiteral("setuploadstarted"),
                    QJsonObject{{QStringLiteral("scene"), job->name},
                                {QStringLiteral("serverNumberUpload"), job->serverNumberUpload},
                                {QStringLiteral("teamid"), job->teamid}},
                    job);
    }
    emit writeToLog(job->name + QStringLiteral(": 1871 uploadJobSignal()"), 3);
    emit writeToLog(job->name + QStringLiteral(": 1911 isReadyForUpload = true"), 3);
    job->isReadyForUpload = true;
    job->setUploadIdle();
    emit UploadJobSignal();
}

// The farm's answers to packing and unpacking change nothing here.
void VaneLink::parsePack(QJsonObject message, PeskProject *job)
{
    Q_UNUSED(message)
    Q_UNUSED(job)
}

void VaneLink::parseUnpack(QJsonObject message, PeskProject *job)
{
    Q_UNUSED(message)
    Q_UNUSED(job)
}
