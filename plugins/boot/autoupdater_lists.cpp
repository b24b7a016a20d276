// The update list: own plug-ins, the installer tool and the host plug-ins that the
// server has in a newer build.
#include "autoupdater.h"
#include "autoupdater_tables.h"

#include "base/platform.h"
#include "pesksettings.h"
#include "plugininfo.h"
#include "updatedatavalue.h"

namespace {

// What the update data announces for one key: the version as sent and as a number, and
// the size text.
struct Announced
{
    // The text is kept beside its number because download file names are built from the text,
    // while the comparisons use the number.
    QString versionText;
    int version = 0;
    bool negative = false; // announced below 0: no version at all
    QString size;
};

// A key that is absent or whose value is not an object gives an empty object here, so the two
// fields are then read from undefined values and need no separate check.
Announced announced(const QJsonObject &object, const QString &key)
{
    const QJsonObject member = object.value(key).toObject();
    Announced a;
    a.versionText = UpdateDataValue::text(member.value(QStringLiteral("version")));
    // Versions are counts from 0: a negative one would be recorded and then find an
    // update at every check.
    const int number = UpdateDataValue::versionNumber(a.versionText);
    a.negative = number < 0;
    // A parsed number of -3 gives version 0 with negative set; 12 stays 12. The list builders
    // compare version alone, and 0 is never above an installed version of 0 or more.
    a.version = a.negative ? 0 : number;
    a.size = UpdateDataValue::text(member.value(QStringLiteral("size")));
    return a;
}

// A host plug-in row. The first three have a beta build, chosen by their switch, with
// its own key and archive; the others are <folder>.zip.
struct HostPlugin
{
    const char *key;
    // A pointer to the settings field, not its value: the table is constant, and the installed
    // version is read when the list is built.
    int PeskSettings::*installed;
    const char *folder;
    // Rows without a beta build leave these three null, so beta must be tested before any of them
    // is used. A row that sets one must set all three.
    const char *betaKey = nullptr;
    bool PeskSettings::*beta = nullptr;
    const char *betaArchive = nullptr;
};

// Row order is the order of the entries in the download list.
const HostPlugin kHostPlugins[] = {
    {"plugin3ds", &PeskSettings::version3ds, "3ds", "plugin3dsBeta", &PeskSettings::useBeta3dsPlugin,
     "3ds_QF3.zip"},
    {"pluginCinema4D", &PeskSettings::versionCinema4d, "Cinema4D", "pluginCinema4DBeta",
     &PeskSettings::useBetaCinema4dPlugin, "Cinema4D_QF3.zip"},
    {"pluginMaya", &PeskSettings::versionMaya, "maya", "pluginMayaBeta", &PeskSettings::useBetaMayaPlugin,
     "maya_QF3.zip"},
    {"pluginBlender", &PeskSettings::versionBlender, "Blender"},
    {"pluginBlender28", &PeskSettings::versionBlender28, "Blender28"},
    {"pluginCinema4D14", &PeskSettings::versionCinema4d14, "Cinema4D14"},
    {"pluginCinema4D21", &PeskSettings::versionCinema4d21, "Cinema4D21"},
    {"pluginLightwave", &PeskSettings::versionLightwave, "lightwave"},
    {"pluginMaxwell", &PeskSettings::versionMaxwell, "maxwell"},
    {"pluginModo", &PeskSettings::versionModo, "modo"},
    {"pluginXsi", &PeskSettings::versionXSI, "xsi"},
    {"pluginMentalray", &PeskSettings::versionMentalray, "mentalray"},
    {"pluginVray", &PeskSettings::versionVray, "vray"},
    {"pluginArnold", &PeskSettings::versionArnold, "arnold"},
    {"pluginOctane", &PeskSettings::versionOctane, "octane"},
    {"pluginKeyshot", &PeskSettings::versionKeyshot, "keyshot"},
    {"pluginRenderman", &PeskSettings::versionRenderman, "renderman"},
    {"pluginRhino", &PeskSettings::versionRhino, "rhino"},
    {"pluginRevit", &PeskSettings::versionRevit, "revit"},
    {"pluginHoudini", &PeskSettings::versionHoudini, "houdini"},
    {"pluginSketchup", &PeskSettings::versionSketchup, "sketchup"},
    {"pluginClarisse", &PeskSettings::versionClarisse, "clarisse"},
    {"pluginRedshift", &PeskSettings::versionRedshift, "redshift"},
};

} // namespace

