// Update check and update files, host plug-in configuration files, the update timer.
#include "vanelink.h"

#include "base/pathguard.h"
#include "base/statusfile.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "pluginversionkeys.h"
#include "vanelinkhelpers.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>

using namespace linkjson;

namespace {

// A host application marker of the "pluginpaths" entries and the versions that count as
// "not installed" without it.
struct HostMarker
{
    const char *marker;
    const char *unless; // a longer marker that the text must not contain as well
    std::initializer_list<int PeskSettings::*> members;
};

const HostMarker kHostMarkers[] = {
    {"3dsmax", nullptr, {&PeskSettings::version3ds, &PeskSettings::version3dsPlugins}},
    {"blender", "blender28", {&PeskSettings::versionBlender}},
    {"blender28", nullptr, {&PeskSettings::versionBlender28}},
    {"c4d", "c4d14", {&PeskSettings::versionCinema4d}},
    {"c4d14", nullptr, {&PeskSettings::versionCinema4d14}},
    {"lightwave", nullptr, {&PeskSettings::versionLightwave}},
    {"maxwell", nullptr, {&PeskSettings::versionMaxwell}},
    {"maya", nullptr, {&PeskSettings::versionMaya}},
    {"modo", nullptr, {&PeskSettings::versionModo}},
    {"xsi", nullptr, {&PeskSettings::versionXSI}},
    {"mentalray", nullptr, {&PeskSettings::versionMentalray}},
    {"vray", nullptr, {&PeskSettings::versionVray}},
    {"arnold", nullptr, {&PeskSettings::versionArnold}},
    {"octane", nullptr, {&PeskSettings::versionOctane}},
    {"keyshot", nullptr, {&PeskSettings::versionKeyshot}},
    {"renderman", nullptr, {&PeskSettings::versionRenderman}},
    {"rhino", nullptr, {&PeskSettings::versionRhino}},
    {"revit", nullptr, {&PeskSettings::versionRevit}},
    {"houdini", nullptr, {&PeskSettings::versionHoudini}},
    {"sketchup", nullptr, {&PeskSettings::versionSketchup}},
    {"clarisse", nullptr, {&PeskSettings::versionClarisse}},
    {"redshift", nullptr, {&PeskSettings::versionRedshift}},
};

const int kNotInstalled = 99999;

int iniNumber(const QSettings &ini, const char *key)
{
    bool ok = false;
    const int value = ini.value(QLatin1String(key)).toString().trimmed().toInt(&ok);
    return ok ? value : 0;
}

// The row of a marker in the table.
int hostRow(const char *marker)
{
    for (int i = 0; i < int(std::size(kHostMarkers)); ++i) {
        if (qstrcmp(kHostMarkers[i].marker, marker) == 0)
            return i;
    }
    return -1;
}

// The first marker of the table that the entry's text holds; -1 for none.
int hostOf(const QString &application)
{
    for (int i = 0; i < int(std::size(kHostMarkers)); ++i) {
        const HostMarker &host = kHostMarkers[i];
        if (!application.contains(QLatin1String(host.marker)))
            continue;
        if (host.unless && application.contains(QLatin1String(host.unless)))
            continue;
        return i;
    }
    return -1;
}

} // namespace

void VaneLink::checkforUpdates()
{
    if (!settings)
        return;
    settings->updateDownloadStarted = true;

    const std::unique_ptr<QSettings> ini = PeskSettings::openSettingsFile();
    for (const PluginVersionKey &version : PluginVersionKeys()) {
        if (version.usedBy(PluginVersionKey::ReadByUpdateCheck))
            settings->*version.member = iniNumber(*ini, version.key);
    }
    if (ini->contains(QStringLiteral("plugins/versionHostsetter")))
        settings->versionHostsetter = iniNumber(*ini, "plugins/versionHostsetter");

    bool present[std::size(kHostMarkers)] = {};
    const int entries = ini->beginReadArray(QStringLiteral("pluginpaths"));
    for (int i = 0; i < entries; ++i) {
        ini->setArrayIndex(i);
        const int host = hostOf(ini->value(QStringLiteral("application")).toString());
        if (host >= 0)
            present[host] = true;
    }
    ini->endArray();

    // The auto-updater fetches a host plug-in only below the announced version: a host
    // application that is not there is never below it.
    for (int i = 0; i < int(std::size(kHostMarkers)); ++i) {
        if (present[i])
            continue;
        for (int PeskSettings::*member : kHostMarkers[i].members)
            settings->*member = kNotInstalled;
    }
    settings->versionCinema4d21 = kNotInstalled;
    if (!present[hostRow("c4d")] && !present[hostRow("c4d14")])
        settings->versionCinema4dPlugins = kNotInstalled;

    emit writeToLog(QStringLiteral("Checking for updates..."), 0);
    makeRequest(QStringLiteral("autoupdate"), QJsonObject{{QStringLiteral("custom"), QStringLiteral("autoupdate")}});
}

