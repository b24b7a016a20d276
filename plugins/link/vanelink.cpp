#include "vanelink.h"

#include "accountfiles.h"
#include "cfgreader.h"
#include "downloadlistupdater.h"
#include "localprojectsscanner.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "peskwebsocketconnection.h"
#include "queueaddress.h"
#include "base/secretfilter.h"
#include "tokenlink.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSsl>
#include <QTime>
#include <QUrl>

#include <cmath>
#include <limits>

namespace {

QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A key that is missing or holds JSON null counts as absent.
bool isPresent(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return !value.isUndefined() && !value.isNull();
}

// Values are read as text; anything but a JSON string reads as the empty text.
QString textOf(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

// A JSON number with a whole value that fits a counter; anything else is 0.
int wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (std::floor(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(number);
}

// The server sometimes sends several objects in one frame; only the last one counts.
// Braces inside JSON strings do not count.
QString lastTopLevelObject(const QString &text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    bool firstSeen = false;
    int lastMark = -1;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == QLatin1Char('\\'))
                escaped = true;
            else if (c == QLatin1Char('"'))
                inString = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            inString = true;
        } else if (c == QLatin1Char('{')) {
            if (depth == 0) {
                if (firstSeen)
                    lastMark = i;
                firstSeen = true;
            }
            ++depth;
        } else if (c == QLatin1Char('}')) {
            --depth;
        }
    }
    return lastMark > 0 ? text.mid(lastMark) : text;
}

const QString kRefreshMarker = QStringLiteral("orvex_qzlm_refresh.txt");

// Remote commands on one job that need nothing but the job; each is answered
// "Received", also when the job is not known here.
struct JobCommand
{
    const char *action;
    void (*run)(PeskProject *job);
    bool answerFirst; // the command waits for the user, so the answer goes out before it
};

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

const JobCommand *findJobCommand(const QString &action)
{
    for (const JobCommand &command : kJobCommands) {
        if (action == QLatin1String(command.action))
            return &command;
    }
    return nullptr;
}

} // namespace

VaneLink::VaneLink()
    : VaneLink(Timings())
{
}

VaneLink::VaneLink(const Timings &timings)
    : QObject(nullptr)
    , timings(timings)
{
    requestWindowStart = now();

    // Every TLS connection of the process speaks TLS 1.2 exactly.
    sslConfiguration = QSslConfiguration::defaultConfiguration();
    sslConfiguration.setProtocol(QSsl::TlsV1_2);
    QSslConfiguration::setDefaultConfiguration(sslConfiguration);

    getProjectStatesTimer = new QTimer(this);
    getProjectStatesTimer->setObjectName(QStringLiteral("getProjectStatesTimer"));
    getProjectStatesTimer->setSingleShot(true);
    connect(getProjectStatesTimer, SIGNAL(timeout()), this, SLOT(getProjectStatesTimerSlot()));

    folderWatcher = new QFileSystemWatcher(this);
    connect(folderWatcher, SIGNAL(directoryChanged(QString)), this, SLOT(directoryChangedSlot(QString)));

    // Other parts draw their random delays from qrand().
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(static_cast<uint>(QTime::currentTime().msec()));
    QT_WARNING_POP

    connect(&updateTimer, SIGNAL(timeout()), this, SLOT(updateTimerSlot()));
}

VaneLink::~VaneLink() = default;

QObject *VaneLink::getObject()
{
    return this;
}

int VaneLink::getVersion()
{
    return 17;
}

QDateTime VaneLink::now() const
{
    return timings.clock ? timings.clock() : QDateTime::currentDateTime();
}

// ---------------------------------------------------------------------------------
// Components and wiring