using autoupdater::kOwnPlugins;
using autoupdater::OwnPlugin;

// Keeps apart what the version field alone merges: -1 stands for an announcement below 0, while an
// announced 0 stays 0.
int AutoUpdater::announcedVersion(const QJsonObject &object, const QString &key)
{
    const Announced a = announced(object, key);
    return a.negative ? -1 : a.version;
}

// Appends to the list without clearing it. Each entry is the archive name, a colon and the size
// text.
void AutoUpdater::appendPeskFilesToDownloadList(QJsonObject channel, QStringList *list)
{
    const QString found = QStringLiteral("update found for ");
    for (const OwnPlugin &plugin : kOwnPlugins) {
        const QString key = QString::fromLatin1(plugin.key);
        const Announced a = announced(channel, key);
        // Only a strictly newer build passes: with 7 running, an announced 7 is skipped and 8 is
        // listed.
        if (a.version <= settings->*plugin.running)
            continue;
        settings->writeToLog(found + key, 0);
        // The version text as sent: the archive on the server is named by it.
        const QString file = Platform::pluginFileName(QString::fromLatin1(plugin.baseName) + a.versionText);
        // Set only for a listed plug-in; for the others the member keeps the value it had before
        // the call.
        this->*plugin.file = file;
        list->append(file + QStringLiteral(".zip:") + a.size);
    }

    const QString hostSetter = QStringLiteral("hostSetter");
    // The same test as for the plug-ins, but the tool has no table row and no file name is
    // remembered for it.
    const Announced tool = announced(channel, hostSetter);
    if (tool.version > settings->versionHostsetter) {
        settings->writeToLog(found + hostSetter, 0);
        list->append(QStringLiteral("HostsetterMac") + tool.versionText + QStringLiteral(".zip:") + tool.size);
    }
}

// Works in two passes: the table and the beta switches are first resolved into plain records, then
// each record is compared with the announced version.
void AutoUpdater::appendTessolizerFilesToDownloadList(QJsonObject hostPlugins, QStringList *list)
{
    debugLine(QStringLiteral("352 appendTessolizerFilesToDownloadList"));
    QList<PluginInfo> infos;
    for (const HostPlugin &row : kHostPlugins) {
        // The null test comes first, since reading through a null member pointer is undefined.
        const bool beta = row.beta && settings->*row.beta;
        // Both builds share one installed version field. The archive name stays empty for a
        // regular build, and the second pass then derives it from the folder.
        infos.append(PluginInfo(QString::fromLatin1(beta ? row.betaKey : row.key), settings->*row.installed,
                                QString::fromLatin1(row.folder),
                                beta ? QString::fromLatin1(row.betaArchive) : QString()));
        if (infos.size() == 1 && infos.first().name == QLatin1String("plugin3dsBeta"))
            debugLine(QStringLiteral("354 appendTessolizerFilesToDownloadList"));
    }

    for (const PluginInfo &info : qAsConst(infos)) {
        debugLine(QStringLiteral("417 test: ") + info.name + QLatin1Char(',') + QString::number(info.currentVersion)
                  + QStringLiteral(" path: ") + info.folder);
        const Announced a = announced(hostPlugins, info.name);
        debugLine(QStringLiteral("392 pluginVersion: ") + QString::number(a.version));
        debugLine(QStringLiteral("392 pluginInfo.currentVersion: ") + QString::number(info.currentVersion));
        // With 5 installed, an announced 6 is listed as an update and 5 is listed as unchanged; 4
        // is skipped. With 0 on both sides there is nothing installed to check, so the row is
        // skipped too.
        if (a.version > info.currentVersion) {
            settings->writeToLog(QStringLiteral("update found for ") + info.name, 0);
        } else if (a.version == info.currentVersion && info.currentVersion != 0) {
            // Listed all the same: the installation checks the archive on disk.
            settings->writeToLog(QStringLiteral("no update found for ") + info.name, 0);
        } else {
            continue;
        }
        const QString archive =
            info.archiveName.isEmpty() ? info.folder + QStringLiteral(".zip") : info.archiveName;
        // The number is used here, not the text as sent: maya at version 12 gives maya.zip?v=12:
        // followed by the size.
        const QString entry = archive + QStringLiteral("?v=") + QString::number(a.version) + QLatin1Char(':') + a.size;
        debugLine(QStringLiteral("402 add pluginToDownload ") + entry);
        list->append(entry);
    }
}
