// Requests: the envelope and what may go out when.
#include "vanelink.h"

#include "peskproject.h"
#include "pesksettings.h"
#include "framepushpacer.h"
#include "requestqueue.h"
#include "vanelinkhelpers.h"

#include <QDebug>

using namespace linkjson;

// Without settings every level counts as logged. Callers ask first to avoid building a line that
// would be dropped.
bool VaneLink::logsAt(int level) const
{
    return !settings || settings->writesToLog(level);
}

// Turns an action into an envelope of "action", "data" and an optional "custom", and puts it in
// the request queue; nothing is sent from here directly. Some requests are dropped or merged on
// the way, and the caller is not told.
void VaneLink::makeRequest(QString action, QJsonObject jsonData, PeskProject *requestPeskProject,
                           QString custom, QString customAction)
{
    if (!settings)
        return;
    PeskProject *job = requestPeskProject;

    // A reconnect after a time-out is scheduled: keep-alives would only reopen the socket.
    if (action == QLatin1String("ping") && settings->websocketTimedOut)
        return;

    if (logsAt(3)) {
        QString line = QStringLiteral("makeRequest: ") + action;
        if (job)
            line += QStringLiteral(" for job: ") + job->name;
        emit writeToLog(line, 3);
    }

    if (action == QLatin1String("getProjectStates")) {
        if (!settings->syncActive) {
            // Cleared because no answer is coming: a flag left set would make the first request
            // after sync is switched on again look like a repeat.
            getProjectStatesRunning = false;
            emit writeToLog(QStringLiteral("request while sync not active: ") + action, 3);
            return;
        }
        emit writeToLog(QStringLiteral("995 getProjectStatesRunning: ")
                            + QString::number(getProjectStatesRunning ? 1 : 0), 3);
        if (!getProjectStatesRunning) {
            getProjectStatesRunning = true;
            // The timer guards against an answer that never arrives: getProjectStatesTimerSlot
            // then resets the flags and asks again.
            getProjectStatesTimer->start(timings.projectStatesGuardMs);
            emit writeToLog(QStringLiteral("1021 getProjectStatesTimer->start(120000);"), 3);
        } else {
            emit writeToLog(QStringLiteral("++++++++++++++++++++++++getProjectsStatesRequestWhileRunning = true;"), 3);
            // Repeats during an outstanding request are merged into this one flag, and
            // parseGetProjectStates sends a single follow-up after the reply.
            getProjectsStatesRequestWhileRunning = true;
            // A running request without an active timer could block all later ones if its answer
            // were lost, so the guard is started again.
            if (!getProjectStatesTimer->isActive()) {
                getProjectStatesTimer->start(timings.projectStatesGuardMs);
                emit writeToLog(QStringLiteral("1029 getProjectStatesTimer->start(120000);"), 3);
            }
            return;
        }
    }

    if (action == QLatin1String("autoupdate"))
        settings->autoupdatePending = true;
    // While this or the checkFiles mark is set, parseGetProjectStates does not turn an ERROR_UPL
    // into a new upload attempt.
    if (job && action == QLatin1String("getTexFolderContents"))
        job->getTexFolderContentsPending = true;
    if (job && action == QLatin1String("checkFiles"))
        job->waitingForCheckFiles = true;

    QJsonObject envelope;
    if (action == QLatin1String("sendResult")) {
        envelope.insert(QStringLiteral("id"), QStringLiteral("quilm"));
        envelope.insert(QStringLiteral("requestId"), QStringLiteral("quilm"));
    }

    const bool appTexRequest = custom == QLatin1String("appTexRequest");
    QJsonObject customObject;
    bool hasCustom = false;
    if (job && !appTexRequest) {
        // Replaces any "scene" the caller put into the data. The name is repeated in "custom".
        jsonData.insert(QStringLiteral("scene"), job->name);
        customObject = QJsonObject{{QStringLiteral("scene"), job->name}};
        if (!customAction.isEmpty())
            customObject.insert(QStringLiteral("action"), customAction);
        hasCustom = true;
    }
    // A temporary job made for the one call goes away with the next event-loop turn.
    // A job of the job list is never one of them, whatever the caller passed.
    auto disposeTemporary = [this](PeskProject *temporary) {
        // deleteLater leaves the object valid for the rest of this function, which still reads the
        // job's name.
        if (temporary && temporary->name != QLatin1String("liveUploadJob")
            && !settings->jobList.contains(temporary))
            temporary->deleteLater();
    };
    if (appTexRequest) {
        customObject = QJsonObject{{QStringLiteral("appTexRequest"), true}};
        hasCustom = true;
        if (job && job->name == QLatin1String("liveUploadJob"))
            jsonData.insert(QStringLiteral("scene"), job->name);
        disposeTemporary(job);
    }
    // This branch and the "http" one replace the whole custom object. For a job "a" with a link as
    // `custom`, "custom" holds just "linkUrl", while the data still has "scene": "a".
    if (custom == QLatin1String("peskId")) {
        customObject = QJsonObject{{QStringLiteral("peskId"), settings->peskId}};
        hasCustom = true;
    }
    if (custom.startsWith(QLatin1String("http"))) {
        customObject = QJsonObject{{QStringLiteral("linkUrl"), custom}};
        hasCustom = true;
        disposeTemporary(job);
    }
    if (hasCustom)
        envelope.insert(QStringLiteral("custom"), customObject);

    if (action == QLatin1String("getPluginConfig")) {
        const QString program = jsonData.value(QStringLiteral("program")).toString();
        // The time noted is that of queueing, which can be earlier than the actual sending.
        if (program == QLatin1String("max"))
            settings->pluginConfigRequestTimeMax = QDateTime::currentDateTime();
        else if (program == QLatin1String("c4d"))
            settings->pluginConfigRequestTimeC4d = QDateTime::currentDateTime();
    }
    if (action == QLatin1String("getProjectStates"))
        jsonData.insert(QStringLiteral("client_type"), QStringLiteral("pesk"));

    envelope.insert(QStringLiteral("action"), action);
    envelope.insert(QStringLiteral("data"), jsonData);
    // Counted against the rate window when it leaves the queue.
    requestQueue->push(action, compactJson(envelope));
}