void VaneLink::setPeskSettings(PeskSettings *peskSettings)
{
    settings = peskSettings;

    cfgReader = new CfgReader(settings, this);
    connect(cfgReader, SIGNAL(createDirsOnServerSignal(QSet<QString>,PeskProject*)),
            this, SLOT(createDirsOnServerSlot(QSet<QString>,PeskProject*)));

    projectsScanner = new LocalProjectsScanner(settings, this);
    connect(projectsScanner, SIGNAL(jobForUploadSignal(PeskProject*)),
            this, SLOT(jobBaseFilesForUploadSlot(PeskProject*)));
    connect(this, SIGNAL(scanProjectsSignal(QJsonArray,int)),
            projectsScanner, SLOT(scanProjectsSlot(QJsonArray,int)));
    connect(projectsScanner, SIGNAL(getProjectStatesSignal()), this, SLOT(getProjectStatesSlot()));
    connect(this, SIGNAL(generateDownloadFileListSignal()), this, SLOT(generateDownloadFileListSlot()));
    connect(projectsScanner, SIGNAL(buildRenderJobSubmenuSignal()),
            this, SIGNAL(buildRenderJobSubmenuSignal()));

    DownloadListUpdater *downloadListUpdater = new DownloadListUpdater(settings, this);
    connect(downloadListUpdater, SIGNAL(generateDownloadFileListSignal()),
            this, SLOT(generateDownloadFileListSlot()));
    connect(downloadListUpdater, SIGNAL(downloadJobSignal()), this, SIGNAL(downloadJobSignal()));
    connect(this, SIGNAL(fileListUpdateSignal(QJsonArray,QJsonArray,PeskProject*)),
            downloadListUpdater, SLOT(fileListUpdateSlot(QJsonArray,QJsonArray,PeskProject*)));
    connect(downloadListUpdater, SIGNAL(jobDownloadFinishedSignal(PeskProject*,int)),
            this, SLOT(downloadJobFinishedSlot(PeskProject*,int)));

    connection = new PeskWebSocketConnection(settings, this, timings.connectTimeoutMs);
    connect(this, SIGNAL(loginSuccessSignal(int)), this, SLOT(loginSuccessSlot(int)));
    connect(this, SIGNAL(disconnectWebSocketSignal()), connection, SLOT(disconnectWebSocketSlot()));
    connect(this, SIGNAL(reconnectWebSocketSignal()), connection, SLOT(reconnectWebSocketSlot()));
    connect(this, SIGNAL(webSocketMessageSignal(QString)), connection, SLOT(webSocketMessageSlot(QString)));
    connect(connection, SIGNAL(parseJsonMessageSignal(QString)), this, SLOT(parseJsonMessageSlot(QString)));
    connect(connection, SIGNAL(websocketTimeoutSignal()), this, SLOT(websocketTimeoutSlot()));
    connect(connection, SIGNAL(websocketFailedSignal()), this, SIGNAL(websocketFailedSignal()));
    connect(this, SIGNAL(websocketLoginStatusSignal(bool)), connection, SLOT(websocketLoginStatusSlot(bool)));
    connect(this, SIGNAL(websocketPingSignal()), connection, SLOT(websocketPingSlot()));
    connect(settings, SIGNAL(syncSignal()), this, SLOT(syncSlot()));
    connect(settings, SIGNAL(getProjectFolderContentsSignal(int)), this, SLOT(getProjectFolderContentsSlot(int)));
    connect(settings, SIGNAL(openLinkWithTokenSignal(QString)), this, SLOT(openLinkWithTokenSlot(QString)));
    connect(settings, SIGNAL(deleteLocalJobSignal(PeskProject*)), this, SLOT(deleteLocalJobSlot(PeskProject*)));
    connect(this, SIGNAL(writeToLog(QString,int)), settings, SLOT(writeToLog(QString,int)));
    connect(settings, SIGNAL(uploadLogFilesSignal()), this, SLOT(uploadLogFilesSlot()));

    pingTimer = new QTimer(this);
    pingTimer->setObjectName(QStringLiteral("pingTimer"));
    connect(pingTimer, SIGNAL(timeout()), this, SLOT(pingTimerSlot()));
    pingTimer->start(timings.pingIntervalMs > 0 ? timings.pingIntervalMs : settings->pingInterval * 1000);

    // Recreating the marker tells the folder watching that the projects folder changed.
    const QString marker = QDir(settings->localProjectsFolder).filePath(kRefreshMarker);
    QFile::remove(marker);
    QFile markerFile(marker);
    if (markerFile.open(QIODevice::WriteOnly))
        markerFile.close();
}

void VaneLink::settingsSavedSlot()
{
    const QStringList watched = folderWatcher->directories();
    if (!watched.isEmpty())
        folderWatcher->removePaths(watched);
    if (settings && QFileInfo(settings->localProjectsFolder).isDir())
        folderWatcher->addPath(settings->localProjectsFolder);
}

