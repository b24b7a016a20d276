// Login, teams, render points and token links.
#include "vanelink.h"

#include "accountfiles.h"
#include "base/queueaddress.h"
#include "base/secretfilter.h"
#include "base/transferlimit.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "peskwebsocketconnection.h"
#include "tokenlink.h"
#include "vanelinkhelpers.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUrl>

using namespace linkjson;

// Carries an account session from the login request to settings the rest of the client reads, and
// handles the replies about teams, render points and links that need a token. loginSlot stores the
// user's details and sends the request, parseLogin applies the reply, and loginSuccessSlot does
// the follow-up work for status 0. When a reply names a new sub-domain the client reconnects, and
// the logged-in flag and held requests wait for the next login reply. Opening a link is split the
// same way: the request goes out first, and the page opens when the token arrives. The shared
// state is settings, which can be null.
void VaneLink::loginSlot(QString pUsername, QString pPassword)
{
    if (!settings)
        return;
    // Log files asked for in one account's session are not sent in another's.
    if (pUsername != settings->username)
        logUploadWaiting = false;
    settings->username = pUsername;
    settings->password = pPassword;
    // Requests kept for an earlier login may belong to another account.
    dropHeldRequests();
    makeRequest(QStringLiteral("login"), PeskWebSocketConnection::loginData(*settings));
}

// Returns true only when a reconnect has been requested. A value that is not a string, the
// sub-domain already in use and one that gives no address all return false, so parseLogin carries
// on with the present socket. settings must not be null here; parseLogin has checked it.
bool VaneLink::takeSubdomain(const QJsonValue &value, const QJsonObject &data)
{
    if (!value.isString()) {
        qDebug().noquote() << "1724 " << filteredJson(QJsonDocument(data));
        return false;
    }
    const QString subdomain = value.toString();
    // Without this test a reply repeating the current sub-domain would start a reconnect, whose
    // own login reply would repeat it again, and so on without end.
    if (subdomain == settings->subdomainWss)
        return false;
    // The sub-domain decides which host receives the password next.
    const QString address = QueueAddress::serverAddress(subdomain, settings->serviceDomain);
    if (address.isEmpty()) {
        // The text comes from the server and may have any length, so it is cut to 80 characters
        // before it is filtered and logged.
        emit writeToLog(QStringLiteral("login: sub-domain ignored, not a host label: ")
                            + SecretFilter::filter(subdomain.left(80)), 0);
        return false;
    }
    // Stored and saved before the signal is emitted, so that whoever opens the new connection
    // already finds the new host in settings.
    settings->subdomainWss = subdomain;
    settings->serverWss = address;
    settings->saveToIni();
    qDebug().noquote() << "1720 reconnect subdomainWss: " << subdomain;
    // Set ahead of the emit because a directly connected slot runs inside it. parseLogin clears
    // the flag when the next login reply comes in.
    reconnectingForSubdomain = true;
    emit reconnectWebSocketSignal();
    return true;
}

