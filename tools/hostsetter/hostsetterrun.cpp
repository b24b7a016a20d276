/*
 * Runs one pass of the tool: it turns the first argument into a mode, reads the user's settings
 * and the list of hosts, then removes or installs the plug-in for the entries that have a usable
 * host and folder. exec() fixes the order, because the uninstall and install loops work on the
 * flags and entries that readMode() and readSettings() have stored in the object. Two modes that
 * take a second argument bypass both and work on that argument alone. A failed entry does not stop
 * the loop; its code is kept in m_result, where a later failure replaces an earlier one.
 */
#include "hostsetterrun.h"

#include "base/appfolder.h"
#include "base/settingsfile.h"
#include "orvexuninstaller.h"
#include "plugininfolist.h"
#include "plugininstaller.h"
#include "pluginuninstaller.h"
#include "toolfiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

// Compiled Cinema 4D plug-ins of our earlier plug-in generations. The host's plugins
// folder holds other makers' plug-ins too: only these names are ever removed there.
const char *const kOldCinema4dTargetFiles[] = {"QuilmC4D.xlib", "QuilmC4D.xdl64"};
// These names are tried directly in the host's own plugins folder, while the two above are tried
// in our target folder. An install run with a c4d entry deletes them each time, so a name that a
// current plug-in uses must not be added.
const char *const kOldCinema4dHostFiles[] = {
    "QuilmC4D_R12.cdl",   "QuilmC4D_R13.cdl",   "QuilmC4D_R14.cdl",   "QuilmC4D_R15.cdl",
    "QuilmC4D_R12.cdl64", "QuilmC4D_R13.cdl64", "QuilmC4D_R14.cdl64", "QuilmC4D_R15.cdl64",
    "QuilmC4D_R12.dylib", "QuilmC4D_R13.dylib", "QuilmC4D_R14.dylib", "QuilmC4D_R15.dylib",
    "QuilmC4D_R16.dylib", "QuilmC4D_R20.xdl64", "QuilmC4D_R21.xdl64", "QuilmC4D_R20.xlib",
    "QuilmC4D_R21.xlib",
};

// An unquoted value with commas written by another program reads as a list.
QString textValue(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    // A folder stored unquoted as D:/Jobs, 2020 arrives as the two strings "D:/Jobs" and "2020"
    // and is joined back to the original text. Calling toString() on such a list would give an
    // empty string.
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

// Entries that are neither a host of the table nor have a folder as their path are
// left alone in every phase.
bool installable(const PluginPathStruct &entry)
{
    // An empty path or a bare word has no slash and is refused. Callers test this before they ask
    // for the target folder, so no file work starts from a path that names no folder.
    return entry.hasHostRow() && entry.path.contains(QLatin1Char('/'));
}

// The answer becomes the last argument of writeConfig(). The keys are compared whole and with
// case, so a new Cinema 4D key gets false until it is added here.
bool usesCrlf(const QString &application)
{
    return application == QLatin1String("c4d") || application == QLatin1String("c4d14")
           || application == QLatin1String("c4d21");
}

} // namespace

QString HostsetterRun::toolVersion()
{
    return QStringLiteral("2.3.10");
}

HostsetterRun::HostsetterRun(const QStringList &arguments)
    : m_arguments(arguments)
{
}

int HostsetterRun::exec()
{
    // value(0) gives an empty string when there are no arguments; readMode() then sets no flag and
    // the run is a plain install.
    const QString mode = m_arguments.value(0);
    if (m_arguments.size() >= 2 && mode == QLatin1String("orvexuninstall"))
        return removeOlderProduct(m_arguments.at(1));
    if (m_arguments.size() >= 2 && mode == QLatin1String("uninstallPlugin"))
        return uninstallOneHost(m_arguments.at(1));

    readMode(mode);
    readSettings();
    // A reinstall removes every entry first and then goes on to the install below, while
    // uninstallAllPlugins ends after the loop. A failure code from the removal stays in m_result
    // unless a later failure overwrites it.
    if (m_uninstallAll || m_forceReinstall) {
        for (const PluginPathStruct &entry : qAsConst(m_entries))
            uninstallEntry(entry);
        if (m_uninstallAll)
            return m_result;
    }
    installEntries();
    return m_result;
}

void HostsetterRun::readMode(const QString &mode)
{
    if (mode == QLatin1String("onlyWriteConfig")) {
        m_onlyWriteConfig = true;
        qDebug() << "only write config";
    } else if (mode == QLatin1String("uninstallAllPlugins")) {
        // The word is accepted with literal quotation marks too, since a caller's quoting can
        // reach the program as part of the argument.
        m_uninstallAll = true;
    } else if (mode == QLatin1String("reinstall") || mode == QLatin1String("\"reinstall\"")) {
        m_forceReinstall = true;
        qDebug() << "forceReinstall";
    }
}

void HostsetterRun::readSettings()
{
    const auto settings = SettingsFile::open();
    qDebug() << "settings loaded";
    m_userName = textValue(*settings, QStringLiteral("UserData/username"));
    const QString loggedOut = QStringLiteral("UserData/loggedOut");
    // The stored name outlives a logout, so the flag has to blank it before the installer receives
    // it.
    if (settings->contains(loggedOut) && settings->value(loggedOut).toBool())
        m_userName.clear();
    m_localProjectsFolder = textValue(*settings, QStringLiteral("PathOptions/localProjectsFolder"));
    m_copyTexFiles = settings->value(QStringLiteral("Settings/copyTexFiles"), true).toBool();

    // The array index counts from 0 here, while QSettings stores the elements from 1. One element
    // can add several entries, or none, because getPluginInfoList() returns a list; m_entries may
    // therefore differ in length from the array.
    const int hosts = settings->beginReadArray(QStringLiteral("pluginpaths"));
    for (int i = 0; i < hosts; ++i) {
        settings->setArrayIndex(i);
        m_entries += getPluginInfoList(textValue(*settings, QStringLiteral("application")),
                                       textValue(*settings, QStringLiteral("path")));
    }
    settings->endArray();
}

int HostsetterRun::uninstallOneHost(const QString &hostText)
{
    // "(" + key + ") " + host path. The key ends at the first ")" after the "(", so
    // a host path holding ")" stays whole.
    const int open = hostText.indexOf(QLatin1Char('('));
    // Without an opening bracket the search is skipped and close is -1 as well, so the one test
    // below covers both missing brackets.
    const int close = open < 0 ? -1 : hostText.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0) {
        qDebug() << "no host in" << hostText;
        return 0;
    }
    // For "(maya) C:/Work/maya" open is 0 and close is 5: the key is the 4 characters from index
    // 1, and the path starts at index 7, behind the bracket and the space.
    const QString key = hostText.mid(open + 1, close - open - 1);
    const QString path = hostText.mid(close + 2);
    for (const PluginPathStruct &entry : getPluginInfoList(key, path))
        uninstallEntry(entry);
    return m_result;
}

void HostsetterRun::uninstallEntry(const PluginPathStruct &entry)
{
    if (!installable(entry)) {
        qDebug() << "nothing to uninstall for" << entry.application;
        return;
    }
    const QString target = entry.targetFolder();
    // The manifest lies outside the target folder, so its list does not name it; it is
    // ours only where our plug-in was installed.
    const bool ours = QFileInfo::exists(target + QStringLiteral("/uninstall.ini"))
        || QFileInfo::exists(target + QStringLiteral("/manager.cfg"));
    // The marker files are looked for before this call, because the uninstall can take them away.
    // Only a positive code is stored, so a later success does not hide an earlier failure.
    const int result = uninstallPluginFunction(target);
    if (result > 0)
        m_result = result;
    if (entry.application == QLatin1String("revit") && ours) {
        const QFileInfo manifest(revitManifest(entry));
        // isFile() is also true for a link to a file, hence the separate link test. A link or a
        // folder of this name stays where it is and does not count as a failure.
        if (manifest.isFile() && !manifest.isSymLink() && !QFile::remove(manifest.filePath())) {
            qDebug() << "could not delete" << manifest.filePath();
            m_result = 2;
        }
    }
}

void HostsetterRun::installEntries()
{
    qDebug() << "!!!settings local:" << m_localProjectsFolder;
    const QString applicationFolder = AppFolder::path();
    // One installer serves all entries. The only-config choice is handed over here and is not
    // tested again in installEntry(), so it is up to the installer to honour it.
    PluginInstaller installer(applicationFolder, m_userName, m_localProjectsFolder, m_onlyWriteConfig,
                              m_copyTexFiles);
    installer.readCPUinfo();
    for (const PluginPathStruct &entry : qAsConst(m_entries))
        installEntry(installer, entry);
    installer.writeVersionFile(applicationFolder, toolVersion());
    qDebug() << m_result;
}

void HostsetterRun::installEntry(PluginInstaller &installer, const PluginPathStruct &entry)
{
    if (!installable(entry)) {
        qDebug() << "nothing to copy for" << entry.application;
        return;
    }
    const QString target = entry.targetFolder();
    QDir().mkpath(target);

    bool skipped = false;
    // The version in the target folder is compared with that of the entry, not with toolVersion().
    // A match skips the copy and the host steps, but not the config file below; a forced reinstall
    // ignores the match.
    if (!m_forceReinstall && readVersionTxt(target) == entry.version) {
        qDebug() << "version already installed:" << target;
        skipped = true;
    }
    if (!skipped && installer.copyFolder(entry.sourceFolder, target, false) > 0) {
        writeErrorFile(QStringLiteral("Could not copy file to: \n") + target);
        m_result = 2;
    }
    const QString configPath = target + QStringLiteral("/manager.cfg");
    // Written even when the copy was skipped, so that a changed user name or projects folder
    // reaches a plug-in whose version is already current.
    if (installer.writeConfig(configPath, toolVersion(), usesCrlf(entry.application)) > 0) {
        writeErrorFile(QStringLiteral("Could not write config file in: \n") + configPath);
        m_result = 3;
    }
    // This stands before the return for skipped entries, so leftovers are cleared from up-to-date
    // installs too. The other Cinema 4D keys do not get here.
    if (entry.application == QLatin1String("c4d"))
        removeOldCinema4dFiles(entry);
    if (skipped)
        return;
    if (!runHostSteps(installer, entry)) {
        // Without its version the next run does not take the entry for installed and
        // tries again.
        QFile::remove(target + QStringLiteral("/version.txt"));
        qDebug() << entry.application << "plugin copied into:" << target << "but a host step failed, tried again next run";
        return;
    }
    qDebug() << entry.application << "plugin installed in:" << target;
}

void HostsetterRun::hostStepFailed(const QString &message, int code)
{
    writeErrorFile(message);
    m_result = code;
}

namespace {

// A copy that replaces what an earlier install left, so an update brings its file.
bool copyReplacing(const QString &from, const QString &to)
{
    // QFile::copy() refuses to overwrite, so the old file must go first. exists() is false for a
    // link whose target is gone, which is why links are tested separately. A folder in the way is
    // kept; the copy then fails and the caller reports it.
    const QFileInfo old(to);
    if ((old.exists() || old.isSymLink()) && !old.isDir())
        QFile::remove(to);
    return QFile::copy(from, to);
}

} // namespace

// Expects the plug-in to be in the target folder already, since the Maya step reads its script
// from there. A failed step does not stop the remaining ones for that host; it only turns the
// result to false. Hosts without a branch here need no extra step and give true.
bool HostsetterRun::runHostSteps(PluginInstaller &installer, const PluginPathStruct &entry)
{
    const QString target = entry.targetFolder();
    // The host files come with the entry's own plug-in folder.
    const QString source = entry.sourceFolder;
    bool ok = true;
    if (entry.application == QLatin1String("maya")) {
        if (installer.copyMayaUserSetup(target + QStringLiteral("/quilm_userSetup.py"), target) > 0) {
            hostStepFailed(QStringLiteral("Could not copy userSetup.py file to: ") + target, 3);
            ok = false;
        }
    } else if (entry.application == QLatin1String("rhino")) {
        registerRhinoPlugin(target);
        for (const QString &name : {QStringLiteral("Quilm.rhp"), QStringLiteral("Quilm_tb.rui")}) {
            // A file absent from the source folder is passed over without an error; only a failed
            // copy of an existing one counts.
            if (QFileInfo::exists(source + QLatin1Char('/') + name)
                && !copyReplacing(source + QLatin1Char('/') + name, target + QLatin1Char('/') + name)) {
                hostStepFailed(QStringLiteral("Could not copy file to: \n") + target + QLatin1Char('/') + name, 2);
                ok = false;
            }
        }
    } else if (entry.application == QLatin1String("revit")) {
        // Revit reads add-in manifests from the folder the host list names.
        const QString manifest = revitManifest(entry);
        if (QFileInfo::exists(source + QStringLiteral("/QuilmRevitUpload.addin"))
            && !copyReplacing(source + QStringLiteral("/QuilmRevitUpload.addin"), manifest)) {
            hostStepFailed(QStringLiteral("Could not copy file to: \n") + manifest, 2);
            ok = false;
        }
        if (QFileInfo::exists(source + QStringLiteral("/QuilmRevitUpload.dll"))
            && !copyReplacing(source + QStringLiteral("/QuilmRevitUpload.dll"), target + QStringLiteral("/QuilmRevitUpload.dll"))) {
            hostStepFailed(QStringLiteral("Could not copy file to: \n") + target + QStringLiteral("/QuilmRevitUpload.dll"), 2);
            ok = false;
        }
    } else if (entry.application == QLatin1String("houdini")) {
        // The plug-in now lies in the target folder.
        const QString env = entry.path + QStringLiteral("/houdini.env");
        // The edited file lies in the host's folder, entry.path, while the folder passed along
        // with it is the plug-in's target.
        if (installer.editHoudiniEnv(target, env) > 0) {
            hostStepFailed(QStringLiteral("Could not write config file in: \n") + env, 3);
            ok = false;
        }
    }
    return ok;
}

QString HostsetterRun::revitManifest(const PluginPathStruct &entry)
{
    return entry.path + QStringLiteral("/QuilmRevitUpload.addin");
}

void HostsetterRun::registerRhinoPlugin(const QString &target)
{
    // The registry keys on Windows; elsewhere files of these names in the working folder.
    const char *const stores[] = {"HKEY_LOCAL_MACHINE\\SOFTWARE\\McNeel\\Rhinoceros\\5.0x64\\Plug-ins",
                                  "HKEY_CURRENT_USER\\Software\\McNeel\\Rhinoceros\\5.0x64\\Plug-ins"};
    const QString plugin = QStringLiteral("7d41c0e9-52b6-4f83-9a1e-c6f0b2d8e374/");
    for (const char *name : stores) {
        // The store is written out when it goes out of scope at the end of each pass. In the
        // registry the slash in the key separates a subkey from its value name.
        QSettings store(QString::fromLatin1(name), QSettings::NativeFormat);
        // Has an effect only where the native format is an INI file; the registry ignores it.
        store.setIniCodec("UTF-8");
        store.setValue(plugin + QStringLiteral("Name"), QStringLiteral("Quilm"));
        store.setValue(plugin + QStringLiteral("FileName"), target + QStringLiteral("/Quilm.rhp"));
    }
}

int HostsetterRun::removeOlderProduct(const QString &configurationFile)
{
    OrvexUninstaller uninstaller;
    // This code is returned directly and does not pass through m_result, as no host entries take
    // part in this mode.
    const int result = uninstaller.deleteOldPlugins(configurationFile);
    qDebug() << result;
    if (result > 0)
        writeErrorFile(QStringLiteral("Removal of old plugins failed, please remove manually."));
    return result;
}

void HostsetterRun::removeOldCinema4dFiles(const PluginPathStruct &entry)
{
    const QString target = entry.targetFolder();
    // The two names are spared when the target path contains R21, so that folder keeps files of
    // these names.
    if (!target.contains(QLatin1String("R21"))) {
        for (const char *name : kOldCinema4dTargetFiles)
            QFile::remove(target + QLatin1Char('/') + QLatin1String(name));
    }
    const QString hostPlugins = entry.path + QStringLiteral("/plugins/");
    // Most of these files will not exist on a given machine. remove() then returns false, which is
    // ignored on purpose here and does not touch the exit code.
    for (const char *name : kOldCinema4dHostFiles)
        QFile::remove(hostPlugins + QLatin1String(name));
}
