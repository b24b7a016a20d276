// Incoming messages: the dispatch tables, remote commands and job look-up.
#include "vanelink.h"

#include "peskproject.h"
#include "pesksettings.h"
#include "vanelinkhelpers.h"
#include "base/jsonframe.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

using namespace linkjson;

namespace {

// Remote commands on one job that need nothing but the job; each is answered
// "Received", also when the job is not known here.
struct JobCommand
{
    // Compared with the message's action exactly, including case; the same text goes back with the
    // answer.
    const char *action;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work on
    // the job alone. It is called only with a known job, since answerUnknownJobCommand looks a row
    // up without running it.
    void (*run)(PeskProject *job);
    bool answerFirst; // the command waits for the user, so the answer goes out before it
};

// A row added here is both run for known jobs and answered for unknown ones, with no change
// elsewhere. restartDownload is handled in runRemoteCommand instead, because it needs a number
// from the message.
const JobCommand kJobCommands[] = {
    {"openDownloadFolder", [](PeskProject *job) { job->openJobDir(); }, false},
    {"setHighUploadPriority", [](PeskProject *job) { job->setUploadPriorityUp(true); }, false},
    {"setNormalUploadPriority", [](PeskProject *job) { job->setUploadPriorityUp(false); }, false},
    {"setHighDownloadPriority", [](PeskProject *job) { job->setDownloadPriorityUp(true); }, false},
    {"setNormalDownloadPriority", [](PeskProject *job) { job->setDownloadPriorityUp(false); }, false},
    {"selectDownloadFolder", [](PeskProject *job) { job->dirSelectSlot(true); }, true},
    {"pauseUpload", [](PeskProject *job) { job->setUploadPaused(false); }, false},
    {"pauseDownload", [](PeskProject *job) { job->setDownloadPaused(false); }, false},
    {"resumeDownload", [](PeskProject *job) { job->downloadPausedSwitchSlot(true); }, false},
};

// Returns null for an action that is not listed. The result points into the constant table, so it
// stays valid and must not be freed.
const JobCommand *findJobCommand(const QString &action)
{
    for (const JobCommand &command : kJobCommands) {
        if (action == QLatin1String(command.action))
            return &command;
    }
    return nullptr;
}

} // namespace

// Both entry slots ask this before they do anything, so handlers start with a non-null settings,
// and messages that arrive during shutdown are dropped.
bool VaneLink::takesMessages()
{
    if (!settings)
        return false;
    if (settings->exitingApplication) {
        emit writeToLog(QStringLiteral("peskSettings->exitingApplication return"), 3);
        return false;
    }
    return true;
}

// Entry for raw text. Text that does not parse is logged and dropped. Valid JSON whose top level
// is not an object turns into an empty object, which is dispatched as a message without an action.
void VaneLink::parseJsonMessageSlot(QString text)
{
    if (!takesMessages())
        return;

    QJsonParseError parseError;
    const QJsonDocument document = JsonFrame::parseLast(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        emit writeToLog(QStringLiteral("jsonerror: ") + parseError.errorString(), 3);
        return;
    }
    dispatchMessage(document.object());
}

// Entry for messages parsed elsewhere; it meets the text route in dispatchMessage, so both are
// handled alike.
void VaneLink::parsedJsonMessageSlot(QJsonDocument document)
{
    if (!takesMessages())
        return;
    dispatchMessage(document.object());
}

