// The installation of the listed update files: the check of the copies on disk, the
// download requests with their retries, the versions and the restart.
#include "autoupdater.h"
#include "autoupdater_tables.h"

#include "base/appfolder.h"
#include "base/updateverifier.h"
#include "pesksettings.h"
#include "updatefileentry.h"

#include "transfer/updateinstaller.h"
#include "transfer/zipstream.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>
#include <QSettings>

namespace {

// An installed version recorded once nothing is left to fetch, in this order. The
// first three host rows read their beta member while the beta build is chosen.
struct VersionRow
{
    // Says which of the two objects passed to recordInstalledVersions holds the row's key.
    enum class Source { Channel, HostPlugins };

    Source source;
    const char *key;
    // A pointer to member, so that one loop can read and write a different settings field for each
    // row.
    int PeskSettings::*installed;
    const char *settingsKey;
    const char *configProgram = nullptr; // "getPluginConfig" right after the row
    const char *betaKey = nullptr;
    // Goes with betaKey: both are set or both are null. A flag without a key would hand a null
    // pointer to the key conversion.
    bool PeskSettings::*beta = nullptr;
};

using S = VersionRow::Source;
// Three rows ask for a configuration, one for "max" and two for "c4d", so one pass can send the
// "c4d" request twice. The requests go out in table order.
const VersionRow kVersionRows[] = {
    {S::Channel, "hostSetter", &PeskSettings::versionHostsetter, "plugins/versionHostsetter"},
    {S::HostPlugins, "plugin3ds", &PeskSettings::version3ds, "plugins/version3ds", "max", "plugin3dsBeta",
     &PeskSettings::useBeta3dsPlugin},
    {S::HostPlugins, "pluginBlender", &PeskSettings::versionBlender, "plugins/versionBlender"},
    {S::HostPlugins, "pluginBlender28", &PeskSettings::versionBlender28, "plugins/versionBlender28"},
    {S::HostPlugins, "pluginCinema4D", &PeskSettings::versionCinema4d, "plugins/versionCinema4d", "c4d",
     "pluginCinema4DBeta", &PeskSettings::useBetaCinema4dPlugin},
    {S::HostPlugins, "pluginCinema4D14", &PeskSettings::versionCinema4d14, "plugins/versionCinema4d14", "c4d"},
    {S::HostPlugins, "pluginLightwave", &PeskSettings::versionLightwave, "plugins/versionLightwave"},
    {S::HostPlugins, "pluginMaxwell", &PeskSettings::versionMaxwell, "plugins/versionMaxwell"},
    {S::HostPlugins, "pluginMaya", &PeskSettings::versionMaya, "plugins/versionMaya", nullptr, "pluginMayaBeta",
     &PeskSettings::useBetaMayaPlugin},
    {S::HostPlugins, "pluginModo", &PeskSettings::versionModo, "plugins/versionModo"},
    {S::HostPlugins, "pluginXsi", &PeskSettings::versionXSI, "plugins/versionXSI"},
    {S::HostPlugins, "pluginMentalray", &PeskSettings::versionMentalray, "plugins/versionMentalray"},
    {S::HostPlugins, "pluginVray", &PeskSettings::versionVray, "plugins/versionVray"},
    {S::HostPlugins, "pluginArnold", &PeskSettings::versionArnold, "plugins/versionArnold"},
    {S::HostPlugins, "pluginOctane", &PeskSettings::versionOctane, "plugins/versionOctane"},
    {S::HostPlugins, "pluginKeyshot", &PeskSettings::versionKeyshot, "plugins/versionKeyshot"},
    {S::HostPlugins, "pluginRenderman", &PeskSettings::versionRenderman, "plugins/versionRenderman"},
    {S::HostPlugins, "pluginRhino", &PeskSettings::versionRhino, "plugins/versionRhino"},
    {S::HostPlugins, "pluginRevit", &PeskSettings::versionRevit, "plugins/versionRevit"},
    {S::HostPlugins, "pluginHoudini", &PeskSettings::versionHoudini, "plugins/versionHoudini"},
    {S::HostPlugins, "pluginSketchup", &PeskSettings::versionSketchup, "plugins/versionSketchup"},
    {S::HostPlugins, "pluginClarisse", &PeskSettings::versionClarisse, "plugins/versionClarisse"},
    {S::HostPlugins, "pluginRedshift", &PeskSettings::versionRedshift, "plugins/versionRedshift"},
};

// 99999 and above pin a version: never overwritten, no configuration asked for.
constexpr int kHighestUpdatableVersion = 99998;
// A configuration answer younger than this starts the installation itself.
constexpr qint64 kPluginConfigWaitMs = 30000;
// Larger than any library or tool the client ships.
constexpr qint64 kMaxInstalledFileSize = 512LL * 1024 * 1024;

} // namespace

// Runs again for each arrival of update data. Files that pass the check leave the list; if some
// remain, they are requested and the pass ends without recording a version. A later arrival checks
// again, and only a pass that ends with an empty list reaches finishUpdate. So a version counts as
// installed only after its files were accepted.
void AutoUpdater::installUpdate(const QJsonObject &channel, const QJsonObject &hostPlugins)
{
    if (!updateFilesToDownload.isEmpty()) {
        checkListedFiles();
        restartRequired = false;
        if (!updateFilesToDownload.isEmpty()) {
            requestDownload();
            return;
        }
    }
    // Cleared here so that recordOwnPlugins alone decides it, from this arrival's versions and not
    // from an earlier pass.
    restartRequired = false;
    finishUpdate(channel, hostPlugins);
}

// Works on updateFilesToDownload in place: afterwards it holds just the files that are still being
// written, missing, incomplete or refused. Accepting a host archive also installs it, so this is
// more than a test.
void AutoUpdater::checkListedFiles()
{
    settings->writeToLog(QStringLiteral("update files to download: ") + QString::number(updateFilesToDownload.size()),
                         0);
    const UpdateInstaller installer(settings->pluginDir, AppFolder::path(), UpdateVerifier::installationKeyFile());
    // The index moves on only when an entry stays. With a, b and c listed and a accepted, b slides
    // to index 0 and is examined next; advancing there would skip it.
    for (int i = 0; i < updateFilesToDownload.size();) {
        const UpdateFileEntry file(updateFilesToDownload.at(i), installer, settings->pluginDir);
        const QFileInfo copy(file.localCopy);
        settings->writeToLog(QStringLiteral("tempFileName: ") + QFileInfo(file.localCopy).fileName(), 3);
        settings->writeToLog(QStringLiteral("tempFileSize: ") + QString::number(file.expectedSize), 3);
        settings->writeToLog(QStringLiteral("fileInFolder: ") + file.localCopy, 3);
        settings->writeToLog(QStringLiteral("actualFileSize: ") + QString::number(copy.isFile() ? copy.size() : 0), 3);
        debugLine(QStringLiteral("887 pathName: ") + file.targetBeforeCut);

        // A download still writing this file: neither taken nor deleted under its writer.
        if (!file.downloadMarker.isEmpty() && QFileInfo::exists(file.downloadMarker)) {
            settings->writeToLog(QStringLiteral("update file still downloading: ") + file.entry, 3);
            ++i;
            continue;
        }
        // The size must match exactly and the target must exist. With 1000 bytes expected, a copy
        // of 900 is incomplete: acceptCopy is not called, why stays empty and no cause is logged,
        // only the renewed download.
        const bool complete = copy.isFile() && copy.size() == file.expectedSize && !file.target.isEmpty()
            && QFileInfo::exists(file.target);
        QString why;
        if (complete && acceptCopy(file, installer, &why)) {
            updateFilesToDownload.removeAt(i);
            continue;
        }
        // The cause in words (a full disk, a signature for another file), where the user's
        // log files show it.
        if (!why.isEmpty())
            settings->writeToLog(QStringLiteral("update file not installed: ") + why, 0);
        settings->writeToLog(QStringLiteral("add to update download list: ") + file.entry, 0);
        discardCopy(file, complete);
        ++i;
    }
}

// Spaces out repeated attempts. Counts 0 and 1 ask at once; from then on the delay is the count in
// seconds, so 2 waits 2000 ms and 10 waits 10000 ms. The count itself rises in downloadPlugins,
// when the request really goes out.
void AutoUpdater::requestDownload()
{
    if (retryCount < 2) {
        downloadPlugins();
        return;
    }
    // One delayed request at a time: a timer already running is left alone, restarting
    // it could put the request off for ever.
    if (!retryTimer.isActive())
        retryTimer.start(retryCount * 1000);
}

void AutoUpdater::downloadPlugins()
{
    // After eleven attempts the user is asked before the twelfth. Retry sets the count to 0, so
    // the request below becomes attempt 1. The network and ticket buttons leave the count alone,
    // so the next attempt asks again. A call that comes in while the box is open shows no second
    // one.
    if (retryCount >= 11 && !settings->pluginUpdateCancelled) {
        debugLine(QStringLiteral("error while updating. show dialog..."));
        if (!retryDialogOpen)
            showRetryDialog();
    }
    // Tested after the dialog and not only before it, because Abort sets this flag while the box
    // is open.
    if (settings->pluginUpdateCancelled)
        return;
    ++retryCount;
    settings->updateDownloadRunning = true;
    // Slots get a list of their own, so one that causes updateFilesToDownload to change does not
    // alter the list it is reading.
    emit downloadUpdateFilesSignal(QStringList(updateFilesToDownload));
}

// Reached only with an empty list. Own plug-ins come first, since they decide restartRequired, on
// which the end of the method depends. The versions are recorded before announceUpdateReady, so
// that slots of its signal find them up to date.
void AutoUpdater::finishUpdate(const QJsonObject &channel, const QJsonObject &hostPlugins)
{
    settings->writeToLog(QStringLiteral("updateFilesToDownload is empty"), 0);
    retryCount = 0;
    // A delayed request from an earlier arrival would ask for nothing and mark a
    // download as running again.
    retryTimer.stop();
    recordOwnPlugins(channel);

    const std::unique_ptr<QSettings> ini = PeskSettings::openSettingsFile();
    settings->updateRunning = false;
    recordInstalledVersions(channel, hostPlugins, *ini);
    settings->updateDownloadRunning = false;
    settings->syncActive = true;
    announceUpdateReady();

    // A restart comes before the installer offer, and a pass does at most one of them. The offer
    // needs a strictly higher number: with 20 running, an announced 20 shows nothing and 21 opens
    // the prompt.
    if (restartRequired) {
        debugLine(QStringLiteral("saveToIni..."));
        // The file names of all own plug-ins are written, not only those of the changed ones, so
        // the stored set is complete for the next start.
        for (const autoupdater::OwnPlugin &plugin : autoupdater::kOwnPlugins)
            ini->setValue(QString::fromLatin1(plugin.storedKey), settings->*plugin.stored);
        settings->restartAfterExit = true;
        settings->writeToLog(QStringLiteral("need to restart application to install update"), 0);
        exitAfterConfirmation();
    } else if (settings->versionInstallerUpdate > settings->quilmPeskVersionSub) {
        showInstallerPrompt();
    }
    ini->sync();
}

// Compares each announced build with the one running now. With 12 running, 12 is passed over,
// while 13 stores the new file name and asks for a restart. The running number is not touched,
// because the old library stays loaded until then; the same data arriving again therefore asks
// again.
void AutoUpdater::recordOwnPlugins(const QJsonObject &channel)
{
    for (const autoupdater::OwnPlugin &plugin : autoupdater::kOwnPlugins) {
        const QString key = QString::fromLatin1(plugin.key);
        const int running = settings->*plugin.running;
        if (announcedVersion(channel, key) <= running)
            continue;
        settings->*plugin.stored = this->*plugin.file;
        restartRequired = true;
        QString line = key + QStringLiteral(" updated");
        if (plugin.detail == autoupdater::OwnPlugin::Detail::NewFileName)
            line += QLatin1Char(' ') + this->*plugin.file;
        else if (plugin.detail == autoupdater::OwnPlugin::Detail::RunningVersion)
            line += QLatin1Char(' ') + QString::number(running);
        debugLine(line);
        if (plugin.showsStored)
            debugLine(QStringLiteral("peskSettings->") + key + QStringLiteral(": ") + settings->*plugin.stored);
    }
}

// Takes over the announced numbers as installed, in memory and in the settings file alike. A row
// is written and its configuration requested even when the number has not changed.
void AutoUpdater::recordInstalledVersions(const QJsonObject &channel, const QJsonObject &hostPlugins, QSettings &ini)
{
    for (const VersionRow &row : kVersionRows) {
        int &installed = settings->*row.installed;
        // A pinned 99999 skips the whole row, the request included; 99998 is still replaced.
        if (installed > kHighestUpdatableVersion)
            continue;
        // The pointer is tested first, as rows without a beta build have none to follow.
        const bool beta = row.beta && settings->*row.beta;
        const QString key = QString::fromLatin1(beta ? row.betaKey : row.key);
        const int announcedNow = announcedVersion(row.source == S::Channel ? channel : hostPlugins, key);
        // The row keeps its former number in memory and in the file, and the remaining rows are
        // still handled.
        if (announcedNow < 0) {
            settings->writeToLog(QStringLiteral("negative version not recorded: ") + key, 0);
            continue;
        }
        installed = announcedNow;
        ini.setValue(QString::fromLatin1(row.settingsKey), installed);
        if (row.configProgram) {
            emit settings->makeRequest(QStringLiteral("getPluginConfig"),
                                       QJsonObject{{QStringLiteral("program"), QString::fromLatin1(row.configProgram)}},
                                       nullptr, QString());
        }
    }
}

// Starts the host plug-in installation now or leaves it to the configuration answer. Only the c4d
// time decides; the max time is merely printed. If it lies 12 seconds back, 12000 is not above
// 30000 and the method waits; at 45 seconds the signal goes out. Exactly 30000 still waits.
void AutoUpdater::announceUpdateReady()
{
    const qint64 now = currentMsecs();
    const qint64 sinceC4d = now - settings->pluginConfigRequestTimeC4d.toMSecsSinceEpoch();
    if (sinceC4d > kPluginConfigWaitMs) {
        settings->writeToLog(QStringLiteral("1020 updateReadySignal"), 0);
        debugLine(QStringLiteral("1021: ") + QString::number(sinceC4d));
        debugLine(QStringLiteral("1021: ")
                  + QString::number(now - settings->pluginConfigRequestTimeMax.toMSecsSinceEpoch()));
        emit updateReadySignal();
    } else {
        // The answer to the configuration request starts the installation.
        settings->writeToLog(QStringLiteral("1022 waiting for getPluginConfig"), 0);
    }
}

void AutoUpdater::exitAfterConfirmation()
{
    debugLine(QStringLiteral("exitAfterConfirmation()"));
    if (restartRequired) {
        debugLine(QStringLiteral("updateReadyForInstallSignal(true) - application restart required"));
        // Cleared and saved before the signal, so that the saved state is already right if a slot
        // ends the application.
        settings->installMessageShown = false;
        settings->saveToIni();
        emit updateReadyForInstallSignal(true);
    } else {
        debugLine(QStringLiteral("updateReadyForInstallSignal(false) - only 3dplugins"));
        emit updateReadyForInstallSignal(false);
    }
}

// Removes what would otherwise be found again at the next check. An incomplete library goes alone
// and its archive stays, unless the copy is the archive itself. A complete but refused file takes
// archive and signature along, since either may be the cause. For an incomplete tool with a
// separate archive nothing is deleted.
void AutoUpdater::discardCopy(const UpdateFileEntry &file, bool complete)
{
    QStringList doomed;
    if (!file.isTool())
        doomed << file.localCopy;
    if ((complete || file.localCopy == file.downloadedFile) && !file.downloadedFile.isEmpty())
        doomed << file.downloadedFile << file.downloadedFile + QStringLiteral(".sig");
    // A path may be listed twice when the copy is the archive; the second removal then finds
    // nothing and does no harm.
    for (const QString &path : qAsConst(doomed)) {
        if (!path.isEmpty() && !QFileInfo(path).isDir())
            QFile::remove(path);
    }
}

bool AutoUpdater::acceptCopy(const UpdateFileEntry &file, const UpdateInstaller &installer, QString *why)
{
    // A host archive is installed again over its folder: staged, so a failure leaves
    // the folder as it was and takes the archive away.
    if (file.isHostArchive())
        return installer.install(file.downloadedFile, file.listedFile, UpdateInstaller::OnFailure::DeleteArchive, why);

    // The download side installed the library or the tool from its archive, which stays
    // beside it: the archive must be the maker's and the file on disk its entry.
    if (!installer.verify(file.downloadedFile, file.listedFile, why))
        return false;
    const QString entryName = QFileInfo(file.localCopy).fileName();
    QByteArray packed;
    // The entry is looked up under the name of the file on disk, so an archive that holds the
    // library under another name is refused.
    if (!ZipStream::readEntry(file.downloadedFile, entryName, &packed, kMaxInstalledFileSize)) {
        *why = QStringLiteral("no readable entry ") + entryName + QStringLiteral(" in ") + file.downloadedFile;
        return false;
    }
    QFile installed(file.localCopy);
    // Compares the whole content, so a file changed after its installation is noticed even when
    // its size is the same. A file that cannot be opened is reported in the same words.
    if (!installed.open(QIODevice::ReadOnly) || installed.readAll() != packed) {
        *why = file.localCopy + QStringLiteral(" differs from its archive");
        return false;
    }
    // The tool is no plug-in and has no interface metadata, so the comparison with its archive
    // settles it.
    if (file.isTool())
        return true;
    // The library's metadata, read without running any of its code.
    const QString iid = QPluginLoader(file.localCopy).metaData().value(QStringLiteral("IID")).toString();
    for (const autoupdater::OwnPlugin &plugin : autoupdater::kOwnPlugins) {
        // Name and interface must match in the same row: a library with a known interface under
        // another plug-in's file name is refused. The file name members must therefore hold the
        // announced names before the check runs.
        if (entryName == this->*plugin.file && iid == QLatin1String(plugin.iid))
            return true;
    }
    *why = file.localCopy + QStringLiteral(" is no plug-in of this client (interface \"") + iid + QStringLiteral("\")");
    return false;
}

void AutoUpdater::cleanPluginDirectory(QString path)
{
    // A temporary installer without the key file argument will do, as this call checks no
    // signature.
    UpdateInstaller(settings->pluginDir, AppFolder::path()).cleanLooseFiles(path);
}