// ---------------------------------------------------------------------------------
// Lifecycle

void VaneLink::disconnectSlot()
{
    qDebug("disconnectSlot() in vanelink");
    // Requests of a session the user ended never go out in the next one.
    reconnectingForSubdomain = false;
    heldWhileReconnecting.clear();
    emit disconnectWebSocketSignal();
    emit disconnectLicenseTunnelSignal();
}

void VaneLink::exitApplicationSlot()
{
    emit writeToLog(QStringLiteral("exitApplicationSlot"), 0);
    emit exitingSignal();
    if (settings && settings->syncActive) {
        emit writeToLog(QStringLiteral("Sync true"), 0);
        // The transfer plug-ins stop their transfers on this flag.
        settings->syncActive = false;
        exitTimer = new QTimer(this);
        exitTimer->setObjectName(QStringLiteral("exitTimer"));
        connect(exitTimer, SIGNAL(timeout()), this, SLOT(exitUpdate()));
        exitTimer->start(timings.exitDelayMs);
    }
}

void VaneLink::exitUpdate()
{
    exitTimer->deleteLater();
    emit writeToLog(QStringLiteral("exitUpdate, delete this"), 0);
    disconnect();
    deleteLater();
}

// ---------------------------------------------------------------------------------
// Requests

void VaneLink::makeRequest(QString action, QJsonObject jsonData, PeskProject *requestPeskProject,
                           QString custom, QString customAction)
{
    if (!settings)
        return;
    PeskProject *job = requestPeskProject;

    // A reconnect after a time-out is scheduled: keep-alives would only reopen the socket.
    if (action == QLatin1String("ping") && settings->websocketTimedOut)
        return;

    // Rate limit: a window closes with the first request that finds it 1001 ms or older.
    ++requestCount;
    const QDateTime current = now();
    const qint64 elapsed = requestWindowStart.msecsTo(current);
    if (elapsed >= 1001) {
        const qint64 seconds = elapsed / 1000;
        requestWindowStart = current;
        if (requestCount / seconds >= 201) {
            qDebug("more than 200 messages per second, disconnect");
            emit disconnectWebSocketSignal();
        }
        requestCount = 0;
    }

    QString line = QStringLiteral("makeRequest: ") + action;
    if (job)
        line += QStringLiteral(" for job: ") + job->name;
    emit writeToLog(line, 3);

    if (action == QLatin1String("getProjectStates")) {
        if (!settings->syncActive) {
            getProjectStatesRunning = false;
            emit writeToLog(QStringLiteral("request while sync not active: ") + action, 3);
            return;
        }
        emit writeToLog(QStringLiteral("995 getProjectStatesRunning: ")
                            + QString::number(getProjectStatesRunning ? 1 : 0), 3);
        if (!getProjectStatesRunning) {
            getProjectStatesRunning = true;
            getProjectStatesTimer->start(timings.projectStatesGuardMs);
            emit writeToLog(QStringLiteral("1021 getProjectStatesTimer->start(120000);"), 3);
        } else {
            emit writeToLog(QStringLiteral("++++++++++++++++++++++++getProjectsStatesRequestWhileRunning = true;"), 3);
            getProjectsStatesRequestWhileRunning = true;
            if (!getProjectStatesTimer->isActive()) {
                getProjectStatesTimer->start(timings.projectStatesGuardMs);
                emit writeToLog(QStringLiteral("1029 getProjectStatesTimer->start(120000);"), 3);
            }
            return;
        }
    }

    if (action == QLatin1String("autoupdate"))
        settings->autoupdatePending = true;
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
        jsonData.insert(QStringLiteral("scene"), job->name);
        customObject = QJsonObject{{QStringLiteral("scene"), job->name}};
        if (!customAction.isEmpty())
            customObject.insert(QStringLiteral("action"), customAction);
        hasCustom = true;
    }
    // A temporary job made for the one call goes away with the next event-loop turn.
    // A job of the job list is never one of them, whatever the caller passed.
    auto disposeTemporary = [this](PeskProject *temporary) {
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
        if (program == QLatin1String("max"))
            settings->pluginConfigRequestTimeMax = QDateTime::currentDateTime();
        else if (program == QLatin1String("c4d"))
            settings->pluginConfigRequestTimeC4d = QDateTime::currentDateTime();
    }
    if (action == QLatin1String("getProjectStates"))
        jsonData.insert(QStringLiteral("client_type"), QStringLiteral("pesk"));

    envelope.insert(QStringLiteral("action"), action);
    envelope.insert(QStringLiteral("data"), jsonData);
    sendText(action, compactJson(envelope));
}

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

void VaneLink::sendHeldRequests()
{
    const QStringList held = heldWhileReconnecting;
    heldWhileReconnecting.clear();
    for (const QString &text : held)
        emit webSocketMessageSignal(text);
}

void VaneLink::ignoreSslErrors(QList<QSslError> errors)
{
    for (const QSslError &error : errors)
        emit writeToLog(QStringLiteral("sslerror: ") + error.errorString(), 0);
}

// ---------------------------------------------------------------------------------
// Transport

void VaneLink::reconnectWebsocketSlot()
{
    qDebug("3719 reconnectWebsocketSlot");
    emit reconnectWebSocketSignal();
}

void VaneLink::websocketTimeoutSlot()
{
    emit writeToLog(QStringLiteral("relaying timeout signal to traymenu..."), 3);
    getProjectStatesRunning = false;
    // The new sub-domain's connection did not come up: later requests open a connection
    // again; the held ones follow the next successful login.
    reconnectingForSubdomain = false;
    emit websocketTimeoutSignal();
}

void VaneLink::pingTimerSlot()
{
    if (!settings || !settings->loggedIn) {
        emit writeToLog(QStringLiteral("not logged in, do not send ping"), 1);
        return;
    }
    emit writeToLog(QStringLiteral("send ping"), 1);
    emit websocketPingSignal();
    makeRequest(QStringLiteral("ping"), QJsonObject());
}

// ---------------------------------------------------------------------------------
// Dispatcher

void VaneLink::parseJsonMessageSlot(QString text)
{
    if (!settings)
        return;
    if (settings->exitingApplication) {
        emit writeToLog(QStringLiteral("peskSettings->exitingApplication return"), 3);
        return;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(lastTopLevelObject(text).toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        emit writeToLog(QStringLiteral("jsonerror: ") + parseError.errorString(), 3);
        return;
    }
    const QJsonObject message = document.object();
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

bool VaneLink::runRemoteCommand(const QString &action, const QJsonObject &data, PeskProject *job)
{
    if (action == QLatin1String("restartDownload")) {
        job->restartDownloadCount = wholeNumber(data.value(QStringLiteral("restartDownloadCount")));
        job->restartDownloadSlotMenuClick();
        sendResult(job, data, action, false);
        syncSlot();
        return true;
    }
    const JobCommand *command = findJobCommand(action);
    if (!command)
        return false;
    if (command->answerFirst)
        sendResult(job, data, action, false);
    command->run(job);
    if (!command->answerFirst)
        sendResult(job, data, action, false);
    return true;
}

void VaneLink::answerUnknownJobCommand(const QString &action, const QJsonObject &data)
{
    if (!findJobCommand(action))
        return;
    qDebug("2736 sendResult for unknown job");
    // A record for the answer only: never listed, never used for files.
    PeskProject temporary(settings, textOf(data.value(QStringLiteral("scene"))), QString(), nullptr);
    sendResult(&temporary, data, action, false);
}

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

// ---------------------------------------------------------------------------------
// Job look-ups

PeskProject *VaneLink::findJobByName(PeskProject *fallback, QString name, QString id)
{
    if (!settings)
        return fallback;
    for (PeskProject *job : qAsConst(settings->jobList)) {
        if (job->isDeletedLocal || job->isDeleted)
            continue;
        if ((!id.isEmpty() && id == job->id) || name == job->name) {
            if (!id.isEmpty()) {
                job->isUnknown = false;
                job->isNotInDb = false;
            } else {
                job->isNotInDb = true;
            }
            return job;
        }
    }
    return fallback;
}

PeskProject *VaneLink::findJobById(PeskProject *fallback, QString id)
{
    if (!settings)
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

PeskProject *VaneLink::parseJobObject(QJsonObject message)
{
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    const QJsonObject custom = message.value(QStringLiteral("custom")).toObject();
    PeskProject *job = nullptr;

    if (isPresent(data, QStringLiteral("scene"))) {
        qDebug("scene is not null");
        const QString name = textOf(data.value(QStringLiteral("scene")));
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

// ---------------------------------------------------------------------------------
// Login

void VaneLink::loginSlot(QString pUsername, QString pPassword)
{
    if (!settings)
        return;
    settings->username = pUsername;
    settings->password = pPassword;
    makeRequest(QStringLiteral("login"), PeskWebSocketConnection::loginData(*settings));
}

bool VaneLink::takeSubdomain(const QJsonValue &value, const QJsonObject &data)
{
    if (!value.isString()) {
        qDebug().noquote() << "1724 " << SecretFilter::filter(compactJson(data));
        return false;
    }
    const QString subdomain = value.toString();
    if (subdomain == settings->subdomainWss)
        return false;
    // The sub-domain decides which host receives the password next.
    const QString address = QueueAddress::serverAddress(subdomain, settings->serviceDomain);
    if (address.isEmpty()) {
        emit writeToLog(QStringLiteral("login: sub-domain ignored, not a host label: ")
                            + SecretFilter::filter(subdomain.left(80)), 0);
        return false;
    }
    settings->subdomainWss = subdomain;
    settings->serverWss = address;
    settings->saveToIni();
    qDebug().noquote() << "1720 reconnect subdomainWss: " << subdomain;
    reconnectingForSubdomain = true;
    emit reconnectWebSocketSignal();
    return true;
}

void VaneLink::parseLogin(QJsonObject message)
{
    if (!settings)
        return;
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    // The reply of the connection the client waited for, whatever it says.
    reconnectingForSubdomain = false;

    if (!data.value(QStringLiteral("is_logged_in")).toBool(false)) {
        qDebug("is not logged in :-(");
        if (!data.value(QStringLiteral("isBlocked")).toBool(false))
            emit loginSuccessSignal(1);
        emit disconnectWebSocketSignal();
        return;
    }
    qDebug().noquote() << "1702 login: " << SecretFilter::filter(compactJson(data));
    emit writeToLog(QStringLiteral("1742 test"), 0);
    qDebug("1742 test abc");

    const QString dc2Programs = textOf(data.value(QStringLiteral("uploadToDc2Programs")));
    if (!dc2Programs.isEmpty())
        settings->setUploadToDc2Programs(dc2Programs);

    const QJsonValue enableTeams = data.value(QStringLiteral("enableTeams"));
    const QString betaFile = QDir(settings->localProjectsFolder).filePath(QStringLiteral("beta.txt"));
    if (enableTeams.isBool()) {
        emit writeToLog(QStringLiteral("1749 enableTeams"), 0);
        if (enableTeams.toBool()) {
            settings->enableTeams = true;
            settings->enableV40 = true;
            qDebug("1776 enableV40");
            writeQStringListToFile(QStringList{QStringLiteral("1")}, betaFile);
        } else {
            QFile::remove(betaFile);
        }
    } else {
        emit writeToLog(QStringLiteral("1749 not enableTeams"), 0);
    }

    const QJsonValue teams = data.value(QStringLiteral("teams"));
    if (teams.isArray() && !teams.toArray().isEmpty())
        parseTeamsInfo(message);

    const QString dc2Renderers = textOf(data.value(QStringLiteral("uploadToDc2Renderers")));
    if (!dc2Renderers.isEmpty())
        settings->setUploadToDc2Renderers(dc2Renderers);

    const QJsonValue allToDc2 = data.value(QStringLiteral("uploadAllToDc2"));
    if (allToDc2.isBool())
        settings->uploadAllToDc2 = allToDc2.toBool();

    const QJsonValue textureCache = data.value(QStringLiteral("textureCacheEnabled"));
    if (textureCache.isBool()) {
        settings->textureCacheEnabled = textureCache.toBool();
        qDebug().noquote() << "1717 textureCacheEnabled: " << (settings->textureCacheEnabled ? "true" : "false");
    }

    // A count the server sends with a fraction is cut to its whole part.
    auto count = [](const QJsonValue &value) {
        const double number = value.toDouble();
        if (std::isnan(number))
            return 0;
        return static_cast<int>(qBound(double(std::numeric_limits<int>::min()), number,
                                       double(std::numeric_limits<int>::max())));
    };
    const QJsonValue maxDownloads = data.value(QStringLiteral("maxRunningDownloads"));
    if (maxDownloads.isDouble()) {
        settings->setMaxDownloads(count(maxDownloads));
        qDebug().noquote() << "1717 maxRunningDownloads value: " << settings->maxRunningDownloads;
    }
    const QJsonValue maxUploads = data.value(QStringLiteral("maxRunningUploads"));
    if (maxUploads.isDouble()) {
        settings->setMaxUploads(count(maxUploads));
        qDebug().noquote() << "1722 maxRunningUploads value: " << settings->maxRunningUploads;
    }

    const bool moving = takeSubdomain(data.value(QStringLiteral("subdomainWss")), data);

    if (moving) {
        // This socket is being replaced: the login on the new one logs the client in,
        // and what is pending waits for that reply.
        qDebug("login reply names a new sub-domain: wait for the login on the new connection");
    } else {
        settings->websocketIsLoggedIn = true;
        if (!settings->transferTestRunning)
            emit websocketLoginStatusSignal(true);
        sendHeldRequests();
    }

    const QList<PeskProject *> jobs = settings->jobList;
    for (PeskProject *job : jobs) {
        if (!job->isDeleted && !job->isDeletedLocal)
            job->resetStateAfterReconnect();
    }

    emit writeToLog(QStringLiteral("is logged in :-)"), 3);
    emit writeToLog(QStringLiteral("1094 firstRunDone: ") + (settings->firstRunDone ? QStringLiteral("1")
                                                                                    : QStringLiteral("0")), 3);
    const QString filesPassword = textOf(data.value(QStringLiteral("customFtpPass")));
    if (filesPassword.isEmpty())
        qDebug("error 1053");
    else
        settings->passwordFiles = filesPassword;

    if (settings->firstRunDone) {
        settings->syncActive = false;
        emit setSyncStateSignal();
        // Once per process; later logins follow the server's update schedule.
        if (!updateTimerRunning && !loginUpdateCheckScheduled) {
            updateTimerRunning = true;
            loginUpdateCheckScheduled = true;
            updateTimer.setSingleShot(true);
            updateTimer.setInterval(timings.loginUpdateCheckMs);
            updateTimer.start();
        }
    } else if (!settings->updateDownloadStarted) {
        emit writeToLog(QStringLiteral("1109 peskSettings->syncActive = false"), 3);
        settings->syncActive = false;
    }

    emit loginSuccessSignal(0);
}

void VaneLink::parseTeamsInfo(QJsonObject message)
{
    if (!settings)
        return;
    const QJsonArray teams = message.value(QStringLiteral("data")).toObject().value(QStringLiteral("teams")).toArray();
    // Empty when the user name would leave the projects folder: then only the folder copy.
    const QString userFolder = settings->userFolder();
    const QString userCopy = userFolder.isEmpty() ? QString() : userFolder + QStringLiteral("/accounts.txt");
    const QString folderCopy = settings->localProjectsFolder + QStringLiteral("/accounts.txt");
    if (teams.isEmpty()) {
        if (!userCopy.isEmpty())
            QFile::remove(userCopy);
        QFile::remove(folderCopy);
        return;
    }
    const QStringList lines = AccountFiles::teamLines(teams);
    qDebug().noquote() << "1731 teams: " << lines;
    if (userCopy.isEmpty()) {
        emit writeToLog(QStringLiteral("1730 user name leaves the projects folder, no user copy of accounts.txt"), 0);
    } else {
        emit writeToLog(QStringLiteral("1730 create accounts.txt: ") + userCopy, 0);
        writeQStringListToFile(lines, userCopy);
    }
    writeQStringListToFile(lines, folderCopy);
    qDebug().noquote() << "1709 login: "
                       << SecretFilter::filter(QString::fromUtf8(QJsonDocument(teams).toJson(QJsonDocument::Compact)));
}

void VaneLink::writeQStringListToFile(const QStringList &lines, const QString &path)
{
    if (!AccountFiles::writeLines(lines, path))
        emit writeToLog(QStringLiteral("3647 could not open file for writing: ") + path, 0);
}

void VaneLink::loginSuccessSlot(int status)
{
    getProjectsStatesRequestWhileRunning = false;
    qDebug() << "loginsuccessslot! " << status;
    if (status != 0 || !settings)
        return;
    emit writeToLog(QStringLiteral("data == 0, logged in"), 3);
    firstStatesAfterLogin = true;
    if (settings->firstRunDone)
        settingsSavedSlot();
    // Created or emptied, never deleted first: the folder watcher sees a change.
    QFile marker(QDir(settings->localProjectsFolder).filePath(kRefreshMarker));
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        marker.close();
    if (settings->connectLicenseServer)
        sendSshInfo();
}

// ---------------------------------------------------------------------------------
// Licence server

void VaneLink::sendSshInfo()
{
    if (!settings)
        return;
    if (settings->licenseLimitArnold == -1)
        settings->licenseLimitArnold = settings->licenseCountArnold;
    const QJsonObject data{
        {QStringLiteral("localPort1"), settings->licensePort1local},
        {QStringLiteral("localPort2"), settings->licensePort2local},
        {QStringLiteral("localPort3"), settings->licensePort3local},
        {QStringLiteral("serverHost"), settings->licenseServerArnold},
        {QStringLiteral("licenseCount"), settings->licenseCountArnold},
        {QStringLiteral("licenseLimit"), settings->licenseLimitArnold},
    };
    makeRequest(QStringLiteral("sshInfo"), data);
    writeLicenseInfoToFile(QStringLiteral("license_arnold"), settings->licenseCountArnold,
                           settings->licenseLimitArnold);
}

void VaneLink::writeLicenseInfoToFile(QString name, int count, int limit)
{
    if (!settings)
        return;
    const QString path = settings->localProjectsFolder + QLatin1Char('/') + name + QStringLiteral(".txt");
    if (!AccountFiles::writeLicenseInfo(path, count, limit))
        emit writeToLog(tr("1389 Could not open file..."), 0);
}

// ---------------------------------------------------------------------------------
// Token links and render points

void VaneLink::openLinkWithTokenSlot(QString linkUrl)
{
    if (!settings)
        return;
    // Only web pages are asked for: the request releases its temporary job only then.
    if (!linkUrl.startsWith(QLatin1String("http"))) {
        emit writeToLog(QStringLiteral("openLinkWithToken: not a web address, not opened"), 0);
        return;
    }
    // Released by makeRequest; the parent only guards against a leak.
    auto *temporary = new PeskProject(settings, QString(), QString(), this);
    makeRequest(QStringLiteral("getUserToken"), QJsonObject(), temporary, linkUrl);
}

void VaneLink::parseGetUserToken(QJsonObject message)
{
    if (!settings)
        return;
    const QString token = textOf(message.value(QStringLiteral("data")).toObject().value(QStringLiteral("token")));
    const QString link = textOf(message.value(QStringLiteral("custom")).toObject().value(QStringLiteral("linkUrl")));
    const bool withToken = TokenLink::mayCarryToken(link, TokenLink::pageHosts(*settings));
    const QString text = TokenLink::build(link, token, settings->peskId,
                                          settings->quilmPeskVersion + QString::number(settings->quilmPeskVersionSub),
                                          withToken);
    const QUrl url(text, QUrl::TolerantMode);
    // A reply may name any address; only web pages are handed to the browser.
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) {
        emit writeToLog(QStringLiteral("getUserToken: not a web address, not opened"), 0);
        return;
    }
    QDesktopServices::openUrl(url);
}

void VaneLink::parseGetRenderPoints(QJsonObject message)
{
    if (!settings)
        return;
    const QJsonValue result = message.value(QStringLiteral("data")).toObject().value(QStringLiteral("result"));
    const double balance = result.isDouble() ? result.toDouble() : 0.0;
    emit writeToLog(QStringLiteral("rp: ") + QString::number(balance, 'g', 6), 3);
    settings->renderPoints = balance;
    if (balance >= 0) {
        settings->isPaid = true;
    } else {
        emit writeToLog(QStringLiteral("1166: isPaid = false"), 3);
        settings->isPaid = false;
        markJobsOutOfRenderPoints();
        emit buildRenderJobSubmenuSignal();
    }
    emit updateStatusInfoSignal();
    emit writeToLog(QStringLiteral("getRenderpoints: ") + QString::number(balance, 'g', 6)
                        + (settings->isPaid ? QStringLiteral("1") : QStringLiteral("0")), 3);
}

void VaneLink::parseJobOutOfPoints()
{
    if (!settings)
        return;
    markJobsOutOfRenderPoints();
}

void VaneLink::markJobsOutOfRenderPoints()
{
    const QList<PeskProject *> jobs = settings->jobList;
    for (PeskProject *job : jobs) {
        if (!job->isDownloaded)
            job->setOutOfRenderPoints();
    }
}

void VaneLink::parseRenderPointsBought()
{
    makeRequest(QStringLiteral("getRenderpoints"), QJsonObject{{QStringLiteral("virtual"), true}});
    emit showMessageSignal(tr("Render points bought"), tr("Render points bought"),
                           QStringLiteral("RenderPointsBought"), nullptr);
}

// ---------------------------------------------------------------------------------
// Synchronisation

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

// ---------------------------------------------------------------------------------
// Slots and handlers whose work belongs to the other parts of the connection.

void VaneLink::checkFilesSlot(PeskProject *job) { Q_UNUSED(job) }
void VaneLink::appRefreshSlot() {}
void VaneLink::downloadJobFinishedSlot(PeskProject *jobObject, int error) { Q_UNUSED(jobObject) Q_UNUSED(error) }
void VaneLink::downloadUpdateFiles(QStringList updateFileListe) { Q_UNUSED(updateFileListe) }
void VaneLink::checkforUpdates() {}
void VaneLink::uploadLogFilesSlot() {}
void VaneLink::connectLicenseTunnel() {}
void VaneLink::getProjectFolderContentsSlot(int serverNumberUpload) { Q_UNUSED(serverNumberUpload) }
void VaneLink::generateDownloadFileListSlot() {}
void VaneLink::createDirsOnServerSlot(QSet<QString> dirsToCreateOnServer, PeskProject *jobObject)
{
    Q_UNUSED(dirsToCreateOnServer)
    Q_UNUSED(jobObject)
}
void VaneLink::jobBaseFilesForUploadSlot(PeskProject *jobForUpload) { Q_UNUSED(jobForUpload) }
void VaneLink::deleteLocalJobSlot(PeskProject *job) { Q_UNUSED(job) }
void VaneLink::directoryChangedSlot(QString folder) { Q_UNUSED(folder) }
void VaneLink::updateTimerSlot()
{
    if (settings)
        settings->writeToLog(QStringLiteral("updateTimerSlot()"), 3);
    updateTimerRunning = false;
    if (settings && settings->loggedIn)
        checkforUpdates();
}
void VaneLink::licenseRetrySlot(QAbstractButton *button) { Q_UNUSED(button) }

void VaneLink::parseJobStateChange(QJsonObject message) { Q_UNUSED(message) }
void VaneLink::parseProjectDeleted(QJsonObject message) { Q_UNUSED(message) }
void VaneLink::parseAutoUpdate(QJsonObject message) { Q_UNUSED(message) }
void VaneLink::parseGetPluginConfig(QJsonObject message) { Q_UNUSED(message) }
void VaneLink::parseGetProjectFolderContents(QJsonObject message) { Q_UNUSED(message) }
void VaneLink::parseAutoupdatesignal(QJsonObject message) { Q_UNUSED(message) }
void VaneLink::parseGetProjectStates(QJsonObject message) { Q_UNUSED(message) }
void VaneLink::parseTextureCacheLookup(QJsonObject message) { Q_UNUSED(message) }
void VaneLink::parseGetTexFiles(QJsonObject message) { Q_UNUSED(message) }
void VaneLink::parseSshInfo(QJsonObject message) { Q_UNUSED(message) }
void VaneLink::parseProjectUploaded(PeskProject *job) { Q_UNUSED(job) }
void VaneLink::parseProjectUploading(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }
void VaneLink::parseFrameStateChange(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }
void VaneLink::parseGetProgressInfos(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }
void VaneLink::parseCreateDirs(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }
void VaneLink::parseCheckFiles(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }
void VaneLink::parseAddjob(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }
void VaneLink::parseGetOutputDir(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }
void VaneLink::parseGetTexFolderContents(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }
void VaneLink::parsePack(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }
void VaneLink::parseUnpack(QJsonObject message, PeskProject *job) { Q_UNUSED(message) Q_UNUSED(job) }
