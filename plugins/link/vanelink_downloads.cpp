// Download lists and finished downloads.
#include "vanelink.h"

#include "peskproject.h"

void VaneLink::downloadJobFinishedSlot(PeskProject *jobObject, int error) { Q_UNUSED(jobObject) Q_UNUSED(error) }

void VaneLink::generateDownloadFileListSlot() {}

void VaneLink::parseGetOutputDir(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }
