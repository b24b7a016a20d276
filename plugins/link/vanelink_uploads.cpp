// Upload preparation and bookkeeping, texture cache answers, log-file upload.
#include "vanelink.h"

#include "peskproject.h"

void VaneLink::checkFilesSlot(PeskProject *job) { Q_UNUSED(job) }

void VaneLink::uploadLogFilesSlot() {}

void VaneLink::createDirsOnServerSlot(QSet<QString> dirsToCreateOnServer, PeskProject *jobObject)
{
    Q_UNUSED(dirsToCreateOnServer)
    Q_UNUSED(jobObject)
}

void VaneLink::jobBaseFilesForUploadSlot(PeskProject *jobForUpload) { Q_UNUSED(jobForUpload) }

void VaneLink::parseTextureCacheLookup(QJsonObject message) { Q_UNUSED(message) }

void VaneLink::parseGetTexFiles(QJsonObject message) { Q_UNUSED(message) }

void VaneLink::parseCreateDirs(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }

void VaneLink::parseCheckFiles(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }

void VaneLink::parseAddjob(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }

void VaneLink::parseGetTexFolderContents(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }

void VaneLink::parsePack(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }

void VaneLink::parseUnpack(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }
