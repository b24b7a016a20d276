/*
 * Keeps the client's settings in memory, loads them from an ini file and saves them back, and
 * derives from them the server addresses, plug-in names, portal pages and the Qt application
 * proxy. The constructor fills in defaults that need run-time data; load() then lays the file's
 * values over them in a fixed order, since later steps build on or override earlier ones. load()
 * and saveToIni() share one cached QSettings object from ini(), and small typed helpers turn file
 * values into members. The logging methods mask the secrets held here before a line goes to the
 * log queue.
 */
#include "pesksettings.h"
#include "base/debugoutput.h"

#include "base/appfolder.h"
#include "base/endecrypter.h"
#include "base/logfilewriter.h"
#include "base/logqueue.h"
#include "base/pathguard.h"
#include "base/sametext.h"
#include "base/secretfilter.h"
#include "base/platform.h"
#include "base/settingsfile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QLocale>
#include <QSettings>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace {

// Keys of this installation besides the long-standing ones, all read if present and
// never written by saveToIni():
//   "Network/serviceDomain"      the domain after the queue sub-domain (default below)
//   "Network/caCertificatesFile" a CA file trusted beside the system store (default empty)
//   "Network/sshTunnelHostKey"   the MD5 fingerprint the licence tunnel's SSH client pins
//                                (default empty: the client then refuses to connect)
//   "System/cipherKey", "System/cipherIv"  the password cipher's key and IV (hex); read by
//                                EnDeCrypter itself, an installation setting
//
// The farm's built-in endpoints. Installations and tests override them in settings.ini.
const char *const kServiceDomain = "quilmpesk.com";
const char *const kSubdomainWss = "queue";
const char *const kServerFtp = "ftp.quilmpesk.com";
const char *const kServerFtp2 = "ftp2.quilmpesk.com";
const char *const kServerSftp = "sftp.quilmpesk.com";
const char *const kServerSftp2 = "sftp2.quilmpesk.com";
const char *const kServerUdp = "expedat.quilmpesk.com"; // one ExpeDat host for both centres
const char *const kServerHttpsHost = "files.quilmpesk.com";
const char *const kServerHttpsHost2 = "files2.quilmpesk.com";
const char *const kServerSshTunnel = "tunnel.quilmpesk.com";
// Needs its slash at both ends: setHttpsEndpoint() puts it straight after the host, and what
// follows the base address is a file or folder name.
const char *const kHttpsPath = "/filetransfers/";

// The service's test environment.
const char *const kTestServerWss = "wss://queue.test.quilmpesk.com";
const char *const kTestServerHttpsHost = "files.test.quilmpesk.com";

const char *const kMainLogName = "logFile.log";

// The settings object and the main log of this library. Created on first use, not at
// library load, and made again when the application folder moves (tests give each
// case its own folder).
struct IniHolder
{
    // Owned here; ini() hands out a plain pointer that callers must not delete or keep, because
    // the next call may replace the object.
    std::unique_ptr<QSettings> settings;
    // The path the object was opened for. ini() compares it with the current path to notice that
    // the application folder moved.
    QString path;
};

// fresh: drop the current object first. A QSettings keeps the first error it met for
// good, so after a failed write only a new object can tell whether the next one worked.
QSettings *ini(bool fresh = false)
{
    static IniHolder holder;
    const QString path = PeskSettings::settingsFilePath();
    if (fresh || !holder.settings || holder.path != path) {
        // The old object goes before the new one is made: its destructor writes out pending
        // changes, so the new one starts from the complete file.
        holder.settings.reset();
        holder.settings = PeskSettings::openSettingsFile();
        holder.path = path;
    }
    return holder.settings.get();
}

// Conversions of values read from the file. A value that does not convert gives
// false, 0 or the empty text.
bool toBool(const QVariant &v)
{
    // A value set earlier in this process can still be a real bool; one parsed from the ini text
    // arrives as a string and is compared below.
    if (v.type() == QVariant::Bool)
        return v.toBool();
    // "TRUE", " true " and "1" count as true. Other texts, such as "yes" or "2", are false.
    const QString s = v.toString().trimmed();
    return s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1");
}

int toInt(const QVariant &v)
{
    // The whole text must be a number: "12" gives 12, while "12abc" and an empty text give 0.
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : 0;
}

float toFloat(const QVariant &v)
{
    bool ok = false;
    const float f = v.toFloat(&ok);
    return ok ? f : 0.0f;
}

QString toText(const QVariant &v)
{
    // An unquoted value with commas written by another program reads as a list.
    if (v.type() == QVariant::StringList)
        return v.toStringList().join(QStringLiteral(", "));
    // In the list case above the spacing is made uniform: a file value of a,b comes back as "a,
    // b".
    return v.toString();
}

// The overload is picked by the member's type. The references must match exactly, so a member of a
// type without an overload, such as a double, fails to compile instead of being converted
// silently.
void convert(const QVariant &v, bool &m) { m = toBool(v); }
void convert(const QVariant &v, int &m) { m = toInt(v); }
void convert(const QVariant &v, float &m) { m = toFloat(v); }
void convert(const QVariant &v, QString &m) { m = toText(v); }

// Read only when the key exists; otherwise the member keeps its value.
template<typename T>
bool readIfPresent(QSettings *s, const char *key, T &member)
{
    // The result tells whether the key exists, not whether its value converted: "abc" for an int
    // member stores 0 and still returns true. load() uses the result to choose a fallback key or
    // to rebuild an address.
    const QString k = QString::fromLatin1(key);
    if (!s->contains(k))
        return false;
    convert(s->value(k), member);
    return true;
}

// A stored choice or port outside its range loads as the default: never wrapped, never
// an empty choice.
void keepInRange(int &member, int low, int high, int fallback)
{
    // Both ends are allowed. With the range 0 to 65535 and fallback 0, 65535 stays and 70000
    // becomes 0.
    if (member < low || member > high)
        member = fallback;
}

// Read at every load; an absent key gives `absent`.
template<typename T>
void readAlways(QSettings *s, const char *key, T &member, const T &absent)
{
    // `absent` stands in for a missing key only; a value that is there but does not convert gives
    // 0, false or the empty text. Both arguments deduce T, so the default must have the member's
    // exact type, which is why callers pass 0.0f and QString().
    if (!readIfPresent(s, key, member))
        member = absent;
}

void write(QSettings *s, const char *key, const QVariant &value)
{
    // Changes the QSettings object in memory. saveToIni() ends with a sync() that puts the values
    // into the file and shows whether that worked.
    s->setValue(QString::fromLatin1(key), value);
}

// A proxy password: decrypted when it is cipher text, taken as it is when an earlier
// version stored it in clear (the next save encrypts it).
QString readPassword(QSettings *s, const char *key)
{
    const QString stored = toText(s->value(QString::fromLatin1(key)));
    // An absent key ends here too, since an invalid QVariant converts to the empty text. The
    // caller's member is therefore cleared, not left at its previous password.
    if (stored.isEmpty())
        return QString();
    EnDeCrypter crypter;
    bool ok = false;
    const QString plain = crypter.decryptStringAES(stored, &ok);
    return ok ? plain : stored;
}

// One data centre's HTTPS endpoint: the host, the fixed path and the base address.
void setHttpsEndpoint(const QString &host, QString &hostMember, QString &pathMember,
                      QString &baseMember)
{
    hostMember = host;
    pathMember = QString::fromLatin1(kHttpsPath);
    baseMember = QStringLiteral("https://") + host + pathMember;
}

// The seven plug-in file names: their keys, the base names their defaults come from,
// and the members that hold them.
struct PluginName
{
    const char *key;
    const char *base;
    // A pointer to member, not to a value: one constant table serves every PeskSettings object
    // through this->*p.member.
    QString PeskSettings::*member;
};
// The single place to add a plug-in name: the constructor, load(), saveToIni() and the two list
// functions below all loop over this table.
const PluginName kPluginNames[] = {
    {"plugins/vaneFetch", "VaneFetch", &PeskSettings::vaneFetch},
    {"plugins/vaneIntake", "VaneIntake", &PeskSettings::vaneIntake},
    {"plugins/vaneLink", "VaneLink", &PeskSettings::vaneLink},
    {"plugins/vanePrefs", "VanePrefs", &PeskSettings::vanePrefs},
    {"plugins/vaneBoot", "VaneBoot", &PeskSettings::vaneBoot},
    {"plugins/vaneStatus", "VaneStatus", &PeskSettings::vaneStatus},
    {"plugins/vaneSend", "VaneSend", &PeskSettings::vaneSend},
};

} // namespace

// Has the same order as pluginFileKeys(), as both walk kPluginNames, so equal indexes in the two
// lists belong to the same plug-in.
QStringList PeskSettings::pluginBaseNames()
{
    QStringList names;
    for (const PluginName &p : kPluginNames)
        names << QString::fromLatin1(p.base);
    return names;
}

QStringList PeskSettings::pluginFileKeys()
{
    QStringList keys;
    for (const PluginName &p : kPluginNames)
        keys << QString::fromLatin1(p.key);
    return keys;
}

// Gives a usable state without touching the settings file. Many keys are read by load() only if
// present, so what is set here is the value that stays when the file says nothing.
PeskSettings::PeskSettings(QObject *parent)
    : QObject(parent)
{
    serverFtp = QString::fromLatin1(kServerFtp);
    serverFtp2 = QString::fromLatin1(kServerFtp2);
    serverSftp = QString::fromLatin1(kServerSftp);
    serverSftp2 = QString::fromLatin1(kServerSftp2);
    serverUdp = QString::fromLatin1(kServerUdp);
    serverUdp2 = QString::fromLatin1(kServerUdp);
    serverSshTunnel = QString::fromLatin1(kServerSshTunnel);
    serviceDomain = QString::fromLatin1(kServiceDomain);
    subdomainWss = QString::fromLatin1(kSubdomainWss);

    // One reading of the clock, so that both request times start out equal.
    const QDateTime now = QDateTime::currentDateTime();
    pluginConfigRequestTimeC4d = now;
    pluginConfigRequestTimeMax = now;

    pluginGenerations = QStringList{QStringLiteral("3.x"), QStringLiteral("4.x (Next)"),
                                    QStringLiteral("5.x")};
    pluginFolder = QStringLiteral("plugins");
    // The empty argument selects the plugins folder of the application folder, the same result
    // load() gets when the key is missing.
    pluginDir = pluginDirPath(QString());
    // The system locale, for example "de_DE", holds until load() finds a stored ProgramLanguage.
    programLanguage = QLocale::system().name();
    licenseServerArnold = QStringLiteral("localhost");
    // load() builds this same default again for a missing key or folder; the two must be changed
    // together.
    localProjectsFolder = QDir::homePath() + QStringLiteral("/QuilmPesk/Projects");

    // Platform turns each base name into the file name used on this system. load() repeats this
    // for names that are empty in the file.
    for (const PluginName &p : kPluginNames)
        this->*p.member = Platform::pluginFileName(QString::fromLatin1(p.base));

    initAppNames();

    // Must be set before the next call, which derives the version prefix, the beta flags and the
    // update keys from it.
    use30plugins = true;
    applyGenerationValues();

    // Needs serviceDomain and subdomainWss, both set above; run earlier it would build an address
    // from empty parts.
    resetServerWss();
    setServerHttpsHost(QString::fromLatin1(kServerHttpsHost));
    setServerHttpsHost2(QString::fromLatin1(kServerHttpsHost2));
    // A member of its own: later calls of setServerHttpsHost() change the transfer endpoint and
    // leave this host as it is.
    serverAutoupdateHost = QString::fromLatin1(kServerHttpsHost);
    applyPortalPages();
}

PeskSettings::~PeskSettings() = default;

QString PeskSettings::userFolder() const
{
    // The user name comes from settings.ini or the login form: a folder only when it
    // stays inside the projects folder.
    // Every job's paths start here, several times a job: the folder of the last two
    // names is kept (per thread: workers ask too).
    thread_local QString folder;
    thread_local QString user;
    thread_local QString result;
    // Tells "nothing computed yet" from a cached pair of empty texts; without it an empty folder
    // and user name would match the fresh cache and return an empty path. The cache belongs to the
    // thread and not to the object, so the folder and the name are compared at each call, and a
    // new login or a moved projects folder is noticed without an explicit reset.
    thread_local bool known = false;
    if (known && sameText(folder, localProjectsFolder) && sameText(user, username))
        return result;
    // Without a user name the result is the projects folder itself, cleaned up, so that a//b/../c
    // becomes a/c. With a name, PathGuard decides on the path below the folder.
    result = username.isEmpty() ? QDir::cleanPath(localProjectsFolder) : PathGuard::childPath(localProjectsFolder, username);
    folder = localProjectsFolder;
    user = username;
    known = true;
    return result;
}

QString PeskSettings::supportTicketUrl(const QString &subject, const QString &message) const
{
    QUrl url(urlSupportTicket);
    // Every reserved character of the two texts is encoded ('+' too, which a form
    // decoder would read as a blank).
    QString query = url.query(QUrl::FullyEncoded);
    // The address comes from tr(), so a translation may already carry a query; the two texts are
    // then appended to it and do not replace it.
    if (!query.isEmpty())
        query += QLatin1Char('&');
    // The encoded bytes are plain ASCII, so fromLatin1 loses nothing. A subject of "A+B & C"
    // becomes A%2BB%20%26%20C, and its & cannot be taken for the start of the next field.
    query += QStringLiteral("subPreset=") + QString::fromLatin1(QUrl::toPercentEncoding(subject))
        + QStringLiteral("&msgPreset=") + QString::fromLatin1(QUrl::toPercentEncoding(message));
    // The query is fully encoded by now. Strict mode takes it as it stands, where tolerant mode
    // would try to repair percent signs.
    url.setQuery(query, QUrl::StrictMode);
    // The default format would decode part of the text again, for example %20 into a blank.
    return url.toString(QUrl::FullyEncoded);
}

QString PeskSettings::pluginDirPath(const QString &configured)
{
    // An empty value and the bare word "plugins" both mean the folder inside the application
    // folder. Any other text, for example D:/vane, is returned unchanged, with no check that it
    // exists.
    if (configured.isEmpty() || configured == QLatin1String("plugins"))
        return AppFolder::filePath(QStringLiteral("plugins"));
    return configured;
}

QString PeskSettings::settingsFilePath()
{
    return SettingsFile::path();
}

std::unique_ptr<QSettings> PeskSettings::openSettingsFile(const QString &path)
{
    return SettingsFile::open(path);
}

QString PeskSettings::newPeskId()
{
    // A freshly generated UUID as 36 characters, hyphens included and the surrounding braces left
    // out.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void PeskSettings::applyGenerationValues()
{
    // The two plug-in generations differ in the version prefix and one suffix that all
    // update keys share.
    useBeta3dsPlugin = use30plugins;
    // The three flags only start out equal. load() reads their own keys after this call, so a
    // stored flag wins; calling this method later resets all three to use30plugins.
    useBetaMayaPlugin = use30plugins;
    useBetaCinema4dPlugin = use30plugins;
    quilmPeskVersion = use30plugins ? QStringLiteral("1.4.") : QStringLiteral("1.2.");
    // With use30plugins the Windows key is "win15beta" and the version prefix "1.4."; without it
    // they are "win1" and "1.2.".
    const QString suffix = use30plugins ? QStringLiteral("15beta") : QStringLiteral("1");
    updateKeyWin = QStringLiteral("win") + suffix;
    updateKeyMac = QStringLiteral("mac") + suffix;
    updateKeyLinux = QStringLiteral("linux") + suffix;
    updateKeyVersionInstaller = QStringLiteral("versionInstallerUpdate") + suffix;
    updateKeyInstallerUntil = QStringLiteral("installerUpdateUntil") + suffix;
    updateKeyVersionInstallerMac = QStringLiteral("versionInstallerUpdateMac") + suffix;
    updateKeyInstallerUntilMac = QStringLiteral("installerUpdateUntilMac") + suffix;
}

void PeskSettings::applyPortalPages()
{
    // The addresses go through tr() so that a translation can point to pages in its own language.
    // They are therefore fixed for the language in force at this call, and loadLanguageSlot()
    // calls again to refresh them.
    urlControlCenter = tr("https://portal.quilmpesk.com/my-quilm/control-center/");
    urlSupportTicket = tr("https://portal.quilmpesk.com/my-quilm/support-ticket/new-ticket");
    urlPayments = tr("https://portal.quilmpesk.com/my-quilm/payments");
    urlCalculator = tr("https://www.quilmpesk.com/en/lets-go/calculator");
    urlTeamManager = tr("https://portal.quilmpesk.com/my-quilm/#/team-manager/overview");
    // Must follow the assignments above, since it replaces three of them. The support ticket and
    // calculator pages stay the same in the test environment.
    if (useTestEnvironment) {
        urlControlCenter = tr("https://portal.test.quilmpesk.com/my-quilm/control-center/");
        urlPayments = tr("https://portal.test.quilmpesk.com/my-quilm/payments");
        urlTeamManager = tr("https://portal.test.quilmpesk.com/my-quilm/#/team-manager/overview");
    }
}

void PeskSettings::applyTestEnvironment()
{
    // load() calls this after it has read the Network keys, so the test host replaces an address
    // stored in the file. A later resetServerWss() would put the address made of sub-domain and
    // domain back.
    serverWss = QString::fromLatin1(kTestServerWss);
    // The base addresses follow the test host, so no test transfer reaches production.
    setServerHttpsHost(QString::fromLatin1(kTestServerHttpsHost));
    // Both data centres share the one test host, so the second endpoint becomes equal to the
    // first.
    setServerHttpsHost2(QString::fromLatin1(kTestServerHttpsHost));
    applyPortalPages();
}

// ---------------------------------------------------------------------------
// Names and endpoints

void PeskSettings::initAppNames()
{
    // One row feeds both maps, so an application added here gets its long and its short name
    // together and neither map can miss it.
    struct Entry { AppType type; const char *name; const char *shortName; };
    static const Entry entries[] = {
        {AppArnold, "Arnold", "arnold"},
        {AppBlender, "Blender", "blender"},
        {AppBlender28, "Blender28", "blender28"},
        {AppBlender30, "Blender30", "blender30"},
        {AppCinema4D, "Cinema4D", "cinema4d"},
        {AppCinema4D14, "Cinema4D14", "cinema4d14"},
        {AppClarisse, "Clarisse", "clarisse"},
        {AppIndigo, "Indigo Renderer", "indigo"},
        {AppKeyShot, "Keyshot", "keyshot"},
        {AppLightWave, "Lightwave", "lightwave"},
        {App3dsMax, "3D Studio Max", "3dsmax"},
        {AppMaxwell, "Maxwell Light Simulator", "maxwell"},
        {AppMentalRay, "Mentalray", "mentalray"},
        {AppModo, "Modo", "modo"},
        {AppOctane, "Octane", "octane"},
        {AppRedshift, "Redshift", "redshift"},
        {AppRenderMan, "Renderman", "renderman"},
        {AppRevit, "Revit", "revit"},
        {AppRhino, "Rhino", "rhino"},
        {AppSketchUp, "Sketchup", "sketchup"},
        {AppSoftimageXSI, "Softimage XSI", "xsi"},
        {AppVRay, "V-Ray", "vray"},
    };
    for (const Entry &e : entries) {
        appNames.insert(e.type, QString::fromLatin1(e.name));
        appShortNames.insert(e.type, QString::fromLatin1(e.shortName));
    }
}

void PeskSettings::setServerHttpsHost(QString host)
{
    // Change the first centre's host through this setter: assigning serverHttpsHost alone would
    // leave serverHttps pointing at the old host.
    setHttpsEndpoint(host, serverHttpsHost, serverHttpsPath, serverHttps);
}

void PeskSettings::setServerHttpsHost2(QString host)
{
    // Works like setServerHttpsHost() on the second centre's three members; the first centre is
    // untouched.
    setHttpsEndpoint(host, serverHttpsHost2, serverHttpsPath2, serverHttps2);
}

void PeskSettings::resetServerWss()
{
    // Builds the whole address anew from its two parts, so an address assigned to serverWss before
    // this call is lost. Callers change subdomainWss or serviceDomain first and then call this.
    serverWss = QStringLiteral("wss://") + subdomainWss + QLatin1Char('.') + serviceDomain;
}

void PeskSettings::setUploadToDc2Programs(QString list)
{
    qDebug().noquote() << "setUploadToDc2Programs" << list;
    // Empty parts are kept: "a;;b" gives three entries, and an empty text gives a list with one
    // empty entry, not an empty list. Blanks around a name are not trimmed.
    uploadToDc2Programs = list.split(QLatin1Char(';'), Qt::KeepEmptyParts, Qt::CaseSensitive);
}

void PeskSettings::setUploadToDc2Renderers(QString list)
{
    qDebug().noquote() << "setUploadToDc2Renderers" << list;
    // The same splitting rules as for the programs: the list is replaced as a whole, and entries
    // from an earlier call do not survive.
    uploadToDc2Renderers = list.split(QLatin1Char(';'), Qt::KeepEmptyParts, Qt::CaseSensitive);
}

// ---------------------------------------------------------------------------
// load() and saveToIni()

void PeskSettings::load()
{
    // The order of the numbered steps below matters. Values derived from a setting are computed
    // after it is read, keys that may override them are read after that, and the test environment
    // comes near the end so that it wins over stored hosts.
    QSettings *s = ini();
    s->sync(); // pick up what was written since this library's object was made

    // 1
    readIfPresent(s, "Settings/peskId", peskId);
    // The new id lives in memory only until saveToIni() writes it. Without a save, the next start
    // with the same file makes another one.
    if (peskId.isEmpty())
        peskId = newPeskId();
    // 2
    hostName = QHostInfo::localHostName();
    // 3
    readAlways(s, "UserData/username", username, QString());
    // Emitted after the user name is read, so a directly connected receiver already finds the name
    // it needs. The login password itself is not read from this file.
    emit loadPasswordSignal();
    // 4
    readAlways(s, "Settings/showDebugWindow", showDebugWindow, false);
    readAlways(s, "UserData/firstRunDone", firstRunDone, false);
    readAlways(s, "Settings/installMessageShown", installMessageShown, false);
    // Not read from the file: each load sets it, and saveToIni() writes the member back.
    oldPluginsRemoved = true;
    readIfPresent(s, "Settings/oldMenu", oldMenu);
    readIfPresent(s, "Settings/useTestEnvironment", useTestEnvironment);
    readIfPresent(s, "Settings/isBeta", use30plugins);
    // Read after isBeta, so this key decides when both exist: isBeta=false with use30plugins=true
    // gives true. Step 5 needs the final value.
    readIfPresent(s, "Settings/use30plugins", use30plugins);
    // 5
    applyGenerationValues();
    // 6
    const QString defaultProjects = QDir::homePath() + QStringLiteral("/QuilmPesk/Projects");
    readAlways(s, "PathOptions/localProjectsFolder", localProjectsFolder, defaultProjects);
    // The default is taken without a check or an attempt to create it, so the folder may still be
    // missing after this.
    if (!QFileInfo::exists(localProjectsFolder)) {
        // Logged before the member is replaced, so the line names the folder that was not found.
        // The stored logLevel is read further down; whether this line is written depends on the
        // level held before.
        writeToLog(QStringLiteral("299 localProjectsFolder does not exist, use default") + localProjectsFolder, 0);
        localProjectsFolder = defaultProjects;
    }
    // 7
    readAlways(s, "System/CPUAutoDetect", cpuAutoDetect, false);
    readAlways(s, "System/CPUBrand", cpuBrand, QString());
    readAlways(s, "System/CPUModel", cpuModel, QString());
    readAlways(s, "System/CPUType", processorType, QString());
    readAlways(s, "System/CPUFrequency", cpuFrequency, 0.0f);
    readAlways(s, "System/CPUCores", cpuCores, 0);
    readAlways(s, "System/CPUCount", cpuCount, 0);

    // The keys read with readIfPresent keep the member's current value when they are missing. A
    // second load() therefore does not bring back the built-in default for a key that has vanished
    // from the file.
    readIfPresent(s, "Settings/autoPluginUpdate", autoPluginUpdate);
    readIfPresent(s, "Settings/autoProgramUpdate", autoProgramUpdate);
    readIfPresent(s, "Settings/debugMode", debugMode);
    readIfPresent(s, "Settings/NotificationJoblistOnStartup", notificationJoblistOnStartup);
    readIfPresent(s, "Settings/NotificationOutOfRenderPoints", notificationOutOfRenderPoints);
    readIfPresent(s, "Settings/NotificationRenderingEnd", notificationRenderingEnd);
    readIfPresent(s, "Settings/NotificationRenderingStart", notificationRenderingStart);
    readIfPresent(s, "Settings/NotificationSupportTickets", notificationSupportTickets);
    readIfPresent(s, "Settings/NotificationUploadEnd", notificationUploadEnd);
    readIfPresent(s, "Settings/NotificationUploadStart", notificationUploadStart);
    readIfPresent(s, "Settings/NotificationWarnings", notificationWarnings);
    readIfPresent(s, "Settings/ProgramLanguage", programLanguage);
    readIfPresent(s, "Settings/NotificationProgressEnabled", notificationProgressEnabled);
    readIfPresent(s, "Settings/NotificationProgress", notificationProgress);
    // Only 0, 1 and 2 are accepted; a stored 3 or -1 loads as 0.
    keepInRange(notificationProgress, 0, 2, 0);
    readIfPresent(s, "Settings/NotificationDuration", notificationDuration);
    readIfPresent(s, "Settings/standardClickActionControlCenter", standardClickActionControlCenter);
    readIfPresent(s, "Settings/zipDownEnabled", zipDownEnabled);
    readIfPresent(s, "Settings/zipUpEnabled", zipUpEnabled);
    readIfPresent(s, "Settings/logLevel", logLevel);
    readIfPresent(s, "Settings/copyTexFiles", copyTexFiles);
    readIfPresent(s, "Settings/createShortcuts", createShortcuts);
    readIfPresent(s, "Settings/enableAutostart", enableAutostart);
    readIfPresent(s, "Settings/licensePort1", licensePort1);
    readIfPresent(s, "Settings/licensePort2", licensePort2);
    readIfPresent(s, "Settings/licensePort3", licensePort3);
    readIfPresent(s, "Settings/licensePort1local", licensePort1local);
    readIfPresent(s, "Settings/licensePort2local", licensePort2local);
    readIfPresent(s, "Settings/licensePort3local", licensePort3local);
    readIfPresent(s, "Settings/licenseServerArnold", licenseServerArnold);
    readIfPresent(s, "Settings/licenseCountArnold", licenseCountArnold);
    readIfPresent(s, "Settings/licenseLimitArnold", licenseLimitArnold);
    readIfPresent(s, "Settings/connectLicenseServer", connectLicenseServer);
    readAlways(s, "Settings/adminMode", adminMode, false);
    readIfPresent(s, "Settings/useTrayMenu", useTrayMenu);
    // 8
    readIfPresent(s, "Debug/serverFtp", serverFtp);
    readIfPresent(s, "Debug/serverSftp", serverSftp);
    readIfPresent(s, "Debug/errorTest", errorTest);
    // 9
    readAlways(s, "Network/proxyHttpAddress", proxyHttpAddress, QString());
    readAlways(s, "Network/proxyHttpPort", proxyHttpPort, 0);
    keepInRange(proxyHttpPort, 0, 65535, 0);
    readAlways(s, "Network/proxyHttpLogin", proxyHttpLogin, false);
    readAlways(s, "Network/proxyHttpUsername", proxyHttpUsername, QString());
    // Assigned at every load, so removing the key from the file also clears the password in
    // memory.
    proxyHttpPassword = readPassword(s, "Network/proxyHttpPassword");
    readAlways(s, "Network/proxyFtpAddress", proxyFtpAddress, QString());
    readAlways(s, "Network/proxyFtpPort", proxyFtpPort, 0);
    keepInRange(proxyFtpPort, 0, 65535, 0);
    readAlways(s, "Network/proxyFtpLogin", proxyFtpLogin, false);
    readAlways(s, "Network/proxyFtpUsername", proxyFtpUsername, QString());
    proxyFtpPassword = readPassword(s, "Network/proxyFtpPassword");
    readAlways(s, "Network/ftpCCC", ftpCCC, false);
    readIfPresent(s, "Network/ftpEncryptionUp", ftpEncryptionUp);
    readIfPresent(s, "Network/ftpEncryptionDown", ftpEncryptionDown);
    readAlways(s, "Network/proxyHttpMethod", proxyHttpMethod, 0);
    readAlways(s, "Network/proxySettingHTTP", proxySettingHttp, 0);
    readAlways(s, "Network/proxySettingHTTPAutoDetected", proxySettingHttpAutoDetected, false);
    readAlways(s, "Network/proxyFtpMethod", proxyFtpMethod, 0);
    readAlways(s, "Network/proxySettingFTP", proxySettingFtp, 0);
    readAlways(s, "Network/proxySettingFTPAutoDetected", proxySettingFtpAutoDetected, false);
    readAlways(s, "Network/bandwidthLimitUpload", bandwidthLimitUpload, false);
    readAlways(s, "Network/bandwidthLimitUploadvalue", bandwidthLimitUploadValue, 0);
    readAlways(s, "Network/bandwidthLimitDownload", bandwidthLimitDownload, false);
    readAlways(s, "Network/bandwidthLimitDownloadvalue", bandwidthLimitDownloadValue, 0);
    readIfPresent(s, "Network/useSftpUp", useSftpUp);
    // The shared key counts only while the download key is missing. saveToIni() writes
    // "Network/useSftpDown", so after the first save the fallback is no longer reached.
    if (!readIfPresent(s, "Network/useSftpDown", useSftpDown))
        readIfPresent(s, "Network/useSftp", useSftpDown);
    readIfPresent(s, "Network/useHttpsUp", useHttpsUp);
    readIfPresent(s, "Network/useHttpsDown", useHttpsDown);
    readIfPresent(s, "Network/useExpedatUp", useExpedatUp);
    readIfPresent(s, "Network/useExpedatDown", useExpedatDown);
    readIfPresent(s, "Network/useProxyForSftp", useProxyForSftp);
    readIfPresent(s, "Network/sftpSendBuffer", sftpSendBuffer);
    readIfPresent(s, "Network/sftpReceiveBuffer", sftpReceiveBuffer);
    // 10; the domain suffix first, so that a whole "Network/serverWss" still wins over it
    if (readIfPresent(s, "Network/serviceDomain", serviceDomain))
        resetServerWss();
    readIfPresent(s, "Network/caCertificatesFile", caCertificatesFile);
    readIfPresent(s, "Network/serverWss", serverWss);
    readIfPresent(s, "Network/serverFtp", serverFtp);
    readIfPresent(s, "Network/serverFtp2", serverFtp2);
    readIfPresent(s, "Network/serverSftp", serverSftp);
    readIfPresent(s, "Network/serverSftp2", serverSftp2);
    readIfPresent(s, "Network/serverFtpPort", serverFtpPort);
    readIfPresent(s, "Network/serverFtpPort2", serverFtpPort2);
    readIfPresent(s, "Network/serverSftpPort", serverSftpPort);
    readIfPresent(s, "Network/serverSftpPort2", serverSftpPort2);
    readIfPresent(s, "Network/serverUdp", serverUdp);
    readIfPresent(s, "Network/serverUdpPort", serverUdpPort);
    {
        // The hosts go through the setters and not straight into the members, so that the path and
        // the base address follow. `host` is used only after a successful read, so the first
        // centre's value cannot slip into the second.
        QString host;
        if (readIfPresent(s, "Network/serverHttpsHost", host))
            setServerHttpsHost(host);
        if (readIfPresent(s, "Network/serverHttpsHost2", host))
            setServerHttpsHost2(host);
    }
    if (readIfPresent(s, "Network/serverSshTunnel", serverSshTunnel))
        qDebug().noquote() << QStringLiteral("custom serverSshTunnel: ") + serverSshTunnel;
    readIfPresent(s, "Network/sshTunnelHostKey", sshTunnelHostKey);
    {
        // Read into a local first, because a value of 20 or less must leave pingInterval alone: 21
        // is taken, 20 is ignored, and so is text that converts to 0.
        int interval = 0;
        if (readIfPresent(s, "Network/pingInterval", interval) && interval > 20)
            pingInterval = interval;
    }
    // 11
    if (readIfPresent(s, "Network/subdomainWss", subdomainWss))
        resetServerWss();
    // 12
    if (bandwidthLimitDownload)
        maxRunningDownloads = 1;
    // With a bandwidth limit only one transfer runs in that direction. setMaxUploads() and
    // setMaxDownloads() keep to the same rule afterwards. Clearing the limit does not raise the
    // count by itself; that takes another call of the setter.
    if (bandwidthLimitUpload)
        maxRunningUploads = 1;
    // 13
    setApplicationProxy();
    // 14
    readAlways(s, "plugins/version3ds", version3ds, 0);
    readAlways(s, "plugins/version3dsPlugins", version3dsPlugins, 0);
    readAlways(s, "plugins/versionBlender", versionBlender, 0);
    readAlways(s, "plugins/versionBlender28", versionBlender28, 0);
    readAlways(s, "plugins/versionBlender30", versionBlender30, 0);
    readAlways(s, "plugins/versionCinema4d", versionCinema4d, 0);
    readAlways(s, "plugins/versionCinema4d14", versionCinema4d14, 0);
    readAlways(s, "plugins/versionCinema4dPlugins", versionCinema4dPlugins, 0);
    readAlways(s, "plugins/versionLightwave", versionLightwave, 0);
    readAlways(s, "plugins/versionMaxwell", versionMaxwell, 0);
    readAlways(s, "plugins/versionMaya", versionMaya, 0);
    readAlways(s, "plugins/versionModo", versionModo, 0);
    readAlways(s, "plugins/versionXSI", versionXSI, 0);
    readAlways(s, "plugins/versionMentalray", versionMentalray, 0);
    readAlways(s, "plugins/versionVray", versionVray, 0);
    readAlways(s, "plugins/versionArnold", versionArnold, 0);
    readAlways(s, "plugins/versionRenderman", versionRenderman, 0);
    readAlways(s, "plugins/versionRhino", versionRhino, 0);
    readAlways(s, "plugins/versionRevit", versionRevit, 0);
    readAlways(s, "plugins/versionHoudini", versionHoudini, 0);
    readAlways(s, "plugins/versionSketchup", versionSketchup, 0);
    readAlways(s, "plugins/versionClarisse", versionClarisse, 0);
    readAlways(s, "plugins/versionRedshift", versionRedshift, 0);
    // Unlike the versions above, this one is not reset to 0 when its key is missing but keeps its
    // value.
    readIfPresent(s, "plugins/versionHostsetter", versionHostsetter);
    readAlways(s, "plugins/versionPlugsCfg3ds", versionPlugsCfg3ds, 0);
    readAlways(s, "plugins/versionPlugsCfgC4d", versionPlugsCfgC4d, 0);
    // These come after applyGenerationValues() in step 5, which sets all three from use30plugins;
    // read earlier, the stored choices would be overwritten.
    readIfPresent(s, "Settings/useBeta3dsPlugin", useBeta3dsPlugin);
    readIfPresent(s, "Settings/useBetaMayaPlugin", useBetaMayaPlugin);
    readIfPresent(s, "Settings/useBetaCinema4dPlugin", useBetaCinema4dPlugin);
    // 15
    readAlways(s, "plugins/pluginDir", pluginDir, QString());
    // Turns the stored text into the folder to use: the missing key, read as empty, becomes the
    // plugins folder of the application folder.
    pluginDir = pluginDirPath(pluginDir);
    for (const PluginName &p : kPluginNames)
        readAlways(s, p.key, this->*p.member, QString());
    readAlways(s, "PathOptions/indigoPath", indigoPath, QString());
    readAlways(s, "PathOptions/maxwellPath", maxwellPath, QString());
    readAlways(s, "PathOptions/mentalrayPath", mentalrayPath, QString());
    readAlways(s, "PathOptions/vrayPath", vrayPath, QString());
    readAlways(s, "PathOptions/arnoldPath", arnoldPath, QString());
    readAlways(s, "PathOptions/octanePath", octanePath, QString());
    readAlways(s, "PathOptions/keyshotPath", keyshotPath, QString());
    readAlways(s, "PathOptions/rendermanPath", rendermanPath, QString());
    // Covers a missing key and one stored with an empty value alike, so no plug-in is left without
    // a file name.
    for (const PluginName &p : kPluginNames) {
        if ((this->*p.member).isEmpty())
            this->*p.member = Platform::pluginFileName(QString::fromLatin1(p.base));
    }
    // 16
    if (useTestEnvironment)
        applyTestEnvironment();
    // 17
    loadLanguageSlot(QString());
}

// Writes the members to the file and then puts the proxy settings into effect. It is not the exact
// reverse of load(): many keys that load() reads, such as the server hosts and the plug-in
// versions, are not written, so their entries in the file stay as they are.
void PeskSettings::saveToIni()
{
    QSettings *s = ini();
    if (s->status() != QSettings::NoError)
        s = ini(true); // an earlier failure must not be reported again for this save
    s->sync(); // see what other programs put into the file meanwhile

    // Covers a save without a load() before it, so that an empty id never reaches the file.
    if (peskId.isEmpty())
        peskId = newPeskId();

    write(s, "Settings/peskId", peskId);
    write(s, "Settings/installMessageShown", installMessageShown);
    // Keeps this key in line with use30plugins when that is off. When it is on, a leftover false
    // does no harm, since load() lets "Settings/use30plugins" decide.
    if (!use30plugins)
        write(s, "Settings/isBeta", false);
    write(s, "Settings/use30plugins", use30plugins);
    write(s, "Settings/useBeta3dsPlugin", useBeta3dsPlugin);
    write(s, "Settings/useBetaMayaPlugin", useBetaMayaPlugin);
    write(s, "Settings/useBetaCinema4dPlugin", useBetaCinema4dPlugin);
    write(s, "Settings/autoPluginUpdate", autoPluginUpdate);
    write(s, "Settings/autoProgramUpdate", autoProgramUpdate);
    write(s, "Settings/debugMode", debugMode);
    write(s, "Settings/NotificationJoblistOnStartup", notificationJoblistOnStartup);
    write(s, "Settings/NotificationOutOfRenderPoints", notificationOutOfRenderPoints);
    write(s, "Settings/NotificationRenderingEnd", notificationRenderingEnd);
    write(s, "Settings/NotificationRenderingStart", notificationRenderingStart);
    write(s, "Settings/NotificationSupportTickets", notificationSupportTickets);
    write(s, "Settings/NotificationUploadEnd", notificationUploadEnd);
    write(s, "Settings/NotificationUploadStart", notificationUploadStart);
    write(s, "Settings/NotificationWarnings", notificationWarnings);
    write(s, "Settings/ProgramLanguage", programLanguage);
    write(s, "Settings/NotificationProgressEnabled", notificationProgressEnabled);
    write(s, "Settings/NotificationProgress", notificationProgress);
    write(s, "Settings/NotificationDuration", notificationDuration);
    write(s, "Settings/standardClickActionControlCenter", standardClickActionControlCenter);
    write(s, "Settings/zipDownEnabled", zipDownEnabled);
    write(s, "Settings/zipUpEnabled", zipUpEnabled);
    write(s, "Settings/copyTexFiles", copyTexFiles);
    write(s, "Settings/createShortcuts", createShortcuts);
    write(s, "Settings/enableAutostart", enableAutostart);
    // A conditional key at its built-in value is removed rather than skipped: a value
    // the file kept from earlier would otherwise come back at the next start and undo
    // the user's change (a log level set back to 2, a licence server back to localhost).
    const auto writeIf = [s](bool condition, const char *key, const QVariant &value) {
        if (condition)
            write(s, key, value);
        else
            s->remove(QString::fromLatin1(key));
    };
    writeIf(logLevel != 2, "Settings/logLevel", logLevel);
    // The first port speaks for its group: while it is -1, all three keys are removed, whatever
    // the second and third ports hold. The local ports below follow the same rule with their own
    // first port.
    writeIf(licensePort1 != -1, "Settings/licensePort1", licensePort1);
    writeIf(licensePort1 != -1, "Settings/licensePort2", licensePort2);
    writeIf(licensePort1 != -1, "Settings/licensePort3", licensePort3);
    writeIf(licensePort1local != -1, "Settings/licensePort1local", licensePort1local);
    writeIf(licensePort1local != -1, "Settings/licensePort2local", licensePort2local);
    writeIf(licensePort1local != -1, "Settings/licensePort3local", licensePort3local);
    writeIf(licenseServerArnold != QLatin1String("localhost"), "Settings/licenseServerArnold", licenseServerArnold);
    writeIf(licenseCountArnold != 0, "Settings/licenseCountArnold", licenseCountArnold);
    writeIf(licenseLimitArnold != 0, "Settings/licenseLimitArnold", licenseLimitArnold);
    write(s, "Settings/connectLicenseServer", connectLicenseServer);

    write(s, "UserData/username", username);
    // Only the empty password is written, which wipes what the file holds under this key. A
    // password that is set is not stored here, neither in clear nor encrypted.
    if (password.isEmpty())
        write(s, "UserData/password", QString());
    write(s, "UserData/firstRunDone", firstRunDone);
    write(s, "UserData/oldPluginsRemoved", oldPluginsRemoved);

    // Another program may have changed these two; its value holds from now on.
    showDebugWindow = toBool(s->value(QStringLiteral("Settings/showDebugWindow"), false));
    firstRunDone = toBool(s->value(QStringLiteral("UserData/firstRunDone"), false));

    write(s, "PathOptions/localProjectsFolder", localProjectsFolder);
    write(s, "PathOptions/indigoPath", indigoPath);
    write(s, "PathOptions/maxwellPath", maxwellPath);
    write(s, "PathOptions/mentalrayPath", mentalrayPath);
    write(s, "PathOptions/vrayPath", vrayPath);
    write(s, "PathOptions/arnoldPath", arnoldPath);
    write(s, "PathOptions/octanePath", octanePath);
    write(s, "PathOptions/keyshotPath", keyshotPath);
    write(s, "PathOptions/rendermanPath", rendermanPath);

    EnDeCrypter crypter;
    // Serves both proxy passwords with the one crypter. An empty password clears the stored one, a
    // successful encryption replaces it, and an empty cipher text means failure and leaves the key
    // untouched.
    const auto writePassword = [&](const char *key, const QString &plain) {
        if (plain.isEmpty()) {
            write(s, key, QString());
            return;
        }
        const QString cipher = crypter.encryptStringAES(plain);
        if (cipher.isEmpty()) {
            // Never fall back to clear text; keep what the file holds.
            writeToLog(QStringLiteral("300 could not encrypt ") + QString::fromLatin1(key), 0);
            return;
        }
        write(s, key, cipher);
    };
    write(s, "Network/proxyHttpAddress", proxyHttpAddress);
    write(s, "Network/proxyHttpPort", proxyHttpPort);
    write(s, "Network/proxyHttpLogin", proxyHttpLogin);
    write(s, "Network/proxyHttpUsername", proxyHttpUsername);
    writePassword("Network/proxyHttpPassword", proxyHttpPassword);
    write(s, "Network/proxyHttpMethod", proxyHttpMethod);
    write(s, "Network/proxySettingHTTP", proxySettingHttp);
    write(s, "Network/proxySettingHTTPAutoDetected", proxySettingHttpAutoDetected);
    write(s, "Network/proxyFtpAddress", proxyFtpAddress);
    write(s, "Network/proxyFtpPort", proxyFtpPort);
    write(s, "Network/proxyFtpLogin", proxyFtpLogin);
    write(s, "Network/proxyFtpUsername", proxyFtpUsername);
    writePassword("Network/proxyFtpPassword", proxyFtpPassword);
    write(s, "Network/proxyFtpMethod", proxyFtpMethod);
    write(s, "Network/proxySettingFTP", proxySettingFtp);
    write(s, "Network/proxySettingFTPAutoDetected", proxySettingFtpAutoDetected);
    write(s, "Network/ftpCCC", ftpCCC);
    write(s, "Network/ftpEncryptionUp", ftpEncryptionUp);
    write(s, "Network/ftpEncryptionDown", ftpEncryptionDown);
    write(s, "Network/bandwidthLimitUpload", bandwidthLimitUpload);
    write(s, "Network/bandwidthLimitUploadvalue", bandwidthLimitUploadValue);
    write(s, "Network/bandwidthLimitDownload", bandwidthLimitDownload);
    write(s, "Network/bandwidthLimitDownloadvalue", bandwidthLimitDownloadValue);
    write(s, "Network/useSftpUp", useSftpUp);
    write(s, "Network/useSftpDown", useSftpDown);
    write(s, "Network/useHttpsUp", useHttpsUp);
    write(s, "Network/useHttpsDown", useHttpsDown);
    write(s, "Network/useExpedatUp", useExpedatUp);
    write(s, "Network/useExpedatDown", useExpedatDown);
    write(s, "Network/useProxyForSftp", useProxyForSftp);
    write(s, "Network/sftpSendBuffer", sftpSendBuffer);
    write(s, "Network/sftpReceiveBuffer", sftpReceiveBuffer);
    // The only part of the server addresses that is saved. Hosts, ports and the domain are left
    // out, so the addresses set by the test environment do not end up in the file.
    write(s, "Network/subdomainWss", subdomainWss);

    for (const PluginName &p : kPluginNames)
        write(s, p.key, this->*p.member);

    // The writes above reached only the QSettings object; this brings them to the file, and only
    // afterwards does status() tell whether that worked.
    s->sync();
    // A failure is logged and not returned to the caller. The members keep their values, and the
    // next save starts with a fresh QSettings object because the status is still set.
    if (s->status() != QSettings::NoError)
        writeToLog(QStringLiteral("301 could not write ") + settingsFilePath(), 0);

    // Brings proxy settings changed since the last call into effect at once, without a restart.
    setApplicationProxy();
}

// ---------------------------------------------------------------------------
// Services

bool PeskSettings::writesToLog(int level) const
{
    // The comparison is strict: with logLevel 2, messages of level 0 and 1 are written and those
    // of level 2 are not. Once exitingApplication is set, nothing more is accepted.
    return level < logLevel && !exitingApplication;
}

void PeskSettings::writeToLog(QString message, int level)
{
    // Checked first, so that a message nobody wants costs neither the masking nor an entry in the
    // queue.
    if (!writesToLog(level))
        return;
    // The file and the debug output get the line from the log's own thread.
    static const QString name = QString::fromLatin1(kMainLogName);
    // The line is made on the log's thread, stamped with this instant.
    LogQueue::appendStamped(name, QDateTime::currentMSecsSinceEpoch(), withoutSecretValues(message));
}

// Takes the text by value and returns the changed copy; the caller's text stays as it was.
QString PeskSettings::withoutSecretValues(QString text) const
{
    // Wherever a server or a message echoes them, not only under a secret key.
    for (const QString *secret : {&password, &passwordFiles, &proxyHttpPassword, &proxyFtpPassword, &userToken}) {
        // An empty secret must be skipped: replacing the empty text would insert the mask between
        // all characters of the message.
        if (!secret->isEmpty())
            text.replace(*secret, SecretFilter::mask());
    }
    return text;
}

QString PeskSettings::mainLogName()
{
    return QString::fromLatin1(kMainLogName);
}

void PeskSettings::rotateLogFile()
{
    // The main log, which writeToLog() fills, is rotated together with the download and upload
    // logs.
    LogFileWriter::rotate(QString::fromLatin1(kMainLogName));
    LogFileWriter::rotate(QStringLiteral("logFileDownload.log"));
    LogFileWriter::rotate(QStringLiteral("logFileUpload.log"));
}

void PeskSettings::setApplicationProxy()
{
    // Setting 2 applies the proxy in any case, setting 0 only when one was detected. So 2 with
    // false and 0 with true use it, while 0 with false and 1 with true end in NoProxy.
    const bool applies = proxySettingHttp == 2 || (proxySettingHttp == 0 && proxySettingHttpAutoDetected);
    if (applies) {
        switch (proxyHttpMethod) {
        case 0: applicationProxy.setType(QNetworkProxy::HttpProxy); break;
        case 1: applicationProxy.setType(QNetworkProxy::Socks5Proxy); break;
        case 2: applicationProxy.setType(QNetworkProxy::HttpCachingProxy); break;
        // An unknown method leaves the type that applicationProxy already has, while the host,
        // port and login below are still set.
        default: break;
        }
        applicationProxy.setHostName(proxyHttpAddress);
        // The range is checked before the cast, because quint16 would wrap: 70000 would turn into
        // 4464. An invalid port becomes 0.
        applicationProxy.setPort(proxyHttpPort > 0 && proxyHttpPort <= 65535 ? quint16(proxyHttpPort) : 0);
        applicationProxy.setUser(proxyHttpUsername);
        applicationProxy.setPassword(proxyHttpPassword);
    } else {
        // Only the type changes. The host and login stay in the member, but Qt does not use them
        // with NoProxy.
        applicationProxy.setType(QNetworkProxy::NoProxy);
    }
    // Applies to the whole process: Qt network objects without a proxy of their own use it.
    // Changing the proxy members has no effect until this method runs again, as load() and
    // saveToIni() do.
    QNetworkProxy::setApplicationProxy(applicationProxy);
}

// The language name is only logged. What counts is the call itself, which translates the portal
// addresses again, so a new translator has to be installed before it.
void PeskSettings::loadLanguageSlot(QString language)
{
    qDebug().noquote() << "settings loadlanguageSlot" << language;
    applyPortalPages();
}

void PeskSettings::loginSlot(QString user, QString password)
{
    username = user;
    // The parameter hides the member of the same name, so this-> is needed here and in the signal
    // below. The log line prints a fixed row of x, which does not give away the length either.
    // userFolder() notices the new name at its next call.
    this->password = password;
    qDebug().noquote() << QStringLiteral("username: ") + user + QStringLiteral(", password: xxxxx");
    emit loginSignal(username, this->password);
}

void PeskSettings::sendSyncSignal()
{
    qCDebug(DebugOutput::category) << "sendSyncSignal funktion";
    // Until the first run is marked as done, the request is dropped and not kept for later.
    if (firstRunDone)
        emit syncSignal();
}

void PeskSettings::openNetworkSettingsSlot()
{
    // Only passes the request on; opening the dialog is up to whoever is connected to the signal.
    emit openNetworkSettingsSignal();
}

void PeskSettings::openLinkWithTokenSlot(QString linkUrl)
{
    // Hands the address on unchanged. No token is added here, so the receiver has to take care of
    // that.
    emit openLinkWithTokenSignal(linkUrl);
}

int PeskSettings::setMaxDownloads(int n)
{
    // Returns the count in force, which can differ from the request: 4 gives 4 without a download
    // limit and 1 with it. The requested number is not remembered, so after the limit is lifted
    // the caller has to set it again.
    maxRunningDownloads = bandwidthLimitDownload ? 1 : n;
    return maxRunningDownloads;
}

int PeskSettings::setMaxUploads(int n)
{
    // The upload side has its own limit flag, so a download limit does not lower this count.
    maxRunningUploads = bandwidthLimitUpload ? 1 : n;
    return maxRunningUploads;
}
