// Upload preparation and bookkeeping, texture cache answers, log-file upload.
#include "vanelink.h"

#include "cfgreader.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "vanelinkhelpers.h"

#include <QDebug>

using namespace linkjson;

namespace {

// The first job not deleted (this one included) that has started to upload the path.
PeskProject *jobUploading(const QList<PeskProject *> &jobs, const QString &path, bool alsoWithoutFirstCharacter)
{
    for (PeskProject *job : jobs) {
        if (job->isDeleted || job->isDeletedLocal)
            continue;
        if (job->uploadStartedList.contains(path)
            || (alsoWithoutFirstCharacter && job->uploadStartedList.contains(path.mid(1))))
            return job;
    }
    return nullptr;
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
    qDebug() << "1309 serverNumberUpload: " << job->serverNumberUpload;
    job->serverNumberUpload = cfgReader->getServerNumberUpload(job->name);
    qDebug() << "1311 serverNumberUpload: " << job->serverNumberUpload;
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
        const qint64 size = qRound64(file.value(QStringLiteral("size")).toDouble());
        qDebug().noquote() << "dataHash.insert: " << key << size;
        hash.insert(key, size);
    }
    return hash;
}

void VaneLink::parseTextureCacheLookup(QJsonObject message) { Q_UNUSED(message) }

void VaneLink::parseGetTexFiles(QJsonObject message) { Q_UNUSED(message) }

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

void VaneLink::parseCheckFiles(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }

void VaneLink::parseAddjob(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }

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

    const QList<PeskProject *> jobs = settings->jobList;
    if (!job->isUploading) {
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
                if (jobUploading(jobs, file.fileName, true)) {
                    file.alreadyUploading = true;
                    job->alreadyUploadingFilesHash.insert(file.fileName, file.fileSize);
                    job->waitingForUploadFromOtherJob = true;
                    emit writeToLog(job->name + QStringLiteral(": file already uploading ") + file.fileName, 2);
                }
            } else if (remote == 0) {
                // Absent on the server (or empty there): maybe another job is sending it.
                if (PeskProject *other = jobUploading(jobs, file.fileName, false)) {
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

void VaneLink::parsePack(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }

void VaneLink::parseUnpack(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }
