// Construction, components and their wiring, the transport's relays, exit.
#include "vanelink.h"

#include "cfgreader.h"
#include "downloadlistupdater.h"
#include "localprojectsscanner.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "peskwebsocketconnection.h"
#include "framepushpacer.h"
#include "requestqueue.h"
#include "vanelinkhelpers.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMessageBox>
#include <QSsl>
#include <QTime>

using namespace linkjson;

VaneLink::VaneLink()
    : VaneLink(Timings())
{
}

// Makes only what works without settings; the components that need them, and the ping timer, wait
// for setPeskSettings.
VaneLink::VaneLink(const Timings &timings)
    : QObject(nullptr)
    , timings(timings)
{
    // Queue and pacer read the time through now(), so a clock set in the timings drives both of
    // them. Request texts come back through the leave signal to sendText.
    requestQueue = new RequestQueue([this] { return now(); }, this);
    connect(requestQueue, &RequestQueue::leave, this, &VaneLink::sendText);
    connect(requestQueue, &RequestQueue::limitExceeded, this, &VaneLink::requestLimitExceeded);
    framePushes = new FramePushPacer([this] { return now(); }, this);
    // What the pacer releases goes out through makeRequest like every other request here, with the
    // job passed along for progress infos.
    connect(framePushes, &FramePushPacer::progressWanted, this, [this](PeskProject *job, QJsonObject data) {
        makeRequest(QStringLiteral("getProgressInfos"), data, job);
    });
    connect(framePushes, &FramePushPacer::renderPointsWanted, this,
            [this](QJsonObject data) { makeRequest(QStringLiteral("getRenderpoints"), data); });

    // Every TLS connection of the process speaks TLS 1.2 exactly.
    sslConfiguration = QSslConfiguration::defaultConfiguration();
    sslConfiguration.setProtocol(QSsl::TlsV1_2);
    // The default applies only to connections made later, so it is set here, before
    // setPeskSettings creates the WebSocket connection.
    QSslConfiguration::setDefaultConfiguration(sslConfiguration);

    getProjectStatesTimer = new QTimer(this);
    getProjectStatesTimer->setObjectName(QStringLiteral("getProjectStatesTimer"));
    getProjectStatesTimer->setSingleShot(true);
    connect(getProjectStatesTimer, &QTimer::timeout, this, &VaneLink::getProjectStatesTimerSlot);

    folderWatcher = new QFileSystemWatcher(this);
    connect(folderWatcher, &QFileSystemWatcher::directoryChanged, this, &VaneLink::directoryChangedSlot);

    // Other parts draw their random delays from qrand().
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(static_cast<uint>(QTime::currentTime().msec()));
    QT_WARNING_POP

    connect(&updateTimer, &QTimer::timeout, this, &VaneLink::updateTimerSlot);

    // Single shot: one arming gives one retry, and disconnectSlot can cancel it while it is
    // pending.
    sshInfoRetry.setSingleShot(true);
    connect(&sshInfoRetry, &QTimer::timeout, this, &VaneLink::sendSshInfo);
}

VaneLink::~VaneLink()
{
    // The tunnel and its supervisor go down with the plug-in.
    if (reverseTunnel) {
        qDebug("stop reverse tunnel");
        // The supervisor is told to end its client before it is deleted; the pointer is then
        // cleared so that licenseTunnel() returns null for the rest of the teardown.
        reverseTunnel->disconnectTunnel();
        delete reverseTunnel;
        reverseTunnel = nullptr;
    }
    delete licenseRetryBox;
    // The live upload job is a child of this object: it leaves the job list before it
    // goes, so nobody walking the list later reads a freed job.
    if (settings) {
        // QObject deletes the children only after this body has run, so the jobs are still whole
        // here and can be taken out of the list. Without settings there is no list to clean.
        for (QObject *child : children()) {
            if (auto *job = qobject_cast<PeskProject *>(child))
                settings->jobList.removeAll(job);
        }
    }
}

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
    // UTC: only differences are taken, and the local time costs a time-zone lookup per request.
    return timings.clock ? timings.clock() : QDateTime::currentDateTimeUtc();
}

// Call it once, with a valid pointer: each call makes a new set of components and connects them
// again, and the settings are read at once for the marker path.
void VaneLink::setPeskSettings(PeskSettings *peskSettings)
{
    settings = peskSettings;

    cfgReader = new CfgReader(settings, this);
    connect(cfgReader, &CfgReader::createDirsOnServerSignal, this, &VaneLink::createDirsOnServerSlot);

    // The scanner works in both directions: scanProjectsSignal starts it, and its own signals
    // bring back a job to upload, a wish for new project states or a menu rebuild.
    projectsScanner = new LocalProjectsScanner(settings, this);
    connect(projectsScanner, &LocalProjectsScanner::jobForUploadSignal, this, &VaneLink::jobBaseFilesForUploadSlot);
    connect(this, &VaneLink::scanProjectsSignal, projectsScanner, &LocalProjectsScanner::scanProjectsSlot);
    connect(projectsScanner, &LocalProjectsScanner::getProjectStatesSignal, this, &VaneLink::getProjectStatesSlot);
    connect(this, &VaneLink::generateDownloadFileListSignal, this, &VaneLink::generateDownloadFileListSlot);
    connect(projectsScanner, &LocalProjectsScanner::buildRenderJobSubmenuSignal, this, &VaneLink::buildRenderJobSubmenuSignal);

    // A local pointer is enough because the updater is reached only through signals; this object
    // owns it as parent.
    DownloadListUpdater *downloadListUpdater = new DownloadListUpdater(settings, this);
    connect(downloadListUpdater, &DownloadListUpdater::generateDownloadFileListSignal, this, &VaneLink::generateDownloadFileListSlot);
    connect(downloadListUpdater, &DownloadListUpdater::downloadJobSignal, this, &VaneLink::downloadJobSignal);
    connect(this, &VaneLink::fileListUpdateSignal, downloadListUpdater, &DownloadListUpdater::fileListUpdateSlot);
    connect(downloadListUpdater, &DownloadListUpdater::jobDownloadFinishedSignal, this, &VaneLink::downloadJobFinishedSlot);

    connection = new PeskWebSocketConnection(settings, this, timings.connectTimeoutMs);
    connect(this, &VaneLink::loginSuccessSignal, this, &VaneLink::loginSuccessSlot);
    connect(this, &VaneLink::disconnectWebSocketSignal, connection, &PeskWebSocketConnection::disconnectWebSocketSlot);
    connect(this, &VaneLink::reconnectWebSocketSignal, connection, &PeskWebSocketConnection::reconnectWebSocketSlot);
    connect(this, &VaneLink::webSocketMessageSignal, connection, &PeskWebSocketConnection::webSocketMessageSlot);
    // Incoming messages arrive in two forms, as text still to be parsed or as a document that is
    // already parsed, and each has its own slot.
    connect(connection, &PeskWebSocketConnection::parseJsonMessageSignal, this, &VaneLink::parseJsonMessageSlot);
    connect(connection, &PeskWebSocketConnection::parsedJsonMessageSignal, this, &VaneLink::parsedJsonMessageSlot);
    // The time-out passes through a slot because request flags must be reset before it is relayed;
    // the failure signal needs no such step and is forwarded directly.
    connect(connection, &PeskWebSocketConnection::websocketTimeoutSignal, this, &VaneLink::websocketTimeoutSlot);
    connect(connection, &PeskWebSocketConnection::websocketFailedSignal, this, &VaneLink::websocketFailedSignal);
    connect(this, &VaneLink::websocketLoginStatusSignal, connection, &PeskWebSocketConnection::websocketLoginStatusSlot);
    connect(this, &VaneLink::websocketPingSignal, connection, &PeskWebSocketConnection::websocketPingSlot);
    // The settings object belongs to the settings plug-in's copy of the core: joined by
    // signature, as the plug-ins are.
    connect(settings, SIGNAL(syncSignal()), this, SLOT(syncSlot()));
    // Signatures in string-based connects are checked only at run time, so a renamed signal or
    // slot still compiles and the link is silently missing apart from a warning.
    connect(settings, SIGNAL(getProjectFolderContentsSignal(int)), this, SLOT(getProjectFolderContentsSlot(int)));
    connect(settings, SIGNAL(openLinkWithTokenSignal(QString)), this, SLOT(openLinkWithTokenSlot(QString)));
    connect(settings, SIGNAL(deleteLocalJobSignal(PeskProject*)), this, SLOT(deleteLocalJobSlot(PeskProject*)));
    connect(this, SIGNAL(writeToLog(QString,int)), settings, SLOT(writeToLog(QString,int)));
    connect(settings, SIGNAL(uploadLogFilesSignal()), this, SLOT(uploadLogFilesSlot()));

    pingTimer = new QTimer(this);
    pingTimer->setObjectName(QStringLiteral("pingTimer"));
    connect(pingTimer, &QTimer::timeout, this, &VaneLink::pingTimerSlot);
    // A positive timing wins; otherwise the settings' seconds become milliseconds, so 30 gives
    // 30000. The timer runs from here on, logged in or not, and pingTimerSlot does the filtering.
    pingTimer->start(timings.pingIntervalMs > 0 ? timings.pingIntervalMs : settings->pingInterval * 1000);

    // Recreating the marker tells the folder watching that the projects folder changed.
    const QString marker = fileInFolder(settings->localProjectsFolder, refreshMarkerName());
    // With an empty path nothing is removed, and the open below fails on the empty name, so no
    // marker is made.
    if (!marker.isEmpty())
        QFile::remove(marker);
    QFile markerFile(marker);
    if (markerFile.open(QIODevice::WriteOnly))
        markerFile.close();
}