// The order matters: a refused login leaves early, optional values are copied next, the sub-domain
// then decides whether this socket stays in use, and status 0 is reported last so that receivers
// see finished settings. An optional field that is missing or of the wrong type leaves its setting
// as it was.
void VaneLink::parseLogin(QJsonObject message)
{
    if (!settings)
        return;
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    // The reply of the connection the client waited for, whatever it says.
    reconnectingForSubdomain = false;

    // A missing or non-boolean is_logged_in counts as a refusal. Held requests are then dropped
    // and the socket is closed; a blocked account differs only in that status 1 is not reported
    // for it.
    if (!data.value(QStringLiteral("is_logged_in")).toBool(false)) {
        qDebug("is not logged in :-(");
        dropHeldRequests();
        if (!data.value(QStringLiteral("isBlocked")).toBool(false))
            emit loginSuccessSignal(1);
        emit disconnectWebSocketSignal();
        return;
    }
    qDebug().noquote() << "1702 login: " << filteredJson(QJsonDocument(data));
    emit writeToLog(QStringLiteral("1742 test"), 0);
    qDebug("1742 test abc");

    const QString dc2Programs = textOf(data.value(QStringLiteral("uploadToDc2Programs")));
    if (!dc2Programs.isEmpty())
        settings->setUploadToDc2Programs(dc2Programs);

    const QJsonValue enableTeams = data.value(QStringLiteral("enableTeams"));
    const QString betaFile = fileInFolder(settings->localProjectsFolder, QStringLiteral("beta.txt"));
    // There are three outcomes: true turns on both flags and writes a beta.txt holding the line
    // "1", false removes that file, and a missing or non-boolean value changes neither the
    // settings nor the disk.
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
    // An empty list is skipped here, so a login reply without teams leaves an existing
    // accounts.txt alone. A getTeams reply goes straight to parseTeamsInfo, where an empty list
    // removes the file.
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
    const QJsonValue maxDownloads = data.value(QStringLiteral("maxRunningDownloads"));
    if (maxDownloads.isDouble()) {
        settings->setMaxDownloads(TransferLimit::fromJson(maxDownloads));
        qDebug().noquote() << "1717 maxRunningDownloads value: " << settings->maxRunningDownloads;
    }
    const QJsonValue maxUploads = data.value(QStringLiteral("maxRunningUploads"));
    if (maxUploads.isDouble()) {
        settings->setMaxUploads(TransferLimit::fromJson(maxUploads));
        qDebug().noquote() << "1722 maxRunningUploads value: " << settings->maxRunningUploads;
    }

    const bool moving = takeSubdomain(data.value(QStringLiteral("subdomainWss")), data);

    if (moving) {
        // This socket is being replaced: the login on the new one logs the client in,
        // and what is pending waits for that reply.
        qDebug("login reply names a new sub-domain: wait for the login on the new connection");
    } else {
        // Set before the held requests go out, so that code run while sending them already sees a
        // logged-in client.
        settings->websocketIsLoggedIn = true;
        if (!settings->transferTestRunning)
            emit websocketLoginStatusSignal(true);
        sendHeldRequests();
        if (logUploadWaiting)
            uploadLogFilesSlot();
    }

    // The loop walks a copy of the list, so a reset that adds or removes a job cannot invalidate
    // the iteration. It runs for a moving connection as well.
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

    // After the first run, every accepted login switches sync off and announces it. Before that,
    // sync is switched off only while no update download has started, so a login in the middle of
    // one does not stop it.
    if (settings->firstRunDone) {
        settings->syncActive = false;
        emit setSyncStateSignal();
        // Once per process; later logins follow the server's update schedule.
        if (!updateTimer.isActive() && !loginUpdateCheckScheduled) {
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

// Keeps accounts.txt in step with the server in two places, the user's folder and the projects
// folder: the same lines in both, or no file in either when there are no teams. A missing teams
// field reads as an empty array and therefore removes the files too.
void VaneLink::parseTeamsInfo(QJsonObject message)
{
    if (!settings)
        return;
    const QJsonArray teams = message.value(QStringLiteral("data")).toObject().value(QStringLiteral("teams")).toArray();
    // Empty when the user name would leave the projects folder: then only the folder copy.
    const QString userFolder = settings->userFolder();
    const QString userCopy = userFolder.isEmpty() ? QString() : userFolder + QStringLiteral("/accounts.txt");
    const QString folderCopy = fileInFolder(settings->localProjectsFolder, QStringLiteral("accounts.txt"));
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
                       << filteredJson(QJsonDocument(teams));
}

// A failed write leaves a log line and nothing else; callers are not told and carry on.
void VaneLink::writeQStringListToFile(const QStringList &lines, const QString &path)
{
    if (!AccountFiles::writeLines(lines, path))
        emit writeToLog(QStringLiteral("3647 could not open file for writing: ") + path, 0);
}

// The first flag is reset before the status is tested, so that happens after a refused login too.
// The rest runs for status 0 only.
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
    QFile marker(fileInFolder(settings->localProjectsFolder, refreshMarkerName()));
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        marker.close();
    if (settings->connectLicenseServer)
        sendSshInfo();
}

// First half of opening a page. The link travels with the request, and nothing opens until
// parseGetUserToken handles the reply.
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

// The link is read from the reply's custom block and not from a shared field, so two links asked
// for in quick succession do not overwrite each other.
void VaneLink::parseGetUserToken(QJsonObject message)
{
    if (!settings)
        return;
    const QString token = textOf(message.value(QStringLiteral("data")).toObject().value(QStringLiteral("token")));
    if (!token.isEmpty())
        settings->userToken = token;
    const QString link = textOf(message.value(QStringLiteral("custom")).toObject().value(QStringLiteral("linkUrl")));
    // The link is compared with the page hosts derived from settings, and build receives the
    // verdict as withToken together with the token itself.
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

// A missing or non-numeric result is taken as 0, and 0 still counts as paid. Only a balance below
// zero, say -0.5, clears isPaid and marks the jobs that are not yet downloaded.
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
    // The paid flag follows the balance without a separator: a paid balance of 12.5 is logged as
    // "12.51".
    emit writeToLog(QStringLiteral("getRenderpoints: ") + QString::number(balance, 'g', 6)
                        + (settings->isPaid ? QStringLiteral("1") : QStringLiteral("0")), 3);
}

void VaneLink::parseJobOutOfPoints()
{
    if (!settings)
        return;
    markJobsOutOfRenderPoints();
}

// Serves both a negative balance and the jobOutOfPoints message. It walks a copy of the list, so
// setOutOfRenderPoints may change the original.
void VaneLink::markJobsOutOfRenderPoints()
{
    const QList<PeskProject *> jobs = settings->jobList;
    for (PeskProject *job : jobs) {
        if (!job->isDownloaded)
            job->setOutOfRenderPoints();
    }
}

// The message is used only as a trigger. The new balance is requested, and parseGetRenderPoints
// sets isPaid again once it is zero or more.
void VaneLink::parseRenderPointsBought()
{
    makeRequest(QStringLiteral("getRenderpoints"), QJsonObject{{QStringLiteral("virtual"), true}});
    emit showMessageSignal(tr("Render points bought"), tr("Render points bought"),
                           QStringLiteral("RenderPointsBought"), nullptr);
}