// Works in three stages: account-level handlers, handlers that accept a null job, and handlers
// that need one. The first stage does not return, so a "login" message also goes through the job
// look-up. It has no further effect there, because neither the later comparisons nor the command
// table know that action.
void VaneLink::dispatchMessage(const QJsonObject &message)
{
    const QString action = textOf(message.value(QStringLiteral("action")));
    emit writeToLog(QStringLiteral("2653 action: ") + action, 3);

    // Account-level messages.
    if (action == QLatin1String("login"))
        parseLogin(message);
    if (action == QLatin1String("jobOutOfPoints"))
        parseJobOutOfPoints();
    if (action == QLatin1String("renderpointsBought"))
        parseRenderPointsBought();
    if (action == QLatin1String("getRenderpoints"))
        parseGetRenderPoints(message);
    if (action == QLatin1String("jobStateChange"))
        parseJobStateChange(message);
    if (action == QLatin1String("projectDeleted"))
        parseProjectDeleted(message);
    if (action == QLatin1String("autoupdate"))
        parseAutoUpdate(message);
    if (action == QLatin1String("getPluginConfig"))
        parseGetPluginConfig(message);
    if (action == QLatin1String("getProjectFolderContents"))
        parseGetProjectFolderContents(message);
    if (action == QLatin1String("autoupdatesignal"))
        parseAutoupdatesignal(message);
    if (action == QLatin1String("getProjectStates"))
        parseGetProjectStates(message);
    if (action == QLatin1String("prepareTestFile") || action == QLatin1String("prepareTestFileLink")) {
        const QJsonValue result = message.value(QStringLiteral("data")).toObject().value(QStringLiteral("result"));
        // A missing or non-boolean result is reported as false, so the receiver hears of a failure
        // instead of waiting on.
        emit testFilePreparedSignal(result.isBool() && result.toBool());
    }
    if (action == QLatin1String("textureCacheLookup"))
        parseTextureCacheLookup(message);
    if (action == QLatin1String("getUserToken"))
        parseGetUserToken(message);
    if (action == QLatin1String("getTexFiles"))
        parseGetTexFiles(message);
    if (action == QLatin1String("getTeams"))
        parseTeamsInfo(message);
    if (action == QLatin1String("sshInfo"))
        parseSshInfo(message);

    // Looked up only after the account-level handlers have run, because one of them, such as
    // projectDeleted, may have changed the jobs. The searches skip jobs marked as deleted.
    PeskProject *job = parseJobObject(message);

    // Handlers that take a missing job.
    if (action == QLatin1String("projectUploaded")) {
        parseProjectUploaded(job);
        return;
    }
    if (action == QLatin1String("projectUploading")) {
        parseProjectUploading(message, job);
        return;
    }
    // These two do not return after their handler. Nothing further down matches their names, so
    // each message is still handled once.
    if (action == QLatin1String("frameStateChange"))
        parseFrameStateChange(message, job);
    if (action == QLatin1String("getProgressInfos"))
        parseGetProgressInfos(message, job);

    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    if (!job) {
        qDebug().noquote() << "2750 jobObject null" << action;
        answerUnknownJobCommand(action, data);
        return;
    }

    if (action == QLatin1String("createDirs"))
        parseCreateDirs(message, job);
    else if (action == QLatin1String("checkFiles"))
        parseCheckFiles(message, job);
    else if (action == QLatin1String("addjob"))
        parseAddjob(message, job);
    else if (action == QLatin1String("getOutputDir"))
        parseGetOutputDir(message, job);
    else if (action == QLatin1String("getTexFolderContents"))
        parseGetTexFolderContents(message, job);
    else if (action == QLatin1String("pack"))
        parsePack(message, job);
    else if (action == QLatin1String("unpack"))
        parseUnpack(message, job);
    else
        runRemoteCommand(action, data, job);
}

// Returns false when the action is not a remote command; in that case nothing has been run or
// answered.
bool VaneLink::runRemoteCommand(const QString &action, const QJsonObject &data, PeskProject *job)
{
    if (action == QLatin1String("restartDownload")) {
        // Stored before the restart is triggered, so that the restart can already see the count
        // from the message.
        job->restartDownloadCount = wholeNumber(data.value(QStringLiteral("restartDownloadCount")));
        job->restartDownloadSlotMenuClick();
        sendResult(job, data, action, false);
        syncSlot();
        return true;
    }
    const JobCommand *command = findJobCommand(action);
    if (!command)
        return false;
    // selectDownloadFolder is the one row that answers first. Answering afterwards would keep the
    // sender waiting until the user had dealt with the folder choice.
    if (command->answerFirst)
        sendResult(job, data, action, false);
    command->run(job);
    if (!command->answerFirst)
        sendResult(job, data, action, false);
    return true;
}

// Confirms receipt to the sender although no local job matches, without running the command.
// Actions outside the table get no answer.
void VaneLink::answerUnknownJobCommand(const QString &action, const QJsonObject &data)
{
    if (!findJobCommand(action))
        return;
    qDebug("2736 sendResult for unknown job");
    // A record for the answer only: never listed, never used for files.
    PeskProject temporary(settings, textOf(data.value(QStringLiteral("scene"))), QString(), nullptr);
    // The record lives on the stack and is gone when this function returns, so nothing called from
    // here may keep the pointer.
    sendResult(&temporary, data, action, false);
}

// The data decides who is addressed. With a controlcenter_id of "42", the answer carries "42" as
// both controlcenter_id and clientId, with the type "controlcenter"; without one the type is
// "deadline". The result text is "Received" in both cases, so a failure could be told only from
// the error flag.
void VaneLink::sendResult(PeskProject *job, QJsonObject data, QString action, bool error)
{
    QJsonObject result;
    if (isPresent(data, QStringLiteral("controlcenter_id"))) {
        const QString id = textOf(data.value(QStringLiteral("controlcenter_id")));
        result.insert(QStringLiteral("controlcenter_id"), id);
        result.insert(QStringLiteral("clientId"), id);
        result.insert(QStringLiteral("clientType"), QStringLiteral("controlcenter"));
    } else {
        result.insert(QStringLiteral("clientType"), QStringLiteral("deadline"));
    }
    result.insert(QStringLiteral("result"), QStringLiteral("Received"));
    result.insert(QStringLiteral("error"), error);
    makeRequest(QStringLiteral("sendResult"), result, job, QString(), action);
}

// Takes the first job in list order that matches by id or by name, and skips jobs marked as
// deleted. An empty id is not compared, as it would equal that of a job without a number. The
// fallback is returned with its flags untouched.
PeskProject *VaneLink::findJobByName(PeskProject *fallback, QString name, QString id)
{
    if (!settings)
        return fallback;
    for (PeskProject *job : qAsConst(settings->jobList)) {
        if (job->isDeletedLocal || job->isDeleted)
            continue;
        if ((!id.isEmpty() && id == job->id) || name == job->name)
            return noteFoundByName(job, id);
    }
    return fallback;
}

// A message that carries an id clears both flags. One without an id sets isNotInDb and leaves
// isUnknown as it was.
PeskProject *VaneLink::noteFoundByName(PeskProject *job, const QString &id)
{
    if (!job)
        return nullptr;
    if (!id.isEmpty()) {
        job->isUnknown = false;
        job->isNotInDb = false;
    } else {
        job->isNotInDb = true;
    }
    return job;
}

PeskProject *VaneLink::findJobById(PeskProject *fallback, QString id)
{
    // An empty id names no job: it would match the first job the server has not
    // numbered yet.
    if (!settings || id.isEmpty())
        return fallback;
    for (PeskProject *job : qAsConst(settings->jobList)) {
        if (job->isDeletedLocal || job->isDeleted)
            continue;
        if (job->id == id) {
            job->isUnknown = false;
            job->isNotInDb = false;
            return job;
        }
    }
    return fallback;
}

// Searches twice. The first search uses data, or the id in custom when only the message itself has
// a scene; the second uses the scene in custom and takes the first result as its fallback. If data
// names job A and custom names job B, B is returned when it is listed and A otherwise. The result
// is null when neither search finds a job.
PeskProject *VaneLink::parseJobObject(QJsonObject message)
{
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    const QJsonObject custom = message.value(QStringLiteral("custom")).toObject();
    PeskProject *job = nullptr;

    if (isPresent(data, QStringLiteral("scene"))) {
        qDebug("scene is not null");
        const QString name = textOf(data.value(QStringLiteral("scene")));
        // An id in data takes precedence; the jobId from the custom block is used only when data
        // has none.
        const QString id = isPresent(data, QStringLiteral("id")) ? textOf(data.value(QStringLiteral("id")))
                                                                 : textOf(custom.value(QStringLiteral("jobId")));
        emit writeToLog(QStringLiteral("1495 findJobByName"), 3);
        job = findJobByName(nullptr, name, id);
    } else if (isPresent(message, QStringLiteral("scene"))) {
        job = findJobById(nullptr, textOf(custom.value(QStringLiteral("id"))));
    }

    // The custom block echoed from our own request names the job most reliably.
    if (isPresent(custom, QStringLiteral("scene"))) {
        emit writeToLog(QStringLiteral("custom scene is not null"), 3);
        emit writeToLog(QStringLiteral("1581 findJobByName"), 3);
        job = findJobByName(job, textOf(custom.value(QStringLiteral("scene"))),
                            textOf(custom.value(QStringLiteral("jobId"))));
        if (job)
            qDebug().noquote() << "jobname found: " << job->name;
    }
    return job;
}