// Moves the folder watch to the projects folder now in the settings. The old paths go first, since
// the folder may have changed.
void VaneLink::settingsSavedSlot()
{
    const QStringList watched = folderWatcher->directories();
    // removePaths warns when it is given an empty list.
    if (!watched.isEmpty())
        folderWatcher->removePaths(watched);
    if (settings && QFileInfo(settings->localProjectsFolder).isDir())
        folderWatcher->addPath(settings->localProjectsFolder);
}

void VaneLink::disconnectSlot()
{
    qDebug("disconnectSlot() in vanelink");
    // Requests of a session the user ended never go out in the next one.
    dropHeldRequests();
    // A pending "sshInfo" retry would open the connection again for the account that left.
    sshInfoRetry.stop();
    emit disconnectWebSocketSignal();
    // Sent as a signal, so no check is needed whether a supervisor was ever made.
    emit disconnectLicenseTunnelSignal();
}

// Without a running sync this only announces the exit; with one, the object deletes itself after
// exitDelayMs, which leaves the transfers time to stop.
void VaneLink::exitApplicationSlot()
{
    emit writeToLog(QStringLiteral("exitApplicationSlot"), 0);
    emit exitingSignal();
    if (settings && settings->syncActive) {
        emit writeToLog(QStringLiteral("Sync true"), 0);
        // The transfer plug-ins stop their transfers on this flag.
        settings->syncActive = false;
        // The flag was cleared above, so a second call does not come here and start another timer
        // unless a sync has begun again.
        exitTimer = new QTimer(this);
        exitTimer->setObjectName(QStringLiteral("exitTimer"));
        connect(exitTimer, &QTimer::timeout, this, &VaneLink::exitUpdate);
        exitTimer->start(timings.exitDelayMs);
    }
}

void VaneLink::exitUpdate()
{
    // The timer repeats, and deleting it is what ends it. The deletion is deferred because this
    // slot runs inside the timer's own timeout signal.
    exitTimer->deleteLater();
    emit writeToLog(QStringLiteral("exitUpdate, delete this"), 0);
    // Cuts every receiver off from this object's signals, so it has to follow the last log line.
    // The destructor runs once control is back in the event loop.
    disconnect();
    deleteLater();
}

// Writes one log line per error and nothing more: no socket is told to carry on despite the
// errors.
void VaneLink::ignoreSslErrors(QList<QSslError> errors)
{
    for (const QSslError &error : errors)
        emit writeToLog(QStringLiteral("sslerror: ") + error.errorString(), 0);
}

void VaneLink::reconnectWebsocketSlot()
{
    qDebug("3719 reconnectWebsocketSlot");
    emit reconnectWebSocketSignal();
}

void VaneLink::websocketTimeoutSlot()
{
    emit writeToLog(QStringLiteral("relaying timeout signal to traymenu..."), 3);
    // The answer to a request that was out is no longer expected on this connection, so the
    // request stops counting as running.
    getProjectStatesRunning = false;
    // The new sub-domain's connection did not come up: later requests open a connection
    // again; the held ones follow the next successful login.
    reconnectingForSubdomain = false;
    // Emitted last, so that directly connected receivers already see the flags reset.
    emit websocketTimeoutSignal();
}

void VaneLink::pingTimerSlot()
{
    if (!settings || !settings->loggedIn) {
        emit writeToLog(QStringLiteral("not logged in, do not send ping"), 1);
        return;
    }
    emit writeToLog(QStringLiteral("send ping"), 1);
    // Two pings go out: one by the connection itself through this signal, and one as a normal
    // "ping" request through makeRequest.
    emit websocketPingSignal();
    makeRequest(QStringLiteral("ping"), QJsonObject());
}