// Held texts keep their order until sendHeldRequests emits them or dropHeldRequests discards them.
// `action` serves only for the decision and the log.
void VaneLink::sendText(const QString &action, const QString &text)
{
    // A login goes through: the transport logs in by itself on whatever socket is next.
    if (reconnectingForSubdomain && action != QLatin1String("login")) {
        emit writeToLog(QStringLiteral("held until the new connection is logged in: ") + action, 3);
        heldWhileReconnecting << text;
        return;
    }
    emit webSocketMessageSignal(text);
}

void VaneLink::requestLimitExceeded()
{
    qDebug("more than 200 messages per second, disconnect");
    emit disconnectWebSocketSignal();
}

int VaneLink::queuedRequests() const
{
    // Texts in heldWhileReconnecting are not counted.
    return requestQueue->waiting();
}

void VaneLink::releaseDueRequests()
{
    // Flushed first, so that whatever this adds to the queue is already there for the release.
    framePushes->flush();
    requestQueue->release();
}

void VaneLink::dropHeldRequests()
{
    if (const int queued = requestQueue->clear())
        emit writeToLog(QStringLiteral("requests waiting for the rate window dropped: ") + QString::number(queued), 1);
    if (!heldWhileReconnecting.isEmpty())
        emit writeToLog(QStringLiteral("requests held for the new connection dropped: ")
                            + QString::number(heldWhileReconnecting.size()), 1);
    // Without this reset, sendText would go on holding everything but logins.
    reconnectingForSubdomain = false;
    heldWhileReconnecting.clear();
}

void VaneLink::sendHeldRequests()
{
    // Copied and cleared before the first emit: a slot may run at once and cause another text to
    // be held, which must neither disturb this loop nor be wiped after it. The signal is emitted
    // directly because sendText would hold the texts again if reconnectingForSubdomain were still
    // set.
    const QStringList held = heldWhileReconnecting;
    heldWhileReconnecting.clear();
    for (const QString &text : held)
        emit webSocketMessageSignal(text);
}