void VaneLink::parseAutoUpdate(QJsonObject message)
{
    if (!settings)
        return;
    if (!settings->autoupdatePending) {
        emit writeToLog(QStringLiteral("autoupdate received without sending before"), 0);
        return;
    }
    settings->autoupdatePending = false;
    const QJsonObject content =
        message.value(QStringLiteral("data")).toObject().value(QStringLiteral("content")).toObject();
    emit updateDataSignal(content);
}

void VaneLink::parseAutoupdatesignal(QJsonObject message)
{
    const QJsonValue time = message.value(QStringLiteral("data")).toObject().value(QStringLiteral("time"));
    emit writeToLog(QStringLiteral("autoupdatesignal received: ") + textOf(time), 0);

    // A negative window counts as none; the window and the delay are reckoned wide
    // enough not to overflow and kept within what a timer can wait.
    const double raw = time.isDouble() ? time.toDouble() : 0.0;
    const qint64 minutes = std::floor(raw) == raw && raw > 0 ? qint64(qMin(raw, 1.0e9)) : 0;
    const qint64 window = minutes == 0 ? 1 : minutes * 60;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const int drawn = timings.random ? timings.random() : qrand();
    QT_WARNING_POP
    const float delay = float(window) * (float(drawn) * (1.0f / 2147483648.0f)) * 1000.0f;
    const int maximum = std::numeric_limits<int>::max();
    const int randomTime = delay >= float(maximum) ? maximum : qMax(0, int(delay));
    emit writeToLog(QStringLiteral("randomTime: ") + QString::number(randomTime), 3);

    if (updateTimer.isActive())
        updateTimer.stop();
    updateTimer.setInterval(randomTime);
    updateTimer.setSingleShot(true);
    updateTimer.start();
}

