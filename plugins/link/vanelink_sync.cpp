// Job-state synchronisation, folder watching and local job deletion.
#include "vanelink.h"

#include "peskproject.h"

void VaneLink::syncSlot()
{
    emit writeToLog(QStringLiteral("syncsignal received"), 3);
    getProjectStatesRunning = false;
    getProjectsStatesRequestWhileRunning = false;
    emit writeToLog(QStringLiteral("2046 send getProjectStates request"), 3);
    requestProjectStates(QStringLiteral("syncslot"));
    const QJsonObject info{{QStringLiteral("info"), QStringLiteral("syncslot")}};
    makeRequest(QStringLiteral("getRenderpoints"),
                QJsonObject{{QStringLiteral("custom"), info}, {QStringLiteral("virtual"), true}});
}

void VaneLink::getProjectStatesSlot()
{
    emit writeToLog(QStringLiteral("1897 getProjectStates request"), 3);
    requestProjectStates(QStringLiteral("slot"));
}

// The answer to the outstanding request did not come: forget it and ask again.
void VaneLink::getProjectStatesTimerSlot()
{
    getProjectStatesTimer->stop();
    getProjectStatesRunning = false;
    getProjectsStatesRequestWhileRunning = false;
    emit writeToLog(QStringLiteral("+++++++++++++++++++++++++++++++++++++ getProjectStatesTimer TIMEOUT ++++++++++++++++++++++"), 3);
    emit writeToLog(QStringLiteral("2126 getProjectStates request"), 3);
    requestProjectStates(QStringLiteral("timer"));
}

// `info` says which path asked.
void VaneLink::requestProjectStates(const QString &info)
{
    makeRequest(QStringLiteral("getProjectStates"),
                QJsonObject{{QStringLiteral("custom"), QJsonObject{{QStringLiteral("info"), info}}}});
}

void VaneLink::appRefreshSlot() {}

void VaneLink::getProjectFolderContentsSlot(int serverNumberUpload) { Q_UNUSED(serverNumberUpload) }

void VaneLink::deleteLocalJobSlot(PeskProject *job) { Q_UNUSED(job) }

void VaneLink::directoryChangedSlot(QString folder) { Q_UNUSED(folder) }

void VaneLink::parseJobStateChange(QJsonObject message) { Q_UNUSED(message) }

void VaneLink::parseProjectDeleted(QJsonObject message) { Q_UNUSED(message) }

void VaneLink::parseGetProjectFolderContents(QJsonObject message) { Q_UNUSED(message) }

void VaneLink::parseGetProjectStates(QJsonObject message) { Q_UNUSED(message) }

void VaneLink::parseProjectUploaded(PeskProject *job) { Q_UNUSED(job) }

void VaneLink::parseProjectUploading(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }

void VaneLink::parseFrameStateChange(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }

void VaneLink::parseGetProgressInfos(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }
