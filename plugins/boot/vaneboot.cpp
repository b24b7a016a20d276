/*
 * Starts the client by loading its plug-ins and later coordinates their exit. The settings plug-in
 * comes first because the store it returns supplies the other plug-ins' file names and is handed
 * to each of them. Once all are bound, the connection table is applied, outdated files are deleted
 * and autostart is called. On exit, ready reports collect in a set; when the awaited names are
 * complete, a short timer leads to unloadPlugins, while a guard timer leads there if reports stay
 * out. The m_unloaded flag makes whichever path comes second do nothing.
 */
#include "vaneboot.h"

#include "base/fileworkqueue.h"
#include "base/appfolder.h"
#include "base/debugoutput.h"
#include "autostart.h"
#include "autoupdater.h"
#include "base/logfilewriter.h"
#include "base/logqueue.h"
#include "base/pathguard.h"
#include "pesksettings.h"
#include "base/platform.h"
#include "pluginbinder.h"

#include "vanefetchinterface.h"
#include "vaneintakeinterface.h"
#include "vanelinkinterface.h"
#include "vaneprefsinterface.h"
#include "vanesendinterface.h"
#include "vanestatusinterface.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPluginLoader>
#include <QSettings>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace {

// Also the starting value for both the highest and the lowest version that noteVersion tracks, so
// the starter itself counts in each.
const int kVersion = 17;

// Host plug-in versions that a reinstall sets back to "not installed".
const char *const kHostPluginVersionKeys[] = {
    "plugins/version3ds",       "plugins/versionBlender",    "plugins/versionBlender28",
    "plugins/versionCinema4d",  "plugins/versionCinema4d14", "plugins/versionCinema4d21",
    "plugins/versionLightwave", "plugins/versionMaxwell",    "plugins/versionMaya",
    "plugins/versionModo",      "plugins/versionXSI",        "plugins/versionMentalray",
    "plugins/versionVray",      "plugins/versionArnold",     "plugins/versionOctane",
    "plugins/versionKeyshot",   "plugins/versionRenderman",  "plugins/versionRhino",
    "plugins/versionRevit",     "plugins/versionHoudini",    "plugins/versionSketchup",
    "plugins/versionClarisse",  "plugins/versionRedshift",
};

// The box is modal: failLoad goes on to end the process only after the user has closed it.
void showLoadFailureBox(const QString &text)
{
    QMessageBox::critical(nullptr, QStringLiteral("error"), text, QMessageBox::Ok);
}

// std::exit does not return, so code after failLoad runs only when Options supplies another
// terminate function.
void terminateProcess(int exitCode)
{
    std::exit(exitCode);
}

// Overload resolution prefers the non-template function below for the status menu; the other
// interfaces passed by bindPlugin take this template.
template<class Interface>
void handOverSettings(Interface *plugin, PeskSettings *settings)
{
    plugin->setPeskSettings(settings);
}

// The status menu's interface spells it with a capital S.
void handOverSettings(VaneStatusInterface *plugin, PeskSettings *settings)
{
    plugin->SetPeskSettings(settings);
}

} // namespace

// The delegated constructor finishes first, so the failure callbacks and the exit guard connection
// are in place before start() can need them.
VaneBoot::VaneBoot() : VaneBoot(Options())
{
    start(QCoreApplication::arguments());
}

// Empty callbacks are replaced here because failLoad calls both without a check, and calling an
// empty std::function throws. The store from options lasts until loadAndConnectPlugins replaces it
// with the settings plug-in's own.
VaneBoot::VaneBoot(const Options &options) : m_options(options), m_settings(options.settings)
{
    if (!m_options.showLoadFailure)
        m_options.showLoadFailure = showLoadFailureBox;
    if (!m_options.terminate)
        m_options.terminate = terminateProcess;
    // A later start's exit command reaches the status menu through this signal; the
    // guard must run even when the status menu never passes the request on.
    connect(this, &VaneBoot::exitSignal, this, &VaneBoot::startExitGuard);
}

// The loaders go as children of this object, and destroying a QPluginLoader does not unload its
// library.
VaneBoot::~VaneBoot()
{
    // The plug-in libraries stay loaded; only the updater is this object's to delete.
    delete m_updater;
}

void VaneBoot::start(const QStringList &arguments)
{
    // Output is silenced before anything else so that the later steps, plug-in loading included,
    // already run under the discarding handler.
    if (!keepsDebugOutput(arguments)) {
        DebugOutput::switchOff();
        qInstallMessageHandler(noMessageOutput);
    }
    const bool reinstallFound = takeReinstallMarker();
    loadAndConnectPlugins(reinstallFound);
}

int VaneBoot::getVersion()
{
    return kVersion;
}

bool VaneBoot::keepsDebugOutput(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--debug"), Qt::CaseSensitive);
}

void VaneBoot::noMessageOutput(QtMsgType type, const QMessageLogContext &context,
                               const QString &message)
{
    Q_UNUSED(type)
    Q_UNUSED(context)
    Q_UNUSED(message)
}

bool VaneBoot::takeReinstallMarker()
{
    const QString marker = AppFolder::filePath(QStringLiteral("reinstall.txt"));
    if (!QFile::exists(marker))
        return false;
    qDebug() << "reinstall.txt found";
    // A marker that cannot be deleted is honoured now and found again next time.
    QFile::remove(marker);
    return true;
}

// Runs before the settings plug-in is loaded, and sync() puts the values into the file at once, so
// a store that reads the file afterwards finds the reset state.
void VaneBoot::writeReinstallDefaults(QSettings &ini)
{
    ini.setValue(QStringLiteral("Settings/use30plugins"), true);
    ini.setValue(QStringLiteral("Settings/useBeta3dsPlugin"), true);
    ini.setValue(QStringLiteral("Settings/useBetaMayaPlugin"), true);
    ini.setValue(QStringLiteral("Settings/useBetaCinema4dPlugin"), true);
    ini.setValue(QStringLiteral("UserData/firstRunDone"), false);
    for (const QString &key : PeskSettings::pluginFileKeys())
        ini.setValue(key, QString());
    for (const char *key : kHostPluginVersionKeys)
        ini.setValue(QLatin1String(key), 0);
    ini.setValue(QStringLiteral("plugins/versionHostsetter"), 19);
    ini.sync();
}

// Reads the ini file directly because the settings store exists only after this very plug-in is
// loaded. With no file name stored, the default library in "plugins/" beside the executable is
// used and "plugins/pluginDir" is not consulted.
QString VaneBoot::prefsPluginPath(const QSettings &ini)
{
    const QString fileName = ini.value(QStringLiteral("plugins/vanePrefs")).toString();
    if (fileName.isEmpty())
        return AppFolder::filePath(QStringLiteral("plugins/")
                                   + Platform::pluginFileName(QStringLiteral("VanePrefs")));
    const QString folder =
        PeskSettings::pluginDirPath(ini.value(QStringLiteral("plugins/pluginDir")).toString());
    return pluginFilePath(folder, fileName, QStringLiteral("VanePrefs"));
}

// An empty result from childPath selects the default name. The warning is limited to non-empty
// names, since a missing setting is an ordinary case.
QString VaneBoot::pluginFilePath(const QString &folder, const QString &fileName,
                                 const QString &baseName)
{
    const QString path = PathGuard::childPath(folder, fileName);
    if (!path.isEmpty())
        return path;
    const QString fallback = Platform::pluginFileName(baseName);
    if (!fileName.isEmpty())
        qWarning().noquote() << "plug-in file name leads out of" << folder << "- ignored:" << fileName;
    return QDir::cleanPath(folder + QLatin1Char('/') + fallback);
}

QStringList VaneBoot::pluginNames()
{
    return PeskSettings::pluginBaseNames();
}

// The upper bound is exclusive: lowestVersion 3 removes versions 1 and 2, while 1 or less removes
// nothing. A file that cannot be deleted is only logged and the loop goes on.
void VaneBoot::removeOldPluginFiles(const QString &folder, int lowestVersion)
{
    const auto removeIfThere = [](const QString &path) {
        if (!QFile::exists(path))
            return;
        qDebug() << (QFile::remove(path) ? "true" : "false");
    };
    for (const QString &name : pluginNames()) {
        for (int v = 1; v < lowestVersion; ++v)
            removeIfThere(folder + QLatin1Char('/') + Platform::versionedPluginFileName(name, v));
        for (int v = 1; v < lowestVersion; ++v)
            removeIfThere(folder + QLatin1Char('/') + Platform::versionedPluginArchiveName(name, v));
    }
}

// The loader is stored through the pointer before binding, so it is set even when the load fails.
// A null result reaches the caller only if the terminate callback returned.
template<class Interface>
Interface *VaneBoot::loadPlugin(const QString &path, QPluginLoader **loader)
{
    *loader = new QPluginLoader(this);
    QString error;
    Interface *plugin = PluginBinder::bind<Interface>(*loader, path, &error);
    if (!plugin)
        failLoad(error, path);
    return plugin;
}

// Needs m_settings to be set already, because the plug-in receives the store here. It gets it
// before being asked for its version, which goes through the pointer into the store's own field.
template<class Interface>
bool VaneBoot::bindPlugin(const QString &path, QPluginLoader **loader, Interface **plugin,
                          QPointer<QObject> *object, int *version)
{
    *plugin = loadPlugin<Interface>(path, loader);
    if (!*plugin)
        return false;
    *object = (*plugin)->getObject();
    handOverSettings(*plugin, m_settings);
    *version = (*plugin)->getVersion();
    noteVersion(*version);
    return true;
}

// The flag is set before the callbacks so that loadFailed() is already true while they run. If
// terminate returns, the callers give up through their null or false results.
void VaneBoot::failLoad(const QString &error, const QString &path)
{
    qDebug() << error;
    m_loadFailed = true;
    m_options.showLoadFailure(error + QLatin1Char('\n') + path);
    m_options.terminate(kLoadFailureExitCode);
}

// With the starter at 17 and plug-ins at 19 and 16, the highest becomes 19 and the lowest 16, so
// the clean-up later removes versions 1 to 15.
void VaneBoot::noteVersion(int version)
{
    if (version > m_settings->quilmPeskVersionSub)
        m_settings->quilmPeskVersionSub = version;
    if (version < m_lowestVersion)
        m_lowestVersion = version;
}

void VaneBoot::loadAndConnectPlugins(bool reinstallFound)
{
    const std::unique_ptr<QSettings> ini = PeskSettings::openSettingsFile();
    // The defaults must be in place before the next lines read the settings plug-in's file name
    // from the same ini object.
    if (reinstallFound)
        writeReinstallDefaults(*ini);

    const QString prefsPath = prefsPluginPath(*ini);
    m_prefs = loadPlugin<VanePrefsInterface>(prefsPath, &m_prefsLoader);
    if (!m_prefs)
        return;
    m_prefsObject = m_prefs->getObject();
    // From here on the plug-in's store replaces any store given in the options; the remaining
    // steps dereference it unchecked, hence the null test.
    m_settings = m_prefs->getPeskSettings();
    if (!m_settings) {
        failLoad(QStringLiteral("The settings plugin has no settings store"), prefsPath);
        return;
    }
    m_settings->versionVaneBoot = getVersion();
    qDebug() << "156 version peskSettings->versionVaneBoot: " << m_settings->versionVaneBoot;
    // Both extremes start from the starter's own version. Left at its initial 0, m_lowestVersion
    // could never be lowered by a positive version and the clean-up would delete nothing.
    m_settings->quilmPeskVersionSub = getVersion();
    m_lowestVersion = getVersion();
    m_settings->versionVanePrefs = m_prefs->getVersion();
    noteVersion(m_settings->versionVanePrefs);

    PeskSettings::rotateLogFile();
    m_settings->writeToLog(QStringLiteral("application start"), 0);
    m_settings->writeToLog(Platform::osLogName(), 0);
    m_settings->writeToLog(QStringLiteral("localProjectsFolder: ") + m_settings->localProjectsFolder, 0);

    const QString &folder = m_settings->pluginDir;
    const QString linkPath = pluginFilePath(folder, m_settings->vaneLink, QStringLiteral("VaneLink"));
    const QString statusPath = pluginFilePath(folder, m_settings->vaneStatus, QStringLiteral("VaneStatus"));
    const QString sendPath = pluginFilePath(folder, m_settings->vaneSend, QStringLiteral("VaneSend"));
    const QString fetchPath = pluginFilePath(folder, m_settings->vaneFetch, QStringLiteral("VaneFetch"));
    const QString intakePath = pluginFilePath(folder, m_settings->vaneIntake, QStringLiteral("VaneIntake"));

    // Must exist before connectAll, which looks it up as the Updater endpoint.
    m_updater = new AutoUpdater(m_settings, nullptr);

    // The || chain stops at the first failure, so later plug-ins are not loaded and neither wiring
    // nor clean-up takes place.
    if (!bindPlugin(linkPath, &m_linkLoader, &m_link, &m_linkObject, &m_settings->versionVaneLink)
        || !bindPlugin(statusPath, &m_statusLoader, &m_status, &m_statusObject,
                       &m_settings->versionVaneStatus)
        || !bindPlugin(sendPath, &m_sendLoader, &m_send, &m_sendObject, &m_settings->versionVaneSend)
        || !bindPlugin(fetchPath, &m_fetchLoader, &m_fetch, &m_fetchObject,
                       &m_settings->versionVaneFetch)
        || !bindPlugin(intakePath, &m_intakeLoader, &m_intake, &m_intakeObject,
                       &m_settings->versionVaneIntake))
        return;

    // Logged only now because the sub version is the highest of all plug-ins and is final once the
    // last one is bound.
    m_settings->writeToLog(QStringLiteral("version: ") + m_settings->quilmPeskVersion
                               + QString::number(m_settings->quilmPeskVersionSub),
                           0);

    connectAll();
    deleteOldPlugins();

    // The exit handshake starts afresh, so a ready report that arrived during the start-up does
    // not count.
    m_readyForExit.clear();
    m_unloaded = false;

    autostart(m_settings->enableAutostart);
}

// The plug-in roots are held in QPointers, so a root that has deleted itself gives null here
// instead of a dangling pointer.
QObject *VaneBoot::endpoint(BootEndpoint which) const
{
    switch (which) {
    case BootEndpoint::Boot: return const_cast<VaneBoot *>(this);
    case BootEndpoint::Prefs: return m_prefsObject;
    case BootEndpoint::Link: return m_linkObject;
    case BootEndpoint::Status: return m_statusObject;
    case BootEndpoint::Send: return m_sendObject;
    case BootEndpoint::Fetch: return m_fetchObject;
    case BootEndpoint::Intake: return m_intakeObject;
    case BootEndpoint::Updater: return m_updater;
    }
    return nullptr;
}

// A failed row is logged and still recorded, and the rows after it are tried, so m_made ends with
// one entry per table row.
void VaneBoot::connectAll()
{
    m_made.clear();
    for (const ConnectionRow &row : ConnectionTable::rows()) {
        const MadeConnection made =
            ConnectionTable::connectRow(row, endpoint(row.sender), endpoint(row.receiver));
        if (!made.isValid())
            qWarning() << "connection failed:" << made.error;
        m_made.append(made);
        // The menu starts in the middle of the table: whatever createMenu and submitLogin emit
        // directly reaches the connections made so far, not those of later rows. Moving a row
        // across this point therefore changes what it receives. The row's number is compared,
        // while m_menuStartedAfter records how many rows were applied.
        if (row.number == ConnectionTable::menuAfterRow) {
            m_menuStartedAfter = m_made.size();
            m_status->createMenu();
            // The automatic login with the stored credentials.
            if (!m_settings->password.isEmpty())
                m_status->submitLogin();
        }
    }
}

// Must follow the binding of all plug-ins, since a plug-in bound later could still lower
// m_lowestVersion and its file would then be within the range deleted.
void VaneBoot::deleteOldPlugins()
{
    removeOldPluginFiles(m_settings->pluginDir, m_lowestVersion);
}

// Names are compared exactly, so a report under another spelling leaves its plug-in pending. The
// result keeps the order of the list, which the forced-exit log line shows.
QStringList VaneBoot::pendingForExit() const
{
    // The server connection cleans up on its own and is not waited for.
    static const QStringList awaited = {QStringLiteral("VaneFetch"), QStringLiteral("VaneIntake"),
                                        QStringLiteral("VanePrefs"), QStringLiteral("VaneStatus"),
                                        QStringLiteral("VaneSend")};
    QStringList pending;
    for (const QString &name : awaited) {
        if (!m_readyForExit.contains(name))
            pending << name;
    }
    return pending;
}

void VaneBoot::exitApplicationSlot()
{
    startExitGuard();
}

// A report arms the guard too, in case it comes before the exit request. The set ignores repeated
// names: four different names keep waiting, and the fifth awaited one starts the unload timer,
// 1000 ms by default. A repeat after that starts another timer, whose call finds m_unloaded set.
void VaneBoot::readyForExitSlot(QString senderName)
{
    startExitGuard();
    m_readyForExit.insert(senderName);
    if (pendingForExit().isEmpty()) {
        qDebug() << "all plugins ready for exit, timer...";
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &VaneBoot::unloadPlugins);
        connect(timer, &QTimer::timeout, timer, &QObject::deleteLater);
        timer->start(m_options.unloadDelayMs);
    } else {
        qDebug() << "waiting for plugins to be ready...";
    }
}

// Reached from the exit signal, the exit slot and each ready report, but the first call fixes the
// deadline: with the default 10000 ms, a report after 4 s leaves 6 s and does not extend the time.
void VaneBoot::startExitGuard()
{
    // Without it a plug-in that never answers would keep the client alive for ever.
    if (m_exitGuard || m_unloaded)
        return;
    m_exitGuard = new QTimer(this);
    m_exitGuard->setSingleShot(true);
    connect(m_exitGuard, &QTimer::timeout, this, &VaneBoot::exitGuardExpired);
    m_exitGuard->start(m_options.exitGuardMs);
}

void VaneBoot::exitGuardExpired()
{
    if (m_unloaded)
        return;
    logAlways(QStringLiteral("exit: no answer from ") + pendingForExit().join(QStringLiteral(", "))
              + QStringLiteral(", exiting anyway"));
    unloadPlugins();
}

// Writes to the main log file directly and does not touch m_settings. Without "--debug" the
// warning below is discarded by noMessageOutput, and the file line still gives the reason.
void VaneBoot::logAlways(const QString &text)
{
    // The status menu has already stopped the settings store's log writer by now,
    // but why the exit was forced belongs in the log.
    qWarning().noquote() << text;
    LogQueue::flush(); // after the lines logged before
    LogFileWriter log(PeskSettings::mainLogName());
    log.writeLine(LogFileWriter::formatLine(text));
    log.close();
}

// Despite the name, no library is unloaded here: the method marks the exit, finishes queued file
// work and tells the launcher.
void VaneBoot::unloadPlugins()
{
    if (m_unloaded)
        return;
    // Set before the work below, so a call that comes in while the queue drains or the signal is
    // handled returns at once.
    m_unloaded = true;
    if (m_exitGuard)
        m_exitGuard->stop();
    bool restart = false;
    // The store may be null in a starter that loaded no plug-ins; restart then stays false.
    if (m_settings) {
        m_settings->exitingApplication = true;
        restart = m_settings->restartAfterExit;
    }
    // Every .cfg line, folder and link asked for reaches the disk before the exit.
    FileWorkQueue::instance().drain();
    qDebug() << "plugins unloaded";
    qDebug() << "pluginsUnloaded";
    // Emitted last, because a receiver may end the process and the file work must be complete by
    // then.
    emit readyForExitSignalToLoader(restart);
}