void VaneLink::downloadUpdateFiles(QStringList updateFileListe)
{
    if (!settings)
        return;
    emit writeToLog(QStringLiteral("downloadUpdateFiles: ") + QString::number(updateFileListe.size()), 0);

    // A retry takes the job of the failed attempt again: one update job in the list.
    PeskProject *job = nullptr;
    for (PeskProject *listed : qAsConst(settings->jobList)) {
        if (listed->isUpdateDownloadJob && !listed->isDownloading && !listed->isDeleted) {
            job = listed;
            break;
        }
    }
    const bool reused = job != nullptr;
    if (reused) {
        job->downloadList.clear();
        job->failedDownloads.clear();
        job->hasDownloadError = false;
        job->downloadErrorMessageShown = false;
        job->downloadJobErrorCount = 0;
        job->downloadJobErrorRestartCount = 0;
        job->isDownloaded = false;
        job->downloadedBytes = 0;
    } else {
        job = new PeskProject(settings, QStringLiteral("updateDownload"), QString(), nullptr);
        // The settings object belongs to the settings plug-in's core: joined by signature.
        connect(job, SIGNAL(downloadProgressSignal(float)), settings, SIGNAL(updateDownloadProgressSignal(float)));
    }
    job->isUnknown = false;
    job->isDownloading = true;
    job->downloadPath = settings->pluginFolder;
    job->localDownloadDir = settings->pluginDir;
    emit writeToLog(QStringLiteral("update downloadPath: ") + job->downloadPath, 0);
    emit writeToLog(QStringLiteral("update localDownloadDir: ") + job->localDownloadDir, 0);
    emit writeToLog(QStringLiteral("update pluginDir: ") + settings->pluginDir, 0);
    emit writeToLog(QStringLiteral("update pluginFolder: ") + settings->pluginFolder, 0);

    qint64 total = 0;
    for (const QString &entry : qAsConst(updateFileListe)) {
        const int colon = entry.indexOf(QLatin1Char(':'));
        const QString serverFile = colon < 0 ? entry : entry.left(colon);
        // The download plug-in names the local file after the part before any "?": that
        // name must stay inside the plug-in folder.
        const int query = serverFile.indexOf(QLatin1Char('?'));
        const QString localName = query < 0 ? serverFile : serverFile.left(query);
        if (QDir::isAbsolutePath(localName) || PathGuard::strictChildPath(job->localDownloadDir, localName).isEmpty()) {
            emit writeToLog(QStringLiteral("update file refused, not a name inside the plug-in folder: ") + entry, 0);
            continue;
        }
        DownloadFile file;
        file.serverFile = serverFile;
        job->downloadList.push_back(file);
        const QString size = colon < 0 ? QString() : entry.mid(colon + 1);
        bool ok = false;
        const double bytes = size.trimmed().toDouble(&ok);
        if (ok && std::isfinite(bytes) && std::fabs(bytes) < 1.0e15)
            total += qint64(bytes);
        emit writeToLog(QStringLiteral("UPDATEFILELIST: ") + entry, 0);
    }
    job->downloadBytesTotal = total;
    job->downloadPriority = 99999;
    job->isUpdateDownloadJob = true;
    if (!reused) {
        settings->jobList.append(job);
        emit writeToLog(QStringLiteral("++ appended updateDownloadJob"), 0);
    }
    // Counted as the job's pass, so that its end gives it back.
    job->countDownloadPass();
    emit downloadJobSignal();
}

void VaneLink::updateTimerSlot()
{
    if (settings)
        settings->writeToLog(QStringLiteral("updateTimerSlot()"), 3);
    if (settings && settings->loggedIn)
        checkforUpdates();
}

void VaneLink::parseGetPluginConfig(QJsonObject message)
{
    if (!settings)
        return;
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    const QString program = textOf(data.value(QStringLiteral("program")));
    const QJsonValue versionValue = data.value(QStringLiteral("version"));
    const double version = versionValue.isDouble() ? versionValue.toDouble() : 0.0;

    QString target;
    bool newer = false;
    const auto aim = [&](const QString &folderName, const QString &fileName, int installed) {
        newer = version > installed;
        const QString folder = settings->pluginDir + QLatin1Char('/') + folderName;
        target = folder + QLatin1Char('/') + fileName;
        if (!QFileInfo(folder).isDir())
            QDir().mkpath(folder);
    };
    if (program == QLatin1String("max"))
        aim(QStringLiteral("3ds"), QStringLiteral("plugs.cfg"), settings->version3dsPlugins);
    if (program == QLatin1String("c4d"))
        aim(QStringLiteral("Cinema4D"), QStringLiteral("c4d_plugs.cfg"), settings->versionCinema4dPlugins);

    const QString content = textOf(data.value(QStringLiteral("content")));
    if (target.isEmpty() || content.isEmpty()) {
        emit writeToLog(QStringLiteral("Could not write correct config info"), 0);
        return;
    }
    if (QFileInfo::exists(target) && !newer)
        return;

    emit writeToLog(QStringLiteral("writing plugin config info to file ") + target, 1);
    // The text is the server's and the host plug-ins': every piece ends in CRLF, as given.
    QString text;
    const QStringList pieces = content.split(QLatin1Char('\n'));
    for (const QString &piece : pieces)
        text += piece + QStringLiteral("\r\n");
    // Replaced whole: a failed write keeps the previous file, never a cut one.
    if (!StatusFile::write(target, text.toUtf8()))
        emit writeToLog(QStringLiteral("Could not open config file 2441"), 0);

    qDebug("2469 updateReadySignal");
    // The installation run covers every host and the auto-updater waits for it: told
    // even when the write failed.
    emit settings->updateReadySignal();
}
